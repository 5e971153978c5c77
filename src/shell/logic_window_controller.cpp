/*
 * Opens, raises, wires and closes the logic windows of the project. An opening call first looks
 * for an open window, in a pointer member or a registry keyed by record id. Otherwise context()
 * bundles lists and callbacks, create() asks the factory, a finished handler is connected, and the
 * window is recorded, then shown. The finished handlers take the window out again and report
 * changes through the hooks. List managers and the function block editor run modally through the
 * prompter and are deleted afterwards. The logic diagnosis window and the sequence and ladder
 * views share one live feed subscription.
 */
#include "shell/logic_window_controller.h"

#include "kit/diagnosis_windows.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "core/routine_call_form.h"
#include "dialogs/prompter.h"
#include "dialogs/record_list_table.h"
#include "project/list_ids.h"
#include "project/logic_records.h"
#include "project/project_document.h"
#include "project/system_routines.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace hmi {

namespace {

// Milliseconds a refusal stays in the status line, so four seconds; jump_to_widget passes it to
// the show_status hook.
constexpr int REFUSAL_STATUS_MS = 4000;

// Shows a window whole on the free area of its screen, its frame included.
// The windows ask for desktop sizes (the IO diagnosis window 960 x 640),
// while Run mode runs on panels as small as 800 x 480, where a larger window
// would put its own buttons past the screen's edge. The frame is not known
// before the first show: the main window's stands for it then, and the
// window is fitted again once shown where its own frame is known by then.
void show_fitted(QWidget* window)
{
    // A window that has no screen yet is measured against the primary one. With no screen at all
    // there is nothing to fit to, and the window is shown at the size it asks for.
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window->show();
        return;
    }
    // The available geometry leaves out task bars and panels, and its origin need not be 0,0, so
    // the position further down is clamped against its edges and not against zero.
    const QRect room = screen->availableGeometry();
    // Unsized windows take their layout's size on show: take it now.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    // The room left for the contents, once a frame is taken off. With 800 x 480 free and a main
    // window frame adding 16 x 39, a 960 x 640 window is cut to 784 x 441. A window without a
    // parent gets the full room here and relies on the second fit.
    QSize inside = room.size();
    if (const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        inside -= parent->frameGeometry().size() - parent->size();
    if (window->width() > inside.width() || window->height() > inside.height())
        window->resize(window->size().boundedTo(inside));
    // The show has to come before the second fit, because frameGeometry() includes the window's
    // own frame only once the window system has given it one.
    window->show();

    QRect frame = window->frameGeometry();
    if (room.contains(frame))
        return;
    // The frame's own share is the frame size less the window size. Taking it from the room gives
    // the largest contents that fit, and boundedTo() shrinks without ever enlarging.
    window->resize(window->size().boundedTo(room.size() - (frame.size() - window->size())));
    frame = window->frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1. On a room from 0 to 799 a frame 600 wide
    // may start at 200 at most. For a frame wider than the room the upper bound would fall below
    // the lower one, which std::clamp does not allow, so std::max raises it to the room's left
    // edge.
    const int x = std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - frame.width()));
    const int y = std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()));
    window->move(x, y);
}

// The key a record's windows are filed under. It may be null, and the null key is compared like
// any other, so records without a usable id share it.
LogicWindowController::Key key_of(const Dict& record, QStringView id_field)
{
    return record_key(record, id_field);
}

// The first record of `records` whose id field equals `key` (a record
// without the field, or with a non-integer, matches the null key).
std::optional<Dict> find_record(const List& records, QStringView id_field, const LogicWindowController::Key& key)
{
    // Entries that are not dicts are passed over, so a malformed list costs a missed match and not
    // a failed conversion.
    for (const Value& r : records) {
        if (r.is_dict() && key_of(r.as_dict(), id_field) == key)
            return r.as_dict();
    }
    return std::nullopt;
}

// A target's integer field; none when null, absent or no whole number.
std::optional<std::int64_t> int_field(const Dict& target, QStringView key)
{
    const Value v = target.get(key);
    if (v.is_null())
        return std::nullopt;
    return py_int(v);
}

// The member as the document's own list, stored first when it is null or
// no list, so what a window appends to it reaches the project.
List stored_list(ProjectDocument& d, QStringView key)
{
    if (!d.get(key).is_list())
        d.set(key, Value(List()));
    return d.list(key);
}

// The list comes by value, but copies of a List share their contents, so the removal reaches the
// caller's list. A record that is no longer in it changes nothing.
void take_out(List list, const Dict& record)
{
    const qsizetype at = list.index_of_object(Value(record));
    if (at >= 0)
        list.remove_at(at);
}

}  // namespace

// ---------------------------------------------------------------- Registry

LogicWindow* LogicWindowController::Registry::find(const Key& key) const
{
    // An entry can outlive its window, since the QPointer turns null when the window is destroyed.
    // Such an entry counts as not open, and the caller then makes a new window.
    for (const auto& entry : entries_) {
        if (entry.first == key && entry.second)
            return entry.second;
    }
    return nullptr;
}

// Keeps one entry for a key: a key already present, even one whose window is gone, gets the new
// window in place of a second entry that find() might never reach.
void LogicWindowController::Registry::insert(const Key& key, LogicWindow* window)
{
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = window;
            return;
        }
    }
    entries_.emplace_back(key, window);
}

// The window is compared as well as the key, so a late finished signal from an earlier window
// cannot take out a newer one filed under the same key. An entry whose window is already destroyed
// goes too, whichever window was passed.
void LogicWindowController::Registry::remove(const Key& key, const LogicWindow* window)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key && (it->second == window || !it->second)) {
            entries_.erase(it);
            return;
        }
    }
}

// Hands out a copy, so callers can close windows while they walk it, although each closing changes
// entries_. A pointer in the copy may be null or turn null on the way and has to be tested before
// use.
QList<QPointer<LogicWindow>> LogicWindowController::Registry::windows() const
{
    QList<QPointer<LogicWindow>> out;
    for (const auto& entry : entries_)
        out.append(entry.second);
    return out;
}

// ---------------------------------------------------------------- set-up

LogicWindowController::LogicWindowController(QWidget* window, widgets::Prompter& prompter,
                                             const LogicWindowFactory& factory, Hooks hooks, QObject* parent)
    : QObject(parent), window_(window), prompter_(prompter), factory_(factory), hooks_(std::move(hooks))
{
}

// Without a run_mode hook the controller behaves as in Edit mode.
bool LogicWindowController::is_run_mode() const
{
    return hooks_.run_mode && hooks_.run_mode();
}

