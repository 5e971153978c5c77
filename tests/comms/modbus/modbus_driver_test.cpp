// ModbusDriver against a real libmodbus server on loopback, with a manual
// clock driving the poll loop one cycle at a time.
#include "comms/modbus/modbus_driver.h"
#include "core/error_log.h"

#include "support/held_subscriber.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace hmi::comms;
using hmi::Dict;
using hmi::ManualClock;
using hmi::Value;
using hmi::test::MbRequest;
using hmi::test::MbTable;
using hmi::test::ModbusTcpTestServer;
using hmi::test::wait_until;

std::string s(const QString& q)
{
    return q.toStdString();
}

// Values heard by subscribers, as "address=value" in arrival order.
class Heard {
public:
    ValueCallback callback(const QString& name)
    {
        return [this, name](const Value& v) {
            std::lock_guard lk(mutex_);
            heard_.push_back(s(name) + "=" + s(v.repr()));
        };
    }
    std::vector<std::string> take()
    {
        std::lock_guard lk(mutex_);
        return std::exchange(heard_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> heard_;
};

// (function, address, quantity) of each request, for comparing.
std::vector<std::tuple<int, int, int>> wire(const std::vector<MbRequest>& rs)
{
    std::vector<std::tuple<int, int, int>> out;
    for (const auto& r : rs)
        out.emplace_back(r.function, r.address, r.quantity);
    return out;
}

class ModbusTcpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override
    {
        for (auto& d : drivers)
            d->disconnect();
    }

    Dict settings(int unit = 1) const
    {
        return Dict{{QStringLiteral("mode"), Value("tcp")},
                    {QStringLiteral("host"), Value("127.0.0.1")},
                    {QStringLiteral("port"), Value(server.port())},
                    {QStringLiteral("unit_id"), Value(unit)}};
    }
    std::shared_ptr<ModbusDriver> connected(int unit = 1)
    {
        auto d = std::make_shared<ModbusDriver>(clock, registry);
        EXPECT_TRUE(d->connect(settings(unit))) << s(d->last_error());
        drivers.push_back(d);
        return d;
    }
    std::shared_ptr<ModbusDriver> polling(const QStringList& tags, Heard& heard, int interval_ms = 500)
    {
        auto d = connected();
        for (const QString& t : tags)
            d->subscribe(t, heard.callback(t));
        d->start_polling(tags, interval_ms);
        EXPECT_TRUE(clock->wait_for_sleepers(1));  // the first cycle is done
        return d;
    }
    // Lets the poll loop run its next cycle, `seconds` on.
    void cycle(double seconds = 0.5)
    {
        clock->advance_seconds(seconds);
        ASSERT_TRUE(clock->wait_for_sleepers(1));
    }

    ModbusTcpTestServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ModbusRegistry> registry = std::make_shared<ModbusRegistry>();
    std::vector<std::shared_ptr<ModbusDriver>> drivers;
};

// --- addresses --------------------------------------------------------------------

TEST(ModbusAddress, ParsesKindAndNumberOrFailsWithItsText)
{
    struct Case {
        const char* tag;
        const char* kind;
        std::int64_t number;
        const char* error;  // a start of the error text
    };
    const Case cases[] = {
        {"HR:40001", "HR", 40001, nullptr},
        {"co:1", "CO", 1, nullptr},
        {"DI:16", "DI", 16, nullptr},
        {"XX:5", "XX", 5, nullptr},
        {" hr:40001", " HR", 40001, nullptr},  // the kind is not trimmed: unknown
        {"HR: 40002 ", "HR", 40002, nullptr},  // the number is
        {"HR40001", nullptr, 0, "Invalid tag format: HR40001"},
        {"HR:40001:2", nullptr, 0, "Invalid tag format: HR:40001:2"},
        {"", nullptr, 0, "Invalid tag format: "},
        {"HR:4000A", nullptr, 0, "'4000A' is not a whole number"},
        {"HR:40001.3", nullptr, 0, "'40001.3' is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        if (c.error) {
            try {
                ModbusDriver::_parse_tag(QString::fromUtf8(c.tag));
                ADD_FAILURE() << "parsed";
            } catch (const ModbusAddressError& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            continue;
        }
        const auto [kind, number] = ModbusDriver::_parse_tag(QString::fromUtf8(c.tag));
        EXPECT_EQ(s(kind), c.kind);
        EXPECT_EQ(number, c.number);
    }
    using K = ModbusDriver::Kind;
    EXPECT_EQ(ModbusDriver::_raw_addr(K::HR, 40001), 0);
    EXPECT_EQ(ModbusDriver::_raw_addr(K::HR, 40010), 9);
    EXPECT_EQ(ModbusDriver::_raw_addr(K::IR, 30001), 0);
    EXPECT_EQ(ModbusDriver::_raw_addr(K::CO, 1), 0);
    EXPECT_EQ(ModbusDriver::_raw_addr(K::DI, 17), 16);
    EXPECT_EQ(ModbusDriver::_raw_addr(K::HR, 1), -40000);

    // Endpoints are keyed without regard to case or surrounding blanks.
    EXPECT_EQ(ModbusDriver::tcp_key(QStringLiteral(" PLC1 "), 502), ModbusDriver::tcp_key(QStringLiteral("plc1"), 502));
    EXPECT_NE(ModbusDriver::tcp_key(QStringLiteral("plc1"), 502), ModbusDriver::tcp_key(QStringLiteral("plc1"), 503));
    EXPECT_EQ(ModbusDriver::rtu_key(QStringLiteral("com3")), ModbusDriver::rtu_key(QStringLiteral(" COM3")));
}

// Registers travel as unsigned words, whatever the tag's type; bits do not.
TEST(ModbusAddress, HoldingAndInputRegistersCarryUnsignedWords)
{
    const auto d = std::make_shared<ModbusDriver>();
    for (const char* tag : {"HR:40001", "hr:40010", "IR:30001"})
        EXPECT_TRUE(d->carries_unsigned_words(tag)) << tag;
    for (const char* tag : {"CO:1", "DI:1", "XX:1", "HR:1", "HR:40001:1", "Motor.Speed"})
        EXPECT_FALSE(d->carries_unsigned_words(tag)) << tag;
}

TEST(ModbusPolling, PauseGrowsWhileCyclesFail)
{
    const std::vector<std::pair<double, std::vector<double>>> cases = {
        {0.5, {0.5, 1, 2, 4, 8, 10, 10}},
        {1.0, {1, 2, 4, 8, 10, 10}},
        {20.0, {20, 10, 10}},  // above the cap a failing device is retried sooner
    };
    for (const auto& [interval, pauses] : cases)
        for (std::size_t n = 0; n < pauses.size(); ++n)
            EXPECT_DOUBLE_EQ(ModbusDriver::poll_pause_s(interval, int(n)), pauses[n]) << interval << " after " << n;
}

// --- batched polling -------------------------------------------------------------------

TEST_F(ModbusTcpTest, OneRequestPerKindSpansTheGapsBetweenItsAddresses)
{
    for (int a = 0; a < 10; ++a)
        server.set(MbTable::Holding, a, 100 + a);
    server.set(MbTable::Input, 4, 7);
    server.set(MbTable::DiscreteInputs, 2, 1);
    Heard heard;
    // Two texts of one register each hear it. A text listed twice (two tags on
    // one address, so two subscribers) is notified once, reaching both.
    auto d = polling({"HR:40001", "HR:40003", "IR:30005", "HR:40010", "hr:40001", "DI:3", "HR:40003"}, heard);

    EXPECT_EQ(wire(server.requests()),
              (std::vector<std::tuple<int, int, int>>{{3, 0, 10}, {4, 4, 1}, {2, 2, 1}}));
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"HR:40001=100", "HR:40003=102", "HR:40003=102", "HR:40010=109",
                                                      "hr:40001=100", "IR:30005=7", "DI:3=True"}));
    EXPECT_TRUE(d->has_answered());
    EXPECT_EQ(d->last_error(), "");
    EXPECT_EQ(server.requests().front().unit, 1);
}

