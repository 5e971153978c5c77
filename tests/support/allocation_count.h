// Counting the allocations a piece of code makes, so that a test can hold
// work per item to a bound at two sizes: a path that turns quadratic fails
// the test, not only a benchmark. While a count is alive it sees every
// `operator new` of the test executable on any thread (the executable links
// tornelo_allocation_count, which replaces the global one); memory that Qt's
// containers take with malloc is not counted.
#pragma once

namespace hmi::test {

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    // Allocations since construction.
    long long count() const;

private:
    long long start_;
};

}  // namespace hmi::test
