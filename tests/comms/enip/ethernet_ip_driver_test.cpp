/*
 * Runs EtherNetIPDriver against a LogixPeer on loopback and checks both ends: what the driver
 * returns or reports, and which requests, sessions and assembly writes the peer saw. The fixture
 * gives the peer three assemblies and builds matching settings, and a test then connects,
 * subscribes through watch and starts polling. Deliveries arrive on the poll thread, so results
 * are collected under a mutex and awaited with wait_until. Faults are injected through the peer's
 * setters, and their order relative to polling decides which request meets the fault.
 */
#include "comms/enip/ethernet_ip_driver.h"

#include "support/held_subscriber.h"
#include "support/logix_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace {

using namespace hmi;
using namespace hmi::comms;
using hmi::test::wait_until;

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

// The callbacks made by watch keep a raw this pointer and write to the members below, so TearDown
// must disconnect the driver before the fixture is destroyed.
class EipDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(peer.start(&why)) << why.toStdString();
        // Input byte n holds n + 1, so a read at a wrong offset gives a visibly wrong value.
        peer.set_assembly(100, hex("01 02 03 04 05 06 07 08"));
        peer.set_assembly(150, hex("10 20 30 40"));
        peer.set_assembly(151, hex("aa bb"));
        // The port is known once the peer has started, so this has to follow start.
        host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when no driver has been
        // made yet.
        if (driver)
            driver->disconnect();
    }
    // The sizes match the assemblies set in SetUp: 8, 4 and 2 bytes. Tests change single entries
    // of the result to provoke a failure.
    Settings settings(bool refresh = false) const
    {
        Settings s;
        s.set(QStringLiteral("host"), host);
        s.set(QStringLiteral("input_instance"), 100);
        s.set(QStringLiteral("input_size"), 8);
        s.set(QStringLiteral("output_instance"), 150);
        s.set(QStringLiteral("output_size"), 4);
        s.set(QStringLiteral("config_instance"), 151);
        s.set(QStringLiteral("config_size"), 2);
        s.set(QStringLiteral("refresh_outputs"), refresh);
        return s;
    }
    // Each call makes a new driver, so no error text or output copy carries over. The result is
    // returned, not asserted, because some tests expect a refusal.
    bool connect(bool refresh = false)
    {
        driver = std::make_shared<EtherNetIPDriver>();
        return driver->connect(settings(refresh));
    }
    // Latest value of each subscribed tag.
    void watch(const QStringList& tags)
    {
        for (const QString& t : tags)
            driver->subscribe(t, [this, t](const Value& v) {
                std::lock_guard lk(values_mutex);
                values[t] = v;
                // Counted apart from the value, because an unchanged value is delivered again on
                // later cycles and the count is then the sole sign of progress.
                ++deliveries[t];
            });
    }
    // Gives a null Value for a tag that has not been delivered yet.
    Value latest(const QString& t)
    {
        std::lock_guard lk(values_mutex);
        return values.value(t);
    }
    int delivered(const QString& t)
    {
        std::lock_guard lk(values_mutex);
        return deliveries.value(t);
    }

    hmi::test::LogixPeer peer;
    QString host;
    std::shared_ptr<EtherNetIPDriver> driver;
    std::mutex values_mutex;
    QHash<QString, Value> values;
    QHash<QString, int> deliveries;
};

TEST_F(EipDriverTest, RefusedRegistrationFailsConnectWithTheChain)
{
    peer.set_refuse_registration(true);
    EXPECT_FALSE(connect());
    // An error chain reads from the outside in: the address, the operation, then what went wrong
    // in it, with deeper causes after an arrow.
    EXPECT_TRUE(driver->last_error().startsWith(host + QStringLiteral(": connect: session not registered")))
        << driver->last_error().toStdString();
    EXPECT_FALSE(driver->session_open());
    EXPECT_FALSE(driver->output_copy());
}