TEST_F(ModbusTcpTest, LongSpansTakeTheFewestRequestsWithinTheProtocolsLimits)
{
    using Wire = std::vector<std::tuple<int, int, int>>;
    for (int a = 0; a < 2100; ++a)
        server.set(MbTable::Holding, a, (a * 7) % 65536);
    struct Case {
        const char* kind;
        int first, count;
        Wire requests;
    };
    Wire hr2000;
    for (int lo = 0; lo < 2000; lo += 125)
        hr2000.emplace_back(3, lo, 125);
    const Case cases[] = {
        {"HR:", 40001, 125, {{3, 0, 125}}},
        {"HR:", 40001, 126, {{3, 0, 125}, {3, 125, 1}}},
        {"IR:", 30001, 126, {{4, 0, 125}, {4, 125, 1}}},
        {"CO:", 1, 2000, {{1, 0, 2000}}},
        {"DI:", 1, 2001, {{2, 0, 2000}, {2, 2000, 1}}},
        {"HR:", 40001, 2000, hr2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + std::to_string(c.count));
        server.clear_requests();
        QStringList tags;
        for (int i = 0; i < c.count; ++i)
            tags << QString::fromLatin1(c.kind) + QString::number(c.first + i);
        // Listed from the highest address down: each request's values come
        // as soon as it is read, in list order.
        std::reverse(tags.begin(), tags.end());
        Heard heard;
        auto d = polling(tags, heard);
        d->stop_polling();
        EXPECT_EQ(wire(server.requests()), c.requests);
        const auto values = heard.take();
        ASSERT_EQ(values.size(), std::size_t(c.count));
        if (c.kind == std::string("HR:")) {
            std::vector<std::string> expected;
            for (int lo = 0; lo < c.count; lo += ModbusClient::MAX_READ_REGISTERS)
                for (int a = std::min(c.count, lo + ModbusClient::MAX_READ_REGISTERS) - 1; a >= lo; --a)
                    expected.push_back("HR:" + std::to_string(40001 + a) + "=" + std::to_string((a * 7) % 65536));
            EXPECT_EQ(values, expected);
        }
    }
    // Two addresses 200 apart: a request each; a gap inside 125 is read along.
    server.clear_requests();
    Heard heard;
    polling({"HR:40001", "HR:40200", "HR:40300"}, heard)->stop_polling();
    EXPECT_EQ(wire(server.requests()), (Wire{{3, 0, 1}, {3, 199, 101}}));
    EXPECT_EQ(heard.take().size(), 3u);
}

TEST_F(ModbusTcpTest, AnExceptionForASpanFallsBackToRunsThenSingleAddresses)
{
    for (int a = 0; a < 12; ++a)
        server.set(MbTable::Holding, a, a);
    server.set(MbTable::Coils, 0, 1);
    server.refuse(MbTable::Holding, 5);  // in the gap
    server.refuse(MbTable::Holding, 8);  // inside a run
    Heard heard;
    auto d = polling({"HR:40001", "HR:40002", "HR:40003", "HR:40009", "HR:40010", "CO:1"}, heard);

    EXPECT_EQ(wire(server.requests()), (std::vector<std::tuple<int, int, int>>{
                                           {3, 0, 10},  // the span: refused
                                           {3, 0, 3},   // run 0..2
                                           {3, 8, 2},   // run 8..9: refused
                                           {3, 8, 1},   // refused
                                           {3, 9, 1},
                                           {1, 0, 1},
                                       }));
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"HR:40001=0", "HR:40002=1", "HR:40003=2", "HR:40010=9",
                                                      "CO:1=True"}));
    EXPECT_EQ(s(d->last_error()), "read HR:40009: Modbus exception 2: Illegal data address");
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);

    // A kind whose only address is refused: the span text, and the cycle
    // still counts as answered through the other kind.
    d->stop_polling();
    server.clear_requests();
    Heard other;
    auto e = polling({"HR:40009", "CO:1"}, other);
    EXPECT_EQ(s(e->last_error()), "read HR [8:9]: Modbus exception 2: Illegal data address");
    EXPECT_EQ(other.take(), (std::vector<std::string>{"CO:1=True"}));
    EXPECT_EQ(wire(server.requests()), (std::vector<std::tuple<int, int, int>>{{3, 8, 1}, {1, 0, 1}}));
    EXPECT_TRUE(e->has_answered());
}

