#include "features/label_print/ui/label_print_module.h"

#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "kit/feature_registration.h"
#include "runtime/device_pseudo_tags.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/tag_router.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

namespace hmi {

namespace {

constexpr int ASSIGNED_STATUS_MS = 8000;
// A watch's error stays on the status line this long, unless replaced.
constexpr int WATCH_ERROR_STATUS_MS = 15000;

Logger& log()
{
    return get_logger(u"label");
}

bool start_detached(const label::DesignerLaunch& launch, const QStringList& environment, QString* error)
{
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setWorkingDirectory(launch.working_dir);
    QProcessEnvironment env;
    for (const QString& entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0)
            env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process.setProcessEnvironment(env);
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

// Keeps the label side's view of one session's tags: its records and device
// tags at every change of the list or the devices, the values of the tags
// the label side reads as they arrive.
class LabelTagViewPart : public SessionPart, public TagTrigger {
public:
    LabelTagViewPart(ProjectSession& session, std::shared_ptr<label::LabelTagView> view,
                     std::function<void()> file_changed)
        : view_(std::move(view)), file_changed_(std::move(file_changed))
    {
        refresh(session);
        session.router().set_trigger(TriggerSlot::LabelTags, this);
    }
    void tags_changed(ProjectSession& session) override { refresh(session); }
    // The devices are configured for the run by now; the tag list is as
    // the last change told (a merge at the connect tells its own).
    void run_starting(ProjectSession& session) override { refresh_devices(session); }
    void detach(ProjectSession& session) override { session.router().set_trigger(TriggerSlot::LabelTags, nullptr); }
    void project_saved(ProjectSession& session, const QString& path) override
    {
        (void)session;
        (void)path;
        file_changed_();  // a Save As names the project anew
    }

    QSet<QString> watched_tags() const override { return view_->label_tags(); }
    void on_tag_value(const QString& tag, const Value& value) override { view_->set_value(tag, value); }

private:
    void refresh(ProjectSession& session)
    {
        view_->set_tags(session.document().tags());
        refresh_devices(session);
    }
    // The device tags the label side may not write, and the values of the
    // tags it reads.
    void refresh_devices(ProjectSession& session)
    {
        QSet<QString> device_tags;
        for (const Value& record : session.device_tags().device_connection_tags())
            if (record.is_dict())
                device_tags.insert(record.as_dict().get(u"name").to_text());
        view_->set_read_only(std::move(device_tags));
        for (const QString& name : view_->label_tags())
            if (const Value* cached = session.tag_cache().find(name))
                view_->set_value(name, *cached);
    }

    const std::shared_ptr<label::LabelTagView> view_;
    const std::function<void()> file_changed_;
};

}  // namespace

LabelPrintModule::LabelPrintModule()
{
#ifdef TORNELO_SOURCE_ROOT
    launcher_.packaged = false;
    launcher_.workspace_dir = QStringLiteral(TORNELO_SOURCE_ROOT);
#endif
    launcher_.exe_dir = QCoreApplication::applicationDirPath();
    launcher_.start = start_detached;
    // The label side's requests reach the GUI thread in the order sent.
    connect(this, &LabelPrintModule::label_tag_subscribe_requested, this, &LabelPrintModule::on_label_tag_subscribe,
            Qt::QueuedConnection);
    connect(this, &LabelPrintModule::label_project_assign_requested, this,
            &LabelPrintModule::on_label_project_assigned, Qt::QueuedConnection);
    // The watch works unattended on its thread: what keeps it from printing
    // (an unreachable controller, a trigger it cannot read) would show only
    // in the label designer's status without this.
    error_check_ = new QTimer(this);
    error_check_->setInterval(WATCH_ERROR_CHECK_MS);
    connect(error_check_, &QTimer::timeout, this, &LabelPrintModule::check_watch_error);
    // The label engine in this process reads through the view, as the
    // bridge does, and writes through the same queued path without waiting
    // for its answer.
    const label::BridgeCallables c = bridge_callables();
    engine_->set_provider(
        [read = c.read](const QString& name) {
            std::optional<Value> value = read(name);
            if (!value)
                throw label::TagNotFound(name);
            return *std::move(value);
        },
        [write = c.write](const QString& name, const Value& value) {
            write(name, value, [](const std::optional<QString>&) {});
        },
        c.list_tags);
}

LabelPrintModule::~LabelPrintModule()
{
    // Nothing may call into the module once it goes. Clearing the provider
    // keeps new calls of the label engine in this process away; it does not
    // wait for one already running on a watch thread. stop_watch() only
    // tells the shown watch to stop; destroying the stopped watches below
    // joins their threads, each within its bound (a watch past it is left
    // to end on its own and owns all it still uses). The bridge's stop
    // waits for a request in progress.
    engine_->set_provider(nullptr, nullptr);
    if (bridge_) {
        // The discovery check needs the bridge's URL, gone once it stopped;
        // the stop waits for the file's writes given to the bridge's thread.
        const QString url = bridge_->url();
        bridge_->stop();
        label::remove_discovery_if_ours(label::discovery_path(), url);
    }
    stop_watch();
    retired_.clear();
}

label::BridgeCallables LabelPrintModule::bridge_callables()
{
    label::BridgeCallables c;
    c.list_tags = [view = view_] { return label::bridge_tag_records(*view); };
    c.read = [this, view = view_](const QString& name) {
        bool ask = false;
        std::optional<Value> value = view->find(name, &ask);
        if (value && ask)
            emit label_tag_subscribe_requested(QStringList{name});
        return value;
    };
    c.write = [this, view = view_](const QString& name, const Value& value, const label::WriteAnswer& answer) {
        // Told at once, without a trip to the GUI thread.
        if (const std::optional<QString> refused = view->write_refusal(name))
            throw label::RuntimeError(*refused);
        // The label side writes through the one write path, as a network
        // writer, on the GUI thread and in the order sent; its verdict is
        // the answer.
        QMetaObject::invokeMethod(
            this,
            [this, name, value, answer] {
                if (!session_) {
                    answer(QStringLiteral("no project is running"));
                    return;
                }
                // As the OPC UA server tells its clients: a value refused,
                // or kept without reaching the device that owns the tag
                // (its link is down), is answered with the write path's
                // text, so the label side never takes a lost write for done.
                const WriteResult result = session_->write_tag(name, value, WriteOrigin::LabelBridge);
                answer(result.ok() ? std::nullopt : std::optional<QString>(result.message));
            },
            Qt::QueuedConnection);
    };
    c.subscribe = [this](const QStringList& names) { emit label_tag_subscribe_requested(names); };
    c.project_name = [this] { return label_project_display_name(); };
    c.label_status = [this] { return label_print_status(); };
    c.assign_label = [this](const Value& payload) { emit label_project_assign_requested(payload); };
    return c;
}

void LabelPrintModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    host_ = &host;
    commands.bind(QStringLiteral("_act_label_print_setup"), [this](bool) { on_label_print_setup(); });
    commands.bind(QStringLiteral("_act_label_print_clear"), [this](bool) { on_label_print_clear(); });
    commands.bind(QStringLiteral("_act_launch_menkor"), [this](bool) { on_launch_designer(); });
}

void LabelPrintModule::tags_read_ahead(const List& tags)
{
    view_->set_tags(tags);
}

void LabelPrintModule::attach(ProjectSession& session, FeatureHost& host)
{
    host_ = &host;
    // A new session's watch starts when its project is shown; the old one's
    // ends with its session.
    stop_watch();
    session_ = &session;
    // The tags the label side asked for stay polled for the window's life.
    const QSet<QString> label_tags = view_->label_tags();
    session.connections().subscriptions().add_label_tags(QStringList(label_tags.cbegin(), label_tags.cend()));
    session.attach(std::make_unique<LabelTagViewPart>(session, view_, [this] {
        // Once the window has taken the new file name.
        QTimer::singleShot(0, this, [this] { sync_project_file(); });
    }));
    // The bridge serves from the window's start, in either edition: a label
    // designer started on its own finds it through the discovery file. The
    // window's first turn of its event loop starts its thread; the bind and
    // the file are that thread's, off the path to the window's first frame.
    if (bridge_factory_ && !bridge_start_queued_) {
        bridge_start_queued_ = true;
        QTimer::singleShot(0, this, [this] { start_tag_bridge(); });
    }
}

void LabelPrintModule::project_shown(ProjectSession& session, FeatureHost& host, const QString& base_dir)
{
    host_ = &host;
    session_ = &session;
    update_clear_command();
    start_watch(base_dir, /*silent=*/true);
    // The window names the project's file right after showing it.
    QTimer::singleShot(0, this, [this] { sync_project_file(); });
}

void LabelPrintModule::sync_project_file()
{
    if (!session_)
        return;
    {
        const std::lock_guard lock(mutex_);
        if (project_file_ == session_->file_path())
            return;
        project_file_ = session_->file_path();
    }
    // The discovery file names the project too.
    if (bridge_ && !bridge_->url().isEmpty())
        write_discovery_file();
}

void LabelPrintModule::write_discovery_file()
{
    // On the bridge's thread, in the order asked: a project's opening does
    // not wait for the disk.
    bridge_->post([this] { write_discovery_now(); });
}

void LabelPrintModule::write_discovery_now()
{
    // The project's name as it is when the file is written (the bridge's
    // thread reads it under the lock, as its /ping does).
    const QByteArray record = label::discovery_record(bridge_->url(), bridge_->token(),
                                                      QCoreApplication::applicationPid(), label_project_display_name());
    QString error;
    if (!label::write_discovery(label::discovery_path(), record, &error))
        log().warning("Could not write HMI tag bridge discovery file: %s", error);
}

label::LabelSetup LabelPrintModule::setup() const
{
    return session_ ? label::LabelSetup::from_document(session_->document()) : label::LabelSetup();
}

void LabelPrintModule::store(const label::LabelSetup& setup)
{
    setup.write_to(session_->document());
    const std::lock_guard lock(mutex_);
    status_setup_ = setup;
    project_file_ = session_->file_path();
}

void LabelPrintModule::update_clear_command()
{
    const label::LabelSetup s = setup();
    {
        const std::lock_guard lock(mutex_);
        status_setup_ = s;
        project_file_ = session_ ? session_->file_path() : std::nullopt;
    }
    if (host_)
        host_->host_set_command_enabled(QStringLiteral("_act_label_print_clear"), s.assigned());
}

void LabelPrintModule::start_watch(const QString& base_dir, bool silent)
{
    stop_watch();
    if (!session_)
        return;
    label::LabelSetup s = setup();
    label::StartOutcome outcome =
        label::start_watch(s, base_dir, silent, watch_factory_, label::watch_id(session_->file_path()), engine_);
    if (outcome.read_from_file) {
        // The in-project copy mirrors the file that was read.
        s.data = *outcome.read_from_file;
        store(s);
    }
    if (!outcome.subscribe.isEmpty())
        on_label_tag_subscribe(outcome.subscribe);
    const bool started = outcome.watch != nullptr;
    {
        const std::lock_guard lock(mutex_);
        watch_ = std::move(outcome.watch);
    }
    watch_refusal_ = outcome.refusal;
    shown_error_ = outcome.refusal.value_or(QString());
    if (started && !watch_refusal_)
        error_check_->start();
    if (outcome.warning && host_)
        host_->host_prompter().warning(host_->host_window(), QStringLiteral("Label Print"), *outcome.warning);
    // Also on a silent start: the project opens, and no box tells why
    // nothing will print.
    if (watch_refusal_ && host_)
        host_->host_show_status(refusal_status(), 0);
}

QString LabelPrintModule::refusal_status() const
{
    return QStringLiteral("Label print watch is not running: ") + watch_refusal_.value_or(QString());
}

void LabelPrintModule::check_watch_error()
{
    Value error;
    {
        const std::lock_guard lock(mutex_);
        if (!watch_)
            return;
        error = watch_->status().get(u"last_error");
    }
    const QString text = error.is_null() ? QString() : error.to_text();
    if (text == shown_error_)
        return;
    // A completed label clears it; the next failure is told again.
    shown_error_ = text;
    if (!text.isEmpty() && host_)
        host_->host_show_status(QStringLiteral("Label print: ") + text, WATCH_ERROR_STATUS_MS);
}

void LabelPrintModule::stop_watch()
{
    error_check_->stop();
    watch_refusal_.reset();
    shown_error_.clear();
    std::unique_ptr<label::LabelWatch> watch;
    {
        const std::lock_guard lock(mutex_);
        watch = std::move(watch_);
    }
    // The thread may be in a connect or a print that takes seconds: the
    // stopped watch waits in retired_ rather than holding up this thread.
    if (watch) {
        watch->stop();
        retired_.push_back(std::move(watch));
    }
    std::erase_if(retired_, [](const auto& w) { return w->wait_finished(std::chrono::milliseconds(0)); });
}

void LabelPrintModule::restart_watch()
{
    const std::optional<QString>& file = session_->file_path();
    start_watch(file && !file->isEmpty() ? QFileInfo(*file).absolutePath() : QString(), /*silent=*/false);
}

bool LabelPrintModule::watch_running() const
{
    const std::lock_guard lock(mutex_);
    return watch_ != nullptr && !watch_refusal_;
}

void LabelPrintModule::on_label_print_setup()
{
    if (!host_ || !session_)
        return;
    label::LabelSetup s = setup();
    const QString start_dir = s.path ? QFileInfo(*s.path).path() : QString();
    const QString path = host_->host_prompter().get_open_file_name(
        host_->host_window(), QStringLiteral("Choose Menkor project (.json)"), start_dir,
        QStringLiteral("Menkor projects (*.json)"));
    if (path.isEmpty())
        return;
    s.path = path;
    s.name = QFileInfo(path).completeBaseName();
    store(s);
    host_->host_mark_unsaved();
    restart_watch();
    host_->host_set_command_enabled(QStringLiteral("_act_label_print_clear"), true);
    QString state = QStringLiteral("running");
    if (watch_refusal_)
        state = QStringLiteral("not running: ") + *watch_refusal_;
    else if (!watch_running())
        state = QStringLiteral("not running \u2014 see the warning above");
    host_->host_prompter().information(host_->host_window(), QStringLiteral("Label Print Setup"),
                                       QStringLiteral("Label project set:\n") + path + QStringLiteral("\n\nWatch is ") +
                                           state + QStringLiteral(". Save the project to keep this."));
}

void LabelPrintModule::on_label_print_clear()
{
    if (!session_)
        return;
    store(label::LabelSetup());
    stop_watch();
    if (host_) {
        host_->host_mark_unsaved();
        host_->host_set_command_enabled(QStringLiteral("_act_label_print_clear"), false);
    }
}

void LabelPrintModule::on_label_project_assigned(const Value& payload)
{
    if (!session_)
        return;
    const Dict p = payload.is_dict() ? payload.as_dict() : Dict();
    if (p.empty()) {
        on_label_print_clear();
        log().info("Label print removed from the HMI project by the Menkor");
        return;
    }
    label::LabelSetup s;
    const Value project = p.get(u"project");
    if (project.is_dict())
        s.data = project.as_dict();
    const Value name = p.get(u"name");
    s.name = name.is_string() && !name.as_string().isEmpty() ? name.as_string() : QStringLiteral("Label");
    store(s);
    start_watch(QString(), /*silent=*/true);
    if (host_) {
        host_->host_set_command_enabled(QStringLiteral("_act_label_print_clear"), true);
        host_->host_mark_unsaved();
    }
    log().info("Label '%s' sent from the Menkor into the HMI project", s.name);
    if (host_) {
        // Stored, but not printing: the status line says why after all.
        QString text = QStringLiteral("Label '") + s.name +
                       QStringLiteral("' stored in this project \u2014 save the project to keep it.");
        if (watch_refusal_)
            text += QLatin1Char(' ') + refusal_status();
        host_->host_show_status(text, watch_refusal_ ? 0 : ASSIGNED_STATUS_MS);
    }
}

void LabelPrintModule::on_label_tag_subscribe(const QStringList& names)
{
    QSet<QString> known = view_->label_tags();
    QStringList fresh;
    for (const QString& n : names)
        if (!n.isEmpty() && !known.contains(n)) {
            known.insert(n);
            fresh << n;
        }
    if (fresh.isEmpty())
        return;
    view_->add_label_tags(fresh);
    if (!session_)
        return;
    for (const QString& n : std::as_const(fresh))
        if (const Value* cached = session_->tag_cache().find(n))
            view_->set_value(n, *cached);
    session_->router().triggers_changed();
    TagSubscriptions& subscriptions = session_->connections().subscriptions();
    subscriptions.add_label_tags(fresh);
    subscriptions.subscribe_tags(fresh, false);
}

label::LabelTagBridge* LabelPrintModule::make_tag_bridge()
{
    if (!bridge_ && bridge_factory_)
        bridge_ = (*bridge_factory_)(bridge_callables());
    if (bridge_ && session_) {
        const std::lock_guard lock(mutex_);
        project_file_ = session_->file_path();
    }
    return bridge_.get();
}

void LabelPrintModule::start_tag_bridge()
{
    label::LabelTagBridge* bridge = make_tag_bridge();
    if (!bridge) {
        log().warning("HMI tag bridge for the Menkor could not start");
        return;
    }
    bridge->start_in_background([this] { write_discovery_now(); });
}

QStringList LabelPrintModule::ensure_tag_bridge()
{
    label::LabelTagBridge* bridge = make_tag_bridge();
    if (!bridge || !bridge->start()) {
        log().warning("HMI tag bridge for the Menkor could not start");
        return {};
    }
    write_discovery_file();
    return {QStringLiteral("TORNELO_HMI_BRIDGE=") + bridge->url(),
            QStringLiteral("TORNELO_HMI_BRIDGE_TOKEN=") + bridge->token()};
}

void LabelPrintModule::on_launch_designer()
{
    QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
    environment << ensure_tag_bridge();
    const label::DesignerLaunch launch =
        label::designer_launch(launcher_.packaged, launcher_.exe_dir, launcher_.workspace_dir, launcher_.interpreter);
    if (!QFile::exists(launch.checked_path)) {
        if (host_)
            host_->host_prompter().warning(host_->host_window(), QStringLiteral("Menkor"), launch.missing_text);
        return;
    }
    QString error;
    if (!launcher_.start || !launcher_.start(launch, environment, &error)) {
        if (host_)
            host_->host_prompter().warning(host_->host_window(), QStringLiteral("Menkor"),
                                           QStringLiteral("Could not launch Menkor:\n") + error);
    }
}

Dict LabelPrintModule::label_print_status() const
{
    const std::lock_guard lock(mutex_);
    if (!watch_)
        return label::print_status(status_setup_, nullptr);
    const Dict status = watch_->status();
    return label::print_status(status_setup_, &status);
}

QString LabelPrintModule::label_project_display_name() const
{
    const std::lock_guard lock(mutex_);
    return label::display_name(project_file_);
}

TORNELO_REGISTER_FEATURE(LabelPrintModule)

}  // namespace hmi
