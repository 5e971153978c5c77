/*
 * Runs a LogixClient over loopback TCP against a LogixPeer that plays the controller, and checks
 * both ends: the values and statuses the client returns, and the packets, sessions and writes the
 * peer logged. The fixture starts and fills a new peer for each test, and a test then sets its
 * faults or limits on the peer before the client acts. Failures come in two forms: a refusal by
 * the controller is a status text, while a lost link, a timeout or an unusable value is a
 * DriverFailure. The last session test turns the peer's recorded frames into a capture file with
 * pcap_of and has tshark dissect it.
 */
#include "comms/logix/logix_client.h"

#include "support/logix_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>

namespace {

using namespace hmi::comms;
using namespace hmi::comms::logix;
using hmi::Value;
using hmi::test::LogixPeer;

// A capture file (raw IPv4 link type) of the frames as one TCP connection
// between 127.0.0.1:50000 (the client) and 127.0.0.2:44818.
QByteArray pcap_of(const std::vector<std::pair<bool, QByteArray>>& frames)
{
    // The capture file's own headers are written little-endian and the IP and TCP headers
    // big-endian, hence the two sets of helpers.
    QByteArray out;
    auto u16be = [](QByteArray& b, std::uint16_t v) {
        b.append(char(v >> 8));
        b.append(char(v & 0xFF));
    };
    auto u32be = [&](QByteArray& b, std::uint32_t v) {
        u16be(b, std::uint16_t(v >> 16));
        u16be(b, std::uint16_t(v & 0xFFFF));
    };
    auto u32le = [](QByteArray& b, std::uint32_t v) { enip::put_u32(b, v); };
    // The magic number's byte order tells the reader that the remaining file headers are
    // little-endian too. Version 2.4, two unused words, the longest frame kept and the link type
    // follow.
    u32le(out, 0xA1B2C3D4u);
    enip::put_u16(out, 2);
    enip::put_u16(out, 4);
    u32le(out, 0);
    u32le(out, 0);
    u32le(out, 65535);
    u32le(out, 101);  // raw IP
    // Next sequence number of each direction, index 0 for the client. The starting values are
    // arbitrary, but each must advance by exactly the bytes sent, or the dissector sees gaps and
    // cannot join messages that span frames.
    std::uint32_t seq[2] = {1000, 5000};
    std::uint32_t t = 0;
    for (const auto& [from_client, data] : frames) {
        QByteArray ip;
        ip.append('\x45');
        ip.append('\0');
        // Total length: 20 bytes of IP header, 20 of TCP header and the data. The field has 16
        // bits, so a frame may carry at most 65495 bytes.
        u16be(ip, std::uint16_t(40 + data.size()));
        u16be(ip, 0);
        u16be(ip, 0x4000);
        ip.append('\x40');
        ip.append('\x06');
        // The checksum field has to be zero while the sum below is taken; it is filled in
        // afterwards.
        u16be(ip, 0);
        const std::uint32_t a = 0x7F000001, b = 0x7F000002;
        u32be(ip, from_client ? a : b);
        u32be(ip, from_client ? b : a);
        // IPv4 header checksum: the ten 16-bit words are added, carries are folded back in and the
        // result is inverted. With no data the words add up to 0x1C331, which folds to 0xC332 and
        // inverts to 0x3CCD.
        std::uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += (std::uint8_t(ip[i]) << 8) | std::uint8_t(ip[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        ip[10] = char(~sum >> 8);
        ip[11] = char(~sum & 0xFF);
        u16be(ip, from_client ? 50000 : 44818);
        u16be(ip, from_client ? 44818 : 50000);
        u32be(ip, seq[from_client ? 0 : 1]);
        // The acknowledgement is the other direction's next sequence number, as if all it sent so
        // far had arrived.
        u32be(ip, seq[from_client ? 1 : 0]);
        // Header length in the upper four bits: 5 words of 4 bytes, so no TCP options.
        ip.append('\x50');
        ip.append('\x18');  // PSH, ACK
        u16be(ip, 65535);
        u16be(ip, 0);
        u16be(ip, 0);
        ip.append(data);
        // Advanced only after the header is written, since the header carries the number of the
        // frame's first byte.
        seq[from_client ? 0 : 1] += std::uint32_t(data.size());
        // Record header: one second per frame keeps the times rising, and equal captured and
        // original lengths mark the frame as complete.
        u32le(out, ++t);
        u32le(out, 0);
        u32le(out, std::uint32_t(ip.size()));
        u32le(out, std::uint32_t(ip.size()));
        out.append(ip);
    }
    return out;
}

class LogixClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        // A fatal failure here makes gtest skip the test body, so no test runs against a peer that
        // did not start.
        ASSERT_TRUE(peer.start(&why)) << why.toStdString();
        peer.set_dint("Counter", 42);
        peer.set_real("Speed", 1.5f);
        peer.set_bool("Run", true);
        peer.set_string("Label", "Line 1");
        peer.set_raw("Recipe.Name", QByteArray("AB\0\0", 4));
        peer.set_dint("Arr[3]", 7);
        for (int i = 0; i < 120; ++i)
            peer.set_dint(QStringLiteral("T%1").arg(i), i);
    }

    LogixClient::Options options(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000))
    {
        LogixClient::Options o;
        o.host = QStringLiteral("127.0.0.1");
        // The port is known only once the peer has started, so options() belongs after SetUp.
        o.port = peer.port();
        o.timeout = timeout;
        return o;
    }