// Collects what a window may read and call. The lists and scan settings are taken now, while most
// callbacks go back to doc() or a hook when they run and so follow later changes. The lambdas hold
// `this`, so the controller has to outlive the windows that use them. With `live` set, a reference
// jump goes to a live view whatever the mode.
LogicWindowContext LogicWindowController::context(bool live)
{
    LogicWindowContext c;
    ProjectDocument& d = doc();
    c.logic_routines = d.logic_routines();
    c.logic_udt_defs = d.logic_udt_defs();
    c.logic_function_blocks = d.list(u"logic_function_blocks");
    c.sequences = d.list(u"sequences");
    c.ladder_routines = d.list(u"ladder_routines");
    // Each optional hook is wrapped with a neutral result: an empty list, zero, false, null or an
    // empty Value. A window can call these without knowing which hooks its owner supplied.
    c.tag_source = [this] { return hooks_.tag_source ? hooks_.tag_source() : List(); };
    c.add_tags = [this](const List& entries) { return hooks_.add_tags ? hooks_.add_tags(entries) : QStringList(); };
    c.remove_tags = [this](const QStringList& names) { return hooks_.remove_tags ? hooks_.remove_tags(names) : 0; };
    c.rename_tags = [this](const RenameMap& mapping) { return hooks_.rename_tags ? hooks_.rename_tags(mapping) : 0; };
    c.set_tag_initial_value = [this](const QString& name, const Value& value) {
        return hooks_.set_tag_initial_value && hooks_.set_tag_initial_value(name, value);
    };
    c.live_tag_value = [this](const QString& name) { return hooks_.live_tag_value ? hooks_.live_tag_value(name) : Value(); };
    c.live_tag_table = [this]() -> const logic::ladder::LiveTagTable* {
        return hooks_.live_tag_table ? hooks_.live_tag_table() : nullptr;
    };
    c.function_blocks = [this] { return doc().list(u"logic_function_blocks"); };
    c.find_tag_references = [this](const QString& tag_name) { return find_tag_cross_references(tag_name); };
    // Passed on unwrapped, so a window finds it empty when the hook is not set.
    c.show_cross_reference = hooks_.show_cross_reference;
    if (live)
        c.jump_to_tag_reference = [this](const Value& target) { jump_to_tag_reference(target, true); };
    else
        c.jump_to_tag_reference = [this](const Value& target) { jump_to_tag_reference(target); };
    c.device_source = [this] { return doc().device_io_modules(); };
    c.udt_renamed = [this](const RenameMap& type_renames, const MemberRenames& member_renames) {
        return hooks_.apply_udt_renames ? hooks_.apply_udt_renames(type_renames, member_renames) : QStringList();
    };
    // Opening callbacks are set just for the kinds the factory can make. For the others the member
    // stays empty, which a window can test before it offers the command.
    if (available(LogicWindowKind::RoutineEditor)) {
        c.open_routine_editor = [this](const Dict& routine, bool is_new, std::function<void(bool)> finished) {
            open_routine_editor(routine, is_new, std::move(finished));
        };
    }
    c.routine_editor_open = [this](Key routine_id) { return routine_editors_.find(routine_id) != nullptr; };
    // The list is captured with the callback, so the CALL line goes into the routines the window
    // was opened with, even if doc() has another list by then.
    c.add_main_call = [this, routines = c.logic_routines](const QString& routine_name) {
        return add_main_call(routines, routine_name);
    };
    c.edit_main_call = [this](List& routines, const MainCallEdit& edit) { return edit_main_call(routines, edit); };
    // Asks the open editors at the call. A null pointer or a window of another class fails the
    // cast and adds no name.
    c.open_routine_editor_names = [this] {
        QStringList names;
        for (const QPointer<LogicWindow>& w : routine_editors_.windows()) {
            if (auto* editor = qobject_cast<RoutineEditorWindow*>(w.data()))
                names.append(str(Value(editor->routine()), u"name"));
        }
        return names;
    };
    if (available(LogicWindowKind::SequenceDesigner)) {
        c.open_sequence_designer = [this] { on_open_sequence_designer(); };
        c.open_sequence_editor = [this](const Dict& sequence, QWidget* parent, std::function<void(bool)> finished) {
            open_sequence_editor(sequence, parent, std::move(finished));
        };
    }
    c.close_sequence_windows = [this](Key sequence_id) { close_sequence_windows(sequence_id); };
    if (available(LogicWindowKind::LadderDesigner)) {
        c.open_ladder_designer = [this](const Dict& ladder, QWidget* parent, std::function<void(bool)> finished) {
            open_ladder_designer(ladder, parent, std::move(finished));
        };
    }
    c.close_ladder_windows = [this](Key ladder_id) { close_ladder_windows(ladder_id); };
    c.refresh_ladder_windows = [this](Key ladder_id) { refresh_ladder_windows(ladder_id); };
    // The lists are read at the call: a window opened before the project had
    // any ladder routine or sequence holds none of them.
    c.unlink_removed_routine = [this](const Value& routine_id) {
        // Both lists are searched, since a ladder routine as well as a sequence can refer to the
        // removed routine.
        for (const char16_t* key : {u"ladder_routines", u"sequences"}) {
            List owners = doc().list(key);
            unlink_removed_routine(owners, routine_id);
        }
    };
    c.scan_ms = std::int64_t(doc().logic_scan_ms());
    c.logic_engine_enabled = doc().logic_engine_enabled();
    return c;
}

// Every window of the controller is made here. Callers have to test the result for null before
// they connect or show anything. Without a parent of its own the window goes under the main
// window.
LogicWindow* LogicWindowController::create(LogicWindowKind kind, const Dict& record, const LogicWindowContext& context,
                                           QWidget* parent)
{
    LogicWindowRequest request;
    request.kind = kind;
    request.record = record;
    request.context = context;
    request.parent = parent ? parent : window_;
    return factory_.create(request);
}

// raise() changes the stacking order and activateWindow() asks for the keyboard focus; neither
// does the other's work.
void LogicWindowController::bring_up(QWidget* window)
{
    window->raise();
    window->activateWindow();
}

// ---------------------------------------------------------------- single windows

void LogicWindowController::open_single(LogicWindowKind kind, QPointer<LogicWindow>& member)
{
    // A second request raises the window that is there. The member is a QPointer, so a window
    // destroyed by any path reads as closed and a new one is made.
    if (member) {
        bring_up(member);
        return;
    }
    LogicWindow* window = create(kind, Dict(), context());
    if (!window)
        return;
    QPointer<LogicWindow> guard(window);
    // `member` is captured by reference and has to be a field of the controller. With `this` as
    // the context object the connection ends with the controller, so the reference is not used
    // after it. The comparison keeps an old window's closing from clearing a newer window's
    // pointer.
    connect(window, &QDialog::finished, this, [guard, &member] {
        if (member == guard)
            member = nullptr;
    });
    member = window;
    show_fitted(window);
}

