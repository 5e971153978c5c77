// Project tags of a Data Exchange device, made from its byte maps or from its
// imported tag list, and the naming rules other features share with them.
//
// Generated tags are named <device prefix>.<field name>, with ".Bit<n>" for
// each bit of a packed BOOL field and "[<i>]" for each element of an array
// field. Each call replaces every tag of the device (tags whose device_id is
// the device's), joined by name, and returns the project's complete new tag
// list with the device's tags at the end, plus the names it no longer holds.
// Both functions are pure: neither argument is changed.
#pragma once

#include "core/value.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace hmi::comms {

// The Modbus register kinds a byte-map field can name, in the order offered.
inline constexpr std::array<QLatin1StringView, 4> MODBUS_REGISTER_KINDS{
    QLatin1StringView("Coil"),
    QLatin1StringView("Discrete Input"),
    QLatin1StringView("Holding Register"),
    QLatin1StringView("Input Register"),
};

// A refusal of tag generation; what() is ready to show to the user as it stands.
class TagGenerationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record that lacks a key the generation cannot do without (device_id, a
// tag's name). Not a refusal: it means the caller passed a broken record.
class MissingKeyError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

struct TagGenerationResult {
    List tags;           // the project's complete new tag list
    QStringList removed; // names of the device's tags that the new list no longer holds
};

// An identifier part from a device or field name: trimmed, every run of
// characters other than ASCII letters, digits and "_" made one "_", leading
// and trailing "_" dropped; "Device" when nothing is left.
QString sanitize_device_prefix(const QString& name);
// The same without the fallback: empty when nothing is left.
QString identifier_runs(const QString& name);
// Why a device named `name` cannot have that name, or nullopt when it can:
// its tags form the group sanitize_device_prefix(name), and a group no tag
// may name (a keyword of Structured Text in any letter case, CASE) would make
// tags no routine can use. "would name its tags CASE.*: CASE is a reserved
// word of Structured Text". A prefix of a digit first (2nd_RIO) is kept: the
// logic made for such a device binds its tags to local names.
std::optional<QString> device_name_problem(const QString& name);
// The register kind of a field saved before fields had one: "Coil" for
// "BOOL", else "Holding Register".
QString default_register_kind(const QString& data_type);
// The Modbus address of one register or coil: "HR:40011" for offset 10 of a
// Holding Register. An unknown kind counts as Holding Register.
QString _modbus_address(std::int64_t offset, const QString& register_kind);

// Which device tag of a byte-map field a name is made for.
enum class DeviceTagPart { Whole, Bit, Element };

// The prefix of a device's tags: the sanitised name, or the device_id when
// the record has no name key.
QString device_tag_prefix(const Dict& module);
// The field part of a device tag: the sanitised name, or for a nameless field
// the table kind ("PB" or "CB") followed by its offset.
QString device_field_slug(const Dict& field, const QString& kind);
// <prefix>.<slug>, then ".Bit<index>" for a bit or "[<index>]" for an element.
// Tag generation, Auto Assign and the bridge-mapping collector all name a
// field's device tag through this, so the three always agree.
QString device_tag_name(const QString& prefix, const QString& field_slug, DeviceTagPart part,
                        std::int64_t index = 0);

// The bridge-tag mappings of every device, in device order, process_bytes
// (kind "PB") before config_bytes ("CB"): records of raw_tag, bridge_tag,
// direction ("Read" or "Write", or the field's own direction when no override
// is stored), data_type and device_name. Missing keys take defaults.
List collect_all_mappings(const List& modules);

// Tags from the device's process_bytes and config_bytes. Throws
// TagGenerationError (Mitsubishi devices, name conflicts, an offset or length
// that is not an integer) and MissingKeyError.
TagGenerationResult generate_tags_for_module(const Dict& module, const List& existing_tags);
// Tags from the device's imported_tags, taken over with the device's id.
// Throws MissingKeyError only.
TagGenerationResult apply_imported_tags_for_module(const Dict& module, const List& existing_tags);

}  // namespace hmi::comms
