// ModbusPoller: the one poll thread of a Modbus endpoint (a TCP host and
// port, or a serial port).
//
// Every driver on the endpoint hands the poller its poll run; the thread runs
// whichever run's cycle is due next, one at a time, so the drivers of one
// endpoint take turns on its one connection instead of each keeping a thread
// that waits for the endpoint's lock. Each run keeps its own pacing and
// back-off, and its driver its own values, errors and connection status
// (PollScheduler::cycle); the cycles due at once run in the order the runs
// started, and a driver's values are notified in its own order as before.
//
// The thread starts with the first run and ends when the last run ends. It
// holds a driver only while running that driver's cycle, so a dropped driver
// is never kept alive by the poller.
#pragma once

#include "comms/kit/base_driver.h"

#include <functional>
#include <memory>
#include <optional>

namespace hmi::comms {

class ModbusPoller {
public:
    // One cycle of a run; the pause before the run's next cycle, or nullopt
    // when the run has ended.
    using Step = std::function<std::optional<double>(PollRun&)>;
    struct Member;

    explicit ModbusPoller(std::shared_ptr<const Clock> clock);
    ~ModbusPoller();  // ends every run; does not wait
    ModbusPoller(const ModbusPoller&) = delete;
    ModbusPoller& operator=(const ModbusPoller&) = delete;

    // Adds a run for `driver`, its first cycle due at once. The thread holds
    // the driver during each `step`.
    std::shared_ptr<Member> start(const std::weak_ptr<BaseDriver>& driver, Step step);
    // Ends the run at once: a cycle in progress sees its run stopped, and no
    // further cycle is made.
    void stop(const std::shared_ptr<Member>& member);
    // Whether the run still has a cycle in progress or to come.
    bool alive(const std::shared_ptr<Member>& member) const;
    // Runs not ended yet.
    int runs() const;
    // A poll request of a driver on the endpoint was answered or failed: the
    // thread makes progress, so the drivers waiting for their turn on it are
    // not stalled however long the cycle before theirs takes.
    void note_progress() noexcept;
    // Seconds since note_progress; nullopt before the first.
    std::optional<double> seconds_since_progress() const;

    const std::shared_ptr<const Clock>& clock() const noexcept;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace hmi::comms
