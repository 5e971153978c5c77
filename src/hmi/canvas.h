// Canvas: the surface on which a screen is designed (Edit mode) and run
// (Run mode), laid out on a grid of equal zones under a column-header band
// and beside a row-header band.
//
// This version has the canvas's signals, its grid fields and the operations
// the main window reaches; it sizes itself to its grid and fills its
// background. Placing, selecting, drawing and undoing widgets are not part of
// it yet, so the operations leave the canvas as it is and no signal is
// emitted.
#pragma once

#include "hmi/core/grid_settings.h"

#include <QSize>
#include <QString>
#include <QWidget>

namespace hmi::widgets {
class HMIWidget;
}

namespace hmi {

// Width of the row-header band and height of the column-header band, canvas
// pixels at every zoom: the zone area starts at (ROW_HEADER_W, COL_HEADER_H).
inline constexpr int ROW_HEADER_W = 40;
inline constexpr int COL_HEADER_H = 26;

class Canvas : public QWidget {
    Q_OBJECT

public:
    explicit Canvas(QWidget* parent = nullptr);

    // Zone grid: counts, zone size at the current zoom and at zoom 1.0.
    int zone_cols = DEFAULT_COLS;
    int zone_rows = DEFAULT_ROWS;
    int zone_w = DEFAULT_ZONE_W;
    int zone_h = DEFAULT_ZONE_H;
    int _logical_zone_w = DEFAULT_ZONE_W;
    int _logical_zone_h = DEFAULT_ZONE_H;
    // Whether the zone raster is drawn (Edit mode only; never saved).
    bool show_zones = false;
    // Run-mode display scale, stored for saving and for the host.
    bool auto_display_sizing = false;
    double manual_scale = 1.0;
    // Floor of the canvas's minimum size.
    QSize min_canvas_size{600, 400};
    // Background of the screen, a colour text.
    QString background_color = QStringLiteral("#ffffff");

    void undo();
    void select_all();
    void group_widgets();
    void ungroup_widgets();
    // "left", "right", "top", "bottom", "center_h", "center_v", "space_h"
    // or "space_v".
    void align_widgets(const QString& direction);
    // Records an undo step when the layout differs from the last one.
    void save_snapshot();

    // Sizes the canvas to its grid: header bands plus the zones, at least
    // min_canvas_size.
    void _update_canvas_size();

protected:
    // Fills the background; zones and widgets are not drawn yet.
    void paintEvent(QPaintEvent* event) override;

signals:
    // The widget last selected, or null when the selection was cleared.
    void widget_selected(hmi::widgets::HMIWidget* widget);
    // The layout changed.
    void modified();
    // The zone under the pointer, or an empty text off the zones.
    void zone_hovered(const QString& label);
    void zoom_changed(double zoom);
    // A status text of the Connect Pipe tool.
    void connect_feedback(const QString& message);
};

}  // namespace hmi
