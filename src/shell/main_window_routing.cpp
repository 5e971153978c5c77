// Live tag routing: the window's side of the session's receive and write
// paths (its screens and monitors as sinks, the widgets' write signals, the
// status-bar report of writes that did not go through) and disconnecting.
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

// How long a refused or unsent write stays on the status bar.
constexpr int WRITE_REPORT_MS = 6000;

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

// The screen canvas and every open popup's canvas.
class ScreensSink : public QObject, public TagSink {
public:
    explicit ScreensSink(MainWindow* w) : QObject(w), window_(w) { setObjectName(QStringLiteral("_screens_sink")); }
    void update_tag(const QString& tag, const Value& value) override
    {
        window_->_canvas->update_tag(tag, value);
        window_->_popups_ctl->update_tag(tag, value);
    }

private:
    MainWindow* window_;
};

// The IO diagnosis window and the tag browser's value column.
class MonitorsSink : public QObject, public TagSink {
public:
    explicit MonitorsSink(MainWindow* w) : QObject(w), window_(w) { setObjectName(QStringLiteral("_monitors_sink")); }
    void update_tag(const QString& tag, const Value& value) override
    {
        if (auto* io = window_->_logic_ctl ? qobject_cast<IoDiagnosisWindow*>(window_->_logic_ctl->io_diagnosis())
                                           : nullptr)
            io->update_tag(tag, value);
        // A panel the runtime never built shows nothing to update.
        if (widgets::TagBrowserPanel* panel = window_->_panels.tag_browser.built())
            panel->update_value(tag, value);
    }

private:
    MainWindow* window_;
};

}  // namespace

// Runs a recipe panel's request; nothing escapes into the event loop.
template <class F>
void recipe_request(const char* what, F&& body)
{
    try {
        body();
    } catch (...) {
        get_logger(u"recipe").error("%s failed:\n%s", what, describe_current_exception());
    }
}

// Receives the write signals of the canvas's widgets, whatever their type:
// every widget that declares write_tag or (a grid view) cell_write_request
// with a tag name and a value writes through the window's write path; a
// button's navigate_screen switches the screen and its open_dialog_requested
// opens a popup; a recipe panel's Save, Load and Edit go to the project's
// recipe host. (A button's close_dialog_requested closes nothing on a
// screen: only a popup acts on it.)
class WriteSignalRelay : public QObject {
    Q_OBJECT

public:
    explicit WriteSignalRelay(MainWindow* w) : QObject(w), window_(w)
    {
        setObjectName(QStringLiteral("_write_signal_relay"));
    }

    void wire(QObject* widget)
    {
        const QMetaObject* meta = widget->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("write(QString,hmi::Value)"));
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal || m.parameterCount() != 2)
                continue;
            if (m.name() != "write_tag" && m.name() != "cell_write_request")
                continue;
            if (m.parameterMetaType(0) != QMetaType::fromType<QString>() ||
                m.parameterMetaType(1) != QMetaType::fromType<Value>())
                continue;
            QObject::connect(widget, m, this, slot, Qt::UniqueConnection);
        }
        const auto forward = [&](const char* signal, const char* to) {
            const int index = meta->indexOfSignal(signal);
            if (index >= 0)
                QObject::connect(widget, meta->method(index), this,
                                 metaObject()->method(metaObject()->indexOfSlot(to)), Qt::UniqueConnection);
        };
        forward("navigate_screen(int)", "navigate(int)");
        forward("open_dialog_requested(int)", "open_dialog(int)");
        forward("recipe_save_requested(QString,QString)", "recipe_save(QString,QString)");
        forward("recipe_load_requested(QString,QString)", "recipe_load(QString,QString)");
        forward("recipe_edit_requested(QString,bool)", "recipe_edit(QString,bool)");
    }
    void unwire(QObject* widget) { QObject::disconnect(widget, nullptr, this, nullptr); }

public slots:
    void write(const QString& tag, const hmi::Value& value) { window_->_on_widget_write(tag, value); }
    void navigate(int screen_id) { window_->_switch_to_screen_by_id(screen_id); }
    void open_dialog(int dialog_id) { window_->_open_dialog_by_id(dialog_id); }
    void recipe_save(const QString& profile, const QString& recipe_id)
    {
        recipe_request("A recipe panel's save", [&] {
            if (RecipeRequests* host = window_->_recipe_host())
                host->recipe_save_requested(profile, recipe_id);
        });
    }
    void recipe_load(const QString& profile, const QString& recipe_id)
    {
        recipe_request("A recipe panel's load", [&] {
            if (RecipeRequests* host = window_->_recipe_host())
                host->recipe_load_requested(profile, recipe_id);
        });
    }
    void recipe_edit(const QString& profile, bool read_only)
    {
        recipe_request("A recipe panel's editor", [&] {
            if (RecipeRequests* host = window_->_recipe_host())
                host->recipe_edit_requested(profile, read_only);
        });
    }

