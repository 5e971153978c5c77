#include "runtime/project_session.h"

#include "runtime/alarm_banners.h"
#include "runtime/press_hold.h"

#include "comms/builtin_drivers.h"
#include "comms/kit/base_driver.h"
#include "comms/opcua/opcua_server.h"
#include "comms/sim/soft_plc_driver.h"
#include "core/error_log.h"
#include "core/pycompat.h"
#include "logic/engine/engine.h"
#include "runtime/soft_plc_scan.h"
#include "runtime/device_pseudo_tags.h"
#include "runtime/internal_tags.h"
#include "runtime/project_databases.h"
#include "runtime/session_connections.h"
#include "runtime/system_data_tags.h"
#include "runtime/system_tag_ticker.h"
#include "runtime/tag_inbox.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace hmi {

namespace {

// Whether `tag` names a file for a data service: a data log's or a recipe's
// Database File Tag, a report's file name tag.
bool names_a_file(const ProjectDocument& document, const QString& tag)
{
    const auto named = [&](QStringView list, QStringView key) {
        for (const Value& v : document.list(list)) {
            const Value t = v.is_dict() ? v.as_dict().get(key) : Value();
            if (t.is_string() && !tag.isEmpty() && py_strip(t.as_string()) == tag)
                return true;
        }
        return false;
    };
    return named(u"data_logging_configs", u"db_file_tag") || named(u"recipes", u"db_file_tag")
           || named(u"reports", u"name_tag");
}

// The exposed tags' values reach the server's nodes without waiting.
// What the OPC UA client is told of its write: the write path's verdict.
comms::OpcUaServerService::WriteVerdict opcua_verdict(const WriteResult& result)
{
    using Verdict = comms::OpcUaServerService::WriteVerdict;
    if (result.ok())
        return Verdict::Accepted;
    if (result.status == WriteStatus::NotSent)
        return Verdict::NotDelivered;
    switch (result.refusal) {
    case WriteRefusal::NotATag: return Verdict::UnknownTag;
    case WriteRefusal::NotValid: return Verdict::TypeMismatch;
    case WriteRefusal::OutOfRange: return Verdict::OutOfRange;
    case WriteRefusal::None: break;
    }
    return Verdict::NotWritable;
}

class OpcUaSink : public TagSink {
public:
    explicit OpcUaSink(comms::OpcUaServerService& server) : server_(server) {}
    void update_tag(const QString& tag, const Value& value) override { server_.update_tag(tag, value); }

private:
    comms::OpcUaServerService& server_;
};

}  // namespace

// Calls that cross from driver and server threads to the session (connection
// changes, OPC UA client writes; tag values go through the TagInbox). One
// lock guards it; the session closes it first thing in its destructor, so no
// post reaches a session that is going away (a post already queued is
// discarded with the session's pending events).
struct ProjectSession::Mailbox {
    std::mutex mutex;
    ProjectSession* target = nullptr;  // null once closed

    // Runs fn(session) on the session's thread, unless the session is gone.
    template <class Fn>
    void post(Fn fn)
    {
        std::lock_guard lock(mutex);
        if (target)
            QMetaObject::invokeMethod(
                target, [s = target, fn = std::move(fn)] { fn(*s); }, Qt::QueuedConnection);
    }

    void close()
    {
        std::lock_guard lock(mutex);
        target = nullptr;
    }
};

