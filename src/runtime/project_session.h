// ProjectSession: everything that belongs to one open project at run time,
// without a display.
//
// A session is created for a project (a loaded file or a blank project) and
// destroyed when that project closes: its destructor is the teardown. It owns
//
//   - the project document (the one copy; the window and its editors edit its
//     records in place),
//   - the tag value cache and the receive path that fills it,
//   - the main PLC driver and the Data Exchange device manager,
//   - the soft-PLC engine and its scan timer,
//   - the servers (the OPC UA server here; other services, such as the web
//     viewer, are attached as parts by their features),
//   - the operator session and the AI usage ledger of the project,
//   - the timers that belong to run time.
//
// The window holds one session and its views of it; it never keeps a copy
// of what the session owns. Features keep their run-time state in a part
// attached to the session (attach), so it goes with the project.
//
// Threads. The session is a QObject of the thread that created it (the GUI
// thread in both executables; the test's main thread under QCoreApplication)
// and every member function runs there, except tag_receiver()'s callback,
// which any thread may call. Drivers report on their poll threads; the
// session takes their values in batches onto its own thread, into the tag
// cache, then emits tag_values_received. Connection changes and OPC UA
// client writes cross the same way (queued), so every signal of the session
// is emitted on its thread.
//
// Teardown order (the destructor): the attached parts hear the close
// (close_project, unless the window called it already); the run-time timers
// stop; the parts are detached, last attached first; the servers stop; the
// main driver and every Data Exchange device are disconnected, and the
// destructor waits (bounded) for their poll threads to end; then the
// connection workers are joined; nothing reaches the session from a driver
// afterwards, and no thread of the session is left using one; last, the
// project-side databases close once their queued writes have landed
// (bounded).
#pragma once

#include "comms/device_io_manager.h"
#include "core/clock.h"
#include "core/subscription.h"
#include "core/value.h"
#include "project/project_document.h"
#include "runtime/ai_usage_ledger.h"
#include "runtime/operator_session.h"
#include "runtime/scan_timer.h"
#include "runtime/tag_router.h"
#include "runtime/tag_value_cache.h"
#include "runtime/widget_walk.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

class QTimer;

