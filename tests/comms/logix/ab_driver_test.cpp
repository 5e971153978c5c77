#include "comms/logix/ab_driver.h"

#include "comms/builtin_drivers.h"
#include "comms/kit/driver_registry.h"
#include "core/clock.h"
#include "support/logix_peer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using namespace hmi::comms;
using hmi::Clock;
using hmi::Dict;
using hmi::ManualClock;
using hmi::Value;
using hmi::test::LogixPeer;

// Values seen per address, with a wait for the next one.
struct Seen {
    std::mutex mutex;
    std::condition_variable cv;
    QHash<QString, QList<Value>> values;

    ValueCallback on(const QString& tag)
    {
        return [this, tag](const Value& v) {
            std::lock_guard lock(mutex);
            values[tag] << v;
            cv.notify_all();
        };
    }
    bool wait(const std::function<bool()>& done)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), done);
    }
};

class ABDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(peer.start(&why)) << why.toStdString();
        peer.set_dint("Counter", 42);
        peer.set_real("Speed", 2.5f);
        peer.set_raw("Recipe.Name", QByteArray("AB\0\0", 4));
    }

    Settings settings() const
    {
        return Dict{{"host", Value(QStringLiteral("127.0.0.1:%1").arg(peer.port()))}, {"slot", Value(0)}};
    }

    // Runs the poll loop to the end of `cycles` more cycles (the loop sleeps on the clock).
    void run_cycles(ManualClock& clock, int cycles)
    {
        for (int i = 0; i < cycles; ++i) {
            ASSERT_TRUE(clock.wait_for_sleepers(1));
            clock.advance_seconds(20);
        }
        ASSERT_TRUE(clock.wait_for_sleepers(1));
    }

    LogixPeer peer;
};

TEST_F(ABDriverTest, BatchSingleReadsAndIsolation)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<ABDriver>(clock);
    ASSERT_TRUE(d->connect(settings())) << d->last_error().toStdString();
    Seen seen;
    const QStringList tags{"Counter", "Speed", "Recipe.Name", "Nope"};
    for (const QString& t : tags)
        d->subscribe(t, seen.on(t));
    d->start_polling(tags, 500);
    ASSERT_TRUE(clock.get()->wait_for_sleepers(1));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.values["Counter"], QList<Value>{Value(42)});
        EXPECT_EQ(seen.values["Speed"], QList<Value>{Value(2.5)});
        EXPECT_EQ(seen.values["Recipe.Name"], QList<Value>{Value("AB")});  // the raw buffer up to its NUL
        EXPECT_TRUE(seen.values["Nope"].isEmpty());
    }
    // An error status inside a batch is neither recorded nor excluded.
    EXPECT_TRUE(d->last_error().isEmpty());
    EXPECT_TRUE(d->bad_tags().isEmpty());
    EXPECT_EQ(d->solo_tags(), QSet<QString>{"Recipe.Name"});
    ASSERT_EQ(peer.reads().size(), 1u);

    // The next cycle: the batch without the raw tag, which is read alone after it.
    peer.clear_log();
    run_cycles(*clock, 1);
    ASSERT_EQ(peer.reads().size(), 2u);
    EXPECT_EQ(peer.reads()[0], QStringList({"Counter", "Speed", "Nope"}));
    EXPECT_EQ(peer.reads()[1], QStringList({"Recipe.Name"}));

    // A batch that fails as a whole is read tag by tag: the unknown tag is excluded.
    peer.close_mid_next_reply();
    peer.clear_log();
    run_cycles(*clock, 1);
    EXPECT_EQ(d->last_error(), "bad tag, excluding from further polls: Nope: Path destination unknown (extended status 0x0000)");
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::BadAddress);
    EXPECT_EQ(d->bad_tags(), QSet<QString>{"Nope"});
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.values["Counter"].size(), 3);
    }
    peer.clear_log();
    run_cycles(*clock, 1);
    EXPECT_EQ(peer.reads()[0], QStringList({"Counter", "Speed"}));

    // A later error status of a single-read tag excludes it and ends its single reads.
    peer.set_tag_status("Recipe.Name", 0x0F);
    run_cycles(*clock, 1);
    EXPECT_TRUE(d->bad_tags().contains("Recipe.Name"));
    EXPECT_TRUE(d->solo_tags().isEmpty());

    // Exclusions last until the next connect, across start_polling.
    d->start_polling(tags, 500);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(d->bad_tags().size(), 2);
    d->stop_polling();
    ASSERT_TRUE(d->connect(settings()));
    EXPECT_TRUE(d->bad_tags().isEmpty());
    d->disconnect();
    EXPECT_TRUE(d->read_tag("Counter").is_null());
}

