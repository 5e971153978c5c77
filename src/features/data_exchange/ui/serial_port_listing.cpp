/*
 * Copies what the serial-port library reports for each port into a LocalPortInfo, then passes the
 * list to scan_local.
 */
#include "features/data_exchange/ui/serial_port_listing.h"

#include <QSerialPortInfo>

namespace hmi::data_exchange {

std::vector<LocalPortInfo> system_serial_ports()
{
    std::vector<LocalPortInfo> out;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) {
        LocalPortInfo info;
        info.port_name = p.portName();
        // Copied only when the port reports one: the getter's 0 for a missing identifier would
        // otherwise pass for a real id.
        if (p.hasVendorIdentifier())
            info.vendor_id = p.vendorIdentifier();
        if (p.hasProductIdentifier())
            info.product_id = p.productIdentifier();
        info.manufacturer = p.manufacturer();
        info.description = p.description();
        info.serial_number = p.serialNumber();
#ifdef Q_OS_LINUX
        // The library names no USB socket here; sysfs does.
        info.port_name = p.systemLocation();
        // Looked up by the bare name (ttyUSB0), not the device path (/dev/ttyUSB0) now in
        // port_name.
        info.location = sysfs_usb_location(p.portName());
#endif
        out.push_back(std::move(info));
    }
    return out;
}

List scan_this_pc()
{
    return scan_local(system_serial_ports());
}

}  // namespace hmi::data_exchange
