// How the soft PLC reads a routine record's part in a run: the two system
// routines, each run once, and the routine it scans as Main. The engine and
// both PLC exports go by these, so an exported program names the Main the
// soft PLC runs.
#pragma once

#include "core/value.h"

#include <functional>

namespace hmi {

enum class RoutineRole { Cyclic, Startup, Shutdown };

// The role of a routine record: its system_role "startup" or "shutdown";
// anything else (none, another text) runs when Main or a CALL runs it.
RoutineRole routine_role(const Value& routine);

// The index in `routines` of the routine scanned as Main: of the enabled
// records that `runs` accepts (every one when it is empty), the last one
// marked is_main that holds no system role; -1 when there is none.
qsizetype main_routine_index(const List& routines, const std::function<bool(qsizetype)>& runs = {});

// The index of the routine run once in `role` (Startup or Shutdown): of the
// enabled records of that role that `runs` accepts, the last, as a later one
// takes the place of an earlier; -1 when there is none.
qsizetype system_routine_index(const List& routines, RoutineRole role, const std::function<bool(qsizetype)>& runs = {});

}  // namespace hmi