namespace hmi {

namespace comms {
class BaseDriver;
class OpcUaServerService;
}  // namespace comms
namespace logic {
class LogicEngine;
}

class DevicePseudoTags;
class InternalTagRetention;
class LiveLogicFeed;
class ProjectDatabases;
class ProjectSession;
class SessionConnections;
class SoftPlcScan;
class SystemTagTicker;
class TagInbox;

// Timer periods of run time.
inline constexpr int SYSTEM_DATA_TICK_MS = 50;
inline constexpr int XY_CHART_TICK_MS = 100;  // X-Y chart and trend sampling
inline constexpr int DEVICE_IO_WATCHDOG_MS = 3000;
inline constexpr int INTERNAL_RETENTION_FLUSH_MS = 1500;
inline constexpr int SQL_CELL_POLL_MS = 50;

// A feature's run-time part of one session: the state and services the
// feature keeps while the project is open. The session owns its parts and
// detaches them in its destructor, last attached first, before the drivers
// and servers go; a part that needs them may still use them in detach().
//
// The session tells every part, in attach order (closing: last attached
// first), what happens to the project; a part's failure is logged and the
// next part still hears it:
//   - run_starting: Run mode is being entered, before any connection is
//     made and before the soft PLC loads (the Initial Values and the
//     retained internal tags are in the cache): where data logs and recipe
//     databases open;
//   - run_started: the connections of this Run were made and their initial
//     reads ended (or the STARTUP wait ran out), right before STARTUP and the
//     first scan. A Run left earlier, or stopped by a power action, never
//     hears it;
//   - run_stopping: Run mode is being left, after the SHUTDOWN routine ran
//     and before what it wrote is flushed, while the connections and servers
//     still run. Heard exactly once after every run_starting, whichever way
//     the Run ends (leaving Run mode, the project or window closing);
//   - tags_changed: the project's tag list changed (edited or replaced);
//   - project_saved: the project was written to `path` (which may be a new
//     file: a Save As);
//   - handshake_tags_due: the main connection or the Data Exchange devices
//     came up; the data services put their PLC handshake tags into a known
//     state;
//   - project_closing: the project is closing (another one replaces it, or
//     the window closes), while its timers, servers and drivers still run;
//     detach follows when the session goes.
class SessionPart {
public:
    virtual ~SessionPart() = default;
    virtual void run_starting(ProjectSession& session) { (void)session; }
    virtual void run_started(ProjectSession& session) { (void)session; }
    virtual void run_stopping(ProjectSession& session) { (void)session; }
    virtual void tags_changed(ProjectSession& session) { (void)session; }
    virtual void project_saved(ProjectSession& session, const QString& path)
    {
        (void)session;
        (void)path;
    }
    virtual void project_closing(ProjectSession& session) { (void)session; }
    // A connection came up: the main PLC's (`main_driver`, after its initial
    // read) or the Data Exchange devices'. The data services load their
    // Database File Tags and clear their acknowledge and error tags, in
    // attach order.
    virtual void handshake_tags_due(ProjectSession& session, bool main_driver)
    {
        (void)session;
        (void)main_driver;
    }
    // Stops the servers the part runs, if any (ProjectSession::stop_servers).
    virtual void stop_servers() {}
    // The main connection came up and the project's web viewer is enabled
    // (start_web_viewer): the part that runs the viewer starts it on `port`
    // and answers why it failed, or an empty text when it runs. nullopt:
    // the part runs no web viewer.
    virtual std::optional<QString> start_web_viewer(ProjectSession& session, int port)
    {
        (void)session;
        (void)port;
        return std::nullopt;
    }
    virtual void detach(ProjectSession& session) { (void)session; }
};

// The timers that several features share; the session owns each one.
//   - XyChartSampling, TrendSampling, TwinUpdate: the background sampling,
//     every XY_CHART_TICK_MS while Run mode lasts (started on entering,
//     stopped on leaving). XyChartSampling has a timer of its own; the
//     other two share one, and every TrendSampling handler runs before the
//     TwinUpdate ones of the same tick.
//   - JobPoll: the poll of finished background jobs, every SQL_CELL_POLL_MS
//     in either mode while a job is pending: a subscriber that queues a job
//     calls wake_job_poll(), and the poll stops once no handler reports a
//     job still pending.
// Within a tick, handlers run in subscription order; a handler that throws
// is logged and the others still run.
enum class SessionTick { XyChartSampling, TrendSampling, TwinUpdate, JobPoll };

// A handler's place on a session tick: the handler runs until this is
// destroyed (or reset), or the session goes. Move-only.
using TickSubscription = Subscription;

struct ProjectSessionOptions {
    // The clock of the device manager and its drivers; null: the steady clock.
    std::shared_ptr<const Clock> clock;
    // The protocols the session's devices may name, with their drivers;
    // null: the built-in ones.
    std::shared_ptr<const comms::DriverRegistry> drivers;
    // The project file, none for a project that was never saved.
    std::optional<QString> file_path;
    // How long the destructor waits for each driver's poll thread to end.
    std::chrono::milliseconds thread_stop_wait{5000};
    // Builds the main PLC's driver for a driver type; empty: the registry's.
    std::function<std::shared_ptr<comms::BaseDriver>(const QString& driver_type)> main_driver_maker{};
    // How long an initial read may take before it counts as failed.
    std::chrono::milliseconds initial_read_deadline{35000};
    // The routes of the document's own tag list, compiled beforehand (on
    // the thread that read the file); used only when they were compiled
    // from that very list, else the session compiles its own.
    std::optional<TagRoutes> tag_routes{};
    // The tag cache's entries linked to those routes there (link_tag_cache).
    TagCacheLinks tag_cache_links{};
    // The project files' AI cost runs the session's ledger shares with the
    // application's other ledgers; null: its own.
    std::shared_ptr<UsageLedgerFiles> ledger_files{};
};

class ProjectSession : public QObject {
    Q_OBJECT

public:
    // Takes the document and configures the Data Exchange devices from it
    // (known, not connected). Throws std::runtime_error, with a message ready
    // to show, when the document cannot be opened as a session (a device
    // entry that is not a record or lacks device_id); nothing is started then.
    explicit ProjectSession(ProjectDocument document, ProjectSessionOptions options = {},
                            QObject* parent = nullptr);
    ~ProjectSession() override;
    ProjectSession(const ProjectSession&) = delete;
    ProjectSession& operator=(const ProjectSession&) = delete;

