#include "core/stop_request.h"

#include <atomic>

namespace hmi {

namespace {

// Lock-free, so that setting it from a signal handler is safe.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void note_stop_requested() noexcept
{
    g_stop_requested.store(true, std::memory_order_relaxed);
}

bool stop_requested() noexcept
{
    return g_stop_requested.load(std::memory_order_relaxed);
}

}  // namespace hmi
