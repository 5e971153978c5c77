/*
 * Runs label work against a PLC on background threads: a watch prints a label when its trigger tag
 * turns on, and a monitor keeps the latest values of a list of tags. Both hand a shared Core to a
 * WorkerThread, whose body, run_worker, opens the driver and then repeats the Core's pass, with
 * reconnects and back-off, until stopped. Results go into the Core behind one mutex, where
 * status() reads them from other threads. WatchRegistry keeps the running objects by id, and
 * write_command_lines_oneoff does a single write without a thread.
 */
#include "features/label_print/core/engine/plc_watch.h"

#include "core/error_log.h"

#include "core/pycompat.h"
#include "features/label_print/core/engine/bridge_client.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/hmi_tag_driver.h"
#include "features/label_print/core/engine/label_spec.h"
#include "features/label_print/core/engine/printer_transport.h"
#include "features/label_print/core/engine/tspl.h"
#include "features/label_print/core/engine/zpl.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <condition_variable>

namespace hmi::label {

namespace {

// How long an owner's destructor waits for its thread: a read, print or
// connection attempt under way finishes first, each bounded by its own
// time-out.
constexpr std::chrono::seconds kJoinBound{10};
// Failures counted beyond this change no back-off.
constexpr std::int64_t kFailureCap = 64;

// Functions, not file-scope objects: a thread left to end on its own may
// still read them after static destruction has begun.
QString no_host()
{
    return QStringLiteral("PLC host is not set \u2014 nothing to connect to");
}
QString no_trigger()
{
    return QStringLiteral("Trigger tag address is not set \u2014 nothing to watch");
}
QString no_connection()
{
    return QStringLiteral("Could not connect to PLC");
}
// The longest wait a poll or back-off takes, in seconds: beyond it a
// duration in microseconds would overflow.
constexpr double kMaxWaitSeconds = 1e7;

// Null and the empty string count as unset; a string of spaces does not.
bool blank(const Value& v)
{
    return v.is_null() || (v.is_string() && v.as_string().isEmpty());
}

// A null value falls back like a missing one, while an empty string is kept as given.
QString text_or(const Dict& record, QStringView key, const QString& fallback)
{
    const Value v = record.get(key);
    return v.is_null() ? fallback : v.to_text();
}

// Turns a malformed tag entry into an exception that names what is wrong. A key holding null is
// treated as missing.
Value required(const Value& record, QStringView key)
{
    if (!record.is_dict())
        throw InvalidValueError(QStringLiteral("tag entry is not a record: ") + log_quote(record));
    const Value v = record.as_dict().get(key);
    if (v.is_null())
        throw NotFoundError(key.toString());
    return v;
}

QString connect_failure(const PLCDriver& driver)
{
    const auto& e = driver.last_error();
    return e && !e->isEmpty() ? *e : no_connection();
}

// Fills just the hooks the caller left empty, so a test can replace the clock or the driver
// factory and keep the rest. The default hooks capture their own shared pointer to the context,
// which keeps it alive as long as the Core that holds them.
WatchEnv filled(WatchEnv env)
{
    if (!env.make_driver)
        env.make_driver = [context = env.context](const QString& type, const Dict& settings) {
            return create_driver(type, settings, context);
        };
    if (!env.wait)
        env.wait = &wait_on_stop;
    if (!env.now_us)
        env.now_us = [] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    if (!env.hmi_available)
        env.hmi_available = [context = env.context] { return available(context.get()); };
    if (!env.hmi_label_project)
        env.hmi_label_project = &get_label_project;
    return env;
}

// Why a worker on this LabelPlcConfig ends as it begins, before any driver
// is built: a record without "plc_type", no host, then `other_refusal` (the
// watch's missing trigger address). Nullopt when it goes on to connect.
std::optional<QString> start_refusal_of(const Dict& plc_config, const QString& other_refusal)
{
    if (plc_config.get(u"plc_type").is_null())
        return QString::fromUtf8(NotFoundError(QStringLiteral("plc_type")).what());
    if (blank(plc_config.get(u"host")))
        return no_host();
    if (!other_refusal.isEmpty())
        return other_refusal;
    return std::nullopt;
}

QString trigger_refusal(const Dict& trigger)
{
    return blank(trigger.get(u"address")) ? no_trigger() : QString();
}

// A driver built and connected from a LabelPlcConfig, as both workers begin:
// null with the refusal when the worker must not run. Throws what the
// factory or the first connect throws.
std::unique_ptr<PLCDriver> open_driver(const Dict& plc_config, const WatchEnv& env, const QString& other_refusal,
                                       QString* refusal)
{
    if (std::optional<QString> why = start_refusal_of(plc_config, other_refusal)) {
        *refusal = *why;
        return nullptr;
    }
    // The type is taken out of a copy, because the worker's own record must still hold "plc_type"
    // if it is started again.
    Dict settings = plc_config.deep_copy();
    const Value type = settings.take(u"plc_type");
    // A connect that returns false is not a refusal: the driver is still handed back and the
    // worker's loop goes on trying.
    auto driver = env.make_driver(type.to_text(), settings);
    (void)driver->connect();
    return driver;
}

// The head of a pass: true when the driver is connected (the failure count
// back to 0); else the reason goes to `set_error`, the count grows and the
// back-off is waited.
bool connected_or_back_off(PLCDriver& driver, std::int64_t& failures, double poll_s, const WatchEnv& env,
                           const std::stop_token& stop, const std::function<void(const QString&)>& set_error)
{
    if (!driver.connected()) {
        (void)driver.connect();
        if (!driver.connected()) {
            set_error(connect_failure(driver));
            // The count grows before the wait, so the first failure already doubles the poll time.
            // At a poll of 0.3 s the waits run 0.6 s, 1.2 s, 2.4 s and so on, up to
            // MAX_BACKOFF_SECONDS.
            failures = std::min(failures + 1, kFailureCap);
            env.wait(stop, backoff_seconds(poll_s, failures));
            return false;
        }
    }
    failures = 0;
    return true;
}

// Runs as the worker ends, where no caller is left to take an exception, and accepts null.
void disconnect_quietly(PLCDriver* driver)
{
    if (!driver)
        return;
    try {
        driver->disconnect();
    } catch (...) {
    }
}

QString new_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The body both workers run: build and connect the driver, then passes
// with reconnects and back-off until stopped, then disconnect. `Core` gives
// plc_config, env, poll_ms, set_error, refuse and pass.
template <class Core>
void run_worker(Core& c, const std::stop_token& stop, const QString& other_refusal)
{
    std::unique_ptr<PLCDriver> driver;
    try {
        QString refusal;
        driver = open_driver(c.plc_config, c.env, other_refusal, &refusal);
        if (!driver) {
            c.refuse(refusal);
            return;
        }
        // Publishes the reason at once. This first failure is not counted, so the loop tries to
        // connect again without a back-off.
        if (!driver->connected())
            c.set_error(connect_failure(*driver));
    } catch (const std::exception& e) {
        c.refuse(QString::fromUtf8(e.what()));
        return;
    }
    const double poll_s = c.poll_ms / 1000.0;
    std::int64_t failures = 0;
    const auto record = [&c](const QString& e) { c.set_error(e); };
    while (!stop.stop_requested()) {
        try {
            // The back-off has already been waited inside the call, so continuing skips the poll
            // wait below.
            if (!connected_or_back_off(*driver, failures, poll_s, c.env, stop, record))
                continue;
            c.pass(*driver, stop);
        } catch (const std::exception& e) {
            // If the failure cleared connected(), the head of the next pass reconnects; otherwise
            // the same link is used again.
            c.set_error(QString::fromUtf8(e.what()));
        }
        c.env.wait(stop, poll_s);
    }
    disconnect_quietly(driver.get());
}

// Status fields both workers keep behind their one lock.
struct WorkerStatus {
    mutable std::mutex mutex;
    bool running = false;
    std::optional<QString> last_error;

