/*
 * Converts built-in OPC UA values between C++ objects and the little-endian binary wire form, and
 * NodeIds and GUIDs to and from text. The encode overloads append to a Writer and the decode
 * overloads pull from a Reader, with composite types calling the overloads of their parts in wire
 * order. The Reader carries shared state through a whole message: the read position, the nesting
 * depth and the memory charged so far. Bad input ends in an exception thrown by the Reader, so
 * decode functions return no error codes. Variant, DataValue and DiagnosticInfo can contain one
 * another, which is why they are the ones that count depth.
 */
#include "comms/opcua/opcua_binary.h"

#include <QDateTime>
#include <QtEndian>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace hmi::comms::ua {

// ---------------------------------------------------------------------------
// Status codes

namespace {

struct StatusName {
    std::uint32_t code;
    const char* name;
};

// The lookup is a linear search, so the order of entries is free. The low 16 bits of an entry must
// be zero, because name() clears them before comparing and an entry with any of them set would
// never match.
constexpr StatusName STATUS_NAMES[] = {
    {0x00000000u, "Good"},
    {0x40920000u, "UncertainInitialValue"},
    {0x80010000u, "BadUnexpectedError"},
    {0x80770000u, "BadTooManySubscriptions"},
    {0x80780000u, "BadTooManyPublishRequests"},
    {0x80790000u, "BadNoSubscription"},
    {0x807B0000u, "BadMessageNotAvailable"},
    {0x80280000u, "BadSubscriptionIdInvalid"},
    {0x80420000u, "BadMonitoredItemIdInvalid"},
    {0x80E60000u, "BadSecurityModeRejected"},
    {0x804A0000u, "BadContinuationPointInvalid"},
    {0x804D0000u, "BadBrowseDirectionInvalid"},
    {0x806F0000u, "BadNoMatch"},
    {0x80DB0000u, "BadTooManyMonitoredItems"},
    {0x804C0000u, "BadReferenceTypeIdInvalid"},
    {0x80410000u, "BadMonitoringModeInvalid"},
    {0x80600000u, "BadBrowseNameInvalid"},
    {0x80020000u, "BadInternalError"},
    {0x80030000u, "BadOutOfMemory"},
    {0x80040000u, "BadResourceUnavailable"},
    {0x80050000u, "BadCommunicationError"},
    {0x80060000u, "BadEncodingError"},
    {0x80070000u, "BadDecodingError"},
    {0x80080000u, "BadEncodingLimitsExceeded"},
    {0x80090000u, "BadUnknownResponse"},
    {0x800A0000u, "BadTimeout"},
    {0x800B0000u, "BadServiceUnsupported"},
    {0x800C0000u, "BadShutdown"},
    {0x800D0000u, "BadServerNotConnected"},
    {0x800E0000u, "BadServerHalted"},
    {0x800F0000u, "BadNothingToDo"},
    {0x80100000u, "BadTooManyOperations"},
    {0x80110000u, "BadDataTypeIdUnknown"},
    {0x80130000u, "BadSecurityChecksFailed"},
    {0x801F0000u, "BadUserAccessDenied"},
    {0x80200000u, "BadIdentityTokenInvalid"},
    {0x80210000u, "BadIdentityTokenRejected"},
    {0x80220000u, "BadSecureChannelIdInvalid"},
    {0x80230000u, "BadInvalidTimestamp"},
    {0x80240000u, "BadNonceInvalid"},
    {0x80250000u, "BadSessionIdInvalid"},
    {0x80260000u, "BadSessionClosed"},
    {0x80270000u, "BadSessionNotActivated"},
    {0x802A0000u, "BadRequestHeaderInvalid"},
    {0x802B0000u, "BadTimestampsToReturnInvalid"},
    {0x80310000u, "BadNoCommunication"},
    {0x80320000u, "BadWaitingForInitialData"},
    {0x80330000u, "BadNodeIdInvalid"},
    {0x80340000u, "BadNodeIdUnknown"},
    {0x80350000u, "BadAttributeIdInvalid"},
    {0x80360000u, "BadIndexRangeInvalid"},
    {0x80370000u, "BadIndexRangeNoData"},
    {0x80380000u, "BadDataEncodingInvalid"},
    {0x80390000u, "BadDataEncodingUnsupported"},
    {0x803A0000u, "BadNotReadable"},
    {0x803B0000u, "BadNotWritable"},
    {0x803C0000u, "BadOutOfRange"},
    {0x803D0000u, "BadNotSupported"},
    {0x803E0000u, "BadNotFound"},
    {0x803F0000u, "BadObjectDeleted"},
    {0x80400000u, "BadNotImplemented"},
    {0x80550000u, "BadSecurityPolicyRejected"},
    {0x80560000u, "BadTooManySessions"},
    {0x80730000u, "BadWriteNotSupported"},
    {0x80740000u, "BadTypeMismatch"},
    {0x807D0000u, "BadTcpServerTooBusy"},
    {0x807E0000u, "BadTcpMessageTypeInvalid"},
    {0x807F0000u, "BadTcpSecureChannelUnknown"},
    {0x80800000u, "BadTcpMessageTooLarge"},
    {0x80810000u, "BadTcpNotEnoughResources"},
    {0x80820000u, "BadTcpInternalError"},
    {0x80830000u, "BadTcpEndpointUrlInvalid"},
    {0x80840000u, "BadRequestInterrupted"},
    {0x80850000u, "BadRequestTimeout"},
    {0x80860000u, "BadSecureChannelClosed"},
    {0x80870000u, "BadSecureChannelTokenUnknown"},
    {0x80880000u, "BadSequenceNumberInvalid"},
    {0x80AC0000u, "BadConnectionRejected"},
    {0x80AD0000u, "BadDisconnect"},
    {0x80AE0000u, "BadConnectionClosed"},
    {0x80AF0000u, "BadInvalidState"},
    {0x80B00000u, "BadEndOfStream"},
    {0x80B80000u, "BadRequestTooLarge"},
    {0x80B90000u, "BadResponseTooLarge"},
    {0x80BE0000u, "BadProtocolVersionUnsupported"},
};

}  // namespace

