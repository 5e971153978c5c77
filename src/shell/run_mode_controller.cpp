#include "shell/run_mode_controller.h"

#include "core/error_log.h"
#include "core/record.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "project/project_document.h"
#include "runtime/camera_host.h"
#include "runtime/combo_items.h"
#include "runtime/operator_session.h"
#include "runtime/project_databases.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "kit/feature_module.h"
#include "kit/window_services.h"
#include "shell/canvas_scroll_area.h"
#include "shell/main_window.h"  // _tinted_icon
#include "shell/popup_controller.h"
#include "shell/screen_bar.h"
#include "shell/screen_controller.h"
#include "widgets/base/canvas.h"
#include "widgets/base/canvas_tag_sink.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <optional>
#include <utility>

namespace hmi {

namespace {

constexpr QLatin1StringView RUN_COLOUR("#2ecc71");
constexpr QLatin1StringView EDIT_COLOUR("#f59e0b");
constexpr int SCREEN_ERROR_MS = 8000;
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

// A step the switch goes on after when it fails: the failure is logged
// under `logger`, and shown in the status bar when `show` is set.
template <class F>
void keep_going(FeatureHost& host, QStringView logger, const char* step, bool show, F&& body)
{
    try {
        body();
    } catch (...) {
        const QString text = describe_current_exception();
        get_logger(logger).error("%s failed:\n%s", step, text);
        if (show)
            host.host_show_status(QString::fromLatin1(step) + QStringLiteral(" failed: ") + text, SCREEN_ERROR_MS);
    }
}

template <class... Args, class... Given>
void call(const std::function<void(Args...)>& hook, Given&&... args)
{
    if (hook)
        hook(std::forward<Given>(args)...);
}

}  // namespace

RunModeController::RunModeController(FeatureHost& host, ScreenController& screens, PopupController& popups,
                                     QObject* parent)
    : QObject(parent), _host(host), _screens(screens), _popups(popups)
{
    setObjectName(QStringLiteral("_run_mode_controller"));
}

void RunModeController::attach(Views views, Hooks hooks)
{
    _v = std::move(views);
    _hooks = std::move(hooks);
}

ProjectSession& RunModeController::session() const
{
    return _host.host_session();
}

DeviceLinks device_links(ProjectSession& session)
{
    DeviceLinks links;
    if (session.connections().sim_devices())
        return links;
    for (const Value& m : session.document().device_io_modules()) {
        if (!flag(m, u"enabled", true))
            continue;
        ++links.enabled;
        if (session.devices().is_actually_connected(str(m, u"device_id")))
            ++links.connected;
    }
    return links;
}

QString device_links_text(const DeviceLinks& links)
{
    return QStringLiteral("Devices: %1 of %2 connected").arg(links.connected).arg(links.enabled);
}

bool RunModeController::runtime_edition() const
{
    return _hooks.runtime_edition && _hooks.runtime_edition();
}

bool RunModeController::entry_still_wanted() const
{
    return _v.edit->isChecked();
}

void RunModeController::toggle_sim_mode(bool simulation)
{
    SessionConnections& c = session().connections();
    const bool edit_mode = _v.canvas->edit_mode();
    if (simulation) {
        c.connect_simulation_mode(edit_mode);
    } else if (!session().document().plc_connection().empty()) {
        c.connect_programmed_plc(edit_mode);
    } else {
        QString text = QStringLiteral("This project has no programmed PLC connection yet.\nUse Connect\u2026 to "
                                      "configure and connect to a PLC first \u2014 that connection is then "
                                      "remembered here.");
        // Devices that run say nothing about the main PLC: what is missing
        // is the main connection alone.
        if (const DeviceLinks links = device_links(session()); links.enabled > 0)
            text += QStringLiteral("\n\nThe Data Exchange devices are not the main PLC connection and keep "
                                   "running either way (") +
                    device_links_text(links) + QStringLiteral(").");
        _host.host_prompter().warning(_host.host_window(), QStringLiteral("No PLC Configured"), text);
        call(_hooks.set_sim_toggle_ui, true);
    }
}

void RunModeController::toggle(bool checked)
{
    try {
        if (checked)
            enter();
        else
            leave();
    } catch (...) {
        get_logger(u"runtime").critical("%s Run mode failed:\n%s", checked ? "Entering" : "Leaving",
                                        describe_current_exception());
        // A failed entry leaves again, undoing what it had done.
        if (checked && _v.edit->isChecked())
            _v.edit->setChecked(false);
    }
}

// ---------------------------------------------------------------------------
// Entering

bool RunModeController::login_gate()
{
    widgets::Prompter& prompter = _host.host_prompter();
    QWidget* window = _host.host_window();
    const Dict security = session().document().dict(u"security");
    if (!login_required(Value(security))) {
        set_operator(session(), std::nullopt, false);
        _v.user_badge->hide();
        return true;
    }
    Logins* logins = _hooks.logins ? _hooks.logins() : nullptr;
    if (!logins) {
        // A project that requires a login never runs without one.
        prompter.warning(window, QStringLiteral("Run Mode"),
                         QString::fromStdString(FeatureUnavailable(Logins::feature_title()).what()));
        return false;
    }
    std::optional<LoginResult> login;
    for (;;) {
        login = logins->ask_login(session(), window);
        if (login && !login->username.isEmpty())
            break;
        login.reset();
        if (!runtime_edition() || stop_requested)
            return false;
        // The deployed panel offers the login again until the operator leaves.
        auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Login Required"),
                                    QStringLiteral("A login is required to run this project."), QMessageBox::NoButton,
                                    window);
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        QPushButton* log_in = box->addButton(QStringLiteral("Log In"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Exit Runtime"), QMessageBox::DestructiveRole);
        box->setDefaultButton(log_in);
        QPointer<QMessageBox> guard(box);
        prompter.exec(box);
        const bool again = guard && box->clickedButton() == log_in;
        delete guard.data();
        if (!again || stop_requested)
            return false;
    }
    set_operator(session(), login, true);
    keep_going(_host, u"tags", "_push_system_tags", false, [&] { session()._push_system_tags(); });
    const std::optional<int> target = _screens.resolve_authorized_screen();
    if (!target) {
        prompter.critical(window, QStringLiteral("Access Denied"),
                          QStringLiteral("This user isn't authorized to view any screen."));
        session().operator_session().log_out();
        // The refused user is no longer named by the system tags.
        keep_going(_host, u"tags", "_push_system_tags", false, [&] { session()._push_system_tags(); });
        return false;
    }
    if (*target != _screens.current_screen) {
        // The designer's edits stay with the screen they were made on.
        _screens.save_current_screen();
        _screens.current_screen = *target;
    }
    _v.user_badge->setText(QStringLiteral("\U0001F464 ") + login->username + QStringLiteral(" (") + login->group +
                           QStringLiteral(")"));
    _v.user_badge->show();
    call(_hooks.reposition_user_badge);
    return true;
}

void RunModeController::enter()
{
    _phases_done = 0;
    if (const std::optional<QString> refusal = session().run_mode_refusal()) {
        _host.host_prompter().warning(_host.host_window(), QStringLiteral("Run Mode"), *refusal);
        _v.edit->setChecked(false);
        return;
    }
    // Phase 1: who operates the panel.
    _edit_operator = session().operator_session();
    keep_edit_visibility_values();
    if (!login_gate()) {
        restore_edit_operator();
        _v.edit->setChecked(false);
        return;
    }
    _phases_done = 1;

    // Phase 2: the overlays.
    _v.comms_overlay->show();
    call(_hooks.reposition_comms_overlay);
    _v.shutdown_button->show();
    call(_hooks.reposition_shutdown_button);
    _phases_done = 2;

    // Phase 3: the run-time state. A phase counts as begun before its
    // first step, so that a failure inside it is undone as well.
    _phases_done = 3;
    session().begin_run_mode();
    // The combo boxes read their run-time items when they switch to Run
    // mode, so the project's store opens before them (and before the logic
    // loads); a store that cannot be had is shown, and Run mode goes on
    // without it.
    if (ComboItems* store = _hooks.combo_items ? _hooks.combo_items() : nullptr) {
        call(_hooks.open_combo_items, *store);
        if (!entry_still_wanted())
            return;  // left meanwhile (from the box's event loop)
    }
    const QStringList logic_errors = session().start_run_logic();
    if (!logic_errors.isEmpty())
        _host.host_show_status(logic_errors.size() == 1
                                   ? QStringLiteral("Logic load problem: ") + logic_errors.front()
                                   : QStringLiteral("Logic load problems (%1): ").arg(logic_errors.size()) +
                                         logic_errors.join(QStringLiteral("; ")),
                               SCREEN_ERROR_MS);
    if (!logic_errors.isEmpty())
        _host.host_prompter().warning(_host.host_window(), QStringLiteral("Logic Editor"),
                                      logic_errors.join(QLatin1Char('\n')));
    if (!entry_still_wanted())
        return;

    // Phase 4: the editor state.
    _phases_done = 4;
    set_editor_run_state(true);

    // Phase 5: the layout.
    _phases_done = 5;
    widgets::Canvas& canvas = *_v.canvas;
    keep_going(_host, u"screens", "_exit_dialog_edit", true, [&] { _screens.exit_dialog_edit(); });
    if (_screens.editing_master_id)
        keep_going(_host, u"screens", "_toggle_master_edit", true, [&] { _screens.toggle_master_edit(); });
    edit_zoom = canvas.zoom();
    const bool laid_out = shows_screen_as_laid_out();
    // A login that moved to another screen stored the one on the canvas
    // already; the canvas no longer holds the current screen then.
    if (holds_current_screen())
        _screens.save_current_screen();
    canvas._set_zoom(1.0);
    if (laid_out) {
        canvas.set_edit_mode(false);
        keep_current_layout();
    } else {
        // The widgets on the canvas go with the fresh layout: switched to
        // Run first, each camera among them would start a capture only to
        // stop it again. The new widgets are built in Run mode.
        canvas.set_edit_mode_flag(false);
        canvas.deselect();
        if (!lay_out_current_screen())
            canvas.set_edit_mode(false);
    }
    if (canvas.auto_display_sizing)
        canvas._set_zoom(canvas.manual_scale);
    if (!runtime_edition())
        call(_hooks.auto_connect);
    call(_hooks.connect_write_signals);
    keep_going(_host, u"transfers", "run_entry_finished", true, [&] { session().connections().run_entry_finished(); });
    _v.left_dock->hide();
    _v.right_dock->hide();
    if (_v.ai_panel_widget)
        _v.ai_panel_widget->hide();
    call(_hooks.sync_right_splitter);
    QWidget* window = _host.host_window();
    _v.edit->setText(QStringLiteral("\u23F9  Stop"));
    _v.edit->setIcon(_tinted_icon(window->style(), QStyle::SP_MediaStop, QLatin1StringView("#ff5c5c"), 20));
    if (!window->isFullScreen()) {
        _v.fullscreen->setChecked(true);
        call(_hooks.set_full_screen, true);
    }

    // Phase 6: the mode label.
    _phases_done = 6;
    set_mode_label(true);
    get_logger(u"runtime").info("Run mode entered");
}

bool RunModeController::lay_out_current_screen()
{
    const List screens = _screens.screens();
    if (_screens.current_screen < 0 || _screens.current_screen >= screens.size())
        return false;
    // The old master layer goes first, so that the screen's widgets keep
    // their own ids.
    _screens.clear_master_layer();
    _screens.load_screen(dict_of(screens[_screens.current_screen], u"canvas"));
    return true;
}

bool RunModeController::holds_current_screen() const
{
    const List screens = _screens.screens();
    const int idx = _screens.current_screen;
    return idx >= 0 && idx < screens.size() && screens[idx].is_dict() && _screens.canvas_screen_id &&
           *_screens.canvas_screen_id == screens[idx].as_dict().get(u"screen_id");
}

bool RunModeController::shows_screen_as_laid_out() const
{
    // The designer's canvas may hold edits that only a fresh layout shows
    // as they run; the runtime edits nothing between its load and Run mode.
    if (!runtime_edition() || !holds_current_screen())
        return false;
    // The canvas holds that screen's own layout and its current master,
    // neither kept as stored, and no popup or master is designed on it.
    if (_screens.editing_dialog_id || _screens.editing_master_id || _screens.canvas_kept_layout ||
        _screens.master_kept_layout)
        return false;
    if (_screens.live_master_id != _screens.current_screen_master_id())
        return false;
    // Nothing changed it since it was laid out: its undo history is the
    // layout alone.
    return _v.canvas->undo_stack().size() == 1;
}

void RunModeController::keep_current_layout()
{
    // The widgets have switched to Run behaviour; what a fresh layout adds
    // is the project's grid and the live values.
    widgets::Canvas& canvas = *_v.canvas;
    _screens.apply_grid_settings();
    keep_going(_host, u"tags", "_push_system_tags", false, [&] { session()._push_system_tags(); });
    widgets::CanvasTagSink sink(canvas);
    keep_going(_host, u"tags", "_push_cached_tag_values",
               false, [&] { session()._push_cached_tag_values(sink, canvas.all_tags()); });
}

// ---------------------------------------------------------------------------
// Both directions

void RunModeController::set_editor_run_state(bool run)
{
    _popups.close_all_dialogs();
    _v.connect_pipe->setChecked(false);
    // Entering, the canvas switches with the layout (phase 5): its widgets
    // switch once, or are replaced by widgets built in Run mode.
    if (!run)
        _v.canvas->set_edit_mode(true);
    for (QAction* a : _v.edit_commands)
        call(_hooks.set_command_enabled, a, !run);
    _v.canvas->show_zones = !run && _v.grid_toggle->isChecked();
    _v.canvas->update();
    _v.screen_bar->set_edit_mode(!run);
    _v.scroll->setAlignment(run ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    _v.scroll->set_bottom_reserve(run ? POWER_CORNER_HEIGHT : 0);
    const Qt::ScrollBarPolicy policy = run ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    _v.scroll->setHorizontalScrollBarPolicy(policy);
    _v.scroll->setVerticalScrollBarPolicy(policy);
}

void RunModeController::set_mode_label(bool run)
{
    const QLatin1StringView colour = run ? RUN_COLOUR : EDIT_COLOUR;
    _v.mode_label->setText(run ? QStringLiteral("RUN MODE") : QStringLiteral("EDIT MODE"));
    _v.mode_label->setStyleSheet(QStringLiteral("color:") + colour +
                                 QStringLiteral("; padding:0 8px; border-right:1px solid #2a3f63;"));
}

// ---------------------------------------------------------------------------
// Leaving

void RunModeController::leave()
{
    const int done = std::exchange(_phases_done, 0);
    if (done == RUN_PHASES) {
        // A whole stay in Run mode leaves in the phases' order; the runtime
        // ends with its window at the layout phase.
        for (int phase = 1; phase <= RUN_PHASES; ++phase) {
            if (phase == 5 && runtime_edition()) {
                _host.host_window()->close();
                return;
            }
            leave_phase(phase);
        }
        return;
    }
    // An entry refused or cut short: what it did is undone, last first; the
    // runtime then ends with its window.
    for (int phase = done; phase >= 1; --phase)
        leave_phase(phase);
    if (runtime_edition())
        _host.host_window()->close();
}

void RunModeController::leave_phase(int phase)
{
    QWidget* window = _host.host_window();
    switch (phase) {
    case 1:
        // Nobody operates the panel any more.
        restore_edit_operator();
        _v.user_badge->hide();
        break;
    case 2:
        _v.comms_overlay->hide();
        _v.shutdown_button->hide();
        break;
    case 3:
        // The cameras running off screen stop before anything else: no frame
        // of theirs is analysed, nor any result written, once SHUTDOWN runs.
        // The cameras on screen keep ticking (a USB one analyses on) until
        // the canvas returns to Edit mode in phase 4.
        if (CameraHostPart* cameras = session().part<CameraHostPart>())
            keep_going(_host, u"camera", "release_all_detached_sessions", false, [&] { cameras->release_all(); });
        // The tear-down: SHUTDOWN, retention, the timers and the engine
        // first, then the windows of Run mode, the tag servers, the service
        // windows and the combo boxes' store.
        session().stop_run_logic();
        call(_hooks.close_run_time_windows);
        session().stop_run_servers();
        call(_hooks.close_service_windows);
        if (ComboItems* store = _hooks.combo_items ? _hooks.combo_items() : nullptr)
            store->close();
        break;
    case 4:
        set_editor_run_state(false);
        break;
    case 5:
        // The designer's layout as before Run mode (the runtime closes).
        if (runtime_edition())
            break;
        call(_hooks.disconnect);
        session().devices().disconnect_all();
        // The indicator counts the devices too: they are gone now.
        call(_hooks.set_comms_connected, false);
        keep_going(_host, u"screens", "_exit_dialog_edit", true, [&] { _screens.exit_dialog_edit(); });
        if (_screens.editing_master_id)
            keep_going(_host, u"screens", "_toggle_master_edit", true, [&] { _screens.toggle_master_edit(); });
        _screens.save_current_screen();
        restore_edit_visibility_values();
        _v.canvas->_set_zoom(edit_zoom);
        lay_out_current_screen();
        if (window->isFullScreen()) {
            _v.fullscreen->setChecked(false);
            call(_hooks.set_full_screen, false);
        }
        _v.left_dock->show();
        _v.right_dock->show();
        if (_v.ai_panel_widget)
            _v.ai_panel_widget->setVisible(_v.ai_panel->isChecked());
        if (_v.properties)
            _v.properties->show();
        call(_hooks.sync_right_splitter);
        _v.edit->setText(QStringLiteral("\u25B6  Run"));
        _v.edit->setIcon(_tinted_icon(window->style(), QStyle::SP_MediaPlay, QLatin1StringView("#3ddc73"), 20));
        break;
    case 6:
        if (!runtime_edition())
            set_mode_label(false);
        break;
    default:
        break;
    }
}

void RunModeController::restore_edit_operator()
{
    session().operator_session() = _edit_operator;
    keep_going(_host, u"tags", "_push_system_tags", false, [&] { session()._push_system_tags(); });
    // A canvas still in Run mode shows the Edit-mode rule once it switches
    // back (phase 4); one already back in Edit mode is shown it here.
    if (_v.canvas->edit_mode())
        _v.canvas->apply_authorization();
}

void RunModeController::keep_edit_visibility_values()
{
    _edit_visibility_values.clear();
    const TagValueCache& cache = session().tag_cache();
    for (const Value& master : session().document().masters()) {
        for (const Value& w : list_of(Value(dict_of(master, u"canvas")), u"widgets")) {
            const QString tag = str(w, u"visibility_tag");
            if (tag.isEmpty() || _edit_visibility_values.contains(tag))
                continue;
            const Value* value = cache.find(tag);
            _edit_visibility_values.insert(tag, value ? std::optional<Value>(*value) : std::nullopt);
        }
    }
}

void RunModeController::restore_edit_visibility_values()
{
    // What Run mode wrote stays in the cache for the rest of Edit mode, and
    // every layout is handed the cache: the master's widgets, which keep
    // their Run rules under an Edit-mode screen, would stay hidden by a
    // value nothing updates any more.
    TagValueCache& cache = session().tag_cache();
    for (auto it = _edit_visibility_values.cbegin(); it != _edit_visibility_values.cend(); ++it) {
        if (it.value())
            cache.set(it.key(), *it.value());
        else
            cache.remove(it.key());
    }
    _edit_visibility_values.clear();
}

// ---------------------------------------------------------------------------
// The main connection


void RunModeController::on_main_connect_finished(const MainConnectResult& result)
{
    using Outcome = MainConnectResult::Outcome;
    widgets::Prompter& prompter = _host.host_prompter();
    QWidget* window = _host.host_window();
    // The tag list may have taken the imported or the Simulator's tags.
    call(_hooks.refresh_tag_list);
    switch (result.outcome) {
    case Outcome::Saved:
        call(_hooks.set_sim_toggle_ui, false);
        _host.host_mark_unsaved();
        _host.host_save();
        if (!_host.host_unsaved())
            prompter.information(window, QStringLiteral("Connection Saved"),
                                 QStringLiteral("PLC connection settings saved to the project.\n\nThe actual "
                                                "connection is only made by the Runtime."));
        break;
    case Outcome::UnknownType:
        break;
    case Outcome::NotInstalled:
        prompter.warning(window, QStringLiteral("Driver Not Installed"), result.details);
        break;
    case Outcome::Failed: {
        // A retry of the saved connection that failed again was logged; the
        // comms indicator still shows the PLC disconnected, and no box
        // comes back every few seconds.
        if (result.retry)
            break;
        // Widget writes still reach the write path (and report not sent).
        call(_hooks.connect_write_signals);
        QString text = QStringLiteral("Could not connect. Check settings and device.");
        if (!result.details.isEmpty())
            text += QStringLiteral("\n\nDetails: ") + result.details;
        prompter.warning(window, QStringLiteral("Connection Failed"), text);
        break;
    }
    case Outcome::Connected:
        call(_hooks.set_comms_connected, true);
        call(_hooks.connect_write_signals);
        break;
    }
}

}  // namespace hmi
