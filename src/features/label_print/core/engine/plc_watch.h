// The PLC side of label printing that runs on its own: the print watch,
// which prints a label on each rising edge of a trigger tag; the live tag
// monitor, which re-reads a set of tags for display; the registry through
// which the label designer starts, stops and asks them by id; and the
// writing of printer command lines into PLC string tags.
//
// Threads: every Watch and every Monitor owns one std::jthread and one
// driver that only that thread uses. start() and stop() return at once; the
// thread sees the stop at the head of its next pass and before each print
// or write (every wait ends at once on it), disconnects its driver and
// ends. A start while the last thread has not ended does nothing. The owner's destructor stops the
// thread and joins it within a bound, then leaves it to end on its own (it
// shares nothing with the destroyed object but what it owns). Status fields
// sit behind one small lock; nothing a thread meets escapes it.
//
// Records are plain Dicts as the label designer saves them (see
// watch_from_project); the watch works on its own copies.
#pragma once

#include "core/value.h"
#include "features/label_print/core/engine/plc_driver.h"
#include "features/label_print/core/label_print.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace hmi::label {

class EngineContext;

// The longest pause between two reconnect attempts, in seconds.
inline constexpr int MAX_BACKOFF_SECONDS = 30;
// The shortest poll interval of a watch and of a monitor, in milliseconds.
inline constexpr double WATCH_MIN_POLL_MS = 100;
inline constexpr double MONITOR_MIN_POLL_MS = 200;

// The pause after the n-th consecutive failed reconnect: the smaller of
// MAX_BACKOFF_SECONDS and poll_s x 2^n, for any n without overflow.
double backoff_seconds(double poll_s, std::int64_t n);

// Waits `seconds` on the stop token; true when the wait ended by a stop.
using Waiter = std::function<bool(const std::stop_token& stop, double seconds)>;
// The plain wait on the stop token.
bool wait_on_stop(const std::stop_token& stop, double seconds);

// What a watch or monitor takes from its surroundings. Every member may be
// left empty for the engine's own: drivers from create_driver with
// `context`, waits on the stop token, the system clock, the bridge's
// availability and the running HMI's label print status.
struct WatchEnv {
    std::shared_ptr<const EngineContext> context;
    DriverFactory make_driver;
    Waiter wait;
    std::function<std::int64_t()> now_us;  // UTC microseconds since 1970
    std::function<bool()> hmi_available;
    std::function<Dict()> hmi_label_project;
};

// The command text of a filled label: "zebra" and "honeywell_zpl" ZPL,
// "tsc" TSPL (exact, case-sensitive); else InvalidValueError
// "Unknown printer_type 'X'".
QString generate(const QString& printer_type, const Value& filled_spec);

// Writes the lines of `commands` (split at every line break of
// py_splitlines) into the non-blank `addresses` in order, one line each
// with the data type "string"; addresses beyond the lines get the empty
// text, lines beyond the addresses are not written. A blank address (null
// or the empty text) takes no line. Returns (addresses written, lines). A
// write that throws ends it; the writes before it stay done.
std::pair<int, int> write_command_lines(PLCDriver& driver, const List& addresses, QStringView commands);
// The same over a connection opened for this call only: {"lines_written",
// "total_lines"}. Throws NotFoundError for a record without "plc_type",
// the factory's errors, RuntimeError with the driver's reason (or "Could
// not connect to PLC") when it cannot connect (then nothing is
// disconnected), and a write's error after disconnecting.
Dict write_command_lines_oneoff(const Dict& plc_config, const List& addresses, QStringView commands,
                                const WatchEnv& env = {});

namespace detail {

// The one worker thread of a watch or monitor. The destructor stops it and
// joins it within a bound, else leaves it to end on its own.
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // A new thread on `body`; refused (false) while the thread of the last
    // start has not ended, since both would share one core.
    bool start(std::function<void(std::stop_token)> body);
    // Safe from the body itself, even while start() is still handing the
    // new thread over: the stop state is made before the thread.
    void request_stop() { stop_.request_stop(); }
    // True once the thread of the last start has ended (or none started).
    bool wait_finished(std::chrono::milliseconds bound) const;