    void set_error(const QString& e)
    {
        std::lock_guard lock(mutex);
        last_error = e;
    }
    // Sets the reason and clears running under one lock, so that status() cannot show a worker
    // ended by a refusal without its reason.
    void refuse(const QString& e)
    {
        std::lock_guard lock(mutex);
        last_error = e;
        running = false;
    }
    void set_running(bool on)
    {
        std::lock_guard lock(mutex);
        running = on;
    }
};

}  // namespace

namespace detail {

// Shared by the WorkerThread and the thread it started, because a detached thread still has to
// signal its end after the WorkerThread is gone.
struct WorkerThread::End {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

// Asks the thread to stop, then waits at most kJoinBound for it. Detaching matters in the late
// case: a std::jthread left joinable would join in its own destructor and block for as long as the
// body takes.
WorkerThread::~WorkerThread()
{
    if (!thread_.joinable())
        return;
    stop_.request_stop();
    if (wait_finished(kJoinBound))
        thread_.join();
    else
        thread_.detach();  // it owns what it uses and ends on its own
}

// Gives false, and drops the body, while an earlier thread has not finished. A finished thread is
// still joinable, so it is joined before its handle is replaced.
bool WorkerThread::start(std::function<void(std::stop_token)> body)
{
    // Two threads would share one core: no start until the last one ended.
    if (!wait_finished(std::chrono::milliseconds(0)))
        return false;
    if (thread_.joinable())
        thread_.join();
    // A new End for each run, so the done flag of the previous thread cannot be taken for this
    // one's.
    end_ = std::make_shared<End>();
    // The thread's stop comes from a state made here, before the thread: the
    // body may stop itself (or be stopped) before the assignment below has
    // given this object the thread, and that stop must not be lost.
    stop_ = std::stop_source();
    thread_ = std::jthread([end = end_, body = std::move(body), stop = stop_.get_token()] {
        // An exception leaving a thread's function would end the whole process, so what the body
        // lets through stops here and the end is still signalled.
        try {
            body(stop);
        } catch (...) {
        }
        std::lock_guard lock(end->mutex);
        end->done = true;
        end->changed.notify_all();
    });
    return true;
}

// With a bound of zero this is a plain query that does not block on the thread's work. It is true
// as well when no thread was ever started.
bool WorkerThread::wait_finished(std::chrono::milliseconds bound) const
{
    if (!end_)
        return true;
    std::unique_lock lock(end_->mutex);
    return end_->changed.wait_for(lock, bound, [this] { return end_->done; });
}

}  // namespace detail

// Doubles the poll time once per failure in a row: n = 3 at 0.5 s gives 4 s, unless the cap is
// lower. A negative n counts as 0.
double backoff_seconds(double poll_s, std::int64_t n)
{
    // poll_s is at least 0.1 s, so 2^9 times it is already past the cap.
    if (n >= kFailureCap)
        return MAX_BACKOFF_SECONDS;
    return std::min<double>(MAX_BACKOFF_SECONDS, poll_s * std::ldexp(1.0, static_cast<int>(std::max<std::int64_t>(n, 0))));
}

// Sleeps for the given time but wakes as soon as a stop is requested, which lets a worker in a
// long back-off end promptly. The result is true when a stop was requested, whether before or
// during the wait.
bool wait_on_stop(const std::stop_token& stop, double seconds)
{
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // NaN and huge values (1e300 is valid JSON) end up in range.
    const double s = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kMaxWaitSeconds);
    const auto d = std::chrono::duration<double>(s);
    // The predicate stays false, so a spurious wake-up goes back to waiting and just the time-out
    // or the stop ends it. The mutex and condition variable are local because no other thread
    // notifies them.
    cv.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::microseconds>(d), [] { return false; });
    return stop.stop_requested();
}

