// The OPC UA codec: built-in types and messages against known bytes, random
// round trips, and malformed input that must fail cleanly.
#include "comms/opcua/opcua_messages.h"
#include "comms/opcua/opcua_transport.h"

#include "support/opcua_scripted_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace hmi::comms::ua;
using hmi::comms::ua::testing::nested_booleans;

namespace {

// Spaces are there for reading and are stripped before decoding. QByteArray::fromHex skips
// characters that are not hex digits instead of reporting them, so a mistyped constant yields
// shorter bytes, not an error at this point.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Checks both directions against the same constant. The decoder is fed the expected bytes and not
// the encoder's output, so matching mistakes in the two cannot cancel out. T needs an operator==
// under which a value equals itself, which rules out NaN here.
template <class T>
void expect_bytes(const T& value, const char* bytes)
{
    // Both sides are compared as spaced hex text, so a failure prints readable bytes and
    // differences in case or spacing of the constant do not matter.
    const QByteArray want = hex(bytes);
    EXPECT_EQ(encode_to_bytes(value).toHex(' '), want.toHex(' '));
    const T back = decode_from_bytes<T>(want);
    EXPECT_TRUE(back == value) << bytes;
}

// One fixed GUID shared by the wire and the text tests. The optional is dereferenced unchecked, so
// the literal has to stay parseable. On the wire its first three fields are little-endian and the
// last eight bytes keep their order: 72962B91 becomes 91 2B 96 72, while 8D28 stays 8D 28.
Guid example_guid()
{
    return *Guid::parse(u"72962B91-FA75-4AE6-8D28-B404DC7DAF63");
}

}  // namespace

// Byte sequences of the encoding rules' own examples, and of each remaining
// built-in type laid out field by field.
TEST(OpcUaBinary, BuiltinTypesMatchKnownBytes)
{
    expect_bytes(true, "01");
    expect_bytes(std::int8_t(-2), "FE");
    expect_bytes(std::uint8_t(200), "C8");
    expect_bytes(std::int16_t(-2), "FE FF");
    expect_bytes(std::uint16_t(0x1234), "34 12");
    // 1000000000 is 0x3B9ACA00, sent lowest byte first.
    expect_bytes(std::int32_t(1000000000), "00 CA 9A 3B");
    expect_bytes(std::uint32_t(0xDEADBEEF), "EF BE AD DE");
    expect_bytes(std::int64_t(-2), "FE FF FF FF FF FF FF FF");
    expect_bytes(std::uint64_t(0x0102030405060708ull), "08 07 06 05 04 03 02 01");
    expect_bytes(-6.5f, "00 00 D0 C0");
    expect_bytes(-6.5, "00 00 00 00 00 00 1A C0");
    // The length prefix counts UTF-8 bytes and not characters: the first character takes three
    // bytes and "Boy" three more, so four characters give a length of 6.
    expect_bytes(QString::fromUtf8("水Boy"), "06 00 00 00 E6 B0 B4 42 6F 79");
    // A null string travels as length -1 and an empty one as length 0. QString's operator== treats
    // the two as equal, so it is the comparison of the encoded bytes that tells them apart here.
    expect_bytes(QString(), "FF FF FF FF");
    expect_bytes(QString(QLatin1String("")), "00 00 00 00");
    expect_bytes(QByteArray("\x01\x02", 2), "02 00 00 00 01 02");
    expect_bytes(QByteArray(), "FF FF FF FF");
    expect_bytes(example_guid(), "91 2B 96 72 75 FA E6 4A 8D 28 B4 04 DC 7D AF 63");
    expect_bytes(DateTime{0}, "00 00 00 00 00 00 00 00");
    // Ticks are 100 ns steps since 1601, so the Unix epoch is 116444736000000000, or
    // 0x019DB1DED53E8000.
    expect_bytes(DateTime::from_unix_msecs(0), "00 80 3E D5 DE B1 9D 01");
    expect_bytes(StatusCode{0x80340000u}, "00 00 34 80");
    expect_bytes(XmlElement{QByteArray("<a/>")}, "04 00 00 00 3C 61 2F 3E");

    // NodeId in each of its encodings.
    expect_bytes(NodeId::make_numeric(72), "00 48");
    // The encoder picks the shortest form that fits. Id 1025 does not fit in one byte, so the
    // four-byte form is used: marker 01, a one-byte namespace 05, then 0x0401 as 01 04.
    expect_bytes(NodeId::make_numeric(1025, 5), "01 05 01 04");
    // 70000 is 0x11170 and exceeds 16 bits, which forces the full numeric form with a two-byte
    // namespace and a four-byte id.
    expect_bytes(NodeId::make_numeric(70000, 1), "02 01 00 70 11 01 00");
    // Here the namespace forces the full form: 300 would fit in 16 bits, but 256 does not fit in
    // the single namespace byte of the four-byte form.
    expect_bytes(NodeId::make_numeric(300, 256), "02 00 01 2C 01 00 00");
    expect_bytes(NodeId::make_string(QString::fromUtf8("Hot水"), 1),
                 "03 01 00 06 00 00 00 48 6F 74 E6 B0 B4");
    expect_bytes(NodeId::make_guid(example_guid(), 2),
                 "04 02 00 91 2B 96 72 75 FA E6 4A 8D 28 B4 04 DC 7D AF 63");
    expect_bytes(NodeId::make_opaque(hex("DEADBEEF"), 1), "05 01 00 04 00 00 00 DE AD BE EF");

    // The first byte is the NodeId's own form marker with two flags added: 0x80 for a namespace
    // URI and 0x40 for a server index. With the two-byte form, marker 00, that gives C0, and the
    // URI and then the index follow the id.
    ExpandedNodeId expanded{NodeId::make_numeric(72), QStringLiteral("urn:a"), 3};
    expect_bytes(expanded, "C0 48 05 00 00 00 75 72 6E 3A 61 03 00 00 00");
    // With a null URI and server index 0 both flags stay clear, so the bytes are the same as those
    // of the plain NodeId.
    expect_bytes(ExpandedNodeId{NodeId::make_numeric(1025, 5), QString(), 0}, "01 05 01 04");

    expect_bytes(QualifiedName{2, QStringLiteral("Ab")}, "02 00 02 00 00 00 41 62");
    // The leading mask has 01 for the locale and 02 for the text. A null part is left out entirely
    // and not written as length -1, so this value starts with 02 and the next one with 03.
    expect_bytes(LocalizedText{QString(), QStringLiteral("Hi")}, "02 02 00 00 00 48 69");
    expect_bytes(LocalizedText{QStringLiteral("en"), QStringLiteral("Hi")},
                 "03 02 00 00 00 65 6E 02 00 00 00 48 69");
    expect_bytes(LocalizedText{}, "00");

    // An empty extension object still takes three bytes: a null NodeId in two-byte form and an
    // encoding byte of 0, with no body length after it.
    ExtensionObject none;
    expect_bytes(none, "00 00 00");
    ExtensionObject body{NodeId::make_numeric(321), ExtensionObject::Encoding::Binary, hex("AABB")};
    expect_bytes(body, "01 00 41 01 01 02 00 00 00 AA BB");

    // Variant: scalar, null, array, array with dimensions.
    expect_bytes(Variant::of(std::int32_t(7)), "06 07 00 00 00");
    expect_bytes(Variant(), "00");
    expect_bytes(Variant::of(QStringLiteral("A")), "0C 01 00 00 00 41");
    // The type byte holds the type id in its low six bits and 0x80 for an array, so an Int16 array
    // is 0x80 + 4 = 84, followed by the element count and the elements.
    Variant arr = Variant::array_of(BuiltinType::Int16, {std::int16_t(1), std::int16_t(-1)});
    expect_bytes(arr, "84 02 00 00 00 01 00 FF FF");
    // Setting dimensions adds 0x40 to the type byte, giving C4, and appends their count and values
    // after the elements. Their product has to match the element count, here 1 x 2 = 2, or the
    // decoder refuses the value.
    arr.dimensions = {1, 2};
    expect_bytes(arr, "C4 02 00 00 00 01 00 FF FF 02 00 00 00 01 00 00 00 02 00 00 00");
    expect_bytes(Variant::array_of(BuiltinType::Variant, {Box<Variant>(Variant::of(true))}),
                 "98 01 00 00 00 01 01");

    // DataValue: value and status; timestamps with picoseconds in wire order.
    DataValue dv;
    // The mask is 01 for the value plus 02 for the status. The value is a whole Variant, so it
    // brings its own type byte 0B before the eight bytes of 2.0.
    dv.value = Variant::of(2.0);
    dv.status = StatusCode{0x40000000u};
    expect_bytes(dv, "03 0B 00 00 00 00 00 00 00 40 00 00 00 40");
    DataValue times;
    // The mask 3C is 04 + 08 for the two timestamps and 10 + 20 for their picoseconds. The bits
    // group timestamps apart from picoseconds, but on the wire each picosecond field directly
    // follows its own timestamp.
    times.source_timestamp = DateTime{1};
    times.source_picoseconds = 5;
    times.server_timestamp = DateTime{2};
    times.server_picoseconds = 6;
    expect_bytes(times, "3C 01 00 00 00 00 00 00 00 05 00 02 00 00 00 00 00 00 00 06 00");
    expect_bytes(DataValue{}, "00");

    // DiagnosticInfo: locale comes before localized text on the wire.
    DiagnosticInfo di;
    // The mask 6D adds up from 01 symbolic id, 04 localized text, 08 locale, 20 inner status and
    // 40 inner diagnostics. The distinct values 1, 2 and 3 make a swap of locale and text visible,
    // and the unset namespace takes no bytes.
    di.symbolic_id = 1;
    di.locale = 2;
    di.localized_text = 3;
    di.inner_status = StatusCode{0x80000000u};
    DiagnosticInfo inner;
    inner.additional_info = QStringLiteral("x");
    di.inner = Box<DiagnosticInfo>(inner);
    expect_bytes(di, "6D 01 00 00 00 02 00 00 00 03 00 00 00 00 00 00 80 10 01 00 00 00 78");
}

