// The poll scheduler: pacing and back-off, the debounce feed, the exception
// policy and the stop, driven by a scripted cycle on a manual clock.
#include "comms/kit/base_driver.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace {

using namespace hmi::comms;
using hmi::ManualClock;
using hmi::Value;
using hmi::test::wait_until;

// A driver whose poll cycle plays a script: each step is an outcome or an
// exception to throw; an empty script is idle.
class ScriptedDriver : public BaseDriver {
public:
    using Step = std::function<CycleOutcome(PollRun&)>;

    explicit ScriptedDriver(std::shared_ptr<const hmi::Clock> clock) : BaseDriver("ScriptedDriver", std::move(clock)) {}
    bool connect(const Settings&) override { return true; }
    void disconnect() override { stop_polling(); }
    Value read_tag(const QString&) override { return {}; }
    WriteAck write_tag(const QString&, const Value&) override { return WriteAck::sent(); }
    void start_polling(const QStringList& tags, int interval_ms) override
    {
        PollSchedule s;
        s.interval_s = interval_ms / 1000.0;
        s.has_addresses = !tags.isEmpty();
        s.subtract_cycle_time = paced;
        s.backoff_only_when_disconnected = late_backoff;
        _start_polling_schedule(s, [this](PollRun& run) {
            ++cycles;
            Step step;
            {
                std::lock_guard lk(mutex);
                if (!script.empty()) {
                    step = std::move(script.front());
                    script.pop_front();
                }
            }
            return step ? step(run) : CycleOutcome::idle();
        });
    }
    void stop_polling() override { _stop_poll_thread(); }

    void play(std::initializer_list<Step> steps)
    {
        std::lock_guard lk(mutex);
        script.insert(script.end(), steps);
    }

    std::mutex mutex;
    std::deque<Step> script;
    std::atomic<int> cycles{0};
    bool paced = false;
    bool late_backoff = false;
};

ScriptedDriver::Step outcome(CycleOutcome o)
{
    return [o](PollRun&) { return o; };
}

// Lets the poll thread run one cycle and fall asleep again; returns the pause
// it chose, in seconds.
double next_pause(ManualClock& clock, ScriptedDriver& d, int cycles_before)
{
    clock.advance_seconds(1e6);  // wakes the sleeper whatever its pause
    EXPECT_TRUE(wait_until([&] { return d.cycles.load() > cycles_before && clock.sleepers() == 1; }));
    const auto deadline = clock.next_deadline();
    return deadline ? std::chrono::duration<double>(*deadline - clock.now()).count() : -1.0;
}

}  // namespace


TEST(PollScheduler, PauseIsTheIntervalOrTheCappedBackOff)
{
    const struct {
        double interval;
        int failed;
        double pause;
    } cases[] = {
        {0.5, 0, 0.5}, {0.5, 1, 1.0}, {0.5, 2, 2.0}, {0.5, 3, 4.0}, {0.5, 4, 8.0}, {0.5, 5, 10.0}, {0.5, 9, 10.0},
        {0.25, 6, 8.0}, {1.0, 4, 10.0}, {20.0, 0, 20.0}, {20.0, 1, 10.0},  // a long interval backs off to the cap
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(poll_pause_s(c.interval, c.failed, MAX_POLL_BACKOFF_S), c.pause)
            << c.interval << " " << c.failed;
}

TEST(PollScheduler, CyclesFeedTheDebounceAndPaceTheLoop)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<ScriptedDriver>(clock);
    d->play({outcome(CycleOutcome::tried(false)), outcome(CycleOutcome::tried(false)),
             outcome(CycleOutcome::idle()), outcome(CycleOutcome::tried(false)), outcome(CycleOutcome::tried(true))});
    d->start_polling({"A"}, 500);
    ASSERT_TRUE(wait_until([&] { return clock->sleepers() == 1; }));
    // First cycle failed: 1 s; second: 2 s; an idle cycle notes nothing and
    // keeps the back-off; a third failure 4 s; a success brings back 0.5 s.
    EXPECT_EQ(d->consecutive_failed_cycles(), 1);
    EXPECT_DOUBLE_EQ(std::chrono::duration<double>(*clock->next_deadline() - clock->now()).count(), 1.0);
    EXPECT_DOUBLE_EQ(next_pause(*clock, *d, 1), 2.0);
    EXPECT_DOUBLE_EQ(next_pause(*clock, *d, 2), 2.0);
    EXPECT_EQ(d->consecutive_failed_cycles(), 2);
    EXPECT_DOUBLE_EQ(next_pause(*clock, *d, 3), 4.0);
    EXPECT_DOUBLE_EQ(next_pause(*clock, *d, 4), 0.5);
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);
    EXPECT_TRUE(d->has_answered());
    d->disconnect();
    EXPECT_TRUE(wait_until([&] { return !d->poll_thread_alive(); }));
}