// What the session's own parts (the connections with their subscription set,
// and the soft PLC scan) use of it: each part sees only the small interfaces
// it is handed (its SessionAccess, the retention flush), and none of them
// includes the session or calls another part through it.
class ProjectSession::PartAccess final : public SessionConnections::SessionAccess,
                                         public TagSubscriptions::SessionAccess,
                                         public SoftPlcScan::SessionAccess,
                                         public RetentionFlush {
public:
    explicit PartAccess(ProjectSession& session) : s_(session) {}

    ProjectDocument& document() override { return s_.document(); }
    TagRouter& router() override { return s_.router(); }
    comms::DeviceIOManager& devices() override { return s_.devices(); }
    const std::shared_ptr<comms::BaseDriver>& main_driver() const override { return s_.main_driver(); }
    comms::ValueCallback main_subscriber(const QString& tag, const QString& address) const override
    {
        return s_.main_subscriber(tag, address);
    }
    comms::TagValueCallback tag_receiver(const QString& device_id) const override { return s_.tag_receiver(device_id); }
    comms::RoomGate room_gate(const QString& device_id) const override { return s_.room_gate(device_id); }
    void invalidate_canvas_indexes() override { s_.invalidate_canvas_indexes(); }

    bool run_mode() const override { return s_.run_mode(); }
    const std::shared_ptr<const Clock>& clock() const override { return s_.clock(); }
    std::function<void(std::function<void()>)> cross_thread_poster() const override
    {
        return s_.cross_thread_poster();
    }
    const std::shared_ptr<const comms::DriverRegistry>& drivers() const override { return s_.drivers(); }
    const TagValueCache& tag_cache() const override { return s_.tag_cache(); }
    DevicePseudoTags& device_tags() override { return s_.device_tags(); }
    ProjectDatabases& databases() override { return s_.databases(); }
    comms::OpcUaServerService& opcua_server() override { return s_.opcua_server(); }
    void start_device_io_watchdog() override
    {
        if (QTimer* watchdog = s_.device_io_watchdog_timer(); watchdog && !watchdog->isActive())
            watchdog->start(DEVICE_IO_WATCHDOG_MS);
    }
    void set_main_driver(std::shared_ptr<comms::BaseDriver> driver) override { s_.set_main_driver(std::move(driver)); }
    void drop_main_driver() override { s_.drop_main_driver(); }
    void watch_main_connection() override { s_.watch_main_connection(); }
    void tags_changed() override { s_.tags_changed(); }
    void tags_merged(const std::vector<qsizetype>& replaced) override { s_.tags_merged(replaced); }
    QString tag_data_type(const QString& tag) const override { return s_.tag_data_type(tag); }
    bool is_read_only_tag(const QString& tag) const override { return s_.is_read_only_tag(tag); }
    std::optional<QString> start_web_viewer(int port) override { return s_.start_web_viewer(port); }

    logic::LogicEngine& engine() override { return s_.engine(); }
    WriteResult write_tag(const QString& tag, const Value& value, WriteOrigin origin) override
    {
        return s_.write_tag(tag, value, origin);
    }
    ScanTimer* logic_timer() const override { return s_.logic_timer(); }
    bool power_action_halted() const override { return s_.power_action_halted(); }
    void set_power_action_halted(bool halted) override { s_.set_power_action_halted(halted); }
    void _flush_internal_retention() override { s_._flush_internal_retention(); }

private:
    ProjectSession& s_;
};