TEST_F(EipDriverTest, UnreachableAdapterChainNamesTheAddress)
{
    // The port was the peer's own until stop, so the connection attempt finds no listener there.
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    peer.stop();
    driver = std::make_shared<EtherNetIPDriver>();
    Settings s = settings();
    s.set(QStringLiteral("host"), dead);
    EXPECT_FALSE(driver->connect(s));
    EXPECT_TRUE(driver->last_error().startsWith(dead + QStringLiteral(": connect: could not open a session <- cannot connect to ") + dead))
        << driver->last_error().toStdString();
}

TEST_F(EipDriverTest, ConnectReadsBackAndOpensTheLargestConnection)
{
    ASSERT_TRUE(connect());
    EXPECT_EQ(driver->output_copy(), hex("10 20 30 40"));
    EXPECT_EQ(driver->config_copy(), hex("aa bb"));
    // Bytes 01 02 03 04 are read lowest first, giving 0x04030201. The numbers in a tag are the
    // byte offset and the field size.
    EXPECT_EQ(driver->read_tag(QStringLiteral("EI:IN:0:4:DINT")), Value(0x04030201));
    EXPECT_EQ(driver->read_tag(QStringLiteral("EI:OUT:1:1:SINT")), Value(0x20));
    // A single entry shows that the large size was accepted at the first attempt, with no smaller
    // connection opened after it.
    EXPECT_EQ(peer.forward_open_sizes(), std::vector<int>{4000});
    EXPECT_TRUE(driver->read_tag(QStringLiteral("EI:IN:7:4:DINT")).is_null());  // one byte for four
    EXPECT_TRUE(driver->last_error().startsWith(QStringLiteral("read EI:IN:7:4:DINT: "))) << driver->last_error().toStdString();

    hmi::test::LogixPeer small;
    QString why;
    ASSERT_TRUE(small.start(&why));
    small.set_refuse_large_forward_open(true);
    small.set_assembly(100, hex("05"));
    auto d2 = std::make_shared<EtherNetIPDriver>();
    Settings s;
    // No input_instance is set here, so the value 5 read below also shows that the driver falls
    // back to instance 100.
    s.set(QStringLiteral("host"), QStringLiteral("127.0.0.1:%1").arg(small.port()));
    s.set(QStringLiteral("input_size"), 1);
    ASSERT_TRUE(d2->connect(s));
    EXPECT_EQ(d2->read_tag(QStringLiteral("EI:IN:0:1:SINT")), Value(5));
    EXPECT_EQ(small.forward_open_sizes(), std::vector<int>{500});
    EXPECT_FALSE(d2->output_copy());  // no Output assembly configured
    d2->disconnect();
}

TEST_F(EipDriverTest, ZeroSeededCopyIsNotRefreshedUntilWritten)
{
    peer.set_assembly(150, hex("10 20"));  // refuses the 4-byte read? no: answers 2 bytes
    Settings s = settings(true);
    s.set(QStringLiteral("output_instance"), 160);  // no such assembly: the read-back fails
    driver = std::make_shared<EtherNetIPDriver>();
    ASSERT_TRUE(driver->connect(s));
    // The read-back failed, so the copy is zeros of the configured output_size. Connecting still
    // succeeds, and the failure is found in last_error.
    EXPECT_EQ(driver->output_copy(), hex("00 00 00 00"));
    EXPECT_TRUE(driver->last_error().startsWith(QStringLiteral("read assembly 160: "))) << driver->last_error().toStdString();
    watch({QStringLiteral("EI:IN:0:1:SINT")});
    driver->start_polling({QStringLiteral("EI:IN:0:1:SINT")}, 20);
    // Five deliveries mean several cycles have run with refresh_outputs on, enough for a refresh
    // to have shown itself. Sending the zeros would overwrite outputs whose real state was never
    // read.
    ASSERT_TRUE(wait_until([&] { return delivered(QStringLiteral("EI:IN:0:1:SINT")) >= 5; }));
    EXPECT_TRUE(peer.assembly_writes().empty());
}

