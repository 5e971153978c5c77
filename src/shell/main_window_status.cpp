// The status bar (zone, grid, zoom, AI cost, I/O simulation, mode, main
// connection) and the floating Run-mode controls pinned to the window's
// corners: the comms overlay, the user badge and the power button.
#include "shell/main_window.h"

#include "shell/run_mode_controller.h"
#include "shell/shutdown_menu_button.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

namespace hmi {

namespace {

// Distance of the floating controls from the window's edges.
constexpr int DRIVER_STATUS_MESSAGE_MS = 6000;

constexpr QLatin1StringView STATUS_TEXT_COLOUR{"#8ab0d8"};
constexpr QLatin1StringView WARNING_COLOUR{"#f59e0b"};
constexpr QLatin1StringView CONNECTED_COLOUR{"#2ecc71"};
constexpr QLatin1StringView DISCONNECTED_COLOUR{"#e74c3c"};

QString label_style(QLatin1StringView colour)
{
    return QStringLiteral("color:") + colour + QStringLiteral("; padding:0 8px; border-right:1px solid #2a3f63;");
}

QLabel* lbl(const QString& text, QLatin1StringView colour = STATUS_TEXT_COLOUR)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(label_style(colour));
    return label;
}

QString overlay_label_style(QLatin1StringView colour)
{
    return QStringLiteral("color:") + colour +
           QStringLiteral("; font-size:9pt; font-weight:bold; background:transparent;");
}

const char* const DIAG_BUTTON_STYLE =
    "QPushButton { background:#2a3f63; color:#ffffff; border:none; padding:4px 12px; border-radius:4px;"
    " font-size:9pt; font-weight:bold; }QPushButton:hover { background:#35507f; }"
    "QPushButton:disabled { background:#243553; color:#6d7f9f; }";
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

void MainWindow::_build_statusbar()
{
    auto* bar = new QStatusBar;
    bar->setStyleSheet(QStringLiteral("QStatusBar { background:") + C_STATUS_BG +
                       QStringLiteral("; color:#8ab0d8; font-size:9pt; border-top:1px solid #0d1829; }"
                                      "QStatusBar::item { border:none; }"));
    setStatusBar(bar);

    _lbl_zone = lbl(QStringLiteral("Zone: \u2014"));
    _lbl_zone->setObjectName(QStringLiteral("_lbl_zone"));
    _lbl_grid = lbl(QString());
    _lbl_grid->setObjectName(QStringLiteral("_lbl_grid"));
    _lbl_zoom = lbl(QStringLiteral("Zoom: 100%"));
    _lbl_zoom->setObjectName(QStringLiteral("_lbl_zoom"));
    _btn_ai_cost = new QPushButton(QStringLiteral("AI credits used: \u2014"));
    _btn_ai_cost->setObjectName(QStringLiteral("_btn_ai_cost"));
    _lbl_sim_io = lbl(QStringLiteral("\U0001F9EA I/O SIMULATED"), WARNING_COLOUR);
    _lbl_sim_io->setObjectName(QStringLiteral("_lbl_sim_io"));
    _lbl_sim_io->setToolTip(QStringLiteral("Project \u203A Simulate I/O Devices is on: Data Exchange devices are not "
                                           "used; inputs keep the values you set. Turn it off to use the real "
                                           "hardware."));
    _lbl_mode = lbl(QStringLiteral("EDIT MODE"), WARNING_COLOUR);
    _lbl_mode->setObjectName(QStringLiteral("_lbl_mode"));
    _lbl_comms = lbl(QStringLiteral("\u25CF Disconnected"), DISCONNECTED_COLOUR);
    _lbl_comms->setObjectName(QStringLiteral("_lbl_comms"));
    // A flat button that reads as a label and underlines on hover.
    _btn_ai_cost->setFlat(true);
    _btn_ai_cost->setCursor(Qt::PointingHandCursor);
    _btn_ai_cost->setStyleSheet(QStringLiteral(
        "QPushButton { color:#8ab0d8; padding:0 8px; border:none; border-right:1px solid #2a3f63; }"
        "QPushButton:hover { color:#ffffff; text-decoration:underline; }"));
    connect(_btn_ai_cost, &QPushButton::clicked, this, &MainWindow::_show_ai_cost_runs);

    // The first three give way to temporary messages; the rest always show.
    bar->addWidget(_lbl_zone);
    bar->addWidget(_lbl_grid);
    bar->addWidget(_lbl_zoom);
    bar->addPermanentWidget(_btn_ai_cost);
    bar->addPermanentWidget(_lbl_sim_io);
    bar->addPermanentWidget(_lbl_mode);
    bar->addPermanentWidget(_lbl_comms);
    _lbl_sim_io->setVisible(_sim_ctl->simulated());

    // The grid's controls all exist now (the boxes, the menu's toggle, the
    // label): the grid part shows the canvas's grid in them.
    ZoneGridControls::Hooks grid_hooks;
    grid_hooks.document = [this]() -> ProjectDocument& { return _doc(); };
    grid_hooks.mark_unsaved = [this] { _mark_unsaved(); };
    grid_hooks.prompter = [this]() -> widgets::Prompter& { return *_prompter; };
    grid_hooks.panel_models = [this]() -> const PanelModelSource& { return _panel_models; };
    _grid.attach({_canvas, _spin_cols, _spin_rows, _lbl_grid, _act_grid_toggle, this}, std::move(grid_hooks));

    // The session's ledger notifies through _ai_usage_changed, which brings
    // the refresh to the GUI thread.
    connect(this, &MainWindow::_ai_usage_changed, this, &MainWindow::_update_ai_cost_label);
    _update_ai_cost_label();

    _btn_user = new QPushButton(this);
    _btn_user->setObjectName(QStringLiteral("_btn_user"));
    _btn_user->setCursor(Qt::PointingHandCursor);
    _btn_user->setStyleSheet(QStringLiteral(
        "QPushButton { color:#ffffff; background:rgba(26,37,64,225); border:1px solid #2a3f63; border-radius:4px;"
        " padding:4px 12px; font-size:9pt; }QPushButton:hover { background:rgba(42,63,99,235); }"));
    connect(_btn_user, &QPushButton::clicked, this, [this] {
        _screens_ctl->run_command("_on_switch_user_clicked", [this] { _screens_ctl->on_switch_user_clicked(); });
    });
    _btn_user->hide();

    _comms_overlay = new QWidget(this);
    _comms_overlay->setObjectName(QStringLiteral("_comms_overlay"));
    _comms_overlay->setStyleSheet(
        QStringLiteral("background:rgba(26,37,64,225); border:1px solid #2a3f63; border-radius:4px;"));
    auto* overlay_layout = new QHBoxLayout(_comms_overlay);
    overlay_layout->setContentsMargins(8, 4, 8, 4);
    overlay_layout->setSpacing(6);
    _btn_io_diag = new QPushButton(QStringLiteral("\U0001F50E  IO Diag"));
    _btn_io_diag->setToolTip(QStringLiteral("IO Diagnosis \u2014 browse live tag values and watch any of them"));
    _btn_io_diag->setStyleSheet(QString::fromLatin1(DIAG_BUTTON_STYLE));
    connect(_btn_io_diag, &QPushButton::clicked, this, [this] { _logic_ctl->open_io_diagnosis(); });
    overlay_layout->addWidget(_btn_io_diag);
    _btn_logic_diag = new QPushButton(QStringLiteral("\U0001F9EE  Logic Diag"));
    _btn_logic_diag->setToolTip(
        QStringLiteral("Logic Diagnosis \u2014 live routine variable values, scan time, and errors"));
    _btn_logic_diag->setStyleSheet(QString::fromLatin1(DIAG_BUTTON_STYLE));
    connect(_btn_logic_diag, &QPushButton::clicked, this, [this] { _logic_ctl->open_logic_diagnosis(); });
    overlay_layout->addWidget(_btn_logic_diag);
    _lbl_comms_overlay = new QLabel(QStringLiteral("\u25CF Disconnected"));
    _lbl_comms_overlay->setStyleSheet(overlay_label_style(DISCONNECTED_COLOUR));
    overlay_layout->addWidget(_lbl_comms_overlay);
    _comms_overlay->hide();

    _set_sim_toggle_ui(false);
    _set_comms_ui_connected(false);

    _shutdown_menu_btn = new ShutdownMenuButton([this] { _power_ctl->on_shutdown_menu(); }, this);
    _shutdown_menu_btn->setObjectName(QStringLiteral("_shutdown_menu_btn"));
    _shutdown_menu_btn->hide();
}

void MainWindow::_set_comms_ui_connected(bool connected)
{
    _comms_connected = connected;
    const QLatin1StringView colour = connected ? CONNECTED_COLOUR : DISCONNECTED_COLOUR;
    QString text = connected ? QStringLiteral("\u25CF Connected") : QStringLiteral("\u25CF Disconnected");
    // The indicator is the main PLC's; the devices run apart from it and
    // are shown apart, so a main PLC that is down does not read as if
    // nothing were connected.
    if (_session) {
        if (const DeviceLinks links = device_links(session()); links.enabled > 0)
            text += QStringLiteral("  \u00B7  ") + device_links_text(links);
    }

    _lbl_comms->setText(text);
    restyle(_lbl_comms, label_style(colour));

    _btn_comms->setText(connected ? QStringLiteral("\u2715  Disconnect") : QStringLiteral("\u26A1  Connect"));
    restyle(_btn_comms, QString::fromLatin1(connected ? COMMS_CONNECTED_STYLE : COMMS_DISCONNECTED_STYLE));

    QString overlay_text = text;
    if (_sim_ctl->simulated())
        overlay_text += QStringLiteral("  \u00B7  \U0001F9EA I/O simulated");
    _lbl_comms_overlay->setText(overlay_text);
    restyle(_lbl_comms_overlay, overlay_label_style(colour));
    // The overlay's width follows its text.
    _reposition_comms_overlay();

    _set_command_enabled(_act_disconnect, connected);
    _set_command_enabled(_act_connect, !connected);
}

void MainWindow::_refresh_device_links()
{
    if (_lbl_comms)
        _set_comms_ui_connected(_comms_connected);
}

void MainWindow::_on_driver_connection_changed(bool connected)
{
    // Screens keep showing the last values received.
    _set_comms_ui_connected(connected);
    statusBar()->showMessage(connected ? QStringLiteral("PLC connection restored")
                                       : QStringLiteral("PLC connection lost \u2014 showing last known values"),
                             DRIVER_STATUS_MESSAGE_MS);
}

void MainWindow::_set_sim_toggle_ui(bool is_sim)
{
    // Only shows the state: the toggle's own handler must not run.
    const QSignalBlocker block(_btn_sim_toggle);
    _btn_sim_toggle->setChecked(is_sim);
    _btn_sim_toggle->setText(is_sim ? QStringLiteral("\U0001F9EA  Simulation") : QStringLiteral("\U0001F50C  PLC"));
}

void MainWindow::_reposition_user_badge()
{
    _btn_user->adjustSize();
    _btn_user->move(width() - _btn_user->width() - OVERLAY_MARGIN, OVERLAY_MARGIN);
    _btn_user->raise();
}

void MainWindow::_reposition_comms_overlay()
{
    _comms_overlay->adjustSize();
    int x = width() - _comms_overlay->width() - OVERLAY_MARGIN;
    // Beside the badge, not underneath it.
    if (_btn_user && _btn_user->isVisible())
        x -= _btn_user->width() + OVERLAY_MARGIN;
    _comms_overlay->move(x, OVERLAY_MARGIN);
    _comms_overlay->raise();
}

void MainWindow::_reposition_shutdown_menu_btn()
{
    _shutdown_menu_btn->move(width() - _shutdown_menu_btn->width() - OVERLAY_MARGIN,
                             height() - _shutdown_menu_btn->height() - OVERLAY_MARGIN);
    _shutdown_menu_btn->raise();
}

}  // namespace hmi
