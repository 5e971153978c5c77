// DeviceIOManager: the live drivers of a project's Data Exchange devices
// (its `device_io_modules` records), each on its own poll loop, with status
// supervision and automatic reconnection.
//
// Use (the main window owns one for the life of the process):
//   DeviceIOManager mgr(builtin_driver_registry());  // the protocols it may drive
//   mgr.configure(project["device_io_modules"]);   // on load, new project, dialog save
//   auto failures = mgr.connect_all();              // Run-mode entry, on a worker thread
//   mgr.initial_read(id, addresses);                // for the registry's initial-read protocols
//   mgr.subscribe_and_poll(id, tags, on_value, mgr.poll_interval_ms(id));
//   auto back = mgr.retry_disconnected();           // every 3 s on "DeviceReconnect"
//   mgr.write_tag(id, address, value);              // the single write path
//   mgr.disconnect_all();                           // Run mode ends
//
// The manager emits no signals: callers hand it plain callbacks (value
// callbacks run on the drivers' poll threads) and read plain results. Its
// only threads are the connects of connect_all and retry_disconnected, one
// per device, so that a device whose connect hangs holds no other device's;
// the destructor stops and waits for them. Unknown device ids are never an
// error.
//
// Locks: one re-entrant lock per device id serialises connects, disconnects
// and reconnect requests of that device (never two device locks at a time);
// one short internal lock makes every operation on the manager's maps atomic
// and is never held while a driver is called.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/kit/driver_registry.h"
#include "core/value.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace hmi {
class Logger;
}

namespace hmi::comms {

struct ConnectResult {
    bool ok = false;
    QString error;  // empty on success; else ready to show
};

// Tag name -> address on the device, in subscription order.
using TagAddresses = std::vector<std::pair<QString, QString>>;
// Receives (tag name, value) on a driver's poll thread.
using TagValueCallback = std::function<void(const QString& tag, const Value& value)>;

class DeviceIOManager {
public:
    // Least gap between two reconnects answering device faults; doubled per
    // such reconnect up to the maximum; back to the least after a quiet spell.
    static constexpr double FAULT_RECONNECT_GAP_S = 10.0;
    static constexpr double FAULT_RECONNECT_GAP_MAX_S = 300.0;
    static constexpr double FAULT_RECONNECT_RESET_S = 600.0;
    // The watchdog's wait after a failed reconnect attempt: 3, 6, 12, 24, 30, 30 ... s.
    static constexpr double RETRY_BACKOFF_BASE_S = 3.0;
    static constexpr double RETRY_BACKOFF_MAX_S = 30.0;
    // The wait after a failed attempt, given the wait that came before it
    // (none: the first failure); the main PLC's retry uses it too.
    static double next_retry_backoff_s(std::optional<double> previous) noexcept
    {
        return std::min(RETRY_BACKOFF_MAX_S, previous ? 2 * *previous : RETRY_BACKOFF_BASE_S);
    }
    static constexpr int DEFAULT_POLL_INTERVAL_MS = 500;
    // A stored interval of 0 or less polls at this.
    static constexpr int MIN_POLL_INTERVAL_MS = 50;

    // `registry` holds the protocols a device may name, their drivers and the
    // settings of their connect; drivers are built with the manager's clock
    // (default: the steady clock).
    explicit DeviceIOManager(std::shared_ptr<const DriverRegistry> registry, std::shared_ptr<const Clock> clock = {});
    // Disconnects every device.
    ~DeviceIOManager();
    DeviceIOManager(const DeviceIOManager&) = delete;
    DeviceIOManager& operator=(const DeviceIOManager&) = delete;

    // --- device table and driver construction --------------------------------

