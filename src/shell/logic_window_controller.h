// LogicWindowController: the windows the main window opens onto the
// project's logic, one per object, and the jumps that reach them.
//
// It keeps the registries (the Logic Editor, the diagnosis windows, the
// output program run, and per object id the routine, sequence and ladder
// editors and live views), opens or raises windows through the
// LogicWindowFactory the features fill, and closes all of them when a
// project replaces this one or Run mode ends. Every opener keeps one rule:
// a window already open for the key is raised (with the position the request
// carries) instead of a second one; a closed window's entry goes at once.
//
// There is one registry of routine editors, used by every opener (the Logic
// Editor, the Project Explorer, the jumps, the generators), so a routine is
// never open twice, a save in any editor marks the project unsaved, and the
// Logic Editor's rename warning and delete check see every editor.
//
// A kind no feature registered is not available: its command is disabled
// with the not-available tooltip and a jump to it does nothing. The tag
// cross reference's search is reached through the hooks and reports itself
// unavailable until it exists. Everything runs on the GUI thread.
#pragma once

#include "core/value.h"
#include "kit/logic_windows.h"
#include "logic/engine/engine.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QWidget;

namespace hmi {

class ProjectDocument;

namespace widgets {
class Prompter;
}

class LogicWindowController : public QObject {
    Q_OBJECT
public:
    // An object's id as read from its record; none when absent.
    using Key = std::optional<std::int64_t>;

    // Open windows by key, in opening order.
    class Registry {
    public:
        LogicWindow* find(const Key& key) const;
        void insert(const Key& key, LogicWindow* window);
        // Takes the key's entry out when it still holds `window`.
        void remove(const Key& key, const LogicWindow* window);
        QList<QPointer<LogicWindow>> windows() const;
        qsizetype size() const { return qsizetype(entries_.size()); }
        bool empty() const { return entries_.empty(); }
        void clear() { entries_.clear(); }

    private:
        std::vector<std::pair<Key, QPointer<LogicWindow>>> entries_;
    };

    // What the controller uses of the main window; each read when called.
    struct Hooks {
        // The open project.
        std::function<ProjectDocument&()> document;
        std::function<void()> mark_unsaved;
        std::function<void()> refresh_project_explorer;
        // The window shows Run mode (the runtime edition always does).
        std::function<bool()> run_mode;
        std::function<List()> tag_source;
        std::function<QStringList(const List& entries)> add_tags;
        std::function<qsizetype(const QStringList& names)> remove_tags;
        std::function<int(const RenameMap& mapping)> rename_tags;
        std::function<bool(const QString& name, const Value& value)> set_tag_initial_value;
        std::function<Value(const QString& name)> live_tag_value;
        // The running session's tag cache as a table (null: none runs).
        std::function<const logic::ladder::LiveTagTable*()> live_tag_table;
        std::function<QStringList(const RenameMap& type_renames, const MemberRenames& member_renames)> apply_udt_renames;
        // The tag cross reference's project-wide search (throws while it is
        // not available).
        std::function<List(const QString& tag_name)> find_references;
        // The Cross Reference window (the feature's viewer; empty while no
        // feature offers it: the windows show their entries disabled).
        std::function<void(const QString& tag_name, const List& references,
                           std::function<void(const Value&)> on_jump, QWidget* parent)>
            show_cross_reference;
        // Where the open project's soft PLC publishes its state after each
        // scan (the session's); null: no live window refreshes.
        std::function<LiveLogicFeed*()> live_logic;
        // The canvas (widget jumps): show that screen; design that popup
        // dialog (true when the canvas now designs it); edit that master;
        // select the widget with that id as a click does (nothing when the
        // canvas has none).
        std::function<void(std::int64_t screen_id)> switch_to_screen;
        std::function<bool(std::int64_t dialog_id)> enter_dialog_edit;
        std::function<void(std::int64_t master_id)> enter_master_edit;
        std::function<void(const QString& widget_id)> select_widget;
        // Runs one of the window's commands by action name (the managers).
        std::function<void(const QString& action)> run_command;
        std::function<void(const QString& text, int timeout_ms)> show_status;
        // The IO diagnosis window's Force Value and watch list, and its
        // opening and closing (the tag subscription follows them).
        std::function<void(const QString& tag, const Value& value)> io_diagnosis_write;
        std::function<void(const QStringList& names)> io_diag_watch_changed;
        std::function<void()> io_diagnosis_opened;
        std::function<void()> io_diagnosis_closed;
    };

