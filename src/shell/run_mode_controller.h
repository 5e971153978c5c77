// RunModeController: the window's Edit/Run switch.
//
// Entering Run mode runs six phases in order: who operates the panel (the
// login gate), the overlays, the run-time state (the session's Run mode and
// the combo boxes' item store), the editor state, the layout (the current
// screen in Run behaviour, connections, full screen) and the mode label.
// The controller counts the phases that ran; an entry that is refused or
// fails part-way leaves through the same switch, and leaving undoes only
// those phases, last first (a whole stay leaves in the phases' order). The
// runtime edition ends with its window: its leave closes the window,
// refused or not.
//
// It also shows how a main-connection attempt ended. The window owns one
// controller, hands it its views and hooks once they exist, and keeps only
// the Edit/Run action's slot; tests drive a controller with a real session,
// canvas and screen controller and no window.
//
// Everything runs on the GUI thread. `toggle` is the slot boundary: nothing
// escapes it.
#pragma once

#include "runtime/operator_session.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QWidget;

namespace hmi {

class CanvasScrollArea;
class ComboItems;
class FeatureHost;
class Logins;
class PopupController;
class ProjectSession;
class ScreenBar;
class ScreenController;
struct MainConnectResult;
namespace widgets {
class Canvas;
}

// The project's enabled Data Exchange devices and how many of them are
// connected now; none counted while the designer simulates them (they are
// not used then).
struct DeviceLinks {
    int connected = 0;
    int enabled = 0;
};
DeviceLinks device_links(ProjectSession& session);
// "Devices: 1 of 2 connected".
QString device_links_text(const DeviceLinks& links);

class RunModeController : public QObject {
    Q_OBJECT

public:
    // The window's views the switch shows, hides and restyles.
    struct Views {
        QAction* edit = nullptr;  // the Edit/Run action: checked in Run mode
        QAction* fullscreen = nullptr;
        QAction* ai_panel = nullptr;  // View > AI panel
        QAction* connect_pipe = nullptr;
        QAction* grid_toggle = nullptr;
        // Disabled while the panel runs.
        QList<QAction*> edit_commands;
        widgets::Canvas* canvas = nullptr;
        ScreenBar* screen_bar = nullptr;
        CanvasScrollArea* scroll = nullptr;
        QWidget* left_dock = nullptr;
        QWidget* right_dock = nullptr;
        // The editor's panels; null where the window never shows them.
        QWidget* ai_panel_widget = nullptr;
        QWidget* properties = nullptr;
        QLabel* mode_label = nullptr;
        QPushButton* user_badge = nullptr;
        QWidget* comms_overlay = nullptr;
        QWidget* shutdown_button = nullptr;
    };

    // What only the window can do; each may be left empty (nothing to do).
    struct Hooks {
        // The runtime edition: Run mode ends with the window.
        std::function<bool()> runtime_edition;
        std::function<void()> reposition_user_badge;
        std::function<void()> reposition_comms_overlay;
        std::function<void()> reposition_shutdown_button;
        std::function<void()> sync_right_splitter;
        // The window's full-screen switch (F11).
        std::function<void(bool)> set_full_screen;
        // Enables a command, unless its feature is not available yet.
        std::function<void(QAction*, bool)> set_command_enabled;
        // The designer's connections on entry, and their end on leaving.
        std::function<void()> auto_connect;
        std::function<void()> disconnect;
        // The live canvas's widgets write through the window's write path.
        std::function<void()> connect_write_signals;
        // Leaving Run mode: the windows of Run mode (diagnosis, editors,
        // live views...) before the tag servers stop, the service windows
        // (OPC UA server, Auto Alarms, recipe editors) after.
        std::function<void()> close_run_time_windows;
        std::function<void()> close_service_windows;
        // The operator's login; none: a project that requires one is refused.
        std::function<Logins*()> logins;
        // The combo boxes' item store; none: Run mode goes on without it.
        std::function<ComboItems*()> combo_items;
        // Opens the project's file in that store (a failure is shown, and
        // Run mode goes on without a file).
        std::function<void(ComboItems& store)> open_combo_items;
        // After a main-connection attempt: the tag list shows the document's
        // tags again, the simulator switch and the comms indicator follow.
        std::function<void()> refresh_tag_list;
        std::function<void(bool is_sim)> set_sim_toggle_ui;
        std::function<void(bool connected)> set_comms_connected;
    };

    RunModeController(FeatureHost& host, ScreenController& screens, PopupController& popups,
                      QObject* parent = nullptr);

    void attach(Views views, Hooks hooks);

    // The Edit/Run action's slot: enters (checked) or leaves Run mode. A
    // failed entry unchecks the action, which leaves again.
    void toggle(bool checked);
    // The two directions (see the class comment).
    void enter();
    void leave();
    // Undoes one phase of the entry (1 to 6).
    void leave_phase(int phase);
    // Phase 1 of the entry: the login when the project asks for one; false
    // when the entry is refused.
    bool login_gate();
    void set_editor_run_state(bool run);
    void set_mode_label(bool run);
    // Shows how a main-connection attempt ended (boxes, switch, status).
    void on_main_connect_finished(const MainConnectResult& result);
    // The toolbar's PLC / simulation switch: on, the simulator; off, the
    // project's programmed PLC, or a warning and the switch back on when it
    // has none.
    void toggle_sim_mode(bool simulation);

    // How many phases of the last entry ran (0: none, 6: all); leaving
    // undoes exactly those.
    int phases_done() const { return _phases_done; }
    // A stop signal is closing the runtime: no dialog asks again.
    bool stop_requested = false;
    // The designer's zoom, given back when Run mode ends.
    double edit_zoom = 1.0;

private:
    ProjectSession& session() const;
    bool runtime_edition() const;
    bool entry_still_wanted() const;
    // Phase 5: the current screen on the canvas in Run behaviour, laid out
    // afresh from its record, or kept as it is when the canvas already
    // shows it as laid out and nothing changed it since.
    bool lay_out_current_screen();
    bool shows_screen_as_laid_out() const;
    // The canvas holds the screen at the current index.
    bool holds_current_screen() const;
    void keep_current_layout();
    // Gives the operator session back as Edit mode had it before the entry,
    // and with it what the widgets of an Edit-mode canvas show.
    void restore_edit_operator();
    // The values the master templates' visibility tags held in Edit mode,
    // kept at the entry and given back once Run mode has stopped writing.
    void keep_edit_visibility_values();
    void restore_edit_visibility_values();

    FeatureHost& _host;
    ScreenController& _screens;
    PopupController& _popups;
    Views _v;
    Hooks _hooks;
    int _phases_done = 0;
    // The operator session of Edit mode, kept while a login changes it for
    // Run mode: the master's widgets keep their Run behaviour on an
    // Edit-mode screen, so a security switched on by the login would hide
    // them there.
    OperatorSession _edit_operator;
    // Likewise the last known values of the tags that show and hide the
    // master's widgets (none: the tag had no value then).
    QHash<QString, std::optional<Value>> _edit_visibility_values;
};

}  // namespace hmi
