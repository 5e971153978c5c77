// Shows whether a driver hands anything to a subscriber once disconnect() has
// returned, as its owner frees the subscribers then. One subscriber holds the
// first value it hears on the driver's thread while another thread
// disconnects; every value or status heard after disconnect returned is
// counted. The callbacks share their state, so a late one is counted rather
// than touching a freed test.
#pragma once

#include "comms/kit/base_driver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace hmi::test {

class HeldSubscriber {
public:
    // Holds the first value heard once armed (values heard on subscribing, on
    // the subscribing thread, pass).
    comms::ValueCallback holder()
    {
        return [s = s_](const Value&) {
            s->count_late();
            if (s->armed.load() && s->first.exchange(false)) {
                s->entered.set_value();
                s->released.wait_for(std::chrono::seconds(10));
            }
        };
    }
    comms::ValueCallback counter()
    {
        return [s = s_](const Value&) { s->count_late(); };
    }
    comms::StatusCallback status_counter()
    {
        return [s = s_](bool) { s->count_late(); };
    }
    void arm() { s_->armed = true; }
    bool wait_held(std::chrono::seconds within = std::chrono::seconds(5))
    {
        return s_->entered_future.wait_for(within) == std::future_status::ready;
    }

    // Disconnects on another thread while the holder holds, gives the
    // disconnect `grace` to return (a fault when it does), then releases the
    // holder and gives the driver's thread a moment to hand out the rest.
    // Returns how many values or statuses came after the return.
    int disconnect_while_held(comms::BaseDriver& d, std::chrono::milliseconds grace = std::chrono::milliseconds(300))
    {
        auto done = std::async(std::launch::async, [&d, s = s_] {
            d.disconnect();
            s->returned = true;
        });
        done.wait_for(grace);
        s_->release.set_value();
        done.get();
        std::unique_lock lk(s_->mutex);
        s_->cv.wait_for(lk, std::chrono::milliseconds(300), [&] { return s_->late > 0; });
        return s_->late;
    }

private:
    struct State {
        void count_late()
        {
            if (!returned.load())
                return;
            std::lock_guard lk(mutex);
            ++late;
            cv.notify_all();
        }
        std::promise<void> entered, release;
        std::future<void> entered_future = entered.get_future();
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> armed{false}, first{true}, returned{false};
        std::mutex mutex;
        std::condition_variable cv;
        int late = 0;
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace hmi::test
