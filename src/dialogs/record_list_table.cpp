/*
 * Turns records into table rows, and the user's selection or typed name into an optional that is
 * empty when there is nothing to act on.
 */
#include "dialogs/record_list_table.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/list_table_edits.h"
#include "dialogs/prompter.h"

#include <QTableWidget>

namespace hmi::widgets {

void fill_id_name_count_rows(QTableWidget* table, const List& records, QStringView id_key, QStringView count_key)
{
    table->setRowCount(int(records.size()));
    for (int i = 0; i < int(records.size()); ++i) {
        const Value& r = records[i];
        // An entry that is not a dict still gets its row, so a table row number is also the index
        // into the list.
        const Value id = r.is_dict() ? r.as_dict().get(id_key) : Value();
        table->setItem(i, 0, new QTableWidgetItem(id.is_null() ? QString::number(i + 1) : py_str(id)));
        table->setItem(i, 1, new QTableWidgetItem(str(r, u"name")));
        table->setItem(i, 2, new QTableWidgetItem(QString::number(list_of(r, count_key).size())));
    }
}

std::optional<int> single_selected_row(const QTableWidget* table)
{
    const std::vector<int> rows = selected_rows(table);
    // No row and several rows both give none, so a returned index names one record without doubt.
    if (rows.size() != 1)
        return std::nullopt;
    return rows.front();
}

std::optional<QString> ask_new_name(Prompter& prompter, QWidget* parent, const QString& title, const QString& label,
                                    const QString& default_name)
{
    const std::optional<QString> typed = prompter.get_text(parent, title, label, default_name);
    if (!typed)
        return std::nullopt;
    const QString name = py_strip(*typed);
    // Typing "  Pump " gives "Pump" and typing only spaces gives `default_name`.
    return name.isEmpty() ? default_name : name;
}

}  // namespace hmi::widgets
