// The project's OPC UA server record, { enabled, port, tags }, as the
// settings window reads it, and the tags it offers to select in one step.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>

namespace hmi::opcua_server {

inline constexpr int DEFAULT_PORT = 4840;

// The names of the project tags that belong to no Data Exchange device (no
// or an empty device_id) when the main connection is the soft PLC; else
// none. Internal and bit tags are included: only device_id decides.
QSet<QString> soft_plc_tag_names(const Dict& plc_connection, const List& tags);

}  // namespace hmi::opcua_server
