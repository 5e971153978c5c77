// A scope guard for a table about to receive many cells one by one. A
// column that sizes to its contents re-measures every row on each change, so
// filling N rows costs O(N^2); inside the guard every column is Interactive
// and the table does not repaint, and when the guard ends each column gets
// its own mode back, so a column that sizes to its contents is measured once
// over the finished contents. Leaving by an exception restores the same.
#pragma once

#include <QHeaderView>

#include <vector>

class QTableWidget;

namespace hmi::widgets {

class BulkTableUpdate {
public:
    explicit BulkTableUpdate(QTableWidget* table);
    ~BulkTableUpdate();
    BulkTableUpdate(const BulkTableUpdate&) = delete;
    BulkTableUpdate& operator=(const BulkTableUpdate&) = delete;

private:
    QTableWidget* table_;  // borrowed for the scope
    std::vector<QHeaderView::ResizeMode> modes_;  // per logical column, as on entry
};

}  // namespace hmi::widgets
