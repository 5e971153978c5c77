// OPC UA binary encoding of the built-in types.
//
// This is the codec layer of our OPC UA stack: it turns bytes into values and
// values into bytes, nothing more. It owns no socket and keeps no state, so the
// client, a server and the fuzz target all drive it the same way.
//
// Decoding never trusts the peer: every length, array count and nesting level
// is checked against the bytes left and against DecodeLimits before anything is
// read or allocated, and malformed input throws DecodeError (never a crash).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace hmi::comms::ua {

// ---------------------------------------------------------------------------
// Errors and status codes

// A status code as the wire carries it. The top two bits give the severity.
struct StatusCode {
    std::uint32_t code = 0;

    constexpr bool is_good() const noexcept { return (code & 0xC0000000u) == 0; }
    constexpr bool is_bad() const noexcept { return (code & 0x80000000u) != 0; }
    constexpr bool is_uncertain() const noexcept { return (code & 0xC0000000u) == 0x40000000u; }
    // "BadNodeIdUnknown" for the codes this stack knows, else "0x80340000".
    QString name() const;
    bool operator==(const StatusCode&) const = default;
};

namespace status {
inline constexpr StatusCode Good{0x00000000u};
inline constexpr StatusCode BadUnexpectedError{0x80010000u};
inline constexpr StatusCode BadInternalError{0x80020000u};
inline constexpr StatusCode BadCommunicationError{0x80050000u};
inline constexpr StatusCode BadEncodingError{0x80060000u};
inline constexpr StatusCode BadDecodingError{0x80070000u};
inline constexpr StatusCode BadEncodingLimitsExceeded{0x80080000u};
inline constexpr StatusCode BadUnknownResponse{0x80090000u};
inline constexpr StatusCode BadTimeout{0x800A0000u};
inline constexpr StatusCode BadServiceUnsupported{0x800B0000u};
inline constexpr StatusCode BadShutdown{0x800C0000u};
inline constexpr StatusCode BadServerNotConnected{0x800D0000u};
inline constexpr StatusCode BadNothingToDo{0x800F0000u};
inline constexpr StatusCode BadTooManyOperations{0x80100000u};
inline constexpr StatusCode BadSecurityChecksFailed{0x80130000u};
inline constexpr StatusCode BadUserAccessDenied{0x801F0000u};
inline constexpr StatusCode BadIdentityTokenInvalid{0x80200000u};
inline constexpr StatusCode BadIdentityTokenRejected{0x80210000u};
inline constexpr StatusCode BadSecureChannelIdInvalid{0x80220000u};
inline constexpr StatusCode BadSessionIdInvalid{0x80250000u};
inline constexpr StatusCode BadSessionClosed{0x80260000u};
inline constexpr StatusCode BadSessionNotActivated{0x80270000u};
inline constexpr StatusCode BadNodeIdInvalid{0x80330000u};
inline constexpr StatusCode BadNodeIdUnknown{0x80340000u};
inline constexpr StatusCode BadAttributeIdInvalid{0x80350000u};
inline constexpr StatusCode BadNotReadable{0x803A0000u};
inline constexpr StatusCode BadNotWritable{0x803B0000u};
inline constexpr StatusCode BadOutOfRange{0x803C0000u};
inline constexpr StatusCode BadNotSupported{0x803D0000u};
inline constexpr StatusCode BadWriteNotSupported{0x80730000u};
inline constexpr StatusCode BadTypeMismatch{0x80740000u};
inline constexpr StatusCode BadTcpMessageTypeInvalid{0x807E0000u};
inline constexpr StatusCode BadTcpSecureChannelUnknown{0x807F0000u};
inline constexpr StatusCode BadTcpMessageTooLarge{0x80800000u};
inline constexpr StatusCode BadTcpEndpointUrlInvalid{0x80830000u};
inline constexpr StatusCode BadRequestTimeout{0x80850000u};
inline constexpr StatusCode BadSecureChannelClosed{0x80860000u};
inline constexpr StatusCode BadSecureChannelTokenUnknown{0x80870000u};
inline constexpr StatusCode BadSequenceNumberInvalid{0x80880000u};
inline constexpr StatusCode BadConnectionRejected{0x80AC0000u};
inline constexpr StatusCode BadDisconnect{0x80AD0000u};
inline constexpr StatusCode BadConnectionClosed{0x80AE0000u};
inline constexpr StatusCode BadInvalidState{0x80AF0000u};
inline constexpr StatusCode BadProtocolVersionUnsupported{0x80BE0000u};
inline constexpr StatusCode BadTooManySessions{0x80560000u};
inline constexpr StatusCode BadIndexRangeInvalid{0x80360000u};
inline constexpr StatusCode BadSecurityPolicyRejected{0x80550000u};
inline constexpr StatusCode BadResponseTooLarge{0x80B90000u};
inline constexpr StatusCode BadTcpNotEnoughResources{0x80810000u};
inline constexpr StatusCode BadTcpServerTooBusy{0x807D0000u};
inline constexpr StatusCode BadTooManySubscriptions{0x80770000u};
inline constexpr StatusCode BadTooManyPublishRequests{0x80780000u};
inline constexpr StatusCode BadNoSubscription{0x80790000u};
inline constexpr StatusCode BadMessageNotAvailable{0x807B0000u};
inline constexpr StatusCode BadSubscriptionIdInvalid{0x80280000u};
inline constexpr StatusCode BadMonitoredItemIdInvalid{0x80420000u};
inline constexpr StatusCode BadSecurityModeRejected{0x80E60000u};
inline constexpr StatusCode BadContinuationPointInvalid{0x804A0000u};
inline constexpr StatusCode BadBrowseDirectionInvalid{0x804D0000u};
inline constexpr StatusCode BadNoMatch{0x806F0000u};
inline constexpr StatusCode BadTooManyMonitoredItems{0x80DB0000u};
inline constexpr StatusCode BadReferenceTypeIdInvalid{0x804C0000u};
inline constexpr StatusCode BadMonitoringModeInvalid{0x80410000u};
inline constexpr StatusCode BadBrowseNameInvalid{0x80600000u};
}  // namespace status

