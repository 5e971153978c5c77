// Logic windows: the windows the main window opens onto the project's logic
// (routine editors and live views, sequence and ladder designers and their
// live views, the diagnosis windows and the output program generator).
//
// The window's logic-window controller keeps at most one window per object
// and decides when each opens and closes; the features build the windows.
// A feature registers a builder per kind with the LogicWindowFactory
// (FeatureModule::register_logic_windows); a kind nobody registered is not
// available: its commands are shown disabled and a jump to it does nothing.
//
// Every window built here is a LogicWindow (a QDialog): it emits `finished`
// however it ends, and a `close` from outside counts as Cancel. The routine
// editor is a RoutineEditorWindow, which the controller also asks about its
// unsaved text and reloads. Everything runs on the GUI thread.
#pragma once

#include "core/value.h"
#include "project/system_routines.h"
#include "project/tag_database.h"
#include "runtime/live_logic.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace hmi {

namespace logic::ladder {
class LiveTagTable;
}

// Member renames of data types: type name -> (old member -> new member).
using MemberRenames = std::vector<std::pair<QString, RenameMap>>;

enum class LogicWindowKind {
    RoutineEditor,       // editable Structured Text routine (one per routine_id)
    RoutineLiveView,     // read-only routine with live values (one per routine_id)
    SequenceDesigner,    // editable sequence (one per sequence_id)
    SequenceView,        // read-only sequence with its active step (one per sequence_id)
    LadderDesigner,      // editable ladder routine (one per ladder_id)
    LadderView,          // read-only ladder routine, energised elements (one per ladder_id)
    AutoOutputProgram,   // the Auto-Generate Output Program run (one at a time)
    IoDiagnosis,         // the IO diagnosis window (one at a time)
    LogicDiagnosis,      // the logic diagnosis window (one at a time)
    LogicEditor,         // the Logic Editor: routines and engine settings (a LogicEditorWindow)
    FunctionBlockEditor, // modal editor of one function block (record: the block)
    UdtEditor,           // modal text editor of one data type (record: the type)
    LadderManager,       // the ladder routine list, run modally; its changed() is read when it ends
    SequenceManager,     // the sequence list, run modally; its changed() is read when it ends
};

// The project's lists and the window's services that a logic window may use.
// Lists are the project's own (edited in place, never copies); every callable
// reads the window's state when it is called. A callable left empty is not
// offered to that window (a cross reference without a finder does nothing).
struct LogicWindowContext {
    List logic_routines;
    List logic_udt_defs;
    List logic_function_blocks;
    List sequences;
    List ladder_routines;

    // The tags a tag picker offers.
    std::function<List()> tag_source;
    // Into the tag database (the tag panel's operations).
    std::function<QStringList(const List& entries)> add_tags;
    std::function<qsizetype(const QStringList& names)> remove_tags;
    std::function<int(const RenameMap& mapping)> rename_tags;
    std::function<bool(const QString& name, const Value& value)> set_tag_initial_value;
    // The last value of a tag; null when it has none.
    std::function<Value(const QString& name)> live_tag_value;
    // The running session's tag cache read in place, or null while no
    // session runs. Good until the next return to the event loop: a live
    // view asks again for every refresh and keeps nothing of it after.
    std::function<const logic::ladder::LiveTagTable*()> live_tag_table;
    // The function block list at the moment of the call.
    std::function<List()> function_blocks;
    // The cross-reference hits (TagReference records) of one tag.
    std::function<List(const QString& tag_name)> find_tag_references;
    // Carries a reference target (a TagReference's `target`) to its place.
    std::function<void(const Value& target)> jump_to_tag_reference;
    // Opens the Cross Reference window over `parent` listing `references`
    // (TagReference records) of `tag_name`, whose Go To calls `on_jump`.
    std::function<void(const QString& tag_name, const List& references, std::function<void(const Value&)> on_jump,
                       QWidget* parent)>
        show_cross_reference;
    // The project's Data Exchange devices.
    std::function<List()> device_source;

