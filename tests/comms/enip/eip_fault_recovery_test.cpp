// The device-health side of the EtherNet/IP driver against the test adapter,
// with the poll loop's time driven by a manual clock: fault recovery through
// the real Data Exchange manager, the device-watchdog session replacement
// and the stall check.
#include "comms/builtin_drivers.h"
#include "comms/device_io_manager.h"
#include "comms/enip/ethernet_ip_driver.h"
#include "core/error_log.h"
#include "core/json.h"

#include "support/logix_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>

namespace {

using namespace hmi;
using namespace hmi::comms;
using hmi::test::wait_until;

// Each test gets its own adapter and its own clock. The poll thread sleeps on the manual clock, so
// a test covers many seconds of polling without waiting for them, and it decides when the next
// cycle may start.
class EipClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // listening adapter.
        ASSERT_TRUE(peer.start(&why)) << why.toStdString();
        peer.set_assembly(100, QByteArray::fromHex("0102030405060708"));
        peer.set_identity_status(0x0034);
    }
    // One poll pause on the manual clock: waits for the poll thread to sleep,
    // then moves time on.
    void step(double seconds)
    {
        // Waiting for the sleeper first makes the whole step fall inside one poll pause. A failed
        // ASSERT returns from this helper only, not from the test that called it.
        ASSERT_TRUE(clock->wait_for_sleepers(1));
        clock->advance_seconds(seconds);
    }
    // Moves time on in poll pauses of `seconds` until `done` holds.
    bool step_until(const std::function<bool()>& done, double seconds = 0.5, int steps = 40)
    {
        for (int i = 0; i < steps; ++i) {
            // Waits for either the goal or the next pause, so time stands still while a cycle is
            // at work and is not moved once the goal holds. The defaults allow 40 * 0.5 = 20 s of
            // clock time.
            wait_until([&] { return done() || clock->sleepers() >= 1; });
            if (done())
                return true;
            clock->advance_seconds(seconds);
        }
        return done();
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(peer.port()); }

    hmi::test::LogixPeer peer;
    // Shared ownership, because the drivers and the manager are handed the same clock that the
    // test advances.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(EipClockTest, AFaultOnsetReconnectsOnceAndAStandingFaultOnlyLogs)
{
    DeviceIOManager mgr(builtin_driver_registry(), clock);
    Dict conn{{"host", Value(host())}, {"input_size", Value(8)}};
    mgr.configure(List{Value(Dict{{"device_id", Value("io")},
                                  {"name", Value("Block")},
                                  {"protocol", Value("ethernet_ip")},
                                  {"connection", Value(conn)}})});
    ASSERT_TRUE(mgr.connect_one(QStringLiteral("io")).ok);
    // Atomic because the subscription callback raises the count while the test thread reads it.
    std::atomic<int> values{0};
    const TagAddresses tags{{QStringLiteral("Block:In0"), QStringLiteral("EI:IN:0:1:SINT")}};
    mgr.subscribe_and_poll(QStringLiteral("io"), tags, [&](const QString&, const Value&) { ++values; }, 500);
    // The healthy status has to be seen before the fault is set. Otherwise 0x0054 would be the
    // driver's first reading, which is only logged, and the reconnect awaited below would not
    // come.
    ASSERT_TRUE(wait_until([&] { return mgr.device_status(QStringLiteral("io")) == 0x0034; }));
    // Keeping this pointer holds the first driver alive, so its replacement cannot land at the
    // same address and compare as equal.
    const auto first = mgr.driver(QStringLiteral("io"));

    // The adapter faults during a working session: one reconnect.
    peer.set_identity_status(0x0054);
    // The driver gives up the connection by itself; the reconnect happens only when the test calls
    // retry_disconnected below.
    ASSERT_TRUE(step_until([&] { return !mgr.is_actually_connected(QStringLiteral("io")); }));
    EXPECT_EQ(mgr.device_status(QStringLiteral("io")), 0x0054);
    EXPECT_EQ(json_dump_string(Value(mgr.retry_disconnected()), -1), QStringLiteral(R"({"io": true})"));
    mgr.subscribe_and_poll(QStringLiteral("io"), tags, [&](const QString&, const Value&) { ++values; }, 500);
    const auto second = mgr.driver(QStringLiteral("io"));
    ASSERT_NE(first, second);
    // The adapter's count covers the whole test: one session from connect_one and one from the
    // retry.
    EXPECT_EQ(peer.sessions(), 2);

    // The new driver finds the fault still there at its first read: logged only.
    auto* b = dynamic_cast<EtherNetIPDriver*>(second.get());
    // The status is read from the concrete driver type. The raw pointer is borrowed, and second
    // keeps its target alive.
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(wait_until([&] { return b->last_status() == 0x0054; }));
    const int before = values.load();
    // At least five more values must arrive with the fault standing, which shows that polling goes
    // on and the session is not dropped again.
    ASSERT_TRUE(step_until([&] { return values.load() > before + 4; }));
    EXPECT_TRUE(mgr.is_actually_connected(QStringLiteral("io")));
    EXPECT_EQ(peer.sessions(), 2);

    // Cleared, then faulted again within the back-off: no second reconnect.
    peer.set_identity_status(0x0034);
    // The cleared status must have been read before the next fault is set; if the driver missed
    // it, it would see one unbroken fault and no second onset.
    ASSERT_TRUE(step_until([&] { return b->last_status() == 0x0034; }));
    peer.set_identity_status(0x0054);
    ASSERT_TRUE(step_until([&] { return b->last_status() == 0x0054; }));
    const int after = values.load();
    // Three further values give the loop time to act on the second onset before the session count
    // is checked.
    ASSERT_TRUE(step_until([&] { return values.load() > after + 2; }));
    EXPECT_TRUE(mgr.is_actually_connected(QStringLiteral("io")));
    EXPECT_EQ(peer.sessions(), 2);
    // Ends the polling while the counter still exists. The callback holds values by reference, and
    // values is declared after mgr, so it would be destroyed first.
    mgr.disconnect_all();
}

