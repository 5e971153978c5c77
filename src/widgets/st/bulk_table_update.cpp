/*
 * Records the column resize modes and switches the table to cheap settings on construction, then
 * undoes both on destruction, so the table must outlive the guard.
 */
#include "widgets/st/bulk_table_update.h"

#include <QTableWidget>

namespace hmi::widgets {

BulkTableUpdate::BulkTableUpdate(QTableWidget* table) : table_(table)
{
    QHeaderView* header = table_->horizontalHeader();
    const int count = header->count();
    modes_.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        modes_.push_back(header->sectionResizeMode(i));
    for (int i = 0; i < count; ++i)
        header->setSectionResizeMode(i, QHeaderView::Interactive);
    table_->setUpdatesEnabled(false);
}

BulkTableUpdate::~BulkTableUpdate()
{
    QHeaderView* header = table_->horizontalHeader();
    // Columns removed inside the scope are skipped.
    const int count = header->count();
    // Columns added inside the scope have no saved mode and keep the one they have.
    for (int i = 0; i < int(modes_.size()) && i < count; ++i)
        header->setSectionResizeMode(i, modes_[std::size_t(i)]);
    // Painting resumes last, so the restored widths appear in one repaint.
    table_->setUpdatesEnabled(true);
}

}  // namespace hmi::widgets
