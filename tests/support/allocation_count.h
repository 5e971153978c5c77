// Counting the allocations a piece of code makes, so that a test can hold
// work per item to a bound at two sizes: a path that turns quadratic fails
// the test, not only a benchmark. While a count is alive it sees every
// `operator new` of the test executable on any thread (the executable links
// tornelo_allocation_count, which replaces the global one), and every heap
// block taken with malloc, calloc or realloc besides (Qt's texts and
// containers take theirs so): count() is the first, blocks() both, bytes()
// the size of those blocks.
#pragma once

namespace hmi::test {

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    // Allocations through operator new since construction.
    long long count() const;
    // Heap blocks taken since construction, through operator new or the C
    // allocation calls: a text copied or regrown counts here.
    long long blocks() const;
    // The bytes those blocks asked for: a text copied whole per item grows
    // here with the size, where its block count does not.
    long long bytes() const;

private:
    long long start_;
    long long blocks_start_;
    long long bytes_start_;
};

}  // namespace hmi::test
