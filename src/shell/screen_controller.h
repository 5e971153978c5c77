// ScreenController: what the window's one canvas shows and how it changes.
//
// The canvas shows the current screen over its master layer, a master
// template being edited in place over that screen, or one popup (a dialog
// or a report page) being designed in place of the screen. The controller
// keeps that state (which screen index is current, which screen's widgets
// the canvas really holds, which master layer is live or being edited) and
// performs every change of it: switching, adding, deleting and renaming
// screens, the project-wide grid, master edit, popup design, screen access
// by user group and Switch User, and the Screen Navigation Tag echo. The window owns one
// controller and forwards its documented methods to it; tests drive a
// controller with a real canvas, bar and session and no window.
//
// The one rule everything here keeps: whenever the canvas holds the screen
// at `current_screen`, `canvas_screen_id` is that screen's id, and nothing
// is ever written from the canvas into an entry whose id differs, so one
// screen's widgets can never land in another screen's record. While a popup
// is designed `canvas_screen_id` is none, the canvas is written into the
// popup's own record only, and the screen's undo list waits, parked, until
// the screen comes back.
//
// Everything runs on the GUI thread. Operations throw nothing but what the
// canvas or the session throw; the window's slots catch at their boundary.
#pragma once

#include "core/value.h"
#include "kit/window_services.h"
#include "runtime/widget_walk.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace hmi {

class FeatureHost;
class ProjectSession;
class ScreenBar;
namespace widgets {
class Canvas;
}

class ScreenController;

// The canvas's live records for the project widget walk: the shown screen
// (unless a popup is designed) and the live master layer.
class ScreenWalkRecords final : public LiveWidgetRecords {
public:
    explicit ScreenWalkRecords(const ScreenController& screens) : screens_(screens) {}
    int current_screen() const override;
    bool designing_popup() const override;
    List live_screen_widgets() const override;
    std::optional<std::int64_t> live_master_id() const override;
    List live_master_widgets() const override;

private:
    const ScreenController& screens_;
};

class ScreenController : public QObject {
    Q_OBJECT

public:
    // What only the window can do; each may be left empty (nothing to do).
    struct Hooks {
        // The properties panel shows nothing (before the canvas is rebuilt).
        std::function<void()> clear_properties;
        std::function<void()> refresh_project_explorer;
        // The live canvas's widgets write through the window's write path.
        std::function<void()> connect_write_signals;
        // Whether a main driver or a Data Exchange device is connected, and
        // the subscription of the new screen's tags while one is.
        std::function<bool()> driver_connected;
        std::function<void(const QSet<QString>&)> subscribe_tags;
        // The single write path (the Screen Navigation Tag echo); empty:
        // the session's write path.
        std::function<void(const QString&, const Value&)> write_tag;
        // The operator changed: the user badge shows them.
        std::function<void(const QString& user, const QString& group)> operator_changed;
        // The operator's login that Switch User runs; none: the switch does
        // nothing.
        std::function<Logins*()> logins;
        // Runs the Master Templates manager modally.
        std::function<MasterManagerOutcome(const MasterManagerRequest&)> run_master_manager;
        std::function<void(std::int64_t)> export_master;
        std::function<void()> import_master;
        // A layout that could not be laid out (logged and shown by the window).
        std::function<void(const QString&)> report_layout_problem;
        // A pending debounced property edit becomes its own undo step now.
        std::function<void()> flush_undo_debounce;
        // The project-wide zone grid controls (a popup's grid follows its size).
        std::function<void(bool enabled)> set_grid_controls_enabled;
        // The properties panel rebuilds its sections (the dialog list changed).
        std::function<void()> refresh_properties;
        // Runs the Dialogs manager modally; empty: the manager is not available.
        std::function<DialogManagerOutcome(const DialogManagerRequest&)> run_dialog_manager;
        // The tag records the Dialogs manager's tag picker offers.
        std::function<List()> tag_source;
        // The project's dialog list changed (auto-open tags may have moved).
        std::function<void()> dialogs_changed;
    };

    explicit ScreenController(FeatureHost& host, QObject* parent = nullptr);

