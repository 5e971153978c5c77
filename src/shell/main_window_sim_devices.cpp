// The designer's "Simulate I/O Devices" switch: the Data Exchange devices are
// not opened and count as connected, and the logic sees the values the user
// sets on their inputs. The switch takes effect at once, in Run mode too, and
// is kept in the per-user settings; the deployed runtime never simulates.
#include "shell/main_window.h"

#include "core/error_log.h"
#include "runtime/device_pseudo_tags.h"
#include "runtime/session_connections.h"
#include "runtime/soft_plc_scan.h"

#include <QAction>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>

namespace hmi {

namespace {

constexpr int SIM_ON_MESSAGE_MS = 10000;
constexpr int SIM_OFF_MESSAGE_MS = 6000;
const QString OVERLAY_SEPARATOR = QStringLiteral("  \u00B7  ");
const QString OVERLAY_SIM_SUFFIX = QStringLiteral("  \u00B7  \U0001F9EA I/O simulated");

}  // namespace

void MainWindow::_on_toggle_sim_devices(bool checked)
{
    try {
        _sim_devices_pref = checked;
        QSettings().setValue(QString(SIM_IO_DEVICES_KEY), checked);
        ProjectSession& s = session();
        SessionConnections& c = s.connections();
        c.set_sim_devices(_sim_devices());
        // The sources are worked out again on the next simulated read, and
        // every device's connection state is pushed afresh.
        s.soft_plc().reset_sim_sources();
        s.device_tags().forget_connection_memory();
        if (_sim_devices()) {
            s.devices().disconnect_all();
            s.device_tags().sync_device_connection_tags(true);
            statusBar()->showMessage(
                QStringLiteral("I/O devices SIMULATED: devices count as connected; set inputs on screen, in IO "
                               "Diagnosis or the tag list. Outputs are not sent to any device."),
                SIM_ON_MESSAGE_MS);
        } else if (_runtime_mode || _act_edit->isChecked()) {
            // Connects the devices again (and the main PLC only when it is
            // not connected).
            _auto_connect_on_startup();
        } else {
            s.device_tags().sync_device_connection_tags(false);
            statusBar()->showMessage(QStringLiteral("I/O devices: real hardware again (connects in Run mode)."),
                                     SIM_OFF_MESSAGE_MS);
        }
    } catch (...) {
        get_logger(u"comms").error("_on_toggle_sim_devices failed:\n%s", describe_current_exception());
    }
    _update_sim_devices_ui();
}

void MainWindow::_update_sim_devices_ui()
{
    const bool simulated = _sim_devices();
    _lbl_sim_io->setVisible(simulated);
    QString text = _lbl_comms_overlay->text();
    const qsizetype cut = text.indexOf(OVERLAY_SEPARATOR);
    if (cut >= 0)
        text.truncate(cut);
    if (simulated)
        text += OVERLAY_SIM_SUFFIX;
    _lbl_comms_overlay->setText(text);
    _reposition_comms_overlay();
    if (_act_sim_devices) {
        const QSignalBlocker block(_act_sim_devices);
        _act_sim_devices->setChecked(_sim_devices_pref);
    }
    // The session's connects and reads follow the mode in force.
    if (_session)
        session().connections().set_sim_devices(simulated);
}

}  // namespace hmi
