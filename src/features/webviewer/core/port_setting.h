// A server's port setting as its start reads it, and the note that says so
// when the setting cannot be used.
#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

namespace hmi::webviewer {

// nullopt when `setting` can be used as it stands: a port from 1 to 65535
// (a whole number, or a text or real that reads as one), or a missing,
// null, empty or zero setting, which stands for the server's default
// without a word. Else the note for error.log and the status bar, naming
// the server, the refused setting and `used_port`, the port used instead:
//   Web Viewer port setting -1 refused (outside 1 to 65535): using port 8642
std::optional<QString> refused_port_setting(const QString& server, const Value& setting, int used_port);

}  // namespace hmi::webviewer
