// DeviceIOManager: the device table, driver construction, connections,
// status, the reconnect watchdog, polling and writes. Modbus devices run
// against a libmodbus server on loopback; protocols whose drivers are not
// built yet are played by a stand-in driver given through the driver maker.
#include "comms/device_io_manager.h"

#include "comms/builtin_drivers.h"
#include "comms/kit/driver_capabilities.h"
#include "comms/modbus/modbus_driver.h"
#include "core/error_log.h"
#include "core/json.h"
#include "support/logix_peer.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace {

using namespace hmi::comms;
using hmi::Dict;
using hmi::List;
using hmi::ManualClock;
using hmi::Value;
using hmi::test::MbTable;
using hmi::test::ModbusTcpTestServer;
using hmi::test::wait_until;

// Converts to std::string so the tests can join texts with + and compare them with plain literals.
std::string s(const QString& q)
{
    return q.toStdString();
}

// The indent of -1 gives the whole value on one line, with a space after each colon and comma. The
// expected literals must match that spacing, and the order of the keys as well, because the
// comparison is between texts.
std::string json(const Value& v)
{
    return hmi::json_dump(v, -1).toStdString();
}

// Plays a device whose driver is not built yet: connects as told, and
// records what the manager asks of it.
class StandInDriver : public BaseDriver, public DeviceStatusReporter, public ReconnectRequestable {
public:
    StandInDriver() : BaseDriver(QStringLiteral("StandInDriver")) {}

    bool connect(const Settings& s) override
    {
        // Stored before the throw, so the settings of a connect that fails are kept too.
        settings = s;
        if (throw_on_connect)
            throw std::runtime_error("connect blew up");
        return connect_ok;
    }
    void disconnect() override
    {
        // Counted before the throw, so a disconnect that fails still counts as one that was asked
        // for.
        ++disconnects;
        if (throw_on_disconnect)
            throw std::runtime_error("disconnect blew up");
    }
    Value read_tag(const QString& tag) override { return tag == "bad" ? Value() : Value(tag.size()); }
    WriteAck write_tag(const QString& tag, const Value& v) override
    {
        // One text per write, with the value in its repr form: 2.5 written to A becomes "A=2.5",
        // and a bool written to B becomes "B=True".
        writes.push_back(s(tag) + "=" + s(v.repr()));
        return WriteAck::sent();
    }
    void start_polling(const QStringList& tags, int interval_ms) override
    {
        // One text per start, with the addresses in the order received and duplicates kept: X1,
        // X1, X2 at 250 ms becomes "X1,X1,X2@250". No thread is started, so values arrive only
        // when a test calls notify.
        starts.push_back(s(tags.join(',')) + "@" + std::to_string(interval_ms));
    }
    using BaseDriver::start_polling;
    void stop_polling() override { ++stops; }
    bool poll_stalled() const override
    {
        // The flag is looked at on each call, so a test can let the driver connect normally and
        // make its health check throw or report a stall afterwards.
        if (throw_on_stall)
            throw std::runtime_error("stall check blew up");
        return stalled;
    }
    void set_device_status_callback(DeviceStatusCallback cb) override { status_cb = std::move(cb); }
    void request_reconnect() override { ++reconnect_requests; }

    void report(bool connected) { _set_connected(connected, true); }
    // Needs a callback that was set before. The tests call it only after connect_one has
    // succeeded.
    void report_status(int status, bool onset) { status_cb(status, onset); }
    void notify(const QString& address, const Value& v) { _notify(address, v); }

    bool connect_ok = true, throw_on_connect = false, throw_on_disconnect = false;
    bool stalled = false, throw_on_stall = false;
    Settings settings;
    int disconnects = 0, stops = 0, reconnect_requests = 0;
    std::vector<std::string> starts, writes;
    DeviceStatusCallback status_cb;
};

// The name is "Dev " plus the id, which is why the expected log lines begin with "Dev dev_f:" and
// the like. The connection may stay empty, and the driver settings are then filled with defaults.
Dict device(const QString& id, const QString& protocol, Dict connection = Dict())
{
    return Dict{{"device_id", Value(id)},
                {"name", Value("Dev " + id)},
                {"protocol", Value(protocol)},
                {"connection", Value(connection)}};
}

// The manager's lines in error.log, written to a folder of the test's own.
class LogFile {
public:
    LogFile()
    {
        // Logging is state of the whole process, so what an earlier test set up is dropped before
        // the log is pointed at this folder.
        hmi::detail::reset_logging_for_tests();
        hmi::setup_logging(dir_.path(), QStringLiteral("test"));
    }
    // The body of a destructor runs before the members are destroyed, so logging lets go of the
    // folder before dir_ removes it.
    ~LogFile() { hmi::detail::reset_logging_for_tests(); }
    std::vector<std::string> manager_lines() const
    {
        // Reads the file anew on each call and keeps the lines that carry the manager's logger
        // name. What stands before the name is cut off, so the expected texts need no times.
        std::vector<std::string> out;
        for (const QByteArray& line : hmi::test::read_file(dir_.filePath("error.log")).split('\n')) {
            const int at = line.indexOf("[tornelo.comms.DeviceIOManager] ");
            // The marker searched for above is 32 characters long, counting its closing space. If
            // the logger name changes, this number must change with it.
            if (at >= 0)
                out.push_back(line.mid(at + 32).toStdString());
        }
        return out;
    }

private:
    QTemporaryDir dir_;
};