void LogicWindowController::open_io_diagnosis()
{
    if (auto* open = qobject_cast<IoDiagnosisWindow*>(io_diagnosis_.data())) {
        // The tag list as it is now; no subscription change on this path.
        open->set_tags(hooks_.tag_source ? hooks_.tag_source() : List());
        bring_up(open);
        return;
    }
    // open_single() returns nothing, so the member tells whether a window was made. If the factory
    // had none, or made one of another class, the cast gives null and no signal is wired.
    open_single(LogicWindowKind::IoDiagnosis, io_diagnosis_);
    auto* window = qobject_cast<IoDiagnosisWindow*>(io_diagnosis_.data());
    if (!window)
        return;
    connect(window, &IoDiagnosisWindow::write_requested, this, [this](const QString& tag, const Value& value) {
        if (hooks_.io_diagnosis_write)
            hooks_.io_diagnosis_write(tag, value);
    });
    connect(window, &IoDiagnosisWindow::watch_list_changed, this, [this](const QStringList& names) {
        if (hooks_.io_diag_watch_changed)
            hooks_.io_diag_watch_changed(names);
    });
    // Without the search the window shows its entry disabled and says so.
    if (hooks_.find_references && hooks_.show_cross_reference)
        window->set_cross_reference_finder([this](const QString& tag) { return find_tag_cross_references(tag); },
                                           [this](const Value& target) { jump_to_tag_reference(target); });
    // Connected before the opened hook runs, so a close that follows straight away is still
    // reported. The raise path above returns earlier, so the opened hook runs once for each window
    // and not for each request.
    connect(window, &QDialog::finished, this, [this] {
        if (hooks_.io_diagnosis_closed)
            hooks_.io_diagnosis_closed();
    });
    if (hooks_.io_diagnosis_opened)
        hooks_.io_diagnosis_opened();
}

void LogicWindowController::open_logic_diagnosis()
{
    // Has to be read before open_single(), which fills the member. Without it a second request
    // would connect the signals again, and each click in the window would run its handler twice.
    const bool was_open = logic_diagnosis_;
    open_single(LogicWindowKind::LogicDiagnosis, logic_diagnosis_);
    auto* window = qobject_cast<LogicDiagnosisWindow*>(logic_diagnosis_.data());
    if (was_open || !window)
        return;
    // Comes after the window is recorded, because the feed callback drops the subscription when
    // diagnosis_views_open() finds no window.
    follow_live_logic();
    connect(window, &LogicDiagnosisWindow::view_sequence_requested, this, [this](const Value& record) {
        if (record.is_dict())
            open_sequence_view(record.as_dict());
    });
    connect(window, &LogicDiagnosisWindow::view_routine_requested, this, [this](const Value& record) {
        if (record.is_dict())
            open_routine_view(record.as_dict());
    });
    connect(window, &LogicDiagnosisWindow::view_ladder_requested, this, [this](const Value& record) {
        if (record.is_dict())
            open_ladder_view(record.as_dict());
    });
}

// Tells whether anyone still needs the feed's states. Routine views are left out because they
// sample their tags on their own timer. A new kind of window that relies on refresh_live() has to
// be counted here, or the subscription ends under it.
bool LogicWindowController::diagnosis_views_open() const
{
    return logic_diagnosis_ || !sequence_views_.empty() || !ladder_views_.empty();
}

// Hands one shared, read-only state to every window that follows the feed, so all of them show the
// same scan.
void LogicWindowController::refresh_diagnosis_views(const std::shared_ptr<const LiveLogicState>& state)
{
    if (logic_diagnosis_)
        logic_diagnosis_->refresh_live(state);
    for (const Registry* registry : {&sequence_views_, &ladder_views_})
        for (const QPointer<LogicWindow>& view : registry->windows())
            if (view)
                view->refresh_live(state);
}

// Subscribes at most once to a feed, so it may be called after each window that opens. A feed
// other than the one followed so far gets a new subscription, which replaces the old one in live_.
// Without a feed nothing changes.
void LogicWindowController::follow_live_logic()
{
    LiveLogicFeed* feed = hooks_.live_logic ? hooks_.live_logic() : nullptr;
    if (!feed || (live_ && feed == live_feed_))
        return;
    live_feed_ = feed;
    // The subscription ends lazily, at the first state that finds no window. One opened before
    // that state keeps it; one opened later finds live_ empty and subscribes again.
    live_ = feed->subscribe([this](const std::shared_ptr<const LiveLogicState>& state) {
        // The last live window has closed: the scans stop making states.
        if (!diagnosis_views_open()) {
            live_.reset();
            return;
        }
        refresh_diagnosis_views(state);
    });
}

// ---------------------------------------------------------------- Logic Editor

void LogicWindowController::on_manage_logic()
{
    // Does not go through open_single(), because closing this window has more to do: its scan
    // settings have to be read back while it still exists.
    if (logic_editor_) {
        bring_up(logic_editor_);
        return;
    }
    LogicWindow* dialog = create(LogicWindowKind::LogicEditor, Dict(), context());
    if (!dialog)
        return;
    QPointer<LogicWindow> guard(dialog);
    // The guard is null if the dialog is already destroyed, and then there is nothing left to read
    // from.
    connect(dialog, &QDialog::finished, this, [this, guard] {
        if (guard)
            on_logic_editor_closed(guard);
    });
    logic_editor_ = dialog;
    show_fitted(dialog);
}

// The scan time and the engine switch are written back on every closing, accepted or not.
// changed() decides just whether the project is marked unsaved. doc() is read at this moment, so
// the settings go to the project that is current when the editor closes.
void LogicWindowController::on_logic_editor_closed(LogicWindow* dialog)
{
    if (logic_editor_ == dialog)
        logic_editor_ = nullptr;
    if (auto* editor = qobject_cast<LogicEditorWindow*>(dialog)) {
        doc().set(u"logic_scan_ms", Value(editor->scan_ms()));
        doc().set(u"logic_engine_enabled", Value(editor->logic_engine_enabled()));
    }
    if (dialog->changed()) {
        hooks_.mark_unsaved();
        hooks_.refresh_project_explorer();
    }
}

// ---------------------------------------------------------------- routine editors

void LogicWindowController::open_routine_editor(const Dict& routine, bool is_new, std::function<void(bool)> finished)
{
    // Editors are filed by the routine's id. If one is open already it is raised and the call ends
    // there: neither `is_new` nor `finished` has an effect on that path.
    const Key key = routine_key(routine);
    if (LogicWindow* open = routine_editors_.find(key)) {
        bring_up(open);
        return;
    }
    LogicWindowContext c = context();
    LogicWindow* editor = create(LogicWindowKind::RoutineEditor, routine, c);
    if (!editor)
        return;
    // The list the routine was added to: a new routine that is never saved
    // leaves it, also when another project has been loaded meanwhile.
    const List routines = c.logic_routines;
    QPointer<LogicWindow> guard(editor);
    // The record, its list and the callback are captured by value because the editor is not modal,
    // and this function has returned long before it closes.
    connect(editor, &QDialog::finished, this, [this, guard, key, routine, routines, is_new, finished](int result) {
        // First of all, so what follows no longer counts this editor as open. Otherwise
        // add_main_call() could reach it among the open editors.
        routine_editors_.remove(key, guard);
        const bool saved = result == QDialog::Accepted;
        // A saved new routine gets its CALL line in the main routine, a new one that was cancelled
        // is taken out of the list, and an existing one that was cancelled stays as it was.
        if (saved) {
            if (is_new) {
                add_main_call(routines, str(Value(routine), u"name"));
            }
            hooks_.mark_unsaved();
        } else if (is_new) {
            take_out(routines, routine);
        }
        // Runs after a cancel too, since the explorer may still list a new routine that has just
        // been taken out.
        hooks_.refresh_project_explorer();
        if (finished)
            finished(saved);
    });
    // Filed before it is shown, so a second request for the same routine finds it.
    routine_editors_.insert(key, editor);
    show_fitted(editor);
}

