// The window's side of the project's zone grid, whose controls are a part
// of their own (shell/zone_grid_controls.h): the Run-mode chrome the Grid
// dialog and the display fit count with, and a grid a feature chose.
#include "shell/main_window.h"

#include "project/grid_settings.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "shell/grid_dialog.h"
#include "shell/screen_bar.h"
#include "shell/shutdown_menu_button.h"
#include "widgets/base/canvas.h"
#include "dialogs/prompter.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace hmi {

DisplayChrome run_mode_chrome()
{
    // Full screen in Run mode: the screen bar above the canvas, the canvas's
    // header bands, and the power button in the bottom-right corner, which
    // no zone is to lie under.
    static_assert(POWER_CORNER_HEIGHT == ShutdownMenuButton::SIZE + OVERLAY_MARGIN);
    return {widgets::ROW_HEADER_W, SCREEN_BAR_HEIGHT + widgets::COL_HEADER_H + POWER_CORNER_HEIGHT};
}

}  // namespace hmi
