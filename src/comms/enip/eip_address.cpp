#include "comms/enip/eip_address.h"

#include "core/error_log.h"

#include "comms/kit/driver_error.h"
#include "core/pycompat.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace hmi::comms::enip {

namespace {

// A run of decimal digits (any script's) at `at`; moves `at` past it. The
// value saturates at the largest 64-bit number.
bool take_number(const QString& s, qsizetype& at, std::int64_t* out)
{
    const qsizetype start = at;
    std::int64_t v = 0;
    while (at < s.size() && s[at].isDigit()) {
        const int d = s[at].digitValue();
        v = v > (std::numeric_limits<std::int64_t>::max() - d) / 10 ? std::numeric_limits<std::int64_t>::max()
                                                                      : v * 10 + d;
        ++at;
    }
    *out = v;
    return at > start;
}

bool take_literal(const QString& s, qsizetype& at, QLatin1StringView word)
{
    if (s.size() - at < word.size() || QStringView(s).sliced(at, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    at += word.size();
    return true;
}

bool is_word_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

[[noreturn]] void bad_format(const QString& tag)
{
    throw DriverFailure(DriverErrorKind::BadAddress, QStringLiteral("Invalid EtherNet/IP tag format: ") + tag);
}

void need(QByteArrayView raw, int width)
{
    if (raw.size() < width)
        throw std::runtime_error("unpack requires a buffer of " + std::to_string(width) + " bytes, got " +
                                 std::to_string(raw.size()));
}

std::uint64_t le(QByteArrayView raw, int width)
{
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | std::uint8_t(raw[i]);
    return v;
}

QByteArray le_bytes(std::uint64_t v, int width)
{
    QByteArray b(width, '\0');
    for (int i = 0; i < width; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

}  // namespace

EipAddress parse_eip_tag(const QString& tag)
{
    EipAddress a;
    qsizetype at = 0;
    if (!take_literal(tag, at, QLatin1StringView("EI:")))
        bad_format(tag);
    for (const char* region : {"OUT", "CFG", "IN"}) {
        if (take_literal(tag, at, QLatin1StringView(region))) {
            a.region = QString::fromLatin1(region);
            break;
        }
    }
    if (a.region.isEmpty() || !take_literal(tag, at, QLatin1StringView(":")) || !take_number(tag, at, &a.offset) ||
        !take_literal(tag, at, QLatin1StringView(":")) || !take_number(tag, at, &a.length) ||
        !take_literal(tag, at, QLatin1StringView(":")))
        bad_format(tag);
    const qsizetype type_at = at;
    while (at < tag.size() && is_word_char(tag[at]))
        ++at;
    if (at == type_at)
        bad_format(tag);
    a.type = tag.mid(type_at, at - type_at).toUpper();
    if (at < tag.size()) {
        std::int64_t bit = 0;
        if (!take_literal(tag, at, QLatin1StringView(":")) || !take_number(tag, at, &bit) || at != tag.size())
            bad_format(tag);
        a.bit = bit;
    }
    return a;
}

int eip_numeric_width(const QString& type) noexcept
{
    if (type == u"SINT")
        return 1;
    if (type == u"INT")
        return 2;
    if (type == u"DINT" || type == u"REAL")
        return 4;
    if (type == u"LREAL")
        return 8;
    return 0;
}

std::int64_t eip_stored_width(const EipAddress& a) noexcept
{
    if (a.type == u"BOOL")
        return 1;
    const int w = eip_numeric_width(a.type);
    return w ? w : a.length;
}

Value decode_eip_value(const QString& type, QByteArrayView raw, std::optional<std::int64_t> bit)
{
    if (type == u"BOOL") {
        const std::uint8_t byte = raw.isEmpty() ? 0 : std::uint8_t(raw[0]);
        if (!bit)
            return Value(byte != 0);
        return Value(*bit < 8 && (byte & (1u << *bit)) != 0);
    }
    if (type == u"STRING") {
        const qsizetype nul = raw.indexOf('\0');
        return Value(decode_utf8_replace(nul < 0 ? raw : raw.first(nul)));
    }
    const int width = eip_numeric_width(type);
    if (width == 0)
        return {};
    need(raw, width);
    const std::uint64_t v = le(raw, width);
    if (type == u"SINT")
        return Value(int(std::int8_t(v)));
    if (type == u"INT")
        return Value(int(std::int16_t(v)));
    if (type == u"DINT")
        return Value(int(std::int32_t(v)));
    if (type == u"REAL") {
        const std::uint32_t bits = std::uint32_t(v);
        float f;
        std::memcpy(&f, &bits, 4);
        return Value(double(f));
    }
    double d;
    std::memcpy(&d, &v, 8);
    return Value(d);
}

QByteArray encode_eip_value(const QString& type, std::int64_t length, const Value& value,
                            std::optional<std::int64_t> bit, QByteArrayView existing)
{
    const std::int64_t size = std::max<std::int64_t>(length, 0);
    if (type == u"BOOL") {
        std::uint8_t byte = existing.isEmpty() ? 0 : std::uint8_t(existing[0]);
        const bool on = value.truthy();
        if (!bit)
            return QByteArray(1, char(on ? 1 : 0));
        if (*bit >= 8) {
            if (on)
                throw std::runtime_error("bit " + std::to_string(*bit) + " is outside the field's first byte");
            return QByteArray(1, char(byte));
        }
        const std::uint8_t mask = std::uint8_t(1u << *bit);
        byte = on ? std::uint8_t(byte | mask) : std::uint8_t(byte & ~mask);
        return QByteArray(1, char(byte));
    }
    if (type == u"STRING") {
        QByteArray text = (value.is_string() ? value.as_string() : value.to_text()).toUtf8();
        text.truncate(qsizetype(size));
        text.append(qsizetype(size) - text.size(), '\0');
        return text;
    }
    const int width = eip_numeric_width(type);
    if (width == 0)
        return QByteArray(qsizetype(size), '\0');
    if (type == u"REAL" || type == u"LREAL") {
        if (!value.is_number() && !value.is_bool())
            throw std::runtime_error("required argument is not a number: " + log_quote(value).toStdString());
        const double d = *value.to_double();
        if (type == u"LREAL") {
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            return le_bytes(bits, 8);
        }
        const float f = float(d);
        if (std::isinf(f) && !std::isinf(d))
            throw std::runtime_error("float too large to pack as REAL");
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return le_bytes(bits, 4);
    }
    if (!value.is_int() && !value.is_bool())
        throw std::runtime_error("required argument is not an integer: " + log_quote(value).toStdString());
    const std::int64_t v = value.is_bool() ? (value.as_bool() ? 1 : 0) : value.as_int();
    const std::int64_t lo = -(std::int64_t(1) << (8 * width - 1));
    const std::int64_t hi = (std::int64_t(1) << (8 * width - 1)) - 1;
    if (v < lo || v > hi)
        throw std::runtime_error(QStringLiteral("%1 format requires %2 <= number <= %3")
                                     .arg(type)
                                     .arg(lo)
                                     .arg(hi)
                                     .toStdString());
    return le_bytes(std::uint64_t(v), width);
}

}  // namespace hmi::comms::enip
