// The writer thread of a driver whose writes must not wait for the network:
// write_tag checks and converts a write, then hands it here; one thread
// sends the writes in the order they came, one at a time.
//
// The thread starts with the first write and holds the driver only while it
// runs a write, so an idle writer never keeps a dropped driver alive. stop()
// drops what is still queued (disconnect); writes queued afterwards are
// refused (a driver is connected once).
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace hmi::comms {

class BaseDriver;

class OrderedWriter {
public:
    using Job = std::function<void(BaseDriver&)>;
    enum class Queued { Ok, Stopped, Full, NoThread };

    explicit OrderedWriter(int max_queued = 256);
    ~OrderedWriter();  // stops; does not wait
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    // Queues a job to run on the writer thread with `owner` locked.
    Queued push(const std::weak_ptr<BaseDriver>& owner, Job job);
    void stop();
    // Waits up to `ms` until nothing is queued or running.
    bool wait_idle(int ms) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A write that could not be queued because the writer was stopped.
struct WriteNotQueued : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Queues `job`; throws WriteNotQueued when stopped, DriverFailure when the
// queue is full or no thread can start (what() ready to show).
void queue_write(OrderedWriter& writer, const std::weak_ptr<BaseDriver>& owner, OrderedWriter::Job job);

}  // namespace hmi::comms
