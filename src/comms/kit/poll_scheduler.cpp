#include "comms/kit/poll_scheduler.h"

#include "comms/kit/base_driver.h"

#include <algorithm>
#include <cmath>

namespace hmi::comms {

double poll_pause_s(double interval_s, int failed_cycles, double max_backoff_s) noexcept
{
    if (failed_cycles <= 0)
        return interval_s;
    return std::min(interval_s * std::ldexp(1.0, std::min(failed_cycles, 5)), max_backoff_s);
}

std::optional<double> PollScheduler::cycle(BaseDriver& driver, PollRun& run, const PollSchedule& schedule,
                                           const PollCycle& cycle)
{
    // A receiver that is behind holds the cycle back to a later turn (a
    // thread shared by several drivers' runs cannot wait here for one).
    if (!driver._has_room()) {
        driver._set_last_poll_at(run.clock().now());  // alive, held back by the receiver
        return run.running() ? std::optional<double>(BaseDriver::ROOM_WAIT_SLICE_S) : std::nullopt;
    }
    const Clock::time_point started = run.clock().now();
    CycleOutcome outcome;
    bool threw = false;
    // Each request the cycle's transports see end is the driver's progress.
    const RequestProgressScope progress(driver);
    try {
        outcome = cycle(run);
    } catch (const std::exception& e) {
        if (!run.running())
            return std::nullopt;  // stopped or replaced meanwhile (a disconnect may close the link under it)
        threw = true;
        driver._set_last_error(current_exception_kind(), QStringLiteral("poll cycle: ") + QString::fromUtf8(e.what()));
    }
    if (!run.running() || outcome.end_run)
        return std::nullopt;
    if (threw) {
        if (schedule.has_addresses)
            driver._note_poll_cycle(false);
    } else if (outcome.attempted) {
        driver._note_poll_cycle(outcome.succeeded);
    }
    const int failed =
        schedule.backoff_only_when_disconnected && driver.is_connected() ? 0 : driver.consecutive_failed_cycles();
    double pause = poll_pause_s(schedule.interval_s, failed, schedule.max_backoff_s);
    if (schedule.subtract_cycle_time && failed == 0)
        pause = std::max(0.0, pause - run.clock().seconds_since(started));
    return pause;
}

void PollScheduler::run(BaseDriver& driver, PollRun& run, const PollSchedule& schedule, const PollCycle& cycle)
{
    while (run.running()) {
        // A receiver that is behind holds the next cycle back.
        if (!driver._wait_for_room([&run] { return run.running(); }))
            return;
        const auto pause = PollScheduler::cycle(driver, run, schedule, cycle);
        if (!pause || !run.sleep_for_seconds(*pause))
            return;
    }
}

}  // namespace hmi::comms