    void attach(widgets::Canvas* canvas, ScreenBar* bar, Hooks hooks);
    // Runs a screen, master or popup command from a slot or a menu: nothing
    // escapes into the event loop; a failure is logged and shown in the
    // status bar as "<what> failed: <reason>".
    void run_command(const char* what, const std::function<void()>& body);
    widgets::Canvas* canvas() const { return _canvas; }
    // What the project widget walk takes from the canvas (the window hands
    // it to every session's walk).
    const LiveWidgetRecords& walk_records() const { return _walk_records; }
    ScreenBar* screen_bar() const { return _bar; }

    // ---- state (see the class comment)
    int current_screen = 0;
    // The `screen_id` of the screen whose widgets the canvas holds (a null
    // Value for a screen without one), or none while the canvas names no
    // screen (being reloaded, or a popup being designed).
    std::optional<Value> canvas_screen_id;
    std::optional<std::int64_t> editing_master_id;
    std::optional<std::int64_t> live_master_id;
    std::optional<std::int64_t> editing_dialog_id;
    QString editing_popup_kind = QStringLiteral("dialog");
    std::optional<QList<Dict>> screen_undo_stack;
    // A stored screen layout the canvas cannot lay out: the screen keeps it
    // as it is when saved, and the canvas refuses edits meanwhile.
    std::optional<Dict> canvas_kept_layout;
    // The shown master could not be laid out: it keeps its stored layout.
    bool master_kept_layout = false;

    // ---- screens
    List screens() const;
    std::optional<Dict> find_master(std::int64_t master_id) const;
    std::optional<std::int64_t> current_screen_master_id() const;
    // Stores the canvas into the current screen's entry; false (nothing
    // stored, a warning shown) when the canvas holds another screen.
    bool save_current_screen();
    void apply_grid_settings();
    void load_screen(const Dict& canvas_data);
    void switch_screen(int idx);
    void switch_to_screen_by_id(std::int64_t screen_id);
    void sync_screen_nav_tag(const Value& screen_id);
    void add_screen();
    void delete_screen(int idx);
    void rename_screen(int idx, const QString& name);
    // The first screen of a project just loaded or reset (master edit and
    // popup design dropped without writing back).
    void show_first_screen();

    // ---- masters
    void on_open_master_manager();
    void assign_master_to_current_screen(std::int64_t master_id);
    void toggle_master_edit();
    void enter_master_edit(std::int64_t master_id);
    void exit_master_edit();

    // ---- popup design ("dialog" or "report" kinds; see project/popup_layouts.h)
    void on_manage_dialogs();
    void design_dialog(const Dict& dialog_data);
    std::optional<Dict> find_dialog(std::int64_t dialog_id) const;
    std::optional<Dict> find_report(std::int64_t report_id) const;
    std::optional<Dict> find_popup(std::int64_t popup_id, QStringView kind) const;
    // The record of the popup on the canvas, when one is and it still exists.
    std::optional<Dict> edited_popup() const;
    // Writes the canvas into the popup on it; nothing when there is none.
    void flush_dialog_edit();
    void set_dialog_edit_ui(const std::optional<Dict>& entry);
    // Drops popup design without writing back (the project is replaced).
    void reset_dialog_edit_state();
    void enter_dialog_edit(std::int64_t dialog_id, QStringView kind = u"dialog");
    // Shows the popup on the canvas again from its record (after a rename
    // rewrote it); its undo history stays.
    void reload_edited_dialog();
    // Writes the popup back and returns to the current screen.
    void exit_dialog_edit();

    // ---- access by user group
    bool is_authorized(const Value& allowed_groups);
    std::optional<int> resolve_authorized_screen();
    void on_switch_user_clicked();

    // ---- layers as stored
    void load_canvas_layout(const Dict& layout);
    bool refuse_locked_canvas_edit();
    void clear_master_layer();
    void load_master_layer(const Dict& layout);
    void store_master_layer(std::int64_t master_id);

private:
    ProjectSession& session() const;
    bool valid_index(int idx) const;
    void status(const QString& text, int ms);
    void push_live_values();
    void load_current_master_layer();
    void write_back_live_master();
    // What the canvas shows changed: the project widget walk is rebuilt.
    void discard_walk();

    FeatureHost& _host;
    widgets::Canvas* _canvas = nullptr;
    ScreenBar* _bar = nullptr;
    Hooks _hooks;
    ScreenWalkRecords _walk_records{*this};
};

}  // namespace hmi