TEST_F(ModbusTcpTest, OnlyExceptions01To03RetrySmallerReads)
{
    using Wire = std::vector<std::tuple<int, int, int>>;
    for (int a = 0; a < 400; ++a)
        server.set(MbTable::Holding, a, a);
    server.set(MbTable::Coils, 0, 1);
    const QStringList tags{"HR:40001", "HR:40002", "HR:40003", "HR:40009", "HR:40010", "CO:1"};
    struct Case {
        int code;
        const char* text;
        DriverErrorKind kind;
        bool retries;
    };
    const Case cases[] = {
        {1, "Illegal function", DriverErrorKind::Unsupported, true},
        {3, "Illegal data value", DriverErrorKind::BadAddress, true},
        {4, "Slave device or server failure", DriverErrorKind::Refused, false},
        {6, "Slave device or server is busy", DriverErrorKind::Refused, false},
        {10, "Gateway path unavailable", DriverErrorKind::TransportLost, false},
        {11, "Target device failed to respond", DriverErrorKind::Timeout, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        server.clear_refusals();
        server.clear_requests();
        server.refuse(MbTable::Holding, 5, c.code);  // in the gap of the span
        Heard heard;
        auto d = polling(tags, heard);
        d->stop_polling();
        if (c.retries) {
            EXPECT_EQ(wire(server.requests()), (Wire{{3, 0, 10}, {3, 0, 3}, {3, 8, 2}, {1, 0, 1}}));
            EXPECT_EQ(heard.take(), (std::vector<std::string>{"HR:40001=0", "HR:40002=1", "HR:40003=2", "HR:40009=8",
                                                              "HR:40010=9", "CO:1=True"}));
        } else {
            // The span's exception costs that kind's values for the cycle only.
            EXPECT_EQ(wire(server.requests()), (Wire{{3, 0, 10}, {1, 0, 1}}));
            EXPECT_EQ(heard.take(), std::vector<std::string>{"CO:1=True"});
            EXPECT_EQ(s(d->last_error()),
                      "read HR [0:10]: Modbus exception " + std::to_string(c.code) + ": " + c.text);
            EXPECT_EQ(d->last_error_kind(), c.kind);
            EXPECT_TRUE(d->has_answered());
        }
    }

    // Across several requests of one kind: a refused second request records
    // its own bounds and ends the kind's reads; the first one's values still
    // reach their subscribers.
    server.clear_refusals();
    server.clear_requests();
    server.refuse(MbTable::Holding, 130, 6);
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("HR:%1").arg(40001 + i);
    Heard heard;
    auto d = polling(many, heard);
    d->stop_polling();
    EXPECT_EQ(wire(server.requests()), (Wire{{3, 0, 125}, {3, 125, 125}}));
    EXPECT_EQ(heard.take().size(), 125u);
    EXPECT_EQ(s(d->last_error()), "read HR [125:250]: Modbus exception 6: Slave device or server is busy");

    // With code 02 the same refusal costs only the refused register.
    server.clear_refusals();
    server.clear_requests();
    server.refuse(MbTable::Holding, 130, 2);
    Heard again;
    auto e = polling(many, again);
    e->stop_polling();
    EXPECT_EQ(again.take().size(), 299u);
    EXPECT_EQ(s(e->last_error()), "read HR:40131: Modbus exception 2: Illegal data address");
    EXPECT_EQ(e->last_error_kind(), DriverErrorKind::BadAddress);
}

TEST_F(ModbusTcpTest, AddressesThatCanNeverBeValidNeverReachTheWire)
{
    server.set(MbTable::Holding, 0, 42);
    Heard heard;
    std::vector<bool> statuses;
    auto d = connected();
    d->set_connection_status_callback([&](bool c) { statuses.push_back(c); });
    const QStringList tags{"HR:1", "HR:40001", "CO:0", "HR:40001:1", "XX:5", "HR:105537"};
    for (const QString& t : tags)
        d->subscribe(t, heard.callback(t));
    d->start_polling(tags, 500);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    for (int i = 0; i < 7; ++i)
        cycle();

    // Only the valid address was ever requested; the device stays connected.
    for (const auto& r : wire(server.requests()))
        EXPECT_EQ(r, std::make_tuple(3, 0, 1));
    EXPECT_EQ(server.requests().size(), 8u);
    EXPECT_EQ(heard.take().size(), 8u);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(d->is_connected());
    // Each refusal is recorded in every cycle; the last of them stays.
    EXPECT_EQ(s(d->last_error()), "read HR:105537: HR is protocol address 65536, outside 0..65535");

    server.clear_requests();
    EXPECT_TRUE(d->read_tag("HR:1").is_null());
    EXPECT_EQ(s(d->last_error()), "read HR:1: HR is protocol address -40000, outside 0..65535");
    d->write_tag("HR:1", Value(5));
    EXPECT_EQ(s(d->last_error()), "write HR:1: HR is protocol address -40000, outside 0..65535");
    d->write_tag("CO:0", Value(true));
    EXPECT_EQ(s(d->last_error()), "write CO:0: CO is protocol address -1, outside 0..65535");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModbusTcpTest, CoilsAreReadAtMostEveryFiveSeconds)
{
    Heard heard;
    auto d = polling({"CO:1", "HR:40001", "DI:1", "IR:30001"}, heard, 500);
    auto coil_reads = [&] {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.function == 1;
        return n;
    };
    EXPECT_EQ(coil_reads(), 1);
    EXPECT_EQ(server.requests().size(), 4u);
    for (int i = 1; i < 10; ++i) {  // 0.5 s .. 4.5 s
        cycle(0.5);
        EXPECT_EQ(coil_reads(), 1) << i;
    }
    cycle(0.5);  // 5.0 s
    EXPECT_EQ(coil_reads(), 2);
    EXPECT_EQ(server.requests().size(), 4u + 10 * 3 + 1);

    // A driver polling only coils notes a cycle only when they were due.
    d->stop_polling();
    server.clear_requests();
    Heard coils;
    auto only = polling({"CO:1"}, coils, 1000);
    EXPECT_EQ(only->seconds_since_last_poll(), 0.0);
    cycle(1.0);
    cycle(1.0);
    EXPECT_DOUBLE_EQ(only->seconds_since_last_poll().value(), 2.0);
    EXPECT_EQ(server.requests().size(), 1u);
    cycle(1.0);
    cycle(1.0);
    cycle(1.0);
    EXPECT_EQ(only->seconds_since_last_poll(), 0.0);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ModbusTcpTest, APollListCanBeReplacedWhilePolling)
{
    Heard heard;
    auto d = polling({"HR:40001"}, heard);
    d->start_polling({"HR:40005"}, 1000);  // no stop first
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    server.clear_requests();
    cycle(1.0);
    cycle(1.0);
    EXPECT_EQ(wire(server.requests()), (std::vector<std::tuple<int, int, int>>{{3, 4, 1}, {3, 4, 1}}));

    // An empty list attempts nothing and never notes a cycle.
    d->start_polling({}, 1000);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    server.clear_requests();
    const auto since = d->seconds_since_last_poll();
    cycle(1.0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_GT(d->seconds_since_last_poll().value(), since.value());
}

// --- the link goes and comes back ------------------------------------------------------

TEST_F(ModbusTcpTest, AStoppedServerIsReportedOnceAfterSixCyclesAndItsReturnOnce)
{
    server.set(MbTable::Holding, 0, 1);
    std::vector<bool> statuses;
    std::mutex m;
    Heard heard;
    auto d = connected();
    d->set_connection_status_callback([&](bool c) {
        std::lock_guard lk(m);
        statuses.push_back(c);
    });
    d->subscribe("HR:40001", heard.callback("HR:40001"));
    d->start_polling({"HR:40001"}, 500);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"HR:40001=1"}));

    server.stop();
    // The pauses between failing cycles grow: 1, 2, 4, 8, 10 s.
    const double pauses[] = {0.5, 1, 2, 4, 8, 10, 10};
    for (int failed = 1; failed <= 7; ++failed) {
        cycle(pauses[failed - 1]);
        EXPECT_EQ(d->consecutive_failed_cycles(), failed);
        std::lock_guard lk(m);
        EXPECT_EQ(statuses, failed < 6 ? std::vector<bool>{} : std::vector<bool>{false}) << failed;
    }
    EXPECT_TRUE(s(d->last_error()).starts_with("poll cycle: ")) << s(d->last_error());
    EXPECT_TRUE(heard.take().empty());

    ASSERT_TRUE(server.start());  // the same port
    server.set(MbTable::Holding, 0, 2);
    cycle(10);
    cycle(0.5);
    {
        std::lock_guard lk(m);
        EXPECT_EQ(statuses, (std::vector<bool>{false, true}));
    }
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"HR:40001=2", "HR:40001=2"}));
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);
}

TEST_F(ModbusTcpTest, DisconnectWhilePollingEndsTheLoopAndReleasesTheClient)
{
    Heard heard;
    auto d = polling({"HR:40001"}, heard);
    auto client = d->client();
    d->disconnect();
    EXPECT_FALSE(client->is_open());
    EXPECT_EQ(d->client(), nullptr);
    clock->advance_seconds(1);
    ASSERT_TRUE(wait_until([&] { return !d->poll_thread_alive(); }));
    EXPECT_TRUE(d->read_tag("HR:40001").is_null());
    d->write_tag("HR:40001", Value(3));  // no client: nothing, not even an error
    EXPECT_EQ(d->last_error(), "");
}

