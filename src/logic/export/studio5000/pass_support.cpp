#include "logic/export/studio5000/pass_support.h"

#include "core/pycompat.h"
#include "core/st_text_mask.h"

#include <algorithm>

namespace hmi::logic::studio5000::detail {

QString leading_space(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && is_py_space(line[i].unicode()))
        ++i;
    return line.left(i).toString();
}

QString trailing_space(QStringView line)
{
    qsizetype i = line.size();
    while (i > 0 && is_py_space(line[i - 1].unicode()))
        --i;
    return line.mid(i).toString();
}

QString join_lf(const QStringList& lines) { return lines.join(u'\n'); }

QStringList line_statements(QStringView line)
{
    QString rest = py_strip(line);
    while (rest.endsWith(u';'))
        rest.chop(1);
    QStringList out;
    for (QStringView piece : QStringView(rest).split(u';')) {
        const QString s = py_strip(piece);
        if (!s.isEmpty())
            out.append(s + u';');
    }
    return out;
}

QString statements_line(const QStringList& stmts, const QString& indent, const QString& trailing)
{
    return indent + stmts.join(u'\n' + indent) + trailing;
}

QStringList split_args(QStringView args)
{
    QStringList out;
    for (QStringView a : args.split(u','))
        out.append(py_strip(a));
    return out;
}

QStringView word_before(QStringView text, qsizetype at)
{
    qsizetype end = at;
    while (end > 0 && is_py_space(text[end - 1].unicode()))
        --end;
    qsizetype start = end;
    while (start > 0 && (text[start - 1] == u'_' || text[start - 1].isLetterOrNumber()))
        --start;
    return text.sliced(start, end - start);
}

bool literal_type_at(QStringView text, qsizetype end) { return end < text.size() && text[end] == u'#'; }

bool keyword_argument(QStringView text, qsizetype from, qsizetype to)
{
    qsizetype before = from;
    while (before > 0 && text[before - 1].isSpace())
        --before;
    if (before == 0 || (text[before - 1] != u'(' && text[before - 1] != u','))
        return false;
    qsizetype after = to;
    while (after < text.size() && text[after].isSpace())
        ++after;
    const QStringView rest = text.mid(after, 2);
    return rest == u":=" || rest == u"=>";
}

std::vector<bool> text_mask(const QString& body, bool comments)
{
    return st_text_mask(body, comments);
}

namespace {

constexpr char16_t kFirstPlaceholder = 0xE000;
constexpr char16_t kLastPlaceholder = 0xF8FF;

bool is_placeholder(QChar c) { return c.unicode() >= kFirstPlaceholder && c.unicode() <= kLastPlaceholder; }

}  // namespace

SetAsideTexts set_texts_aside(const QString& body)
{
    SetAsideTexts out;
    const std::vector<StTextSpan> spans = st_text_spans(body);
    if (spans.empty() || spans.size() > std::size_t(kLastPlaceholder - kFirstPlaceholder + 1)
        || std::any_of(body.cbegin(), body.cend(), is_placeholder)) {
        out.body = body;
        return out;
    }
    out.body.reserve(body.size());
    qsizetype kept = 0;
    for (const StTextSpan& span : spans) {
        out.body += QStringView(body).sliced(kept, span.from - kept);
        out.body += QChar(char16_t(kFirstPlaceholder + out.pieces.size()));
        out.pieces.append(body.mid(span.from, span.to - span.from));
        kept = span.to;
    }
    out.body += QStringView(body).sliced(kept);
    return out;
}

QString SetAsideTexts::restore(const QString& rewritten) const
{
    if (pieces.isEmpty())
        return rewritten;
    QString out;
    out.reserve(rewritten.size() + 64);
    for (const QChar c : rewritten) {
        const qsizetype k = is_placeholder(c) ? qsizetype(c.unicode() - kFirstPlaceholder) : -1;
        if (k >= 0 && k < pieces.size())
            out += pieces[k];
        else
            out += c;
    }
    return out;
}

QString routine_prefix(const QString& routine_name)
{
    return QStringLiteral("Routine '") + routine_name + QStringLiteral("': ");
}

QString text_field(const Value& record, QStringView key)
{
    if (!record.is_dict())
        return {};
    const Value v = record.as_dict().get(key);
    return v.is_string() ? v.as_string() : QString();
}

}  // namespace hmi::logic::studio5000::detail