// Picks the command language by printer type. The match is exact, and an unknown type throws
// before anything is generated.
QString generate(const QString& printer_type, const Value& filled_spec)
{
    if (printer_type == u"zebra" || printer_type == u"honeywell_zpl")
        return generate_zpl(filled_spec);
    if (printer_type == u"tsc")
        return generate_tspl(filled_spec);
    throw InvalidValueError(QStringLiteral("Unknown printer_type '") + printer_type + QLatin1Char('\''));
}

// ---------------------------------------------------------------- command lines

std::pair<int, int> write_command_lines(PLCDriver& driver, const List& addresses, QStringView commands)
{
    const QStringList lines = py_splitlines(commands);
    int written = 0;
    for (const Value& address : addresses) {
        if (blank(address))
            continue;
        // With more addresses than lines, the remaining tags get an empty string, so no text of an
        // earlier, longer label stays in them. Three addresses and one line give {3, 1}.
        const QString line = written < lines.size() ? lines[written] : QString();
        (void)driver.write_tag(address.to_text(), Value(line), QStringLiteral("string"));
        ++written;
    }
    return {written, static_cast<int>(lines.size())};
}

// Opens a driver for this one write and closes it again on the calling thread. Unlike the workers
// it does not retry: a missing type, a failed connect or a failed write reaches the caller as an
// exception.
Dict write_command_lines_oneoff(const Dict& plc_config, const List& addresses, QStringView commands,
                                const WatchEnv& env)
{
    const WatchEnv e = filled(env);
    Dict settings = plc_config.deep_copy();
    const Value type = settings.take(u"plc_type");
    if (type.is_null())
        throw NotFoundError(QStringLiteral("plc_type"));
    const auto driver = e.make_driver(type.to_text(), settings);
    if (!driver->connect())
        throw RuntimeError(connect_failure(*driver));
    std::pair<int, int> result;
    // The link is closed on both ways out, and the rethrow passes the write's own error on
    // unchanged.
    try {
        result = write_command_lines(*driver, addresses, commands);
    } catch (...) {
        driver->disconnect();
        throw;
    }
    driver->disconnect();
    return Dict{{"lines_written", Value(result.first)}, {"total_lines", Value(result.second)}};
}

