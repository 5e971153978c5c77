// How a project's devices come alive: the main PLC connection, the start-up
// auto-connect with the Data Exchange connect-all, the initial reads, the
// soft PLC's retention, the reconnect watchdog, and the start of the tag
// servers. A part of the ProjectSession, which hands it what it uses of the
// session as SessionAccess, the internal tags' save as RetentionFlush, and
// what its subscription set uses of the session (this part never includes
// the session); the subscription set asks the main connection's state of
// these connections, never of the session. The window only shows what it
// reports.
//
// Main connection. do_connect ends the previous connection, folds the
// request's imported tags and types into the project, and then, unless the
// designer only saves the connection, builds the driver and connects it on a
// worker thread (a connect and its probe can take seconds). While it
// connects, writes to its tags are reported as not sent and the soft PLC's
// STARTUP waits. The result comes back on the session's thread, where the
// post-connect steps run in their fixed order (record, status callback,
// retention and seeds, initial read, subscriptions, handshakes, servers)
// before main_connect_finished tells the window. Every connect has a
// generation number: the result, the status callback and the initial read
// of a connection that has since been replaced are dropped.
//
// Retry. A saved connection that fails to connect in Run mode is tried
// again on the reconnect watchdog's ticks, with the back-off the Data
// Exchange devices get (3, 6, 12, 24, 30, 30 ... s), until it connects, Run
// mode ends or another connection (or a Disconnect) takes its place.
//
// Auto-connect. The main PLC first (the saved connection, else the
// Simulator), then, once that connect has ended, every enabled Data Exchange
// device on a worker thread, each read once (with a deadline) before its
// polling starts; device_connect_all_finished reports the failures.
//
// Threads. Workers touch only the device manager and drivers they were
// given; their results cross back queued and are dropped once the session is
// gone. Every worker ends with its finishing step, whatever it threw. The
// workers and their reads are owned threads: closing the session joins them
// (its drivers are disconnected first, which ends what they wait for).
// Everything else runs on the session's thread.
#pragma once

#include "comms/device_io_manager.h"
#include "comms/opcua/opcua_server.h"
#include "core/clock.h"
#include "core/redaction.h"
#include "core/value.h"
#include "runtime/retention_flush.h"
#include "runtime/tag_subscriptions.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hmi {

class DevicePseudoTags;
class ProjectDatabases;
class ProjectDocument;
class TagRouter;
class TagValueCache;

// What a main-connection attempt came to.
struct MainConnectResult {
    enum class Outcome : std::uint8_t {
        Connected,     // the driver connected; the post-connect steps ran
        Failed,        // connect returned false: details hold the reason
        NotInstalled,  // the driver's communication library is missing: details
        UnknownType,   // no driver of that type: nothing happened
        Saved,         // the designer's Edit mode only saved the connection
    };
    Outcome outcome = Outcome::Failed;
    QString driver_type;
    QString details;  // credentials removed
    // The reconnect watchdog's retry of the saved connection (a failed one
    // is logged, not shown in a box).
    bool retry = false;
};

// Builds an unconnected main driver for a driver type; null for a type it
// does not know.
using MainDriverMaker = std::function<std::shared_ptr<comms::BaseDriver>(const QString& driver_type)>;

class SessionConnections : public QObject, private TagSubscriptions::ConnectionState {
    Q_OBJECT

public:
    // Seconds the Data Exchange connect-all may hold STARTUP after Run entry.
    static constexpr double STARTUP_DEVICE_WAIT_S = 15.0;
    // Age in seconds from which a reconnect pass counts as stuck.
    static constexpr double RECONNECT_STUCK_S = 60.0;
    // How long a device pass waits for its connects (DeviceIOManager::set_pass_wait).
    static constexpr std::chrono::milliseconds DEVICE_PASS_WAIT{1000};
    // How early a main PLC retry may be made. The watchdog's ticks make the
    // retries, and its timer, a coarse one, may fire up to 5 % of its 3 s
    // early: the tick meant for a retry due then must not find it not yet
    // due, and leave it to the next tick, 3 s late.
    static constexpr double MAIN_RETRY_EARLY_S = 0.15;

