#include "shell/screen_controller.h"

#include "core/error_log.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "runtime/operator_session.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"
#include "project/grid_settings.h"
#include "project/list_ids.h"
#include "project/popup_layouts.h"
#include "project/screen_names.h"
#include "kit/feature_module.h"
#include "shell/screen_bar.h"
#include "widgets/base/canvas.h"
#include "widgets/base/canvas_tag_sink.h"
#include "widgets/base/widget_registry.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <execinfo.h>
#include <unistd.h>

namespace hmi {

namespace {

constexpr int CONFIRM_MS = 2000;
constexpr int REFUSAL_MS = 4000;
constexpr int SAVE_GUARD_MS = 8000;
// How long a failed screen command stays on the status bar.
constexpr int SCREEN_COMMAND_ERROR_MS = 8000;
// The canvas's floor while it shows a screen (a popup has none).
constexpr QSize SCREEN_MIN_CANVAS(600, 400);

int grid_int(const Value& grid, QStringView key, std::int64_t def)
{
    return int(std::clamp<std::int64_t>(integer(grid, key, def), INT_MIN, INT_MAX));
}

// A stored layout with the canvas's record written over it: the members the
// canvas writes take its values, any other member stays where it was.
Dict written_over(const Value& stored, const Dict& written)
{
    if (!stored.is_dict())
        return written;
    // The stored members keep their order, and new ones follow in the
    // canvas's order. Only the members the canvas does not write are copied:
    // copies of the stored widgets would be replaced at once.
    const Dict& old = stored.as_dict();
    Dict out;
    out.reserve(old.size() + written.size());
    for (const auto& [key, value] : old) {
        if (const Value* mine = written.find(key))
            out.set(key, *mine);
        else
            out.set(key, value.deep_copy());
    }
    for (const auto& [key, value] : written)
        if (!old.contains(key))
            out.set(key, value);
    return out;
}

// A master's layout as master edit starts from it: an absent or empty
// layout is an empty widget list.
Dict master_layout(const Dict& master)
{
    const Dict layout = dict_of(Value(master), u"canvas");
    if (layout.empty())
        return Dict{{QStringLiteral("widgets"), List()}};
    return layout;
}

}  // namespace

ScreenController::ScreenController(FeatureHost& host, QObject* parent) : QObject(parent), _host(host)
{
    setObjectName(QStringLiteral("_screen_controller"));
}

void ScreenController::attach(widgets::Canvas* canvas, ScreenBar* bar, Hooks hooks)
{
    _canvas = canvas;
    _bar = bar;
    _hooks = std::move(hooks);
}

ProjectSession& ScreenController::session() const
{
    return _host.host_session();
}

void ScreenController::discard_walk()
{
    session().widget_walk().discard();
}

int ScreenWalkRecords::current_screen() const
{
    return screens_.current_screen;
}
bool ScreenWalkRecords::designing_popup() const
{
    return screens_.editing_dialog_id.has_value();
}
List ScreenWalkRecords::live_screen_widgets() const
{
    const widgets::Canvas* canvas = screens_.canvas();
    return canvas ? widgets::layout_records(canvas->widgets()) : List();
}
std::optional<std::int64_t> ScreenWalkRecords::live_master_id() const
{
    return screens_.live_master_id;
}
List ScreenWalkRecords::live_master_widgets() const
{
    const widgets::Canvas* canvas = screens_.canvas();
    return canvas ? widgets::layout_records(canvas->master_widgets()) : List();
}

List ScreenController::screens() const
{
    return session().document().screens();
}

bool ScreenController::valid_index(int idx) const
{
    return idx >= 0 && idx < screens().size();
}

void ScreenController::status(const QString& text, int ms)
{
    _host.host_show_status(text, ms);
}

std::optional<Dict> ScreenController::find_master(std::int64_t master_id) const
{
    for (const Value& m : session().document().masters())
        if (m.is_dict() && m.as_dict().get(u"master_id").to_int_exact() == master_id)
            return m.as_dict();
    return std::nullopt;
}

std::optional<std::int64_t> ScreenController::current_screen_master_id() const
{
    const List list = screens();
    if (current_screen < 0 || current_screen >= list.size())
        return std::nullopt;
    const std::optional<std::int64_t> id = list[current_screen].as_dict().get(u"master_id").to_int_exact();
    if (!id || !find_master(*id))
        return std::nullopt;
    return id;
}

// ---------------------------------------------------------------------------
// Layers as stored

void ScreenController::load_canvas_layout(const Dict& layout)
{
    try {
        const widgets::LayoutLoadReport report = _canvas->load_dict(layout);
        canvas_kept_layout.reset();
        _canvas->setEnabled(true);
        if (report.skipped_connections > 0 && _hooks.report_layout_problem)
            _hooks.report_layout_problem(QStringLiteral("%1 pipe record(s) of this screen name no two widgets and "
                                                        "were left out.")
                                             .arg(report.skipped_connections));
    } catch (const std::exception& e) {
        // Shown empty and locked; the screen keeps what it stored.
        _canvas->load_dict(Dict{{QStringLiteral("background_color"), layout.get(u"background_color")}});
        canvas_kept_layout = layout;
        _canvas->setEnabled(false);
        if (_hooks.report_layout_problem)
            _hooks.report_layout_problem(
                QStringLiteral("This screen could not be laid out and is kept as stored: ") +
                QString::fromStdString(e.what()));
    }
}

bool ScreenController::refuse_locked_canvas_edit()
{
    if (!canvas_kept_layout)
        return false;
    status(QStringLiteral("This screen could not be laid out and is kept as stored: it cannot be edited."),
           SAVE_GUARD_MS);
    return true;
}

void ScreenController::clear_master_layer()
{
    _canvas->clear_master();
    master_kept_layout = false;
}

void ScreenController::load_master_layer(const Dict& layout)
{
    try {
        _canvas->load_master(layout);
        master_kept_layout = false;
    } catch (const std::exception& e) {
        // The template keeps what it stored.
        _canvas->clear_master();
        master_kept_layout = true;
        if (_hooks.report_layout_problem)
            _hooks.report_layout_problem(
                QStringLiteral("The master template could not be laid out and is kept as stored: ") +
                QString::fromStdString(e.what()));
    }
}

void ScreenController::store_master_layer(std::int64_t master_id)
{
    if (master_kept_layout)
        return;
    std::optional<Dict> master = find_master(master_id);
    if (!master)
        return;
    master->set(QStringLiteral("canvas"), written_over(master->get(u"canvas"), _canvas->save_master()));
}

// ---------------------------------------------------------------------------
// Screens

bool ScreenController::save_current_screen()
{
    const List list = screens();
    if (current_screen < 0 || current_screen >= list.size())
        return true;  // no screen to store
    if (editing_master_id)
        return true;  // the canvas holds the master; leaving master edit stores it
    if (editing_dialog_id) {
        flush_dialog_edit();  // the popup on the canvas, not the screen
        return true;
    }
    Dict entry = list[current_screen].as_dict();
    // Compared as values: a missing id equals a missing id, 1 equals 1.0.
    const Value expected = entry.get(u"screen_id");
    if (!canvas_screen_id || !(*canvas_screen_id == expected)) {
        const QString line = QStringLiteral("[SAFETY] _save_current_screen refused: canvas holds screen_id=%1 but "
                                            "current_screen index %2 expects screen_id=%3. Stack:")
                                 .arg(canvas_screen_id ? canvas_screen_id->repr() : QStringLiteral("None"))
                                 .arg(current_screen)
                                 .arg(expected.repr());
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
        get_logger(u"screens").warning("%s", line);
        status(QStringLiteral("Warning: skipped a screen save due to an internal state mismatch \u2014 see console "
                              "for details. Please verify your screens before saving the project."),
               SAVE_GUARD_MS);
        return false;
    }
    if (!canvas_kept_layout)
        entry.set(QStringLiteral("canvas"), written_over(entry.get(u"canvas"), _canvas->to_dict()));
    return true;
}

void ScreenController::apply_grid_settings()
{
    // Zone sizes are zoom-1 sizes; the grid is the project's, never a screen's.
    const Value grid(session().document().grid_settings());
    _canvas->apply_grid(grid_int(grid, u"zone_cols", DEFAULT_COLS),
                        grid_int(grid, u"zone_rows", DEFAULT_ROWS),
                        grid_int(grid, u"zone_w", DEFAULT_ZONE_W),
                        grid_int(grid, u"zone_h", DEFAULT_ZONE_H), flag(grid, u"auto_display_sizing"),
                        num(grid, u"manual_scale", 1.0));
}

void ScreenController::push_live_values()
{
    // Widgets just built show the operator and the last known values at
    // once instead of after the next poll.
    session()._push_system_tags();
    widgets::CanvasTagSink sink(*_canvas);
    session()._push_cached_tag_values(sink, _canvas->all_tags());
}

void ScreenController::load_current_master_layer()
{
    clear_master_layer();
    live_master_id = current_screen_master_id();
    if (live_master_id)
        load_master_layer(master_layout(*find_master(*live_master_id)));
}

void ScreenController::write_back_live_master()
{
    if (live_master_id && !editing_master_id)
        store_master_layer(*live_master_id);
}

void ScreenController::load_screen(const Dict& canvas_data)
{
    if (editing_dialog_id) {
        // Leaving popup design reloads the current screen from its record.
        exit_dialog_edit();
        return;
    }
    if (_hooks.clear_properties)
        _hooks.clear_properties();
    canvas_screen_id.reset();
    load_canvas_layout(canvas_data);
    if (valid_index(current_screen))
        canvas_screen_id = screens()[current_screen].as_dict().get(u"screen_id");
    apply_grid_settings();
    load_current_master_layer();
    push_live_values();
}

void ScreenController::switch_screen(int idx)
{
    // Any tab, the current one included, leaves popup design and master edit.
    exit_dialog_edit();
    exit_master_edit();
    if (idx == current_screen || !valid_index(idx))
        return;
    const Dict target = screens()[idx].as_dict();
    if (!_canvas->edit_mode()) {
        if (!is_authorized(target.get(u"allowed_groups"))) {
            _host.host_prompter().warning(_host.host_window(), QStringLiteral("Access Denied"),
                                          QStringLiteral("Your user group is not authorized to view \"") +
                                              str(Value(target), u"name") + QStringLiteral("\"."));
            return;
        }
    }
    save_current_screen();
    write_back_live_master();

    current_screen = idx;
    discard_walk();
    if (_hooks.clear_properties)
        _hooks.clear_properties();
    canvas_screen_id.reset();
    load_canvas_layout(dict_of(Value(target), u"canvas"));
    const Value screen_id = target.get(u"screen_id");
    canvas_screen_id = screen_id;
    apply_grid_settings();
    load_current_master_layer();
    // The loaded screen is the first state of a new undo history: an undo
    // must never bring the previous screen's widgets onto this one.
    _canvas->set_undo_stack({});
    _canvas->save_snapshot();
    push_live_values();
    if (_bar)
        _bar->set_current(idx);
    if (_hooks.driver_connected && _hooks.driver_connected() && _hooks.subscribe_tags)
        _hooks.subscribe_tags(_canvas->all_tags());
    if (_hooks.connect_write_signals)
        _hooks.connect_write_signals();
    status(QStringLiteral("Screen [") + screen_id.to_text() + QStringLiteral("] ") + str(Value(target), u"name"),
           CONFIRM_MS);
    sync_screen_nav_tag(screen_id);
}

void ScreenController::switch_to_screen_by_id(std::int64_t screen_id)
{
    const List list = screens();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].is_dict() && list[i].as_dict().get(u"screen_id") == Value(screen_id)) {
            switch_screen(int(i));
            return;
        }
    }
}

