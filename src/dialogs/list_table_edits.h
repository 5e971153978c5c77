// The edits a manager dialog makes to its live list of records through a
// table with one row per record: the rows picked, a combo box that writes
// its key of the row's record, a tag picked into a cell, the selected rows
// deleted after asking. Each reports whether it changed the list; marking
// the dialog changed and refreshing it stay with the caller.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QObject;
class QTableWidget;
class QWidget;

namespace hmi::widgets {

class Prompter;

// The row holds a record that may be edited.
bool is_record_row(const List& list, int row);

// The distinct rows of the table's selected cells, in ascending order.
std::vector<int> selected_rows(const QTableWidget* table);

// A combo box of `options` showing `key` of the record at `row` (the first
// option when that is no choice: the stored value stays until the user
// picks). A pick writes the text into the record and calls `changed`.
QComboBox* record_combo(QObject* context, List& list, int row, const QString& key, const QStringList& options,
                        std::function<void()> changed);

// Opens the tag picker on `offered` for the cell (row, column) that shows
// `key` of the record at `row`. A pick is written to the record and into the
// cell without signalling an item change; true when something was picked.
bool pick_tag_into_cell(Prompter& prompter, QWidget* parent, QTableWidget* table, List& list, int row, int column,
                        const QString& key, const List& offered);

// Asks `text` under `title` and, on Yes, removes `rows` (ascending) from
// `list`; true when it removed them. No rows: no question, false.
bool remove_rows_asked(Prompter& prompter, QWidget* parent, List& list, const std::vector<int>& rows,
                       const QString& title, const QString& text);

}  // namespace hmi::widgets