class ManagerTest : public ::testing::Test {
protected:
    // registry() runs while the object is still being constructed, and its factories capture this.
    // That works because the members they use are declared, and so constructed, before mgr.
    ManagerTest() : mgr(registry(), clock)
    {
    }
    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // server that did not start.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // The built-in protocols, each build counted; EtherNet/IP and raw TCP
    // devices get stand-ins.
    std::shared_ptr<const DriverRegistry> registry()
    {
        auto r = std::make_shared<DriverRegistry>();
        register_builtin_drivers(*r);
        for (const DriverEntry& e : r->entries()) {
            const std::string protocol = s(e.protocol);
            // Copied by value because set_factory below puts another factory in its place; the new
            // one still needs the old one for the protocols that keep their real driver.
            DriverFactory builtin = e.make;
            const bool stand_in = protocol == "ethernet_ip" || protocol == "raw_tcp";
            r->set_factory(e.protocol, [this, protocol, builtin, stand_in](std::shared_ptr<const hmi::Clock> c)
                                           -> std::shared_ptr<BaseDriver> {
                // Devices connect on threads of their own: one build at a time.
                std::lock_guard lk(made_mutex);
                // Counted before the driver is built or connected, so attempts that fail count
                // too. The back-off tests rely on this to see when the watchdog tried.
                ++made[protocol];
                if (!stand_in)
                    return builtin(std::move(c));
                // prepare runs on the finished object before the manager receives it, so flags
                // such as connect_ok already hold for the first connect.
                auto d = std::make_shared<StandInDriver>();
                if (prepare)
                    prepare(*d);
                // Sharing ownership here keeps a driver alive after the manager has replaced it.
                // Tests can then read its disconnect count or let it send late reports.
                stand_ins.push_back(d);
                return d;
            });
        }
        return r;
    }

    // The port is read from the server at the time of the call, so the record is right only once
    // SetUp has started the server.
    Dict modbus(const QString& id) const
    {
        return device(id, "modbus_tcp", Dict{{"host", Value("127.0.0.1")}, {"port", Value(server.port())}});
    }
    // The returned reference stays valid after the local pointer is gone, because stand_ins holds
    // the driver too. After a reconnect it still names the old driver, so the tests fetch it
    // again.
    StandInDriver& stand_in(const QString& id)
    {
        auto d = std::dynamic_pointer_cast<StandInDriver>(mgr.driver(id));
        EXPECT_TRUE(d) << s(id);
        return *d;
    }

    ModbusTcpTestServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::mutex made_mutex;
    std::map<std::string, int> made;
    std::function<void(StandInDriver&)> prepare;
    std::vector<std::shared_ptr<StandInDriver>> stand_ins;
    // Declared last so that it is constructed after, and destroyed before, the server, the mutex
    // and the lists its drivers and factories use.
    DeviceIOManager mgr;
};

// --- construction table ---------------------------------------------------------------

