// Canvas: painting.
//
// One fixed order: the background; with show_zones the zone checkerboard
// (its shades derived from the background), zone names, grid lines, the fine
// dot grid and the header bands; then the designer's overlays: the rubber
// band, the outlines of selected groups, the pipes and the Connect Pipe
// feedback. The widgets are children and draw themselves (frames, handles)
// over all of it.
//
// Nothing survives between paints. Only the zones, lines, dots and headers
// that meet the region being repainted are drawn: Qt clips the rest anyway,
// and a large grid then costs what is on screen.
#include "widgets/base/canvas.h"

#include <QHash>
#include <QPaintEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

constexpr int FINE = 10;  // dot spacing

const QColor kGridLine(0xc8, 0xd0, 0xe0);
const QColor kDot(0xd8, 0xdc, 0xe8);
const QColor kColumnBand(0xe2, 0xe8, 0xf4);
const QColor kCorner(0xd4, 0xdc, 0xed);
const QColor kHeaderBorder(0xb0, 0xbc, 0xd4);
const QColor kHeaderHover(0xc0, 0xd4, 0xee);
const QColor kHeaderText(0x25, 0x63, 0xab);
const QColor kCornerGlyph(0x60, 0x80, 0xa8);
const QColor kBandFill(37, 99, 171, 40);
const QColor kAccent(0xe5, 0x8a, 0x1a);

// The first and last index (inclusive) of `count` equal steps of `size` from
// `origin` that may meet [lo, hi] (a step more on either side); empty (first
// > last) when none can.
std::pair<int, int> steps_between(int origin, int size, qint64 count, int lo, int hi)
{
    if (size <= 0 || count <= 0)
        return {0, -1};
    const int first = std::max(0, (lo - origin) / size - 1);
    const int last = int(std::min<qint64>(count - 1, std::max(-1, (hi - origin) / size + 1)));
    return {first, last};
}

// A text centred in a rectangle, as Qt centres a line of text.
void draw_centred(QPainter& painter, const QRect& r, const QStaticText& text)
{
    const QSizeF size = text.size();
    painter.drawStaticText(QPointF(r.x() + (r.width() - size.width()) / 2.0, r.y() + (r.height() - size.height()) / 2.0),
                           text);
}

// A colour text, or `fallback` for one that names no colour.
QColor colour_or(const QString& text, const QColor& fallback)
{
    const QColor c(text);
    return c.isValid() ? c : fallback;
}

}  // namespace

QColor _shade(const QColor& base, int delta)
{
    int h = 0, s = 0, l = 0, a = 0;
    base.getHsl(&h, &s, &l, &a);
    return QColor::fromHsl(std::max(0, h), s, std::clamp(l + delta, 0, 255)).toRgb();
}

const QStaticText& Canvas::TextLayouts::get(const QString& text, const QFont& font)
{
    QHash<QString, QStaticText>& layouts = font.bold() ? _bold : _plain;
    auto it = layouts.constFind(text);
    if (it != layouts.cend())
        return *it;
    if (layouts.size() > 4096)
        layouts.clear();
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);
    t.prepare(QTransform(), font);
    return *layouts.insert(text, t);
}

bool _is_dark(const QColor& bg)
{
    // Summed left to right in double: grey 128 comes to just under 128.
    const double sum = 0.299 * bg.red() + 0.587 * bg.green() + 0.114 * bg.blue();
    return sum < 128;
}

