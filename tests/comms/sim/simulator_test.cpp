#include "comms/sim/simulator.h"
#include "support/held_subscriber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>

namespace {

using namespace hmi::comms;
using hmi::ManualClock;
using hmi::Value;

std::string s(const QString& q)
{
    return q.toStdString();
}

// Records every value a subscriber hears, from any thread.
struct Heard {
    std::mutex mutex;
    QStringList values;
    ValueCallback callback(const QString& who)
    {
        return [this, who](const Value& v) {
            std::lock_guard lk(mutex);
            values << who + u'=' + v.repr();
        };
    }
    std::string take()
    {
        std::lock_guard lk(mutex);
        std::string out = values.join(u' ').toStdString();
        values.clear();
        return out;
    }
};

class SimulatorTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        sim->disconnect();
        EXPECT_TRUE(sim->_poll_thread_ended());
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    struct Sim : SimulatorDriver {
        using SimulatorDriver::SimulatorDriver;
        bool _poll_thread_ended() { return _poll_thread.wait(std::chrono::seconds(10)); }
    };
    std::shared_ptr<Sim> sim = std::make_shared<Sim>(clock);
    Heard heard;
};

TEST_F(SimulatorTest, ManualTagsHoldWhatIsWrittenAndConnectResetsThem)
{
    EXPECT_EQ(sim->read_tag(QStringLiteral("Motor.Run")), Value(0));
    sim->subscribe(QStringLiteral("Motor.Run"), heard.callback(QStringLiteral("a")));
    EXPECT_EQ(heard.take(), "a=0");  // the stored value, at once, to the new subscriber only
    sim->subscribe(QStringLiteral("Motor.Run"), heard.callback(QStringLiteral("b")));
    EXPECT_EQ(heard.take(), "b=0");

    sim->write_tag(QStringLiteral("Motor.Run"), Value(true));
    EXPECT_EQ(heard.take(), "a=True b=True");  // before write_tag returned
    EXPECT_EQ(sim->read_tag(QStringLiteral("Motor.Run")), Value(true));
    sim->write_tag(QStringLiteral("Name"), Value("x"));
    EXPECT_EQ(sim->read_tag(QStringLiteral("Name")), Value("x"));

    EXPECT_TRUE(sim->connect());
    EXPECT_EQ(sim->read_tag(QStringLiteral("Motor.Run")), Value(0));
    EXPECT_EQ(heard.take(), "");  // subscribers are not told
    sim->write_tag(QStringLiteral("Motor.Run"), Value(1));
    EXPECT_EQ(heard.take(), "a=1 b=1");  // and they survive connect
    EXPECT_TRUE(sim->is_connected());
    EXPECT_EQ(s(sim->last_error()), "");
}

TEST_F(SimulatorTest, PatternsFollowTheirFormulas)
{
    struct Case {
        const char* pattern;
        double t;
        Value expected;
    };
    const Case cases[] = {
        {"sim:sine:0:100:10", 0, Value(50.0)},
        {"sim:sine:0:100:10", 2.5, Value(100.0)},
        {"sim:sine:0:100:10", 7.5, Value(0.0)},
        {"SIM:SINE:-1E1:1e1:4", 1, Value(10.0)},
        {"sim:bool:2", 0, Value(true)},
        {"sim:bool:2", 1.99, Value(true)},
        {"sim:bool:2", 2, Value(false)},
        {"sim:bool:2", 3.5, Value(false)},
        {"sim:bool:2", 4, Value(true)},
        {"Sim:Bool:2:extra", 2, Value(false)},
        {"sim:sine:0:100", 1, Value(0)},  // too few fields
        {"sim:square:1", 1, Value(0)},
        {"sim:", 1, Value(0)},
        {"sim", 1, Value(0)},
        {"x:bool:1", 0, Value(true)},  // the first field is not examined
    };
    for (const Case& c : cases) {
        const Value v = sim->evaluate(QString::fromUtf8(c.pattern), c.t);
        EXPECT_EQ(v.type(), c.expected.type()) << c.pattern << " at " << c.t;
        if (v.is_float())
            EXPECT_NEAR(v.as_float(), c.expected.as_float(), 1e-9) << c.pattern << " at " << c.t;
        else
            EXPECT_EQ(v, c.expected) << c.pattern << " at " << c.t;
    }
    for (int i = 0; i < 200; ++i) {
        const Value r = sim->evaluate(QStringLiteral("sim:random:10:20"), 0);
        ASSERT_TRUE(r.is_float());
        EXPECT_GE(r.as_float(), 10.0);
        EXPECT_LT(r.as_float(), 20.0);
    }
    EXPECT_EQ(s(_sim_pattern_for(QStringLiteral(" bool "))), "sim:bool:3");
    EXPECT_EQ(s(_sim_pattern_for(QStringLiteral("Float"))), "sim:sine:0:100:10");
    EXPECT_EQ(s(_sim_pattern_for(QStringLiteral("UDINT"))), "sim:sine:0:1000:15");
    EXPECT_EQ(s(_sim_pattern_for(QStringLiteral("STRING"))), "sim:random:0:100");
}