TEST(DeviceIOManagerTable, EachProtocolGetsItsDriverAndSettings)
{
    DeviceIOManager mgr(builtin_driver_registry());
    // Builds a driver without connecting it and turns the result into a class name and a settings
    // text. A protocol without a driver gives "none" and an empty settings object.
    auto built = [&](const Dict& rec) {
        auto [driver, settings] = mgr._build_driver(rec);
        return std::make_pair(driver ? s(driver->class_name()) : std::string("none"), json(Value(settings)));
    };
    auto rec = [](const char* protocol, Dict conn = Dict(), List process = List()) {
        return Dict{{"device_id", Value("dev_00000001")},
                    {"protocol", Value(protocol)},
                    {"connection", Value(conn)},
                    {"process_bytes", Value(process)}};
    };
    // A null direction leaves the key out altogether, which is a different case from a direction
    // such as "Read".
    auto field = [](const char* direction) {
        return direction ? Value(Dict{{"name", Value("f")}, {"direction", Value(direction)}})
                         : Value(Dict{{"name", Value("f")}});
    };
    // Most records have an empty connection, so the settings show the defaults for each protocol.
    // The RTU case also holds a host, which must not appear in its settings, and "Modbus_TCP" gets
    // no driver because protocol names are matched with their case.
    const std::vector<std::tuple<Dict, std::string, std::string>> cases = {
        {rec("modbus_tcp"), "ModbusDriver", R"({"mode": "tcp", "host": "127.0.0.1", "port": 502, "unit_id": 1})"},
        {rec("modbus_rtu", Dict{{"serial_port", Value("COM3")}, {"host", Value("x")}}), "ModbusDriver",
         R"({"mode": "rtu", "serial_port": "COM3", "baudrate": 9600, "unit_id": 1, "parity": "N", "stopbits": 1, "bytesize": 8})"},
        {rec("raw_serial", Dict{{"serial_port", Value("COM3")}, {"timeout_s", Value(0.5)}}),
         "RawSerialDriver",
         R"({"port": "COM3", "baudrate": 9600, "parity": "N", "stopbits": 1, "bytesize": 8, "timeout": 0.5, "terminator": "CR", "mode": "request_response"})"},
        {rec("raw_tcp", Dict{{"port", Value("9100")}}), "RawTcpDriver",
         R"({"host": "127.0.0.1", "port": "9100", "timeout": 2.0})"},  // values pass unchanged
        {rec("ab_plc"), "ABDriver", R"({"host": "192.168.1.1", "slot": 0})"},
        {rec("siemens"), "SiemensDriver", R"({"host": "192.168.1.1", "rack": 0, "slot": 1})"},
        {rec("mitsubishi"), "MitsubishiDriver",
         R"j({"host": "192.168.1.1", "port": 5007, "series": "iQ-R / iQ-F (3E)"})j"},
        {rec("pfeiffer_asi35"), "PfeifferASI35Driver", R"({"host": "127.0.0.1", "port": 2101, "timeout": 2.0})"},
        {rec("ascii_tcp"), "AsciiTcpDriver",
         R"({"host": "192.168.1.1", "port": 9004, "timeout": 2.0, "terminator": "CR", "mode": "client", "command_port": 0})"},
        {rec("opcua"), "OpcUaDriver", R"({"url": "opc.tcp://192.168.1.1:4840"})"},
        {rec("ethernet_ip", Dict(), List{field("Read"), field("Read/Write")}), "EtherNetIPDriver",
         R"({"host": "192.168.1.1", "input_instance": 100, "input_size": 0, "output_instance": 0, "output_size": 0, "config_instance": 0, "config_size": 0, "watchdog_ms": 0, "refresh_outputs": true})"},
        {rec("profinet"), "none", "{}"},
        {rec("Modbus_TCP"), "none", "{}"},
        {rec(""), "none", "{}"},
    };
    for (const auto& [record, driver, settings] : cases) {
        SCOPED_TRACE(json(Value(record)));
        EXPECT_EQ(built(record), std::make_pair(driver, settings));
    }
    // refresh_outputs follows the process fields only: all "Read", none given,
    // or no process_bytes at all give false whatever the config fields say.
    for (const List& process : {List{field("Read"), field(nullptr)}, List()}) {
        Dict r = rec("ethernet_ip", Dict(), process);
        r.set("config_bytes", Value(List{field("Write")}));
        EXPECT_EQ(mgr._build_driver(r).second.get(u"refresh_outputs"), Value(false));
    }
    // A record with neither a connection nor process_bytes must still give a full set of settings.
    Dict bare{{"device_id", Value("dev_00000002")}, {"protocol", Value("ethernet_ip")}};
    EXPECT_EQ(mgr._build_driver(bare).second.get(u"refresh_outputs"), Value(false));
}

TEST(DeviceIOManagerTable, PollIntervalsAndLocks)
{
    DeviceIOManager mgr(builtin_driver_registry());
    List devices;
    // Fractions are cut off, so 250.9 becomes 250. Numeric text counts as a number. Values below
    // 50 are raised to 50, as 0 and -5 show, and text that is no number falls back to the default
    // of 500.
    const std::vector<std::pair<Value, int>> cases = {
        {Value(250.9), 250}, {Value(1000), 1000}, {Value("750"), 750}, {Value(0), 50}, {Value(-5), 50}, {Value("x"), 500},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Dict d = device(QStringLiteral("dev_%1").arg(i), "modbus_tcp");
        d.set("poll_interval_ms", cases[i].first);
        devices.append(Value(d));
    }
    // A record without the key and an id that is not in the table both give the default of 500.
    devices.append(Value(device("dev_none", "modbus_tcp")));
    mgr.configure(devices);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(mgr.poll_interval_ms(QStringLiteral("dev_%1").arg(i)), cases[i].second) << i;
    EXPECT_EQ(mgr.poll_interval_ms("dev_none"), 500);
    EXPECT_EQ(mgr.poll_interval_ms("dev_unknown"), 500);

    // One lock per id for the manager's life, also for ids never configured.
    EXPECT_EQ(mgr._lock_for("dev_0"), mgr._lock_for("dev_0"));
    // Separate locks let work on one device go on while another device is busy.
    EXPECT_NE(mgr._lock_for("dev_0"), mgr._lock_for("dev_1"));
    EXPECT_TRUE(mgr._lock_for("dev_gone"));
}

// --- the device table -------------------------------------------------------------------

TEST_F(ManagerTest, ConfigureHoldsTheRecordsAndDisconnectsOnlyRemovedDevices)
{
    Dict a = modbus("dev_a"), b = modbus("dev_b");
    mgr.configure(List{Value(a), Value(b)});
    // connect_all answers with the failures only, keyed by device id, so an empty result means
    // that both devices connected.
    EXPECT_TRUE(mgr.connect_all().empty());
    auto driver_a = mgr.driver("dev_a");
    auto driver_b = mgr.driver("dev_b");

    // The same list again keeps every driver; a changed connection waits for
    // the next connect.
    a["connection"].as_dict().set("port", Value(1));
    mgr.configure(List{Value(a), Value(b)});
    // Comparing the pointers shows that the driver objects are the same ones, not new ones that
    // happen to be connected as well.
    EXPECT_EQ(mgr.driver("dev_a"), driver_a);
    EXPECT_EQ(mgr.driver("dev_b"), driver_b);

    // The table reads the records themselves: an in-place edit counts at once.
    a.set("poll_interval_ms", Value(125));
    EXPECT_EQ(mgr.poll_interval_ms("dev_a"), 125);

    // Dropping a device disconnects it at once.
    mgr.configure(List{Value(b)});
    EXPECT_FALSE(mgr.is_connected("dev_a"));
    // The test's own pointer keeps the removed driver alive, so its client can be checked: a null
    // client shows that the driver was really disconnected and not just dropped from the table.
    EXPECT_EQ(std::static_pointer_cast<ModbusDriver>(driver_a)->client(), nullptr);
    EXPECT_TRUE(mgr.is_connected("dev_b"));

    // A record without device_id changes nothing.
    EXPECT_THROW(mgr.configure(List{Value(a), Value(Dict{{"name", Value("x")}})}), std::invalid_argument);
    // The record of dev_a asks for 125, so the default of 500 shows that the valid record ahead of
    // the broken one was not taken over either. The list is accepted whole or not at all.
    EXPECT_EQ(mgr.poll_interval_ms("dev_a"), 500);  // still not in the table
    EXPECT_TRUE(mgr.is_connected("dev_b"));

    // Two records of one id: the first position, the last record.
    Dict b2 = modbus("dev_b");
    b2.set("poll_interval_ms", Value(900));
    mgr.configure(List{Value(b), Value(a), Value(b2)});
    EXPECT_EQ(mgr.poll_interval_ms("dev_b"), 900);
    // dev_a still points at port 1, so its connect fails and it is the only key. dev_b already has
    // a healthy driver and is left alone.
    EXPECT_EQ(mgr.connect_all().keys(), (QStringList{"dev_a"}));  // table order; b is healthy
    EXPECT_TRUE(s(mgr.last_error("dev_a")).starts_with("connect: could not open connection -- 127.0.0.1:1: "));
}

// --- connections -------------------------------------------------------------------------

TEST_F(ManagerTest, ConnectOneAnswersWithTextsReadyToShow)
{
    Dict refused = modbus("dev_refused");
    // Nothing is expected to listen on port 1, so the connect is refused at once instead of
    // running into a timeout.
    refused["connection"].as_dict().set("port", Value(1));
    Dict fails = device("dev_fails", "raw_tcp");
    Dict throws = device("dev_throws", "ethernet_ip");
    mgr.configure(List{Value(modbus("dev_ok")), Value(device("dev_pn", "profinet")), Value(device("dev_mc", "raw_serial")),
                       Value(refused), Value(fails), Value(throws), Value(Dict{{"device_id", Value("dev_empty")}})});

    // The error is only returned. An id that is not in the table gets no stored last error, as the
    // next check shows.
    EXPECT_EQ(mgr.connect_one("dev_nowhere").error, "Unknown device");
    EXPECT_EQ(mgr.last_error("dev_nowhere"), "");

    const ConnectResult ok = mgr.connect_one("dev_ok");
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.error, "");
    EXPECT_TRUE(mgr.is_connected("dev_ok"));
    EXPECT_TRUE(mgr.is_actually_connected("dev_ok"));
    // An open connection is not yet an answer: no tag has been read, so this stays false and
    // device_status has no value.
    EXPECT_FALSE(mgr.has_answered("dev_ok"));
    EXPECT_EQ(mgr.device_status("dev_ok"), std::nullopt);
    EXPECT_EQ(json(Value(mgr.diagnostics("dev_ok"))),
              R"({"present": true, "healthy": true, "answered": false, "poll_thread_alive": false, )"
              R"("consecutive_failed_cycles": 0, "seconds_since_last_poll": null, "last_error": ""})");
    EXPECT_TRUE(mgr.any_connected());

    // Unsupported: refused before anything else; a driver the device had stays.
    mgr.configure(List{Value(device("dev_ok", "profinet"))});
    EXPECT_EQ(mgr.connect_one("dev_ok").error, "Protocol 'profinet' is not supported yet in this version.");
    EXPECT_TRUE(mgr.is_connected("dev_ok"));
    EXPECT_EQ(mgr.last_error("dev_ok"), "");  // the live driver's, not the attempt's

    // Gives dev_ok its Modbus record back. The driver connected earlier is kept through both
    // changes of the table.
    mgr.configure(List{Value(modbus("dev_ok")), Value(device("dev_mc", "raw_serial")), Value(refused), Value(fails),
                       Value(throws), Value(Dict{{"device_id", Value("dev_empty")}})});
    // A serial port that is not there: the driver's own text.
    EXPECT_EQ(mgr.connect_one("dev_mc").error, "connect: could not open port COM1: No such file or directory");
    EXPECT_EQ(mgr.connect_one("dev_empty").error, "Protocol '' is not supported yet in this version.");
    prepare = [](StandInDriver& d) { d.connect_ok = false; };
    EXPECT_EQ(mgr.connect_one("dev_fails").error, "Could not connect. Check settings and device.");
    // An exception thrown by connect is caught and only its message is returned, without the type
    // name.
    prepare = [](StandInDriver& d) { d.throw_on_connect = true; };
    EXPECT_EQ(mgr.connect_one("dev_throws").error, "connect blew up");
    prepare = nullptr;
    const QString why = mgr.connect_one("dev_refused").error;
    EXPECT_EQ(s(why), "connect: could not open connection -- 127.0.0.1:1: ConnectionRefusedError: Connection refused");
    EXPECT_EQ(mgr.last_error("dev_refused"), why);
    const Dict diag = mgr.diagnostics("dev_refused");
    // Without a driver the answer has no "answered" key, unlike the one for dev_ok above, and
    // last_error holds the text of the failed attempt.
    EXPECT_EQ(json(Value(diag)), R"({"present": false, "healthy": false, "poll_thread_alive": false, )"
                                 R"("consecutive_failed_cycles": 0, "seconds_since_last_poll": null, "last_error": )"
                                     + json(Value(why)) + "}");

    // A failed new attempt of a connected device leaves it without a driver.
    Dict moved = modbus("dev_ok");
    moved["connection"].as_dict().set("port", Value(1));
    mgr.configure(List{Value(moved)});
    // The live connection does not survive the attempt: the device had a healthy driver until
    // here, and the new settings point at port 1.
    EXPECT_FALSE(mgr.connect_one("dev_ok").ok);
    EXPECT_FALSE(mgr.is_connected("dev_ok"));
    EXPECT_FALSE(mgr.any_connected());
}

