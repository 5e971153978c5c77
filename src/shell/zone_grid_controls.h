// ZoneGridControls: the project's one zone grid as the designer edits it:
// the toolbar's column and row boxes, View > Show Grid Zones, View >
// Configure Grid... and the status bar's grid label.
//
// The editors hand the canvas logical zone sizes (apply_grid): going through
// the zoomed pixel sizes would round the grid a little differently at every
// edit made below zoom 1.0. Every grid change but showing the zones is an
// edit of the project ("screen_grid"), and marks it unsaved so that the
// designer's autosave on close keeps it.
//
// The window owns one and hands it its views once they exist; before that
// every call does nothing. Everything runs on the GUI thread.
#pragma once

#include "shell/grid_dialog.h"

#include <functional>

class QAction;
class QLabel;
class QSpinBox;
class QWidget;

namespace hmi {

class ProjectDocument;
struct ZoneGrid;
namespace widgets {
class Canvas;
class Prompter;
}  // namespace widgets

class ZoneGridControls {
public:
    struct Views {
        widgets::Canvas* canvas = nullptr;
        QSpinBox* cols = nullptr;
        QSpinBox* rows = nullptr;
        QLabel* label = nullptr;
        // View > Show Grid Zones; its toggled handler shows or hides the zones.
        QAction* show_zones = nullptr;
        // The Configure Grid dialog's parent.
        QWidget* dialog_parent = nullptr;
    };
    struct Hooks {
        // The open project's document.
        std::function<ProjectDocument&()> document;
        std::function<void()> mark_unsaved;
        std::function<widgets::Prompter&()> prompter;
        // The panel models the Configure Grid dialog offers.
        std::function<const PanelModelSource&()> panel_models;
    };

    ZoneGridControls() = default;
    ZoneGridControls(const ZoneGridControls&) = delete;
    ZoneGridControls& operator=(const ZoneGridControls&) = delete;

    // Shows the canvas's grid in the boxes and the label.
    void attach(Views views, Hooks hooks);

    // The toolbar's boxes: a new column or row count.
    void set_columns(int cols);
    void set_rows(int rows);
    // Show Grid Zones: a visual aid of the session, not saved and no change
    // of the project.
    void show_zones(bool shown);
    // Configure Grid...: the dialog, and on OK its grid, model and zone
    // visibility.
    void configure();
    // A grid chosen elsewhere (a panel model's) becomes the project's.
    void adopt(const ZoneGrid& grid);

    // The project's "screen_grid" from the canvas (its model name kept).
    void store_from_canvas();
    // The boxes and the label show the canvas's grid; the boxes' change
    // handlers do not run.
    void show_canvas_grid();
    void update_label();

private:
    // The canvas's zones in `cols` by `rows`, their logical sizes kept.
    void set_counts(int cols, int rows);

    Views _views;
    Hooks _hooks;
};

}  // namespace hmi