TEST_F(EipClockTest, SilenceLongerThanTheDeviceWatchdogReplacesTheSession)
{
    auto d = std::make_shared<EtherNetIPDriver>(clock);
    Settings s;
    s.set(QStringLiteral("host"), host());
    s.set(QStringLiteral("input_size"), 8);
    s.set(QStringLiteral("watchdog_ms"), 1500);
    ASSERT_TRUE(d->connect(s));
    EXPECT_EQ(d->watchdog_s(), 1.5);
    // The poll period of 2 s is longer than the 1.5 s watchdog, so one ordinary pause is already
    // too much silence.
    d->start_polling({QStringLiteral("EI:IN:0:1:SINT")}, 2000);
    step(2.0);  // the next reply comes 2 s after the last: a trip
    step(2.0);  // this cycle starts with a fresh session
    ASSERT_TRUE(wait_until([&] { return peer.sessions() == 2; }));
    // The thread sleeping again means that the cycle on the new session has finished, so the
    // checks below do not race with it.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_TRUE(d->is_connected());
    // Replacing the session is not counted as a failed cycle.
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);
    d->disconnect();

    // A negative or null setting gives 0. Text holding a whole number is accepted, and a fraction
    // of a millisecond is cut off: 1500.9 becomes 1500, which is 1.5 s.
    for (const auto& [given, seconds] : {std::pair<Value, double>{Value(-200), 0.0}, {Value(), 0.0}, {Value("1500"), 1.5},
                                         {Value(1500.9), 1.5}}) {
        auto w = std::make_shared<EtherNetIPDriver>(clock);
        s.set(QStringLiteral("watchdog_ms"), given);
        ASSERT_TRUE(w->connect(s));
        EXPECT_EQ(w->watchdog_s(), seconds) << given.repr().toStdString();
        w->disconnect();
    }
    auto bad = std::make_shared<EtherNetIPDriver>(clock);
    // Text with a fraction is not rounded like the number above; connect throws.
    s.set(QStringLiteral("watchdog_ms"), Value("1.5"));
    EXPECT_THROW(bad->connect(s), std::exception);
}

