#include "runtime/session_connections.h"

#include "comms/kit/base_driver.h"
#include "comms/kit/driver_registry.h"
#include "comms/opcua/opcua_server.h"
#include "comms/sim/simulator.h"
#include "comms/sim/soft_plc_driver.h"
#include "core/background_release.h"
#include "core/error_log.h"
#include "core/hang_watchdog.h"
#include "core/port_setting.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "project/project_document.h"
#include "project/soft_plc_retention_db.h"
#include "project/tag_database.h"
#include "project/tag_types.h"
#include "runtime/device_pseudo_tags.h"
#include "runtime/initial_values.h"
#include "runtime/project_databases.h"
#include "runtime/system_data_tags.h"
#include "runtime/tag_coercion.h"
#include "runtime/tag_router.h"
#include "runtime/tag_value_cache.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>


namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"comms");
}

// The Simulator's pattern tags, merged into the tag list at every Simulator
// connect.
List sim_builtins()
{
    const auto tag = [](const char* name, const char* type, const char* description) {
        return Value(Dict{{QStringLiteral("name"), QString::fromLatin1(name)},
                          {QStringLiteral("data_type"), QString::fromLatin1(type)},
                          {QStringLiteral("description"), QString::fromLatin1(description)}});
    };
    return List{
        tag("sim:sine:0:100:10", "REAL", "Sine 0-100, 10 s period"),
        tag("sim:sine:0:100:5", "REAL", "Sine 0-100, 5 s period"),
        tag("sim:random:0:100", "REAL", "Random float 0-100"),
        tag("sim:bool:2", "BOOL", "Bool toggle every 2 s"),
        tag("sim:bool:5", "BOOL", "Bool toggle every 5 s"),
    };
}

constexpr const char* SIM_DEVICES_MESSAGE =
    "I/O devices are SIMULATED (Project \u203a Simulate I/O Devices): set inputs on screen, in IO Diagnosis or the "
    "tag list. Outputs are not sent to any device.";
constexpr int SIM_DEVICES_MESSAGE_MS = 10000;
constexpr int DEVICE_FAILURE_MESSAGE_MS = 8000;
constexpr int SERVER_FAILURE_MESSAGE_MS = 8000;
// What the window shows when the main PLC comes back.
constexpr int MAIN_RESTORED_MESSAGE_MS = 6000;
constexpr int DEFAULT_OPCUA_PORT = 4840;
constexpr int DEFAULT_WEB_VIEWER_PORT = 8642;
// Why a tag server does not start: the servers are not part of this build.
constexpr const char* SERVER_NOT_AVAILABLE = "not available yet";

// A read on a thread of its own, which its caller waits for up to a
// deadline. The thread is owned: whoever holds the TimedRead joins it (its
// destructor), so a read that answers late still ends before its worker
// does. The session's close disconnects the driver, which ends the read.
class TimedRead {
public:
    explicit TimedRead(std::function<Dict()> read) : state_(std::make_shared<State>())
    {
        thread_ = std::thread([state = state_, read = std::move(read)] {
            name_this_thread("InitialRead");
            Dict result;
            std::exception_ptr error;
            try {
                result = read();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
            state->error = error;
            state->done = true;
            state->done_cv.notify_all();
        });
    }
    ~TimedRead() { thread_.join(); }
    TimedRead(const TimedRead&) = delete;
    TimedRead& operator=(const TimedRead&) = delete;

    // The result; nullopt when the read has not answered within `deadline`
    // (its late result is dropped). An error of the read reaches the caller.
    std::optional<Dict> wait(std::chrono::milliseconds deadline)
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->done_cv.wait_for(lock, deadline, [&] { return state_->done; }))
            return std::nullopt;
        if (state_->error)
            std::rethrow_exception(state_->error);
        return state_->result;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        Dict result;
        std::exception_ptr error;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The text of the exception being handled: its message, as a log line shows it.
QString current_error_text()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return describe_current_exception();
    }
}

QStringList distinct_addresses(const comms::TagAddresses& targets)
{
    QStringList out;
    QSet<QString> seen;
    for (const auto& [tag, address] : targets)
        if (!seen.contains(address)) {
            seen.insert(address);
            out << address;
        }
    return out;
}

// Tag name -> value for the targets whose address answered.
Dict values_for(const comms::TagAddresses& targets, const Dict& by_address)
{
    Dict out;
    for (const auto& [tag, address] : targets)
        if (const Value* v = by_address.find(address))
            out.set(tag, *v);
    return out;
}

// The block of one named thread in a dump of every thread's stack.
QString thread_stack(const std::string& dump, const QString& thread_name)
{
    const QString all = QString::fromStdString(dump);
    const QString marker = u'"' + thread_name + u'"';
    for (const QString& block : all.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts))
        if (block.section(u'\n', 0, 0).contains(marker))
            return block;
    return QStringLiteral("(thread already finished)");
}

}  // namespace

// A worker thread of the session: owned and joined, never detached, so that
// no thread touches the session's drivers once it has closed.
struct SessionConnections::Worker {
    const char* name = "";
    std::thread thread;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    // What the worker's own thread keeps until it ends, after its result
    // was handed back: the reads that answered late (joined as they go).
    std::vector<std::shared_ptr<void>> companions;

    // Whether it has finished by `deadline`.
    bool wait_until(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return done_cv.wait_until(lock, deadline, [&] { return done; });
    }
    bool finished()
    {
        std::lock_guard lock(mutex);
        return done;
    }
};

