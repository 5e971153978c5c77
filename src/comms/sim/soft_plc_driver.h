// SoftPlcDriver: the tag store of the soft PLC that runs inside the panel.
//
// There is nothing to dial: reads and writes get and set values in memory.
// Each subscriber hears a write at once, and hears the current value once at
// the poll tick after it subscribed. Chosen tags are retentive: their values
// are saved to the retention database (soft_plc_retention_db.h) by a flush
// thread every 1.5 s and by flush_retention_now at exit points, through the
// saver (the session's queues them for the file's writer thread).
#pragma once

#include "comms/kit/base_driver.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <mutex>

namespace hmi::comms {

class SoftPlcDriver : public BaseDriver {
public:
    // Seconds between two saves of the flush thread.
    static constexpr double RETENTION_FLUSH_INTERVAL_S = 1.5;

    explicit SoftPlcDriver(std::shared_ptr<const Clock> clock = {});
    ~SoftPlcDriver() override;

    // Settings are ignored; marks the driver connected; stored values stay. Always true.
    bool connect(const Settings& settings = {}) override;
    // Stops polling, stops the flush thread with a final save, disarms
    // retention and marks the driver disconnected; values stay in memory. A
    // failing final save throws DatabaseError before retention is disarmed.
    void disconnect() override;
    // The stored value; 0 for a never-written address.
    Value read_tag(const QString& tag) override;
    // Stores the value as it is, marks a retentive address for the next
    // save and notifies the address's subscribers before returning.
    WriteAck write_tag(const QString& tag, const Value& value) override;
    // Registers the callback; the next poll tick delivers the current value
    // when the address is polled. Nothing is called at once.
    void subscribe(const QString& tag, ValueCallback callback) override;
    // Replaces the poll loop (it runs also for an empty list): each tick
    // announces the newly subscribed addresses and counts a successful cycle.
    void start_polling(const QStringList& tags, int interval_ms) override;
    using BaseDriver::start_polling;
    int default_poll_interval_ms() const override { return 500; }
    // Stops the poll loop, waiting up to 2 s for its thread.
    void stop_polling() override;

    // Merges restored values into the store without notifying anybody and
    // without marking anything for saving.
    void preload_retentive_values(const Dict& values);
    // Stores a flush's values (address -> value) in the retention database
    // at `db_path`; throws when they were not taken. By default
    // soft_plc_retention_db's save_values, on the calling thread.
    using RetentionSaver = std::function<void(const QString& db_path, const Dict& values)>;
    // Replaces the saver (empty: the default); the next flush uses it.
    void set_retention_saver(RetentionSaver saver);
    // Arms retention: these addresses are saved to `db_path`; starts the
    // flush thread when any address is retentive.
    void set_retentive_tags(const QStringList& tag_addresses, const QString& db_path);
    // Saves what changed since the last save now. No-op when nothing changed
    // or retention is not armed. Throws DatabaseError when the save fails; the
    // values then stay marked and are saved by a later flush.
    void flush_retention_now();

    // Whether the retention flush thread runs (for diagnostics and tests).
    bool retention_flush_running() const { return _flush_thread.running(); }

protected:
    // Stops the flush thread (waits up to 2 s), saves what is pending and
    // disarms retention.
    void _stop_retention_flush();

private:
    // One tick of the poll loop: announces the newly subscribed addresses.
    PollCycle announce_cycle(const QStringList& tags);
    void flush_loop(PollRun& run);
    Value stored(const QString& tag) const;

    mutable std::mutex values_mutex_;  // guards values_
    QHash<QString, Value> values_;

    std::mutex announce_mutex_;  // guards pending_announce_
    QSet<QString> pending_announce_;

    std::mutex dirty_mutex_;  // guards retentive_tags_, retention_db_path_, dirty_retentive_
    QSet<QString> retentive_tags_;
    QString retention_db_path_;
    QSet<QString> dirty_retentive_;

    std::mutex flush_mutex_;  // one flush (snapshot and save) at a time, in order
    RetentionSaver saver_;    // guarded by flush_mutex_
    bool flush_failing_ = false;  // guarded by flush_mutex_: the last save failed
    QString last_flush_error_;

    LoopThread _flush_thread;
};

}  // namespace hmi::comms