    struct End;

private:
    std::shared_ptr<End> end_;
    std::stop_source stop_;
    std::jthread thread_;
};

}  // namespace detail

// A print watch. Its status (WatchStatus): running, armed, print_count,
// last_trigger_time, last_error, deferred_count.
class Watch : public LabelWatch {
public:
    // `plc_config` is a LabelPlcConfig record; `trigger` {"address",
    // "data_type" (default "bool")}; `tags` of {"name", "address",
    // "data_type" (default "int")}; `poll_ms` raised to at least 100.
    Watch(QString watch_id, const Dict& plc_config, const Dict& trigger, const List& tags, QString printer_type,
          const Dict& spec, const Dict& printer_connection, double poll_ms, const List& string_tags = {},
          bool defer_to_hmi = false, WatchEnv env = {});
    ~Watch() override;

    void start() override;
    void stop() override;
    Dict status() const override;
    std::optional<QString> start_refusal() const override { return start_refusal_; }

    const QString& id() const noexcept { return id_; }
    double poll_ms() const noexcept;
    // Waits up to `bound` for the thread of the last start to end.
    bool wait_finished(std::chrono::milliseconds bound) const override { return thread_.wait_finished(bound); }

    struct Core;

private:
    QString id_;
    std::shared_ptr<Core> core_;
    std::optional<QString> start_refusal_;
    detail::WorkerThread thread_;
};

// Builds a watch (not started) from a label project: "plc" {"connection",
// "trigger", "tags", "poll_ms", "string_tags"}, "connection" (the printer),
// "printer_type", "spec". `poll_ms` absent or 0 takes the project's, else
// 300. Throws InvalidValueError "Project has no PLC/print-trigger
// configuration — nothing to watch" or "Project has no printer connection
// configured — nothing to print to", NotFoundError for a missing
// "connection", "trigger", "printer_type" or "spec".
std::unique_ptr<Watch> watch_from_project(const Dict& project, const QString& watch_id = QStringLiteral("watch"),
                                          std::optional<double> poll_ms = std::nullopt, WatchEnv env = {});

// The engine's watch factory for the HMI: watch_from_project with the
// window's engine context.
WatchFactory engine_watch_factory();

// A live tag monitor. Its status (MonitorStatus): running, values, errors,
// last_error; the maps are those of the last complete pass.
class Monitor {
public:
    // `poll_ms` raised to at least 200.
    Monitor(QString monitor_id, const Dict& plc_config, const List& tags, double poll_ms, WatchEnv env = {});
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void start();
    void stop();
    Dict status() const;

    const QString& id() const noexcept { return id_; }
    double poll_ms() const noexcept;
    bool wait_finished(std::chrono::milliseconds bound) const { return thread_.wait_finished(bound); }

    struct Core;

private:
    QString id_;
    std::shared_ptr<Core> core_;
    detail::WorkerThread thread_;
};

// The watches and monitors that the label designer starts by id (random
// version-4 UUIDs). One per engine: its owner keeps it beside the engine
// context it gives every watch and monitor. Entries are never removed: a
// stopped one still answers its status. One lock guards the two maps, held
// only around each map access.
class WatchRegistry {
public:
    explicit WatchRegistry(WatchEnv env = {}) : env_(std::move(env)) {}

    QString start_watch(const Dict& plc_config, const Dict& trigger, const List& tags, const QString& printer_type,
                        const Dict& spec, const Dict& printer_connection, double poll_ms,
                        const List& string_tags = {}, bool defer_to_hmi = false);
    // NotFoundError carrying the id for an id it never gave (a monitor's too).
    void stop_watch(const QString& watch_id);
    Dict get_status(const QString& watch_id);

    QString start_monitor(const Dict& plc_config, const List& tags, double poll_ms);
    void stop_monitor(const QString& monitor_id);
    Dict get_monitor_status(const QString& monitor_id);

private:
    const WatchEnv env_;
    std::mutex mutex_;
    QHash<QString, std::shared_ptr<Watch>> watches_;
    QHash<QString, std::shared_ptr<Monitor>> monitors_;
};

}  // namespace hmi::label
