// OpcUaDriver against a real OPC UA server (npm node-opcua-server on loopback).
#include "comms/opcua/opcua_driver.h"

#include "core/error_log.h"
#include "support/opcua_peer.h"
#include "support/opcua_scripted_server.h"
#include "support/test_support.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace hmi;
using namespace hmi::comms;
using hmi::test::OpcUaPeer;
using hmi::test::wait_until;

namespace {

Settings url_settings(const QString& url)
{
    Dict s;
    s.set(QStringLiteral("url"), Value(url));
    return s;
}

// Collects what the driver reports, from its poll thread.
struct Recorder {
    std::mutex mutex;
    QHash<QString, Value> last;
    QHash<QString, int> count;
    std::vector<bool> statuses;

    ValueCallback on(const QString& tag)
    {
        return [this, tag](const Value& v) {
            std::lock_guard lock(mutex);
            last.insert(tag, v);
            ++count[tag];
        };
    }
    StatusCallback status()
    {
        return [this](bool up) {
            std::lock_guard lock(mutex);
            statuses.push_back(up);
        };
    }
    int seen(const QString& tag)
    {
        std::lock_guard lock(mutex);
        return count.value(tag);
    }
    Value value(const QString& tag)
    {
        std::lock_guard lock(mutex);
        return last.value(tag);
    }
    std::vector<bool> status_log()
    {
        std::lock_guard lock(mutex);
        return statuses;
    }
};

class OpcUaDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!peer.start())
            GTEST_SKIP() << peer.why().toStdString();
    }
    void TearDown() override
    {
        if (driver)
            driver->disconnect();
    }

    void connect_driver(ua::ClientSettings defaults = {})
    {
        driver = std::make_shared<OpcUaDriver>(defaults);
        ASSERT_TRUE(driver->connect(url_settings(peer.url()))) << driver->last_error().toStdString();
    }

    OpcUaPeer peer;
    std::shared_ptr<OpcUaDriver> driver;
};

}  // namespace

TEST_F(OpcUaDriverTest, ReadsEveryKindAndANullValue)
{
    connect_driver();
    const struct {
        const char* tag;
        Value expected;
    } cases[] = {
        {"ns=1;s=Double", Value(3.25)},
        {"ns=1;s=Int32", Value(-123456)},
        {"ns=1;s=Int16", Value(-1234)},
        {"ns=1;s=Float", Value(1.5)},
        {"ns=1;s=String", Value("hello")},
        {"ns=1;s=Boolean", Value(true)},
        {"ns=1;s=Byte", Value(200)},
        {"ns=1;s=UInt32", Value(3000000000LL)},
        {"ns=1;s=Int64", Value(-4294967298LL)},
        {"ns=1;i=5001", Value(42.5)},
        {"ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", Value(7)},
        {"ns=1;b=3q2+7w==", Value("opaque")},
        {"ns=1;s=DoubleArray", Value(List{Value(1.5), Value(2.5), Value(-3.0)})},
        {"ns=1;s=ByteString", Value(List{Value(1), Value(2), Value(3)})},
    };
    for (const auto& c : cases) {
        const Value v = driver->read_tag(QString::fromLatin1(c.tag));
        EXPECT_EQ(v, c.expected) << c.tag << " read " << v;
        EXPECT_EQ(v.type(), c.expected.type()) << c.tag;
    }
    // The DateTime node holds 2024-01-02 03:04:05.678 UTC.
    const Value dt = driver->read_tag(QStringLiteral("ns=1;s=DateTime"));
    ASSERT_TRUE(dt.is_int());
    EXPECT_EQ(opcua::ua_date_time(dt.as_int()).to_iso_string(), "2024-01-02T03:04:05.678Z");
    // A null value reads as none and is no failure.
    EXPECT_TRUE(driver->read_tag(QStringLiteral("ns=1;s=Null")).is_null());
    EXPECT_EQ(driver->last_error(), "");

    testing::internal::CaptureStdout();
    EXPECT_TRUE(driver->read_tag(QStringLiteral("ns=1;s=NoSuchNode")).is_null());
    EXPECT_EQ(driver->last_error(), "read ns=1;s=NoSuchNode: BadNodeIdUnknown");
    EXPECT_TRUE(driver->read_tag(QStringLiteral("ns=1;x=1")).is_null());
    EXPECT_TRUE(driver->last_error().startsWith(QLatin1String("read ns=1;x=1: invalid NodeId")));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[OPC-UA] read_tag ns=1;s=NoSuchNode: BadNodeIdUnknown\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[OPC-UA] read_tag ns=1;x=1: invalid NodeId"), std::string::npos) << out;

    // The initial read in one go: failures are left out.
    const Dict initial = driver->read_tags(
        {QStringLiteral("ns=1;s=Double"), QStringLiteral("ns=1;s=Null"), QStringLiteral("bad"),
         QStringLiteral("ns=1;s=Int16"), QStringLiteral("ns=1;s=Double")});
    EXPECT_EQ(initial.keys(), (QStringList{QStringLiteral("ns=1;s=Double"), QStringLiteral("ns=1;s=Int16")}));
    EXPECT_EQ(initial.get(u"ns=1;s=Int16"), Value(-1234));
}

