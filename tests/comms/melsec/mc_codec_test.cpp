/*
 * Pins the byte layout of requests and replies and the conversion between controller words and
 * values, with no connection involved. Requests are encoded, compared with known frames and
 * decoded back, so that both directions have to agree with the same bytes. Replies go through a
 * header check on the first nine bytes before their data is turned into words or bits. The word
 * codecs then fix word order, wrapping, rounding and the inputs that must throw.
 */
#include "comms/melsec/mc_codec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace hmi::comms::melsec;
using hmi::Value;

// Lets frames be written as spaced pairs in either case; the comparisons go through toHex so that
// case does not matter and a failure prints readable bytes.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Command and subcommand keep the defaults of McRequest, which the frames below show as a batch
// read in word units (01 04 00 00). Tests for writes or bit units override them afterwards.
McRequest read_words_of(quint8 code, quint32 head, quint16 points)
{
    McRequest r;
    r.head = head;
    r.device_code = code;
    r.points = points;
    return r;
}

// Requests as the controller sees them, both ways.
TEST(McCodec, RequestGoldenFrames)
{
    McRequest bits = read_words_of(0x90, 100, 8);
    bits.subcommand = MC_BIT_UNITS;
    McRequest write_words = read_words_of(0xA8, 100, 3);
    write_words.command = MC_BATCH_WRITE;
    write_words.data = {0x1995, 0x1202, 0x1130};
    McRequest write_bits = read_words_of(0x90, 100, 8);
    write_bits.command = MC_BATCH_WRITE;
    write_bits.subcommand = MC_BIT_UNITS;
    write_bits.data = {1, 1, 0, 0, 1, 1, 0, 0};
    const struct {
        McRequest request;
        const char* frame;
    } cases[] = {
        // D100, 3 words
        {read_words_of(0xA8, 100, 3), "50 00 00 FF FF 03 00 0C 00 04 00 01 04 00 00 64 00 00 A8 03 00"},
        // M100, 8 points in bit units
        {bits, "50 00 00 FF FF 03 00 0C 00 04 00 01 04 01 00 64 00 00 90 08 00"},
        // D100..D102 written
        {write_words, "50 00 00 FF FF 03 00 12 00 04 00 01 14 00 00 64 00 00 A8 03 00 95 19 02 12 30 11"},
        // M100..M107 written, two points a byte, the first in the upper half
        {write_bits, "50 00 00 FF FF 03 00 10 00 04 00 01 14 01 00 64 00 00 90 08 00 11 00 11 00"},
        // X1A0, 24-bit head number
        {read_words_of(0x9C, 0x1A0, 1), "50 00 00 FF FF 03 00 0C 00 04 00 01 04 00 00 A0 01 00 9C 01 00"},
    };
    // The length field grows with the data: 12 bytes for a read, 12 + 6 = 0x12 for three words
    // written, 12 + 4 = 0x10 for eight bits packed two to a byte.
    for (const auto& c : cases) {
        const QByteArray frame = hex(c.frame);
        EXPECT_EQ(encode_request(c.request).toHex(' '), frame.toHex(' ')) << c.frame;
        const auto back = decode_request(frame);
        ASSERT_TRUE(back) << c.frame;
        EXPECT_EQ(*back, c.request) << c.frame;
        EXPECT_EQ(request_frame_size(frame), frame.size());
    }
}

TEST(McCodec, MalformedRequestsAreRefused)
{
    const QByteArray good = hex("50 00 00 FF FF 03 00 0C 00 04 00 01 04 00 00 64 00 00 A8 03 00");
    // The full frame has 21 bytes, 9 up to the length field and the 12 it announces, so this one
    // lacks its last byte.
    EXPECT_FALSE(decode_request(good.left(20)));
    EXPECT_FALSE(decode_request(good + '\0'));                                        // length disagrees
    EXPECT_FALSE(decode_request(hex("50 00 00 FF FF 03 00 0C 00 04 00 19 06 00 00 64 00 00 A8 03 00")));  // command
    EXPECT_FALSE(decode_request(hex("50 00 00 FF FF 03 00 0E 00 04 00 01 14 00 00 64 00 00 A8 03 00 01 00")));  // data short
    EXPECT_FALSE(decode_request(hex("50 00 00 FF FF 03 00 0D 00 04 00 01 14 01 00 64 00 00 90 01 00 12")));  // a nibble past the points
    EXPECT_FALSE(decode_request(hex("50 00 00 FF FF 03 00 0D 00 04 00 01 14 01 00 64 00 00 90 02 00 21")));  // a point of 2
    // A first byte other than 50 gives -1, since no further bytes could make it a request. Eight
    // bytes of a good frame end inside the length field, so there the size is still open.
    EXPECT_EQ(request_frame_size(hex("D0 00 00 FF FF 03 00 0C 00")), -1);
    EXPECT_FALSE(request_frame_size(good.left(8)));
}

