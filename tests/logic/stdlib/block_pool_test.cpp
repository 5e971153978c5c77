// The pool of the small built-in blocks: one aligned line per instance, the
// lines of a run of allocations side by side in order (a program's load, and
// its load again), and no line ever held twice, from one thread or several.
#include "logic/stdlib/block_pool.h"

#include "block_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace hmi::logic {
namespace {

using stdlib::allocate_pooled_block;
using stdlib::free_pooled_block;
using stdlib::kPooledBlockSize;
using stdlib::kPoolSlabSize;

std::uintptr_t address(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// Lines the test holds, each filled with a byte of its own to show that no
// other holder wrote into it.
class Held {
public:
    ~Held()
    {
        for (void* p : lines_)
            free_pooled_block(p);
    }
    void* take()
    {
        void* p = allocate_pooled_block();
        std::memset(p, int(lines_.size() % 251), kPooledBlockSize);
        lines_.push_back(p);
        return p;
    }
    void give_back(std::size_t k)
    {
        free_pooled_block(lines_[k]);
        lines_[k] = nullptr;
    }
    void put(std::size_t k, void* p)
    {
        std::memset(p, int(k % 251), kPooledBlockSize);
        lines_[k] = p;
    }
    // Every line still holds its own byte and no two overlap.
    void check() const
    {
        std::set<std::uintptr_t> seen;
        for (std::size_t k = 0; k < lines_.size(); ++k) {
            if (!lines_[k])
                continue;
            const auto* b = static_cast<const unsigned char*>(lines_[k]);
            ASSERT_TRUE(std::all_of(b, b + kPooledBlockSize, [&](unsigned char c) { return c == k % 251; }))
                << "line " << k << " was written by another holder";
            ASSERT_TRUE(seen.insert(address(b)).second) << "line " << k << " is held twice";
        }
    }
    const std::vector<void*>& lines() const { return lines_; }

private:
    std::vector<void*> lines_;
};

// Consecutive lines, but for the first line of a slab.
void expect_side_by_side(const std::vector<void*>& lines)
{
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::uintptr_t p = address(lines[k]);
        ASSERT_EQ(p % kPooledBlockSize, 0u) << "line " << k << " is not aligned";
        if (k > 0 && p % kPoolSlabSize != 0) {
            ASSERT_EQ(p, address(lines[k - 1]) + kPooledBlockSize) << "line " << k;
        }
    }
}

TEST(BlockPool, RunsOfAllocationsLieSideBySideAgainAfterTheyAreFreed)
{
    Held warm;
    // Whatever lines other tests left free are taken first; what follows
    // comes from slabs of its own.
    for (std::size_t k = 0; k < 2 * kPoolSlabSize / kPooledBlockSize; ++k)
        warm.take();
    constexpr std::size_t kRun = 3000;
    {
        // A load, then its instances gone (a program loaded again).
        Held run;
        for (std::size_t k = 0; k < kRun; ++k)
            run.take();
        expect_side_by_side(run.lines());
    }
    Held run;
    for (std::size_t k = 0; k < kRun; ++k)
        run.take();
    expect_side_by_side(run.lines());
    // Lines freed in the middle are handed out again and never twice.
    for (std::size_t k = 100; k < kRun; k += 7)
        run.give_back(k);
    for (std::size_t k = 100; k < kRun; k += 7)
        run.put(k, allocate_pooled_block());
    warm.check();
    run.check();
}

TEST(BlockPool, ThreadsNeverShareALine)
{
    auto churn = [](int seed) {
        Held held;
        for (int round = 0; round < 40; ++round) {
            while (held.lines().size() < 300)
                held.take();
            // Give back a scattered third, then take as many again.
            std::vector<std::size_t> gone;
            for (std::size_t k = std::size_t(seed + round) % 3; k < held.lines().size(); k += 3) {
                held.give_back(k);
                gone.push_back(k);
            }
            for (std::size_t k : gone)
                held.put(k, allocate_pooled_block());
            held.check();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(churn, t);
    for (std::thread& t : threads)
        t.join();
}

// The small blocks take their instances from the pool, copies included,
// and their steps are the ones the interpreter runs in line.
TEST(BlockPool, HoldsTheSmallBlocks)
{
    test::BlockHarness h;
    const std::pair<const char*, InlineStep> types[] = {{"CTU", InlineStep::CountUp},
                                                        {"CTD", InlineStep::CountDown},
                                                        {"R_TRIG", InlineStep::RisingEdge},
                                                        {"F_TRIG", InlineStep::FallingEdge}};
    for (const auto& [type, step] : types) {
        Ref<FbInstance> b = h.make(QString::fromLatin1(type));
        ASSERT_TRUE(b) << type;
        Ref<FbInstance> copy = b->clone(0);
        EXPECT_EQ(address(b.get()) % kPooledBlockSize, 0u) << type;
        EXPECT_EQ(address(copy.get()) % kPooledBlockSize, 0u) << type;
        EXPECT_EQ(static_cast<BuiltinFb&>(*b).inline_step(), step) << type;
        EXPECT_EQ(static_cast<BuiltinFb&>(*copy).inline_step(), step) << type;
    }
}

}  // namespace
}  // namespace hmi::logic
