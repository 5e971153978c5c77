/*
 * Shows a valve's feedback as a coloured drawing and turns operator clicks into write requests.
 * Feedback ends in _value, which selects the state colour and decides whether the animation clock
 * runs; the command tag's value is kept apart in _cmd_value and serves the toggle decision. Clicks
 * only emit write_tag and never change either value directly, so the picture moves when a tag
 * value comes back. Each change of value or mode must go through _sync_timer(), or the pulse would
 * run on or fail to start.
 */
#include "widgets/types/valve.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "project/equipment_widget_records.h"
#include "widgets/types/display_common.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace hmi::widgets {

// A numeric 0.5 stays 0.5 and so shows as Moving, while the on-rule fallback can give only 0 or 1
// and thus one of the two end states.
double valve_number(const Value& value)
{
    if (const std::optional<double> d = display_number(value))
        return *d;
    return is_on(value) ? 1.0 : 0.0;
}

ValveWidget::ValveWidget(QWidget* parent) : HMIWidget(parent), AnimClient(TICK)
{
    widget_label = QStringLiteral("Valve");
    resize(110, 100);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict ValveWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("valve_shape"), stored_copy(valve_shape));
    d.set(QStringLiteral("color_open"), stored_copy(color_open));
    d.set(QStringLiteral("color_closed"), stored_copy(color_closed));
    d.set(QStringLiteral("color_moving"), stored_copy(color_moving));
    d.set(QStringLiteral("write_mode"), stored_copy(write_mode));
    d.set(QStringLiteral("write_tag_name"), write_tag_name);
    return d;
}

// Only settings are read: _value, _cmd_value and the pulse phase keep their live state. write_mode
// has its own reader instead of the plain table lookup.
void ValveWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = valve_keys();
    valve_shape = read_key(d, t, u"valve_shape");
    color_open = read_key(d, t, u"color_open");
    color_closed = read_key(d, t, u"color_closed");
    color_moving = read_key(d, t, u"color_moving");
    write_mode = read_valve_write_mode(d);
    write_tag_name = text_of(read_key(d, t, u"write_tag_name"));
}

// The command tag is needed only for toggle, which must know the current command to invert it;
// momentary writes fixed values and needs no readback.
QSet<QString> ValveWidget::all_tags() const
{
    QSet<QString> tags = HMIWidget::all_tags();
    if (!write_tag_name.isEmpty() && text_of(write_mode) == u"toggle")
        tags.insert(write_tag_name);
    return tags;
}

void ValveWidget::receive_tag(const QString& tag, const Value& value)
{
    if (!write_tag_name.isEmpty() && tag == write_tag_name) {
        // NaN counts as non-zero: it is no "off".
        _cmd_value = valve_number(value) != 0.0 ? 1 : 0;
        // A separate command tag stops here so that it cannot alter the displayed state. When one
        // tag serves as both, the value must go on to the base as feedback too.
        if (tag != tag_name)
            return;
    }
    HMIWidget::receive_tag(tag, value);
}

void ValveWidget::set_value(const Value& value)
{
    _value = valve_number(value);
    _sync_timer();
    update();
}

void ValveWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    // Runs after the base call because _sync_timer() reads edit_mode().
    _sync_timer();
}

void ValveWidget::_on_tick()
{
    // Wrapping at a full turn keeps the phase small without a jump in the sine: 6.2 + 0.15 = 6.35
    // becomes about 0.067. One pulse takes about 42 ticks, or 1.7 seconds.
    _pulse_phase = std::fmod(_pulse_phase + PULSE_STEP, 2.0 * std::numbers::pi);
    update();
}

// The comparisons are exact, so 0.999 and NaN both count as Moving. The pulse factor swings
// between 70 and 130 around the plain colour at 100; QColor::lighter() darkens for factors below
// 100. Edit mode shows the plain colour.
QColor ValveWidget::_state_color() const
{
    if (_value == 1.0)
        return color_of(color_open);
    if (_value == 0.0)
        return color_of(color_closed);
    const QColor c = color_of(color_moving);
    if (edit_mode())
        return c;
    return c.lighter(int(round_half_even(100.0 + 30.0 * std::sin(_pulse_phase))));
}

// First half of a momentary command; mouseReleaseEvent() writes the matching 0. A feedback tag
// must be bound even when the write goes to a separate command tag.
void ValveWidget::mousePressEvent(QMouseEvent* event)
{
    HMIWidget::mousePressEvent(event);
    if (!edit_mode() && text_of(write_mode) == u"momentary" && !tag_name.isEmpty() &&
        event->button() == Qt::LeftButton)
        emit write_tag(target(), Value(1));
}

void ValveWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // The base clears these; a release that ends a move or resize writes
    // nothing.
    const bool was_active = !_resize_handle.isEmpty() || _dragging;
    HMIWidget::mouseReleaseEvent(event);
    if (edit_mode() || was_active || tag_name.isEmpty() || event->button() != Qt::LeftButton)
        return;
    const QString& mode = text_of(write_mode);
    if (mode == u"toggle") {
        // With a command tag the last command is inverted, not the feedback, so a valve still
        // travelling can be reversed: _cmd_value 1 writes 0. Without one, only exactly 1 counts as
        // open, so a _value of 0.5 writes 1.
        const bool current = write_tag_name.isEmpty() ? _value == 1.0 : _cmd_value != 0;
        emit write_tag(target(), Value(current ? 0 : 1));
    } else if (mode == u"momentary") {
        emit write_tag(target(), Value(0));
    }
}

