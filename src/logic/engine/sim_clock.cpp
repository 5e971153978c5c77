#include "logic/engine/sim_clock.h"

#include "core/clock.h"
#include "core/datetime_value.h"
#include "core/pycompat.h"
#include "logic/st/st_library.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace hmi::logic {

namespace {

// The calling thread's virtual time; `running` false means real time.
struct ThreadTime {
    bool running = false;
    double t = 0.0;        // virtual monotonic seconds
    double t0 = 100000.0;  // at entry
    std::int64_t epoch_ms = 0;  // the wall clock at entry, as a DATE_TIME value
};
thread_local ThreadTime tl_time;

std::int64_t thread_elapsed_ms()
{
    return round_half_even_int((tl_time.t - tl_time.t0) * 1000.0).value_or(0);
}

// Stands in front of a library's clock: the thread's virtual time where the
// thread has one, the clock it replaced everywhere else.
class VirtualTimeSource final : public Clock {
public:
    explicit VirtualTimeSource(std::shared_ptr<const Clock> real) : real_(std::move(real)) {}

    time_point now() const override
    {
        if (!tl_time.running)
            return real_->now();
        // Whole milliseconds exactly as seconds x 1000 truncated (what the
        // timers take of it), then the rest of the millisecond.
        const double ms = tl_time.t * 1000.0;
        const double whole = std::trunc(ms);
        const auto ns = std::int64_t(whole) * 1'000'000 + std::int64_t(std::clamp((ms - whole) * 1e6, 0.0, 999999.0));
        return time_point(std::chrono::duration_cast<duration>(std::chrono::nanoseconds(ns)));
    }
    bool sleep_until(StopSignal& signal, time_point deadline) const override
    {
        return real_->sleep_until(signal, deadline);
    }

private:
    std::shared_ptr<const Clock> real_;
};

std::mutex install_mutex;
std::atomic<NativeFunction> real_now{nullptr};

FnStatus virtual_now(std::span<const StValue> args, StValue& result, QString& message)
{
    if (tl_time.running && args.empty()) {
        result = StValue::from_int(tl_time.epoch_ms + thread_elapsed_ms());
        return FnStatus::Ok;
    }
    return real_now.load()(args, result, message);
}

void install(Library& library)
{
    std::lock_guard lock(install_mutex);
    if (dynamic_cast<const VirtualTimeSource*>(&library.clock()))
        return;
    const FunctionEntry* now = library.find_function(u"NOW");
    if (!now)
        throw std::runtime_error("the standard library has no NOW function for the virtual clock to stand in for");
    // The NOW kept is the first library's; every standard library has the
    // same one.
    if (!real_now.load())
        real_now.store(now->function());
    library.set_clock(std::make_shared<VirtualTimeSource>(library.shared_clock()));
    library.set_function(QStringLiteral("NOW"), virtual_now);
}

void require_running()
{
    if (!tl_time.running)
        throw std::logic_error("no virtual clock is running on this thread");
}

}  // namespace

VirtualClock::VirtualClock(Library& library)
{
    install(library);
    tl_time.t0 = 100000.0;
    tl_time.t = tl_time.t0;
    tl_time.epoch_ms = datetime_value::now_ms();
    tl_time.running = true;
}

VirtualClock::VirtualClock() : VirtualClock(Library::standard()) {}

VirtualClock::~VirtualClock()
{
    tl_time.running = false;
}

void VirtualClock::advance(double seconds)
{
    require_running();
    if (seconds > 0.0)
        tl_time.t += seconds;
}

std::int64_t VirtualClock::elapsed_ms() const
{
    require_running();
    return thread_elapsed_ms();
}

bool VirtualClock::active()
{
    return tl_time.running;
}

}  // namespace hmi::logic
