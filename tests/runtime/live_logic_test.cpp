#include "runtime/live_logic.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hmi {
namespace {

// Who hears a state is fixed when its publication starts: a listener that
// another one drops meanwhile is skipped, one added meanwhile hears the next
// state, and one that drops itself still finishes its call.
TEST(LiveLogicFeed, ListenersDroppedOrAddedDuringAPublicationFollowItsStart)
{
    LiveLogicFeed feed;
    std::string heard;
    LiveLogicSubscription b;
    std::optional<LiveLogicSubscription> late;
    LiveLogicSubscription a;
    a = feed.subscribe([&](const auto& state) {
        heard += "a" + std::to_string(state->scan);
        b.reset();
        if (!late)
            late = feed.subscribe([&](const auto& s) { heard += "c" + std::to_string(s->scan); });
        a.reset();  // drops itself while it runs
    });
    b = feed.subscribe([&](const auto& state) { heard += "b" + std::to_string(state->scan); });
    LiveLogicSubscription d = feed.subscribe([&](const auto& state) { heard += "d" + std::to_string(state->scan); });

    feed.publish_scan();
    EXPECT_EQ(heard, "a1d1");
    heard.clear();
    feed.publish_scan();
    EXPECT_EQ(heard, "d2c2");
    d.reset();
    late.reset();
    EXPECT_FALSE(feed.wanted());
}

}  // namespace
}  // namespace hmi