// ---------------------------------------------------------------- the watch

struct Watch::Core : WorkerStatus {
    // Set at construction, read by the thread only.
    Dict plc_config;
    Dict trigger;
    QString trigger_address;  // read from `trigger` once
    QString trigger_type;
    List tags;
    QString printer_type;
    Dict spec;
    Dict printer_connection;
    List string_tags;
    double poll_ms = 300;
    bool defer_to_hmi = false;
    WatchEnv env;

    // Behind the status lock with running and last_error.
    bool armed = true;
    std::int64_t print_count = 0;
    std::optional<QString> last_trigger_time;
    std::int64_t deferred_count = 0;

    // True when the HMI is running and has a label project assigned, in which case this watch
    // leaves the print to it. The calls are made without the status lock, so a slow answer does
    // not hold up status().
    bool hmi_prints_label() const
    {
        if (!defer_to_hmi || !env.hmi_available())
            return false;
        try {
            return env.hmi_label_project().get(u"assigned").truthy();
        } catch (...) {
            return false;  // the HMI cannot be asked: print here
        }
    }
    void pass(PLCDriver& driver, const std::stop_token& stop);
};

// One poll of the trigger, and a print on its rising edge. Readings of off, on, on, off, on fire
// twice: the second "on" finds armed false, and the "off" sets it again. An exception after the
// edge is taken is recorded by run_worker, and the label is not tried again until the trigger has
// been off.
void Watch::Core::pass(PLCDriver& driver, const std::stop_token& stop)
{
    // A read that throws leaves armed as it was, so a lost link neither fires nor re-arms the
    // watch.
    const bool on = driver.read_tag(trigger_address, trigger_type).truthy();
    bool fire = false;
    {
        // The lock covers the edge decision alone. The reads, the print and the tag writes below
        // run without it, so status() does not wait for the devices.
        std::lock_guard lock(mutex);
        if (on && armed) {
            armed = false;  // this edge has had its one attempt, whatever follows
            fire = true;
        } else if (!on) {
            armed = true;
        }
    }
    if (!fire)
        return;
    if (hmi_prints_label()) {
        std::lock_guard lock(mutex);
        // A deferred edge is used up like a printed one: if the HMI drops its label project while
        // the trigger stays on, no print follows for that edge.
        ++deferred_count;
        return;
    }
    // The tag values become the row the label's fields are filled from, keyed by tag name. A
    // failed read leaves the pass here, so a label is not printed from a partial row.
    Dict row;
    for (const Value& tag : tags) {
        const Value name = required(tag, u"name");
        const Value address = required(tag, u"address");
        row.set(name.to_text(),
                driver.read_tag(address.to_text(), text_or(tag.as_dict(), u"data_type", QStringLiteral("int"))));
    }
    const Dict label = fill_spec(Value(spec), Value(row));
    const QString text = generate(printer_type, Value(label));
    // A stopped watch starts no new I/O: its window may be gone.
    if (stop.stop_requested())
        return;
    // The printer gets the text first, and the same text is then copied line by line to the string
    // tags.
    send(Value(printer_connection), text);
    if (!string_tags.empty() && !stop.stop_requested())
        (void)write_command_lines(driver, string_tags, text);
    const QString when = utc_isoformat(env.now_us());
    std::lock_guard lock(mutex);
    ++print_count;
    last_trigger_time = when;
    // Errors are cleared by a completed print, so an earlier connection error stays in the status
    // through polls that find no edge.
    last_error.reset();
}

