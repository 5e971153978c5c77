// The most heap the process held, above what it held when the object was
// made, while the object lived. Under the address sanitizer every
// allocation is seen (a hook on each one reads the bytes in use, freed and
// quarantined blocks not counted); without it a thread samples the C
// library's count every millisecond, which still sees any large block that
// lives longer than that.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#else
#include <malloc.h>
#endif

namespace hmi::test {

// The heap the process holds now (what is freed and only quarantined by the
// sanitizer does not count).
inline std::size_t heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

class HeapPeak {
public:
    HeapPeak() : start_(in_use())
    {
        peak().store(start_);
#if defined(__SANITIZE_ADDRESS__)
        static const bool hooked = [] {
            // Both hooks are needed, or none is installed.
            __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free);
            return true;
        }();
        (void)hooked;
        watching().store(true);
#else
        sampler_ = std::thread([this] {
            while (!stop_.load()) {
                note(in_use());
                sampling_.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (!sampling_.load())  // what follows is watched from its start
            std::this_thread::yield();
#endif
    }
    ~HeapPeak()
    {
#if defined(__SANITIZE_ADDRESS__)
        watching().store(false);
#else
        stop_.store(true);
        sampler_.join();
#endif
    }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    // The peak so far, in bytes above the start (0 when never above it).
    std::size_t above_start() const
    {
        note(in_use());
        const std::size_t top = peak().load();
        return top > start_ ? top - start_ : 0;
    }

private:
    static std::size_t in_use() { return heap_in_use(); }
    static std::atomic<std::size_t>& peak()
    {
        static std::atomic<std::size_t> p{0};
        return p;
    }
    static void note(std::size_t now)
    {
        std::size_t seen = peak().load();
        while (now > seen && !peak().compare_exchange_weak(seen, now)) {
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    static std::atomic<bool>& watching()
    {
        static std::atomic<bool> w{false};
        return w;
    }
    static void on_malloc(const volatile void*, std::size_t)
    {
        if (watching().load(std::memory_order_relaxed))
            note(in_use());
    }
    static void on_free(const volatile void*) {}
#else
    std::atomic<bool> stop_{false};
    std::atomic<bool> sampling_{false};
    std::thread sampler_;
#endif
    std::size_t start_;
};

}  // namespace hmi::test