ProjectSession::ProjectSession(ProjectDocument document, ProjectSessionOptions options, QObject* parent)
    : QObject(parent),
      document_(std::move(document)),
      file_path_(std::move(options.file_path)),
      thread_stop_wait_(options.thread_stop_wait),
      databases_(std::make_unique<ProjectDatabases>()),
      mailbox_(std::make_shared<Mailbox>()),
      access_(std::make_unique<PartAccess>(*this)),
      ticks_(std::make_shared<TickRegistry>())
{
    qRegisterMetaType<hmi::TagUpdates>();
    qRegisterMetaType<hmi::Value>();

    clock_ = options.clock ? options.clock : Clock::steady();
    registry_ = options.drivers ? std::move(options.drivers) : comms::builtin_driver_registry();
    devices_ = std::make_shared<comms::DeviceIOManager>(registry_, options.clock);
    // Known, not connected. A member that is no list cannot be configured.
    const Value modules = document_.get(u"device_io_modules");
    if (!modules.is_list())
        throw ProjectFileError(QStringLiteral("Invalid project file: 'device_io_modules' is not a list"));
    try {
        devices_->configure(modules.as_list());
    } catch (const std::invalid_argument& e) {
        throw ProjectFileError(QStringLiteral("Invalid project file: ") + QString::fromUtf8(e.what()));
    }

    mailbox_->target = this;
    // An OPC UA client's write only crosses to the session's thread here; the
    // client's answer waits for the write path's verdict.
    std::weak_ptr<Mailbox> box = mailbox_;
    opcua_server_ = std::make_unique<comms::OpcUaServerService>(
        [box](const QString& tag, const Value& value, const comms::OpcUaServerService::WriteReply& reply) {
            auto m = box.lock();
            if (!m)
                return reply(comms::OpcUaServerService::WriteVerdict::Failed);
            m->post([tag, value, reply](ProjectSession& s) { reply(opcua_verdict(s.apply_opcua_write(tag, value))); });
        });
    engine_ = std::make_unique<logic::LogicEngine>();
    soft_plc_ = std::make_unique<SoftPlcScan>(*access_, *access_, options.clock);
    ledger_ = std::make_shared<UsageLedger>(options.ledger_files);
    ledger_->set_project(file_path_);
    databases_->set_project_file(file_path_);

    // Tag routing: values from the drivers' threads arrive in batches.
    inbox_ = new TagInbox(
        [this](const TagInbox::Item& item) {
            if (item.soft_plc)
                router_->receive_soft_plc(item.tag, item.address);
            else
                router_->receive(item.tag, item.value);
            if (collect_batch_)
                received_batch_.append(TagUpdate{item.tag, tag_cache_.value(item.tag)});
        },
        this);
    inbox_->set_delivery([this] { deliver_pending_values(); });
    router_ = std::make_unique<TagRouter>(devices_.get(), &tag_cache_);
    device_tags_ = std::make_unique<DevicePseudoTags>(*router_, devices_.get());
    router_->set_device_pseudo_tags(device_tags_.get());
    router_->set_hooks(TagRouter::Hooks{
        [this](const QString& tag) { engine_->invalidate_output_tag(tag); },
        [this](const Value& v) { emit shutdown_tag_written(v); },
        [this](std::int64_t id) { emit screen_requested(id); },
    });
    router_->set_screen_nav_tag(document_.screen_nav_tag());
    router_->set_opcua_exposed(opcua_exposed_tags(document_.opcua_server_config()));
    opcua_sink_ = std::make_unique<OpcUaSink>(*opcua_server_);
    router_->set_sink(SinkRole::OpcUa, opcua_sink_.get());
    if (options.tag_routes && options.tag_routes->tags().same_object(document_.tags()))
        router_->set_routes(std::move(*options.tag_routes), std::move(options.tag_cache_links));
    else
        tags_changed();
    devices_changed();
    SessionConnections::Options connection_options;
    connection_options.main_driver_maker = std::move(options.main_driver_maker);
    connection_options.initial_read_deadline = options.initial_read_deadline;
    connection_options.worker_stop_wait = thread_stop_wait_;
    connections_ =
        std::make_unique<SessionConnections>(*access_, *access_, *access_, devices_, std::move(connection_options));
    connect(connections_.get(), &SessionConnections::handshake_tags_due, this, [this](bool main_driver) {
        tell_parts("handshake_tags_due", [&](SessionPart& p) { p.handshake_tags_due(*this, main_driver); });
    });
    // The soft PLC's inputs and outputs are polled whichever screen is
    // shown: a routine reads its devices even when no widget shows them.
    connections_->subscriptions().set_source(SubscriptionSource::SoftPlcBindings,
                                             [this] { return engine_->bound_tags(); });
    // The first scan and STARTUP wait for the connections of the Run.
    SoftPlcScan::Hooks scan_hooks;
    // The scan asks the connections themselves, not the session.
    SessionConnections* const gate = connections_.get();
    scan_hooks.devices_connecting = [gate] { return gate->devices_connecting(); };
    scan_hooks.initial_read_running = [gate] { return gate->initial_read_running(); };
    scan_hooks.sim_devices = [gate] { return gate->sim_devices(); };
    soft_plc_->set_hooks(std::move(scan_hooks));

    // Retention of internal tags: a burst of writes is saved once.
    internal_flush_timer_ = new_timer("_internal_flush_timer", INTERNAL_RETENTION_FLUSH_MS, /*single_shot=*/true);
    connect(internal_flush_timer_, &QTimer::timeout, this, &ProjectSession::_flush_internal_retention);
    internal_tags_ =
        std::make_unique<InternalTagRetention>(*router_,
                                               databases_->retention_store(QStringLiteral("Internal tag retention save failed")),
                                               internal_flush_timer_);
    internal_tags_->set_db_path(databases_->path_for(INTERNAL_RETAIN_SUFFIX));
    router_->set_internal_retention(internal_tags_.get());
    system_tags_ = std::make_unique<SystemTagTicker>(
        *router_, *device_tags_,
        SystemTagTicker::Sources{{}, {}, [this] { return run_mode_; },
                                 [this] {
                                     return document_.logic_engine_enabled() ? engine_->last_scan_ms() : 0.0;
                                 }});
    // SQL cell and row jobs.
    sql_cell_timer_ = new_timer("_sql_cell_timer", SQL_CELL_POLL_MS);
    connect(sql_cell_timer_, &QTimer::timeout, this, &ProjectSession::_poll_sql_cell_jobs);
    // Background sampling: the trend timer also drives the twin update, after
    // the trend sampling.
    xy_chart_timer_ = new_timer("_xy_chart_timer");
    connect(xy_chart_timer_, &QTimer::timeout, this, &ProjectSession::_on_xy_chart_tick);
    trend_timer_ = new_timer("_trend_timer");
    connect(trend_timer_, &QTimer::timeout, this, &ProjectSession::_on_trend_tick);
    connect(trend_timer_, &QTimer::timeout, this, &ProjectSession::_on_twin_tick);
    // Logic scan.
    logic_timer_ = new ScanTimer(this);
    logic_timer_->setObjectName(QStringLiteral("_logic_timer"));
    connect(logic_timer_, &ScanTimer::timeout, this, &ProjectSession::_on_logic_tick);
    // System data: the one timer that runs from construction on, in both modes.
    system_data_timer_ = new_timer("_system_data_timer");
    connect(system_data_timer_, &QTimer::timeout, this, &ProjectSession::_on_system_data_tick);
    system_data_timer_->start(SYSTEM_DATA_TICK_MS);
    // Devices.
    device_io_watchdog_timer_ = new_timer("_device_io_watchdog_timer");
    connect(device_io_watchdog_timer_, &QTimer::timeout, this, &ProjectSession::_on_device_io_watchdog_tick);
    // How long a momentary press holds: the session's own service for the
    // widgets of every canvas of this project.
    attach(std::make_unique<PressHold>(*this));
    // Every alarm banner of the project is evaluated and logged here in Run
    // mode, whichever screen is shown.
    attach(std::make_unique<AlarmBanners>(*this));
}