// Copies the records deeply, since the thread will read them without a lock. After this
// constructor these settings do not change, which is what allows it.
Watch::Watch(QString watch_id, const Dict& plc_config, const Dict& trigger, const List& tags, QString printer_type,
             const Dict& spec, const Dict& printer_connection, double poll_ms, const List& string_tags,
             bool defer_to_hmi, WatchEnv env)
    : id_(std::move(watch_id)), core_(std::make_shared<Core>())
{
    Core& c = *core_;
    c.plc_config = plc_config.deep_copy();
    c.trigger = trigger.deep_copy();
    c.trigger_address = c.trigger.get(u"address").to_text();
    c.trigger_type = text_or(c.trigger, u"data_type", QStringLiteral("bool"));
    c.tags = tags.deep_copy();
    c.printer_type = std::move(printer_type);
    c.spec = spec.deep_copy();
    c.printer_connection = printer_connection.deep_copy();
    c.string_tags = string_tags.deep_copy();
    // Raises a poll time that is too short to the minimum. NaN, which compares false with
    // everything, gets the minimum too.
    c.poll_ms = std::isnan(poll_ms) ? WATCH_MIN_POLL_MS : std::max(WATCH_MIN_POLL_MS, poll_ms);
    c.defer_to_hmi = defer_to_hmi;
    c.env = filled(std::move(env));
    // Judged here, before any thread reads the records.
    start_refusal_ = start_refusal_of(c.plc_config, trigger_refusal(c.trigger));
}

Watch::~Watch() = default;

double Watch::poll_ms() const noexcept
{
    return core_->poll_ms;
}

// Does nothing while an earlier thread is still running or ending, so calling it right after
// stop() may not start the watch again.
void Watch::start()
{
    if (!thread_.wait_finished(std::chrono::milliseconds(0)))
        return;  // the last thread is still ending, or still running
    // Set before the thread exists: the other way round, a worker refused at once could clear
    // running and then have it set back to true.
    core_->set_running(true);
    // The thread captures the Core and not the Watch, so it does not depend on the Watch staying
    // alive.
    thread_.start([core = core_](const std::stop_token& stop) {
        run_worker(*core, stop, trigger_refusal(core->trigger));
    });
}


// Returns without waiting for the thread. Running reads false at once, though a read or print
// already under way may still finish.
void Watch::stop()
{
    thread_.request_stop();
    core_->set_running(false);
}

// All fields are taken under one lock, so they belong to the same moment. A time or error that is
// not set becomes null.
Dict Watch::status() const
{
    std::lock_guard lock(core_->mutex);
    const auto opt = [](const std::optional<QString>& s) { return s ? Value(*s) : Value(); };
    return Dict{{"running", Value(core_->running)},
                {"armed", Value(core_->armed)},
                {"print_count", Value(core_->print_count)},
                {"last_trigger_time", opt(core_->last_trigger_time)},
                {"last_error", opt(core_->last_error)},
                {"deferred_count", Value(core_->deferred_count)}};
}

