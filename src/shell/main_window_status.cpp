// Building the status bar (zone, grid, zoom, AI cost, I/O simulation, mode,
// main connection) and the floating Run-mode controls pinned to the window's
// corners (the comms overlay, the user badge, the power button); what they
// show of the connections is the status part's (shell/status_indicators.h).
#include "shell/main_window.h"

#include "shell/shutdown_menu_button.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

namespace hmi {

namespace {

// Made in its place: a widget with a sheet of its own is restyled whole each
// time it moves.
QLabel* lbl(QWidget* parent, const QString& text, QLatin1StringView colour = STATUS_TEXT_COLOUR)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(status_label_style(colour));
    return label;
}

const char* const DIAG_BUTTON_STYLE =
    "QPushButton { background:#2a3f63; color:#ffffff; border:none; padding:4px 12px; border-radius:4px;"
    " font-size:9pt; font-weight:bold; }QPushButton:hover { background:#35507f; }"
    "QPushButton:disabled { background:#243553; color:#6d7f9f; }";
}  // namespace

void MainWindow::_build_statusbar(bool runtime)
{
    auto* bar = new QStatusBar(this);
    bar->setStyleSheet(QStringLiteral("QStatusBar { background:") + C_STATUS_BG +
                       QStringLiteral("; color:#8ab0d8; font-size:9pt; border-top:1px solid #0d1829; }"
                                      "QStatusBar::item { border:none; }"));
    setStatusBar(bar);

    // The bar measures every widget it holds at each one it is given: the
    // runtime, whose bar is hidden until it leaves full screen, gives them
    // then. Until placed, they wait off the window, where the window's
    // polish before its show does not reach them, shown or hidden as set.
    QWidget* const items_parent = runtime ? _late_chrome.holder() : bar;
    _lbl_zone = lbl(items_parent, QStringLiteral("Zone: \u2014"));
    _lbl_zone->setObjectName(QStringLiteral("_lbl_zone"));
    _lbl_grid = lbl(items_parent, QString());
    _lbl_grid->setObjectName(QStringLiteral("_lbl_grid"));
    _lbl_zoom = lbl(items_parent, QStringLiteral("Zoom: 100%"));
    _lbl_zoom->setObjectName(QStringLiteral("_lbl_zoom"));
    _btn_ai_cost = new QPushButton(QStringLiteral("AI credits used: \u2014"), items_parent);
    _btn_ai_cost->setObjectName(QStringLiteral("_btn_ai_cost"));
    _lbl_sim_io = lbl(items_parent, QStringLiteral("\U0001F9EA I/O SIMULATED"), STATUS_WARNING_COLOUR);
    _lbl_sim_io->setObjectName(QStringLiteral("_lbl_sim_io"));
    _lbl_sim_io->setToolTip(QStringLiteral("Project \u203A Simulate I/O Devices is on: Data Exchange devices are not "
                                           "used; inputs keep the values you set. Turn it off to use the real "
                                           "hardware."));
    _lbl_mode = lbl(items_parent, QStringLiteral("EDIT MODE"), STATUS_WARNING_COLOUR);
    _lbl_mode->setObjectName(QStringLiteral("_lbl_mode"));
    _lbl_comms = lbl(items_parent, QStringLiteral("\u25CF Disconnected"), STATUS_DISCONNECTED_COLOUR);
    _lbl_comms->setObjectName(QStringLiteral("_lbl_comms"));
    // A flat button that reads as a label and underlines on hover.
    _btn_ai_cost->setFlat(true);
    _btn_ai_cost->setCursor(Qt::PointingHandCursor);
    _btn_ai_cost->setStyleSheet(QStringLiteral(
        "QPushButton { color:#8ab0d8; padding:0 8px; border:none; border-right:1px solid #2a3f63; }"
        "QPushButton:hover { color:#ffffff; text-decoration:underline; }"));
    connect(_btn_ai_cost, &QPushButton::clicked, _ai.get(), &WindowAi::show_cost_runs);

    // The held ones drop the styling Qt queued for them as they were made.
    if (runtime) {
        for (QWidget* item : std::initializer_list<QWidget*>{_lbl_zone, _lbl_grid, _lbl_zoom, _btn_ai_cost,
                                                            _lbl_sim_io, _lbl_mode, _lbl_comms})
            _late_chrome.hold(item);
    }
    _lbl_sim_io->setVisible(_sim_ctl->simulated());
    _late_chrome.add(runtime, [this] { _place_status_items(); });

    // The grid's controls all exist now (the boxes, the menu's toggle, the
    // label): the grid part shows the canvas's grid in them.
    ZoneGridControls::Hooks grid_hooks;
    grid_hooks.document = [this]() -> ProjectDocument& { return _doc(); };
    grid_hooks.mark_unsaved = [this] { _mark_unsaved(); };
    grid_hooks.prompter = [this]() -> widgets::Prompter& { return *_prompter; };
    grid_hooks.panel_models = [this]() -> const PanelModelSource& { return _panel_models; };
    _grid.attach({_canvas, _spin_cols, _spin_rows, _lbl_grid, _act_grid_toggle, this}, std::move(grid_hooks));

    // The session's ledger notifies through usage_changed, which brings the
    // refresh to the GUI thread.
    // The first label comes once the features published their services.
    connect(_ai.get(), &WindowAi::usage_changed, _ai.get(), &WindowAi::update_cost_label);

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
    _btn_io_diag = new QPushButton(QStringLiteral("\U0001F50E  IO Diag"), _comms_overlay);
    _btn_io_diag->setToolTip(QStringLiteral("IO Diagnosis \u2014 browse live tag values and watch any of them"));
    _btn_io_diag->setStyleSheet(QString::fromLatin1(DIAG_BUTTON_STYLE));
    connect(_btn_io_diag, &QPushButton::clicked, this, [this] { _logic_ctl->open_io_diagnosis(); });
    overlay_layout->addWidget(_btn_io_diag);
    _btn_logic_diag = new QPushButton(QStringLiteral("\U0001F9EE  Logic Diag"), _comms_overlay);
    _btn_logic_diag->setToolTip(
        QStringLiteral("Logic Diagnosis \u2014 live routine variable values, scan time, and errors"));
    _btn_logic_diag->setStyleSheet(QString::fromLatin1(DIAG_BUTTON_STYLE));
    connect(_btn_logic_diag, &QPushButton::clicked, this, [this] { _logic_ctl->open_logic_diagnosis(); });
    overlay_layout->addWidget(_btn_logic_diag);
    _lbl_comms_overlay = new QLabel(QStringLiteral("\u25CF Disconnected"), _comms_overlay);
    _lbl_comms_overlay->setStyleSheet(overlay_label_style(STATUS_DISCONNECTED_COLOUR));
    overlay_layout->addWidget(_lbl_comms_overlay);
    _comms_overlay->hide();

    _shutdown_menu_btn = new ShutdownMenuButton([this] { _power_ctl->on_shutdown_menu(); }, this);
    _shutdown_menu_btn->setObjectName(QStringLiteral("_shutdown_menu_btn"));
    _shutdown_menu_btn->hide();

    StatusIndicators::Hooks status_hooks;
    status_hooks.session = [this] { return _session.get(); };
    status_hooks.simulated = [this] { return _sim_ctl->simulated(); };
    status_hooks.set_command_enabled = [this](QAction* a, bool enabled) { _set_command_enabled(a, enabled); };
    status_hooks.show_status = [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); };
    _status.attach({this, _lbl_comms, _btn_comms, _btn_sim_toggle, _comms_overlay, _lbl_comms_overlay, _btn_user,
                    _shutdown_menu_btn, _act_connect, _act_disconnect},
                   std::move(status_hooks));
    _status.set_sim_toggle(false);
    _status.set_comms_connected(false);
}

void MainWindow::_place_status_items()
{
    // The first three give way to temporary messages; the rest always show.
    // A widget hidden before it is placed stays hidden.
    QStatusBar* bar = statusBar();
    for (QLabel* item : {_lbl_zone, _lbl_grid, _lbl_zoom}) {
        const bool hidden_before = item->isHidden() && item->testAttribute(Qt::WA_WState_ExplicitShowHide);
        bar->addWidget(item);
        // Placed while a message is up, the bar hides the widget as if it
        // were hidden on purpose, and would not show it again once the
        // message clears; it is marked as the bar marks the widgets it
        // hides for a message.
        if (!hidden_before && !bar->currentMessage().isEmpty())
            item->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
    bar->addPermanentWidget(_btn_ai_cost);
    bar->addPermanentWidget(_lbl_sim_io);
    bar->addPermanentWidget(_lbl_mode);
    bar->addPermanentWidget(_lbl_comms);
}

}  // namespace hmi
