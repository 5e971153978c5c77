/*
 * Checks the raw TCP driver in three layers: the grammar of tag addresses, the byte codec, and the
 * driver talking to a peer on loopback. An address names a kind, an offset, a length, a type and
 * an optional bit; the driver turns polled addresses into one read over their common span and cuts
 * the values out of the payload. The peer holds the device's bytes and records the requests, so
 * tests compare frames as hex text as well as delivered values. Writes are judged after
 * wait_writes_done, because write_tag returns before the device has acknowledged. The last tests
 * cover time-outs, refused connections and disconnecting in the middle of a delivery.
 */
#include "comms/kit/driver_error.h"
#include "comms/raw/raw_tcp_codec.h"
#include "comms/raw/raw_tcp_driver.h"
#include "heard.h"
#include "support/held_subscriber.h"
#include "support/raw_tcp_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace hmi;
using namespace hmi::comms;
using namespace hmi::comms::raw;
using hmi::test::Heard;
using hmi::test::RawTcpPeer;

std::string s(const QString& t)
{
    return t.toStdString();
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The timeout is in seconds. A failed connect is reported without ending the test, so the driver
// is returned in either case.
std::shared_ptr<RawTcpDriver> connected(const RawTcpPeer& peer, Value timeout = Value(2.0))
{
    auto d = std::make_shared<RawTcpDriver>();
    Settings settings;
    settings.set(QStringLiteral("host"), Value("127.0.0.1"));
    settings.set(QStringLiteral("port"), Value(int(peer.port())));
    settings.set(QStringLiteral("timeout"), timeout);
    EXPECT_TRUE(d->connect(settings)) << s(d->last_error());
    return d;
}

TEST(RawTcpAddress, GrammarTable)
{
    // Lower case is accepted, and kind and type come out in upper case. The bit stays unset when
    // the address has no fifth field.
    const RawTcpAddress a = parse_raw_tcp_tag(QStringLiteral("pb:4:1:bool:3"));
    EXPECT_EQ(s(a.kind), "PB");
    EXPECT_EQ(a.offset, 4);
    EXPECT_EQ(a.length, 1);
    EXPECT_EQ(s(a.dtype), "BOOL");
    ASSERT_TRUE(a.bit);
    EXPECT_EQ(*a.bit, 3);
    EXPECT_FALSE(parse_raw_tcp_tag(QStringLiteral("CB:0:4:REAL")).bit);
    // In turn: no type, an empty bit field, a space inside, an unknown kind, a negative offset, a
    // leading space and one field too many. Spaces are not trimmed.
    for (const char* bad : {"PB:0:4", "PB:0:4:REAL:", "PB: 0:4:REAL", "XB:0:4:REAL", "PB:-1:4:REAL", " PB:0:4:REAL",
                            "PB:0:4:REAL:1:2"}) {
        try {
            parse_raw_tcp_tag(QString::fromLatin1(bad));
            ADD_FAILURE() << bad << " parsed";
        } catch (const DriverFailure& e) {
            EXPECT_EQ(e.kind(), DriverErrorKind::BadAddress);
            // The message quotes the address exactly as it was given.
            EXPECT_EQ(std::string(e.what()), std::string("Invalid RawTCP tag format: ") + bad);
        }
    }
}

TEST(RawTcpCodec, DecodeAndEncodeByType)
{
    // Numbers are big-endian and signed, so fffe is -2.
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("INT"), hex("fffe"), {}), Value(-2));
    // Surplus bytes are ignored: the first four, 00010000, give 65536 and the 99 is not looked at.
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("DINT"), hex("0001000099"), {}), Value(65536));
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("SINT"), hex("80"), {}), Value(-128));
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("REAL"), hex("3fc00000"), {}), Value(1.5));
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("LREAL"), hex("4004000000000000"), {}), Value(2.5));
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("BOOL"), hex("08"), 3), Value(true));
    // A bit number past the byte reads as false even though all eight bits are set.
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("BOOL"), hex("ff"), 9), Value(false));
    // BOOL and STRING accept an empty payload, whereas a DINT with too few bytes throws, as
    // checked below.
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("BOOL"), QByteArray(), {}), Value(false));
    // Text ends at the first zero byte, so the ff after it does not matter.
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("STRING"), hex("414200ff"), {}), Value("AB"));
    EXPECT_EQ(raw_tcp_decode(QStringLiteral("STRING"), QByteArray(), {}), Value(""));
    // A type without a decoder gives null and no exception.
    EXPECT_TRUE(raw_tcp_decode(QStringLiteral("DATE_TIME"), hex("01020304"), {}).is_null());
    EXPECT_THROW(raw_tcp_decode(QStringLiteral("DINT"), hex("0001"), {}), DriverFailure);

    // The type decides how many bytes are written, not the length in the address: an INT with
    // length 4 still gives two.
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("INT"), 4, Value(5), {}, {}), hex("0005"));
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("INT"), 2, Value(true), {}, {}), hex("0001"));
    // 32767 is the largest INT. Values that do not fit are refused, not wrapped, and a fraction
    // for a DINT is refused, not cut off.
    EXPECT_THROW(raw_tcp_encode(QStringLiteral("INT"), 4, Value(32768), {}, {}), DriverFailure);
    EXPECT_THROW(raw_tcp_encode(QStringLiteral("DINT"), 4, Value(1.5), {}, {}), DriverFailure);
    // 1e39 is finite but beyond a 32-bit float, so it is refused; an infinity that was asked for
    // is encoded as such.
    EXPECT_THROW(raw_tcp_encode(QStringLiteral("REAL"), 4, Value(1e39), {}, {}), DriverFailure);
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("REAL"), 4, Value(INFINITY), {}, {}), hex("7f800000"));
    // Text fills the address length exactly: short text is padded with zeros and long text is cut
    // to 8 bytes.
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("STRING"), 8, Value("AB"), {}, {}), hex("4142000000000000"));
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("STRING"), 8, Value("ABCDEFGHIJ"), {}, {}), QByteArray("ABCDEFGH"));
    // A type without an encoder writes zeros over the address length, whatever the value.
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("DATE_TIME"), 4, Value(7), {}, {}), hex("00000000"));
    // The last argument is the byte as it stands on the device. Setting bit 3 turns 81 into 89 and
    // clearing it turns 89 back into 81, with the other bits kept.
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("BOOL"), 1, Value(true), 3, hex("81")), hex("89"));
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("BOOL"), 1, Value(false), 3, hex("89")), hex("81"));
    // Clearing a bit past the byte changes nothing, but setting one throws.
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("BOOL"), 1, Value(false), 9, hex("89")), hex("89"));
    EXPECT_THROW(raw_tcp_encode(QStringLiteral("BOOL"), 1, Value(true), 9, hex("89")), DriverFailure);
    // Without a bit number the whole byte is written, and a non-empty text counts as true.
    EXPECT_EQ(raw_tcp_encode(QStringLiteral("BOOL"), 1, Value("x"), {}, {}), hex("01"));

    // The frame is 52, then offset and length in two bytes each, big-endian. Larger numbers must
    // throw: cut to 16 bits, offset 65536 would read from 0 and length 65539 would ask for 3
    // bytes.
    EXPECT_EQ(raw_tcp_read_request(2, 12), hex("520002000c"));
    EXPECT_THROW(raw_tcp_read_request(65536, 1), DriverFailure);
    EXPECT_THROW(raw_tcp_read_request(0, 65539), DriverFailure);
}

