#include "features/logic_editor/ui/logic_tables.h"

#include "core/pycompat.h"
#include "core/record.h"

#include <QSet>
#include <QTableWidget>

namespace hmi::logic_editor {

std::optional<int> single_selected_row(const QTableWidget* table)
{
    QSet<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    if (rows.size() != 1)
        return std::nullopt;
    return *rows.begin();
}

QString id_cell_text(const Value& record, QStringView id_field, int row)
{
    const Value id = record.is_dict() ? record.as_dict().get(id_field) : Value();
    return id.is_null() ? QString::number(row + 1) : py_str(id);
}

void fill_id_name_table(QTableWidget* table, const List& records, QStringView id_field)
{
    table->setRowCount(int(records.size()));
    for (int i = 0; i < int(records.size()); ++i) {
        const Value& r = records.at(i);
        table->setItem(i, 0, new QTableWidgetItem(id_cell_text(r, id_field, i)));
        table->setItem(i, 1, new QTableWidgetItem(str(r, u"name")));
    }
}

}  // namespace hmi::logic_editor
