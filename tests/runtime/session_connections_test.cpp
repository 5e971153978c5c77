// How a session's devices come alive, under QCoreApplication only: the main
// PLC connection (Simulator, soft PLC, Modbus on loopback), the Designer's
// save-only connect, initial reads with their deadline, the subscription set,
// start-up auto-connect with the Data Exchange connect-all, the reconnect
// watchdog and the tag servers' start. Real drivers and a libmodbus server
// on loopback; stand-in drivers only to hold a connect or a read open.
#include "runtime/session_connections.h"

#include "comms/builtin_drivers.h"
#include "comms/kit/driver_registry.h"
#include "comms/modbus/modbus_driver.h"
#include "comms/opcua/opcua_client.h"
#include "comms/opcua/opcua_driver.h"
#include "comms/opcua/opcua_server.h"
#include "comms/sim/simulator.h"
#include "comms/sim/soft_plc_driver.h"
#include "core/error_log.h"
#include "core/json.h"
#include "core/record.h"
#include "project/soft_plc_retention_db.h"
#include "runtime/device_pseudo_tags.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"
#include "route_facts.h"
#include "support/modbus_peer.h"
#include "support/opcua_peer.h"
#include "support/opcua_scripted_server.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace hmi;
using hmi::test::MbRequest;
using hmi::test::MbTable;
using hmi::test::ModbusTcpTestServer;
using hmi::test::wait_until;
using Outcome = MainConnectResult::Outcome;

Value tag(const char* name, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{"name", Value(name)}};
    for (const auto& [k, v] : more)
        d.set(k, v);
    return Value(d);
}

Value modbus_device(const char* id, const char* name, int port, int poll_ms = 20)
{
    return Value(Dict{{"device_id", Value(id)},
                      {"name", Value(name)},
                      {"protocol", Value("modbus_tcp")},
                      {"enabled", Value(true)},
                      {"poll_interval_ms", Value(poll_ms)},
                      {"connection", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(port)}})}});
}

// A gate a stand-in driver waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> waiting{0};
    void wait()
    {
        ++waiting;
        std::unique_lock lk(mutex);
        cv.wait(lk, [&] { return open; });
    }
    void release()
    {
        std::lock_guard lk(mutex);
        open = true;
        cv.notify_all();
    }
};

// The Simulator, with its connect or its initial read held at a gate, and
// its poll restarts counted.
class HeldSimulator : public comms::SimulatorDriver {
public:
    // `read_host`: the read gate holds only the device of this host (any
    // device when empty), whichever order the devices connect in.
    explicit HeldSimulator(std::shared_ptr<Gate> connect_gate = {}, std::shared_ptr<Gate> read_gate = {},
                           QString read_host = {})
        : connect_gate_(std::move(connect_gate)), read_gate_(std::move(read_gate)), read_host_(std::move(read_host))
    {
    }
    bool connect(const comms::Settings& s) override
    {
        host_ = s.get(u"host").to_text();
        if (connect_gate_)
            connect_gate_->wait();
        return SimulatorDriver::connect(s);
    }
    Dict read_tags(const QStringList& tags) override
    {
        if (read_gate_ && (read_host_.isEmpty() || host_ == read_host_))
            read_gate_->wait();
        return SimulatorDriver::read_tags(tags);
    }
    void start_polling(const QStringList& tags, int interval_ms) override
    {
        ++poll_starts;
        polled = tags;
        SimulatorDriver::start_polling(tags, interval_ms);
    }
    using SimulatorDriver::start_polling;
    std::atomic<int> poll_starts{0};
    QStringList polled;

private:
    std::shared_ptr<Gate> connect_gate_, read_gate_;
    QString read_host_, host_;
};

// The Modbus driver, talking to a real server, with its connect held at a
// gate and its poll starts counted.
class HeldModbus : public comms::ModbusDriver {
public:
    HeldModbus(std::shared_ptr<const Clock> clock, std::shared_ptr<Gate> gate, std::shared_ptr<std::atomic<int>> polls)
        : ModbusDriver(std::move(clock)), gate_(std::move(gate)), polls_(std::move(polls))
    {
    }
    bool connect(const comms::Settings& s) override
    {
        gate_->wait();
        return ModbusDriver::connect(s);
    }
    void start_polling(const QStringList& tags, int interval_ms) override
    {
        ++*polls_;
        ModbusDriver::start_polling(tags, interval_ms);
    }
    using ModbusDriver::start_polling;

private:
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<std::atomic<int>> polls_;
};

// The built-in drivers, Modbus TCP devices played by HeldModbus.
ProjectSessionOptions held_modbus(std::shared_ptr<Gate> gate, std::shared_ptr<std::atomic<int>> polls)
{
    auto registry = std::make_shared<comms::DriverRegistry>(*comms::builtin_driver_registry());
    registry->set_factory(u"modbus_tcp", [gate, polls](std::shared_ptr<const Clock> clock) {
        return std::make_shared<HeldModbus>(std::move(clock), gate, polls);
    });
    ProjectSessionOptions options;
    options.drivers = std::move(registry);
    return options;
}

// The built-in drivers, "ab_plc" devices (whose driver is not built) played
// by the Simulator that `make` builds.
std::shared_ptr<comms::DriverRegistry> with_ab_plc(std::function<std::shared_ptr<comms::BaseDriver>()> make)
{
    auto registry = std::make_shared<comms::DriverRegistry>(*comms::builtin_driver_registry());
    registry->set_factory(u"ab_plc", [make = std::move(make)](std::shared_ptr<const Clock>) { return make(); });
    return registry;
}

// "ab_plc" devices whose connects wait at the gate, on a clock the test moves.
ProjectSessionOptions held_devices(std::shared_ptr<ManualClock> clock, std::shared_ptr<Gate> gate)
{
    ProjectSessionOptions options;
    options.clock = std::move(clock);
    options.drivers = with_ab_plc([gate] { return std::make_shared<HeldSimulator>(gate); });
    return options;
}

// The drivers a test's factories made, to see that nothing holds them any more.
struct MadeDrivers {
    std::mutex mutex;
    std::vector<std::weak_ptr<comms::BaseDriver>> drivers;
    template <class D>
    std::shared_ptr<D> add(std::shared_ptr<D> d)
    {
        const std::lock_guard lock(mutex);
        drivers.push_back(d);
        return d;
    }
    int count()
    {
        const std::lock_guard lock(mutex);
        return int(drivers.size());
    }
    bool all_released()
    {
        const std::lock_guard lock(mutex);
        return std::all_of(drivers.begin(), drivers.end(), [](const auto& d) { return d.expired(); });
    }
};

