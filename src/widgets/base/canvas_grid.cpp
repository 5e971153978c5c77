// Canvas: the zone grid (size, zone rectangles, hit test, snap, zone names)
// and its two setters.
#include "widgets/base/canvas.h"

#include "core/pycompat.h"

#include <algorithm>
#include <cstdint>

namespace hmi::widgets {

namespace {

// Grid and canvas sizes within what a QWidget can take, whatever the grid.
int clamp_extent(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, 0, QWIDGETSIZE_MAX));
}

// round(v), halves to even, as a pixel size (kept within QWIDGETSIZE_MAX).
int round_pixels(double v)
{
    const std::optional<std::int64_t> r = round_half_even_int(v);
    return r ? clamp_extent(*r) : QWIDGETSIZE_MAX;
}

}  // namespace

QString _col_label(int n)
{
    QString label;
    while (n >= 0) {
        label.prepend(QChar(u'A' + n % 26));
        n = n / 26 - 1;
    }
    return label;
}

void Canvas::_update_canvas_size()
{
    const int w = clamp_extent(ROW_HEADER_W + std::int64_t(zone_cols) * zone_w);
    const int h = clamp_extent(COL_HEADER_H + std::int64_t(zone_rows) * zone_h);
    setMinimumSize(std::max(w, min_canvas_size.width()), std::max(h, min_canvas_size.height()));
    // Qt keeps the canvas at least at its minimum size: below the floor the
    // area beyond the grid is plain background.
    resize(w, h);
}

void Canvas::_apply_background_color()
{
    // An opaque background covers every pixel of the canvas, so Qt need not
    // paint what lies below it first (a full screen's worth of fill on
    // every full repaint). A colour text that names no colour paints white.
    const QColor bg(background_color);
    setAttribute(Qt::WA_OpaquePaintEvent, !bg.isValid() || bg.alpha() == 255);
    update();
}

QRect Canvas::_cell_rect(int column, int row) const
{
    const auto at = [](std::int64_t v) {
        return int(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
    };
    return QRect(at(ROW_HEADER_W + std::int64_t(column) * zone_w), at(COL_HEADER_H + std::int64_t(row) * zone_h),
                 zone_w, zone_h);
}

std::optional<Zone> Canvas::_zone_at(QPoint pos) const
{
    if (pos.x() < ROW_HEADER_W || pos.y() < COL_HEADER_H || zone_w <= 0 || zone_h <= 0)
        return std::nullopt;
    const int column = (pos.x() - ROW_HEADER_W) / zone_w;
    const int row = (pos.y() - COL_HEADER_H) / zone_h;
    if (column >= zone_cols || row >= zone_rows)
        return std::nullopt;
    return Zone{column, row};
}

QPoint Canvas::_snap(QPoint pos) const
{
    const auto snap = [](int c) {
        return int(round_half_even(double(c) / SNAP_STEP)) * SNAP_STEP;
    };
    return QPoint(snap(std::max(ROW_HEADER_W, pos.x())), snap(std::max(COL_HEADER_H, pos.y())));
}

QString Canvas::zone_label(int column, int row) const
{
    return _col_label(column) + QString::number(std::int64_t(row) + 1);
}

void Canvas::set_grid(int cols, int rows, int w, int h)
{
    zone_cols = std::max(1, cols);
    zone_rows = std::max(1, rows);
    zone_w = std::max(30, w);
    zone_h = std::max(20, h);
    // Derived afresh on every call, so later zoom changes start from them
    // without drift.
    _logical_zone_w = std::max(30, round_pixels(zone_w / _zoom));
    _logical_zone_h = std::max(20, round_pixels(zone_h / _zoom));
    _update_canvas_size();
    update();
}

void Canvas::apply_grid(int cols, int rows, int w, int h, bool auto_sizing, double scale)
{
    zone_cols = std::max(1, cols);
    zone_rows = std::max(1, rows);
    _logical_zone_w = std::max(30, w);
    _logical_zone_h = std::max(20, h);
    // No floor here: at zoom 0.25 a logical 30 × 20 zone is 8 × 5 pixels.
    zone_w = round_pixels(_logical_zone_w * _zoom);
    zone_h = round_pixels(_logical_zone_h * _zoom);
    auto_display_sizing = auto_sizing;
    manual_scale = scale;
    _update_canvas_size();
    update();
}

}  // namespace hmi::widgets