TEST(OpcUaBinary, FloatsKeepTheirValueAndNanTravelsAsQuietNan)
{
    // Any NaN is written as one fixed pattern with the sign bit set. The positive double NaN and
    // the negated float NaN both come out that way, so the sign of the input does not reach the
    // wire. NaN cannot go through expect_bytes because it never equals itself.
    EXPECT_EQ(encode_to_bytes(std::numeric_limits<double>::quiet_NaN()).toHex(), "000000000000f8ff");
    EXPECT_EQ(encode_to_bytes(-std::numeric_limits<float>::quiet_NaN()).toHex(), "0000c0ff");
    EXPECT_TRUE(std::isnan(decode_from_bytes<double>(hex("000000000000F8FF"))));
    EXPECT_EQ(decode_from_bytes<double>(hex("000000000000F07F")), std::numeric_limits<double>::infinity());
    // Any non-zero byte reads as true.
    EXPECT_TRUE(decode_from_bytes<bool>(hex("7F")));
    // Picoseconds of 10000 and more read as 9999.
    const DataValue dv = decode_from_bytes<DataValue>(hex("14 01 00 00 00 00 00 00 00 10 27"));
    // The mask 14 announces a source timestamp and its picoseconds, and 10 27 is 0x2710 = 10000,
    // one above the largest valid value, so it is clamped and not refused.
    EXPECT_EQ(*dv.source_picoseconds, 9999);
}