// A device whose connect waits until its driver is disconnected, as a
// socket's wait for a peer ends when the socket is shut down.
class ConnectUntilDisconnected : public comms::SimulatorDriver {
public:
    bool connect(const comms::Settings& s) override
    {
        ++entered;
        std::unique_lock lk(mutex_);
        cv_.wait(lk, [&] { return stopped_; });
        lk.unlock();
        return SimulatorDriver::connect(s);
    }
    void disconnect() override
    {
        {
            const std::lock_guard lk(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
        SimulatorDriver::disconnect();
    }
    std::atomic<int> entered{0};

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

Value modbus_plc(int port, Value port_value = Value())
{
    return Value(Dict{{"driver_type", Value("modbus_tcp")},
                      {"kwargs", Value(Dict{{"host", Value("127.0.0.1")},
                                            {"port", port_value.is_null() ? Value(port) : port_value}})}});
}

class Connections : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        detail::reset_logging_for_tests();
        setup_logging(dir_.path(), QStringLiteral("test"));
    }
    void TearDown() override
    {
        session_.reset();
        detail::reset_logging_for_tests();
    }

    ProjectSession& open(List tags, List devices = List(), ProjectSessionOptions options = {})
    {
        ProjectDocument doc = blank_project(List());
        doc.set(u"tags", Value(tags));
        doc.set(u"device_io_modules", Value(devices));
        options.initial_read_deadline = initial_read_deadline_;
        session_ = std::make_unique<ProjectSession>(std::move(doc), std::move(options));
        connections().set_canvas_tags_source([this] { return canvas_tags_; });
        QObject::connect(&connections(), &SessionConnections::device_connect_all_finished,
                         [this](const Dict& errors) { connect_all_ends_.push_back(errors); });
        QObject::connect(&connections(), &SessionConnections::status_message,
                         [this](const QString& text, int ms) { status_.emplace_back(text, ms); });
        return *session_;
    }
    SessionConnections& connections() { return session_->connections(); }
    QStringList log_lines() const
    {
        return QString::fromUtf8(test::read_file(dir_.filePath("error.log"))).split(u'\n', Qt::SkipEmptyParts);
    }
    // Records how main connects end.
    struct Ends {
        std::vector<MainConnectResult> results;
        int count() const { return int(results.size()); }
    };
    void record(Ends& ends)
    {
        QObject::connect(&connections(), &SessionConnections::main_connect_finished,
                         [&ends](const MainConnectResult& r) { ends.results.push_back(r); });
    }
    // Waits for a main connect's end; the result (taken).
    std::optional<MainConnectResult> finished(Ends& ends)
    {
        if (!wait_until([&] { return !ends.results.empty(); }))
            return std::nullopt;
        MainConnectResult r = ends.results.back();
        ends.results.pop_back();
        return r;
    }

    // Run-mode entry's auto-connect, up to the end of the Data Exchange connect-all.
    void auto_connect()
    {
        connections().begin_run_hold();
        connections().auto_connect_on_startup();
        ASSERT_TRUE(wait_until([&] { return !connect_all_ends_.empty(); }));
    }

    QTemporaryDir dir_;
    std::chrono::milliseconds initial_read_deadline_{300};
    std::unique_ptr<ProjectSession> session_;
    QStringList canvas_tags_;
    std::vector<Dict> connect_all_ends_;
    std::vector<std::pair<QString, int>> status_;
};

// Folding a connect's tags into the list: a known name keeps its place with
// the new record, new names follow in their order, the last record of a name
// wins; the routes are those of the merged list, whether the list had
// duplicate names (compiled afresh) or not (only the merged records).
TEST_F(Connections, MergedTagsKeepTheirPlacesAndRouteAsTheNewList)
{
    const List records{tag("B", {{"data_type", Value("INT")}}), tag("New1"),
                       tag("A.Bit1", {{"bit_of_tag", Value("A")}, {"bit_index", Value(1)}}),
                       tag("New1", {{"internal", Value(true)}}), tag("New2")};
    struct Case {
        const char* what;
        List tags;
        QStringList names;
    };
    const Case cases[] = {
        {"distinct names", List{tag("A", {{"plc_address", Value("HR:1")}}), tag("B"), tag("C")},
         {"A", "B", "C", "New1", "A.Bit1", "New2"}},
        {"a name twice", List{tag("A", {{"plc_address", Value("HR:1")}}), tag("B"), tag("A", {{"plc_address", Value("HR:1")}})},
         {"A", "B", "New1", "A.Bit1", "New2"}},
    };
    for (const Case& c : cases) {
        open(c.tags);
        const List before = session_->document().tags();
        connections().merge_available_tags(records);
        const List merged = session_->document().tags();
        EXPECT_FALSE(merged.same_object(before)) << c.what;
        QStringList names;
        for (const Value& t : merged)
            names << str(t, u"name");
        EXPECT_EQ(names, c.names) << c.what;
        const auto record_of = [&](const char* name) {
            for (const Value& t : merged)
                if (str(t, u"name") == QLatin1StringView(name))
                    return t;
            return Value();
        };
        EXPECT_TRUE(record_of("B").same_object(records[0])) << c.what;
        EXPECT_TRUE(record_of("New1").same_object(records[3])) << c.what;
        EXPECT_TRUE(record_of("C").is_null() || record_of("C").same_object(before[2])) << c.what;
        EXPECT_EQ(test::route_facts(session_->router().routes()), test::route_facts(TagRoutes(merged))) << c.what;
        EXPECT_EQ(session_->router().routes().resolve_tag_address(QStringLiteral("A.Bit1")), QStringLiteral("HR:1"));
    }
}

// A connect whose tags are already in the list as they are (the Simulator's
// pattern tags in a project saved with them) leaves the list, its routes and
// the parts' views untouched; one record that differs merges as before.
TEST_F(Connections, AMergeOfRecordsAlreadyInTheListChangesNothing)
{
    struct CountingPart : SessionPart {
        int* heard;
        explicit CountingPart(int* h) : heard(h) {}
        void tags_changed(ProjectSession&) override { ++*heard; }
    };
    int heard = 0;
    open(List{tag("A", {{"plc_address", Value("HR:1")}}), tag("B", {{"data_type", Value("INT")}}), tag("C")});
    session_->attach(std::make_unique<CountingPart>(&heard));
    const List before = session_->document().tags();
    const auto facts = test::route_facts(session_->router().routes());
    // Equal records, as new objects, in another order and one twice.
    connections().merge_available_tags(
        List{tag("C"), tag("B", {{"data_type", Value("INT")}}), tag("C")});
    EXPECT_TRUE(session_->document().tags().same_object(before));
    EXPECT_TRUE(session_->router().routes().tags().same_object(before));
    EXPECT_EQ(test::route_facts(session_->router().routes()), facts);
    EXPECT_EQ(heard, 0);
    // A record that differs, or a new name, is merged and told.
    struct Case {
        const char* what;
        List records;
    };
    // Equal by value but stored otherwise: the incoming form is the one kept.
    const Case cases[] = {
        {"a record that differs", List{tag("C"), tag("B", {{"data_type", Value("REAL")}})}},
        {"a new name", List{tag("C"), tag("D")}},
        {"its keys in another order", List{Value(Dict{{"plc_address", Value("HR:1")}, {"name", Value("A")}})}},
        {"a new field", List{tag("D", {{"initial_value", Value(0.0)}})}},
        {"the same number of another type", List{tag("D", {{"initial_value", Value(0)}})}},
    };
    for (const Case& c : cases) {
        const List current = session_->document().tags();
        const int told = heard;
        connections().merge_available_tags(c.records);
        const List merged = session_->document().tags();
        EXPECT_FALSE(merged.same_object(current)) << c.what;
        EXPECT_EQ(heard, told + 1) << c.what;
        EXPECT_EQ(test::route_facts(session_->router().routes()), test::route_facts(TagRoutes(merged))) << c.what;
    }
    const List tags = session_->document().tags();
    EXPECT_EQ(str(tags[1], u"data_type"), u"REAL");
    EXPECT_EQ(str(tags[3], u"name"), u"D");
    EXPECT_EQ(tags[0].as_dict().keys(), (QStringList{"plc_address", "name"}));
    EXPECT_EQ(tags[3].as_dict().get(u"initial_value").type(), Value::Type::Int);
}

TEST_F(Connections, WithoutASavedConnectionTheSimulatorConnectsWithItsPatternTags)
{
    open(List{tag("Setpoint", {{"data_type", Value("REAL")}, {"initial_value", Value("12.5")}}),
              tag("Memo", {{"internal", Value(true)}, {"data_type", Value("INT")}})});
    canvas_tags_ = {QStringLiteral("Setpoint"), QStringLiteral("Memo"), QStringLiteral("sim:sine:0:100:10")};
    Ends done;
    record(done);
    std::vector<bool> toggle;
    QObject::connect(&connections(), &SessionConnections::sim_toggle_requested, [&](bool b) { toggle.push_back(b); });
    int modified = 0;
    QObject::connect(&connections(), &SessionConnections::project_modified, [&] { ++modified; });
    connections().begin_run_hold();
    connections().auto_connect_on_startup();
    EXPECT_TRUE(connections().startup_held());

    const auto result = finished(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::Connected);
    EXPECT_EQ(result->driver_type, QStringLiteral("simulator"));
    ASSERT_GE(toggle.size(), 1u);
    EXPECT_TRUE(toggle.front());
    // The pattern tags joined the tag list; the record is never written.
    QStringList names;
    for (const Value& t : session_->document().tags())
        names << str(t, u"name");
    EXPECT_EQ(names, (QStringList{"Setpoint", "Memo", "sim:sine:0:100:10", "sim:sine:0:100:5", "sim:random:0:100",
                                  "sim:bool:2", "sim:bool:5"}));
    EXPECT_TRUE(session_->document().plc_connection().empty());
    EXPECT_EQ(modified, 0);
    // The Initial Value is in the Simulator's store and in the cache, and the
    // canvas's tags are polled; the internal tag is relevant without a poll.
    auto* sim = dynamic_cast<comms::SimulatorDriver*>(session_->main_driver().get());
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->read_tag(QStringLiteral("Setpoint")), Value(12.5));
    ASSERT_TRUE(wait_until([&] { return session_->tag_cache().value(QStringLiteral("Setpoint")) == Value(12.5); }));
    ASSERT_TRUE(wait_until([&] { return session_->tag_cache().contains(QStringLiteral("sim:sine:0:100:10")); }));
    EXPECT_TRUE(session_->subscribed_tags().contains(QStringLiteral("Setpoint")));
    EXPECT_FALSE(session_->subscribed_tags().contains(QStringLiteral("Memo")));
    EXPECT_TRUE(session_->router().is_relevant(QStringLiteral("Memo")));
    // No devices: the auto-connect is done and STARTUP may run.
    ASSERT_TRUE(wait_until([&] { return !connections().startup_held(); }));
    EXPECT_EQ(log_lines()
                  .filter(QStringLiteral("_auto_connect_on_startup: no programmed PLC connection saved -- falling back "
                                         "to Simulation"))
                  .size(),
              1);
}

TEST_F(Connections, TheDesignerOnlySavesAPlcConnection)
{
    open(List());
    Ends done;
    record(done);
    connections().do_connect(QStringLiteral("siemens"),
                             Dict{{"host", Value("10.0.0.5")},
                                  {"rack", Value(0)},
                                  {"slot", Value(1)},
                                  {"imported_tags", Value(List{tag("PLC1.Speed", {{"plc_address", Value("DB1.DBW0")}})})},
                                  {"imported_file_path", Value("/data/tags.xlsx")},
                                  {"plc_name", Value("PLC1")},
                                  {"overwrite_tags", Value(true)}},
                             /*edit_mode=*/true);
    const auto result = finished(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::Saved);
    EXPECT_FALSE(session_->main_driver());
    EXPECT_EQ(json_dump(Value(session_->document().plc_connection()), -1),
              QByteArrayLiteral(R"({"driver_type": "siemens", "kwargs": {"host": "10.0.0.5", "rack": 0, "slot": 1}, )"
                                R"("imported_file_path": "/data/tags.xlsx", "plc_name": "PLC1"})"));
    EXPECT_EQ(session_->router().routes().resolve_tag_address(QStringLiteral("PLC1.Speed")), QStringLiteral("DB1.DBW0"));

    // A type nobody drives ends at once, without a driver.
    connections().do_connect(QStringLiteral("profinet"), Dict(), false);
    EXPECT_EQ(finished(done)->outcome, Outcome::UnknownType);
    EXPECT_FALSE(session_->main_driver());
}

TEST_F(Connections, AModbusPlcIsReadOnceThenPolledAndItsRecordKeepsWhatOnlyTheDialogKnows)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 321);
    server.set(MbTable::Holding, 1, 0b0101);
    open(List{tag("Level", {{"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}}),
              tag("Word", {{"plc_address", Value("HR:40002")}, {"data_type", Value("INT")}}),
              tag("Word.Bit3", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(3)}, {"data_type", Value("BOOL")}})});
    session_->document().set(u"plc_connection",
                             Value(Dict{{"driver_type", Value("modbus_tcp")},
                                        {"kwargs", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(server.port())}})},
                                        {"imported_file_path", Value("/tags.csv")},
                                        {"plc_name", Value("Line")}}));
    canvas_tags_ = {QStringLiteral("Level"), QStringLiteral("Word.Bit3")};
    Ends done;
    record(done);
    int modified = 0;
    QObject::connect(&connections(), &SessionConnections::project_modified, [&] { ++modified; });
    connections().connect_programmed_plc(false);
    const auto result = finished(done);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->outcome, Outcome::Connected) << result->details.toStdString();
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(json_dump(Value(session_->document().plc_connection()), -1),
              QByteArrayLiteral(R"({"driver_type": "modbus_tcp", "kwargs": {"host": "127.0.0.1", "port": )") +
                  QByteArray::number(server.port()) +
                  QByteArrayLiteral(R"(}, "imported_file_path": "/tags.csv", "plc_name": "Line"})"));

    // The initial read, then the polling.
    ASSERT_TRUE(wait_until([&] { return session_->tag_cache().value(QStringLiteral("Level")) == Value(321); }));
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Word.Bit3")), Value(false));
    ASSERT_TRUE(wait_until([&] { return !connections().main_initial_read_pending(); }));
    server.set(MbTable::Holding, 0, 322);
    ASSERT_TRUE(wait_until([&] { return session_->tag_cache().value(QStringLiteral("Level")) == Value(322); }));
    EXPECT_EQ(log_lines().filter(QStringLiteral("initial read: reading 3 main-PLC tag(s) before polling starts")).size(), 1);
    EXPECT_EQ(log_lines().filter(QStringLiteral("initial read: 2/2 main-PLC address(es) read")).size(), 1);

    // Writes land in the registers; a bit write changes only its bit.
    EXPECT_EQ(session_->write_tag(QStringLiteral("Level"), Value(77.0)).status, WriteStatus::Sent);
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 0) == 77; }));
    EXPECT_EQ(session_->write_tag(QStringLiteral("Word.Bit3"), Value(true)).status, WriteStatus::Sent);
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 1) == 0b1101; }));
}

