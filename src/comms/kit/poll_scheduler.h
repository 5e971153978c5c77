// The poll scheduler every driver's poll loop runs on.
//
// A driver describes one poll cycle (a function that reads what is due,
// notifies the values and says what it did) and how the cycles are paced;
// the scheduler runs the cycles on the driver's poll thread until the run is
// stopped or replaced:
//
//   1. wait while the receiver of the values has no room
//      (BaseDriver::set_room_gate), then run the cycle; a cycle run on its
//      own (cycle(), a poll thread shared by several drivers) does not wait
//      but, without room, is put off by ROOM_WAIT_SLICE_S unread; while the
//      cycle runs, each receive of the kit's TCP links that ends on its
//      thread is the driver's progress (BaseDriver::note_request_done), so
//      a long cycle of slow answers is not taken for a stall;
//   2. a run stopped or replaced meanwhile ends here, with no note, no error
//      and no pause (its successor already polls);
//   3. a cycle that attempted at least one address feeds the connection-
//      status debounce with whether any value was read;
//   4. pause: the interval (less the cycle's own time when the schedule is
//      paced), or while n cycles in a row failed (and, when the schedule
//      says so, the driver reports itself disconnected),
//      min(interval x 2^min(n, 5), the back-off cap), interrupted at once by
//      a stop.
//
// Exception policy: an exception that escapes the cycle ends that cycle only.
// Its text is recorded as "poll cycle: <text>" with its kind (a
// DriverFailure's own, else Other), and the cycle counts as failed when the
// run has addresses to poll. The loop goes on with the pause of step 4.
#pragma once

#include <functional>

namespace hmi::comms {

class PollRun;

// What one cycle did.
struct CycleOutcome {
    bool attempted = false;  // at least one address was tried
    bool succeeded = false;  // at least one value was read
    bool end_run = false;    // nothing can be polled any more (the link is gone for good)

    // Nothing attempted (nothing due, nothing to poll).
    static CycleOutcome idle() { return {}; }
    // Addresses were tried; `any` says whether a value came back.
    static CycleOutcome tried(bool any) { return {true, any, false}; }
    // The run ends after this cycle, without a note and without a pause.
    static CycleOutcome finish() { return {false, false, true}; }
};

using PollCycle = std::function<CycleOutcome(PollRun&)>;

struct PollSchedule {
    double interval_s = 1.0;
    // Longest pause between failing cycles.
    double max_backoff_s = 10.0;
    // Whether the run has addresses: an exception in a cycle then counts as a
    // failed cycle (a run over an empty list never feeds the debounce).
    bool has_addresses = true;
    // Paced: after a cycle that did not fail, the pause is the interval minus
    // the cycle's own time (none when the cycle took longer), so that cycles
    // start once per interval. The back-off after failed cycles is unchanged.
    bool subtract_cycle_time = false;
    // The back-off waits until the driver has reported itself disconnected:
    // failed cycles before that pause only the interval, so a device that
    // misses a reply or two is asked again at the normal pace.
    bool backoff_only_when_disconnected = false;
};

// The pause after a cycle, given the failed cycles in a row.
double poll_pause_s(double interval_s, int failed_cycles, double max_backoff_s) noexcept;

}  // namespace hmi::comms