TEST_F(ManagerTest, StatusReportsOfAReplacedDriverChangeNothing)
{
    mgr.configure(List{Value(device("dev_e", "ethernet_ip"))});
    ASSERT_TRUE(mgr.connect_one("dev_e").ok);
    // Kept so that the first driver can still send reports after the second connect_one has
    // replaced and disconnected it.
    auto old = stand_ins.back();
    ASSERT_TRUE(mgr.connect_one("dev_e").ok);
    auto current = stand_ins.back();
    EXPECT_EQ(old->disconnects, 1);

    old->report(false);
    // The onset flag is true, so the same report from the current driver would ask for a
    // reconnect. From the replaced one it must change neither the stored status nor the request
    // count.
    old->report_status(0x0004, true);
    EXPECT_TRUE(mgr.is_actually_connected("dev_e"));
    EXPECT_EQ(mgr.device_status("dev_e"), std::nullopt);
    EXPECT_EQ(current->reconnect_requests, 0);

    current->report(false);
    // The two questions differ here: is_connected stays true as long as the device has a driver,
    // while is_actually_connected also needs that driver to be healthy.
    EXPECT_FALSE(mgr.is_actually_connected("dev_e"));
    EXPECT_TRUE(mgr.is_connected("dev_e"));
    current->report(true);
    EXPECT_TRUE(mgr.is_actually_connected("dev_e"));
    current->report_status(0x0034, false);  // stored, never a reconnect
    EXPECT_EQ(mgr.device_status("dev_e"), 0x0034);
    EXPECT_EQ(current->reconnect_requests, 0);
    // A stalled poll loop alone makes the device unhealthy, even though the driver last reported
    // itself as connected.
    current->stalled = true;
    EXPECT_FALSE(mgr.is_actually_connected("dev_e"));
}