    LogicWindowController(QWidget* window, widgets::Prompter& prompter, const LogicWindowFactory& factory,
                          Hooks hooks, QObject* parent = nullptr);

    bool available(LogicWindowKind kind) const { return factory_.available(kind); }

    // ---- commands
    // The diagnosis windows, one of each: opened, or the open one raised.
    void open_io_diagnosis();
    void open_logic_diagnosis();
    void on_manage_logic();
    void on_open_sequence_designer();
    void on_auto_output_program();
    // Tools > Ladder Designer...: the ladder routine list, run modally; the
    // designers opened from it stay open when it closes.
    void on_ladder_designer();
    // The Project Explorer's "Add New ..." entries.
    void add_routine_from_explorer();
    void add_sequence_from_explorer();
    void add_ladder_from_explorer();
    void add_function_block_from_explorer();

    // ---- openers (a null line or step: no position; a line of 0 too)
    void jump_to_routine(Key routine_id, std::optional<std::int64_t> line = std::nullopt);
    void jump_to_sequence(Key sequence_id, std::optional<std::int64_t> step_number = std::nullopt);
    void jump_to_ladder(Key ladder_id);
    // Opens the ladder routine's designer through the one registry; see
    // LogicWindowContext::open_ladder_designer.
    void open_ladder_designer(const Dict& ladder, QWidget* parent = nullptr,
                              std::function<void(bool changed)> finished = {});
    // Closes the designer and the live view open for the ladder_id.
    void close_ladder_windows(Key ladder_id);
    // Opens the sequence's designer through the one registry; see
    // LogicWindowContext::open_sequence_editor.
    void open_sequence_editor(const Dict& sequence, QWidget* parent = nullptr,
                              std::function<void(bool changed)> finished = {});
    // Closes the designer and the live view open for the sequence_id.
    void close_sequence_windows(Key sequence_id);
    // Rebuilds the designer and the live view open for the ladder_id from
    // their routine's rungs.
    void refresh_ladder_windows(Key ladder_id);
    void jump_to_function_block(Key fb_id);
    // A routine a generator has just written: opens its editor, or brings
    // the open one up to date (asking first when it holds unsaved text).
    void show_routine_editor(const Dict& routine);
    void open_sequence_view(const Dict& sequence);
    void open_routine_view(const Dict& routine);
    void open_ladder_view(const Dict& ladder_routine);
    // Opens the routine's editor through the one registry; see
    // LogicWindowContext::open_routine_editor.
    void open_routine_editor(const Dict& routine, bool is_new, std::function<void(bool saved)> finished = {});
    // Adds the routine's CALL line to Main in `routines` and brings Main's
    // open editor up to date; see LogicWindowContext::add_main_call.
    bool add_main_call(List routines, const QString& routine_name);
    // Runs the CALL edit on Main in `routines` and carries it to Main's open
    // editor: shown again when it holds no unsaved text; else, unless
    // `question` (made from Main's name) is given and the user agrees to
    // discard those changes, the same edit is made on its unsaved text.
    // True when Main changed.
    bool edit_main_call(List routines, const MainCallEdit& edit,
                        const std::function<QString(const QString& main_name)>& question = {});

    // The refresh pass after a scan: the Logic Diagnosis window, then the
    // sequence, ladder and routine live views (each walk over a copy), all
    // with the one state the scan published. The controller listens to the
    // session's feed while any of them is open, so the scan makes no state
    // for nobody.
    bool diagnosis_views_open() const;
    void refresh_diagnosis_views(const std::shared_ptr<const LiveLogicState>& state);

    // ---- navigation
    // Carries a reference target to its place; `live` none: the mode decides.
    void jump_to_tag_reference(const Value& target, std::optional<bool> live = std::nullopt);
    List find_tag_cross_references(const QString& tag_name);
    bool is_run_mode() const;
    // The Cross Reference window, once a feature offers one; the windows
    // opened from then on get it.
    void set_cross_reference_viewer(decltype(Hooks::show_cross_reference) viewer)
    {
        hooks_.show_cross_reference = std::move(viewer);
    }

