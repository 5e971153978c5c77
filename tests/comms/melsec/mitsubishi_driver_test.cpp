/*
 * Runs a MitsubishiDriver against a MelsecPeer on loopback and checks both ends: what the driver
 * returns or hands to subscribers, and which requests the peer recorded. Most tests seed the
 * peer's words or bits, get a linked driver from connected(), then read, write or poll. Polled
 * values arrive on another thread, so Heard collects them under its mutex and lets a test wait for
 * a count. Subscriptions are made before start_polling, because an unchanged value is handed on
 * only once and a late subscriber would miss it. For block planning, shapes() cuts the driver's
 * plan down to fields that can be compared with a table.
 */
#include "comms/melsec/mitsubishi_driver.h"
#include "core/error_log.h"
#include "support/held_subscriber.h"
#include "support/melsec_peer.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

using namespace hmi;
using namespace hmi::comms;
using hmi::test::MelsecPeer;
using melsec::McRequest;

const QString D = QStringLiteral("D");
const QString M = QStringLiteral("M");

std::string s(const QString& t)
{
    return t.toStdString();
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so only
// work in void functions. After a failed connect the caller still gets a driver, just an
// unconnected one.
std::shared_ptr<MitsubishiDriver> connected(const MelsecPeer& peer, const char* series = "iQ-R (3E)")
{
    auto d = std::make_shared<MitsubishiDriver>();
    Settings settings;
    settings.set(QStringLiteral("host"), Value("127.0.0.1"));
    settings.set(QStringLiteral("port"), Value(int(peer.port())));
    settings.set(QStringLiteral("series"), Value(series));
    EXPECT_TRUE(d->connect(settings)) << s(d->last_error());
    return d;
}

// Values handed to subscribers, per address, in order.
struct Heard {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<QString, std::vector<Value>> values;

    // The callbacks capture this, so the object has to live until deliveries have ended. A tag's
    // list in the map comes into being with its first delivery.
    void listen(BaseDriver& d, const QStringList& tags)
    {
        for (const QString& t : tags)
            d.subscribe(t, [this, t](const Value& v) {
                std::lock_guard lk(mutex);
                values[t].push_back(v);
                cv.notify_all();
            });
    }
    // Here n is the total heard for the tag since listen(), not the number still to come, so
    // values that arrived before the call count as well. Waiting for a second value therefore
    // means passing 2 even when the first was seen long ago. Returns false once ms has run out.
    bool wait(const QString& tag, std::size_t n, int ms = 5000)
    {
        std::unique_lock lk(mutex);
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return values[tag].size() >= n; });
    }
    // Returns a copy made under the lock, so a test can inspect the list while the poll thread may
    // still be appending to it.
    std::vector<Value> of(const QString& tag)
    {
        std::lock_guard lk(mutex);
        return values[tag];
    }
};

// The comparable part of one planned block. The start and size are in words for a word device and
// in points for a bit device, and members holds the tag texts in the block's order.
struct Shape {
    const char* device;
    bool is_bit;
    qint64 start;
    int size;
    QStringList members;
};

std::vector<Shape> shapes(const MitsubishiDriver::ReadPlan& plan)
{
    std::vector<Shape> out;
    for (const auto& b : plan.blocks) {
        QStringList members;
        for (const auto& m : b.members)
            members << m.first;
        out.push_back({nullptr, b.is_bit, b.start, b.size, members});
        // Points device at a string literal, which outlives the plan. An unexpected device becomes
        // "other", so the comparison fails with readable text.
        out.back().device = b.device == u"D" ? "D" : b.device == u"M" ? "M" : "other";
    }
    return out;
}

// The upper end is included only if a step lands on it: 0 to 448 by 32 ends at D448 (15 names),
// while 0 to 1023 by 32 ends at M992. The callers that need the exact last address append it
// themselves.
QStringList numbered(const char* device, int from, int to, int step)
{
    QStringList out;
    for (int i = from; i <= to; i += step)
        out << QStringLiteral("%1%2").arg(QLatin1StringView(device)).arg(i);
    return out;
}

// --- connecting -----------------------------------------------------------------