// --- reads and writes ----------------------------------------------------------------------

TEST_F(ModbusTcpTest, ReadTagReadsOneAddressOrRecordsWhy)
{
    server.set(MbTable::Holding, 2, 65535);
    server.set(MbTable::DiscreteInputs, 15, 1);
    server.refuse(MbTable::Input, 0);
    auto d = connected();
    EXPECT_EQ(d->read_tag("HR:40003"), Value(65535));
    EXPECT_EQ(d->read_tag("DI:16"), Value(true));
    EXPECT_EQ(d->read_tag("CO:16"), Value(false));
    EXPECT_EQ(d->last_error(), "");
    EXPECT_TRUE(d->read_tag("XX:1").is_null());
    EXPECT_EQ(d->last_error(), "");
    EXPECT_TRUE(d->read_tag("IR:30001").is_null());
    EXPECT_EQ(s(d->last_error()), "read IR:30001: Modbus exception 2: Illegal data address");
    EXPECT_TRUE(d->read_tag("IR:3000x").is_null());
    EXPECT_EQ(s(d->last_error()), "read IR:3000x: '3000x' is not a whole number");

    // The generic initial read leaves out what failed.
    const Dict got = d->read_tags({"HR:40003", "IR:30001", "DI:16"});
    EXPECT_EQ(got.keys(), (QStringList{"HR:40003", "DI:16"}));
}

TEST_F(ModbusTcpTest, WritesGoOutOnTheWriterAndRefusalsAreAnsweredAndRecordedAtOnce)
{
    server.refuse(MbTable::Holding, 7);
    auto unconnected = std::make_shared<ModbusDriver>(clock, registry);
    const WriteAck none = unconnected->write_tag("HR:40001", Value(1));
    EXPECT_EQ(none.kind, WriteAck::Kind::NotConnected);
    EXPECT_EQ(s(none.reason), "not connected");
    auto d = connected(3);
    struct Case {
        const char* tag;
        Value value;
        MbTable table;
        int address;
        int expect;
    };
    const Case cases[] = {
        {"HR:40001", Value(12.7), MbTable::Holding, 0, 12},
        {"HR:40002", Value(true), MbTable::Holding, 1, 1},
        {"HR:40003", Value("65535"), MbTable::Holding, 2, 65535},
        {"HR:40004", Value(-0.5), MbTable::Holding, 3, 0},
        {"CO:1", Value(5), MbTable::Coils, 0, 1},
        {"CO:2", Value(2.5), MbTable::Coils, 1, 1},
    };
    server.set(MbTable::Holding, 3, 9);
    for (const Case& c : cases)
        EXPECT_TRUE(d->write_tag(c.tag, c.value).taken()) << c.tag;
    for (const Case& c : cases)
        EXPECT_TRUE(wait_until([&] { return server.get(c.table, c.address) == c.expect; })) << c.tag;
    d->write_tag("CO:1", Value(0));
    EXPECT_TRUE(wait_until([&] { return server.get(MbTable::Coils, 0) == 0; }));
    EXPECT_EQ(server.requests().back().unit, 3);
    const std::size_t sent = server.requests().size();
    EXPECT_EQ(sent, 7u);

    // Refused before anything is queued, answered and recorded with one text.
    const std::pair<Value, const char*> refused[] = {
        {Value(-1), "write HR:40001: value -1 is out of range (0..65535)"},
        {Value(70000), "write HR:40001: value 70000 is out of range (0..65535)"},
        {Value("12.5"), "write HR:40001: '12.5' is not a whole number"},
        {Value(std::nan("")), "write HR:40001: nan is not a whole number"},
    };
    for (const auto& [value, text] : refused) {
        const WriteAck ack = d->write_tag("HR:40001", value);
        EXPECT_EQ(ack.kind, WriteAck::Kind::Refused) << text;
        EXPECT_EQ(s(ack.reason), text);
        EXPECT_EQ(s(d->last_error()), text);
    }
    // Read-only kinds and unknown kinds are refused without a record.
    const std::pair<const char*, const char*> never[] = {
        {"IR:30001", "IR:30001 is read only"},
        {"DI:1", "DI:1 is read only"},
        {"XX:1", "XX:1 is not a Modbus address"},
    };
    for (const auto& [tag, text] : never) {
        const WriteAck ack = d->write_tag(tag, Value(1));
        EXPECT_EQ(ack.kind, WriteAck::Kind::Refused) << tag;
        EXPECT_EQ(s(ack.reason), text);
    }
    EXPECT_EQ(s(d->last_error()), "write HR:40001: nan is not a whole number");
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_EQ(server.get(MbTable::Holding, 0), 12);

    // The device's refusal comes back on the writer and is recorded.
    EXPECT_TRUE(d->write_tag("HR:40008", Value(1)).taken());
    EXPECT_TRUE(wait_until([&] { return d->last_error().startsWith("write HR:40008"); }));
    EXPECT_EQ(s(d->last_error()), "write HR:40008: Modbus exception 2: Illegal data address");
}

TEST_F(ModbusTcpTest, WritesWaitingForABusyLineAreBoundedAndKeepTheirOrder)
{
    auto d = connected();
    // Another request holds the line: the writer waits, writes pile up.
    auto line = registry->_get_shared_lock(ModbusDriver::tcp_key("127.0.0.1", server.port()));
    line->lock();
    const int total = ModbusDriver::MAX_QUEUED_WRITES + 20;
    for (int i = 1; i <= total; ++i)
        d->write_tag("HR:40001", Value(i));
    EXPECT_EQ(s(d->last_error()), "write HR:40001: not sent: 256 writes are already waiting");
    line->unlock();

    // Whatever the writer had taken before the queue filled, the writes that
    // were accepted go out in order, and no more than the bound plus the one
    // in hand were ever waiting.
    ASSERT_TRUE(wait_until([&] { return server.requests().size() >= 256; }));
    d->write_tag("HR:40001", Value(9999));  // queued behind whatever still waits
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 0) == 9999; }));
    const auto rs = server.requests();
    EXPECT_GE(rs.size(), 256u + 1);
    EXPECT_LE(rs.size(), 256u + 1 + 20);
    for (std::size_t i = 1; i < rs.size(); ++i)
        EXPECT_LT(rs[i - 1].quantity, rs[i].quantity);
    EXPECT_LT(rs.size(), std::size_t(total) + 1);  // some were refused
}