TEST_F(EipDriverTest, SocketFailuresDropTheSessionAndOneCycleReopensIt)
{
    ASSERT_TRUE(connect());
    const QString tag = QStringLiteral("EI:IN:0:1:SINT");
    // A reply cut halfway: the request fails at once, the session is gone.
    peer.close_mid_next_reply();
    // This direct read does not reopen the session itself. The reopen comes from a poll cycle,
    // further down.
    EXPECT_TRUE(driver->read_tag(tag).is_null());
    EXPECT_FALSE(driver->session_open());
    EXPECT_TRUE(driver->last_error().contains(QStringLiteral("socket connection closed by device")))
        << driver->last_error().toStdString();
    EXPECT_TRUE(driver->read_tag(tag).is_null());  // nothing sent without a session

    watch({tag});
    driver->start_polling({tag}, 20);
    // has_answered: the cycle was noted, which clears the one-reopen mark; a
    // loop stopped between delivering and noting leaves it set, and the loss
    // below would then get no reopen.
    ASSERT_TRUE(wait_until([&] { return driver->session_open() && delivered(tag) > 0 && driver->has_answered(); }));
    // One session from connect and one from the reopen. A higher number would mean that the poll
    // loop had opened sessions it did not need.
    EXPECT_EQ(peer.sessions(), 2);
    EXPECT_TRUE(driver->is_connected());

    // A reply later than the 2 s timeout is never read: the session is closed.
    // stop_polling only clears the run flag; a cycle under way would take the
    // delayed reply (or the bare header below) meant for the test's own read.
    driver->stop_polling();
    ASSERT_TRUE(wait_until([&] { return !driver->poll_thread_alive(); }));
    peer.set_reply_delay_ms(2500);
    EXPECT_TRUE(driver->read_tag(tag).is_null());
    EXPECT_TRUE(driver->last_error().contains(QStringLiteral("socket connection broken"))) << driver->last_error().toStdString();
    EXPECT_FALSE(driver->session_open());
    // Cleared before polling resumes, as the reopen's own replies would otherwise come too late as
    // well.
    peer.set_reply_delay_ms(0);

    // Chunks of 3 bytes and a bare header are framed by their Length.
    peer.set_chunk_bytes(3);
    driver->start_polling({tag}, 20);
    ASSERT_TRUE(wait_until([&] { return driver->session_open(); })) << driver->last_error().toStdString();
    EXPECT_EQ(driver->read_tag(QStringLiteral("EI:IN:0:4:DINT")), Value(0x04030201));
    driver->stop_polling();  // first: a poll request must not take the bare header meant for the read below
    ASSERT_TRUE(wait_until([&] { return !driver->poll_thread_alive(); }));
    peer.send_bare_header_next();
    EXPECT_TRUE(driver->read_tag(tag).is_null());
    EXPECT_TRUE(driver->session_open());  // an encapsulation error is not a broken stream
    // Succeeds on the same session, which shows that the bare header was consumed whole and the
    // stream is still in step.
    EXPECT_EQ(driver->read_tag(tag), Value(1));
}

TEST_F(EipDriverTest, OneReopenThenDisconnectedAfterSixCycles)
{
    ASSERT_TRUE(connect());
    const QString tag = QStringLiteral("EI:IN:0:1:SINT");
    // Atomic because the callback runs on the poll thread while the test reads the count.
    std::atomic<int> downs{0};
    driver->set_connection_status_callback([&](bool up) { downs += up ? 0 : 1; });
    watch({tag});
    driver->start_polling({tag}, 20);
    ASSERT_TRUE(wait_until([&] { return delivered(tag) > 0; }));
    peer.stop();  // drops the connection; nothing listens any more
    // The flag turns false just before the status callback runs on the poll thread.
    ASSERT_TRUE(wait_until([&] { return !driver->is_connected() && downs.load() > 0; }));
    // The loss is announced once, not once for each failed cycle.
    EXPECT_EQ(downs.load(), 1);
    EXPECT_GE(driver->consecutive_failed_cycles(), 6);
    EXPECT_TRUE(driver->last_error().contains(QStringLiteral(": reopen session: could not open a session")))
        << driver->last_error().toStdString();
}

