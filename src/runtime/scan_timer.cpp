#include "runtime/scan_timer.h"

#include "core/error_log.h"

#include <QPointer>
#include <QTimer>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>

#include <sched.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#endif

#include <algorithm>
#include <chrono>
#include <utility>

namespace hmi {

namespace {

// A precise single-shot QTimer, rounded up to the millisecond: where the
// kernel's timer is not at hand.
class QtTimerAlarm final : public ScanTimer::Alarm {
public:
    QtTimerAlarm(ScanTimer& timer, std::shared_ptr<const Clock> clock) : clock_(std::move(clock))
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer, [&timer] { timer.ring(); });
    }
    void arm(Clock::time_point deadline) override
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_->now());
        timer_.start(std::max(left, std::chrono::milliseconds(0)));
    }
    void disarm() override { timer_.stop(); }

private:
    std::shared_ptr<const Clock> clock_;
    QTimer timer_;
};

#ifdef Q_OS_LINUX

using std::chrono::steady_clock;

// `deadline` on `clock` as a time of the steady clock.
steady_clock::time_point on_steady_clock(const Clock& clock, Clock::time_point deadline)
{
    if (dynamic_cast<const SteadyClock*>(&clock))
        return deadline;
    return steady_clock::now() + (deadline - clock.now());
}

// The scheduler's slice of the calling thread: the longest it runs before a
// task of the same weight may take the CPU. A thread that sleeps most of a
// period gets the CPU at once when it wakes only if its slice ends sooner
// than the running task's; with the default one, a CPU-bound process on the
// same core delays each wake by milliseconds. The thread's share of CPU time
// (its nice value) is unchanged: only how it is cut. Kernels that do not
// keep slices refuse or ignore the call, and the scan runs as before.
class ShortSlice {
    // The kernel's sched_attr, first version (the C library may not declare it).
    struct Attr {
        std::uint32_t size;
        std::uint32_t sched_policy;
        std::uint64_t sched_flags;
        std::int32_t sched_nice;
        std::uint32_t sched_priority;
        std::uint64_t sched_runtime;
        std::uint64_t sched_deadline;
        std::uint64_t sched_period;
    };

public:
    void take()
    {
        // Refused once (an older kernel, another policy, a sandbox): not asked
        // again on every tick.
        if (taken_ || std::exchange(tried_, true))
            return;
        Attr attr{};
        if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.sched_policy != SCHED_OTHER)
            return;
        attr.size = sizeof attr;
        attr.sched_runtime = 100'000;  // ns: the least the kernel takes
        taken_ = ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
    }
    void give_back()
    {
        tried_ = false;
        if (!std::exchange(taken_, false))
            return;
        Attr attr{};
        if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.sched_policy != SCHED_OTHER)
            return;
        attr.size = sizeof attr;
        attr.sched_runtime = 0;  // the kernel's default
        ::syscall(SYS_sched_setattr, 0, &attr, 0);
    }

private:
    bool taken_ = false;
    bool tried_ = false;
};

// The kernel's monotonic timer, armed with an absolute time, and the event
// loop's watch on it. The steady clock is the monotonic clock here. While it
// is armed its thread runs with a short slice.
class KernelAlarm final : public ScanTimer::Alarm {
public:
    KernelAlarm(ScanTimer& timer, std::shared_ptr<const Clock> clock, int fd) : clock_(std::move(clock)), fd_(fd)
    {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &timer, [this, &timer] {
            std::uint64_t expirations = 0;
            // Nothing to read: disarmed or armed again since it became ready.
            if (::read(fd_, &expirations, sizeof expirations) != ssize_t(sizeof expirations))
                return;
            timer.ring();
        });
    }
    ~KernelAlarm() override
    {
        slice_.give_back();
        notifier_.reset();
        ::close(fd_);
    }
    KernelAlarm(const KernelAlarm&) = delete;
    KernelAlarm& operator=(const KernelAlarm&) = delete;

    void arm(Clock::time_point deadline) override
    {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            on_steady_clock(*clock_, deadline).time_since_epoch())
                            .count();
        itimerspec spec{};
        // A zero time would disarm it: a deadline at or before the epoch is
        // due at once all the same.
        const long long at = std::max<long long>(ns, 1);
        spec.it_value.tv_sec = time_t(at / 1'000'000'000);
        spec.it_value.tv_nsec = long(at % 1'000'000'000);
        ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
        slice_.take();
    }
    void disarm() override
    {
        itimerspec spec{};
        ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
        slice_.give_back();
    }

private:
    std::shared_ptr<const Clock> clock_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    ShortSlice slice_;
};

#endif

std::unique_ptr<ScanTimer::Alarm> system_alarm(ScanTimer& timer, std::shared_ptr<const Clock> clock)
{
#ifdef Q_OS_LINUX
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0)
        return std::make_unique<KernelAlarm>(timer, std::move(clock), fd);
    get_logger(u"logic").warning("The scan timer falls back to a millisecond timer: timerfd_create failed (%s)",
                                 QString::fromLocal8Bit(std::strerror(errno)));
#endif
    return std::make_unique<QtTimerAlarm>(timer, std::move(clock));
}

}  // namespace

ScanTimer::ScanTimer(QObject* parent) : ScanTimer(nullptr, nullptr, parent) {}

ScanTimer::ScanTimer(std::shared_ptr<const Clock> clock, std::unique_ptr<Alarm> alarm, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : Clock::steady()), alarm_(std::move(alarm))
{
    if (!alarm_)
        alarm_ = system_alarm(*this, clock_);
}

ScanTimer::~ScanTimer() = default;

void ScanTimer::start(int ms)
{
    interval_ms_ = std::max(ms, 1);
    period_ = std::chrono::milliseconds(interval_ms_);
    origin_ = clock_->now();
    index_ = 1;
    overruns_ = 0;
    active_ = true;
    ++generation_;
    alarm_->arm(deadline());
}

void ScanTimer::stop()
{
    if (active_)
        alarm_->disarm();
    active_ = false;
    ++generation_;
}

std::int64_t ScanTimer::first_index_from(Clock::time_point t) const noexcept
{
    if (t <= origin_)
        return 0;
    return (t - origin_ + period_ - Clock::duration(1)) / period_;
}

void ScanTimer::ring()
{
    if (!active_)
        return;
    // Woken before its time (a clock that is not the alarm's): wait on.
    if (clock_->now() < deadline()) {
        alarm_->arm(deadline());
        return;
    }
    const std::uint64_t generation = generation_;
    const QPointer<ScanTimer> alive(this);
    emit timeout();
    // Stopped, started again or gone in the handler: that stands.
    if (!alive || generation != generation_)
        return;
    // The grid points that passed meanwhile are skipped, not made up; one
    // that is due right now still runs.
    const std::int64_t next = std::max(index_ + 1, first_index_from(clock_->now()));
    overruns_ += std::uint64_t(next - index_ - 1);
    index_ = next;
    alarm_->arm(deadline());
}

}  // namespace hmi
