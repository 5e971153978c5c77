#include "comms/builtin_drivers.h"

#include "comms/enip/ethernet_ip_driver.h"
#include "comms/ascii/ascii_tcp_driver.h"
#include "comms/ascii/raw_serial_driver.h"
#include "comms/kit/unsupported_protocol_driver.h"
#include "comms/logix/ab_driver.h"
#include "comms/melsec/mitsubishi_driver.h"
#include "comms/modbus/modbus_driver.h"
#include "comms/opcua/opcua_driver.h"
#include "comms/raw/pfeiffer_asi35_driver.h"
#include "comms/raw/raw_tcp_driver.h"
#include "comms/s7/siemens_driver.h"
#include "comms/sim/simulator.h"
#include "core/record.h"

namespace hmi::comms {

namespace {

SettingSpec spec(const char* setting, const char* key, Value value)
{
    return SettingSpec{QString::fromLatin1(setting), QString::fromLatin1(key), std::move(value)};
}

// A Data Exchange protocol whose driver is not built yet: its settings are
// declared already (the device table derives them today), its driver
// refuses to connect.
void add_pending(DriverRegistry& registry, const char* protocol, std::vector<SettingSpec> settings,
                 bool main_connection, bool initial_read,
                 std::function<void(const Dict&, Settings&)> derive = {})
{
    const QString key = QString::fromLatin1(protocol);
    DriverEntry e{key,
                  [key](std::shared_ptr<const Clock> clock) -> std::shared_ptr<BaseDriver> {
                      return std::make_shared<UnsupportedProtocolDriver>(key, std::move(clock));
                  },
                  {std::move(settings), std::move(derive)}};
    e.main_connection = main_connection;
    e.initial_read = initial_read;
    registry.add(std::move(e));
}

void register_pending_drivers(DriverRegistry& r)
{
    register_raw_tcp_driver(r);
    // Built, but kept in the place of the protocol lists it always had.
    register_melsec_drivers(r);
    register_ethernet_ip_driver(r);
    register_pfeiffer_driver(r);
    register_raw_serial_driver(r);
    register_ascii_tcp_driver(r);
}

}  // namespace

void register_builtin_drivers(DriverRegistry& registry)
{
    register_modbus_drivers(registry);
    register_s7_drivers(registry);
    register_enip_drivers(registry);
    register_opcua_drivers(registry);
    register_sim_drivers(registry);
    register_pending_drivers(registry);
}

std::shared_ptr<const DriverRegistry> builtin_driver_registry_with(const DriverFactory& make)
{
    auto r = std::make_shared<DriverRegistry>();
    register_builtin_drivers(*r);
    for (const DriverEntry& e : r->entries())
        r->set_factory(e.protocol, make);
    return r;
}

std::shared_ptr<const DriverRegistry> builtin_driver_registry()
{
    static const std::shared_ptr<const DriverRegistry> registry = [] {
        auto r = std::make_shared<DriverRegistry>();
        register_builtin_drivers(*r);
        return r;
    }();
    return registry;
}

}  // namespace hmi::comms