    // gtest builds a new fixture for each test, so logs, counters and injected faults do not carry
    // over.
    LogixPeer peer;
};

TEST_F(LogixClientTest, ReadsWritesAndBatchesWithinTheConnectionSize)
{
    LogixClient c(options());
    ASSERT_EQ(c.open(), "Success");
    // Replies come in the order of the request. The unknown tag fails in its own status and the
    // six others still deliver their values.
    const std::vector<TagReply> r = c.read(QStringList{"Counter", "Speed", "Run", "Label", "Recipe.Name", "Arr[3]", "Nope"});
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].value, Value(42));
    EXPECT_EQ(r[1].value, Value(1.5));
    EXPECT_EQ(r[2].value, Value(true));
    EXPECT_EQ(r[3].value, Value("Line 1"));
    EXPECT_TRUE(r[4].is_raw);
    EXPECT_EQ(r[4].raw, QByteArray("AB\0\0", 4));
    EXPECT_EQ(r[5].value, Value(7));
    EXPECT_EQ(r[6].status, "Path destination unknown (extended status 0x0000)");
    EXPECT_EQ(peer.reads().size(), 1u);  // one packet

    // The Large Forward Open's 4000 bytes take 120 tags in one packet; 1,000
    // need several, each within the connection.
    EXPECT_EQ(peer.forward_open_sizes(), std::vector<int>{4000});
    EXPECT_EQ(c.connection_size(), 4000);
    // Empties the log so that the count below covers this read alone.
    peer.clear_log();
    QStringList many;
    for (int i = 0; i < 120; ++i)
        many << QStringLiteral("T%1").arg(i);
    std::vector<TagReply> m = c.read(many);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(m[std::size_t(i)].value, Value(i)) << i;
    EXPECT_EQ(peer.reads().size(), 1u);
    for (int i = 120; i < 1000; ++i) {
        peer.set_dint(QStringLiteral("T%1").arg(i), i);
        many << QStringLiteral("T%1").arg(i);
    }
    peer.clear_log();
    m = c.read(many);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(m[std::size_t(i)].value, Value(i)) << i;
    // The bounds work together: several packets, none above 4000 bytes, yet few enough and large
    // enough to show that they are filled and not merely split.
    EXPECT_GT(peer.reads().size(), 3u);
    EXPECT_LT(peer.reads().size(), 12u);
    EXPECT_LE(peer.largest_connected_data(), 4000);
    EXPECT_GT(peer.largest_connected_data(), 3000);

    EXPECT_EQ(c.write("Counter", Value(-5)), "Success");
    EXPECT_EQ(c.write("Label", Value("ok")), "Success");
    EXPECT_EQ(c.read(QStringLiteral("Counter")).value, Value(-5));
    EXPECT_EQ(c.read(QStringLiteral("Label")).value, Value("ok"));
    EXPECT_EQ(c.write("Nope", Value(1)), "Path destination unknown (extended status 0x0000)");
    // A text cannot be encoded as a REAL, so this throws, unlike the unknown tag above, whose
    // refusal comes back as a status.
    EXPECT_THROW(c.write("Speed", Value("fast")), DriverFailure);
}

