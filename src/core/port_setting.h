// A server's TCP port as a project record stores it, and what the server
// uses when the stored setting is no port number.
//
// Missing, null, 0 and the empty text mean the server's default port; a
// whole number 1 to 65535 (also written as text, "4841") is that port.
// Anything else (-1, 70000, "abc", true, 4840.5) is refused: the server runs
// on its default port, and the caller says so in the log and wherever the
// setting is shown, with refusal_text.
//
// Pure functions; safe from any thread.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi {

struct PortSetting {
    int port = 0;     // the port to use
    QString refused;  // the refused setting as written (its repr); empty when none was refused

    bool was_refused() const { return !refused.isEmpty(); }
    // "<server>: port setting 70000 refused (a port is a whole number from 1
    // to 65535); using 4840 instead." Empty when nothing was refused.
    QString refusal_text(const QString& server) const;
};

PortSetting port_setting(const Value& setting, int default_port);

}  // namespace hmi
