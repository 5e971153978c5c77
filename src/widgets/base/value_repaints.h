// How a canvas repaints the widgets that its tag deliveries change.
//
// Qt keeps every widget marked for repainting apart, and each one costs it
// time in proportion to the widget's siblings (it looks for siblings above
// that hide it) and to the areas already marked in the frame. A screen of
// thousands of widgets that all change at once then spends most of a frame
// in that bookkeeping, not in painting: the cost grows with the changed
// widgets times the widgets on the screen.
//
// So the first CHANGES_ALONE changes after a paint of the canvas repaint as
// they always did, widget by widget. Past that, until the canvas next paints,
// a change marks the canvas's own tiles under the widget instead (each tile
// once), and the widget's own marks made while it takes the value are held
// back: the canvas's paint of those tiles repaints the widget, and whatever
// else lies there, in one pass. The marked area is then a few tiles, not one
// rectangle per widget, and a frame costs what it paints.
//
// Only widget types that report every visible change their receive path
// makes (HMIWidget::reports_value_repaints) take part; every other widget
// repaints as it always did. GUI thread only.
#pragma once

#include <QRect>
#include <QSize>
#include <QVarLengthArray>

#include <cstdint>
#include <vector>

class QWidget;

namespace hmi::widgets {

class HMIWidget;

class ValueRepaints {
public:
    // Changes after a paint that repaint widget by widget.
    static constexpr int CHANGES_ALONE = 64;
    // Side of a tile, canvas pixels.
    static constexpr int TILE = 128;

    explicit ValueRepaints(QWidget& canvas) : canvas_(canvas) {}
    ValueRepaints(const ValueRepaints&) = delete;
    ValueRepaints& operator=(const ValueRepaints&) = delete;

    // Runs `hook` (the widget's receive hook for one value) for `w`.
    template <class Hook>
    void deliver(HMIWidget& w, Hook&& hook)
    {
        if (!takes_part(w)) {
            hook();
            return;
        }
        Delivery delivery(*this, w);
        hook();
    }

    // The canvas has painted: every area marked before is painted.
    void painted();

    // From a taking-part widget whose receive hook has changed what it
    // shows; nothing outside that widget's delivery.
    static void report(const HMIWidget& w);

    // Whether changes now mark tiles (for tests).
    bool tiling() const { return tiling_; }

private:
    // One delivery: the widget's own repaints held back while tiles are
    // marked, its report taken, the tiles under it marked after.
    class Delivery {
    public:
        Delivery(ValueRepaints& owner, HMIWidget& w);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        friend class ValueRepaints;
        ValueRepaints& owner_;
        HMIWidget& widget_;
        Delivery* outer_;
        bool changed_ = false;
        // The widgets whose repaints are held back, to let go after.
        QVarLengthArray<QWidget*, 8> held_;
    };

    static bool takes_part(const HMIWidget& w);
    void changed(const HMIWidget& w);
    void mark(const QRect& area);

    QWidget& canvas_;
    int changes_ = 0;
    bool tiling_ = false;
    // Tile marks: the paint epoch each tile was last marked in.
    QSize grid_;
    std::vector<std::uint32_t> marked_;
    std::uint32_t epoch_ = 1;

    static Delivery* current_;
};

}  // namespace hmi::widgets