TEST(McCodec, ReplyFramesAndHeaderChecks)
{
    // D100..D102 hold 0x1995, 0x1202, 0x1130.
    const QByteArray ok = encode_reply(0, hex("95 19 02 12 30 11"));
    EXPECT_EQ(ok.toHex(' '), QByteArray("d0 00 00 ff ff 03 00 08 00 00 00 95 19 02 12 30 11"));
    McReplyHeader h;
    // A false result means the header passed. The length of 8 counts the 2 bytes of the end code
    // and 6 of data, which is why the words start at offset 9 + 2 = 11.
    EXPECT_FALSE(check_reply_header(ok.left(9), &h));
    EXPECT_EQ(h.length, 8);
    const std::vector<qint16> words = words_from_bytes(ok.sliced(11));
    EXPECT_EQ(words, (std::vector<qint16>{0x1995, 0x1202, 0x1130}));

    const QByteArray request = hex("50 00 00 FF FF 03 00 0C 00 04 00 01 04 00 00 64 00 00 A8 03 00");
    // A refusal repeats parts of the request after the end code: the five routing bytes, the
    // command and the subcommand. With the end code that makes 2 + 9 = 0x0b bytes.
    const QByteArray refused = encode_reply(0xC056, {}, request);
    EXPECT_EQ(refused.toHex(' '), QByteArray("d0 00 00 ff ff 03 00 0b 00 56 c0 00 ff ff 03 00 01 04 00 00"));

    EXPECT_TRUE(check_reply_header(hex("50 00 00 FF FF 03 00 08 00"), &h));  // a request echoed
    EXPECT_TRUE(check_reply_header(hex("D0 00 01 FF FF 03 00 08 00"), &h));  // another network
    EXPECT_TRUE(check_reply_header(hex("D0 00 00 FF FF 03 00 01 00"), &h));  // no room for the end code
    EXPECT_TRUE(check_reply_header(hex("D0 00 00 FF FF 03 00 FF FF"), &h));  // longer than any reply

    // With an odd number of points the lower half of the last byte belongs to no point: it is
    // dropped when reading and sent as 0 when writing.
    EXPECT_EQ(bits_from_bytes(hex("11 00 10"), 5), (std::vector<quint8>{1, 1, 0, 0, 1}));
    EXPECT_EQ(bytes_from_bits({1, 0, 1}).toHex(' '), QByteArray("10 10"));
}

TEST(McCodec, DeviceTable)
{
    EXPECT_EQ(mc_device_code(u"D"), 0xA8);
    EXPECT_EQ(mc_device_code(u"X"), 0x9C);
    EXPECT_EQ(mc_device_code(u"TS"), 0xC1);
    EXPECT_EQ(mc_device_code(u"ZR"), 0xB0);
    EXPECT_FALSE(mc_device_code(u"Z"));
    EXPECT_FALSE(mc_device_base(u"Z"));
    EXPECT_EQ(mc_device_base(u"X"), 16);
    EXPECT_EQ(mc_device_base(u"D"), 10);
    // The number is held as a plain integer and takes the device's base only as text: 23 in base
    // 16 is X17.
    EXPECT_EQ(format_for_mc_client(QStringLiteral("X"), 15, 16), QStringLiteral("XF"));
    EXPECT_EQ(format_for_mc_client(QStringLiteral("X"), 23, 16), QStringLiteral("X17"));
    EXPECT_EQ(format_for_mc_client(QStringLiteral("D"), 100, 10), QStringLiteral("D100"));
}

