// The Data Transfer Manager: the project's data transfers, one row each,
// edited in place. Names and tags are typed (F2 or any key) or, for the three
// tag columns, picked by double-click or context menu; Delete and Backspace
// blank the selected tag cells. Direction, Trigger Mode and Enabled are
// cell widgets. Under the table a status line explains every row that
// involves a UDT instance: how many elements it moves, which have no match,
// or why it cannot work.
#pragma once

#include "core/value.h"

#include <QDialog>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;
class QTableWidgetItem;

namespace hmi {

namespace widgets {
class Prompter;
}

// What the pair service answers for (tag A, tag B): the pairs moved, the
// element paths found only in A and only in B.
struct TransferPairInfo {
    std::vector<std::pair<QString, QString>> pairs;
    QStringList only_in_a;
    QStringList only_in_b;
};

class DataTransferManagerDialog : public QDialog {
    Q_OBJECT
public:
    using TagSource = std::function<List()>;
    using PairInfo = std::function<TransferPairInfo(const QString& tag_a, const QString& tag_b)>;

    static constexpr int COL_NAME = 1;
    static constexpr int COL_TAG_A = 2;
    static constexpr int COL_DIRECTION = 3;
    static constexpr int COL_TAG_B = 4;
    static constexpr int COL_TRIGGER_MODE = 5;
    static constexpr int COL_TRIGGER_TAG = 6;
    static constexpr int COL_ENABLED = 7;

    DataTransferManagerDialog(List transfers, widgets::Prompter& prompter, TagSource tag_source = {},
                              QWidget* parent = nullptr, TagSource structure_source = {}, PairInfo pair_info = {});

    bool changed() const noexcept { return changed_; }
    QTableWidget* table() const noexcept { return table_; }
    QLabel* pair_status() const noexcept { return lbl_pairs_; }

    void add();
    void remove_selected();
    void clear_selected_tag_cells();
    void browse(int row, int column);
    void show_table_context_menu(const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh_table();
    void update_pair_status();
    void on_item_changed(QTableWidgetItem* item);
    QComboBox* make_combo(int row, const QString& key, const QStringList& options);
    QWidget* make_enabled_checkbox(int row);
    std::vector<int> selected_rows() const;
    bool valid_row(int row) const;

    List transfers_;
    widgets::Prompter& prompter_;
    TagSource tag_source_;
    TagSource structure_source_;
    PairInfo pair_info_;
    bool changed_ = false;
    QTableWidget* table_ = nullptr;
    QLabel* lbl_pairs_ = nullptr;
};

// The status line of the rows that involve a UDT instance (see above), one
// line per row, joined by line feeds; empty when no row has one.
QString transfer_pair_status(const List& transfers, const QSet<QString>& udt_instances,
                             const DataTransferManagerDialog::PairInfo& pair_info);

}  // namespace hmi