    // ------------------------------------------------------------ project
    ProjectDocument& document() noexcept { return document_; }
    const ProjectDocument& document() const noexcept { return document_; }
    // The project widget walk over this document (see runtime/widget_walk.h);
    // begin_run_mode() discards its cache before the parts hear run_starting.
    WidgetWalk& widget_walk() noexcept { return widget_walk_; }

    // The project file; setting it also points the AI usage ledger at it.
    const std::optional<QString>& file_path() const noexcept { return file_path_; }
    void set_file_path(const std::optional<QString>& path);

    UsageLedger& usage_ledger() noexcept { return *ledger_; }
    // The ledger for an AI worker, which may outlive the session and still
    // records into this project.
    std::shared_ptr<UsageLedger> shared_usage_ledger() const { return ledger_; }
    // The project-side databases the session opened (runtime/project_databases.h);
    // closed, after their queued writes, when the session ends.
    ProjectDatabases& databases() noexcept { return *databases_; }
    // Why Run mode may not start for this project (ready to show), or none.
    // A project whose security settings cannot be read never runs as if
    // login were off.
    std::optional<QString> run_mode_refusal() const;
    OperatorSession& operator_session() noexcept { return operator_session_; }

    // ------------------------------------------------------------ parts
    // Takes a feature's part; returns it. One part per type.
    template <class Part>
    Part& attach(std::unique_ptr<Part> part)
    {
        Part& ref = *part;
        attach_part(std::type_index(typeid(Part)), std::move(part));
        return ref;
    }
    // The attached part of this type, or null.
    template <class Part>
    Part* part() const
    {
        return static_cast<Part*>(find_part(std::type_index(typeid(Part))));
    }
    // The attached part of exactly this type, or null.
    SessionPart* find_part(std::type_index type) const;
    // The project was written to `path`: every part hears project_saved.
    void project_saved(const QString& path);
    // The project closes: a Run that is still on ends for the parts
    // (run_stopping), then every part hears project_closing, last attached
    // first. Once per session; the destructor calls it when nobody did.
    void close_project();

    // ------------------------------------------------------------ shared ticks
    // Runs `handler` on every tick of `tick` (see SessionTick). For JobPoll
    // use subscribe_job_poll.
    TickSubscription subscribe_tick(SessionTick tick, std::function<void()> handler);
    // Runs `poll` on every job poll; it returns whether its jobs are still
    // pending.
    TickSubscription subscribe_job_poll(std::function<bool()> poll);
    // A subscriber queued a job: the poll runs until no job is pending.
    void wake_job_poll();

    // ------------------------------------------------------------ tag values
    // The last value of every tag. Filled by the receive path; the routing
    // components also store internal and written values here.
    TagValueCache& tag_cache() noexcept { return tag_cache_; }
    const TagValueCache& tag_cache() const noexcept { return tag_cache_; }

