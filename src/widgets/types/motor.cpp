/*
 * Reduces a tag value to a whole-number state and draws a motor from it in one of two shapes. The
 * state picks the colour and, on the disc, the text; together with edit mode it also decides
 * whether the animation clock runs. set_value and set_edit_mode both end up in _sync_timer, the
 * clock's ticks advance _anim_angle, and the paint methods read the state and the angle without
 * changing them. Sizes are worked out afresh from the widget's box at each paint.
 */
#include "widgets/types/motor.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "project/equipment_widget_records.h"
#include "widgets/types/display_common.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace hmi::widgets {

QString motor_state_text(std::int64_t state)
{
    switch (state) {
    case 1:
        return QStringLiteral("Running");
    case 2:
        return QStringLiteral("Fault");
    default:
        return QStringLiteral("Stopped");
    }
}

// Tries the value as a number first: 1.9 gives 1, -0.5 gives 0, and 7 is kept as 7, which the text
// and colour then treat as stopped. A number that float_to_int cannot convert gives 0. What is
// left goes by the on-rule and can give just 0 or 1, so a fault needs a numeric value.
std::int64_t motor_state_of(const Value& value)
{
    // Infinities name no state either; NaN is handled here rather than by
    // its truth, which would show a motor with no reading as running.
    if (const std::optional<double> d = display_number(value); d && !std::isnan(*d))
        return float_to_int(*d).value_or(0);
    if (value.is_float())
        return 0;
    return is_on(value) ? 1 : 0;
}

MotorWidget::MotorWidget(QWidget* parent) : HMIWidget(parent), AnimClient(TICK)
{
    widget_label = QStringLiteral("Motor");
    resize(100, 110);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict MotorWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("motor_shape"), stored_copy(motor_shape));
    d.set(QStringLiteral("color_stopped"), stored_copy(color_stopped));
    d.set(QStringLiteral("color_running"), stored_copy(color_running));
    d.set(QStringLiteral("color_fault"), stored_copy(color_fault));
    return d;
}

void MotorWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = motor_keys();
    motor_shape = read_key(d, t, u"motor_shape");
    color_stopped = read_key(d, t, u"color_stopped");
    color_running = read_key(d, t, u"color_running");
    color_fault = read_key(d, t, u"color_fault");
}

void MotorWidget::set_value(const Value& value)
{
    _state = motor_state_of(value);
    _sync_timer();
    update();
}

void MotorWidget::set_edit_mode(bool on)
{
    // The base class goes first because _sync_timer reads edit_mode() to decide whether the clock
    // may run.
    HMIWidget::set_edit_mode(on);
    _sync_timer();
}

void MotorWidget::_on_tick()
{
    // Wraps at a full turn, 348 + 12 giving 0, so the angle stays below 360 however long the motor
    // runs. A turn takes 30 ticks, or 1.2 s at 40 ms. Stopping leaves the angle alone, so the
    // spokes halt where they are and go on from there.
    _anim_angle = std::fmod(_anim_angle + 12.0, 360.0);
    update();
}

QColor MotorWidget::_state_color() const
{
    // Falls back to stopped for the same states as motor_state_text; the two must agree, or the
    // disc's colour would contradict its text.
    switch (_state) {
    case 1:
        return color_of(color_running);
    case 2:
        return color_of(color_fault);
    default:
        return color_of(color_stopped);
    }
}

void MotorWidget::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    _apply_rotation(p);
    if (text_of(motor_shape) == u"Pump Skid")
        _paint_pump_skid(p);
    else
        _paint_circular(p);
}

namespace {

// Zero degrees points right, and as y grows downward on screen, rising angles turn clockwise.
QPointF polar(QPointF c, double radius, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return {c.x() + radius * std::cos(a), c.y() + radius * std::sin(a)};
}

}  // namespace

void MotorWidget::_paint_circular(QPainter& p) const
{
    const double w = width();
    const double h = height();
    const double label_h = label_height();
    // At 100 × 110 with a 20 px label band this is min(84, 80) = 80, centred at (50, 45), so the
    // disc ends 5 px above the band.
    const double diameter = std::min(w - 16, h - label_h - 10);
    if (diameter <= 0)
        return;  // too small for a disc: only the label band would fit
    const QPointF c(w / 2.0, (h - label_h) / 2.0);
    const double r = diameter / 2.0;
    const QColor color = _state_color();

    QRadialGradient g(c - QPointF(0.3 * r, 0.3 * r), 1.3 * r);
    g.setColorAt(0, color.lighter(140));
    g.setColorAt(1, color.darker(130));
    p.setPen(QPen(color.darker(180), 2));
    p.setBrush(g);
    p.drawEllipse(QRectF(c.x() - r, c.y() - r, diameter, diameter));

    p.setPen(QPen(QColor(0xff, 0xff, 0xff), 2));
    for (const double a : {0.0, 120.0, 240.0})
        p.drawLine(c, polar(c, 0.6 * r, _anim_angle + a));

    // The state text keeps the white pen of the spokes and is drawn after them, since they reach
    // 0.6 r and its box starts at 0.35 r. At font size 10 its size is 8.5, which rounds half to
    // even to 8.
    p.setFont(_make_font(std::max(7, int(round_half_even(0.85 * font_size())))));
    p.drawText(QRectF(c.x() - r, c.y() + 0.35 * r, diameter, 0.5 * r), Qt::AlignCenter, motor_state_text(_state));

    p.setFont(_make_font());
    p.setPen(color_of(text_color));
    draw_caption(p, QRectF(0, h - label_h, w, label_h), Qt::AlignCenter, widget_label);
}