TEST(OpcUaBinary, DateTimeConversions)
{
    EXPECT_EQ(DateTime::from_unix_msecs(0).ticks, DateTime::TICKS_AT_UNIX_EPOCH);
    EXPECT_EQ(DateTime::from_unix_msecs(1704164645678).to_iso_string(), "2024-01-02T03:04:05.678Z");
    // One tick before the epoch is a fraction of a millisecond, and it must round down to -1.
    // Truncating towards zero would give 0 and merge it with the epoch itself.
    EXPECT_EQ(DateTime{DateTime::TICKS_AT_UNIX_EPOCH - 1}.to_unix_msecs(), -1);
    // Milliseconds are multiplied by 10000 to get ticks, which overflows for large inputs. The
    // result saturates: the maximum stays the maximum, and on the other side times too early to
    // represent become tick 0.
    EXPECT_EQ(DateTime::from_unix_msecs(std::numeric_limits<std::int64_t>::max()).ticks,
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(DateTime::from_unix_msecs(std::numeric_limits<std::int64_t>::min()).ticks, 0);
    // The decoder accepts any 64-bit tick count, so converting the extremes must not overflow.
    // Subtracting the epoch offset from the smallest value would wrap to a positive number, which
    // the sign checks would catch.
    EXPECT_GT(DateTime{std::numeric_limits<std::int64_t>::max()}.to_unix_msecs(), 0);
    EXPECT_LT(DateTime{std::numeric_limits<std::int64_t>::min()}.to_unix_msecs(), 0);
}

TEST(OpcUaBinary, NodeIdTextForms)
{
    // Each text must also be what to_string() produces, since the loop compares them exactly, so
    // accepted but non-canonical spellings cannot go in this table. A string id runs to the end of
    // the text: in "ns=2;s=a;b=c " the second semicolon and the trailing space belong to the id.
    const struct {
        const char16_t* text;
        NodeId id;
    } good[] = {
        {u"i=85", NodeId::make_numeric(85)},
        {u"ns=2;i=1001", NodeId::make_numeric(1001, 2)},
        {u"ns=65535;i=4294967295", NodeId::make_numeric(4294967295u, 65535)},
        {u"ns=2;s=MyTag", NodeId::make_string(QStringLiteral("MyTag"), 2)},
        {u"ns=2;s=a;b=c ", NodeId::make_string(QStringLiteral("a;b=c "), 2)},
        {u"s=Hot水", NodeId::make_string(QString::fromUtf8("Hot水"))},
        {u"ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", NodeId::make_guid(example_guid(), 1)},
        {u"ns=3;b=3q2+7w==", NodeId::make_opaque(hex("DEADBEEF"), 3)},
    };
    for (const auto& c : good) {
        const QString text = QString::fromUtf16(c.text);
        QString error;
        const auto parsed = NodeId::parse(text, &error);
        ASSERT_TRUE(parsed) << text.toStdString() << ": " << error.toStdString();
        EXPECT_TRUE(*parsed == c.id) << text.toStdString();
        EXPECT_EQ(parsed->to_string(), text);
    }
    // GUIDs read in either case.
    EXPECT_TRUE(NodeId::parse(u"g=72962b91-fa75-4ae6-8d28-b404dc7daf63"));

    // These pin the strictness of the parser: no signs or spaces in numbers, no empty ids or
    // namespaces, an upper-case type letter is refused, and so are GUIDs without hyphens.
    // 4294967296 and 65536 are each one past the largest id and namespace.
    const char16_t* bad[] = {
        u"", u"85", u"i=", u"i=-1", u"i=+1", u"i=4294967296", u"i= 1", u" ns=2;i=1",
        u"ns=2", u"ns=;i=1", u"ns=65536;i=1", u"ns=x;i=1", u"ns=2;x=1", u"s=", u"ns=2;s=",
        u"g=72962B91FA754AE68D28B404DC7DAF63", u"g=72962B91-FA75-4AE6-8D28-B404DC7DAF6Z",
        u"b=", u"b=!!!", u"I=5", u"nsu=urn:x;i=5",
    };
    // The common prefix is checked as well as the refusal, so every failing path has to fill in
    // the error text.
    for (const char16_t* text : bad) {
        QString error;
        EXPECT_FALSE(NodeId::parse(QString::fromUtf16(text), &error)) << QString::fromUtf16(text).toStdString();
        EXPECT_TRUE(error.startsWith(QLatin1String("invalid NodeId: "))) << error.toStdString();
    }
}

// A ReadRequest laid out by hand, field by field.
TEST(OpcUaBinary, ReadRequestMatchesKnownBytes)
{
    // The fields left unset matter as much as the set ones: a null string must still appear as FF
    // FF FF FF and the empty additional header as three zero bytes, otherwise every later field
    // shifts.
    ReadRequest req;
    req.request_header.authentication_token = NodeId::make_numeric(1000, 1);
    req.request_header.timestamp = DateTime{0};
    req.request_header.request_handle = 7;
    req.request_header.timeout_hint = 2000;
    req.max_age = 0;
    req.timestamps_to_return = TimestampsToReturn::Neither;
    req.nodes_to_read.push_back({NodeId::make_string(QStringLiteral("A"), 2), ATTRIBUTE_VALUE, {}, {}});
    const char* bytes =
        "01 00 77 02"                      // encoding id 631, four-byte NodeId
        "01 01 E8 03"                      // authentication token ns=1;i=1000
        "00 00 00 00 00 00 00 00"          // timestamp
        "07 00 00 00"                      // request handle
        "00 00 00 00"                      // return diagnostics
        "FF FF FF FF"                      // audit entry id (null)
        "D0 07 00 00"                      // timeout hint 2000
        "00 00 00"                         // additional header: null ExtensionObject
        "00 00 00 00 00 00 00 00"          // max age 0.0
        "03 00 00 00"                      // timestamps: Neither
        "01 00 00 00"                      // one node
        "03 02 00 01 00 00 00 41"          // ns=2;s=A
        "0D 00 00 00"                      // attribute Value
        "FF FF FF FF"                      // index range (null)
        "00 00 FF FF FF FF";               // data encoding: null QualifiedName
    // The same bytes are used in three ways: decoding as a known type, decoding through
    // decode_request, which picks the alternative from the leading encoding id, and decoding as
    // the wrong type, which must be refused instead of being read with another layout.
    EXPECT_EQ(encode_message(req).toHex(' '), hex(bytes).toHex(' '));
    EXPECT_TRUE(decode_message<ReadRequest>(hex(bytes)) == req);
    EXPECT_TRUE(std::holds_alternative<ReadRequest>(decode_request(hex(bytes))));
    EXPECT_THROW(decode_message<WriteRequest>(hex(bytes)), DecodeError);
}

// ---------------------------------------------------------------------------
// Random round trips

namespace {

// Draws values that the codec must give back unchanged. Anything the decoder refuses or normalises
// has to be avoided here, or the round-trip tests fail on valid behaviour. The seed makes runs
// repeatable with one standard library, but the results of uniform_int_distribution may differ
// between libraries.
class Random {
public:
    explicit Random(unsigned seed) : rng_(seed) {}

    // Returns 0 to n - 1. n must be at least 1, because the distribution needs a non-empty range.
    // Used as a condition, pick(2) is an even chance.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::uint64_t bits() { return rng_(); }
    // Keeps the low bits of a 64-bit draw, so the whole range of T comes up, including negative
    // numbers and the extremes.
    template <class T>
    T integer()
    {
        return static_cast<T>(bits());
    }
    double real()
    {
        // Finite values only: NaN never equals itself.
        double d;
        // Random bits reach subnormals, negative zero and very large magnitudes, which a uniform
        // range would hardly ever give. Infinities are dropped along with NaN, and a redraw is
        // rare: one exponent pattern in 2048 is rejected.
        do {
            d = std::bit_cast<double>(bits());
        } while (!std::isfinite(d));
        return d;
    }
    float real32()
    {
        float f;
        do {
            f = std::bit_cast<float>(static_cast<std::uint32_t>(bits()));
        } while (!std::isfinite(f));
        return f;
    }
    QString string()
    {
        // A quarter of the draws are null, a quarter empty, and the rest have 0 to 11 characters.
        // The code units lie in 0x20 to 0x79 or 0x4E00 to 0x4FF3, so there are one-byte and
        // three-byte UTF-8 sequences but no lone surrogates, which would not survive the
        // conversion.
        switch (pick(4)) {
        case 0: return QString();
        case 1: return QString(QLatin1String(""));
        default: {
            QString s;
            const int n = pick(12);
            for (int i = 0; i < n; ++i)
                s += QChar(char16_t(pick(3) == 0 ? 0x4E00 + pick(500) : 0x20 + pick(90)));
            return s;
        }
        }
    }
    QByteArray bytes()
    {
        // Null and empty are drawn as separate cases because they differ on the wire. A zero
        // length is replaced by QByteArray(""), which is empty but not null.
        if (pick(4) == 0)
            return QByteArray();
        QByteArray b(pick(10), Qt::Uninitialized);
        for (char& c : b)
            c = static_cast<char>(pick(256));
        return b.isEmpty() ? QByteArray("") : b;
    }
    Guid guid()
    {
        Guid g;
        g.data1 = integer<std::uint32_t>();
        g.data2 = integer<std::uint16_t>();
        g.data3 = integer<std::uint16_t>();
        for (auto& b : g.data4)
            b = integer<std::uint8_t>();
        return g;
    }
    NodeId node_id()
    {
        // Two thirds of the namespaces are 0 to 3 and the rest span 16 bits. Together with numeric
        // ids of either 0 to 299 or the full 32 bits, this reaches the two-byte, four-byte and
        // full forms, including the step from 255 to 256.
        const auto ns = static_cast<std::uint16_t>(pick(3) == 0 ? bits() : pick(4));
        switch (pick(4)) {
        case 0: return NodeId::make_numeric(pick(2) ? integer<std::uint32_t>() : pick(300), ns);
        case 1: {
            QString s = string();
            return NodeId::make_string(s.isEmpty() ? QStringLiteral("x") : s, ns);
        }
        case 2: return NodeId::make_guid(guid(), ns);
        default: return NodeId::make_opaque(bytes(), ns);
        }
    }
    LocalizedText text() { return {string(), string()}; }

    // Builds a scalar of the requested type. depth counts how far values are nested inside one
    // another; the types that box another value pass it on increased by one, which is what brings
    // the recursion to an end.
    Scalar scalar(BuiltinType t, int depth)
    {
        switch (t) {
        case BuiltinType::Null: return {};
        case BuiltinType::Boolean: return bool(pick(2));
        case BuiltinType::SByte: return integer<std::int8_t>();
        case BuiltinType::Byte: return integer<std::uint8_t>();
        case BuiltinType::Int16: return integer<std::int16_t>();
        case BuiltinType::UInt16: return integer<std::uint16_t>();
        case BuiltinType::Int32: return integer<std::int32_t>();
        case BuiltinType::UInt32: return integer<std::uint32_t>();
        case BuiltinType::Int64: return integer<std::int64_t>();
        case BuiltinType::UInt64: return integer<std::uint64_t>();
        case BuiltinType::Float: return real32();
        case BuiltinType::Double: return real();
        case BuiltinType::String: return string();
        case BuiltinType::DateTime: return DateTime{integer<std::int64_t>()};
        case BuiltinType::Guid: return guid();
        case BuiltinType::ByteString: return bytes();
        case BuiltinType::XmlElement: return XmlElement{bytes()};
        case BuiltinType::NodeId: return node_id();
        case BuiltinType::ExpandedNodeId:
            return ExpandedNodeId{node_id(), pick(2) ? string() : QString(),
                                  pick(2) ? integer<std::uint32_t>() : 0u};
        case BuiltinType::StatusCode: return StatusCode{integer<std::uint32_t>()};
        case BuiltinType::QualifiedName: return QualifiedName{integer<std::uint16_t>(), string()};
        case BuiltinType::LocalizedText: return text();
        case BuiltinType::ExtensionObject: {
            ExtensionObject e;
            e.type_id = node_id();
            // The three encodings are the values 0 to 2. With None nothing but the encoding byte
            // follows the type id, so a body set there would be lost and the comparison would
            // fail.
            e.encoding = static_cast<ExtensionObject::Encoding>(pick(3));
            if (e.encoding != ExtensionObject::Encoding::None)
                e.body = pick(2) ? hex("0102") : QByteArray();
            return e;
        }
        case BuiltinType::DataValue: return Box<DataValue>(data_value(depth + 1));
        case BuiltinType::Variant: return Box<Variant>(variant(depth + 1));
        case BuiltinType::DiagnosticInfo: return Box<DiagnosticInfo>(diagnostic(depth + 1));
        }
        return {};
    }

    Variant variant(int depth)
    {
        // Recursion thins out with depth.
        const int types = depth > 2 ? 22 : BUILTIN_TYPE_COUNT;
        // Above depth 2 the draw covers type ids 0 to 21, which leaves out ExtensionObject (22),
        // DataValue (23), Variant (24) and DiagnosticInfo (25), so a Variant at depth 3 can no
        // longer hold a boxed value.
        auto t = static_cast<BuiltinType>(pick(types));
        // Two thirds of the values become arrays. A Variant inside a Variant has to be one,
        // because the decoder refuses a scalar Variant held directly by another.
        if (pick(3) != 0 || t == BuiltinType::Variant) {
            // A null Variant is a lone zero byte and may not carry the array flag, so this type
            // leaves before an array is built.
            if (t == BuiltinType::Null)
                return Variant();
            std::vector<Scalar> elements;
            const int n = pick(5);
            for (int i = 0; i < n; ++i)
                elements.push_back(scalar(t, depth));
            Variant v = Variant::array_of(t, std::move(elements));
            // Dimensions must multiply to the element count, so 2 x 2 is set only for four
            // elements. Arrays of 0 to 4 elements occur, the empty one included.
            if (n == 4 && pick(2))
                v.dimensions = {2, 2};
            return v;
        }
        Variant v;
        v.scalar = scalar(t, depth);
        v.type = t;
        return v;
    }

    // Each field is present with an even chance, so the different mask combinations come up, among
    // them picoseconds without their timestamp.
    DataValue data_value(int depth)
    {
        DataValue dv;
        if (pick(2))
            dv.value = variant(depth);
        if (pick(2))
            dv.status = StatusCode{integer<std::uint32_t>()};
        if (pick(2))
            dv.source_timestamp = DateTime{integer<std::int64_t>()};
        // Stays at 9999 or below, because the decoder clamps larger numbers and the value would
        // come back changed.
        if (pick(2))
            dv.source_picoseconds = static_cast<std::uint16_t>(pick(10000));
        if (pick(2))
            dv.server_timestamp = DateTime{integer<std::int64_t>()};
        if (pick(2))
            dv.server_picoseconds = static_cast<std::uint16_t>(pick(10000));
        return dv;
    }

    DiagnosticInfo diagnostic(int depth)
    {
        DiagnosticInfo d;
        if (pick(2))
            d.symbolic_id = integer<std::int32_t>();
        if (pick(2))
            d.namespace_uri = integer<std::int32_t>();
        if (pick(2))
            d.locale = integer<std::int32_t>();
        if (pick(2))
            d.localized_text = integer<std::int32_t>();
        if (pick(2))
            d.additional_info = string();
        if (pick(2))
            d.inner_status = StatusCode{integer<std::uint32_t>()};
        // The depth limit bounds the chain: starting from 0 there are at most five levels. It
        // stays far below the chain that the decoder is expected to refuse.
        if (depth < 4 && pick(2))
            d.inner = Box<DiagnosticInfo>(diagnostic(depth + 1));
        return d;
    }

    // Fills all the fields but the additional header, which keeps its default and travels as a
    // null extension object.
    RequestHeader request_header()
    {
        RequestHeader h;
        h.authentication_token = node_id();
        h.timestamp = DateTime{integer<std::int64_t>()};
        h.request_handle = integer<std::uint32_t>();
        h.return_diagnostics = integer<std::uint32_t>();
        h.audit_entry_id = string();
        h.timeout_hint = integer<std::uint32_t>();
        return h;
    }
    ResponseHeader response_header()
    {
        ResponseHeader h;
        h.timestamp = DateTime{integer<std::int64_t>()};
        h.request_handle = integer<std::uint32_t>();
        h.service_result = StatusCode{integer<std::uint32_t>()};
        h.service_diagnostics = diagnostic(0);
        h.string_table = {string(), string()};
        return h;
    }
    // The enumerations are fixed to named values and not drawn at random, since an arbitrary
    // number might not be a member. The second token policy leaves its last three strings at their
    // defaults, next to a first one with drawn strings.
    EndpointDescription endpoint()
    {
        EndpointDescription e;
        e.endpoint_url = string();
        e.server.application_uri = string();
        e.server.application_name = text();
        e.server.application_type = ApplicationType::Server;
        e.server.discovery_urls = {string()};
        e.server_certificate = bytes();
        e.security_mode = MessageSecurityMode::None;
        e.security_policy_uri = SECURITY_POLICY_NONE;
        e.user_identity_tokens = {{string(), UserTokenType::Anonymous, string(), string(), string()},
                                  {string(), UserTokenType::UserName, {}, {}, {}}};
        e.transport_profile_uri = TRANSPORT_PROFILE_BINARY;
        e.security_level = integer<std::uint8_t>();
        return e;
    }

private:
    std::mt19937_64 rng_;
};

// Prefix checks (every shorter input must fail cleanly) are quadratic, so
// only some values get them.
bool g_check_prefixes = true;

// The ASSERT macros return from this helper only, so after a failure the calling loop still goes
// on to its next value. T must encode to at least one byte, since the prefix check includes the
// empty input.
template <class T>
void check_round_trip(const T& v)
{
    const QByteArray bytes = encode_to_bytes(v);
    const T back = decode_from_bytes<T>(bytes);
    ASSERT_TRUE(back == v) << bytes.toHex(' ').toStdString();
    // Encoding the decoded value again catches what operator== hides, such as a null string that
    // came back as an empty one: they compare equal but have the lengths -1 and 0 on the wire.
    ASSERT_EQ(encode_to_bytes(back), bytes);
    // Every shorter prefix is a clean error.
    for (qsizetype n = 0; g_check_prefixes && n < bytes.size(); ++n)
        ASSERT_THROW(decode_from_bytes<T>(bytes.first(n)), DecodeError) << n;
}

// The same idea for whole messages, whose bytes begin with the encoding id that decode_message
// checks. A cut anywhere, even inside that id or the header, has to end in DecodeError.
template <Message T>
void check_message_round_trip(const T& msg)
{
    const QByteArray bytes = encode_message(msg);
    ASSERT_TRUE(decode_message<T>(bytes) == msg);
    for (qsizetype n = 0; g_check_prefixes && n < bytes.size(); ++n)
        ASSERT_THROW(decode_message<T>(bytes.first(n)), DecodeError) << n;
}

}  // namespace

TEST(OpcUaBinary, RandomValuesRoundTrip)
{
    Random r(20240611);
    for (int i = 0; i < 400; ++i) {
        // One iteration in 16 gets the prefix checks, 25 of the 400. The flag is global and keeps
        // its last value, so each test using the helpers sets it for itself.
        g_check_prefixes = i % 16 == 0;
        check_round_trip(r.variant(0));
        check_round_trip(r.data_value(0));
        check_round_trip(r.diagnostic(0));
        check_round_trip(r.node_id());
        check_round_trip(ExpandedNodeId{r.node_id(), r.string(), r.integer<std::uint32_t>()});
    }
}

TEST(OpcUaBinary, RandomMessagesRoundTrip)
{
    Random r(7);
    for (int i = 0; i < 25; ++i) {
        g_check_prefixes = i < 2;
        // The members are initialised by position, so a reordering of fields in the struct changes
        // what these values mean, without an error wherever the types still convert. Braces also
        // fix the order of the draws from left to right.
        OpenSecureChannelRequest osc{r.request_header(), r.integer<std::uint32_t>(),
                                     SecurityTokenRequestType::Renew, MessageSecurityMode::None,
                                     r.bytes(), r.integer<std::uint32_t>()};
        check_message_round_trip(osc);
        OpenSecureChannelResponse oscr{r.response_header(), 0,
                                       {r.integer<std::uint32_t>(), r.integer<std::uint32_t>(),
                                        DateTime{r.integer<std::int64_t>()}, 2500},
                                       r.bytes()};
        check_message_round_trip(oscr);
        check_message_round_trip(CloseSecureChannelRequest{r.request_header()});
        check_message_round_trip(CloseSecureChannelResponse{r.response_header()});
        check_message_round_trip(ServiceFault{r.response_header()});
        check_message_round_trip(GetEndpointsRequest{r.request_header(), r.string(), {r.string()}, {}});
        check_message_round_trip(GetEndpointsResponse{r.response_header(), {r.endpoint(), r.endpoint()}});

        CreateSessionRequest cs;
        cs.request_header = r.request_header();
        cs.client_description.application_uri = r.string();
        cs.client_description.application_name = r.text();
        cs.endpoint_url = r.string();
        cs.session_name = r.string();
        cs.client_nonce = r.bytes();
        cs.requested_session_timeout = r.real();
        cs.max_response_message_size = r.integer<std::uint32_t>();
        check_message_round_trip(cs);
        CreateSessionResponse csr;
        csr.response_header = r.response_header();
        csr.session_id = r.node_id();
        csr.authentication_token = r.node_id();
        csr.revised_session_timeout = r.real();
        csr.server_nonce = r.bytes();
        csr.server_endpoints = {r.endpoint()};
        csr.server_software_certificates = {{r.bytes(), r.bytes()}};
        csr.server_signature = {r.string(), r.bytes()};
        csr.max_request_message_size = r.integer<std::uint32_t>();
        check_message_round_trip(csr);

        ActivateSessionRequest as;
        as.request_header = r.request_header();
        as.locale_ids = {r.string()};
        // The identity token travels as an extension object, so this also covers a typed structure
        // that is encoded into a body and then carried by the message.
        as.user_identity_token = make_extension_object(AnonymousIdentityToken{r.string()});
        check_message_round_trip(as);
        check_message_round_trip(ActivateSessionResponse{
            r.response_header(), r.bytes(), {StatusCode{r.integer<std::uint32_t>()}}, {r.diagnostic(0)}});
        check_message_round_trip(CloseSessionRequest{r.request_header(), bool(r.pick(2))});
        check_message_round_trip(CloseSessionResponse{r.response_header()});

        ReadRequest rr;
        rr.request_header = r.request_header();
        rr.max_age = r.real();
        rr.timestamps_to_return = TimestampsToReturn::Both;
        for (int k = 0; k < 3; ++k)
            rr.nodes_to_read.push_back({r.node_id(), r.integer<std::uint32_t>(), r.string(),
                                        QualifiedName{r.integer<std::uint16_t>(), r.string()}});
        check_message_round_trip(rr);
        check_message_round_trip(ReadResponse{r.response_header(),
                                              {r.data_value(0), r.data_value(0)},
                                              {r.diagnostic(0)}});
        WriteRequest wr;
        wr.request_header = r.request_header();
        wr.nodes_to_write = {{r.node_id(), ATTRIBUTE_VALUE, r.string(), r.data_value(0)}};
        check_message_round_trip(wr);
        check_message_round_trip(WriteResponse{r.response_header(),
                                               {StatusCode{r.integer<std::uint32_t>()}}, {}});
    }
}

// Input a hostile or broken peer may send: each must fail as DecodeError
// without reading past the end or allocating what the counts claim.
TEST(OpcUaBinary, MalformedInputFailsCleanly)
{
    // In the Variant cases the first byte is the type byte. "86 10 ..." claims 16 Int32 values, 64
    // bytes, with four bytes left; "C6 01 ..." has one element but dimensions 1 x 2; "46" sets the
    // dimensions flag without the array flag; "1A" is type 26, one past the last known type.
    const struct {
        const char* what;
        const char* bytes;
        BuiltinType type;
    } cases[] = {
        {"string longer than the message", "0C FF FF FF 7F 41", BuiltinType::Variant},
        {"negative string length", "0C FE FF FF FF", BuiltinType::Variant},
        {"array count beyond the bytes", "86 10 00 00 00 00 00 00 00", BuiltinType::Variant},
        {"array count beyond the limit", "81 00 00 F0 7F", BuiltinType::Variant},
        {"unknown built-in type", "1A", BuiltinType::Variant},
        {"flags on a null variant", "80 00 00 00 00", BuiltinType::Variant},
        {"dimensions on a scalar", "46 01 00 00 00", BuiltinType::Variant},
        {"scalar variant in a variant", "18 06 01 00 00 00", BuiltinType::Variant},
        {"dimensions not matching", "C6 01 00 00 00 05 00 00 00 01 00 00 00 02 00 00 00", BuiltinType::Variant},
        {"negative dimension", "C6 00 00 00 00 02 00 00 00 FF FF FF FF 00 00 00 00", BuiltinType::Variant},
        {"empty dimensions", "C6 00 00 00 00 00 00 00 00", BuiltinType::Variant},
        {"unknown NodeId encoding", "11 06 00 00", BuiltinType::Variant},
        {"expanded flags on a NodeId", "11 80 05", BuiltinType::Variant},
        {"unknown ExtensionObject encoding", "16 00 00 03", BuiltinType::Variant},
        {"unknown LocalizedText fields", "15 04", BuiltinType::Variant},
        {"unknown DataValue fields", "40", BuiltinType::DataValue},
        {"unknown DiagnosticInfo fields", "80", BuiltinType::DiagnosticInfo},
        {"truncated double", "0B 00 00 00", BuiltinType::Variant},
        {"trailing bytes", "01 01 00", BuiltinType::Variant},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = hex(c.bytes);
        // The type column selects the decoder and not the type inside the bytes. DataValue and
        // DiagnosticInfo start with a field mask of their own, and everything else is read as a
        // Variant.
        switch (c.type) {
        case BuiltinType::DataValue:
            EXPECT_THROW(decode_from_bytes<DataValue>(bytes), DecodeError) << c.what;
            break;
        case BuiltinType::DiagnosticInfo:
            EXPECT_THROW(decode_from_bytes<DiagnosticInfo>(bytes), DecodeError) << c.what;
            break;
        default:
            EXPECT_THROW(decode_from_bytes<Variant>(bytes), DecodeError) << c.what;
        }
    }

    // Nesting beyond the limit: arrays of variants inside each other, and a
    // chain of inner diagnostics.
    QByteArray nested;
    // Each step opens an array holding a single Variant, and the final 00 is a null one that
    // closes the innermost level. The bytes are complete and well formed, so the depth is what the
    // decoder has to object to.
    for (int i = 0; i < 100; ++i)
        nested += hex("98 01 00 00 00");
    nested += hex("00");
    EXPECT_THROW(decode_from_bytes<Variant>(nested), DecodeError);
    // The mask 0x40 announces nothing but inner diagnostics, so each byte is one more level, 1000
    // in all, ended by an empty one.
    QByteArray chain(1000, char(0x40));
    chain += hex("00");
    EXPECT_THROW(decode_from_bytes<DiagnosticInfo>(chain), DecodeError);

    // Configured limits hold even where the bytes would allow more.
    DecodeLimits tight;
    // The string is tested on both sides of the limit: four characters are refused and three are
    // accepted. The array of three Bytes is refused at a limit of two although all its elements
    // are present.
    tight.max_string_length = 3;
    tight.max_array_length = 2;
    EXPECT_THROW(decode_from_bytes<QString>(hex("04 00 00 00 41 42 43 44"), tight), DecodeError);
    EXPECT_NO_THROW(decode_from_bytes<QString>(hex("03 00 00 00 41 42 43"), tight));
    EXPECT_THROW(decode_from_bytes<Variant>(hex("83 03 00 00 00 01 02 03"), tight), DecodeError);
}

// What a message decodes to is bounded as it is read, over everything in it:
// values that are small on the wire and large in memory are refused, one alone
// or many in one message, and an honest large value still decodes.
TEST(OpcUaBinary, WhatAMessageDecodesToStaysWithinItsBudget)
{
    // 2,400,000 Booleans: 2.4 MB on the wire, over 250 MB as Scalars.
    const Variant nested = nested_booleans(2400);
    ReadResponse many;
    for (int i = 0; i < 2400; ++i)
        many.results.push_back(DataValue{nested_booleans(1), {}, {}, {}, {}, {}});
    // Encoding happens before the cases run, so an exception from the encoder cannot be mistaken
    // for the refusal that is expected of the decoder.
    const QByteArray one = encode_to_bytes(nested);
    const QByteArray message = encode_message(many);
    const struct {
        const char* what;
        std::function<void()> decode;
    } cases[] = {
        {"one Variant of nested arrays", [&] { (void)decode_from_bytes<Variant>(one); }},
        {"many values of one message, each small", [&] { (void)decode_message<ReadResponse>(message); }},
    };
    for (const auto& c : cases) {
        // Catching by hand allows the message to be checked. 134217728 is 128 MiB, and finding it
        // in the text shows that the memory budget stopped the decoding and not an array, depth or
        // length limit.
        try {
            c.decode();
            ADD_FAILURE() << c.what << " decoded";
        } catch (const DecodeError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"decodes to more than 134217728 bytes in memory"))
                << c.what << ": " << e.what();
        }
    }

    // The largest array a message may hold, of Doubles (8 MB on the wire,
    // over 100 MB decoded), and a message of large strings still decode.
    const Variant doubles = Variant::array_of(BuiltinType::Double, std::vector<Scalar>(1 << 20, Scalar(2.5)));
    const Variant back = decode_from_bytes<Variant>(encode_to_bytes(doubles));
    // The size is asserted first, because back() on an empty array in the next check would be
    // undefined.
    ASSERT_EQ(back.array.size(), std::size_t(1 << 20));
    EXPECT_EQ(std::get<double>(back.array.back()), 2.5);
    // Four strings of 4,000,000 characters take 16 MB on the wire and 32 MB in memory, as QString
    // stores two bytes per character. That stays well below the budget.
    const Variant texts = Variant::array_of(BuiltinType::String,
                                            std::vector<Scalar>(4, Scalar(QString(4'000'000, QLatin1Char('x')))));
    EXPECT_EQ(decode_from_bytes<Variant>(encode_to_bytes(texts)), texts);
}

