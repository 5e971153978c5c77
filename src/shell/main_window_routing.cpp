// Live tag routing, the window's side: the views it hands the routing part
// (shell/live_tag_routing.h), plugging a new session into the window's
// views, the tag list's edits and disconnecting.
#include "shell/main_window.h"

#include "kit/data_services.h"

#include "core/error_log.h"
#include "kit/diagnosis_windows.h"
#include "runtime/tag_router.h"
#include "widgets/base/canvas_tag_sink.h"

#include <QMetaMethod>
#include <QStatusBar>
#include <QTimer>

namespace hmi {

namespace {

// Runs a slot's body; nothing escapes into the event loop.
template <class F>
void at_slot_boundary(const char* slot, F&& body)
{
    try {
        body();
    } catch (...) {
        get_logger(u"tags").error("%s failed:\n%s", slot, describe_current_exception());
    }
}

}  // namespace

void MainWindow::_attach_tag_routing()
{
    LiveTagRouting::Hooks hooks;
    hooks.session = [this]() -> ProjectSession& { return session(); };
    hooks.canvas = [this] { return _canvas; };
    hooks.update_popups = [this](const QString& tag, const Value& value) { _popups_ctl->update_tag(tag, value); };
    hooks.update_monitors = [this](const QString& tag, const Value& value) {
        if (auto* io = _logic_ctl ? qobject_cast<IoDiagnosisWindow*>(_logic_ctl->io_diagnosis()) : nullptr)
            io->update_tag(tag, value);
        // A panel the runtime never built shows nothing to update.
        if (TagsPanel* panel = _panels.tag_browser.built())
            panel->update_value(tag, value);
    };
    hooks.switch_to_screen = [this](std::int64_t screen_id) {
        _screens_ctl->run_command("_switch_to_screen_by_id", [&] { _screens_ctl->switch_to_screen_by_id(screen_id); });
    };
    hooks.open_dialog = [this](std::int64_t dialog_id) {
        _screens_ctl->run_command("_open_dialog_by_id", [&] { _popups_ctl->open_dialog_by_id(dialog_id); });
    };
    hooks.recipe_host = [this] { return _feature_host->services().find<RecipeRequests>(); };
    hooks.show_status = [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); };
    _routing->set_hooks(std::move(hooks));
}

void MainWindow::_plug_into_session()
{
    _routing->plug_into(session());
    _popups_ctl->attach(session());

    SessionConnections& c = session().connections();
    c.set_canvas_tags_source([this] { return QStringList(_canvas->all_tags().values()); });
    c.set_sim_devices(_sim_ctl->simulated());
    connect(&c, &SessionConnections::main_connect_finished, _run_ctl.get(),
            &RunModeController::on_main_connect_finished);
    connect(&c, &SessionConnections::sim_toggle_requested, this,
            [this](bool is_sim) { _status.set_sim_toggle(is_sim); });
    connect(&c, &SessionConnections::project_modified, this, &MainWindow::_mark_unsaved);
    connect(&c, &SessionConnections::status_message, this,
            [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
    // The devices' part of the comms indicator follows their connects and
    // the watchdog's passes.
    connect(&c, &SessionConnections::device_connect_all_finished, this, [this] { _status.refresh_device_links(); });
    if (QTimer* watchdog = session().device_io_watchdog_timer())
        connect(watchdog, &QTimer::timeout, this, [this] { _status.refresh_device_links(); });
    connect(&session(), &ProjectSession::canvas_indexes_stale, this, [this] {
        _canvas->invalidate_tag_index();
        _popups_ctl->invalidate_tag_indexes();
    });
}

void MainWindow::_on_tag_list_changed()
{
    // The panel edits the project's own list; when the stored member was no
    // list, the panel's list is what the user edited and becomes it.
    const List edited = _panels.tag_browser->tags();
    if (!_doc().get(u"tags").is_list() || !_doc().tags().same_object(edited))
        _doc().set(u"tags", edited);
    at_slot_boundary("_on_tag_list_changed", [&] { session().tags_changed(); });
    // Every change of the tag list is an edit of the project.
    _mark_unsaved();
}

void MainWindow::_on_disconnect()
{
    _routing->disconnect_write_signals();
    // Also stops the servers, which serve the connection's values.
    session().disconnect_main();
    _status.set_comms_connected(false);
}


}  // namespace hmi

