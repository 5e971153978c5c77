/*
 * Paints a belt with two rollers and, while the inherited _on is set, a row of chevrons shifted by
 * the inherited _phase. The settings stay as stored and are turned into sizes and colours at each
 * paint, so a changed field takes effect with the next one.
 */
#include "widgets/types/conveyor.h"

#include "project/equipment_widget_records.h"
#include "widgets/types/display_common.h"
#include "widgets/types/equipment_common.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

namespace hmi::widgets {

ConveyorWidget::ConveyorWidget(QWidget* parent) : OnOffAnimatedWidget(parent, TICK, 2.0, CHEVRON_PITCH)
{
    widget_label = QStringLiteral("Conveyor");
    resize(180, 60);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict ConveyorWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("direction"), stored_copy(direction));
    d.set(QStringLiteral("belt_width"), stored_copy(belt_width));
    d.set(QStringLiteral("color_idle"), stored_copy(color_idle));
    d.set(QStringLiteral("color_running"), stored_copy(color_running));
    d.set(QStringLiteral("color_chevron"), stored_copy(color_chevron));
    return d;
}

void ConveyorWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = conveyor_keys();
    direction = read_key(d, t, u"direction");
    belt_width = read_key(d, t, u"belt_width");
    color_idle = read_key(d, t, u"color_idle");
    color_running = read_key(d, t, u"color_running");
    color_chevron = read_key(d, t, u"color_chevron");
}

void ConveyorWidget::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    _apply_rotation(p);
    const double w = width();
    const double h = height();
    const double bw = stored_width(belt_width, 30.0, 10.0);
    const bool vertical = is_vertical(direction);
    // Centred across the widget and running its full length: at 180 by 60 with a width of 30, a
    // horizontal belt covers y 15 to 45.
    const QRectF belt = vertical ? QRectF((w - bw) / 2.0, 0, bw, h) : QRectF(0, (h - bw) / 2.0, w, bw);
    const double length = vertical ? h : w;
    const QColor c = color_of(_on ? color_running : color_idle);

    p.setPen(QPen(c.darker(140), 2));
    p.setBrush(c);
    p.drawRoundedRect(belt, 4, 4);

    // A belt width of 30 gives a radius of 10.5, with roller centres 12.5 px from each end.
    const double r = 0.35 * bw;
    p.setPen(QPen(c.darker(160), 1.5));
    p.setBrush(c.lighter(120));
    if (vertical) {
        p.drawEllipse(QPointF(w / 2.0, r + 2), r, r);
        p.drawEllipse(QPointF(w / 2.0, h - r - 2), r, r);
    } else {
        p.drawEllipse(QPointF(r + 2, h / 2.0), r, r);
        p.drawEllipse(QPointF(w - r - 2, h / 2.0), r, r);
    }
    // In Edit mode the chevrons show too, standing still.
    if (_on)
        _draw_chevrons(p, belt, vertical, length);
}

void ConveyorWidget::_draw_chevrons(QPainter& p, const QRectF& belt, bool vertical, double length) const
{
    p.setPen(Qt::NoPen);
    p.setBrush(color_of(color_chevron));
    // A 30 px belt gives an arm of 8.4 and a thickness of 2.94; the floor of 2 keeps chevrons
    // visible on narrow belts.
    const double arm = 0.28 * std::min(belt.height(), belt.width());
    const double t = std::max(2.0, 0.35 * arm);
    // Offsets from the apex: along the belt, across it.
    const std::array<QPointF, 6> shape{QPointF(t - arm, -arm), QPointF(t, 0),   QPointF(t - arm, arm),
                                       QPointF(-arm, arm),     QPointF(0, 0),   QPointF(-arm, -arm)};
    // Chevrons overhanging the ends are cut off here, so they slide in and out.
    p.setClipRect(belt);
    QPolygonF poly(6);
    // Starting one pitch early fills the gap the phase opens: at phase 10 the apexes lie at -14,
    // 10, 34 and so on.
    for (double pos = -CHEVRON_PITCH + _phase; pos < length + CHEVRON_PITCH; pos += CHEVRON_PITCH) {
        for (int i = 0; i < 6; ++i) {
            const QPointF& o = shape[std::size_t(i)];
            // The shape is defined for a horizontal belt; a vertical one swaps the two offsets, so
            // the chevrons point down.
            poly[i] = vertical ? QPointF(belt.center().x() + o.y(), belt.top() + pos + o.x())
                               : QPointF(belt.left() + pos + o.x(), belt.center().y() + o.y());
        }
        p.drawPolygon(poly);
    }
}

}  // namespace hmi::widgets
