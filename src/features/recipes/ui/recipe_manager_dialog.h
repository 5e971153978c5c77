// The list of a project's recipe profiles: add, rename and delete entries,
// and open one entry's configuration or its stored recipes through factories
// the caller hands in, so the dialog knows nothing of the window. Edits the
// caller's list in place and says through changed() whether anything was
// edited.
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

class RecipeManagerDialog : public QDialog {
    Q_OBJECT
public:
    using EntryFactory = std::function<void(Dict& entry)>;
    RecipeManagerDialog(List recipes, widgets::Prompter& prompter, EntryFactory config_factory = {},
                        EntryFactory editor_factory = {}, QWidget* parent = nullptr);

    bool changed() const noexcept { return changed_; }
    QTableWidget* table() const noexcept { return table_; }

    void add();
    void remove_selected();
    void configure();
    void edit_data();

private:
    void refresh_table();
    void on_item_changed(QTableWidgetItem* item);
    std::vector<int> selected_rows() const;
    // The entry of the one selected row; none (after `message`) otherwise.
    std::optional<Dict> single_selection(const QString& title, const QString& message);

    List recipes_;
    widgets::Prompter& prompter_;
    EntryFactory config_factory_;
    EntryFactory editor_factory_;
    bool changed_ = false;
    QTableWidget* table_ = nullptr;
};

}  // namespace hmi