void ScreenController::sync_screen_nav_tag(const Value& screen_id)
{
    const QString tag = session().document().screen_nav_tag();
    if (tag.isEmpty() || _canvas->edit_mode())
        return;
    const std::optional<std::int64_t> id = TagRouter::screen_id_of(screen_id);
    if (!id)
        return;  // a screen without a numeric id cannot be carried by the tag
    // A value that is no finite number in range counts as different.
    if (const Value* cached = session().router().cached(tag))
        if (TagRouter::screen_id_of(*cached) == id)
            return;  // the switch came from the tag: a PLC-held value is not rewritten
    // The write path's own navigation check ends as a same-screen switch.
    if (_hooks.write_tag)
        _hooks.write_tag(tag, Value(*id));
    else
        session().write_tag(tag, Value(*id), WriteOrigin::Operator);
}

void ScreenController::add_screen()
{
    save_current_screen();
    List list = screens();
    const std::int64_t id = lowest_free_id(list, u"screen_id");
    list.append(Value(Dict{
        {QStringLiteral("screen_id"), id},
        {QStringLiteral("name"), QStringLiteral("Screen %1").arg(id)},
        {QStringLiteral("canvas"), Dict()},
    }));
    if (_bar)
        _bar->refresh(list, current_screen);
    if (_hooks.refresh_project_explorer)
        _hooks.refresh_project_explorer();
    switch_screen(int(list.size() - 1));
    _host.host_mark_unsaved();
}

