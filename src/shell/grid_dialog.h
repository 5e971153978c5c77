// The Grid dialog ("Zone Grid Settings"): the project's zone grid, the
// Run-mode display scale and the panel model the grid was fitted to, with a
// fit of columns and rows to a target device resolution.
//
// Zone sizes are edited in logical pixels (zoom 1.0), the size the project
// stores, so a grid edited while the canvas is zoomed keeps its size.
#pragma once

#include "project/grid_settings.h"

#include "core/value.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

namespace hmi {

namespace widgets {
class Canvas;
}

// The panel models of the installation's model database.
struct PanelModelSource {
    // Every model as an HmiModel record (id, name, size, width, height),
    // ordered by name regardless of case. Empty: no model database in this
    // build, and the dialog offers only the custom entry.
    std::function<List()> list_models;
    // Runs the model manager modally over `parent`; empty: not available.
    std::function<void(QWidget* parent)> manage_models;
    // New Project's picker, modal over `parent`: the chosen model, or nullopt
    // when skipped; empty: New Project keeps the default grid.
    std::function<std::optional<Dict>(QWidget* parent)> choose_model;
};

struct GridDialogValues {
    int cols = 0;
    int rows = 0;
    int zone_w = 0;  // logical pixels
    int zone_h = 0;
    bool auto_display_sizing = false;
    double manual_scale = 1.0;
    QString model_name;  // empty for the custom entry
    bool show_zones = false;
};

// The fit label's text for a device of dw x dh covered by zones of zw x zh
// that the column and row boxes hold as cols x rows.
QString grid_fit_text(int cols, int rows, int zw, int zh, int dw, int dh);

class GridDialog : public QDialog {
    Q_OBJECT

public:
    GridDialog(widgets::Canvas* canvas, QWidget* parent = nullptr, const QString& current_model_name = QString(),
               PanelModelSource models = {});

    // Read after the dialog was accepted.
    GridDialogValues values() const;
    // What the Run-mode window takes of the device's display beside the
    // zones; a fit from the device size counts only the zones that fit in
    // the rest.
    void set_display_chrome(DisplayChrome chrome);

    void _reload_model_combo(const QString& prefer_name = QString());
    void _on_manage_models();
    void _on_model_selected(int index);
    void _recalc_from_device();

    List _models;
    QComboBox* _model_combo = nullptr;
    QSpinBox* _cols = nullptr;
    QSpinBox* _rows = nullptr;
    QSpinBox* _zone_w = nullptr;
    QSpinBox* _zone_h = nullptr;
    QCheckBox* _show_zones = nullptr;
    QSpinBox* _device_w = nullptr;
    QSpinBox* _device_h = nullptr;
    QLabel* _lbl_fit_result = nullptr;
    QCheckBox* _auto_size = nullptr;
    QDoubleSpinBox* _manual_scale = nullptr;

private:
    static QSpinBox* spin(int value, int minimum, int maximum, int step = 1);
    // The fit label for the device size and the counts as they stand.
    void _show_fit();

    PanelModelSource _source;
    DisplayChrome _chrome;
};

}  // namespace hmi