TEST(RawTcpDriver, OneSpanPerCycleAndValuesFromIt)
{
    RawTcpPeer peer;
    peer.set_bytes(2, hex("0007"));
    peer.set_bytes(10, hex("00010002"));
    auto d = connected(peer);
    Heard heard;
    const QString dint = QStringLiteral("PB:10:4:DINT"), i = QStringLiteral("PB:2:2:INT");
    heard.listen(*d, {dint, i});
    // The INT covers bytes 2 to 3 and the DINT 10 to 13, so one request from offset 2 with length
    // 12 serves both. The address that does not parse is left out, and the poll records no error
    // for it.
    d->start_polling({dint, i, QStringLiteral("junk")}, 20);
    ASSERT_TRUE(heard.wait(dint, 2));
    d->stop_polling();
    EXPECT_EQ(heard.of(i).front(), Value(7));
    // The DINT starts at byte 8 of the payload; 00010002 is 65538.
    EXPECT_EQ(heard.of(dint).front(), Value(65538));
    for (const QByteArray& r : peer.requests())
        EXPECT_EQ(r.toHex().toStdString(), "520002000c");
    EXPECT_TRUE(d->has_answered());
    EXPECT_TRUE(d->last_error().isEmpty()) << s(d->last_error());
    d->disconnect();
}