SessionConnections::SessionConnections(SessionAccess& session, TagSubscriptions::SessionAccess& subscription_access,
                                       RetentionFlush& retention, std::shared_ptr<comms::DeviceIOManager> devices,
                                       Options options)
    : session_(session),
      retention_(retention),
      devices_(std::move(devices)),
      options_(std::move(options)),
      subscriptions_(subscription_access, *this),
      poster_(session.cross_thread_poster()),
      clock_(session.clock()),
      live_generation_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      device_initial_read_in_progress_(std::make_shared<std::atomic<bool>>(false))
{
    if (!options_.main_driver_maker) {
        // The registry's main-connection types; a type whose driver this
        // build has not refuses to connect with a text that says so.
        options_.main_driver_maker = [registry = session.drivers(),
                                      clock = clock_](const QString& type) -> std::shared_ptr<comms::BaseDriver> {
            const comms::DriverEntry* entry = registry->find(type);
            return entry && entry->main_connection ? entry->make(clock) : nullptr;
        };
    }
    // A device whose connect hangs keeps a pass from handing on the others
    // for this long at most; its own end starts a pass of its own.
    devices_->set_pass_wait(DEVICE_PASS_WAIT);
    devices_->set_connect_listener([this, poster = poster_](const QString&) { poster([this] { reconnect_soon(); }); });
}

SessionConnections::~SessionConnections()
{
    devices_->set_connect_listener({});
    // The session has disconnected its drivers and closed the device manager
    // by now: a worker's connect or read in flight has been interrupted or
    // ends within its driver's own time-out, and no new one starts, so each
    // worker ends within the bound. One that does not is named in the log and
    // still waited for: a thread left behind would go on using the drivers.
    const auto deadline = std::chrono::steady_clock::now() + options_.worker_stop_wait;
    for (const auto& w : workers_) {
        if (!w->wait_until(deadline))
            log().warning("Closing the project: the %s worker is still waiting for a device after %d ms; "
                          "waiting for it to end",
                          w->name, int(options_.worker_stop_wait.count()));
        w->thread.join();
    }
}

double SessionConnections::now_s() const
{
    return std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
}

void SessionConnections::post(std::function<void()> fn)
{
    poster_(std::move(fn));
}

void SessionConnections::start_worker(const char* name, std::function<std::function<void()>(Worker&)> work,
                                      std::function<void(const QString& error)> failed)
{
    // The finished ones are joined here (at once) rather than piling up.
    std::erase_if(workers_, [](const std::shared_ptr<Worker>& w) {
        if (!w->finished())
            return false;
        w->thread.join();
        return true;
    });
    auto worker = std::make_shared<Worker>();
    worker->name = name;
    worker->thread = std::thread([worker, name, work = std::move(work), failed = std::move(failed), poster = poster_] {
        name_this_thread(name);
        // The worker's end always reaches the session: what the work hands
        // back, or, whatever it threw, its failure.
        std::function<void()> finish;
        try {
            finish = work(*worker);
        } catch (...) {
            const QString error = redact_credentials(current_error_text());
            log().exception("%s worker failed", name);
            finish = [failed, error] { failed(error); };
        }
        if (finish)
            poster(std::move(finish));
        worker->companions.clear();
        std::lock_guard lock(worker->mutex);
        worker->done = true;
        worker->done_cv.notify_all();
    });
    workers_.push_back(std::move(worker));
}

namespace {

// Equal and stored alike: the same types throughout and a record's keys in
// the same order. Value's equality reads 1, 1.0 and true as one number and
// records as unordered, but a merge stores the incoming form, which the
// project file then writes.
bool same_stored_form(const Value& a, const Value& b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_dict()) {
        const Dict x = a.as_dict();
        const Dict y = b.as_dict();
        if (x.size() != y.size())
            return false;
        auto j = y.begin();
        for (auto i = x.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !same_stored_form(i->second, j->second))
                return false;
        return true;
    }
    if (a.is_list()) {
        const List x = a.as_list();
        const List y = b.as_list();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same_stored_form(x[i], y[i]))
                return false;
        return true;
    }
    return a == b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Main connection

void SessionConnections::merge_available_tags(const List& records)
{
    if (records.empty())
        return;
    ProjectDocument& doc = session_.document();
    List current = doc.tags();
    const TagRoutes& routes = session_.router().routes();
    if (routes.tags().same_object(current) && qsizetype(routes.entries().size()) == current.size()) {
        // Every record of the list is a named tag of its own name, as the
        // routes show: a record of a known name takes that name's place, a
        // new name goes to the end, and only those are compiled again.
        // Records equal to those of their names already (the Simulator's
        // pattern tags at every connect after the first, or in a project
        // saved with them) change nothing: the list, its routes and every
        // part's view of it stay as they are.
        const bool changes = std::any_of(records.begin(), records.end(), [&](const Value& rec) {
            const RoutedTag* known = routes.find(str(rec, u"name"));
            return !known || !same_stored_form(std::as_const(current)[qsizetype(routes.entries().position(*known))], rec);
        });
        if (!changes)
            return;
        // The current records copied at once, room left for the new ones.
        std::vector<Value> items;
        items.reserve(std::size_t(current.size() + records.size()));
        items.assign(std::as_const(current).begin(), std::as_const(current).end());
        List merged(std::move(items));
        std::vector<qsizetype> replaced;
        QHash<QString, qsizetype> added;
        for (const Value& rec : records) {
            const QString name = str(rec, u"name");
            qsizetype at = -1;
            if (const RoutedTag* known = routes.find(name))
                at = qsizetype(routes.entries().position(*known));
            else
                at = added.value(name, -1);
            if (at < 0) {
                added.insert(name, merged.size());
                merged.append(rec);
                continue;
            }
            merged[at] = rec;
            if (at < current.size())
                replaced.push_back(at);
        }
        doc.set(u"tags", Value(merged));
        session_.tags_merged(replaced);
        // The old list is a project's worth of handles: let go of it off
        // the caller's path (its records live on in the new list).
        release_later(Value(std::move(current)));
        return;
    }
    std::vector<QString> order;
    QHash<QString, Value> by_name;
    const auto put = [&](const Value& rec) {
        const QString name = str(rec, u"name");
        if (!by_name.contains(name))
            order.push_back(name);
        by_name.insert(name, rec);
    };
    for (const Value& t : current)
        put(t);
    for (const Value& t : records)
        put(t);
    List merged;
    merged.reserve(qsizetype(order.size()));
    for (const QString& name : order)
        merged.append(by_name.value(name));
    doc.set(u"tags", Value(merged));
    session_.tags_changed();
}

