#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> g_counting{0};
std::atomic<long long> g_allocations{0};
std::atomic<long long> g_blocks{0};
std::atomic<long long> g_bytes{0};

void count_block(std::size_t n)
{
    if (g_counting.load(std::memory_order_relaxed) > 0) {
        g_blocks.fetch_add(1, std::memory_order_relaxed);
        g_bytes.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
    }
}

void* allocate(std::size_t n)
{
    if (g_counting.load(std::memory_order_relaxed) > 0)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}

void* allocate_or_throw(std::size_t n)
{
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form that pairs with a plain delete is replaced, so that memory from
// one of them is never given back through the runtime's own delete.
void* operator new(std::size_t n) { return allocate_or_throw(n); }
void* operator new[](std::size_t n) { return allocate_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// The C allocation calls. Under a sanitizer its allocator owns them and
// reports every block to a hook; otherwise the executable's own malloc,
// calloc and realloc count and hand on to the C library's allocator, whose
// free and aligned forms stay as they are (they take the same blocks).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TORNELO_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TORNELO_SANITIZER_HEAP 1
#endif
#endif

#ifdef TORNELO_SANITIZER_HEAP
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void on_block(const volatile void*, std::size_t n) { count_block(n); }
void on_free(const volatile void*) {}

// Installed with the first count: the hook runs inside the allocator.
void install_heap_hook()
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(on_block, on_free);
    (void)installed;
}

}  // namespace
#else
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t n);

void* malloc(std::size_t n) noexcept
{
    count_block(n);
    return __libc_malloc(n);
}

void* calloc(std::size_t n, std::size_t size) noexcept
{
    count_block(n * size);
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t n) noexcept
{
    count_block(n);
    return __libc_realloc(p, n);
}
}

namespace {
void install_heap_hook() {}
}  // namespace
#endif

namespace hmi::test {

AllocationCount::AllocationCount()
{
    install_heap_hook();
    start_ = g_allocations.load();
    blocks_start_ = g_blocks.load();
    bytes_start_ = g_bytes.load();
    g_counting.fetch_add(1);
}

AllocationCount::~AllocationCount() { g_counting.fetch_sub(1); }

long long AllocationCount::count() const { return g_allocations.load() - start_; }

long long AllocationCount::blocks() const { return g_blocks.load() - blocks_start_; }

long long AllocationCount::bytes() const { return g_bytes.load() - bytes_start_; }

}  // namespace hmi::test
