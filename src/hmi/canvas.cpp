#include "hmi/canvas.h"

#include <QColor>
#include <QPainter>

#include <algorithm>

namespace hmi {

Canvas::Canvas(QWidget* parent) : QWidget(parent)
{
    _update_canvas_size();
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void Canvas::undo() {}
void Canvas::select_all() {}
void Canvas::group_widgets() {}
void Canvas::ungroup_widgets() {}
void Canvas::align_widgets(const QString& direction)
{
    Q_UNUSED(direction);
}
void Canvas::save_snapshot() {}

void Canvas::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(background_color));
}

void Canvas::_update_canvas_size()
{
    const int w = ROW_HEADER_W + zone_cols * zone_w;
    const int h = COL_HEADER_H + zone_rows * zone_h;
    setMinimumSize(std::max(w, min_canvas_size.width()), std::max(h, min_canvas_size.height()));
    resize(w, h);
}

}  // namespace hmi