// Strings, byte strings and boxed values draw on the budget beside the
// elements that hold them.
TEST(OpcUaBinary, StringsAndBoxesDrawOnTheDecodedBudget)
{
    // Tells whether a value decodes within a given budget. It catches DecodeLimitError alone, so a
    // failure of another kind escapes and fails the test instead of passing for an exhausted
    // budget. The other limits keep their defaults.
    const auto fits = [](const auto& value, qsizetype budget) {
        DecodeLimits limits;
        limits.max_decoded_bytes = budget;
        try {
            (void)decode_from_bytes<std::decay_t<decltype(value)>>(encode_to_bytes(value), limits);
            return true;
        } catch (const DecodeLimitError&) {
            return false;
        }
    };
    // Four strings of 1,000 characters: 4 Scalars and 4 x 2,000 bytes of text.
    const Variant texts = Variant::array_of(BuiltinType::String,
                                            std::vector<Scalar>(4, Scalar(QString(1000, QLatin1Char('x')))));
    const Variant bytes = Variant::array_of(BuiltinType::ByteString,
                                            std::vector<Scalar>(4, Scalar(QByteArray(1000, 'x'))));
    // The four Scalars live in one block and pay the block overhead once, while each string has a
    // block of its own and pays it separately. A test with one byte less and one with the exact
    // sum pin the accounting to the byte.
    const qsizetype elements = 4 * qsizetype(sizeof(Scalar)) + HEAP_BLOCK_OVERHEAD;
    const qsizetype strings = 4 * (2000 + HEAP_BLOCK_OVERHEAD);
    EXPECT_FALSE(fits(texts, elements + strings - 1));
    EXPECT_TRUE(fits(texts, elements + strings));
    // Half of the string cost is 4,000 bytes plus two overheads, but four byte strings need 4,000
    // bytes plus four. The budget therefore falls short by two overheads, which shows that the
    // overhead is charged per byte string as well.
    EXPECT_FALSE(fits(bytes, elements + strings / 2));
    EXPECT_TRUE(fits(bytes, elements + 4 * (1000 + HEAP_BLOCK_OVERHEAD)));
    // A Variant in a DataValue in a Variant: each box is counted.
    DataValue boxed;
    boxed.value = Variant::array_of(BuiltinType::DataValue, std::vector<Scalar>(1, Scalar(Box<DataValue>(DataValue{}))));
    // The box is charged the size of the DataValue plus one block overhead, on top of the
    // one-element array that holds it. The outermost DataValue, which the caller receives by
    // value, is not part of the sum.
    const qsizetype one_box = qsizetype(sizeof(DataValue)) + HEAP_BLOCK_OVERHEAD;
    EXPECT_FALSE(fits(boxed, qsizetype(sizeof(Scalar)) + HEAP_BLOCK_OVERHEAD + one_box - 1));
    EXPECT_TRUE(fits(boxed, qsizetype(sizeof(Scalar)) + HEAP_BLOCK_OVERHEAD + one_box));
}

