// ScanTimer: the soft PLC's scan timer, a repeating timer of the GUI thread
// whose periods are laid on a fixed grid. Started at t0 with period P, it
// fires at t0 + P, t0 + 2P, ... however long each handler ran and however
// late the thread got to it: a late tick does not move the next one.
//
// A grid point that passes while a handler still runs (or while the thread is
// busy elsewhere) gets no tick of its own: it is counted as an overrun and the
// next tick is the next grid point still ahead. Missed periods are never made
// up in a burst, so a scan that overran does not run twice in a row.
//
// Why not a QTimer: a coarse QTimer has 5% slack, and even a precise one
// wakes the event loop on whole milliseconds, which is a tenth of a 10 ms
// scan. On Linux the deadline is handed to the kernel as an absolute time on
// the monotonic clock (a timerfd watched by the event loop), so the wake is
// as precise as the scheduler allows, and while the timer runs its thread
// asks the scheduler for a short slice, so a CPU-bound process on the same
// core does not hold each wake for milliseconds. Elsewhere a precise QTimer
// stands in.
//
// Its interface is QTimer's where the two overlap (start, stop, isActive,
// interval, timeout), so it stands where the session's QTimer stood.
#pragma once

#include "core/clock.h"

#include <QObject>

#include <cstdint>
#include <memory>

namespace hmi {

class ScanTimer : public QObject {
    Q_OBJECT

public:
    // What wakes the timer at a deadline. The timer arms it for one deadline
    // at a time; when that deadline is reached the alarm calls ring().
    class Alarm {
    public:
        virtual ~Alarm() = default;
        virtual void arm(Clock::time_point deadline) = 0;
        virtual void disarm() = 0;
    };

    // The steady clock and the kernel's timer.
    explicit ScanTimer(QObject* parent = nullptr);
    // `alarm` null: the kernel's timer, woken on `clock`'s deadlines (the
    // steady clock when null).
    ScanTimer(std::shared_ptr<const Clock> clock, std::unique_ptr<Alarm> alarm, QObject* parent = nullptr);
    ~ScanTimer() override;

    // Starts (or starts again) with a period of `ms` milliseconds (at least
    // 1): the grid begins now and the first tick is one period from now.
    void start(int ms);
    void stop();
    bool isActive() const noexcept { return active_; }
    int interval() const noexcept { return interval_ms_; }

    // The grid point the next tick is armed for (meaningful while active).
    Clock::time_point deadline() const noexcept { return grid_point(index_); }
    // Time left until that tick; negative once it is due.
    Clock::duration until_deadline() const { return deadline() - clock_->now(); }
    // Grid points that got no tick since the last start.
    std::uint64_t overruns() const noexcept { return overruns_; }

    // The alarm's call: the armed deadline has been reached. Emits timeout()
    // and arms the next grid point still ahead when the handler returns.
    void ring();

signals:
    void timeout();

private:
    Clock::time_point grid_point(std::int64_t n) const noexcept { return origin_ + period_ * n; }
    // The index of the first grid point at or after `t`.
    std::int64_t first_index_from(Clock::time_point t) const noexcept;

    std::shared_ptr<const Clock> clock_;
    std::unique_ptr<Alarm> alarm_;
    bool active_ = false;
    int interval_ms_ = 0;
    Clock::duration period_{};
    Clock::time_point origin_{};
    std::int64_t index_ = 0;
    std::uint64_t overruns_ = 0;
    // Bumped by every start and stop, so a handler that restarted or stopped
    // the timer is not overridden when it returns.
    std::uint64_t generation_ = 0;
};

}  // namespace hmi
