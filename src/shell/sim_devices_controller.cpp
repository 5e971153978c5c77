/*
 * Keeps the stored wish to simulate apart from the simulation in force, which the runtime edition
 * suppresses. A toggle saves the wish, hands the resulting mode to the session, resets what the
 * session remembers of the old mode, and then either drops the device links or goes back to real
 * ones. Each toggle ends in update_ui, which can also be called alone to bring the views and the
 * session into line.
 */
#include "shell/sim_devices_controller.h"

#include "core/error_log.h"
#include "runtime/device_pseudo_tags.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/soft_plc_scan.h"
#include "kit/feature_module.h"

#include <QAction>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>

namespace hmi {

namespace {

constexpr int SIM_ON_MESSAGE_MS = 10000;
constexpr int SIM_OFF_MESSAGE_MS = 6000;
// The simulation suffix must begin with this separator, because update_ui finds the old suffix by
// searching for it.
const QString OVERLAY_SEPARATOR = QStringLiteral("  \u00B7  ");
const QString OVERLAY_SIM_SUFFIX = QStringLiteral("  \u00B7  \U0001F9EA I/O simulated");

}  // namespace

SimDevicesController::SimDevicesController(FeatureHost& host, QObject* parent) : QObject(parent), _host(host) {}

void SimDevicesController::attach(Views views, Hooks hooks)
{
    _v = views;
    _hooks = std::move(hooks);
}

// Only the field changes here; the session and the views learn of it at the next update_ui. With
// nothing stored the choice is off.
void SimDevicesController::read_preference()
{
    _preference = QSettings().value(QString(SIM_IO_DEVICES_KEY), false).toBool();
}

bool SimDevicesController::simulated() const
{
    // An empty runtime_edition hook counts as the designer.
    return _preference && !(_hooks.runtime_edition && _hooks.runtime_edition());
}

void SimDevicesController::toggle(bool checked)
{
    try {
        _preference = checked;
        QSettings().setValue(QString(SIM_IO_DEVICES_KEY), checked);
        ProjectSession& s = _host.host_session();
        SessionConnections& c = s.connections();
        // The session gets the new mode before its sources and connection memory are reset, so
        // whatever is worked out afresh already follows it.
        c.set_sim_devices(simulated());
        // The sources are worked out again on the next simulated read, and
        // every device's connection state is pushed afresh.
        s.soft_plc().reset_sim_sources();
        s.device_tags().forget_connection_memory();
        const bool runtime = _hooks.runtime_edition && _hooks.runtime_edition();
        // The mode in force decides, not the argument: in the runtime edition a checked action
        // gives simulated() false and goes on to reconnect.
        if (simulated()) {
            // The real links are closed before the tags are told that the devices count as
            // connected.
            s.devices().disconnect_all();
            s.device_tags().sync_device_connection_tags(true);
            _host.host_show_status(
                QStringLiteral("I/O devices SIMULATED: devices count as connected; set inputs on screen, in IO "
                               "Diagnosis or the tag list. Outputs are not sent to any device."),
                SIM_ON_MESSAGE_MS);
        } else if (runtime || (_v.edit && _v.edit->isChecked())) {
            if (_hooks.reconnect)
                _hooks.reconnect();
        } else {
            s.device_tags().sync_device_connection_tags(false);
            _host.host_show_status(QStringLiteral("I/O devices: real hardware again (connects in Run mode)."),
                                   SIM_OFF_MESSAGE_MS);
        }
    } catch (...) {
        // A failure partway leaves the new choice in place, and update_ui below then shows that
        // choice.
        get_logger(u"comms").error("_on_toggle_sim_devices failed:\n%s", describe_current_exception());
    }
    update_ui();
}

void SimDevicesController::update_ui()
{
    const bool on = simulated();
    if (_v.badge)
        _v.badge->setVisible(on);
    if (_v.overlay_label) {
        QString text = _v.overlay_label->text();
        const qsizetype cut = text.indexOf(OVERLAY_SEPARATOR);
        if (cut >= 0)
            text.truncate(cut);
        if (on)
            text += OVERLAY_SIM_SUFFIX;
        _v.overlay_label->setText(text);
    }
    if (_hooks.reposition_overlay)
        _hooks.reposition_overlay();
    if (_v.action) {
        // setChecked emits toggled when the state changes, which could run the switch again from
        // inside its own update. The action shows the stored choice, so it can be checked while
        // the badge is hidden.
        const QSignalBlocker block(_v.action);
        _v.action->setChecked(_preference);
    }
    _host.host_session().connections().set_sim_devices(on);
}

}  // namespace hmi