// The first window is 20 s and the second 40 s. The fault at 5 s is held back with 15 s left, and
// the one at 25 s reconnects. At 50 s, 25 s after that, 15 s of the 40 are left; at 70 s the
// window has passed.
TEST_F(ManagerTest, DeviceFaultsReconnectWithinWidingWindows)
{
    LogFile log;
    mgr.configure(List{Value(device("dev_f", "ethernet_ip"))});
    ASSERT_TRUE(mgr.connect_one("dev_f").ok);
    StandInDriver& d = stand_in("dev_f");
    double t = 0;
    // Takes times counted from the start of the test and moves the clock by the difference before
    // it reports, so calls must come in rising order.
    auto fault_at = [&](double at) {
        clock->advance_seconds(at - t);
        t = at;
        d.report_status(0x0B14, true);
    };
    fault_at(0);
    EXPECT_EQ(d.reconnect_requests, 1);
    EXPECT_FALSE(mgr.is_actually_connected("dev_f"));
    for (double at : {5.0, 25.0, 50.0, 70.0})
        fault_at(at);
    EXPECT_EQ(d.reconnect_requests, 3);  // at 0, 25 and 70 s
    fault_at(770);  // more than 600 s after the last one: at once, and 20 s again
    // At 789 s, 19 s have passed since the reconnect at 770 s, so 1 s of the renewed 20 s window
    // is left. At 790 s the window is exactly over and the reconnect goes through.
    fault_at(789);
    fault_at(790);
    EXPECT_EQ(d.reconnect_requests, 5);
    // Each of the eight faults leaves one line, either for the reconnect or for holding it back
    // together with the time left.
    EXPECT_EQ(log.manager_lines(),
              (std::vector<std::string>{
                  "Dev dev_f: reconnecting -- device reported a fault (status 0x0B14)",
                  "Dev dev_f: device reported a fault (status 0x0B14) again 5s after the last automatic reconnect "
                  "-- not reconnecting again for 15s",
                  "Dev dev_f: reconnecting -- device reported a fault (status 0x0B14)",
                  "Dev dev_f: device reported a fault (status 0x0B14) again 25s after the last automatic reconnect "
                  "-- not reconnecting again for 15s",
                  "Dev dev_f: reconnecting -- device reported a fault (status 0x0B14)",
                  "Dev dev_f: reconnecting -- device reported a fault (status 0x0B14)",
                  "Dev dev_f: device reported a fault (status 0x0B14) again 19s after the last automatic reconnect "
                  "-- not reconnecting again for 1s",
                  "Dev dev_f: reconnecting -- device reported a fault (status 0x0B14)",
              }));
}

// --- the reconnect watchdog ------------------------------------------------------------------

