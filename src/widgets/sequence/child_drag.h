// What a card and a connector handle share of their mouse handling: passing
// a pan in progress on to the canvas, and the top-left a dragged child
// takes, never past the canvas's left or top edge.
#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

namespace hmi::widgets {

class SequenceCanvas;

// The canvas a card or handle sits on; none for another parent.
SequenceCanvas* canvas_of(const QWidget* child);
// A left press in pan mode starts the canvas's pan; true when it did.
bool pan_on_press(SequenceCanvas* canvas, const QMouseEvent* event);
// While the canvas pans, a move pans on and a release ends the pan; true
// when the event was used so.
bool pan_on_move(SequenceCanvas* canvas, const QMouseEvent* event);
bool pan_on_release(SequenceCanvas* canvas);
// Where the child goes for this move: the pointer less the press offset, in
// the parent's coordinates, each axis clamped at 0.
QPoint dragged_top_left(const QWidget* child, const QMouseEvent* event, QPoint press_offset);

}  // namespace hmi::widgets
