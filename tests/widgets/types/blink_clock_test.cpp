// The blink rhythm shared by the blinking widgets.
#include "widgets/types/blink_clock.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace hmi::widgets::test {
namespace {

using namespace std::chrono_literals;

struct Client : BlinkClient {
    int ticks = 0;
    std::vector<bool> phases;  // the phase at each tick
    std::function<void()> on_tick;
    void _on_blink_tick() override
    {
        ++ticks;
        phases.push_back(blink_on());
        if (on_tick)
            on_tick();
    }
    using BlinkClient::blink_follow;
};

TEST(BlinkClock, EachClientKeepsItsOwnRhythm)
{
    ManualBlinkClock clock;
    Client a, b;
    a.set_blink_clock(&clock);
    b.set_blink_clock(&clock);
    EXPECT_FALSE(a.blink_follow(true));
    clock.advance(200ms);
    b.blink_follow(true);
    // a's first tick one full interval after its start, b's 200 ms later.
    clock.advance(299ms);
    EXPECT_EQ(a.ticks, 0);
    clock.advance(1ms);
    EXPECT_EQ(a.ticks, 1);
    EXPECT_EQ(b.ticks, 0);
    clock.advance(200ms);
    EXPECT_EQ(b.ticks, 1);
    clock.advance(2000ms);
    EXPECT_EQ(a.ticks, 5);
    EXPECT_EQ(b.ticks, 5);
    EXPECT_EQ(a.phases, (std::vector<bool>{false, true, false, true, false}));

    // Following a running rhythm keeps its phase; stopping in an off phase
    // turns it on and says so.
    EXPECT_FALSE(a.blink_on());
    a.blink_follow(true);
    EXPECT_FALSE(a.blink_on());
    EXPECT_TRUE(a.blink_follow(false));
    EXPECT_TRUE(a.blink_on());
    EXPECT_FALSE(a.blink_running());
    clock.advance(1000ms);
    EXPECT_EQ(a.ticks, 5);

    // A tick may stop its own client and start another.
    Client c;
    c.set_blink_clock(&clock);
    b.on_tick = [&] {
        b.blink_follow(false);
        c.blink_follow(true);
    };
    clock.advance(500ms);
    EXPECT_FALSE(b.blink_running());
    EXPECT_TRUE(c.blink_running());
    clock.advance(500ms);
    EXPECT_EQ(c.ticks, 1);
}

TEST(BlinkClock, ClientsAndClocksMayGoFirst)
{
    auto clock = std::make_unique<ManualBlinkClock>();
    auto client = std::make_unique<Client>();
    client->set_blink_clock(clock.get());
    client->blink_follow(true);
    client.reset();  // a running client goes away
    EXPECT_EQ(clock->active_count(), 0);
    clock->advance(1000ms);

    Client left;
    left.set_blink_clock(clock.get());
    left.blink_follow(true);
    clock.reset();  // the clock goes away: the client is stopped, phase on
    EXPECT_FALSE(left.blink_running());
    EXPECT_TRUE(left.blink_on());
}

TEST(BlinkClock, TheApplicationClockTicksInRealTime)
{
    Client client;
    client.blink_follow(true);
    EXPECT_TRUE(client.blink_running());
    ASSERT_TRUE(hmi::test::wait_until([&] { return client.ticks >= 2; }, hmi::test::HANG_GUARD));
    EXPECT_EQ(client.phases[0], false);
    EXPECT_EQ(client.phases[1], true);
    client.blink_follow(false);
    EXPECT_EQ(BlinkClock::standard().active_count(), 0);
}

}  // namespace
}  // namespace hmi::widgets::test
