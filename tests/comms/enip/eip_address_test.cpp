/*
 * Checks the two halves of EtherNet/IP tag handling: parsing a tag into region, offset, length,
 * type and optional bit, and converting between values and raw field bytes. The parser accepts
 * type words that the codec does not know, so the codec tests also fix what happens to those.
 * Encoding and decoding are compared with literal byte strings rather than with each other, so an
 * error made the same way in both directions would still show.
 */
#include "comms/enip/eip_address.h"

#include "comms/kit/driver_error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace hmi;
using namespace hmi::comms::enip;

// Lets the expected bytes be written in spaced pairs: "fe ff" becomes the two bytes FE and FF.
QByteArray hex(const char* h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

TEST(EipAddress, ParsesTheAddressTable)
{
    struct Case {
        const char* tag;
        const char* region;
        std::int64_t offset, length;
        const char* type;
        std::optional<std::int64_t> bit;
    };
    // Region and type come out in upper case whatever the input, and leading zeros are dropped
    // (007 gives 7). The bit is kept for types other than BOOL too. An offset too large for 64
    // bits is held at the maximum; it neither wraps nor fails.
    const Case cases[] = {
        {"EI:IN:0:4:REAL", "IN", 0, 4, "REAL", {}},
        {"EI:OUT:0:1:BOOL:2", "OUT", 0, 1, "BOOL", 2},
        {"ei:out:0:2:int", "OUT", 0, 2, "INT", {}},
        {"EI:OUT:0:2:INT", "OUT", 0, 2, "INT", {}},
        {"Ei:cfg:12:6:string", "CFG", 12, 6, "STRING", {}},
        {"EI:IN:007:1:SINT", "IN", 7, 1, "SINT", {}},
        {"EI:IN:0:4:DINT:3", "IN", 0, 4, "DINT", 3},
        {"EI:IN:0:4:UDINT", "IN", 0, 4, "UDINT", {}},
        {"EI:IN:0:4:my_type2", "IN", 0, 4, "MY_TYPE2", {}},
        {"EI:IN:99999999999999999999999:1:SINT", "IN", std::numeric_limits<std::int64_t>::max(), 1, "SINT", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const EipAddress a = parse_eip_tag(QString::fromLatin1(c.tag));
        EXPECT_EQ(a.region, QLatin1StringView(c.region));
        EXPECT_EQ(a.offset, c.offset);
        EXPECT_EQ(a.length, c.length);
        EXPECT_EQ(a.type, QLatin1StringView(c.type));
        EXPECT_EQ(a.bit, c.bit);
    }
}

TEST(EipAddress, RefusesWhatIsNotOfTheForm)
{
    // The whole text has to match: a blank at either end, a last colon without a bit, or a longer
    // region word such as INX is enough to refuse it. Offsets take digits only, so a minus sign or
    // an empty part fails as well.
    for (const char* tag : {" EI:IN:0:1:SINT", "EI:IN:0:4:DINT:", "EI:IO:0:1:SINT", "EI:IN:-1:1:SINT", "EI:IN:0:1",
                            "EI:IN:0:1:SINT ", "EI:IN:0:1:SINT:x", "EI:INX:0:1:SINT", "EIP:IN:0:1:SINT", "",
                            "EI:IN:0:1:SI-NT", "EI:IN::1:SINT"}) {
        SCOPED_TRACE(tag);
        try {
            parse_eip_tag(QString::fromLatin1(tag));
            ADD_FAILURE() << "parsed";
        } catch (const comms::DriverFailure& e) {
            // The message repeats the tag exactly as given, outer blanks included.
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Invalid EtherNet/IP tag format: ") + QString::fromLatin1(tag));
        }
    }
}

TEST(EipCodec, EncodesTheByteLayouts)
{
    struct Case {
        const char* type;
        std::int64_t length;
        Value value;
        const char* bytes;
    };
    // Numbers are written low byte first: 100000 is 0x000186A0, hence a0 86 01 00. Strings are
    // measured in UTF-8 bytes, not letters, then cut or filled with zeros to the length; two
    // accented letters in a field of 2 keep only the first, c3 a9.
    const Case cases[] = {
        {"INT", 2, Value(-2), "fe ff"},
        {"DINT", 4, Value(100000), "a0 86 01 00"},
        {"REAL", 4, Value(1), "00 00 80 3f"},
        {"LREAL", 8, Value(1.0), "00 00 00 00 00 00 f0 3f"},
        {"SINT", 1, Value(-1), "ff"},
        {"DINT", 1, Value(5), "05 00 00 00"},  // a numeric type writes its own width
        {"INT", 2, Value(true), "01 00"},
        {"UINT", 2, Value(77), "00 00"},       // unknown type: length zero bytes
        {"STRING", 6, Value("ABCDEFGHIJK"), "41 42 43 44 45 46"},
        {"STRING", 6, Value("AB"), "41 42 00 00 00 00"},
        {"STRING", 4, Value(12), "31 32 00 00"},
        {"STRING", 2, Value(QStringLiteral("\u00e9\u00e9")), "c3 a9"},
        {"STRING", 3, Value(QStringLiteral("a\u00e9")), "61 c3 a9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value.repr().toStdString());
        EXPECT_EQ(encode_eip_value(QString::fromLatin1(c.type), c.length, c.value, {}), hex(c.bytes));
    }
}

TEST(EipCodec, RefusesValuesThatDoNotFit)
{
    struct Case {
        const char* type;
        Value value;
    };
    // INT ends at 32767 and SINT runs from -128 to 127, so 128 and -129 are each one step outside.
    // An integer type refuses a floating-point value even when it is whole (2.0), and no numeric
    // type parses text. 1e39 is above the largest finite single, about 3.4e38.
    const Case cases[] = {
        {"INT", Value(40000)}, {"DINT", Value(2.5)}, {"DINT", Value(2.0)}, {"SINT", Value(128)},
        {"SINT", Value(-129)}, {"DINT", Value("5")}, {"REAL", Value("1.0")}, {"REAL", Value(1e39)},
        {"INT", Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value.repr().toStdString());
        EXPECT_THROW(encode_eip_value(QString::fromLatin1(c.type), 4, c.value, {}), std::runtime_error);
    }
    // Infinity is a single-precision value; only finite overflow is refused.
    EXPECT_EQ(encode_eip_value(QStringLiteral("REAL"), 4, Value(INFINITY), {}), hex("00 00 80 7f"));
}

TEST(EipCodec, BoolBitsChangeOnlyTheirBit)
{
    const QString b = QStringLiteral("BOOL");
    // The fifth argument is the byte as it stands now. Bit 2 has the mask 0x04, so setting it
    // turns 01 into 05, and clearing it turns 05 back into 01.
    EXPECT_EQ(encode_eip_value(b, 1, Value(true), 2, hex("01")), hex("05"));
    EXPECT_EQ(encode_eip_value(b, 1, Value(false), 2, hex("05")), hex("01"));
    // Without a bit number the field is the whole byte: the old F0 is discarded and the result is
    // 01 or 00.
    EXPECT_EQ(encode_eip_value(b, 1, Value(true), {}, hex("f0")), hex("01"));
    EXPECT_EQ(encode_eip_value(b, 1, Value(""), {}, hex("f0")), hex("00"));
    // With no current byte the bit is set in a zero byte. Any text that is not empty counts as
    // true.
    EXPECT_EQ(encode_eip_value(b, 1, Value("x"), 0, {}), hex("01"));
    // Bit 9 lies outside the byte. Clearing it leaves FF unchanged, while setting it would need
    // 0x2FF, which one byte cannot hold, so that throws.
    EXPECT_EQ(encode_eip_value(b, 1, Value(false), 9, hex("ff")), hex("ff"));
    EXPECT_THROW(encode_eip_value(b, 1, Value(true), 9, hex("ff")), std::runtime_error);

    EXPECT_EQ(decode_eip_value(b, hex("80"), 7), Value(true));
    EXPECT_EQ(decode_eip_value(b, hex("7f"), 7), Value(false));
    // Reading a bit beyond the byte gives false and does not throw, unlike setting one.
    EXPECT_EQ(decode_eip_value(b, hex("ff"), 9), Value(false));
    EXPECT_EQ(decode_eip_value(b, hex("02"), {}), Value(true));
    EXPECT_EQ(decode_eip_value(b, {}, {}), Value(false));
}

TEST(EipCodec, DecodesFields)
{
    EXPECT_EQ(decode_eip_value(QStringLiteral("INT"), hex("fe ff"), {}), Value(-2));
    // Only the first four bytes belong to a DINT; the extra 99 is ignored.
    EXPECT_EQ(decode_eip_value(QStringLiteral("DINT"), hex("a0 86 01 00 99"), {}), Value(100000));
    EXPECT_EQ(decode_eip_value(QStringLiteral("SINT"), hex("ff"), {}), Value(-1));
    // The expected value is the single nearest to 1.1 widened to double. Comparing with plain 1.1
    // would fail, because widening keeps the rounding.
    EXPECT_EQ(decode_eip_value(QStringLiteral("REAL"), hex("cd cc 8c 3f"), {}), Value(double(1.1f)));
    EXPECT_EQ(decode_eip_value(QStringLiteral("LREAL"), hex("00 00 00 00 00 00 f0 3f"), {}), Value(1.0));
    // A string ends at its first zero byte, so the 43 44 after it is not read.
    EXPECT_EQ(decode_eip_value(QStringLiteral("STRING"), hex("41 42 00 43 44"), {}), Value("AB"));
    // C3 opens a two-byte letter whose second byte is absent; it becomes the replacement character
    // instead of an error.
    EXPECT_EQ(decode_eip_value(QStringLiteral("STRING"), hex("61 c3"), {}), Value(QStringLiteral("a\ufffd")));
    EXPECT_EQ(decode_eip_value(QStringLiteral("STRING"), {}, {}), Value(""));
    // An unknown type decodes to null, while a known numeric type with too few bytes throws.
    EXPECT_TRUE(decode_eip_value(QStringLiteral("UDINT"), hex("01 00 00 00"), {}).is_null());
    EXPECT_THROW(decode_eip_value(QStringLiteral("DINT"), hex("01"), {}), std::runtime_error);
    EXPECT_THROW(decode_eip_value(QStringLiteral("LREAL"), hex("01 02 03 04"), {}), std::runtime_error);
}

}  // namespace