TEST(McCodec, WordCodecs)
{
    // Values wrap modulo 65536 into the signed range: 40000 - 65536 = -25536.
    EXPECT_EQ(signed16(40000), -25536);
    EXPECT_EQ(signed16(65535), -1);
    EXPECT_EQ(signed16(-1), -1);
    EXPECT_EQ(signed16(65536), 0);

    // The low word comes first: 0xFFFF and 0x0001 make 0x0001FFFF = 131071. The word count has to
    // match the type exactly, or decoding throws.
    EXPECT_EQ(decode_words({-1, 1}, QStringLiteral("DINT")), Value(131071));
    EXPECT_EQ(decode_words({0x0000, 0x3F80}, QStringLiteral("REAL")), Value(1.0));
    EXPECT_EQ(decode_words({0, 0, 0, 0x3FF0}, QStringLiteral("LREAL")), Value(1.0));
    EXPECT_EQ(decode_words({-5}, QStringLiteral("INT")), Value(-5));
    EXPECT_THROW(decode_words({1}, QStringLiteral("DINT")), std::invalid_argument);
    EXPECT_THROW(decode_words({1, 2, 3}, QStringLiteral("LREAL")), std::invalid_argument);

    EXPECT_EQ(encode_words(Value(40000), QStringLiteral("INT")), std::vector<qint16>{-25536});
    // An INT wraps where a DINT out of range is refused: 65536 becomes 0 here, but 3000000000
    // throws below.
    EXPECT_EQ(encode_words(Value(65536), QStringLiteral("INT")), std::vector<qint16>{0});
    EXPECT_EQ(encode_words(Value(131071), QStringLiteral("DINT")), (std::vector<qint16>{-1, 1}));
    EXPECT_EQ(encode_words(Value("-2"), QStringLiteral("DINT")), (std::vector<qint16>{-2, -1}));
    EXPECT_EQ(encode_words(Value(1.0), QStringLiteral("REAL")), (std::vector<qint16>{0, 0x3F80}));
    EXPECT_EQ(encode_words(Value(2.9), QStringLiteral("INT")), std::vector<qint16>{2});
    // Values no integer or single can hold are refused, never cast.
    for (const Value& v : {Value(3000000000LL), Value(std::nan("")), Value(INFINITY), Value(1e300), Value("x")})
        EXPECT_THROW(encode_words(v, QStringLiteral("DINT")), std::invalid_argument) << v.repr().toStdString();
    for (const Value& v : {Value(std::nan("")), Value(1e300), Value(-INFINITY)})
        EXPECT_THROW(encode_words(v, QStringLiteral("INT")), std::invalid_argument) << v.repr().toStdString();
    EXPECT_THROW(encode_words(Value(1e39), QStringLiteral("REAL")), std::invalid_argument);
    // NaN has a single-precision form, so REAL carries it through although the integer types
    // refuse it.
    EXPECT_TRUE(std::isnan(decode_words(encode_words(Value(std::nan("")), QStringLiteral("REAL")), QStringLiteral("REAL")).as_float()));

    // The first character sits in the low byte: 'A' 0x41 and 'B' 0x42 give 0x4241. Unused words
    // are sent as 0.
    EXPECT_EQ(encode_string(Value("AB"), 3), (std::vector<qint16>{0x4241, 0, 0}));
    // Three words hold six bytes, but the last stays 0 as the terminator, so five characters fit
    // and "FG" is cut.
    EXPECT_EQ(encode_string(Value("ABCDEFG"), 3), (std::vector<qint16>{0x4241, 0x4443, 0x0045}));
    EXPECT_EQ(encode_string(Value(QStringLiteral("\u00e9x")), 2), (std::vector<qint16>{0x783F, 0}));
    // Decoding stops at the first zero byte, here the upper half of 0x0043, so the leftover 0x4545
    // is ignored. Text without a zero ends with the last word.
    EXPECT_EQ(decode_string({0x4241, 0x0043, 0x4545}), QStringLiteral("ABC"));
    EXPECT_EQ(decode_string({0x00E9}), QString(QChar(0xFFFD)));
    EXPECT_EQ(decode_string({0x4241}), QStringLiteral("AB"));
}

}  // namespace