    // The Logic Editor's settings at opening.
    std::int64_t scan_ms = 50;
    bool logic_engine_enabled = true;
    // Carries a data type's renames over the project; report lines.
    std::function<QStringList(const RenameMap& type_renames, const MemberRenames& member_renames)> udt_renamed;
    // Opens the routine's editor, or raises the one open for its routine_id
    // (the window's one registry of routine editors; a raised editor keeps
    // its own `finished`). A new routine (is_new) gets its Main CALL when its
    // editor saves and leaves `logic_routines` when it does not. `finished`
    // runs when the opened editor has closed, with true when it saved.
    std::function<void(const Dict& routine, bool is_new, std::function<void(bool saved)> finished)>
        open_routine_editor;
    // Opens the sequence's designer (with `parent` as its Qt parent, the
    // main window when null), or raises the one open for its sequence_id
    // (the window's one registry of sequence designers). `finished` runs
    // when the designer opened or raised has closed, with its `changed`; only
    // the latest call's runs. A designer's "Sequence:" switch opens the
    // picked sequence through the same call, with the same parent and
    // `finished` as the one it leaves.
    std::function<void(const Dict& sequence, QWidget* parent, std::function<void(bool changed)> finished)>
        open_sequence_editor;
    // Closes the designer and the live view open for that sequence_id, if any.
    std::function<void(std::optional<std::int64_t> sequence_id)> close_sequence_windows;
    // An editor is open for that routine_id.
    std::function<bool(std::optional<std::int64_t> routine_id)> routine_editor_open;
    // Adds "CALL <name>;" to Main (add_call_to_main over `logic_routines`)
    // and shows it in Main's open editor, so that editor's next Save keeps
    // it; true when the line was added.
    std::function<bool(const QString& routine_name)> add_main_call;
    // Runs a generator's edit of Main's CALL lines (apply_main_call_edit on
    // the list it is given) and carries it to Main's open editor without
    // asking: an editor without unsaved text shows the record again, one
    // with unsaved text gets the same edit on its text, so its next Save
    // keeps both. True when Main's source changed.
    MainCallEditor edit_main_call;
    // The names of the routines whose editors are open, in opening order.
    std::function<QStringList()> open_routine_editor_names;
    // Opens the ladder routine's designer (with `parent` as its Qt parent,
    // the main window when null), or raises the one open for its ladder_id
    // (the window's one registry of ladder designers). `finished` runs when
    // the designer opened or raised has closed, with its `changed`; only the
    // latest call's runs (each Edit of an open designer replaces it). A
    // designer opened elsewhere and raised here moves under `parent`.
    std::function<void(const Dict& ladder, QWidget* parent, std::function<void(bool changed)> finished)>
        open_ladder_designer;
    // Lets go of a routine just removed from `logic_routines`: the project's
    // ladder routines and sequences, as they are at the call, linked to that
    // routine_id are linked no more (unlink_removed_routine).
    std::function<void(const Value& routine_id)> unlink_removed_routine;
    // Closes the designer and the live view open for that ladder_id, if any.
    std::function<void(std::optional<std::int64_t> ladder_id)> close_ladder_windows;
    // Rebuilds the designer and the live view open for that ladder_id, if
    // any, from their routine's rungs (reload_rungs).
    std::function<void(std::optional<std::int64_t> ladder_id)> refresh_ladder_windows;
    // The Sequence Designer command; empty while no sequence designer exists.
    std::function<void()> open_sequence_designer;
};

// The registry key of a record's id field: its integer value, none when the
// field is absent or not an integer (all such records share one key).
std::optional<std::int64_t> record_key(const Dict& record, QStringView id_field);
inline std::optional<std::int64_t> routine_key(const Dict& routine) { return record_key(routine, u"routine_id"); }