TEST_F(LogixClientTest, AControllerRefusingTheLargeForwardOpenGetsPacketsOf500Bytes)
{
    // Set before open(), which settles the connection size.
    peer.set_refuse_large_forward_open(true);
    LogixClient c(options());
    ASSERT_EQ(c.open(), "Success");
    EXPECT_EQ(peer.forward_open_sizes(), std::vector<int>{500});
    EXPECT_EQ(c.connection_size(), 500);
    QStringList many;
    for (int i = 0; i < 120; ++i)
        many << QStringLiteral("T%1").arg(i);
    peer.clear_log();
    const std::vector<TagReply> m = c.read(many);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(m[std::size_t(i)].value, Value(i)) << i;
    EXPECT_GT(peer.reads().size(), 1u);
    EXPECT_LE(peer.largest_connected_data(), 500);
    // The packets are kept for the same list and the replies still checked.
    peer.set_dint("T7", -7);
    EXPECT_EQ(c.read(many)[7].value, Value(-7));
    // A tag whose type changes (now a STRING, a longer reply) is read whole
    // and the list packed again for its new size.
    for (int i = 0; i < 120; i += 3)
        peer.set_string(QStringLiteral("T%1").arg(i), "text");
    // The first round meets the longer replies with packets laid out for integers, the second uses
    // the new layout. T3 is now a text, while T4 is not a multiple of 3 and stays an integer.
    for (int round = 0; round < 2; ++round) {
        const std::vector<TagReply> again = c.read(many);
        EXPECT_EQ(again[3].value, Value("text"));
        EXPECT_EQ(again[4].value, Value(4));
    }
    EXPECT_LE(peer.largest_connected_data(), 500);
}

TEST_F(LogixClientTest, BitsOfAWordReadAsBooleansAndWriteTheirBitAlone)
{
    // Bits 5 and 31 are set; bit 31 is the sign bit of the DINT. The bytes 00 80 of Mid are 0x8000
    // in little-endian order, so its bit 15 is set.
    peer.set_dint("Status", 0x20 | std::int32_t(0x80000000u));
    peer.set("Small", enip::TagData{enip::TypeSint, 0, QByteArray(1, '\x01')});
    peer.set("Mid", enip::TagData{enip::TypeInt, 0, QByteArray("\x00\x80", 2)});
    LogixClient c(options());
    ASSERT_EQ(c.open(), "Success");
    const std::vector<TagReply> r =
        c.read(QStringList{"Status.5", "Status.4", "Status.31", "Small.0", "Mid.15", "Status.32", "Speed.1", "Counter"});
    EXPECT_EQ(r[0].value, Value(true));
    EXPECT_EQ(r[1].value, Value(false));
    EXPECT_EQ(r[2].value, Value(true));
    EXPECT_EQ(r[3].value, Value(true));
    EXPECT_EQ(r[4].value, Value(true));
    // A bit out of range or of a REAL fails only its own entry; Counter after them is still read.
    EXPECT_EQ(r[5].status, "bit 32 outside the tag's 32 bits");
    EXPECT_EQ(r[6].status, "bit 1 of a tag that is not an integer (type 0x00ca)");
    EXPECT_EQ(r[7].value, Value(42));
    // On the wire a bit is a read of its whole word, and three bits of Status are three reads, not
    // merged into one.
    EXPECT_EQ(peer.reads().back(), QStringList({"Status", "Status", "Status", "Small", "Mid", "Status", "Speed", "Counter"}));
    EXPECT_EQ(c.read(QStringLiteral("Small.3")).value, Value(false));

    // A write sets or clears its bit in one request; a bit the controller's
    // program set meanwhile stays set.
    peer.set_dint("Status", 0x20 | 0x08);
    // The word is now 0x28, changed at the peer without the client's knowledge. Writing back a
    // word kept from the earlier read would lose bit 3.
    const int before = peer.requests();
    EXPECT_EQ(c.write("Status.1", Value(true)), "Success");
    // One request only: a read followed by a write would count two and leave a gap in which the
    // program's change could be lost.
    EXPECT_EQ(peer.requests(), before + 1);
    // 0x28 with bit 1 set is 0x2A; clearing bit 5 below then leaves 0x0A. Small goes from 0x01 to
    // 0x81 by its bit 7.
    EXPECT_EQ(peer.get("Status").bytes, QByteArray("\x2A\x00\x00\x00", 4));
    EXPECT_EQ(c.write("Status.5", Value(0)), "Success");
    EXPECT_EQ(c.write("Mid.15", Value(false)), "Success");
    EXPECT_EQ(c.write("Small.7", Value(1)), "Success");
    EXPECT_EQ(peer.get("Status").bytes, QByteArray("\x0A\x00\x00\x00", 4));
    EXPECT_EQ(peer.get("Mid").bytes, QByteArray("\x00\x00", 2));
    EXPECT_EQ(peer.get("Small").bytes, QByteArray("\x81", 1));
    EXPECT_EQ(c.write("Status.40", Value(true)), "bit 40 outside the tag's 32 bits");
    EXPECT_EQ(c.write("Nope.1", Value(true)), "Path destination unknown (extended status 0x0000)");
    EXPECT_THROW(c.write("Status.2", Value("on")), DriverFailure);
    // Only the four accepted writes are logged; the bit out of range, the unknown tag and the text
    // value leave no entry.
    EXPECT_EQ(peer.writes(), QStringList({"Status", "Status", "Mid", "Small"}));
}

