/*
 * Paints a process symbol and its caption from stored record fields. Each paint asks _look for the
 * colours, line width, font and cache key, which are worked out again only when a field differs
 * from the copy kept in _last_look. With three opaque colours the picture goes through the shape
 * cache under that key; otherwise it is drawn straight onto the widget's painter. A new field that
 * affects the picture therefore has to be added to Look, to the comparison in _look_current and to
 * the key.
 */
#include "widgets/types/pid_symbol.h"

#include "project/graphics_widget_records.h"
#include "widgets/base/sheet_color.h"
#include "widgets/types/display_common.h"
#include "widgets/types/graphics_geometry.h"
#include "widgets/types/shape_cache.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

PIDSymbolWidget::PIDSymbolWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("PT-101");
    resize(100, 100);
    // Lets whatever lies behind the widget show through around the symbol.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setStyleSheet(QStringLiteral("background:transparent;"));
}

Dict PIDSymbolWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("symbol_type"), stored_copy(symbol_type));
    d.set(QStringLiteral("line_color"), stored_copy(line_color));
    d.set(QStringLiteral("fill_color"), stored_copy(fill_color));
    d.set(QStringLiteral("line_width"), stored_copy(line_width));
    return d;
}

void PIDSymbolWidget::from_dict(const Dict& d)
{
    // The base ends with _update_fonts, which repaints.
    HMIWidget::from_dict(d);
    const KeyTable& t = pid_symbol_keys();
    symbol_type = read_key(d, t, u"symbol_type");
    line_color = read_key(d, t, u"line_color");
    fill_color = read_key(d, t, u"fill_color");
    line_width = read_key(d, t, u"line_width");
}

double PIDSymbolWidget::line_width_value() const
{
    // The width used when the stored value is no number, or is infinite or NaN. Other values are
    // held between 1 and 1000: 0 and -5 give 1, and 5000 gives 1000.
    double lw = 2.0;
    if (line_width.is_number() || line_width.is_bool()) {
        const double d = line_width.to_double().value_or(2.0);
        if (std::isfinite(d))
            lw = std::min(d, 1000.0);
    }
    return std::max(1.0, lw);
}

QPen PIDSymbolWidget::_dash_pen() const
{
    return QPen(QBrush(color_of(line_color)), line_width_value(), Qt::DashLine);
}

bool PIDSymbolWidget::_look_current() const
{
    // Needs a look to compare with, so the caller tests _last_look first.
    const Look& l = *_last_look;
    // Numbers are compared before stored values and strings, so a resize is settled by the first
    // test.
    return l.size == size() && l.font_size == font_size() && l.bold == font_bold && l.italic == font_italic &&
           same_stored(l.symbol_type, symbol_type) && same_stored(l.line_color, line_color) &&
           same_stored(l.fill_color, fill_color) && same_stored(l.line_width, line_width) &&
           l.text_color == text_color && l.font_family == font_family && l.label == widget_label;
}

// The reference points into _last_look, so it holds only until a later call works out a new look.
const PIDSymbolWidget::Look& PIDSymbolWidget::_look()
{
    if (_last_look && _look_current())
        return *_last_look;
    // Built from an empty Look, since the key is put together by adding parts and must not carry
    // those of the previous look.
    Look l;
    l.symbol_type = symbol_type;
    l.line_color = line_color;
    l.fill_color = fill_color;
    l.line_width = line_width;
    l.text_color = text_color;
    l.font_family = font_family;
    l.label = widget_label;
    l.font_size = font_size();
    l.bold = font_bold;
    l.italic = font_italic;
    l.size = size();

    const double w = width();
    const double h = height();
    l.fc = color_of(fill_color);
    l.lc = color_of(line_color);
    l.tc = color_of(text_color);
    l.lw = line_width_value();
    l.bubble = is_bubble_symbol(text_of(symbol_type));
    // A bubble's font follows the width of its circle, not the widget's own font size, so its
    // caption grows with the widget.
    l.font = l.bubble ? _make_font(pid_bubble_font_size(pid_bubble_rect(w, h).width()), true) : _make_font();
    // Whatever draw uses must be in the key, or two different symbols would share one picture. The
    // font size is here because the symbol's and the label's rectangles both depend on it.
    l.key.add(text_of(symbol_type))
        .add(w)
        .add(h)
        .add(l.fc)
        .add(l.lc)
        .add(l.lw)
        .add(font_size())
        .add(l.font)
        .add(l.tc)
        .add(widget_label);
    // l is moved from here, so the return has to read the stored copy.
    _last_look = std::move(l);
    return *_last_look;
}

