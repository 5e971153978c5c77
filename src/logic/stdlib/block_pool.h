// Where the instances of the small built-in blocks live.
//
// A program declares its counters, edge detectors and the like by the
// thousand, and its scan calls every one of them: what each call costs is
// mostly how far apart in memory the instances lie. The general heap hands
// out whatever blocks the load before them left free, scattered over the
// heap and straddling cache lines; this pool gives each instance a cache
// line of its own, out of pages it fills from the lowest free line up, so
// the instances of one load lie side by side in the order they were made.
//
// One pool per process, for every thread: allocating and freeing take its
// lock (instances are made at load and by copies, not by the calls of a
// scan). A page goes back to the heap as soon as its last instance goes.
#pragma once

#include <cstddef>

namespace hmi::logic::stdlib {

// The largest instance the pool takes (and the alignment it gives).
inline constexpr std::size_t kPooledBlockSize = 64;
// The pool takes memory from the heap in slabs of this size and alignment,
// and hands out each slab's lines from the lowest free one up.
inline constexpr std::size_t kPoolSlabSize = 1024 * kPooledBlockSize;

// Room for one instance of at most kPooledBlockSize bytes, aligned to it.
// Throws std::bad_alloc.
void* allocate_pooled_block();
// Gives back what allocate_pooled_block returned.
void free_pooled_block(void* p) noexcept;

}  // namespace hmi::logic::stdlib