TEST_F(ManagerTest, TheWatchdogBacksOffFailedAttemptsAndSkipsDisabledDevices)
{
    LogFile log;
    Dict off = device("dev_off", "raw_serial");
    off.set("enabled", Value(false));
    mgr.configure(List{Value(device("dev_mc", "raw_serial")), Value(off)});
    std::vector<double> attempts;
    // One watchdog pass per second of the manual clock. A pass that tried to connect is seen by
    // the build count going up, since the result is empty both when it failed and when it did not
    // try.
    for (double t = 0; t <= 110; t += 1) {
        const int before = made["raw_serial"];
        EXPECT_TRUE(mgr.retry_disconnected().empty());
        if (made["raw_serial"] > before)
            attempts.push_back(t);
        clock->advance_seconds(1);
    }
    // The gaps are 3, 6, 12, 24, 30 and 30 s: the wait doubles after each failure and stops
    // growing at 30 s.
    EXPECT_EQ(attempts, (std::vector<double>{0, 3, 9, 21, 45, 75, 105}));
    // One line per attempt, so passes that only wait out the back-off must log nothing, and
    // neither must the disabled device.
    EXPECT_EQ(log.manager_lines().size(), attempts.size());
    EXPECT_EQ(log.manager_lines().front(),
              "Dev dev_mc: reconnect attempt failed: connect: could not open port COM1: No such file or directory");
    EXPECT_EQ(mgr.last_error("dev_off"), "");  // never tested

    // A reconnect request clears the back-off: the next pass attempts at once.
    Dict eip = device("dev_mc", "ethernet_ip");
    mgr.configure(List{Value(eip)});
    // The loop leaves the clock at 111 s and the last attempt was at 105 s, so the next one is due
    // at 135 s. Moving on to 141 s gets past that wait.
    clock->advance_seconds(30);
    // The watchdog returns the devices it brought back, each with true. Failed attempts do not
    // appear in the result.
    EXPECT_EQ(json(Value(mgr.retry_disconnected())), R"({"dev_mc": true})");
    EXPECT_TRUE(mgr.request_reconnect("dev_mc", "requested via Dev.Reconnect"));
    EXPECT_EQ(stand_in("dev_mc").reconnect_requests, 1);  // the driver's own way
    EXPECT_FALSE(mgr.request_reconnect("dev_unknown", "x"));
    prepare = [](StandInDriver& d) { d.connect_ok = false; };
    EXPECT_TRUE(mgr.retry_disconnected().empty());
    // The empty result alone could mean that the pass was still waiting. The second build proves
    // that it tried, with no move of the clock since the request.
    EXPECT_EQ(made["ethernet_ip"], 2);
    prepare = nullptr;
    // The wait starts at 3 s again, not at the 30 s reached before. After 2.9 s the pass must not
    // try, and at 3 s it is due.
    clock->advance_seconds(2.9);
    EXPECT_TRUE(mgr.retry_disconnected().empty());  // backing off: 3 s
    EXPECT_EQ(made["ethernet_ip"], 2);
    clock->advance_seconds(0.1);
    EXPECT_EQ(json(Value(mgr.retry_disconnected())), R"({"dev_mc": true})");
}

TEST_F(ManagerTest, AThrowingDriverDoesNotCostTheDevicesAfterItTheirTurn)
{
    LogFile log;
    // The failing device comes first on purpose: if its exception ended the pass, dev_ok would
    // never be connected.
    mgr.configure(List{Value(device("dev_bad", "raw_tcp")), Value(modbus("dev_ok"))});
    ASSERT_TRUE(mgr.connect_one("dev_bad").ok);
    StandInDriver& bad = stand_in("dev_bad");
    bad.throw_on_disconnect = true;
    bad.report(false);  // unhealthy: due for a new connect, whose disconnect throws

    const Dict errors = mgr.connect_all();
    EXPECT_EQ(errors.keys(), (QStringList{"dev_bad"}));
    // This text names the exception type as well, unlike the bare message that connect_one returns
    // when connect itself throws.
    EXPECT_EQ(s(errors.get(u"dev_bad").to_text()), "std::runtime_error: disconnect blew up");
    EXPECT_TRUE(mgr.is_actually_connected("dev_ok"));

    // The watchdog likewise: a health check that throws, then a device to bring back.
    EXPECT_FALSE(mgr.is_connected("dev_bad"));
    // Leaves the watchdog something to bring back after the device whose health check throws.
    mgr.disconnect_one("dev_ok");
    ASSERT_TRUE(mgr.connect_one("dev_bad").ok);
    stand_in("dev_bad").throw_on_stall = true;
    EXPECT_EQ(json(Value(mgr.retry_disconnected())), R"({"dev_ok": true})");
    const auto lines = log.manager_lines();
    EXPECT_EQ(lines.back(), "Dev dev_bad: reconnect pass failed: std::runtime_error: stall check blew up");
}

TEST_F(ManagerTest, AStalledPollLoopIsLoggedAndReplaced)
{
    LogFile log;
    mgr.configure(List{Value(device("dev_e", "ethernet_ip"))});
    ASSERT_TRUE(mgr.connect_one("dev_e").ok);
    auto first = stand_ins.back();
    first->stalled = true;
    // A single pass notices the stall, disconnects the old driver and connects a new one, without
    // any move of the clock.
    EXPECT_EQ(json(Value(mgr.retry_disconnected())), R"({"dev_e": true})");
    EXPECT_EQ(first->disconnects, 1);
    EXPECT_NE(mgr.driver("dev_e"), first);
    EXPECT_EQ(log.manager_lines(),
              (std::vector<std::string>{"Dev dev_e: poll loop stopped responding (last request answered or failed: "
                                        "never, last finished cycle: never) -- marking disconnected and "
                                        "reconnecting. Last driver error: none"}));
}

// --- subscriptions, polling, reads and writes ---------------------------------------------------

