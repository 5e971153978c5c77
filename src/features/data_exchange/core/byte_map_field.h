// One field of a Data Exchange device's byte map (process_bytes or
// config_bytes): the row a table shows for a record, and the record a row
// gives back. The table widget holds the texts and the mapping values; the
// rules for defaults, text forms and parsing are here.
#pragma once

#include "core/value.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace hmi::data_exchange {

// The column headers of a byte table, in order.
inline constexpr std::array<QLatin1StringView, 7> BYTE_COLS{
    QLatin1StringView("Name"),      QLatin1StringView("Offset"),       QLatin1StringView("Length"),
    QLatin1StringView("Data Type"), QLatin1StringView("Register Kind"), QLatin1StringView("Direction"),
    QLatin1StringView("Description"),
};
inline constexpr std::array<QLatin1StringView, 3> DIRECTIONS{
    QLatin1StringView("Read"), QLatin1StringView("Write"), QLatin1StringView("Read/Write")};

// The item lists of the three combo columns.
const QStringList& data_type_items();
const QStringList& register_kind_items();
const QStringList& direction_items();

// What a row shows and carries: the seven cell texts and the six mapping
// values (each map a copy of its own).
struct ByteRow {
    QString name;
    QString offset;
    QString length;
    QString data_type;
    QString register_kind;
    QString direction;
    QString description;
    Value mapped_tag;        // a text as stored ("" when missing)
    Value assign_direction;  // likewise
    Dict bit_mapped_tags;
    Dict array_mapped_tags;
    Dict bit_assign_direction;
    Dict array_assign_direction;
};

// The row of a record (an empty or missing record: the default row: INT,
// Holding Register, Read, offset 0, length 1).
ByteRow row_from_field(const Dict& field);
// The record of a row, its thirteen keys in order; none for a blank name.
// Offset stores an integer when its trimmed text reads as one, else the text;
// Length an integer of at least 1 (1 when it is no integer).
std::optional<Dict> field_from_row(const ByteRow& row);

}  // namespace hmi::data_exchange