TEST_F(ModbusTcpTest, DevicesOnOneEndpointShareOneLinkAndPollThreadAndKeepTheirOwnValuesErrorsAndStatus)
{
    server.set(MbTable::Holding, 0, 11);
    server.set(MbTable::Holding, 20, 22);
    server.refuse(MbTable::Holding, 21);
    server.refuse(MbTable::Holding, 40);
    auto a = connected(1);
    auto b = connected(7);
    auto c = connected(9);
    const QString key = ModbusDriver::tcp_key("127.0.0.1", server.port());
    EXPECT_EQ(a->client(), b->client());
    EXPECT_EQ(a->client(), c->client());
    EXPECT_EQ(a->client_key(), key);
    EXPECT_EQ(a->poller(), b->poller());
    ASSERT_TRUE(c->connect(settings(9)));  // connecting again still counts once
    EXPECT_EQ(registry->refcount(key), 3);
    EXPECT_EQ(c->client(), a->client());

    Heard heard;
    a->subscribe("HR:40001", heard.callback("a:HR:40001"));
    b->subscribe("HR:40021", heard.callback("b:HR:40021"));
    b->subscribe("HR:40022", heard.callback("b:HR:40022"));
    c->subscribe("HR:40041", heard.callback("c:HR:40041"));
    a->start_polling({"HR:40001"}, 500);
    b->start_polling({"HR:40021", "HR:40022"}, 1000);
    c->start_polling({"HR:40041"}, 1000);
    // One thread polls all three: it sleeps once every first cycle is done.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(clock->sleepers(), 1);
    EXPECT_EQ(a->poller()->runs(), 3);
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"a:HR:40001=11", "b:HR:40021=22"}));
    // Each device's errors and failed cycles are its own.
    EXPECT_EQ(s(a->last_error()), "");
    EXPECT_EQ(s(b->last_error()), "read HR:40022: Modbus exception 2: Illegal data address");
    EXPECT_EQ(s(c->last_error()), "read HR [40:41]: Modbus exception 2: Illegal data address");
    EXPECT_EQ(a->consecutive_failed_cycles(), 0);
    EXPECT_EQ(b->consecutive_failed_cycles(), 0);
    EXPECT_EQ(c->consecutive_failed_cycles(), 1);
    auto units = [&] {
        std::vector<int> u;
        for (const auto& r : server.requests())
            u.push_back(r.unit);
        server.clear_requests();
        return u;
    };
    // a: one span; b: its span, then each address of it after the exception; c: one.
    EXPECT_EQ(units(), (std::vector<int>{1, 7, 7, 7, 9}));

    // Each keeps its own pace: at 0.5 s only a is due, at 1 s all three, a first.
    cycle(0.5);
    EXPECT_EQ(units(), (std::vector<int>{1}));
    cycle(0.5);
    EXPECT_EQ(units(), (std::vector<int>{1, 7, 7, 7}));  // c backs off after its failed cycle
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"a:HR:40001=11", "a:HR:40001=11", "b:HR:40021=22"}));

    // A write goes out with its own unit id between the polls.
    EXPECT_TRUE(b->write_tag("HR:40031", Value(5)).taken());
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 30) == 5; }));
    EXPECT_EQ(server.requests().back().unit, 7);
    server.clear_requests();

    // The first to disconnect leaves the link and the thread to the others.
    auto link = a->client();
    a->disconnect();
    c->disconnect();
    EXPECT_EQ(registry->refcount(key), 1);
    EXPECT_TRUE(link->is_open());
    ASSERT_TRUE(wait_until([&] { return b->poller()->runs() == 1; }));
    cycle(1.0);
    EXPECT_EQ(units(), (std::vector<int>{7, 7, 7}));
    b->disconnect();
    EXPECT_EQ(registry->refcount(key), 0);
    EXPECT_FALSE(link->is_open());
    EXPECT_TRUE(wait_until([&] { return !b->poll_thread_alive(); }));
}

// A connected driver polls on its endpoint's shared poller: while its
// receiver has no room the cycle waits its turn, unread, and the poller goes
// on with the others.
TEST_F(ModbusTcpTest, AReceiverWithNoRoomHoldsTheDriversCyclesBackOnTheSharedPoller)
{
    server.set(MbTable::Holding, 0, 11);
    server.set(MbTable::Holding, 1, 12);
    std::atomic<bool> room{false};
    Heard heard;
    auto full = connected(1);
    auto other = connected(2);
    full->set_room_gate([&room](std::chrono::steady_clock::time_point) { return room.load(); });
    full->subscribe("HR:40001", heard.callback("full"));
    other->subscribe("HR:40002", heard.callback("other"));
    full->start_polling({"HR:40001"}, 500);
    other->start_polling({"HR:40002"}, 500);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    cycle(0.5);
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"other=12", "other=12"}));
    for (const auto& r : server.requests())
        EXPECT_EQ(r.unit, 2);
    room = true;
    cycle(0.5);
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"full=11", "other=12"}));
}

TEST_F(ModbusTcpTest, ADriverDroppedDuringItsPollCycleIsFreedOnThePollerWhichGoesOn)
{
    auto other = connected(2);
    other->start_polling({"HR:40002"}, 500);
    auto d = std::make_shared<ModbusDriver>(clock, registry);
    ASSERT_TRUE(d->connect(settings(1)));
    const std::weak_ptr<ModbusDriver> weak = d;
    // The only owner goes away inside the cycle, from the driver's own subscriber.
    auto owner = std::make_shared<std::shared_ptr<ModbusDriver>>(std::move(d));
    (*owner)->subscribe("HR:40001", [owner](const Value&) { owner->reset(); });
    (*owner)->start_polling({"HR:40001"}, 500);
    ASSERT_TRUE(wait_until([&] { return weak.expired(); }));
    // The last owner is let go on the poller's thread, whose destructor then
    // ends the run there: expired() turns true a moment before it has.
    ASSERT_TRUE(wait_until([&] { return other->poller()->runs() == 1; }));
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    server.clear_requests();
    cycle(0.5);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].unit, 2);
}

// --- slow devices: a long cycle is not a stall ----------------------------------------

// The first `n` holding registers as tags, HR:40001 on.
QStringList holding_tags(int n)
{
    QStringList tags;
    for (int i = 0; i < n; ++i)
        tags << QStringLiteral("HR:%1").arg(40001 + i);
    return tags;
}

// Per driver, how many of its tags have been heard with their register's value.
// Shared: the subscribers and the server's hook hold it, as they may run
// until the fixture has disconnected the drivers.
class ReadWhole : public std::enable_shared_from_this<ReadWhole> {
public:
    void watch(ModbusDriver& d, const QStringList& tags, std::size_t who)
    {
        {
            std::lock_guard lk(mutex_);
            if (heard_.size() <= who)
                heard_.resize(who + 1);
            heard_[who].assign(std::size_t(tags.size()), false);
        }
        for (int i = 0; i < tags.size(); ++i)
            d.subscribe(tags[i], [self = shared_from_this(), who, i](const Value& v) {
                std::lock_guard lk(self->mutex_);
                if (v.is_int() && v.as_int() == i + 1)
                    self->heard_[who][std::size_t(i)] = true;
            });
    }
    std::atomic<int> unhealthy{0}, delivered_late{0}, requests{0}, stalled_while_hanging{-1};
    std::atomic<bool> watching{true};
    std::mutex units_mutex;
    std::set<int> units_seen;
    std::size_t heard(std::size_t who) const
    {
        std::lock_guard lk(mutex_);
        return std::size_t(std::count(heard_[who].begin(), heard_[who].end(), true));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<bool>> heard_;
};

// A device that answers each of 16 spans correctly, each after 1.5 s (inside
// the request's time-out): its cycle takes longer than the stall time, yet it
// is shown healthy throughout (what the device manager reconnects by), each
// span's values reach the tags as the span is read, and every register is
// read. A request left without an answer or a failure for longer than the
// stall time is still a stall.
TEST_F(ModbusTcpTest, ADeviceWhoseLongCycleIsAnsweredSlowlyIsNeverStalledAndIsReadWhole)
{
    const int registers = 2000;
    for (int i = 0; i < registers; ++i)
        server.set(MbTable::Holding, i, i + 1);
    const QStringList tags = holding_tags(registers);
    auto heard = std::make_shared<ReadWhole>();
    auto d = connected();
    heard->watch(*d, tags, 0);

    server.set_before_answer([heard, d, clock = clock](const MbRequest& r) {
        // The spans answered before this one have reached their tags already.
        if (heard->heard(0) < std::size_t(r.address))
            ++heard->delivered_late;
        if (!d->is_connected() || d->poll_stalled())
            ++heard->unhealthy;
        ++heard->requests;
        clock->advance_seconds(1.5);
    });
    d->start_polling(tags, 500);
    ASSERT_TRUE(clock->wait_for_sleepers(1));  // the first cycle is done
    EXPECT_EQ(heard->requests.load(), 16);
    EXPECT_GT(16 * 1.5, BaseDriver::POLL_STALL_S);
    EXPECT_EQ(heard->unhealthy.load(), 0);
    EXPECT_EQ(heard->delivered_late.load(), 0);
    EXPECT_EQ(heard->heard(0), std::size_t(registers));
    EXPECT_FALSE(d->poll_stalled());
    EXPECT_TRUE(d->is_connected());
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);

