#include "core/st_text_mask.h"

#include <algorithm>

namespace hmi {

std::vector<StTextSpan> st_text_spans(const QString& body)
{
    std::vector<StTextSpan> spans;
    const qsizetype n = body.size();
    qsizetype i = 0;
    const QChar* const text = body.constData();
    while (i < n) {
        // Only four characters can open a comment or a literal: the run up
        // to the next of them passes in one tight loop.
        while (i < n && text[i] != u'/' && text[i] != u'(' && text[i] != u'\'' && text[i] != u'"')
            ++i;
        if (i == n)
            break;
        const QChar c = body[i];
        if (c == u'/' && i + 1 < n && body[i + 1] == u'/') {
            const qsizetype from = i;
            // As the soft PLC's lexer: only a line feed ends it.
            while (i < n && body[i] != u'\n')
                ++i;
            // The carriage return of a CR LF ends the line with it.
            const qsizetype to = i < n && i > from + 2 && body[i - 1] == u'\r' ? i - 1 : i;
            spans.push_back({StTextSpan::Kind::Comment, from, to});
            continue;
        }
        if ((c == u'(' || c == u'/') && i + 1 < n && body[i + 1] == u'*') {
            const QStringView close = c == u'(' ? u"*)" : u"*/";
            const qsizetype end = body.indexOf(close, i + 2);
            const qsizetype to = end < 0 ? n : end + 2;
            spans.push_back({StTextSpan::Kind::Comment, i, to});
            i = to;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            // No escapes: the soft PLC reads "$" as a character like any
            // other, so a literal ends at the next quote of its kind.
            const qsizetype close = body.indexOf(c, i + 1);
            const qsizetype to = close < 0 ? n : close + 1;
            spans.push_back({StTextSpan::Kind::String, i, to});
            i = to;
            continue;
        }
        ++i;
    }
    return spans;
}

std::vector<bool> st_text_mask(const QString& body, bool comments)
{
    std::vector<bool> mask(static_cast<std::size_t>(body.size()), false);
    for (const StTextSpan& s : st_text_spans(body)) {
        if (comments || s.kind == StTextSpan::Kind::String)
            std::fill(mask.begin() + s.from, mask.begin() + s.to, true);
    }
    return mask;
}

}  // namespace hmi
