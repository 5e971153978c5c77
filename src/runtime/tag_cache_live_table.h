// TagCacheLiveTable: the session's tag value cache as a tag table the live
// ladder view reads in place (logic::ladder::LiveTagTable).
//
// A live view keeps, between scans, the address of each tag's value and the
// answer of each tag-only test, keyed by the table's address and its moves()
// and stores() numbers. Its stores() is the cache's changes(): a poll that
// stores the values it read last time leaves it as it was, so a rung whose
// tags were polled again unchanged is not evaluated again. Two tables may come to share an address (one freed,
// the next allocated in its place, over another session's cache), so each
// table starts its numbers in a range of its own: an address or answer kept
// from an earlier table never looks current to a later one.
//
// The table holds the cache by reference and must not outlive it (the
// session's). GUI thread only, as the cache.
#pragma once

#include "logic/ladder/live_eval.h"
#include "runtime/tag_value_cache.h"

#include <atomic>
#include <cstdint>

namespace hmi {

class TagCacheLiveTable final : public logic::ladder::LiveTagTable {
public:
    explicit TagCacheLiveTable(const TagValueCache& cache) : cache_(cache), base_(next_base()) {}

    // The entry's value (a null value while it has none); null without an
    // entry. The entry's address holds while moves() shows the same number.
    const Value* find(const QString& tag) const override
    {
        const TagValueCache::Entry* e = cache_.find_entry(tag);
        return e ? &e->value : nullptr;
    }
    std::uint64_t moves() const override { return base_ + cache_.moves(); }
    std::uint64_t stores() const override { return base_ + cache_.changes(); }

    const TagValueCache& cache() const noexcept { return cache_; }

private:
    // 2^40 counts for each table: far more moves or changes than a session
    // makes, and room for 2^24 tables.
    static std::uint64_t next_base()
    {
        static std::atomic<std::uint64_t> tables{0};
        return (tables.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
    }

    const TagValueCache& cache_;
    std::uint64_t base_;
};

}  // namespace hmi