// A Read the server refuses as a whole for one node falls back to reading
// node by node: the other tags keep their values, the refused one fails alone.
TEST_F(OpcUaDriverTest, ABatchRefusedForOneNodeFailsOnlyThatNode)
{
    connect_driver();
    Recorder r;
    const QStringList tags{QStringLiteral("ns=1;s=Double"), QStringLiteral("ns=1;s=FaultsRead"),
                           QStringLiteral("ns=1;s=Int32")};
    for (const QString& t : tags)
        driver->subscribe(t, r.on(t));
    driver->start_polling(tags, 50);
    ASSERT_TRUE(wait_until([&] { return r.seen(tags[0]) >= 2 && r.seen(tags[2]) >= 2; }));
    EXPECT_EQ(r.value(tags[0]), Value(3.25));
    EXPECT_EQ(r.value(tags[2]), Value(-123456));
    EXPECT_EQ(r.seen(tags[1]), 0);
    EXPECT_EQ(driver->last_error(), "read ns=1;s=FaultsRead: BadInternalError");
    EXPECT_EQ(driver->last_error_kind(), DriverErrorKind::Refused);
    EXPECT_EQ(driver->consecutive_failed_cycles(), 0);

    // The initial read takes the same way.
    const Dict initial = driver->read_tags(tags);
    EXPECT_EQ(initial.keys(), (QStringList{tags[0], tags[2]}));
}

// The initial read of a fresh connection whose first node spoils every Read
// it is in: that node is refused alone before anything was answered, which
// alone does not tell that the server refuses Reads. The others are read.
TEST_F(OpcUaDriverTest, AnInitialReadWhoseFirstNodeIsRefusedAloneReadsTheOthers)
{
    connect_driver();
    const QStringList tags{QStringLiteral("ns=1;s=FaultsRead"), QStringLiteral("ns=1;s=Double"),
                           QStringLiteral("ns=1;s=Int32")};
    const Dict initial = driver->read_tags(tags);
    EXPECT_EQ(initial.keys(), (QStringList{tags[1], tags[2]})) << driver->last_error().toStdString();
    EXPECT_EQ(initial.get(u"ns=1;s=Int32"), Value(-123456));
}

