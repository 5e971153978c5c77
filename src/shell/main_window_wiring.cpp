// Signal wiring: commands, designer panels and the window's cross-thread
// signals to the window's handlers, connected once for the window's life,
// and the views and hooks handed to the window's controllers.
//
// Every connection uses Qt's automatic type: a signal of the window emitted on
// a worker thread is queued and its handler runs on the GUI thread, in
// emission order for each emitting thread. That is the only way worker
// threads hand work to the window.
#include "shell/main_window.h"

#include "widgets/base/canvas.h"
#include "core/pycompat.h"
#include "shell/command_table.h"
#include "shell/palette.h"
#include "properties/properties_panel.h"
#include "shell/screen_bar.h"
#include "shell/shutdown_menu_button.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <optional>

namespace hmi {

namespace {

constexpr int CONNECT_FEEDBACK_MS = 4000;

}  // namespace

QString zoom_label_text(double zoom)
{
    const std::optional<std::int64_t> percent = round_half_even_int(zoom * 100.0);
    return QStringLiteral("Zoom: %1%").arg(percent.value_or(0));
}

void MainWindow::_wire_signals()
{
    // Commands: each to its handler, or shown as not available yet.
    _connect_commands();
    // The Run-mode overlay's diagnosis buttons open the windows of these two
    // commands: while a window is not built, its button says so as well
    // instead of doing nothing.
    for (const auto& [button, command] :
         {std::pair{_btn_io_diag, _act_view_io_diag}, std::pair{_btn_logic_diag, _act_view_logic_diag}}) {
        if (_unavailable_commands.contains(command)) {
            button->setEnabled(false);
            button->setToolTip(not_available_tooltip(button->toolTip()));
        }
    }
    // The grid boxes.
    connect(_spin_cols, &QSpinBox::valueChanged, this, [this](int cols) { _grid.set_columns(cols); });
    connect(_spin_rows, &QSpinBox::valueChanged, this, [this](int rows) { _grid.set_rows(rows); });

    // Panels and canvas. The window's selection handler runs before the
    // properties panel shows the widget. The panels' own signals are
    // connected where they are built (main_window_layout.cpp); a panel the
    // runtime has not built has nothing to follow.
    connect(_canvas, &widgets::Canvas::widget_selected, this, &MainWindow::_on_widget_selected);
    connect(_canvas, &widgets::Canvas::widget_selected, this, [this](widgets::HMIWidget* widget) {
        if (PropertiesPanel* props = _panels.props.built())
            props->set_widget(widget);
    });
    connect(_canvas, &widgets::Canvas::modified, this, &MainWindow::_mark_unsaved);
    // The undo history holds the screen layer only: while a master template
    // is edited there is nothing Undo could take back, and it says so.
    connect(_canvas, &widgets::Canvas::master_edit_mode_changed, this, [this](bool on) {
        _set_command_enabled(_act_undo, !on && !_act_edit->isChecked());
        _act_undo->setToolTip(on ? QString(UNDO_IN_MASTER_EDIT) : QString());
    });
    connect(_canvas, &widgets::Canvas::zone_hovered, this, &MainWindow::_on_zone_hovered);
    connect(_canvas, &widgets::Canvas::connect_feedback, this,
            [this](const QString& message) { statusBar()->showMessage(message, CONNECT_FEEDBACK_MS); });
    // The palette's pipe item and the Connect Pipe action stay in step:
    // clicking the item flips the action, and every change of the action
    // (item, toolbar or Esc) updates the item, after the toolbar's handler.
    connect(_act_connect_pipe, &QAction::toggled, this, [this](bool active) {
        if (Palette* palette = _panels.palette.built())
            palette->set_connect_pipe_active(active);
    });
    _attach_screen_controller();
    _attach_run_controller();
    SimDevicesController::Hooks sim_hooks;
    sim_hooks.runtime_edition = [this] { return _runtime_mode; };
    sim_hooks.reconnect = [this] { _auto_connect_on_startup(); };
    sim_hooks.reposition_overlay = [this] { _status.reposition_comms_overlay(); };
    _sim_ctl->attach({_act_sim_devices, _act_edit, _lbl_sim_io, _lbl_comms_overlay}, std::move(sim_hooks));
    PowerMenuController::Hooks power_hooks;
    power_hooks.runtime_edition = [this] { return _runtime_mode; };
    power_hooks.minimize = [this] { showMinimized(); };
    power_hooks.exit_run_mode = [this] { _perform_escape_exit(); };
    power_hooks.anchor = [this]() -> QWidget* { return _shutdown_menu_btn; };
    _power_ctl->set_hooks(std::move(power_hooks));
    ScreenController* screens = _screens_ctl.get();
    connect(_screen_bar, &ScreenBar::screen_selected, screens, [screens](int index) {
        screens->run_command("_switch_screen", [&] { screens->switch_screen(index); });
    });
    connect(_screen_bar, &ScreenBar::screen_add_requested, screens,
            [screens] { screens->run_command("_add_screen", [&] { screens->add_screen(); }); });
    connect(_screen_bar, &ScreenBar::screen_delete_requested, screens, [screens](int index) {
        screens->run_command("_delete_screen", [&] { screens->delete_screen(index); });
    });
    connect(_screen_bar, &ScreenBar::screen_rename_requested, screens, [screens](int index, const QString& name) {
        screens->run_command("_rename_screen", [&] { screens->rename_screen(index, name); });
    });
    connect(_screen_bar, &ScreenBar::screen_export_requested, this,
            [this](int index) { _run_item_command(QStringLiteral("_export_screen"), index); });
    connect(_screen_bar, &ScreenBar::screen_import_requested, this,
            [this] { _run_item_command(QStringLiteral("_import_screen"), 0); });
    connect(_screen_bar, &ScreenBar::master_requested, screens,
            [screens] { screens->run_command("_toggle_master_edit", [&] { screens->toggle_master_edit(); }); });
    connect(_screen_bar, &ScreenBar::dialog_exit_requested, screens,
            [screens] { screens->run_command("_exit_dialog_edit", [&] { screens->exit_dialog_edit(); }); });
    connect(_canvas, &widgets::Canvas::zoom_changed, this, [this](double zoom) { _lbl_zoom->setText(zoom_label_text(zoom)); });

    // The cross-thread signal of a poll thread's connection report.
    connect(this, &MainWindow::_driver_connection_changed, this,
            [this](bool connected) { _status.driver_connection_changed(connected); });
}

}  // namespace hmi
