/*
 * Draws a graduated scale with an optional pointer, from record fields that are kept raw and
 * turned into numbers only when needed. set_value() clamps the tag's value to the scale and stores
 * it; painting maps that value and the ticks to pixels through one linear function. Both
 * orientations run through _paint_scale(), which swaps the axes at the last moment. A quarter turn
 * changes the widget's frame as well as its rotation, and _effective_dims() undoes that swap for
 * the layout.
 */
#include "widgets/types/ruler.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "project/display_widget_records.h"
#include "widgets/types/display_common.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hmi::widgets {

RulerWidget::RulerWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Ruler");
    resize(340, 70);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

// Saves the raw fields, not the results of min_number() and its siblings, so an entry that is no
// number is not replaced by its default.
Dict RulerWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("orientation"), stored_copy(orientation));
    d.set(QStringLiteral("min_value"), stored_copy(min_value));
    d.set(QStringLiteral("max_value"), stored_copy(max_value));
    d.set(QStringLiteral("major_step"), stored_copy(major_step));
    d.set(QStringLiteral("minor_per_major"), stored_copy(minor_per_major));
    d.set(QStringLiteral("line_color"), stored_copy(line_color));
    d.set(QStringLiteral("pointer_color"), stored_copy(pointer_color));
    return d;
}

void RulerWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = ruler_keys();
    orientation = read_key(d, t, u"orientation");
    min_value = read_key(d, t, u"min_value");
    max_value = read_key(d, t, u"max_value");
    major_step = read_key(d, t, u"major_step");
    minor_per_major = read_key(d, t, u"minor_per_major");
    line_color = read_key(d, t, u"line_color");
    pointer_color = read_key(d, t, u"pointer_color");
    update();
}

double RulerWidget::min_number() const
{
    return number_or(min_value, 0.0);
}

double RulerWidget::max_number() const
{
    return number_or(max_value, 10.0);
}

double RulerWidget::step_number() const
{
    return number_or(major_step, 1.0);
}

// Input that yields no number leaves the pointer where it was. On a 0 to 10 scale 12.5 becomes 10
// and -3 becomes 0; the lower limit is applied last, so it wins if the limits are reversed.
void RulerWidget::set_value(const Value& value)
{
    const std::optional<double> v = display_number(value);
    if (!v)
        return;
    const double lo = min_number(), hi = max_number();
    const double below = *v < hi ? *v : hi;
    const double pointer = below > lo ? below : lo;
    // A bitwise comparison: 0.0 and -0.0 count as different, while identical NaNs would count as
    // equal.
    if (std::memcmp(&pointer, &_value, sizeof pointer) == 0)
        return;
    _value = pointer;
    update();
}

// ---------------------------------------------------------------- rotation

bool RulerWidget::_is_perpendicular(double rotation)
{
    return ruler_is_perpendicular(rotation);
}

// A 70 x 340 frame turned a quarter is laid out as 340 x 70, and the painter's rotation then fits
// the drawing to the frame.
std::pair<double, double> RulerWidget::_effective_dims() const
{
    if (_is_perpendicular(rotation_degrees()))
        return {double(height()), double(width())};
    return {double(width()), double(height())};
}

// The old state is read before `rotation` changes, and centre, size and font before setGeometry()
// does. A 340 x 70 frame at (100, 200) has its centre at (270, 235), so it becomes 70 x 340 at
// (235, 65); turning it back gives (100, 200) again. A half turn keeps the frame and only
// repaints.
void RulerWidget::set_rotation(double new_rotation)
{
    const bool old_perp = _is_perpendicular(rotation_degrees());
    const bool new_perp = _is_perpendicular(new_rotation);
    rotation = new_rotation;
    if (old_perp != new_perp) {
        const double cx = x() + width() / 2.0;
        const double cy = y() + height() / 2.0;
        const int new_w = height(), new_h = width();
        const int kept_font = font_size();
        const auto left = round_half_even_int(cx - new_w / 2.0);
        // A coordinate that cannot be rounded to an integer falls back to the present one below.
        const auto top = round_half_even_int(cy - new_h / 2.0);
        setGeometry(int(left.value_or(x())), int(top.value_or(y())), new_w, new_h);
        // The height change must not rescale the text.
        set_font_size(kept_font);
    }
    update();
}

// ------------------------------------------------------------------- scale

std::vector<double> RulerWidget::_major_values() const
{
    return ruler_major_values(min_number(), max_number(), step_number());
}

QString RulerWidget::_fmt(double value)
{
    return format_ruler_label(value);
}

// Needs a whole number of parts above 1 and at least two major ticks. 11 majors with 10 parts make
// 10 * 9 = 90 minor ticks; past the limit none are drawn. The product is formed in double so a
// huge stored count cannot overflow it.
int RulerWidget::minor_parts(std::size_t majors) const
{
    const std::optional<std::int64_t> parts = minor_per_major.to_int_exact();
    if (!parts || *parts <= 1 || majors < 2)
        return 0;
    const double total = double(majors - 1) * double(*parts - 1);
    if (total > MAX_RULER_MINOR_TICKS)
        return 0;
    return int(*parts);
}

