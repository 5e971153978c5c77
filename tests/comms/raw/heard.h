// Values that a driver handed to its subscribers, per address, in order.
#pragma once

#include "comms/kit/base_driver.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace hmi::test {

// Polling delivers from another thread than the test's, so each access to values here holds the
// mutex.
struct Heard {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<QString, std::vector<Value>> values;

    void listen(comms::BaseDriver& d, const QStringList& tags)
    {
        // The callbacks keep this pointer, so the object must outlive the deliveries.
        for (const QString& t : tags)
            d.subscribe(t, [this, t](const Value& v) {
                std::lock_guard lk(mutex);
                values[t].push_back(v);
                cv.notify_all();
            });
    }
    bool wait(const QString& tag, std::size_t n, int ms = 5000)
    {
        std::unique_lock lk(mutex);
        // Counts from the first delivery on, so values that came before the call satisfy it at
        // once.
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return values[tag].size() >= n; });
    }
    std::vector<Value> of(const QString& tag)
    {
        // Returns a copy, empty for an address not heard from.
        std::lock_guard lk(mutex);
        return values[tag];
    }
};

}  // namespace hmi::test
