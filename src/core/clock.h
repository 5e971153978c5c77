// Monotonic time and interruptible sleeps, and the local wall clock, all
// injectable for tests.
//
// Background loops (poll threads, flush threads, watchdogs) never call
// std::this_thread::sleep_for: they sleep on a StopSignal through a Clock, so
// that a stop wakes them at once and a test can drive their time with a
// ManualClock instead of waiting for it.
#pragma once

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

class Clock;

// A one-way stop flag that sleeping threads watch. stop() wakes every sleeper
// at once; once stopped it stays stopped.
class StopSignal {
public:
    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void stop();
    bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }

    // For Clock implementations: wakes the sleepers so they test their
    // condition again (taken under the signal's mutex, so a sleeper between its
    // test and its wait is not missed).
    void wake();
    // For Clock implementations: waits until stopped() or done() holds, or the
    // real steady-clock deadline passes (no deadline: untimed).
    template <class Done>
    void wait(Done done, std::optional<std::chrono::steady_clock::time_point> real_deadline)
    {
        std::unique_lock lk(mutex_);
        auto pred = [&] { return stopped() || done(); };
        if (real_deadline)
            cv_.wait_until(lk, *real_deadline, pred);
        else
            cv_.wait(lk, pred);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> stopped_{false};
};

// A monotonic clock with sleeps that a StopSignal interrupts.
class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual time_point now() const = 0;
    // Sleeps until `deadline` on this clock or until `signal` is stopped.
    // Returns true when the deadline was reached, false when stopped.
    virtual bool sleep_until(StopSignal& signal, time_point deadline) const = 0;

    bool sleep_for(StopSignal& signal, duration d) const { return sleep_until(signal, add(now(), d)); }
    bool sleep_for_seconds(StopSignal& signal, double seconds) const
    {
        return sleep_for(signal, from_seconds(seconds));
    }
    // Seconds from `earlier` to now.
    double seconds_since(time_point earlier) const
    {
        return std::chrono::duration<double>(now() - earlier).count();
    }

    // A duration from real seconds: NaN and negatives give 0, huge values are
    // capped at about a century instead of overflowing.
    static duration from_seconds(double seconds) noexcept;
    // t + d, saturating at the clock's maximum.
    static time_point add(time_point t, duration d) noexcept;

    // The process-wide clock over std::chrono::steady_clock.
    static std::shared_ptr<const Clock> steady();
};

// steady_clock with condition-variable sleeps.
class SteadyClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    bool sleep_until(StopSignal& signal, time_point deadline) const override;
};

// A clock that moves only when a test advances it. Sleepers wake when the
// clock reaches their deadline or their signal stops; tests wait for the
// threads under test to fall asleep (wait_for_sleepers) before advancing, so
// every step is deterministic without real sleeps.
class ManualClock final : public Clock {
public:
    // Starts well away from the epoch, so "0 means never" bugs show up.
    explicit ManualClock(time_point start = time_point{} + std::chrono::hours(1000));

    time_point now() const override;
    bool sleep_until(StopSignal& signal, time_point deadline) const override;

    void advance(duration d);
    void advance_seconds(double seconds) { advance(from_seconds(seconds)); }

    // Threads sleeping on this clock right now.
    int sleepers() const;
    // Waits in real time (up to `timeout`) until at least n threads sleep on
    // this clock; returns whether they do.
    bool wait_for_sleepers(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The earliest deadline among the current sleepers.
    std::optional<time_point> next_deadline() const;

private:
    struct Sleeper {
        StopSignal* signal;
        time_point deadline;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable sleepers_changed_;
    mutable std::vector<Sleeper> sleepers_;
    std::atomic<time_point::rep> now_;
};

// The local wall-clock date and time, for the stamps people read ("when was
// this changed"). Injectable: a test fixes the reading with FixedWallClock.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual QDateTime local_now() const = 0;

    // The process-wide clock over the system's local time.
    static const WallClock& system();
};

// A wall clock that reads what the test set.
class FixedWallClock final : public WallClock {
public:
    explicit FixedWallClock(QDateTime now) : now_(std::move(now)) {}
    QDateTime local_now() const override { return now_; }
    void set(QDateTime now) { now_ = std::move(now); }

private:
    QDateTime now_;
};

}  // namespace hmi