TEST_F(ABDriverTest, ASilentControllerIsNotExcludedTagByTagAndIsLostAfterSixCycles)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<ABDriver>(clock);
    ASSERT_TRUE(d->connect(settings()));
    std::vector<bool> states;
    std::mutex m;
    d->set_connection_status_callback([&](bool up) {
        std::lock_guard lock(m);
        states.push_back(up);
    });
    // The batch times out; the first isolated read times out too and ends
    // the isolation: Speed is not tried alone in this cycle.
    peer.drop_replies(2);
    peer.clear_log();
    d->start_polling({"Counter", "Speed"}, 500);
    ASSERT_TRUE(clock->wait_for_sleepers(1, std::chrono::seconds(20)));
    EXPECT_EQ(d->last_error(), "tag read failed, connection issue -- not excluding: Counter: timed out");
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::Timeout);
    EXPECT_TRUE(d->bad_tags().isEmpty());
    EXPECT_EQ(peer.reads().size(), 1u);  // the dropped batch; the dropped single read was Counter
    EXPECT_EQ(d->consecutive_failed_cycles(), 1);

    // Every tag excluded: each cycle fails; the sixth reports the loss.
    d->stop_polling();
    peer.set_tag_status("Counter", 0x05);
    peer.set_tag_status("Speed", 0x05);
    peer.close_mid_next_reply();
    d->start_polling({"Counter", "Speed"}, 500);
    run_cycles(*clock, 4);
    EXPECT_EQ(d->bad_tags().size(), 2);
    EXPECT_EQ(d->consecutive_failed_cycles(), 6);
    EXPECT_FALSE(d->is_connected());
    std::lock_guard lock(m);
    EXPECT_EQ(states, std::vector<bool>{false});
}

TEST_F(ABDriverTest, InitialReadInChunksOfFiftyWithinTheBudget)
{
    QStringList tags;
    for (int i = 0; i < 120; ++i) {
        tags << QStringLiteral("T%1").arg(i);
        peer.set_dint(tags.back(), i);
    }
    // A clock that moves 0.31 s with every tag the controller has served.
    struct ReadClock final : Clock {
        const LogixPeer* peer;
        time_point base = time_point{} + std::chrono::hours(5);
        time_point now() const override
        {
            qsizetype n = 0;
            for (const QStringList& r : peer->reads())
                n += r.size();
            return add(base, from_seconds(0.31 * double(n)));
        }
        bool sleep_until(hmi::StopSignal&, time_point) const override { return true; }
    };
    auto clock = std::make_shared<ReadClock>();
    clock->peer = &peer;
    auto d = std::make_shared<ABDriver>(clock);
    ASSERT_TRUE(d->connect(settings()));
    peer.clear_log();
    const Dict got = d->read_tags(tags);
    EXPECT_EQ(got.size(), 100);
    EXPECT_EQ(got.get(u"T99"), Value(99));
    EXPECT_EQ(d->last_error(), "initial read: stopped after 30s, 20 tag(s) not read");
    // No packet crosses a chunk boundary.
    for (const QStringList& packet : peer.reads()) {
        const int first = packet.front().mid(1).toInt() / 50;
        for (const QString& t : packet)
            EXPECT_EQ(t.mid(1).toInt() / 50, first) << t.toStdString();
    }

    // Without the budget running out all 120 come in; the chunk of an
    // unreadable tag is read tag by tag.
    auto d2 = std::make_shared<ABDriver>();
    ASSERT_TRUE(d2->connect(settings()));
    tags[60] = "Bad..Name";
    const Dict all = d2->read_tags(tags);
    EXPECT_EQ(all.size(), 119);
    EXPECT_EQ(all.get(u"T119"), Value(119));
}