void ValveWidget::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The rotation must be on the painter before either drawing starts. Any shape text other than
    // the electric actuator's falls back to the bowtie.
    _apply_rotation(p);
    if (text_of(valve_shape) == u"Electric Actuator")
        _paint_electric_actuator(p);
    else
        _paint_bowtie(p);
}

namespace {

const QColor kPipe(0x88, 0x99, 0xbb);

}  // namespace

void ValveWidget::_paint_bowtie(QPainter& p) const
{
    const double w = width();
    const double h = height();
    const double label_h = std::max(font_size() + 8, 20);
    const double margin = 14;
    const double cy = (h - label_h) * 0.42;
    // Taking the smaller limit fits the body to both dimensions: a 110 by 100 widget with a
    // 20-pixel label strip gets min(40, 44) = 40.
    const double body_h = std::min((h - label_h) * 0.5, w * 0.4);
    const QColor color = _state_color();

    p.setPen(QPen(kPipe, 4));
    p.drawLine(QPointF(0, cy), QPointF(margin, cy));
    p.drawLine(QPointF(w - margin, cy), QPointF(w, cy));

    p.setPen(QPen(color.darker(150), 2));
    p.setBrush(color);
    p.drawPolygon(QPolygonF{QPointF(margin, cy - body_h / 2), QPointF(margin, cy + body_h / 2), QPointF(w / 2, cy)});
    p.drawPolygon(
        QPolygonF{QPointF(w - margin, cy - body_h / 2), QPointF(w - margin, cy + body_h / 2), QPointF(w / 2, cy)});

    // The stem starts at the triangles' meeting point and is drawn over them; the actuator box
    // then sits on its upper end.
    const double stem_top = cy - body_h / 2 - 16;
    p.setPen(QPen(QColor(0x55, 0x77, 0xaa), 3));
    p.drawLine(QPointF(w / 2, cy), QPointF(w / 2, stem_top));
    p.setPen(QPen(color.darker(150), 2));
    p.setBrush(color);
    p.drawRect(QRectF(w / 2 - 12, stem_top - 10, 24, 10));

    p.setFont(_make_font());
    p.setPen(color_of(text_color));
    draw_caption(p, QRectF(0, h - label_h, w, label_h), Qt::AlignCenter, widget_label);
}

// Stacks the parts upward from the body, each placed from the top edge of the one below, so a
// change to the body moves yoke, stack and dome with it. Only stack and dome carry the state
// colour.
void ValveWidget::_paint_electric_actuator(QPainter& p) const
{
    const double w = width();
    const double h = height();
    const double label_h = std::max(font_size() + 8, 20);
    const double area_h = h - label_h;
    const double cy = area_h * 0.72;
    const double body_w = std::min(w * 0.34, area_h * 0.6);
    const double body_h = body_w * 0.85;
    const QColor color = _state_color();

    p.setPen(QPen(kPipe, 4));
    p.drawLine(QPointF(0, cy), QPointF(w / 2 - body_w / 2, cy));
    p.drawLine(QPointF(w / 2 + body_w / 2, cy), QPointF(w, cy));
    p.drawLine(QPointF(w / 2, cy + body_h / 2), QPointF(w / 2, cy + body_h / 2 + 10));

    const QRectF body(w / 2 - body_w / 2, cy - body_h / 2, body_w, body_h);
    p.setPen(QPen(QColor(0x3d, 0x45, 0x50), 1.5));
    p.setBrush(QColor(0x9a, 0xa4, 0xb0));
    p.drawRoundedRect(body, 4, 4);

    const double stack_w = body_w * 0.8;
    const QRectF yoke(w / 2 - stack_w * 0.28, body.top() - body_h * 0.22, stack_w * 0.56, body_h * 0.22);
    p.setPen(QPen(QColor(0x5c, 0x66, 0x72), 1.2));
    p.setBrush(QColor(0xaa, 0xb4, 0xc0));
    p.drawRect(yoke);

    const double stack_h = area_h * 0.42;
    const QRectF stack(w / 2 - stack_w / 2, yoke.top() - stack_h, stack_w, stack_h);
    p.setPen(QPen(color.darker(150), 2));
    p.setBrush(color);
    p.drawRoundedRect(stack, 3, 3);

    const double dome_r = stack_w * 0.42;
    p.setPen(QPen(color.darker(160), 1.5));
    p.setBrush(color.lighter(115));
    // Qt measures these angles in sixteenths of a degree, so 2880 is 180 degrees: the upper half
    // of the ellipse, closed by a straight line.
    p.drawChord(QRectF(w / 2 - dome_r, stack.top() - dome_r * 0.9, dome_r * 2, dome_r * 1.4), 0, 2880);

    p.setFont(_make_font(std::max(6, int(round_half_even(body_h * 0.32))), true));
    p.setPen(QColor(0x1e, 0x2d, 0x4a));
    draw_caption(p, body, Qt::AlignCenter, widget_label);
}

}  // namespace hmi::widgets
