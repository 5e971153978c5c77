// ModbusDriver in RTU mode over a socat pty pair, against a small responder
// that serves two unit ids on the one line.
#include "comms/modbus/modbus_driver.h"

#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace hmi::comms;
using hmi::Dict;
using hmi::ManualClock;
using hmi::Value;
using hmi::test::MbTable;
using hmi::test::ModbusRtuTestResponder;
using hmi::test::SerialPtyPair;
using hmi::test::wait_until;

class ModbusRtuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pty.ok())
            GTEST_SKIP() << "no serial line to test on: " << pty.error().toStdString();
        responder.add_unit(1);
        responder.add_unit(2);
        ASSERT_TRUE(responder.start(pty.b()));
    }
    void TearDown() override
    {
        for (auto& d : drivers)
            d->disconnect();
    }

    Dict settings(int unit, const QString& port = {}) const
    {
        return Dict{{"mode", Value("rtu")},         {"serial_port", Value(port.isEmpty() ? pty.a() : port)},
                    {"baudrate", Value(19200)},     {"unit_id", Value(unit)},
                    {"parity", Value("E")},         {"stopbits", Value(1)},
                    {"bytesize", Value(8)}};
    }
    std::shared_ptr<ModbusDriver> make()
    {
        auto d = std::make_shared<ModbusDriver>(clock, registry);
        drivers.push_back(d);
        return d;
    }
    QString key() const { return ModbusDriver::rtu_key(pty.a()); }

    SerialPtyPair pty;
    ModbusRtuTestResponder responder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ModbusRegistry> registry = std::make_shared<ModbusRegistry>();
    std::vector<std::shared_ptr<ModbusDriver>> drivers;
};

TEST_F(ModbusRtuTest, TwoUnitsOnOneLineShareOneClientAndEachGetsItsOwnValues)
{
    responder.set(1, MbTable::Holding, 0, 11);
    responder.set(2, MbTable::Holding, 0, 22);
    responder.set(2, MbTable::Holding, 3, 23);
    responder.set(1, MbTable::DiscreteInputs, 1, 1);

    auto one = make();
    auto two = make();
    ASSERT_TRUE(one->connect(settings(1))) << one->last_error().toStdString();
    ASSERT_TRUE(two->connect(settings(2))) << two->last_error().toStdString();
    EXPECT_EQ(one->client(), two->client());
    EXPECT_EQ(registry->refcount(key()), 2);
    EXPECT_EQ(one->client_key(), key());

    std::mutex m;
    std::vector<std::string> heard;
    auto listen = [&](const char* who) {
        return [&, who](const Value& v) {
            std::lock_guard lk(m);
            heard.push_back(std::string(who) + "=" + v.repr().toStdString());
        };
    };
    one->subscribe("HR:40001", listen("1:HR:40001"));
    one->subscribe("DI:2", listen("1:DI:2"));
    two->subscribe("HR:40001", listen("2:HR:40001"));
    two->subscribe("HR:40004", listen("2:HR:40004"));
    one->start_polling({"HR:40001", "DI:2"}, 500);
    two->start_polling({"HR:40001", "HR:40004"}, 500);
    // One poll thread serves the line: it sleeps once both first cycles are done.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(clock->sleepers(), 1);
    EXPECT_EQ(one->poller(), two->poller());
    {
        std::lock_guard lk(m);
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, (std::vector<std::string>{"1:DI:2=True", "1:HR:40001=11", "2:HR:40001=22", "2:HR:40004=23"}));
    }
    // Unit 2's span is one request of four registers, addressed to unit 2.
    bool seen = false;
    for (const auto& r : responder.requests())
        seen = seen || (r.unit == 2 && r.function == 3 && r.address == 0 && r.quantity == 4);
    EXPECT_TRUE(seen);

    // Writes land in their own unit's table.
    two->write_tag("HR:40002", Value(7));
    one->write_tag("CO:3", Value(true));
    EXPECT_TRUE(wait_until([&] { return responder.get(2, MbTable::Holding, 1) == 7; }));
    EXPECT_TRUE(wait_until([&] { return responder.get(1, MbTable::Coils, 2) == 1; }));
    EXPECT_EQ(responder.get(1, MbTable::Holding, 1), 0);
    EXPECT_EQ(responder.get(2, MbTable::Coils, 2), 0);

    // The first to disconnect leaves the line open for the other.
    auto client = two->client();
    one->disconnect();
    EXPECT_EQ(registry->refcount(key()), 1);
    EXPECT_TRUE(client->is_open());
    EXPECT_EQ(two->read_tag("HR:40004"), Value(23));
    two->disconnect();
    EXPECT_EQ(registry->refcount(key()), 0);
    EXPECT_EQ(registry->client(key()), nullptr);
    EXPECT_FALSE(client->is_open());
}