TEST(MitsubishiDriver, SeriesDecideTheXYNumberingAndUnknownOnesAreRefused)
{
    MelsecPeer peer;
    auto fx5 = connected(peer, "iQ-F / FX5 (3E)");
    EXPECT_TRUE(fx5->xy_octal());
    EXPECT_FALSE(fx5->read_tag(QStringLiteral("X17")).is_null());
    auto legacy = connected(peer, "iQ-R / iQ-F (3E)");
    EXPECT_FALSE(legacy->xy_octal());
    EXPECT_FALSE(legacy->read_tag(QStringLiteral("X17")).is_null());
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The same text X17 gives two addresses: octal 17 is 1*8+7 = 15, hexadecimal 17 is 1*16+7 =
    // 23. A wrong series would thus silently read another input.
    EXPECT_EQ(reqs[0].head, 15u);
    EXPECT_EQ(reqs[1].head, 23u);
    EXPECT_EQ(reqs[0].device_code, 0x9C);
    EXPECT_TRUE(reqs[0].is_bit());

    auto d = std::make_shared<MitsubishiDriver>();
    Settings bad;
    bad.set(QStringLiteral("host"), Value("127.0.0.1"));
    bad.set(QStringLiteral("port"), Value(int(peer.port())));
    bad.set(QStringLiteral("series"), Value("FX3U (1E)"));
    // Counted before the attempt, so the later comparison shows that an unknown series is turned
    // down before any connection is opened.
    const int before = peer.connections();
    EXPECT_FALSE(d->connect(bad));
    EXPECT_EQ(s(d->last_error()), "connect: PLC series 'FX3U (1E)' is not supported -- pick one of "
                                  "iQ-F / FX5 (3E), iQ-R (3E), Q / L (3E)");
    EXPECT_EQ(peer.connections(), before);
    EXPECT_EQ(MitsubishiDriver::LEGACY_SERIES().second, QStringLiteral("iQ-R (3E)"));
}

TEST(MitsubishiDriver, ConnectFailuresAndAPeerThatClosesAtOnce)
{
    auto d = std::make_shared<MitsubishiDriver>();
    std::uint16_t closed_port;
    {
        // The peer lives only inside this block. Its port number is kept, so the connect below
        // aims at a port whose listener has gone.
        MelsecPeer gone;
        closed_port = gone.port();
    }
    Settings settings;
    settings.set(QStringLiteral("host"), Value("127.0.0.1"));
    settings.set(QStringLiteral("port"), Value(int(closed_port)));
    EXPECT_FALSE(d->connect(settings));
    EXPECT_TRUE(d->last_error().startsWith(QStringLiteral("connect: "))) << s(d->last_error());
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::TransportLost);
    EXPECT_TRUE(d->read_tag(QStringLiteral("D100")).is_null());
    EXPECT_EQ(d->write_tag(QStringLiteral("D100"), Value(1)).kind, WriteAck::Kind::NotConnected);
    EXPECT_TRUE(d->read_tags({QStringLiteral("D100")}).empty());

    MelsecPeer peer;
    // The TCP connection itself succeeds, so connect() returns true without having heard an answer
    // from the PLC. The loss shows only at the first read, which is why the error text starts with
    // "read D100" and not "connect".
    peer.set_mode(MelsecPeer::Mode::AcceptThenClose);
    auto d2 = connected(peer);
    EXPECT_TRUE(d2->read_tag(QStringLiteral("D100")).is_null());
    EXPECT_TRUE(d2->last_error().startsWith(QStringLiteral("read D100: "))) << s(d2->last_error());
    EXPECT_EQ(d2->last_error_kind(), DriverErrorKind::TransportLost);
    d2->disconnect();
    // A second disconnect has to be harmless, as there is no connection left to close.
    d2->disconnect();
}

// --- single reads and writes --------------------------------------------------

