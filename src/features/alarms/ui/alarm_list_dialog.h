// The alarm list editor of one Alarm Banner: a non-modal table over the
// banner's own `alarms` list (Tag, Condition, Message, Priority, Group), in
// which every edit lands in the list at once. There is no apply or cancel:
// the opener reads `changed()` and `column_widths()` when it finishes.
//
// Copied rows go to a clipboard shared by every editor of the process; the
// application context owns it and hands it in. GUI thread only.
#pragma once

#include "core/value.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace hmi {

namespace widgets {
class Prompter;
}

class AlarmListDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int COL_TAG = 0;
    static constexpr int COL_PRIORITY = 3;

    // `alarms` is edited in place (not copied); `clipboard` is the process's
    // shared alarm clipboard. A `column_widths` list of another length than
    // five gives the default widths.
    AlarmListDialog(List alarms, std::function<List()> tag_source, QWidget* parent, List column_widths,
                    List clipboard, widgets::Prompter& prompter);

    // Whether any row was edited, added, deleted or pasted; never reset.
    bool changed() const { return changed_; }
    // The columns' current widths, a new list of five integers.
    List column_widths() const;

    QTableWidget* table() const { return table_; }
    QPushButton* paste_button() const { return btn_paste_; }
    QComboBox* priority_combo(int row) const;

    void add_row();
    void delete_rows();
    void copy_rows();
    void paste_rows();

private:
    void refresh_table();
    QComboBox* make_priority_combo(int row);
    void on_priority_changed(int row, const QString& value);
    void on_item_changed(QTableWidgetItem* item);
    void on_cell_double_clicked(int row, int column);
    void edit_in_place(int row, int column);
    QList<int> selected_rows() const;
    void update_paste_enabled();
    Dict row_at(int row) const;

    List alarms_;
    std::function<List()> tag_source_;
    List clipboard_;
    widgets::Prompter& prompter_;
    bool changed_ = false;
    QTableWidget* table_ = nullptr;
    QPushButton* btn_paste_ = nullptr;
};

// The default column widths, in column order.
List default_alarm_column_widths();

}  // namespace hmi