void ScreenController::delete_screen(int idx)
{
    List list = screens();
    if (list.size() <= 1 || idx < 0 || idx >= list.size())
        return;
    exit_dialog_edit();
    // Deleting another screen than the shown one keeps the shown screen's
    // unsaved edits: they go into its own record before the indices shift.
    // The record is the one at the current index when the canvas holds it,
    // else the first whose id the canvas holds.
    if (idx != current_screen && !editing_master_id && !editing_dialog_id && canvas_screen_id &&
        !canvas_kept_layout) {
        std::optional<Dict> shown;
        if (valid_index(current_screen) && list[current_screen].as_dict().get(u"screen_id") == *canvas_screen_id)
            shown = list[current_screen].as_dict();
        for (qsizetype i = 0; !shown && i < list.size(); ++i)
            if (list[i].is_dict() && list[i].as_dict().get(u"screen_id") == *canvas_screen_id)
                shown = list[i].as_dict();
        if (shown)
            shown->set(QStringLiteral("canvas"), written_over(shown->get(u"canvas"), _canvas->to_dict()));
    }
    list.remove_at(idx);
    // The index number stays, not the screen.
    const int new_index = std::min(current_screen, int(list.size() - 1));
    // The following switch then neither stores the canvas into whatever
    // entry now sits at the old index nor takes the same-screen shortcut.
    current_screen = -1;
    if (_bar)
        _bar->refresh(list, new_index);
    if (_hooks.refresh_project_explorer)
        _hooks.refresh_project_explorer();
    switch_screen(new_index);
    _host.host_mark_unsaved();
}

