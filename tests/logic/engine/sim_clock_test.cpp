// The virtual clock: a thread's timers and NOW follow time it advances
// itself, while other threads keep the real clocks.
#include "engine_fixture.h"

#include "logic/engine/sim_clock.h"
#include "logic/stdlib/standard_library.h"

#include "core/datetime_value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::routine;
using test::TagStore;
using test::var;

// The wall clock's NOW, as the date-time functions register it.
FnStatus wall_now(std::span<const StValue> args, StValue& result, QString& message)
{
    if (!args.empty()) {
        message = u"takes no arguments"_s;
        return FnStatus::Error;
    }
    result = StValue::from_int(datetime_value::now_ms());
    return FnStatus::Ok;
}

// A library of the test's own with every standard entry and a NOW.
std::unique_ptr<Library> make_library()
{
    auto lib = std::make_unique<Library>();
    stdlib::register_standard_library(*lib);
    if (!lib->find_function(u"NOW"))
        lib->set_function(u"NOW"_s, wall_now);
    return lib;
}

TEST(VirtualClock, TimersRunOnVirtualTimeOverSeveralScans)
{
    auto lib = make_library();
    VirtualClock clock(*lib);
    LogicEngine e(*lib);
    ASSERT_EQ(e.load(List{routine(u"Main"_s,
                                  u"VAR_INPUT Start : BOOL; END_VAR VAR_OUTPUT Done : BOOL; END_VAR\n"
                                  u"VAR T : TON; Elapsed : TIME; Stamp : DT; END_VAR\n"
                                  u"T(IN := Start, PT := T#1s);\nDone := T.Q;\nElapsed := T.ET;\nStamp := NOW();\n"_s,
                                  true, {{u"Start"_s, u"T_Start"_s}, {u"Done"_s, u"T_Done"_s}})},
                     List()),
              QStringList{});
    TagStore tags;
    tags.values.insert(u"T_Start"_s, Value(true));
    QStringList trace;
    std::int64_t first_stamp = 0;
    for (int scan = 0; scan < 10; ++scan) {
        e.tick(tags);
        if (scan == 0)
            first_stamp = e.snapshot().find(u"Stamp"_s)->as_int();
        trace << var(e, u"Elapsed"_s) + (var(e, u"Done"_s) == u"True"_s ? u"!"_s : QString());
        clock.advance(0.125);  // one simulated scan period
    }
    EXPECT_EQ(trace.join(u' '), u"0 125 250 375 500 625 750 875 1000! 1000!"_s);
    EXPECT_EQ(tags.values.value(u"T_Done"_s), Value(true));
    EXPECT_EQ(e.snapshot().find(u"Stamp"_s)->as_int() - first_stamp, 1125) << "NOW moves with the virtual time";
    EXPECT_EQ(clock.elapsed_ms(), 1250);
    // A 50 ms period accumulates the float error of 0.05: the timers take
    // whole milliseconds of the sum, truncated.
    clock.advance(0.05);
    EXPECT_EQ(lib->monotonic_ms(), std::int64_t((100000.0 + 1.25 + 0.05) * 1000.0));
}

TEST(VirtualClock, EnteringAdvancingAndLeaving)
{
    auto lib = make_library();
    {
        VirtualClock clock(*lib);
        EXPECT_EQ(clock.elapsed_ms(), 0);
        EXPECT_EQ(lib->monotonic_ms(), 100000000);
        clock.advance(10);
        EXPECT_EQ(lib->monotonic_ms(), 100010000);
        EXPECT_EQ(clock.elapsed_ms(), 10000);
        clock.advance(-1);
        clock.advance(std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(clock.elapsed_ms(), 10000);
        clock.advance(0.0005);
        EXPECT_EQ(clock.elapsed_ms(), 10000) << "half a millisecond rounds to even";
        // Another thread at the same moment reads the real clocks.
        std::int64_t other = 0;
        bool other_active = true;
        std::thread([&] {
            other = lib->monotonic_ms();
            other_active = VirtualClock::active();
        }).join();
        EXPECT_FALSE(other_active);
        EXPECT_NE(other, 100010000);
    }
    EXPECT_FALSE(VirtualClock::active());
    // Clocks do not nest: leaving any returns the thread to the real clocks.
    VirtualClock outer(*lib);
    outer.advance(3600);
    { VirtualClock inner(*lib); }
    EXPECT_THROW(outer.advance(1), std::logic_error);
    EXPECT_THROW(outer.elapsed_ms(), std::logic_error);
    StValue now;
    QString message;
    const std::int64_t before = datetime_value::now_ms();
    ASSERT_EQ(lib->find_function(u"NOW")->function()({}, now, message), FnStatus::Ok);
    EXPECT_GE(now.as_int(), before);
    EXPECT_LE(now.as_int(), datetime_value::now_ms());
}

TEST(VirtualClock, AdvanceWithoutAClockFails)
{
    auto lib = make_library();
    std::optional<VirtualClock> clock(std::in_place, *lib);
    std::thread([&] { EXPECT_THROW(clock->advance(1), std::logic_error); }).join();
}

TEST(VirtualClock, InstallationNeedsANowAndHappensOnce)
{
    Library bare;
    EXPECT_THROW(VirtualClock clock(bare), std::runtime_error);
    EXPECT_EQ(bare.find_function(u"NOW"), nullptr);

    auto lib = make_library();
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 4) {
            }
            VirtualClock clock(*lib);
            clock.advance(1.0 + 0);
        });
    }
    for (auto& t : threads)
        t.join();
    // One stand-in in front of the test's clock, however many threads entered.
    VirtualClock clock(*lib);
    EXPECT_EQ(lib->monotonic_ms(), 100000000);
}

}  // namespace
}  // namespace hmi::logic