// Adds the call through edit_main_call() and gives it a question, so the user can choose between
// reloading and keeping unsaved text in an open main routine editor.
bool LogicWindowController::add_main_call(List routines, const QString& routine_name)
{
    // The lambda holds routine_name by reference, which is enough because edit_main_call() asks
    // before it returns and does not store it.
    return edit_main_call(routines, {routine_name, std::nullopt, true}, [&routine_name](const QString& main_name) {
        return QStringLiteral("The routine \"") + main_name + QStringLiteral("\" got a \"CALL ") + routine_call_form(routine_name)
               + QStringLiteral(";\" line while its editor holds unsaved changes.\n\n"
                                "Show the updated routine and discard those changes?");
    });
}

// Changes the record first and then brings open editors of the main routine in line with it. It
// returns false, with no editor touched, when the edit changed nothing. Without a `question`
// unsaved text is never discarded: the edit is merged into it.
bool LogicWindowController::edit_main_call(List routines, const MainCallEdit& edit,
                                           const std::function<QString(const QString& main_name)>& question)
{
    // `routines` is a copy of the caller's List and so aliases it.
    if (!apply_main_call_edit(routines, edit))
        return false;
    for (const QPointer<LogicWindow>& w : routine_editors_.windows()) {
        auto* editor = qobject_cast<RoutineEditorWindow*>(w.data());
        // Other routines' editors are skipped, as are closed ones and records with no is_main
        // field or a falsy one, such as 0.
        const Value* is_main = editor ? editor->routine().find(u"is_main") : nullptr;
        if (!is_main || !is_main->truthy())
            continue;
        const QString name = str(Value(editor->routine()), u"name");
        // An editor without unsaved text reloads without asking. With unsaved text the reload
        // needs both a question and a Yes; any other answer leads to the merge below.
        const bool reload = !editor->holds_unsaved_text()
                            || (question
                                && prompter_.question(window_, QStringLiteral("Routine Editor Open"), question(name))
                                       == QMessageBox::Yes);
        // The question runs its own event loop, in which the editor may close.
        if (!w)
            continue;
        if (reload) {
            editor->reload_from_record();
            continue;
        }
        // The user keeps the unsaved text: the same edit is made on it, so
        // the editor's next Save does not drop the line from the record.
        List text{Value(Dict{{QStringLiteral("name"), Value(name)},
                             {QStringLiteral("is_main"), Value(true)},
                             {QStringLiteral("source"), Value(editor->source_text())}})};
        // Works on a list of one temporary record that holds the editor's text, so the same
        // function edits it as edited the project, and the project's record is not touched a
        // second time. The result is read back from that record.
        apply_main_call_edit(text, edit);
        editor->merge_source_text(str(text.at(0), u"source"));
    }
    return true;
}

void LogicWindowController::reload_routine_editor(LogicWindow* open, const QString& question)
{
    auto* editor = qobject_cast<RoutineEditorWindow*>(open);
    if (!editor)
        return;
    if (!editor->holds_unsaved_text()
        || prompter_.question(window_, QStringLiteral("Routine Editor Open"), question) == QMessageBox::Yes)
        editor->reload_from_record();
}

// The new record goes into the project's list before its editor opens, so the explorer can show it
// while it is edited. Passing true for `is_new` is what takes it out again if the editor is
// cancelled.
void LogicWindowController::add_routine_from_explorer()
{
    if (!available(LogicWindowKind::RoutineEditor))
        return;
    List routines = doc().logic_routines();
    const Dict routine = new_routine_record(routines);
    routines.append(Value(routine));
    hooks_.refresh_project_explorer();
    open_routine_editor(routine, true);
}

void LogicWindowController::jump_to_routine(Key routine_id, std::optional<std::int64_t> line)
{
    const bool has_line = line && *line != 0;
    if (LogicWindow* open = routine_editors_.find(routine_id)) {
        bring_up(open);
        if (has_line)
            open->goto_line(*line);
        return;
    }
    const std::optional<Dict> routine = find_record(doc().logic_routines(), u"routine_id", routine_id);
    if (!routine)
        return;
    // The call returns nothing, and the factory may have made no window, so the editor is looked
    // up again by its key.
    open_routine_editor(*routine, false);
    LogicWindow* editor = routine_editors_.find(routine_id);
    if (editor && has_line) {
        const std::int64_t at = *line;
        // The zero timer puts the jump behind the events already queued, after the new editor has
        // been shown. The editor is the timer's context, so the jump is dropped if it is destroyed
        // first.
        QTimer::singleShot(0, editor, [editor, at] { editor->goto_line(at); });
    }
}

void LogicWindowController::show_routine_editor(const Dict& routine)
{
    // Opens the editor for a routine a generator wrote. The finished handler below differs from
    // open_routine_editor(): a cancel leaves the record in the project, and a save adds no CALL
    // line.
    const Key key = routine_key(routine);
    if (LogicWindow* open = routine_editors_.find(key)) {
        // The generator has rewritten the record: the editor shows it, so
        // its next save does not put the old text back.
        reload_routine_editor(open, QStringLiteral("The routine \"") + str(Value(routine), u"name")
                                        + QStringLiteral("\" was regenerated while its editor holds unsaved "
                                                         "changes.\n\nShow the regenerated routine and "
                                                         "discard those changes?"));
        bring_up(open);
        return;
    }
    LogicWindowContext c = context();
    // A generated routine's editor gets no cross reference and no block list.
    c.find_tag_references = nullptr;
    c.jump_to_tag_reference = nullptr;
    c.logic_function_blocks = List();
    c.function_blocks = nullptr;
    LogicWindow* editor = create(LogicWindowKind::RoutineEditor, routine, c);
    if (!editor)
        return;
    QPointer<LogicWindow> guard(editor);
    connect(editor, &QDialog::finished, this, [this, guard, key](int result) {
        routine_editors_.remove(key, guard);
        if (result == QDialog::Accepted) {
            hooks_.mark_unsaved();
            hooks_.refresh_project_explorer();
        }
    });
    routine_editors_.insert(key, editor);
    show_fitted(editor);
}

// ---------------------------------------------------------------- designers

