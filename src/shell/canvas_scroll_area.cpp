/*
 * Keeps the bottom margin in step with the reserve, the area's height and the canvas's size,
 * recomputing it whenever one changes.
 */
#include "shell/canvas_scroll_area.h"

#include <QEvent>

namespace hmi {

void CanvasScrollArea::set_bottom_reserve(int pixels)
{
    _reserve = std::max(0, pixels);
    update_margins();
}

void CanvasScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    update_margins();
}

bool CanvasScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    const bool handled = QScrollArea::eventFilter(watched, event);
    // The canvas changes size with the grid and the zoom.
    if (watched == widget() && event->type() == QEvent::Resize)
        update_margins();
    return handled;
}

void CanvasScrollArea::update_margins()
{
    const QWidget* content = widget();
    // With a reserve of 60 and a height of 800, a canvas of 740 keeps the strip; one of 741 gives
    // 0.
    const int free = _reserve > 0 && content && content->height() + _reserve <= height() ? _reserve : 0;
    if (free != viewportMargins().bottom())
        setViewportMargins(0, 0, 0, free);
}

}  // namespace hmi