TEST_F(EipDriverTest, ATricklingReplyEndsAtItsRequestsDeadline)
{
    ASSERT_TRUE(connect());
    // Taken after connect, which sends requests of its own, so that a rise can only come from the
    // read started below.
    const int before = peer.requests();
    // One second a byte stays below the 2 s timeout, so a timer restarted by each byte would never
    // expire, and the 24-byte header alone would take about 24 s.
    peer.set_trickle_ms(1000);  // each byte within the timeout, the reply never done
    // read_tag blocks until the reply or the deadline, so it needs its own thread.
    // std::launch::async rules out a deferred call, which would not start before get.
    auto read = std::async(std::launch::async, [&] { return driver->read_tag(QStringLiteral("EI:IN:0:1:SINT")); });
    ASSERT_TRUE(wait_until([&] { return peer.requests() > before; }));  // the read is under way
    // The whole reply has one deadline: the read fails as timed out, and a
    // disconnect meanwhile returns once it has.
    EXPECT_TRUE(read.get().is_null());
    EXPECT_EQ(driver->last_error_kind(), DriverErrorKind::Timeout) << driver->last_error().toStdString();
    driver->disconnect();
    peer.set_trickle_ms(0);
}

TEST_F(EipDriverTest, WritesChangeTheCopyAndCoalesceIntoOneSend)
{
    ASSERT_TRUE(connect());
    // The slow reply keeps the first send in flight while the next three writes change the copy.
    // Without it each write might go out by itself and there would be nothing to coalesce.
    peer.set_reply_delay_ms(300);
    const int before = peer.requests();
    EXPECT_TRUE(driver->write_tag(QStringLiteral("EI:OUT:0:1:SINT"), Value(1)).taken());
    ASSERT_TRUE(wait_until([&] { return peer.requests() > before; }));  // the first send is in flight
    driver->write_tag(QStringLiteral("EI:OUT:1:1:SINT"), Value(2));
    driver->write_tag(QStringLiteral("EI:OUT:2:1:BOOL:0"), Value(true));
    driver->write_tag(QStringLiteral("EI:OUT:3:1:SINT"), Value(4));
    ASSERT_TRUE(wait_until([&] { return peer.assembly_writes().size() >= 2; }));
    // Watches for a third send that must not come, so a passing run spends the full 800 ms here,
    // well over the 300 ms reply delay.
    EXPECT_FALSE(wait_until([&] { return peer.assembly_writes().size() > 2; }, std::chrono::milliseconds(800)));
    const auto writes = peer.assembly_writes();
    EXPECT_EQ(writes[0], std::make_pair(150, hex("01 20 30 40")));
    // The whole assembly is sent, not the changed fields. Setting bit 0 of the third byte turns
    // 0x30 into 0x31 and keeps its other bits.
    EXPECT_EQ(writes[1], std::make_pair(150, hex("01 02 31 04")));
    peer.set_reply_delay_ms(0);

    // Refused writes leave the copy alone and send nothing.
    EXPECT_FALSE(driver->write_tag(QStringLiteral("EI:OUT:0:2:INT"), Value(40000)).taken());
    EXPECT_TRUE(driver->last_error().startsWith(QStringLiteral("write EI:OUT:0:2:INT: ")));
    EXPECT_FALSE(driver->write_tag(QStringLiteral("EI:OUT:2:4:DINT"), Value(1)).taken());  // past the 4 bytes
    EXPECT_TRUE(driver->last_error().startsWith(QStringLiteral("write EI:OUT:2:4:DINT: the field")));
    EXPECT_FALSE(driver->write_tag(QStringLiteral("EI:IN:0:1:SINT"), Value(1)).taken());
    EXPECT_EQ(driver->output_copy(), hex("01 02 31 04"));
    EXPECT_EQ(driver->read_tag(QStringLiteral("EI:OUT:2:1:BOOL:0")), Value(true));

    // A Configuration write goes to its own assembly, after the Output one.
    driver->write_tag(QStringLiteral("EI:CFG:0:2:INT"), Value(-2));
    ASSERT_TRUE(wait_until([&] { return peer.assembly_writes().size() >= 3; }));
    // -2 is 0xFFFE in 16 bits and goes out low byte first.
    EXPECT_EQ(peer.assembly_writes()[2], std::make_pair(151, hex("fe ff")));
    EXPECT_EQ(peer.assembly(151), hex("fe ff"));
}

