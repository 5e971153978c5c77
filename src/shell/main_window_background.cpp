// Background sampling for the whole project: trends, X-Y charts and the
// digital-twin cycle tracking. The sampling ticks are the session's.
#include "features/background/core/twin_tracking.h"
#include "shell/main_window.h"

namespace hmi {

List MainWindow::_scan_all_twin_widgets()
{
    // Called while the project is edited: the cached walk may predate a
    // widget just dropped or relabelled, so it is taken afresh.
    WidgetWalk& walk = session().widget_walk();
    walk.discard();
    return scan_all_twin_widgets(*walk.records());
}

}  // namespace hmi
