/*
 * Turns the text of one ladder rung into a tree of instructions and branches by recursive descent.
 * parse_rung_text trims the text and starts parse_series, which hands plain items to parse_instr
 * and each "[" to parse_branch, which in turn calls parse_series for every alternative. They share
 * one read-only Cursor and an index passed by reference, which each parser leaves just past what
 * it consumed. Malformed text ends the parse with a RungParseError, so no partial tree is
 * returned. folded_operand_root stands apart and reduces an operand to a key for comparing tags.
 */
#include "logic/export/studio5000/rung_text.h"

#include "core/pycompat.h"

#include <QChar>

namespace hmi::logic::studio5000 {

// The message is held as UTF-8, so a reader of what() has to decode it as such.
RungParseError::RungParseError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString quoted_form(QStringView text) { return py_repr_string(text); }

namespace {

// The text in UTF-16 units; positions in messages are converted to code
// points only when an error is raised.
class Cursor {
public:
    explicit Cursor(QStringView text) : text_(text) {}

    qsizetype size() const noexcept { return text_.size(); }
    // Does no range check of its own; callers test i against size() first.
    char16_t at(qsizetype i) const noexcept { return text_[i].unicode(); }
    QString slice(qsizetype from, qsizetype to) const { return text_.mid(from, to - from).toString(); }
    QStringView view(qsizetype from, qsizetype to) const { return text_.mid(from, to - from); }
    QString all() const { return text_.toString(); }
    // The code point index of UTF-16 index i.
    qsizetype position(qsizetype i) const noexcept
    {
        // Starts from the unit index and takes one off for each surrogate pair lying wholly before
        // i: with a pair in units 0 and 1, index 3 becomes position 2.
        qsizetype pos = i;
        for (qsizetype k = 0; k + 1 < i; ++k) {
            if (QChar::isHighSurrogate(at(k)) && QChar::isLowSurrogate(at(k + 1))) {
                --pos;
                ++k;
            }
        }
        return pos;
    }
    // The code point at i and the number of units it takes.
    char32_t code_point(qsizetype i, int& units) const noexcept
    {
        if (QChar::isHighSurrogate(at(i)) && i + 1 < size() && QChar::isLowSurrogate(at(i + 1))) {
            units = 2;
            return QChar::surrogateToUcs4(at(i), at(i + 1));
        }
        units = 1;
        return at(i);
    }