// ---------------------------------------------------------------- painting

void RulerWidget::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Keeps the rotation from leaking to whatever is painted after this.
    painter.save();
    const auto [w, h] = _effective_dims();
    _apply_rotation(painter, w, h);
    if (text_of(orientation) == u"Vertical")
        _paint_vertical(painter, w, h);
    else
        _paint_horizontal(painter, w, h);
    painter.restore();
}

void RulerWidget::_paint_horizontal(QPainter& painter, double w, double h)
{
    _paint_scale(painter, w, h, false);
}

void RulerWidget::_paint_vertical(QPainter& painter, double w, double h)
{
    _paint_scale(painter, w, h, true);
}

// Both layouts in one: positions are (along, across) the scale. Horizontal,
// along is x and across is y; vertical, along is y (values rising upward)
// and across is x. Ticks point across from the baseline, the pointer sits on
// the other side of it, the labels follow the ticks.
void RulerWidget::_paint_scale(QPainter& painter, double w, double h, bool vertical)
{
    const QFont font = _make_font();
    const QFontMetrics fm(font);
    const QPen tick_pen(color_of(line_color), 1.5);
    const double lo = min_number(), hi = max_number();
    const int end_label_w = fm.horizontalAdvance(_fmt(hi));
    // Room for the labels across the scale, then the pointer band.
    const double label_room = vertical ? std::max(end_label_w + 4, 24) : std::max(fm.height() + 2, 14);
    const double pointer_band = std::max(8.0, 0.7 * fm.height());
    // What the labels and the pointer leave over. With h 70, label room 18 and a pointer band of
    // 11.2 this is 40.8; major ticks are then 28.56 long and the baseline lies at 14.46, so ticks
    // and labels end near 62, inside the frame.
    const double tick_area = std::max(6.0, (vertical ? w : h) - label_room - pointer_band);
    const double major_len = 0.7 * tick_area;
    const double minor_len = 0.35 * tick_area;
    const double baseline = pointer_band + 0.08 * tick_area;
    // Half of the end label sticks out past the end of the scale, so the margin leaves room for
    // it.
    const double margin = vertical ? std::max(10.0, fm.height() / 2.0 + 2) : std::max(10.0, end_label_w / 2.0 + 2);
    // Where min_value and max_value lie along the scale.
    const double a0 = vertical ? h - margin : margin;
    const double a1 = vertical ? margin : w - margin;
    // The floor avoids dividing by zero when both limits are equal.
    const double span = std::max(hi - lo, 1e-09);
    // From 0 to 10 with a margin of 10 and w 340, 2.5 lies at 10 + 0.25 * 320 = 90. Vertically a0
    // is the lower end, so the same formula makes values rise upward.
    const auto along_for = [&](double v) { return a0 + (v - lo) / span * (a1 - a0); };
    const auto pt = [vertical](double along, double across) {
        return vertical ? QPointF(across, along) : QPointF(along, across);
    };

    painter.setPen(tick_pen);
    painter.drawLine(pt(a0, baseline), pt(a1, baseline));
    const std::vector<double> majors = _major_values();
    painter.setFont(font);
    const QColor text = color_of(text_color);
    for (const double mv : majors) {
        const double a = along_for(mv);
        painter.setPen(tick_pen);
        painter.drawLine(pt(a, baseline), pt(a, baseline + major_len));
        painter.setPen(text);
        if (vertical) {
            painter.drawText(QRectF(baseline + major_len + 1, a - fm.height() / 2.0, label_room, fm.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, _fmt(mv));
        } else {
            painter.drawText(QRectF(a - 20, baseline + major_len + 1, 40, label_room),
                             Qt::AlignHCenter | Qt::AlignTop, _fmt(mv));
        }
    }
    if (const int parts = minor_parts(majors.size())) {
        const double step = step_number() / parts;
        painter.setPen(tick_pen);
        // Stops before the last major tick, so minor ticks lie only between majors; j skips 0 and
        // `parts`, where the majors are.
        for (std::size_t i = 0; i + 1 < majors.size(); ++i) {
            for (int j = 1; j < parts; ++j) {
                const double a = along_for(majors[i] + j * step);
                painter.drawLine(pt(a, baseline), pt(a, baseline + minor_len));
            }
        }
    }
    // Without a tag there is no value to point at. The triangle's tip sits one pixel off the
    // baseline and its base lies away from the ticks, within the pointer band.
    if (!tag_name.isEmpty()) {
        const double p = along_for(_value);
        const double size = std::max(4.0, 0.6 * pointer_band);
        const QColor fill = color_of(pointer_color);
        painter.setPen(QPen(fill.darker(140), 1));
        painter.setBrush(fill);
        const QPointF tri[] = {pt(p, baseline - 1), pt(p - 0.6 * size, baseline - 1 - size),
                               pt(p + 0.6 * size, baseline - 1 - size)};
        painter.drawPolygon(tri, 3);
    }
}

}  // namespace hmi::widgets
