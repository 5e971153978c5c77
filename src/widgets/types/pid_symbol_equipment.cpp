// The equipment and fitting symbols of the P&ID symbol: heat exchanger,
// compressor, filter, storage tank, pressure vessel, agitated vessel,
// flange and reducer.
#include "widgets/base/sheet_color.h"
#include "widgets/types/graphics_geometry.h"
#include "widgets/types/pid_symbol.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace hmi::widgets {

// The zig-zag is one polyline of seven points: both ends lie on the centre line and the five
// between them step by a sixth of the width, odd ones 0.18 of the height above the centre, even
// ones as far below. Fill and outline are already set on the painter, so neither argument is
// needed.
void PIDSymbolWidget::_draw_heat_exchanger(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(fc);
    Q_UNUSED(pen);
    p.drawRoundedRect(r, 6, 6);
    const double cy = r.center().y();
    const double seg_w = r.width() / 6;
    std::array<QPointF, 7> pts;
    pts[0] = QPointF(r.left(), cy);
    // In a rectangle 120 wide and 100 high at the origin the points are (0,50), (20,32), (40,68),
    // (60,32), (80,68), (100,32) and (120,50).
    for (int i = 1; i <= 5; ++i)
        pts[i] = QPointF(r.left() + i * seg_w, i % 2 ? cy - 0.18 * r.height() : cy + 0.18 * r.height());
    pts[6] = QPointF(r.right(), cy);
    p.drawPolyline(pts.data(), int(pts.size()));
}

// The body is a trapezoid that widens to the right: its left side runs from 0.15 to 0.85 of the
// height, its right side over the full height.
void PIDSymbolWidget::_draw_compressor(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(fc);
    Q_UNUSED(pen);
    const std::array<QPointF, 4> body{frac_point(r, 0.15, 0.15), frac_point(r, 0.85, 0.0),
                                      frac_point(r, 0.85, 1.0), frac_point(r, 0.15, 0.85)};
    p.drawPolygon(body.data(), 4);
    // The shorter side sets the spoke length, so the star stays round in a stretched frame: 100 by
    // 60 gives 10.8.
    const double rad = 0.18 * std::min(r.width(), r.height());
    const QPointF c = r.center();
    // Six spokes at 0, 60, up to 300 degrees; 360 would only draw the first one again.
    for (int deg = 0; deg < 360; deg += 60) {
        const double a = deg * std::numbers::pi / 180.0;
        p.drawLine(c, QPointF(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a)));
    }
}

// Not static like most of its siblings, because _dash_pen reads the widget's own line colour and
// width.
void PIDSymbolWidget::_draw_filter(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen) const
{
    Q_UNUSED(fc);
    Q_UNUSED(pen);
    const std::array<QPointF, 3> body{frac_point(r, 0.1, 0.1), frac_point(r, 0.9, 0.1), frac_point(r, 0.5, 0.9)};
    p.drawPolygon(body.data(), 3);
    const double mid_y = r.top() + 0.5 * r.height();
    // Changed after the body is drawn, so that the funnel keeps its solid outline.
    p.setPen(_dash_pen());
    // At half height the funnel spans 0.3 to 0.7 of the width. The line runs from 0.25 to 0.75 and
    // so sticks out a little on both sides.
    p.drawLine(QPointF(r.left() + 0.25 * r.width(), mid_y), QPointF(r.right() - 0.25 * r.width(), mid_y));
}

// Body and dome are one path, so they fill together and no line divides them.
void PIDSymbolWidget::_draw_storage_tank(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(fc);
    Q_UNUSED(pen);
    const double dome_h = 0.22 * r.height();
    QPainterPath path;
    path.moveTo(r.left(), r.top() + dome_h);
    // The ellipse is two domes high and only its upper half is used. Qt counts angles
    // counter-clockwise from the right, so 180 starts at the left end, where moveTo stands, and
    // the negative sweep goes over the top. With a height of 100 the arc leaves and meets the
    // sides at 22.
    path.arcTo(QRectF(r.left(), r.top(), r.width(), 2 * dome_h), 180, -180);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.drawPath(path);
    const double cx = r.center().x();
    // The nozzle reaches 0.08 of the height above the rectangle, so the caller has to leave room
    // there: 8 for a height of 100.
    p.drawLine(QPointF(cx, r.top()), QPointF(cx, r.top() - 0.08 * r.height()));
}

