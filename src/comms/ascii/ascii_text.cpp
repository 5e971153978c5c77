/*
 * Converts between text and the bytes on the wire for ASCII devices. Outgoing commands go through
 * one of two encoders: encode_strict refuses a character outside ASCII by throwing,
 * encode_replacing swaps it for a question mark. Incoming lines are trimmed as bytes first and
 * decoded afterwards, so strip_decode builds text only from the bytes it keeps. The functions
 * share no state, and each result depends on the arguments alone.
 */
#include "comms/ascii/ascii_text.h"

#include "comms/kit/driver_error.h"
#include "core/pycompat.h"

namespace hmi::comms::ascii {

// Matching is exact: "lf" in lower case or a setting that is not a string ends up as "CR".
QString terminator_name(const Value& setting)
{
    if (setting.is_string()) {
        const QString& s = setting.as_string();
        if (s == u"CR" || s == u"LF" || s == u"CRLF")
            return s;
    }
    return QStringLiteral("CR");
}

QByteArray terminator_bytes(const QString& name)
{
    if (name == u"LF")
        return QByteArrayLiteral("\n");
    if (name == u"CRLF")
        return QByteArrayLiteral("\r\n");
    return QByteArrayLiteral("\r");
}

QByteArray encode_strict(const QString& command)
{
    // Leaving the buffer uninitialized is fine because the loop either sets each byte or throws
    // and discards the buffer.
    QByteArray out(command.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < command.size(); ++i) {
        const char16_t c = command[i].unicode();
        if (c > 0x7F) {
            const QString code = c < 0x100 ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                                           : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            throw DriverFailure(DriverErrorKind::BadAddress,
                                QStringLiteral("'ascii' codec can't encode character '%1' in position %2: "
                                               "ordinal not in range(128)")
                                    .arg(code)
                                    .arg(i));
        }
        out[i] = char(c);
    }
    return out;
}

QByteArray encode_replacing(const QString& command)
{
    QByteArray out;
    out.reserve(command.size());
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        // A surrogate pair is one character: one '?'.
        if (c.isHighSurrogate() && i + 1 < command.size() && command[i + 1].isLowSurrogate())
            ++i;
        // A surrogate without its partner also gives one '?'.
        out += c.unicode() <= 0x7F ? char(c.unicode()) : '?';
    }
    return out;
}

QByteArrayView strip_ascii_space(QByteArrayView raw)
{
    // No byte above the space character is whitespace here (one outside
    // ASCII becomes U+FFFD): most line ends are told without a call.
    const auto space = [](char b) {
        const auto u = static_cast<unsigned char>(b);
        return u <= 0x20 && is_py_space(char32_t(u));
    };
    qsizetype from = 0, to = raw.size();
    while (from < to && space(raw[from]))
        ++from;
    while (to > from && space(raw[to - 1]))
        --to;
    return raw.sliced(from, to - from);
}

namespace {

bool is_plain_ascii(QByteArrayView raw)
{
    // OR-ing the bytes together leaves the top bit set if one byte had it, so a single test after
    // the loop is enough.
    unsigned char any = 0;
    for (const char b : raw)
        any |= static_cast<unsigned char>(b);
    return any < 0x80;
}

}  // namespace

void decode_ascii_replace_into(QString& out, QByteArrayView raw)
{
    // Below 0x80 Latin-1 and ASCII agree, and Qt widens Latin-1 in place
    // into a buffer nothing else holds; other bytes need the replacement.
    if (is_plain_ascii(raw))
        out = QLatin1StringView(raw.data(), raw.size());
    else
        out = decode_ascii_replace(raw);
}

QString strip_decode(QByteArrayView raw)
{
    const QByteArrayView kept = strip_ascii_space(raw);
    if (kept.isEmpty())
        return QStringLiteral("");
    return decode_ascii_replace(kept);
}

}  // namespace hmi::comms::ascii