TEST(RawTcpDriver, ShortAnswerDeliversEarlierAddressesThenFailsTheCycle)
{
    RawTcpPeer peer;
    peer.set_bytes(0, hex("0105"));
    // The tags span 8 bytes, but the answer carries just 2. The BOOL at 4 then has no bytes and
    // decodes as false, while the INT at 6 throws and fails the cycle after the two earlier values
    // have been delivered.
    peer.set_read_limit(2);
    auto d = connected(peer);
    Heard heard;
    const QStringList tags{QStringLiteral("PB:0:1:BOOL"), QStringLiteral("PB:4:1:BOOL"), QStringLiteral("PB:6:2:INT")};
    heard.listen(*d, tags);
    d->start_polling(tags, 20);
    ASSERT_TRUE(heard.wait(tags[1], 1));
    ASSERT_TRUE(test::wait_until([&] { return d->consecutive_failed_cycles() >= 1; }, hmi::test::HANG_GUARD));
    d->stop_polling();
    EXPECT_EQ(heard.of(tags[0]).front(), Value(true));
    EXPECT_EQ(heard.of(tags[1]).front(), Value(false));  // beyond the payload
    EXPECT_TRUE(heard.of(tags[2]).empty());
    EXPECT_TRUE(d->last_error().startsWith(u"poll: ")) << s(d->last_error());
    // No cycle ran to its end, so the driver does not count as having answered, despite the values
    // handed out.
    EXPECT_FALSE(d->has_answered());
    d->disconnect();
}

TEST(RawTcpDriver, AddressTooShortForItsTypeIsNamedOnceAndTheOthersGoOn)
{
    RawTcpPeer peer;
    peer.set_bytes(4, hex("0009"));
    auto d = connected(peer);
    Heard heard;
    const QString good = QStringLiteral("PB:4:2:INT");
    heard.listen(*d, {good});
    // A DINT needs 4 bytes and this address gives 2. It is left out of the span, so the request
    // starts at 4, not at 0.
    d->start_polling({QStringLiteral("PB:0:2:DINT"), good}, 20);
    ASSERT_TRUE(heard.wait(good, 3));
    d->stop_polling();
    EXPECT_EQ(heard.of(good).front(), Value(9));
    EXPECT_TRUE(d->last_error().contains(u"PB:0:2:DINT")) << s(d->last_error());
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::BadAddress);
    EXPECT_EQ(peer.requests().front().toHex().toStdString(), "5200040002");
    // An unusable address is recorded as an error but does not make the cycle fail.
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);
    d->disconnect();
}

TEST(RawTcpDriver, CbAddressesAreReadOnceAtEachStart)
{
    RawTcpPeer peer;
    peer.set_bytes(0, hex("002a"));
    auto d = connected(peer);
    Heard heard;
    const QString cb = QStringLiteral("CB:0:2:INT");
    heard.listen(*d, {cb});
    d->start_polling({cb}, 20);
    ASSERT_TRUE(heard.wait(cb, 1));
    d->stop_polling();
    d->start_polling({cb}, 20);
    // The second value can come only from the second start, as one start reads a CB address a
    // single time. Two requests in all confirm that no cycle repeated the read.
    ASSERT_TRUE(heard.wait(cb, 2));
    d->disconnect();
    EXPECT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(heard.of(cb).back(), Value(42));
    EXPECT_FALSE(d->has_answered());
    EXPECT_TRUE(d->is_connected());
}

TEST(RawTcpDriver, WriteFramesByteExact)
{
    RawTcpPeer peer;
    peer.set_bytes(4, hex("81"));
    auto d = connected(peer);
    // Writing one bit takes a read first: the peer's 81 is fetched, bit 3 is set, and 89 is
    // written back.
    EXPECT_TRUE(d->write_tag(QStringLiteral("CB:4:1:BOOL:3"), Value(true)).taken());
    // Without a bit number there is no read; the byte is simply written as 01.
    EXPECT_TRUE(d->write_tag(QStringLiteral("PB:6:1:BOOL"), Value(true)).taken());
    EXPECT_TRUE(d->write_tag(QStringLiteral("CB:0:4:INT"), Value(5)).taken());
    ASSERT_TRUE(d->wait_writes_done(5000));
    std::vector<std::string> frames;
    for (const QByteArray& r : peer.requests())
        frames.push_back(r.toHex().toStdString());
    // A write frame is 57, offset, length and data. The last one carries length 2 although its
    // address says 4, since an INT has two bytes.
    EXPECT_EQ(frames, (std::vector<std::string>{"5200040001", "570004000189", "570006000101", "57000000020005"}));
    EXPECT_EQ(peer.bytes(4, 1), hex("89"));
    EXPECT_TRUE(d->last_error().isEmpty()) << s(d->last_error());

    // The record is emptied so that the check below can show that the refused writes sent nothing.
    peer.clear_requests();
    const WriteAck ack = d->write_tag(QStringLiteral("CB:0:4:INT"), Value(32768));
    EXPECT_EQ(ack.kind, WriteAck::Kind::Refused);
    EXPECT_TRUE(d->last_error().startsWith(u"write CB:0:4:INT: ")) << s(d->last_error());
    EXPECT_EQ(d->write_tag(QStringLiteral("CB:0:4"), Value(1)).kind, WriteAck::Kind::Refused);
    EXPECT_EQ(s(d->last_error()), "write CB:0:4: Invalid RawTCP tag format: CB:0:4");
    ASSERT_TRUE(d->wait_writes_done(5000));
    EXPECT_TRUE(peer.requests().empty());
    d->disconnect();
    EXPECT_EQ(d->write_tag(QStringLiteral("CB:0:4:INT"), Value(1)).kind, WriteAck::Kind::NotConnected);
}

