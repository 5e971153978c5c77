// BaseDriver: the contract every device driver fulfils, and the services they share.
//
// Owners (the main window for the main PLC, DeviceIOManager for each Data
// Exchange device) use a driver only through this class:
//
//   auto d = std::make_shared<ModbusDriver>();       // always shared-owned
//   if (!d->connect(settings)) show(d->last_error());
//   d->set_connection_status_callback(...);
//   auto initial = d->read_tags(addresses);           // optional, before polling
//   d->subscribe(address, callback);                  // per address
//   d->start_polling(addresses, 250);                 // again whenever the list changes
//   if (auto ack = d->write_tag(address, value); !ack.taken()) show(ack.reason);
//   d->stop_polling(); d->disconnect();
//
// Drivers never throw a connection or communication failure: connect returns
// false, read_tag returns a null Value, write_tag answers what it knew when it
// returned (WriteAck); each failure text goes through _set_last_error, which
// keeps it with its kind (driver_error.h) and logs it as a warning under
// "comms.<ClassName>".
//
// Poll loops run on the kit's scheduler (poll_scheduler.h): a driver hands
// _start_polling_schedule one cycle and its pacing; the scheduler owns the
// loop, the back-off, the exception policy and the stop.
//
// Threads. Value callbacks and the status callback run on the thread that
// notifies: the driver's poll thread. Listeners hand values to their own
// thread. A poll thread keeps its driver alive (drivers are held by
// std::shared_ptr) and may outlive stop_polling/disconnect by one cycle; it
// never polls again once it sees that its run was stopped or replaced.
#pragma once

#include "comms/kit/driver_error.h"
#include "comms/kit/poll_scheduler.h"
#include "core/clock.h"
#include "core/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace hmi {
class Logger;
}

namespace hmi::comms {

// A driver's short diagnostic line on standard output, "[<prefix>] <text>",
// kept nowhere else (failures go through _set_last_error as well).
void driver_console_line(const QString& prefix, const QString& text);

// Named connect settings of one protocol ("host", "port", "unit_id", ...).
using Settings = Dict;
// Receives one value read for a subscribed address.
using ValueCallback = std::function<void(const Value&)>;
// Receives the debounced connection state (true = connected).
using StatusCallback = std::function<void(bool)>;
// The receiver's word on whether a driver may hand on more values: true at
// once while it has room, else once it has; false when `deadline` came
// first.
using RoomGate = std::function<bool(std::chrono::steady_clock::time_point deadline)>;

// Poll cycles in a row without any successful read before a driver reports
// itself disconnected.
inline constexpr int DISCONNECT_AFTER_FAILED_CYCLES = 6;
// The longest pause between two failing poll cycles of the network drivers.
inline constexpr double MAX_POLL_BACKOFF_S = 10.0;

// What write_tag knew when it returned. Taken: the write was sent, or queued
// to be sent; a failure met on the wire afterwards is recorded as the last
// error only. NotConnected: the driver holds no open link; nothing was sent.
// Refused: the address or the value cannot be written (a read-only table, a
// value outside what the device takes, an unknown address); nothing was sent.
struct WriteAck {
    enum class Kind : std::uint8_t { Taken, NotConnected, Refused };
    Kind kind = Kind::Taken;
    QString reason;  // NotConnected, Refused: why, ready to show

    static WriteAck sent() { return {}; }
    static WriteAck not_connected(QString reason) { return {Kind::NotConnected, std::move(reason)}; }
    static WriteAck refused(QString reason) { return {Kind::Refused, std::move(reason)}; }
    bool taken() const noexcept { return kind == Kind::Taken; }
};

// One run of a background loop. A run ends when it is stopped or replaced by a
// newer run of the same loop; the loop body tests running() (or the result of
// sleep_for) and returns once it is false. Sleeps wake at once on a stop.
class PollRun {
public:
    PollRun(std::shared_ptr<const Clock> clock, std::uint64_t generation);

