// The scan of this PC through the system's own port listing.
#include "features/data_exchange/ui/serial_port_listing.h"

#include "core/record.h"

#include <gtest/gtest.h>

namespace hmi::data_exchange {
namespace {

// Checks the scan against the raw port listing of whatever machine runs the test, so it also holds
// where no adapter is plugged in.
TEST(SerialPortListing, ThisPcGivesItsUsbAdaptersSortedByNode)
{
    const std::vector<LocalPortInfo> listing = system_serial_ports();
    const List ports = scan_this_pc();
    qsizetype usb = 0;
    // Ports without a vendor id are not counted, so the scan must leave them out.
    for (const LocalPortInfo& p : listing)
        usb += p.vendor_id ? 1 : 0;
    ASSERT_EQ(ports.size(), usb);
    for (qsizetype i = 0; i < ports.size(); ++i) {
        EXPECT_FALSE(str(ports[i], u"node").isEmpty());
        // With no other path to offer here, the node itself is recommended.
        EXPECT_EQ(str(ports[i], u"recommended"), str(ports[i], u"node"));
        EXPECT_EQ(str(ports[i], u"note"), u"");
        if (i > 0) {
            EXPECT_LE(str(ports[i - 1], u"node"), str(ports[i], u"node"));
        }
    }
}

}  // namespace
}  // namespace hmi::data_exchange