    qsizetype skip_ws(qsizetype i) const noexcept
    {
        while (i < size() && (at(i) == u' ' || at(i) == u'\t' || at(i) == u'\r' || at(i) == u'\n'))
            ++i;
        return i;
    }

private:
    QStringView text_;
};

bool is_name_char(char32_t c) noexcept { return c == U'_' || QChar::isLetterOrNumber(c); }

// Arguments, each trimmed, split at commas of depth 0, where "(" and "[" open and ")" and
// "]" close whichever is open; an unmatched closer makes the depth negative.
QStringList split_rung_args(QStringView s)
{
    // Empty pieces are kept, so an argument's place never shifts: "A,,B" gives three arguments.
    // The comma in "T[1,2],5" is at depth 1, which leaves "T[1,2]" and "5".
    QStringList out;
    int depth = 0;
    qsizetype piece = 0;
    for (qsizetype k = 0; k < s.size(); ++k) {
        const QChar c = s[k];
        if (c == u'(' || c == u'[')
            ++depth;
        else if (c == u')' || c == u']')
            --depth;
        else if (c == u',' && depth == 0) {
            out.append(py_strip(s.mid(piece, k - piece)));
            piece = k + 1;
        }
    }
    out.append(py_strip(s.mid(piece)));
    return out;
}

// Declared ahead because series and branches call each other.
RungSeries parse_series(const Cursor& t, qsizetype& i, int depth);

// Either consumes a whole instruction or throws, so the loop in parse_series always moves forward.
RungItem parse_instr(const Cursor& t, qsizetype& i)
{
    const qsizetype start = i;
    while (i < t.size()) {
        if (t.at(i) < 0x80) {
            const char16_t c = t.at(i);
            if (!(c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
                break;
            ++i;
            continue;
        }
        int units = 1;
        if (!is_name_char(t.code_point(i, units)))
            break;
        i += units;
    }
    if (i == start)
        throw RungParseError(QStringLiteral("expected an instruction name at position %1 in %2")
                                 .arg(t.position(i))
                                 .arg(quoted_form(t.all())));
    RungItem item;
    item.name = t.slice(start, i);
    i = t.skip_ws(i);
    if (i >= t.size() || t.at(i) != u'(')
        throw RungParseError(
            QStringLiteral("expected '(' after %1 at position %2").arg(quoted_form(item.name)).arg(t.position(i)));
    const qsizetype open = i;
    int level = 1;
    ++i;
    // Only parentheses count here, so commas and brackets inside the operands cannot end the
    // surrounding branch.
    while (i < t.size() && level > 0) {
        if (t.at(i) == u'(')
            ++level;
        else if (t.at(i) == u')')
            --level;
        ++i;
    }
    if (level != 0)
        throw RungParseError(QStringLiteral("unterminated '(' for instruction %1").arg(quoted_form(item.name)));
    // i is already one past the closing parenthesis, hence i - 1 as the end.
    const QString inner = py_strip(t.view(open + 1, i - 1));
    // Splitting an empty text would yield one empty argument; the test gives "NOP()" none.
    if (!inner.isEmpty()) {
        item.args = split_rung_args(inner);
    }
    return item;
}

std::vector<RungSeries> parse_branch(const Cursor& t, qsizetype& i, int depth)
{
    // Checked before descending, which bounds the recursion on hostile or broken nesting; exactly
    // kMaxBranchDepth levels still pass.
    if (depth > kMaxBranchDepth)
        throw RungParseError(QStringLiteral("branches nested deeper than %1 levels at position %2")
                                 .arg(kMaxBranchDepth)
                                 .arg(t.position(i)));
    std::vector<RungSeries> alts;
    i = t.skip_ws(i + 1);
    for (;;) {
        // An alternative may be empty: "[XIC(A),]" gives a second series without items.
        alts.push_back(parse_series(t, i, depth));
        if (i >= t.size())
            throw RungParseError(QStringLiteral("unterminated '[' branch"));
        if (t.at(i) == u',') {
            i = t.skip_ws(i + 1);
            continue;
        }
        // parse_series stops only at the end, a comma or "]", and the first two are handled above.
        ++i;  // the "]"
        return alts;
    }
}

RungSeries parse_series(const Cursor& t, qsizetype& i, int depth)
{
    RungSeries items;
    i = t.skip_ws(i);
    // The stopping "," or "]" is left unconsumed for the caller to judge.
    while (i < t.size() && t.at(i) != u']' && t.at(i) != u',') {
        if (t.at(i) == u'[') {
            RungItem branch;
            branch.kind = RungItem::Kind::Branch;
            branch.alts = parse_branch(t, i, depth + 1);
            items.push_back(std::move(branch));
        } else {
            items.push_back(parse_instr(t, i));
        }
        i = t.skip_ws(i);
    }
    return items;
}

}  // namespace

RungSeries parse_rung_text(QStringView text)
{
    QString s = py_strip(text);
    // Just one semicolon is dropped; a second one fails as a missing instruction name.
    if (s.endsWith(u';'))
        s.chop(1);
    if (s.isEmpty())
        return {};
    // The cursor only views s, which must therefore outlive it.
    const Cursor t(s);
    qsizetype i = 0;
    RungSeries series = parse_series(t, i, 0);
    // Outside a branch nothing accepts "," or "]": "XIC(A),XIC(B)" stops at position 6 and is
    // rejected.
    if (i < t.size())
        throw RungParseError(QStringLiteral("unexpected trailing content at position %1: %2")
                                 .arg(t.position(i))
                                 .arg(quoted_form(t.slice(i, t.size()))));
    return series;
}

// Cuts at the first "." or "[" and folds case, so "Arr[3].X" and "ARR" both give "arr".
QString folded_operand_root(const QString& operand)
{
    qsizetype end = 0;
    while (end < operand.size() && operand[end] != u'.' && operand[end] != u'[')
        ++end;
    return operand.left(end).toCaseFolded();
}

}  // namespace hmi::logic::studio5000