TEST(MitsubishiDriver, ReadsValuesOfEveryKind)
{
    MelsecPeer peer;
    peer.set_word(D, 100, -1);
    peer.set_word(D, 101, 1);
    peer.set_word(D, 110, 0x0000);
    peer.set_word(D, 111, 0x3F80);
    peer.set_word(D, 120, -32768);
    peer.set_word(D, 130, 0x4241);
    peer.set_word(D, 131, 0x00E9);
    peer.set_bit(M, 5, true);
    auto d = connected(peer);
    // The lower register holds the low word: D100 is 0xFFFF and D101 is 1, so the value is 1*65536
    // + 65535 = 131071. Read alone as a signed word, D100 is -1.
    EXPECT_EQ(d->read_tag(QStringLiteral("D100:DINT")), Value(131071));
    EXPECT_EQ(d->read_tag(QStringLiteral("D100")), Value(-1));
    // D110 is again the low word, so the two registers form 0x3F800000, the IEEE single for 1.0.
    EXPECT_EQ(d->read_tag(QStringLiteral("D110:REAL")), Value(1.0));
    // The bit suffix is a hexadecimal digit, F being bit 15. The word -32768 is 0x8000, where only
    // that bit is set, so .F is true and .0 is false.
    EXPECT_EQ(d->read_tag(QStringLiteral("D120.F")), Value(true));
    EXPECT_EQ(d->read_tag(QStringLiteral("D120.0")), Value(false));
    // Each word holds two characters, low byte first: 0x4241 is "A" then "B". The byte 0xE9 on its
    // own is not valid UTF-8 and becomes U+FFFD, and the zero byte after it ends the text.
    EXPECT_EQ(d->read_tag(QStringLiteral("D130:STRING[4]")), Value(QString(QStringLiteral("AB") + QChar(0xFFFD))));
    EXPECT_EQ(d->read_tag(QStringLiteral("M5")), Value(true));

    EXPECT_TRUE(d->read_tag(QStringLiteral("Z0")).is_null());
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::BadAddress);
    EXPECT_TRUE(d->read_tag(QStringLiteral("Motor")).is_null());
    EXPECT_TRUE(d->last_error().startsWith(QStringLiteral("read Motor: 'Motor' is not a Mitsubishi device address")))
        << s(d->last_error());
}

TEST(MitsubishiDriver, WritesGoInOrderThroughTheWriter)
{
    MelsecPeer peer;
    peer.set_word(D, 100, 1);
    auto d = connected(peer);
    // A write to one bit of a word must leave the other bits as they were: 1 with bit 3 set is 9,
    // and 9 with bit 0 cleared is 8. Waiting for each result pins both steps, not just the final
    // word.
    EXPECT_TRUE(d->write_tag(QStringLiteral("D100.3"), Value(true)).taken());
    EXPECT_TRUE(peer.wait_for_word(D, 100, 0x0009, 5000));
    EXPECT_TRUE(d->write_tag(QStringLiteral("D100.0"), Value(false)).taken());
    EXPECT_TRUE(peer.wait_for_word(D, 100, 0x0008, 5000));

    EXPECT_TRUE(d->write_tag(QStringLiteral("D200:STRING[4]"), Value("ABCDEFG")).taken());
    EXPECT_TRUE(d->write_tag(QStringLiteral("D300:DINT"), Value(131071)).taken());
    EXPECT_TRUE(d->write_tag(QStringLiteral("M7"), Value(1)).taken());
    // A plain word also accepts the unsigned upper half of its range. The 16 bits of 40000 read
    // back as signed are 40000 - 65536 = -25536.
    EXPECT_TRUE(d->write_tag(QStringLiteral("D400"), Value(40000)).taken());
    EXPECT_TRUE(peer.wait_for_word(D, 400, -25536, 5000));  // the last write: all before it landed
    EXPECT_EQ(peer.word(D, 200), 0x4241);
    EXPECT_EQ(peer.word(D, 201), 0x4443);
    EXPECT_EQ(peer.word(D, 202), 0x0045);
    // 131071 is 0x0001FFFF, so the low word 0xFFFF (-1) goes to D300 and the high word 1 to D301,
    // the same order that reads use.
    EXPECT_EQ(peer.word(D, 300), -1);
    EXPECT_EQ(peer.word(D, 301), 1);
    EXPECT_TRUE(peer.bit(M, 7));

    // Refused at once, nothing sent.
    const int sent = peer.request_count();
    const WriteAck big = d->write_tag(QStringLiteral("D300:DINT"), Value(3000000000LL));
    EXPECT_EQ(big.kind, WriteAck::Kind::Refused);
    EXPECT_EQ(s(d->last_error()), "write D300:DINT: 3000000000 is outside the DINT range -2147483648..2147483647");
    EXPECT_EQ(d->write_tag(QStringLiteral("D300"), Value(std::nan(""))).kind, WriteAck::Kind::Refused);
    EXPECT_EQ(d->write_tag(QStringLiteral("Z1"), Value(1)).kind, WriteAck::Kind::Refused);
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::BadAddress);
    EXPECT_EQ(peer.request_count(), sent);

    // A refusal on the wire is recorded by the writer.
    peer.set_device_size(D, 1000);
    // D5000 is a valid address to the driver, and only the peer knows that its D area ends at
    // 1000. So taken() means accepted for sending, not written.
    EXPECT_TRUE(d->write_tag(QStringLiteral("D5000"), Value(1)).taken());
    EXPECT_TRUE(peer.wait_for_requests(sent + 1, 5000));
    d->disconnect();  // waits for nothing, but the writer's record comes before its next request
    EXPECT_EQ(d->write_tag(QStringLiteral("D1"), Value(1)).kind, WriteAck::Kind::NotConnected);
}

