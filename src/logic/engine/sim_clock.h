// The virtual clock of offline simulation: one thread runs its logic against
// a clock that moves only when told to, so a simulated ten-second step runs
// at once and gives the same result every time.
//
// While a VirtualClock lives on a thread, the standard library's time source
// (read by the timers and the PID block) and its NOW function answer that
// thread's virtual time; every other thread, such as the Run-mode engine on
// the GUI thread, keeps the real clocks at the same moment. The hooks are put
// into the library once, on the first clock of the process, and never
// removed: after that, every read asks its own thread whether it has a
// virtual clock.
//
// Virtual monotonic time starts at 100000.0 seconds; NOW starts at the wall
// clock read on entry and moves on with the virtual time. Clocks do not
// nest: a second clock on a thread restarts that thread's virtual time, and
// the end of any clock returns the thread to the real clocks.
#pragma once

#include <cstdint>

namespace hmi::logic {

class Library;

class VirtualClock {
public:
    // Enters the virtual clock on the calling thread, installing the hooks
    // into `library` first when they are not there yet. Throws when the
    // library has no NOW function to stand in for (nothing is installed then).
    explicit VirtualClock(Library& library);
    VirtualClock();  // on the standard library
    // Leaves: the thread reads the real clocks again.
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // Moves the calling thread's virtual time on; a negative or NaN amount
    // moves nothing. Throws std::logic_error on a thread without a running
    // virtual clock.
    void advance(double seconds);
    // Virtual milliseconds since entry, rounded (halves to even). Throws
    // std::logic_error on a thread without a running virtual clock.
    std::int64_t elapsed_ms() const;

    // Whether the calling thread runs on a virtual clock.
    static bool active();
};

}  // namespace hmi::logic
