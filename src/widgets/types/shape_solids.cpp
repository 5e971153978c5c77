// The shaded solids of the shape widget: flat faces in fixed shades of the
// fill colour, or gradients made from it, all placed by fractions of the
// shape's rectangle. Shades keep the fill's alpha.
#include "widgets/types/graphics_geometry.h"
#include "widgets/types/shape.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace hmi::widgets {

namespace {

template <std::size_t N>
void polygon(QPainter& p, const std::array<QPointF, N>& pts)
{
    p.drawPolygon(pts.data(), int(N));
}

// Dark edges and a light middle across the width: the body of the cylinder
// and the cone.
QLinearGradient body_gradient(const QRectF& r, const QColor& fc)
{
    QLinearGradient g(QPointF(r.left(), 0), QPointF(r.right(), 0));
    g.setColorAt(0.0, fc.darker(130));
    g.setColorAt(0.5, fc.lighter(115));
    g.setColorAt(1.0, fc.darker(130));
    return g;
}

}  // namespace

void ShapeWidget::_draw_cube(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    const QPointF top = frac_point(r, 0.5, 0.0);
    const QPointF left = frac_point(r, 0.0, 0.28);
    const QPointF right = frac_point(r, 1.0, 0.28);
    const QPointF center = frac_point(r, 0.5, 0.5);
    const QPointF bl = frac_point(r, 0.0, 0.78);
    const QPointF bc = frac_point(r, 0.5, 1.0);
    const QPointF br = frac_point(r, 1.0, 0.78);
    p.setPen(pen);
    p.setBrush(fc.lighter(130));
    polygon(p, std::array{top, right, center, left});
    p.setBrush(fc.darker(110));
    polygon(p, std::array{left, center, bc, bl});
    p.setBrush(fc.darker(140));
    polygon(p, std::array{right, br, bc, center});
}

void ShapeWidget::_draw_sphere(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    const QPointF c = r.center();
    const double radius = std::min(r.width(), r.height()) / 2.0;
    const QPointF light(c.x() - 0.35 * radius, c.y() - 0.35 * radius);
    QRadialGradient g(light, 1.4 * radius, light);
    g.setColorAt(0.0, fc.lighter(170));
    g.setColorAt(1.0, fc.darker(130));
    p.setPen(pen);
    p.setBrush(g);
    p.drawEllipse(r);
}

void ShapeWidget::_draw_cylinder(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    const double cap_h = r.height() * 0.22;
    const QRectF top_rect(r.left(), r.top(), r.width(), cap_h);
    const QRectF bot_rect(r.left(), r.bottom() - cap_h, r.width(), cap_h);
    p.setPen(Qt::NoPen);
    p.setBrush(fc.darker(140));
    p.drawEllipse(bot_rect);
    p.setBrush(body_gradient(r, fc));
    p.drawRect(QRectF(r.left(), r.top() + cap_h / 2, r.width(), r.height() - cap_h));
    p.setPen(pen);
    p.drawLine(QPointF(r.left(), r.top() + cap_h / 2), QPointF(r.left(), r.bottom() - cap_h / 2));
    p.drawLine(QPointF(r.right(), r.top() + cap_h / 2), QPointF(r.right(), r.bottom() - cap_h / 2));
    p.setBrush(fc.lighter(120));
    p.drawEllipse(top_rect);
}

void ShapeWidget::_draw_cone(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    const QPointF apex = frac_point(r, 0.5, 0.0);
    const double cap_h = r.height() * 0.22;
    const QRectF base_rect(r.left(), r.bottom() - cap_h, r.width(), cap_h);
    const QPointF left_pt(r.left(), r.bottom() - cap_h / 2);
    const QPointF right_pt(r.right(), r.bottom() - cap_h / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(body_gradient(r, fc));
    polygon(p, std::array{apex, right_pt, left_pt});
    p.setBrush(fc.darker(140));
    p.drawEllipse(base_rect);
    p.setPen(pen);
    p.drawLine(apex, left_pt);
    p.drawLine(apex, right_pt);
}

void ShapeWidget::_draw_pyramid(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen)
{
    const QPointF apex = frac_point(r, 0.5, 0.0);
    const QPointF base_left = frac_point(r, 0.0, 0.7);
    const QPointF base_right = frac_point(r, 1.0, 0.7);
    const QPointF base_front = frac_point(r, 0.5, 1.0);
    p.setPen(pen);
    p.setBrush(fc.darker(120));
    polygon(p, std::array{apex, base_left, base_front});
    p.setBrush(fc.lighter(110));
    polygon(p, std::array{apex, base_front, base_right});
}

}  // namespace hmi::widgets