    // Closes every logic window as Cancel would (project load, New, leaving
    // Run mode); with `ask_editors`, editors holding unsaved text first ask
    // whether to save it (a load or New asks before it confirms the discard).
    void close_all_logic_windows(bool ask_editors = false);
    // Asks each routine editor holding unsaved text whether to save it now.
    void offer_to_save_editors();
    bool editors_hold_unsaved_text() const;

    // ---- registries (read by tests and the diagnosis refresh)
    LogicWindow* logic_editor() const { return logic_editor_; }
    LogicWindow* auto_output_run() const { return auto_output_; }
    LogicWindow* io_diagnosis() const { return io_diagnosis_; }
    LogicWindow* logic_diagnosis() const { return logic_diagnosis_; }
    const Registry& routine_editors() const { return routine_editors_; }
    const Registry& routine_views() const { return routine_views_; }
    const Registry& sequence_editors() const { return sequence_editors_; }
    const Registry& sequence_views() const { return sequence_views_; }
    const Registry& ladder_editors() const { return ladder_editors_; }
    const Registry& ladder_views() const { return ladder_views_; }

private:
    ProjectDocument& doc() const { return hooks_.document(); }
    // The callables every window gets (see LogicWindowContext); `live`
    // makes its jumps open live views.
    LogicWindowContext context(bool live = false);
    LogicWindow* create(LogicWindowKind kind, const Dict& record, const LogicWindowContext& context,
                        QWidget* parent = nullptr);
    // Raises and activates an open window.
    static void bring_up(QWidget* window);
    void on_logic_editor_closed(LogicWindow* dialog);
    void open_single(LogicWindowKind kind, QPointer<LogicWindow>& member);
    LogicWindow* open_editor(LogicWindowKind kind, Registry& registry, const Dict& record, Key key,
                             const std::function<void(LogicWindow*)>& position, const LogicWindowContext& context,
                             QWidget* parent = nullptr);
    void open_view(LogicWindowKind kind, Registry& registry, const Dict& record, Key key, bool snapshot);
    // A designer opened or raised for a list window (`parent`), whose
    // `finished` runs the latest opener's callback with its `changed`.
    LogicWindow* open_designer_for(LogicWindowKind kind, Registry& registry, const Dict& record, Key key,
                                   QWidget* parent, std::function<void(bool changed)> finished,
                                   const LogicWindowContext& context);
    // The context of the sequence designer of `key`.
    LogicWindowContext sequence_designer_context(Key key);
    // After a list window's modal run: the designers it parented move
    // under the main window and stay open.
    void adopt_designers(const Registry& registry, const QWidget* list_window);
    // The sequence list window, run modally.
    void run_sequence_manager();
    // A list window of designers (`kind`, editing the project's list under
    // `list_key`), run modally over `over`; the designers it opened stay.
    void run_list_window(LogicWindowKind kind, QStringView list_key, const Registry& designers, QWidget* over);
    void jump_to_live_view(const QString& kind, const Dict& target);
    // Listens to the open project's feed (again, when it is another one).
    void follow_live_logic();
    void jump_to_widget(const QString& kind, const Dict& target);
    // Shows an open routine editor's record again after the record was
    // rewritten, asking `question` first when it holds unsaved text.
    void reload_routine_editor(LogicWindow* open, const QString& question);

    QWidget* window_;
    widgets::Prompter& prompter_;
    const LogicWindowFactory& factory_;
    Hooks hooks_;

    QPointer<LogicWindow> io_diagnosis_;
    QPointer<LogicWindow> logic_diagnosis_;
    QPointer<LogicWindow> logic_editor_;
    QPointer<LogicWindow> auto_output_;
    Registry sequence_views_;
    Registry routine_views_;
    Registry ladder_views_;
    Registry sequence_editors_;
    Registry ladder_editors_;
    Registry routine_editors_;
    // What runs when a ladder or sequence designer closes: the `finished` of
    // its latest open_ladder_designer or open_sequence_editor call that gave one.
    std::unordered_map<const QObject*, std::function<void(bool changed)>> designer_finished_;
    LiveLogicFeed* live_feed_ = nullptr;  // compared only: the feed live_ listens to
    LiveLogicSubscription live_;
};

}  // namespace hmi
