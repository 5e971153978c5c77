// The records of the Data Exchange window: the protocol list, a new device,
// a copy of a device, and the device-name prefix of imported tags.
//
// A device (one entry of the project's device_io_modules) is a plain Dict;
// these functions never keep state and never report errors. A new or copied
// device gets an id that none of the given ids holds, so two devices of one
// project never share the key their tags are owned by.
#pragma once

#include "core/value.h"

#include <QLatin1StringView>
#include <QSet>
#include <QString>

#include <array>
#include <functional>

namespace hmi::data_exchange {

// One entry of the protocol combo: the record's protocol key, the label
// shown, and whether it can be chosen.
struct ProtocolRow {
    QLatin1StringView key;
    QLatin1StringView label;
    bool enabled;
};

// In combo order: a combo index is an index into this list.
inline constexpr std::array<ProtocolRow, 12> PROTOCOLS{{
    {QLatin1StringView("modbus_rtu"), QLatin1StringView("Modbus RTU"), true},
    {QLatin1StringView("modbus_tcp"), QLatin1StringView("Modbus TCP"), true},
    {QLatin1StringView("raw_tcp"), QLatin1StringView("Raw TCP"), true},
    {QLatin1StringView("ab_plc"), QLatin1StringView("AB PLC (EtherNet/IP)"), true},
    {QLatin1StringView("siemens"), QLatin1StringView("Siemens (S7)"), true},
    {QLatin1StringView("mitsubishi"), QLatin1StringView("Mitsubishi (SLMP)"), true},
    {QLatin1StringView("ethernet_ip"), QLatin1StringView("EtherNet/IP, generic (I/O Assembly)"), true},
    {QLatin1StringView("pfeiffer_asi35"), QLatin1StringView("Pfeiffer ASI 35 (Leak Detector)"), true},
    {QLatin1StringView("raw_serial"), QLatin1StringView("Serial (RS-232 ASCII/Text)"), true},
    {QLatin1StringView("ascii_tcp"), QLatin1StringView("TCP ASCII/Text (e.g. Keyence SR-X)"), true},
    {QLatin1StringView("opcua"), QLatin1StringView("OPC-UA"), true},
    {QLatin1StringView("profinet"), QLatin1StringView("Profinet (Phase 3)"), false},
}};
// The row a record whose protocol is no row's key loads with ("Modbus TCP").
inline constexpr int UNKNOWN_PROTOCOL_ROW = 1;

// The combo row of a protocol key; UNKNOWN_PROTOCOL_ROW when no row has it.
int protocol_row(const QString& key);
// The key of a combo row; empty outside the list.
QString protocol_key(int row);

// The protocols whose tags come from an imported tag file, and which one.
enum class ImportPage { None, Logix, S7, Melsec };
ImportPage import_page_of(const QString& protocol);
inline bool is_import_protocol(const QString& protocol) { return import_page_of(protocol) != ImportPage::None; }
// The protocols that address by something other than a Modbus register:
// their byte tables grey the Register Kind column.
bool register_kind_ignored(const QString& protocol);

// The six keys that tie a byte-map field to bridge tags, in order, each with
// its empty value (a text or a map).
struct MappingKey {
    QLatin1StringView key;
    bool is_map;
};
inline constexpr std::array<MappingKey, 6> FIELD_MAPPING_KEYS{{
    {QLatin1StringView("mapped_tag"), false},
    {QLatin1StringView("assign_direction"), false},
    {QLatin1StringView("bit_mapped_tags"), true},
    {QLatin1StringView("bit_assign_direction"), true},
    {QLatin1StringView("array_mapped_tags"), true},
    {QLatin1StringView("array_assign_direction"), true},
}};

// "dev_" and 8 random lower-case hex digits, drawn again while `taken` holds
// it. `draw` (a test's) gives the 32 hex digits of each draw in place of a
// random UUID.
QString _new_device_id(const QSet<QString>& taken = {}, const std::function<QString()>& draw = {});
// A new Modbus TCP device named "New Device" with an id not in `taken_ids`.
Dict _new_module(const QSet<QString>& taken_ids = {});
// The next numbered name after `name` that `taken` does not hold
// ('SRX_01' -> 'SRX_02', 'SRX' -> 'SRX_2', '123' -> '124').
QString _next_copy_name(const QString& name, const QSet<QString>& taken);
// An independent copy of `module`: a new id (not in `taken_ids`), the next
// free name, disabled, every field's bridge-tag mappings emptied, and its
// imported tags prefixed with the new name.
Dict copy_module(const Dict& module, const QSet<QString>& taken_names, const QSet<QString>& taken_ids = {});
// New records of `tags`, each name (and non-empty udt_instance) prefixed
// with the device name and ":".
List _prefixed_tags(const List& tags, const QString& device_name);

// The device ids and the names (a missing name as an empty text) of a list.
QSet<QString> device_ids(const List& modules);
QSet<QString> device_names(const List& modules);

}  // namespace hmi::data_exchange
