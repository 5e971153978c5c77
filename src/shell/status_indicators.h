// StatusIndicators: what the window shows of the connections and the
// operator beside the canvas: the status bar's main-connection indicator
// (with the Data Exchange devices' links), the toolbar's Connect button and
// PLC/Simulation toggle, and the floating Run-mode controls pinned to the
// window's corners (the comms overlay, the user badge, the power button).
//
// The window builds those views and hands them over once they exist;
// before that every call does nothing. Everything runs on the GUI thread.
#pragma once

#include <QLatin1StringView>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QWidget;

namespace hmi {

class ProjectSession;

// Colours and style sheets of the status bar's labels and of the comms
// overlay's label.
inline constexpr QLatin1StringView STATUS_TEXT_COLOUR{"#8ab0d8"};
inline constexpr QLatin1StringView STATUS_WARNING_COLOUR{"#f59e0b"};
inline constexpr QLatin1StringView STATUS_CONNECTED_COLOUR{"#2ecc71"};
inline constexpr QLatin1StringView STATUS_DISCONNECTED_COLOUR{"#e74c3c"};
QString status_label_style(QLatin1StringView colour);
QString overlay_label_style(QLatin1StringView colour);

class StatusIndicators {
public:
    struct Views {
        // Its size places the floating controls; its status bar shows the
        // connection's losses and returns.
        QWidget* window = nullptr;
        QLabel* comms_label = nullptr;
        QPushButton* comms_button = nullptr;
        QPushButton* sim_toggle = nullptr;
        QWidget* comms_overlay = nullptr;
        QLabel* comms_overlay_label = nullptr;
        QPushButton* user_badge = nullptr;
        QWidget* shutdown_button = nullptr;
        QAction* connect = nullptr;
        QAction* disconnect = nullptr;
    };
    struct Hooks {
        // The open session, or null while the window is being built.
        std::function<ProjectSession*()> session;
        // Whether Simulate I/O Devices is on.
        std::function<bool()> simulated;
        // Enables a command unless its feature is not available.
        std::function<void(QAction*, bool)> set_command_enabled;
        std::function<void(const QString& text, int ms)> show_status;
    };

    StatusIndicators() = default;
    StatusIndicators(const StatusIndicators&) = delete;
    StatusIndicators& operator=(const StatusIndicators&) = delete;

    void attach(Views views, Hooks hooks);

    // What the indicator shows of the main PLC.
    bool comms_connected() const { return _connected; }
    // The indicator, the Connect button, the overlay's text and the
    // Connect/Disconnect commands for the main PLC `connected`; the devices'
    // links as they are now are added.
    void set_comms_connected(bool connected);
    // The indicator again, with the devices as they are now.
    void refresh_device_links();
    // A report of the main connection: the indicator and a status message
    // (screens keep showing the last values received).
    void driver_connection_changed(bool connected);
    // The PLC/Simulation toggle shows `is_sim`; its own handler does not run.
    void set_sim_toggle(bool is_sim);

    // The floating controls in their corners (top right: the badge, the
    // overlay beside it; bottom right: the power button), above the rest.
    void reposition_user_badge();
    void reposition_comms_overlay();
    void reposition_shutdown_button();

private:
    Views _views;
    Hooks _hooks;
    bool _connected = false;
};

}  // namespace hmi
