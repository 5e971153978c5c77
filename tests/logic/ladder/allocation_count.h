// Counting the allocations a piece of code makes on the calling thread, so
// that a test can hold work per item to a bound at two sizes: a path that
// turns quadratic fails the test, not only a benchmark. The counter sees
// every `operator new` of this test executable (it replaces the global one);
// memory that Qt's containers take with malloc is not counted.
#pragma once

namespace hmi::test {

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    // Allocations on this thread since construction.
    long long count() const;

private:
    long long start_;
    bool was_counting_;
};

}  // namespace hmi::test