    bool running() const noexcept { return !stop_.stopped(); }
    std::uint64_t generation() const noexcept { return generation_; }
    const Clock& clock() const noexcept { return *clock_; }

    // Sleeps; returns running() afterwards (false at once when stopped).
    bool sleep_for(Clock::duration d) { return clock_->sleep_for(stop_, d) && running(); }
    bool sleep_for_seconds(double seconds) { return sleep_for(Clock::from_seconds(seconds)); }

    void stop() { stop_.stop(); }

private:
    friend class LoopThread;
    std::shared_ptr<const Clock> clock_;
    std::uint64_t generation_;
    StopSignal stop_;
    std::mutex done_mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread::id thread_id_;  // the run's own thread, once it started
};

// The current thread of one background loop of a driver (its poll loop, the
// soft PLC's flush loop). start() stops the previous run and starts a new
// detached thread; the thread holds `keep_alive` (the driver) until the body
// returns, so nothing is freed under it. Threads never hold up process exit.
class LoopThread {
public:
    using Body = std::function<void(PollRun&)>;
    // Reports an exception that escaped the body; the thread then ends.
    using ErrorSink = std::function<void(const QString& message)>;

    LoopThread() = default;
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;
    ~LoopThread();  // stops the current run; does not wait

    // Stops the current run (it sees running() false) and starts `body` on a
    // new thread as the current run.
    void start(std::shared_ptr<void> keep_alive, std::shared_ptr<const Clock> clock, Body body,
               ErrorSink on_error = {});
    // Stops the current run and waits up to `wait` for its thread to end
    // (zero: does not wait; never waits when called from that thread, as a
    // listener of the loop may do). Returns true when that thread has ended.
    bool stop(std::chrono::milliseconds wait = std::chrono::milliseconds::zero());
    // Waits up to `wait` for the latest thread to end without stopping it.
    bool wait(std::chrono::milliseconds wait) const;

    // The run flag: a run was started and not stopped since.
    bool running() const;
    // The latest thread has not ended yet (it may be finishing a stopped run).
    bool alive() const;

private:
    std::shared_ptr<PollRun> current() const;
    mutable std::mutex mutex_;
    std::shared_ptr<PollRun> run_;
    std::uint64_t generation_ = 0;
};

// Handle to the subscribers of one address, resolved once (for example when
// polling starts) so that each cycle notifies without a map lookup. Later
// subscriptions to the address are seen through the same handle.
class SubscriberSlot {
public:
    SubscriberSlot() = default;
    explicit operator bool() const noexcept { return bool(entry_); }

private:
    friend class BaseDriver;
    friend class AnyCaseTarget;
    struct Entry;
    explicit SubscriberSlot(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}
    std::shared_ptr<Entry> entry_;
};

// The subscribers _notify_any_case reaches for one pseudo-tag, kept by a
// driver that announces the tag often (a line reader): found again only once
// an address was subscribed since. Used by one notifying thread at a time.
class AnyCaseTarget {
public:
    // `tag` as the driver announces it, upper case.
    explicit AnyCaseTarget(QString tag) : key_(std::move(tag)) {}

private:
    friend class BaseDriver;
    QString key_;
    std::size_t seen_ = std::numeric_limits<std::size_t>::max();  // addresses subscribed when matched
    std::vector<SubscriberSlot::Entry*> matches_;
};

class BaseDriver : public std::enable_shared_from_this<BaseDriver> {
public:
    // Seconds that the one-shot initial read may take (read_tags).
    static constexpr double INITIAL_READ_BUDGET_S = 30.0;

    virtual ~BaseDriver();
    BaseDriver(const BaseDriver&) = delete;
    BaseDriver& operator=(const BaseDriver&) = delete;

    // The class name, as in the logger "comms.<ClassName>".
    const QString& class_name() const noexcept { return class_name_; }

    // --- the contract ----------------------------------------------------