TEST_F(EipClockTest, PollStalledWhenNoCycleFinishesForTwentySeconds)
{
    auto d = std::make_shared<EtherNetIPDriver>(clock);
    Settings s;
    s.set(QStringLiteral("host"), host());
    s.set(QStringLiteral("input_size"), 8);
    ASSERT_TRUE(d->connect(s));
    d->start_polling({QStringLiteral("not an address")}, 500);  // nothing parses: no cycle is counted
    // Polling that has just started is not stalled, although no cycle has finished yet.
    EXPECT_FALSE(d->poll_stalled());
    // 40 steps of 0.5 s bring the clock to 20 s. The further half second below goes past the
    // limit, so the result does not hang on how exactly 20 s is treated.
    for (int i = 0; i < 40; ++i)
        step(0.5);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance_seconds(0.5);
    EXPECT_TRUE(d->poll_stalled());
    d->stop_polling();
    // The clock has not moved back; a stopped poll simply does not count as stalled.
    EXPECT_FALSE(d->poll_stalled());
    d->disconnect();
}

TEST_F(EipClockTest, TheHeartbeatLineShowsAMinuteOfTheLoop)
{
    QTemporaryDir logs;
    // Logging is state shared by the whole process, so it is cleared before this test sets its own
    // directory, and again at the end while the temporary directory still exists.
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    peer.set_assembly(150, QByteArray::fromHex("10203040"));
    auto d = std::make_shared<EtherNetIPDriver>(clock);
    Settings s;
    s.set(QStringLiteral("host"), host());
    s.set(QStringLiteral("input_size"), 8);
    s.set(QStringLiteral("output_instance"), 150);
    s.set(QStringLiteral("output_size"), 4);
    ASSERT_TRUE(d->connect(s));
    d->start_polling({QStringLiteral("EI:IN:0:1:SINT")}, 1000);
    // Reads the log file afresh on each call, since the driver keeps adding to it. The offset 33
    // is the length of the bracketed logger tag with its closing blank, and has to change along
    // with the tag.
    auto lines = [&] {
        QStringList out;
        for (const QByteArray& line : hmi::test::read_file(logs.filePath(QStringLiteral("error.log"))).split('\n'))
            if (const int at = line.indexOf("[tornelo.comms.EtherNetIPDriver] "); at >= 0)
                out << QString::fromUtf8(line.mid(at + 33));
        return out;
    };
    // 70 steps of 1 s leave some room beyond the 60 s after which the line is due.
    ASSERT_TRUE(step_until([&] { return !lines().filter(QStringLiteral("heartbeat")).isEmpty(); }, 1.0, 70));
    d->disconnect();
    const QStringList all = lines();
    EXPECT_TRUE(all.contains(host() + QStringLiteral(": CONNECTED")));
    // The first reading is logged as a change from none. The extended status is the second hex
    // digit from the right: 0x0034 gives 3.
    EXPECT_TRUE(all.contains(host() + QStringLiteral(": device status none -> 0x0034 (extended status 3)")));
    const QString beat = all.filter(QStringLiteral("heartbeat")).front();
    // Matching only the leading 6 accepts any count from 60 to 69, so the test does not depend on
    // the exact cycle in which the line is written.
    EXPECT_TRUE(beat.startsWith(host() + QStringLiteral(": heartbeat 60s: cycles ok=6"))) << beat.toStdString();
    // The longest silence equals the 1000 ms poll period. The out bytes are those the adapter was
    // given for assembly 150, as nothing has been written.
    EXPECT_TRUE(beat.endsWith(QStringLiteral(" fail=0, input changes=0, writes ok=0 fail=0 (last never), longest "
                                             "silence 1.0s, connected=True, session=open, status=0x0034, "
                                             "in=01 02 03 04 05 06 07 08, out=10 20 30 40")))
        << beat.toStdString();
    hmi::detail::reset_logging_for_tests();
}

}  // namespace
