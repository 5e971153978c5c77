// The rows of the Auto Assign Tags dialog and what it computes: one row per
// whole field, per bit of a packed-bit BOOL field and per element of an
// array field (the grain of the device's generated tags), the names that
// Auto-Fill proposes, and Apply's write-back into the field records and its
// list of bridge-tag mappings.
//
// Rows hold the device's own field records (shared Dicts): Apply changes
// them in place, so the device record sees the edits at once.
#pragma once

#include "comms/kit/device_tags.h"
#include "core/value.h"

#include <QLatin1StringView>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace hmi::data_exchange {

inline constexpr std::array<QLatin1StringView, 2> ASSIGN_DIRECTIONS{QLatin1StringView("Input"),
                                                                   QLatin1StringView("Output")};

struct AutoAssignRow {
    QString table_name;  // "Process" or "Config"
    Dict field;          // the device's own record, never a copy
    std::int64_t sub_index = 0;  // bit or element number; unused for a whole field
    comms::DeviceTagPart sub_kind = comms::DeviceTagPart::Whole;
};

// What the table holds for a row when Apply runs.
struct AutoAssignEdit {
    QString mapped_tag;  // trimmed; empty for an unmapped row
    QString assign_as;   // "Input" or "Output"
};

bool is_packed_bits(const Dict& field);
bool is_array(const Dict& field);

// Process rows, then Config rows, each field's rows together by index.
std::vector<AutoAssignRow> expand_auto_assign_rows(const Dict& module);

// "Status.Bit3", "Temp[2]", or the field's name.
QString row_field_label(const AutoAssignRow& row);
// The tag name stored for the row, "" when none.
QString row_current_mapped_tag(const AutoAssignRow& row);
// The stored override when it is "Input" or "Output", else "Output" for a
// "Write" field and "Input" for any other.
QString row_current_assign_direction(const AutoAssignRow& row);

// Auto-Fill: a proposal for every row whose mapped tag (trimmed, one per
// row) is empty, "" for the others. Proposals avoid the existing names, the
// mapped names and each other, compared exactly.
std::vector<QString> propose_bridge_names(const std::vector<AutoAssignRow>& rows,
                                          const std::vector<QString>& mapped_tags,
                                          const QSet<QString>& existing_names);

// Apply: writes every row's edit back into its field record (each bit or
// element map replaced once, so it holds exactly the table's entries) and
// returns one AutoAssignMapping (raw_tag, bridge_tag, direction, data_type)
// per mapped row, in table order.
List apply_auto_assign(const Dict& module, const std::vector<AutoAssignRow>& rows,
                       const std::vector<AutoAssignEdit>& edits);

}  // namespace hmi::data_exchange