    // True once any poll cycle has succeeded.
    virtual bool has_answered() const;
    // Appends `callback` to the subscribers of exactly this address text; no
    // de-duplication, no unsubscribe. Safe while the poll thread notifies.
    virtual void subscribe(const QString& tag, ValueCallback callback);
    // The latest failure text; empty until something failed.
    QString last_error() const;
    // The kind of the latest failure; None until something failed.
    DriverErrorKind last_error_kind() const;
    // Both at once, as one failure recorded them.
    DriverError last_failure() const;
    // Installs the connection-status listener, replacing an earlier one.
    void set_connection_status_callback(StatusCallback callback);
    // Installs the receiver's gate, replacing an earlier one: the poll loop
    // and a reader of pushed data wait on it before they poll or read again,
    // so a receiver that is behind slows the device instead of queueing.
    void set_room_gate(RoomGate gate);
    // The debounced connection state; true for a new driver.
    bool is_connected() const noexcept { return connected_.load(std::memory_order_acquire); }
    int consecutive_failed_cycles() const noexcept { return failed_cycles_.load(std::memory_order_acquire); }
    // Seconds since the last poll cycle was noted; nullopt before the first.
    std::optional<double> seconds_since_last_poll() const;
    // Seconds since the poll loop last made progress: a request of the
    // device answered or failed, or a cycle noted; nullopt before either.
    std::optional<double> seconds_since_progress() const;
    // True when the poll loop should run but makes no progress: its thread
    // ended without being stopped, or no request of the device was answered
    // or failed and no cycle was noted for poll_stall_after_s() (counted from
    // the loop's start before the first). A long cycle whose requests are
    // answered, however slowly, is not stalled.
    virtual bool poll_stalled() const;
    // Seconds without progress after which a running poll loop counts as
    // stalled: POLL_STALL_S, or twice the loop's longest pause (its interval
    // or its back-off cap), or twice the longest one request may take
    // (_set_request_deadline_s), whichever is longest.
    double poll_stall_after_s() const;
    static constexpr double POLL_STALL_S = 20.0;
    // Tells the driver whose poll cycle runs on this thread that one of its
    // requests was answered or failed; nothing outside a poll cycle. The
    // kit's TCP links call it as each receive ends, each bounded by its
    // request's one deadline, so every driver's long cycle shows its progress
    // request by request. The serial line does not: its time-out restarts
    // with every byte, so a reply trickled without end would look alive;
    // its drivers note each request's end themselves.
    static void note_request_done() noexcept;
    // Whether the driver's poll thread is alive (for diagnostics).
    virtual bool poll_thread_alive() const;
    // One-shot read of each address in order within INITIAL_READ_BUDGET_S;
    // failed reads are left out; a later duplicate overwrites an earlier one.
    virtual Dict read_tags(const QStringList& tags);

    virtual bool connect(const Settings& settings) = 0;
    virtual void disconnect() = 0;
    // One read; a null Value means the read failed.
    virtual Value read_tag(const QString& tag) = 0;
    // One write (see WriteAck).
    virtual WriteAck write_tag(const QString& tag, const Value& value) = 0;
    // Whether the address's values travel raw as unsigned 16-bit words
    // (0..65535 whatever the tag's type, as Modbus registers do), so that the
    // tag's type decides how they read. False for typed values.
    virtual bool carries_unsigned_words(const QString& /*tag*/) const { return false; }
    // How many elements a value read for each address may hold, from the
    // types of the tags that read it: 0 one value, N a list of at most N
    // (an array tag of N elements), a negative figure (or an address not
    // named) whatever the device sends. Given again, an address takes the
    // new figure. A driver whose devices may answer any shape (OPC UA)
    // refuses a value of another shape before it converts it; the others,
    // whose values follow from their addresses, ignore it.
    using ValueShapes = QHash<QString, qsizetype>;
    virtual void expect_value_shapes(const ValueShapes& /*elements_by_address*/) {}
    // Starts (or replaces) the poll loop over these addresses, a cycle every
    // interval_ms. From its return on only the new loop polls.
    virtual void start_polling(const QStringList& tags, int interval_ms) = 0;
    // The same at the driver's default interval. (A driver that overrides
    // start_polling adds `using BaseDriver::start_polling;` to keep this.)
    void start_polling(const QStringList& tags) { start_polling(tags, default_poll_interval_ms()); }
    virtual int default_poll_interval_ms() const { return 1000; }
    virtual void stop_polling() = 0;

protected:
    // `class_name` names the logger; `clock` defaults to the steady clock.
    explicit BaseDriver(QString class_name, std::shared_ptr<const Clock> clock = {});