TEST_F(LogixClientTest, LongValuesAreReadInFragments)
{
    // The pattern repeats every 251 bytes, a prime, so a fragment lost, repeated or put at a wrong
    // offset is unlikely to line up with the expected bytes.
    QByteArray big;
    for (int i = 0; i < 10000; ++i)
        big.append(char(i % 251));
    peer.set_raw("Big", big);
    LogixClient c(options());
    ASSERT_EQ(c.open(), "Success");
    const TagReply r = c.read(QStringLiteral("Big"));
    EXPECT_TRUE(r.is_raw);
    EXPECT_EQ(r.raw, big);
    // Also from inside a packet.
    const std::vector<TagReply> b = c.read(QStringList{"Counter", "Big"});
    EXPECT_EQ(b[1].raw, big);
    // 10000 bytes need at least three replies on a connection of 4000, and Big is read twice.
    EXPECT_GE(peer.reads().size(), 6u);
}

TEST_F(LogixClientTest, EveryInjectedFaultFailsTheRequestAndTheNextOneRecovers)
{
    // Shorter than the 600 ms reply delay used below, so that delay is certain to time out.
    LogixClient c(options(std::chrono::milliseconds(300)));
    ASSERT_EQ(c.open(), "Success");

    // Replies in 3-byte pieces are put together.
    peer.set_chunk_bytes(3);
    EXPECT_EQ(c.read(QStringLiteral("Counter")).value, Value(42));
    peer.set_chunk_bytes(0);

    // A connection closed in the middle of a reply.
    peer.close_mid_next_reply();
    try {
        c.read(QStringLiteral("Counter"));
        ADD_FAILURE() << "no failure";
    } catch (const DriverFailure& e) {
        EXPECT_EQ(e.kind(), DriverErrorKind::TransportLost);
    }
    // Counted after the failure: the next read opens the new session by itself, without a call to
    // open().
    const int sessions = peer.sessions();
    EXPECT_EQ(c.read(QStringLiteral("Counter")).value, Value(42));
    EXPECT_EQ(peer.sessions(), sessions + 1);

    // A late reply times the request out; it is never taken for the next one.
    peer.set_reply_delay_ms(600);
    try {
        c.read(QStringLiteral("Counter"));
        ADD_FAILURE() << "no failure";
    } catch (const DriverFailure& e) {
        EXPECT_EQ(e.kind(), DriverErrorKind::Timeout);
    }
    peer.set_reply_delay_ms(0);
    // Reads another tag on purpose: a late Counter reply taken for this one would give 42 instead
    // of 1.5. The session count shows that the timeout also gave up the old connection.
    EXPECT_EQ(c.read(QStringLiteral("Speed")).value, Value(1.5));
    EXPECT_EQ(peer.sessions(), sessions + 2);

    // A tag error leaves the connection as it is.
    peer.set_tag_status("Counter", 0x0F);
    EXPECT_EQ(c.read(QStringLiteral("Counter")).status, "Privilege violation (extended status 0x0000)");
    EXPECT_EQ(peer.sessions(), sessions + 2);

    // Nothing listening.
    peer.stop();
    EXPECT_THROW(c.read(QStringLiteral("Speed")), DriverFailure);
}

