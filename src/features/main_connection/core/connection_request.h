// The rules behind the main connection dialog, without widgets: which tab
// serves which driver type, which project tags a reopened dialog offers, the
// PLC Name prefix, and the connection request each tab sends.
//
// The request is a map of the driver's connect arguments (spelled as the
// driver takes them, in this order) followed by the bookkeeping keys that
// the session takes out before the driver sees it:
//   ab_plc      host, slot, imported_tags, imported_file_path, plc_name, udt_defs
//   siemens     host, rack, slot, imported_tags, imported_file_path, plc_name
//   mitsubishi  host, port, series, imported_tags, imported_file_path, plc_name
//   soft_plc    imported_tags, imported_file_path, plc_name, udt_defs
#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

namespace hmi::main_connection {

// The tabs, in their fixed order.
enum class ConnectionTab { AbPlc = 0, Siemens = 1, Mitsubishi = 2, SoftPlc = 3 };

// "ab_plc", "siemens", "mitsubishi", "soft_plc".
QString driver_type_of(ConnectionTab tab);
// The tab of a driver type; none for any other type ("simulator", "modbus_tcp" ...).
std::optional<ConnectionTab> tab_of(const QString& driver_type);

// The project tags a reopened dialog lists on the saved connection's tab, in
// their order: those the main driver serves (no Data Exchange device_id, not
// internal), without the Simulator's pattern tags (names beginning "sim:",
// any case).
List prefill_tags(const List& known_tags);

// The PLC Name prefix. With an empty name: a new list of the same records.
// Otherwise a new list of copies whose name (and non-empty udt_instance) is
// "<plc_name>:<name>"; a name that already begins with "<plc_name>:" is left
// as it is, so a reopened dialog does not send its tags prefixed twice.
// plc_address and every other key keep their values; no input record changes.
List prefixed_tags(const List& tags, const QString& plc_name);

// A saved slot, rack or port as an integer (an int, a whole float, or a text
// holding an integer); none for anything else, which leaves the field as it is.
std::optional<qint64> saved_integer(const Value& v);

// What one tab holds when the dialog is confirmed; texts as typed.
struct TabValues {
    QString host;
    qint64 slot = 0;
    qint64 rack = 0;
    qint64 port = 0;
    QString series;
    List tags;          // without the prefix
    QString file_path;
    QString plc_name;
    List new_udt_defs;  // AB PLC and Soft-PLC only
};

// The request of a tab: host, path and PLC Name trimmed, tags prefixed, new
// lists throughout.
Dict build_request(ConnectionTab tab, const TabValues& values);

}  // namespace hmi::main_connection