    const Clock& clock() const noexcept { return *clock_; }
    const std::shared_ptr<const Clock>& clock_ptr() const noexcept { return clock_; }

    // Stores the failure text and its kind as the last error and logs the
    // text (WARNING). Without a kind the failure counts as Other. Returns
    // whether the line was written (the log holds back a flood of this
    // device's lines).
    bool _set_last_error(DriverErrorKind kind, const QString& message);
    bool _set_last_error(const QString& message) { return _set_last_error(DriverErrorKind::Other, message); }
    // Stores the failure as the last error without a log line (for a
    // failure that repeats faster than the log should hear of it).
    void _store_last_error(DriverErrorKind kind, const QString& message);
    // Logs through the driver's logger without touching the last error;
    // returns whether the line was written.
    bool _log_warning(const QString& message) const;
    void _log_info(const QString& message) const;

    // Calls every subscriber of exactly this address text, in subscription
    // order, each under its own catch: a failing subscriber is logged and the
    // others are still called.
    void _notify(const QString& tag, const Value& value);
    void _notify(const SubscriberSlot& slot, const Value& value);
    // Notifies every subscribed address that equals `tag` after trimming and
    // upper-casing (for pseudo-tags a user types by hand), each under its own text.
    void _notify_any_case(const QString& tag, const Value& value);
    // The same for the target's tag without taking the subscription lock,
    // unless an address was subscribed since the target's last use.
    void _notify_any_case(AnyCaseTarget& target, const Value& value);
    // The subscribers of one address, for notifying without a lookup.
    SubscriberSlot _subscriber_slot(const QString& tag);
    // Holds the notification gate across the many values of one cycle, so
    // that each notification finds it held already instead of taking it
    // anew. Nothing but decoding and notifying belongs in its scope.
    class NotifyBatch {
    public:
        explicit NotifyBatch(BaseDriver& driver) : driver_(driver), gate_(driver.gate_mutex_) {}
        // _notify(slot, value), through the gate this batch holds.
        void notify(const SubscriberSlot& slot, const Value& value)
        {
            if (slot.entry_)
                driver_.call_subscribers_gated(*slot.entry_, value);
        }
        // _notify_any_case(target, value()), through the gate this batch
        // holds; `value` is called only when an address listens, so a line
        // reader builds no value for a pseudo-tag nobody subscribed to.
        template <class MakeValue>
        void notify_any_case(AnyCaseTarget& target, MakeValue&& value)
        {
            const std::vector<SubscriberSlot::Entry*>& matches = driver_.any_case_matches(target);
            if (matches.empty())
                return;
            const Value v = value();
            for (SubscriberSlot::Entry* entry : matches)
                driver_.call_subscribers_gated(*entry, v);
        }

    private:
        BaseDriver& driver_;
        std::lock_guard<std::recursive_mutex> gate_;
    };

