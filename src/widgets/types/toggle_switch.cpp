/*
 * Shows an on/off state as a sliding knob and asks for the opposite state when clicked. A tag
 * value sets _value at once and gives the knob a target; the timer then moves _knob_frac there in
 * fixed steps and stops itself. That one fraction drives both the knob's place and the track's
 * colour. A click only emits write_tag, so the state changes when set_value is next called.
 */
#include "widgets/types/toggle_switch.h"

#include "core/pycompat.h"
#include "project/input_widget_records.h"
#include "widgets/types/display_common.h"
#include "widgets/types/write_contract.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

ToggleSwitchWidget::ToggleSwitchWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Switch");
    _anim_timer.setInterval(ANIM_MS);
    connect(&_anim_timer, &QTimer::timeout, this, &ToggleSwitchWidget::_on_anim_tick);
    resize(90, 70);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict ToggleSwitchWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("color_on"), stored_copy(color_on));
    d.set(QStringLiteral("color_off"), stored_copy(color_off));
    d.set(QStringLiteral("write_value"), stored_copy(write_value));
    return d;
}

void ToggleSwitchWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = toggle_switch_keys();
    color_on = read_key(d, t, u"color_on");
    color_off = read_key(d, t, u"color_off");
    write_value = read_key(d, t, u"write_value");
    // At rest at the current state: a load never slides.
    _anim_timer.stop();
    _knob_frac = _knob_target = _value ? 1.0 : 0.0;
    update();
}

// A value arriving during a slide only changes the target, so the knob turns round from where it
// is. A repeated state costs one tick, which finds no distance left and stops the timer.
void ToggleSwitchWidget::set_value(const Value& value)
{
    _value = is_on(value);
    _animate_to(_value ? 1.0 : 0.0);
}

void ToggleSwitchWidget::_animate_to(double target)
{
    _knob_target = target;
    if (!_anim_timer.isActive())
        _anim_timer.start();
}

// The last step lands exactly on the target instead of passing it and swinging back and forth.
// From 0 to 1 the knob takes eight steps to 0.96, and the ninth tick sets 1.
void ToggleSwitchWidget::_on_anim_tick()
{
    const double distance = _knob_target - _knob_frac;
    if (std::abs(distance) <= ANIM_STEP) {
        _knob_frac = _knob_target;
        _anim_timer.stop();
    } else {
        _knob_frac += distance > 0 ? ANIM_STEP : -ANIM_STEP;
    }
    update();
}

// At 90 by 70 with a font size of 12 or less, the caption takes 20, the track is 64 by 32 at x 13,
// and the 26 wide knob runs from x 16 to 48, keeping 3 pixels from either end. A low box can make
// the track or knob height negative, which painting checks for.
ToggleSwitchWidget::Geometry ToggleSwitchWidget::geometry_now() const
{
    const double w = width(), h = height();
    const double label_h = std::max(font_size() + 8.0, 20.0);
    const double track_h = std::min(h - label_h - 8.0, 32.0);
    const double track_w = std::min(w - 16.0, 2.0 * track_h);
    const double tx = (w - track_w) / 2.0;
    const double ty = (h - label_h - track_h) / 2.0 + 4.0;
    const double knob_d = track_h - 6.0;
    const double knob_x = tx + 3.0 + (track_w - knob_d - 6.0) * _knob_frac;
    return {QRectF(tx, ty, track_w, track_h), QRectF(knob_x, ty + 3.0, knob_d, knob_d),
            QRectF(0, h - label_h, w, label_h)};
}

// Each channel is mixed on its own: red from 148 (off) to 34 (on) is 91 at half way.
QColor ToggleSwitchWidget::track_color(double frac) const
{
    const QColor on = color_of(color_on);
    const QColor off = color_of(color_off);
    const auto blend = [frac](int a, int b) {
        return std::clamp(int(round_half_even(a + (b - a) * frac)), 0, 255);
    };
    return QColor(blend(off.red(), on.red()), blend(off.green(), on.green()), blend(off.blue(), on.blue()));
}

void ToggleSwitchWidget::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    _apply_rotation(painter);
    const Geometry g = geometry_now();
    // A box too small for a track draws only the caption.
    if (g.track.width() > 0 && g.track.height() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(track_color(_knob_frac));
        const double radius = g.track.height() / 2.0;
        painter.drawRoundedRect(g.track, radius, radius);
        if (g.knob.width() > 0) {
            painter.setBrush(Qt::white);
            painter.setPen(QPen(Qt::white, 1));
            painter.drawEllipse(g.knob);
        }
    }
    painter.setFont(_make_font());
    painter.setPen(color_of(Value(text_color)));
    draw_caption(painter, g.caption, Qt::AlignCenter, widget_label);
}

void ToggleSwitchWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the base class handles the release, so nothing it does to these fields can turn
    // the end of a move or resize into a click.
    const bool gesture = !_resize_handle.isEmpty() || _dragging;
    HMIWidget::mouseReleaseEvent(event);
    if (gesture || event->button() != Qt::LeftButton || !operator_may_write(*this, tag_name))
        return;
    // A press that slides off the switch before its release is no click.
    if (!rect().contains(event->position().toPoint()))
        return;
    // _value stays as it is, so a second click before the tag reports back writes the same value
    // again.
    emit write_tag(tag_name, _value ? Value(std::int64_t(0)) : write_value);
}

}  // namespace hmi::widgets