LogicWindow* LogicWindowController::open_editor(LogicWindowKind kind, Registry& registry, const Dict& record,
                                                Key key, const std::function<void(LogicWindow*)>& position,
                                                const LogicWindowContext& context, QWidget* parent)
{
    // Shared opening path of the designers. `registry` is captured by reference in the finished
    // handler, so it has to be a field of the controller and not a local copy.
    LogicWindow* window = create(kind, record, context, parent);
    if (!window)
        return nullptr;
    QPointer<LogicWindow> guard(window);
    // The designers edit the project's records in place as the user goes:
    // what they changed leaves the project unsaved.
    const bool designer = kind == LogicWindowKind::LadderDesigner || kind == LogicWindowKind::SequenceDesigner;
    // Qt runs the handlers of one signal in the order they were connected. This one therefore
    // takes the window out before the opener's callback below runs, and a callback that asks for
    // the same record does not find the closing window.
    connect(window, &QDialog::finished, this, [this, guard, key, &registry, designer] {
        registry.remove(key, guard);
        if (designer && guard && guard->changed()) {
            hooks_.mark_unsaved();
            hooks_.refresh_project_explorer();
        }
    });
    if (designer) {
        // One connection per designer, however it opened, running the
        // latest opener's callback (a list window may raise one the
        // explorer opened).
        connect(window, &QDialog::finished, this, [this, window] {
            const auto it = designer_finished_.find(window);
            if (it == designer_finished_.end())
                return;
            // Moved out and erased before the call: the callback may open or raise another
            // designer, which writes to designer_finished_, and the iterator must not be needed
            // after that.
            const std::function<void(bool)> callback = std::move(it->second);
            designer_finished_.erase(it);
            callback(window->changed());
        });
        // Covers a designer destroyed without finishing. Its entry would otherwise stay under a
        // dead address, and a later window allocated there would run a stranger's callback. The
        // pointer serves as a key here and is not dereferenced.
        connect(window, &QObject::destroyed, this, [this, window] { designer_finished_.erase(window); });
    }
    registry.insert(key, window);
    // Deferred until the event loop runs, when the window has been shown, so that a step is
    // selected in a window that is already laid out.
    if (position)
        QTimer::singleShot(0, window, [guard, position] {
            if (guard)
                position(guard);
        });
    show_fitted(window);
    return window;
}

void LogicWindowController::jump_to_sequence(Key sequence_id, std::optional<std::int64_t> step_number)
{
    std::function<void(LogicWindow*)> position;
    // Without a step number `position` stays empty, and both paths below then just open or raise
    // the window.
    if (step_number) {
        const std::int64_t step = *step_number;
        position = [step](LogicWindow* w) { w->select_step(step); };
    }
    // An open designer is positioned at once, since it is already shown. This comes before the
    // test for the designer kind and the search of the project, neither of which a raise needs.
    if (LogicWindow* open = sequence_editors_.find(sequence_id)) {
        bring_up(open);
        if (position)
            position(open);
        return;
    }
    if (!available(LogicWindowKind::SequenceDesigner))
        return;
    const std::optional<Dict> sequence = find_record(doc().list(u"sequences"), u"sequence_id", sequence_id);
    if (!sequence)
        return;
    LogicWindowContext c = sequence_designer_context(sequence_id);
    c.sequences = List();  // the designer gets no sequence list
    open_editor(LogicWindowKind::SequenceDesigner, sequence_editors_, *sequence, sequence_id, position, c);
}

// A record that is not in the project opens nothing. Raising a designer that is already open is
// left to open_ladder_designer().
void LogicWindowController::jump_to_ladder(Key ladder_id)
{
    if (const std::optional<Dict> ladder = find_record(doc().list(u"ladder_routines"), u"ladder_id", ladder_id))
        open_ladder_designer(*ladder);
}

void LogicWindowController::open_ladder_designer(const Dict& ladder, QWidget* parent,
                                                 std::function<void(bool changed)> finished)
{
    open_designer_for(LogicWindowKind::LadderDesigner, ladder_editors_, ladder, key_of(ladder, u"ladder_id"), parent,
                      std::move(finished), context());
}

LogicWindow* LogicWindowController::open_designer_for(LogicWindowKind kind, Registry& registry, const Dict& record,
                                                      Key key, QWidget* parent,
                                                      std::function<void(bool changed)> finished,
                                                      const LogicWindowContext& context)
{
    // Raises the designer of the record if there is one, else opens it. Returns null when the
    // factory has no such designer, and `finished` is then dropped without being called.
    LogicWindow* window = registry.find(key);
    if (window) {
        // Opened elsewhere (the Project Explorer), it sits under the main
        // window, where the modal list asking for it now would block it.
        // The list's closing moves it back.
        if (parent && window->parentWidget() != parent) {
            // setParent() with a parent alone would clear the window flags and embed the designer
            // in the list as a plain child. With the flags it stays a window, but Qt hides a
            // widget whose parent changes, hence the show().
            window->setParent(parent, window->windowFlags());
            window->show();
        }
        bring_up(window);
    } else {
        if (!available(kind))
            return nullptr;
        window = open_editor(kind, registry, record, key, {}, context, parent);
        if (!window)
            return nullptr;
    }
    // A new callback replaces that of an earlier opener. An empty one leaves the earlier one in
    // place, so raising a designer from the explorer does not cost a list window its notice.
    if (finished)
        designer_finished_[window] = std::move(finished);
    return window;
}

void LogicWindowController::open_sequence_editor(const Dict& sequence, QWidget* parent,
                                                 std::function<void(bool changed)> finished)
{
    const Key key = key_of(sequence, u"sequence_id");
    open_designer_for(LogicWindowKind::SequenceDesigner, sequence_editors_, sequence, key, parent, std::move(finished),
                      sequence_designer_context(key));
}

LogicWindowContext LogicWindowController::sequence_designer_context(Key key)
{
    // The replaced callback calls open_sequence_editor(), which builds such a context again for
    // the next designer, so the switch keeps working from one sequence to the next.
    LogicWindowContext c = context();
    // The designer's "Sequence:" switch opens the other sequence under the
    // designer's parent as it stands then (a list window, or the main window
    // once the list closed and adopted it), with the callback the leaving
    // designer was last opened or raised with.
    if (c.open_sequence_editor)
        c.open_sequence_editor = [this, key](const Dict& other, QWidget* parent, std::function<void(bool)> finished) {
            if (LogicWindow* leaving = sequence_editors_.find(key); leaving && !finished) {
                // Copied, not moved, because the leaving designer still needs its own callback
                // when it finishes. If sequence 3 was opened from a list and switches to 5, then
                // the closing of 3 and that of 5 both reach the list. A callback passed in by the
                // caller takes precedence.
                if (const auto it = designer_finished_.find(leaving); it != designer_finished_.end())
                    finished = it->second;
            }
            open_sequence_editor(other, parent, std::move(finished));
        };
    return c;
}

