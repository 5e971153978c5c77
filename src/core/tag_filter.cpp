/*
 * Tests whether a text contains a filter regardless of case. The filter is lower-cased once, at
 * construction, and each test then takes one of three paths: an ASCII pair is folded character by
 * character in place, any other pair lower-cases a copy of the text, and a text lowered beforehand
 * is searched as it stands.
 */
#include "core/tag_filter.h"

namespace hmi {

namespace {

bool is_ascii(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

char16_t ascii_lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

}  // namespace

// lowered_ must stay declared before ascii_, which is computed from it. The lowered form is what
// gets compared, so a Kelvin sign, which lowers to a plain k, still counts as ASCII.
TagFilterText::TagFilterText(const QString& filter) : lowered_(filter.toLower()), ascii_(is_ascii(lowered_)) {}

bool is_ascii_text(QStringView text)
{
    return is_ascii(text);
}

bool TagFilterText::matches(QStringView text) const
{
    return matches(text, is_ascii(text));
}

bool TagFilterText::matches(QStringView text, bool text_is_ascii) const
{
    const qsizetype m = lowered_.size();
    if (m == 0)
        return true;
    const qsizetype n = text.size();
    // Only ASCII is lowered in place (lower-casing may lengthen other texts).
    if (!ascii_ || !text_is_ascii)
        return text.toString().toLower().contains(lowered_);
    if (m > n)
        return false;
    const char16_t* t = reinterpret_cast<const char16_t*>(text.data());
    const char16_t* f = reinterpret_cast<const char16_t*>(lowered_.constData());
    const char16_t first = f[0];
    for (qsizetype start = 0; start + m <= n; ++start) {
        if (ascii_lower(t[start]) != first)
            continue;
        qsizetype k = 1;
        while (k < m && ascii_lower(t[start + k]) == f[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

bool TagFilterText::matches_lowered(QStringView lowered_text) const
{
    const qsizetype m = lowered_.size();
    if (m == 0)
        return true;
    // Find each place of the first character with the library's vectorised
    // search, then compare the rest there.
    const QChar first = lowered_.front();
    const QStringView rest = QStringView(lowered_).sliced(1);
    // Negative when the text is shorter than the filter, so the loop never runs. Otherwise it
    // keeps sliced() in range: 10 characters and a filter of 4 give 6, the last start that fits.
    const qsizetype last_start = lowered_text.size() - m;
    for (qsizetype at = lowered_text.indexOf(first); at >= 0 && at <= last_start;
         at = lowered_text.indexOf(first, at + 1))
        if (lowered_text.sliced(at + 1, m - 1) == rest)
            return true;
    return false;
}

}  // namespace hmi