void ScreenController::rename_screen(int idx, const QString& name)
{
    List list = screens();
    // A name the screen rule refuses is never stored (the bar says why).
    if (idx < 0 || idx >= list.size() || !screen_name_problem(name).isEmpty())
        return;
    list[idx].as_dict().set(QStringLiteral("name"), name);
    if (_bar)
        _bar->refresh(list, current_screen);
    if (_hooks.refresh_project_explorer)
        _hooks.refresh_project_explorer();
    _host.host_mark_unsaved();
}

void ScreenController::show_first_screen()
{
    // Master edit and popup design end without writing anything back.
    editing_master_id.reset();
    if (_bar) {
        _bar->set_master_active(false);
        _bar->set_dialog_active(std::nullopt);
    }
    _canvas->set_master_edit_mode(false);
    const List list = screens();
    current_screen = 0;
    if (_hooks.clear_properties)
        _hooks.clear_properties();
    clear_master_layer();
    canvas_screen_id.reset();
    load_canvas_layout(dict_of(list[0], u"canvas"));
    canvas_screen_id = list[0].as_dict().get(u"screen_id");
    apply_grid_settings();
    load_current_master_layer();
    // A new project starts a new undo history: an undo never brings the
    // previous project's screen back.
    _canvas->set_undo_stack({});
    _canvas->save_snapshot();
}

// ---------------------------------------------------------------------------
// Masters

void ScreenController::on_open_master_manager()
{
    if (!_hooks.run_master_manager)
        return;
    MasterManagerRequest request;
    // The manager adds to the project's own list.
    ProjectDocument& doc = session().document();
    if (!doc.get(u"masters").is_list())
        doc.set(u"masters", List());
    request.masters = doc.masters();
    request.current_screen_name = valid_index(current_screen) ? str(screens()[current_screen], u"name") : QString();
    request.current_screen_has_master = current_screen_master_id().has_value();
    request.assign_to_current = [this](std::int64_t id) { assign_master_to_current_screen(id); };
    request.export_master = _hooks.export_master;
    request.import_master = _hooks.import_master;
    request.parent = _host.host_window();
    const MasterManagerOutcome outcome = _hooks.run_master_manager(request);
    if (outcome.changed) {
        _host.host_mark_unsaved();
        if (_hooks.refresh_project_explorer)
            _hooks.refresh_project_explorer();
    }
    if (outcome.result)
        enter_master_edit(*outcome.result);
}

