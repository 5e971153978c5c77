#include "runtime/tag_cache_live_table.h"

#include <gtest/gtest.h>

#include <memory>

using namespace hmi;

// The cache read in place: a value where the cache keeps it, a null value for
// an entry without one, nothing for a name it has no entry for; the numbers
// follow the cache's moves and stores.
TEST(TagCacheLiveTable, ReadsTheCacheInPlace)
{
    TagValueCache cache;
    cache.set(QStringLiteral("A"), Value(true));
    cache.entry(QStringLiteral("B"));
    const TagCacheLiveTable table(cache);
    EXPECT_EQ(table.find(QStringLiteral("A")), &cache.find_entry(QStringLiteral("A"))->value);
    ASSERT_TRUE(table.find(QStringLiteral("B")));
    EXPECT_TRUE(table.find(QStringLiteral("B"))->is_null());
    EXPECT_EQ(table.find(QStringLiteral("C")), nullptr);

    const std::uint64_t moves = table.moves(), stores = table.stores();
    cache.set(QStringLiteral("A"), Value(false));
    EXPECT_EQ(table.moves(), moves);
    EXPECT_EQ(table.stores(), stores + 1);
    cache.entry(QStringLiteral("C"));
    EXPECT_GT(table.moves(), moves);
}

// A table made where an earlier one was, over a cache where an earlier one
// was, with the same counts: its numbers still differ, so an address or an
// answer kept from the earlier table is taken again, never reused.
TEST(TagCacheLiveTable, ALaterTableNeverShowsAnEarlierOnesNumbers)
{
    auto first_cache = std::make_unique<TagValueCache>();
    auto first = std::make_unique<TagCacheLiveTable>(*first_cache);
    const std::uint64_t moves = first->moves(), stores = first->stores();
    first.reset();
    first_cache.reset();
    auto second_cache = std::make_unique<TagValueCache>();
    auto second = std::make_unique<TagCacheLiveTable>(*second_cache);
    EXPECT_NE(second->moves(), moves);
    EXPECT_NE(second->stores(), stores);
}