TEST_F(ManagerTest, SubscribeAndPollAddsOnlyNewTagsAndReplacesThePolledList)
{
    mgr.configure(List{Value(device("dev_e", "ethernet_ip")), Value(device("dev_p", "ethernet_ip"))});
    std::vector<std::string> heard;
    auto sink = [&](const QString& tag, const Value& v) { heard.push_back(s(tag) + "=" + s(v.repr())); };

    mgr.set_polling_paused("dev_p", true);  // before any driver: only stored
    mgr.subscribe_and_poll("dev_e", {{"A", "X1"}}, sink, 250);  // no driver: nothing cached
    ASSERT_TRUE(mgr.connect_one("dev_e").ok);
    ASSERT_TRUE(mgr.connect_one("dev_p").ok);
    StandInDriver& d = stand_in("dev_e");
    // Would start polling if the call made before the connect had left a list behind. The empty
    // starts show that it had not.
    mgr._apply_poll_state("dev_e");
    EXPECT_TRUE(d.starts.empty());

    const TagAddresses tags{{"A", "X1"}, {"B", "X1"}, {"C", "X2"}};
    mgr.subscribe_and_poll("dev_e", tags, sink, 250);
    mgr.subscribe_and_poll("dev_e", tags, sink, 250);
    // Each call starts polling again with its own list, even when that list is unchanged. The
    // addresses follow the order of the tags, and X1 appears twice because both A and B use it.
    EXPECT_EQ(d.starts, (std::vector<std::string>{"X1,X1,X2@250", "X1,X1,X2@250"}));
    d.notify("X1", Value(7));
    d.notify("X2", Value(8));
    // The same map was given twice, yet each tag hears a value once. A repeated subscription must
    // not add a second listener for a tag.
    EXPECT_EQ(heard, (std::vector<std::string>{"A=7", "B=7", "C=8"}));  // each tag once

    // An empty map caches an empty list and leaves the loop alone.
    mgr.subscribe_and_poll("dev_e", {}, sink, 250);
    EXPECT_EQ(d.starts.size(), 2u);
    EXPECT_EQ(d.stops, 0);

    // The pause gate: stop once, resume with the cached list.
    mgr.subscribe_and_poll("dev_e", {{"D", "X3"}}, sink, 100);
    mgr.set_polling_paused("dev_e", true);
    mgr.set_polling_paused("dev_e", true);
    // Two pause calls give one stop, because the second one changes nothing.
    EXPECT_EQ(d.stops, 1);
    mgr.set_polling_paused("dev_e", false);
    EXPECT_EQ(d.starts.back(), "X3@100");
    mgr.set_polling_paused("dev_e", false);  // never paused again: nothing
    // Two starts for the first list, one for X3 and one for the resume make four. A further resume
    // must not restart a running loop.
    EXPECT_EQ(d.starts.size(), 4u);

    // A device paused before it connected does not start polling.
    StandInDriver& p = stand_in("dev_p");
    // The pause set before dev_p had a driver still holds: the list is stored, but no loop starts
    // until polling is resumed below.
    mgr.subscribe_and_poll("dev_p", {{"P", "Y"}}, sink, 500);
    EXPECT_TRUE(p.starts.empty());
    EXPECT_EQ(p.stops, 1);
    mgr.set_polling_paused("dev_p", false);
    EXPECT_EQ(p.starts, (std::vector<std::string>{"Y@500"}));

    // A fresh driver starts with no subscriptions.
    ASSERT_TRUE(mgr.connect_one("dev_e").ok);
    // A, B and C were already subscribed on the old driver. If the manager still remembered them
    // as done, it would skip them here and the new driver's values would reach nobody.
    mgr.subscribe_and_poll("dev_e", tags, sink, 250);
    heard.clear();
    stand_in("dev_e").notify("X2", Value(9));
    EXPECT_EQ(heard, (std::vector<std::string>{"C=9"}));
}

TEST_F(ManagerTest, ALogixDeviceShowsTheControllersValuesAndExcludesAMisspeltTag)
{
    hmi::test::LogixPeer plc;
    QString why;
    ASSERT_TRUE(plc.start(&why)) << s(why);
    plc.set_real("Level", 1.5f);
    // The port of the test controller is given inside the host text, as host:port, because it is
    // chosen when the peer starts.
    mgr.configure(List{Value(device("dev_ab", "ab_plc",
                                    Dict{{"host", Value(QStringLiteral("127.0.0.1:%1").arg(plc.port()))}}))});
    ASSERT_TRUE(mgr.connect_one("dev_ab").ok);
    // The sink is called from the polling thread while the test reads the list, so both sides take
    // this mutex.
    std::mutex m;
    std::vector<std::string> heard;
    auto sink = [&](const QString& tag, const Value& v) {
        std::lock_guard lock(m);
        heard.push_back(s(tag) + "=" + s(v.repr()));
    };
    // The first batch fails as a whole, so its tags are read one by one.
    plc.close_mid_next_reply();
    mgr.subscribe_and_poll("dev_ab", {{"Tank.Level", "Level"}, {"Tank.Typo", "Lvel"}}, sink, 500);
    // The loop sleeps on the manual clock once its first cycle is done. From then on nothing
    // changes until the clock is moved, so the checks below cannot race with it.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(heard, std::vector<std::string>{"Tank.Level=1.5"});
    }
    EXPECT_EQ(s(mgr.driver("dev_ab")->last_error()),
              "bad tag, excluding from further polls: Lvel: Path destination unknown (extended status 0x0000)");
    // The sink refers to local variables that are gone when this function returns, while the
    // manager lives on in the fixture. Polling must therefore end here.
    mgr.disconnect_all();
}

TEST_F(ManagerTest, InitialReadsAndWritesGoToTheDevicesDriver)
{
    mgr.configure(List{Value(device("dev_e", "ethernet_ip")), Value(device("dev_r", "raw_tcp"))});
    // Only the protocols read at start-up; never a device without a driver.
    EXPECT_TRUE(mgr.initial_read("dev_e", {"A"}).empty());
    ASSERT_TRUE(mgr.connect_one("dev_r").ok);
    EXPECT_TRUE(mgr.initial_read("dev_r", {"A"}).empty());
    EXPECT_TRUE(mgr.registry().is_initial_read_protocol(u"siemens"));
    EXPECT_FALSE(mgr.registry().is_initial_read_protocol(u"modbus_tcp"));

    // A write to an unknown device or to one without a driver is dropped without an exception, and
    // it is not kept for a later connect.
    mgr.write_tag("dev_unknown", "A", Value(1));
    mgr.write_tag("dev_e", "A", Value(1));  // no driver: dropped
    mgr.write_tag("dev_r", "A", Value(2.5));
    stand_in("dev_r").report(false);        // a silent device still gets the write
    mgr.write_tag("dev_r", "B", Value(true));
    EXPECT_EQ(stand_in("dev_r").writes, (std::vector<std::string>{"A=2.5", "B=True"}));

    mgr.disconnect_all();
    EXPECT_FALSE(mgr.any_connected());
    // A second call finds no drivers left and must simply do nothing.
    mgr.disconnect_all();
}

