// DeviceIOManager: owner of the Data Exchange devices' drivers, their
// subscriptions, reconnects and status.
//
// This version holds no devices yet: the manager is created empty with the
// main window and starts nothing; connecting, polling and reconnecting
// devices come with the Data Exchange manager itself.
#pragma once

namespace hmi::comms {

class DeviceIOManager {
public:
    DeviceIOManager() = default;
    DeviceIOManager(const DeviceIOManager&) = delete;
    DeviceIOManager& operator=(const DeviceIOManager&) = delete;
};

}  // namespace hmi::comms
