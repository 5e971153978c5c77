/*
 * Parses tag addresses, converts values to and from big-endian bytes and builds the two request
 * frames, keeping no state. A tag goes through parse_raw_tcp_tag(), whose upper-cased fields the
 * later functions compare exactly. Reading then needs a read request and raw_tcp_decode(); writing
 * needs raw_tcp_encode() and a write request around its payload. Numbers are parsed leniently and
 * held to 16 bits only where they are used. Failures are thrown as DriverFailure.
 */
#include "comms/raw/raw_tcp_codec.h"

#include "core/error_log.h"

#include "comms/kit/driver_error.h"

#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>

namespace hmi::comms::raw {

namespace {

// The digits come from a matched address, so what fails here is a number too large. It becomes the
// maximum, which the 16-bit check refuses later with a clearer message than a format error.
qint64 number_or_max(const QString& digits)
{
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? n : std::numeric_limits<qint64>::max();
}

// Keeps just the low 16 bits, so callers run check_u16() first. 258 is written as 01 02.
void put_be16(QByteArray& out, qint64 n)
{
    out.append(char((n >> 8) & 0xFF));
    out.append(char(n & 0xFF));
}

void check_u16(qint64 n, const char* what)
{
    if (n < 0 || n > 0xFFFF)
        throw DriverFailure(DriverErrorKind::BadAddress,
                            QStringLiteral("%1 %2 is outside 0..65535").arg(QLatin1String(what)).arg(n));
}

// Copies the value's bytes and reverses them, which gives big-endian order on a little-endian
// host. An INT of 258 lies in memory as 02 01 and goes out as 01 02. memcpy reads the bytes of a
// float without breaking aliasing rules.
template <typename T>
QByteArray big_endian(T v)
{
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    QByteArray out(int(sizeof(T)), '\0');
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[int(i)] = char(b[sizeof(T) - 1 - i]);
    return out;
}

// The inverse of big_endian(). It reads sizeof(T) bytes without checking, so the caller must have
// made sure they are there; further bytes are ignored.
template <typename T>
T from_big_endian(QByteArrayView raw)
{
    unsigned char b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        b[sizeof(T) - 1 - i] = static_cast<unsigned char>(raw[qsizetype(i)]);
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

[[noreturn]] void cannot_encode(const QString& dtype, const Value& value, const QString& why)
{
    throw DriverFailure(DriverErrorKind::Refused,
                        QStringLiteral("cannot encode %1 as %2: %3").arg(log_quote(value), dtype, why));
}

// A bool counts as 0 or 1, but a float is refused even when it is whole, such as 3.0. Both bounds
// are inclusive.
std::int64_t integer_of(const QString& dtype, const Value& value, std::int64_t lo, std::int64_t hi)
{
    if (!value.is_bool() && !value.is_int())
        cannot_encode(dtype, value, QStringLiteral("an integer is required"));
    const std::int64_t n = value.is_bool() ? (value.as_bool() ? 1 : 0) : value.as_int();
    if (n < lo || n > hi)
        cannot_encode(dtype, value, QStringLiteral("out of range %1..%2").arg(lo).arg(hi));
    return n;
}

// Integers beyond 2^53 may be rounded by the conversion to double.
double number_of(const QString& dtype, const Value& value)
{
    if (value.is_bool())
        return value.as_bool() ? 1.0 : 0.0;
    if (value.is_int())
        return double(value.as_int());
    if (value.is_float())
        return value.as_float();
    cannot_encode(dtype, value, QStringLiteral("a number is required"));
}

}  // namespace

RawTcpAddress parse_raw_tcp_tag(const QString& tag)
{
    // Group 5 is the optional colon with the bit and group 6 the bit's digits alone.
    // "cb:0:1:bool:2" gives CB, offset 0, length 1, BOOL and bit 2. An unknown type name is
    // accepted here.
    static const QRegularExpression re(QStringLiteral("\\A(PB|CB):(\\d+):(\\d+):(\\w+)(:(\\d+))?\\z"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(tag);
    // \d and \w take other scripts' digits and letters as well; the address is ASCII.
    bool ascii = true;
    for (QChar c : tag)
        ascii = ascii && c.unicode() < 0x80;
    if (!m.hasMatch() || !ascii)
        throw DriverFailure(DriverErrorKind::BadAddress, QStringLiteral("Invalid RawTCP tag format: %1").arg(tag));
    RawTcpAddress a;
    a.kind = m.captured(1).toUpper();
    a.offset = number_or_max(m.captured(2));
    a.length = number_or_max(m.captured(3));
    a.dtype = m.captured(4).toUpper();
    if (m.hasCaptured(6))
        a.bit = number_or_max(m.captured(6));
    return a;
}

// Compares exactly, so the name must already be upper-cased, as parse_raw_tcp_tag() leaves it.
RawTcpType raw_tcp_type(const QString& dtype)
{
    if (dtype == u"BOOL")
        return RawTcpType::Bool;
    if (dtype == u"STRING")
        return RawTcpType::String;
    if (dtype == u"SINT")
        return RawTcpType::Sint;
    if (dtype == u"INT")
        return RawTcpType::Int;
    if (dtype == u"DINT")
        return RawTcpType::Dint;
    if (dtype == u"REAL")
        return RawTcpType::Real;
    if (dtype == u"LREAL")
        return RawTcpType::Lreal;
    return RawTcpType::Other;
}

namespace {

// 0 means that the type does not set its own size; decoding takes that as "no value" once BOOL and
// STRING have been dealt with.
int fixed_size(RawTcpType type)
{
    switch (type) {
    case RawTcpType::Sint:
        return 1;
    case RawTcpType::Int:
        return 2;
    case RawTcpType::Dint:
    case RawTcpType::Real:
        return 4;
    case RawTcpType::Lreal:
        return 8;
    default:
        return 0;
    }
}

}  // namespace

int raw_tcp_fixed_size(const QString& dtype)
{
    return fixed_size(raw_tcp_type(dtype));
}

Value raw_tcp_decode(const QString& dtype, QByteArrayView raw, std::optional<qint64> bit)
{
    return raw_tcp_decode(raw_tcp_type(dtype), dtype, raw, bit);
}

Value raw_tcp_decode(RawTcpType type, const QString& dtype, QByteArrayView raw, std::optional<qint64> bit)
{
    if (type == RawTcpType::Bool) {
        // No bytes read as false, unlike the numeric types, which throw.
        if (raw.isEmpty())
            return Value(false);
        const auto first = static_cast<unsigned char>(raw[0]);
        // The range is tested before the shift, because shifting by the width of the integer or
        // more is undefined. Bit 3 of 0x08 is true; a bit above 7 reads as false.
        if (bit)
            return Value(*bit <= 7 && ((first >> *bit) & 1) != 0);
        return Value(first != 0);
    }
    if (type == RawTcpType::String) {
        // The text ends at the first zero byte, which undoes the padding added when encoding: 41
        // 42 00 00 gives "AB".
        const qsizetype end = raw.indexOf('\0');
        return Value(QString::fromUtf8(end < 0 ? raw : raw.first(end)));
    }
    const int size = fixed_size(type);
    if (size == 0)
        return {};
    // Extra bytes are allowed, since only the first `size` are read; this check is what
    // from_big_endian() relies on.
    if (raw.size() < size)
        throw DriverFailure(DriverErrorKind::Protocol,
                            QStringLiteral("%1 needs %2 bytes, got %3").arg(dtype).arg(size).arg(raw.size()));
    switch (type) {
    case RawTcpType::Sint:
        return Value(int(static_cast<signed char>(raw[0])));
    case RawTcpType::Int:
        return Value(int(from_big_endian<qint16>(raw)));
    case RawTcpType::Dint:
        return Value(int(from_big_endian<qint32>(raw)));
    case RawTcpType::Real:
        return Value(double(from_big_endian<float>(raw)));
    // Only LREAL can get here: the other types have a case above or have already returned.
    default:
        return Value(from_big_endian<double>(raw));
    }
}

QByteArray raw_tcp_encode(const QString& dtype, qint64 length, const Value& value, std::optional<qint64> bit,
                          const QByteArray& existing)
{
    if (dtype == u"BOOL") {
        // Without a bit the payload is one byte, whatever length the address gives.
        if (!bit)
            return QByteArray(1, value.truthy() ? '\x01' : '\x00');
        // A bit is changed within its current byte so that the other seven keep their state:
        // setting bit 3 turns 0x07 into 0x0F, clearing it turns 0x0F into 0x07. Only the first
        // byte of `existing` is used and returned.
        const unsigned first = existing.isEmpty() ? 0u : static_cast<unsigned char>(existing[0]);
        // Clearing a bit above 7 returns the byte unchanged, in keeping with decoding, where such
        // a bit is already false; setting one is refused below.
        if (!value.truthy())
            return QByteArray(1, char(*bit <= 7 ? first & ~(1u << *bit) : first));
        if (*bit > 7)
            cannot_encode(dtype, value, QStringLiteral("bit %1 is outside the byte").arg(*bit));
        return QByteArray(1, char(first | (1u << *bit)));
    }
    // The range is checked before the narrowing cast; otherwise 200 would turn into -56 without an
    // error.
    if (dtype == u"SINT")
        return QByteArray(1, char(static_cast<qint8>(integer_of(dtype, value, -128, 127))));
    if (dtype == u"INT")
        return big_endian(static_cast<qint16>(integer_of(dtype, value, -32768, 32767)));
    if (dtype == u"DINT")
        return big_endian(static_cast<qint32>(integer_of(dtype, value, -2147483648LL, 2147483647LL)));
    if (dtype == u"REAL") {
        const double d = number_of(dtype, value);
        // Only finite values are held to the limit, so infinities and NaN go through as their
        // single-precision forms.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            cannot_encode(dtype, value, QStringLiteral("too large for single precision"));
        return big_endian(static_cast<float>(d));
    }
    if (dtype == u"LREAL")
        return big_endian(number_of(dtype, value));
    // The types above fix their own size and ignore the length. From here it sets the size of the
    // buffer, so it is checked before anything is allocated from it.
    check_u16(length, "length");
    if (dtype == u"STRING") {
        // The length counts UTF-8 bytes, not characters. "AB" in a length of 4 becomes 41 42 00
        // 00, and a longer text is cut.
        QByteArray bytes = value.to_text().toUtf8().left(length);
        bytes.append(QByteArray(length - bytes.size(), '\0'));
        return bytes;
    }
    return QByteArray(int(length), '\0');
}

QByteArray raw_tcp_read_request(qint64 offset, qint64 length)
{
    // Offset 0 and length 4 give the five bytes 'R' 00 00 00 04.
    check_u16(offset, "offset");
    check_u16(length, "length");
    QByteArray out(1, 'R');
    put_be16(out, offset);
    put_be16(out, length);
    return out;
}

QByteArray raw_tcp_write_request(qint64 offset, const QByteArray& payload)
{
    check_u16(offset, "offset");
    // The size field is taken from the payload itself, so the two cannot disagree.
    check_u16(payload.size(), "payload length");
    QByteArray out(1, 'W');
    put_be16(out, offset);
    put_be16(out, payload.size());
    out.append(payload);
    return out;
}

}  // namespace hmi::comms::raw