void Canvas::paintEvent(QPaintEvent* event)
{
    // Every area marked for repainting is painted in this pass.
    _value_repaints.painted();
    const QRect clip = event->rect();
    QPainter painter(this);
    const int W = width(), H = height();

    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor bg = colour_or(background_color, Qt::white);
    if (bg.alpha() != 255 && testAttribute(Qt::WA_OpaquePaintEvent)) {
        // Changed without _apply_background_color: what lies below was not
        // painted this time; the next paint has it.
        _apply_background_color();
    }
    painter.fillRect(0, 0, W, H, bg);

    if (show_zones) {
        const QFont font_zone(QStringLiteral("Segoe UI"), 7);
        painter.setFont(font_zone);
        const qreal zone_ascent = QFontMetricsF(font_zone).ascent();
        const bool dark = _is_dark(bg);
        const QColor shade_even = _shade(bg, dark ? 12 : -8);
        const QColor shade_odd = _shade(bg, dark ? 22 : -16);
        const QColor shade_hover = _shade(bg, dark ? 45 : -30);
        const QColor label_pen = dark ? QColor(255, 255, 255, 130) : QColor(0, 0, 0, 130);
        const QColor label_pen_hover = dark ? QColor(255, 255, 255, 200) : QColor(0, 0, 0, 200);
        // The hovered zone, highlighted in Edit mode only (-1: none).
        const int hover_c = _edit_mode && _hover_zone ? _hover_zone->column : -1;
        const int hover_r = _edit_mode && _hover_zone ? _hover_zone->row : -1;

        const int content_x = ROW_HEADER_W, content_y = COL_HEADER_H;
        const auto [c0, c1] = steps_between(content_x, zone_w, zone_cols, clip.left(), clip.right());
        const auto [r0, r1] = steps_between(content_y, zone_h, zone_rows, clip.top(), clip.bottom());

        // Zone cells, column by column; A1 (column 0, row 0) is even.
        for (int c = c0; c <= c1; ++c) {
            for (int r = r0; r <= r1; ++r) {
                const QRect rect = _cell_rect(c, r);
                const bool hovered = c == hover_c && r == hover_r;
                painter.fillRect(rect, hovered ? shade_hover : ((c + r) % 2 == 0 ? shade_even : shade_odd));
                if (_edit_mode) {
                    painter.setPen(hovered ? label_pen_hover : label_pen);
                    // The name's baseline starts 3 right of and 12 below the
                    // cell's corner.
                    painter.drawStaticText(QPointF(rect.left() + 3, rect.top() + 12 - zone_ascent),
                                           _texts.get(zone_label(c, r), font_zone));
                }
            }
        }

        const qint64 content_w = qint64(zone_cols) * zone_w;
        const qint64 content_h = qint64(zone_rows) * zone_h;
        const int right_edge = int(std::min<qint64>(content_x + content_w, QWIDGETSIZE_MAX));
        const int bottom_edge = int(std::min<qint64>(content_y + content_h, QWIDGETSIZE_MAX));

        // Grid lines, both outer edges included (one more than the zones).
        painter.setPen(QPen(kGridLine, 1));
        const auto [v0, v1] = steps_between(content_x, zone_w, qint64(zone_cols) + 1, clip.left(), clip.right());
        for (int c = v0; c <= v1; ++c) {
            const int x = content_x + c * zone_w;
            painter.drawLine(x, content_y, x, bottom_edge);
        }
        const auto [h0, h1] = steps_between(content_y, zone_h, qint64(zone_rows) + 1, clip.top(), clip.bottom());
        for (int r = h0; r <= h1; ++r) {
            const int y = content_y + r * zone_h;
            painter.drawLine(content_x, y, right_edge, y);
        }

        // Fine dots every 10 pixels from the content origin, none on a zone
        // line (multiples tested on the canvas coordinates themselves).
        if (_edit_mode) {
            painter.setPen(QPen(kDot, 1));
            const int x_from = std::max(content_x + FINE, content_x + ((clip.left() - content_x) / FINE) * FINE);
            const int y_from = std::max(content_y + FINE, content_y + ((clip.top() - content_y) / FINE) * FINE);
            const int x_to = std::min(right_edge, clip.right() + 1);
            const int y_to = std::min(bottom_edge, clip.bottom() + 1);
            QList<QPoint> dots;
            dots.reserve(qsizetype(std::max(0, x_to - x_from) / FINE + 1) * (std::max(0, y_to - y_from) / FINE + 1));
            for (int x = x_from; x < x_to; x += FINE) {
                if (zone_w > 0 && x % zone_w == 0)
                    continue;
                for (int y = y_from; y < y_to; y += FINE) {
                    if (zone_h > 0 && y % zone_h == 0)
                        continue;
                    dots.append(QPoint(x, y));
                }
            }
            painter.drawPoints(dots.constData(), int(dots.size()));
        }

        // Header bands: the column band across the whole width; the row band
        // has no fill of its own.
        painter.fillRect(0, 0, W, COL_HEADER_H, kColumnBand);
        QFont font_hdr(QStringLiteral("Segoe UI"), 9);
        font_hdr.setBold(true);
        painter.setFont(font_hdr);
        painter.setPen(QPen(kHeaderBorder, 1));
        painter.drawLine(0, COL_HEADER_H - 1, W, COL_HEADER_H - 1);
        painter.drawLine(ROW_HEADER_W - 1, 0, ROW_HEADER_W - 1, H);

        for (int c = c0; c <= c1; ++c) {
            const int x = content_x + c * zone_w;
            if (c == hover_c)
                painter.fillRect(x, 0, zone_w, COL_HEADER_H - 1, kHeaderHover);
            painter.setPen(QPen(kHeaderBorder, 1));
            painter.drawLine(x + zone_w, 0, x + zone_w, COL_HEADER_H - 1);
            painter.setPen(kHeaderText);
            draw_centred(painter, QRect(x, 0, zone_w, COL_HEADER_H), _texts.get(_col_label(c), font_hdr));
        }
        for (int r = r0; r <= r1; ++r) {
            const int y = content_y + r * zone_h;
            if (r == hover_r)
                painter.fillRect(0, y, ROW_HEADER_W - 1, zone_h, kHeaderHover);
            painter.setPen(QPen(kHeaderBorder, 1));
            painter.drawLine(0, y + zone_h, ROW_HEADER_W - 1, y + zone_h);
            painter.setPen(kHeaderText);
            draw_centred(painter, QRect(0, y, ROW_HEADER_W, zone_h), _texts.get(QString::number(r + 1), font_hdr));
        }

        painter.fillRect(0, 0, ROW_HEADER_W - 1, COL_HEADER_H - 1, kCorner);
        painter.setPen(kCornerGlyph);
        draw_centred(painter, QRect(0, 0, ROW_HEADER_W, COL_HEADER_H), _texts.get(QStringLiteral("\u2630"), font_hdr));
    }

    // Rubber band, the same rectangle whichever way it was dragged.
    if (_rb_start && _rb_end) {
        painter.setPen(QPen(kHeaderText, 1, Qt::DashLine));
        painter.setBrush(kBandFill);
        painter.drawRect(_corner_rect(*_rb_start, *_rb_end));
    }

    // Outlines of the selected widgets' groups (two or more visible members).
    if (_edit_mode) {
        QHash<QString, QRect> groups;
        for (const HMIWidget* w : _selected_widgets) {
            if (!w->group_id.isEmpty())
                groups.insert(w->group_id, QRect());
        }
        if (!groups.isEmpty()) {
            QHash<QString, int> members;
            for (const QList<HMIWidget*>* layer : {&_widgets, &_master_widgets}) {
                for (const HMIWidget* w : *layer) {
                    const auto it = groups.find(w->group_id);
                    if (it == groups.end() || !w->isVisible())
                        continue;
                    *it = members[w->group_id]++ == 0 ? w->geometry() : it->united(w->geometry());
                }
            }
            painter.setPen(QPen(kAccent, 1, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
                if (members.value(it.key()) >= 2)
                    painter.drawRect(it.value().adjusted(-4, -4, 3, 3));
            }
        }
    }

    painter.setRenderHint(QPainter::Antialiasing, true);

    // Pipes, between the screen widgets they name; none while the master
    // layer is edited.
    if (!_master_edit_mode && !_connections.empty()) {
        QHash<QString, const HMIWidget*> by_id;
        by_id.reserve(_widgets.size());
        // Inserted last to first: the first widget of an id wins, as a lookup
        // in list order finds it.
        for (auto it = _widgets.crbegin(); it != _widgets.crend(); ++it)
            by_id.insert((*it)->widget_id, *it);
        for (const Value& record : _connections) {
            if (!record.is_dict())
                continue;
            const Dict d = record.as_dict();
            const Value* from = d.find(u"from_id");
            const Value* to = d.find(u"to_id");
            const HMIWidget* wa = from && from->is_string() ? by_id.value(from->as_string()) : nullptr;
            const HMIWidget* wb = to && to->is_string() ? by_id.value(to->as_string()) : nullptr;
            if (!wa || !wb)
                continue;
            const QPoint pa = _edge_point(wa->geometry(), wb->geometry().center());
            const QPoint pb = _edge_point(wb->geometry(), wa->geometry().center());
            const bool selected = _selected_connection && _selected_connection->same_object(d);
            const Value* color = d.find(u"color");
            const Value* width = d.find(u"width");
            const QColor pipe_color = colour_or(color && color->is_string() ? color->as_string() : QString(),
                                                QColor(PIPE_COLOR));
            double pipe_width = width && width->is_number() ? width->to_double().value_or(PIPE_WIDTH) : PIPE_WIDTH;
            if (!std::isfinite(pipe_width) || pipe_width < 0)
                pipe_width = PIPE_WIDTH;
            QPen pen(selected ? kAccent : pipe_color, selected ? pipe_width + 2 : pipe_width);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.drawLine(pa, pb);
        }
    }

    // Connect Pipe feedback: a frame around the anchor and, while a press is
    // held, the rubber line from its edge to the pointer.
    if (_connect_mode && _connect_from) {
        const QRect r = _connect_from->geometry();
        painter.setPen(QPen(kAccent, 2, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(-3, -3, 3, 3));
        if (_connect_drag_active && _connect_cursor_pos) {
            QPen line(kAccent, 3, Qt::DashLine);
            line.setCapStyle(Qt::RoundCap);
            painter.setPen(line);
            painter.drawLine(_edge_point(r, *_connect_cursor_pos), *_connect_cursor_pos);
        }
    }
}

}  // namespace hmi::widgets