// Each write reaches the node in the node's own data type.
TEST_F(OpcUaDriverTest, WritesConvertToTheNodesType)
{
    connect_driver();
    const qint64 date_time = opcua::date_time_value(ua::DateTime::from_unix_msecs(1700000000123));
    const struct {
        const char* tag;
        Value written;
        Value read_back;
    } cases[] = {
        {"ns=1;s=Int16", Value(77), Value(77)},
        {"ns=1;s=Int16", Value(12.5), Value(12)},  // to the even neighbour
        {"ns=1;s=Int32", Value("123"), Value(123)},
        {"ns=1;s=Float", Value(2), Value(2.0)},
        {"ns=1;s=Double", Value(7), Value(7.0)},
        {"ns=1;s=Boolean", Value(0), Value(false)},
        {"ns=1;s=Boolean", Value("on"), Value(true)},
        {"ns=1;s=String", Value(42), Value("42")},
        {"ns=1;s=SByte", Value(-5), Value(-5)},
        {"ns=1;s=Byte", Value(255), Value(255)},
        {"ns=1;s=UInt16", Value(true), Value(1)},
        {"ns=1;s=UInt32", Value(4000000000LL), Value(4000000000LL)},
        {"ns=1;s=Int64", Value(-9000000000LL), Value(-9000000000LL)},
        {"ns=1;s=UInt64", Value(5), Value(5)},
        {"ns=1;s=DateTime", Value(date_time), Value(date_time)},
        {"ns=1;s=ByteString", Value(List{Value(9), Value(8)}), Value(List{Value(9), Value(8)})},
        {"ns=1;s=DoubleArray", Value(List{Value(1), Value(2)}), Value(List{Value(1.0), Value(2.0)})},
        // A node of no particular type takes the value's own kind.
        {"ns=1;s=Null", Value(5), Value(5)},
    };
    for (const auto& c : cases) {
        const QString tag = QString::fromLatin1(c.tag);
        driver->write_tag(tag, c.written);
        EXPECT_EQ(driver->last_error(), "") << c.tag << " <- " << c.written;
        const Value back = driver->read_tag(tag);
        EXPECT_EQ(back, c.read_back) << c.tag << " <- " << c.written << " read " << back;
        EXPECT_EQ(back.type(), c.read_back.type()) << c.tag;
    }

    // A value that does not fit the node is refused here, and the node keeps
    // its value.
    driver->write_tag(QStringLiteral("ns=1;s=Int16"), Value(40000));
    EXPECT_EQ(driver->last_error(), "write ns=1;s=Int16: 40000 is out of range for Int16");
    driver->write_tag(QStringLiteral("ns=1;s=Float"), Value("abc"));
    EXPECT_EQ(driver->last_error(), "write ns=1;s=Float: 'abc' is not a number");
    EXPECT_EQ(driver->read_tag(QStringLiteral("ns=1;s=Int16")), Value(12));
    driver->write_tag(QStringLiteral("ns=1;s=NoSuchNode"), Value(1));
    EXPECT_EQ(driver->last_error(), "write ns=1;s=NoSuchNode: BadNodeIdUnknown");
    driver->write_tag(QStringLiteral("ns=1;i=x"), Value(1));
    EXPECT_TRUE(driver->last_error().startsWith(QLatin1String("write ns=1;i=x: invalid NodeId")));
}

TEST_F(OpcUaDriverTest, PollingNotifiesAndAMalformedNodeIdFailsOnlyItsTag)
{
    connect_driver();
    Recorder rec;
    driver->set_connection_status_callback(rec.status());
    const QStringList tags = {QStringLiteral("ns=1;s=Double"), QStringLiteral("ns=1;x=bad"),
                              QStringLiteral("ns=1;s=Int32"), QStringLiteral("ns=1;s=Null")};
    for (const QString& t : tags)
        driver->subscribe(t, rec.on(t));
    driver->start_polling(tags, 20);
    ASSERT_TRUE(wait_until([&] { return rec.seen(tags[0]) >= 3 && rec.seen(tags[2]) >= 3; }));
    EXPECT_EQ(rec.value(tags[0]), Value(3.25));
    EXPECT_EQ(rec.value(tags[2]), Value(-123456));
    EXPECT_EQ(rec.seen(tags[1]), 0);
    EXPECT_EQ(rec.seen(tags[3]), 0);  // a null value is never notified
    EXPECT_TRUE(driver->last_error().startsWith(QLatin1String("read ns=1;x=bad: invalid NodeId")));
    EXPECT_TRUE(driver->has_answered());
    EXPECT_TRUE(driver->is_connected());
    EXPECT_EQ(driver->consecutive_failed_cycles(), 0);
    EXPECT_TRUE(rec.status_log().empty());

    // A write shows up in the next cycles.
    driver->write_tag(tags[0], Value(6.5));
    EXPECT_TRUE(wait_until([&] { return rec.value(tags[0]) == Value(6.5); }));
}

TEST_F(OpcUaDriverTest, RenewsTheSecureChannelWhilePolling)
{
    ua::ClientSettings defaults;
    defaults.requested_token_lifetime_ms = 2500;  // the server's shortest
    connect_driver(defaults);
    Recorder rec;
    driver->set_connection_status_callback(rec.status());
    const QString tag = QStringLiteral("ns=1;s=Int16");
    driver->subscribe(tag, rec.on(tag));
    const std::uint32_t first_token = driver->client()->token_id();
    driver->start_polling({tag}, 50);
    // The server drops a token a quarter past its lifetime: polling that goes
    // on across three lifetimes on the same connection proves each renewal
    // reached it in time.
    ASSERT_TRUE(wait_until([&] { return driver->client()->token_renewals() >= 3; }, hmi::test::HANG_GUARD));
    const int before = rec.seen(tag);
    ASSERT_TRUE(wait_until([&] { return rec.seen(tag) > before + 3; }));
    EXPECT_NE(driver->client()->token_id(), first_token);
    EXPECT_EQ(driver->client()->token_lifetime_ms(), 2500u);
    EXPECT_TRUE(rec.status_log().empty());
    EXPECT_EQ(driver->consecutive_failed_cycles(), 0);
}