// What the controller asks the factory for.
struct LogicWindowRequest {
    LogicWindowKind kind = LogicWindowKind::RoutineEditor;
    // The record the window shows and edits in place (a routine, sequence or
    // ladder routine); empty for the single windows.
    Dict record;
    LogicWindowContext context;
    // The window's Qt parent (the main window).
    QWidget* parent = nullptr;
};

// A window the factory builds. Positions and refreshes default to nothing
// for windows that have none.
class LogicWindow : public QDialog {
    Q_OBJECT
public:
    explicit LogicWindow(QWidget* parent = nullptr) : QDialog(parent) {}

    // Puts the cursor on a line (counted from 1) and highlights it; nothing
    // when there is no such line.
    virtual void goto_line(std::int64_t line) { (void)line; }
    // Selects the step with that step_number as a click would; nothing when
    // there is no such step.
    virtual void select_step(std::int64_t step_number) { (void)step_number; }
    // Shows the soft PLC's state after a scan, or as it stands at opening
    // (the session's LiveLogicFeed). Every open live window is handed the
    // same state; one that wants it later keeps the pointer, never a copy.
    virtual void refresh_live(const std::shared_ptr<const LiveLogicState>& state) { (void)state; }
    // Rebuilds what it shows of its record's rungs after the rung list was
    // rewritten from outside; nothing for windows that show no rungs.
    virtual void reload_rungs() {}
    // The window changed the project's records (read when it has closed).
    virtual bool changed() const { return false; }
    // The generator window a run keeps open (AutoOutputProgram); null when
    // none is open any more.
    virtual QWidget* active_window() { return this; }

signals:
    // The window wrote its edits into the project's records (a Save).
    void saved();
};

// The Logic Editor: its settings as they stand when it has finished (the
// ones it was given unless Save && Close stored new ones).
class LogicEditorWindow : public LogicWindow {
    Q_OBJECT
public:
    explicit LogicEditorWindow(QWidget* parent = nullptr) : LogicWindow(parent) {}

    virtual std::int64_t scan_ms() const = 0;
    virtual bool logic_engine_enabled() const = 0;
};

// The editor of one routine. Its Save && Close writes the record and
// accepts; Cancel, Escape, the title bar's close button and `close` reject
// and leave the record as it was. It emits `saved` before `finished` when it
// wrote the record.
class RoutineEditorWindow : public LogicWindow {
    Q_OBJECT
public:
    explicit RoutineEditorWindow(QWidget* parent = nullptr) : LogicWindow(parent) {}

    // The record it edits (the one it was opened with).
    virtual Dict routine() const = 0;
    // The routine_id read from that record at opening; none when absent.
    std::optional<std::int64_t> routine_id() const
    {
        return routine_key(routine());
    }
    // The editor holds edits that are not in the record yet.
    virtual bool holds_unsaved_text() const = 0;
    // Shows the record's current name, flags, source and bindings, dropping
    // the editor's own edits.
    virtual void reload_from_record() = 0;
    // The source text as the editor holds it.
    virtual QString source_text() const = 0;
    // The record's source was changed from outside while the editor holds
    // unsaved text: shows `text` (the editor's text with the same change
    // made) in its place, keeping the editor's other unsaved edits.
    virtual void merge_source_text(const QString& text) = 0;
    // Runs Save && Close as its button does (it may ask about a syntax
    // error); true when the record was written and the editor accepted.
    virtual bool save_and_close() = 0;
};

// The builders of the logic windows, by kind.
class LogicWindowFactory {
public:
    using Builder = std::function<LogicWindow*(const LogicWindowRequest& request)>;

    // Registers (or replaces) the builder of a kind.
    void register_window(LogicWindowKind kind, Builder builder);
    bool available(LogicWindowKind kind) const;
    // A new window with `request.parent` as its Qt parent, not yet shown;
    // null when the kind is not registered or its builder made none (a
    // builder that throws counts as none; the failure is logged).
    LogicWindow* create(const LogicWindowRequest& request) const;

private:
    std::map<LogicWindowKind, Builder> builders_;
};

}  // namespace hmi
