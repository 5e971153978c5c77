// SQL cell / row access entries: the records of the project list
// `sql_cell_access` and their column-to-tag mappings. Plain functions on the
// project's own records; no state.
#pragma once

#include "core/value.h"
#include "logic/stdlib/sql_service.h"

#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

namespace hmi::sql_cell_access {

inline constexpr char MODE_CELL[] = "cell";
inline constexpr char MODE_ROW[] = "row";

// The keys of an entry that hold tag names, in record order.
inline constexpr std::array<const char*, 8> TAG_KEYS{
    "row_id_tag",   "column_tag",   "value_tag",     "read_trigger_tag",
    "write_trigger_tag", "read_ack_tag", "write_ack_tag", "error_tag",
};

// A new entry with every key: `cell_id`, `name` (`name`, or "SQL Cell " and
// the id when `name` is empty), `enabled` true, `connection`, `table`,
// `key_column`, `column` "", `insert_if_missing` false, `mode` "cell",
// `mappings` a new empty list, then the tag keys with "".
Dict new_entry(const Value& cell_id, const QString& name = QString());

// A new mapping record: `column`, `tag`, `read`, `write`.
Dict new_mapping(const QString& column = QString(), const QString& tag = QString(),
                 bool read = true, bool write = true);

// Completes `entry` in place and returns it: every key of a new entry for its
// `cell_id` (0 when missing) that it lacks is appended with that default;
// `mappings` that is not a list becomes a new empty list; every mapping gets
// the keys of a default mapping it lacks. Present keys keep their values.
// Throws std::invalid_argument when an element of `mappings` is not a record.
Dict normalize(Dict entry);

// The label of each of TAG_KEYS in reference lists, in the same order.
inline constexpr std::array<const char*, 8> TAG_LABELS{
    "Row ID Tag",   "Column Tag",   "Value Tag",     "Read Trigger Tag",
    "Write Trigger Tag", "Read ACK Tag", "Write ACK Tag", "Error Tag",
};

// True exactly when the entry's `mode` is "row".
bool is_row_mode(const Dict& entry);

using ColumnTag = std::pair<QString, QString>;

// The complete mappings for `direction` ("read" or "write"): column and tag
// trimmed and not empty, the direction's flag true; for "write" the key
// column (trimmed, compared without case) is left out. In list order.
std::vector<ColumnTag> row_mappings(const Dict& entry, QStringView direction);

struct TagRef {
    QString label;
    QString tag;
    bool written_by_us = false;
};
// Every tag the entry uses: the tag keys in order, then each mapping's tag
// (labelled `Column "<column>" Tag`, written by us when it is read).
std::vector<TagRef> tag_refs(const Dict& entry);

// Replaces the tag name `old` (exactly) by `now` in the tag keys and the
// mappings; returns how many places changed.
int rename_tag(Dict entry, const QString& old, const QString& now);

// Fills the tag of each mapping (those without one, or all with
// `overwrite`) with the tag named prefix + column, ignoring case; returns how
// many were filled.
int match_tags(const List& mappings, const QStringList& tag_names, const QString& prefix, bool overwrite = false);

// --- statements ---------------------------------------------------------------
// Names are bracket-quoted and values always travel as parameters, so nothing
// a PLC tag holds can change what a statement does. The builders throw
// std::invalid_argument with a message ready to show.

// The one to three unquoted parts of a table or column name.
QStringList ident_parts(const Value& name);
// Each part in brackets with "]" doubled, joined by ".".
QString quote_ident(const Value& name);
// (schema, table) for the column lookup; the schema is "" for one part.
std::pair<QString, QString> split_table(const Value& name);

struct Statement {
    QString text;
    std::vector<Value> params;
    std::vector<ColumnTag> columns;  // build_row_read: the columns read, in order
};

Statement build_read(const Dict& entry, const Value& key_value, const Value& column);
Statement build_write(const Dict& entry, const Value& key_value, const Value& column, const Value& value);
Statement build_row_read(const Dict& entry, const Value& key_value);
Statement build_row_write(const Dict& entry, const Value& key_value,
                          const std::vector<std::pair<QString, Value>>& values);

// A tag value as a statement parameter.
logic::stdlib::SqlValue sql_param(const Value& value);
std::vector<logic::stdlib::SqlValue> sql_params(const std::vector<Value>& values);
// A database value as a tag value (NULL stays null).
Value tag_value_of(const logic::stdlib::SqlValue& value);

// (found, the first cell) of a read; null for a NULL cell.
std::pair<bool, Value> read_value(const logic::stdlib::SqlResult& result);
// (found, the first row's values in column order).
std::pair<bool, std::vector<Value>> read_row(const logic::stdlib::SqlResult& result);
// Whether a write counts as done: always with `insert_if_missing`, else
// when it changed a row.
bool write_succeeded(const Dict& entry, const logic::stdlib::SqlResult& result);

}  // namespace hmi::sql_cell_access
