#include "comms/builtin_drivers.h"

#include "comms/enip/ethernet_ip_driver.h"
#include "comms/ascii/ascii_tcp_driver.h"
#include "comms/ascii/raw_serial_driver.h"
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

void register_data_exchange_drivers(DriverRegistry& r)
{
    register_raw_tcp_driver(r);
    // The order of the Data Exchange protocol lists.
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
    register_data_exchange_drivers(registry);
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
