#include "logic/export/studio5000/rung_text.h"

#include "core/pycompat.h"

#include <QChar>

namespace hmi::logic::studio5000 {

RungParseError::RungParseError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString quoted_form(QStringView text) { return py_repr_string(text); }

namespace {

// The text as code points, so that positions count characters rather than
// UTF-16 units.
class Cursor {
public:
    explicit Cursor(QStringView text) : cps_(text.toUcs4()) {}

    qsizetype size() const noexcept { return cps_.size(); }
    char32_t at(qsizetype i) const noexcept { return char32_t(cps_[i]); }
    QString slice(qsizetype from, qsizetype to) const
    {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps_.constData()) + from, to - from);
    }
    QString all() const { return slice(0, size()); }

    qsizetype skip_ws(qsizetype i) const noexcept
    {
        while (i < size() && (at(i) == U' ' || at(i) == U'\t' || at(i) == U'\r' || at(i) == U'\n'))
            ++i;
        return i;
    }

private:
    QList<uint> cps_;
};

bool is_name_char(char32_t c) noexcept { return c == U'_' || QChar::isLetterOrNumber(c); }

// Arguments split at commas of depth 0, where "(" and "[" open and ")" and
// "]" close whichever is open; an unmatched closer makes the depth negative.
QStringList split_rung_args(QStringView s)
{
    QStringList out;
    QString cur;
    int depth = 0;
    for (const QChar c : s) {
        if (c == u'(' || c == u'[')
            ++depth;
        else if (c == u')' || c == u']')
            --depth;
        if (c == u',' && depth == 0) {
            out.append(cur);
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    out.append(cur);
    return out;
}

RungSeries parse_series(const Cursor& t, qsizetype& i, int depth);

RungItem parse_instr(const Cursor& t, qsizetype& i)
{
    const qsizetype start = i;
    while (i < t.size() && is_name_char(t.at(i)))
        ++i;
    if (i == start)
        throw RungParseError(QStringLiteral("expected an instruction name at position %1 in %2")
                                 .arg(i)
                                 .arg(quoted_form(t.all())));
    RungItem item;
    item.name = t.slice(start, i);
    i = t.skip_ws(i);
    if (i >= t.size() || t.at(i) != U'(')
        throw RungParseError(QStringLiteral("expected '(' after %1 at position %2").arg(quoted_form(item.name)).arg(i));
    const qsizetype open = i;
    int level = 1;
    ++i;
    while (i < t.size() && level > 0) {
        if (t.at(i) == U'(')
            ++level;
        else if (t.at(i) == U')')
            --level;
        ++i;
    }
    if (level != 0)
        throw RungParseError(QStringLiteral("unterminated '(' for instruction %1").arg(quoted_form(item.name)));
    const QString inner = py_strip(t.slice(open + 1, i - 1));
    if (!inner.isEmpty()) {
        for (const QString& piece : split_rung_args(inner))
            item.args.append(py_strip(piece));
    }
    return item;
}

std::vector<RungSeries> parse_branch(const Cursor& t, qsizetype& i, int depth)
{
    if (depth > kMaxBranchDepth)
        throw RungParseError(QStringLiteral("branches nested deeper than %1 levels at position %2")
                                 .arg(kMaxBranchDepth)
                                 .arg(i));
    std::vector<RungSeries> alts;
    i = t.skip_ws(i + 1);
    for (;;) {
        alts.push_back(parse_series(t, i, depth));
        if (i >= t.size())
            throw RungParseError(QStringLiteral("unterminated '[' branch"));
        if (t.at(i) == U',') {
            i = t.skip_ws(i + 1);
            continue;
        }
        ++i;  // the "]"
        return alts;
    }
}

RungSeries parse_series(const Cursor& t, qsizetype& i, int depth)
{
    RungSeries items;
    i = t.skip_ws(i);
    while (i < t.size() && t.at(i) != U']' && t.at(i) != U',') {
        if (t.at(i) == U'[') {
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
    if (s.endsWith(u';'))
        s.chop(1);
    if (s.isEmpty())
        return {};
    const Cursor t(s);
    qsizetype i = 0;
    RungSeries series = parse_series(t, i, 0);
    if (i < t.size())
        throw RungParseError(QStringLiteral("unexpected trailing content at position %1: %2")
                                 .arg(i)
                                 .arg(quoted_form(t.slice(i, t.size()))));
    return series;
}

}  // namespace hmi::logic::studio5000
