// LogicEngine: the soft PLC. It compiles the project's Structured Text
// (user-defined types, function blocks, routines) into one shared variable
// scope, and runs it pass by pass against the project's tags.
//
// How a host drives it (the run-time session in Run mode; the offline
// simulation and the checks of the editors build engines of their own):
//  - load(routines, udt_defs, function_blocks) with the project's records,
//    on every project load and whenever the logic changes. It never throws
//    for bad project content: every problem is a text of the returned list,
//    and whatever compiled still runs.
//  - run_startup(tags) once, right before the first scan after Run mode is
//    entered. The STARTUP routine's own bound outputs are written even when
//    unchanged; the faults are returned and kept under "_startup".
//  - tick(tags) once per scan period, from a timer on the GUI thread: input
//    refresh from the host's tag cache, the Main routine (and what it CALLs),
//    write-back of the bound outputs whose values changed. A scan never
//    waits for a device, never throws, and keeps its faults for last_errors()
//    under "_runtime".
//  - An output (or VAR_IN_OUT) binding is written back, by any pass, only
//    once it has had a value since the load: its tag delivered one, or a
//    routine stored into its variable (for a member or element path: changed
//    its value). A device that has delivered nothing yet so never gets the
//    starting values of the variables bound to it.
//  - run_shutdown(tags) once when Run mode or the runtime ends, then stop().
//  - invalidate_output_tag(tag) after something outside the logic (an I/O
//    force, a widget, an OPC UA client) wrote a tag that an output is bound
//    to, so that the next write-back writes the logic's value again.
//  - bound_tags() names the tags whose values the host keeps current.
// The host implements TagIo (tag_io.h): reads answer from its tag-value
// cache, writes go through its write path.
//
// Everything runs synchronously on the caller's thread; the engine starts no
// thread and takes no lock. One engine belongs to one thread at a time, and
// so do the values of its snapshot. Several engines may live side by side;
// they share only the standard library's function table and clock.
#pragma once

#include "core/value.h"
#include "logic/engine/tag_io.h"
#include "logic/st/st_library.h"
#include "logic/st/st_value.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hmi::logic {

// Every variable of the shared scope with its current value, in declaration
// order. The list and the scalars are the snapshot's own; arrays, structures
// and block instances are the engine's objects (a reader sees later changes
// inside them and must not change them).
class LogicSnapshot {
public:
    LogicSnapshot() = default;
    explicit LogicSnapshot(std::vector<std::pair<QString, StValue>> entries) : entries_(std::move(entries)) {}

    const std::vector<std::pair<QString, StValue>>& entries() const noexcept { return entries_; }
    bool empty() const noexcept { return entries_.empty(); }
    // The value of a variable, or nullptr.
    const StValue* find(QStringView name) const;

private:
    friend class LogicEngine;
    std::vector<std::pair<QString, StValue>> entries_;
};

class LogicEngine {
public:
    // Run roles: the Main scan and every routine without a system role, and
    // the two system routines.
    static constexpr QLatin1StringView ROLE_CYCLIC{"cyclic"};
    static constexpr QLatin1StringView ROLE_STARTUP{"startup"};
    static constexpr QLatin1StringView ROLE_SHUTDOWN{"shutdown"};

    // An engine with nothing loaded: nothing runs before a load. It takes its
    // functions, block types and clock from `library`, which must outlive it.
    explicit LogicEngine(const Library& library = Library::standard());
    ~LogicEngine();
    LogicEngine(const LogicEngine&) = delete;
    LogicEngine& operator=(const LogicEngine&) = delete;

    // Compiles the project's logic from scratch: `routines` (the records of
    // logic_routines), `udt_defs` (logic_udt_defs) and `function_blocks`
    // (logic_function_blocks). Returns every problem, in the order found; an
    // empty list is a clean compile.
    QStringList load(const List& routines, const List& udt_defs, const List& function_blocks = List());

    // One cyclic scan of the Main routine. Does nothing when no program is
    // loaded or no routine is Main.
    void tick(TagIo& tags);

    bool has_startup() const;
    bool has_shutdown() const;
    // The one-shot runs of the STARTUP and SHUTDOWN routines; the faults of
    // the run (empty when clean, or when there is no such routine).
    QStringList run_startup(TagIo& tags);
    QStringList run_shutdown(TagIo& tags);

    LogicSnapshot snapshot() const;
    // Brings `snapshot` to the values of now, as snapshot() would make it:
    // in place (no name copied, nothing allocated) while it holds the same
    // variables in the same order, else made anew.
    void update_snapshot(LogicSnapshot& snapshot) const;
    // Load problems by key (a routine, type or block name, "Routine:path" for
    // a binding, a variable name), the faults of the last one-shot runs under
    // "_startup" and "_shutdown", and those of the last scan under "_runtime".
    Dict last_errors() const;
    // Duration of the last scan in milliseconds.
    double last_scan_ms() const noexcept { return last_scan_ms_; }
    // Drops the compiled program: nothing runs until the next load.
    void stop();

    // The distinct tags of every binding, sorted.
    QStringList bound_tags() const;
    // Forgets the value last written to every output bound to `tag`.
    void invalidate_output_tag(const QString& tag);

    // Whether a program is loaded (after load and before stop).
    bool is_loaded() const noexcept { return compiled_ != nullptr; }

    // The roles whose passes run.
    enum class Role { Cyclic, Startup, Shutdown };

private:
    struct Compiled;
    QStringList run_once(Role role, TagIo& tags);
    QStringList execute(Role role, TagIo& tags, bool force_write);
    void reset_compiled_state();

    const Library* library_;

public:
    // The library whose functions and blocks this engine runs.
    const Library& library() const noexcept { return *library_; }

private:
    std::unique_ptr<Compiled> compiled_;
    Dict compile_errors_;
    std::optional<QString> last_runtime_error_;
    double last_scan_ms_ = 0.0;
};

}  // namespace hmi::logic