TEST_F(SimulatorTest, BadPatternsAreRefusedWithAMessage)
{
    for (const char* bad : {"sim:sine:0:100:0", "sim:sine:0:x:10", "sim:bool:0", "sim:random:lo:1", "sim:bool:nan"})
        EXPECT_THROW(sim->evaluate(QString::fromUtf8(bad), 1), PatternError) << bad;

    // Reading one is a failed read with the reason, never an exception.
    Value v;
    EXPECT_NO_THROW(v = sim->read_tag(QStringLiteral("sim:sine:0:x:10")));
    EXPECT_TRUE(v.is_null());
    EXPECT_EQ(s(sim->last_error()), "read sim:sine:0:x:10: pattern sim:sine:0:x:10: max 'x' is not a number");
}

TEST_F(SimulatorTest, ThePatternThreadNotifiesEveryAutomaticTagEachTick)
{
    sim->set_tag_map({{QStringLiteral("Tank.Level"), QStringLiteral("sim:bool:1")}});
    sim->connect();
    sim->subscribe(QStringLiteral("SIM:BOOL:2"), heard.callback(QStringLiteral("b")));
    sim->subscribe(QStringLiteral("Tank.Level"), heard.callback(QStringLiteral("m")));
    sim->subscribe(QStringLiteral("Manual"), heard.callback(QStringLiteral("x")));
    sim->subscribe(QStringLiteral("sim:sine:0:1:0"), heard.callback(QStringLiteral("bad")));
    EXPECT_EQ(heard.take(), "b=0 m=0 x=0 bad=0");

    sim->start_polling({QStringLiteral("SIM:BOOL:2"), QStringLiteral("sim:sine:0:1:0"), QStringLiteral("Tank.Level"),
                        QStringLiteral("Manual")},
                       500);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    // The bad pattern is skipped; the tags after it still run.
    EXPECT_EQ(heard.take(), "b=True m=True");
    EXPECT_EQ(s(sim->last_error()), "read sim:sine:0:1:0: pattern sim:sine:0:1:0: the period must not be 0");

    // A written value of an automatic tag is stored and heard, then the next tick wins.
    sim->write_tag(QStringLiteral("SIM:BOOL:2"), Value(42));
    EXPECT_EQ(heard.take(), "b=42");
    EXPECT_EQ(sim->read_tag(QStringLiteral("SIM:BOOL:2")), Value(true));  // reads evaluate, not the store

    for (const char* expected : {"b=True m=True", "b=True m=False", "b=True m=False", "b=False m=True"}) {
        clock->advance_seconds(0.5);
        ASSERT_TRUE(clock->wait_for_sleepers(1));
        EXPECT_EQ(heard.take(), expected);
    }
    EXPECT_EQ(sim->read_tag(QStringLiteral("Manual")), Value(0));
    EXPECT_TRUE(sim->poll_thread_alive());  // the bad pattern never ended the thread
}

TEST_F(SimulatorTest, StartPollingSeedsTheListAndReplacesTheRun)
{
    sim->write_tag(QStringLiteral("Kept"), Value(5));
    sim->start_polling({QStringLiteral("Kept"), QStringLiteral("New")});
    EXPECT_FALSE(sim->poll_thread_alive());  // manual tags only: no thread
    EXPECT_EQ(sim->read_tag(QStringLiteral("Kept")), Value(5));
    EXPECT_EQ(sim->read_tag(QStringLiteral("New")), Value(0));

    sim->subscribe(QStringLiteral("sim:bool:1"), heard.callback(QStringLiteral("one")));
    sim->subscribe(QStringLiteral("sim:bool:3"), heard.callback(QStringLiteral("three")));
    heard.take();
    sim->start_polling({QStringLiteral("sim:bool:1")}, 1000);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    sim->start_polling({QStringLiteral("sim:bool:3")}, 1000);  // a screen change
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(heard.take(), "one=True three=True");
    clock->advance_seconds(1);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(heard.take(), "three=True");  // only the new run ticks

    sim->stop_polling();
    EXPECT_TRUE(sim->_poll_thread_ended());
}


// The pattern thread is not joined: a tick being handed out when disconnect
// gives up waiting must not reach a subscriber after it returned.
TEST_F(SimulatorTest, NothingIsHandedOutOnceDisconnectHasReturned)
{
    sim->connect();
    hmi::test::HeldSubscriber probe;
    sim->subscribe(QStringLiteral("SIM:BOOL:2"), probe.holder());
    sim->subscribe(QStringLiteral("SIM:BOOL:4"), probe.counter());
    probe.arm();
    sim->start_polling({QStringLiteral("SIM:BOOL:2"), QStringLiteral("SIM:BOOL:4")}, 500);
    ASSERT_TRUE(probe.wait_held());
    EXPECT_EQ(probe.disconnect_while_held(*sim, std::chrono::milliseconds(1500)), 0);
}

}  // namespace