    struct Options {
        MainDriverMaker main_driver_maker;  // empty: the session's driver registry
        // How long an initial read may take before it counts as failed: the
        // drivers' own 30 s budget and a margin for their answer.
        std::chrono::milliseconds initial_read_deadline{35000};
        // How long the destructor expects to wait for the workers still
        // talking to a device; one still running then is logged, and waited for.
        std::chrono::milliseconds worker_stop_wait{5000};
    };

    // What the connections use of their session (the session's calls of the
    // same names).
    class SessionAccess {
    public:
        virtual ~SessionAccess() = default;
        virtual ProjectDocument& document() = 0;
        virtual TagRouter& router() = 0;
        virtual const std::shared_ptr<comms::BaseDriver>& main_driver() const = 0;
        virtual bool run_mode() const = 0;
        virtual const std::shared_ptr<const Clock>& clock() const = 0;
        virtual std::function<void(std::function<void()>)> cross_thread_poster() const = 0;
        virtual const std::shared_ptr<const comms::DriverRegistry>& drivers() const = 0;
        virtual const TagValueCache& tag_cache() const = 0;
        virtual DevicePseudoTags& device_tags() = 0;
        virtual ProjectDatabases& databases() = 0;
        virtual comms::OpcUaServerService& opcua_server() = 0;
        // Starts the reconnect watchdog's ticks unless they run.
        virtual void start_device_io_watchdog() = 0;
        virtual void set_main_driver(std::shared_ptr<comms::BaseDriver> driver) = 0;
        virtual void drop_main_driver() = 0;
        virtual void watch_main_connection() = 0;
        virtual void tags_changed() = 0;
        virtual void tags_merged(const std::vector<qsizetype>& replaced) = 0;
        virtual QString tag_data_type(const QString& tag) const = 0;
        virtual bool is_read_only_tag(const QString& tag) const = 0;
        virtual std::optional<QString> start_web_viewer(int port) = 0;
    };

    // `subscription_access` is what the subscription set uses of the
    // session; `retention` saves the internal tags with the soft PLC's.
    SessionConnections(SessionAccess& session, TagSubscriptions::SessionAccess& subscription_access,
                       RetentionFlush& retention, std::shared_ptr<comms::DeviceIOManager> devices, Options options);
    // Joins the workers still talking to a device (see Options).
    ~SessionConnections() override;

    TagSubscriptions& subscriptions() { return subscriptions_; }

    // --- what the window tells the session ---------------------------------
    // The tags of the canvas shown (the screen with its master template).
    void set_canvas_tags_source(std::function<QStringList()> source) { canvas_tags_ = std::move(source); }
    QStringList canvas_tags() const { return canvas_tags_ ? canvas_tags_() : QStringList(); }
    // The designer's I/O simulation is in force (never in the runtime).
    void set_sim_devices(bool on) { sim_devices_ = on; }
    bool sim_devices() const { return sim_devices_; }

    // --- main PLC connection ------------------------------------------------
    // Connects the main PLC (see above); main_connect_finished reports the
    // end, at once for the outcomes that need no connect (Saved,
    // UnknownType, a driver that cannot be built), else from the session's
    // event loop. `request` is the connection dialog's mapping (driver
    // arguments and the request keys); `edit_mode`: the designer's Edit mode,
    // where only the Simulator and the soft PLC connect.
    void do_connect(const QString& driver_type, Dict request, bool edit_mode);
    // The saved connection (nothing when there is none), or the Simulator.
    void connect_programmed_plc(bool edit_mode);
    void connect_simulation_mode(bool edit_mode);
    // Ends the main connection and the servers; devices keep running. A
    // retry of the saved connection is called off.
    void disconnect_main();
    bool main_connecting() const override { return main_connecting_; }
    // The main PLC's initial read is still running for the current driver.
    bool main_initial_read_pending() const;

