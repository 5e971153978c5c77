// The "$" escapes of a string literal as both targets read them.
#pragma once

#include <QChar>
#include <QStringView>

#include <optional>

namespace hmi::logic::testing {

// The character the escape after a "$" stands for, `at` the index of the
// character after the "$": a letter ($$, $', $L or $N, $R, $T, $P, in any
// letter case) or two hex digits, `length` of them. None for an escape the
// targets have not.
inline std::optional<QChar> target_escape(QStringView text, qsizetype at, qsizetype& length)
{
    length = 1;
    const QChar e = at < text.size() ? text[at].toUpper() : QChar();
    if (e == u'$' || e == u'\'')
        return e;
    if (e == u'L' || e == u'N')
        return QChar(u'\n');
    if (e == u'R')
        return QChar(u'\r');
    if (e == u'T')
        return QChar(u'\t');
    if (e == u'P')
        return QChar(u'\f');
    bool ok = false;
    const int code = at + 1 < text.size() ? text.sliced(at, 2).toInt(&ok, 16) : 0;
    if (!ok)
        return std::nullopt;
    length = 2;
    return QChar(char16_t(code));
}

}  // namespace hmi::logic::testing
