// What the driver tests' print watches share: a waiter that counts the
// watch's passes, and a one-line label.
#pragma once

#include "core/json.h"
#include "features/label_print/core/engine/plc_watch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hmi::label::test_support {

// A waiter that counts the watch's passes for the test, then waits for real.
struct PassCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int waits = 0;

    Waiter waiter()
    {
        return [this](const std::stop_token& st, double s) {
            {
                std::lock_guard lock(mutex);
                ++waits;
            }
            changed.notify_all();
            return wait_on_stop(st, s);
        };
    }
    int now()
    {
        std::lock_guard lock(mutex);
        return waits;
    }
    bool wait_beyond(int n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return waits > n; });
    }
};

inline Dict label()
{
    return json_parse(QStringLiteral(R"({"width_mm": 40, "height_mm": 20, "elements": [
        {"type": "text", "x_mm": 1, "y_mm": 1, "text": "Lot {{lot}} #{{n}}"}]})"))
        .as_dict();
}

}  // namespace hmi::label::test_support
