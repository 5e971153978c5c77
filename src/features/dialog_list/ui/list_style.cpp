/*
 * Reduces a table's selected cells to sorted row numbers, so two selected cells in row 2 give a
 * single 2.
 */
#include "features/dialog_list/ui/list_style.h"

#include <QTableWidget>

#include <algorithm>

namespace hmi {

QList<int> selected_table_rows(const QTableWidget* table)
{
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace hmi