// Checks a saved project piece by piece before a Watch is built, so a missing or malformed part is
// reported to the caller instead of from the thread. The Watch is returned not started.
std::unique_ptr<Watch> watch_from_project(const Dict& project, const QString& watch_id, std::optional<double> poll_ms,
                                          WatchEnv env)
{
    const Value plc = project.get(u"plc");
    if (!plc.truthy())
        throw InvalidValueError(
            QStringLiteral("Project has no PLC/print-trigger configuration \u2014 nothing to watch"));
    if (!project.get(u"connection").truthy())
        throw InvalidValueError(
            QStringLiteral("Project has no printer connection configured \u2014 nothing to print to"));
    if (!plc.is_dict())
        throw InvalidValueError(QStringLiteral("the project's \"plc\" is not a record"));
    const Dict p = plc.as_dict();
    const auto record = [](const Dict& d, QStringView key) {
        const Value v = d.get(key);
        if (v.is_null())
            throw NotFoundError(key.toString());
        if (!v.is_dict())
            throw InvalidValueError(QStringLiteral("\"%1\" is not a record").arg(key));
        return v.as_dict();
    };
    // Optional lists: a missing key, or a value that is not a list, gives an empty list and no
    // error.
    const auto list = [](const Dict& d, QStringView key) {
        const Value v = d.get(key);
        return v.is_list() ? v.as_list() : List();
    };
    const Dict plc_config = record(p, u"connection");
    const Dict trigger = record(p, u"trigger");
    const List tags = list(p, u"tags");
    const Value printer_type = project.get(u"printer_type");
    if (printer_type.is_null())
        throw NotFoundError(QStringLiteral("printer_type"));
    const Dict spec = record(project, u"spec");
    double poll = 300;
    // The caller's poll time wins, then the project's, then 300 ms. Zero counts as not given in
    // both places; the Watch constructor then applies the minimum.
    if (poll_ms && *poll_ms != 0) {
        poll = *poll_ms;
    } else if (const Value v = p.get(u"poll_ms"); v.truthy()) {
        const auto d = v.to_double();
        if (!d)
            throw InvalidValueError(QStringLiteral("poll_ms is not a number: ") + log_quote(v));
        poll = *d;
    }
    const Value connection = project.get(u"connection");
    if (!connection.is_dict())
        throw InvalidValueError(QStringLiteral("the printer connection is not a record"));
    return std::make_unique<Watch>(watch_id, plc_config, trigger, tags, printer_type.to_text(), spec,
                                   connection.as_dict(), poll, list(p, u"string_tags"), false, std::move(env));
}

// Each call builds a WatchEnv holding just the context; the Watch constructor fills in the other
// hooks.
WatchFactory engine_watch_factory()
{
    return [](const Dict& project, const QString& id, const std::shared_ptr<const EngineContext>& context) {
        WatchEnv env;
        env.context = context;
        return std::unique_ptr<LabelWatch>(watch_from_project(project, id, std::nullopt, std::move(env)));
    };
}

// ---------------------------------------------------------------- the monitor

struct Monitor::Core : WorkerStatus {
    Dict plc_config;
    List tags;
    double poll_ms = 200;
    WatchEnv env;

    // Behind the status lock; never edited once published.
    Dict values;
    Dict errors;

    void pass(PLCDriver& driver, const std::stop_token& stop);
};

// Reads the whole list once and publishes it in one step. A failing tag goes to errors and the
// others are still read: with A readable and B not, A is in values and B in errors. The stop token
// is unused, so a stop takes effect after the pass.
void Monitor::Core::pass(PLCDriver& driver, const std::stop_token&)
{
    Dict new_values;
    Dict new_errors;
    for (const Value& tag : tags) {
        // Outside the try, because an error could not be filed without a name. An entry lacking
        // one ends the pass, and the results published before stay in place.
        const QString name = required(tag, u"name").to_text();
        const Dict t = tag.as_dict();
        try {
            const Value address = required(tag, u"address");
            new_values.set(name, driver.read_tag(address.to_text(), text_or(t, u"data_type", QStringLiteral("int"))));
        } catch (const std::exception& e) {
            new_errors.set(name, Value(QString::fromUtf8(e.what())));
        }
    }
    std::lock_guard lock(mutex);
    values = std::move(new_values);
    errors = std::move(new_errors);
    // Tag failures are reported in errors, so finishing a pass clears last_error even when some
    // tags could not be read.
    last_error.reset();
}