TEST(RawTcpDriver, WriteRefusedByTheDeviceIsRecorded)
{
    RawTcpPeer peer;
    // A zero acknowledgement byte is the device's refusal. It arrives after the write was taken,
    // so it is found in last_error.
    peer.set_write_ack('\x00');
    auto d = connected(peer);
    EXPECT_TRUE(d->write_tag(QStringLiteral("CB:0:2:INT"), Value(3)).taken());
    ASSERT_TRUE(d->wait_writes_done(5000));
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::Refused);
    EXPECT_TRUE(d->last_error().startsWith(u"write CB:0:2:INT: ")) << s(d->last_error());
    d->disconnect();
}

TEST(RawTcpDriver, TimeOutDropsTheConnectionSoALateAnswerIsNeverTaken)
{
    RawTcpPeer peer;
    peer.set_bytes(0, hex("0102"));
    auto d = connected(peer, Value(0.2));
    // The first request gets no answer; the second is served, on a new connection that the read
    // opens by itself.
    peer.swallow_requests(1);
    EXPECT_TRUE(d->read_tag(QStringLiteral("PB:0:2:INT")).is_null());
    EXPECT_EQ(s(d->last_error()), "read PB:0:2:INT: no response within 0.2s");
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::Timeout);
    EXPECT_EQ(d->read_tag(QStringLiteral("PB:0:2:INT")), Value(258));
    EXPECT_EQ(peer.connections(), 2);
    d->disconnect();
    // After disconnect a read does not reconnect, unlike after a time-out.
    EXPECT_TRUE(d->read_tag(QStringLiteral("PB:0:2:INT")).is_null());
}

TEST(RawTcpDriver, RefusedConnectIsRecorded)
{
    std::uint16_t port = 0;
    {
        // The peer is there only to obtain a port number, and is gone before the driver connects.
        RawTcpPeer gone;
        port = gone.port();
    }
    auto d = std::make_shared<RawTcpDriver>();
    Settings settings;
    settings.set(QStringLiteral("port"), Value(int(port)));
    EXPECT_FALSE(d->connect(settings));
    EXPECT_TRUE(d->last_error().startsWith(u"connect: ")) << s(d->last_error());
    EXPECT_TRUE(d->read_tag(QStringLiteral("PB:0:2:INT")).is_null());
}

// The poll thread is not joined: a cycle being handed out must not reach a
// subscriber once disconnect has returned, as the owner frees them then.
TEST(RawTcpDriver, NothingIsHandedOutOnceDisconnectHasReturned)
{
    RawTcpPeer peer;
    peer.set_bytes(2, hex("0007"));
    peer.set_bytes(10, hex("00010002"));
    auto d = connected(peer);
    test::HeldSubscriber probe;
    const QString dint = QStringLiteral("PB:10:4:DINT"), i = QStringLiteral("PB:2:2:INT");
    // The holder blocks on the first address, so the value for the second is still due in the same
    // cycle when disconnect is called.
    d->subscribe(dint, probe.holder());
    d->subscribe(i, probe.counter());
    d->set_connection_status_callback(probe.status_counter());
    probe.arm();
    d->start_polling({dint, i}, 20);
    ASSERT_TRUE(probe.wait_held());
    // Must be zero: a delivery after disconnect would call into a subscriber that its owner may
    // have freed.
    EXPECT_EQ(probe.disconnect_while_held(*d), 0);
}

}  // namespace
