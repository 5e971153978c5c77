// The soft PLC's scan timer: ticks on a fixed grid of periods, an overrun
// counted and skipped without moving later ticks, a handler that stops or
// restarts the timer, and the kernel's timer waking the event loop.
#include "runtime/scan_timer.h"

#include "core/clock.h"

#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace hmi {
namespace {

using namespace std::chrono_literals;

// Stands in for the kernel's timer beside a ManualClock: it only notes the
// deadline armed; the test rings it.
class NotedAlarm final : public ScanTimer::Alarm {
public:
    void arm(Clock::time_point deadline) override { armed = deadline; }
    void disarm() override { armed.reset(); }
    std::optional<Clock::time_point> armed;
};

struct Fixture {
    Fixture()
    {
        auto noted = std::make_unique<NotedAlarm>();
        alarm = noted.get();
        timer = std::make_unique<ScanTimer>(clock, std::move(noted));
        QObject::connect(timer.get(), &ScanTimer::timeout, [this] {
            ticks.push_back(clock->now() - t0);
            if (handler)
                handler();
        });
    }
    // Moves the clock to t0 + `at` and rings the alarm.
    void ring_at(Clock::duration at)
    {
        clock->advance(t0 + at - clock->now());
        timer->ring();
    }
    Clock::duration armed() const { return alarm->armed ? *alarm->armed - t0 : Clock::duration::min(); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Clock::time_point t0 = clock->now();
    NotedAlarm* alarm = nullptr;
    std::unique_ptr<ScanTimer> timer;
    std::vector<Clock::duration> ticks;  // since t0, when each handler began
    std::function<void()> handler;
};

TEST(ScanTimer, TicksStayOnTheirGridAndAnOverrunSkipsPeriodsWithoutMovingLaterOnes)
{
    Fixture f;
    Clock::duration scan = 50us;  // how long each handler runs
    f.handler = [&] { f.clock->advance(scan); };
    f.timer->start(10);
    EXPECT_TRUE(f.timer->isActive());
    EXPECT_EQ(f.timer->interval(), 10);
    EXPECT_EQ(f.armed(), 10ms);

    struct Step {
        const char* what;
        Clock::duration ring_at;
        Clock::duration scan;
        Clock::duration next;  // armed after the handler
        std::uint64_t overruns;
    };
    const Step steps[] = {
        {"on time", 10ms, 50us, 20ms, 0},
        {"woken late: the next one is not", 20ms + 800us, 50us, 30ms, 0},
        {"a scan of 25 ms: 40 and 50 skipped", 30ms, 25ms, 60ms, 2},
        {"back on the grid", 60ms, 50us, 70ms, 2},
        {"the thread busy past the next point: 80 skipped", 82ms, 50us, 90ms, 3},
        {"a scan that ends right on a point: that one still runs", 90ms, 10ms, 100ms, 3},
        {"due at once", 100ms, 50us, 110ms, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        scan = s.scan;
        const std::size_t before = f.ticks.size();
        f.ring_at(s.ring_at);
        ASSERT_EQ(f.ticks.size(), before + 1) << "one tick per ring, never a burst";
        EXPECT_EQ(f.armed(), s.next);
        EXPECT_EQ(f.timer->deadline() - f.t0, s.next);
        EXPECT_EQ(f.timer->overruns(), s.overruns);
    }

    // A wake before the deadline (another clock than the alarm's) runs
    // nothing and waits on for the same point.
    f.ring_at(109ms);
    EXPECT_EQ(f.ticks.size(), std::size(steps));
    EXPECT_EQ(f.armed(), 110ms);

    // Started again: a new grid from now, and a fresh count.
    f.timer->start(20);
    EXPECT_EQ(f.armed(), 129ms);
    EXPECT_EQ(f.timer->overruns(), 0u);

    f.timer->stop();
    EXPECT_FALSE(f.timer->isActive());
    EXPECT_FALSE(f.alarm->armed);
    f.ring_at(200ms);
    EXPECT_EQ(f.ticks.size(), std::size(steps)) << "a ring already on its way after stop does nothing";
}

TEST(ScanTimer, AHandlerThatStopsOrRestartsTheTimerIsNotOverridden)
{
    Fixture f;
    f.handler = [&] { f.timer->stop(); };
    f.timer->start(10);
    f.ring_at(10ms);
    EXPECT_FALSE(f.timer->isActive());
    EXPECT_FALSE(f.alarm->armed) << "not armed again after the handler stopped it";

    f.handler = [&] {
        f.clock->advance(1ms);
        f.timer->start(50);
    };
    f.timer->start(10);  // at 10 ms
    f.ring_at(20ms);
    EXPECT_TRUE(f.timer->isActive());
    EXPECT_EQ(f.armed(), 71ms) << "the handler's new grid stands";
}

// The scheduler's slice of this thread in ns, as the kernel shows it (0
// where it does not).
std::uint64_t thread_slice_ns()
{
    QFile file(QStringLiteral("/proc/thread-self/sched"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("se.slice"))
            return line.mid(line.indexOf(':') + 1).trimmed().toULongLong();
    return 0;
}

TEST(ScanTimer, TheKernelsTimerWakesTheEventLoopOnTheGrid)
{
    const std::uint64_t slice_before = thread_slice_ns();
    ScanTimer timer;
    std::vector<Clock::duration> late;
    std::vector<Clock::time_point> served;
    QObject::connect(&timer, &ScanTimer::timeout, [&] {
        const Clock::time_point now = Clock::steady()->now();
        served.push_back(timer.deadline());
        late.push_back(now - timer.deadline());
    });
    const Clock::time_point origin = Clock::steady()->now();
    timer.start(5);
    // While it runs the thread takes a short slice, where the kernel keeps
    // one, and gives it back when the timer stops.
    const std::uint64_t slice_running = thread_slice_ns();
    if (slice_running != slice_before) {
        EXPECT_EQ(slice_running, 100'000u);
    }
    const Clock::time_point first = timer.deadline();
    EXPECT_GE(first - origin, 5ms);
    ASSERT_TRUE(test::wait_until([&] { return served.size() >= 4; }));
    timer.stop();
    EXPECT_EQ(thread_slice_ns(), slice_before);
    for (std::size_t i = 0; i < served.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(late[i], 0ns) << "never before its deadline";
        // Every tick serves a point of the grid, whatever the load was.
        EXPECT_EQ((served[i] - first) % 5ms, 0ns);
        if (i > 0) {
            EXPECT_GT(served[i], served[i - 1]);
        }
    }
    const std::size_t seen = served.size();
    EXPECT_FALSE(test::wait_until([&] { return served.size() > seen; }, 30ms)) << "stopped: no more ticks";
}

}  // namespace
}  // namespace hmi
