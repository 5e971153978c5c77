// SimulatorDriver: an in-memory PLC for Simulation mode.
//
// Every tag starts at 0 on connect and changes only when written; each write
// reaches the tag's subscribers at once. Automatic tags produce test signals
// on a pattern thread:
//
//   "sim:sine:<min>:<max>:<period_s>"   e.g. "sim:sine:0:100:10"
//   "sim:random:<min>:<max>"            e.g. "sim:random:0:50"
//   "sim:bool:<freq_s>"                 e.g. "sim:bool:2"
//
// An address is automatic when it starts with "sim:" (any case) or when the
// tag map gives it a pattern.
#pragma once

#include "comms/kit/base_driver.h"

#include <QHash>

#include <mutex>
#include <random>

namespace hmi::comms {

class DriverRegistry;

// Registers the main-connection types "simulator" and "soft_plc" (neither is
// a Data Exchange protocol).
void register_sim_drivers(DriverRegistry& registry);

// A pattern text that could not be evaluated (zero period, a field that is not a number).
class PatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SimulatorDriver : public BaseDriver {
public:
    explicit SimulatorDriver(std::shared_ptr<const Clock> clock = {});
    ~SimulatorDriver() override;

    // Address -> pattern text for automatic tags whose address does not start
    // with "sim:". Meant to be called before start_polling; a map given while
    // the patterns run takes effect at the next tick.
    void set_tag_map(const QHash<QString, QString>& mapping);

    // Settings are ignored: restarts the pattern time origin and forgets every
    // stored value (subscribers are not told). Always true.
    bool connect(const Settings& settings = {}) override;
    // Stops the pattern thread (waits up to 1 s); values and subscribers stay.
    void disconnect() override;
    // Automatic tags: a fresh pattern value (null, with the reason as the last
    // error, for a pattern that cannot be evaluated); others: the stored value, 0 when never written.
    Value read_tag(const QString& tag) override;
    // Stores the value and notifies the tag's subscribers before returning.
    WriteAck write_tag(const QString& tag, const Value& value) override;
    // Registers the callback and calls it once at once with the stored value.
    void subscribe(const QString& tag, ValueCallback callback) override;
    // Gives every listed tag a stored 0 unless it has a value, and runs the
    // pattern thread over the automatic ones (none: no thread).
    void start_polling(const QStringList& tags, int interval_ms) override;
    using BaseDriver::start_polling;
    int default_poll_interval_ms() const override { return 500; }
    // Stops the pattern run without waiting for its thread.
    void stop_polling() override;

    bool is_automatic(const QString& tag) const;

    // Evaluates a pattern at `t` seconds after the time origin. Throws
    // PatternError for a zero period or frequency or a field that is not a number.
    Value evaluate(const QString& pattern, double t);

private:
    struct CompiledPattern;
    QString resolve(const QString& tag) const;
    Value evaluate(const CompiledPattern& p, const QString& pattern, double t);
    Value evaluate_now(const QString& pattern);
    double seconds_since_origin() const;
    Value stored(const QString& tag) const;
    // One tick of the pattern thread over these automatic tags.
    PollCycle pattern_cycle(const QStringList& tags);

    mutable std::mutex values_mutex_;  // guards values_
    QHash<QString, Value> values_;

    mutable std::mutex map_mutex_;  // guards tag_map_
    QHash<QString, QString> tag_map_;

    std::atomic<Clock::duration::rep> t0_;

    std::mutex random_mutex_;  // guards rng_
    std::mt19937_64 rng_;
};

// The default pattern for a tag of an imported tag list, by data type.
QString _sim_pattern_for(const QString& data_type);

}  // namespace hmi::comms