void PIDSymbolWidget::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    _apply_rotation(painter);
    const Look& look = _look();
    const double w = width();
    const double h = height();
    const QColor& fc = look.fc;
    const QColor& lc = look.lc;
    const double lw = look.lw;
    const QString& type = text_of(symbol_type);
    const bool bubble = look.bubble;
    const QFont& font = look.font;
    const QColor& tc = look.tc;
    // Antialiased outlines are slow to rasterize: a look (with its label)
    // is drawn once and copied after; a turned symbol is drawn directly.
    const ShapeKey& key = look.key;
    // Paints only through p, which may be the cache's painter instead of the widget's.
    const auto draw = [&](QPainter& p) {
        QPen pen(lc, lw);
        pen.setJoinStyle(Qt::MiterJoin);
        // A bubble carries its caption inside the circle and draws it itself, so it leaves before
        // the caption below the symbol is drawn.
        if (bubble) {
            _draw_bubble(p, fc, pen);
            return;
        }
        const QRectF rect = pid_symbol_rect(w, h, font_size());
        // Set before the choice of symbol because a helper may rely on them, as _draw_pump does
        // for its circle. A type that matches no name draws only its caption.
        p.setPen(pen);
        p.setBrush(fc);
        if (type == u"Centrifugal Pump")
            _draw_pump(p, rect, fc, pen);
        else if (type == u"Control Valve")
            _draw_control_valve(p, rect, fc, pen);
        else if (type == u"Check Valve")
            _draw_check_valve(p, rect, fc, pen);
        else if (type == u"Relief Valve")
            _draw_relief_valve(p, rect, fc, pen);
        else if (type == u"Pressure Regulator")
            _draw_pressure_regulator(p, rect, fc, pen);
        else if (type == u"Heat Exchanger")
            _draw_heat_exchanger(p, rect, fc, pen);
        else if (type == u"Compressor")
            _draw_compressor(p, rect, fc, pen);
        else if (type == u"Filter / Strainer")
            _draw_filter(p, rect, fc, pen);
        else if (type == u"Storage Tank")
            _draw_storage_tank(p, rect, fc, pen);
        else if (type == u"Pressure Vessel")
            _draw_pressure_vessel(p, rect, fc, pen);
        else if (type == u"Mixer / Agitator")
            _draw_mixer(p, rect, fc, pen);
        else if (type == u"Flange")
            _draw_flange(p, rect, fc, pen);
        else if (type == u"Reducer")
            _draw_reducer(p, rect, fc, pen);

        p.setFont(font);
        p.setPen(tc);
        draw_caption(p, pid_label_rect(w, h, font_size()), Qt::AlignCenter, widget_label);
    };
    // Colours with an alpha put translucent layers over one another.
    if (fc.alpha() == 255 && lc.alpha() == 255 && tc.alpha() == 255) {
        draw_through_cache(painter, QRectF(rect()), key, draw, ShapeDepth::Deep);
        // The label came with the picture: the selection handles leave it be.
        painter.setFont(font);
        // The rectangle has to be the one the caption was drawn in, which is the circle for a
        // bubble and the label's strip for the other symbols.
        mark_caption(painter, bubble ? pid_bubble_rect(w, h) : pid_label_rect(w, h, font_size()), Qt::AlignCenter,
                     widget_label);
    } else {
        draw(painter);
    }
}

void PIDSymbolWidget::_draw_bubble(QPainter& p, const QColor& fc, const QPen& pen) const
{
    const QRectF rect = pid_bubble_rect(width(), height());
    p.setPen(pen);
    p.setBrush(fc);
    p.drawEllipse(rect);
    // The caption takes the line colour, not the text colour. Setting a plain colour also replaces
    // the outline's pen with its width.
    p.setPen(color_of(line_color));
    // Must stay the same font as the one _look works out for a bubble, since paint_content marks
    // the caption with that one.
    p.setFont(_make_font(pid_bubble_font_size(rect.width()), true));
    draw_caption(p, rect, Qt::AlignCenter, widget_label);
}

void PIDSymbolWidget::_draw_pump(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen)
{
    Q_UNUSED(pen);
    const double r = pid_pump_radius(rect);
    // Filled and outlined with the brush and pen that paint_content has already set on the
    // painter.
    p.drawEllipse(rect.center(), r, r);
    // A factor of 135 divides the colour's brightness by 1.35, so a full 255 drops to about 189
    // and the triangle stands out from the circle.
    p.setBrush(fc.darker(135));
    const std::array<QPointF, 3> tri = pid_pump_triangle(rect);
    p.drawPolygon(tri.data(), int(tri.size()));
}

}  // namespace hmi::widgets
