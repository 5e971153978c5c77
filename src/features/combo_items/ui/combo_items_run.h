// Opening the project's combo-item store when Run mode starts.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace hmi {

class ComboItems;

namespace widgets {
class Prompter;
}

// Makes the file that `db_path` names (empty for a project never saved) the
// active store. Any failure, also a path that cannot be worked out or a file
// that is not a database, is logged and shown in a "Combo Box" warning
// naming the path; no store is then active, items added in Run mode last for
// the session only, and Run mode goes on. True when a store is active.
bool open_combo_items_for_run(ComboItems& store, const std::function<QString()>& db_path,
                              widgets::Prompter& prompter, QWidget* parent);

}  // namespace hmi