// ---------------------------------------------------------------------------
// Framing

TEST(OpcUaTransport, HandshakeMessagesRoundTrip)
{
    // The size of 48 is the 8-byte header, five 4-byte numbers, a 4-byte string length and the 16
    // characters of the URL.
    HelloMessage hello{0, 65536, 65536, 0, 0, QStringLiteral("opc.tcp://h:4840")};
    const QByteArray bytes = encode_transport_message(hello);
    EXPECT_EQ(bytes.left(8).toHex(' '), hex("48 45 4C 46 30 00 00 00").toHex(' '));  // "HELF", 48 bytes
    const MessageHeader h = decode_message_header(bytes.left(8));
    EXPECT_EQ(h.type, MessageType::Hello);
    EXPECT_EQ(h.size, 48u);
    EXPECT_TRUE(decode_from_bytes<HelloMessage>(bytes.mid(8)) == hello);

    // The size 0x11 is 17: 8 bytes of header, 4 of status, 4 of string length and one character.
    const QByteArray err = encode_transport_message(ErrorMessage{status::BadTimeout, QStringLiteral("x")});
    EXPECT_EQ(err.toHex(' '), hex("45 52 52 46 11 00 00 00 00 00 0A 80 01 00 00 00 78").toHex(' '));

    // In order: an unknown message type, a Hello marked as an intermediate chunk, an unknown chunk
    // letter, a size of 7 that is smaller than the header itself, and fewer than eight bytes.
    for (const char* bad : {"58 58 58 46 08 00 00 00", "48 45 4C 43 08 00 00 00",
                            "4D 53 47 58 08 00 00 00", "4D 53 47 46 07 00 00 00", "4D 53 47"})
        EXPECT_THROW(decode_message_header(hex(bad)), DecodeError) << bad;
}

