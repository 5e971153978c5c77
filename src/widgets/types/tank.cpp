/*
 * Draws a vessel whose liquid trails the tag's value. Incoming numbers are held within the tag's
 * range in _value, which the text shows; _display_value is the eased copy that sets the liquid's
 * height. In Run mode a new value starts the ticks, and each tick closes part of the gap until
 * both agree and the ticks stop. Painting turns _display_value into a share of the body and clips
 * the liquid to the stored shape's outline.
 */
#include "widgets/types/tank.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "project/equipment_widget_records.h"
#include "widgets/types/display_common.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

TankWidget::TankWidget(QWidget* parent) : HMIWidget(parent), AnimClient(TICK)
{
    widget_label = QStringLiteral("Tank");
    resize(120, 160);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict TankWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("units"), stored_copy(units));
    d.set(QStringLiteral("decimals"), stored_copy(decimals));
    d.set(QStringLiteral("fill_color"), stored_copy(fill_color));
    d.set(QStringLiteral("tank_shape"), stored_copy(tank_shape));
    return d;
}

void TankWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = tank_keys();
    units = read_key(d, t, u"units");
    decimals = read_key(d, t, u"decimals");
    fill_color = read_key(d, t, u"fill_color");
    tank_shape = read_key(d, t, u"tank_shape");
}

// With a range of 0 to 100, 130 is held as 100 and -5 as 0. Input that yields no number leaves
// both the value and the level as they were.
void TankWidget::set_value(const Value& value)
{
    const std::optional<double> v = display_number(value);
    if (!v)
        return;
    // max(min, min(max, v)) in this order: NaN lands on tag_max, and a range
    // that is upside down holds every value at tag_min.
    const double lo = tag_min_value();
    const double hi = tag_max_value();
    const double held = *v < hi ? *v : hi;
    _value = held > lo ? held : lo;
    if (edit_mode())
        _display_value = _value;
    else
        anim_follow(true);
    update();
}

// Entering Edit mode ends a slide halfway by setting the level to the value. Leaving it starts no
// ticks; the next value does.
void TankWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    if (on) {
        anim_follow(false);
        _display_value = _value;
        update();
    }
}

// Each tick leaves four fifths of the gap, so from 0 towards 100 the level goes 20, 36, 48.8. That
// alone would never arrive, so a gap under 0.05, in the tag's own units, is closed in one go and
// the ticks end.
void TankWidget::_on_tick()
{
    const double diff = _value - _display_value;
    if (std::abs(diff) < 0.05) {
        _display_value = _value;
        anim_follow(false);
    } else {
        _display_value += diff * 0.2;
    }
    update();
}

QRectF TankWidget::body_rect() const
{
    const double label_h = label_height();
    return {8, label_h, width() - 16.0, height() - label_h - 8};
}

// With a range of 20 to 120, a level of 45 gives 0.25. The 1e-09 floor keeps an empty or reversed
// range from dividing by zero or a negative width, and the clamp covers a level outside the range,
// such as the initial 0 here.
double TankWidget::fill_ratio() const
{
    const double lo = tag_min_value();
    const double ratio = (_display_value - lo) / std::max(tag_max_value() - lo, 1e-09);
    return std::max(0.0, std::min(1.0, ratio));
}

QString TankWidget::value_text() const
{
    // More digits than a double holds add nothing but length.
    const std::int64_t n = py_int(decimals).value_or(1);
    return format_fixed(_value, int(std::clamp<std::int64_t>(n, 0, 17))) + text_of(units);
}

// A shape name that matches no branch gives the plain rectangle. Painting uses the same path as
// clip and as outline, so the liquid follows the form drawn here.
QPainterPath TankWidget::_outline_path(const QRectF& body) const
{
    QPainterPath path;
    const QString& shape = text_of(tank_shape);
    const double W = body.width();
    const double H = body.height();
    if (shape == u"Cylinder") {
        path.addRoundedRect(body, W / 2.0, std::min(W * 0.18, H * 0.15));
    } else if (shape == u"Dome Top") {
        // The arc's box is twice the dome's height because only its upper half is drawn: a body
        // 100 high gets a 22 high dome from a 44 high ellipse. The arc starts at the left, where
        // moveTo put the pen, and runs clockwise over the top.
        const double dome_h = H * 0.22;
        path.moveTo(body.left(), body.top() + dome_h);
        path.arcTo(QRectF(body.left(), body.top(), W, 2 * dome_h), 180, -180);
        path.lineTo(body.right(), body.bottom());
        path.lineTo(body.left(), body.bottom());
        path.closeSubpath();
    } else if (shape == u"Conical Bottom") {
        const double cyl_bottom = body.bottom() - H * 0.32;
        path.moveTo(body.topLeft());
        path.lineTo(body.topRight());
        path.lineTo(body.right(), cyl_bottom);
        path.lineTo(body.center().x(), body.bottom());
        path.lineTo(body.left(), cyl_bottom);
        path.closeSubpath();
    } else if (shape == u"Horizontal Cylinder") {
        path.addRoundedRect(body, H / 2.0, H / 2.0);
    } else {
        path.addRect(body);
    }
    return path;
}

void TankWidget::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    _apply_rotation(p);
    const QRectF body = body_rect();
    const double fill_h = body.height() * fill_ratio();
    const QColor fc = color_of(fill_color);
    QLinearGradient g(QPointF(body.left(), 0), QPointF(body.right(), 0));
    g.setColorAt(0.0, fc.darker(115));
    g.setColorAt(0.5, fc.lighter(115));
    g.setColorAt(1.0, fc.darker(115));

    // The value text goes on in two colours, so that a surface crossing it
    // leaves both parts readable: dark first, on the empty vessel; the liquid
    // then covers it where it stands, and the same text goes over the liquid
    // in white, clipped to it.
    const QString text = value_text();
    p.setFont(_make_font(std::max(8, font_size()), true));
    p.setPen(QColor(0x1e, 0x2d, 0x4a));
    p.drawText(body, Qt::AlignCenter, text);
    const QPainterPath outline = _outline_path(body);
    p.setClipPath(outline);
    if (fill_h > 0) {
        const QRectF liquid(body.left(), body.bottom() - fill_h, body.width(), fill_h);
        p.fillRect(liquid, g);
        // Intersecting keeps the outline's clip in force; replacing it would let white text show
        // outside a curved or conical wall.
        p.setClipRect(liquid, Qt::IntersectClip);
        p.setPen(QColor(0xff, 0xff, 0xff));
        p.drawText(body, Qt::AlignCenter, text);
    }
    // Clipping ends before the outline is stroked, or the outer half of its 2 pixel pen would be
    // cut off.
    p.setClipping(false);
    p.setPen(QPen(QColor(0x55, 0x77, 0xaa), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);

    p.setFont(_make_font());
    p.setPen(color_of(text_color));
    draw_caption(p, QRectF(0, 0, width(), label_height()), Qt::AlignCenter, widget_label);
}

}  // namespace hmi::widgets
