// The valve family of the P&ID symbol: control, check and relief valves and
// the self-acting pressure regulator. Every size is a fraction of the
// symbol rectangle.
#include "widgets/types/graphics_geometry.h"
#include "widgets/types/pid_symbol.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

namespace hmi::widgets {

namespace {

// Two triangles meeting at the body's centre; returns the centre line's y
// and the half height.
std::pair<double, double> draw_bowtie(QPainter& p, const QRectF& r)
{
    // The body sits below the middle to leave room above for an actuator or a diaphragm. In a 100
    // by 100 rectangle at the origin the triangles meet at (50,62) and reach from 18 to 82 across
    // and from 46 to 78 down.
    const double cx = r.center().x();
    const double body_cy = r.top() + r.height() * 0.62;
    const double half_w = r.width() * 0.32;
    const double half_h = r.height() * 0.16;
    const std::array<QPointF, 3> left{QPointF(cx - half_w, body_cy - half_h), QPointF(cx - half_w, body_cy + half_h),
                                      QPointF(cx, body_cy)};
    const std::array<QPointF, 3> right{QPointF(cx + half_w, body_cy - half_h),
                                       QPointF(cx + half_w, body_cy + half_h), QPointF(cx, body_cy)};
    p.drawPolygon(left.data(), 3);
    p.drawPolygon(right.data(), 3);
    return {body_cy, half_h};
}

// A zig-zag up the axis from y0 to y1, bending right first.
template <int Count>
void draw_spring(QPainter& p, double cx, double y0, double y1, double a)
{
    // Count segments need Count + 1 points, the first of them on the axis.
    std::array<QPointF, Count + 1> pts;
    pts[0] = QPointF(cx, y0);
    for (int i = 1; i <= Count; ++i) {
        // Equal steps from y0 to y1. From 60 to 20 with a Count of 4 the points lie at 50, 40, 30
        // and 20, to the right, left, right and left of the axis. The last point is off the axis
        // too, on the left for an even Count and on the right for an odd one.
        const double yy = y0 - (y0 - y1) * i / Count;
        pts[i] = QPointF(i % 2 ? cx + a : cx - a, yy);
    }
    p.drawPolyline(pts.data(), int(pts.size()));
}

}  // namespace

// The drawing order matters: body, then stem, then the filled actuator, which covers whatever part
// of the stem runs beneath it.
void PIDSymbolWidget::_draw_control_valve(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(fc);
    Q_UNUSED(pen);
    const double cx = r.center().x();
    const double body_cy = draw_bowtie(p, r).first;
    const double stem_top = r.top() + r.height() * 0.1;
    p.drawLine(QPointF(cx, body_cy), QPointF(cx, stem_top));
    const QRectF act = pid_actuator_rect(r);
    p.drawEllipse(act);
    const double act_r = act.width() / 2;
    const double yc = act.center().y();
    // The bar is 0.7 of the radius to each side and so stops short of the actuator's rim.
    p.drawLine(QPointF(cx - act_r * 0.7, yc), QPointF(cx + act_r * 0.7, yc));
}

void PIDSymbolWidget::_draw_check_valve(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(pen);
    const QPointF c = r.center();
    // Taken from the shorter side so that the circle fits a stretched frame: 100 by 60 gives a
    // radius of 25.5.
    const double rad = std::min(r.width(), r.height()) / 2 * 0.85;
    p.drawEllipse(c, rad, rad);
    const std::array<QPointF, 3> tri{QPointF(c.x() - rad * 0.4, c.y() - rad * 0.45),
                                     QPointF(c.x() - rad * 0.4, c.y() + rad * 0.45), QPointF(c.x() + rad * 0.5, c.y())};
    // The arrow is filled darker than the disc to stand out from it. This brush stays on the
    // painter.
    p.setBrush(fc.darker(140));
    p.drawPolygon(tri.data(), 3);
    // The seat bar stands at the x of the arrow's tip, so the two touch.
    p.drawLine(QPointF(c.x() + rad * 0.5, c.y() - rad * 0.5), QPointF(c.x() + rad * 0.5, c.y() + rad * 0.5));
}

// With a height of 100 the base lies at 90 and the spring's top at 12. The triangle takes the
// lower 0.4 of that span, up to 58.8, the spring takes the rest, and the cap line ends at 4.
void PIDSymbolWidget::_draw_relief_valve(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(fc);
    Q_UNUSED(pen);
    const double cx = r.center().x();
    const double base_y = r.bottom() - r.height() * 0.1;
    const double top_y = r.top() + r.height() * 0.12;
    const double half_w = r.width() * 0.22;
    const double body_top = base_y - (base_y - top_y) * 0.4;
    const std::array<QPointF, 3> tri{QPointF(cx - half_w, base_y), QPointF(cx + half_w, base_y),
                                     QPointF(cx, body_top)};
    p.drawPolygon(tri.data(), 3);
    draw_spring<4>(p, cx, body_top, top_y, half_w * 0.5);
    p.drawLine(QPointF(cx, top_y), QPointF(cx, top_y - r.height() * 0.08));
}

// Needs the widget for _dash_pen, so unlike the other valves it is not static.
void PIDSymbolWidget::_draw_pressure_regulator(QPainter& p, const QRectF& r, const QColor& fc,
                                               const QPen& pen) const
{
    Q_UNUSED(fc);
    const double cx = r.center().x();
    const auto [body_cy, half_h] = draw_bowtie(p, r);
    const double diaphragm_cy = r.top() + r.height() * 0.28;
    // For a height of 100 the stem ends at 37.6, inside the diaphragm, which reaches down to 44.
    // The ellipse is drawn afterwards and its fill hides that end.
    p.drawLine(QPointF(cx, body_cy), QPointF(cx, diaphragm_cy + half_h * 0.6));
    const double dia_half_w = r.width() * 0.3;
    const double dia_half_h = r.height() * 0.16;
    const QRectF dia(cx - dia_half_w, diaphragm_cy - dia_half_h, dia_half_w * 2, dia_half_h * 2);
    p.drawEllipse(dia);
    p.drawLine(QPointF(cx - dia_half_w, diaphragm_cy), QPointF(cx + dia_half_w, diaphragm_cy));
    // Stands on the top of the diaphragm: for a height of 100 it runs from 12 up to 2.
    draw_spring<3>(p, cx, dia.top(), dia.top() - r.height() * 0.1, dia_half_w * 0.3);

    p.setPen(_dash_pen());
    const double sense_x = r.right() - r.width() * 0.06;
    // The sensing line rises beside the body and turns left to the diaphragm's edge. In a 100 by
    // 100 rectangle it goes from (94,62) to (94,28) and on to (80,28).
    const std::array<QPointF, 3> sense{QPointF(sense_x, body_cy), QPointF(sense_x, diaphragm_cy),
                                       QPointF(cx + dia_half_w, diaphragm_cy)};
    // An open polyline strokes the same two segments as an unfilled path.
    p.drawPolyline(sense.data(), 3);
    // Puts the solid outline back in place of the dashed pen, which is why this method uses its
    // pen argument.
    p.setPen(pen);
}

}  // namespace hmi::widgets
