/*
 * Draws a selector dial and turns a click on it into a tag write. Incoming values and edits of the
 * position list both end in _select(), which looks the last value up again and stores the matching
 * index for painting. A click goes the other way: its point becomes an angle, the angle an index,
 * and that position's value is emitted while the stored index stays as it is. Drawing and hit
 * testing share _knob_geometry() and _position_angle(), so a tap lands on what is drawn.
 */
#include "widgets/types/rotary_switch.h"

#include "project/input_widget_records.h"
#include "widgets/types/display_common.h"
#include "widgets/types/write_contract.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hmi::widgets {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// Null when the states are no list, the index is out of range or the entry is no record, so
// callers may pass -1. The pointer leads into `states` and must not outlive an edit of it.
const Value* entry_key(const Value& states, int index, QStringView key)
{
    if (!states.is_list() || index < 0 || index >= states.as_list().size())
        return nullptr;
    const Value& entry = states.as_list().at(index);
    return entry.is_dict() ? entry.as_dict().find(key) : nullptr;
}

}  // namespace

RotarySwitchWidget::RotarySwitchWidget(QWidget* parent) : HMIWidget(parent), states(default_rotary_states())
{
    widget_label = QStringLiteral("Selector");
    set_font_size(9);
    resize(120, 140);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict RotarySwitchWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("states"), stored_copy(states));
    d.set(QStringLiteral("knob_color"), stored_copy(knob_color));
    d.set(QStringLiteral("pointer_color"), stored_copy(pointer_color));
    return d;
}

// Ends in states_changed(), not a bare repaint: the new list may hold the last value at another
// index, or not at all.
void RotarySwitchWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = rotary_switch_keys();
    states = read_key(d, t, u"states");
    knob_color = read_key(d, t, u"knob_color");
    pointer_color = read_key(d, t, u"pointer_color");
    states_changed();
}

void RotarySwitchWidget::states_changed()
{
    _select();
}

int RotarySwitchWidget::position_count() const
{
    return states.is_list() ? int(states.as_list().size()) : 0;
}

QString RotarySwitchWidget::position_label(int index) const
{
    const Value* v = entry_key(states, index, u"label");
    return v ? text_of(*v) : QString();
}

Value RotarySwitchWidget::position_value(int index) const
{
    const Value* v = entry_key(states, index, u"value");
    return v ? *v : Value(QString());
}

void RotarySwitchWidget::set_value(const Value& value)
{
    _last_value = value;
    _has_value = true;
    _select();
}

// The first match ends the search, so of two positions with the same value the lower index is
// shown. Until a value has arrived nothing is compared, which keeps the default _last_value from
// selecting a position.
void RotarySwitchWidget::_select()
{
    int index = -1;
    if (_has_value) {
        const int n = position_count();
        for (int i = 0; i < n; ++i) {
            if (rotary_value_matches(_last_value, position_value(i))) {
                index = i;
                break;
            }
        }
    }
    _current_index = index;
    update();
}

// Three positions have two gaps, so over 270 degrees they lie 0, 135 and 270 past the start. The
// early return avoids dividing by zero for a single position.
double RotarySwitchWidget::_position_angle(int index) const
{
    const int n = position_count();
    if (n <= 1)
        return ROTARY_START_DEG;
    return ROTARY_START_DEG + index * (ROTARY_SWEEP_DEG / (n - 1));
}

// At 120 x 140 with font size 9 the caption takes 20 and the position label 18, leaving 102; the
// diameter is min(104, 92) = 92, the centre (60, 71). paint_content() repeats both strip heights,
// so change them together.
RotarySwitchWidget::Dial RotarySwitchWidget::_knob_geometry() const
{
    const double w = width(), h = height();
    const double label_h = std::max(font_size() + 8.0, 20.0);
    const double state_h = std::max(font_size() + 6.0, 18.0);
    const double dial_area_h = std::max(6.0, h - label_h - state_h);
    const double diameter = std::max(6.0, std::min(w - 16.0, dial_area_h - 10.0));
    return {w / 2.0, label_h + dial_area_h / 2.0, diameter / 2.0};
}