QString StatusCode::name() const
{
    // The low 16 bits carry flags (info bits, overflow); the name is the code's.
    const std::uint32_t base = code & 0xFFFF0000u;
    for (const StatusName& s : STATUS_NAMES) {
        if (s.code == base)
            return QString::fromLatin1(s.name);
    }
    // An unknown code is printed in full, flags included, and padded to eight digits: 0x80FF0001
    // gives "0x80FF0001", while 0x800A0001 is found above as "BadTimeout".
    return QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------
// Reader and Writer

Reader::Reader(QByteArrayView bytes, const DecodeLimits& limits)
    : begin_(reinterpret_cast<const std::uint8_t*>(bytes.data())),
      p_(begin_),
      end_(begin_ + bytes.size()),
      limits_(limits)
{
}

// Throws in every case, and callers rely on that: decode_scalar ends in a call to fail() with no
// return after it. The position reported is where the reader stands now, which is usually just
// past the offending byte or length.
void Reader::fail(const char* what) const
{
    throw DecodeError(QStringLiteral("malformed message at byte %1: %2")
                          .arg(position())
                          .arg(QLatin1String(what))
                          .toStdString());
}

void Reader::need(qsizetype n) const
{
    // Comparing with the bytes left, instead of advancing the pointer and then testing it, keeps a
    // huge n from forming a pointer beyond the buffer. A negative n would pass here, so callers
    // with a signed length must reject it first, as raw() does.
    if (n > remaining())
        fail("message ends too early");
}

std::uint8_t Reader::u8()
{
    need(1);
    return *p_++;
}

std::uint16_t Reader::u16()
{
    need(2);
    // Reads through an unaligned pointer and swaps bytes on big-endian hosts, so fields can sit at
    // any offset in the message.
    const auto v = qFromLittleEndian<std::uint16_t>(p_);
    p_ += 2;
    return v;
}

std::uint32_t Reader::u32()
{
    need(4);
    const auto v = qFromLittleEndian<std::uint32_t>(p_);
    p_ += 4;
    return v;
}

std::uint64_t Reader::u64()
{
    need(8);
    const auto v = qFromLittleEndian<std::uint64_t>(p_);
    p_ += 8;
    return v;
}

float Reader::f32()
{
    // Reinterprets the bits without changing the value, so infinities, negative zero and NaN
    // payloads are taken as they arrive. Only the Writer normalises NaNs.
    return std::bit_cast<float>(u32());
}

double Reader::f64()
{
    return std::bit_cast<double>(u64());
}

// Returns a view into the message buffer, not a copy. The buffer must outlive the view, and
// callers that keep the bytes copy them, as the QByteArray decoder does with toByteArray().
QByteArrayView Reader::raw(qsizetype n)
{
    if (n < 0)
        fail("negative length");
    need(n);
    QByteArrayView v(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return v;
}

QByteArrayView Reader::rest()
{
    return raw(remaining());
}

// Reads the length prefix shared by strings, byte strings and extension object bodies. The result
// is -1 for null, or a count that is within the limit and present in full in the message, so the
// caller can allocate for it and read it without further checks.
std::int32_t Reader::string_length()
{
    const std::int32_t n = i32();
    if (n == -1)
        return -1;
    if (n < -1)
        fail("negative length");
    if (n > limits_.max_string_length)
        fail("string longer than the configured limit");
    if (n > remaining())
        fail("string longer than the message");
    return n;
}

// Returns -1 for a null array, otherwise a count that the rest of the message could really hold.
// The caller passes the smallest wire size of one element, so a short message cannot announce a
// huge array and make the caller reserve room for it.
std::int32_t Reader::array_length(qsizetype min_element_size)
{
    const std::int32_t n = i32();
    if (n == -1)
        return -1;
    if (n < -1)
        fail("negative array length");
    if (n > limits_.max_array_length)
        fail("array longer than the configured limit");
    // The cast comes before the multiplication so that the product is formed in qsizetype. For 100
    // elements of at least 8 bytes, 800 bytes must remain. A minimum of 0 counts as 1, otherwise
    // the test would accept any count.
    if (static_cast<qsizetype>(n) * std::max<qsizetype>(min_element_size, 1) > remaining())
        fail("array longer than the message");
    return n;
}

// Keeps a running total of the heap memory that decoded values take, for the whole life of the
// Reader. It must be called before the allocation it stands for, since its purpose is to throw
// before the memory is taken. It is needed on top of the length checks because small wire elements
// can grow into much larger objects.
void Reader::charge(qsizetype bytes)
{
    // Written as a subtraction because decoded_ + bytes could overflow. decoded_ never passes the
    // limit here, so the difference is not negative as long as the limit is not.
    if (bytes > limits_.max_decoded_bytes - decoded_)
        throw DecodeLimitError(QStringLiteral("message decodes to more than %1 bytes in memory, "
                                              "the most one message may take (at byte %2)")
                                   .arg(limits_.max_decoded_bytes)
                                   .arg(position())
                                   .toStdString());
    decoded_ += bytes;
}

// Asks glibc to hand unused heap pages back to the system, which freeing memory alone does not
// always do. With other C libraries it does nothing.
void release_freed_memory() noexcept
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

Reader::Nest::Nest(Reader& r) : r_(r)
{
    // The test comes before the increment because a constructor that throws gets no matching
    // destructor call. Counting first would leave the depth one too high after a failure.
    if (r_.depth_ >= r_.limits_.max_depth)
        r_.fail("values nested too deeply");
    ++r_.depth_;
}

void Writer::u16(std::uint16_t v)
{
    char b[2];
    // The value goes through a small local buffer, which fixes the byte order before appending:
    // 0x0102 is stored as 02 01 on any host.
    qToLittleEndian(v, b);
    out_.append(b, 2);
}

void Writer::u32(std::uint32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    out_.append(b, 4);
}

void Writer::u64(std::uint64_t v)
{
    char b[8];
    qToLittleEndian(v, b);
    out_.append(b, 8);
}

void Writer::f32(float v)
{
    // Every NaN travels as the one quiet NaN.
    u32(std::isnan(v) ? 0xFFC00000u : std::bit_cast<std::uint32_t>(v));
}

void Writer::f64(double v)
{
    // std::isnan has to be tested before the cast, since NaNs have many bit patterns and all of
    // them must leave as this one. Other values keep their exact bits.
    u64(std::isnan(v) ? 0xFFF8000000000000ull : std::bit_cast<std::uint64_t>(v));
}

// Overwrites four bytes that were written earlier and appends nothing, so a value known only later
// can fill a place kept for it. The range from pos to pos + 4 must already lie inside the output;
// it is not checked here.
void Writer::patch_u32(qsizetype pos, std::uint32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    std::memcpy(out_.data() + pos, b, 4);
}

// ---------------------------------------------------------------------------
// Names and text forms

const char* builtin_type_name(BuiltinType t) noexcept
{
    // Indexed by the numeric value of BuiltinType, so the order must follow the enum. If the count
    // grew without a new name here, the extra entry would be a null pointer.
    static constexpr const char* NAMES[BUILTIN_TYPE_COUNT] = {
        "Null",       "Boolean",       "SByte",         "Byte",           "Int16",
        "UInt16",     "Int32",         "UInt32",        "Int64",          "UInt64",
        "Float",      "Double",        "String",        "DateTime",       "Guid",
        "ByteString", "XmlElement",    "NodeId",        "ExpandedNodeId", "StatusCode",
        "QualifiedName", "LocalizedText", "ExtensionObject", "DataValue", "Variant",
        "DiagnosticInfo"};
    const auto i = static_cast<std::size_t>(t);
    // A value outside the enum, for example one cast from a raw byte, gives "Unknown" instead of
    // reading past the table.
    return i < BUILTIN_TYPE_COUNT ? NAMES[i] : "Unknown";
}

QString Guid::to_string() const
{
    QString s = QStringLiteral("%1-%2-%3-")
                    .arg(data1, 8, 16, QLatin1Char('0'))
                    .arg(data2, 4, 16, QLatin1Char('0'))
                    .arg(data3, 4, 16, QLatin1Char('0'));
    for (std::size_t i = 0; i < data4.size(); ++i) {
        // The first two bytes of data4 form the fourth group and the other six the last one, which
        // gives the 8-4-4-4-12 layout that parse() accepts.
        if (i == 2)
            s += QLatin1Char('-');
        s += QStringLiteral("%1").arg(data4[i], 2, 16, QLatin1Char('0'));
    }
    return s.toUpper();
}

std::optional<Guid> Guid::parse(QStringView text)
{
    // 8-4-4-4-12 hex digits.
    if (text.size() != 36)
        return std::nullopt;
    // The 32 hex digits fill exactly these 16 bytes. The length check above and the fixed dash
    // positions guarantee that n stops at 16.
    std::uint8_t bytes[16];
    int n = 0;
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != QLatin1Char('-'))
                return std::nullopt;
            ++i;
            continue;
        }
        // Works on the raw UTF-16 unit and accepts only ASCII digits and letters of either case,
        // so digits of other scripts are refused.
        const auto hex = [](QChar c) -> int {
            const char16_t u = c.unicode();
            if (u >= '0' && u <= '9')
                return u - '0';
            if (u >= 'a' && u <= 'f')
                return u - 'a' + 10;
            if (u >= 'A' && u <= 'F')
                return u - 'A' + 10;
            return -1;
        };
        const int hi = hex(text[i]);
        // Each group has an even number of digits, so a pair never spans a dash and i + 1 never
        // passes 35.
        const int lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    Guid g;
    // Text shows the first three fields with the most significant byte first, so they are
    // assembled with shifts and hold plain numbers on any host. The wire form of the same fields
    // is little-endian and is left to encode(). The last eight bytes are a plain sequence in both
    // forms.
    g.data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
              (std::uint32_t(bytes[2]) << 8) | bytes[3];
    g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(g.data4.data(), bytes + 8, 8);
    return g;
}

