#include "core/st_text_mask.h"

#include <algorithm>

namespace hmi {

std::vector<bool> st_text_mask(const QString& body, bool comments)
{
    std::vector<bool> mask(static_cast<std::size_t>(body.size()), false);
    const qsizetype n = body.size();
    const auto mark = [&](qsizetype from, qsizetype to) {
        if (comments)
            std::fill(mask.begin() + from, mask.begin() + to, true);
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = body[i];
        if (c == u'/' && i + 1 < n && body[i + 1] == u'/') {
            const qsizetype from = i;
            while (i < n && body[i] != u'\n' && body[i] != u'\r')
                ++i;
            mark(from, i);
            continue;
        }
        if ((c == u'(' || c == u'/') && i + 1 < n && body[i + 1] == u'*') {
            const QStringView close = c == u'(' ? u"*)" : u"*/";
            const qsizetype end = body.indexOf(close, i + 2);
            const qsizetype to = end < 0 ? n : end + 2;
            mark(i, to);
            i = to;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n && body[j] != c) {
                if (body[j] == u'$')
                    ++j;
                ++j;
            }
            const qsizetype end = std::min(j + 1, n);
            std::fill(mask.begin() + i, mask.begin() + end, true);
            i = end;
            continue;
        }
        ++i;
    }
    return mask;
}

}  // namespace hmi
