// The run-time data services' commands and SQL cell jobs: data logging,
// recipes, reports, data transfers, SQL connections and cell access.
//
// Not built yet: each command does nothing.
#include "shell/main_window.h"

namespace hmi {

// The combo item store is the only one so far: its file belongs to the
// project that is being closed.
void MainWindow::_close_project_databases()
{
    if (ComboItems* store = _context->combo_items())
        store->close();
}

}  // namespace hmi
