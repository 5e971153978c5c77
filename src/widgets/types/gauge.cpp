/*
 * Keeps one clamped reading and draws it as a dial. set_value() narrows an incoming number into
 * the range and stores it; at paint time ratio() maps it to 0..1, and value arc, needle angle and
 * zone colour all follow from that single ratio, so they agree. The dial goes through a shared
 * store of painted layers under a key built from its inputs, while the texts are drawn on each
 * paint. Units and zones stay as stored values and become text or colour only when painted.
 */
#include "widgets/types/gauge.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "project/display_widget_records.h"
#include "widgets/base/painted_layers.h"
#include "widgets/types/display_common.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace hmi::widgets {

namespace {

QString units_text(const Value& units)
{
    return units.is_string() ? units.as_string() : format_value_for_edit(units);
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; an x without an integer result
// counts as 0.
int rounded(double x)
{
    return int(round_half_even_int(x).value_or(0));
}

}  // namespace

Gauge::Gauge(QWidget* parent)
    : HMIWidget(parent), color_map(display_key_default(gauge_keys(), u"color_map"))
{
    widget_label = QStringLiteral("Gauge");
    set_font_size(9);
    resize(160, 110);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict Gauge::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("units"), stored_copy(units));
    d.set(QStringLiteral("color_map"), stored_copy(color_map));
    return d;
}

void Gauge::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    units = read_key(d, gauge_keys(), u"units");
    // Without zones in the record the gauge keeps the ones it has.
    if (const Value* zones = d.find(u"color_map"))
        color_map = stored_copy(*zones);
    update();
}

void Gauge::set_value(const Value& value)
{
    // A value that yields no number leaves the last reading on the dial.
    const std::optional<double> v = display_number(value);
    if (!v)
        return;
    const double a = tag_min_value(), b = tag_max_value();
    // The range may be reversed, so the bounds are sorted first: tag_min 100 and tag_max 0 clamp
    // into 0..100.
    const double lo = std::min(a, b), hi = std::max(a, b);
    // min(hi, v) then max(lo, ...), in this argument order: NaN becomes hi.
    const double below = *v < hi ? *v : hi;
    const double reading = below > lo ? below : lo;
    // Comparing bytes tells 0.0 from -0.0, which == would treat as equal.
    if (std::memcmp(&reading, &_value, sizeof reading) == 0)
        return;
    _value = reading;
    update();
}

double Gauge::ratio() const
{
    // The unsorted minimum keeps a reversed range working: with 100 to 0 and a reading of 25, -75
    // / -100 is 0.75. The result is clamped again because the range can change after the reading
    // was stored.
    const double lo = tag_min_value();
    const double span = tag_max_value() - lo;
    const double r = span == 0 ? 0.0 : (_value - lo) / span;
    const double below = r < 1.0 ? r : 1.0;
    return below > 0.0 ? below : 0.0;
}

QColor Gauge::_arc_color(double r) const
{
    return QColor::fromString(gauge_arc_color(color_map, r));
}

void Gauge::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    const int f = font_size();
    const int caption_size = std::max(7, f);
    // One band is kept above for the caption and one below for the units. At 160 x 110 with font 9
    // the band is 15, avail is 80 and the radius is min(68, 80) = 68.
    const double band = caption_size + 6;
    const double avail = std::max(10.0, h - band - band);
    const double radius = std::min((w - 24) / 2.0, avail);
    const double cx = w / 2.0, cy = h - band;
    const double r = ratio();
    const QColor arc_color = _arc_color(r);

    // The dial (track, value arc, needle, hub) depends only on the size, the
    // caption's size and the reading; gauges of one size showing the same
    // reading over the same background share its pixels.
    QByteArray face_key("gauge-face:");
    // Whatever the lambda below draws with must be part of this key, or gauges that differ would
    // share pixels. 17 digits keep distinct ratios distinct.
    face_key += QByteArray::number(width()) + ',' + QByteArray::number(height()) + ',' +
                QByteArray::number(caption_size) + ',' + QByteArray::number(r, 'g', 17) + ',' +
                QByteArray::number(arc_color.rgba());
    PaintedLayers::shared().paint(painter, rect(), face_key, [&] {
        const QRectF arc(cx - radius, cy - radius, 2 * radius, 2 * radius);
        painter.setPen(QPen(QColor(0xdc, 0xe8, 0xf0), 10, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree: 3360 is 210 degrees, the lower left end, and
        // -3840 sweeps 240 degrees clockwise.
        painter.drawArc(arc, 3360, -3840);

        painter.setPen(QPen(arc_color, 8, Qt::SolidLine, Qt::RoundCap));
        // The sweep is cut to whole degrees: a ratio of 0.333 gives -79.92, drawn as -79.
        painter.drawArc(arc, 3360, int(std::trunc(-240 * r)) * 16);

        // A ratio of 0 points to 210 degrees and 0.5 to 90, straight up. The sine is subtracted
        // because y grows downward.
        const double angle = (210.0 - 240.0 * r) * std::numbers::pi / 180.0;
        const double needle = 0.75 * radius;
        const QPointF tip(cx + needle * std::cos(angle), cy - needle * std::sin(angle));
        static const QColor ink(0x33, 0x33, 0x44);
        painter.setPen(QPen(ink, 2));
        painter.drawLine(QPointF(cx, cy), tip);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(cx, cy), 4.0, 4.0);
    });

    // The texts are drawn every time: a glyph's first picture at a size may
    // differ from its later ones, so a kept picture of them would not be
    // what a later paint draws.
    const QColor text = color_of(text_color);
    // The smaller of the two limits wins: font 9 and radius 68 give min(18, 15) = 15.
    const int reading_size = std::max(8, std::min(rounded(2.0 * f), rounded(0.22 * radius)));
    painter.setFont(_make_font(reading_size, true));
    painter.setPen(text);
    painter.drawText(QRectF(cx - 40, cy - 0.5 * radius, 80, reading_size + 6), Qt::AlignCenter,
                     format_gauge_reading(_value));

    painter.setFont(_make_font(caption_size));
    draw_caption(painter, QRectF(0, 2, w, band), Qt::AlignCenter, widget_label);
    painter.drawText(QRectF(cx - 40, cy + 3, 80, band - 3), Qt::AlignCenter, units_text(units));

    painter.setFont(_make_font(std::max(6, rounded(0.75 * f))));
    painter.setPen(QColor(0x88, 0x99, 0xbb));
    painter.drawText(QRectF(8, cy - 12, 32, 14), Qt::AlignLeft, format_truncated(tag_min_value()));
    painter.drawText(QRectF(w - 40, cy - 12, 32, 14), Qt::AlignRight, format_truncated(tag_max_value()));
}

}  // namespace hmi::widgets