TEST(OpcUaTransport, ChunksSplitAndReassemble)
{
    QByteArray body(20000, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7);
    SecureChunk head;
    head.type = MessageType::Message;
    head.channel_id = 5;
    head.token_id = 9;
    head.request_id = 42;
    // Starts at the largest 32-bit number so that the counter wraps within the message: three
    // steps on from 4294967295 give 2.
    std::uint32_t seq = 4294967295u;
    // A chunk of 8192 bytes has 24 bytes of headers and so room for 8168 of body; 20000 bytes need
    // three. The last two arguments are the peer's limits on message size and chunk count, where 0
    // means no limit.
    const auto chunks = encode_secure_chunks(head, body, &seq, 8192, 0, 0);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(seq, 2u);  // advanced once per chunk, wrapping

    ChunkAssembler assembler(1 << 20, 8);
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_LE(chunks[i].size(), 8192);
        const SecureChunk c = decode_secure_chunk(chunks[i]);
        EXPECT_EQ(c.chunk_type, i + 1 == chunks.size() ? 'F' : 'C');
        EXPECT_EQ(c.channel_id, 5u);
        EXPECT_EQ(c.token_id, 9u);
        EXPECT_EQ(c.request_id, 42u);
        // The first chunk has no predecessor to compare with. From the second on, each number has
        // to follow the previous one, which here includes the wrap past the largest value.
        if (i > 0) {
            EXPECT_TRUE(is_next_sequence_number(last, c.sequence_number));
        }
        last = c.sequence_number;
        // add() returns true once the final chunk has gone in, and only then is the whole body
        // there for take().
        EXPECT_EQ(assembler.add(c), i + 1 == chunks.size());
    }
    EXPECT_EQ(assembler.take(), body);

    // An OPN chunk carries the asymmetric security header.
    SecureChunk open;
    open.type = MessageType::Open;
    open.asymmetric.security_policy_uri = SECURITY_POLICY_NONE.toUtf8();
    std::uint32_t s = 1;
    const auto one = encode_secure_chunks(open, QByteArray("abc"), &s, 8192, 0, 0);
    ASSERT_EQ(one.size(), 1u);
    const SecureChunk back = decode_secure_chunk(one[0]);
    EXPECT_TRUE(back.asymmetric == open.asymmetric);
    EXPECT_EQ(back.body, QByteArrayView("abc"));

    // Limits: the peer's chunk count and message size, and ours when receiving.
    std::uint32_t s2 = 1;
    // The body needs three chunks, so a limit of two fails, and its 20000 bytes exceed a limit of
    // 10000. Both are reported by the sender before a peer would have to refuse the message.
    EXPECT_THROW(encode_secure_chunks(head, body, &s2, 8192, 0, 2), Error);
    EXPECT_THROW(encode_secure_chunks(head, body, &s2, 8192, 10000, 0), Error);
    ChunkAssembler small(1 << 20, 2);
    EXPECT_FALSE(small.add(decode_secure_chunk(chunks[0])));
    EXPECT_FALSE(small.add(decode_secure_chunk(chunks[1])));
    EXPECT_THROW(small.add(decode_secure_chunk(chunks[2])), Error);
    ChunkAssembler tiny(10000, 0);
    // The first chunk stays below 10000 bytes and the second takes the total beyond it, so the
    // size limit applies to the sum so far and takes effect before the final chunk arrives.
    EXPECT_FALSE(tiny.add(decode_secure_chunk(chunks[0])));
    EXPECT_THROW(tiny.add(decode_secure_chunk(chunks[1])), Error);

    // A chunk whose header size disagrees with its bytes.
    QByteArray broken = chunks[2];
    // The header still states the old size, now one more than the bytes present.
    broken.chop(1);
    EXPECT_THROW(decode_secure_chunk(broken), DecodeError);
    // Here the stated size of 12 agrees with the bytes, but they end after the channel id, before
    // the token id and the sequence header.
    EXPECT_THROW(decode_secure_chunk(hex("4D 53 47 46 0C 00 00 00 01 00 00 00")), DecodeError);

    // Restarting at a low number is accepted only near the top of the range. 4294966272 is 1024
    // below 2^32 and may be followed by 0, while 4294966000 is 1296 below it and may not.
    EXPECT_TRUE(is_next_sequence_number(4294966272u, 0));
    EXPECT_FALSE(is_next_sequence_number(100, 102));
    EXPECT_FALSE(is_next_sequence_number(4294966000u, 0));
}