TEST_F(Connections, WritesWhileTheMainPlcConnectsAreNotSentAndAReplacedConnectIsDropped)
{
    auto gate = std::make_shared<Gate>();
    std::vector<std::shared_ptr<HeldSimulator>> made;
    ProjectSessionOptions options;
    options.main_driver_maker = [&](const QString&) {
        made.push_back(std::make_shared<HeldSimulator>(gate));
        return made.back();
    };
    open(List{tag("A", {{"data_type", Value("INT")}})}, List(), std::move(options));
    Ends done;
    record(done);
    connections().do_connect(QStringLiteral("soft_plc"), Dict(), false);
    EXPECT_TRUE(connections().main_connecting());
    EXPECT_TRUE(connections().startup_held());
    const WriteResult r = session_->write_tag(QStringLiteral("A"), Value(1));
    EXPECT_EQ(r.status, WriteStatus::NotSent);
    EXPECT_EQ(r.message, QStringLiteral("Write to 'A' not sent: the PLC connection is still being made."));

    // A second connect replaces the first before it ended.
    connections().do_connect(QStringLiteral("soft_plc"), Dict(), false);
    gate->release();
    const auto result = finished(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::Connected);
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 0);  // the first one's end was dropped
    EXPECT_EQ(session_->main_driver(), made[1]);
    EXPECT_FALSE(connections().main_connecting());
    EXPECT_EQ(session_->write_tag(QStringLiteral("A"), Value(2)).status, WriteStatus::Sent);
}

TEST_F(Connections, AFailedConnectIsReportedWithoutCredentials)
{
    ModbusTcpTestServer closed;
    ASSERT_TRUE(closed.start());
    const int port = closed.port();
    closed.stop();
    open(List{tag("A")});
    Ends done;
    record(done);
    connections().do_connect(QStringLiteral("modbus_tcp"), Dict{{"host", Value("127.0.0.1")}, {"port", Value(port)}},
                             false);
    const auto result = finished(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::Failed);
    EXPECT_FALSE(result->details.isEmpty());
    EXPECT_FALSE(session_->main_driver());
    EXPECT_EQ(session_->write_tag(QStringLiteral("A"), Value(1)).status, WriteStatus::NotSent);

    const std::pair<const char*, const char*> texts[] = {
        {"opc.tcp://operator:s3cret@10.0.0.1:4840", "opc.tcp://***@10.0.0.1:4840"},
        {"{'url': 'opc.tcp://u:p@h:1', 'password': 'pw'}", "{'url': 'opc.tcp://***@h:1', 'password': '***'}"},
        {"opc.tcp://10.0.0.1:4840/path", "opc.tcp://10.0.0.1:4840/path"},
        {"connection refused", "connection refused"},
    };
    for (const auto& [in, out] : texts)
        EXPECT_EQ(redact_credentials(QString::fromLatin1(in)), QString::fromLatin1(out));
}

// A start-up connect whose driver throws (a port that is no number) ends
// like any failed connect: the reason is reported and logged, the main PLC
// is no longer "being made", the start-up hold ends and the devices connect.
TEST_F(Connections, AStartupConnectWhoseDriverThrowsEndsAsAFailedConnect)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 7);
    open(List{tag("Speed", {{"plc_address", Value("HR:40001")}}),
              tag("Level", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40001")}})},
         List{modbus_device("dev_1", "Tank", server.port())});
    session_->document().set(u"plc_connection", modbus_plc(0, Value("abc")));
    canvas_tags_ = {QStringLiteral("Level")};
    Ends done;
    record(done);

    auto_connect();
    const auto result = finished(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::Failed);
    EXPECT_EQ(result->details, QStringLiteral("port 'abc' is not a whole number"));
    EXPECT_FALSE(connections().main_connecting());
    EXPECT_FALSE(connections().startup_held());
    EXPECT_FALSE(session_->main_driver());
    const WriteResult write = session_->write_tag(QStringLiteral("Speed"), Value(1));
    EXPECT_EQ(write.status, WriteStatus::NotSent);
    EXPECT_FALSE(write.message.contains(QStringLiteral("still being made"))) << write.message.toStdString();
    const QStringList failed = log_lines().filter(QStringLiteral("connect() returned ok=False, last_error="));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].contains(QStringLiteral("port 'abc' is not a whole number"))) << failed[0].toStdString();
    EXPECT_TRUE(wait_until([&] { return session_->tag_cache().value(QStringLiteral("Level")) == Value(7); }));
}

// The window shows a failed start-up connect in a message box, whose own
// event loop runs until the operator closes it: the start-up hold has ended
// by the time the box is shown, not at the next try of the connection.
TEST_F(Connections, AFailedStartupConnectEndsTheStartupHoldBeforeTheWindowHearsOfIt)
{
    auto clock = std::make_shared<ManualClock>();  // no retry comes due
    ProjectSessionOptions options;
    options.clock = clock;
    open(List(), List(), std::move(options));
    session_->document().set(u"plc_connection", modbus_plc(0, Value("abc")));
    std::optional<bool> held_while_shown;
    QObject::connect(&connections(), &SessionConnections::main_connect_finished, [&](const MainConnectResult& r) {
        if (r.outcome == Outcome::Failed && !held_while_shown)
            held_while_shown = !wait_until([&] { return !connections().startup_held(); });
    });
    session_->begin_run_mode();
    connections().auto_connect_on_startup();
    ASSERT_TRUE(wait_until([&] { return held_while_shown.has_value(); }));
    EXPECT_FALSE(*held_while_shown);
    session_->stop_run_logic();
}

