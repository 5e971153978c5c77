/*
 * Serves fixed-size blocks from large aligned slabs, tracking each slot with one bit under a
 * single mutex. Allocation takes the lowest free slot of the first slab with room and adds a slab
 * when all are full. Freeing finds the slab from the pointer's address alone, and returns the slab
 * to the heap once its count reaches zero. Both depend on the slab vector staying sorted by
 * address and on the first-open index never passing a slab with room.
 */
#include "logic/stdlib/block_pool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HMI_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HMI_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HMI_POOL_POISON(p, n) ((void)(p), (void)(n))
#define HMI_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace hmi::logic::stdlib {

namespace {

class BlockPool {
public:
    void* allocate()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::size_t i = first_open_;
        // The slab at first_open_ may itself have been filled by the last allocation, so the scan
        // starts there and not one past it.
        while (i < slabs_.size() && slabs_[i].count == kSlots)
            ++i;
        // All slabs are full here, so the new one may land at any index in address order and those
        // before it are still full.
        if (i == slabs_.size())
            i = add_slab();
        first_open_ = i;
        Slab& slab = slabs_[i];
        std::size_t word = 0;
        // Ends within the array because count below kSlots means some word has a clear bit.
        while (slab.used[word] == kFull)
            ++word;
        // The trailing ones are the taken slots: ...0111 gives bit 3, and in word 1 that is slot
        // 67, at byte offset 4288.
        const int bit = std::countr_one(slab.used[word]);
        slab.used[word] |= std::uint64_t{1} << bit;
        ++slab.count;
        char* p = slab.base + (word * 64 + std::size_t(bit)) * kPooledBlockSize;
        HMI_POOL_UNPOISON(p, kPooledBlockSize);
        return p;
    }

    void free(void* p) noexcept
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Slabs are aligned to their own size, so clearing the low bits of a block's address gives
        // its slab's base. This holds only for pointers that allocate() returned.
        char* const base = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabSize - 1));
        const auto it = std::lower_bound(slabs_.begin(), slabs_.end(), base,
                                         [](const Slab& slab, const char* b) { return slab.base < b; });
        // Taken before the erase below, which invalidates the iterator. After an erase, index i
        // names the following slab, which may have room, so first_open_ still has to drop to i.
        const std::size_t i = std::size_t(it - slabs_.begin());
        const auto slot = std::size_t(static_cast<char*>(p) - base) / kPooledBlockSize;
        it->used[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
        HMI_POOL_POISON(p, kPooledBlockSize);
        if (--it->count == 0) {
            // The heap's next user of this memory must not meet the pool's poisoning.
            HMI_POOL_UNPOISON(base, kSlabSize);
            std::free(base);
            slabs_.erase(it);
        }
        first_open_ = std::min(first_open_, i);
    }

private:
    // Slabs of many pages: a load's instances lie side by side over all of
    // them, which the hardware's prefetching follows.
    static constexpr std::size_t kSlabSize = kPoolSlabSize;
    static constexpr std::size_t kSlots = kSlabSize / kPooledBlockSize;
    static constexpr std::uint64_t kFull = ~std::uint64_t{0};

    struct Slab {
        char* base;
        std::size_t count;                         // instances in it
        std::array<std::uint64_t, kSlots / 64> used;  // bit k of word w: slot 64w + k holds one
    };

    // A new empty slab, in address order; its index.
    std::size_t add_slab()
    {
        auto* base = static_cast<char*>(std::aligned_alloc(kSlabSize, kSlabSize));
        if (!base)
            throw std::bad_alloc();
        HMI_POOL_POISON(base, kSlabSize);
        const auto it = std::lower_bound(slabs_.begin(), slabs_.end(), base,
                                         [](const Slab& slab, const char* b) { return slab.base < b; });
        // Growing the vector can throw while nothing else owns the slab, so it is freed here
        // before the exception goes on.
        try {
            const auto at = slabs_.insert(it, Slab{base, 0, {}});
            return std::size_t(at - slabs_.begin());
        } catch (...) {
            HMI_POOL_UNPOISON(base, kSlabSize);
            std::free(base);
            throw;
        }
    }

    std::mutex mutex_;
    std::vector<Slab> slabs_;     // by address
    std::size_t first_open_ = 0;  // every slab before it is full
};

// The address mask needs a power-of-two slab size, and whole 64-slot words let a full word be
// tested against kFull with no partial last word.
static_assert(std::has_single_bit(kPooledBlockSize) && std::has_single_bit(kPoolSlabSize) &&
              kPoolSlabSize % (64 * kPooledBlockSize) == 0);

// Never destroyed: instances may outlive every other static object.
BlockPool& pool()
{
    static BlockPool* const p = new BlockPool;
    return *p;
}

}  // namespace

void* allocate_pooled_block()
{
    return pool().allocate();
}

void free_pooled_block(void* p) noexcept
{
    // A null pointer belongs to no slab, so it must not reach the lookup.
    if (p)
        pool().free(p);
}

}  // namespace hmi::logic::stdlib