void MotorWidget::_paint_pump_skid(QPainter& p) const
{
    const double w = width();
    const double body_h = height() - label_height();
    if (body_h <= 0)
        return;
    const double cy = 0.52 * body_h;
    const double motor_w = 0.44 * w;
    const double motor_h = 0.55 * body_h;
    const QRectF motor(0.06 * w, cy - motor_h / 2.0, motor_w, motor_h);
    const double fan_r = 0.42 * motor_h;
    // The fan is centred on the motor's left edge and drawn before the body, which then hides its
    // right half.
    const QPointF fan(motor.left(), cy);
    const QColor color = _state_color();

    p.setPen(QPen(QColor(0x2a, 0x2f, 0x36), 1.5));
    p.setBrush(QColor(0x3a, 0x40, 0x48));
    p.drawEllipse(fan, fan_r, fan_r);
    p.setPen(QPen(QColor(0x9a, 0xa4, 0xb0), 1.3));
    for (const double a : {0.0, 90.0, 180.0, 270.0})
        p.drawLine(fan, polar(fan, 0.75 * fan_r, _anim_angle + a));

    p.setPen(QPen(color.darker(160), 1.5));
    p.setBrush(color);
    p.drawRoundedRect(motor, 4, 4);
    p.setPen(QPen(color.darker(130), 1.2));
    // Four lines at the inner fifths of the body; 0 and 5 would fall on its outline.
    for (int i = 1; i < 5; ++i) {
        const double x = motor.left() + motor.width() * i / 5.0;
        p.drawLine(QPointF(x, motor.top() + 2), QPointF(x, motor.bottom() - 2));
    }

    // The caption sits on this plate rather than in a band below. Its font follows the plate's
    // height, not the font size: a plate 16.8 px high gives 10 pt.
    const double plate_w = 0.55 * motor.width();
    const double plate_h = 0.34 * motor_h;
    const QRectF plate(motor.center().x() - plate_w / 2.0, motor.bottom() - plate_h - 3, plate_w, plate_h);
    const QColor ink(0x1e, 0x2d, 0x4a);
    p.setPen(QPen(ink, 1));
    p.setBrush(QColor(0xf5, 0xd9, 0x0a));
    p.drawRect(plate);
    p.setFont(_make_font(std::max(6, int(round_half_even(0.6 * plate_h))), true));
    p.setPen(ink);
    draw_caption(p, plate, Qt::AlignCenter, widget_label);

    const QRectF coupling(motor.right(), cy - 0.22 * motor_h, 0.08 * w, 0.44 * motor_h);
    p.setPen(QPen(QColor(0x5c, 0x66, 0x72), 1.2));
    p.setBrush(QColor(0xaa, 0xb4, 0xc0));
    p.drawRect(coupling);

    // The casing's radius, 0.32, exceeds its centre's distance from the coupling, 0.28, so it
    // overlaps the coupling's end by 0.04 of the body height and leaves no gap.
    const double pump_cx = coupling.right() + 0.28 * body_h;
    const double pump_r = 0.32 * body_h;
    QPainterPath volute;
    volute.addEllipse(QPointF(pump_cx, cy), pump_r, pump_r);
    p.setPen(QPen(QColor(0x3d, 0x45, 0x50), 1.5));
    p.setBrush(QColor(0x7e, 0x89, 0x96));
    p.drawPath(volute);
    p.setBrush(QColor(0x5c, 0x66, 0x72));
    p.drawRect(QRectF(pump_cx - 0.5 * pump_r, cy + 0.75 * pump_r, pump_r, 0.35 * pump_r));

    p.setPen(QPen(QColor(0x3d, 0x45, 0x50), 1.2));
    p.setBrush(QColor(0x9a, 0xa4, 0xb0));
    // The upper stub starts 0.35 radii above the casing and dips 0.05 into it; the right one spans
    // 0.7 to 1.1 radii from the centre.
    p.drawRect(QRectF(pump_cx - 0.22 * pump_r, cy - pump_r - 0.35 * pump_r, 0.44 * pump_r, 0.4 * pump_r));
    p.drawRect(QRectF(pump_cx + 0.7 * pump_r, cy - 0.22 * pump_r, 0.4 * pump_r, 0.44 * pump_r));
}

}  // namespace hmi::widgets
