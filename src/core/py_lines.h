#pragma once

#include "core/pycompat.h"

#include <QStringView>

namespace hmi {

// Calls f(line) for each line of str.splitlines(text), in order, with views
// into text (no copies): the lines without their breaks, CR LF one break, a
// break at the very end adding no empty last line, an empty text no line.
template <class F>
void for_each_py_line(QStringView text, F&& f)
{
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        // Every line break is at most U+001E, U+0085 or from U+2028 on: the
        // other characters skip the full test.
        if ((c > 0x1E && c != 0x85 && c < 0x2028) || !is_py_line_break(c)) {
            ++i;
            continue;
        }
        f(text.sliced(start, i - start));
        i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < n)
        f(text.sliced(start));
}

}  // namespace hmi
