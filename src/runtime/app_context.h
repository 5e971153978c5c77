// AppContext: the few things the application keeps for the whole process,
// with one owner.
//
// Everything else belongs to a project session. What stays process-wide is
// what the file formats and Qt make so:
//
//   - the colour picker's custom colours, which Qt keeps once per process;
//   - the combo item store's one active database (the open project's);
//   - the connection of the panel-model database that the Grid dialog and
//     New read the operator-panel models from.
//
// Each executable has one context (its main window owns it unless it is
// given one) and hands it to what uses these; a test builds its own. Nothing
// here reaches a global. GUI thread only.
#pragma once

#include "core/value.h"

#include <QString>

#include <functional>
#include <optional>

namespace hmi {

class AppContext {
public:
    // Reads and replaces the colour picker's custom colours ("#rrggbb"
    // texts). The shell installs them (Qt's colour dialog lives above this
    // library); until then there are none and loading does nothing.
    struct CustomColorsIo {
        std::function<List()> read;
        std::function<void(const List&)> load;
    };
    void set_custom_colors_io(CustomColorsIo io) { custom_colors_ = std::move(io); }
    // A new list of the current custom colours.
    List custom_colors() const { return custom_colors_.read ? custom_colors_.read() : List(); }
    void load_custom_colors(const List& colors) const
    {
        if (custom_colors_.load)
            custom_colors_.load(colors);
    }

    // The combo item store's active database: the store file of the open
    // project, or none. (The store itself is not part of this version.)
    const std::optional<QString>& combo_items_database() const noexcept { return combo_items_database_; }
    void set_combo_items_database(std::optional<QString> path) { combo_items_database_ = std::move(path); }

    // The panel-model database's file, or none when this build has none.
    // (The model database itself is not part of this version.)
    const std::optional<QString>& panel_models_database() const noexcept { return panel_models_database_; }
    void set_panel_models_database(std::optional<QString> path) { panel_models_database_ = std::move(path); }

private:
    CustomColorsIo custom_colors_;
    std::optional<QString> combo_items_database_;
    std::optional<QString> panel_models_database_;
};

}  // namespace hmi
