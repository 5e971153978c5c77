// Pan, zoom and the canvas's own mouse handling: the rubber band on the
// empty canvas, middle-button and pan-mode panning, Ctrl+wheel zoom.
#include "widgets/sequence/sequence_canvas.h"

#include "logic/sequence/sequence_geometry.h"
#include "widgets/base/canvas.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace hmi::widgets {

namespace seq = hmi::logic::sequence;

void SequenceCanvas::set_scroll_area(QScrollArea* scroll_area)
{
    // Held through a QPointer, which turns null when the area is destroyed; the null checks in the
    // pan code rely on this.
    _scroll_area = scroll_area;
}

void SequenceCanvas::set_pan_mode(bool enabled)
{
    _pan_mode = enabled;
    const Qt::CursorShape idle = enabled ? Qt::OpenHandCursor : Qt::ArrowCursor;
    setCursor(idle);
    for (const auto& [n, card] : _cards)
        card->setCursor(idle);
    // Outside pan mode handles return to the move cursor, not to the arrow used for canvas and
    // cards.
    for (const auto& [k, handle] : _waypoints)
        handle->setCursor(enabled ? Qt::OpenHandCursor : Qt::SizeAllCursor);
}

void SequenceCanvas::_pan_start(QPoint global_pos)
{
    // A set position also marks a pan in progress, which the move and release handlers test first.
    // It is global because scrolling moves the canvas under the pointer and would distort local
    // coordinates.
    _pan_last_pos = global_pos;
    setCursor(Qt::ClosedHandCursor);
}

void SequenceCanvas::_pan_move(QPoint global_pos)
{
    if (!_pan_last_pos)
        return;
    const QPoint delta = global_pos - *_pan_last_pos;
    _pan_last_pos = global_pos;
    if (!_scroll_area)
        return;
    QScrollBar* h = _scroll_area->horizontalScrollBar();
    QScrollBar* v = _scroll_area->verticalScrollBar();
    // Subtracted so the diagram follows the pointer: dragging 15 pixels right lowers the bar by
    // 15. The scroll bar clamps the value to its range.
    h->setValue(h->value() - delta.x());
    v->setValue(v->value() - delta.y());
}

void SequenceCanvas::_pan_end()
{
    _pan_last_pos.reset();
    setCursor(_pan_mode ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void SequenceCanvas::set_zoom(double z)
{
    const std::optional<double> next = seq::zoom_change(_zoom, z);
    // No new zoom means no layout work and no signal.
    if (!next)
        return;
    _zoom = *next;
    for (const auto& [n, card] : _cards)
        card->apply_zoom(_zoom);
    for (const auto& [k, handle] : _waypoints)
        handle->apply_zoom(_zoom);
    // Must follow the card loop, because handles without a stored bend point are placed from the
    // cards' new geometry.
    _sync_waypoints();
    _update_canvas_size();
    update();
    emit zoom_changed(_zoom);
}

void SequenceCanvas::zoom_in()
{
    set_zoom(_zoom * seq::ZOOM_WHEEL_FACTOR);
}

void SequenceCanvas::zoom_out()
{
    set_zoom(_zoom / seq::ZOOM_WHEEL_FACTOR);
}

void SequenceCanvas::zoom_reset()
{
    set_zoom(1.0);
}

void SequenceCanvas::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // Only the direction of the wheel counts, not how far it turned, so one event is one zoom
        // step.
        const double factor = event->angleDelta().y() > 0 ? seq::ZOOM_WHEEL_FACTOR : 1.0 / seq::ZOOM_WHEEL_FACTOR;
        set_zoom(_zoom * factor);
        event->accept();
        return;
    }
    // Without Ctrl the base class leaves the event unhandled, so an enclosing scroll area can
    // scroll.
    QWidget::wheelEvent(event);
}

void SequenceCanvas::mousePressEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    // Without a scroll area there is nothing to pan, so a left press in pan mode falls through to
    // the rubber band.
    if (_scroll_area && (button == Qt::MiddleButton || (_pan_mode && button == Qt::LeftButton))) {
        _pan_start(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (!read_only && button == Qt::LeftButton) {
        _rb_start = event->position().toPoint();
        // Both corners start equal, so a release without any movement has a valid, tiny band.
        _rb_end = _rb_start;
    }
    QWidget::mousePressEvent(event);
}

void SequenceCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (_pan_last_pos) {
        _pan_move(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (_rb_start) {
        _rb_end = event->position().toPoint();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void SequenceCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (_pan_last_pos) {
        _pan_end();
        event->accept();
        return;
    }
    if (_rb_start) {
        const QRect band = _corner_rect(*_rb_start, *_rb_end);
        _rb_start.reset();
        _rb_end.reset();
        // A 5 by 5 band selects, while one 4 wide and 30 high still counts as a click on the empty
        // canvas and deselects.
        if (band.width() > RB_MIN_SIZE && band.height() > RB_MIN_SIZE) {
            const bool extend = ctrl_held();
            std::vector<std::int64_t> hits;
            for (const auto& [n, card] : _cards) {
                // Touching a card is enough; the band need not enclose it.
                if (card->geometry().intersects(band))
                    hits.push_back(n);
            }
            if (extend) {
                for (std::int64_t n : hits) {
                    // Keeps the existing order and avoids duplicates: 10, 20 extended by hits 20,
                    // 30 becomes 10, 20, 30.
                    if (std::find(_selected_steps.begin(), _selected_steps.end(), n) == _selected_steps.end())
                        _selected_steps.push_back(n);
                }
            } else {
                // A band that hits no card therefore empties the step selection.
                _selected_steps = hits;
            }
            _apply_selection_visuals();
            _emit_selection();
        } else {
            deselect();
        }
        // Repaints without the band, whose corners were reset above.
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace hmi::widgets
