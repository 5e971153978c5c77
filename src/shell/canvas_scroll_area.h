// The scroll area that shows the screen canvas, centred in Run mode.
//
// Run mode keeps the display's bottom strip for the power button (its size
// and its margin from the corner). A canvas that fits above that strip is
// centred in the view above it, so a screen fitted to its panel model never
// has its last zones under the button; a larger canvas is centred in the
// whole view, as it would be cut off either way.
#pragma once

#include "shell/shutdown_menu_button.h"

#include <QScrollArea>

namespace hmi {

// The power button's corner: its size and its margin from the window's edge.
inline constexpr int POWER_CORNER_HEIGHT = ShutdownMenuButton::SIZE + 10;

class CanvasScrollArea : public QScrollArea {
    Q_OBJECT

public:
    using QScrollArea::QScrollArea;

    // The strip kept free below a canvas that fits above it (0: none, as in
    // Edit mode).
    void set_bottom_reserve(int pixels);
    int bottom_reserve() const { return _reserve; }
    // The strip kept free now: the reserve, or 0 when the canvas does not fit
    // above it.
    int kept_free() const { return viewportMargins().bottom(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_margins();
    int _reserve = 0;
};

}  // namespace hmi
