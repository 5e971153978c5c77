// The two system routines every project's routine list holds (STARTUP, run
// once when Run mode begins, and SHUTDOWN, run once when it ends) and the
// source every new routine starts with. Headless: the Logic Editor, the
// blank project and the project load share them.
#pragma once

#include "core/value.h"
#include "logic/st/parser.h"

#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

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
// that holds neither system role is adopted (role set, `is_main` false,
// everything else kept); else a new routine is inserted at the row's position
// with the lowest free id from 1.
// Returns true when anything changed.
bool ensure_system_routines(List& routines);

// A routine is called by its name as a CALL spells it (routine_call_form:
// "Fill Tank" as Fill_Tank); <name> below stands for that form. Main's calls
// are the call statements the parser reads in its source ("CALL <name>;"
// and "<name>;", the keyword in any letter case, comments anywhere between
// the tokens, inside IF and the other blocks too), never words inside a
// comment or a string. A source the parser cannot read (Main while its
// editor holds unfinished text) has the calls with the CALL keyword of its
// code only, each counted as one of the routine's body (top_level).

// The call statements of `source`, in source order, as above.
std::vector<logic::CallSite> routine_calls(const QString& source);

// Whether `source` calls routine `routine_name` (by its call form, exactly).
bool source_calls(const QString& source, const QString& routine_name);

// Wires a routine just created into Main's scan: appends the line
// "CALL <routine_name>;" to Main's source (its trailing blanks dropped first).
// Nothing happens, and false is returned, when the list has no Main, the
// routine is Main or a system routine, or Main calls it already, anywhere.
// Returns true when it appended.
bool add_call_to_main(List& routines, const QString& routine_name);

// `source` with the name of every call of <name> changed to <to>, where it
// stands; the keyword or its absence, spacing and comments inside the call
// stay. A call of <to> elsewhere is kept (it may run under other
// conditions), so nothing is removed.
QString rename_calls(const QString& source, const QString& name, const QString& to);

// Follows a routine's rename in Main's source (rename_calls). Nothing
// happens without a Main.
void edit_main_calls(List& routines, const QString& name, const QString& to);

// One edit of Main's calls: with `add`, add_call_to_main(name); otherwise a
// rename, edit_main_calls(name, to), or with `to` none, the removal of the
// routine's calls (delete_main_calls).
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

// Deletes a removed routine's calls from a source text: every call of
// <name>, wherever it stands, with the blanks and tabs after it; one that
// begins or ends its line takes the blanks and tabs before it too, and one
// alone on its line its line break ("\n" or "\r\n").
QString delete_main_calls(const QString& source, const QString& name);

// The first name from `wanted`, `wanted`_2, `wanted`_3, ... that is not in
// `used` (exact, case-sensitive comparison).
QString unique_routine_name(const QString& wanted, const QSet<QString>& used);
// The names of the routines (an absent name counts as ""), leaving out the
// routine at index `except`.
QSet<QString> routine_names(const List& routines, qsizetype except = -1);

// A new generated routine for `routines`: the lowest free routine_id from 1,
// `name`, is_main exactly when no routine is Main now, enabled, the source
// and bindings, then `link_key` with `link` when a key is given (the key by
// which its generator finds it again).
Dict new_generated_routine(const List& routines, const QString& name, const QString& source,
                           const Dict& var_bindings, const QString& link_key = {}, const Value& link = {});

// The first routine of `routines` named exactly `name`; nullopt without one.
std::optional<Dict> find_named_routine(const List& routines, const QString& name);

// Installs a routine known by its name alone (IO_Mapping): the first routine
// named exactly `name` takes the source and bindings and keeps everything
// else; without one, a new routine (new_generated_routine) is appended and
// Main gets its CALL. Returns the routine.
Dict install_named_routine(List& routines, const QString& name, const QString& source,
                           const Dict& var_bindings, const MainCallEditor& main_calls = {});

// Regenerates the routine `rec` of `routines` in place: it takes `name`, the
// source, bindings and, with a key, `link` under `link_key`, in that order,
// and Main's CALL lines follow a new name.
void update_generated_routine(List& routines, Dict rec, const QString& name, const QString& source,
                              const Dict& var_bindings, const QString& link_key, const Value& link,
                              const MainCallEditor& main_calls = {});

// Installs a routine its generator finds by `link_key` (the first routine
// whose value under it is present and not empty): that routine takes the
// name `wanted_name` (made unique against every other routine), the source,
// bindings and `link`, in that order, and Main's CALL lines follow a new
// name; without one, a new routine named uniquely is appended with its CALL
// in Main. Returns the routine.
Dict install_linked_routine(List& routines, const QString& link_key, const Value& link, const QString& wanted_name,
                            const QString& source, const Dict& var_bindings, const MainCallEditor& main_calls = {});

// Follows a routine's removal into the records that generate a routine of
// their own (ladder routines, sequences): every record of `owners` whose
// `linked_routine_id` is `routine_id` gets it set to null, so its next
// synchronisation creates a new routine rather than writing into whichever
// routine later takes the freed id. Nothing happens for a null id.
void unlink_removed_routine(List& owners, const Value& routine_id);

}  // namespace hmi