private:
    MainWindow* window_;
};

void MainWindow::_plug_into_session()
{
    auto* screens = findChild<ScreensSink*>(QStringLiteral("_screens_sink"), Qt::FindDirectChildrenOnly);
    if (!screens)
        screens = new ScreensSink(this);
    auto* monitors = findChild<MonitorsSink*>(QStringLiteral("_monitors_sink"), Qt::FindDirectChildrenOnly);
    if (!monitors)
        monitors = new MonitorsSink(this);
    TagRouter& router = session().router();
    router.set_sink(SinkRole::Screens, screens);
    router.set_sink(SinkRole::Monitors, monitors);
    _popups_ctl->attach(session());

    SessionConnections& c = session().connections();
    c.set_canvas_tags_source([this] { return QStringList(_canvas->all_tags().values()); });
    c.set_sim_devices(_sim_ctl->simulated());
    connect(&c, &SessionConnections::main_connect_finished, _run_ctl.get(),
            &RunModeController::on_main_connect_finished);
    connect(&c, &SessionConnections::sim_toggle_requested, this, &MainWindow::_set_sim_toggle_ui);
    connect(&c, &SessionConnections::project_modified, this, &MainWindow::_mark_unsaved);
    connect(&c, &SessionConnections::status_message, this,
            [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
    // The devices' part of the comms indicator follows their connects and
    // the watchdog's passes.
    connect(&c, &SessionConnections::device_connect_all_finished, this, [this] { _refresh_device_links(); });
    if (QTimer* watchdog = session().device_io_watchdog_timer())
        connect(watchdog, &QTimer::timeout, this, [this] { _refresh_device_links(); });
    connect(&session(), &ProjectSession::canvas_indexes_stale, this, [this] {
        _canvas->invalidate_tag_index();
        _popups_ctl->invalidate_tag_indexes();
    });
}

void MainWindow::_on_tag_received(const QString& tag, const Value& value)
{
    at_slot_boundary("_on_tag_received", [&] { session().router().receive(tag, value); });
}

void MainWindow::_on_soft_plc_tag_changed(const QString& tag, const QString& address)
{
    at_slot_boundary("_on_soft_plc_tag_changed", [&] { session().router().receive_soft_plc(tag, address); });
}

void MainWindow::_on_opcua_tag_written(const QString& tag, const Value& value)
{
    // Refusals are logged by the router; the operator's screen is not told.
    at_slot_boundary("_on_opcua_tag_written", [&] { session().apply_opcua_write(tag, value); });
}

void MainWindow::_on_widget_write(const QString& tag, const Value& value)
{
    at_slot_boundary("_on_widget_write", [&] {
        const WriteResult result = session().write_tag(tag, value, WriteOrigin::Operator);
        if (!result.ok() && !result.message.isEmpty())
            statusBar()->showMessage(result.message, WRITE_REPORT_MS);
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
    _disconnect_write_signals();
    // Also stops the servers, which serve the connection's values.
    session().disconnect_main();
    _set_comms_ui_connected(false);
}


void MainWindow::_connect_write_signals()
{
    _disconnect_write_signals();
    auto* relay = findChild<WriteSignalRelay*>(QStringLiteral("_write_signal_relay"), Qt::FindDirectChildrenOnly);
    if (!relay)
        relay = new WriteSignalRelay(this);
    for (const QList<widgets::HMIWidget*>* layer : {&_canvas->widgets(), &_canvas->master_widgets()})
        for (widgets::HMIWidget* w : *layer)
            relay->wire(w);
}

void MainWindow::_disconnect_write_signals()
{
    auto* relay = findChild<WriteSignalRelay*>(QStringLiteral("_write_signal_relay"), Qt::FindDirectChildrenOnly);
    if (!relay)
        return;
    for (const QList<widgets::HMIWidget*>* layer : {&_canvas->widgets(), &_canvas->master_widgets()})
        for (widgets::HMIWidget* w : *layer)
            relay->unwire(w);
}

void MainWindow::_push_system_tags()
{
    at_slot_boundary("_push_system_tags", [&] { session()._push_system_tags(); });
}

void MainWindow::_push_cached_tag_values(widgets::Canvas* canvas)
{
    widgets::Canvas* target = canvas ? canvas : _canvas;
    widgets::CanvasTagSink sink(*target);
    at_slot_boundary("_push_cached_tag_values",
                     [&] { session()._push_cached_tag_values(sink, target->all_tags()); });
}


}  // namespace hmi

#include "main_window_routing.moc"