// Input that does not decode: truncated, over a limit, or not well formed.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Well-formed input that would decode to more memory than one message may
// take (DecodeLimits::max_decoded_bytes). The whole message has been read, so
// a connection that carried it is still in step.
class DecodeLimitError : public DecodeError {
public:
    using DecodeError::DecodeError;
};

// Bounds for what a peer may make us read or allocate. Each is checked before
// the allocation it guards.
struct DecodeLimits {
    std::int32_t max_string_length = 16 * 1024 * 1024;  // bytes of one String/ByteString
    std::int32_t max_array_length = 1 << 20;            // elements of one array
    int max_depth = 64;                                 // nested Variant/DataValue/DiagnosticInfo
    // What one message may decode to in memory, over everything it holds:
    // every array (each element at its size in memory, a Variant's element
    // at sizeof(Scalar)), string, byte string and boxed value draws on it
    // before it is allocated. A small element on the wire is large in
    // memory (a Boolean is 1 byte there and a Scalar here), so the wire
    // size alone does not bound this. 128 MB leaves room for one array of
    // max_array_length numbers or Booleans.
    qsizetype max_decoded_bytes = qsizetype(128) * 1024 * 1024;
};

// What one heap block costs beside the bytes asked for: the allocator's own
// header and that of a Qt string, a byte array or a shared box.
inline constexpr qsizetype HEAP_BLOCK_OVERHEAD = 32;

// Hands the free pages of the heap back to the system. After a message is
// refused for what it decodes to, everything decoded of it is freed, but the
// allocator would keep those pages resident: a peer could keep the panel at
// the budget's size with one such message.
void release_freed_memory() noexcept;

// ---------------------------------------------------------------------------
// Reading and writing primitive values

class Reader {
public:
    explicit Reader(QByteArrayView bytes, const DecodeLimits& limits = {});

    qsizetype remaining() const noexcept { return end_ - p_; }
    qsizetype position() const noexcept { return p_ - begin_; }
    bool at_end() const noexcept { return p_ == end_; }
    const DecodeLimits& limits() const noexcept { return limits_; }

    std::uint8_t u8();
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t u16();
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64();
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    float f32();
    double f64();
    // n raw bytes, viewed in place.
    QByteArrayView raw(qsizetype n);
    // The rest of the input, viewed in place.
    QByteArrayView rest();

    // An Int32 length prefix of a String or ByteString: -1 for null, else a
    // length that fits both the bytes left and max_string_length.
    std::int32_t string_length();
    // An Int32 element count of an array whose elements take at least
    // min_element_size bytes each: -1 for a null array, else a count that fits
    // both the bytes left and max_array_length.
    std::int32_t array_length(qsizetype min_element_size);

    // Draws `bytes` of memory that the value being decoded is about to
    // allocate from the message's budget; DecodeLimitError past
    // max_decoded_bytes.
    void charge(qsizetype bytes);

    // Nesting guard for recursive types.
    class Nest {
    public:
        explicit Nest(Reader& r);
        ~Nest() { --r_.depth_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Reader& r_;
    };