    // The receive and write paths (see runtime/tag_router.h). The window
    // plugs its screens and monitors in as sinks; features their services.
    TagRouter& router() noexcept { return *router_; }
    DevicePseudoTags& device_tags() noexcept { return *device_tags_; }
    InternalTagRetention& internal_tags() noexcept { return *internal_tags_; }
    SystemTagTicker& system_tags() noexcept { return *system_tags_; }
    // The project's tag list changed (edited in place or replaced): the
    // routes and the bit index are compiled again.
    void tags_changed();
    // The project's tag list was replaced by one that only exchanged the
    // records at `replaced` (for records of the same names) and appended new
    // ones: only those are compiled again.
    void tags_merged(const std::vector<qsizetype>& replaced);
    // The Data Exchange device list changed (after DeviceIOManager.configure).
    void devices_changed();
    // The single write path: widgets, popups, services, servers, the logic.
    WriteResult write_tag(const QString& tag, const Value& value, WriteOrigin origin = WriteOrigin::Operator);
    // An OPC UA client's write, on this thread: the write path takes it as
    // an OpcUa write, and its result is what the client is told.
    WriteResult apply_opcua_write(const QString& tag, const Value& value);
    // The declared data type of a project tag; empty for other names.
    QString tag_data_type(const QString& tag) const;
    // System tags and device pseudo-tags: never written from the network.
    bool is_read_only_tag(const QString& tag) const;
    // The project's tags, then the system tags, then the device pseudo-tags:
    // what tag pickers offer.
    List browsable_tags() const;
    // Whether the window is in Run mode (read by the _Running system tag).
    bool run_mode() const noexcept { return run_mode_; }
    void set_run_mode(bool on) noexcept { run_mode_ = on; }
    // Pushes the operator tags and makes the next system-data tick push
    // every system data value again (a screen or dialog just went live).
    void _push_system_tags();
    // Shows the cached values of `tags` on a canvas that was just loaded.
    void _push_cached_tag_values(TagSink& canvas, const QSet<QString>& tags) const;

    // The receive path's entry for drivers: a callback any thread may call
    // with (tag name, value). Values are handed to the session's thread in
    // batches, in arrival order, stored in the cache and then announced by
    // tag_values_received. Once the session is gone the callback drops them.
    // Each Data Exchange device has a lane of its own (`device_id`; the main
    // connection and everything else: none), bounded (TagInbox).
    comms::TagValueCallback tag_receiver(const QString& device_id = {}) const;
    // The wait of `device_id`'s driver for room in its lane.
    comms::RoomGate room_gate(const QString& device_id = {}) const;
    // The receive path's queue, for what it holds (TagInbox::held, peak).
    const TagInbox& inbox() const noexcept { return *inbox_; }
    // Delivers one slice of what the drivers handed over (the queued
    // delivery; a backlog goes on in later turns of the event loop).
    void deliver_pending_values();

    // ------------------------------------------------------------ connections
    // How the project's devices come alive (see runtime/session_connections.h):
    // the main PLC connection, auto-connect, initial reads, subscriptions,
    // retention, the reconnect watchdog.
    SessionConnections& connections() noexcept { return *connections_; }
    // The main PLC connection: a driver, or null.
    const std::shared_ptr<comms::BaseDriver>& main_driver() const noexcept { return driver_; }
    // Takes `driver` as the main connection, replacing and disconnecting an
    // earlier one (the caller connects it).
    void set_main_driver(std::shared_ptr<comms::BaseDriver> driver);
    // From now on the main driver's connection changes reach
    // main_connection_changed on the session's thread (while it is still
    // the main driver).
    void watch_main_connection();
    // The main driver is still connecting: it takes no write and no poll.
    bool main_connecting() const;
    // The main PLC's initial read runs: its tags are subscribed, not polled.
    bool main_polling_held() const;
    // The callback a main-driver subscription of `tag` at `address` gets.
    comms::ValueCallback main_subscriber(const QString& tag, const QString& address) const;
    // Subscribes each (tag name, address) on the main driver to the receive
    // path and (re)starts its polling over every subscribed address.
    void subscribe_main(const comms::TagAddresses& addresses_by_tag, int interval_ms);
    // Tags subscribed on the main connection and the devices.
    const QSet<QString>& subscribed_tags() const noexcept;
    // Ends the main connection (the driver is dropped before it disconnects)
    // and forgets its subscriptions. Stops the servers too: they serve the
    // connection's values. A connect still running is dropped.
    void disconnect_main();
    // The driver part of disconnect_main, for the connection logic.
    void drop_main_driver();
    // The canvases' tag indexes are out of date (bindings may have changed).
    void invalidate_canvas_indexes() { emit canvas_indexes_stale(); }
    // Runs fn on the session's thread later; from any thread; dropped once
    // the session is gone.
    std::function<void(std::function<void()>)> cross_thread_poster() const;
    const std::shared_ptr<const Clock>& clock() const noexcept { return clock_; }