    // Folds tag records into the project's tag list by name (a new list
    // object; existing names keep their place).
    void merge_available_tags(const List& records);
    // Adds the imported UDT types whose names (any case) are new, with a
    // free udt_id; returns the names added.
    QStringList register_udt_defs(const List& defs);

    // --- initial reads --------------------------------------------------------
    // Tag name -> address of every project tag routed to the device (none:
    // the main PLC), bit tags reading their source word's address.
    comms::TagAddresses initial_read_targets(const std::optional<QString>& device_id) const;

    // --- auto-connect ------------------------------------------------------------
    // Run-mode entry: STARTUP waits from now until the auto-connect is done.
    void begin_run_hold();
    void auto_connect_on_startup();
    bool device_connect_all_in_progress() const { return connect_all_in_progress_; }
    // Whether the soft PLC's first scan and STARTUP must wait now: while a
    // read they must see runs, and while the auto-connect has not finished
    // (at most STARTUP_DEVICE_WAIT_S after Run entry).
    bool startup_held() const;
    // The auto-connect of this Run has not finished yet (unbounded; the scan
    // bounds its wait).
    bool devices_connecting() const { return run_hold_ || connect_all_in_progress_; }
    // The main connect, the main PLC's initial read or a device's initial
    // read is still running.
    bool initial_read_running() const;

    // --- reconnect watchdog ------------------------------------------------------
    void watchdog_tick();
    bool reconnect_in_progress() const { return reconnect_in_progress_; }
    // Run mode has ended. A connect-all or reconnect pass still running on
    // its thread cannot be stopped mid-connect; when it reports back, its
    // outcome is dropped: nothing is read into the tags or subscribed, the
    // start-up hold is not touched, and the devices it connected are
    // disconnected again unless the session is in Run mode again. Leaving Run
    // mode never waits for such a pass. A retry of the main PLC is called off.
    void end_run();

    // --- soft-PLC retention --------------------------------------------------------
    // The tags restored at the last soft-PLC connect.
    const QSet<QString>& soft_plc_retained_tags() const { return soft_plc_retained_; }
    // Saves the soft PLC's changed retentive values and the internal tags.
    void flush_soft_plc_retention();

    // Run mode has been entered (the auto-connect started, the widgets'
    // writes connected): the data transfers settle once (data_transfers_due).
    void run_entry_finished() { emit data_transfers_due(); }

    // --- tag servers -----------------------------------------------------------------
    // A port setting that is no port number is refused: logged, and the
    // server runs on 4840.
    void start_opcua_server_if_enabled();
    // How the OPC UA server exposes a tag: its cached value, the kind of
    // value the project holds for it (a data type that is none of the
    // project's is logged, and the tag exposed as what the project holds),
    // read-only for system and device tags.
    comms::OpcUaServerService::ExposedTag opcua_exposed_tag(const QString& name) const;
    void start_web_viewer_if_enabled();

signals:
    void main_connect_finished(const hmi::MainConnectResult& result);
    // The switch between Simulation and the programmed PLC shows this side.
    void sim_toggle_requested(bool simulation);
    // The project changed (the connection record was rewritten).
    void project_modified();
    void status_message(const QString& text, int timeout_ms);
    // After the Data Exchange connect-all's finishing steps; device id -> error.
    void device_connect_all_finished(const hmi::Dict& errors);
    // Data services' duties after a connect (handshake tags of the main PLC
    // or of the devices; the once-only data transfers).
    void handshake_tags_due(bool main_driver);
    void data_transfers_due();

private:
    // The subscription set holds the main PLC's poll loop while its
    // initial read runs.
    bool main_polling_held() const override { return main_initial_read_pending(); }