TEST(PollScheduler, ALateBackOffWaitsUntilTheDriverReportsItselfDisconnected)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<ScriptedDriver>(clock);
    d->late_backoff = true;
    for (int i = 0; i < 7; ++i)
        d->play({outcome(CycleOutcome::tried(false))});
    d->start_polling({"A"}, 500);
    ASSERT_TRUE(wait_until([&] { return clock->sleepers() == 1; }));
    // Failures 1 to 5 pause the interval; the 6th reports the device down,
    // and from then on the pause is 0.5 x 2^5, capped at 10 s.
    EXPECT_DOUBLE_EQ(std::chrono::duration<double>(*clock->next_deadline() - clock->now()).count(), 0.5);
    for (int c = 1; c < 5; ++c)
        EXPECT_DOUBLE_EQ(next_pause(*clock, *d, c), 0.5) << c;
    EXPECT_TRUE(d->is_connected());
    EXPECT_DOUBLE_EQ(next_pause(*clock, *d, 5), 10.0);
    EXPECT_FALSE(d->is_connected());
    EXPECT_DOUBLE_EQ(next_pause(*clock, *d, 6), 10.0);
    d->disconnect();
    EXPECT_TRUE(wait_until([&] { return !d->poll_thread_alive(); }));
}

TEST(PollScheduler, APacedLoopSubtractsTheCyclesOwnTimeButNotFromTheBackOff)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<ScriptedDriver>(clock);
    d->paced = true;
    const auto taking = [&](double seconds, bool any) -> ScriptedDriver::Step {
        return [clock, seconds, any](PollRun&) {
            clock->advance_seconds(seconds);
            return CycleOutcome::tried(any);
        };
    };
    // 0.2 s of a 0.5 s interval leaves 0.3 s; a cycle longer than the
    // interval starts the next at once; a failed one backs off in full.
    d->play({taking(0.2, true), taking(0.7, true), taking(0.2, false)});
    d->start_polling({"A"}, 500);
    ASSERT_TRUE(wait_until([&] { return clock->sleepers() == 1; }));
    EXPECT_NEAR(std::chrono::duration<double>(*clock->next_deadline() - clock->now()).count(), 0.3, 1e-6);
    EXPECT_DOUBLE_EQ(next_pause(*clock, *d, 2), 1.0);
    EXPECT_EQ(d->cycles.load(), 3);
    d->disconnect();
    EXPECT_TRUE(wait_until([&] { return !d->poll_thread_alive(); }));
}

TEST(PollScheduler, AnEscapingExceptionEndsOnlyItsCycle)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<ScriptedDriver>(clock);
    d->play({[](PollRun&) -> CycleOutcome { throw DriverFailure(DriverErrorKind::Timeout, "no answer"); },
             [](PollRun&) -> CycleOutcome { throw std::runtime_error("bad things"); },
             outcome(CycleOutcome::tried(true))});
    d->start_polling({"A"}, 100);
    ASSERT_TRUE(wait_until([&] { return clock->sleepers() == 1; }));
    EXPECT_EQ(d->last_error(), "poll cycle: no answer");
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::Timeout);
    EXPECT_EQ(d->consecutive_failed_cycles(), 1);
    next_pause(*clock, *d, 1);
    EXPECT_EQ(d->last_error(), "poll cycle: bad things");
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::Other);
    EXPECT_EQ(d->consecutive_failed_cycles(), 2);
    next_pause(*clock, *d, 2);  // the loop went on
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);
    d->disconnect();

    // A run without addresses records the failure but never feeds the debounce.
    auto e = std::make_shared<ScriptedDriver>(clock);
    e->play({[](PollRun&) -> CycleOutcome { throw DriverFailure(DriverErrorKind::TransportLost, "gone"); }});
    e->start_polling({}, 100);
    ASSERT_TRUE(wait_until([&] { return e->cycles.load() == 1 && clock->sleepers() >= 1; }));
    EXPECT_EQ(e->last_error(), "poll cycle: gone");
    EXPECT_EQ(e->consecutive_failed_cycles(), 0);
    EXPECT_FALSE(e->seconds_since_last_poll().has_value());
    e->disconnect();
}

TEST(PollScheduler, AStoppedOrFinishedRunEndsWithoutANote)
{
    auto clock = std::make_shared<ManualClock>();
    // Stopped during its cycle: no note, no error, no pause, the thread ends.
    auto d = std::make_shared<ScriptedDriver>(clock);
    d->play({[&](PollRun&) -> CycleOutcome {
        d->stop_polling();
        throw DriverFailure(DriverErrorKind::TransportLost, "closed under the request");
    }});
    d->start_polling({"A"}, 100);
    ASSERT_TRUE(wait_until([&] { return !d->poll_thread_alive(); }));
    EXPECT_TRUE(d->last_error().isEmpty());
    EXPECT_FALSE(d->seconds_since_last_poll().has_value());

    // A cycle that finishes the run: the loop ends at once.
    auto f = std::make_shared<ScriptedDriver>(clock);
    f->play({outcome(CycleOutcome::finish())});
    f->start_polling({"A"}, 100);
    ASSERT_TRUE(wait_until([&] { return !f->poll_thread_alive(); }));
    EXPECT_EQ(f->cycles.load(), 1);
    EXPECT_FALSE(f->seconds_since_last_poll().has_value());

    // A replaced run makes no further cycle once it wakes.
    auto r = std::make_shared<ScriptedDriver>(clock);
    r->start_polling({"A"}, 100);
    ASSERT_TRUE(wait_until([&] { return clock->sleepers() == 1; }));
    r->start_polling({"B"}, 100);
    ASSERT_TRUE(wait_until([&] { return r->cycles.load() == 2 && clock->sleepers() == 1; }));
    clock->advance_seconds(1);
    ASSERT_TRUE(wait_until([&] { return r->cycles.load() == 3 && clock->sleepers() == 1; }));
    r->disconnect();
    EXPECT_TRUE(wait_until([&] { return !r->poll_thread_alive(); }));
    EXPECT_EQ(r->cycles.load(), 3);
}