TEST_F(ModbusRtuTest, SimultaneousConnectsToOnePortOpenItOnce)
{
    constexpr int n = 4;
    std::vector<std::shared_ptr<ModbusDriver>> ds;
    for (int i = 0; i < n; ++i)
        ds.push_back(make());
    std::barrier go(n);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            ok += ds[std::size_t(i)]->connect(settings(1 + i % 2));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, n);
    for (const auto& d : ds)
        EXPECT_EQ(d->client(), ds[0]->client());
    EXPECT_EQ(registry->refcount(key()), n);
    EXPECT_EQ(ds[3]->read_tag("HR:40001"), Value(0));
}

TEST_F(ModbusRtuTest, ThePortNameIsMatchedWithoutCaseAndALostClientIsReplaced)
{
    auto first = make();
    ASSERT_TRUE(first->connect(settings(1)));
    // The upper-cased name opens nothing (it names no device here): it adopts.
    auto second = make();
    ASSERT_TRUE(second->connect(settings(2, " " + pty.a().toUpper())));
    EXPECT_EQ(second->client(), first->client());
    EXPECT_EQ(registry->refcount(key()), 2);

    // A registered client that lost its link is not adopted: the next driver
    // opens a fresh one, which takes over the entry and the count.
    auto old = first->client();
    old->close();
    auto third = make();
    ASSERT_TRUE(third->connect(settings(2)));
    EXPECT_NE(third->client(), old);
    EXPECT_EQ(registry->client(key()), third->client());
    EXPECT_EQ(registry->refcount(key()), 3);
    EXPECT_TRUE(first->read_tag("HR:40001").is_null());  // the old client until its own reconnect
    EXPECT_EQ(third->read_tag("HR:40001"), Value(0));
}

