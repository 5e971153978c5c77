/*
 * Lets a card or handle pass its mouse events to the parent canvas for panning, and computes where
 * a dragged child goes; a false result leaves the event to the caller.
 */
#include "widgets/sequence/child_drag.h"

#include "widgets/sequence/sequence_canvas.h"

#include <QMouseEvent>

#include <algorithm>

namespace hmi::widgets {

SequenceCanvas* canvas_of(const QWidget* child)
{
    return qobject_cast<SequenceCanvas*>(child->parentWidget());
}

bool pan_on_press(SequenceCanvas* canvas, const QMouseEvent* event)
{
    if (!canvas || !canvas->_pan_mode || event->button() != Qt::LeftButton)
        return false;
    canvas->_pan_start(event->globalPosition().toPoint());
    return true;
}

bool pan_on_move(SequenceCanvas* canvas, const QMouseEvent* event)
{
    // Goes by the stored pan position, not by pan mode, so a pan already running carries on after
    // the mode is switched off.
    if (!canvas || !canvas->_pan_last_pos)
        return false;
    canvas->_pan_move(event->globalPosition().toPoint());
    return true;
}

bool pan_on_release(SequenceCanvas* canvas)
{
    if (!canvas || !canvas->_pan_last_pos)
        return false;
    canvas->_pan_end();
    return true;
}

QPoint dragged_top_left(const QWidget* child, const QMouseEvent* event, QPoint press_offset)
{
    // A child at (10, 40) with its offset-corrected pointer at (-25, 3) maps to (-15, 43) and gets
    // (0, 43).
    const QPoint p = child->mapToParent(event->position().toPoint() - press_offset);
    return QPoint(std::max(0, p.x()), std::max(0, p.y()));
}

}  // namespace hmi::widgets
