#include "runtime/tag_cache_live_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// A poll stores every value it reads, most of them as they were: the table's
// stores() moves only when a value reads differently (another type, another
// float bit pattern, any list or dict, which may be the same object changed
// in place), while the cache's own stores() counts every store.
TEST(TagCacheLiveTable, StoresMoveOnlyWhenAValueChanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        Value before, after;
        bool moves;
    } cases[] = {
        {"the same bool", Value(true), Value(true), false},
        {"the same int", Value(7), Value(7), false},
        {"the same text", Value(QStringLiteral("on")), Value(QStringLiteral("on")), false},
        {"the same float", Value(2.5), Value(2.5), false},
        {"a NaN again", Value(nan), Value(nan), false},
        {"null again", Value(), Value(), false},
        {"another int", Value(7), Value(8), true},
        {"other text", Value(QStringLiteral("on")), Value(QStringLiteral("off")), true},
        {"true as the integer 1", Value(true), Value(1), true},
        {"1 as the float 1.0", Value(1), Value(1.0), true},
        {"0.0 as -0.0", Value(0.0), Value(-0.0), true},
        {"an equal list", Value(List{Value(1)}), Value(List{Value(1)}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TagValueCache cache;
        const TagCacheLiveTable table(cache);
        cache.set(QStringLiteral("A"), c.before);
        const std::uint64_t stores = table.stores(), all = cache.stores();
        cache.set(QStringLiteral("A"), c.after);
        EXPECT_EQ(table.stores() != stores, c.moves);
        EXPECT_EQ(cache.stores(), all + 1);
        EXPECT_EQ(cache.value(QStringLiteral("A")).type(), c.after.type());
        if (c.after.is_float()) {
            EXPECT_EQ(std::signbit(cache.value(QStringLiteral("A")).as_float()), std::signbit(c.after.as_float()));
        }
    }

    // A first value, a forgotten one and a cleared cache all move it.
    TagValueCache cache;
    const TagCacheLiveTable table(cache);
    std::uint64_t stores = table.stores();
    cache.set(QStringLiteral("A"), Value());
    EXPECT_NE(table.stores(), stores);
    stores = table.stores();
    cache.remove(QStringLiteral("A"));
    EXPECT_NE(table.stores(), stores);
    cache.set(QStringLiteral("A"), Value(1));
    stores = table.stores();
    cache.clear();
    EXPECT_NE(table.stores(), stores);
}
