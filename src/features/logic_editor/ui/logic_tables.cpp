/*
 * Supplies the shared parts of the ID/Name list windows. A window calls build_record_list_window
 * once, connects the returned table and buttons itself, and refills the table with
 * fill_id_name_table after its list changes. Rows are written in list order, so the row from
 * single_selected_row can index the same list.
 */
#include "features/logic_editor/ui/logic_tables.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "features/logic_editor/ui/logic_editor_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi::logic_editor {

RecordListWindow build_record_list_window(QDialog* dialog, const QString& title, const QString& add_text)
{
    dialog->setWindowTitle(title);
    dialog->setMinimumSize(420, 360);
    dialog->setStyleSheet(QStringLiteral("background:") + LOGIC_C_PANEL_BG + QStringLiteral("; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(dialog);
    RecordListWindow window;
    window.table = new QTableWidget(0, 2);
    window.table->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name")});
    window.table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    window.table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    window.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(window.table, 1);
    auto* buttons = new QHBoxLayout;
    window.add = new QPushButton(add_text);
    window.edit = new QPushButton(QStringLiteral("Edit\u2026"));
    window.remove = new QPushButton(QStringLiteral("Delete"));
    auto* btn_close = new QPushButton(QStringLiteral("Close"));
    buttons->addWidget(window.add);
    buttons->addWidget(window.edit);
    buttons->addWidget(window.remove);
    buttons->addStretch();
    buttons->addWidget(btn_close);
    layout->addLayout(buttons);
    // Close accepts rather than rejects, as there is nothing left to cancel: these windows edit
    // their lists in place.
    QObject::connect(btn_close, &QPushButton::clicked, dialog, &QDialog::accept);
    return window;
}

std::optional<int> single_selected_row(const QTableWidget* table)
{
    // Selection is by cell, so one row can give several indexes, which the set folds together.
    // Both cells of row 2 give {2} and return 2; cells in rows 2 and 3 give two entries and no
    // result.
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
    // The fallback is for display and is not written to the record: a record without an id in row
    // 0 shows "1".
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