// Moves the designers from a closing list window to the main window. Qt deletes a parent's
// children with it, so without this step deleting the list window would take open designers along.
void LogicWindowController::adopt_designers(const Registry& registry, const QWidget* list_window)
{
    for (const QPointer<LogicWindow>& w : registry.windows()) {
        if (w && w->parentWidget() == list_window) {
            // Read before setParent(), which hides the widget. A designer that was hidden stays
            // hidden.
            const bool shown = w->isVisible();
            w->setParent(window_, w->windowFlags());
            if (shown)
                w->show();
        }
    }
}

void LogicWindowController::on_ladder_designer()
{
    run_list_window(LogicWindowKind::LadderManager, u"ladder_routines", ladder_editors_, window_);
}

void LogicWindowController::run_list_window(LogicWindowKind kind, QStringView list_key, const Registry& designers,
                                            QWidget* over)
{
    ProjectDocument& d = doc();
    // The manager adds to the project's own list.
    stored_list(d, list_key);
    // The context is built after the list has been stored, so the manager gets the list that
    // belongs to the project.
    LogicWindow* manager = create(kind, Dict(), context(), over);
    if (!manager)
        return;
    // exec runs an event loop in which the manager may be destroyed; the guard then stops the
    // function before it reads from the manager or deletes it a second time.
    QPointer<LogicWindow> guard(manager);
    prompter_.exec(manager);
    if (!guard)
        return;
    // The designers it opened outlive it; their own closing marks what
    // they changed.
    adopt_designers(designers, manager);
    // The order matters: the designers are moved away, changed() is read, the manager is deleted,
    // and the hooks run last, when the manager no longer exists.
    const bool changed = manager->changed();
    delete manager;
    if (changed) {
        hooks_.mark_unsaved();
        hooks_.refresh_project_explorer();
    }
}

void LogicWindowController::jump_to_function_block(Key fb_id)
{
    // Blocks are edited modally and are not in a registry, so there is no open window to raise. An
    // unknown id ends the call here.
    const std::optional<Dict> block = find_record(doc().list(u"logic_function_blocks"), u"fb_id", fb_id);
    if (!block)
        return;
    LogicWindow* editor = create(LogicWindowKind::FunctionBlockEditor, *block, context());
    if (!editor)
        return;
    // The editor has a parent too, but that one may live as long as the program. The unique_ptr
    // deletes the dialog when this call ends, and Qt then takes it off the parent's list of
    // children.
    const std::unique_ptr<LogicWindow> owned(editor);
    if (prompter_.exec(editor) == QDialog::Accepted)
        hooks_.mark_unsaved();
}

void LogicWindowController::add_function_block_from_explorer()
{
    if (!available(LogicWindowKind::FunctionBlockEditor))
        return;
    ProjectDocument& d = doc();
    List blocks = d.list(u"logic_function_blocks");
    if (!d.get(u"logic_function_blocks").is_list()) {
        // A member of another type is replaced only when a block is added.
        d.set(u"logic_function_blocks", Value(blocks));
    }
    const Dict block = new_function_block_record(blocks);
    // Appended before the editor opens, so the context built below already holds the new block.
    // `blocks` is the project's own list here, whether it was found or has just been stored.
    blocks.append(Value(block));
    hooks_.refresh_project_explorer();
    LogicWindow* editor = create(LogicWindowKind::FunctionBlockEditor, block, context());
    // Stays false when the factory makes no editor, so the block is taken out again as after a
    // cancel.
    bool accepted = false;
    if (editor) {
        const std::unique_ptr<LogicWindow> owned(editor);
        accepted = prompter_.exec(editor) == QDialog::Accepted;
    }
    if (accepted)
        hooks_.mark_unsaved();
    else
        take_out(blocks, block);
    // The second refresh shows the block under its final name, or removes the entry the first
    // refresh put there.
    hooks_.refresh_project_explorer();
}

void LogicWindowController::add_sequence_from_explorer()
{
    if (!available(LogicWindowKind::SequenceDesigner))
        return;
    ProjectDocument& d = doc();
    List sequences = d.list(u"sequences");
    // The id also gives the suggested name: id 4 offers "Sequence4".
    const std::int64_t id = lowest_free_id(sequences, u"sequence_id");
    const std::optional<QString> name =
        widgets::ask_new_name(prompter_, window_, QStringLiteral("New Sequence"), QStringLiteral("Sequence name:"),
                 QStringLiteral("Sequence") + QString::number(id));
    // A cancelled question leaves the project untouched, which is why the list is stored after it
    // and not before.
    if (!name)
        return;
    if (!d.get(u"sequences").is_list())
        d.set(u"sequences", Value(sequences));
    sequences.append(Value(Dict{{QStringLiteral("sequence_id"), Value(id)},
                                {QStringLiteral("name"), Value(*name)},
                                {QStringLiteral("start_condition"), Value(List())},
                                {QStringLiteral("steps"), Value(List())}}));
    // The record is complete at this point, so the project counts as unsaved even if the designer
    // is then closed without a change.
    hooks_.mark_unsaved();
    hooks_.refresh_project_explorer();
    // Looks the sequence up in the project again, so the append above has to have reached the
    // project's own list.
    jump_to_sequence(id);
}

void LogicWindowController::add_ladder_from_explorer()
{
    if (!available(LogicWindowKind::LadderDesigner))
        return;
    ProjectDocument& d = doc();
    const std::int64_t id = lowest_free_id(d.list(u"ladder_routines"), u"ladder_id");
    const std::optional<QString> name = widgets::ask_new_name(prompter_, window_, QStringLiteral("New Ladder Routine"),
                                                 QStringLiteral("Name:"), QStringLiteral("Ladder") + QString::number(id));
    if (!name)
        return;
    // stored_list() is called after the name is given, so cancelling neither creates the member
    // nor replaces one of another type.
    stored_list(d, u"ladder_routines")
        .append(Value(Dict{{QStringLiteral("ladder_id"), Value(id)},
                           {QStringLiteral("name"), Value(*name)},
                           {QStringLiteral("rungs"), Value(List())}}));
    hooks_.mark_unsaved();
    hooks_.refresh_project_explorer();
    jump_to_ladder(id);
}

