// The driver registry, the settings schemas and the error kinds; the
// built-in registration is checked against the protocol tables it replaces.
#include "comms/kit/driver_registry.h"

#include "comms/builtin_drivers.h"
#include "comms/kit/unsupported_protocol_driver.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

using namespace hmi::comms;
using hmi::Dict;
using hmi::List;
using hmi::Value;

// Comparing as sets ignores order and repeats, so the checks on the built-in registry pin which
// protocols are listed, not the order they come in.
std::set<QString> as_set(const QStringList& l)
{
    return {l.begin(), l.end()};
}

}  // namespace

TEST(DriverRegistry, EntriesAreFoundByTheirExactKeyAndRegisteredOnce)
{
    DriverRegistry r;
    // An entry holds its key, the factory that receives the clock, and the settings schema, left
    // empty here.
    r.add(DriverEntry{"alpha", [](std::shared_ptr<const hmi::Clock> c) -> std::shared_ptr<BaseDriver> {
                          return std::make_shared<UnsupportedProtocolDriver>("alpha", std::move(c));
                      },
                      {}});
    // An empty factory is enough for this entry, because the test only looks it up and lists it
    // and never calls make on it.
    DriverEntry main_only{"beta", {}, {}};
    main_only.data_exchange = false;
    r.add(std::move(main_only));
    EXPECT_THROW(r.add(DriverEntry{"alpha", {}, {}}), std::logic_error);
    // set_factory only replaces the factory of a key already added; it doesn't create an entry.
    EXPECT_THROW(r.set_factory(u"gamma", {}), std::logic_error);

    ASSERT_NE(r.find(u"alpha"), nullptr);
    EXPECT_EQ(r.find(u"Alpha"), nullptr);
    EXPECT_TRUE(r.is_data_exchange_protocol(u"alpha"));
    EXPECT_FALSE(r.is_data_exchange_protocol(u"beta"));  // known, but no device may name it
    EXPECT_EQ(r.data_exchange_protocols(), QStringList{"alpha"});
    // Clearing data_exchange takes beta off the device list only; it still counts as a main
    // connection type.
    EXPECT_EQ(r.main_connection_types(), (QStringList{"alpha", "beta"}));

    // This factory ignores its clock, which is why make can be given a null one below.
    r.set_factory(u"alpha", [](std::shared_ptr<const hmi::Clock>) -> std::shared_ptr<BaseDriver> {
        return std::make_shared<UnsupportedProtocolDriver>("replaced");
    });
    auto d = std::dynamic_pointer_cast<UnsupportedProtocolDriver>(r.find(u"alpha")->make(nullptr));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->protocol(), "replaced");
}

TEST(DriverRegistry, SchemaTakesEachSettingUnchangedOrItsDefault)
{
    // Each row gives the setting's name, the key read from the connection record and the default.
    // An empty key marks a fixed setting, and the two names may differ: timeout_s in the record
    // becomes timeout in the result.
    DriverSettingsSchema schema{{{"mode", "", Value("tcp")},
                                 {"host", "host", Value("127.0.0.1")},
                                 {"port", "port", Value(502)},
                                 {"timeout", "timeout_s", Value(2.0)}},
                                [](const Dict& device, Settings& s) {
                                    // The hook gets the whole device, not just its connection
                                    // record, so it can read the name stored beside it.
                                    s.set("named", Value(device.get(u"name", Value("?")).to_text()));
                                }};
    const Dict device{{"name", Value("Pump")},
                      {"connection", Value(Dict{{"port", Value("5020")}, {"timeout_s", Value()}, {"mode", Value("rtu")}})}};
    // A fixed setting ignores the record; values pass as stored (a text port,
    // a null time-out); derived settings come last.
    EXPECT_EQ(hmi::json_dump(Value(schema.settings_for(device)), -1),
              R"({"mode": "tcp", "host": "127.0.0.1", "port": "5020", "timeout": null, "named": "Pump"})");
    // No connection record at all: every default.
    EXPECT_EQ(hmi::json_dump(Value(schema.settings_for(Dict{})), -1),
              R"({"mode": "tcp", "host": "127.0.0.1", "port": 502, "timeout": 2.0, "named": "?"})");
}