// --- the read plan ----------------------------------------------------------------

TEST(MitsubishiDriver, ReadPlanTable)
{
    MelsecPeer peer;
    auto d = connected(peer);
    struct Case {
        const char* name;
        QStringList tags;
        std::vector<Shape> blocks;
    };
    // Steps of 32 keep the gaps small enough to join, so only the size limit can split this list.
    // D0 to D479 is exactly 480 words, and D480 would make 481.
    QStringList cap_words = numbered("D", 0, 448, 32) << QStringLiteral("D479");
    // Ends at D450, so the block runs from 0 to 450 and is 451 words long.
    QStringList spread = numbered("D", 0, 479, 30);
    QStringList bits_cap = numbered("M", 0, 1023, 32) << QStringLiteral("M1023");
    // Gaps count the unread addresses between tags. In the first case D101:DINT ends at D102, so
    // 103..134 is a gap of 32 words and joins, while 136..168 is 33 and splits. Bits allow 64:
    // M1..M64 joins, M66..M130 is 65 and splits. Members are sorted by address whatever the order
    // asked, and D100.3 takes up the whole word D100.
    const Case cases[] = {
        {"the worked example",
         {QStringLiteral("D100"), QStringLiteral("D101:DINT"), QStringLiteral("D135"), QStringLiteral("D169")},
         {{"D", false, 100, 36, {QStringLiteral("D100"), QStringLiteral("D101:DINT"), QStringLiteral("D135")}},
          {"D", false, 169, 1, {QStringLiteral("D169")}}}},
        {"a gap of 64 points joins, 65 does not",
         {QStringLiteral("M0"), QStringLiteral("M65"), QStringLiteral("M131")},
         {{"M", true, 0, 66, {QStringLiteral("M0"), QStringLiteral("M65")}}, {"M", true, 131, 1, {QStringLiteral("M131")}}}},
        {"480 words fit, 481 do not", cap_words + QStringList{QStringLiteral("D480")},
         {{"D", false, 0, 480, cap_words}, {"D", false, 480, 1, {QStringLiteral("D480")}}}},
        {"1024 points fit, 1025 do not",
         bits_cap + QStringList{QStringLiteral("M1024")},
         {{"M", true, 0, 1024, bits_cap},
          {"M", true, 1024, 1, {QStringLiteral("M1024")}}}},
        {"overlaps share a block and duplicates go once",
         {QStringLiteral("D101"), QStringLiteral("D100:DINT"), QStringLiteral("D101")},
         {{"D", false, 100, 2, {QStringLiteral("D100:DINT"), QStringLiteral("D101")}}}},
        {"the device met first comes first; bits of words go with the words",
         {QStringLiteral("M3"), QStringLiteral("D100.3"), QStringLiteral("D99"), QStringLiteral("M1")},
         {{"M", true, 1, 3, {QStringLiteral("M1"), QStringLiteral("M3")}},
          {"D", false, 99, 2, {QStringLiteral("D99"), QStringLiteral("D100.3")}}}},
        {"many within the cap", spread, {{"D", false, 0, 451, spread}}},
    };
    for (const Case& c : cases) {
        const auto got = shapes(d->build_read_plan(c.tags));
        // Stops the test on a different block count, because the loop below indexes both lists
        // with the same i.
        ASSERT_EQ(got.size(), c.blocks.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_STREQ(got[i].device, c.blocks[i].device) << c.name;
            EXPECT_EQ(got[i].is_bit, c.blocks[i].is_bit) << c.name;
            EXPECT_EQ(got[i].start, c.blocks[i].start) << c.name;
            EXPECT_EQ(got[i].size, c.blocks[i].size) << c.name;
            EXPECT_EQ(got[i].members, c.blocks[i].members) << c.name;
        }
    }
}