TEST_F(ABDriverTest, BitsOfAWordArePolledAsBooleansAndWrittenBitByBit)
{
    peer.set_dint("Status", 0x20);
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<ABDriver>(clock);
    ASSERT_TRUE(d->connect(settings()));
    Seen seen;
    const QStringList tags{"Status.5", "Status.0", "Status.40", "Counter"};
    for (const QString& t : tags)
        d->subscribe(t, seen.on(t));
    d->start_polling(tags, 500);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.values["Status.5"], QList<Value>{Value(true)});
        EXPECT_EQ(seen.values["Status.0"], QList<Value>{Value(false)});
        EXPECT_TRUE(seen.values["Status.40"].isEmpty());  // beyond the word: not delivered, not excluded
        EXPECT_EQ(seen.values["Counter"], QList<Value>{Value(42)});
    }
    EXPECT_TRUE(d->bad_tags().isEmpty());
    EXPECT_EQ(peer.reads(), std::vector<QStringList>{QStringList({"Status", "Status", "Status", "Counter"})});

    // The write changes bit 0 alone, through the writer, and the next cycle shows it.
    ASSERT_TRUE(d->write_tag("Status.0", Value(true)).taken());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (peer.writes().isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(peer.get("Status").bytes, QByteArray("\x21\x00\x00\x00", 4));
    run_cycles(*clock, 1);
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.values["Status.0"], QList<Value>({Value(false), Value(true)}));
    }
    EXPECT_TRUE(d->last_error().isEmpty()) << d->last_error().toStdString();
    d->disconnect();
}

TEST_F(ABDriverTest, WritesGoInOrderWithoutWaitingAndRefusalsAreRecorded)
{
    auto d = std::make_shared<ABDriver>();
    EXPECT_EQ(d->write_tag("Counter", Value(1)).kind, WriteAck::Kind::NotConnected);
    ASSERT_TRUE(d->connect(settings()));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(d->write_tag("Counter", Value(i)).taken());
    EXPECT_TRUE(d->write_tag("Speed", Value(7.25)).taken());
    EXPECT_TRUE(d->write_tag("Nope", Value(1)).taken());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (d->last_error().isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(d->last_error(), "write Nope: Path destination unknown (extended status 0x0000)");
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected << "Counter";
    expected << "Speed";
    EXPECT_EQ(peer.writes(), expected);
    EXPECT_EQ(d->read_tag("Counter"), Value(19));
    EXPECT_EQ(d->read_tag("Speed"), Value(7.25));
    EXPECT_TRUE(d->read_tag("Nope").is_null());
    EXPECT_EQ(d->last_error(), "read Nope: Path destination unknown (extended status 0x0000)");
    d->disconnect();
}

TEST_F(ABDriverTest, WritesWaitingForASlowControllerAreBoundedAndKeepTheirOrder)
{
    auto d = std::make_shared<ABDriver>();
    ASSERT_TRUE(d->connect(settings()));
    peer.set_reply_delay_ms(1000);  // the first write holds the writer while the rest pile up
    const int total = ABDriver::MAX_QUEUED_WRITES + 20;
    int refused = 0, last_taken = 0;
    for (int i = 1; i <= total; ++i) {
        const WriteAck ack = d->write_tag("Counter", Value(i));
        if (ack.taken()) {
            last_taken = i;
            continue;
        }
        ++refused;
        EXPECT_EQ(ack.kind, WriteAck::Kind::Refused);
        EXPECT_EQ(ack.reason, "write Counter: not sent: too many writes are already waiting");
    }
    EXPECT_GE(refused, 19);  // at most one was in hand when the queue filled
    EXPECT_EQ(d->last_error(), "write Counter: not sent: too many writes are already waiting");
    peer.set_reply_delay_ms(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (peer.writes().size() < total - refused && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(peer.writes().size(), total - refused);
    EXPECT_EQ(d->read_tag("Counter"), Value(last_taken));  // the last accepted write landed last
    d->disconnect();
}

TEST_F(ABDriverTest, ConnectFailuresAndTheRegistryEntry)
{
    auto d = std::make_shared<ABDriver>();
    peer.set_probe_status(0x01);
    EXPECT_FALSE(d->connect(settings()));
    EXPECT_EQ(d->last_error(), "connect: Connection failure");
    peer.stop();
    EXPECT_FALSE(d->connect(settings()));
    EXPECT_TRUE(d->last_error().startsWith("connect: ")) << d->last_error().toStdString();
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::TransportLost);

    const DriverEntry* e = builtin_driver_registry()->find(u"ab_plc");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->main_connection);
    EXPECT_TRUE(e->initial_read);
    EXPECT_EQ(e->make(Clock::steady())->class_name(), "ABDriver");
}

}  // namespace