    // The connection-status debounce: once per poll cycle that attempted at
    // least one address.
    virtual void _note_poll_cycle(bool any_tag_succeeded);
    // For drivers that supervise their link themselves. _set_connected calls
    // the status callback when the state changes and `notify` is true.
    void _set_connected(bool connected, bool notify);
    void _call_status_callback(bool connected);
    void _set_consecutive_failed_cycles(int n) noexcept { failed_cycles_.store(n, std::memory_order_release); }
    void _set_answered(bool answered) noexcept { answered_.store(answered, std::memory_order_release); }
    // Stamps the last poll time with now (nullopt clears it).
    void _set_last_poll_at(std::optional<Clock::time_point> at);
    // Stamps progress: a request of the device was answered or failed.
    void _note_progress() noexcept;
    // The longest one request of the device may take, when a setting makes
    // it longer than the stall time allows for.
    void _set_request_deadline_s(double seconds) noexcept
    {
        request_deadline_s_.store(seconds > 0 ? seconds : 0.0, std::memory_order_release);
    }

    // The notification gate. Owners free their subscribers and status listener
    // once disconnect has returned, while a driver's own threads (a poll
    // cycle, a reader) are never joined and may still be handing out a value.
    // disconnect() calls _close_notifications() last: it waits for a value or
    // status being handed out and lets none through afterwards; connect()
    // calls _open_notifications() first. A driver starts open.
    void _open_notifications() noexcept { gate_open_.store(true, std::memory_order_release); }
    void _close_notifications();

    // Waits until the receiver has room (true at once without a gate),
    // stamping the last poll time meanwhile: the thread is alive, held back
    // by the receiver. Asks `go_on` at least every ROOM_WAIT_SLICE_S and
    // returns false once it says stop.
    static constexpr double ROOM_WAIT_SLICE_S = 0.25;
    bool _wait_for_room(const std::function<bool()>& go_on);
    // Whether the receiver has room now (true without a gate); never waits.
    bool _has_room() const;

    // Budget of read_tags; a driver may use another.
    virtual double initial_read_budget_s() const { return INITIAL_READ_BUDGET_S; }

    // Starts (or replaces) the poll loop on the kit's scheduler: `cycle` runs
    // on the poll thread at the pace of `schedule` until the run is stopped
    // or replaced (poll_scheduler.h).
    void _start_polling_schedule(const PollSchedule& schedule, PollCycle cycle);

    // The poll loop. _start_poll_thread replaces any running loop: the older
    // run is stopped at once and makes no further cycle once it checks its
    // run. The thread keeps the driver alive until the body returns; an
    // exception escaping the body is recorded as "poll loop: <text>".
    void _start_poll_thread(LoopThread::Body body);
    // Stops the poll loop and waits up to `wait` for its thread to end.
    bool _stop_poll_thread(std::chrono::milliseconds wait = std::chrono::milliseconds::zero());
    // The run flag: a poll loop was started and not stopped since.
    bool _polling() const { return _poll_thread.running(); }
    // The stall watch (poll_stalled). _start_polling_schedule and
    // _stop_poll_thread keep it for the loops of the kit's poll thread; a
    // driver whose cycles run elsewhere (a thread shared by several drivers)
    // starts it with its schedule and ends it when its run stops.
    void _watch_poll(const PollSchedule& schedule, bool own_thread);
    void _unwatch_poll() noexcept { poll_watched_.store(false, std::memory_order_release); }

    LoopThread _poll_thread;

private:
    friend class PollScheduler;
    std::shared_ptr<SubscriberSlot::Entry> find_entry(const QString& tag) const;
    // The tag's entry, made on first use; the caller holds subs_mutex_.
    std::shared_ptr<SubscriberSlot::Entry>& entry_locked(const QString& tag);
    void call_subscribers(SubscriberSlot::Entry& entry, const Value& value);
    // The target's subscribed addresses, found again once an address was
    // subscribed since their last use.
    const std::vector<SubscriberSlot::Entry*>& any_case_matches(AnyCaseTarget& target)
    {
        if (subs_count_.load(std::memory_order_acquire) != target.seen_)
            match_again(target);
        return target.matches_;
    }
    void match_again(AnyCaseTarget& target);
    // The same, the caller holding gate_mutex_.
    void call_subscribers_gated(SubscriberSlot::Entry& entry, const Value& value);