TEST(MitsubishiDriver, TagsWithoutADeviceAreLeftOutAndNamedOncePerPlan)
{
    QTemporaryDir tmp;
    // Logging is set up through free functions, not through the driver, so it is reset around the
    // test to keep its records apart from those of others.
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(tmp.path(), QStringLiteral("test"));
    MelsecPeer peer;
    peer.set_word(D, 0, 42);
    auto d = connected(peer);
    QStringList tags = {QStringLiteral("D0"), QStringLiteral("Z0")};
    // Seven names are two more than the message spells out: it lists five and sums up the rest as
    // "(+2 more)".
    for (int i = 1; i <= 7; ++i)
        tags << QStringLiteral("Motor_%1").arg(i);
    Heard heard;
    heard.listen(*d, tags);
    d->start_polling(tags, 10);
    // D0 is the only readable tag, so a pass costs one request and five requests mean about five
    // passes. The messages must still appear once each, not once per pass.
    ASSERT_TRUE(peer.wait_for_requests(5, 5000));
    d->stop_polling();
    EXPECT_EQ(heard.of(QStringLiteral("D0")), std::vector<Value>{Value(42)});  // once: it never changed
    hmi::detail::reset_logging_for_tests();
    const QString log = QString::fromUtf8(hmi::test::read_file(tmp.filePath(QStringLiteral("error.log"))));
    EXPECT_EQ(log.count(QStringLiteral(
                  "7 tag(s) have no Mitsubishi device address (D100, M0, ...) and are not read from the PLC: "
                  "Motor_1, Motor_2, Motor_3, Motor_4, Motor_5 ... (+2 more) -- assign a device in the tag's PLC "
                  "Address, or mark the tag Internal")),
              1)
        << s(log);
    EXPECT_EQ(log.count(QStringLiteral("1 tag(s) name a device that the MC protocol cannot read or write (Z)")), 1)
        << s(log);
    for (const auto& r : peer.requests())
        EXPECT_EQ(r.device_code, 0xA8);  // only D0 was ever asked for
}

// --- polling --------------------------------------------------------------------

TEST(MitsubishiDriver, ARefusedBlockIsReadSinglyInTheSamePassAndFromThenOn)
{
    MelsecPeer peer;
    for (int i = 0; i < 3; ++i)
        peer.set_word(D, 100 + i, qint16(10 + i));
    // Refuses whatever asks for more than one point. The three adjacent words are planned as one
    // block, which fails, while each word alone succeeds.
    peer.set_end_code_for([](const McRequest& r) { return quint16(r.points > 1 ? 0xC056 : 0); });
    auto d = connected(peer);
    const QStringList tags = {QStringLiteral("D100"), QStringLiteral("D101"), QStringLiteral("D102")};
    Heard heard;
    heard.listen(*d, tags);
    const QString before = d->last_error();
    d->start_polling(tags, 10);
    ASSERT_TRUE(heard.wait(QStringLiteral("D102"), 1));
    ASSERT_TRUE(peer.wait_for_requests(1 + 3 + 3 * 3, 5000));  // the first pass, then three of singles
    d->stop_polling();
    const auto reqs = peer.requests();
    EXPECT_EQ(reqs[0].points, 3);
    // No request after the first may span several points: the driver has to remember the refusal
    // instead of trying the block again in each pass.
    for (std::size_t i = 1; i < reqs.size(); ++i)
        EXPECT_EQ(reqs[i].points, 1) << i;
    EXPECT_EQ(heard.of(QStringLiteral("D101")), std::vector<Value>{Value(11)});
    EXPECT_EQ(d->last_error(), before);  // no report

    // After a reconnect they are tried in a block again.
    peer.clear_requests();
    // This is a new driver object, which knows nothing of the earlier refusal. The peer still
    // refuses blocks, so the first request asks for 3 points and the three values come from the
    // single reads that follow.
    auto again = connected(peer);
    EXPECT_EQ(again->read_tags(tags).size(), 3);
    EXPECT_EQ(peer.requests().front().points, 3);
}