void ScreenController::assign_master_to_current_screen(std::int64_t master_id)
{
    if (!valid_index(current_screen))
        return;
    // The master being edited is stored first: the layer about to be
    // replaced is its layout, and it must not end up in another master.
    exit_master_edit();
    if (live_master_id)
        store_master_layer(*live_master_id);
    screens()[current_screen].as_dict().set(QStringLiteral("master_id"), master_id);
    clear_master_layer();
    if (const std::optional<Dict> master = find_master(master_id))
        load_master_layer(master_layout(*master));
    live_master_id = master_id;
    _host.host_mark_unsaved();
    if (_hooks.refresh_project_explorer)
        _hooks.refresh_project_explorer();
}

void ScreenController::toggle_master_edit()
{
    // With several masters a bare click cannot say which one to edit.
    if (editing_master_id)
        exit_master_edit();
    else
        on_open_master_manager();
}

void ScreenController::enter_master_edit(std::int64_t master_id)
{
    const std::optional<Dict> master = find_master(master_id);
    if (!master)
        return;
    exit_dialog_edit();
    if (editing_master_id && *editing_master_id != master_id)
        exit_master_edit();
    save_current_screen();
    editing_master_id = master_id;
    discard_walk();
    clear_master_layer();
    load_master_layer(master_layout(*master));
    live_master_id = master_id;
    if (_bar)
        _bar->set_master_active(true);
    _canvas->set_master_edit_mode(true);
    if (_hooks.clear_properties)
        _hooks.clear_properties();
    if (_hooks.refresh_project_explorer)
        _hooks.refresh_project_explorer();
    const bool assigned =
        valid_index(current_screen) && screens()[current_screen].as_dict().get(u"master_id") == Value(master_id);
    status(QStringLiteral("Editing Master Template \"") + str(Value(*master), u"name") +
               QStringLiteral("\" \u2014 changes appear on every screen assigned to it") +
               (assigned ? QString()
                         : QStringLiteral(" \u2014 not yet assigned to any screen (see Screen Settings' "
                                          "\"Master\" column)")),
           0);
}

void ScreenController::exit_master_edit()
{
    if (!editing_master_id)
        return;
    // A master deleted meanwhile is not found: its layout is dropped.
    store_master_layer(*editing_master_id);
    editing_master_id.reset();
    discard_walk();
    if (_bar)
        _bar->set_master_active(false);
    _canvas->set_master_edit_mode(false);
    if (_hooks.clear_properties)
        _hooks.clear_properties();
    load_current_master_layer();
    if (_hooks.connect_write_signals)
        _hooks.connect_write_signals();
    status(QStringLiteral("Returned to screen editing"), CONFIRM_MS);
    if (_hooks.refresh_project_explorer)
        _hooks.refresh_project_explorer();
}

// ---------------------------------------------------------------------------
// Popup design

namespace {

std::optional<Dict> first_with_id(const List& entries, QStringView key, std::int64_t id)
{
    for (const Value& e : entries)
        if (e.is_dict() && e.as_dict().get(key).to_int_exact() == id)
            return e.as_dict();
    return std::nullopt;
}

QString popup_label(QStringView kind)
{
    return kind == POPUP_KIND_REPORT ? QStringLiteral("Report") : QStringLiteral("Dialog");
}

// A stored size as the record holds it ("400", "400.0"), else the default.
QString stored_size_text(const Dict& entry, QStringView key, int def)
{
    const Value* v = entry.find(key);
    return v ? v->to_text() : QString::number(def);
}

}  // namespace

void ScreenController::on_manage_dialogs()
{
    // The manager never opens while a popup is on the canvas.
    exit_dialog_edit();
    if (!_hooks.run_dialog_manager)
        return;
    // The manager adds to the project's own list.
    ProjectDocument& doc = session().document();
    if (!doc.get(u"dialogs").is_list())
        doc.set(u"dialogs", List());
    DialogManagerRequest request;
    request.dialogs = doc.dialogs();
    request.tag_source = _hooks.tag_source;
    request.parent = _host.host_window();
    const DialogManagerOutcome outcome = _hooks.run_dialog_manager(request);
    if (outcome.changed) {
        _host.host_mark_unsaved();
        if (_hooks.refresh_project_explorer)
            _hooks.refresh_project_explorer();
        if (_hooks.dialogs_changed)
            _hooks.dialogs_changed();
    }
    // The selected widget's sections may list the dialogs.
    if (_hooks.refresh_properties)
        _hooks.refresh_properties();
    if (outcome.design_dialog_id)
        enter_dialog_edit(*outcome.design_dialog_id, POPUP_KIND_DIALOG);
}