    // The device's lock, created on first use, the same for the manager's life.
    std::shared_ptr<std::recursive_mutex> _lock_for(const QString& device_id);
    // Replaces the device table with these records (held, not copied: an
    // in-place edit is seen by the next operation that reads it) and
    // disconnects each connected device that the list no longer holds.
    // Throws std::invalid_argument, changing nothing, when a record has no device_id.
    void configure(const List& modules);
    // A new, unconnected driver for the record's protocol and the settings
    // for its connect; {null, {}} for a protocol key it does not know.
    std::pair<std::shared_ptr<BaseDriver>, Settings> _build_driver(const Dict& module) const;

    // --- connection lifecycle -------------------------------------------------

    // Drops the device's driver, builds and connects a fresh one. Blocks for
    // as long as the driver's connect takes.
    ConnectResult connect_one(const QString& device_id);
    ConnectResult _connect_one_locked(const QString& device_id);
    void disconnect_one(const QString& device_id);
    void disconnect_all();
    // The project closes, for good: a connect in flight is told to stop (its
    // driver's disconnect, which ends the driver's wait on the network),
    // every device is disconnected, and from now on nothing connects or
    // reads: connects fail, passes and initial reads end at once.
    void close();
    bool closed() const noexcept { return closed_.load(); }
    // Connects every enabled device that is not healthy, each on a thread of
    // its own, all at once; returns device id -> error text of the attempts
    // that failed. Waits for them as a pass does (set_pass_wait).
    Dict connect_all();
    // How long a pass (connect_all, retry_disconnected) waits for the
    // connects it started; nullopt (the default): until all have ended. A
    // connect still running then goes on by itself, is never started twice,
    // and what it ended with is handed on by the next reconnect pass (and
    // announced to the connect listener).
    void set_pass_wait(std::optional<std::chrono::milliseconds> wait);
    // Called, on the connect's own thread, when a connect that outlived its
    // pass has ended; the next retry_disconnected hands on its result. Keep
    // it short (post an event). Replaces an earlier one; empty removes it.
    void set_connect_listener(std::function<void(const QString& device_id)> listener);
    // Marks the device down and stops its polling so that the watchdog
    // replaces its driver at its next pass. False when it has no driver.
    bool request_reconnect(const QString& device_id, const QString& reason);

    // Status callbacks installed on each driver: act only while `driver` is
    // still the device's driver.
    void _on_driver_status(const QString& device_id, const BaseDriver* driver, bool connected);
    void _on_device_status(const QString& device_id, const BaseDriver* driver, int status, bool fault_onset);

    // --- queries (no lock held, no network) -----------------------------------

    std::optional<int> device_status(const QString& device_id) const;
    // The live driver's last error; without a driver, why the last connect failed.
    QString last_error(const QString& device_id) const;
    // The kind of that same failure (None when nothing failed).
    DriverErrorKind last_error_kind(const QString& device_id) const;
    // present, healthy, answered (with a driver only), poll_thread_alive,
    // consecutive_failed_cycles, seconds_since_last_poll, last_error.
    Dict diagnostics(const QString& device_id) const;
    // The device has a driver, healthy or not.
    bool is_connected(const QString& device_id) const;
    // The health test: a driver, last reported connected, poll loop not stalled.
    bool is_actually_connected(const QString& device_id) const;
    bool has_answered(const QString& device_id) const;
    bool any_connected() const;
    std::shared_ptr<BaseDriver> driver(const QString& device_id) const;
    const DriverRegistry& registry() const noexcept { return *registry_; }

    // --- watchdog, polling, writes --------------------------------------------

