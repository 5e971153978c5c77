#include "features/label_print/core/engine/s7_label_driver.h"

#include "core/error_log.h"

#include "comms/s7/s7_client.h"
#include "core/pycompat.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/label_spec.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <limits>

namespace hmi::label {

namespace {

struct Keyword {
    QStringView name;
    int size;
};
constexpr std::array<Keyword, 8> kKeywords{{
    {u"REAL", 4},
    {u"DWORD", 4},
    {u"DINT", 4},
    {u"WORD", 2},
    {u"INT", 2},
    {u"BYTE", 1},
    {u"X", 1},
    {u"STRING", 256},
}};

// The longest text an S7 string holds.
constexpr int kMaxStringLength = 254;

int address_int(QStringView text, const QString& address)
{
    bool overflow = false;
    const auto n = parse_py_int(text, &overflow);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        throw InvalidValueError(QStringLiteral("Invalid S7 address '%1'").arg(address));
    return static_cast<int>(*n);
}

// "<byte>[.<bit>]"; an empty text is byte 0 when `empty_ok`.
void parse_offset(QStringView rest, bool empty_ok, const QString& address, S7Address* out)
{
    if (rest.isEmpty() && !empty_ok)
        throw InvalidValueError(QStringLiteral("Invalid S7 address '%1'").arg(address));
    const qsizetype dot = rest.indexOf(u'.');
    if (dot >= 0) {
        out->start = address_int(rest.left(dot), address);
        out->bit = address_int(rest.mid(dot + 1), address);
    } else {
        out->start = rest.isEmpty() ? 0 : address_int(rest, address);
    }
}

// What the client reported, as the engine's error; a transport failure also
// ends the link so that the owner reconnects.
[[noreturn]] void raise(const comms::s7::Error& e)
{
    if (e.kind == comms::s7::ErrorKind::Argument)
        throw InvalidValueError(e.text);
    throw RuntimeError(e.text);
}

std::int64_t integer_in(const Value& v, std::int64_t lo, std::int64_t hi, const S7Address& a)
{
    const std::int64_t n = integer_conversion(v, u"S7 value");
    if (n < lo || n > hi)
        throw InvalidValueError(QStringLiteral("%1 does not fit an S7 %2 (%3..%4)").arg(n).arg(a.type).arg(lo).arg(hi));
    return n;
}

double float_of(const Value& v)
{
    if (v.is_bool())
        return v.as_bool() ? 1.0 : 0.0;
    if (v.is_number())
        return *v.to_double();
    if (v.is_string())
        if (const auto d = parse_py_float(v.as_string()))
            return *d;
    throw InvalidValueError(QStringLiteral("S7 REAL value is not a number: %1").arg(log_quote(v)));
}

template <class T>
QByteArray big_endian(T n)
{
    QByteArray b(sizeof(T), Qt::Uninitialized);
    qToBigEndian(n, b.data());
    return b;
}

}  // namespace

S7Address parse_s7_address(const QString& address)
{
    const QString text = address.trimmed().toUpper();
    S7Address a;
    if (text.startsWith(u"DB")) {
        const QStringList pieces = text.split(u',');
        if (pieces.size() < 2)
            throw InvalidValueError(QStringLiteral("Invalid S7 address '%1' (expected DB<n>,<TYPE><offset>)").arg(address));
        a.data_block = true;
        a.area = comms::s7::kAreaDb;
        a.db = address_int(QStringView(pieces[0]).mid(2), address);
        const QStringView part = pieces[1];
        for (const Keyword& k : kKeywords) {
            if (part.startsWith(k.name)) {
                a.type = k.name.toString();
                a.size = k.size;
                parse_offset(part.mid(k.name.size()), true, address, &a);
                return a;
            }
        }
        throw InvalidValueError(QStringLiteral("Invalid S7 address '%1' (unknown type)").arg(address));
    }
    if (text.isEmpty())
        throw InvalidValueError(QStringLiteral("Invalid S7 address '%1'").arg(address));
    switch (text.front().unicode()) {
    case u'Q': a.area = comms::s7::kAreaOutputs; break;
    case u'I': a.area = comms::s7::kAreaInputs; break;
    default: a.area = comms::s7::kAreaMerker; break;
    }
    parse_offset(QStringView(text).mid(1), false, address, &a);
    a.size = 1;
    a.type = QStringLiteral("X");
    return a;
}

SiemensDriver::SiemensDriver(const LabelPlcConfig& config)
    : PLCDriver(config.host, config.port), rack_(config.rack), slot_(config.slot)
{
}

SiemensDriver::~SiemensDriver() = default;

bool SiemensDriver::connect()
{
    client_ = std::make_unique<comms::S7Client>();
    constexpr std::int64_t lo = std::numeric_limits<int>::min();
    constexpr std::int64_t hi = std::numeric_limits<int>::max();
    const auto rack = static_cast<int>(std::clamp(rack_, lo, hi));
    const auto slot = static_cast<int>(std::clamp(slot_, lo, hi));
    const comms::s7::Error e = client_->connect(host_, rack, slot);
    if (!e.ok()) {
        error_ = e.text;
        connected_ = false;
        return false;
    }
    connected_ = client_->is_connected();
    error_.reset();
    return connected_;
}

void SiemensDriver::disconnect()
{
    if (client_)
        client_->disconnect();
    client_.reset();
    connected_ = false;
}

bool SiemensDriver::ping()
{
    if (!connected_ || !client_)
        return connect();
    connected_ = client_->is_connected();
    return connected_;
}

void SiemensDriver::check(const comms::s7::Error& e)
{
    if (e.ok())
        return;
    connected_ = client_->is_connected();
    raise(e);
}

QByteArray SiemensDriver::read_bytes(const S7Address& a, int start, int size)
{
    QByteArray out;
    check(client_->area_read(a.area, a.db, start, size, &out));
    return out;
}

Value SiemensDriver::read_tag(const QString& address, const QString& data_type)
{
    (void)data_type;  // the address decides
    if (!connected_ || !client_)
        throw ConnectionError();
    const S7Address a = parse_s7_address(address);
    if (a.type == u"STRING") {
        const QByteArray header = read_bytes(a, a.start, 2);
        const int room = std::min(static_cast<int>(static_cast<quint8>(header[0])), kMaxStringLength);
        const int length = std::min(static_cast<int>(static_cast<quint8>(header[1])), room);
        if (length == 0)
            return Value(QString());
        return Value(decode_ascii_replace(read_bytes(a, a.start + 2, length)));
    }
    const QByteArray b = read_bytes(a, a.start, a.size);
    const auto* p = reinterpret_cast<const uchar*>(b.constData());
    if (a.type == u"REAL")
        return Value(static_cast<double>(qFromBigEndian<float>(p)));
    if (a.type == u"DWORD" || a.type == u"DINT")
        return Value(static_cast<long long>(qFromBigEndian<qint32>(p)));
    if (a.type == u"WORD" || a.type == u"INT")
        return Value(static_cast<long long>(qFromBigEndian<qint16>(p)));
    if (a.type == u"X") {
        if (a.bit < 0)
            throw InvalidValueError(QStringLiteral("negative bit number in '%1'").arg(address));
        return Value(a.bit < 8 && ((p[0] >> a.bit) & 1) != 0);
    }
    return Value(static_cast<long long>(p[0]));  // BYTE
}

bool SiemensDriver::write_tag(const QString& address, const Value& value, const QString& data_type)
{
    (void)data_type;
    if (!connected_ || !client_)
        throw ConnectionError();
    const S7Address a = parse_s7_address(address);
    if (a.type == u"X") {
        if (a.bit < 0 || a.bit > 7)
            throw InvalidValueError(QStringLiteral("bit number %1 of '%2' is outside 0..7").arg(a.bit).arg(address));
        check(client_->area_write_bit(a.area, a.db, a.start, a.bit, value.truthy()));
        return true;
    }
    QByteArray bytes;
    int start = a.start;
    if (a.type == u"REAL") {
        const auto single = float_to_single(float_of(value));
        if (!single)
            throw OverflowError(QStringLiteral("float too large to pack with f format"));
        bytes = big_endian(*single);
    } else if (a.type == u"DWORD" || a.type == u"DINT") {
        bytes = big_endian(static_cast<qint32>(integer_in(value, INT32_MIN, INT32_MAX, a)));
    } else if (a.type == u"WORD" || a.type == u"INT") {
        bytes = big_endian(static_cast<qint16>(integer_in(value, INT16_MIN, INT16_MAX, a)));
    } else if (a.type == u"BYTE") {
        bytes = QByteArray(1, static_cast<char>(integer_in(value, 0, 255, a)));
    } else {
        // STRING: the actual length and the characters; the declared maximum
        // in the first header byte stays as the controller has it.
        const QString chars = value.is_string() ? value.as_string() : value.to_text();
        if (std::any_of(chars.cbegin(), chars.cend(), [](QChar c) { return c.unicode() > 0x7f; }))
            throw InvalidValueError(
                QStringLiteral("'%1' is not ASCII text: an S7 STRING at '%2' holds bytes").arg(chars, address));
        const QByteArray text = chars.toLatin1();
        const QByteArray header = read_bytes(a, a.start, 2);
        const int room = std::min(static_cast<int>(static_cast<quint8>(header[0])), kMaxStringLength);
        if (text.size() > room)
            throw InvalidValueError(QStringLiteral("%1 bytes do not fit the STRING[%2] at '%3'")
                                        .arg(text.size())
                                        .arg(room)
                                        .arg(address));
        bytes = QByteArray(1, static_cast<char>(text.size())) + text;
        start = a.start + 1;
    }
    check(client_->area_write(a.area, a.db, start, bytes));
    return true;
}

}  // namespace hmi::label
