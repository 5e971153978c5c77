// The designer's list of the project's popup dialogs ("Dialogs"): one table
// row per DialogEntry, edited in place in the project's `dialogs` list (no
// cancel, no undo). After exec() the caller reads `changed` (mark the
// project unsaved, rebuild the explorer) and `design_dialog_id` (open that
// dialog for design); the dialog's result code carries nothing.
#pragma once

#include "core/value.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QTableWidget;
class QTableWidgetItem;

namespace hmi {

namespace widgets {
class Prompter;
}

struct DialogManagerHooks {
    // The tag records (each with "name") the Auto-open Tag picker offers.
    std::function<List()> tag_source;
    // The tag picker: `tags` with `current` preselected, single selection, no
    // new-tag button; the chosen name, or nullopt when cancelled. Without it
    // a double-click on the Auto-open Tag column does nothing.
    std::function<std::optional<QString>(QWidget* parent, const List& tags, const QString& current)> pick_tag;
    // Called with the id of each deleted dialog, so the caller clears the push
    // buttons that open it (see clear_dialog_references): the id is given to
    // the next dialog added.
    std::function<void(std::int64_t dialog_id)> dialog_deleted;
};

class DialogManagerDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int _COL_AUTO_TAG = 4;
    static constexpr int MIN_WIDTH = 120;
    static constexpr int MIN_HEIGHT = 80;

    DialogManagerDialog(List dialogs, widgets::Prompter& prompter, DialogManagerHooks hooks = {},
                        QWidget* parent = nullptr);

    bool changed = false;
    std::optional<std::int64_t> design_dialog_id;

    void _refresh_table();
    void _on_item_changed(QTableWidgetItem* item);
    void _on_cell_double_clicked(int row, int column);
    void _add();
    void _delete();
    void _design();
    QList<int> _selected_rows() const;

    QTableWidget* _table = nullptr;

private:
    List _dialogs;
    widgets::Prompter& _prompter;
    DialogManagerHooks _hooks;
};

// A width or height typed into the list: a whole decimal number with an
// optional sign and surrounding blanks, raised to `minimum`; nullopt for any
// other text (empty, "12.5", "abc", a number too large to hold).
std::optional<int> parse_dialog_extent(const QString& text, int minimum);

}  // namespace hmi