TEST_F(LogixClientTest, ShutdownFromAnotherThreadWakesABlockedRequest)
{
    // The timeout is far longer than the wait below, and the error kind is checked too, so a
    // request that merely timed out cannot pass for one woken by shutdown().
    LogixClient c(options(std::chrono::milliseconds(60000)));
    ASSERT_EQ(c.open(), "Success");
    peer.drop_replies(1);
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        try {
            c.read(QStringLiteral("Counter"));
        } catch (const DriverFailure& e) {
            failed = e.kind() == DriverErrorKind::TransportLost;
        }
    });
    // Wait until the request is on the wire, then shut the link down.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const int before = peer.requests();
    while (peer.requests() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    c.shutdown();
    // Joined before the flag is read and before the client goes out of scope, as the thread uses
    // both.
    reader.join();
    EXPECT_TRUE(failed);
}

TEST_F(LogixClientTest, ACapturedSessionDissectsWithoutMalformedFrames)
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps)";
    // Larger than the 4000-byte connection, so the capture also holds a fragmented read.
    QByteArray big(5000, 'x');
    peer.set_raw("Big", big);
    // Switched on before the client opens, so that the dissector sees the session and connection
    // being set up and can interpret what follows.
    peer.set_recording(true);
    {
        LogixClient c(options());
        ASSERT_EQ(c.open(), "Success");
        c.read(QStringList{"Counter", "Speed", "Label", "Recipe.Name", "Nope", "Big"});
        EXPECT_EQ(c.write("Counter", Value(3)), "Success");
        EXPECT_EQ(c.write("Counter.4", Value(true)), "Success");  // Read-Modify-Write
        c.close();
    }
    const auto frames = peer.frames();
    ASSERT_GE(frames.size(), 10u);
    QTemporaryDir dir;
    QFile f(dir.filePath("session.pcap"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pcap_of(frames));
    // Closing flushes the buffered data, which tshark must find complete on disk.
    f.close();

    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());  // no user preferences
    p.setProcessEnvironment(env);
    // Prints one line per frame with tab-separated columns in the order of the -e options; -n
    // turns name resolution off.
    p.start(tshark, {"-n", "-r", f.fileName(), "-T", "fields", "-e", "frame.number", "-e", "_ws.col.Protocol",
                     "-e", "_ws.malformed", "-e", "_ws.expert.severity"});
    ASSERT_TRUE(p.waitForFinished(hmi::test::HANG_GUARD_MS));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(frames.size()));
    int cip = 0;
    for (const QString& line : lines) {
        const QStringList cols = line.split(u'\t');
        ASSERT_GE(cols.size(), 2) << line.toStdString();
        // value() yields an empty string for a column that is absent, where indexing would be out
        // of range.
        EXPECT_TRUE(cols.value(2).isEmpty()) << "malformed: " << line.toStdString();
        // Expert severities: 8388608 is an error.
        for (const QString& sev : cols.value(3).split(u',', Qt::SkipEmptyParts))
            EXPECT_LT(sev.toLongLong(), 8388608) << line.toStdString();
        // Adds one for each line of either protocol, so the final comparison fails if a single
        // frame was taken for plain TCP.
        cip += cols[1].contains(u"CIP") || cols[1].contains(u"ENIP");
    }
    EXPECT_EQ(cip, lines.size());
}

TEST_F(LogixClientTest, ProbeStatusAndStringConversions)
{
    peer.set_probe_status(0x01);
    LogixClient c(options());
    // The connection itself succeeds here, so the refused probe is returned as a status text and
    // not thrown.
    EXPECT_EQ(c.open(), "Connection failure");

    enip::TagData s{enip::TypeStruct, enip::kStringHandle, {}};
    QByteArray bytes;
    QString error;
    // The encoded string has a fixed size: "hi" also comes to 86 bytes, a 4-byte length and 82
    // characters, so 83 characters are one too many.
    EXPECT_FALSE(encode_tag_value(s, Value(QString(83, QLatin1Char('x'))), &bytes, &error));
    ASSERT_TRUE(encode_tag_value(s, Value("hi"), &bytes, &error));
    EXPECT_EQ(bytes.size(), 86);
    // A length beyond the buffer is cut to the buffer.
    s.bytes = QByteArray::fromHex("ff000000 41ff");
    // The length says 255 but two bytes follow: 0x41 is "A", and 0xFF is not valid UTF-8, so it
    // becomes the replacement character.
    EXPECT_EQ(decode_tag_value(s), Value(QString::fromUtf16(u"A\uFFFD")));
}

}  // namespace
