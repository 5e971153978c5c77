/*
 * Draws a small square label that can be selected, dragged and placed by its centre, and reports
 * mouse actions on it through signals. Left presses, moves and releases go to the canvas's pan
 * helpers first. A drag lasts from a press they decline to the next release outside a pan, and the
 * stored grab point is the only sign of it.
 */
#include "widgets/sequence/waypoint_handle.h"

#include "logic/sequence/sequence_geometry.h"
#include "widgets/sequence/child_drag.h"
#include "widgets/sequence/sequence_canvas.h"
#include "widgets/sequence/step_card_widget.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

#include <algorithm>

namespace hmi::widgets {

namespace seq = hmi::logic::sequence;

WaypointHandle::WaypointHandle(const QString& label, const QColor& color, QWidget* parent, bool read_only_, double zoom)
    : QLabel(label, parent), _color(color), read_only(read_only_), _zoom(zoom)
{
    setAlignment(Qt::AlignCenter);
    setStyleSheet(_style());
    setCursor(Qt::SizeAllCursor);
    apply_zoom(zoom);
}

SequenceCanvas* WaypointHandle::canvas() const
{
    return canvas_of(this);
}

// Resizing keeps the top-left corner, so the centre shifts: going from zoom 1 to 2 grows the side
// from 26 to 52 and moves the centre by 13 pixels each way. Call center_at afterwards to put it
// back.
void WaypointHandle::apply_zoom(double z)
{
    _zoom = z;
    const int side = seq::handle_size(z);
    setFixedSize(side, side);
    QFont f(QStringLiteral("Segoe UI"));
    f.setBold(true);
    f.setPointSize(seq::handle_font_pt(z));
    setFont(f);
}

// Selection swaps fill and text colour; the border keeps the connector's colour in both states.
QString WaypointHandle::_style() const
{
    const QString colour = _color.name();
    const QString bg = _is_selected ? colour : QStringLiteral("#ffffff");
    const QString text = _is_selected ? QStringLiteral("#ffffff") : colour;
    return style_type_selector(this) + QStringLiteral(" { background:") + bg + QStringLiteral("; border:2px solid ") +
           colour + QStringLiteral("; border-radius:4px; color:") + text + QStringLiteral("; }");
}

void WaypointHandle::set_selected(bool selected)
{
    // Every press and band restyles the whole diagram otherwise.
    if (selected == _is_selected)
        return;
    _is_selected = selected;
    setStyleSheet(_style());
}

// Uses the current size, so the zoom must be applied first.
void WaypointHandle::center_at(QPoint p)
{
    move(seq::centered_top_left(p, size()));
}

void WaypointHandle::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    SequenceCanvas* c = canvas();
    if (pan_on_press(c, event))
        return;
    // Set before clicked() is emitted, so is_dragging() is already true in the slots of that
    // signal.
    if (!read_only)
        _drag_offset = event->position().toPoint();
    raise();
    emit clicked();
    if (c)
        c->setFocus(Qt::MouseFocusReason);
}

void WaypointHandle::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    SequenceCanvas* c = canvas();
    if (pan_on_move(c, event))
        return;
    if (read_only || !_drag_offset || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint top_left = dragged_top_left(this, event, *_drag_offset);
    move(top_left);
    // Sent for each drag move, even one that leaves the handle where it was.
    emit dragged();
}

// Ends the drag without a signal; from here is_dragging() is false unless a pan was being
// released.
void WaypointHandle::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!pan_on_release(canvas()))
        _drag_offset.reset();
}

void WaypointHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    const SequenceCanvas* c = canvas();
    if (!read_only && event->button() == Qt::LeftButton && !(c && c->_pan_mode))
        emit double_clicked();
}

void WaypointHandle::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    emit context_requested(event->globalPos());
}

}  // namespace hmi::widgets
