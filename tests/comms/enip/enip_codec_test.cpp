/*
 * Holds the EtherNet/IP codec to exact bytes, with no socket involved. Encoders are compared with
 * hand-written hex, decoders are fed hex and checked field by field, and some formats are encoded
 * and decoded back. The decoders and symbolic_path return an error that converts to true, so
 * ASSERT_FALSE means success, and the result arrives through the pointer argument.
 */
#include "comms/enip/enip_codec.h"

#include <gtest/gtest.h>

namespace {

using namespace hmi::comms::enip;

// Spaces go so that a literal can be grouped by field. QByteArray::fromHex skips characters that
// are not hex digits instead of failing, so a typing slip shows up as shifted or missing bytes.
QByteArray hex(const char* h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

TEST(EnipCodec, GoldenRequestFrames)
{
    // RegisterSession, as every EtherNet/IP originator opens a session.
    Header h;
    h.command = RegisterSession;
    // Eight different bytes make the order visible: the lowest, 01, goes out first.
    h.context = 0x0807060504030201ull;
    EXPECT_EQ(encode_frame(h, register_session_data()).toHex(' '),
              hex("65 00 04 00 00000000 00000000 0102030405060708 00000000 0100 0000").toHex(' '));

    // Read Tag "Counter", one element: symbolic segment padded to a word.
    QByteArray path;
    ASSERT_FALSE(symbolic_path(QStringLiteral("Counter"), &path));
    QByteArray count;
    put_u16(count, 1);
    // The path is 91, the length 07, seven characters and one pad byte. Those ten bytes are
    // counted in words, hence the 05 after the service code.
    EXPECT_EQ(encode_request(ReadTag, path, count).toHex(' '),
              hex("4c 05 91 07 436f756e746572 00 0100").toHex(' '));

    // Members and indexes: Prog:Main.Arr[3,300].X
    ASSERT_FALSE(symbolic_path(QStringLiteral("Program:Main.Arr[3,300].X"), &path));
    // The size of an index picks its segment: 3 fits in a byte (28 03), while 300 is 0x012C and
    // takes the padded 16-bit form (29 00 2c01). The twelve characters of Program:Main need no
    // pad.
    EXPECT_EQ(path.toHex(' '), hex("91 0c 50726f6772616d3a4d61696e 91 03 417272 00 28 03 29 00 2c01 91 01 58 00").toHex(' '));
    ASSERT_FALSE(symbolic_path(QStringLiteral("A[70000]"), &path));
    EXPECT_EQ(path.toHex(' '), hex("91 01 41 00 2a 00 70110100").toHex(' '));

    // Unconnected Send of that request to the processor in slot 0.
    const QByteArray req = encode_request(ReadTag, hex("91 01 41 00"), count);
    // 0800 is the length of the embedded request, eight bytes. As that is even, no pad comes
    // before the route size of one word.
    EXPECT_EQ(encode_unconnected_send(req, backplane_port_segment(0)).toHex(' '),
              hex("0a 05 0800 4c02910141000100 01 00 0100").toHex(' '));

    // Connection Manager path and the Message Router path.
    EXPECT_EQ(logical_path(0x06, 1).toHex(' '), hex("20 06 24 01").toHex(' '));
    EXPECT_EQ(logical_path(0x02, 0x1234).toHex(' '), hex("20 02 25 00 3412").toHex(' '));
}

TEST(EnipCodec, RepliesAndTheirStatus)
{
    Reply r;
    ASSERT_FALSE(decode_reply(hex("cc 00 00 00 c400 2a000000"), &r));
    EXPECT_EQ(r.service, 0xCC);
    EXPECT_EQ(r.general_status, 0);
    TagData d;
    ASSERT_FALSE(decode_read_data(r.data, &d));
    EXPECT_EQ(d.type, TypeDint);
    EXPECT_EQ(get_u32(d.bytes.data()), 42u);

    // General status 0x05 with one extended status word.
    ASSERT_FALSE(decode_reply(hex("cc 00 05 01 0000"), &r));
    EXPECT_EQ(status_text(r.general_status, r.extended_status), "Path destination unknown (extended status 0x0000)");
    EXPECT_EQ(status_text(0), "Success");
    EXPECT_EQ(status_text(1, {0x0100}), "Connection failure");
    EXPECT_EQ(status_text(7), "Connection lost");

    // A structure: type 0x02A0 and its handle before the bytes.
    ASSERT_FALSE(decode_read_data(hex("a002 ce0f 03000000 414243"), &d));
    EXPECT_EQ(d.type, TypeStruct);
    EXPECT_EQ(d.handle, kStringHandle);
    EXPECT_EQ(d.bytes, hex("03000000 414243"));
    // The request's service code goes in and encode_reply sets the reply bit, turning 4c into cc.
    // decode_reply leaves that bit in place, as the 0xCC above shows.
    EXPECT_EQ(encode_reply(Reply{ReadTag, 0, {}, encode_read_data(d)}), hex("cc 00 00 00 a002 ce0f 03000000 414243"));
}

TEST(EnipCodec, CountsAreBoundedByTheBytesLeft)
{
    Reply r;
    Header h;
    std::vector<CpfItem> items;
    std::vector<QByteArray> parts;
    UnconnectedSendData us;
    ForwardOpenReply fo;
    TagData d;
    struct Case {
        const char* what;
        bool failed;
    };
    // The decoders run while this array is built and share their outputs, so just the error
    // counts. The third case, for example, announces three extended status words and carries one.
    const Case cases[] = {
        {"short header", bool(decode_header(hex("6f00 0000"), &h))},
        {"reply without reply bit", bool(decode_reply(hex("4c 00 00 00"), &r))},
        {"extended status past end", bool(decode_reply(hex("cc 00 05 03 0000"), &r))},
        {"cpf item past end", bool(decode_cpf(hex("0100 b200 0800 cc00"), &items))},
        {"cpf count past end", bool(decode_cpf(hex("0200 0000 0000"), &items))},
        {"msp offsets past end", bool(decode_multiple_data(hex("0500 0600"), &parts))},
        {"msp offset outside", bool(decode_multiple_data(hex("0200 0600 ff00 cc000000"), &parts))},
        {"msp offsets out of order", bool(decode_multiple_data(hex("0200 0a00 0600 cc000000 cc000000"), &parts))},
        {"unconnected send past end", bool(decode_unconnected_send(hex("0a05 ff00 4c"), &us))},
        {"short forward open reply", bool(decode_forward_open_reply(hex("01020304"), &fo))},
        {"structure without handle", bool(decode_read_data(hex("a002"), &d))},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.failed) << c.what;

    QByteArray path;
    // 4294967296 is 2^32, one more than a 32-bit index can hold.
    for (const char* bad : {"", "A..B", "A[x]", "A[1", "A]", "A[1]B", "A[4294967296]"})
        EXPECT_TRUE(bool(symbolic_path(QString::fromLatin1(bad), &path))) << bad;
}

TEST(EnipCodec, RoundTripsOfTheServerSide)
{
    const std::vector<QByteArray> reqs = {hex("4c0291014100 0100"), hex("4c0291014200 0100")};
    std::vector<QByteArray> back;
    ASSERT_FALSE(decode_multiple_data(encode_multiple_data(reqs), &back));
    EXPECT_EQ(back, reqs);
    // Offsets count from the start of the count field: 2 + 2 * 2 = 6 for the first request, and 6
    // + 8 = 14 (0e) for the second.
    EXPECT_EQ(encode_multiple_data(reqs).left(6), hex("0200 0600 0e00"));

    ForwardOpenParams p;
    p.to_connection_id = 0x11223344;
    p.serial = 7;
    p.vendor = 0x1337;
    p.originator_serial = 99;
    p.connection_size = 504;
    p.path = backplane_port_segment(0) + logical_path(0x02, 1);
    ForwardOpenParams q;
    ASSERT_FALSE(decode_forward_open_data(encode_forward_open_data(p), &q));
    EXPECT_EQ(q.to_connection_id, p.to_connection_id);
    EXPECT_EQ(q.serial, 7);
    EXPECT_EQ(q.connection_size, 504);
    EXPECT_EQ(q.path, p.path);

    // These bytes are 1.5 as a little-endian 32-bit float.
    TagData w{TypeReal, 0, hex("0000c03f")};
    TagData w2;
    std::uint16_t n = 0;
    ASSERT_FALSE(decode_write_data(encode_write_data(w, 1), &w2, &n));
    EXPECT_EQ(encode_write_data(w, 1), hex("ca00 0100 0000c03f"));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(w2.bytes, w.bytes);
}

}  // namespace