    struct Worker;
    // Where a main connect comes from: a request (the dialog, the
    // Simulator), the saved connection, or the watchdog's retry of it.
    enum class ConnectKind : std::uint8_t { Requested, Saved, Retry };
    struct ConnectRequest {
        QString driver_type;
        Dict kwargs;
        QString imported_file_path;
        QString plc_name;
        ConnectKind kind = ConnectKind::Requested;
    };
    void connect_main(const QString& driver_type, Dict request, bool edit_mode, ConnectKind kind);
    void connect_saved(bool edit_mode, ConnectKind kind);
    void end_main_connection();
    // After a failed connect of the saved connection in Run mode: the next
    // try, backed off.
    void schedule_main_retry(const MainConnectResult& failure, ConnectKind kind);
    void retry_main_if_due();
    // Runs `work` on a worker thread of its own; the step it returns runs on
    // the session's thread afterwards, or, when it throws, `failed` with the
    // error's text: every worker ends with its finishing step.
    void start_worker(const char* name, std::function<std::function<void()>(Worker&)> work,
                      std::function<void(const QString& error)> failed);
    // Runs fn on the session's thread later, unless the session is gone.
    void post(std::function<void()> fn);
    double now_s() const;
    void not_installed(const QString& driver_type, const Dict& kwargs, const QString& error);
    void on_main_connected(std::uint64_t generation, const ConnectRequest& req, bool ok, bool missing_library,
                           const QString& error);
    void start_plc_initial_read();
    void on_plc_initial_read_finished(std::uint64_t generation, const Dict& values);
    void apply_initial_values(const Dict& values);
    void enable_soft_plc_retention();
    void start_devices_if_waiting();
    void start_devices();
    // Where a connect-all pass lands on the session's thread.
    void finish_connect_all(std::uint64_t run, const QStringList& connected, const Dict& values, const Dict& errors);
    void on_connect_all_finished(const Dict& errors);
    void on_reconnect_finished(std::uint64_t run_generation, const Dict& reconnected);
    void start_reconnect_pass();
    void reconnect_soon();
    // A pass started in a Run that has since ended: lets go of the devices it
    // left connected unless the session is in Run mode again; true when so.
    bool run_ended(std::uint64_t run_generation, const QStringList& connected);
    void check_reconnect_stuck();
    // A tag server that cannot start yet: the log and the status bar say so.
    void report_server_unavailable(const QString& server, int port);
    void report_server_failure(const QString& server, int port, const QString& error);

    SessionAccess& session_;
    RetentionFlush& retention_;
    std::shared_ptr<comms::DeviceIOManager> devices_;
    Options options_;
    TagSubscriptions subscriptions_;
    std::function<void(std::function<void()>)> poster_;
    std::shared_ptr<const Clock> clock_;
    std::function<QStringList()> canvas_tags_;
    bool sim_devices_ = false;

    // Main connection. The generation numbers every connect and disconnect;
    // a worker compares its own with the live one (shared, atomic).
    std::uint64_t main_generation_ = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> live_generation_;
    bool main_connecting_ = false;
    std::optional<std::uint64_t> plc_initial_read_generation_;
    struct MainRetry {
        double backoff_s = 0.0;  // the wait before the next try
        double due_s = 0.0;
    };
    std::optional<MainRetry> main_retry_;
    QSet<QString> soft_plc_retained_;

    // Auto-connect and the devices.
    bool run_hold_ = false;
    double run_hold_started_s_ = 0.0;
    bool devices_after_main_ = false;  // start the devices when the main connect ends
    bool connect_all_in_progress_ = false;
    std::uint64_t connect_all_run_ = 0;  // the run generation the connect-all started in
    bool connect_all_again_ = false;     // a later Run wants its own once that one is back
    std::shared_ptr<std::atomic<bool>> device_initial_read_in_progress_;

    // Reconnect watchdog. The run generation counts the ends of Run mode; a
    // pass reports back with the one it started in.
    std::uint64_t run_generation_ = 0;
    bool reconnect_in_progress_ = false;
    double reconnect_started_s_ = 0.0;
    bool reconnect_stuck_logged_ = false;
    bool reconnect_again_ = false;  // a late connect ended while a pass ran

    std::vector<std::shared_ptr<Worker>> workers_;
};

}  // namespace hmi