TEST(MitsubishiDriver, ARefusedSingleIsReportedEachCycleAndADropEndsThePass)
{
    MelsecPeer peer;
    peer.set_word(D, 0, 5);
    // D0 and D500 lie too far apart to share a block, so a pass is three requests: D0, D500, M0.
    // Only the middle one is refused.
    peer.set_end_code_for([](const McRequest& r) { return quint16(r.head == 500 ? 0xC051 : 0); });
    auto d = connected(peer);
    const QStringList tags = {QStringLiteral("D0"), QStringLiteral("D500"), QStringLiteral("M0")};
    Heard heard;
    heard.listen(*d, tags);
    d->start_polling(tags, 10);
    ASSERT_TRUE(peer.wait_for_requests(3 * 3, 5000));
    EXPECT_EQ(s(d->last_error()), "poll cycle (D500): PLC refused the request (end code 0xC051)");
    // A refusal is still an answer, and the other two reads succeed, so the cycle does not count
    // as failed although an error is recorded.
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);

    // The connection drops at the M block: D0 (read before) is still handed on.
    d->stop_polling();
    peer.clear_requests();
    // Changed from 5 to 6 so that the next read is a change and is handed on, giving the second
    // value waited for below.
    peer.set_word(D, 0, 6);
    peer.close_after_requests(3);
    d->start_polling(tags, 60000);  // one cycle, then a pause that stop_polling ends
    ASSERT_TRUE(heard.wait(QStringLiteral("D0"), 2));
    ASSERT_TRUE(peer.wait_for_requests(3, 5000));
    d->stop_polling();
    EXPECT_EQ(heard.of(QStringLiteral("D0")).back(), Value(6));
    EXPECT_TRUE(d->last_error().startsWith(QStringLiteral("poll cycle (M0 ...): "))) << s(d->last_error());
}

TEST(MitsubishiDriver, ValuesAreHandedOnWhenTheyChangeAndAfterAWrite)
{
    MelsecPeer peer;
    // NaN as a REAL: 0x7FC00000
    peer.set_word(D, 10, 0x0000);
    peer.set_word(D, 11, 0x7FC0);
    peer.set_word(D, 20, 7);
    auto d = connected(peer);
    const QStringList tags = {QStringLiteral("D10:REAL"), QStringLiteral("D20")};
    Heard heard;
    heard.listen(*d, tags);
    d->start_polling(tags, 5);
    ASSERT_TRUE(heard.wait(QStringLiteral("D10:REAL"), 4));  // NaN never equals itself
    // Both tags are at most 8 words apart and share a block, so D20 was read as often as the NaN
    // was delivered, yet it was handed on only once.
    EXPECT_EQ(heard.of(QStringLiteral("D20")).size(), 1u);
    // Writing makes the next read go to subscribers even if it equals the last value they heard. A
    // display that showed the user's input thus gets the PLC's value back, and the expected list
    // is 7, 7, 8.
    EXPECT_TRUE(d->write_tag(QStringLiteral("D20"), Value(7)).taken());  // the same value
    ASSERT_TRUE(heard.wait(QStringLiteral("D20"), 2));
    peer.set_word(D, 20, 8);
    ASSERT_TRUE(heard.wait(QStringLiteral("D20"), 3));
    d->stop_polling();
    EXPECT_EQ(heard.of(QStringLiteral("D20")), (std::vector<Value>{Value(7), Value(7), Value(8)}));
    EXPECT_TRUE(std::isnan(heard.of(QStringLiteral("D10:REAL")).front().as_float()));
}