void LogicWindowController::on_open_sequence_designer()
{
    if (!available(LogicWindowKind::SequenceDesigner))
        return;
    // Prefers the manager window. Without one the number of sequences decides: none starts a new
    // one, a single one opens directly, and several are offered by name.
    if (available(LogicWindowKind::SequenceManager)) {
        run_sequence_manager();
        return;
    }
    const List sequences = doc().list(u"sequences");
    if (sequences.empty()) {
        add_sequence_from_explorer();
        return;
    }
    if (sequences.size() == 1) {
        jump_to_sequence(key_of(sequences.at(0).is_dict() ? sequences.at(0).as_dict() : Dict(), u"sequence_id"));
        return;
    }
    QStringList texts;
    // Every entry adds one text, even one that is no dict, so that an index into `texts` is also
    // an index into `sequences`.
    for (const Value& s : sequences) {
        const QString name = str(s, u"name");
        // A sequence without a name is listed by its id, so id 7 shows as "Sequence7".
        texts.append(!name.isEmpty() ? name : QStringLiteral("Sequence") + py_str(s.is_dict() ? s.as_dict().get(u"sequence_id") : Value()));
    }
    const std::optional<QString> chosen =
        prompter_.get_item(window_, QStringLiteral("Open Sequence"), QStringLiteral("Sequence:"), texts, 0, false);
    if (!chosen)
        return;
    const qsizetype at = texts.indexOf(*chosen);
    if (at < 0)
        return;
    const Value& s = sequences.at(at);
    jump_to_sequence(key_of(s.is_dict() ? s.as_dict() : Dict(), u"sequence_id"));
}

void LogicWindowController::run_sequence_manager()
{
    // Modal over the Logic Editor when it asked, else over the window.
    QWidget* over = logic_editor_ && logic_editor_->isVisible() ? logic_editor_.data() : window_;
    run_list_window(LogicWindowKind::SequenceManager, u"sequences", sequence_editors_, over);
}

void LogicWindowController::on_auto_output_program()
{
    // The run may be showing a window other than itself, so it is asked which one to raise. It may
    // have none at the moment, and then nothing happens; a second run is not started either way.
    if (auto_output_) {
        if (QWidget* shown = auto_output_->active_window())
            bring_up(shown);
        return;
    }
    // Generate adds to the project's own list.
    stored_list(doc(), u"ladder_routines");
    LogicWindow* run = create(LogicWindowKind::AutoOutputProgram, Dict(), context());
    if (!run)
        return;
    QPointer<LogicWindow> guard(run);
    connect(run, &QDialog::finished, this, [this, guard] {
        if (auto_output_ == guard)
            auto_output_ = nullptr;
        // Reads changed() and not the dialog result, so generated records mark the project unsaved
        // however the run was closed.
        if (guard && guard->changed()) {
            hooks_.mark_unsaved();
            hooks_.refresh_project_explorer();
        }
    });
    auto_output_ = run;
    show_fitted(run);
}

// ---------------------------------------------------------------- live views

void LogicWindowController::open_view(LogicWindowKind kind, Registry& registry, const Dict& record, Key key,
                                      bool snapshot)
{
    // Live views have registries apart from the editors', so one record can be open in an editor
    // and a view at the same time.
    if (LogicWindow* open = registry.find(key)) {
        bring_up(open);
        return;
    }
    // The live context makes reference jumps from this view lead to other live views and not to
    // editors, even outside Run mode.
    LogicWindowContext c = context(true);
    // The live views edit nothing.
    c.add_tags = nullptr;
    c.remove_tags = nullptr;
    c.rename_tags = nullptr;
    c.set_tag_initial_value = nullptr;
    c.function_blocks = nullptr;
    c.sequences = List();
    LogicWindow* view = create(kind, record, c);
    if (!view)
        return;
    QPointer<LogicWindow> guard(view);
    connect(view, &QDialog::finished, this, [guard, key, &registry] { registry.remove(key, guard); });
    // A view's own edits of its record (a sequence's watch list) are
    // written as they are made.
    connect(view, &LogicWindow::saved, this, [this] { hooks_.mark_unsaved(); });
    registry.insert(key, view);
    show_fitted(view);
    // After the insert, because the feed callback looks in the registries to see whether it is
    // still needed.
    follow_live_logic();
    // A sequence or ladder view shows the state at once; a routine view
    // samples its bound tags on its own timer (a routine has no per-scan
    // state to keep in step with, and its tags change while no scan runs).
    if (LiveLogicFeed* feed = hooks_.live_logic ? hooks_.live_logic() : nullptr; snapshot && feed)
        view->refresh_live(feed->current());
}

void LogicWindowController::open_sequence_view(const Dict& sequence)
{
    open_view(LogicWindowKind::SequenceView, sequence_views_, sequence, key_of(sequence, u"sequence_id"), true);
}

void LogicWindowController::open_routine_view(const Dict& routine)
{
    open_view(LogicWindowKind::RoutineLiveView, routine_views_, routine, routine_key(routine), false);
}

void LogicWindowController::open_ladder_view(const Dict& ladder_routine)
{
    open_view(LogicWindowKind::LadderView, ladder_views_, ladder_routine, key_of(ladder_routine, u"ladder_id"), true);
}

// Finds the record, opens or raises its view and then moves to the line or step. Any kind other
// than ladder and routine is taken as a sequence, so callers have to pass one of these three.
void LogicWindowController::jump_to_live_view(const QString& kind, const Dict& target)
{
    if (kind == u"ladder") {
        const Key id = int_field(target, u"ladder_id");
        if (const std::optional<Dict> ladder = find_record(doc().list(u"ladder_routines"), u"ladder_id", id))
            open_ladder_view(*ladder);
    } else if (kind == u"routine") {
        const Key id = int_field(target, u"routine_id");
        const std::optional<Dict> routine = find_record(doc().logic_routines(), u"routine_id", id);
        if (!routine)
            return;
        open_routine_view(*routine);
        const std::optional<std::int64_t> line = int_field(target, u"line");
        if (LogicWindow* view = routine_views_.find(routine_key(*routine)); view && line && *line != 0)
            view->goto_line(*line);
    } else {
        const Key id = int_field(target, u"sequence_id");
        const std::optional<Dict> sequence = find_record(doc().list(u"sequences"), u"sequence_id", id);
        if (!sequence)
            return;
        open_sequence_view(*sequence);
        const std::optional<std::int64_t> step = int_field(target, u"step_number");
        if (LogicWindow* view = sequence_views_.find(key_of(*sequence, u"sequence_id")); view && step)
            view->select_step(*step);
    }
}

// ---------------------------------------------------------------- navigation

List LogicWindowController::find_tag_cross_references(const QString& tag_name)
{
    // Without the search hook the result is an empty list, the same as for a tag that is used
    // nowhere.
    if (!hooks_.find_references)
        return List();
    return hooks_.find_references(tag_name);
}