// The assembler keeps a message in pieces: what comes back is the body,
// byte for byte, whether the chunks are far smaller than a piece, larger,
// or straddle one, and a chunk beyond the room it is given is refused.
TEST(OpcUaBinary, AssembledPiecesGiveBackTheWholeBody)
{
    // The last list adds up to exactly 65,536 after two chunks and 131,072 after three, then goes
    // two bytes beyond before a chunk larger than both, so boundaries are met exactly as well as
    // crossed.
    const std::vector<std::vector<qsizetype>> cases{
        {1, 1, 1},
        std::vector<qsizetype>(300, 1'000),
        {70'000, 70'000, 3},
        {65'535, 1, 65'536, 2, 131'073},
    };
    for (const std::vector<qsizetype>& sizes : cases) {
        ChunkAssembler assembler(0, 0);
        QByteArray whole;
        std::vector<QByteArray> bodies;
        for (const qsizetype n : sizes) {
            QByteArray b(n, Qt::Uninitialized);
            // The fill depends on the position in the whole body and not in the chunk, so pieces
            // joined in the wrong order show up. whole is extended only after the loop and serves
            // as a fixed offset during it.
            for (qsizetype i = 0; i < n; ++i)
                b[i] = static_cast<char>((whole.size() + i) * 31 / 7);
            whole += b;
            bodies.push_back(b);
        }
        // A separate loop, because the room passed to add() and the marking of the last chunk both
        // need the complete list. The room equals the body size exactly, so the final chunk must
        // still fit with nothing to spare.
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            SecureChunk c;
            c.chunk_type = i + 1 == bodies.size() ? 'F' : 'C';
            c.body = bodies[i];
            EXPECT_EQ(assembler.add(c, std::size_t(whole.size())), i + 1 == bodies.size());
        }
        // The size is read before take(), which hands over the body and leaves the assembler empty
        // for the next message.
        EXPECT_EQ(assembler.size(), std::size_t(whole.size()));
        EXPECT_EQ(assembler.take(), whole);
        EXPECT_TRUE(assembler.empty());
        EXPECT_EQ(assembler.size(), 0u);
    }
    ChunkAssembler bounded(0, 0);
    SecureChunk c;
    c.chunk_type = 'C';
    const QByteArray body(40'000, 'x');
    c.body = body;
    // The room bounds the total and not the single chunk: 40,000 and 80,000 bytes fit in 100,000,
    // and the third chunk would make 120,000. Both constructor limits are 0 and so play no part.
    EXPECT_FALSE(bounded.add(c, 100'000));
    EXPECT_FALSE(bounded.add(c, 100'000));
    EXPECT_THROW(bounded.add(c, 100'000), Error);
}

TEST(OpcUaBinary, StatusCodeNames)
{
    // The name is looked up by the upper 16 bits, so 0x80340400 is named like 0x80340000. A code
    // without a known name is shown as eight hex digits.
    EXPECT_EQ(status::BadNodeIdUnknown.name(), "BadNodeIdUnknown");
    EXPECT_EQ(StatusCode{0x80340400u}.name(), "BadNodeIdUnknown");  // flag bits ignored
    EXPECT_EQ(StatusCode{0x81230000u}.name(), "0x81230000");
    // The top two bits give the severity: 01 is uncertain and 10 is bad, so 0x40000000 must not
    // count as bad.
    EXPECT_TRUE(StatusCode{0x40000000u}.is_uncertain());
    EXPECT_FALSE(StatusCode{0x40000000u}.is_bad());
}