// A PLC that answers each block of a long pass slowly (8 s each on the
// driver's clock, 4 blocks): the pass takes longer than the stall time, yet
// the driver is never stalled, and each block's values reach their tags as
// the block is read, before the next one is asked for.
TEST(MitsubishiDriver, ALongPassOfSlowAnswersIsNotStalledAndHandsOnEachBlockAsItIsRead)
{
    MelsecPeer peer;
    const int words = 4 * MitsubishiDriver::MAX_BLOCK_WORDS;
    for (int i = 0; i < words; ++i)
        peer.set_word(D, i, qint16(i + 1));
    // Time on this clock passes only when the test advances it, so the long pass costs no real
    // waiting.
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<MitsubishiDriver>(clock);
    Settings settings;
    settings.set(QStringLiteral("host"), Value("127.0.0.1"));
    settings.set(QStringLiteral("port"), Value(int(peer.port())));
    settings.set(QStringLiteral("series"), Value("iQ-R (3E)"));
    ASSERT_TRUE(d->connect(settings)) << s(d->last_error());
    const QStringList tags = numbered("D", 0, words - 1, 1);
    auto heard = std::make_shared<Heard>();
    heard->listen(*d, tags);
    // Counts tags with at least one value, since a first delivery creates the map entry. Heard's
    // wait() and of() also create entries when they look a tag up, so they must not be used in
    // this test.
    const auto heard_tags = [heard] {
        std::lock_guard lk(heard->mutex);
        return heard->values.size();
    };
    struct Seen {
        std::atomic<int> requests{0}, stalled{0}, late{0};
    };
    auto seen = std::make_shared<Seen>();
    // Runs before the peer sends its answer, so it sees the driver while a request is pending. It
    // holds shared pointers to the driver, the clock and the counters, which keeps them alive for
    // as long as the hook is set.
    peer.set_end_code_for([seen, d, clock, heard_tags](const McRequest& r) -> quint16 {
        ++seen->requests;
        if (d->poll_stalled() || !d->is_connected())
            ++seen->stalled;
        // Tags are numbered from D0 without gaps, so a request starting at head needs head tags
        // heard before it. With blocks of 480 the second asks from D480 and expects 480 tags.
        if (heard_tags() < std::size_t(r.head))
            ++seen->late;  // an earlier block's values were held back
        // Advanced after the checks, so each request finds 8 s gone by since the one before it.
        clock->advance_seconds(8.0);
        return 0;
    });
    d->start_polling(tags, 500);
    // The pass took longer than its interval: the next one follows at once.
    ASSERT_TRUE(hmi::test::wait_until([&] { return seen->requests.load() >= 4 && heard_tags() == std::size_t(words); }));
    // Stops the clock from moving on and releases what the hook holds, the driver included.
    peer.set_end_code_for({});
    // Guards the test itself: were the stall time raised to 32 s or more, the pass would no longer
    // outlast it and the checks would prove nothing.
    EXPECT_GT(4 * 8.0, BaseDriver::POLL_STALL_S);
    EXPECT_EQ(seen->stalled.load(), 0);
    EXPECT_EQ(seen->late.load(), 0);
    EXPECT_EQ(heard_tags(), std::size_t(words));
    EXPECT_FALSE(d->poll_stalled());
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);
    d->disconnect();
}

TEST(MitsubishiDriver, TheInitialReadUsesThePlan)
{
    MelsecPeer peer;
    QStringList tags;
    // Every third word is used, so the gaps of two words join and only the 480-word limit splits
    // the list. The last tag is D897 with the value 299.
    for (int i = 0; i < 300; ++i) {
        peer.set_word(D, i * 3, qint16(i));
        tags << QStringLiteral("D%1").arg(i * 3);
    }
    tags << QStringLiteral("M1") << QStringLiteral("Valve");
    auto d = connected(peer);
    const Dict got = d->read_tags(tags);
    // The 300 words and M1 make 301. Valve has no device address and is left out of the result
    // instead of appearing as null.
    EXPECT_EQ(got.size(), 301);
    EXPECT_EQ(got.get(u"D897"), Value(299));
    EXPECT_EQ(got.get(u"M1"), Value(false));
    EXPECT_EQ(peer.request_count(), 3);  // D0..D479, D480..D897, M1
}

}  // namespace

// The poll thread is not joined: a cycle being handed out when disconnect
// gives up waiting must not reach a subscriber once it has returned.
TEST(MitsubishiDriver, NothingIsHandedOutOnceDisconnectHasReturned)
{
    MelsecPeer peer;
    peer.set_word(D, 0, 42);
    peer.set_word(D, 1, 7);
    auto d = connected(peer);
    hmi::test::HeldSubscriber probe;
    d->subscribe(QStringLiteral("D0"), probe.holder());
    d->subscribe(QStringLiteral("D1"), probe.counter());
    d->set_connection_status_callback(probe.status_counter());
    // Armed before polling starts, because D0 keeps the value 42 and is handed on only once: a
    // missed first delivery would not come again.
    probe.arm();
    d->start_polling({QStringLiteral("D0"), QStringLiteral("D1")}, 10);
    // From here the cycle is stuck inside D0's subscriber with D1 still to be delivered, the
    // moment at which a late hand-out could happen.
    ASSERT_TRUE(probe.wait_held());
    // disconnect waits 2 s for the poll thread, then gives up on it.
    EXPECT_EQ(probe.disconnect_while_held(*d, std::chrono::milliseconds(2500)), 0);
}
