// The list of a project's data logs: add, rename and delete entries, and open
// one entry's configuration or its recorded data through factories the caller
// hands in, so the dialog knows nothing of the window. Edits the caller's
// list in place and says through changed() whether anything was edited.
#pragma once

#include "core/value.h"

#include <QDialog>

#include <functional>
#include <vector>

class QTableWidget;
class QTableWidgetItem;

namespace hmi {

namespace widgets {
class Prompter;
}

class DataLoggingManagerDialog : public QDialog {
    Q_OBJECT
public:
    using EntryFactory = std::function<void(Dict& entry)>;
    DataLoggingManagerDialog(List configs, widgets::Prompter& prompter, EntryFactory config_factory = {},
                             EntryFactory viewer_factory = {}, QWidget* parent = nullptr);

    bool changed() const noexcept { return changed_; }
    QTableWidget* table() const noexcept { return table_; }

    void add();
    void remove_selected();
    void configure();
    void view_data();

private:
    void refresh_table();
    void on_item_changed(QTableWidgetItem* item);
    std::vector<int> selected_rows() const;

    List configs_;
    widgets::Prompter& prompter_;
    EntryFactory config_factory_;
    EntryFactory viewer_factory_;
    bool changed_ = false;
    QTableWidget* table_ = nullptr;
};

}  // namespace hmi
