// SimDevicesController: the designer's "Simulate I/O Devices" switch.
//
// While it is on, the Data Exchange devices are not opened and count as
// connected, and the logic sees the values the user sets on their inputs.
// The switch takes effect at once, in Run mode too, and the choice is kept
// in the per-user settings across projects; the deployed runtime never
// simulates. The simulation in force is the session's run-time state
// (SessionConnections::set_sim_devices): the controller hands it to every
// session and after every change.
//
// The window owns one controller, hands it its views and hooks once they
// exist, and keeps only the menu action's slot. Everything runs on the GUI
// thread; `toggle` is the slot boundary: nothing escapes it.
#pragma once

#include <QLatin1StringView>
#include <QObject>

#include <functional>

class QAction;
class QLabel;

namespace hmi {

class FeatureHost;

// The designer's Simulate I/O Devices choice in the per-user settings.
inline constexpr QLatin1StringView SIM_IO_DEVICES_KEY{"sim_io_devices"};

class SimDevicesController : public QObject {
    Q_OBJECT

public:
    // The window's views the switch shows.
    struct Views {
        QAction* action = nullptr;  // Project > Simulate I/O Devices
        QAction* edit = nullptr;    // the Edit/Run action: checked in Run mode
        QLabel* badge = nullptr;    // the status bar's simulation badge
        QLabel* overlay_label = nullptr;  // the Run-mode connection overlay's text
    };

    // What only the window can do; each may be left empty (nothing to do).
    struct Hooks {
        // The runtime edition, which never simulates.
        std::function<bool()> runtime_edition;
        // Connects the devices again (and the main PLC only when it is not
        // connected).
        std::function<void()> reconnect;
        std::function<void()> reposition_overlay;
    };

    explicit SimDevicesController(FeatureHost& host, QObject* parent = nullptr);

    void attach(Views views, Hooks hooks);

    // Reads the stored choice (the window does at its construction).
    void read_preference();
    // The designer's choice.
    bool preference() const { return _preference; }
    // Simulation is in force: chosen in the designer, never in the runtime
    // edition.
    bool simulated() const;

    // The menu action's slot: switches the simulation and keeps the choice.
    void toggle(bool checked);
    // The badge, the overlay's suffix and the action follow the choice; the
    // session's connects and reads follow the mode in force.
    void update_ui();

private:
    FeatureHost& _host;
    Views _v;
    Hooks _hooks;
    bool _preference = false;
};

}  // namespace hmi
