// Run mode and its connections, the window's side: the run-mode
// controller's views and hooks, the main PLC connection, the Data Exchange
// devices' connects, the soft-PLC retention.
//
// The Edit/Run switch itself, its six phases in both directions, is the
// run-mode controller's (shell/run_mode_controller.h). The connections and
// the run-time state without a screen are the session's
// (runtime/session_connections.h, ProjectSession::begin_run_mode); the
// window asks for them and shows what they report.
#include "shell/main_window.h"

#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "kit/window_services.h"
#include "shell/ai_assistant_panel.h"
#include "properties/properties_panel.h"
#include "shell/run_mode_controller.h"
#include "shell/screen_bar.h"
#include "shell/shutdown_menu_button.h"
#include "widgets/base/canvas.h"

namespace hmi {

void MainWindow::_attach_run_controller()
{
    RunModeController::Views views;
    views.edit = _act_edit;
    views.fullscreen = _act_fullscreen;
    views.ai_panel = _act_ai_panel;
    views.connect_pipe = _act_connect_pipe;
    views.grid_toggle = _act_grid_toggle;
    views.edit_commands = {_act_undo, _act_copy, _act_paste, _act_dup, _act_select_all, _act_del, _act_group,
                           _act_ungroup};
    views.canvas = _canvas;
    views.screen_bar = _screen_bar;
    views.scroll = _scroll;
    views.left_dock = _left_dock;
    views.right_dock = _right_dock;
    // Null in the runtime, which never shows them.
    views.ai_panel_widget = _panels.ai.built();
    views.properties = _panels.props.built();
    views.mode_label = _lbl_mode;
    views.user_badge = _btn_user;
    views.comms_overlay = _comms_overlay;
    views.shutdown_button = _shutdown_menu_btn;

    RunModeController::Hooks hooks;
    hooks.runtime_edition = [this] { return _runtime_mode; };
    hooks.reposition_user_badge = [this] { _status.reposition_user_badge(); };
    hooks.reposition_comms_overlay = [this] { _status.reposition_comms_overlay(); };
    hooks.reposition_shutdown_button = [this] { _status.reposition_shutdown_button(); };
    hooks.sync_right_splitter = [this] { _sync_right_splitter(); };
    hooks.set_full_screen = [this](bool on) { _on_fullscreen(on); };
    hooks.set_command_enabled = [this](QAction* a, bool enabled) { _set_command_enabled(a, enabled); };
    hooks.auto_connect = [this] { _auto_connect_on_startup(); };
    hooks.disconnect = [this] { _on_disconnect(); };
    hooks.connect_write_signals = [this] { _routing->connect_write_signals(); };
    hooks.close_run_time_windows = [this] { _project_windows.close_run_time_windows(true); };
    hooks.close_service_windows = [this] { _project_windows.close_service_windows(); };
    hooks.logins = [this] { return _feature_host->services().find<Logins>(); };
    hooks.combo_items = [this] { return _context->combo_items(); };
    hooks.open_combo_items = [this](ComboItems& store) {
        if (ComboItemsRun* run = _feature_host->services().find<ComboItemsRun>())
            run->open_for_run(store);
    };
    hooks.refresh_tag_list = [this] {
        if (TagsPanel* panel = _panels.tag_browser.built())
            panel->set_tags(_doc().tags());
    };
    hooks.set_sim_toggle_ui = [this](bool is_sim) { _status.set_sim_toggle(is_sim); };
    hooks.set_comms_connected = [this](bool connected) { _status.set_comms_connected(connected); };
    _run_ctl->attach(std::move(views), std::move(hooks));
}

void MainWindow::_on_connect()
{
    // The toolbar's Connect button opens what Tools > Connect… opens; a
    // window without the connection dialog says so instead.
    if (_act_connect->isEnabled())
        _act_connect->trigger();
    else
        _tell_not_available(QStringLiteral("The PLC connection dialog"));
}

void MainWindow::_auto_connect_on_startup()
{
    SessionConnections& c = session().connections();
    c.set_sim_devices(_sim_ctl->simulated());
    c.auto_connect_on_startup();
}

List MainWindow::_all_browsable_tags()
{
    return session().browsable_tags();
}

}  // namespace hmi
