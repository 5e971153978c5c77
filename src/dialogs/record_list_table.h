// The list windows of the project's records that open designers (the
// ladder routine and sequence managers): one row per record with its id, its
// name and the length of one of its lists, the single record picked, and
// the name question of a new record.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <optional>

class QTableWidget;
class QWidget;

namespace hmi::widgets {

class Prompter;

// Rows in list order: `id_key` as text (the row number from 1 for a record
// without one), `name`, and the number of entries in `count_key`.
void fill_id_name_count_rows(QTableWidget* table, const List& records, QStringView id_key, QStringView count_key);

// The row of the selected cells when they lie in exactly one row.
std::optional<int> single_selected_row(const QTableWidget* table);

// Asks for a new record's name: the typed text trimmed, `default_name` when
// nothing is left; none when cancelled.
std::optional<QString> ask_new_name(Prompter& prompter, QWidget* parent, const QString& title, const QString& label,
                                    const QString& default_name);

}  // namespace hmi::widgets