    [[noreturn]] void fail(const char* what) const;

private:
    void need(qsizetype n) const;

    const std::uint8_t* begin_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    DecodeLimits limits_;
    int depth_ = 0;
    qsizetype decoded_ = 0;
};

class Writer {
public:
    Writer() = default;
    explicit Writer(qsizetype reserve) { out_.reserve(reserve); }

    void u8(std::uint8_t v) { out_.append(static_cast<char>(v)); }
    void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
    void u16(std::uint16_t v);
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v);
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void f32(float v);
    void f64(double v);
    void raw(QByteArrayView bytes) { out_.append(bytes); }
    // Overwrites 4 bytes already written at pos (message sizes known only later).
    void patch_u32(qsizetype pos, std::uint32_t v);

    qsizetype size() const noexcept { return out_.size(); }
    const QByteArray& bytes() const noexcept { return out_; }
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

// ---------------------------------------------------------------------------
// Built-in types

enum class BuiltinType : std::uint8_t {
    Null = 0,
    Boolean = 1,
    SByte = 2,
    Byte = 3,
    Int16 = 4,
    UInt16 = 5,
    Int32 = 6,
    UInt32 = 7,
    Int64 = 8,
    UInt64 = 9,
    Float = 10,
    Double = 11,
    String = 12,
    DateTime = 13,
    Guid = 14,
    ByteString = 15,
    XmlElement = 16,
    NodeId = 17,
    ExpandedNodeId = 18,
    StatusCode = 19,
    QualifiedName = 20,
    LocalizedText = 21,
    ExtensionObject = 22,
    DataValue = 23,
    Variant = 24,
    DiagnosticInfo = 25,
};
inline constexpr int BUILTIN_TYPE_COUNT = 26;
// "Double", "Int32", ...
const char* builtin_type_name(BuiltinType t) noexcept;

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    // "72962B91-FA75-4AE6-8D28-B404DC7DAF63"
    QString to_string() const;
    // The same form, hex digits in either case; nullopt when malformed.
    static std::optional<Guid> parse(QStringView text);
    bool operator==(const Guid&) const = default;
};

// 100-nanosecond ticks since 1601-01-01 00:00 UTC; 0 is the "no time" value.
struct DateTime {
    std::int64_t ticks = 0;

    static constexpr std::int64_t TICKS_AT_UNIX_EPOCH = 116444736000000000LL;
    static DateTime from_unix_msecs(std::int64_t ms) noexcept;
    static DateTime now() noexcept;
    // Milliseconds since 1970-01-01 UTC, rounded toward minus infinity;
    // saturates instead of overflowing.
    std::int64_t to_unix_msecs() const noexcept;
    // "2024-01-02T03:04:05.678Z"
    QString to_iso_string() const;
    bool operator==(const DateTime&) const = default;
};

struct XmlElement {
    QByteArray xml;  // UTF-8 text, null when absent
    bool operator==(const XmlElement&) const = default;
};

struct NodeId {
    enum class Kind : std::uint8_t { Numeric, String, Guid, Opaque };

    std::uint16_t ns = 0;
    Kind kind = Kind::Numeric;
    std::uint32_t numeric = 0;  // Kind::Numeric
    QString string;             // Kind::String
    Guid guid;                  // Kind::Guid
    QByteArray opaque;          // Kind::Opaque

    static NodeId make_numeric(std::uint32_t id, std::uint16_t ns = 0);
    static NodeId make_string(const QString& id, std::uint16_t ns = 0);
    static NodeId make_guid(const Guid& id, std::uint16_t ns = 0);
    static NodeId make_opaque(const QByteArray& id, std::uint16_t ns = 0);

    // The null NodeId: namespace 0, numeric 0.
    bool is_null() const noexcept { return ns == 0 && kind == Kind::Numeric && numeric == 0; }

    // The standard text form: "i=85", "ns=2;s=Motor.Speed", "ns=1;g=...",
    // "ns=3;b=3q2+7w==". The namespace part is left out for namespace 0.
    QString to_string() const;
    // Reads that form. nullopt with *error set when the text is not a NodeId.
    static std::optional<NodeId> parse(QStringView text, QString* error = nullptr);

    bool operator==(const NodeId& o) const noexcept;
};

struct ExpandedNodeId {
    NodeId node_id;
    QString namespace_uri;  // null when absent
    std::uint32_t server_index = 0;
    bool operator==(const ExpandedNodeId&) const = default;
};