// A slow serial line with 8 units, each read in several requests (holding and
// input registers, discrete inputs), each request answered after 1 s: a
// round over the line takes longer than the stall time. The units take turns
// on the line's one poll thread; none is shown down, and each is read whole.
TEST_F(ModbusRtuTest, EveryUnitOnASlowLineIsReadInTurnAndNoneIsShownDown)
{
    const int units = 8;
    for (int u = 3; u <= units; ++u)
        responder.add_unit(u);
    struct Shared {
        std::mutex mutex;
        std::map<int, std::set<std::string>> heard;  // unit -> addresses heard with their values
        std::atomic<int> unhealthy{0};
        std::atomic<bool> watching{true};
    };
    auto shared = std::make_shared<Shared>();
    const QStringList tags{"HR:40001", "HR:40064", "IR:30001", "IR:30064", "DI:1", "DI:64"};
    std::vector<std::shared_ptr<ModbusDriver>> line;
    for (int u = 1; u <= units; ++u) {
        responder.set(u, MbTable::Holding, 0, 100 + u);
        responder.set(u, MbTable::Holding, 63, 200 + u);
        responder.set(u, MbTable::Input, 0, 300 + u);
        responder.set(u, MbTable::Input, 63, 400 + u);
        responder.set(u, MbTable::DiscreteInputs, 0, 1);
        responder.set(u, MbTable::DiscreteInputs, 63, 1);
        auto d = make();
        ASSERT_TRUE(d->connect(settings(u))) << d->last_error().toStdString();
        const std::map<QString, Value> want{{"HR:40001", Value(100 + u)}, {"HR:40064", Value(200 + u)},
                                            {"IR:30001", Value(300 + u)}, {"IR:30064", Value(400 + u)},
                                            {"DI:1", Value(true)},        {"DI:64", Value(true)}};
        for (const QString& t : tags)
            d->subscribe(t, [shared, u, t, v = want.at(t)](const Value& got) {
                if (got == v) {
                    std::lock_guard lk(shared->mutex);
                    shared->heard[u].insert(t.toStdString());
                }
            });
        line.push_back(d);
    }
    responder.set_before_answer([shared, line, clock = clock](const hmi::test::MbRequest&) {
        if (!shared->watching)
            return;
        for (const auto& d : line)
            if (!d->is_connected() || d->poll_stalled())
                ++shared->unhealthy;
        clock->advance_seconds(1.0);
    });
    for (const auto& d : line)
        d->start_polling(tags, 500);
    const bool all_read = wait_until([&] {
        std::lock_guard lk(shared->mutex);
        for (int u = 1; u <= units; ++u)
            if (shared->heard[u].size() < std::size_t(tags.size()))
                return false;
        return true;
    });
    shared->watching = false;
    responder.set_before_answer({});
    EXPECT_TRUE(all_read);
    EXPECT_GT(units * 3 * 1.0, BaseDriver::POLL_STALL_S);
    EXPECT_EQ(shared->unhealthy.load(), 0);
    for (const auto& d : line)
        EXPECT_EQ(d->consecutive_failed_cycles(), 0);
}


// A dead unit among live ones on one line: its requests time out, each a
// failed cycle of its own, while the live units keep being read and are
// never shown down.
TEST_F(ModbusRtuTest, ADeadUnitFailsItsOwnCyclesWhileTheLiveUnitsOnItsLineAreRead)
{
    struct Shared {
        std::mutex mutex;
        std::map<int, int> heard;  // live unit -> values heard
        std::atomic<int> unhealthy{0}, dead_asked{0};
        std::atomic<bool> watching{true};
    };
    auto shared = std::make_shared<Shared>();
    std::vector<std::shared_ptr<ModbusDriver>> live;
    for (int u = 1; u <= 2; ++u) {
        responder.set(u, MbTable::Holding, 0, 100 + u);
        auto d = make();
        ASSERT_TRUE(d->connect(settings(u))) << d->last_error().toStdString();
        d->subscribe("HR:40001", [shared, u](const Value& got) {
            if (got == Value(100 + u)) {
                std::lock_guard lk(shared->mutex);
                ++shared->heard[u];
            }
        });
        live.push_back(d);
    }
    auto dead = make();  // unit 9: nothing on the line answers it
    ASSERT_TRUE(dead->connect(settings(9))) << dead->last_error().toStdString();
    responder.set_before_answer([shared, live, clock = clock](const hmi::test::MbRequest& r) {
        if (!shared->watching)
            return;
        if (r.unit == 9)
            ++shared->dead_asked;
        for (const auto& d : live)
            if (!d->is_connected() || d->poll_stalled())
                ++shared->unhealthy;
        clock->advance_seconds(1.0);
    });
    dead->start_polling({"HR:40001"}, 500);
    for (const auto& d : live)
        d->start_polling({"HR:40001"}, 500);
    const bool done = wait_until([&] {
        std::lock_guard lk(shared->mutex);
        return dead->consecutive_failed_cycles() >= 3 && shared->heard[1] >= 3 && shared->heard[2] >= 3;
    });
    shared->watching = false;
    responder.set_before_answer({});
    EXPECT_TRUE(done) << dead->consecutive_failed_cycles();
    EXPECT_GE(shared->dead_asked.load(), 3);
    EXPECT_EQ(shared->unhealthy.load(), 0);
    for (const auto& d : live)
        EXPECT_EQ(d->consecutive_failed_cycles(), 0);
    EXPECT_FALSE(dead->poll_stalled());  // it fails, which the failed cycles show
}

}  // namespace
