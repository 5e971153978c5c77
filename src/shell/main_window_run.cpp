// Run mode and its connections: the Edit/Run and full-screen switches, the
// main PLC connection and the simulator, the Data Exchange devices'
// connects, reconnects and initial reads, the system data tags, the soft-PLC
// scan and retention.
//
// Not built yet: each handler does nothing.
#include "shell/main_window.h"

#include "dialogs/prompter.h"

#include <QAction>
#include <QSignalBlocker>

namespace hmi {

void MainWindow::_on_toggle_edit(bool checked)
{
    // Run mode itself is not built yet; what is built is its refusal.
    if (!checked)
        return;
    if (const std::optional<QString> refusal = session().run_mode_refusal()) {
        {
            const QSignalBlocker quiet(_act_edit);
            _act_edit->setChecked(false);
        }
        prompter().warning(this, QStringLiteral("Run Mode"), *refusal);
    }
}
void MainWindow::_on_fullscreen(bool checked)
{
    Q_UNUSED(checked);
}
void MainWindow::_on_connect() {}
void MainWindow::_on_toggle_sim_mode(bool checked)
{
    Q_UNUSED(checked);
}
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
void MainWindow::_flush_internal_retention()
{
    session()._flush_internal_retention();
}
void MainWindow::_run_logic_shutdown_routine()
{
    session()._run_logic_shutdown_routine();
}
void MainWindow::_flush_soft_plc_retention()
{
    session()._flush_soft_plc_retention();
}
void MainWindow::_auto_connect_on_startup() {}

List MainWindow::_all_browsable_tags()
{
    return session().browsable_tags();
}

}  // namespace hmi
