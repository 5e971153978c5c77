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

using SolidLayer = ShapeWidget::SolidLayer;

// Draws what `primitive` draws with the painter's pen and brush: all of it,
// or only the layer wanted (its fill, then its outline, each a layer).
template <class F>
void layered(QPainter& p, SolidLayer* layer, const F& primitive)
{
    if (!layer) {
        primitive();
        return;
    }
    if (p.brush().style() != Qt::NoBrush) {
        if (layer->seen == layer->wanted) {
            // The pen is put back before the outline test below reads it; left at NoPen, the
            // outline would be neither drawn nor counted.
            const QPen pen = p.pen();
            p.setPen(Qt::NoPen);
            primitive();
            p.setPen(pen);
        }
        // Counts the layer whether or not it was painted, so numbers run on across a solid's
        // primitives and mean the same layer in each pass.
        ++layer->seen;
    }
    if (p.pen().style() != Qt::NoPen) {
        if (layer->seen == layer->wanted) {
            const QBrush brush = p.brush();
            p.setBrush(Qt::NoBrush);
            primitive();
            p.setBrush(brush);
        }
        ++layer->seen;
    }
}

template <std::size_t N>
void polygon(QPainter& p, const std::array<QPointF, N>& pts, SolidLayer* layer)
{
    layered(p, layer, [&] { p.drawPolygon(pts.data(), int(N)); });
}

void ellipse(QPainter& p, const QRectF& r, SolidLayer* layer)
{
    layered(p, layer, [&] { p.drawEllipse(r); });
}

// A line fills nothing: only its outline is a layer.
void line(QPainter& p, const QPointF& a, const QPointF& b, SolidLayer* layer)
{
    // A brush left by an earlier primitive would make layered() count a fill that drawLine() never
    // paints, adding an empty layer.
    const QBrush brush = p.brush();
    p.setBrush(Qt::NoBrush);
    layered(p, layer, [&] { p.drawLine(a, b); });
    p.setBrush(brush);
}

// Dark edges and a light middle across the width: the body of the cylinder
// and the cone.
QLinearGradient body_gradient(const QRectF& r, const QColor& fc)
{
    // Both ends have y 0, so the shade varies with x alone; on the cone it runs straight down and
    // does not follow the slanted sides.
    QLinearGradient g(QPointF(r.left(), 0), QPointF(r.right(), 0));
    g.setColorAt(0.0, fc.darker(130));
    g.setColorAt(0.5, fc.lighter(115));
    g.setColorAt(1.0, fc.darker(130));
    return g;
}

}  // namespace

// Three faces meet at the centre point. In a 100 by 100 rectangle at the origin that is (50, 50),
// the left edge runs from (0, 28) to (0, 78) and the lowest corner is (50, 100). The faces share
// edges without overlapping, so their order shows only where outlines meet.
void ShapeWidget::_draw_cube(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen, SolidLayer* layer)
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
    polygon(p, std::array{top, right, center, left}, layer);
    p.setBrush(fc.darker(110));
    polygon(p, std::array{left, center, bc, bl}, layer);
    p.setBrush(fc.darker(140));
    polygon(p, std::array{right, br, bc, center}, layer);
}

void ShapeWidget::_draw_sphere(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen, SolidLayer* layer)
{
    const QPointF c = r.center();
    const double radius = std::min(r.width(), r.height()) / 2.0;
    // The highlight sits up and to the left. In a 120 by 80 rectangle the radius is 40, so the
    // light is 14 off centre each way and the gradient is darkest from 56 outward. The ellipse
    // still fills the whole rectangle; only the shading goes by the shorter side.
    const QPointF light(c.x() - 0.35 * radius, c.y() - 0.35 * radius);
    QRadialGradient g(light, 1.4 * radius, light);
    g.setColorAt(0.0, fc.lighter(170));
    g.setColorAt(1.0, fc.darker(130));
    p.setPen(pen);
    p.setBrush(g);
    ellipse(p, r, layer);
}

// Drawn from back to front. At a height of 100 the caps are 22 high and the body spans 11 to 89,
// lying over the upper half of the bottom cap. Bottom cap and body are drawn without a pen; with
// one, the body's rectangle would put a straight line across each end.
void ShapeWidget::_draw_cylinder(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen, SolidLayer* layer)
{
    const double cap_h = r.height() * 0.22;
    const QRectF top_rect(r.left(), r.top(), r.width(), cap_h);
    const QRectF bot_rect(r.left(), r.bottom() - cap_h, r.width(), cap_h);
    p.setPen(Qt::NoPen);
    p.setBrush(fc.darker(140));
    ellipse(p, bot_rect, layer);
    p.setBrush(body_gradient(r, fc));
    const QRectF body(r.left(), r.top() + cap_h / 2, r.width(), r.height() - cap_h);
    layered(p, layer, [&] { p.drawRect(body); });
    p.setPen(pen);
    line(p, QPointF(r.left(), r.top() + cap_h / 2), QPointF(r.left(), r.bottom() - cap_h / 2), layer);
    line(p, QPointF(r.right(), r.top() + cap_h / 2), QPointF(r.right(), r.bottom() - cap_h / 2), layer);
    p.setBrush(fc.lighter(120));
    ellipse(p, top_rect, layer);
}

void ShapeWidget::_draw_cone(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen, SolidLayer* layer)
{
    const QPointF apex = frac_point(r, 0.5, 0.0);
    const double cap_h = r.height() * 0.22;
    const QRectF base_rect(r.left(), r.bottom() - cap_h, r.width(), cap_h);
    const QPointF left_pt(r.left(), r.bottom() - cap_h / 2);
    const QPointF right_pt(r.right(), r.bottom() - cap_h / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(body_gradient(r, fc));
    // The triangle ends at the middle of the base ellipse, which is drawn after it and so lies on
    // top, the reverse of the cylinder's order.
    polygon(p, std::array{apex, right_pt, left_pt}, layer);
    p.setBrush(fc.darker(140));
    ellipse(p, base_rect, layer);
    p.setPen(pen);
    line(p, apex, left_pt, layer);
    line(p, apex, right_pt, layer);
}

void ShapeWidget::_draw_pyramid(QPainter& p, const QRectF& r, const QColor& fc, const QPen& pen, SolidLayer* layer)
{
    const QPointF apex = frac_point(r, 0.5, 0.0);
    const QPointF base_left = frac_point(r, 0.0, 0.7);
    const QPointF base_right = frac_point(r, 1.0, 0.7);
    const QPointF base_front = frac_point(r, 0.5, 1.0);
    p.setPen(pen);
    // The two faces share the edge from the apex to the front corner; the right face is drawn
    // second, so its outline lies on top there.
    p.setBrush(fc.darker(120));
    polygon(p, std::array{apex, base_left, base_front}, layer);
    p.setBrush(fc.lighter(110));
    polygon(p, std::array{apex, base_front, base_right}, layer);
}

}  // namespace hmi::widgets
