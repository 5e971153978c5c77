// The run-time data services' commands and SQL cell jobs: data logging,
// recipes, reports, data transfers, SQL connections and cell access.
//
// Not built yet: each command does nothing.
#include "shell/main_window.h"

namespace hmi {

// No data service opens a database yet.
void MainWindow::_close_project_databases() {}

}  // namespace hmi