QStringList SessionConnections::register_udt_defs(const List& defs)
{
    ProjectDocument& doc = session_.document();
    List types = doc.logic_udt_defs();
    QSet<QString> have;
    QSet<std::int64_t> used_ids;
    for (const Value& t : types) {
        have.insert(str(t, u"name").toUpper());
        used_ids.insert(integer(t, u"udt_id", 0));
    }
    QStringList added;
    for (const Value& def : defs) {
        const QString name = str(def, u"name");
        if (name.isEmpty() || have.contains(name.toUpper()))
            continue;
        std::int64_t id = integer(def, u"udt_id", 1);
        while (used_ids.contains(id))
            ++id;
        used_ids.insert(id);
        have.insert(name.toUpper());
        Dict copy = def.as_dict().deep_copy();
        copy.set(QStringLiteral("udt_id"), Value(id));
        types.append(Value(copy));
        added << name;
    }
    if (!added.isEmpty()) {
        doc.set(u"logic_udt_defs", Value(types));
        emit project_modified();
    }
    return added;
}

void SessionConnections::disconnect_main()
{
    main_retry_.reset();
    end_main_connection();
}

void SessionConnections::end_main_connection()
{
    ++main_generation_;
    live_generation_->store(main_generation_);
    main_connecting_ = false;
    session_.router().set_main_connecting(false);
    session_.drop_main_driver();
    subscriptions_.clear();
}

bool SessionConnections::main_initial_read_pending() const
{
    return plc_initial_read_generation_ && *plc_initial_read_generation_ == main_generation_ && session_.main_driver();
}

void SessionConnections::connect_programmed_plc(bool edit_mode)
{
    connect_saved(edit_mode, ConnectKind::Saved);
}

void SessionConnections::connect_saved(bool edit_mode, ConnectKind kind)
{
    const Dict record = session_.document().plc_connection();
    if (record.empty())
        return;
    // A copy: the request keys are taken out of what do_connect is given.
    connect_main(str(Value(record), u"driver_type"), dict_of(Value(record), u"kwargs").deep_copy(), edit_mode, kind);
}

void SessionConnections::connect_simulation_mode(bool edit_mode)
{
    do_connect(QStringLiteral("simulator"), Dict{{QStringLiteral("imported_tags"), List()}}, edit_mode);
}

void SessionConnections::do_connect(const QString& driver_type, Dict request, bool edit_mode)
{
    connect_main(driver_type, std::move(request), edit_mode, ConnectKind::Requested);
}