    // A request the device leaves hanging past the stall time: stalled, while
    // it hangs; once answered, the loop is alive again.
    server.set_before_answer([heard, d, clock = clock](const MbRequest& r) {
        if (r.address != 0)
            return;
        clock->advance_seconds(BaseDriver::POLL_STALL_S + 1);
        heard->stalled_while_hanging = d->poll_stalled() ? 1 : 0;
    });
    cycle(0.5);
    EXPECT_EQ(heard->stalled_while_hanging.load(), 1);
    EXPECT_FALSE(d->poll_stalled());
    server.set_before_answer({});
}

// Stopped while a span of a long cycle waits for its answer: the cycle
// ends there, and the answer that comes is not handed on, nor is any later
// span asked for.
TEST_F(ModbusTcpTest, APollStoppedDuringASpanHandsOnNothingMoreAndAsksNoFurtherSpan)
{
    server.set(MbTable::Holding, 0, 5);
    server.set(MbTable::Holding, 300, 6);
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool asked = false, open = false;
    };
    auto gate = std::make_shared<Gate>();
    server.set_before_answer([gate](const MbRequest&) {
        std::unique_lock lk(gate->mutex);
        gate->asked = true;
        gate->cv.notify_all();
        gate->cv.wait(lk, [&] { return gate->open; });
    });
    Heard heard;
    auto d = connected();
    const QStringList tags{QStringLiteral("HR:40001"), QStringLiteral("HR:40301")};
    for (const QString& t : tags)
        d->subscribe(t, heard.callback(t));
    d->start_polling(tags, 500);
    {
        std::unique_lock lk(gate->mutex);
        ASSERT_TRUE(gate->cv.wait_for(lk, hmi::test::HANG_GUARD, [&] { return gate->asked; }));
    }
    d->stop_polling();
    {
        std::lock_guard lk(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    ASSERT_TRUE(wait_until([&] { return !d->poll_thread_alive(); }));
    server.set_before_answer({});
    EXPECT_TRUE(heard.take().empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

// A gateway of 8 unit ids on one host and port, 2,000 registers each, each
// request answered after 0.25 s: one round over the units takes longer than
// the stall time, and the units wait for each other on the endpoint's one
// thread. None is shown down, and every unit is read whole in its turn.
TEST_F(ModbusTcpTest, EveryUnitBehindASlowGatewayIsReadInTurnAndNoneIsShownDown)
{
    const int registers = 2000, units = 8;
    for (int i = 0; i < registers; ++i)
        server.set(MbTable::Holding, i, i + 1);
    const QStringList tags = holding_tags(registers);
    auto heard = std::make_shared<ReadWhole>();
    std::vector<std::shared_ptr<ModbusDriver>> gateway;
    for (int u = 1; u <= units; ++u) {
        gateway.push_back(connected(u));
        heard->watch(*gateway.back(), tags, std::size_t(u - 1));
    }
    server.set_before_answer([heard, gateway, clock = clock](const MbRequest& r) {
        if (!heard->watching)
            return;
        {
            std::lock_guard lk(heard->units_mutex);
            heard->units_seen.insert(r.unit);
        }
        for (const auto& d : gateway)
            if (!d->is_connected() || d->poll_stalled())
                ++heard->unhealthy;
        clock->advance_seconds(0.25);
    });
    for (const auto& d : gateway)
        d->start_polling(tags, 500);
    const auto read_whole = [&] {
        for (int u = 0; u < units; ++u)
            if (heard->heard(std::size_t(u)) < std::size_t(registers))
                return false;
        return true;
    };
    const bool all_read = wait_until(read_whole);
    heard->watching = false;
    server.set_before_answer({});
    EXPECT_TRUE(all_read);
    EXPECT_GT(units * 16 * 0.25, BaseDriver::POLL_STALL_S);
    EXPECT_EQ(heard->unhealthy.load(), 0);
    {
        std::lock_guard lk(heard->units_mutex);
        EXPECT_EQ(heard->units_seen.size(), std::size_t(units));
    }
    for (const auto& d : gateway) {
        EXPECT_FALSE(d->poll_stalled());
        EXPECT_EQ(d->consecutive_failed_cycles(), 0);
    }
}

// One unit of a gateway's 8 has gone dead: each of its requests times out.
// Only that unit fails its cycles; the other 7 keep being read, none of them
// shown down or stalled, although the dead unit's time-outs reopen the
// connection they share.
TEST_F(ModbusTcpTest, ADeadUnitBehindAGatewayFailsAloneWhileTheOtherUnitsAreRead)
{
    const int units = 8, dead = 5;
    server.set(MbTable::Holding, 0, 1);
    server.silence_unit(dead);
    auto heard = std::make_shared<ReadWhole>();
    std::vector<std::shared_ptr<ModbusDriver>> gateway;
    const QStringList tags = holding_tags(1);
    for (int u = 1; u <= units; ++u) {
        gateway.push_back(connected(u));
        heard->watch(*gateway.back(), tags, std::size_t(u - 1));
    }
    std::vector<std::shared_ptr<ModbusDriver>> live;
    for (int u = 1; u <= units; ++u)
        if (u != dead)
            live.push_back(gateway[std::size_t(u - 1)]);
    server.set_before_answer([heard, live, clock = clock](const MbRequest&) {
        if (!heard->watching)
            return;
        for (const auto& d : live)
            if (!d->is_connected() || d->poll_stalled() || d->consecutive_failed_cycles() > 0)
                ++heard->unhealthy;
        ++heard->requests;
        clock->advance_seconds(1.0);
    });
    for (const auto& d : gateway)
        d->start_polling(tags, 500);
    const auto& gone = gateway[std::size_t(dead - 1)];
    const bool done = wait_until([&] { return gone->consecutive_failed_cycles() >= 2 && heard->requests >= 40; });
    heard->watching = false;
    server.set_before_answer({});
    EXPECT_TRUE(done) << gone->consecutive_failed_cycles() << " " << heard->requests.load();
    EXPECT_EQ(heard->unhealthy.load(), 0);
    for (int u = 1; u <= units; ++u)
        EXPECT_EQ(heard->heard(std::size_t(u - 1)), u == dead ? 0u : 1u) << u;
    EXPECT_FALSE(gone->poll_stalled());  // it fails, which its failed cycles show
}

// --- connect ----------------------------------------------------------------------------

TEST(ModbusConnect, AFailedConnectExplainsWhyFromAProbe)
{
    ModbusTcpTestServer closed;
    ASSERT_TRUE(closed.start());
    const int port = closed.port();
    closed.stop();  // nothing listens there now

    auto registry = std::make_shared<ModbusRegistry>();
    auto d = std::make_shared<ModbusDriver>(nullptr, registry);
    EXPECT_FALSE(d->connect(Dict{{"host", Value("127.0.0.1")}, {"port", Value(port)}, {"unit_id", Value(4)}}));
    EXPECT_EQ(s(d->last_error()), "connect: could not open connection -- 127.0.0.1:" + std::to_string(port)
                                      + ": ConnectionRefusedError: Connection refused");
    EXPECT_EQ(d->unit_id(), 4);  // stored before anything else
    EXPECT_EQ(d->client_key(), "");

    // A serial port that does not exist ("TCP" is not "tcp": serial).
    auto r = std::make_shared<ModbusDriver>(nullptr, registry);
    EXPECT_FALSE(r->connect(Dict{{"mode", Value("TCP")}, {"serial_port", Value("/dev/tornelo-no-such-port")}}));
    EXPECT_EQ(s(r->last_error()),
              "connect: could not open connection -- DeviceNotFoundError: No such file or directory");
    EXPECT_EQ(registry->refcount(ModbusDriver::rtu_key("/dev/tornelo-no-such-port")), 0);

    // Settings that cannot work.
    auto p = std::make_shared<ModbusDriver>(nullptr, registry);
    EXPECT_FALSE(p->connect(Dict{{"mode", Value("rtu")}, {"serial_port", Value("/dev/null")}, {"parity", Value("X")}}));
    EXPECT_EQ(s(p->last_error()), "connect: parity 'X' is not one of N, E and O");
    EXPECT_FALSE(p->connect(Dict{{"unit_id", Value("one")}}));
    EXPECT_EQ(s(p->last_error()), "connect: unit id 'one' is not a whole number");
    // A TCP port that is not a number is the caller's error.
    EXPECT_THROW(p->connect(Dict{{"port", Value("http")}}), std::invalid_argument);

    // A driver that never connected: disconnect only stops polling.
    auto idle = std::make_shared<ModbusDriver>();
    idle->disconnect();
    EXPECT_EQ(idle->client(), nullptr);
}

TEST(ModbusConnect, ManyFailingDevicesHoldBackTheirOwnRepeatsButNotAnotherDevicesNewFault)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(dir.path(), QStringLiteral("modbus test"));
    ModbusTcpTestServer closed;
    ASSERT_TRUE(closed.start());
    const int port = closed.port();
    closed.stop();  // nothing listens there now

    auto registry = std::make_shared<ModbusRegistry>();
    constexpr int kDevices = 50;
    constexpr int kTries = hmi::LOG_BURST_RECORDS + 5;
    std::vector<std::shared_ptr<ModbusDriver>> failing;
    for (int i = 0; i < kDevices; ++i)
        failing.push_back(std::make_shared<ModbusDriver>(nullptr, registry));
    const auto started = std::chrono::steady_clock::now();
    for (int t = 0; t < kTries; ++t)
        for (const auto& d : failing)
            ASSERT_FALSE(d->connect(Dict{{"host", Value("127.0.0.1")}, {"port", Value(port)}}));
    // Then another device of the same driver fails in a new way.
    auto other = std::make_shared<ModbusDriver>(nullptr, registry);
    EXPECT_FALSE(other->connect(Dict{{"unit_id", Value("one")}}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const QString text = QString::fromUtf8(hmi::test::read_file(dir.filePath(QStringLiteral("error.log"))));
    hmi::detail::reset_logging_for_tests();

    EXPECT_TRUE(text.contains(QStringLiteral("[tornelo.comms.ModbusDriver] connect: unit id 'one' is not a whole number\n")))
        << s(text.right(2000));
    // Each failing device wrote its own burst, and held back its repeats.
    const int refused = int(text.count(QStringLiteral("] connect: could not open connection -- 127.0.0.1:")));
    const int periods = int(seconds / hmi::LOG_REFILL_SECONDS) + 1;
    EXPECT_GE(refused, kDevices * hmi::LOG_BURST_RECORDS);
    EXPECT_LE(refused, kDevices * (hmi::LOG_BURST_RECORDS + periods));
}

}  // namespace

// --- answers that do not fit their request -----------------------------------------------

namespace {

// A peer on loopback that answers every Modbus TCP request with the reply
// that `make` builds from the request's bytes, one connection at a time.
class LyingPeer {
public:
    using Maker = std::function<QByteArray(const QByteArray& request)>;
    // `trickle_ms` > 0: each reply goes out one byte at a time, this far apart.
    explicit LyingPeer(Maker make, int trickle_ms = 0) : make_(std::move(make))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0
              && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, trickle_ms] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return;
                char buf[260];
                ssize_t n;
                while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
                    const QByteArray reply = make_(QByteArray(buf, int(n)));
                    if (trickle_ms > 0) {
                        for (qsizetype at = 0; at < reply.size(); ++at) {
                            if (::send(c, reply.constData() + at, 1, MSG_NOSIGNAL) != 1)
                                break;  // the client gave up
                            std::this_thread::sleep_for(std::chrono::milliseconds(trickle_ms));
                        }
                        continue;
                    }
                    [[maybe_unused]] auto w = ::send(c, reply.constData(), std::size_t(reply.size()), MSG_NOSIGNAL);
                }
                ::close(c);
            }
        });
    }
    ~LyingPeer()
    {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }

private:
    Maker make_;
    int fd_ = -1, port_ = 0;
    bool ok_ = false;
    std::thread thread_;
};

// An MBAP header for `request`'s transaction and unit, then `pdu`.
QByteArray reply(const QByteArray& request, const QByteArray& pdu)
{
    QByteArray r = request.left(4);
    const int length = int(pdu.size()) + 1;
    r += char(length >> 8);
    r += char(length & 0xFF);
    r += request.mid(6, 1);
    return r + pdu;
}

// `r` with its byte at `at` set to `value` (MBAP: 0-1 transaction, 2-3
// protocol id, 4-5 length, 6 unit).
QByteArray with_header(QByteArray r, int at, int value)
{
    r[at] = char(value);
    return r;
}

}  // namespace

TEST(ModbusClientChecks, AnswersThatDoNotFitTheirRequestAreRefused)
{
    struct Case {
        const char* what;
        LyingPeer::Maker make;
    };
    const Case cases[] = {
        {"a byte count far beyond the frame",
         [](const QByteArray& q) { return reply(q, QByteArray("\x03\xFF", 2) + QByteArray(255, '\x01')); }},
        {"two registers for one",
         [](const QByteArray& q) { return reply(q, QByteArray("\x03\x04\x00\x01\x00\x02", 6)); }},
        {"another function", [](const QByteArray& q) { return reply(q, QByteArray("\x04\x02\x00\x01", 4)); }},
        {"another transaction",
         [](const QByteArray& q) {
             QByteArray r = reply(q, QByteArray("\x03\x02\x00\x01", 4));
             r[1] = char(r[1] ^ 0x55);
             return r;
         }},
        {"an unknown exception code", [](const QByteArray& q) { return reply(q, QByteArray("\x83\x63", 2)); }},
        {"a truncated answer", [](const QByteArray& q) { return reply(q, QByteArray("\x03\x02\x00", 3)); }},
        {"another unit", [](const QByteArray& q) { return with_header(reply(q, QByteArray("\x03\x02\x00\x01", 4)), 6, 2); }},
        {"a protocol id that is not Modbus",
         [](const QByteArray& q) { return with_header(reply(q, QByteArray("\x03\x02\x00\x01", 4)), 3, 1); }},
        {"an MBAP length of 0",
         [](const QByteArray& q) {
             QByteArray r = reply(q, QByteArray("\x03\x02\x00\x01", 4));
             return with_header(with_header(r, 4, 0), 5, 0);
         }},
        {"an MBAP length beyond the reply",
         [](const QByteArray& q) { return with_header(reply(q, QByteArray("\x03\x02\x00\x01", 4)), 5, 9); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LyingPeer peer(c.make);
        ASSERT_TRUE(peer.ok());
        auto client = ModbusClient::tcp("127.0.0.1", peer.port(), std::chrono::milliseconds(500));
        ASSERT_TRUE(client->open());
        EXPECT_THROW(client->read(ModbusTable::HoldingRegisters, 1, 0, 1), ModbusRequestError);
        // The link is reopened for the next request, which meets the same lie.
        EXPECT_THROW(client->read(ModbusTable::HoldingRegisters, 1, 0, 1), ModbusRequestError);
    }
    // A well-formed answer through the same peer works.
    LyingPeer honest([](const QByteArray& q) { return reply(q, QByteArray("\x03\x02\x12\x34", 4)); });
    auto client = ModbusClient::tcp("127.0.0.1", honest.port(), std::chrono::milliseconds(500));
    ASSERT_TRUE(client->open());
    EXPECT_EQ(client->read(ModbusTable::HoldingRegisters, 1, 0, 1).registers, std::vector<std::uint16_t>{0x1234});
    EXPECT_EQ(client->read(ModbusTable::HoldingRegisters, 1, 0, 1).registers, std::vector<std::uint16_t>{0x1234});

    // A write is answered by its echo, nothing else.
    LyingPeer echo([](const QByteArray& q) { return q; });
    LyingPeer other_address([](const QByteArray& q) { return with_header(q, 9, q[9] ^ 1); });
    auto writer = ModbusClient::tcp("127.0.0.1", echo.port(), std::chrono::milliseconds(500));
    ASSERT_TRUE(writer->open());
    EXPECT_FALSE(writer->write_register(1, 7, 300).is_error());
    EXPECT_FALSE(writer->write_coil(1, 7, true).is_error());
    auto liar = ModbusClient::tcp("127.0.0.1", other_address.port(), std::chrono::milliseconds(500));
    ASSERT_TRUE(liar->open());
    EXPECT_THROW(liar->write_register(1, 7, 300), ModbusRequestError);

    // And nothing out of the protocol's range is ever sent.
    EXPECT_THROW(client->read(ModbusTable::HoldingRegisters, 1, 65535, 2), ModbusRequestError);
    EXPECT_THROW(client->read(ModbusTable::Coils, 1, 0, 2001), ModbusRequestError);
    EXPECT_THROW(client->read(ModbusTable::InputRegisters, 1, 0, 0), ModbusRequestError);
    EXPECT_THROW(client->write_register(1, 0, 65536), ModbusRequestError);
    EXPECT_THROW(client->write_coil(1, -1, true), ModbusRequestError);
    EXPECT_THROW(client->read(ModbusTable::HoldingRegisters, 256, 0, 1), ModbusRequestError);
}

// A reply whose bytes come one at a time, each well within the time-out,
// ends at the request's time-out all the same.
TEST(ModbusClientTcp, AReplyThatTricklesEndsAtTheRequestsTimeout)
{
    LyingPeer peer([](const QByteArray& q) { return reply(q, QByteArray("\x03\xC8", 2) + QByteArray(200, '\x01')); },
                   100);
    ASSERT_TRUE(peer.ok());
    auto client = ModbusClient::tcp("127.0.0.1", peer.port(), std::chrono::milliseconds(1000));
    ASSERT_TRUE(client->open());
    EXPECT_THROW(client->read(ModbusTable::HoldingRegisters, 1, 0, 100), ModbusRequestError);
}

// A reply from another unit, or with a header that is not a Modbus TCP one,
// is never taken as the device's values: the request fails as a protocol
// error and the cycle with it.
TEST(ModbusClientChecks, APollNeverDeliversValuesOfAReplyWithABadHeader)
{
    const struct {
        const char* what;
        int at, value;
        const char* error;
    } cases[] = {
        {"another unit", 6, 2, "poll cycle: reply from unit 2 while unit 1 was asked"},
        {"protocol id 1", 3, 1, "poll cycle: reply with protocol id 1 is not Modbus"},
        {"MBAP length 0", 5, 0, "poll cycle: reply's MBAP length 0 does not match its 5 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LyingPeer peer([&](const QByteArray& q) {
            QByteArray r = reply(q, QByteArray("\x03\x02\x00\x2A", 4));
            if (c.at == 5)
                r[4] = 0;
            return with_header(r, c.at, c.value);
        });
        auto clock = std::make_shared<ManualClock>();
        auto d = std::make_shared<ModbusDriver>(clock, std::make_shared<ModbusRegistry>());
        ASSERT_TRUE(d->connect(Dict{{"host", Value("127.0.0.1")}, {"port", Value(peer.port())}}));
        std::atomic<int> values{0};
        d->subscribe("HR:40001", [&](const Value&) { ++values; });
        d->start_polling({"HR:40001"}, 500);
        ASSERT_TRUE(clock->wait_for_sleepers(1));
        d->disconnect();
        EXPECT_EQ(values.load(), 0);
        EXPECT_EQ(s(d->last_error()), c.error);
        EXPECT_EQ(d->last_error_kind(), DriverErrorKind::Protocol);
        EXPECT_EQ(d->consecutive_failed_cycles(), 1);
        EXPECT_FALSE(d->has_answered());
    }
}

// The poll thread is not joined: a cycle being handed out must not reach a
// subscriber once disconnect has returned, as the owner frees them then.
TEST_F(ModbusTcpTest, NothingIsHandedOutOnceDisconnectHasReturned)
{
    server.set(MbTable::Holding, 0, 42);
    server.set(MbTable::Holding, 1, 7);
    auto d = connected();
    hmi::test::HeldSubscriber probe;
    d->subscribe(QStringLiteral("HR:40001"), probe.holder());
    d->subscribe(QStringLiteral("HR:40002"), probe.counter());
    d->set_connection_status_callback(probe.status_counter());
    probe.arm();
    d->start_polling({QStringLiteral("HR:40001"), QStringLiteral("HR:40002")}, 500);
    ASSERT_TRUE(probe.wait_held());
    EXPECT_EQ(probe.disconnect_while_held(*d), 0);
}