// Ticks are 100 ns long, so one millisecond is 10000 ticks. Input outside the range is clamped
// instead of overflowing: very late times become the largest tick value and very early ones become
// 0.
DateTime DateTime::from_unix_msecs(std::int64_t ms) noexcept
{
    // Both bounds are worked out in milliseconds, before the multiplication in the return
    // statement, because testing the product afterwards would come after the signed overflow,
    // which is undefined behaviour.
    constexpr std::int64_t max_ms =
        (std::numeric_limits<std::int64_t>::max() - TICKS_AT_UNIX_EPOCH) / 10000;
    constexpr std::int64_t min_ms = -TICKS_AT_UNIX_EPOCH / 10000;
    if (ms >= max_ms)
        return {std::numeric_limits<std::int64_t>::max()};
    if (ms <= min_ms)
        return {0};
    return {ms * 10000 + TICKS_AT_UNIX_EPOCH};
}

DateTime DateTime::now() noexcept
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // The clock's own resolution depends on the platform, so the time is first brought to
    // nanoseconds and then divided by 100 to get ticks.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return {ticks + TICKS_AT_UNIX_EPOCH};
}

// Rounds down, also for times before 1970, so that one tick before the Unix epoch is -1 ms and not
// 0.
std::int64_t DateTime::to_unix_msecs() const noexcept
{
    // ticks - epoch cannot overflow for ticks >= INT64_MIN + epoch.
    if (ticks < std::numeric_limits<std::int64_t>::min() + TICKS_AT_UNIX_EPOCH)
        return std::numeric_limits<std::int64_t>::min() / 10000;
    const std::int64_t d = ticks - TICKS_AT_UNIX_EPOCH;
    std::int64_t q = d / 10000;
    // Integer division truncates towards zero. For d = -1 the quotient is 0 and the remainder -1,
    // so q drops to -1; for d = -10000 the remainder is 0 and q stays -1.
    if (d % 10000 < 0)
        --q;
    return q;
}

