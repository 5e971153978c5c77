// The run-time data services' window side: the project's databases at
// close, and the recipe panels of every canvas on show.
#include "shell/main_window.h"

#include "widgets/base/dialog_popup.h"

namespace hmi {

// The combo item store is the only one so far: its file belongs to the
// project that is being closed.
void MainWindow::_close_project_databases()
{
    if (ComboItems* store = _context->combo_items())
        store->close();
}

RecipeHost* MainWindow::_recipe_host() const
{
    return _session ? _session->part<RecipeHostPart>() : nullptr;
}

std::vector<RecipePanel*> MainWindow::recipe_panels() const
{
    std::vector<RecipePanel*> out;
    const auto collect = [&out](const QList<widgets::HMIWidget*>& widgets) {
        for (widgets::HMIWidget* w : widgets) {
            if (auto* panel = dynamic_cast<RecipePanel*>(w))
                out.push_back(panel);
        }
    };
    if (_canvas) {
        collect(_canvas->widgets());
        collect(_canvas->master_widgets());
    }
    if (_popups_ctl) {
        for (widgets::DialogPopup* p : _popups_ctl->open_popups())
            collect(p->canvas->widgets());
    }
    return out;
}

}  // namespace hmi
