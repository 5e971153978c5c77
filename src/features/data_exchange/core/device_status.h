// What the Data Exchange window shows of a device's live connection: the
// mark before its name in the list, the status label with its colour, and
// the diagnostics tooltip, from the manager's answers; and what the window's
// Connect reads once to learn whether the device answers at all.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi::comms {
class DeviceIOManager;
}

namespace hmi::data_exchange {

// "●" connected and answered, "◐" link open without a reply yet, "○" otherwise.
QString status_mark(bool healthy, bool answered);
QString status_mark(const comms::DeviceIOManager& manager, const QString& device_id);

struct StatusLabel {
    QString text;
    QString colour;   // "#2f9e44" ...
    QString button;   // "Connect" or "Disconnect"
    QString tooltip;  // the diagnostics, one item per line
};
// present: a driver exists; healthy: it is actually connected; answered:
// the device has replied since. A link that is open to a device that maps
// nothing (nothing_mapped) has nothing to be asked, and says so.
StatusLabel status_label(bool present, bool healthy, bool answered, const Dict& diagnostics,
                         bool nothing_mapped = false);
// From the manager; `replied` adds a reply the manager did not see (the
// window's own read after its Connect).
StatusLabel status_label(const comms::DeviceIOManager& manager, const QString& device_id, bool replied = false,
                         bool nothing_mapped = false);
// The label's style sheet for a colour.
QString status_style(const QString& colour);

// Whether the device record maps anything to read: byte-map fields, or the
// imported tags of a protocol whose tags come from a file.
bool maps_fields(const Dict& module);
// The distinct addresses of the tags the record's fields or imported tags
// would make, in their order; none when it maps nothing or its fields cannot
// be made into tags (the tag generation says why).
QStringList mapped_addresses(const Dict& module);

}  // namespace hmi::data_exchange
