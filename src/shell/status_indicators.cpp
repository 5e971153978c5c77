/*
 * Turns one connection flag into the texts, colours and enabled commands of the status bar, the
 * connect button and the Run-mode overlay, and pins the floating widgets to the window's corners.
 * Driver changes and device-link refreshes both pass through set_comms_connected, which remembers
 * the flag so that a refresh can redraw without knowing it. The reposition methods work from the
 * window's current size, so they must run again when the window or a pinned widget changes size.
 */
#include "shell/status_indicators.h"

#include "shell/main_window.h"  // OVERLAY_MARGIN
#include "shell/run_mode_controller.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace hmi {

namespace {

constexpr int DRIVER_STATUS_MESSAGE_MS = 6000;

const char* const COMMS_CONNECTED_STYLE =
    "QPushButton { background:#16a34a; color:#ffffff; border:none; padding:4px 12px; border-radius:4px;"
    " font-size:9pt; font-weight:bold; }QPushButton:hover { background:#15803d; }";
const char* const COMMS_DISCONNECTED_STYLE =
    "QPushButton { background:#c0392b; color:#ffffff; border:none; padding:4px 12px; border-radius:4px;"
    " font-size:9pt; font-weight:bold; }QPushButton:hover { background:#a93226; }";

// Setting a style sheet restyles the widget even when the text is the same:
// a state that did not change costs nothing.
void restyle(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

}  // namespace

QString status_label_style(QLatin1StringView colour)
{
    return QStringLiteral("color:") + colour + QStringLiteral("; padding:0 8px; border-right:1px solid #2a3f63;");
}

QString overlay_label_style(QLatin1StringView colour)
{
    return QStringLiteral("color:") + colour +
           QStringLiteral("; font-size:9pt; font-weight:bold; background:transparent;");
}

// The session, simulated and set_command_enabled hooks are called without a test, so they must be
// filled before the first state change. The show_status hook may stay empty, and session may
// return null.
void StatusIndicators::attach(Views views, Hooks hooks)
{
    _views = views;
    _hooks = std::move(hooks);
}

void StatusIndicators::set_comms_connected(bool connected)
{
    // The label stands for the whole group: once it is set, the button and the overlay label are
    // used without a test of their own.
    if (!_views.comms_label)
        return;  // a window under construction has no status bar yet
    _connected = connected;
    const QLatin1StringView colour = connected ? STATUS_CONNECTED_COLOUR : STATUS_DISCONNECTED_COLOUR;
    QString text = connected ? QStringLiteral("\u25CF Connected") : QStringLiteral("\u25CF Disconnected");
    // The indicator is the main PLC's; the devices run apart from it and
    // are shown apart, so a main PLC that is down does not read as if
    // nothing were connected.
    if (ProjectSession* session = _hooks.session()) {
        // With no enabled device the text ends after the PLC's state; otherwise a separator and
        // the device summary follow it.
        if (const DeviceLinks links = device_links(*session); links.enabled > 0)
            text += QStringLiteral("  \u00B7  ") + device_links_text(links);
    }

    _views.comms_label->setText(text);
    restyle(_views.comms_label, status_label_style(colour));

    _views.comms_button->setText(connected ? QStringLiteral("\u2715  Disconnect") : QStringLiteral("\u26A1  Connect"));
    restyle(_views.comms_button, QString::fromLatin1(connected ? COMMS_CONNECTED_STYLE : COMMS_DISCONNECTED_STYLE));

    // The simulation note goes on the overlay's copy alone, so the status bar label keeps the
    // plain text.
    QString overlay_text = text;
    if (_hooks.simulated())
        overlay_text += QStringLiteral("  \u00B7  \U0001F9EA I/O simulated");
    _views.comms_overlay_label->setText(overlay_text);
    restyle(_views.comms_overlay_label, overlay_label_style(colour));
    // The overlay's width follows its text.
    reposition_comms_overlay();

    // The two commands are opposites, so one of them is enabled at any time.
    _hooks.set_command_enabled(_views.disconnect, connected);
    _hooks.set_command_enabled(_views.connect, !connected);
}

void StatusIndicators::refresh_device_links()
{
    // Redraws with the remembered PLC state, for when only the device links have changed; no
    // status message is shown on this path.
    set_comms_connected(_connected);
}

void StatusIndicators::driver_connection_changed(bool connected)
{
    // The indicators change before the message appears, and they change even when there is no hook
    // to show it.
    set_comms_connected(connected);
    if (_hooks.show_status)
        _hooks.show_status(connected ? QStringLiteral("PLC connection restored")
                                     : QStringLiteral("PLC connection lost \u2014 showing last known values"),
                           DRIVER_STATUS_MESSAGE_MS);
}

void StatusIndicators::set_sim_toggle(bool is_sim)
{
    if (!_views.sim_toggle)
        return;
    // setChecked would emit toggled as if the user had switched, so signals are held back while
    // the button is made to follow the mode.
    const QSignalBlocker block(_views.sim_toggle);
    _views.sim_toggle->setChecked(is_sim);
    _views.sim_toggle->setText(is_sim ? QStringLiteral("\U0001F9EA  Simulation") : QStringLiteral("\U0001F50C  PLC"));
}

void StatusIndicators::reposition_user_badge()
{
    QPushButton* badge = _views.user_badge;
    if (!badge)
        return;
    // The size must be settled before the move, because the x position is counted back from the
    // right edge by the badge's width.
    badge->adjustSize();
    badge->move(_views.window->width() - badge->width() - OVERLAY_MARGIN, OVERLAY_MARGIN);
    badge->raise();
}

// In a window 1280 wide, with a margin of 8 for example, an overlay of 200 goes to x 1072, or to
// 964 beside a visible badge of 100. The badge's width is read as it stands, so place the badge
// first when both change. A badge in a hidden window does not count as visible, and no room is
// left for it.
void StatusIndicators::reposition_comms_overlay()
{
    QWidget* overlay = _views.comms_overlay;
    if (!overlay)
        return;
    overlay->adjustSize();
    int x = _views.window->width() - overlay->width() - OVERLAY_MARGIN;
    // Beside the badge, not underneath it.
    if (_views.user_badge && _views.user_badge->isVisible())
        x -= _views.user_badge->width() + OVERLAY_MARGIN;
    overlay->move(x, OVERLAY_MARGIN);
    overlay->raise();
}

void StatusIndicators::reposition_shutdown_button()
{
    QWidget* button = _views.shutdown_button;
    if (!button)
        return;
    // The button's size is taken as it is, with no adjustSize. At 1280 by 800, a 48 pixel button
    // and a margin of 8 would give the position 1224, 744.
    button->move(_views.window->width() - button->width() - OVERLAY_MARGIN,
                 _views.window->height() - button->height() - OVERLAY_MARGIN);
    button->raise();
}

}  // namespace hmi
