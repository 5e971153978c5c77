// This PC's serial ports as the serial port scan reads them: the serial-port
// library's listing, with the USB socket taken from sysfs where the library
// gives no location.
#pragma once

#include "features/data_exchange/core/serial_port_scan.h"

#include <vector>

namespace hmi::data_exchange {

std::vector<LocalPortInfo> system_serial_ports();
// scan_local over system_serial_ports().
List scan_this_pc();

}  // namespace hmi::data_exchange