struct QualifiedName {
    std::uint16_t ns = 0;
    QString name;
    bool operator==(const QualifiedName&) const = default;
};

struct LocalizedText {
    QString locale;  // null when absent
    QString text;    // null when absent
    bool operator==(const LocalizedText&) const = default;
};

struct ExtensionObject {
    enum class Encoding : std::uint8_t { None = 0, Binary = 1, Xml = 2 };
    NodeId type_id;
    Encoding encoding = Encoding::None;
    QByteArray body;
    bool operator==(const ExtensionObject&) const = default;
};

// A heap box with value semantics, for the recursive members of Variant,
// DataValue and DiagnosticInfo.
template <class T>
class Box {
public:
    Box() = default;
    Box(T v) : p_(std::make_shared<T>(std::move(v))) {}
    explicit operator bool() const noexcept { return p_ != nullptr; }
    const T& operator*() const { return *p_; }
    const T* operator->() const { return p_.get(); }
    bool operator==(const Box& o) const
    {
        if (!p_ || !o.p_)
            return p_ == o.p_;
        return *p_ == *o.p_;
    }

private:
    std::shared_ptr<const T> p_;
};

struct DataValue;
struct Variant;
struct DiagnosticInfo;

// One value of any built-in type. The alternative's index is its BuiltinType.
using Scalar = std::variant<std::monostate, bool, std::int8_t, std::uint8_t, std::int16_t,
                            std::uint16_t, std::int32_t, std::uint32_t, std::int64_t,
                            std::uint64_t, float, double, QString, DateTime, Guid, QByteArray,
                            XmlElement, NodeId, ExpandedNodeId, StatusCode, QualifiedName,
                            LocalizedText, ExtensionObject, Box<DataValue>, Box<Variant>,
                            Box<DiagnosticInfo>>;
static_assert(std::variant_size_v<Scalar> == BUILTIN_TYPE_COUNT);

struct Variant {
    BuiltinType type = BuiltinType::Null;  // the element type; Null for an empty variant
    bool is_array = false;
    Scalar scalar;                         // the value of a scalar variant
    std::vector<Scalar> array;             // the elements of an array variant
    std::vector<std::int32_t> dimensions;  // multi-dimensional arrays only

    Variant() = default;
    // A scalar variant of the value's own type.
    template <class T>
    static Variant of(T v)
    {
        Variant r;
        r.scalar = Scalar(std::in_place_type<T>, std::move(v));
        r.type = static_cast<BuiltinType>(r.scalar.index());
        return r;
    }
    // A one-dimensional array of elements of type t.
    static Variant array_of(BuiltinType t, std::vector<Scalar> elements);

    bool is_null() const noexcept { return type == BuiltinType::Null; }
    bool operator==(const Variant&) const = default;
};

struct DataValue {
    std::optional<Variant> value;
    std::optional<StatusCode> status;
    std::optional<DateTime> source_timestamp;
    std::optional<std::uint16_t> source_picoseconds;
    std::optional<DateTime> server_timestamp;
    std::optional<std::uint16_t> server_picoseconds;

    // The status a reader should act on: Good when absent.
    StatusCode status_or_good() const noexcept { return status.value_or(status::Good); }
    bool operator==(const DataValue&) const = default;
};

struct DiagnosticInfo {
    std::optional<std::int32_t> symbolic_id;
    std::optional<std::int32_t> namespace_uri;
    std::optional<std::int32_t> locale;
    std::optional<std::int32_t> localized_text;
    std::optional<QString> additional_info;
    std::optional<StatusCode> inner_status;
    Box<DiagnosticInfo> inner;
    bool operator==(const DiagnosticInfo&) const = default;
};

// ---------------------------------------------------------------------------
// Encoding and decoding

void encode(Writer& w, bool v);
void encode(Writer& w, std::int8_t v);
void encode(Writer& w, std::uint8_t v);
void encode(Writer& w, std::int16_t v);
void encode(Writer& w, std::uint16_t v);
void encode(Writer& w, std::int32_t v);
void encode(Writer& w, std::uint32_t v);
void encode(Writer& w, std::int64_t v);
void encode(Writer& w, std::uint64_t v);
void encode(Writer& w, float v);
void encode(Writer& w, double v);
void encode(Writer& w, const QString& v);     // String: null -> length -1
void encode(Writer& w, const QByteArray& v);  // ByteString: null -> length -1
void encode(Writer& w, const DateTime& v);
void encode(Writer& w, const Guid& v);
void encode(Writer& w, const XmlElement& v);
void encode(Writer& w, const NodeId& v);
void encode(Writer& w, const ExpandedNodeId& v);
void encode(Writer& w, const StatusCode& v);
void encode(Writer& w, const QualifiedName& v);
void encode(Writer& w, const LocalizedText& v);
void encode(Writer& w, const ExtensionObject& v);
void encode(Writer& w, const Variant& v);
void encode(Writer& w, const DataValue& v);
void encode(Writer& w, const DiagnosticInfo& v);