QString DateTime::to_iso_string() const
{
    // Shown in UTC with milliseconds; the finer part of the tick value is dropped by the
    // conversion.
    return QDateTime::fromMSecsSinceEpoch(to_unix_msecs(), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

NodeId NodeId::make_numeric(std::uint32_t id, std::uint16_t ns)
{
    NodeId n;
    n.ns = ns;
    n.numeric = id;
    return n;
}

NodeId NodeId::make_string(const QString& id, std::uint16_t ns)
{
    NodeId n;
    n.ns = ns;
    n.kind = Kind::String;
    n.string = id;
    return n;
}

NodeId NodeId::make_guid(const Guid& id, std::uint16_t ns)
{
    NodeId n;
    n.ns = ns;
    n.kind = Kind::Guid;
    n.guid = id;
    return n;
}

NodeId NodeId::make_opaque(const QByteArray& id, std::uint16_t ns)
{
    NodeId n;
    n.ns = ns;
    n.kind = Kind::Opaque;
    n.opaque = id;
    return n;
}

// Compares only the identifier that kind selects. The other identifier members may hold leftovers
// and do not affect the result, so a hash over NodeId must skip them as well.
bool NodeId::operator==(const NodeId& o) const noexcept
{
    if (ns != o.ns || kind != o.kind)
        return false;
    switch (kind) {
    case Kind::Numeric:
        return numeric == o.numeric;
    case Kind::String:
        return string == o.string;
    case Kind::Guid:
        return guid == o.guid;
    case Kind::Opaque:
        return opaque == o.opaque;
    }
    return false;
}

// Produces the text that parse() reads. Namespace 0 is left out, so numeric id 85 gives "i=85" in
// namespace 0 and "ns=2;i=85" in namespace 2.
QString NodeId::to_string() const
{
    QString s;
    if (ns != 0)
        s = QStringLiteral("ns=%1;").arg(ns);
    switch (kind) {
    case Kind::Numeric:
        s += QStringLiteral("i=%1").arg(numeric);
        break;
    case Kind::String:
        s += QStringLiteral("s=") + string;
        break;
    case Kind::Guid:
        s += QStringLiteral("g=") + guid.to_string();
        break;
    case Kind::Opaque:
        s += QStringLiteral("b=") + QString::fromLatin1(opaque.toBase64());
        break;
    }
    return s;
}

namespace {

// Plain decimal digits only: no sign, no blanks, no leading '+'.
std::optional<std::uint64_t> parse_decimal(QStringView text, std::uint64_t max)
{
    // Twenty digits are enough for any 64-bit value. Leading zeros are accepted within that
    // length, so "007" gives 7.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t v = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        v = v * 10 + (u - '0');
        // Testing after each digit keeps v at or below max before the next multiplication by ten.
        // With the limits used here, at most 0xFFFFFFFF, the 64-bit value cannot overflow.
        if (v > max)
            return std::nullopt;
    }
    return v;
}

}  // namespace

// Accepts an optional "ns=N;" prefix followed by one identifier, and consumes the whole text, so
// trailing characters make numeric, GUID and opaque forms fail. On failure the result is empty and
// error, if not null, gets the reason; on success error is left untouched.
std::optional<NodeId> NodeId::parse(QStringView text, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<NodeId> {
        if (error)
            *error = QStringLiteral("invalid NodeId: ") + why;
        return std::nullopt;
    };
    NodeId n;
    QStringView rest = text;
    if (rest.startsWith(QLatin1String("ns="))) {
        // Only the first semicolon ends the namespace part. For "ns=2;s=a;b" it is at index 4, the
        // number is "2", and the string identifier keeps its own semicolon as "a;b".
        const qsizetype semi = rest.indexOf(QLatin1Char(';'));
        if (semi < 0)
            return fail(QStringLiteral("no ';' after the namespace index"));
        const auto ns = parse_decimal(rest.mid(3, semi - 3), 0xFFFF);
        if (!ns)
            return fail(QStringLiteral("namespace index is not a number from 0 to 65535"));
        n.ns = static_cast<std::uint16_t>(*ns);
        rest = rest.mid(semi + 1);
    }
    // The size test protects the two index accesses. It still lets an empty identifier such as
    // "i=" through, which each case below rejects in its own way.
    if (rest.size() < 2 || rest[1] != QLatin1Char('='))
        return fail(QStringLiteral("expected i=, s=, g= or b="));
    const QStringView id = rest.mid(2);
    switch (rest[0].unicode()) {
    case 'i': {
        const auto v = parse_decimal(id, 0xFFFFFFFFu);
        if (!v)
            return fail(QStringLiteral("numeric identifier is not a number from 0 to 4294967295"));
        n.kind = Kind::Numeric;
        n.numeric = static_cast<std::uint32_t>(*v);
        return n;
    }
    case 's':
        if (id.isEmpty())
            return fail(QStringLiteral("empty string identifier"));
        n.kind = Kind::String;
        n.string = id.toString();
        return n;
    case 'g': {
        const auto g = Guid::parse(id);
        if (!g)
            return fail(QStringLiteral("GUID identifier is not of the form "
                                       "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"));
        n.kind = Kind::Guid;
        n.guid = *g;
        return n;
    }
    case 'b': {
        // Decoding stops with an error at a character outside the base64 alphabet, where Qt's
        // default would skip it and return different bytes without notice.
        const auto decoded = QByteArray::fromBase64Encoding(
            id.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        // The check runs on the original text because toLatin1() cannot represent every character,
        // and what it puts in place of one says nothing about the input.
        bool ascii = true;
        for (QChar c : id)
            ascii = ascii && c.unicode() < 128;
        if (!decoded || !ascii || decoded.decoded.isEmpty())
            return fail(QStringLiteral("opaque identifier is not base64"));
        n.kind = Kind::Opaque;
        n.opaque = decoded.decoded;
        return n;
    }
    default:
        return fail(QStringLiteral("expected i=, s=, g= or b="));
    }
}

// Stores t without checking the elements against it. A mismatch shows up only when the Variant is
// encoded, which then throws.
Variant Variant::array_of(BuiltinType t, std::vector<Scalar> elements)
{
    Variant v;
    v.type = t;
    v.is_array = true;
    v.array = std::move(elements);
    return v;
}

// ---------------------------------------------------------------------------
// Primitive encodings

void encode(Writer& w, bool v) { w.u8(v ? 1 : 0); }
// The overload alone decides the width on the wire. A value passed as int goes out as four bytes
// even if the field is narrower, so callers must give it the exact type.
void encode(Writer& w, std::int8_t v) { w.i8(v); }
void encode(Writer& w, std::uint8_t v) { w.u8(v); }
void encode(Writer& w, std::int16_t v) { w.i16(v); }
void encode(Writer& w, std::uint16_t v) { w.u16(v); }
void encode(Writer& w, std::int32_t v) { w.i32(v); }
void encode(Writer& w, std::uint32_t v) { w.u32(v); }
void encode(Writer& w, std::int64_t v) { w.i64(v); }
void encode(Writer& w, std::uint64_t v) { w.u64(v); }
void encode(Writer& w, float v) { w.f32(v); }
void encode(Writer& w, double v) { w.f64(v); }

// Any non-zero byte counts as true, while encode writes only 0 or 1.
void decode(Reader& r, bool& v) { v = r.u8() != 0; }
void decode(Reader& r, std::int8_t& v) { v = r.i8(); }
void decode(Reader& r, std::uint8_t& v) { v = r.u8(); }
void decode(Reader& r, std::int16_t& v) { v = r.i16(); }
void decode(Reader& r, std::uint16_t& v) { v = r.u16(); }
void decode(Reader& r, std::int32_t& v) { v = r.i32(); }
void decode(Reader& r, std::uint32_t& v) { v = r.u32(); }
void decode(Reader& r, std::int64_t& v) { v = r.i64(); }
void decode(Reader& r, std::uint64_t& v) { v = r.u64(); }
void decode(Reader& r, float& v) { v = r.f32(); }
void decode(Reader& r, double& v) { v = r.f64(); }

void encode(Writer& w, const QString& v)
{
    // Null and empty are different values in the protocol: null is sent as length -1 with no
    // bytes, empty as length 0. Testing isEmpty() here would merge them.
    if (v.isNull()) {
        w.i32(-1);
        return;
    }
    const QByteArray utf8 = v.toUtf8();
    // The prefix counts UTF-8 bytes, not characters, so the text must be converted before its
    // length is written.
    w.i32(static_cast<std::int32_t>(utf8.size()));
    w.raw(utf8);
}

void decode(Reader& r, QString& v)
{
    const std::int32_t n = r.string_length();
    if (n < 0) {
        v = QString();
    } else if (n == 0) {
        v = QString(QLatin1String(""));
    } else {
        // Up to one UTF-16 unit per byte.
        r.charge(2 * qsizetype(n) + HEAP_BLOCK_OVERHEAD);
        v = QString::fromUtf8(r.raw(n));
    }
}

void encode(Writer& w, const QByteArray& v)
{
    if (v.isNull()) {
        w.i32(-1);
        return;
    }
    w.i32(static_cast<std::int32_t>(v.size()));
    w.raw(v);
}

// Keeps null and empty apart in the same way as the string decoder. The bytes are copied out of
// the message, one byte of memory for each byte on the wire, so the value does not depend on the
// buffer afterwards.
void decode(Reader& r, QByteArray& v)
{
    const std::int32_t n = r.string_length();
    if (n < 0) {
        v = QByteArray();
    } else if (n == 0) {
        v = QByteArray("");
    } else {
        r.charge(qsizetype(n) + HEAP_BLOCK_OVERHEAD);
        v = r.raw(n).toByteArray();
    }
}

void encode(Writer& w, const DateTime& v) { w.i64(v.ticks); }
void decode(Reader& r, DateTime& v) { v.ticks = r.i64(); }

void encode(Writer& w, const Guid& v)
{
    w.u32(v.data1);
    w.u16(v.data2);
    w.u16(v.data3);
    for (std::uint8_t b : v.data4)
        w.u8(b);
}

void decode(Reader& r, Guid& v)
{
    v.data1 = r.u32();
    v.data2 = r.u16();
    v.data3 = r.u16();
    // raw() checks that all eight bytes are there before the copy.
    const QByteArrayView b = r.raw(8);
    std::memcpy(v.data4.data(), b.data(), 8);
}

void encode(Writer& w, const XmlElement& v) { encode(w, v.xml); }
void decode(Reader& r, XmlElement& v) { decode(r, v.xml); }

void encode(Writer& w, const StatusCode& v) { w.u32(v.code); }
void decode(Reader& r, StatusCode& v) { v.code = r.u32(); }

// ---------------------------------------------------------------------------
// NodeId and ExpandedNodeId

namespace {

// Values of the low six bits of the first byte of a NodeId. The two top bits are flags that only
// an ExpandedNodeId may set.
constexpr std::uint8_t NODEID_TWO_BYTE = 0x00;
constexpr std::uint8_t NODEID_FOUR_BYTE = 0x01;
constexpr std::uint8_t NODEID_NUMERIC = 0x02;
constexpr std::uint8_t NODEID_STRING = 0x03;
constexpr std::uint8_t NODEID_GUID = 0x04;
constexpr std::uint8_t NODEID_OPAQUE = 0x05;
constexpr std::uint8_t EXPANDED_NAMESPACE_URI = 0x80;
constexpr std::uint8_t EXPANDED_SERVER_INDEX = 0x40;

// Writes a NodeId with flags merged into its first byte. The fields that the flags announce come
// after the identifier and are the caller's job.
void encode_node_id(Writer& w, const NodeId& v, std::uint8_t flags)
{
    switch (v.kind) {
    case NodeId::Kind::Numeric:
        // Numeric identifiers take the shortest form that fits. Id 85 in namespace 0 is the two
        // bytes 00 55; id 1025 in namespace 2 is the four bytes 01 02 01 04; a namespace above 255
        // or an id above 65535 needs the full seven bytes.
        if (v.ns == 0 && v.numeric <= 0xFF) {
            w.u8(NODEID_TWO_BYTE | flags);
            w.u8(static_cast<std::uint8_t>(v.numeric));
        } else if (v.ns <= 0xFF && v.numeric <= 0xFFFF) {
            w.u8(NODEID_FOUR_BYTE | flags);
            w.u8(static_cast<std::uint8_t>(v.ns));
            w.u16(static_cast<std::uint16_t>(v.numeric));
        } else {
            w.u8(NODEID_NUMERIC | flags);
            w.u16(v.ns);
            w.u32(v.numeric);
        }
        return;
    case NodeId::Kind::String:
        w.u8(NODEID_STRING | flags);
        w.u16(v.ns);
        encode(w, v.string);
        return;
    case NodeId::Kind::Guid:
        w.u8(NODEID_GUID | flags);
        w.u16(v.ns);
        encode(w, v.guid);
        return;
    case NodeId::Kind::Opaque:
        w.u8(NODEID_OPAQUE | flags);
        w.u16(v.ns);
        encode(w, v.opaque);
        return;
    }
}

// Returns the expanded-form flags of the encoding byte.
std::uint8_t decode_node_id(Reader& r, NodeId& v)
{
    const std::uint8_t mask = r.u8();
    // Flags are returned, not judged, because only the caller knows whether an expanded form is
    // allowed at this place.
    const std::uint8_t flags = mask & (EXPANDED_NAMESPACE_URI | EXPANDED_SERVER_INDEX);
    // Clears whatever a reused object held. The numeric cases below rely on this reset, as they do
    // not set kind themselves.
    v = NodeId();
    switch (mask & 0x3F) {
    case NODEID_TWO_BYTE:
        v.numeric = r.u8();
        break;
    // Longer forms than necessary are accepted. The form is not remembered, so the same identifier
    // compares equal however it was sent, and is written back in its shortest form.
    case NODEID_FOUR_BYTE:
        v.ns = r.u8();
        v.numeric = r.u16();
        break;
    case NODEID_NUMERIC:
        v.ns = r.u16();
        v.numeric = r.u32();
        break;
    case NODEID_STRING:
        v.ns = r.u16();
        v.kind = NodeId::Kind::String;
        decode(r, v.string);
        break;
    case NODEID_GUID:
        v.ns = r.u16();
        v.kind = NodeId::Kind::Guid;
        decode(r, v.guid);
        break;
    case NODEID_OPAQUE:
        v.ns = r.u16();
        v.kind = NodeId::Kind::Opaque;
        decode(r, v.opaque);
        break;
    default:
        r.fail("unknown NodeId encoding");
    }
    return flags;
}

}  // namespace

void encode(Writer& w, const NodeId& v) { encode_node_id(w, v, 0); }

void decode(Reader& r, NodeId& v)
{
    // A plain NodeId has no place for a namespace URI or server index. Ignoring the flags would
    // leave those bytes unread and shift every field that follows.
    if (decode_node_id(r, v) != 0)
        r.fail("expanded NodeId where a NodeId belongs");
}

void encode(Writer& w, const ExpandedNodeId& v)
{
    // The flags sit in the first byte, ahead of the fields they announce, so they have to be
    // settled before the NodeId is written. A null URI and server index 0 are not sent, and the
    // decoder puts the same defaults back.
    std::uint8_t flags = 0;
    if (!v.namespace_uri.isNull())
        flags |= EXPANDED_NAMESPACE_URI;
    if (v.server_index != 0)
        flags |= EXPANDED_SERVER_INDEX;
    encode_node_id(w, v.node_id, flags);
    if (flags & EXPANDED_NAMESPACE_URI)
        encode(w, v.namespace_uri);
    if (flags & EXPANDED_SERVER_INDEX)
        w.u32(v.server_index);
}

void decode(Reader& r, ExpandedNodeId& v)
{
    const std::uint8_t flags = decode_node_id(r, v.node_id);
    v.namespace_uri = QString();
    v.server_index = 0;
    // The URI comes before the server index, matching the encoder.
    if (flags & EXPANDED_NAMESPACE_URI)
        decode(r, v.namespace_uri);
    if (flags & EXPANDED_SERVER_INDEX)
        v.server_index = r.u32();
}

// ---------------------------------------------------------------------------
// Names, texts and extension objects

void encode(Writer& w, const QualifiedName& v)
{
    w.u16(v.ns);
    encode(w, v.name);
}

void decode(Reader& r, QualifiedName& v)
{
    v.ns = r.u16();
    decode(r, v.name);
}

void encode(Writer& w, const LocalizedText& v)
{
    // Bit 0 announces the locale and bit 1 the text. The test is for null, so an empty but
    // non-null text is still sent.
    const std::uint8_t mask = (v.locale.isNull() ? 0 : 0x01) | (v.text.isNull() ? 0 : 0x02);
    w.u8(mask);
    if (mask & 0x01)
        encode(w, v.locale);
    if (mask & 0x02)
        encode(w, v.text);
}

void decode(Reader& r, LocalizedText& v)
{
    const std::uint8_t mask = r.u8();
    // An unknown bit would announce a field of unknown length, after which nothing could be read
    // reliably, so the message is refused.
    if (mask & ~0x03)
        r.fail("unknown LocalizedText fields");
    v = LocalizedText();
    if (mask & 0x01)
        decode(r, v.locale);
    if (mask & 0x02)
        decode(r, v.text);
}

// The body is passed through as raw bytes and is not interpreted here. Without a body, the type id
// and the encoding byte are all that is sent.
void encode(Writer& w, const ExtensionObject& v)
{
    encode(w, v.type_id);
    w.u8(static_cast<std::uint8_t>(v.encoding));
    if (v.encoding != ExtensionObject::Encoding::None) {
        w.i32(static_cast<std::int32_t>(v.body.size()));
        w.raw(v.body);
    }
}

void decode(Reader& r, ExtensionObject& v)
{
    decode(r, v.type_id);
    const std::uint8_t enc = r.u8();
    // Must precede the cast, which would otherwise yield a value outside the enum.
    if (enc > 2)
        r.fail("unknown ExtensionObject encoding");
    v.encoding = static_cast<ExtensionObject::Encoding>(enc);
    v.body = QByteArray();
    if (v.encoding != ExtensionObject::Encoding::None) {
        const std::int32_t n = r.string_length();
        // Null and zero-length bodies both leave the body a null QByteArray. Encoding such an
        // object again writes length 0, so a -1 is not reproduced.
        if (n > 0) {
            r.charge(qsizetype(n) + HEAP_BLOCK_OVERHEAD);
            v.body = r.raw(n).toByteArray();
        }
    }
}

// ---------------------------------------------------------------------------
// Variant, DataValue, DiagnosticInfo

namespace {

constexpr std::uint8_t VARIANT_ARRAY = 0x80;
constexpr std::uint8_t VARIANT_DIMENSIONS = 0x40;

// Writes the value alone, without its type byte, since array elements share the one in the Variant
// header. The caller must already have written the type.
void encode_scalar(Writer& w, const Scalar& s)
{
    std::visit(
        [&w](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // nothing
            } else if constexpr (std::is_same_v<T, Box<DataValue>> ||
                                 std::is_same_v<T, Box<Variant>> ||
                                 std::is_same_v<T, Box<DiagnosticInfo>>) {
                using Inner = std::decay_t<decltype(*v)>;
                // An empty box is written as a default-constructed value. Writing nothing would
                // leave the element missing, and the reader would take the following bytes for it.
                encode(w, v ? *v : Inner{});
            } else {
                encode(w, v);
            }
        },
        s);
}

template <class T>
Scalar decode_as(Reader& r)
{
    T v{};
    decode(r, v);
    // Naming the alternative by type stops the variant from choosing one by conversion, so the
    // index of the Scalar is certain to belong to T.
    return Scalar(std::in_place_type<T>, std::move(v));
}

template <class T>
Scalar decode_boxed(Reader& r)
{
    // The box puts the object on the heap, outside the Scalar, so it is charged separately and
    // before the nested decode starts.
    r.charge(qsizetype(sizeof(T)) + HEAP_BLOCK_OVERHEAD);
    T v{};
    decode(r, v);
    return Scalar(std::in_place_type<Box<T>>, Box<T>(std::move(v)));
}

// Maps the type number to the C++ type held in the Scalar. The mapping must agree with the order
// of alternatives in Scalar, because encode() takes the type byte from scalar.index(). The three
// types that can nest are boxed.
Scalar decode_scalar(Reader& r, BuiltinType t)
{
    switch (t) {
    case BuiltinType::Null: return Scalar();
    case BuiltinType::Boolean: return decode_as<bool>(r);
    case BuiltinType::SByte: return decode_as<std::int8_t>(r);
    case BuiltinType::Byte: return decode_as<std::uint8_t>(r);
    case BuiltinType::Int16: return decode_as<std::int16_t>(r);
    case BuiltinType::UInt16: return decode_as<std::uint16_t>(r);
    case BuiltinType::Int32: return decode_as<std::int32_t>(r);
    case BuiltinType::UInt32: return decode_as<std::uint32_t>(r);
    case BuiltinType::Int64: return decode_as<std::int64_t>(r);
    case BuiltinType::UInt64: return decode_as<std::uint64_t>(r);
    case BuiltinType::Float: return decode_as<float>(r);
    case BuiltinType::Double: return decode_as<double>(r);
    case BuiltinType::String: return decode_as<QString>(r);
    case BuiltinType::DateTime: return decode_as<DateTime>(r);
    case BuiltinType::Guid: return decode_as<Guid>(r);
    case BuiltinType::ByteString: return decode_as<QByteArray>(r);
    case BuiltinType::XmlElement: return decode_as<XmlElement>(r);
    case BuiltinType::NodeId: return decode_as<NodeId>(r);
    case BuiltinType::ExpandedNodeId: return decode_as<ExpandedNodeId>(r);
    case BuiltinType::StatusCode: return decode_as<StatusCode>(r);
    case BuiltinType::QualifiedName: return decode_as<QualifiedName>(r);
    case BuiltinType::LocalizedText: return decode_as<LocalizedText>(r);
    case BuiltinType::ExtensionObject: return decode_as<ExtensionObject>(r);
    case BuiltinType::DataValue: return decode_boxed<DataValue>(r);
    case BuiltinType::Variant: return decode_boxed<Variant>(r);
    case BuiltinType::DiagnosticInfo: return decode_boxed<DiagnosticInfo>(r);
    }
    r.fail("unknown built-in type");
}

// Gives a lower bound on the wire size of one element, used by array_length(). A bound that is too
// low only weakens the early check, but one that is too high would reject valid arrays. Strings
// need 4 for their length prefix; types that fall to the default, such as NodeId, count as 1 even
// where they take more.
qsizetype min_scalar_size(BuiltinType t)
{
    switch (t) {
    case BuiltinType::Int16:
    case BuiltinType::UInt16: return 2;
    case BuiltinType::Int32:
    case BuiltinType::UInt32:
    case BuiltinType::Float:
    case BuiltinType::String:
    case BuiltinType::ByteString:
    case BuiltinType::XmlElement:
    case BuiltinType::StatusCode: return 4;
    case BuiltinType::Int64:
    case BuiltinType::UInt64:
    case BuiltinType::Double:
    case BuiltinType::DateTime: return 8;
    case BuiltinType::Guid: return 16;
    default: return 1;
    }
}

}  // namespace

void encode(Writer& w, const Variant& v)
{
    if (!v.is_array) {
        // For a scalar the type comes from the value held, not from v.type, so the byte always
        // matches what encode_scalar() writes.
        const auto t = static_cast<std::uint8_t>(v.scalar.index());
        w.u8(t);
        encode_scalar(w, v.scalar);
        return;
    }
    // A null type cannot carry the array flag, and decode() rejects flags on it, so such an array
    // goes out as a plain null Variant.
    if (v.type == BuiltinType::Null) {
        w.u8(0);
        return;
    }
    std::uint8_t mask = static_cast<std::uint8_t>(v.type) | VARIANT_ARRAY;
    if (!v.dimensions.empty())
        mask |= VARIANT_DIMENSIONS;
    w.u8(mask);
    w.i32(static_cast<std::int32_t>(v.array.size()));
    for (const Scalar& e : v.array) {
        // The header names one type for all elements, so a different one would be misread by the
        // receiver. The bytes written before the throw stay in the Writer.
        if (e.index() != static_cast<std::size_t>(v.type))
            throw std::invalid_argument("array element of another type than the array");
        encode_scalar(w, e);
    }
    if (!v.dimensions.empty())
        encode(w, v.dimensions);
}

void decode(Reader& r, Variant& v)
{
    // Held until the function returns, so it covers the elements too. An array of Variants can
    // contain further arrays of Variants, and without the limit a small message could exhaust the
    // stack.
    Reader::Nest nest(r);
    const std::uint8_t mask = r.u8();
    const std::uint8_t t = mask & 0x3F;
    v = Variant();
    if (t >= BUILTIN_TYPE_COUNT)
        r.fail("unknown built-in type in Variant");
    if (t == 0) {
        if (mask != 0)
            r.fail("flags on a null Variant");
        return;
    }
    // Set for scalars too, so that after decoding type describes the content in both cases.
    v.type = static_cast<BuiltinType>(t);
    if (!(mask & VARIANT_ARRAY)) {
        if (mask & VARIANT_DIMENSIONS)
            r.fail("array dimensions on a scalar Variant");
        if (v.type == BuiltinType::Variant)
            r.fail("a Variant cannot hold a scalar Variant");
        v.scalar = decode_scalar(r, v.type);
        return;
    }
    v.is_array = true;
    // A null array (-1) and an empty one both leave v.array empty with is_array set. Encoding
    // either again gives length 0.
    const std::int32_t n = r.array_length(min_scalar_size(v.type));
    if (n > 0) {
        // Every element takes a full Scalar in memory, however small it is on the wire: 1000
        // Booleans are 1000 bytes in the message but 1000 times sizeof(Scalar) here. Strings and
        // boxes add their own charges as they are decoded.
        r.charge(qsizetype(n) * qsizetype(sizeof(Scalar)) + HEAP_BLOCK_OVERHEAD);
        // Reserving the exact count makes this the one block that was charged; growing step by
        // step would allocate several.
        v.array.reserve(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i)
            v.array.push_back(decode_scalar(r, v.type));
    }
    if (mask & VARIANT_DIMENSIONS) {
        decode(r, v.dimensions);
        if (v.dimensions.empty())
            r.fail("empty array dimensions");
        // The dimensions must multiply to the element count: 2 and 3 go with 6 elements, where the
        // product runs 1, 2, 6.
        std::int64_t product = 1;
        for (std::int32_t d : v.dimensions) {
            if (d < 0)
                r.fail("negative array dimension");
            product *= d;
            // Stopping here also prevents overflow. The product stays within a 32-bit count before
            // each multiplication by another 32-bit number, which fits in 64 bits.
            if (product > std::max<std::int32_t>(n, 0))
                break;
        }
        if (product != std::max<std::int32_t>(n, 0))
            r.fail("array dimensions do not match the element count");
    }
}

void encode(Writer& w, const DataValue& v)
{
    const std::uint8_t mask = (v.value ? 0x01 : 0) | (v.status ? 0x02 : 0) |
                              (v.source_timestamp ? 0x04 : 0) | (v.server_timestamp ? 0x08 : 0) |
                              (v.source_picoseconds ? 0x10 : 0) |
                              (v.server_picoseconds ? 0x20 : 0);
    w.u8(mask);
    if (v.value)
        encode(w, *v.value);
    if (v.status)
        encode(w, *v.status);
    if (v.source_timestamp)
        encode(w, *v.source_timestamp);
    // Field order differs from bit order: each picoseconds field directly follows its timestamp,
    // although bit 0x08 for the server timestamp is lower than 0x10 for the source picoseconds.
    // The decoder reads in the same order.
    if (v.source_picoseconds)
        w.u16(*v.source_picoseconds);
    if (v.server_timestamp)
        encode(w, *v.server_timestamp);
    if (v.server_picoseconds)
        w.u16(*v.server_picoseconds);
}

void decode(Reader& r, DataValue& v)
{
    // A DataValue holds a Variant, which can hold DataValues in turn, so each takes a level of its
    // own. A DataValue inside a Variant therefore uses two.
    Reader::Nest nest(r);
    const std::uint8_t mask = r.u8();
    if (mask & 0xC0)
        r.fail("unknown DataValue fields");
    v = DataValue();
    // Picoseconds of 10000 and more mean 9999.
    const auto pico = [&r]() { return std::min<std::uint16_t>(r.u16(), 9999); };
    if (mask & 0x01) {
        v.value.emplace();
        decode(r, *v.value);
    }
    if (mask & 0x02)
        v.status = StatusCode{r.u32()};
    if (mask & 0x04)
        v.source_timestamp = DateTime{r.i64()};
    // Depends on its own bit only, so picoseconds are read and kept even if the timestamp they
    // refine is absent.
    if (mask & 0x10)
        v.source_picoseconds = pico();
    if (mask & 0x08)
        v.server_timestamp = DateTime{r.i64()};
    if (mask & 0x20)
        v.server_picoseconds = pico();
}

void encode(Writer& w, const DiagnosticInfo& v)
{
    const std::uint8_t mask = (v.symbolic_id ? 0x01 : 0) | (v.namespace_uri ? 0x02 : 0) |
                              (v.localized_text ? 0x04 : 0) | (v.locale ? 0x08 : 0) |
                              (v.additional_info ? 0x10 : 0) | (v.inner_status ? 0x20 : 0) |
                              (v.inner ? 0x40 : 0);
    w.u8(mask);
    if (v.symbolic_id)
        w.i32(*v.symbolic_id);
    if (v.namespace_uri)
        w.i32(*v.namespace_uri);
    // The locale goes before the localized text, although its bit 0x08 is the higher one. Sorting
    // these by bit would swap the two numbers without any error, since both are 32-bit integers.
    if (v.locale)
        w.i32(*v.locale);
    if (v.localized_text)
        w.i32(*v.localized_text);
    if (v.additional_info)
        encode(w, *v.additional_info);
    if (v.inner_status)
        encode(w, *v.inner_status);
    if (v.inner)
        encode(w, *v.inner);
}

void decode(Reader& r, DiagnosticInfo& v)
{
    // Limits the chain of inner infos, which has no length prefix and continues for as long as
    // each mask sets 0x40.
    Reader::Nest nest(r);
    const std::uint8_t mask = r.u8();
    if (mask & 0x80)
        r.fail("unknown DiagnosticInfo fields");
    v = DiagnosticInfo();
    if (mask & 0x01)
        v.symbolic_id = r.i32();
    if (mask & 0x02)
        v.namespace_uri = r.i32();
    if (mask & 0x08)
        v.locale = r.i32();
    if (mask & 0x04)
        v.localized_text = r.i32();
    if (mask & 0x10) {
        v.additional_info.emplace();
        decode(r, *v.additional_info);
    }
    if (mask & 0x20)
        v.inner_status = StatusCode{r.u32()};
    if (mask & 0x40) {
        // The charge precedes the recursion, so a long chain is stopped by the memory limit or by
        // the depth limit, whichever is reached first. The inner info is complete before it is
        // moved into the box, so v.inner never holds a partly read one.
        r.charge(qsizetype(sizeof(DiagnosticInfo)) + HEAP_BLOCK_OVERHEAD);
        DiagnosticInfo inner;
        decode(r, inner);
        v.inner = Box<DiagnosticInfo>(std::move(inner));
    }
}

}  // namespace hmi::comms::ua