    // One reconnect pass over the enabled devices, each due device's connect
    // on a thread of its own; returns device id -> true for each device it
    // brought back (its tags need subscribing again), with those a connect
    // of an earlier pass brought back since.
    Dict retry_disconnected();
    // What the device's tags hold, by address (BaseDriver::expect_value_shapes):
    // handed to its driver now and to every driver a later connect makes;
    // an address given again takes the new figure.
    void set_value_shapes(const QString& device_id, const BaseDriver::ValueShapes& elements_by_address);
    // Subscribes the tags not yet subscribed on the device's driver (each
    // with its own callback) and (re)starts polling the whole list; `room`,
    // when given, becomes the driver's room gate (the receiver's bound).
    void subscribe_and_poll(const QString& device_id, const TagAddresses& addresses_by_tag,
                            const TagValueCallback& on_value, int interval_ms, const RoomGate& room = {});
    void _apply_poll_state(const QString& device_id);
    // The Polling Enable gate: pausing stops polling, the link stays open.
    void set_polling_paused(const QString& device_id, bool paused);
    int poll_interval_ms(const QString& device_id) const;
    // The one-shot read of a just-connected device whose protocol the
    // registry marks as read once after connecting.
    Dict initial_read(const QString& device_id, const QStringList& addresses);
    // Hands the write to the device's driver and answers what it knew
    // (without a driver: not connected).
    WriteAck write_tag(const QString& device_id, const QString& address, const Value& value);

private:
    struct Table {
        std::vector<std::pair<QString, Dict>> rows;  // in list order
        QHash<QString, std::size_t> index;
    };
    struct Lifetime;
    struct ConnectJob;

    // Starts a connect of each device on its own thread (a device whose
    // connect still runs is left to it) and waits for them as set_pass_wait
    // says; the results of those that ended, in the order given.
    std::vector<std::pair<QString, ConnectResult>> run_connects(const QStringList& device_ids);
    // Applies one reconnect result (back-off, log line); true when it is back.
    bool note_reconnect(const QString& device_id, const ConnectResult& r, Clock::time_point now);

    std::shared_ptr<const Table> table() const;
    std::optional<Dict> module(const QString& device_id) const;
    QString device_name(const QString& device_id) const;
    void install_callbacks(const QString& device_id, const std::shared_ptr<BaseDriver>& driver);
    bool is_actually_connected(const QString& device_id, const std::shared_ptr<BaseDriver>& driver) const;

    const std::shared_ptr<const DriverRegistry> registry_;
    const std::shared_ptr<const Clock> clock_;
    Logger& log_;
    const std::shared_ptr<Lifetime> lifetime_;

    // Guards every map below; held only for single lookups and updates.
    mutable std::mutex state_mutex_;
    std::vector<std::pair<QString, std::shared_ptr<BaseDriver>>> _drivers;  // in connect order
    // The drivers whose connect is running (not yet in _drivers).
    std::vector<std::pair<QString, std::shared_ptr<BaseDriver>>> _connecting;
    std::atomic<bool> closed_{false};
    std::shared_ptr<const Table> _modules;
    QHash<QString, QSet<QString>> _subscribed;
    QHash<QString, bool> _connection_status;
    QHash<QString, DriverError> _last_connect_error;
    QHash<QString, double> _retry_backoff;
    QHash<QString, Clock::time_point> _next_retry_at;
    QHash<QString, bool> _poll_paused;
    QHash<QString, QStringList> _poll_addresses;
    QHash<QString, int> _poll_intervals;
    QHash<QString, BaseDriver::ValueShapes> _value_shapes;  // by device
    QHash<QString, Clock::time_point> _fault_reconnect_at;
    QHash<QString, double> _fault_reconnect_gap;
    QHash<QString, int> _device_status;

    // Connects running on their own threads, and the results of those that
    // outlived their pass, for the next reconnect pass; under state_mutex_.
    QHash<QString, std::shared_ptr<ConnectJob>> _jobs;
    std::vector<std::pair<QString, ConnectResult>> _late_results;
    std::optional<std::chrono::milliseconds> _pass_wait;
    int _job_threads = 0;                // connect threads that may still use the manager
    std::condition_variable _jobs_cv;    // signalled as each of them ends
    std::function<void(const QString&)> _connect_listener;
    std::mutex _listener_mutex;  // held while the listener is called or replaced

    std::mutex _device_locks_guard;  // guards _device_locks only
    QHash<QString, std::shared_ptr<std::recursive_mutex>> _device_locks;
};

}  // namespace hmi::comms