// --- a Modbus device goes and comes back ------------------------------------------------------

TEST_F(ManagerTest, AStoppedServerTakesTheDeviceDownAndTheWatchdogBringsItBack)
{
    // Index 0 of the table is what the address HR:40001 reads, and HR:40002 below is index 1.
    server.set(MbTable::Holding, 0, 5);
    mgr.configure(List{Value(modbus("dev_m"))});
    ASSERT_TRUE(mgr.connect_all().empty());
    std::mutex m;
    std::vector<std::string> heard;
    auto sink = [&](const QString& tag, const Value& v) {
        std::lock_guard lk(m);
        heard.push_back(s(tag) + "=" + s(v.repr()));
    };
    // Returns what was heard and empties the list in one step under the lock, so the next check
    // sees only newer values.
    auto take = [&] {
        std::lock_guard lk(m);
        return std::exchange(heard, {});
    };
    const TagAddresses tags{{"Level", "HR:40001"}, {"Level2", "HR:40001"}};
    mgr.subscribe_and_poll("dev_m", tags, sink, 500);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(take(), (std::vector<std::string>{"Level=5", "Level2=5"}));
    EXPECT_TRUE(mgr.has_answered("dev_m"));
    EXPECT_EQ(mgr.diagnostics("dev_m").get(u"poll_thread_alive"), Value(true));
    mgr.write_tag("dev_m", "HR:40002", Value(33));
    // The write may reach the server after write_tag has returned, so the test waits for the value
    // instead of reading it once.
    EXPECT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 1) == 33; }));

    server.stop();
    // The first pause is the poll interval of 500 ms, and the loop doubles it after each failed
    // cycle. Each step ends that sleep exactly and then waits for the next one, so one cycle has
    // failed per step, five in all.
    for (double pause : {0.5, 1.0, 2.0, 4.0, 8.0}) {
        clock->advance_seconds(pause);
        ASSERT_TRUE(clock->wait_for_sleepers(1));
        EXPECT_TRUE(mgr.is_actually_connected("dev_m"));  // fewer than six failed cycles
    }
    // The pause would be 16 s if it kept doubling, but 10 s is enough to wake the loop, which
    // makes this the sixth failed cycle and takes the device down.
    clock->advance_seconds(10);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_FALSE(mgr.is_actually_connected("dev_m"));
    EXPECT_EQ(mgr.diagnostics("dev_m").get(u"consecutive_failed_cycles"), Value(6));

    // The server is still down: the attempt fails and backs off.
    EXPECT_TRUE(mgr.retry_disconnected().empty());
    // The failed attempt has dropped the old driver, so now even is_connected is false.
    EXPECT_FALSE(mgr.is_connected("dev_m"));
    ASSERT_TRUE(server.start());
    // A new value, so that the later reading of 6 can only come from the server after its restart.
    server.set(MbTable::Holding, 0, 6);
    EXPECT_TRUE(mgr.retry_disconnected().empty());  // still waiting out 3 s
    clock->advance_seconds(3);
    EXPECT_EQ(json(Value(mgr.retry_disconnected())), R"({"dev_m": true})");
    // The driver is new and has no subscriptions, so no values arrive, although the server is
    // running again.
    EXPECT_TRUE(take().empty());
    mgr.subscribe_and_poll("dev_m", tags, sink, 500);  // the caller re-subscribes
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(take(), (std::vector<std::string>{"Level=6", "Level2=6"}));
    EXPECT_TRUE(mgr.is_actually_connected("dev_m"));

    // A reconnect request of a Modbus device stops its polling at once.
    EXPECT_TRUE(mgr.request_reconnect("dev_m", "requested via Dev_m.Reconnect"));
    EXPECT_FALSE(mgr.is_actually_connected("dev_m"));
    // The polling thread ends on its own some time after the request, so its end is waited for.
    EXPECT_TRUE(wait_until([&] { return !mgr.diagnostics("dev_m").get(u"poll_thread_alive").truthy(); }));
    // Connects with no move of the clock, since a requested reconnect does not wait for a
    // back-off.
    EXPECT_EQ(json(Value(mgr.retry_disconnected())), R"({"dev_m": true})");
}

// Closed for good (the project closes): the devices are disconnected, and
// neither connect-all, the watchdog, a connect nor an initial read reaches
// the live server afterwards.
TEST_F(ManagerTest, AClosedManagerConnectsAndReadsNothingAgain)
{
    mgr.configure(List{Value(modbus("dev_m")), Value(modbus("dev_n"))});
    ASSERT_TRUE(mgr.connect_all().empty());
    mgr.close();
    EXPECT_FALSE(mgr.any_connected());
    // Forgets what the server saw before the close, so that a request found at the end must have
    // come from a call below.
    server.clear_requests();
    const int built = made["modbus_tcp"];

    // A closed manager reports no errors here although both devices are disconnected: it does not
    // try them at all. connect_one still answers that it failed.
    EXPECT_TRUE(mgr.connect_all().empty());
    EXPECT_TRUE(mgr.retry_disconnected().empty());
    EXPECT_FALSE(mgr.connect_one("dev_m").ok);
    EXPECT_TRUE(mgr.initial_read("dev_m", {QStringLiteral("HR:40001")}).empty());
    EXPECT_FALSE(mgr.any_connected());
    EXPECT_EQ(made["modbus_tcp"], built);  // no driver was even built
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
