// SimRunner: the workspace's logic run offline, against a scratch tag store
// instead of devices, under a virtual clock that moves only when the runner
// advances it, with PLC-style forcing of tag values.
//
// A simulated ten-second step runs as fast as its scans compute and its
// timers give the same result every time. The runner never changes the
// workspace's project. It belongs to the thread that enters it: the virtual
// clock holds only there, so the Run-mode engine on another thread keeps
// real time meanwhile. Typical use: construct, enter(), set a start button,
// scan(4), read an output, leave() (or let the destructor leave).
//
// Every value the logic reads goes through read(): a forced value first,
// then the value a forced fed tag makes its device source report, then the
// 1 Hz flasher, then a device's ".Connected" tag (devices_online until
// something stores a value for it), then the store. What the logic writes
// lands in the store unrefused.
#pragma once

#include "ai_workspace/workspace.h"
#include "logic/engine/engine.h"
#include "logic/engine/io_feeds.h"
#include "logic/engine/sim_clock.h"
#include "logic/engine/tag_io.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace hmi::ai_workspace {

class SimRunner final : private logic::TagIo {
public:
    // Simulated milliseconds of one scan when no other duration is given.
    static constexpr int SCAN_MS = 50;
    static constexpr QStringView FLASHER = u"_1Hz_Flasher";

    // Refuses logic that does not compile (ToolError "Logic does not
    // compile: " with the first six errors joined by " | "), seeds the store
    // from the tags no device owns and loads the runner's own engine.
    explicit SimRunner(const Workspace& ws, bool devices_online = true);
    ~SimRunner() override;
    SimRunner(const SimRunner&) = delete;
    SimRunner& operator=(const SimRunner&) = delete;

    // Installs the virtual clock on the calling thread (0 ms elapsed) and
    // runs STARTUP once. A failure removes the clock again and passes on.
    void enter();
    // Removes the virtual clock; nothing happens when not entered.
    void leave();
    bool entered() const noexcept { return clock_.has_value(); }

    // Asked before every scan of scan() and run_until(): once it answers
    // true, they run no further scan and stopped() stays true. The
    // simulation tool passes its computing-time limit and the agent's stop.
    void set_stop_check(std::function<bool()> check) { stop_check_ = std::move(check); }
    bool stopped() const noexcept { return stopped_; }

    Value read(const QString& tag) const;
    // Stores a value, unforced.
    void write(const QString& tag, const Value& value);
    // Forces each tag (in map order) to its value as passed; ToolError "no
    // tag " + name for a name the workspace does not know, the entries
    // before it staying forced.
    void set(const Dict& values);
    // Ends the force of each named tag; the store keeps the last value.
    void release(const QStringList& tags);

    // Advances the clock by `ms` (a negative amount by nothing), then runs
    // one scan.
    void tick(double ms = SCAN_MS);
    // `n` scans; with a non-zero `wait_ms` they take exactly that long
    // together (std::invalid_argument for n < 1 then), else SCAN_MS each.
    void scan(std::int64_t n = 1, std::int64_t wait_ms = 0);
    // Default scans until `cond` holds after one, or `max_ms` of simulated
    // time has passed: (met, simulated ms scanned). `each` runs before
    // every scan (a plant model writing or forcing tags).
    std::pair<bool, std::int64_t> run_until(const std::function<bool()>& cond, std::int64_t max_ms,
                                            const std::function<void(SimRunner&)>& each = {});

    // The engine's errors without empty texts: "_startup", "_runtime".
    Dict faults() const;
    // Virtual milliseconds since enter(); std::logic_error when not entered.
    std::int64_t elapsed_ms() const;

    // The project's feeds: the IO_Mapping copies and analog scaling that
    // start at a device tag. std::invalid_argument for a scaling range that
    // is no number.
    static logic::InputFeedMap input_feeds(const Workspace& ws);

    bool devices_online() const noexcept { return devices_online_; }
    const QHash<QString, Value>& store() const noexcept { return store_; }
    const QHash<QString, Value>& derived() const noexcept { return derived_; }

private:
    Value read_tag(const QString& tag) override { return read(tag); }
    void write_tag(const QString& tag, const Value& value) override { store_.insert(tag, value); }
    void refresh_derived();
    bool should_stop();

    const Workspace& ws_;
    bool devices_online_;
    QHash<QString, Value> store_;
    // Forced values with the order in which their forces began.
    QHash<QString, Value> forced_;
    QStringList forced_order_;
    QSet<QString> dev_conn_;
    logic::InputFeedMap feeds_;
    QHash<QString, Value> derived_;
    logic::LogicEngine eng_;
    std::optional<logic::VirtualClock> clock_;
    std::function<bool()> stop_check_;
    bool stopped_ = false;
};

// What bounds one simulation besides its steps: the wall clock its
// computing-time limit is measured on (seconds, steady; the real one when
// empty) and a stop request (the agent's cancel flag; none when empty). Both
// are checked before every scan, so a long until step ends when either
// fires, with the same "stopped" record.
struct SimulateControl {
    static constexpr double TIME_LIMIT_S = 30.0;
    static constexpr int MAX_STEPS = 100;
    static constexpr std::int64_t MAX_SCANS = 2000;
    std::function<double()> wall_seconds;
    std::function<bool()> stop_requested;
};

// The value a tag of that data type starts the simulation with.
Value sim_seed_value(const QString& data_type, const Value& initial_value);

}  // namespace hmi::ai_workspace
