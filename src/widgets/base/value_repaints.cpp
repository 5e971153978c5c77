#include "widgets/base/value_repaints.h"

#include "widgets/base/hmi_widget.h"

#include <QWidget>

#include <algorithm>

namespace hmi::widgets {

ValueRepaints::Delivery* ValueRepaints::current_ = nullptr;

namespace {

// Holds back the repaints of `w` and the widgets inside it (not the windows
// it owns) by marking them as having updates disabled, which is what Qt's
// update() and repaint() read; remembers each one it marked. A widget whose
// updates are disabled already (and with it, by Qt's rule, everything
// inside it) is left as it is.
void hold(QWidget* w, QVarLengthArray<QWidget*, 8>& held)
{
    if (w->testAttribute(Qt::WA_UpdatesDisabled))
        return;
    w->setAttribute(Qt::WA_UpdatesDisabled, true);
    held.push_back(w);
    for (QObject* child : w->children()) {
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            hold(static_cast<QWidget*>(child), held);
    }
}

}  // namespace

bool ValueRepaints::takes_part(const HMIWidget& w)
{
    return w.reports_value_repaints();
}

ValueRepaints::Delivery::Delivery(ValueRepaints& owner, HMIWidget& w)
    : owner_(owner), widget_(w), outer_(current_)
{
    // Once tiles are being marked, this widget's repaint is the tiles'.
    if (owner_.tiling_)
        hold(&w, held_);
    current_ = this;
}

ValueRepaints::Delivery::~Delivery()
{
    current_ = outer_;
    for (QWidget* w : held_)
        w->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (changed_)
        owner_.changed(widget_);
}

void ValueRepaints::report(const HMIWidget& w)
{
    if (current_ && &current_->widget_ == &w)
        current_->changed_ = true;
}

void ValueRepaints::changed(const HMIWidget& w)
{
    if (!tiling_) {
        if (++changes_ <= CHANGES_ALONE)
            return;
        tiling_ = true;
    }
    mark(w.geometry());
}

void ValueRepaints::mark(const QRect& area)
{
    const QRect bounds = canvas_.rect();
    const QRect r = area & bounds;
    if (r.isEmpty())
        return;
    const QSize grid((bounds.width() + TILE - 1) / TILE, (bounds.height() + TILE - 1) / TILE);
    if (grid != grid_) {
        // A new size: no tile of the old grid counts as marked. The areas
        // asked for stay asked for with Qt.
        grid_ = grid;
        marked_.assign(std::size_t(grid.width()) * std::size_t(grid.height()), 0);
    }
    for (int ty = r.top() / TILE; ty <= r.bottom() / TILE; ++ty) {
        for (int tx = r.left() / TILE; tx <= r.right() / TILE; ++tx) {
            std::uint32_t& stamp = marked_[std::size_t(ty) * std::size_t(grid_.width()) + std::size_t(tx)];
            if (stamp == epoch_)
                continue;
            stamp = epoch_;
            canvas_.update(QRect(tx * TILE, ty * TILE, TILE, TILE) & bounds);
        }
    }
}

void ValueRepaints::painted()
{
    changes_ = 0;
    tiling_ = false;
    if (++epoch_ == 0) {
        // Wrapped: old stamps could match again.
        std::fill(marked_.begin(), marked_.end(), 0);
        epoch_ = 1;
    }
}

}  // namespace hmi::widgets
