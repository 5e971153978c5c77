// The designer's list of the project's master templates ("Master
// Templates"): one read-only row per MasterEntry of the project's `masters`
// list, edited in place (no cancel, no undo). Editing a master's widgets,
// exporting and importing bundles are the window's: the list records the
// master to edit in `result` and closes, and calls the callables it was given.
// After exec() the caller reads `changed` and `result`.
#pragma once

#include "core/value.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QTableWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

struct MasterManagerOptions {
    // Asks for a file and writes the master as a bundle (its own messages).
    std::function<void(std::optional<std::int64_t> master_id)> export_master_cb;
    // Asks for a bundle and appends the imported master to the same list.
    std::function<void()> import_master_cb;
    QString current_screen_name;
    // Whether the screen shown when the list opened names an existing master;
    // while true no assignment of a new master is offered.
    bool current_screen_has_master = true;
    // Makes the master the current screen's master.
    std::function<void(std::int64_t master_id)> assign_to_current_cb;
    // Called with the id of a deleted master, so the caller clears the
    // screens that name it (see clear_master_references): the id is given to
    // the next master added.
    std::function<void(std::int64_t master_id)> master_deleted;
};

class MasterManagerDialog : public QDialog {
    Q_OBJECT

public:
    MasterManagerDialog(List masters, widgets::Prompter& prompter, MasterManagerOptions options = {},
                        QWidget* parent = nullptr);

    bool changed = false;
    std::optional<std::int64_t> result;

    void _refresh();
    std::optional<int> _selected_row() const;
    void _add();
    void _edit();
    void _delete();
    void _export();
    void _import();

    QTableWidget* _table = nullptr;
    bool _current_screen_has_master = true;

private:
    std::optional<std::int64_t> id_of(int row) const;

    List _masters;
    widgets::Prompter& _prompter;
    MasterManagerOptions _options;
};

}  // namespace hmi