void SessionConnections::connect_main(const QString& driver_type, Dict request, bool edit_mode, ConnectKind kind)
{
    // Any other connect calls off a retry of the saved connection; a retry
    // keeps its back-off.
    if (kind != ConnectKind::Retry)
        main_retry_.reset();
    end_main_connection();

    const List imported = list_of(Value(request), u"imported_tags");
    const Dict sim_tag_map = dict_of(Value(request), u"sim_tag_map");
    request.remove(u"imported_tags");
    request.remove(u"sim_tag_map");
    request.remove(u"overwrite_tags");
    const QString imported_file_path = request.get(u"imported_file_path").is_string()
                                           ? request.get(u"imported_file_path").as_string()
                                           : QString();
    request.remove(u"imported_file_path");
    const QString plc_name = request.get(u"plc_name").is_string() ? request.get(u"plc_name").as_string() : QString();
    request.remove(u"plc_name");
    const Value udt_defs = request.take(u"udt_defs");
    register_udt_defs(udt_defs.is_list() ? udt_defs.as_list() : List());

    const bool simulator = driver_type == u"simulator";
    if (simulator)
        merge_available_tags(sim_builtins());
    merge_available_tags(imported);

    if (!simulator && driver_type != u"soft_plc" && edit_mode) {
        // The designer only saves the connection; the runtime connects.
        session_.document().set(u"plc_connection",
                                Value(Dict{{QStringLiteral("driver_type"), driver_type},
                                           {QStringLiteral("kwargs"), request.deep_copy()},
                                           {QStringLiteral("imported_file_path"), imported_file_path},
                                           {QStringLiteral("plc_name"), plc_name}}));
        emit main_connect_finished(MainConnectResult{MainConnectResult::Outcome::Saved, driver_type, QString()});
        return;
    }

    std::shared_ptr<comms::BaseDriver> driver;
    try {
        driver = options_.main_driver_maker(driver_type);
    } catch (const std::runtime_error& e) {
        start_devices_if_waiting();
        not_installed(driver_type, request, QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        // Any other failure to build the driver ends as a failed connect.
        const QString error = current_error_text();
        log().info("%s", redact_credentials(QStringLiteral("_do_connect(%1, %2): the driver could not be built: %3")
                                                .arg(Value(driver_type).repr(), Value(request).repr(), error)));
        start_devices_if_waiting();
        emit main_connect_finished(MainConnectResult{MainConnectResult::Outcome::Failed, driver_type,
                                                     redact_credentials(error), kind == ConnectKind::Retry});
        return;
    }
    if (!driver) {
        start_devices_if_waiting();
        emit main_connect_finished(MainConnectResult{MainConnectResult::Outcome::UnknownType, driver_type, QString()});
        return;
    }
    if (simulator && !sim_tag_map.empty()) {
        QHash<QString, QString> map;
        for (const auto& [address, pattern] : sim_tag_map)
            map.insert(address, pattern.to_text());
        if (auto* sim = dynamic_cast<comms::SimulatorDriver*>(driver.get()))
            sim->set_tag_map(map);
    }

    // The driver is the main connection from now on, but takes no write and
    // no subscription until it has connected.
    const std::uint64_t generation = main_generation_;
    session_.set_main_driver(driver);
    main_connecting_ = true;
    session_.router().set_main_connecting(true);
    ConnectRequest req{driver_type, request, imported_file_path, plc_name, kind};
    start_worker(
        "MainConnect",
        [this, driver, req, generation, live = live_generation_](Worker&) -> std::function<void()> {
            bool ok = false;
            bool missing_library = false;
            QString error;
            try {
                ok = driver->connect(req.kwargs);
                if (!ok)
                    error = driver->last_error();
            } catch (const std::runtime_error& e) {
                missing_library = true;
                error = QString::fromUtf8(e.what());
            } catch (...) {
                // Whatever else the driver throws (a port that is no number)
                // is a failed connect, with its text as the reason.
                error = current_error_text();
            }
            // Replaced while it connected: nobody owns this link any more.
            if (ok && live->load() != generation)
                driver->disconnect();
            return [this, req, generation, ok, missing_library, error] {
                on_main_connected(generation, req, ok, missing_library, error);
            };
        },
        [this, req, generation](const QString& error) { on_main_connected(generation, req, false, false, error); });
}

void SessionConnections::not_installed(const QString& driver_type, const Dict& kwargs, const QString& error)
{
    log().warning("_do_connect(%s, %s): driver not installed: %s", Value(driver_type).repr(),
                  redact_credentials(Value(kwargs).repr()), redact_credentials(error));
    emit main_connect_finished(
        MainConnectResult{MainConnectResult::Outcome::NotInstalled, driver_type, redact_credentials(error)});
}

void SessionConnections::on_main_connected(std::uint64_t generation, const ConnectRequest& req, bool ok,
                                           bool missing_library, const QString& error)
{
    if (generation != main_generation_)
        return;  // a later connect or a disconnect replaced this one
    main_connecting_ = false;
    session_.router().set_main_connecting(false);

    if (missing_library) {
        session_.drop_main_driver();
        // Before the window hears it: its message box must not hold the
        // devices and STARTUP for as long as it stays open.
        start_devices_if_waiting();
        not_installed(req.driver_type, req.kwargs, error);
        return;
    }
    const QString args = QStringLiteral("_do_connect(%1, %2): connect() returned ok=%3")
                             .arg(Value(req.driver_type).repr(), Value(req.kwargs).repr(),
                                  ok ? QStringLiteral("True") : QStringLiteral("False"));
    if (!ok) {
        log().info("%s", redact_credentials(args + QStringLiteral(", last_error=") + Value(error).repr()));
        session_.drop_main_driver();
        const MainConnectResult failure{MainConnectResult::Outcome::Failed, req.driver_type, redact_credentials(error),
                                        req.kind == ConnectKind::Retry};
        schedule_main_retry(failure, req.kind);
        start_devices_if_waiting();
        emit main_connect_finished(failure);
        return;
    }
    log().info("%s", redact_credentials(args));
    main_retry_.reset();

    const bool simulator = req.driver_type == u"simulator";
    const bool soft_plc = req.driver_type == u"soft_plc";
    const std::shared_ptr<comms::BaseDriver> driver = session_.main_driver();
    if (simulator) {
        emit sim_toggle_requested(true);
        // Before the subscriptions: the Simulator answers a subscription at once.
        seed_driver_initial_values(session_.router(), *driver);
    } else {
        // What only the connection dialog reads (the imported file, the PLC
        // name) stays when the saved connection is connected again.
        const Dict old = session_.document().plc_connection();
        Dict record{{QStringLiteral("driver_type"), req.driver_type},
                    {QStringLiteral("kwargs"), req.kwargs.deep_copy()},
                    {QStringLiteral("imported_file_path"),
                     req.imported_file_path.isEmpty() ? str(Value(old), u"imported_file_path") : req.imported_file_path}};
        const QString plc_name = req.plc_name.isEmpty() ? str(Value(old), u"plc_name") : req.plc_name;
        if (!plc_name.isEmpty() || old.contains(u"plc_name"))
            record.set(QStringLiteral("plc_name"), plc_name);
        session_.document().set(u"plc_connection", Value(record));
        emit project_modified();
        emit sim_toggle_requested(false);
        session_.watch_main_connection();
    }
    if (soft_plc) {
        enable_soft_plc_retention();
        seed_driver_initial_values(session_.router(), *driver, soft_plc_retained_);
    }
    const bool initial_read = !simulator && !soft_plc;
    if (initial_read)
        start_plc_initial_read();
    subscriptions_.subscribe_tags(canvas_tags(), true);
    if (!initial_read) {
        emit handshake_tags_due(true);
        emit data_transfers_due();
    }
    start_opcua_server_if_enabled();
    start_web_viewer_if_enabled();
    const bool retry = req.kind == ConnectKind::Retry;
    emit main_connect_finished(MainConnectResult{MainConnectResult::Outcome::Connected, req.driver_type, QString(), retry});
    if (retry)
        emit status_message(QStringLiteral("PLC connection restored"), MAIN_RESTORED_MESSAGE_MS);
    start_devices_if_waiting();
}

void SessionConnections::schedule_main_retry(const MainConnectResult& failure, ConnectKind kind)
{
    // Only the saved connection of a running panel is tried again: what the
    // operator asked for just now is theirs to ask for again.
    if (kind == ConnectKind::Requested || !session_.run_mode())
        return;
    const double backoff = comms::DeviceIOManager::next_retry_backoff_s(
        main_retry_ ? std::optional<double>(main_retry_->backoff_s) : std::nullopt);
    main_retry_ = MainRetry{backoff, now_s() + backoff};
    if (kind == ConnectKind::Retry)
        log().warning("main PLC: reconnect attempt failed: %s -- next attempt in %.0f s",
                      failure.details.isEmpty() ? QStringLiteral("no reason given") : failure.details, backoff);
    else
        log().info("main PLC: not connected -- next attempt in %.0f s", backoff);
    // The watchdog's ticks make the attempts, devices or not.
    session_.start_device_io_watchdog();
}

void SessionConnections::retry_main_if_due()
{
    if (!main_retry_ || main_connecting_ || session_.main_driver()
        || now_s() + MAIN_RETRY_EARLY_S < main_retry_->due_s)
        return;
    if (!session_.run_mode() || session_.document().plc_connection().empty()) {
        main_retry_.reset();
        return;
    }
    log().info("main PLC: trying the saved connection again");
    connect_saved(false, ConnectKind::Retry);
}

// ---------------------------------------------------------------------------
// Initial reads

comms::TagAddresses SessionConnections::initial_read_targets(const std::optional<QString>& device_id) const
{
    const TagRoutes& routes = session_.router().routes();
    comms::TagAddresses out;
    for (const RoutedTag& t : routes.entries()) {
        if (is_system_tag(t.name))
            continue;
        const RoutedTag* source = &t;
        if (t.is_bit())
            if (const RoutedTag* s = routes.find(t.bit_source))
                source = s;
        if (source->internal && source->own_device_id.isEmpty())
            continue;
        const std::optional<QString> owner =
            source->own_device_id.isEmpty() ? std::nullopt : std::optional<QString>(source->own_device_id);
        if (owner != device_id)
            continue;
        const QString address = str(Value(source->record), u"plc_address");
        out.emplace_back(t.name, address.isEmpty() ? source->name : address);
    }
    return out;
}

void SessionConnections::start_plc_initial_read()
{
    const std::shared_ptr<comms::BaseDriver> driver = session_.main_driver();
    const comms::TagAddresses targets = initial_read_targets(std::nullopt);
    if (driver)
        driver->expect_value_shapes(value_shapes(session_.router().routes(), targets));
    plc_initial_read_generation_ = main_generation_;
    log().info("initial read: reading %d main-PLC tag(s) before polling starts", int(targets.size()));
    const std::uint64_t generation = main_generation_;
    start_worker(
        "InitialRead",
        [this, driver, targets, generation, deadline = options_.initial_read_deadline](Worker& worker) {
            const QStringList addresses = distinct_addresses(targets);
            Dict values;
            try {
                auto read = std::make_shared<TimedRead>([driver, addresses] { return driver->read_tags(addresses); });
                worker.companions.push_back(read);
                const std::optional<Dict> got = read->wait(deadline);
                if (!got) {
                    log().warning("initial read of main PLC failed: no answer within %.0f s",
                                  std::chrono::duration<double>(deadline).count());
                } else {
                    values = values_for(targets, *got);
                    log().info("initial read: %d/%d main-PLC address(es) read", int(got->size()),
                               int(addresses.size()));
                }
            } catch (...) {
                log().warning("initial read of main PLC failed: %s", redact_credentials(current_error_text()));
                values = Dict();
            }
            return std::function<void()>([this, generation, values] { on_plc_initial_read_finished(generation, values); });
        },
        [this, generation](const QString&) { on_plc_initial_read_finished(generation, Dict()); });
}

void SessionConnections::on_plc_initial_read_finished(std::uint64_t generation, const Dict& values)
{
    // A read of a driver since replaced or disconnected is dropped.
    if (generation != main_generation_ || !plc_initial_read_generation_ || *plc_initial_read_generation_ != generation ||
        !session_.main_driver())
        return;
    apply_initial_values(values);
    plc_initial_read_generation_.reset();
    subscriptions_.subscribe_tags(canvas_tags(), true);
    emit handshake_tags_due(true);
    emit data_transfers_due();
}

void SessionConnections::apply_initial_values(const Dict& values)
{
    TagRouter& router = session_.router();
    for (const auto& [tag, value] : values)
        router.receive(tag, value);
}

// ---------------------------------------------------------------------------
// Soft-PLC retention

void SessionConnections::enable_soft_plc_retention()
{
    soft_plc_retained_.clear();
    auto* soft = dynamic_cast<comms::SoftPlcDriver*>(session_.main_driver().get());
    if (!soft)
        return;
    QString path;
    try {
        path = session_.databases().path_for(SOFT_PLC_RETAIN_SUFFIX);
    } catch (const std::exception& e) {
        log().error("Soft-PLC retention is off: %s", e.what());
        return;
    }
    if (path.isEmpty())
        return;  // a never-saved project keeps nothing
    TagRouter& router = session_.router();
    std::vector<const RoutedTag*> retentive;
    for (const RoutedTag& t : router.routes().entries())
        if (t.own_device_id.isEmpty() && !t.internal && t.retentive)
            retentive.push_back(&t);
    if (retentive.empty())
        return;
    Dict stored;
    std::shared_ptr<RetentionFile> file;
    try {
        // Saves go to the file's writer thread: neither the flush thread nor
        // an exit point waits for a lock that another program holds.
        file = session_.databases().retention(path, QStringLiteral("Soft-PLC retention save failed"));
        stored = file->load();
    } catch (const std::exception& e) {
        // Retention stays armed: the values of this run are saved anew.
        get_logger(u"tags").error("Soft-PLC retention load failed (%s): %s", path, e.what());
    }
    if (file)
        soft->set_retention_saver([file](const QString&, const Dict& values) { file->save(values); });
    else
        soft->set_retention_saver({});
    Dict preload;
    QStringList addresses;
    for (const RoutedTag* t : retentive) {
        if (!addresses.contains(t->address))
            addresses << t->address;
        const Value* text = stored.find(t->address);
        if (!text)
            continue;
        const std::optional<Value> v = coerce_tag_value(t->kind, *text);
        if (!v)
            continue;
        preload.set(t->address, *v);
        soft_plc_retained_.insert(t->name);
        router.set_cached(t->name, *v);
    }
    soft->preload_retentive_values(preload);
    soft->set_retentive_tags(addresses, path);
}

void SessionConnections::flush_soft_plc_retention()
{
    if (auto* soft = dynamic_cast<comms::SoftPlcDriver*>(session_.main_driver().get())) {
        try {
            soft->flush_retention_now();
        } catch (const std::exception& e) {
            // The values stay marked; the driver's next flush tries again.
            get_logger(u"tags").error("Soft-PLC retention save failed: %s", e.what());
        }
    }
    retention_._flush_internal_retention();
    // An exit point: a power action or the end of the program may follow.
    if (!session_.databases().flush(CLOSE_WRITE_WAIT))
        get_logger(u"tags").error("Retention save: the values are still waiting for a locked file");
}

// ---------------------------------------------------------------------------
// Auto-connect and the Data Exchange devices

void SessionConnections::begin_run_hold()
{
    run_hold_ = true;
    run_hold_started_s_ = now_s();
}

bool SessionConnections::initial_read_running() const
{
    return main_connecting_ || main_initial_read_pending() || device_initial_read_in_progress_->load();
}

bool SessionConnections::startup_held() const
{
    if (initial_read_running())
        return true;
    return devices_connecting() && now_s() - run_hold_started_s_ < STARTUP_DEVICE_WAIT_S;
}

void SessionConnections::auto_connect_on_startup()
{
    const Dict record = session_.document().plc_connection();
    // The devices start once the main connect has ended: when it ends
    // without a connect (a driver that cannot be built), the ending starts
    // them, before the window hears of it.
    devices_after_main_ = true;
    if (session_.main_driver()) {
        log().info("_auto_connect_on_startup: driver already connected, skipping main-PLC (re)connect");
    } else if (!record.empty()) {
        log().info("%s", redact_credentials(QStringLiteral("_auto_connect_on_startup: reconnecting programmed PLC (%1, %2)")
                                                .arg(record.get(u"driver_type").repr(), record.get(u"kwargs").repr())));
        connect_programmed_plc(false);
    } else {
        log().info("_auto_connect_on_startup: no programmed PLC connection saved -- falling back to Simulation");
        emit sim_toggle_requested(true);
        connect_simulation_mode(false);
    }
    if (!main_connecting_)
        start_devices_if_waiting();
}

void SessionConnections::start_devices_if_waiting()
{
    if (!devices_after_main_)
        return;
    devices_after_main_ = false;
    start_devices();
}

void SessionConnections::start_devices()
{
    if (sim_devices_) {
        log().info("_auto_connect_on_startup: I/O devices SIMULATED -- not connected");
        devices_->disconnect_all();
        on_connect_all_finished(Dict());
        emit status_message(QString::fromUtf8(SIM_DEVICES_MESSAGE), SIM_DEVICES_MESSAGE_MS);
        return;
    }
    if (connect_all_in_progress_) {
        // A pass of a Run that has ended is still connecting: this Run's own
        // starts when it is back (the devices it keeps count as connected).
        if (connect_all_run_ != run_generation_)
            connect_all_again_ = true;
        return;
    }
    connect_all_in_progress_ = true;
    connect_all_run_ = run_generation_;

    std::vector<std::pair<QString, comms::TagAddresses>> targets;
    QStringList enabled;
    for (const Value& m : session_.document().device_io_modules()) {
        if (!flag(m, u"enabled", true))
            continue;
        const QString id = str(m, u"device_id");
        enabled << id;
        if (session_.drivers()->is_initial_read_protocol(str(m, u"protocol"))) {
            targets.emplace_back(id, initial_read_targets(id));
            // Before the connect: each driver made for the device knows them.
            devices_->set_value_shapes(id, value_shapes(session_.router().routes(), targets.back().second));
        }
    }
    const std::uint64_t run = run_generation_;
    start_worker(
        "DeviceConnectAll",
        [this, devices = devices_, targets, enabled, reading = device_initial_read_in_progress_,
         deadline = options_.initial_read_deadline, run](Worker& worker) {
            Dict errors;
            try {
                errors = devices->connect_all();
            } catch (...) {
                log().exception("Data Exchange connect-all failed");
            }
            reading->store(true);
            Dict values;
            for (const auto& [id, device_targets] : targets) {
                if (device_targets.empty() || !devices->is_connected(id))
                    continue;
                const QStringList addresses = distinct_addresses(device_targets);
                const QString who = Value(id).repr();
                try {
                    const QString device = id;
                    auto read = std::make_shared<TimedRead>(
                        [devices, device, addresses] { return devices->initial_read(device, addresses); });
                    worker.companions.push_back(read);
                    const std::optional<Dict> got = read->wait(deadline);
                    if (!got) {
                        log().warning("initial read of Data Exchange device %s failed: no answer within %.0f s", who,
                                      std::chrono::duration<double>(deadline).count());
                        continue;
                    }
                    values.update(values_for(device_targets, *got));
                    log().info("initial read of Data Exchange device %s: %d/%d address(es) read", who,
                               int(got->size()), int(addresses.size()));
                } catch (...) {
                    // One device's failure never keeps the finishing steps from running.
                    log().warning("initial read of Data Exchange device %s failed: %s", who,
                                  redact_credentials(current_error_text()));
                }
            }
            // The devices that are up at the end of the pass (the ones a Run
            // that has ended meanwhile lets go of again).
            QStringList connected;
            for (const QString& id : enabled)
                if (devices->is_connected(id))
                    connected << id;
            return std::function<void()>(
                [this, run, connected, values, errors] { finish_connect_all(run, connected, values, errors); });
        },
        [this, devices = devices_, enabled, run](const QString&) {
            QStringList connected;
            for (const QString& id : enabled)
                if (devices->is_connected(id))
                    connected << id;
            finish_connect_all(run, connected, Dict(), Dict());
        });
}

void SessionConnections::finish_connect_all(std::uint64_t run, const QStringList& connected, const Dict& values,
                                            const Dict& errors)
{
    if (run_ended(run, connected)) {
        if (connect_all_in_progress_ && connect_all_run_ == run) {
            connect_all_in_progress_ = false;
            device_initial_read_in_progress_->store(false);
            if (std::exchange(connect_all_again_, false))
                start_devices();
        }
        return;
    }
    // Values first: they are in the cache and on the screens before the
    // finishing step starts polling.
    apply_initial_values(values);
    on_connect_all_finished(errors);
}

void SessionConnections::on_connect_all_finished(const Dict& errors)
{
    connect_all_in_progress_ = false;
    device_initial_read_in_progress_->store(false);
    run_hold_ = false;
    subscriptions_.subscribe_tags(canvas_tags(), true);
    session_.device_tags().sync_device_connection_tags(sim_devices_);
    emit handshake_tags_due(false);
    if (!errors.empty()) {
        QStringList parts;
        for (const auto& [id, error] : errors)
            parts << session_.device_tags().label(id) + QStringLiteral(": ") + redact_credentials(error.to_text());
        emit status_message(QStringLiteral("Data Exchange: ") + parts.join(QStringLiteral("; ")),
                            DEVICE_FAILURE_MESSAGE_MS);
    }
    emit device_connect_all_finished(errors);
}

// ---------------------------------------------------------------------------
// Reconnect watchdog

void SessionConnections::watchdog_tick()
{
    retry_main_if_due();
    DevicePseudoTags& pseudo = session_.device_tags();
    if (sim_devices_) {
        pseudo.sync_device_connection_tags(true);
        return;
    }
    if (!reconnect_in_progress_)
        start_reconnect_pass();
    else
        check_reconnect_stuck();
    pseudo.sync_device_connection_tags(false);
}

void SessionConnections::start_reconnect_pass()
{
    reconnect_in_progress_ = true;
    reconnect_started_s_ = now_s();
    reconnect_stuck_logged_ = false;
    const std::uint64_t run = run_generation_;
    start_worker(
        "DeviceReconnect",
        [this, devices = devices_, run](Worker&) {
            Dict back;
            try {
                back = devices->retry_disconnected();
            } catch (...) {
                get_logger(u"comms.DeviceIOManager").exception("Data Exchange auto-reconnect failed");
                back = Dict();
            }
            return std::function<void()>([this, run, back] { on_reconnect_finished(run, back); });
        },
        [this, run](const QString&) { on_reconnect_finished(run, Dict()); });
}

void SessionConnections::reconnect_soon()
{
    // A device's connect that outlived its pass has ended: a pass hands it
    // on now rather than at the next tick.
    if (sim_devices_ || !session_.run_mode())
        return;
    if (reconnect_in_progress_)
        reconnect_again_ = true;
    else
        start_reconnect_pass();
}

void SessionConnections::end_run()
{
    ++run_generation_;
    // What this Run still owed is no longer wanted: no device connect after
    // the main connect, no hold on a STARTUP that will not run.
    devices_after_main_ = false;
    connect_all_again_ = false;
    run_hold_ = false;
    main_retry_.reset();
}

void SessionConnections::check_reconnect_stuck()
{
    if (reconnect_stuck_logged_ || !reconnect_in_progress_ || now_s() - reconnect_started_s_ < RECONNECT_STUCK_S)
        return;
    const QString stack = thread_stack(dump_all_thread_stacks(), QStringLiteral("DeviceReconnect"));
    reconnect_stuck_logged_ = get_logger(u"comms.DeviceIOManager")
        .warning("Data Exchange auto-reconnect has been running for %.0fs -- no device is retried until it returns. "
                 "Reconnect thread stack:\n%s",
                 now_s() - reconnect_started_s_, stack);
}

void SessionConnections::on_reconnect_finished(std::uint64_t run_generation, const Dict& reconnected)
{
    reconnect_in_progress_ = false;
    if (std::exchange(reconnect_again_, false))
        reconnect_soon();
    QStringList back;
    for (const auto& [device_id, ok] : reconnected) {
        Q_UNUSED(ok);
        back << device_id;
    }
    if (run_ended(run_generation, back))
        return;
    if (!reconnected.empty())
        subscriptions_.subscribe_tags(canvas_tags(), true);
}

bool SessionConnections::run_ended(std::uint64_t run_generation, const QStringList& connected)
{
    if (run_generation == run_generation_)
        return false;
    // Run mode ended while the pass was connecting: leaving it has
    // disconnected the devices, and the ones the pass brought up after that
    // go again, unsubscribed. In a Run entered since, they stay for that
    // Run's own connect and subscriptions.
    if (!session_.run_mode())
        for (const QString& device_id : connected)
            devices_->disconnect_one(device_id);
    return true;
}

// ---------------------------------------------------------------------------
// Tag servers. A failed start is reported in the log and the status bar,
// never in a dialog.

void SessionConnections::start_opcua_server_if_enabled()
{
    const Dict config = session_.document().opcua_server_config();
    if (!flag(Value(config), u"enabled"))
        return;
    // A tag without a value yet starts at its type's zero (the service fills
    // that in), so its node has the tag's type from the start.
    std::vector<comms::OpcUaServerService::ExposedTag> tags;
    for (const Value& t : list_of(Value(config), u"tags")) {
        if (!t.is_string() || t.as_string().isEmpty())
            continue;
        tags.push_back(opcua_exposed_tag(t.as_string()));
    }
    if (tags.empty())
        return;
    const PortSetting setting = port_setting(config.get(u"port"), DEFAULT_OPCUA_PORT);
    if (setting.was_refused())
        log().warning("%s", setting.refusal_text(QStringLiteral("OPC-UA Server")));
    const int port = setting.port;
    comms::OpcUaServerService& server = session_.opcua_server();
    if (server.start(tags, port))
        return;
    report_server_failure(QStringLiteral("OPC-UA Server"), port, server.last_error());
}

namespace {

// Whether a value read for the tag may be a list: only an OPC UA device's
// driver reads one.
bool reads_lists(const ProjectDocument& doc, const RoutedTag& tag)
{
    if (tag.internal)
        return false;
    if (tag.own_device_id.isEmpty())
        return str(Value(doc.plc_connection()), u"driver_type") == u"opcua";
    for (const Value& m : doc.device_io_modules())
        if (str(m, u"device_id") == tag.own_device_id)
            return str(m, u"protocol") == u"opcua";
    return false;
}

}  // namespace

comms::OpcUaServerService::ExposedTag SessionConnections::opcua_exposed_tag(const QString& name) const
{
    using Holds = comms::OpcUaServerService::Holds;
    const Value* cached = session_.tag_cache().find(name);
    comms::OpcUaServerService::ExposedTag exposed{name, cached ? *cached : Value(), Holds::ByValue,
                                                  session_.is_read_only_tag(name)};
    const QString type = session_.tag_data_type(name);
    if (type.isEmpty())
        return exposed;  // a system or device tag, or no tag: by its value
    // The node holds what the write path stores for the tag, so that every
    // value the project accepts can be shown and no other is offered.
    switch (tag_kind(type)) {
    case TagKind::Bool: exposed.holds = Holds::Bool; break;
    case TagKind::Integer:
    case TagKind::DateTime: exposed.holds = Holds::Integer; break;
    case TagKind::Real: exposed.holds = Holds::Real; break;
    case TagKind::Other: exposed.holds = Holds::Text; break;
    }
    // An array tag is an array node of its length: one that holds a list,
    // or has no value yet and is read by an OPC UA device, the only driver
    // that reads a list for a tag. Every other one (Modbus, the soft PLC,
    // the simulator...) reads the single value at the tag's address, and an
    // internal tag holds one too: an array node would refuse each of them.
    // The elements the form makes of an array (A[0], A[1], ...) carry the
    // array's dimension too but each hold one value.
    if (const TagValueCache::Entry* e = session_.tag_cache().find_entry(name); e && e->route) {
        const qsizetype n = value_elements(*e->route);
        if (n > 0 && (cached ? cached->is_list() : reads_lists(session_.document(), *e->route) && !parse_array_element(name)))
            exposed.elements = n;
    }
    const bool known = std::any_of(TAG_DATA_TYPES.begin(), TAG_DATA_TYPES.end(), [&](QLatin1StringView t) {
        return type.compare(t, Qt::CaseInsensitive) == 0;
    });
    if (!known)
        log().warning("OPC-UA Server: tag '%s' has the data type '%s', which is none of this project's; it is "
                      "exposed as %s, as the project holds its value",
                      name, type, exposed.holds == Holds::Text ? "String (text)" : "Int64");
    return exposed;
}

void SessionConnections::start_web_viewer_if_enabled()
{
    const Dict config = session_.document().web_viewer_config();
    if (!flag(Value(config), u"enabled"))
        return;
    const int port = port_setting(config.get(u"port"), DEFAULT_WEB_VIEWER_PORT).port;
    const std::optional<QString> error = session_.start_web_viewer(port);
    if (!error)
        report_server_unavailable(QStringLiteral("Web Viewer"), port);
    else if (!error->isEmpty())
        report_server_failure(QStringLiteral("Web Viewer"), port, *error);
}

void SessionConnections::report_server_unavailable(const QString& server, int port)
{
    report_server_failure(server, port, QString::fromLatin1(SERVER_NOT_AVAILABLE));
}

void SessionConnections::report_server_failure(const QString& server, int port, const QString& error)
{
    log().warning("%s failed to start on port %d: %s", server, port, error);
    emit status_message(QStringLiteral("%1 failed to start (port %2): %3").arg(server).arg(port).arg(error),
                        SERVER_FAILURE_MESSAGE_MS);
}

}  // namespace hmi