int RotarySwitchWidget::_nearest_index_for_point(QPointF pt) const
{
    const double rot = rotation_degrees();
    if (rot != 0.0 && std::isfinite(rot)) {
        // The drawing turns about the widget's centre: turn the point back
        // so a tap on a drawn position chooses that position.
        const QPointF c(width() / 2.0, height() / 2.0);
        // QTransform applies the last call first: the centre moves to the origin, the turn is
        // undone there, and the centre moves back.
        pt = QTransform().translate(c.x(), c.y()).rotate(-rot).translate(-c.x(), -c.y()).map(pt);
    }
    const Dial d = _knob_geometry();
    // atan2 counts from the right with y downward; adding 90 makes straight up 0. A point directly
    // left of the centre gives 180 + 90 = 270, which wraps to -90.
    double click_ang = std::atan2(pt.y() - d.cy, pt.x() - d.cx) / kDegToRad + 90.0;
    if (click_ang > 180.0)
        click_ang -= 360.0;
    else if (click_ang <= -180.0)
        click_ang += 360.0;
    // A direction outside the sweep becomes one of its ends and so picks the first or last
    // position.
    click_ang = std::clamp(click_ang, ROTARY_START_DEG, ROTARY_START_DEG + ROTARY_SWEEP_DEG);
    int best = 0;
    double best_distance = std::abs(_position_angle(0) - click_ang);
    for (int i = 1; i < position_count(); ++i) {
        const double distance = std::abs(_position_angle(i) - click_ang);
        // Strictly less, so a tie goes to the lower index.
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

void RotarySwitchWidget::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    _apply_rotation(painter);
    const Dial d = _knob_geometry();
    const QPointF centre(d.cx, d.cy);
    const auto at = [&](double angle, double distance) {
        const double a = (angle - 90.0) * kDegToRad;
        return QPointF(d.cx + distance * std::cos(a), d.cy + distance * std::sin(a));
    };

    const QColor face = color_of(knob_color);
    QRadialGradient fill(QPointF(d.cx - 0.3 * d.r, d.cy - 0.3 * d.r), 1.4 * d.r);
    fill.setColorAt(0, face.lighter(140));
    fill.setColorAt(1, face.darker(120));
    painter.setBrush(fill);
    painter.setPen(QPen(face.darker(160), std::max(1.0, 0.08 * d.r)));
    painter.drawEllipse(centre, d.r, d.r);

    painter.setPen(QPen(Qt::white, std::max(1.0, 0.06 * d.r), Qt::SolidLine, Qt::SquareCap));
    const int n = position_count();
    for (int i = 0; i < n; ++i) {
        const double a = _position_angle(i);
        painter.drawLine(at(a, 0.75 * d.r), at(a, 0.95 * d.r));
    }

    const QColor pointer = color_of(pointer_color);
    // The upper bound matters when `states` was shortened in place and states_changed() has not
    // run yet.
    if (_current_index >= 0 && _current_index < n) {
        painter.setPen(QPen(pointer, std::max(2.0, 0.12 * d.r), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, at(_position_angle(_current_index), 0.7 * d.r));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(pointer);
    const double hub = std::max(2.0, 0.12 * d.r);
    painter.drawEllipse(centre, hub, hub);

    const double w = width(), h = height();
    const double label_h = std::max(font_size() + 8.0, 20.0);
    const double state_h = std::max(font_size() + 6.0, 18.0);
    painter.setPen(color_of(Value(text_color)));
    painter.setFont(_make_font(std::nullopt, true));
    painter.drawText(QRectF(0, h - state_h, w, state_h), Qt::AlignCenter, position_label(_current_index));
    painter.setFont(_make_font());
    draw_caption(painter, QRectF(0, 0, w, label_h), Qt::AlignCenter, widget_label);
}

void RotarySwitchWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the base class handles the release, so the test below uses the state from before
    // that call.
    const bool gesture = !_resize_handle.isEmpty() || _dragging;
    const QPointF pos = event->position();
    HMIWidget::mouseReleaseEvent(event);
    if (gesture || event->button() != Qt::LeftButton || position_count() == 0 ||
        !operator_may_write(*this, tag_name))
        return;
    const int index = _nearest_index_for_point(pos);
    // With no position shown the index is -1, which no choice equals, so the write goes out.
    if (index == _current_index)
        return;
    emit write_tag(tag_name, position_value(index));
}

}  // namespace hmi::widgets
