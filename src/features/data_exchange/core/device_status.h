// What the Data Exchange window shows of a device's live connection: the
// mark before its name in the list, the status label with its colour, and
// the diagnostics tooltip, from the manager's answers.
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
// present: a driver exists; healthy: it is actually connected.
StatusLabel status_label(bool present, bool healthy, bool answered, const Dict& diagnostics);
StatusLabel status_label(const comms::DeviceIOManager& manager, const QString& device_id);
// The label's style sheet for a colour.
QString status_style(const QString& colour);

}  // namespace hmi::data_exchange