TEST(DriverRegistry, BuiltInProtocolsAndTheirRoles)
{
    const auto r = builtin_driver_registry();
    EXPECT_EQ(r, builtin_driver_registry());  // built once
    // The two roles overlap without either containing the other: raw_tcp serves data exchange
    // only, simulator and soft_plc the main connection only.
    EXPECT_EQ(as_set(r->data_exchange_protocols()),
              (std::set<QString>{"modbus_rtu", "modbus_tcp", "raw_tcp", "ab_plc", "siemens", "mitsubishi",
                                 "ethernet_ip", "pfeiffer_asi35", "raw_serial", "ascii_tcp", "opcua"}));
    EXPECT_EQ(as_set(r->main_connection_types()),
              (std::set<QString>{"simulator", "modbus_tcp", "modbus_rtu", "opcua", "ab_plc", "siemens",
                                 "mitsubishi", "soft_plc"}));
    // Only data-exchange protocols are asked, so this set says nothing about simulator or
    // soft_plc.
    std::set<QString> initial;
    for (const QString& p : r->data_exchange_protocols())
        if (r->is_initial_read_protocol(p))
            initial.insert(p);
    EXPECT_EQ(initial, (std::set<QString>{"ab_plc", "siemens", "opcua", "mitsubishi"}));

    const std::pair<const char*, const char*> classes[] = {
        {"modbus_tcp", "ModbusDriver"},   {"modbus_rtu", "ModbusDriver"},
        {"siemens", "SiemensDriver"},     {"opcua", "OpcUaDriver"},
        {"simulator", "SimulatorDriver"}, {"soft_plc", "SoftPlcDriver"},
        {"raw_tcp", "RawTcpDriver"}, {"pfeiffer_asi35", "PfeifferASI35Driver"}, {"raw_serial", "RawSerialDriver"},
        {"ascii_tcp", "AsciiTcpDriver"}, {"ethernet_ip", "EtherNetIPDriver"},
    };
    for (const auto& [protocol, cls] : classes) {
        // The result of find is dereferenced at once, so each key in the table must be registered.
        auto d = r->find(QString::fromLatin1(protocol))->make(hmi::Clock::steady());
        ASSERT_TRUE(d) << protocol;
        EXPECT_EQ(d->class_name(), cls) << protocol;
    }
}

TEST(DriverErrorKinds, NamesAndTheKindOfAnException)
{
    const std::pair<DriverErrorKind, const char*> names[] = {
        {DriverErrorKind::None, ""},
        {DriverErrorKind::TransportLost, "transport lost"},
        {DriverErrorKind::Timeout, "timeout"},
        {DriverErrorKind::Refused, "refused"},
        {DriverErrorKind::Protocol, "protocol error"},
        {DriverErrorKind::BadAddress, "bad address"},
        {DriverErrorKind::Unsupported, "unsupported"},
        {DriverErrorKind::Other, "other"},
    };
    for (const auto& [kind, name] : names)
        EXPECT_EQ(error_kind_name(kind), QLatin1StringView(name));

    // Catching everything lets one helper take any thrown type, even a plain int.
    auto kind_of = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            // The kind is read from the exception in flight, so the call has to stay inside the
            // handler.
            return current_exception_kind();
        }
        // Reached only if nothing was thrown; None then fails the expectations below, which all
        // want another kind.
        return DriverErrorKind::None;
    };
    // A DriverFailure keeps the kind it was built with; anything else, derived from std::exception
    // or not, becomes Other.
    EXPECT_EQ(kind_of([] { throw DriverFailure(DriverErrorKind::BadAddress, "HR:1"); }), DriverErrorKind::BadAddress);
    EXPECT_EQ(kind_of([] { throw std::runtime_error("x"); }), DriverErrorKind::Other);
    EXPECT_EQ(kind_of([] { throw 42; }), DriverErrorKind::Other);
}
