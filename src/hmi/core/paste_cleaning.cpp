#include "hmi/core/paste_cleaning.h"

namespace hmi {

namespace {

// Blanks: the code points of the Unicode bidirectional classes WS, B and S and
// of the category Zs. All of them lie in the BMP.
bool is_blank(char16_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0
        || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

QString clean_numeric_paste(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool has_point = false;
    for (const QChar c : text) {
        if (is_blank(c.unicode()))
            continue;
        has_point = has_point || c == u'.';
        out += c;
    }
    if (has_point)
        out.remove(u',');
    return out;
}

QString clean_text_paste(QStringView text)
{
    const auto is_line_end = [](QChar c) { return c == u'\r' || c == u'\n'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_line_end(text[begin]))
        ++begin;
    while (end > begin && is_line_end(text[end - 1]))
        --end;

    QString out;
    out.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < end && text[i + 1] == u'\n') {
            out += u' ';
            ++i;
        } else if (c == u'\r' || c == u'\n' || c == u'\t') {
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace hmi
