// Rung text: the neutral text of one ladder (RLL) rung as a Studio 5000
// ".L5X" file keeps it, "INSTR(a,b)" in series and "[alt1,alt2]" for a
// parallel branch, and its parser. The ladder export writes it and the
// import reads it back.
#pragma once

#include <QChar>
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

// Every instruction of the rung items, in branches too, in the order they
// stand (depth-bounded: the parser refuses deeper nesting).
template <typename Visit>
void for_each_instr(const RungSeries& items, const Visit& visit)
{
    for (const RungItem& i : items) {
        if (i.is_instr())
            visit(i);
        else
            for (const RungSeries& alt : i.alts)
                for_each_instr(alt, visit);
    }
}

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

// Whether a character may start a tag's name (a letter or "_"), and
// whether it may stand in one after its start (a digit too).
inline bool starts_name(char32_t c) noexcept
{
    if (c < 0x80)
        return c == U'_' || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
    return QChar::isLetter(c);
}
inline bool in_name(char32_t c) noexcept
{
    if (c < 0x80)
        return starts_name(c) || (c >= U'0' && c <= U'9');
    return QChar::isLetterOrNumber(c);
}

// The character at `i` of `text`, a pair of surrogates as the one
// character past the 16-bit range it makes; `units` its length.
inline char32_t character_at(QStringView text, qsizetype i, int& units) noexcept
{
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(u, text[i + 1].unicode());
    }
    units = 1;
    return u;
}

// Whether an operand begins as a tag's name does, with a letter or "_": a
// character past the 16-bit range is read whole, so that a name it starts
// is compared in any letter case as every other name is.
inline bool starts_as_name(QStringView operand) noexcept
{
    int units = 0;
    return !operand.isEmpty() && starts_name(character_at(operand, 0, units));
}

// Each name `text` holds: from a letter or "_" through letters, digits and
// "_" (a character past the 16-bit range read whole), as the letters of an
// instruction's name are read; `f` is handed each.
template <class F>
void for_each_name(QStringView text, F&& f)
{
    int units = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (!starts_name(character_at(text, i, units))) {
            i += units;
            continue;
        }
        const qsizetype start = i;
        for (i += units; i < text.size() && in_name(character_at(text, i, units)); i += units) {
        }
        f(text.sliced(start, i - start));
    }
}

}  // namespace hmi::logic::studio5000
