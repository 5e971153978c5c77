#include "core/background_release.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sched.h>
#endif

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace hmi {

namespace {

// Set once the releaser is gone (static destruction at exit): later values
// are dropped where they are handed over.
std::atomic<bool> g_releaser_gone{false};

// Marks the calling thread as batch work, at the same share of the CPU as
// any other: the scheduler never lets such a thread preempt the one that
// wakes it. Freeing a large tree takes milliseconds; on a busy machine the
// thread that handed it over (the GUI's, mostly) would otherwise give up its
// core for that long at the hand-over. Where the mark cannot be had, the
// thread runs as any other.
void run_as_batch_work() noexcept
{
#ifdef Q_OS_LINUX
    sched_param param{};
    param.sched_priority = 0;
    (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
}

class Releaser {
public:
    Releaser() = default;
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;

    // Drains what is queued, then ends the thread.
    ~Releaser()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        if (thread_.joinable())
            thread_.join();
        g_releaser_gone.store(true, std::memory_order_release);
    }

    // Throws when the thread cannot be started or the queue cannot grow;
    // `v` is then still the caller's.
    template <class T>
    void add(T& v)
    {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
            if constexpr (std::is_same_v<T, Value>)
                queue_.push_back(std::move(v));
            else
                owned_.push_back(std::move(v));
            ++handed_;
        }
        work_.notify_one();
    }

    void wait()
    {
        std::unique_lock lock(mutex_);
        const std::uint64_t target = handed_;
        idle_.wait(lock, [&] { return dropped_ >= target; });
    }

private:
    void run()
    {
        run_as_batch_work();
        std::unique_lock lock(mutex_);
        std::vector<Value> batch;
        std::vector<std::shared_ptr<void>> owned;
        while (true) {
            work_.wait(lock, [&] { return stopping_ || !queue_.empty() || !owned_.empty(); });
            if (queue_.empty() && owned_.empty())
                return;  // stopping, with nothing left
            batch.swap(queue_);
            owned.swap(owned_);
            lock.unlock();
            const std::uint64_t n = batch.size() + owned.size();
            batch.clear();
            owned.clear();
            lock.lock();
            dropped_ += n;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;  // guards everything below
    std::condition_variable work_;
    std::condition_variable idle_;
    std::vector<Value> queue_;
    std::vector<std::shared_ptr<void>> owned_;
    std::uint64_t handed_ = 0;
    std::uint64_t dropped_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

Releaser& releaser()
{
    static Releaser r;
    return r;
}

}  // namespace

void release_later(Value v) noexcept
{
    if (v.is_null() || g_releaser_gone.load(std::memory_order_acquire))
        return;
    try {
        releaser().add(v);
    } catch (...) {
        // No thread or no room: `v` is dropped here instead.
    }
}

void release_later(std::shared_ptr<void> owned) noexcept
{
    if (!owned || g_releaser_gone.load(std::memory_order_acquire))
        return;
    try {
        releaser().add(owned);
    } catch (...) {
        // As above: `owned` is dropped here instead.
    }
}

void wait_released()
{
    if (!g_releaser_gone.load(std::memory_order_acquire))
        releaser().wait();
}

}  // namespace hmi
