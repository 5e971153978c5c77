// What the Logic Editor's list windows share: the one row their selection
// lies in, and the ID cell of a record.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <optional>

class QTableWidget;

namespace hmi::logic_editor {

// The row when every selected cell lies in exactly one row; none when no
// cell or cells of several rows are selected.
std::optional<int> single_selected_row(const QTableWidget* table);

// The text of the record's id, or of the 1-based row when it has none.
QString id_cell_text(const Value& record, QStringView id_field, int row);

// Fills a two-column ID/Name table from the records.
void fill_id_name_table(QTableWidget* table, const List& records, QStringView id_field);

}  // namespace hmi::logic_editor