void decode(Reader& r, bool& v);
void decode(Reader& r, std::int8_t& v);
void decode(Reader& r, std::uint8_t& v);
void decode(Reader& r, std::int16_t& v);
void decode(Reader& r, std::uint16_t& v);
void decode(Reader& r, std::int32_t& v);
void decode(Reader& r, std::uint32_t& v);
void decode(Reader& r, std::int64_t& v);
void decode(Reader& r, std::uint64_t& v);
void decode(Reader& r, float& v);
void decode(Reader& r, double& v);
void decode(Reader& r, QString& v);
void decode(Reader& r, QByteArray& v);
void decode(Reader& r, DateTime& v);
void decode(Reader& r, Guid& v);
void decode(Reader& r, XmlElement& v);
void decode(Reader& r, NodeId& v);
void decode(Reader& r, ExpandedNodeId& v);
void decode(Reader& r, StatusCode& v);
void decode(Reader& r, QualifiedName& v);
void decode(Reader& r, LocalizedText& v);
void decode(Reader& r, ExtensionObject& v);
void decode(Reader& r, Variant& v);
void decode(Reader& r, DataValue& v);
void decode(Reader& r, DiagnosticInfo& v);

// Structures list their fields once, in wire order, and are encoded field by
// field:  HMI_UA_FIELDS(request_header, node_id, attribute_id)
#define HMI_UA_FIELDS(...)                                                          \
    auto fields() { return std::tie(__VA_ARGS__); }                                 \
    auto fields() const { return std::tie(__VA_ARGS__); }

template <class T>
concept Structure = requires(T& t) { t.fields(); };

// Enumerations travel as Int32.
template <class E>
    requires std::is_enum_v<E>
void encode(Writer& w, E v)
{
    w.i32(static_cast<std::int32_t>(v));
}
template <class E>
    requires std::is_enum_v<E>
void decode(Reader& r, E& v)
{
    v = static_cast<E>(r.i32());
}

template <Structure T>
void encode(Writer& w, const T& v);
template <Structure T>
void decode(Reader& r, T& v);

// The fewest bytes one encoded T can take: bounds array counts before allocating.
template <class T>
constexpr qsizetype min_encoded_size()
{
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        return static_cast<qsizetype>(sizeof(T) < 4 && std::is_enum_v<T> ? 4 : sizeof(T));
    else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QByteArray> ||
                       std::is_same_v<T, XmlElement> || std::is_same_v<T, StatusCode>)
        return 4;
    else if constexpr (std::is_same_v<T, DateTime>)
        return 8;
    else if constexpr (std::is_same_v<T, Guid>)
        return 16;
    else
        return 1;
}

// Arrays: an Int32 count (-1 for null, read back as empty) and the elements.
template <class T>
void encode(Writer& w, const std::vector<T>& v)
{
    w.i32(static_cast<std::int32_t>(v.size()));
    for (const T& e : v)
        encode(w, e);
}
template <class T>
void decode(Reader& r, std::vector<T>& v)
{
    const std::int32_t n = r.array_length(min_encoded_size<T>());
    v.clear();
    if (n <= 0)
        return;
    r.charge(qsizetype(n) * qsizetype(sizeof(T)) + HEAP_BLOCK_OVERHEAD);
    v.resize(static_cast<std::size_t>(n));
    for (T& e : v)
        decode(r, e);
}

template <Structure T>
void encode(Writer& w, const T& v)
{
    std::apply([&w](const auto&... f) { (encode(w, f), ...); }, v.fields());
}
template <Structure T>
void decode(Reader& r, T& v)
{
    std::apply([&r](auto&... f) { (decode(r, f), ...); }, v.fields());
}

// Whole values to and from bytes.
template <class T>
QByteArray encode_to_bytes(const T& v)
{
    Writer w;
    encode(w, v);
    return w.take();
}
// Decodes one T that must fill the bytes exactly; throws DecodeError.
template <class T>
T decode_from_bytes(QByteArrayView bytes, const DecodeLimits& limits = {})
{
    Reader r(bytes, limits);
    T v{};
    decode(r, v);
    if (!r.at_end())
        r.fail("trailing bytes");
    return v;
}

}  // namespace hmi::comms::ua
