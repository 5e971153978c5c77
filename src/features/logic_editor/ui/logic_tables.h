// What the Logic Editor's list windows share: the window itself (an ID/Name
// table over Add, Edit, Delete and Close), the one row their selection lies
// in, and the ID cell of a record.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <optional>

class QDialog;
class QPushButton;
class QTableWidget;

namespace hmi::logic_editor {

// The pieces of a list window that its owner connects.
struct RecordListWindow {
    QTableWidget* table = nullptr;
    QPushButton* add = nullptr;
    QPushButton* edit = nullptr;
    QPushButton* remove = nullptr;
};

// Builds the list window into `dialog`: the title, minimum size and panel
// style; the read-only two-column ID/Name table (Name stretched) with
// stretch 1; below it the add button (`add_text`), "Edit\u2026", "Delete",
// a stretch and "Close", which accepts the dialog. Add, Edit, Delete and a
// double-click are left to the owner.
RecordListWindow build_record_list_window(QDialog* dialog, const QString& title, const QString& add_text);

// The row when every selected cell lies in exactly one row; none when no
// cell or cells of several rows are selected.
std::optional<int> single_selected_row(const QTableWidget* table);

// The text of the record's id, or of the 1-based row when it has none.
QString id_cell_text(const Value& record, QStringView id_field, int row);

// Fills a two-column ID/Name table from the records.
void fill_id_name_table(QTableWidget* table, const List& records, QStringView id_field);

}  // namespace hmi::logic_editor
