/*
 * Draws a weighing platform with a load bar and a numeric readout that flashes on overload.
 * Changes of value, capacity or record all pass through _judge(), which settles the overload flag
 * before it syncs the blink timer and repaints. Painting derives its layout from the rect helpers,
 * which work in fractions of the widget's size, and takes the flash phase from blink_on().
 */
#include "widgets/types/scale.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "project/equipment_widget_records.h"
#include "widgets/types/display_common.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

// More digits than a double holds add nothing but length.
constexpr int kMaxDecimals = 17;

}  // namespace

ScaleWidget::ScaleWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Scale");
    resize(140, 120);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict ScaleWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("units"), stored_copy(units));
    d.set(QStringLiteral("decimals"), stored_copy(decimals));
    d.set(QStringLiteral("capacity"), stored_copy(capacity));
    d.set(QStringLiteral("color_platform"), stored_copy(color_platform));
    d.set(QStringLiteral("color_load"), stored_copy(color_load));
    d.set(QStringLiteral("color_overload"), stored_copy(color_overload));
    return d;
}

// Ends in _judge() because the record may change the capacity under an unchanged value: 80 is fine
// at capacity 100 but an overload at 50.
void ScaleWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = scale_keys();
    units = read_key(d, t, u"units");
    decimals = read_key(d, t, u"decimals");
    capacity = read_key(d, t, u"capacity");
    color_platform = read_key(d, t, u"color_platform");
    color_load = read_key(d, t, u"color_load");
    color_overload = read_key(d, t, u"color_overload");
    _judge();
}

void ScaleWidget::set_value(const Value& value)
{
    // NaN is no weight: taking it would show a full bar that is no overload.
    const std::optional<double> d = display_number(value);
    if (!d || std::isnan(*d))
        return;
    _value = *d;
    _judge();
}

void ScaleWidget::set_capacity(const Value& c)
{
    capacity = c;
    _judge();
}

// Must run after each change of _value or capacity, as the flag is stored and not derived while
// painting. Reaching the capacity exactly already counts as overload; without a positive capacity
// there is none.
void ScaleWidget::_judge()
{
    const double cap = capacity_value();
    _overloaded = cap > 0 && _value >= cap;
    _sync_blink_timer();
    update();
}

// The base class takes the new mode first, then the timer is synced to it.
void ScaleWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    _sync_blink_timer();
    update();
}

double ScaleWidget::capacity_value() const
{
    // A capacity that is no finite number counts as none: no bar, no
    // Overload.
    const std::optional<double> c = display_number(capacity);
    return c && std::isfinite(*c) ? *c : 0.0;
}

// Negative loads give 0 and loads beyond capacity 1, so the bar stays inside its track.
double ScaleWidget::load_ratio() const
{
    const double cap = capacity_value();
    if (cap <= 0)
        return 0.0;
    return std::clamp(_value / cap, 0.0, 1.0);
}

QString ScaleWidget::readout_text() const
{
    const std::int64_t n = py_int(decimals).value_or(1);
    // Clamped while still 64 bits wide, so a huge stored number cannot wrap in the cast: -3 gives
    // 0 places, 40 gives 17. Decimals that are no number give 1.
    const int places = int(std::clamp<std::int64_t>(n, 0, kMaxDecimals));
    return format_fixed(_value, places) + u' ' + text_of(units);
}

// At 140 x 120 with a 20 pixel caption the box runs from y 20 to 74.4 and the platform starts at
// 84. The 0.16 h taken off covers the feet (0.08 h) and an equal gap above the platform.
QRectF ScaleWidget::readout_rect() const
{
    const double w = width();
    const double h = height();
    const double label_h = std::max(font_size() + 8, 20);
    return {0.1 * w, label_h, 0.8 * w, std::max(20.0, h - label_h - 0.22 * h - 0.16 * h)};
}

QRectF ScaleWidget::platform_rect() const
{
    const double w = width();
    const double h = height();
    return {0.06 * w, h - 0.22 * h - 0.08 * h, 0.88 * w, 0.22 * h};
}

QRectF ScaleWidget::track_rect() const
{
    const QRectF pl = platform_rect();
    return {pl.left() + 4, pl.bottom() - 0.30 * pl.height(), pl.width() - 8, 0.22 * pl.height()};
}

void ScaleWidget::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    _apply_rotation(p);
    const double w = width();
    const double h = height();
    const QColor c = color_of(color_platform);
    const QRectF pl = platform_rect();
    const bool flash = _overloaded && blink_on();

    // The feet start at the platform's lower edge and fill the 0.08 h that platform_rect() leaves
    // free.
    p.setPen(QPen(c.darker(160), 1.5));
    p.setBrush(c.darker(120));
    p.drawRect(QRectF(pl.left() + 0.12 * pl.width(), pl.bottom(), 0.08 * w, 0.08 * h));
    p.drawRect(QRectF(pl.right() - 0.12 * pl.width() - 0.08 * w, pl.bottom(), 0.08 * w, 0.08 * h));

    QLinearGradient g(pl.topLeft(), pl.bottomLeft());
    g.setColorAt(0, c.lighter(130));
    g.setColorAt(1, c.darker(110));
    p.setPen(QPen(c.darker(160), 2));
    p.setBrush(g);
    p.drawRoundedRect(pl, 4, 4);

    const QRectF track = track_rect();
    p.setPen(Qt::NoPen);
    p.setBrush(c.darker(140));
    p.drawRoundedRect(track, 2, 2);
    const double ratio = load_ratio();
    // On overload the bar shows only in the lit phase, in step with the readout's background;
    // below capacity it ignores the blink. A load of 25 at capacity 100 fills a quarter of the
    // track.
    if (ratio > 0 && (!_overloaded || blink_on())) {
        p.setBrush(color_of(_overloaded ? color_overload : color_load));
        p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * ratio, track.height()), 2, 2);
    }

    const QRectF r = readout_rect();
    p.setPen(QPen(QColor(0x3a, 0x46, 0x58), 1.5));
    p.setBrush(flash ? color_of(color_overload) : QColor(0x1a, 0x22, 0x30));
    p.drawRoundedRect(r, 4, 4);
    // The digits follow the box, not the widget's font size: a height of 54.4 gives 22.8, rounded
    // to 23.
    p.setFont(_make_font(std::max(10, int(round_half_even(0.42 * r.height()))), true));
    p.setPen(flash ? QColor(0xff, 0xff, 0xff) : QColor(0x3c, 0xe0, 0x6a));
    p.drawText(r, Qt::AlignCenter, readout_text());

    p.setFont(_make_font());
    p.setPen(color_of(text_color));
    draw_caption(p, QRectF(0, 0, w, std::max(font_size() + 8, 20)), Qt::AlignCenter, widget_label);
}

}  // namespace hmi::widgets