ProjectSession::~ProjectSession()
{
    // Nothing from another thread reaches the session from here on.
    mailbox_->close();
    inbox_->close();
    const auto logged = [](const char* step, auto&& fn) {
        try {
            fn();
        } catch (...) {
            get_logger(u"session").critical("Closing the project: %s failed:\n%s", step,
                                            describe_current_exception());
        }
    };
    // The parts hear the close while the timers still run, when the window
    // did not tell them before.
    logged("closing the project", [this] { close_project(); });
    for (QTimer* t : findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        t->stop();
    logic_timer_->stop();
    // Pending retained values still belong to this project.
    logged("retention flush", [this] { _flush_internal_retention(); });
    while (!parts_.empty()) {
        std::unique_ptr<SessionPart> part = std::move(parts_.back().second);
        parts_.pop_back();
        logged("detaching a feature", [&] { part->detach(*this); });
    }
    logged("servers", [this] { stop_servers(); });
    logged("drivers", [this] { stop_drivers(); });
    // Waits (bounded) for connects and reads still talking to a device.
    logged("connection workers", [this] { connections_.reset(); });
    // What the flushes above queued lands before the files close.
    logged("project databases", [this] { databases_->close_all(); });
}

QTimer* ProjectSession::new_timer(const char* name, int interval_ms, bool single_shot)
{
    auto* t = new QTimer(this);
    t->setObjectName(QLatin1StringView(name));
    if (interval_ms > 0)
        t->setInterval(interval_ms);
    t->setSingleShot(single_shot);
    return t;
}

std::optional<QString> ProjectSession::run_mode_refusal() const
{
    if (!document_.security_readable())
        return QStringLiteral("Run mode cannot start: the project's user security settings (\"security\") cannot "
                              "be read, so login cannot be checked. Fix them in the project file, then try again.");
    return std::nullopt;
}

void ProjectSession::set_file_path(const std::optional<QString>& path)
{
    file_path_ = path;
    ledger_->set_project(path);
    databases_->set_project_file(path);
    internal_tags_->set_db_path(databases_->path_for(INTERNAL_RETAIN_SUFFIX));
}

// ---------------------------------------------------------------------------
// Parts

void ProjectSession::attach_part(std::type_index type, std::unique_ptr<SessionPart> part)
{
    if (find_part(type))
        throw std::logic_error("a session part of this type is attached already");
    parts_.emplace_back(type, std::move(part));
}

SessionPart* ProjectSession::find_part(std::type_index type) const
{
    for (const auto& [t, p] : parts_) {
        if (t == type)
            return p.get();
    }
    return nullptr;
}

void ProjectSession::tell_parts(const char* what, const std::function<void(SessionPart&)>& hook, bool last_first)
{
    // Over the parts attached now: a hook may attach another.
    std::vector<SessionPart*> parts;
    for (const auto& [type, part] : parts_)
        parts.push_back(part.get());
    if (last_first)
        std::reverse(parts.begin(), parts.end());
    for (SessionPart* part : parts) {
        try {
            hook(*part);
        } catch (...) {
            get_logger(u"session").error("A feature's %s failed:\n%s", what, describe_current_exception());
        }
    }
}

void ProjectSession::project_saved(const QString& path)
{
    tell_parts("project_saved", [&](SessionPart& p) { p.project_saved(*this, path); });
}

void ProjectSession::close_project()
{
    if (std::exchange(project_closed_, true))
        return;
    if (std::exchange(run_starting_heard_, false)) {
        run_started_owed_ = false;
        tell_parts("run_stopping", [this](SessionPart& p) { p.run_stopping(*this); });
    }
    tell_parts("project_closing", [this](SessionPart& p) { p.project_closing(*this); }, /*last_first=*/true);
}

// ---------------------------------------------------------------------------
// Shared ticks

struct ProjectSession::TickRegistry {
    struct Entry {
        std::uint64_t id;
        SessionTick tick;
        std::function<bool()> run;
    };
    std::vector<Entry> entries;
    std::uint64_t next_id = 1;

    static void remove(void* list, std::uint64_t id)
    {
        std::erase_if(static_cast<TickRegistry*>(list)->entries, [id](const Entry& e) { return e.id == id; });
    }
};

TickSubscription ProjectSession::subscribe_tick(SessionTick tick, std::function<void()> handler)
{
    if (tick == SessionTick::JobPoll)
        throw std::logic_error("the job poll takes handlers that report pending jobs (subscribe_job_poll)");
    const std::uint64_t id = ticks_->next_id++;
    ticks_->entries.push_back({id, tick, [handler = std::move(handler)] {
                                   handler();
                                   return false;
                               }});
    return TickSubscription(ticks_, id, &TickRegistry::remove);
}

TickSubscription ProjectSession::subscribe_job_poll(std::function<bool()> poll)
{
    const std::uint64_t id = ticks_->next_id++;
    ticks_->entries.push_back({id, SessionTick::JobPoll, std::move(poll)});
    return TickSubscription(ticks_, id, &TickRegistry::remove);
}

void ProjectSession::wake_job_poll()
{
    if (!sql_cell_timer_->isActive())
        sql_cell_timer_->start();
}

void ProjectSession::run_ticks(SessionTick tick)
{
    // The handlers subscribed now, each copied before it runs: a handler
    // may end its own or another's subscription.
    std::vector<std::uint64_t> ids;
    for (const TickRegistry::Entry& e : ticks_->entries) {
        if (e.tick == tick)
            ids.push_back(e.id);
    }
    bool pending = false;
    for (const std::uint64_t id : ids) {
        const auto it = std::find_if(ticks_->entries.begin(), ticks_->entries.end(),
                                     [id](const TickRegistry::Entry& e) { return e.id == id; });
        if (it == ticks_->entries.end())
            continue;
        const std::function<bool()> run = it->run;
        try {
            pending = run() || pending;
        } catch (...) {
            get_logger(u"session").error("A session tick's handler failed:\n%s", describe_current_exception());
        }
    }
    if (tick == SessionTick::JobPoll && !pending)
        sql_cell_timer_->stop();
}

// ---------------------------------------------------------------------------
// Receive path

comms::TagValueCallback ProjectSession::tag_receiver(const QString& device_id) const
{
    // The callback keeps the inbox's queue, never the session: a poll thread
    // that outlives the session drops its values there.
    return inbox_->device_callback(device_id);
}

comms::RoomGate ProjectSession::room_gate(const QString& device_id) const
{
    return inbox_->room_gate(device_id);
}

void ProjectSession::deliver_pending_values()
{
    // The batch is built only for listeners: the hot path stays a copy-free
    // walk from the queue into the router.
    collect_batch_ = isSignalConnected(QMetaMethod::fromSignal(&ProjectSession::tag_values_received));
    inbox_->drain_slice();
    collect_batch_ = false;
    if (!received_batch_.isEmpty())
        emit tag_values_received(std::exchange(received_batch_, {}));
}

// ---------------------------------------------------------------------------
// Tag routing

void ProjectSession::tags_changed()
{
    router_->set_tags(document_.tags());
    // A tag whose type changed holds values of another shape.
    if (connections_)
        connections_->subscriptions().tags_changed();
    tell_parts("tags_changed", [this](SessionPart& p) { p.tags_changed(*this); });
}

void ProjectSession::tags_merged(const std::vector<qsizetype>& replaced)
{
    router_->update_tags(document_.tags(), replaced);
    // A tag whose type changed holds values of another shape.
    if (connections_)
        connections_->subscriptions().tags_changed();
    tell_parts("tags_changed", [this](SessionPart& p) { p.tags_changed(*this); });
}

void ProjectSession::devices_changed()
{
    device_tags_->set_devices(document_.device_io_modules());
    // The poll gates watch tags of the device list.
    router_->triggers_changed();
}

WriteResult ProjectSession::write_tag(const QString& tag, const Value& value, WriteOrigin origin)
{
    // A tag whose value names a file takes a network writer's value only
    // where the project exposes it for writing: in the OPC UA server's list.
    if (is_network_origin(origin) && names_a_file(document_, tag)) {
        const TagValueCache::Entry* e = tag_cache_.find_entry(tag);
        if (origin != WriteOrigin::OpcUa || !e || !e->exposed) {
            const QString why = QStringLiteral("Write to '%1' refused: its value names a file, and the project does "
                                               "not expose it for writing to %2.")
                                    .arg(tag, origin_text(origin));
            if (!refused_file_writes_.contains(tag) && get_logger(u"tags").warning(LogSubject(tag), "%s", why))
                refused_file_writes_.insert(tag);
            return WriteResult{WriteStatus::Refused, why};
        }
    }
    return router_->write(tag, value, origin);
}

WriteResult ProjectSession::apply_opcua_write(const QString& tag, const Value& value)
{
    // An accepted value reaches the node through the OPC UA sink before the
    // client is answered; a refused one changes nothing.
    const WriteResult result = write_tag(tag, value, WriteOrigin::OpcUa);
    emit opcua_write_received(tag, value);
    return result;
}

QString ProjectSession::tag_data_type(const QString& tag) const
{
    const TagValueCache::Entry* e = tag_cache_.find_entry(tag);
    return e && e->route ? e->route->data_type : QString();
}

bool ProjectSession::is_read_only_tag(const QString& tag) const
{
    return is_system_tag(tag) || device_tags_->is_pseudo_tag(tag);
}

void ProjectSession::set_opcua_server_config(const Dict& config)
{
    document_.set(QStringLiteral("opcua_server"), Value(config));
    router_->set_opcua_exposed(opcua_exposed_tags(config));
    opcua_server_->stop();
    connections_->start_opcua_server_if_enabled();
}

List ProjectSession::browsable_tags() const
{
    List out;
    for (const Value& t : document_.tags())
        out.append(t);
    for (const Value& t : system_tag_records())
        out.append(t);
    for (const Value& t : device_tags_->device_connection_tags())
        out.append(t);
    return out;
}

void ProjectSession::_push_system_tags()
{
    system_tags_->push_system_tags(operator_session_.user(), operator_session_.group());
}

void ProjectSession::_push_cached_tag_values(TagSink& canvas, const QSet<QString>& tags) const
{
    router_->push_cached_values(canvas, tags);
}

// ---------------------------------------------------------------------------
// Connections

void ProjectSession::set_main_driver(std::shared_ptr<comms::BaseDriver> driver)
{
    if (driver_ && driver_ != driver)
        drop_main_driver();
    driver_ = std::move(driver);
    ++driver_generation_;
    router_->set_main_driver(driver_);
}

void ProjectSession::watch_main_connection()
{
    if (!driver_)
        return;
    std::weak_ptr<Mailbox> box = mailbox_;
    // The driver's identity is the generation it was given, never its address
    // (a new driver may reuse the memory of the old one).
    const std::uint64_t generation = driver_generation_;
    driver_->set_connection_status_callback([box, generation](bool connected) {
        if (auto m = box.lock()) {
            m->post([generation, connected](ProjectSession& s) {
                if (s.driver_ && s.driver_generation_ == generation)
                    emit s.main_connection_changed(connected);
            });
        }
    });
}

bool ProjectSession::main_connecting() const
{
    return connections_->main_connecting();
}

bool ProjectSession::main_polling_held() const
{
    return connections_->main_initial_read_pending();
}

comms::ValueCallback ProjectSession::main_subscriber(const QString& tag, const QString& address) const
{
    // The soft PLC's notices carry no value: the receive path reads its store
    // when the notice arrives, so a late notice never restores an old value.
    if (dynamic_cast<comms::SoftPlcDriver*>(driver_.get()))
        return inbox_->soft_plc_callback(tag, address);
    return inbox_->value_callback(tag);
}

void ProjectSession::subscribe_main(const comms::TagAddresses& addresses_by_tag, int interval_ms)
{
    connections_->subscriptions().subscribe_main(addresses_by_tag, interval_ms);
}

const QSet<QString>& ProjectSession::subscribed_tags() const noexcept
{
    return connections_->subscriptions().subscribed();
}

void ProjectSession::disconnect_main()
{
    connections_->disconnect_main();
}

void ProjectSession::drop_main_driver()
{
    // Dropped first: nothing of the old connection is used while it closes.
    router_->set_main_driver(nullptr);
    ++driver_generation_;
    if (const std::shared_ptr<comms::BaseDriver> driver = std::exchange(driver_, nullptr)) {
        driver->set_connection_status_callback({});
        driver->stop_polling();
        driver->disconnect();
    }
    stop_servers();
}

std::function<void(std::function<void()>)> ProjectSession::cross_thread_poster() const
{
    return [box = mailbox_](std::function<void()> fn) { box->post([fn = std::move(fn)](ProjectSession&) { fn(); }); };
}

void ProjectSession::stop_drivers()
{
    std::vector<std::shared_ptr<comms::BaseDriver>> drivers;
    if (driver_)
        drivers.push_back(driver_);
    disconnect_main();
    if (devices_) {
        for (const Value& m : document_.device_io_modules()) {
            if (!m.is_dict())
                continue;
            if (const Value* id = m.as_dict().find(u"device_id")) {
                if (auto d = devices_->driver(id->to_text()))
                    drivers.push_back(std::move(d));
            }
        }
        // For good: a connect or read still running on a worker is stopped,
        // and no pass connects a device again.
        devices_->close();
    }
    wait_for_threads(drivers);
}

void ProjectSession::wait_for_threads(const std::vector<std::shared_ptr<comms::BaseDriver>>& drivers)
{
    // A poll thread may finish the cycle it is in after its run was stopped;
    // the project is closed only once none is left.
    const auto deadline = std::chrono::steady_clock::now() + thread_stop_wait_;
    for (const auto& d : drivers) {
        while (d->poll_thread_alive()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                get_logger(u"session").warning("Closing the project: the poll thread of %s did not end",
                                               d->class_name());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// ---------------------------------------------------------------------------
// Servers

void ProjectSession::stop_servers()
{
    if (opcua_server_)
        opcua_server_->stop();
    for (const auto& [type, part] : parts_)
        part->stop_servers();
}

std::optional<QString> ProjectSession::start_web_viewer(int port)
{
    for (const auto& entry : parts_)
        if (std::optional<QString> outcome = entry.second->start_web_viewer(*this, port))
            return outcome;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Soft PLC and the run-time ticks (the other ticks are not built yet).

LiveLogicFeed& ProjectSession::live_logic() noexcept
{
    return soft_plc_->live_logic();
}

void ProjectSession::halt_logic_for_power_action()
{
    power_action_halted_ = true;
    logic_timer_->stop();
}

void ProjectSession::_on_logic_tick()
{
    // The parts hear that the Run's connections are settled right before
    // STARTUP and the first scan, which wait for the same thing.
    if (run_started_owed_ && !power_action_halted_ && !soft_plc_->startup_gate_holds()) {
        run_started_owed_ = false;
        tell_parts("run_started", [this](SessionPart& p) { p.run_started(*this); });
    }
    try {
        soft_plc_->tick();
    } catch (...) {
        get_logger(u"logic").error("Logic scan failed:\n%s", describe_current_exception());
    }
}

void ProjectSession::_run_logic_shutdown_routine()
{
    soft_plc_->run_shutdown_once();
}
void ProjectSession::_flush_soft_plc_retention()
{
    connections_->flush_soft_plc_retention();
}
void ProjectSession::_flush_internal_retention()
{
    internal_tags_->flush();
}

void ProjectSession::_on_system_data_tick()
{
    try {
        system_tags_->tick();
    } catch (...) {
        get_logger(u"tags").error("System data tick failed:\n%s", describe_current_exception());
    }
}

void ProjectSession::_on_device_io_watchdog_tick()
{
    try {
        connections_->watchdog_tick();
    } catch (...) {
        get_logger(u"comms").error("Reconnect watchdog tick failed:\n%s", describe_current_exception());
    }
}
void ProjectSession::_on_xy_chart_tick()
{
    run_ticks(SessionTick::XyChartSampling);
}
void ProjectSession::_on_trend_tick()
{
    run_ticks(SessionTick::TrendSampling);
}
void ProjectSession::_on_twin_tick()
{
    run_ticks(SessionTick::TwinUpdate);
}
void ProjectSession::_poll_sql_cell_jobs()
{
    run_ticks(SessionTick::JobPoll);
}

}  // namespace hmi