    comms::DeviceIOManager& devices() noexcept { return *devices_; }
    // The protocols and main-connection types this session can drive.
    const std::shared_ptr<const comms::DriverRegistry>& drivers() const noexcept { return registry_; }
    // The project closes: disconnects the main driver and every device for
    // good (the device manager is closed: nothing connects again) and waits
    // (bounded) for their poll threads to end.
    void stop_drivers();

    // ------------------------------------------------------------ servers
    comms::OpcUaServerService& opcua_server() noexcept { return *opcua_server_; }
    // Saved OPC UA server settings: stored in the project, the exposed set
    // renewed, and the server stopped and started again from them.
    void set_opcua_server_config(const Dict& config);
    // Stops the OPC UA server and every server a part runs.
    void stop_servers();
    // Starts the web viewer on `port` through the part that runs it: why it
    // failed (empty when it runs), or nullopt when no part runs one.
    std::optional<QString> start_web_viewer(int port);

    // ------------------------------------------------------------ soft PLC
    logic::LogicEngine& engine() noexcept { return *engine_; }
    // Runs the engine in Run mode (runtime/soft_plc_scan.h): Run-mode entry
    // calls its enter_run_mode, Run-mode exit its leave_run_mode.
    SoftPlcScan& soft_plc() noexcept { return *soft_plc_; }
    // Where the windows that show the logic running (the Logic Diagnosis
    // window, the sequence and ladder live views) listen: one state
    // per scan, shared by all of them (runtime/live_logic.h).
    LiveLogicFeed& live_logic() noexcept;
    // The scan timer (deadline-based, runtime/scan_timer.h); started by Run
    // mode.
    ScanTimer* logic_timer() const noexcept { return logic_timer_; }
    // A power action (reboot, shutdown, the _Shutdown_Device tag) stops the
    // scan for good: only a new Run-mode entry clears it.
    void halt_logic_for_power_action();
    bool power_action_halted() const noexcept { return power_action_halted_; }
    void set_power_action_halted(bool halted) noexcept { power_action_halted_ = halted; }
    // The _Shutdown_Device tag fired during this stay in Run mode.
    bool shutdown_tag_fired() const noexcept { return shutdown_tag_fired_; }
    void set_shutdown_tag_fired(bool fired) noexcept { shutdown_tag_fired_ = fired; }
    // One scan of the soft PLC (the scan timer's handler).
    void _on_logic_tick();
    void _run_logic_shutdown_routine();
    void _flush_soft_plc_retention();
    // Writes the retentive internal tags changed since the last flush.
    void _flush_internal_retention();

    // ------------------------------------------------------------ Run mode
    // The session's part of entering Run mode, in its fixed order, in two
    // steps so that the window opens the combo boxes' item store between
    // them: begin_run_mode() starts the sampling timers, the reconnect
    // watchdog (only with devices), the Initial Values (a cached value is
    // kept), the internal tags' starting values and the hold that keeps
    // STARTUP waiting for the auto-connect; start_run_logic() loads the soft
    // PLC, starts its scan timer and arms the per-Run flags, and returns the
    // soft PLC's load errors (Run mode is entered all the same).
    void begin_run_mode();
    QStringList start_run_logic();
    // The session's part of leaving Run mode, in two steps so that the
    // window closes its Run-mode windows between them: stop_run_logic()
    // runs the SHUTDOWN routine (once per Run), flushes the internal tags,
    // stops every Run-mode timer and discards the soft PLC's program;
    // stop_run_servers() stops the tag servers. Both run cleanly whatever
    // part of the entry ran. Connections are the caller's.
    void stop_run_logic();
    // stop_servers() as a step of leaving Run mode: a failure is logged.
    void stop_run_servers();