Monitor::Monitor(QString monitor_id, const Dict& plc_config, const List& tags, double poll_ms, WatchEnv env)
    : id_(std::move(monitor_id)), core_(std::make_shared<Core>())
{
    core_->plc_config = plc_config.deep_copy();
    core_->tags = tags.deep_copy();
    core_->poll_ms = std::isnan(poll_ms) ? MONITOR_MIN_POLL_MS : std::max(MONITOR_MIN_POLL_MS, poll_ms);
    core_->env = filled(std::move(env));
}

Monitor::~Monitor() = default;

double Monitor::poll_ms() const noexcept
{
    return core_->poll_ms;
}

// Follows the same order as Watch::start. The empty text passed to run_worker means there is no
// further ground for refusal, as a monitor has no trigger.
void Monitor::start()
{
    if (!thread_.wait_finished(std::chrono::milliseconds(0)))
        return;  // the last thread is still ending, or still running
    core_->set_running(true);
    thread_.start([core = core_](const std::stop_token& stop) { run_worker(*core, stop, QString()); });
}

void Monitor::stop()
{
    thread_.request_stop();
    core_->set_running(false);
}

// Deep copies are handed out under the lock, so the caller can keep or change them while the
// worker publishes new results.
Dict Monitor::status() const
{
    std::lock_guard lock(core_->mutex);
    return Dict{{"running", Value(core_->running)},
                {"values", Value(core_->values.deep_copy())},
                {"errors", Value(core_->errors.deep_copy())},
                {"last_error", core_->last_error ? Value(*core_->last_error) : Value()}};
}

// ---------------------------------------------------------------- the registry

namespace {

// One registry entry, looked up under the registry's lock and used after it.
template <class T>
std::shared_ptr<T> entry(std::mutex& mutex, const QHash<QString, std::shared_ptr<T>>& map, const QString& id,
                         const char* what)
{
    std::shared_ptr<T> found;
    {
        std::lock_guard lock(mutex);
        found = map.value(id);
    }
    if (!found)
        throw NotFoundError(id, QStringLiteral("Unknown %1 id '%2'").arg(QLatin1String(what), id));
    return found;
}

// Starts the object before taking the registry's lock, and reads the id before the pointer is
// moved into the map.
template <class T>
QString add_started(std::mutex& mutex, QHash<QString, std::shared_ptr<T>>& map, std::shared_ptr<T> object)
{
    object->start();
    const QString id = object->id();
    std::lock_guard lock(mutex);
    map.insert(id, std::move(object));
    return id;
}

}  // namespace

// Returns the new id even if the worker goes on to refuse its configuration; the reason then shows
// up as last_error in get_status.
QString WatchRegistry::start_watch(const Dict& plc_config, const Dict& trigger, const List& tags,
                                   const QString& printer_type, const Dict& spec, const Dict& printer_connection,
                                   double poll_ms, const List& string_tags, bool defer_to_hmi)
{
    return add_started(mutex_, watches_,
                       std::make_shared<Watch>(new_id(), plc_config, trigger, tags, printer_type, spec,
                                               printer_connection, poll_ms, string_tags, defer_to_hmi, env_));
}

// The entry stays in the map, so the final counts and last error can still be read by id, and a
// second stop finds it too.
void WatchRegistry::stop_watch(const QString& watch_id)
{
    entry(mutex_, watches_, watch_id, "watch")->stop();
}

Dict WatchRegistry::get_status(const QString& watch_id)
{
    return entry(mutex_, watches_, watch_id, "watch")->status();
}

QString WatchRegistry::start_monitor(const Dict& plc_config, const List& tags, double poll_ms)
{
    return add_started(mutex_, monitors_, std::make_shared<Monitor>(new_id(), plc_config, tags, poll_ms, env_));
}

void WatchRegistry::stop_monitor(const QString& monitor_id)
{
    entry(mutex_, monitors_, monitor_id, "monitor")->stop();
}

Dict WatchRegistry::get_monitor_status(const QString& monitor_id)
{
    return entry(mutex_, monitors_, monitor_id, "monitor")->status();
}

}  // namespace hmi::label
