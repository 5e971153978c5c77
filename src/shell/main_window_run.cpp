// Run mode and its connections, the window's side: the Edit/Run action's
// slot, the Simulate I/O Devices slot, the main PLC connection and the
// simulator, the Data Exchange devices' connects, the soft-PLC retention.
//
// The Edit/Run switch itself, its six phases in both directions, is the
// run-mode controller's (shell/run_mode_controller.h). The connections and
// the run-time state without a screen are the session's
// (runtime/session_connections.h, ProjectSession::begin_run_mode); the
// window asks for them and shows what they report.
#include "shell/main_window.h"

#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "shell/run_mode_controller.h"
#include "widgets/base/canvas.h"

namespace hmi {

void MainWindow::_on_toggle_edit(bool checked)
{
    _run_ctl->toggle(checked);
}

void MainWindow::_on_toggle_sim_devices(bool checked)
{
    _sim_ctl->toggle(checked);
}

void MainWindow::_on_connect()
{
    // The toolbar's Connect button lands here; the dialog that sets up and
    // connects the main PLC is not built yet, and a press must say so.
    _tell_not_available(QStringLiteral("The PLC connection dialog"));
}
void MainWindow::_on_toggle_sim_mode(bool checked)
{
    SessionConnections& c = session().connections();
    const bool edit_mode = _canvas->edit_mode();
    if (checked) {
        c.connect_simulation_mode(edit_mode);
    } else if (!_doc().plc_connection().empty()) {
        c.connect_programmed_plc(edit_mode);
    } else {
        prompter().warning(this, QStringLiteral("No PLC Configured"),
                           QStringLiteral("This project has no programmed PLC connection yet.\nUse Connect\u2026 to "
                                          "configure and connect to a PLC first \u2014 that connection is then "
                                          "remembered here."));
        _set_sim_toggle_ui(true);
    }
}
// Connect-all, reconnect passes and initial reads end in the session, which
// subscribes, applies and reports on its own; these window signals carry
// nothing any more.
void MainWindow::_on_device_reconnect_finished(const Dict& reconnected)
{
    Q_UNUSED(reconnected);
}
void MainWindow::_on_device_connect_all_finished(const Dict& errors)
{
    Q_UNUSED(errors);
}
void MainWindow::_on_plc_initial_read_finished(const std::shared_ptr<comms::BaseDriver>& driver, const Dict& values)
{
    Q_UNUSED(driver);
    Q_UNUSED(values);
}
void MainWindow::_apply_initial_tag_values(const Dict& values)
{
    Q_UNUSED(values);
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
