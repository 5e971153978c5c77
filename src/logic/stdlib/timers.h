// The timers TON (on-delay), TOF (off-delay) and TP (pulse).
//
// A timer measures time between its own calls on the library's monotonic
// clock, in whole milliseconds, not from a scan time: a call skipped for some
// scans sees the whole interval at its next call. Every call reads the clock
// once, at its start. IN counts by its truth value; PT (TIME, milliseconds)
// is used as given, so ET takes PT's value where PT is the smaller.
#pragma once

namespace hmi::logic {
class Library;
}

namespace hmi::logic::stdlib {

void register_timers(Library& library);

}  // namespace hmi::logic::stdlib
