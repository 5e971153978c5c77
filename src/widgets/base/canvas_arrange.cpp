// Canvas: alignment of the selection and the stacking order of the layers.
//
// Alignment moves each selected widget on its own (groups, the primary widget
// and the layer play no part in the arithmetic); the widgets record their new
// logical positions themselves. Positions are neither snapped nor clamped.
// Stacking is the order of each layer's list, the master layer above the
// screen layer; the list order is also the stored order.
#include "widgets/base/canvas.h"

#include "core/pycompat.h"

#include <algorithm>
#include <limits>

namespace hmi::widgets {

namespace {

int rounded(double v)
{
    const std::optional<std::int64_t> r = round_half_even_int(v);
    if (!r)
        return 0;
    return int(std::clamp<std::int64_t>(*r, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

void Canvas::align_widgets(const QString& direction)
{
    const QList<HMIWidget*> ws = _selected_widgets;
    if (ws.size() < 2)
        return;
    const bool spacing = direction == u"space_h" || direction == u"space_v";
    if (spacing) {
        if (ws.size() < 3)
            return;
        // Along one axis: p is the leading edge, s the extent.
        const bool horizontal = direction == u"space_h";
        const auto p = [&](const HMIWidget* w) { return horizontal ? w->x() : w->y(); };
        const auto s = [&](const HMIWidget* w) { return horizontal ? w->width() : w->height(); };
        QList<HMIWidget*> order = ws;
        // By centre; equal centres keep their selection order.
        std::stable_sort(order.begin(), order.end(), [&](const HMIWidget* a, const HMIWidget* b) {
            return p(a) + s(a) / 2.0 < p(b) + s(b) / 2.0;
        });
        const double start = p(order.first());
        double end = std::numeric_limits<double>::lowest();
        double sizes = 0.0;
        for (const HMIWidget* w : ws) {
            end = std::max(end, double(p(w)) + s(w));
            sizes += s(w);
        }
        // The gap may be fractional, zero or negative; each running position
        // is rounded, never the gap.
        const double gap = (end - start - sizes) / double(ws.size() - 1);
        double cur = start;
        for (HMIWidget* w : order) {
            if (horizontal)
                w->move(rounded(cur), w->y());
            else
                w->move(w->x(), rounded(cur));
            cur += s(w) + gap;
        }
    } else {
        // The reference is an edge or the centre line of the selection's
        // bounding box.
        int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
        int right = std::numeric_limits<int>::min(), bottom = std::numeric_limits<int>::min();
        for (const HMIWidget* w : ws) {
            left = std::min(left, w->x());
            top = std::min(top, w->y());
            right = std::max(right, w->x() + w->width());
            bottom = std::max(bottom, w->y() + w->height());
        }
        const double centre_x = (double(left) + right) / 2.0;
        const double centre_y = (double(top) + bottom) / 2.0;
        for (HMIWidget* w : ws) {
            if (direction == u"left")
                w->move(left, w->y());
            else if (direction == u"right")
                w->move(right - w->width(), w->y());
            else if (direction == u"top")
                w->move(w->x(), top);
            else if (direction == u"bottom")
                w->move(w->x(), bottom - w->height());
            else if (direction == u"center_h")
                w->move(rounded(centre_x - w->width() / 2.0), w->y());
            else if (direction == u"center_v")
                w->move(w->x(), rounded(centre_y - w->height() / 2.0));
            else
                return;  // no such direction: nothing moves, nothing is recorded
        }
    }
    // The group outlines follow their members.
    if (std::any_of(ws.begin(), ws.end(), [](const HMIWidget* w) { return !w->group_id.isEmpty(); }))
        update();
    emit modified();
    save_snapshot();
}

void Canvas::reorder_widgets(const QList<HMIWidget*>& widgets, const QString& action)
{
    if (widgets.isEmpty())
        return;
    if (action != u"front" && action != u"back" && action != u"forward" && action != u"backward")
        return;
    // The layer of the first widget given; widgets of the other layer, or no
    // longer on the canvas, are ignored.
    QList<HMIWidget*>& lst = _master_widgets.contains(widgets.first()) ? _master_widgets : _widgets;
    const QSet<HMIWidget*> given(widgets.begin(), widgets.end());
    QList<HMIWidget*> targets;  // in layer order, bottom first
    for (HMIWidget* w : lst) {
        if (given.contains(w))
            targets.append(w);
    }
    if (targets.isEmpty())
        return;

    if (action == u"front" || action == u"back") {
        const QSet<HMIWidget*> moving(targets.begin(), targets.end());
        QList<HMIWidget*> rest;
        rest.reserve(lst.size());
        for (HMIWidget* w : lst) {
            if (!moving.contains(w))
                rest.append(w);
        }
        lst = action == u"front" ? rest + targets : targets + rest;
    } else if (action == u"forward") {
        // From the top-most target down, each one step up: a run of targets
        // with room moves as a whole.
        for (qsizetype t = targets.size() - 1; t >= 0; --t) {
            const qsizetype i = lst.indexOf(targets[t]);
            if (i < lst.size() - 1)
                lst.swapItemsAt(i, i + 1);
        }
    } else {
        for (HMIWidget* target : targets) {
            const qsizetype i = lst.indexOf(target);
            if (i > 0)
                lst.swapItemsAt(i - 1, i);
        }
    }
    _resync_stacking_order();
    emit modified();
    save_snapshot();
}

void Canvas::_resync_stacking_order()
{
    // Each raise puts the widget above all raised before it: the screen layer
    // in list order, then the master layer above it.
    for (HMIWidget* w : _widgets)
        w->raise();
    for (HMIWidget* w : _master_widgets)
        w->raise();
}

}  // namespace hmi::widgets
