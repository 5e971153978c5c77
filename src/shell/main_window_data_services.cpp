// The run-time data services' window side: the project's databases at
// close, and the recipe panels' requests.
#include "shell/main_window.h"

#include "kit/data_services.h"

namespace hmi {

// The combo item store is the only one so far: its file belongs to the
// project that is being closed.
void MainWindow::_close_project_databases()
{
    if (ComboItems* store = _context->combo_items())
        store->close();
}

RecipeRequests* MainWindow::_recipe_host() const
{
    return _feature_host->services().find<RecipeRequests>();
}

}  // namespace hmi