    // ------------------------------------------------------------ timers
    // Run-time timers, children of the session. Only the system data timer
    // runs from construction on (both editions, both modes).
    QTimer* system_data_timer() const noexcept { return system_data_timer_; }
    QTimer* trend_timer() const noexcept { return trend_timer_; }
    QTimer* xy_chart_timer() const noexcept { return xy_chart_timer_; }
    QTimer* device_io_watchdog_timer() const noexcept { return device_io_watchdog_timer_; }
    QTimer* sql_cell_timer() const noexcept { return sql_cell_timer_; }
    QTimer* internal_flush_timer() const noexcept { return internal_flush_timer_; }
    void _on_system_data_tick();
    void _on_device_io_watchdog_tick();
    void _on_xy_chart_tick();
    void _on_trend_tick();
    void _on_twin_tick();
    void _poll_sql_cell_jobs();

signals:
    // A batch of received values, after the receive path handled them.
    void tag_values_received(const hmi::TagUpdates& updates);
    // The Screen Navigation Tag selects this screen id.
    void screen_requested(qint64 screen_id);
    // The canvases' tag-to-widget indexes must be rebuilt.
    void canvas_indexes_stale();
    // A write reached _Shutdown_Device (the value as written); whether it
    // shuts the computer down is the window's to decide (only the deployed
    // runtime does, once per stay in Run mode).
    void shutdown_tag_written(const hmi::Value& value);
    // The main driver's debounced connection state changed.
    void main_connection_changed(bool connected);
    // An OPC UA client wrote a value, after the write path took it.
    void opcua_write_received(const QString& tag, const hmi::Value& value);

private:
    struct Mailbox;
    class PartAccess;
    void attach_part(std::type_index type, std::unique_ptr<SessionPart> part);
    // Every part hears `hook`, in attach order, or last attached first.
    void tell_parts(const char* what, const std::function<void(SessionPart&)>& hook, bool last_first = false);
    void run_ticks(SessionTick tick);
    void wait_for_threads(const std::vector<std::shared_ptr<comms::BaseDriver>>& drivers);
    QTimer* new_timer(const char* name, int interval_ms = 0, bool single_shot = false);

    ProjectDocument document_;
    WidgetWalk widget_walk_{document_};
    std::optional<QString> file_path_;
    std::chrono::milliseconds thread_stop_wait_;
    std::unique_ptr<ProjectDatabases> databases_;  // outlives every store that writes through it

    std::shared_ptr<UsageLedger> ledger_;
    OperatorSession operator_session_;
    TagValueCache tag_cache_;
    QSet<QString> refused_file_writes_;  // network writes to file-naming tags refused (logged once)
    std::shared_ptr<Mailbox> mailbox_;
    std::unique_ptr<PartAccess> access_;  // what the parts below use of the session; outlives them
    TagInbox* inbox_ = nullptr;  // child of the session
    TagUpdates received_batch_;  // filled only while tag_values_received has listeners
    bool collect_batch_ = false;

    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<comms::BaseDriver> driver_;
    std::uint64_t driver_generation_ = 0;
    std::shared_ptr<const comms::DriverRegistry> registry_;
    // Shared with the workers that outlive a connect or a pass.
    std::shared_ptr<comms::DeviceIOManager> devices_;
    std::unique_ptr<comms::OpcUaServerService> opcua_server_;
    std::unique_ptr<TagSink> opcua_sink_;
    std::unique_ptr<logic::LogicEngine> engine_;
    std::unique_ptr<SoftPlcScan> soft_plc_;
    std::vector<std::pair<std::type_index, std::unique_ptr<SessionPart>>> parts_;
    struct TickRegistry;
    std::shared_ptr<TickRegistry> ticks_;
    bool run_starting_heard_ = false;  // a run_stopping is owed
    bool run_started_owed_ = false;
    bool project_closed_ = false;

    std::unique_ptr<TagRouter> router_;
    std::unique_ptr<DevicePseudoTags> device_tags_;
    std::unique_ptr<InternalTagRetention> internal_tags_;
    std::unique_ptr<SystemTagTicker> system_tags_;
    std::unique_ptr<SessionConnections> connections_;

    bool power_action_halted_ = false;
    bool shutdown_tag_fired_ = false;
    bool run_mode_ = false;

    QTimer* system_data_timer_ = nullptr;
    ScanTimer* logic_timer_ = nullptr;
    QTimer* trend_timer_ = nullptr;
    QTimer* xy_chart_timer_ = nullptr;
    QTimer* device_io_watchdog_timer_ = nullptr;
    QTimer* sql_cell_timer_ = nullptr;
    QTimer* internal_flush_timer_ = nullptr;
};

}  // namespace hmi