TEST_F(EipDriverTest, AShortFieldIsThatTagsFaultAlone)
{
    ASSERT_TRUE(connect());
    // The first tag needs bytes 6 to 9 of an 8-byte assembly, while the other two fit.
    const QStringList tags{QStringLiteral("EI:IN:6:4:DINT"), QStringLiteral("EI:IN:0:1:SINT"),
                           QStringLiteral("EI:OUT:0:1:SINT")};
    watch(tags);
    driver->start_polling(tags, 20);
    // Eight deliveries go past the six failed cycles that take a device down, so if the short
    // field counted as a failed cycle, the connection would already be lost.
    ASSERT_TRUE(wait_until([&] { return delivered(tags[1]) >= 8 && delivered(tags[2]) >= 8; }));
    // The subscriber of the short field hears nothing at all, not even a null value.
    EXPECT_EQ(delivered(tags[0]), 0);
    EXPECT_TRUE(driver->is_connected());
    EXPECT_EQ(driver->consecutive_failed_cycles(), 0);
    EXPECT_EQ(latest(tags[1]), Value(1));
    EXPECT_EQ(latest(tags[2]), Value(0x10));
}

TEST_F(EipDriverTest, RefreshSendsTheReadBackCopyAndResendsAfterAReopen)
{
    ASSERT_TRUE(connect(true));
    const QString tag = QStringLiteral("EI:IN:0:1:SINT");
    driver->start_polling({tag}, 20);
    ASSERT_TRUE(wait_until([&] { return !peer.assembly_writes().empty(); }));
    // No tag has been written, so these bytes can only be the copy read back during connect.
    EXPECT_EQ(peer.assembly_writes()[0], std::make_pair(150, hex("10 20 30 40")));
    const std::size_t sent = peer.assembly_writes().size();
    peer.close_mid_next_reply();
    ASSERT_TRUE(wait_until([&] { return peer.sessions() == 2 && peer.assembly_writes().size() > sent; }));
}

TEST(EipStatus, FaultTestAndDescription)
{
    // Bits 4 to 7 hold the extended status: 3 and 7 pass, 2 and 5 are faults. A bit set in 8 to 11
    // is a fault as well, so 0x0100 and 0x0560 are faulted.
    const std::pair<int, bool> faulted[] = {{0x0034, false}, {0x0074, false}, {0x0054, true}, {0x0020, true},
                                            {0x0560, true},  {0x0100, true},  {0x0030, false}};
    for (const auto& c : faulted)
        EXPECT_EQ(status_faulted(c.first), c.second) << c.first;
    EXPECT_EQ(describe_status(0x0034), QStringLiteral("0x0034 (extended status 3)"));
    // 0x0560 splits into 6 in bits 4 to 7 and 0x0500, which is bits 8 and 10, the two recoverable
    // faults.
    EXPECT_EQ(describe_status(0x0560),
              QStringLiteral("0x0560 (extended status 6; minor recoverable fault, major recoverable fault)"));
    EXPECT_EQ(describe_status(0x0F00), QStringLiteral("0x0F00 (extended status 0; minor recoverable fault, minor "
                                                      "unrecoverable fault, major recoverable fault, major "
                                                      "unrecoverable fault)"));
}

