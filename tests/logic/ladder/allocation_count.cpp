#include "allocation_count.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local long long t_allocations = 0;

void* allocate(std::size_t n)
{
    if (t_counting)
        ++t_allocations;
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

namespace hmi::test {

AllocationCount::AllocationCount() : start_(t_allocations), was_counting_(t_counting) { t_counting = true; }

AllocationCount::~AllocationCount() { t_counting = was_counting_; }

long long AllocationCount::count() const { return t_allocations - start_; }

}  // namespace hmi::test