TEST_F(OpcUaDriverTest, ServerLossIsReportedAfterTheDebounceAndPollingRecovers)
{
    ua::ClientSettings defaults;
    defaults.max_nodes_per_request = 1;  // one request per tag and cycle
    connect_driver(defaults);
    Recorder rec;
    driver->set_connection_status_callback(rec.status());
    const QStringList tags = {QStringLiteral("ns=1;s=Double"), QStringLiteral("ns=1;s=Int32"),
                              QStringLiteral("ns=1;s=Int16")};
    for (const QString& t : tags)
        driver->subscribe(t, rec.on(t));
    driver->start_polling(tags, 10);
    ASSERT_TRUE(wait_until([&] { return rec.seen(tags[2]) >= 2; }));

    peer.kill();
    ASSERT_TRUE(wait_until([&] { return !rec.status_log().empty(); }, hmi::test::HANG_GUARD));
    EXPECT_EQ(rec.status_log(), std::vector<bool>{false});
    EXPECT_FALSE(driver->is_connected());
    EXPECT_GE(driver->consecutive_failed_cycles(), DISCONNECT_AFTER_FAILED_CYCLES);
    // After the connection failed, the cycle's other tags were not tried.
    EXPECT_TRUE(driver->last_error().startsWith(QLatin1String("read ns=1;s=Double: ")))
        << driver->last_error().toStdString();

    ASSERT_TRUE(peer.restart()) << peer.why().toStdString();
    const int before = rec.seen(tags[1]);
    ASSERT_TRUE(wait_until([&] { return rec.status_log().size() == 2; }, hmi::test::HANG_GUARD));
    EXPECT_EQ(rec.status_log(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(wait_until([&] { return rec.seen(tags[1]) > before; }));
    EXPECT_TRUE(driver->is_connected());
    EXPECT_EQ(driver->consecutive_failed_cycles(), 0);
}

// A real server whose Read limit goes 8, then 3, then none, and which then
// refuses a tenth of all Reads by chance: the polling follows the limit down
// and back up to one Read of every tag, and the refusals by chance cost a
// Read now and then, fail no tag and leave error.log quiet.
TEST_F(OpcUaDriverTest, AReadLimitThatMovesAndRefusalsByChanceAreFollowed)
{
    peer.stop();
    ASSERT_TRUE(peer.start(40)) << peer.why().toStdString();
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    connect_driver();
    QStringList tags;
    for (int i = 0; i < 40; ++i)
        tags << QStringLiteral("ns=1;s=Bench.%1").arg(i);
    Recorder rec;
    driver->set_connection_status_callback(rec.status());
    for (const QString& t : tags)
        driver->subscribe(t, rec.on(t));
    const auto batch = [&] { return driver->client()->read_batch(); };
    const auto reads = [&] { return peer.command("reads").mid(6).toInt(); };

    ASSERT_EQ(peer.command("limit 8"), "ok");
    driver->start_polling(tags, 10);
    EXPECT_TRUE(wait_until([&] { return batch() == 8; }, hmi::test::HANG_GUARD)) << batch();
    ASSERT_EQ(peer.command("limit 3"), "ok");
    EXPECT_TRUE(wait_until([&] { return batch() == 3; }, hmi::test::HANG_GUARD)) << batch();
    // Settled there, the larger size refused again and again.
    const int at_3 = rec.seen(tags.back());
    ASSERT_TRUE(wait_until([&] { return rec.seen(tags.back()) >= at_3 + 30; }, hmi::test::HANG_GUARD));
    ASSERT_EQ(peer.command("limit 0"), "ok");
    EXPECT_TRUE(wait_until([&] { return batch() >= 40; }, hmi::test::HANG_GUARD)) << batch();

    ASSERT_EQ(peer.command("random 10"), "ok");
    const int seen = rec.seen(tags.back());
    const int from = reads();
    ASSERT_TRUE(wait_until([&] { return rec.seen(tags.back()) >= seen + 200; }, hmi::test::HANG_GUARD));
    const int read = reads() - from;
    const int cycles = rec.seen(tags.back()) - seen;
    driver->disconnect();
    hmi::detail::reset_logging_for_tests();

    // About 1.1 Reads a cycle.
    EXPECT_LE(read, cycles * 3 / 2 + 5) << cycles << " cycles";
    for (const QString& t : tags)
        EXPECT_GE(rec.seen(t), seen + cycles - 3) << t.toStdString();
    EXPECT_TRUE(rec.status_log().empty());
    const QString log = QString::fromUtf8(hmi::test::read_file(logs.filePath(QStringLiteral("error.log"))));
    EXPECT_LE(log.count(QStringLiteral("[tornelo.comms.OpcUaDriver] read ")), 2) << log.toStdString();
}

TEST_F(OpcUaDriverTest, NothingHappensAfterDisconnect)
{
    connect_driver();
    driver->disconnect();
    EXPECT_EQ(driver->client(), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(driver->read_tag(QStringLiteral("ns=1;s=Double")).is_null());
    driver->write_tag(QStringLiteral("ns=1;s=Double"), Value(1.0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(driver->last_error(), "");
}

TEST(OpcUaDriver, ConnectFailureIsRecordedWithoutCredentials)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();  // nothing listens there now

    auto driver = std::make_shared<OpcUaDriver>();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(driver->connect(
        url_settings(QStringLiteral("opc.tcp://operator:s3cret@127.0.0.1:%1/ua").arg(port))));
    const std::string out = testing::internal::GetCapturedStdout();
    const QString reason = QStringLiteral("cannot connect to 127.0.0.1:%1: Connection refused").arg(port);
    const QString expected = QStringLiteral("connect: ") + reason;
    EXPECT_EQ(driver->last_error(), expected);
    EXPECT_EQ(out, "[OPC-UA] connect error: " + reason.toStdString() + "\n");
    EXPECT_EQ(out.find("s3cret"), std::string::npos);
    EXPECT_EQ(out.find("operator"), std::string::npos);
    EXPECT_EQ(driver->client(), nullptr);
    // Without a client, reads and writes do nothing and record nothing.
    EXPECT_TRUE(driver->read_tag(QStringLiteral("ns=1;s=Double")).is_null());
    EXPECT_EQ(driver->last_error(), expected);

    // An endpoint URL that is no URL: the text does not repeat it either.
    EXPECT_FALSE(driver->connect(url_settings(QStringLiteral("opc.tcp://operator:s3cret@@host"))));
    EXPECT_FALSE(driver->last_error().contains(QLatin1String("s3cret")));
    EXPECT_TRUE(driver->last_error().startsWith(QLatin1String("connect: invalid endpoint URL")));
}

TEST(OpcUaDriver, BackOffDoublesUpToTheCeiling)
{
    const struct {
        double interval;
        double sleeps[7];
    } table[] = {
        {0.25, {0.25, 0.5, 1, 2, 4, 8, 8}},
        {0.5, {0.5, 1, 2, 4, 8, 10, 10}},
        {1.0, {1, 2, 4, 8, 10, 10, 10}},
    };
    for (const auto& row : table) {
        for (int failed = 0; failed < 7; ++failed)
            EXPECT_DOUBLE_EQ(OpcUaDriver::backoff_seconds(row.interval, failed), row.sleeps[failed])
                << row.interval << " after " << failed;
    }
}

namespace {

// A scripted server of `count` Double nodes "N0", "N1", ... holding i + 0.5,
// and their addresses.
struct SlowServer {
    explicit SlowServer(int count) : server(values_of(count))
    {
        for (int i = 0; i < count; ++i)
            tags << QStringLiteral("ns=1;s=N%1").arg(i);
    }
    static ua::testing::ScriptedServer::Values values_of(int count)
    {
        ua::testing::ScriptedServer::Values v;
        for (int i = 0; i < count; ++i)
            v.emplace(QStringLiteral("N%1").arg(i), ua::testing::holding(ua::Variant::of(i + 0.5)));
        return v;
    }
    ua::testing::ScriptedServer server;
    QStringList tags;
};

// Whether the thread `tid` of this process sleeps (waits for a lock, say).
bool thread_sleeps(pid_t tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    const qsizetype name_end = stat.lastIndexOf(')');
    return name_end > 0 && stat.size() > name_end + 2 && stat[name_end + 2] == 'S';
}

std::shared_ptr<OpcUaDriver> driver_of(const ua::testing::ScriptedServer& server)
{
    auto driver = std::make_shared<OpcUaDriver>();
    EXPECT_TRUE(driver->connect(url_settings(server.url()))) << driver->last_error().toStdString();
    return driver;
}

}  // namespace

// A server that refuses Reads of more than one node and reads each node
// slowly: the driver learns that from the first cycle's refusals and asks one
// node at a time from then on, and each value reaches its tag as it is read,
// while the cycle runs, not at its end.
TEST(OpcUaDriverSlowServer, ARefusedBatchIsAskedAsTheServerTakesItAndHandedOnAsRead)
{
    SlowServer slow(16);
    slow.server.refuse_reads_over(1, ua::status::BadEncodingLimitsExceeded);
    slow.server.answer_reads_after(std::chrono::milliseconds(50));
    auto driver = driver_of(slow.server);
    Recorder rec;
    driver->set_connection_status_callback(rec.status());
    std::atomic<int> reads_at_first_value{-1};
    for (const QString& t : slow.tags) {
        driver->subscribe(t, rec.on(t));
        driver->subscribe(t, [&](const Value&) {
            int none = -1;
            reads_at_first_value.compare_exchange_strong(none, slow.server.reads());
        });
    }
    const auto every_tag_seen = [&](int times) {
        for (const QString& t : slow.tags)
            if (rec.seen(t) < times)
                return false;
        return true;
    };
    driver->start_polling(slow.tags, 20);
    ASSERT_TRUE(wait_until([&] { return every_tag_seen(1); })) << driver->last_error().toStdString();
    const int refused_in_first_cycle = slow.server.refused_reads();
    ASSERT_TRUE(wait_until([&] { return every_tag_seen(3); })) << driver->last_error().toStdString();
    driver->disconnect();

    // The first value came with the first node read alone, well before the
    // cycle's last node was.
    EXPECT_LT(reads_at_first_value.load(), refused_in_first_cycle + int(slow.tags.size()));
    // 16, 8, 4 and 2 nodes refused in the first cycle, and the pair after
    // the first node (a server that takes one node, not a node that spoils
    // every pair), and never again.
    EXPECT_EQ(refused_in_first_cycle, 5);
    EXPECT_EQ(slow.server.refused_reads(), refused_in_first_cycle);
    for (int i = 0; i < slow.tags.size(); ++i)
        EXPECT_EQ(rec.value(slow.tags[i]), Value(i + 0.5)) << i;
    EXPECT_TRUE(rec.status_log().empty());
}

// A server that refuses every Read, slowly: the device is shown down after
// the usual failed cycles, each cycle ending at the first refusal instead of
// asking every node alone, and the initial read gives up as soon.
TEST(OpcUaDriverSlowServer, AServerThatRefusesEveryReadIsShownDown)
{
    SlowServer slow(400);
    slow.server.refuse_every_read(ua::status::BadInternalError);
    slow.server.answer_reads_after(std::chrono::milliseconds(50));
    auto driver = driver_of(slow.server);
    Recorder rec;
    driver->set_connection_status_callback(rec.status());
    for (const QString& t : slow.tags)
        driver->subscribe(t, rec.on(t));
    driver->start_polling(slow.tags, 50);
    // Asking every node alone would take 20 s a cycle, two minutes to be
    // shown down.
    const bool down = wait_until([&] { return !rec.status_log().empty(); }, std::chrono::seconds(60));
    driver->stop_polling();
    ASSERT_TRUE(down) << slow.server.reads() << " reads; " << driver->last_error().toStdString();
    EXPECT_EQ(rec.status_log(), std::vector<bool>{false});
    EXPECT_FALSE(driver->is_connected());
    EXPECT_TRUE(driver->last_error().endsWith(QLatin1String(": BadInternalError"))) << driver->last_error().toStdString();
    for (const QString& t : slow.tags)
        ASSERT_EQ(rec.seen(t), 0) << t.toStdString();

    ASSERT_TRUE(wait_until([&] { return slow.server.reads_under_way() == 0; }));
    const int before = slow.server.reads();
    EXPECT_TRUE(driver->read_tags(slow.tags).empty());
    EXPECT_LE(slow.server.reads() - before, 2);
    driver->disconnect();
}

// The initial read of a server that reads one node at a time, slowly, hands
// each value to the address's subscribers as it is read, not only in what
// read_tags returns at its end.
TEST(OpcUaDriverSlowServer, TheInitialReadHandsOnEachValueAsItIsRead)
{
    SlowServer slow(8);
    slow.server.refuse_reads_over(1, ua::status::BadEncodingLimitsExceeded);
    slow.server.answer_reads_after(std::chrono::milliseconds(50));
    auto driver = driver_of(slow.server);
    Recorder rec;
    std::atomic<int> reads_at_first_value{-1};
    for (const QString& t : slow.tags) {
        driver->subscribe(t, rec.on(t));
        driver->subscribe(t, [&](const Value&) {
            int none = -1;
            reads_at_first_value.compare_exchange_strong(none, slow.server.reads());
        });
    }
    const Dict initial = driver->read_tags(slow.tags);
    const int reads = slow.server.reads();
    driver->disconnect();
    ASSERT_EQ(initial.size(), slow.tags.size()) << driver->last_error().toStdString();
    // The first value came with the first node read alone, well before the
    // last one was.
    EXPECT_GE(reads_at_first_value.load(), 1);
    EXPECT_LT(reads_at_first_value.load(), reads - 4);
    for (int i = 0; i < slow.tags.size(); ++i) {
        EXPECT_EQ(rec.seen(slow.tags[i]), 1) << i;
        EXPECT_EQ(rec.value(slow.tags[i]), Value(i + 0.5)) << i;
    }
}

// A disconnect while a Read waits on a slow server, and another caller waits
// for its turn on the connection, returns at once: it waits neither for the
// Read nor for the other caller, and both end.
TEST(OpcUaDriverSlowServer, ADisconnectDoesNotWaitForAReadUnderWay)
{
    SlowServer slow(8);
    slow.server.answer_reads_after(std::chrono::seconds(30));
    ua::ClientSettings defaults;
    defaults.request_timeout = std::chrono::seconds(60);
    auto driver = std::make_shared<OpcUaDriver>(defaults);
    ASSERT_TRUE(driver->connect(url_settings(slow.server.url()))) << driver->last_error().toStdString();
    driver->start_polling(slow.tags, 20);
    ASSERT_TRUE(wait_until([&] { return slow.server.reads_under_way() == 1; }));
    std::atomic<bool> read_ended{false};
    std::atomic<pid_t> other_tid{0};
    std::thread other([&] {
        other_tid = ::gettid();
        driver->read_tag(slow.tags[0]);
        read_ended = true;
    });
    // The other caller waits for its turn on the connection.
    EXPECT_TRUE(wait_until([&] { return other_tid.load() != 0 && thread_sleeps(other_tid.load()); }));
    std::atomic<bool> disconnected{false};
    std::thread stopping([&] {
        driver->disconnect();
        disconnected = true;
    });
    const bool returned = wait_until([&] { return disconnected.load(); }, std::chrono::seconds(20));
    // Still unanswered: the disconnect did not wait for it.
    EXPECT_EQ(slow.server.reads(), 0);
    const bool other_ended = wait_until([&] { return read_ended.load(); }, std::chrono::seconds(20));
    EXPECT_TRUE(returned);
    EXPECT_TRUE(other_ended);
    // Both threads end within the server's delay and the time-outs at worst.
    stopping.join();
    other.join();
}

// A server that refuses a tenth of all Reads by chance: polling goes on at
// about one Read a cycle, every tag keeps its value coming, and error.log
// hears next to nothing of it: a refused Read that is asked again and
// answered is no tag's failure.
TEST(OpcUaDriverSlowServer, RandomRefusalsAreAskedAgainWithoutFloodingTheLog)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    SlowServer slow(40);
    auto driver = driver_of(slow.server);
    Recorder rec;
    driver->set_connection_status_callback(rec.status());
    for (const QString& t : slow.tags)
        driver->subscribe(t, rec.on(t));
    driver->start_polling(slow.tags, 5);
    ASSERT_TRUE(wait_until([&] { return rec.seen(slow.tags.back()) >= 2; })) << driver->last_error().toStdString();
    slow.server.refuse_reads_at_random(10, ua::status::BadInternalError);
    const int from = slow.server.reads();
    const int seen = rec.seen(slow.tags.back());
    ASSERT_TRUE(wait_until([&] { return slow.server.reads() >= from + 400; }, hmi::test::HANG_GUARD));
    driver->disconnect();
    const int cycles = rec.seen(slow.tags.back()) - seen;
    hmi::detail::reset_logging_for_tests();

    // A refused Read asked again: about 1.1 Reads a cycle.
    EXPECT_LE(slow.server.reads() - from, cycles * 3 / 2 + 2) << cycles << " cycles";
    for (const QString& t : slow.tags)
        EXPECT_GE(rec.seen(t), seen + cycles - 2) << t.toStdString();
    EXPECT_TRUE(rec.status_log().empty());
    const QString log = QString::fromUtf8(hmi::test::read_file(logs.filePath(QStringLiteral("error.log"))));
    EXPECT_LE(log.count(QStringLiteral("[tornelo.comms.OpcUaDriver] read ")), 2) << log.toStdString();
}

// Keeps the thread that makes it, and the threads that thread starts while
// it lives, to the CPU it runs on; on its end the thread may run anywhere it
// could before. Two loops that take the client's lock there take it in
// turns, Read by Read, as on a small panel or a busy machine (on several
// CPUs the one that let it go mostly takes it back at once).
class OneCpu {
public:
    OneCpu()
    {
        const int cpu = sched_getcpu();
        if (cpu < 0 || sched_getaffinity(0, sizeof before_, &before_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        kept_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCpu()
    {
        if (kept_)
            sched_setaffinity(0, sizeof before_, &before_);
    }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

private:
    cpu_set_t before_{};
    bool kept_ = false;
};

// The initial read and the polling start together on the one client of a
// server that takes 8 nodes a Read, on one CPU: over many starts, the
// server sees only the refusals of each loop's own search in the initial
// read and the first poll cycles, never a flood of Reads of every tag; nor
// when a second initial read runs beside the first (one left running past
// its deadline when the next connect reads again).
TEST(OpcUaDriverSlowServer, TheInitialReadBesideThePollingDoesNotFloodTheServer)
{
    for (const int initial_reads : {1, 2}) {
        SCOPED_TRACE(initial_reads);
        int worst = 0;
        for (int start = 0; start < 20; ++start) {
            SCOPED_TRACE(start);
            const OneCpu one_cpu;
            SlowServer slow(40);
            slow.server.refuse_reads_over(8, ua::status::BadTooManyOperations);
            auto driver = driver_of(slow.server);
            Recorder rec;
            for (const QString& t : slow.tags)
                driver->subscribe(t, rec.on(t));
            driver->start_polling(slow.tags, 5);
            Dict other;
            std::thread second;
            if (initial_reads > 1)
                second = std::thread([&] { other = driver->read_tags(slow.tags); });
            const Dict initial = driver->read_tags(slow.tags);
            if (second.joinable())
                second.join();
            EXPECT_EQ(initial.size(), slow.tags.size()) << driver->last_error().toStdString();
            if (initial_reads > 1) {
                EXPECT_EQ(other.size(), slow.tags.size()) << driver->last_error().toStdString();
            }
            const bool polled = wait_until([&] {
                for (const QString& t : slow.tags)
                    if (rec.seen(t) < 5)
                        return false;
                return true;
            }, hmi::test::HANG_GUARD);
            driver->disconnect();
            ASSERT_TRUE(polled) << slow.server.refused_reads() << " Reads refused";
            worst = std::max(worst, slow.server.refused_reads());
        }
        // A search of 4 or 5 refusals for each loop, and a larger size
        // tried now and then as the size grows back.
        EXPECT_LE(worst, 7 * (1 + initial_reads));
    }
}

// A device that answers Reads of more than 8 nodes only after the time-out,
// and smaller ones at once: the polling reads every tag within its first
// cycle (three Reads time out on the way, each halving the next), and the
// device is never shown down.
TEST(OpcUaDriverSlowServer, ADeviceThatAnswersLargeReadsTooLateIsReadInSmallerOnes)
{
    SlowServer slow(40);
    slow.server.answer_reads_over_after(8, std::chrono::minutes(1));
    ua::ClientSettings defaults;
    defaults.request_timeout = std::chrono::seconds(2);
    auto driver = std::make_shared<OpcUaDriver>(defaults);
    ASSERT_TRUE(driver->connect(url_settings(slow.server.url()))) << driver->last_error().toStdString();
    Recorder rec;
    driver->set_connection_status_callback(rec.status());
    for (const QString& t : slow.tags)
        driver->subscribe(t, rec.on(t));
    driver->start_polling(slow.tags, 10);
    const auto every_tag_seen = [&](int times) {
        for (const QString& t : slow.tags)
            if (rec.seen(t) < times)
                return false;
        return true;
    };
    ASSERT_TRUE(wait_until([&] { return every_tag_seen(1); }, hmi::test::HANG_GUARD))
        << driver->last_error().toStdString();
    EXPECT_EQ(slow.server.abandoned_reads(), 3);
    ASSERT_TRUE(wait_until([&] { return every_tag_seen(5); }, hmi::test::HANG_GUARD))
        << driver->last_error().toStdString();
    driver->disconnect();
    EXPECT_LE(slow.server.abandoned_reads(), 4);
    EXPECT_TRUE(rec.status_log().empty());
    for (int i = 0; i < slow.tags.size(); ++i)
        EXPECT_EQ(rec.value(slow.tags[i]), Value(i + 0.5)) << i;
}