void ScreenController::design_dialog(const Dict& dialog_data)
{
    if (const std::optional<std::int64_t> id = dialog_data.get(u"dialog_id").to_int_exact())
        enter_dialog_edit(*id, POPUP_KIND_DIALOG);
}

std::optional<Dict> ScreenController::find_dialog(std::int64_t dialog_id) const
{
    return first_with_id(session().document().dialogs(), u"dialog_id", dialog_id);
}

std::optional<Dict> ScreenController::find_report(std::int64_t report_id) const
{
    return first_with_id(session().document().list(u"reports"), u"report_id", report_id);
}

std::optional<Dict> ScreenController::find_popup(std::int64_t popup_id, QStringView kind) const
{
    return kind == POPUP_KIND_REPORT ? find_report(popup_id) : find_dialog(popup_id);
}

std::optional<Dict> ScreenController::edited_popup() const
{
    if (!editing_dialog_id)
        return std::nullopt;
    return find_popup(*editing_dialog_id, editing_popup_kind);
}

void ScreenController::flush_dialog_edit()
{
    // A layout the canvas could not lay out stays as the record stores it.
    if (canvas_kept_layout)
        return;
    if (std::optional<Dict> popup = edited_popup())
        popup->set(QStringLiteral("canvas"), _canvas->to_dict());
}

void ScreenController::set_dialog_edit_ui(const std::optional<Dict>& entry)
{
    const bool editing = entry.has_value();
    _canvas->min_canvas_size = editing ? QSize(0, 0) : SCREEN_MIN_CANVAS;
    if (_bar)
        _bar->set_dialog_active(editing ? std::optional<QString>(str(Value(*entry), u"name")) : std::nullopt,
                                popup_label(editing_popup_kind));
    if (_hooks.set_grid_controls_enabled)
        _hooks.set_grid_controls_enabled(!editing);
}

void ScreenController::reset_dialog_edit_state()
{
    editing_dialog_id.reset();
    editing_popup_kind = POPUP_KIND_DIALOG.toString();
    screen_undo_stack.reset();
    set_dialog_edit_ui(std::nullopt);
    _canvas->_update_canvas_size();
}

void ScreenController::enter_dialog_edit(std::int64_t dialog_id, QStringView kind)
{
    const std::optional<Dict> entry = find_popup(dialog_id, kind);
    if (!entry)
        return;
    const QString label = popup_label(kind);
    if (!_canvas->edit_mode()) {
        status(QStringLiteral("Switch to Edit mode to design a ") + label + u'.', REFUSAL_MS);
        return;
    }
    if (editing_dialog_id == dialog_id && editing_popup_kind == kind)
        return;  // already on the canvas, with its undo history
    if (_hooks.flush_undo_debounce)
        _hooks.flush_undo_debounce();
    if (editing_dialog_id) {
        // Another popup: it is written back; the screen's list stays parked.
        flush_dialog_edit();
    } else {
        exit_master_edit();
        save_current_screen();
        write_back_live_master();
        screen_undo_stack = _canvas->undo_stack();
    }
    editing_dialog_id = dialog_id;
    editing_popup_kind = kind.toString();
    discard_walk();
    if (_hooks.clear_properties)
        _hooks.clear_properties();
    canvas_screen_id.reset();
    clear_master_layer();
    live_master_id.reset();
    // Before the load, so that the canvas is sized without the screens' floor.
    set_dialog_edit_ui(entry);
    load_canvas_layout(dialog_canvas_data(Value(*entry), kind));
    // The popup as loaded is the first state of its own undo history.
    _canvas->set_undo_stack({});
    _canvas->save_snapshot();
    if (_hooks.refresh_project_explorer)
        _hooks.refresh_project_explorer();
    const QString size = kind == POPUP_KIND_REPORT
                             ? str(Value(*entry), u"page_size", QStringLiteral("A4")) + u' ' +
                                   str(Value(*entry), u"orientation", QStringLiteral("Portrait"))
                             : stored_size_text(*entry, u"width", DIALOG_DEFAULT_W) + QStringLiteral(" x ") +
                                   stored_size_text(*entry, u"height", DIALOG_DEFAULT_H);
    status(QStringLiteral("Editing ") + label + QStringLiteral(" \"") + str(Value(*entry), u"name") +
               QStringLiteral("\" (") + size +
               QStringLiteral(") \u2014 click \"Done\" in the screen bar, or any screen tab, to return."),
           0);
}