    const QString class_name_;
    Logger* const logger_;  // "comms.<ClassName>", alive for the whole process
    const std::shared_ptr<const Clock> clock_;

    // Subscriptions: one entry per address text, in first-subscribed order.
    mutable std::mutex subs_mutex_;
    QHash<QString, std::shared_ptr<SubscriberSlot::Entry>> subs_;
    std::vector<std::shared_ptr<SubscriberSlot::Entry>> subs_order_;
    std::atomic<std::size_t> subs_count_{0};  // subs_order_.size(), published after each addition

    // Held while a value or status is handed out; recursive, as a subscriber
    // may notify again or disconnect on the notifying thread.
    std::recursive_mutex gate_mutex_;
    std::atomic<bool> gate_open_{true};

    mutable std::mutex status_mutex_;
    std::shared_ptr<const StatusCallback> status_callback_;
    std::shared_ptr<const RoomGate> room_gate_;  // guarded by status_mutex_
    std::shared_ptr<const RoomGate> room_gate() const;

    std::atomic<bool> connected_{true};
    std::atomic<int> failed_cycles_{0};
    std::atomic<bool> answered_{false};
    static constexpr Clock::duration::rep NEVER = std::numeric_limits<Clock::duration::rep>::min();
    std::atomic<Clock::duration::rep> last_poll_at_{NEVER};
    std::atomic<Clock::duration::rep> last_progress_at_{NEVER};
    std::atomic<double> request_deadline_s_{0.0};
    std::atomic<bool> poll_watched_{false};
    std::atomic<bool> poll_watch_own_thread_{false};
    std::atomic<Clock::duration::rep> poll_watch_started_{0};
    std::atomic<double> poll_longest_pause_s_{0.0};

    mutable std::mutex error_mutex_;  // guards last_error_
    DriverError last_error_;
};

// While it lives, note_request_done() on this thread stamps `driver`'s
// progress. PollScheduler::cycle holds one around each cycle.
class RequestProgressScope {
public:
    explicit RequestProgressScope(BaseDriver& driver) noexcept;
    ~RequestProgressScope();
    RequestProgressScope(const RequestProgressScope&) = delete;
    RequestProgressScope& operator=(const RequestProgressScope&) = delete;

private:
    BaseDriver* previous_;
};

// Runs a poll loop for its driver on the poll thread (poll_scheduler.h).
class PollScheduler {
public:
    static void run(BaseDriver& driver, PollRun& run, const PollSchedule& schedule, const PollCycle& cycle);
    // One cycle of such a loop (steps 1 to 3), for a thread that polls several
    // drivers in turn: the pause before the driver's next cycle, or nullopt
    // when its run has ended.
    static std::optional<double> cycle(BaseDriver& driver, PollRun& run, const PollSchedule& schedule,
                                       const PollCycle& cycle);
};

// The subscribers of one address: an append-only list, since there is no
// unsubscribe. subscribe (under the driver's subscription lock) builds the
// callback in its place, then publishes the new count; a notification reads
// the count once and calls that many, so it never meets a half-built
// callback, and nothing it calls ever moves or goes away while the entry
// lives (a slot or the driver holds it).
struct SubscriberSlot::Entry {
    static constexpr std::size_t CHUNK = 4;
    struct Chunk {
        ValueCallback items[CHUNK];
        std::unique_ptr<Chunk> next;  // set before the count that reaches it is published
    };

    QString address;
    QString match_key;  // trimmed and upper-cased, for _notify_any_case
    Chunk head;
    Chunk* tail = &head;  // the chunk taking the next callback; guarded by the driver's subs_mutex_
    std::atomic<std::size_t> count{0};
    std::atomic<bool> failure_logged{false};

    // Appends under the driver's subscription lock; returns the new count.
    std::size_t append(ValueCallback callback);
};

}  // namespace hmi::comms
