// Rung text: the neutral text of one ladder (RLL) rung as a Studio 5000
// ".L5X" file keeps it, "INSTR(a,b)" in series and "[alt1,alt2]" for a
// parallel branch, and its parser. The ladder export writes it and the
// import reads it back.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <stdexcept>
#include <vector>

namespace hmi::logic::studio5000 {

// The deepest branch nesting the parser takes; a deeper rung is refused like
// any other malformed text, so that a hostile file cannot exhaust the stack.
inline constexpr int kMaxBranchDepth = 100;

struct RungItem;
using RungSeries = std::vector<RungItem>;

// An instruction ("instr": name as written, its argument texts) or a branch
// ("branch": its alternatives, each a series; at least one).
struct RungItem {
    enum class Kind { Instr, Branch };
    Kind kind = Kind::Instr;
    QString name;
    QStringList args;
    std::vector<RungSeries> alts;

    bool is_instr() const noexcept { return kind == Kind::Instr; }
    friend bool operator==(const RungItem&, const RungItem&) = default;
};

// A Structured Text comparison and the RLL compare instruction that stands
// for it; the export maps one way, the import the other.
struct CompareInstruction {
    QStringView opr;
    QStringView instr;
};
inline constexpr CompareInstruction kCompareInstructions[] = {
    {u"=", u"EQU"}, {u"<>", u"NEQ"}, {u"<", u"LES"}, {u">", u"GRT"}, {u"<=", u"LEQ"}, {u">=", u"GEQ"},
};

// A malformed rung text; the message is one of the parser's fixed texts.
class RungParseError : public std::runtime_error {
public:
    explicit RungParseError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

// The top-level series of a rung text. Unicode white space around the text
// and one final ";" are dropped; an empty result is an empty rung. Positions
// in the messages count code points of that trimmed text.
RungSeries parse_rung_text(QStringView text);

// The text quoted as the error messages and warnings write it: in single
// quotes, or double quotes when it holds a single quote and no double quote,
// with backslash escapes for the quote, backslash and unprintable characters.
QString quoted_form(QStringView text);

// The root name of an operand ("C1" of "C1.ACC", "V" of "V[2].Open"),
// folded: the controller's names know no letter case.
QString folded_operand_root(const QString& operand);

}  // namespace hmi::logic::studio5000
