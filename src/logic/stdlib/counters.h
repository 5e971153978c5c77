// The counters CTU and CTD and the edge detectors R_TRIG and F_TRIG.
//
// An edge is a change of an input between two calls of the same instance,
// not between two scans. Reset (R) and load (LD) act in the call in which
// they are on and take precedence over a count edge in that call, which is
// consumed all the same. PV is used as given.
#pragma once

namespace hmi::logic {
class Library;
}

namespace hmi::logic::stdlib {

void register_counters(Library& library);

}  // namespace hmi::logic::stdlib