TEST_F(EipDriverTest, StatusChangesAreReportedWithTheirOnset)
{
    ASSERT_TRUE(connect());
    std::mutex m;
    std::vector<std::pair<int, bool>> seen;
    driver->set_device_status_callback([&](int s, bool onset) {
        std::lock_guard lk(m);
        seen.emplace_back(s, onset);
    });
    auto count = [&] {
        std::lock_guard lk(m);
        return seen.size();
    };
    // Set before polling starts, so the first report is this status and not the peer's initial
    // one.
    peer.set_identity_status(0x0034);
    driver->start_polling({QStringLiteral("EI:IN:0:1:SINT")}, 20);
    // Each status is awaited before the next is set. Changed sooner, it could be replaced between
    // two polls and never be reported.
    ASSERT_TRUE(wait_until([&] { return count() == 1; }));
    peer.set_identity_status(0x0054);
    ASSERT_TRUE(wait_until([&] { return count() == 2; }));
    peer.set_identity_status(0x0554);
    ASSERT_TRUE(wait_until([&] { return count() == 3; }));
    peer.set_identity_status(0x0034);
    ASSERT_TRUE(wait_until([&] { return count() == 4; }));
    std::lock_guard lk(m);
    // Onset is true just for the step from healthy to faulted. 0x0554 is a new status but the
    // device was faulted already, and the last entry is the recovery.
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{0x0034, false}, {0x0054, true}, {0x0554, false}, {0x0034, false}}));
}

TEST_F(EipDriverTest, UnsupportedStatusTurnsMonitoringOffAndRequestReconnectStops)
{
    peer.set_status_unsupported(true);
    ASSERT_TRUE(connect());
    std::atomic<int> downs{0};
    driver->set_connection_status_callback([&](bool up) { downs += up ? 0 : 1; });
    const QString tag = QStringLiteral("EI:OUT:0:1:SINT");  // no Input tag: the Vendor ID proves liveness
    watch({tag});
    driver->start_polling({tag}, 20);
    // Attribute 5 is the status, asked for once and then given up after the refusal. Attribute 1
    // is the Vendor ID, read again and again in its place.
    ASSERT_TRUE(wait_until([&] { return peer.identity_reads(5) == 1 && peer.identity_reads(1) >= 5; }));
    EXPECT_EQ(peer.assembly_reads(100), 0);
    EXPECT_EQ(peer.identity_reads(5), 1);
    // The flag and the callback are checked without waiting, so both must be done by the time
    // request_reconnect returns.
    driver->request_reconnect();
    EXPECT_FALSE(driver->is_connected());
    EXPECT_EQ(downs.load(), 1);
    // Polling that ended on request must not look like a stalled poll thread.
    EXPECT_FALSE(driver->poll_stalled());
    driver->request_reconnect();
    // The device is down already, so a second request does not announce it again.
    EXPECT_EQ(downs.load(), 1);
}

}  // namespace

// The poll thread is not joined: a cycle being handed out must not reach a
// subscriber once disconnect has returned, as the owner frees them then.
TEST_F(EipDriverTest, NothingIsHandedOutOnceDisconnectHasReturned)
{
    ASSERT_TRUE(connect());
    hmi::test::HeldSubscriber probe;
    driver->subscribe(QStringLiteral("EI:IN:0:1:SINT"), probe.holder());
    // A second tag gives the cycle something left to deliver while the first subscriber is held.
    driver->subscribe(QStringLiteral("EI:IN:1:1:SINT"), probe.counter());
    driver->set_connection_status_callback(probe.status_counter());
    // Armed before polling starts, or the first delivery could pass without being held.
    probe.arm();
    driver->start_polling({QStringLiteral("EI:IN:0:1:SINT"), QStringLiteral("EI:IN:1:1:SINT")}, 20);
    // Disconnecting any earlier would miss the case in question, a cycle caught in the middle of
    // its deliveries.
    ASSERT_TRUE(probe.wait_held());
    EXPECT_EQ(probe.disconnect_while_held(*driver), 0);
}
