/*
 * Paints the pieces of a rung's wire so that neighbours of different heights join into one line
 * when their bottom edges align. wire_y gives the shared height and live_pen the colour, both for
 * the LiveWire pieces and for paint_full_width_rail. The setters only store state and request a
 * repaint; the paint handlers read it later.
 */
#include "widgets/ladder/ladder_furniture.h"

#include <QPainter>

namespace hmi::widgets::ladder {

namespace {

// Measured from the bottom: a widget 22 px high gets y = 11, one 60 px high gets y = 49.
int wire_y(const QWidget* w)
{
    return w->height() - SYMBOL_H / 2;
}

QPen live_pen(const QPainter& p, bool live)
{
    return wire_pen(p, QColor(live ? C_LIVE_ON : C_SYMBOL));
}

}  // namespace

PowerRail::PowerRail(int width, QWidget* parent)
    : QFrame(parent)
    , color_(C_ACCENT)
{
    setFrameShape(QFrame::NoFrame);
    setFixedWidth(width);
}

void PowerRail::set_color(const QColor& color)
{
    color_ = color;
    update();
}

void PowerRail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(width() - RAIL_W, 0, RAIL_W, height(), color_);
}

void LiveWire::set_live(bool active)
{
    if (active == live_)
        return;
    live_ = active;
    update();
}

QPen LiveWire::pen_for(const QPainter& p) const
{
    return live_pen(p, live_);
}

WireArrowWidget::WireArrowWidget(QWidget* parent)
    : LiveWire(parent)
{
    setFixedWidth(W);
    // The head reaches 4 px above and below a wire 11 px over the bottom.
    setMinimumHeight(SYMBOL_H / 2 + 4);
}

void WireArrowWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(pen_for(p));
    const int y = wire_y(this);
    p.drawLine(0, y, W, y);
    // Turned on only after the level line, which stays sharp without it; the slanted strokes of
    // the head need it.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawLine(W - 6, y - 4, W, y);
    p.drawLine(W - 6, y + 4, W, y);
}

OutputsBusRail::OutputsBusRail(QWidget* parent)
    : LiveWire(parent)
{
    setFixedWidth(W);
}

void OutputsBusRail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(pen_for(p));
    p.drawLine(W / 2, 0, W / 2, height());
}

ContinuationMarker::ContinuationMarker(bool incoming, QWidget* parent)
    : LiveWire(parent)
    , incoming_(incoming)
{
    setFixedSize(W, SYMBOL_H);
}

void ContinuationMarker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(pen_for(p));
    const int y = wire_y(this);
    // Incoming, the chevrons span x = 4 to 13 and the wire runs from 14 to 24. Outgoing, the wire
    // runs from 0 to 13 and the chevrons span 13 to 22, inside W = 24.
    const int x0 = incoming_ ? 4 : W - 11;
    if (incoming_)
        p.drawLine(x0 + 10, y, W, y);
    else
        p.drawLine(0, y, x0, y);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const int dx : {0, 5}) {
        p.drawLine(x0 + dx, y - 4, x0 + dx + 4, y);
        p.drawLine(x0 + dx, y + 4, x0 + dx + 4, y);
    }
}

// Opens its own painter and ends it on return. Qt allows one active painter per widget, so a
// handler that draws more must open its own after this call.
void paint_full_width_rail(QWidget* widget, bool live)
{
    QPainter p(widget);
    p.setPen(live_pen(p, live));
    p.setRenderHint(QPainter::Antialiasing, false);
    const int y = wire_y(widget);
    p.drawLine(0, y, widget->width(), y);
}

}  // namespace hmi::widgets::ladder
