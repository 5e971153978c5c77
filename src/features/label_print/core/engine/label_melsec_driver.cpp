/*
 * Turns short MELSEC addresses into device code, number and kind, and moves bits, words and word
 * pairs through one owned McClient. Each tag call first checks the connection, then parses the
 * address, and on a write converts the value before anything is sent, so bad input costs no
 * request. The kind of device decides first and the data type matters only for word devices. Pairs
 * travel low word first in both directions, so read_tag and write_tag must keep the same order.
 */
#include "features/label_print/core/engine/label_melsec_driver.h"

#include "comms/melsec/mc_client.h"
#include "core/pycompat.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/label_spec.h"

#include <array>
#include <bit>
#include <cstring>

namespace hmi::label {

namespace {

struct Code {
    QStringView name;
    bool bit;
    int base;
};
// Longest first, so that "ZR100" is never taken for R and "SD10" for D.
constexpr std::array<Code, 15> kCodes{{
    {u"ZR", false, 10}, {u"TN", false, 10}, {u"CN", false, 10}, {u"SD", false, 10}, {u"SW", false, 16},
    {u"SB", true, 16},  {u"SM", true, 10},  {u"D", false, 10},  {u"W", false, 16},  {u"R", false, 10},
    {u"M", true, 10},   {u"X", true, 16},   {u"Y", true, 16},   {u"B", true, 16},   {u"F", true, 10},
}};

// The MC protocol's device numbers are 24 bits wide.
constexpr std::int64_t kMaxDeviceNumber = 0xFFFFFF;

// Builds the number digit by digit: "1F" in base 16 gives 1, then 1 * 16 + 15 = 31. Letters count
// only in upper case, which parse_melsec_device provides, and digits of other scripts are refused.
// An empty text is an error too.
std::int64_t device_number(QStringView digits, int base)
{
    std::int64_t n = 0;
    bool ok = !digits.isEmpty();
    for (const QChar c : digits) {
        const int d = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - u'0'
                      : base == 16 && c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                                                             : -1;
        // Testing the size before each multiplication keeps n far below the 64-bit limit however
        // long the text is; the last digit is covered by the test after the loop.
        if (d < 0 || n > kMaxDeviceNumber) {
            ok = false;
            break;
        }
        n = n * base + d;
    }
    if (!ok || n > kMaxDeviceNumber)
        throw InvalidValueError(QStringLiteral("invalid literal for int() with base %1: %2")
                                    .arg(base)
                                    .arg(py_repr_string(digits)));
    return n;
}

// Accepts booleans as 1 and 0, numbers, and texts that parse as a number; a null or anything else
// throws.
double float_value(const Value& v)
{
    if (v.is_bool())
        return v.as_bool() ? 1.0 : 0.0;
    if (v.is_number())
        return *v.to_double();
    if (v.is_string())
        if (const auto d = parse_py_float(v.as_string()))
            return *d;
    throw InvalidValueError(QStringLiteral("could not convert %1 to float").arg(py_repr(v)));
}

// Both bounds are included. integer_conversion runs first, so 12.9 is checked and returned as 12.
std::int64_t checked(const Value& v, std::int64_t lo, std::int64_t hi, QStringView what)
{
    const std::int64_t n = integer_conversion(v, u"MELSEC value");
    if (n < lo || n > hi)
        throw InvalidValueError(QStringLiteral("%1 does not fit a MELSEC %2 (%3..%4)").arg(n).arg(what).arg(lo).arg(hi));
    return n;
}

}  // namespace

// The first code that matches is final: " x1f " becomes X, 31, bit device, while "D1F" is refused
// because F is no decimal digit. A code without digits is refused as well.
MelsecDevice parse_melsec_device(const QString& address)
{
    const QString text = address.trimmed().toUpper();
    for (const Code& c : kCodes) {
        if (text.startsWith(c.name))
            return {c.name.toString(), device_number(QStringView(text).mid(c.name.size()), c.base), c.bit};
    }
    throw InvalidValueError(QStringLiteral("Cannot parse Mitsubishi address: ") + text);
}

MitsubishiDriver::MitsubishiDriver(const LabelPlcConfig& config)
    : PLCDriver(config.host, config.port), plc_series_(config.plc_series)
{
}

// McClient is complete only in this file, and deleting it through the unique_ptr requires that.
MitsubishiDriver::~MitsubishiDriver() = default;

bool MitsubishiDriver::connect()
{
    // A held client is closed first: a controller serves few MC connections.
    disconnect();
    client_ = std::make_unique<comms::melsec::McClient>();
    if (!link_step([this] {
            // The check must come before the cast, which would turn 65536 into port 0. Thrown
            // inside link_step, it is handled like a failed connection.
            if (port_ < 0 || port_ > 0xFFFF)
                throw comms::DriverFailure(comms::DriverErrorKind::BadAddress,
                                           QStringLiteral("port %1 is outside 0..65535").arg(port_));
            client_->connect(host_, static_cast<std::uint16_t>(port_));
        }))
        return false;
    error_.reset();
    return true;
}

void MitsubishiDriver::disconnect()
{
    if (client_)
        client_->close();
    client_.reset();
    connected_ = false;
}

bool MitsubishiDriver::ping()
{
    // Without a live connection a ping is an attempt to connect, so it can replace the client.
    if (!connected_ || !client_)
        return connect();
    return link_step([this] { (void)client_->read_words(QStringLiteral("D"), 0, 1); });
}

Value MitsubishiDriver::read_tag(const QString& address, const QString& data_type)
{
    if (!connected_ || !client_)
        throw ConnectionError();
    const MelsecDevice d = parse_melsec_device(address);
    if (d.bit)
        return Value(device_request([&] { return client_->read_bits(d.code, d.number, 1); }).at(0) != 0);
    const auto word = static_cast<quint16>(
        device_request([&] { return client_->read_words(d.code, d.number, 1); }).at(0));
    // Any other type, an empty one included, gives the word as 0..65535, so a stored -1 reads as
    // 65535.
    if (data_type != u"float" && data_type != u"dword")
        return Value(static_cast<long long>(word));
    const auto two = device_request([&] { return client_->read_words(d.code, d.number, 2); });
    // Each word is made unsigned before widening; a negative low word would otherwise extend its
    // sign over the high half. Low 0x0000 and high 0x3F80 give 0x3F800000, which is 1.0 as a
    // float.
    const std::uint32_t pattern = (std::uint32_t(quint16(two.at(1))) << 16) | quint16(two.at(0));
    if (data_type == u"dword")
        return Value(static_cast<long long>(pattern));
    return Value(static_cast<double>(std::bit_cast<float>(pattern)));
}

bool MitsubishiDriver::write_tag(const QString& address, const Value& value, const QString& data_type)
{
    if (!connected_ || !client_)
        throw ConnectionError();
    const MelsecDevice d = parse_melsec_device(address);
    if (d.bit) {
        // Truth decides, not the number 1: any nonzero number switches the bit on, and so does the
        // text "false".
        const std::vector<quint8> bits{quint8(value.truthy() ? 1 : 0)};
        device_request([&] { client_->write_bits(d.code, d.number, bits); });
        return true;
    }
    std::vector<qint16> words;
    if (data_type == u"float" || data_type == u"dword") {
        std::uint32_t pattern = 0;
        if (data_type == u"float") {
            const auto single = float_to_single(float_value(value));
            // A value beyond single precision range is refused here instead of being sent as an
            // infinity.
            if (!single)
                throw OverflowError(QStringLiteral("float too large to pack with f format"));
            pattern = std::bit_cast<std::uint32_t>(*single);
        } else {
            pattern = static_cast<std::uint32_t>(checked(value, 0, 0xFFFFFFFFLL, u"double word"));
        }
        // 70000 is 0x00011170, so the low word 0x1170 goes first and 0x0001 second.
        words = {qint16(quint16(pattern & 0xFFFF)), qint16(quint16(pattern >> 16))};
    } else {
        // The range joins the signed and unsigned readings of a word: -1 and 65535 both send
        // 0xFFFF. A double word, by contrast, takes no negative value.
        words = {qint16(quint16(checked(value, -32768, 65535, u"word")))};
    }
    device_request([&] { client_->write_words(d.code, d.number, words); });
    return true;
}

}  // namespace hmi::label
