// The protocols this build drives, registered through one explicit call.
//
// Adding a protocol: its driver derives from BaseDriver and runs its poll
// cycle on _start_polling_schedule, recording failures with their kinds; its
// folder offers register_<protocol>_drivers(DriverRegistry&), which declares
// the protocol key, the factory and the settings schema once; and
// register_builtin_drivers calls it (in place of the protocol's pending
// entry below, for the Data Exchange protocols not built yet).
#pragma once

#include "comms/kit/driver_registry.h"

#include <memory>

namespace hmi::comms {

// Registers every built-in protocol: Modbus, S7, OPC UA, the simulator and the
// soft-PLC store, and the Data Exchange protocols whose drivers are not built
// yet (their connect refuses with "Protocol '<key>' is not supported yet in
// this version.").
void register_builtin_drivers(DriverRegistry& registry);

// A registry holding the built-in protocols, built once and never changed.
std::shared_ptr<const DriverRegistry> builtin_driver_registry();

// The built-in protocols with their settings, every driver built by `make`
// instead (stand-in drivers for tests).
std::shared_ptr<const DriverRegistry> builtin_driver_registry_with(const DriverFactory& make);

}  // namespace hmi::comms
