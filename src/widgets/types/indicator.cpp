#include "widgets/types/indicator.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "project/display_widget_records.h"
#include "widgets/types/display_common.h"
#include "widgets/types/shape_cache.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

// A lamp ratio that is no finite number draws at the default.
double ratio_of(const Value& v)
{
    const std::optional<double> r = display_number(v);
    return r && std::isfinite(*r) && !v.is_string() ? *r : 4.0;
}

}  // namespace

Indicator::Indicator(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Indicator");
    set_font_size(9);
    // Wide enough for the default label beside the default lamp (36 px and
    // its margins): at 100 px the caption had 44 px and "Indicator" was cut.
    resize(130, 80);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict Indicator::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("color_on"), stored_copy(color_on));
    d.set(QStringLiteral("color_off"), stored_copy(color_off));
    d.set(QStringLiteral("lamp_ratio"), stored_copy(lamp_ratio));
    d.set(QStringLiteral("lamp_shape"), stored_copy(lamp_shape));
    return d;
}

void Indicator::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = indicator_keys();
    color_on = read_key(d, t, u"color_on");
    const Value* off = d.find(u"color_off");
    color_off = off ? stored_copy(*off) : Value(INDICATOR_COLOR_OFF_WHEN_MISSING.toString());
    lamp_ratio = read_key(d, t, u"lamp_ratio");
    lamp_shape = read_key(d, t, u"lamp_shape");
    update();
}

void Indicator::set_value(const Value& value)
{
    const bool on = is_on(value);
    if (on == _value)
        return;
    _value = on;
    update();
    _shown_value_changed();
}

QRectF Indicator::lamp_rect() const
{
    const double diameter = std::max(4.0, font_size() * ratio_of(lamp_ratio));
    const double lamp_w = text_of(lamp_shape) == u"Rectangle" ? diameter * 1.6 : diameter;
    const double r = diameter / 2.0;
    const double cx = width() - 8 - lamp_w / 2.0;
    const double cy = height() / 2.0;
    return QRectF(cx - lamp_w / 2.0, cy - r, lamp_w, diameter);
}

void Indicator::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(_make_font());
    const QRectF box = lamp_rect();
    const double lamp_w = box.width();
    const double diameter = box.height();
    const double cx = box.center().x();
    const double cy = box.center().y();

    const QColor base = color_of(_value ? color_on : color_off);
    const QString& shape = text_of(lamp_shape);
    const int kind = shape == u"Rectangle" ? 1 : shape == u"Triangle" ? 2 : 0;
    // The lamp changes only with its box, colour and shape: one picture per
    // look (the rim's pen reaches a pixel past the box, its soft edge one
    // more), of what the widget shows of it.
    const ShapeKey key = ShapeKey('I').add(box).add(base).add(kind);
    draw_through_cache(painter, box.adjusted(-3, -3, 3, 3) & QRectF(rect()), key, [&](QPainter& p) {
        QRadialGradient fill(QPointF(cx - lamp_w * 0.15, cy - diameter / 2.0 * 0.3), std::max(lamp_w, diameter) / 2.0);
        fill.setColorAt(0, base.lighter(150));
        fill.setColorAt(1, base.darker(150));
        p.setBrush(fill);
        p.setPen(QPen(base.darker(200), 2));
        if (kind == 1) {
            p.drawRoundedRect(box, 3, 3);
        } else if (kind == 2) {
            const QPointF corners[] = {{cx, box.top()}, {box.right(), box.bottom()}, {box.left(), box.bottom()}};
            p.drawPolygon(corners, 3);
        } else {
            p.drawEllipse(box);
        }
    });

    const double caption_w = std::max(0.0, box.left() - 8 - 4);
    painter.setPen(color_of(text_color));
    draw_caption(painter, QRectF(4, 0, caption_w, height()), Qt::AlignLeft | Qt::AlignVCenter, widget_label);
}

}  // namespace hmi::widgets