// A main PLC that is down when Run mode starts is tried again on the
// watchdog's ticks with the devices' back-off (3 s, then 6 s ...), a failed
// retry only logged, until it answers: then it connects as at start-up and
// the status bar says it is back.
TEST_F(Connections, AMainPlcDownAtStartIsRetriedWithTheWatchdogsBackOff)
{
    auto clock = std::make_shared<ManualClock>();
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    const int port = server.port();
    server.stop();
    server.set(MbTable::Holding, 0, 321);
    ProjectSessionOptions options;
    options.clock = clock;
    open(List{tag("Speed", {{"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}})}, List(),
         std::move(options));
    session_->document().set(u"plc_connection", modbus_plc(port));
    Ends done;
    record(done);
    session_->begin_run_mode();
    connections().auto_connect_on_startup();
    auto result = finished(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::Failed);
    EXPECT_FALSE(result->retry);
    // No devices, yet the watchdog runs: it makes the attempts.
    EXPECT_TRUE(session_->device_io_watchdog_timer()->isActive());

    const auto tick_starts_connect = [&] {
        connections().watchdog_tick();
        return connections().main_connecting();
    };
    EXPECT_FALSE(tick_starts_connect());
    EXPECT_EQ(log_lines().filter(QStringLiteral("main PLC: not connected -- next attempt in 3 s")).size(), 1);
    // The watchdog's first tick, a few ms before the 3 s are up, makes the
    // attempt: the next tick would come 6 s after the message.
    clock->advance(std::chrono::milliseconds(2990));
    ASSERT_TRUE(tick_starts_connect());
    result = finished(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::Failed);
    EXPECT_TRUE(result->retry);
    EXPECT_EQ(log_lines().filter(QStringLiteral("main PLC: reconnect attempt failed:")).size(), 1);
    EXPECT_EQ(log_lines().filter(QStringLiteral("next attempt in 6 s")).size(), 1);
    clock->advance_seconds(5.0);
    EXPECT_FALSE(tick_starts_connect());

    // The PLC is back.
    ASSERT_TRUE(server.start(port));
    clock->advance_seconds(1.0);
    ASSERT_TRUE(tick_starts_connect());
    result = finished(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::Connected);
    EXPECT_TRUE(result->retry);
    EXPECT_TRUE(session_->main_driver());
    EXPECT_TRUE(std::count(status_.begin(), status_.end(), std::pair(QStringLiteral("PLC connection restored"), 6000)));
    EXPECT_TRUE(wait_until([&] { return session_->tag_cache().value(QStringLiteral("Speed")) == Value(321); }));
    // Connected: nothing is tried any more.
    clock->advance_seconds(60.0);
    EXPECT_FALSE(tick_starts_connect());
    EXPECT_EQ(done.count(), 0);
    session_->stop_run_logic();
}

TEST_F(Connections, ALateInitialReadCountsAsFailedAndPollingStartsAnyway)
{
    auto read_gate = std::make_shared<Gate>();
    std::shared_ptr<HeldSimulator> driver;
    ProjectSessionOptions options;
    options.main_driver_maker = [&](const QString&) {
        driver = std::make_shared<HeldSimulator>(nullptr, read_gate);
        return driver;
    };
    open(List{tag("A", {{"plc_address", Value("HR:1")}})}, List(), std::move(options));
    canvas_tags_ = {QStringLiteral("A")};
    Ends done;
    record(done);
    // Any type but the Simulator and the soft PLC gets an initial read.
    connections().do_connect(QStringLiteral("opcua"), Dict(), false);
    ASSERT_EQ(finished(done)->outcome, Outcome::Connected);
    EXPECT_TRUE(connections().main_initial_read_pending());
    EXPECT_TRUE(connections().startup_held());
    EXPECT_EQ(driver->poll_starts.load(), 0);  // subscribed, not polled
    EXPECT_TRUE(session_->subscribed_tags().contains(QStringLiteral("A")));

    ASSERT_TRUE(wait_until([&] { return !connections().main_initial_read_pending(); }));
    EXPECT_FALSE(connections().startup_held());
    EXPECT_EQ(driver->poll_starts.load(), 1);
    EXPECT_EQ(driver->polled, QStringList{QStringLiteral("HR:1")});
    EXPECT_EQ(log_lines().filter(QStringLiteral("initial read of main PLC failed: no answer within 0 s")).size(), 1);
    read_gate->release();
}

// An OPC UA server that answers a REAL tag's node with a million Doubles,
// as the main PLC and as a Data Exchange device: the tags' types reach the
// drivers, which refuse the array once in error.log; the tag holds no value
// of it, while the honest tag beside it and an array tag of its own length
// read on.
TEST_F(Connections, AnOpcUaArrayForAScalarTagIsRefusedAndTheTagHoldsNoneOfIt)
{
    using namespace hmi::comms::ua;
    const auto doubles = [](int n) {
        return Variant::array_of(BuiltinType::Double, std::vector<Scalar>(std::size_t(n), Scalar(0.25)));
    };
    // One server each: the scripted server takes one connection at a time.
    const auto values = [&] {
        return hmi::comms::ua::testing::ScriptedServer::Values{
            {QStringLiteral("Level"), hmi::comms::ua::testing::holding(doubles(1 << 20))},
            {QStringLiteral("Wave"), hmi::comms::ua::testing::holding(doubles(4))},
            {QStringLiteral("Honest"), hmi::comms::ua::testing::holding(Variant::of(1.5))}};
    };
    hmi::comms::ua::testing::ScriptedServer server(values());
    hmi::comms::ua::testing::ScriptedServer device_server(values());
    const Value ua_device(Dict{{"device_id", Value("dev_ua")},
                               {"name", Value("Line")},
                               {"protocol", Value("opcua")},
                               {"enabled", Value(true)},
                               {"poll_interval_ms", Value(20)},
                               {"connection", Value(Dict{{"url", Value(device_server.url())}})}});
    open(List{tag("Level", {{"plc_address", Value("ns=1;s=Level")}, {"data_type", Value("REAL")}}),
              tag("Honest", {{"plc_address", Value("ns=1;s=Honest")}, {"data_type", Value("REAL")}}),
              tag("Wave[0]", {{"plc_address", Value("ns=1;s=Wave")}, {"data_type", Value("REAL")},
                              {"array_dim", Value(4)}}),
              tag("Line.Level", {{"device_id", Value("dev_ua")}, {"plc_address", Value("ns=1;s=Level")},
                                 {"data_type", Value("REAL")}}),
              tag("Line.Honest", {{"device_id", Value("dev_ua")}, {"plc_address", Value("ns=1;s=Honest")},
                                  {"data_type", Value("REAL")}})},
         List{ua_device});
    session_->document().set(u"plc_connection",
                             Value(Dict{{"driver_type", Value("opcua")},
                                        {"kwargs", Value(Dict{{"url", Value(server.url())}})}}));
    canvas_tags_ = {QStringLiteral("Level"), QStringLiteral("Honest"), QStringLiteral("Wave[0]"),
                    QStringLiteral("Line.Level"), QStringLiteral("Line.Honest")};
    Ends done;
    record(done);
    auto_connect();
    ASSERT_EQ(finished(done)->outcome, Outcome::Connected);
    const TagValueCache& cache = session_->tag_cache();
    ASSERT_TRUE(wait_until([&] {
        return cache.value(QStringLiteral("Honest")) == Value(1.5) &&
               cache.value(QStringLiteral("Line.Honest")) == Value(1.5);
    }));
    // Many polls of both drivers later, each answering the array again.
    const int reads = server.reads();
    const int device_reads = device_server.reads();
    ASSERT_TRUE(wait_until([&] { return server.reads() >= reads + 20 && device_server.reads() >= device_reads + 20; }));
    EXPECT_TRUE(cache.value(QStringLiteral("Level")).is_null()) << cache.value(QStringLiteral("Level")).repr().left(80).toStdString();
    EXPECT_TRUE(cache.value(QStringLiteral("Line.Level")).is_null());
    EXPECT_EQ(cache.value(QStringLiteral("Wave[0]")), Value(List{Value(0.25), Value(0.25), Value(0.25), Value(0.25)}));
    session_->stop_run_logic();
    connections().disconnect_main();
    const QStringList refused =
        log_lines().filter(QStringLiteral("read ns=1;s=Level: an array of 1048576 elements does not fit a tag of one value"));
    EXPECT_EQ(refused.size(), 2) << log_lines().join(u'\n').toStdString();  // once per driver
}

// An OPC UA main PLC that takes one node per Read and stops answering
// after a few: the values it has answered reach the shown tags while the
// initial read still runs, and the rest once it ends.
TEST_F(Connections, AnOpcUaInitialReadHandsOnWhatItHasReadWhileItRuns)
{
    namespace scripted = hmi::comms::ua::testing;
    scripted::ScriptedServer::Values values;
    List tags;
    for (int i = 0; i < 8; ++i) {
        values.emplace(QStringLiteral("N%1").arg(i), scripted::holding(hmi::comms::ua::Variant::of(i + 0.5)));
        tags.append(tag(QStringLiteral("T%1").arg(i).toUtf8().constData(),
                        {{"plc_address", Value(QStringLiteral("ns=1;s=N%1").arg(i))}, {"data_type", Value("REAL")}}));
        canvas_tags_ << QStringLiteral("T%1").arg(i);
    }
    scripted::ScriptedServer server(values);
    server.refuse_reads_over(1, hmi::comms::ua::status::BadEncodingLimitsExceeded);
    // No Read is answered before the tags are subscribed.
    server.hold_reads_after(0);
    initial_read_deadline_ = std::chrono::minutes(5);
    ProjectSessionOptions options;
    options.main_driver_maker = [](const QString&) {
        // A held Read waits for the test, not for the usual time-out.
        hmi::comms::ua::ClientSettings slow;
        slow.request_timeout = std::chrono::minutes(5);
        return std::make_shared<hmi::comms::OpcUaDriver>(slow);
    };
    open(tags, List(), std::move(options));
    session_->document().set(u"plc_connection",
                             Value(Dict{{"driver_type", Value("opcua")},
                                        {"kwargs", Value(Dict{{"url", Value(server.url())}})}}));
    Ends done;
    record(done);
    auto_connect();
    ASSERT_EQ(finished(done)->outcome, Outcome::Connected);
    ASSERT_TRUE(session_->subscribed_tags().contains(QStringLiteral("T7")));
    // 8, 4 and 2 nodes refused, T0 read alone, T1 with T2 refused (a server
    // that takes one node, not a node that spoils every pair), then T1 and
    // T2 read alone; T3 waits.
    server.hold_reads_after(7);
    const TagValueCache& cache = session_->tag_cache();
    ASSERT_TRUE(wait_until([&] { return server.reads_under_way() == 1 && server.reads() == 7; }));
    EXPECT_TRUE(wait_until([&] { return cache.value(QStringLiteral("T2")) == Value(2.5); }));
    EXPECT_TRUE(connections().main_initial_read_pending());
    EXPECT_TRUE(cache.value(QStringLiteral("T3")).is_null());
    server.release_reads();
    ASSERT_TRUE(wait_until([&] { return !connections().main_initial_read_pending(); }));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cache.value(QStringLiteral("T%1").arg(i)), Value(i + 0.5)) << i;
    session_->stop_run_logic();
    connections().disconnect_main();
}

TEST_F(Connections, TheSoftPlcRestoresItsRetentiveTags)
{
    const QString project = dir_.filePath(QStringLiteral("Line.hmi"));
    const QString db = dir_.filePath(QStringLiteral("Line_soft_plc_retain.db"));
    save_values(db, Dict{{"%MD10", Value("12.5")}, {"%MW4", Value("abc")}});
    ProjectSessionOptions options;
    options.file_path = project;
    open(List{tag("Temp", {{"plc_address", Value("%MD10")}, {"data_type", Value("REAL")}, {"initial_value", Value("0")}}),
              tag("Count", {{"plc_address", Value("%MW4")}, {"data_type", Value("INT")}, {"initial_value", Value("7")}}),
              tag("Volatile", {{"retentive", Value(false)}, {"data_type", Value("INT")}, {"initial_value", Value("3")}}),
              tag("Dev", {{"device_id", Value("dev_1")}, {"data_type", Value("INT")}})},
         List(), std::move(options));
    Ends done;
    record(done);
    connections().do_connect(QStringLiteral("soft_plc"), Dict(), false);
    ASSERT_EQ(finished(done)->outcome, Outcome::Connected);
    auto* soft = dynamic_cast<comms::SoftPlcDriver*>(session_->main_driver().get());
    ASSERT_TRUE(soft);
    EXPECT_EQ(connections().soft_plc_retained_tags(), QSet<QString>{QStringLiteral("Temp")});
    EXPECT_EQ(soft->read_tag(QStringLiteral("%MD10")), Value(12.5));  // restored, not its Initial Value
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Temp")), Value(12.5));
    EXPECT_EQ(soft->read_tag(QStringLiteral("%MW4")), Value(7));      // unreadable text: the Initial Value
    EXPECT_EQ(soft->read_tag(QStringLiteral("Volatile")), Value(3));

    session_->write_tag(QStringLiteral("Count"), Value(9));
    session_->write_tag(QStringLiteral("Volatile"), Value(4));
    connections().flush_soft_plc_retention();
    const Dict saved = load_values(db);
    EXPECT_EQ(saved.get(u"%MW4"), Value("9"));
    EXPECT_FALSE(saved.contains(u"Volatile"));
    EXPECT_FALSE(saved.contains(u"Dev"));
}

TEST_F(Connections, TheSubscriptionSetGathersWhatTheServicesNeed)
{
    open(List{tag("Dev.A", {{"device_id", Value("dev_1")}}), tag("Memo", {{"internal", Value(true)}}),
              tag("Plain")});
    ProjectDocument& doc = session_->document();
    doc.set(u"data_logging_configs",
            Value(List{Value(Dict{{"enabled", Value(true)}, {"tags", Value(List{Value("L1"), Value("L2")})},
                                  {"log_trigger_tag", Value("LogTrig")}}),
                       Value(Dict{{"enabled", Value(false)}, {"tags", Value(List{Value("Off")})}})}));
    doc.set(u"reports", Value(List{Value(Dict{{"trigger_tag", Value("RepTrig")}, {"name_tag", Value("")}})}));
    doc.set(u"sql_cell_access",
            Value(List{Value(Dict{{"enabled", Value(true)}, {"mode", Value("row")}, {"key_column", Value("id")},
                                  {"value_tag", Value("SqlVal")},
                                  {"mappings", Value(List{Value(Dict{{"column", Value("id")}, {"tag", Value("KeyTag")}}),
                                                          Value(Dict{{"column", Value("qty")}, {"tag", Value("Qty")}}),
                                                          Value(Dict{{"column", Value("x")}, {"tag", Value("RO")},
                                                                     {"write", Value(false)}})})}})}));
    doc.set(u"data_transfers",
            Value(List{Value(Dict{{"enabled", Value(true)}, {"tag_a", Value("TA")}, {"tag_b", Value("TB")},
                                  {"trigger_mode", Value("Tag Trigger")}, {"trigger_tag", Value("TT")}}),
                       Value(Dict{{"enabled", Value(true)}, {"tag_a", Value("UA")}, {"tag_b", Value("UB")},
                                  {"trigger_mode", Value("On Update")}, {"trigger_tag", Value("UT")}})}));
    doc.set(u"dialogs", Value(List{Value(Dict{{"auto_open_tag", Value("Popup")}})}));
    doc.set(u"opcua_server", Value(Dict{{"enabled", Value(true)}, {"tags", Value(List{Value("Ua")})}}));
    TagSubscriptions& subs = connections().subscriptions();
    subs.set_source(SubscriptionSource::SoftPlcBindings, [] { return QStringList{"Bound", "L1"}; });
    subs.add_label_tags({QStringLiteral("Label")});
    EXPECT_EQ(subs.service_tags(), (QStringList{"L1", "L2", "LogTrig", "RepTrig", "SqlVal", "Qty", "TA", "TB", "TT",
                                                "UA", "UB", "Bound", "Ua", "Popup", "Label"}));
    subs.set_io_diagnosis_open(true);
    EXPECT_TRUE(subs.service_tags().contains(QStringLiteral("Plain")));
    subs.set_io_diagnosis_open(false);

    // Nothing is connected: nothing is subscribed, but the relevance holds,
    // internal and system tags included.
    subs.subscribe_tags({QStringLiteral("Memo"), QStringLiteral("_Year")});
    EXPECT_TRUE(session_->subscribed_tags().isEmpty());
    for (const char* name : {"Memo", "_Year", "L1", "Label"})
        EXPECT_TRUE(session_->router().is_relevant(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(session_->router().is_relevant(QStringLiteral("Dev.A")));  // only ever polled
}

TEST_F(Connections, MainPollingRestartsOnlyWhenAskedOrWhenTagsAreNew)
{
    std::shared_ptr<HeldSimulator> driver;
    ProjectSessionOptions options;
    options.main_driver_maker = [&](const QString&) { return driver = std::make_shared<HeldSimulator>(); };
    open(List{tag("A", {{"plc_address", Value("HR:1")}}), tag("B", {{"plc_address", Value("HR:2")}}),
              tag("B.Bit1", {{"bit_of_tag", Value("B")}, {"bit_index", Value(1)}})},
         List(), std::move(options));
    canvas_tags_ = {QStringLiteral("A")};
    Ends done;
    record(done);
    connections().do_connect(QStringLiteral("simulator"), Dict(), false);
    ASSERT_EQ(finished(done)->outcome, Outcome::Connected);
    const int starts = driver->poll_starts.load();
    TagSubscriptions& subs = connections().subscriptions();
    subs.subscribe_tags({QStringLiteral("A")}, false);
    EXPECT_EQ(driver->poll_starts.load(), starts);
    subs.subscribe_tags({QStringLiteral("A")}, true);
    EXPECT_EQ(driver->poll_starts.load(), starts + 1);
    // A bit tag is subscribed under its own name at its word's address; the
    // screen it came from may go, its polling stays.
    subs.subscribe_tags({QStringLiteral("B.Bit1")}, false);
    EXPECT_EQ(driver->poll_starts.load(), starts + 2);
    EXPECT_EQ(driver->polled, (QStringList{"HR:1", "HR:2"}));
    EXPECT_TRUE(session_->subscribed_tags().contains(QStringLiteral("B.Bit1")));
    EXPECT_FALSE(session_->subscribed_tags().contains(QStringLiteral("B")));
    session_->disconnect_main();
    EXPECT_TRUE(session_->subscribed_tags().isEmpty());
}

TEST_F(Connections, ConnectAllReadsInitialReadDevicesAndReportsFailures)
{
    ModbusTcpTestServer closed;
    ASSERT_TRUE(closed.start());
    const int closed_port = closed.port();
    closed.stop();
    auto read_gate = std::make_shared<Gate>();
    ProjectSessionOptions options;
    // "ab_plc" devices are played by the Simulator (their driver is not
    // built); the initial read of the one at host "hung" never answers.
    options.drivers =
        with_ab_plc([read_gate] { return std::make_shared<HeldSimulator>(nullptr, read_gate, QStringLiteral("hung")); });
    open(List{tag("S.A", {{"device_id", Value("dev_s")}, {"plc_address", Value("N7:0")}}),
              tag("S.B", {{"device_id", Value("dev_s")}, {"plc_address", Value("N7:0")}}),
              tag("S.C", {{"device_id", Value("dev_s")}, {"plc_address", Value("N7:1")}}),
              tag("H.A", {{"device_id", Value("dev_h")}, {"plc_address", Value("N7:0")}})},
         List{Value(Dict{{"device_id", Value("dev_s")}, {"name", Value("Press")}, {"protocol", Value("ab_plc")}}),
              Value(Dict{{"device_id", Value("dev_h")},
                         {"name", Value("Hung")},
                         {"protocol", Value("ab_plc")},
                         {"connection", Value(Dict{{"host", Value("hung")}})}}),
              modbus_device("dev_m", "Filler", closed_port),
              Value(Dict{{"device_id", Value("dev_off")}, {"name", Value("Off")}, {"protocol", Value("ab_plc")},
                         {"enabled", Value(false)}})},
         std::move(options));
    auto_connect();
    const Dict errors = connect_all_ends_[0];
    EXPECT_EQ(errors.keys(), QStringList{QStringLiteral("dev_m")});
    EXPECT_FALSE(connections().device_connect_all_in_progress());
    EXPECT_FALSE(connections().startup_held());
    // Two tags on one address: read once, both get the value.
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("S.A")), Value(0));
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("S.B")), Value(0));
    EXPECT_EQ(log_lines().filter(QStringLiteral("initial read of Data Exchange device 'dev_s': 2/2 address(es) read")).size(),
              1);
    EXPECT_EQ(log_lines().filter(QStringLiteral("initial read of Data Exchange device 'dev_h' failed: no answer")).size(),
              1);
    EXPECT_FALSE(session_->devices().is_connected(QStringLiteral("dev_off")));
    // The device tags are polled now; the failure is on the status bar.
    EXPECT_TRUE(session_->subscribed_tags().contains(QStringLiteral("S.C")));
    ASSERT_GE(status_.size(), 1u);
    EXPECT_TRUE(status_.back().first.startsWith(QStringLiteral("Data Exchange: Filler: ")));
    EXPECT_EQ(status_.back().second, 8000);
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Press.Connected")), Value(true));
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Filler.Connected")), Value(false));
    read_gate->release();
}

TEST_F(Connections, SimulatedDevicesAreNotConnected)
{
    open(List(), List{Value(Dict{{"device_id", Value("dev_1")}, {"name", Value("Press")}, {"protocol", Value("ab_plc")}})});
    connections().set_sim_devices(true);
    auto_connect();
    EXPECT_TRUE(connect_all_ends_[0].empty());
    EXPECT_FALSE(session_->devices().any_connected());
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Press.Connected")), Value(true));
    ASSERT_GE(status_.size(), 1u);
    EXPECT_EQ(status_.front().second, 10000);
    EXPECT_FALSE(connections().device_connect_all_in_progress());
    // The watchdog only refreshes the pseudo-tags.
    connections().watchdog_tick();
    EXPECT_FALSE(connections().reconnect_in_progress());
}

TEST_F(Connections, StartupWaitsForConnectAllAtMostFifteenSeconds)
{
    auto clock = std::make_shared<ManualClock>();
    auto gate = std::make_shared<Gate>();
    ProjectSessionOptions options = held_devices(clock, gate);
    open(List(), List{Value(Dict{{"device_id", Value("dev_1")}, {"protocol", Value("ab_plc")}})}, std::move(options));
    connections().begin_run_hold();
    connections().auto_connect_on_startup();
    ASSERT_TRUE(wait_until([&] { return !connections().main_connecting(); }));
    EXPECT_TRUE(connections().device_connect_all_in_progress());
    EXPECT_TRUE(connections().startup_held());
    clock->advance_seconds(15.0);
    EXPECT_FALSE(connections().startup_held());
    gate->release();
    ASSERT_TRUE(wait_until([&] { return !connections().device_connect_all_in_progress(); }));
}

TEST_F(Connections, TheWatchdogBringsADeviceBackAndReportsAPassThatHangs)
{
    auto clock = std::make_shared<ManualClock>();
    auto gate = std::make_shared<Gate>();
    ProjectSessionOptions options = held_devices(clock, gate);
    open(List(), List{Value(Dict{{"device_id", Value("dev_1")}, {"name", Value("Robot")}, {"protocol", Value("ab_plc")}})},
         std::move(options));
    connections().watchdog_tick();
    EXPECT_TRUE(connections().reconnect_in_progress());
    ASSERT_TRUE(wait_until([&] { return gate->waiting.load() == 1; }));  // the pass hangs in a connect
    clock->advance_seconds(30.0);
    connections().watchdog_tick();  // still running: no second pass, no warning yet
    clock->advance_seconds(31.0);
    connections().watchdog_tick();
    connections().watchdog_tick();
    const QStringList stuck = log_lines().filter(QStringLiteral("Data Exchange auto-reconnect has been running for 61s"));
    ASSERT_EQ(stuck.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(test::read_file(dir_.filePath("error.log"))).contains(QStringLiteral("\"DeviceReconnect\"")));
    gate->release();
    ASSERT_TRUE(wait_until([&] { return !connections().reconnect_in_progress(); }));
    EXPECT_TRUE(session_->devices().is_connected(QStringLiteral("dev_1")));
    connections().watchdog_tick();
    ASSERT_TRUE(wait_until([&] { return !connections().reconnect_in_progress(); }));
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Robot.Connected")), Value(true));
}

// Leaving Run mode while a reconnect pass is connecting a device: the pass
// cannot be stopped mid-connect, but what it brings back once the Run has
// ended is let go again, with nothing subscribed or polled.
TEST_F(Connections, AReconnectPassEndingAfterRunModeLeavesNoDeviceConnected)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    auto gate = std::make_shared<Gate>();
    auto polls = std::make_shared<std::atomic<int>>(0);
    open(List{tag("Level", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40001")}})},
         List{modbus_device("dev_1", "Tank", server.port())}, held_modbus(gate, polls));
    canvas_tags_ = {QStringLiteral("Level")};

    connections().watchdog_tick();
    ASSERT_TRUE(wait_until([&] { return gate->waiting.load() == 1; }));  // the pass is connecting
    // Leaving Run mode, as the window does it.
    session_->stop_run_logic();
    session_->devices().disconnect_all();
    gate->release();
    ASSERT_TRUE(wait_until([&] { return !connections().reconnect_in_progress(); }));

    EXPECT_FALSE(session_->devices().is_connected(QStringLiteral("dev_1")));
    EXPECT_FALSE(session_->subscribed_tags().contains(QStringLiteral("Level")));
    EXPECT_EQ(polls->load(), 0);
}

// Leaving Run mode while the start-up connect-all is connecting a device:
// the leave does not wait for that connect, and what the pass comes back
// with is dropped (nothing subscribed or polled, no report, no hold). The
// device it connected is let go of again; in a Run entered meanwhile it
// stays, and that Run's own connect-all polls it once the old pass is back.
TEST_F(Connections, AStartupConnectEndingAfterRunModeIsDropped)
{
    for (const bool run_again : {false, true}) {
        SCOPED_TRACE(run_again ? "Run mode entered again" : "Run mode left");
        ModbusTcpTestServer server;
        ASSERT_TRUE(server.start());
        server.set(MbTable::Holding, 0, 42);
        auto gate = std::make_shared<Gate>();
        auto polls = std::make_shared<std::atomic<int>>(0);
        connect_all_ends_.clear();
        status_.clear();
        open(List{tag("Level", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}})},
             List{modbus_device("dev_1", "Tank", server.port())}, held_modbus(gate, polls));
        canvas_tags_ = {QStringLiteral("Level")};

        connections().begin_run_hold();
        connections().auto_connect_on_startup();
        ASSERT_TRUE(wait_until([&] { return gate->waiting.load() == 1; }));  // the connect-all is connecting
        // Leaving Run mode, as the window does it; the devices are let go of
        // off this thread, so that a leave that waited on the connect shows.
        session_->stop_run_logic();
        session_->disconnect_main();
        auto disconnected = std::async(std::launch::async, [this] { session_->devices().disconnect_all(); });
        const bool left = wait_until(
            [&] { return disconnected.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        const bool still_connecting = connections().device_connect_all_in_progress();
        if (run_again) {
            session_->begin_run_mode();
            connections().auto_connect_on_startup();
            ASSERT_TRUE(wait_until([&] { return !connections().main_connecting(); }));
            EXPECT_TRUE(connections().startup_held());  // waits for the devices of this Run
        }
        gate->release();
        ASSERT_TRUE(left);
        EXPECT_TRUE(still_connecting);
        ASSERT_TRUE(wait_until([&] { return !connections().device_connect_all_in_progress(); }));

        EXPECT_EQ(session_->devices().is_connected(QStringLiteral("dev_1")), run_again);
        // Polled in the later Run only.
        if (run_again)
            EXPECT_TRUE(wait_until([&] { return session_->tag_cache().value(QStringLiteral("Level")) == Value(42); }));
        else
            EXPECT_FALSE(session_->tag_cache().contains(QStringLiteral("Level")));
        EXPECT_EQ(session_->subscribed_tags().contains(QStringLiteral("Level")), run_again);
        EXPECT_EQ(polls->load(), run_again ? 1 : 0);
        EXPECT_EQ(connect_all_ends_.size(), run_again ? 1u : 0u);
        EXPECT_FALSE(connections().startup_held());
        EXPECT_EQ(gate->waiting.load(), 1);  // connected once: the later Run reused the device
        session_->stop_run_logic();
        session_.reset();
    }
}

// Closing the project while the connect-all waits in a device's connect:
// the close stops that connect (its driver is disconnected) and joins the
// worker within the bound; what it finished with never reaches the closed
// session, and nothing holds the driver afterwards.
TEST_F(Connections, ClosingStopsADeviceConnectInFlight)
{
    auto made = std::make_shared<MadeDrivers>();
    ProjectSessionOptions options;
    options.thread_stop_wait = std::chrono::milliseconds(1000);
    options.drivers = with_ab_plc([made] { return made->add(std::make_shared<ConnectUntilDisconnected>()); });
    open(List(), List{Value(Dict{{"device_id", Value("dev_1")}, {"protocol", Value("ab_plc")}})}, std::move(options));
    connections().begin_run_hold();
    connections().auto_connect_on_startup();
    ASSERT_TRUE(wait_until([&] { return made->count() == 1; }));  // the connect-all waits in the connect

    session_.reset();
    EXPECT_TRUE(made->all_released());
    EXPECT_TRUE(log_lines().filter(QStringLiteral("still waiting for a device")).isEmpty());
    QCoreApplication::processEvents();
}

// Closing the project while the main PLC's and a device's initial reads wait
// for peers that accept and never answer: each read's request ends at once
// (the close shuts its socket down) rather than at the driver's 2 s
// time-out, the workers and their reads are joined within the bound, and no
// thread holds a driver of the closed session.
TEST_F(Connections, ClosingEndsReadsWaitingOnSilentPeersAndLeavesNoThreadBehind)
{
    test::SilentTcpPeer plc, device;
    ASSERT_TRUE(plc.start());
    ASSERT_TRUE(device.start());
    auto made = std::make_shared<MadeDrivers>();
    // The built-in drivers, Modbus TCP devices read once after connecting.
    auto registry = std::make_shared<comms::DriverRegistry>();
    for (comms::DriverEntry e : comms::builtin_driver_registry()->entries()) {
        if (e.protocol == u"modbus_tcp") {
            e.initial_read = true;
            e.make = [made](std::shared_ptr<const Clock> clock) {
                return made->add(std::make_shared<comms::ModbusDriver>(std::move(clock)));
            };
        }
        registry->add(std::move(e));
    }
    ProjectSessionOptions options;
    options.drivers = registry;
    options.thread_stop_wait = std::chrono::milliseconds(1000);  // below a request's time-out
    initial_read_deadline_ = std::chrono::seconds(30);
    open(List{tag("Speed", {{"plc_address", Value("HR:40001")}}), tag("Temp", {{"plc_address", Value("HR:40002")}}),
              tag("Level", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40001")}})},
         List{modbus_device("dev_1", "Tank", device.port())}, std::move(options));
    session_->document().set(u"plc_connection", modbus_plc(plc.port()));
    connections().begin_run_hold();
    connections().auto_connect_on_startup();
    // Both reads have sent their first request and wait for its answer.
    ASSERT_TRUE(wait_until([&] { return plc.bytes_received() > 0 && device.bytes_received() > 0; }));
    ASSERT_EQ(made->count(), 2);

    session_.reset();
    EXPECT_TRUE(made->all_released());
    EXPECT_TRUE(log_lines().filter(QStringLiteral("still waiting for a device")).isEmpty());
}

TEST_F(Connections, TagServersStartOnlyWithSomethingToServeAndReportFailures)
{
    open(List());
    std::vector<std::pair<QString, int>>& status = status_;
    ProjectDocument& doc = session_->document();
    doc.set(u"opcua_server", Value(Dict{{"enabled", Value(true)}, {"port", Value(4841)}, {"tags", Value(List())}}));
    doc.set(u"web_viewer", Value(Dict{{"enabled", Value(false)}, {"port", Value(0)}}));
    connections().start_opcua_server_if_enabled();
    connections().start_web_viewer_if_enabled();
    EXPECT_TRUE(status.empty());  // enabled with nothing to expose, or disabled: silent
    EXPECT_FALSE(session_->opcua_server().is_running());

    // A port another server holds: the bind error is reported.
    comms::OpcUaServerService other([](const QString&, const Value&, const comms::OpcUaServerService::WriteReply&) {});
    other.set_bind_address(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(other.start({{QStringLiteral("X"), Value(1), comms::OpcUaServerService::Holds::ByValue, false}}, 0));
    session_->opcua_server().set_bind_address(QStringLiteral("127.0.0.1"));
    doc.set(u"opcua_server", Value(Dict{{"enabled", Value(true)}, {"port", Value(other.port())},
                                        {"tags", Value(List{Value("A"), Value(""), Value("B")})}}));
    doc.set(u"web_viewer", Value(Dict{{"enabled", Value(true)}, {"port", Value(0)}}));
    connections().start_opcua_server_if_enabled();
    connections().start_web_viewer_if_enabled();
    ASSERT_EQ(status.size(), 2u);
    const QString prefix = QStringLiteral("OPC-UA Server failed to start (port %1): ").arg(other.port());
    EXPECT_TRUE(status[0].first.startsWith(prefix)) << status[0].first.toStdString();
    EXPECT_TRUE(status[0].first.contains(QStringLiteral("cannot listen on port"))) << status[0].first.toStdString();
    EXPECT_EQ(status[0].second, 8000);
    EXPECT_EQ(status[1].first, QStringLiteral("Web Viewer failed to start (port 8642): not available yet"));
    EXPECT_EQ(log_lines().filter(QStringLiteral("OPC-UA Server failed to start on port ")).size(), 1);
}

// A port setting that is no port number is refused with a log line that
// names it and the port used instead, and the server runs on that port (or
// says why it cannot).
TEST_F(Connections, ARefusedOpcUaPortSettingIsLoggedWithThePortUsed)
{
    open(List{tag("Ua", {{"data_type", Value("INT")}, {"internal", Value(true)}})});
    session_->opcua_server().set_bind_address(QStringLiteral("127.0.0.1"));
    const std::pair<Value, const char*> settings[] = {
        {Value(-1), "-1"}, {Value(70000), "70000"}, {Value(99999), "99999"}, {Value(QStringLiteral("abc")), "'abc'"}};
    for (const auto& [port, shown] : settings) {
        session_->document().set(u"opcua_server",
                                 Value(Dict{{"enabled", Value(true)}, {"port", port}, {"tags", Value(List{Value("Ua")})}}));
        const qsizetype failures = log_lines().filter(QStringLiteral("failed to start on port 4840")).size();
        connections().start_opcua_server_if_enabled();
        EXPECT_EQ(log_lines()
                      .filter(QStringLiteral("OPC-UA Server: port setting %1 refused (a port is a whole number from 1 "
                                             "to 65535); using 4840 instead.")
                                  .arg(QLatin1String(shown)))
                      .size(),
                  1);
        EXPECT_TRUE(session_->opcua_server().port() == 4840 ||
                    log_lines().filter(QStringLiteral("failed to start on port 4840")).size() == failures + 1);
        session_->opcua_server().stop();
    }
    // A port number is used without a word.
    session_->document().set(u"opcua_server",
                             Value(Dict{{"enabled", Value(true)}, {"port", Value(QStringLiteral("4841"))},
                                        {"tags", Value(List{Value("Ua")})}}));
    connections().start_opcua_server_if_enabled();
    EXPECT_EQ(log_lines().filter(QStringLiteral("port setting")).size(), 4);
    session_->opcua_server().stop();
}

// An array tag without a value yet, read by an OPC UA device, is exposed as
// an array of its length; one that holds a single value (an internal one,
// one another driver reads, an element the form made of an array) as a
// single value, like a scalar tag.
TEST_F(Connections, AnArrayTagIsExposedAsAnArrayOfItsLength)
{
    open(List{tag("U", {{"data_type", Value("REAL")}, {"array_dim", Value(10)}}),
              tag("Big", {{"data_type", Value("REAL")}, {"array_dim", Value(1'000'000)}}),
              tag("E[0]", {{"data_type", Value("INT")}, {"array_dim", Value(3)}}),
              tag("Inside", {{"data_type", Value("REAL")}, {"array_dim", Value(4)}, {"internal", Value(true)}}),
              tag("Words", {{"device_id", Value("dev_mb")}, {"plc_address", Value("HR:40001")},
                            {"data_type", Value("INT")}, {"array_dim", Value(4)}}),
              tag("Remote", {{"device_id", Value("dev_ua")}, {"plc_address", Value("ns=1;s=R")},
                             {"data_type", Value("BOOL")}, {"array_dim", Value(5)}}),
              tag("S", {{"data_type", Value("REAL")}})},
         List{modbus_device("dev_mb", "Tank", 1),
              Value(Dict{{"device_id", Value("dev_ua")}, {"name", Value("Line")}, {"protocol", Value("opcua")},
                         {"enabled", Value(true)}})});
    session_->document().set(u"plc_connection", Value(Dict{{"driver_type", Value("opcua")}}));
    struct Row {
        const char* tag;
        qsizetype elements;
    };
    for (const Row& r : {Row{"U", 10}, Row{"Big", 1'000'000}, Row{"Remote", 5}, Row{"E[0]", 0}, Row{"S", 0},
                         Row{"Inside", 0}, Row{"Words", 0}})
        EXPECT_EQ(connections().opcua_exposed_tag(QString::fromLatin1(r.tag)).elements, r.elements) << r.tag;
    // The main connection by another driver reads one value too.
    session_->document().set(u"plc_connection", modbus_plc(1));
    EXPECT_EQ(connections().opcua_exposed_tag(QStringLiteral("U")).elements, 0);
    // By what the tag holds once it holds something.
    session_->router().set_cached(QStringLiteral("E[0]"), Value(List{Value(1), Value(2)}));
    EXPECT_EQ(connections().opcua_exposed_tag(QStringLiteral("E[0]")).elements, 3);
    session_->router().set_cached(QStringLiteral("Remote"), Value(true));
    EXPECT_EQ(connections().opcua_exposed_tag(QStringLiteral("Remote")).elements, 0);
}

// Only an OPC UA device reads a list for a tag: every other driver reads one
// value at the tag's address whatever its dimension. Such a tag, exposed
// before its first value, is served as the single value the device gives,
// never refused for it as an array would refuse it.
TEST_F(Connections, AnArrayTagOfADeviceThatReadsOneValueIsServedItsValue)
{
    ModbusTcpTestServer device;
    ASSERT_TRUE(device.start());
    device.set(MbTable::Holding, 0, 7);
    open(List{tag("Levels", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40001")},
                             {"data_type", Value("INT")}, {"array_dim", Value(4)}})},
         List{modbus_device("dev_1", "Tank", device.port())});
    session_->set_opcua_server_config(Dict{{"enabled", Value(false)}, {"tags", Value(List{Value("Levels")})}});
    // As the Run's start exposes it: before the device has answered.
    const comms::OpcUaServerService::ExposedTag exposed = connections().opcua_exposed_tag(QStringLiteral("Levels"));
    canvas_tags_ = {QStringLiteral("Levels")};
    auto_connect();
    session_->opcua_server().set_bind_address(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(session_->opcua_server().start({exposed}, 0));
    ASSERT_TRUE(wait_until([&] { return session_->tag_cache().value(QStringLiteral("Levels")) == Value(7); }));

    comms::ua::ClientSettings settings;
    settings.url = QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(session_->opcua_server().port());
    comms::ua::Client client(settings);
    client.connect();
    const comms::ua::NodeId levels = comms::ua::NodeId::make_string(QStringLiteral("Levels"), 2);
    EXPECT_TRUE(wait_until([&] {
        const comms::ua::DataValue dv =
            client.read(std::vector<comms::ua::ReadValueId>{{levels, comms::ua::ATTRIBUTE_VALUE, {}, {}}}).at(0);
        return dv.status_or_good().is_good() && dv.value == comms::ua::Variant::of(std::int64_t(7));
    }));
    EXPECT_TRUE(log_lines().filter(QStringLiteral("cannot be served")).isEmpty()) << log_lines().join(u'\n').toStdString();
    client.disconnect();
    session_->opcua_server().stop();
}

// A tag whose data type is none of the project's is exposed as what the
// project holds for it (text), with one log line, so every value the HMI
// takes can be written and shown.
TEST_F(Connections, ATagOfAnUnknownTypeIsExposedAsTheTextTheProjectHolds)
{
    open(List{tag("Odd", {{"data_type", Value("UINT")}, {"internal", Value(true)}}),
              tag("Wide", {{"data_type", Value("LINT")}, {"internal", Value(true)}}),
              tag("Count", {{"data_type", Value("DINT")}, {"internal", Value(true)}})});
    using Holds = comms::OpcUaServerService::Holds;
    const comms::OpcUaServerService::ExposedTag odd_tag = connections().opcua_exposed_tag(QStringLiteral("Odd"));
    EXPECT_EQ(odd_tag.holds, Holds::Text);
    EXPECT_EQ(connections().opcua_exposed_tag(QStringLiteral("Wide")).holds, Holds::Integer);
    EXPECT_EQ(connections().opcua_exposed_tag(QStringLiteral("Count")).holds, Holds::Integer);
    EXPECT_EQ(log_lines().filter(QStringLiteral("has the data type 'UINT', which is none of this project's; it is "
                                                "exposed as String (text)")).size(),
              1);
    EXPECT_EQ(log_lines().filter(QStringLiteral("'LINT', which is none of this project's; it is exposed as Int64")).size(),
              1);
    EXPECT_TRUE(log_lines().filter(QStringLiteral("'DINT'")).isEmpty());

    session_->set_opcua_server_config(Dict{{"enabled", Value(false)}, {"tags", Value(List{Value("Odd")})}});
    session_->opcua_server().set_bind_address(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(session_->opcua_server().start({odd_tag}, 0));
    comms::ua::ClientSettings settings;
    settings.url = QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(session_->opcua_server().port());
    comms::ua::Client client(settings);
    client.connect();
    const comms::ua::NodeId odd = comms::ua::NodeId::make_string(QStringLiteral("Odd"), 2);
    const auto read = [&] {
        return *client.read(std::vector<comms::ua::ReadValueId>{{odd, comms::ua::ATTRIBUTE_VALUE, {}, {}}}).at(0).value;
    };
    EXPECT_EQ(read(), comms::ua::Variant::of(QString("")));  // no value yet: the empty text, not 0
    for (const char* text : {"-1", "70000"}) {
        auto write = std::async(std::launch::async, [&] {
            comms::ua::WriteValue w;
            w.node_id = odd;
            w.value.value = comms::ua::Variant::of(QString::fromLatin1(text));
            return client.write(std::vector<comms::ua::WriteValue>{w}).at(0);
        });
        ASSERT_TRUE(wait_until([&] { return write.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(write.get(), comms::ua::status::Good);
        EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Odd")), Value(QString::fromLatin1(text)));
        EXPECT_EQ(read(), comms::ua::Variant::of(QString::fromLatin1(text)));
    }
    EXPECT_TRUE(log_lines().filter(QStringLiteral("update_tag")).isEmpty());
}

// An OPC UA client on loopback reads and writes exposed tags through the
// session's write path: a device tag's write reaches the Modbus register; a
// write the path refuses is answered with its reason and changes nothing;
// system and device tags are read-only.
TEST_F(Connections, OpcUaClientWritesGoThroughTheWritePathToTheDevice)
{
    ModbusTcpTestServer device;
    ASSERT_TRUE(device.start());
    device.set(MbTable::Holding, 0, 7);
    open(List{tag("Level", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}}),
              tag("Ratio", {{"data_type", Value("REAL")}}),
              tag("Small", {{"data_type", Value("SINT")}, {"internal", Value(true)}})},
         List{modbus_device("dev_1", "Tank", device.port())});
    canvas_tags_ = {QStringLiteral("Level")};
    auto_connect();
    ASSERT_TRUE(wait_until([&] { return session_->tag_cache().value(QStringLiteral("Level")) == Value(7); }));

    session_->opcua_server().set_bind_address(QStringLiteral("127.0.0.1"));
    // The record names the exposed tags; the test starts the server itself
    // on a free port (a record's port 0 reads as 4840).
    const char* const names[] = {"Level", "Ratio", "Small", "Ghost", "_Year", "Tank.Reconnect"};
    List listed;
    for (const char* n : names)
        listed.append(Value(QString::fromLatin1(n)));
    session_->set_opcua_server_config(Dict{{"enabled", Value(false)}, {"port", Value(0)}, {"tags", Value(listed)}});
    EXPECT_FALSE(session_->opcua_server().is_running());
    std::vector<comms::OpcUaServerService::ExposedTag> tags;
    for (const char* n : names)
        tags.push_back(connections().opcua_exposed_tag(QString::fromLatin1(n)));
    ASSERT_TRUE(session_->opcua_server().start(tags, 0)) << session_->opcua_server().last_error().toStdString();
    const int port = session_->opcua_server().port();

    comms::ua::ClientSettings settings;
    settings.url = QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(port);
    comms::ua::Client client(settings);
    client.connect();
    auto node = [](const char* n) { return comms::ua::NodeId::make_string(QString::fromLatin1(n), 2); };
    // The answer waits for the write path, which runs on this thread.
    auto write = [&](const char* n, comms::ua::Variant v) {
        comms::ua::WriteValue w;
        w.node_id = node(n);
        w.value.value = std::move(v);
        auto answer = std::async(std::launch::async, [&client, w] {
            return client.write(std::vector<comms::ua::WriteValue>{w}).at(0);
        });
        EXPECT_TRUE(wait_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    };
    auto read = [&](const char* n) {
        return *client.read(std::vector<comms::ua::ReadValueId>{{node(n), comms::ua::ATTRIBUTE_VALUE, {}, {}}})
                    .at(0)
                    .value;
    };
    EXPECT_EQ(read("Level"), comms::ua::Variant::of(std::int64_t(7)));
    EXPECT_EQ(read("Ratio"), comms::ua::Variant::of(0.0));  // no value yet: REAL's zero

    EXPECT_EQ(write("Level", comms::ua::Variant::of(std::int64_t(55))), comms::ua::status::Good);
    ASSERT_TRUE(wait_until([&] { return device.get(MbTable::Holding, 0) == 55; }));
    // The cache takes an accepted write at once, and a poll that read the
    // register just before the write reached it may still bring the old
    // value: the value is settled once the device has answered two reads of
    // the register after the write. The refusals below compare against it.
    const auto reads_after_write = [&device] {
        const std::vector<MbRequest> seen = device.requests();
        const auto write = std::find_if(seen.rbegin(), seen.rend(),
                                        [](const MbRequest& r) { return r.function == 6 || r.function == 16; });
        return std::count_if(seen.rbegin(), write, [](const MbRequest& r) { return r.function == 3 && r.address == 0; });
    };
    ASSERT_TRUE(wait_until([&] { return reads_after_write() >= 2; }));
    ASSERT_TRUE(wait_until([&] {
        return session_->tag_cache().value(QStringLiteral("Level")) == Value(55)
               && read("Level") == comms::ua::Variant::of(std::int64_t(55));
    }));
    EXPECT_EQ(write("Ratio", comms::ua::Variant::of(12.5)), comms::ua::status::Good);
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Ratio")), Value(12.5));
    EXPECT_EQ(read("Ratio"), comms::ua::Variant::of(12.5));  // set before the answer
    EXPECT_EQ(write("Small", comms::ua::Variant::of(std::int32_t(-128))), comms::ua::status::Good);

    // Refused by the write path: the client is told why, and neither the
    // node, the cache nor the device changes.
    struct Refused {
        const char* tag;
        comms::ua::Variant value;
        comms::ua::StatusCode status;
    };
    const Refused refused[] = {
        {"Level", comms::ua::Variant::of(std::int64_t(70000)), comms::ua::status::BadOutOfRange},
        {"Small", comms::ua::Variant::of(std::int64_t(1000)), comms::ua::status::BadOutOfRange},
        {"Small", comms::ua::Variant::of(std::int64_t(-129)), comms::ua::status::BadOutOfRange},
        {"Small", comms::ua::Variant::of(QStringLiteral("abc")), comms::ua::status::BadTypeMismatch},
        {"Ghost", comms::ua::Variant::of(std::int64_t(1)), comms::ua::status::BadNodeIdUnknown},
        {"_Year", comms::ua::Variant::of(std::int64_t(1999)), comms::ua::status::BadNotWritable},
        {"Tank.Reconnect", comms::ua::Variant::of(true), comms::ua::status::BadNotWritable},
    };
    for (const Refused& r : refused) {
        const comms::ua::Variant before = read(r.tag);
        const Value cached = session_->tag_cache().value(QString::fromLatin1(r.tag));
        EXPECT_EQ(write(r.tag, r.value), r.status) << r.tag;
        EXPECT_EQ(read(r.tag), before) << r.tag;
        EXPECT_EQ(session_->tag_cache().value(QString::fromLatin1(r.tag)), cached) << r.tag;
    }
    EXPECT_EQ(device.get(MbTable::Holding, 0), 55);
    // The router refuses them from the network too, whoever asks.
    EXPECT_EQ(session_->write_tag(QStringLiteral("Tank.Reconnect"), Value(true), WriteOrigin::OpcUa).status,
              WriteStatus::Refused);

    // The device's own changes reach the node.
    device.set(MbTable::Holding, 0, 99);
    EXPECT_TRUE(wait_until([&] { return read("Level") == comms::ua::Variant::of(std::int64_t(99)); }));
}

// An array tag of an OPC UA device is an array node that clients may write:
// a list of the tag's type and length is taken and reaches the device's node,
// while a shorter, longer or empty list, a single value or a list of another
// type is refused and changes nothing there.
TEST_F(Connections, AClientsWriteOfAnArrayTagsTypeAndLengthReachesTheDevice)
{
    test::OpcUaPeer peer;
    if (!peer.start())
        GTEST_SKIP() << peer.why().toStdString();
    open(List{tag("Vec", {{"device_id", Value("dev_ua")}, {"plc_address", Value("ns=1;s=DoubleArray")},
                          {"data_type", Value("REAL")}, {"array_dim", Value(3)}}),
              tag("Flags", {{"device_id", Value("dev_ua")}, {"plc_address", Value("ns=1;s=BooleanArray")},
                            {"data_type", Value("BOOL")}, {"array_dim", Value(3)}})},
         List{Value(Dict{{"device_id", Value("dev_ua")}, {"name", Value("Line")}, {"protocol", Value("opcua")},
                         {"enabled", Value(true)}, {"poll_interval_ms", Value(50)},
                         {"connection", Value(Dict{{"url", Value(peer.url())}})}})});
    canvas_tags_ = {QStringLiteral("Vec"), QStringLiteral("Flags")};
    auto_connect();
    ASSERT_TRUE(wait_until([&] {
        return session_->tag_cache().value(QStringLiteral("Vec")) == Value(List{Value(1.5), Value(2.5), Value(-3.0)}) &&
               session_->tag_cache().value(QStringLiteral("Flags")) == Value(List{Value(true), Value(false), Value(true)});
    }));

    session_->opcua_server().set_bind_address(QStringLiteral("127.0.0.1"));
    std::vector<comms::OpcUaServerService::ExposedTag> exposed;
    for (const char* n : {"Vec", "Flags"})
        exposed.push_back(connections().opcua_exposed_tag(QString::fromLatin1(n)));
    ASSERT_EQ(exposed[0].elements, 3);
    ASSERT_TRUE(session_->opcua_server().start(exposed, 0)) << session_->opcua_server().last_error().toStdString();
    comms::ua::ClientSettings settings;
    settings.url = QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(session_->opcua_server().port());
    comms::ua::Client client(settings);
    client.connect();
    // The answer waits for the write path, which runs on this thread.
    auto write = [&](const char* n, comms::ua::Variant v) {
        comms::ua::WriteValue w;
        w.node_id = comms::ua::NodeId::make_string(QString::fromLatin1(n), 2);
        w.value.value = std::move(v);
        auto answer = std::async(std::launch::async, [&client, w] {
            return client.write(std::vector<comms::ua::WriteValue>{w}).at(0);
        });
        EXPECT_TRUE(wait_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    };
    comms::ua::ClientSettings device_settings;
    device_settings.url = peer.url();
    comms::ua::Client device(device_settings);
    device.connect();
    auto on_device = [&](const char* node) {
        return *device.read(std::vector<comms::ua::ReadValueId>{{*comms::ua::NodeId::parse(QString::fromLatin1(node)),
                                                                 comms::ua::ATTRIBUTE_VALUE, {}, {}}})
                    .at(0)
                    .value;
    };
    using comms::ua::BuiltinType;
    using comms::ua::Scalar;
    using comms::ua::Variant;
    const auto doubles = [](std::vector<double> v) {
        return Variant::array_of(BuiltinType::Double, std::vector<Scalar>(v.begin(), v.end()));
    };

    EXPECT_EQ(write("Vec", doubles({4.5, 5.5, 6.5})), comms::ua::status::Good);
    EXPECT_EQ(on_device("ns=1;s=DoubleArray"), doubles({4.5, 5.5, 6.5}));
    const Variant flags = Variant::array_of(BuiltinType::Boolean, {Scalar(false), Scalar(true), Scalar(false)});
    EXPECT_EQ(write("Flags", flags), comms::ua::status::Good);
    EXPECT_EQ(on_device("ns=1;s=BooleanArray"), flags);

    struct Refused {
        const char* what;
        Variant value;
    };
    const Refused refused[] = {
        {"shorter", doubles({1, 2})},
        {"longer", doubles({1, 2, 3, 4})},
        {"empty", doubles({})},
        {"a single value", Variant::of(1.0)},
        {"texts", Variant::array_of(BuiltinType::String, {Scalar(QStringLiteral("a")), Scalar(QStringLiteral("b")),
                                                          Scalar(QStringLiteral("c"))})},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(write("Vec", r.value), comms::ua::status::BadTypeMismatch) << r.what;
        EXPECT_EQ(on_device("ns=1;s=DoubleArray"), doubles({4.5, 5.5, 6.5})) << r.what;
    }
}

// Two panels share soft-PLC tags: B's OPC UA Data Exchange device reads and
// writes A's internal tags through A's server, both ways through each
// panel's own write path.
TEST_F(Connections, ASecondPanelReadsAndWritesTagsThroughTheServer)
{
    Dict memo{{"name", Value("Memo")}, {"data_type", Value("REAL")}, {"internal", Value(true)}};
    Dict count{{"name", Value("Count")}, {"data_type", Value("DINT")}, {"internal", Value(true)}};
    open(List{Value(memo), Value(count)});
    ASSERT_EQ(session_->write_tag(QStringLiteral("Count"), Value(5)).status, WriteStatus::Stored);
    session_->set_opcua_server_config(
        Dict{{"enabled", Value(false)}, {"tags", Value(List{Value("Memo"), Value("Count")})}});
    session_->opcua_server().set_bind_address(QStringLiteral("127.0.0.1"));
    std::vector<comms::OpcUaServerService::ExposedTag> exposed;
    for (const char* n : {"Memo", "Count"})
        exposed.push_back(connections().opcua_exposed_tag(QString::fromLatin1(n)));
    ASSERT_TRUE(session_->opcua_server().start(exposed, 0));
    const QString url = QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(session_->opcua_server().port());

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", Value(List{tag("Remote.Memo", {{"device_id", Value("dev_ua")}, {"plc_address", Value("ns=2;s=Memo")},
                                                     {"data_type", Value("REAL")}}),
                                tag("Remote.Count", {{"device_id", Value("dev_ua")}, {"plc_address", Value("ns=2;s=Count")},
                                                      {"data_type", Value("DINT")}})}));
    doc.set(u"device_io_modules",
            Value(List{Value(Dict{{"device_id", Value("dev_ua")}, {"name", Value("Remote")}, {"protocol", Value("opcua")},
                                  {"enabled", Value(true)}, {"poll_interval_ms", Value(20)},
                                  {"connection", Value(Dict{{"url", Value(url)}})}})}));
    // B is another panel, on a thread of its own: its driver's write waits
    // for A's answer, which A's write path gives on this thread.
    std::atomic<int> step{0};
    std::thread panel_b([&] {
        QEventLoop events;  // gives the thread the event dispatcher that wait_until runs
        ProjectSession b(std::move(doc), {});
        b.connections().set_canvas_tags_source([] { return QStringList{"Remote.Memo", "Remote.Count"}; });
        b.connections().begin_run_hold();
        b.connections().auto_connect_on_startup();
        EXPECT_TRUE(wait_until([&] { return b.tag_cache().value(QStringLiteral("Remote.Count")) == Value(5); }));
        step = 1;
        // A's own change reaches B's poll.
        EXPECT_TRUE(wait_until([&] { return b.tag_cache().value(QStringLiteral("Remote.Memo")) == Value(3.5); }));
        // B's writes land in A's tags through A's write path.
        EXPECT_TRUE(b.write_tag(QStringLiteral("Remote.Memo"), Value(7.25)).ok());
        EXPECT_TRUE(b.write_tag(QStringLiteral("Remote.Count"), Value(9)).ok());
        b.stop_drivers();
        step = 2;
    });
    EXPECT_TRUE(wait_until([&] { return step.load() >= 1; }));
    session_->write_tag(QStringLiteral("Memo"), Value(3.5));
    EXPECT_TRUE(wait_until([&] { return step.load() == 2; }, hmi::test::HANG_GUARD));
    panel_b.join();
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Memo")), Value(7.25));
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("Count")), Value(9));
}

// The devices' whole run against a real Modbus server on loopback: connect,
// poll, values on a screen, writes, a bit write, the device down after six
// failed cycles, back without anyone's help once the server returns.
TEST_F(Connections, ADataExchangeDeviceRunsAgainstAModbusServer)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 1234);
    server.set(MbTable::Holding, 1, 0b0101);
    open(List{tag("F.Level", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}}),
              tag("F.Word", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40002")}, {"data_type", Value("INT")}}),
              tag("F.Bit3", {{"bit_of_tag", Value("F.Word")}, {"bit_index", Value(3)}, {"data_type", Value("BOOL")}})},
         List{modbus_device("dev_1", "Filler", server.port())});
    struct Screen : TagSink {
        std::map<QString, Value> shown;
        void update_tag(const QString& tag, const Value& value) override { shown[tag] = value; }
    } screen;
    session_->router().set_sink(SinkRole::Screens, &screen);
    canvas_tags_ = {QStringLiteral("F.Level"), QStringLiteral("F.Bit3"), QStringLiteral("Filler.Connected")};

    auto_connect();
    ASSERT_TRUE(wait_until([&] { return screen.shown[QStringLiteral("F.Level")] == Value(1234); }));
    ASSERT_TRUE(wait_until([&] { return screen.shown[QStringLiteral("F.Bit3")] == Value(false); }));
    EXPECT_EQ(screen.shown[QStringLiteral("Filler.Connected")], Value(true));

    EXPECT_EQ(session_->write_tag(QStringLiteral("F.Level"), Value(55)).status, WriteStatus::Sent);
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 0) == 55; }));
    EXPECT_EQ(session_->write_tag(QStringLiteral("F.Bit3"), Value(true)).status, WriteStatus::Sent);
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 1) == 0b1101; }));

    server.stop();
    ASSERT_TRUE(wait_until(
        [&] {
            connections().watchdog_tick();
            return screen.shown[QStringLiteral("Filler.Connected")] == Value(false);
        },
        hmi::test::HANG_GUARD));
    session_->_on_system_data_tick();
    EXPECT_EQ(session_->tag_cache().value(QStringLiteral("_Device_Disconnected")), Value(true));

    server.set(MbTable::Holding, 0, 4321);
    ASSERT_TRUE(server.start(server.port()));
    ASSERT_TRUE(wait_until(
        [&] {
            connections().watchdog_tick();
            return screen.shown[QStringLiteral("F.Level")] == Value(4321);
        },
        hmi::test::HANG_GUARD));
    ASSERT_TRUE(wait_until([&] {
        connections().watchdog_tick();
        return screen.shown[QStringLiteral("Filler.Connected")] == Value(true);
    }));
}

}  // namespace