void ScreenController::reload_edited_dialog()
{
    const std::optional<Dict> popup = edited_popup();
    if (!popup)
        return;
    if (_hooks.clear_properties)
        _hooks.clear_properties();
    load_canvas_layout(dialog_canvas_data(Value(*popup), editing_popup_kind));
}

void ScreenController::exit_dialog_edit()
{
    if (!editing_dialog_id)
        return;
    if (_hooks.flush_undo_debounce)
        _hooks.flush_undo_debounce();
    flush_dialog_edit();
    editing_dialog_id.reset();
    editing_popup_kind = POPUP_KIND_DIALOG.toString();
    discard_walk();
    // The screens' floor and the grid controls come back before the load.
    set_dialog_edit_ui(std::nullopt);
    if (valid_index(current_screen))
        load_screen(dict_of(screens()[current_screen], u"canvas"));
    else
        canvas_kept_layout.reset();  // the popup's layout is nobody's
    _canvas->set_undo_stack(screen_undo_stack.value_or(QList<Dict>()));
    screen_undo_stack.reset();
    _canvas->save_snapshot();
    if (_hooks.connect_write_signals)
        _hooks.connect_write_signals();
    if (_hooks.refresh_project_explorer)
        _hooks.refresh_project_explorer();
    status(QStringLiteral("Returned to screen editing"), CONFIRM_MS);
}

// ---------------------------------------------------------------------------
// Access by user group

bool ScreenController::is_authorized(const Value& allowed_groups)
{
    const List groups = allowed_groups.is_list() ? allowed_groups.as_list() : List();
    OperatorSession& op = session().operator_session();
    // Security follows the project's record as it is now (User Management
    // edits it in place); a record that cannot be read never counts as off.
    const ProjectDocument& doc = session().document();
    op.set_security_enabled(!doc.security_readable() || flag(doc.get(u"security"), u"enabled"));
    return op.is_authorized(groups);
}

std::optional<int> ScreenController::resolve_authorized_screen()
{
    const List list = screens();
    if (valid_index(current_screen) && is_authorized(list[current_screen].as_dict().get(u"allowed_groups")))
        return current_screen;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].is_dict() && is_authorized(list[i].as_dict().get(u"allowed_groups")))
            return int(i);
    return std::nullopt;
}

void ScreenController::on_switch_user_clicked()
{
    Logins* logins = _hooks.logins ? _hooks.logins() : nullptr;
    if (!logins)
        return;
    ProjectSession& s = session();
    const std::optional<LoginResult> login = logins->ask_login(s, _host.host_window());
    if (!login || login->username.isEmpty())
        return;
    OperatorSession& op = s.operator_session();
    const QString previous_user = op.user();
    const QString previous_group = op.group();
    op.log_in(login->username, login->group);
    const std::optional<int> allowed = resolve_authorized_screen();
    if (!allowed) {
        // An operator who may view no screen would be left on the previous
        // operator's screen: the previous operator stays logged in.
        if (previous_user.isEmpty())
            op.log_out();
        else
            op.log_in(previous_user, previous_group);
        _host.host_prompter().warning(_host.host_window(), QStringLiteral("Access Denied"),
                                      QStringLiteral("This user isn't authorized to view any screen. The previous "
                                                     "user stays logged in."));
        return;
    }
    s._push_system_tags();
    if (_hooks.operator_changed)
        _hooks.operator_changed(op.user(), op.group());
    _canvas->apply_authorization();
    if (*allowed != current_screen)
        switch_screen(*allowed);
}

void ScreenController::run_command(const char* what, const std::function<void()>& body)
{
    try {
        body();
    } catch (...) {
        const QString text = describe_current_exception();
        get_logger(u"screens").error("%s failed:\n%s", what, text);
        _host.host_show_status(QString::fromLatin1(what) + QStringLiteral(" failed: ") + text,
                               SCREEN_COMMAND_ERROR_MS);
    }
}

}  // namespace hmi
