// The two system routines every project's routine list holds (STARTUP, run
// once when Run mode begins, and SHUTDOWN, run once when it ends) and the
// source every new routine starts with. Headless: the Logic Editor, the
// blank project and the project load share them.
#pragma once

#include "core/value.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace hmi {

// Source text of a new routine: eight lines, each ended by a line feed.
inline constexpr char DEFAULT_ROUTINE_SOURCE[] = "VAR\n\nEND_VAR\n\nVAR_IN_OUT\n\nEND_VAR\n\n";

struct SystemRoutine {
    const char* role;     // value of the routine's `system_role`
    const char* name;     // routine name
    const char* label;    // when it runs, as the Logic Editor shows it
    const char* comment;  // two comment lines, each ended by a line feed
};

// Ordered by role; the position of a row is where a missing routine is inserted.
inline constexpr std::array<SystemRoutine, 2> SYSTEM_ROUTINES{{
    {"startup", "STARTUP", "Once at Runtime launch",
     "// Runs ONCE when the Runtime starts (Run mode entered),\n"
     "// before the first scan of Main. Use it to initialise tags/variables.\n"},
    {"shutdown", "SHUTDOWN", "Once at Runtime exit",
     "// Runs ONCE when the Runtime exits (Run mode left, Exit Runtime,\n"
     "// Reboot/Shutdown Device). Use it to put outputs in a safe state.\n"},
}};

// Puts the system routines into `routines` (a list of routine records, changed
// in place) where they are missing. For each row in order: nothing when a
// routine already has its role; else the first routine named exactly like it
// is adopted (role set, `is_main` false, everything else kept); else a new
// routine is inserted at the row's position with the lowest free id from 1.
// Returns true when anything changed.
bool ensure_system_routines(List& routines);

// Wires a routine just created into Main's scan: appends the line
// "CALL <routine_name>;" to Main's source (its trailing blanks dropped first).
// Nothing happens, and false is returned, when the list has no Main, the
// routine is Main or a system routine, or Main's source already holds such a
// CALL anywhere (also inside a comment). Returns true when it appended.
bool add_call_to_main(List& routines, const QString& routine_name);

// Follows a routine's rename or removal in Main's source: every line that is
// exactly "CALL <name>;" (blanks around it aside) is renamed to `to`, keeping
// its indentation, or dropped when `to` is none. Other lines, and calls
// written differently, stay as they are. Nothing happens without a Main.
// When Main already holds the line "CALL <to>;", the old lines are dropped
// instead, so the renamed routine is not called twice per scan.
void edit_main_calls(List& routines, const QString& name, const std::optional<QString>& to);

// One edit of Main's CALL lines: with `add`, add_call_to_main(name);
// otherwise edit_main_calls(name, to) (a rename to `to`, or with `to` none,
// the removal of the exact CALL lines).
struct MainCallEdit {
    QString name;
    std::optional<QString> to;
    bool add = false;
};

// Runs the edit on `routines`; true when Main's source changed.
bool apply_main_call_edit(List& routines, const MainCallEdit& edit);

// How a generator has its CALL edits of Main carried out: the window's
// runs them on the records and on Main's open editor. Empty: the edit runs
// on the records only (apply_main_call_edit).
using MainCallEditor = std::function<bool(List& routines, const MainCallEdit& edit)>;

// Runs the edit through `editor`, or on `routines` when it is empty.
bool run_main_call_edit(const MainCallEditor& editor, List& routines, const MainCallEdit& edit);

// Follows a routine's removal into the records that generate a routine of
// their own (ladder routines, sequences): every record of `owners` whose
// `linked_routine_id` is `routine_id` gets it set to null, so its next
// synchronisation creates a new routine rather than writing into whichever
// routine later takes the freed id. Nothing happens for a null id.
void unlink_removed_routine(List& owners, const Value& routine_id);

}  // namespace hmi