// Built like the storage tank, with a flatter cap at both ends; closeSubpath draws the left wall
// from the bottom cap back up to the top one.
void PIDSymbolWidget::_draw_pressure_vessel(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(fc);
    Q_UNUSED(pen);
    const double cap_h = 0.16 * r.height();
    QPainterPath path;
    path.moveTo(r.left(), r.top() + cap_h);
    path.arcTo(QRectF(r.left(), r.top(), r.width(), 2 * cap_h), 180, -180);
    path.lineTo(r.right(), r.bottom() - cap_h);
    // Starts at the right end of the lower ellipse, where the wall has just arrived, and sweeps
    // clockwise through the bottom to the left.
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * cap_h, r.width(), 2 * cap_h), 0, -180);
    path.closeSubpath();
    p.drawPath(path);
    const double cx = r.center().x();
    // Both nozzles lie outside the rectangle, so room is needed above and below it.
    p.drawLine(QPointF(cx, r.top()), QPointF(cx, r.top() - 0.08 * r.height()));
    p.drawLine(QPointF(cx, r.bottom()), QPointF(cx, r.bottom() + 0.08 * r.height()));
}

// With a height of 100 the motor covers 0 to 18 and the vessel 32 to 100, which leaves 14 where
// the bare shaft shows. The shaft goes on inside the vessel to about 78.
void PIDSymbolWidget::_draw_mixer(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(pen);
    const double body_top_frac = 0.32;
    const QRectF body(r.left(), r.top() + body_top_frac * r.height(), r.width(), (1 - body_top_frac) * r.height());
    const double corner = 0.12 * std::min(body.width(), body.height());
    p.drawRoundedRect(body, corner, corner);
    const double cx = r.center().x();
    const double motor_w = 0.36 * r.width();
    const double motor_h = 0.18 * r.height();
    const QRectF motor(cx - motor_w / 2, r.top(), motor_w, motor_h);
    // The motor is filled in a darker shade of the fill colour; the plain fill goes back on the
    // painter right after it.
    p.setBrush(fc.darker(120));
    p.drawRoundedRect(motor, 3, 3);
    p.setBrush(fc);
    const double shaft_top = r.top() + motor_h;
    const double shaft_bottom = body.top() + 0.68 * body.height();
    // Drawn after the vessel, whose fill would otherwise hide the part of the shaft inside it.
    p.drawLine(QPointF(cx, shaft_top), QPointF(cx, shaft_bottom));
    const double blade_w = 0.2 * r.width();
    const double blade_dy = 0.45 * blade_w;
    // The two blades cross at the shaft's end. For a width of 100 they reach 20 to either side and
    // 9 up or down.
    p.drawLine(QPointF(cx - blade_w, shaft_bottom - blade_dy), QPointF(cx + blade_w, shaft_bottom + blade_dy));
    p.drawLine(QPointF(cx - blade_w, shaft_bottom + blade_dy), QPointF(cx + blade_w, shaft_bottom - blade_dy));
}

// Made of strokes alone, so the fill plays no part. It reads the widget's line settings and
// therefore is not static.
void PIDSymbolWidget::_draw_flange(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen) const
{
    Q_UNUSED(fc);
    Q_UNUSED(pen);
    // Twice the outline's width: a stored 2 draws 4 wide, and the narrowest outline, 1, draws 2
    // wide.
    p.setPen(QPen(QBrush(color_of(line_color)), std::max(2.0, 2 * line_width_value())));
    const QPointF c = r.center();
    p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
    const double fh = 0.3 * r.height();
    // The two plates stand a fixed 4 units from the centre, whatever the symbol's size; only their
    // height scales with it.
    p.drawLine(QPointF(c.x() - 4, c.y() - fh), QPointF(c.x() - 4, c.y() + fh));
    p.drawLine(QPointF(c.x() + 4, c.y() - fh), QPointF(c.x() + 4, c.y() + fh));
}

void PIDSymbolWidget::_draw_reducer(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(fc);
    Q_UNUSED(pen);
    const double cy = r.center().y();
    // Both are half heights, measured from the centre line. For a height of 100 they are 25 and
    // 11, so the pipe narrows from 50 to 22.
    const double big = 0.5 * r.height() / 2;
    const double small = 0.22 * r.height() / 2;
    const double L = r.left();
    const double W = r.width();
    // The points run along the top edge to the right and back along the bottom edge; any other
    // order would make the outline cross itself. The taper lies between 0.4 and 0.7 of the width.
    const std::array<QPointF, 8> pts{QPointF(L, cy - big),           QPointF(L + 0.4 * W, cy - big),
                                     QPointF(L + 0.7 * W, cy - small), QPointF(r.right(), cy - small),
                                     QPointF(r.right(), cy + small),   QPointF(L + 0.7 * W, cy + small),
                                     QPointF(L + 0.4 * W, cy + big),   QPointF(L, cy + big)};
    p.drawPolygon(pts.data(), 8);
}

}  // namespace hmi::widgets
