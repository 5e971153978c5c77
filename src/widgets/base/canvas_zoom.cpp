// Canvas: zoom.
//
// Zoom is a view setting: every widget keeps its logical (zoom 1) geometry
// and font size, and the live pixels are derived from them, so zooming in
// and out never changes the stored layout and accumulates no rounding. The
// header bands, the snap grid and the dot grid stay in canvas pixels.
#include "widgets/base/canvas.h"

#include "core/pycompat.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

// round(logical × z), halves to even, at least `floor`, as a pixel value.
int scaled(const Value& logical, double z, int floor, int ceiling = QWIDGETSIZE_MAX)
{
    const std::optional<std::int64_t> r = round_half_even_int(logical.to_double().value_or(0.0) * z);
    const std::int64_t v = r ? *r : 0;
    return int(std::clamp<std::int64_t>(v, floor, ceiling));
}

}  // namespace

void Canvas::_set_zoom(double z)
{
    if (std::isnan(z))
        return;
    z = std::max(MIN_ZOOM, std::min(MAX_ZOOM, z));
    if (std::abs(z - _zoom) < ZOOM_EPSILON)
        return;
    _zoom = z;
    zone_w = scaled(_logical_zone_w, z, 10);
    zone_h = scaled(_logical_zone_h, z, 10);
    _update_canvas_size();

    {
        // While the widgets are re-laid out they leave their logical values
        // alone; the guard is lifted also when a widget's hook fails.
        struct Guard {
            bool& flag;
            ~Guard() { flag = false; }
        } guard{_zooming};
        _zooming = true;
        for (const QList<HMIWidget*>* layer : {&_widgets, &_master_widgets}) {
            for (HMIWidget* w : *layer) {
                w->resize(scaled(w->logical_w(), z, 1), scaled(w->logical_h(), z, 1));
                w->move(scaled(w->logical_x(), z, -QWIDGETSIZE_MAX), scaled(w->logical_y(), z, -QWIDGETSIZE_MAX));
                w->set_font_size(scaled(w->logical_font_size(), z, MIN_SCALED_FONT_SIZE, MAX_SCALED_FONT_SIZE));
                w->_update_fonts();
            }
        }
    }
    update();
    emit zoom_changed(z);
}

void Canvas::wheelEvent(QWheelEvent* event)
{
    if (_edit_mode && event->modifiers().testFlag(Qt::ControlModifier)) {
        // One whole step per event, whatever its size; no movement zooms out.
        _set_zoom(_zoom * (event->angleDelta().y() > 0 ? ZOOM_STEP_IN : ZOOM_STEP_OUT));
        event->accept();
        return;
    }
    // The scroll area around the canvas scrolls.
    QWidget::wheelEvent(event);
}

}  // namespace hmi::widgets
