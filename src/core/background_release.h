// Dropping a whole document's tree of records frees it node by node: for a
// large project that takes as long as reading it did. release_later() hands
// a reference to a background thread that drops it there, so closing or
// replacing a document does not wait for the memory to be given back. That
// thread runs as batch work: waking it never preempts the caller.
//
// Safe for any Value: the reference counts of lists, dicts and texts are
// atomic, so holders that keep parts of the tree keep them, and only what no
// one else holds is freed, on the background thread. Values hold plain data
// only (no objects tied to a thread).
#pragma once

#include "core/value.h"

#include <memory>

namespace hmi {

// Drops `v` on the background thread; at once, on the caller's thread, when
// that thread cannot be had (during exit, or out of resources).
void release_later(Value v) noexcept;
// The same for working state that is no Value (a build's tables and
// indexes): what `owned` points to is destroyed on the background thread
// when no other holder keeps it. It must hold plain data only.
void release_later(std::shared_ptr<void> owned) noexcept;

// Returns once everything handed over before the call has been dropped
// (benchmarks and tests that measure or check memory).
void wait_released();

}  // namespace hmi