void LogicWindowController::jump_to_widget(const QString& kind, const Dict& target)
{
    // Brings up the screen, dialog or master first and selects the widget last. When the first
    // part cannot be done the function returns, so no widget is selected on whatever happens to be
    // shown.
    if (kind == u"screen_widget") {
        const std::optional<std::int64_t> screen_id = int_field(target, u"screen_id");
        if (!screen_id || !hooks_.switch_to_screen)
            return;
        hooks_.switch_to_screen(*screen_id);
    } else if (kind == u"dialog_widget") {
        const std::optional<std::int64_t> dialog_id = int_field(target, u"dialog_id");
        // The hook reports whether dialog editing began; a refusal ends the jump before the
        // selection.
        if (!dialog_id || !hooks_.enter_dialog_edit || !hooks_.enter_dialog_edit(*dialog_id))
            return;
    } else {
        const std::optional<std::int64_t> master_id = int_field(target, u"master_id");
        if (!master_id || !hooks_.enter_master_edit)
            return;
        // Master editing on the running canvas is refused, as popup design is.
        if (is_run_mode()) {
            if (hooks_.show_status)
                hooks_.show_status(QStringLiteral("Switch to Edit mode to edit a Master Template."), REFUSAL_STATUS_MS);
            return;
        }
        hooks_.enter_master_edit(*master_id);
    }
    // A target without a widget id is still useful: its screen, dialog or master is open by now,
    // and nothing is selected.
    const Value widget_id = target.get(u"widget_id");
    if (widget_id.is_null())
        return;
    // Widgets are selected by text, so an id stored as a number is converted first: 12 becomes
    // "12".
    const QString id = widget_id.is_string() ? widget_id.as_string() : py_str(widget_id);
    if (id.isEmpty() || !hooks_.select_widget)
        return;
    hooks_.select_widget(id);
}

// Entry point for every reference jump. `live` overrides the mode; when it is left out, Run mode
// leads to live views and Edit mode to editors. A target that is no dict is ignored.
void LogicWindowController::jump_to_tag_reference(const Value& target_value, std::optional<bool> live)
{
    if (!target_value.is_dict())
        return;
    const Dict target = target_value.as_dict();
    const QString kind = str(target_value, u"kind");
    const bool as_live = live.value_or(is_run_mode());
    // The live choice concerns these three kinds alone. Widgets and the managers below take the
    // same path in both modes.
    if (as_live && (kind == u"ladder" || kind == u"routine" || kind == u"sequence")) {
        jump_to_live_view(kind, target);
        return;
    }
    if (kind == u"screen_widget" || kind == u"dialog_widget" || kind == u"master_widget") {
        jump_to_widget(kind, target);
    } else if (kind == u"sequence") {
        jump_to_sequence(int_field(target, u"sequence_id"), int_field(target, u"step_number"));
    } else if (kind == u"routine") {
        jump_to_routine(int_field(target, u"routine_id"), int_field(target, u"line"));
    } else if (kind == u"ladder") {
        jump_to_ladder(int_field(target, u"ladder_id"));
    } else {
        // The remaining kinds have no record to jump to here; each maps to the command passed to
        // run_command. A kind missing from the table does nothing.
        static const std::pair<QStringView, QStringView> managers[] = {
            {u"recipe", u"_act_recipe"},
            {u"data_logging", u"_act_data_logging"},
            {u"data_transfer", u"_act_data_transfers"},
            {u"sql_cell_access", u"_act_sql_cell_access"},
            {u"report", u"_act_reports"},
            {u"device", u"_act_device_io"},
        };
        for (const auto& [name, action] : managers) {
            if (kind == name && hooks_.run_command)
                hooks_.run_command(action.toString());
        }
    }
}

// ---------------------------------------------------------------- closing all

void LogicWindowController::offer_to_save_editors()
{
    // Walks a copy, because an editor that closes during the loop takes its own entry out of the
    // registry. Editors without unsaved text are passed over without a question.
    for (const QPointer<LogicWindow>& w : routine_editors_.windows()) {
        auto* editor = qobject_cast<RoutineEditorWindow*>(w.data());
        if (!editor || !editor->holds_unsaved_text())
            continue;
        bring_up(editor);
        const auto answer = prompter_.question(
            window_, QStringLiteral("Unsaved Routine"),
            QStringLiteral("The editor of routine \"") + str(Value(editor->routine()), u"name")
                + QStringLiteral("\" holds changes that are not saved.\n\nSave them before it closes?"));
        if (answer == QMessageBox::Yes)
            editor->save_and_close();
    }
}

// Tests the same condition as offer_to_save_editors() but asks nothing and closes nothing, so a
// caller can use it beforehand.
bool LogicWindowController::editors_hold_unsaved_text() const
{
    for (const QPointer<LogicWindow>& w : routine_editors_.windows()) {
        auto* editor = qobject_cast<RoutineEditorWindow*>(w.data());
        if (editor && editor->holds_unsaved_text())
            return true;
    }
    return false;
}

namespace {

// Ends the window as Cancel does; a hidden dialog, which `close` would not
// end, is rejected.
void close_as_cancel(LogicWindow* window)
{
    if (window->isVisible())
        window->close();
    else
        window->reject();
}

}  // namespace

// Closing runs the finished handlers, which may write scan settings to doc() and mark the project
// unsaved. Call it while the project being left is still the current one. With `ask_editors`
// false, unsaved routine text is dropped without a question.
void LogicWindowController::close_all_logic_windows(bool ask_editors)
{
    if (ask_editors)
        offer_to_save_editors();
    for (QPointer<LogicWindow>* single : {&io_diagnosis_, &logic_diagnosis_, &logic_editor_}) {
        // A copy of the pointer, since the closing handler sets the member itself to null while
        // the window is still being closed.
        if (QPointer<LogicWindow> w = *single)
            close_as_cancel(w);
        *single = nullptr;
    }
    for (Registry* registry : {&sequence_views_, &routine_views_, &ladder_views_, &sequence_editors_,
                               &ladder_editors_, &routine_editors_}) {
        // Over a copy: each closing handler takes its own entry out.
        for (const QPointer<LogicWindow>& w : registry->windows()) {
            if (w)
                close_as_cancel(w);
        }
        // Drops whatever the handlers did not take out, such as entries whose window was destroyed
        // without finishing, so the next project starts with empty registries.
        registry->clear();
    }
    // Ends the subscription now and does not wait for the next state to notice that no window is
    // left.
    live_.reset();
}

// Closes both the designer and the live view of one ladder routine, since either would go on
// showing a record that is being removed. The handlers take the entries out of the registries.
void LogicWindowController::close_ladder_windows(Key ladder_id)
{
    for (Registry* registry : {&ladder_editors_, &ladder_views_}) {
        if (QPointer<LogicWindow> open = registry->find(ladder_id))
            close_as_cancel(open);
    }
}

// The same for a sequence. Each registry holds at most one window for a key, so one lookup in each
// is enough.
void LogicWindowController::close_sequence_windows(Key sequence_id)
{
    for (Registry* registry : {&sequence_editors_, &sequence_views_}) {
        if (QPointer<LogicWindow> open = registry->find(sequence_id))
            close_as_cancel(open);
    }
}

// Makes the open designer and live view read their rungs again after the record was changed
// elsewhere. Nothing is opened, raised or marked unsaved here.
void LogicWindowController::refresh_ladder_windows(Key ladder_id)
{
    for (Registry* registry : {&ladder_editors_, &ladder_views_}) {
        if (LogicWindow* open = registry->find(ladder_id))
            open->reload_rungs();
    }
}

}  // namespace hmi
