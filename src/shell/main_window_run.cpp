// Run mode and its connections: the Edit/Run and full-screen switches, the
// main PLC connection and the simulator, the Data Exchange devices'
// connects, reconnects and initial reads, the system data tags, the soft-PLC
// scan and retention.
//
// The Edit/Run switch runs six phases in order (session, overlays, run-time
// state, editor state, layout, mode label), each in the direction the action
// gives. An entry that is refused or fails part-way leaves through the same
// slot, and the leave direction undoes only the phases that ran, last first;
// a whole stay in Run mode leaves in the phases' order.
// The connections and the run-time state without a screen are the
// session's (runtime/session_connections.h, ProjectSession::enter_run_mode);
// the window asks for them and shows what they report.
#include "shell/main_window.h"

#include "core/error_log.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/combo_items/ui/combo_items_run.h"
#include "features/users/core/login_throttle.h"
#include "features/users/core/security.h"
#include "features/users/ui/login_dialog.h"
#include "runtime/operator_session.h"
#include "runtime/project_databases.h"
#include "shell/ai_assistant_panel.h"
#include "properties/properties_panel.h"
#include "shell/screen_bar.h"
#include "shell/shutdown_menu_button.h"
#include "widgets/base/canvas.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <optional>
#include <utility>

namespace hmi {

namespace {

constexpr QLatin1StringView RUN_COLOUR("#2ecc71");
constexpr QLatin1StringView EDIT_COLOUR("#f59e0b");
// Session, overlays, run-time state, editor state, layout, mode label.
constexpr int RUN_PHASES = 6;

// Records the operator (or nobody) for the system tags and the widgets.
void set_operator(ProjectSession& session, const std::optional<LoginResult>& login, bool security_on)
{
    OperatorSession& op = session.operator_session();
    op.set_security_enabled(security_on);
    if (login)
        op.log_in(login->username, login->group);
    else
        op.log_out();
}

// Until the screen controller offers them, Run mode shows and authorizes
// screens through these.
std::optional<int> authorized_screen(MainWindow& w)
{
    const List screens = w._doc().screens();
    const OperatorSession& op = w.session().operator_session();
    const auto allowed = [&](qsizetype i) {
        const Value* groups = screens[i].is_dict() ? screens[i].as_dict().find(u"allowed_groups") : nullptr;
        return op.is_authorized(groups && groups->is_list() ? groups->as_list() : List());
    };
    if (w._screens_ctl->current_screen >= 0 && w._screens_ctl->current_screen < screens.size() && allowed(w._screens_ctl->current_screen))
        return w._screens_ctl->current_screen;
    for (qsizetype i = 0; i < screens.size(); ++i)
        if (allowed(i))
            return int(i);
    return std::nullopt;
}

// Lays the current screen out on the canvas with its grid and master, and
// shows the system tags and the cached values on it.
void load_current_screen(MainWindow& w)
{
    const List screens = w._doc().screens();
    if (w._screens_ctl->current_screen < 0 || w._screens_ctl->current_screen >= screens.size())
        return;
    const Value entry = screens[w._screens_ctl->current_screen];
    const Value* canvas = entry.is_dict() ? entry.as_dict().find(u"canvas") : nullptr;
    w._props->set_widget(nullptr);
    w._screens_ctl->canvas_screen_id.reset();
    w._clear_master_layer();
    w._load_canvas_layout(canvas && canvas->is_dict() ? canvas->as_dict() : Dict());
    w._screens_ctl->canvas_screen_id = entry.as_dict().get(u"screen_id");
    w._apply_grid_settings();
    w._screens_ctl->live_master_id = w._current_screen_master_id();
    if (w._screens_ctl->live_master_id)
        if (const std::optional<Dict> master = w._find_master(*w._screens_ctl->live_master_id))
            w._load_master_layer(master->get(u"canvas").is_dict() ? master->get(u"canvas").as_dict() : Dict());
    w._push_system_tags();
    w._push_cached_tag_values();
}

void exit_master_edit(MainWindow& w)
{
    if (w._screens_ctl->editing_master_id)
        w._toggle_master_edit();
}

}  // namespace

void MainWindow::_on_toggle_edit(bool checked)
{
    try {
        if (checked)
            _enter_run_mode_phases();
        else
            _leave_run_mode_phases();
    } catch (...) {
        get_logger(u"runtime").critical("%s Run mode failed:\n%s", checked ? "Entering" : "Leaving",
                                        describe_current_exception());
        // A failed entry leaves again, undoing what it had done.
        if (checked && _act_edit->isChecked())
            _act_edit->setChecked(false);
    }
}

// ---------------------------------------------------------------------------
// Entering

bool MainWindow::_run_login_gate()
{
    const Dict security = _doc().dict(u"security");
    if (!login_required(Value(security))) {
        set_operator(session(), std::nullopt, false);
        _btn_user->hide();
        return true;
    }
    std::optional<LoginResult> login;
    for (;;) {
        login = widgets::ask_login(prompter(), security, &LoginThrottle::of(session()), this);
        if (login && !login->username.isEmpty())
            break;
        login.reset();
        if (!_runtime_mode || _stop_requested)
            return false;
        // The deployed panel offers the login again until the operator leaves.
        auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Login Required"),
                                    QStringLiteral("A login is required to run this project."), QMessageBox::NoButton,
                                    this);
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        QPushButton* log_in = box->addButton(QStringLiteral("Log In"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Exit Runtime"), QMessageBox::DestructiveRole);
        box->setDefaultButton(log_in);
        QPointer<QMessageBox> guard(box);
        prompter().exec(box);
        const bool again = guard && box->clickedButton() == log_in;
        delete guard.data();
        if (!again || _stop_requested)
            return false;
    }
    set_operator(session(), login, true);
    _push_system_tags();
    const std::optional<int> target = authorized_screen(*this);
    if (!target) {
        prompter().critical(this, QStringLiteral("Access Denied"),
                            QStringLiteral("This user isn't authorized to view any screen."));
        session().operator_session().log_out();
        // The refused user is no longer named by the system tags.
        _push_system_tags();
        return false;
    }
    if (*target != _screens_ctl->current_screen) {
        // The designer's edits stay with the screen they were made on.
        _save_current_screen();
        _screens_ctl->current_screen = *target;
    }
    _btn_user->setText(QStringLiteral("\U0001F464 ") + login->username + QStringLiteral(" (") + login->group +
                       QStringLiteral(")"));
    _btn_user->show();
    _reposition_user_badge();
    return true;
}

void MainWindow::_enter_run_mode_phases()
{
    _run_phases_done = 0;
    if (const std::optional<QString> refusal = session().run_mode_refusal()) {
        prompter().warning(this, QStringLiteral("Run Mode"), *refusal);
        _act_edit->setChecked(false);
        return;
    }
    // Phase 1: who operates the panel.
    const int screen_before_login = _screens_ctl->current_screen;
    if (!_run_login_gate()) {
        _act_edit->setChecked(false);
        return;
    }
    _run_phases_done = 1;

    // Phase 2: the overlays.
    _comms_overlay->show();
    _reposition_comms_overlay();
    _shutdown_menu_btn->show();
    _reposition_shutdown_menu_btn();
    _run_phases_done = 2;

    // Phase 3: the run-time state. A phase counts as begun before its
    // first step, so that a failure inside it is undone as well.
    _run_phases_done = 3;
    session().begin_run_mode();
    // The combo boxes read their run-time items when they switch to Run
    // mode, so the project's store opens before them (and before the logic
    // loads); a store that cannot be had is shown, and Run mode goes on
    // without it.
    if (ComboItems* store = _context->combo_items()) {
        open_combo_items_for_run(
            *store, [this] { return project_side_db_path(session().file_path(), COMBO_ITEMS_SUFFIX); }, prompter(),
            this);
        if (!_act_edit->isChecked())
            return;  // left meanwhile (from the box's event loop)
    }
    const QStringList logic_errors = session().start_run_logic();
    if (!logic_errors.isEmpty())
        prompter().warning(this, QStringLiteral("Logic Editor"), logic_errors.join(QLatin1Char('\n')));
    if (!_act_edit->isChecked())
        return;

    // Phase 4: the editor state.
    _run_phases_done = 4;
    _set_editor_run_state(true);

    // Phase 5: the layout.
    _run_phases_done = 5;
    _exit_dialog_edit();
    exit_master_edit(*this);
    _edit_zoom = _canvas->zoom();
    // A login that moved to another screen has saved the canvas already.
    if (_screens_ctl->current_screen == screen_before_login)
        _save_current_screen();
    _canvas->_set_zoom(1.0);
    load_current_screen(*this);
    if (_canvas->auto_display_sizing)
        _canvas->_set_zoom(_canvas->manual_scale);
    if (!_runtime_mode)
        _auto_connect_on_startup();
    _connect_write_signals();
    _left_dock->hide();
    _right_dock->hide();
    _ai_panel->hide();
    _sync_right_splitter();
    _act_edit->setText(QStringLiteral("\u23F9  Stop"));
    _act_edit->setIcon(_tinted_icon(style(), QStyle::SP_MediaStop, QLatin1StringView("#ff5c5c"), 20));
    if (!isFullScreen()) {
        _act_fullscreen->setChecked(true);
        _on_fullscreen(true);
    }

    // Phase 6: the mode label.
    _run_phases_done = 6;
    _set_mode_label(true);
    get_logger(u"runtime").info("Run mode entered");
}

// ---------------------------------------------------------------------------
// Both directions

void MainWindow::_set_editor_run_state(bool run)
{
    _close_all_dialogs();
    _act_connect_pipe->setChecked(false);
    _canvas->set_edit_mode(!run);
    for (QAction* a : {_act_undo, _act_copy, _act_paste, _act_dup, _act_select_all, _act_del, _act_group,
                       _act_ungroup})
        _set_command_enabled(a, !run);
    _canvas->show_zones = !run && _act_grid_toggle->isChecked();
    _canvas->update();
    _screen_bar->set_edit_mode(!run);
    _scroll->setAlignment(run ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    const Qt::ScrollBarPolicy policy = run ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    _scroll->setHorizontalScrollBarPolicy(policy);
    _scroll->setVerticalScrollBarPolicy(policy);
}

void MainWindow::_set_mode_label(bool run)
{
    const QLatin1StringView colour = run ? RUN_COLOUR : EDIT_COLOUR;
    _lbl_mode->setText(run ? QStringLiteral("RUN MODE") : QStringLiteral("EDIT MODE"));
    _lbl_mode->setStyleSheet(QStringLiteral("color:") + colour +
                             QStringLiteral("; padding:0 8px; border-right:1px solid #2a3f63;"));
}

// ---------------------------------------------------------------------------
// Leaving

void MainWindow::_leave_run_mode_phases()
{
    const int done = std::exchange(_run_phases_done, 0);
    if (done == RUN_PHASES) {
        // A whole stay in Run mode leaves in the phases' order; the runtime
        // ends with its window at the layout phase.
        for (int phase = 1; phase <= RUN_PHASES; ++phase) {
            if (phase == 5 && _runtime_mode) {
                close();
                return;
            }
            _leave_run_phase(phase);
        }
        return;
    }
    // An entry refused or cut short: what it did is undone, last first.
    for (int phase = done; phase >= 1; --phase)
        _leave_run_phase(phase);
    if (_runtime_mode)
        close();
}

void MainWindow::_leave_run_phase(int phase)
{
    switch (phase) {
    case 1:
        // Nobody operates the panel any more.
        session().operator_session().log_out();
        _push_system_tags();
        _btn_user->hide();
        break;
    case 2:
        _comms_overlay->hide();
        _shutdown_menu_btn->hide();
        break;
    case 3:
        // The tear-down: SHUTDOWN, retention, timers and the engine first,
        // then the windows of Run mode, the tag servers, the service windows
        // and the project's stores.
        session().stop_run_logic();
        _close_run_time_windows();
        session().stop_run_servers();
        _close_service_windows();
        _close_project_databases();
        break;
    case 4:
        _set_editor_run_state(false);
        break;
    case 5:
        // The designer's layout as before Run mode (the runtime closes).
        if (_runtime_mode)
            break;
        _on_disconnect();
        session().devices().disconnect_all();
        _exit_dialog_edit();
        exit_master_edit(*this);
        _save_current_screen();
        _canvas->_set_zoom(_edit_zoom);
        load_current_screen(*this);
        if (isFullScreen()) {
            _act_fullscreen->setChecked(false);
            _on_fullscreen(false);
        }
        _left_dock->show();
        _right_dock->show();
        _ai_panel->setVisible(_act_ai_panel->isChecked());
        _props->show();
        _sync_right_splitter();
        _act_edit->setText(QStringLiteral("\u25B6  Run"));
        _act_edit->setIcon(_tinted_icon(style(), QStyle::SP_MediaPlay, QLatin1StringView("#3ddc73"), 20));
        break;
    case 6:
        if (!_runtime_mode)
            _set_mode_label(false);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Full screen

void MainWindow::_on_fullscreen(bool checked)
{
    const QList<QToolBar*> toolbars = findChildren<QToolBar*>();
    if (checked) {
        _left_dock->hide();
        _right_dock->hide();
        for (QToolBar* bar : toolbars)
            bar->hide();
        menuBar()->hide();
        statusBar()->hide();
        showFullScreen();
        return;
    }
    showMaximized();
    menuBar()->show();
    for (QToolBar* bar : toolbars)
        bar->show();
    statusBar()->show();
    const bool in_edit = !_act_edit->isChecked();
    _left_dock->setVisible(in_edit);
    _right_dock->setVisible(in_edit);
    _props->setVisible(in_edit);
    _ai_panel->setVisible(in_edit && _act_ai_panel->isChecked());
    _sync_right_splitter();
}

void MainWindow::_on_connect() {}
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
void MainWindow::_on_main_connect_finished(const MainConnectResult& result)
{
    using Outcome = MainConnectResult::Outcome;
    // The tag list may have taken the imported or the Simulator's tags.
    _tag_browser_panel->set_tags(_doc().tags());
    switch (result.outcome) {
    case Outcome::Saved:
        _set_sim_toggle_ui(false);
        _mark_unsaved();
        _on_save();
        if (!_unsaved)
            prompter().information(this, QStringLiteral("Connection Saved"),
                                   QStringLiteral("PLC connection settings saved to the project.\n\nThe actual "
                                                  "connection is only made by the Runtime."));
        break;
    case Outcome::UnknownType:
        break;
    case Outcome::NotInstalled:
        prompter().warning(this, QStringLiteral("Driver Not Installed"), result.details);
        break;
    case Outcome::Failed: {
        // Widget writes still reach the write path (and report not sent).
        _connect_write_signals();
        QString text = QStringLiteral("Could not connect. Check settings and device.");
        if (!result.details.isEmpty())
            text += QStringLiteral("\n\nDetails: ") + result.details;
        prompter().warning(this, QStringLiteral("Connection Failed"), text);
        break;
    }
    case Outcome::Connected:
        _set_comms_ui_connected(true);
        _connect_write_signals();
        break;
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
void MainWindow::_auto_connect_on_startup()
{
    SessionConnections& c = session().connections();
    c.set_sim_devices(_sim_devices());
    c.auto_connect_on_startup();
}

List MainWindow::_all_browsable_tags()
{
    return session().browsable_tags();
}

}  // namespace hmi
