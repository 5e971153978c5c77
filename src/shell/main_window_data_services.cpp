// The run-time data services' window side: the project's databases at
// close, and the widgets of every canvas on show.
#include "shell/main_window.h"

#include "runtime/recipe_host.h"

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

QList<widgets::HMIWidget*> MainWindow::host_widgets_on_show() const
{
    QList<widgets::HMIWidget*> out;
    if (_canvas)
        out << _canvas->widgets() << _canvas->master_widgets();
    if (_popups_ctl) {
        for (widgets::DialogPopup* p : _popups_ctl->open_popups())
            out << p->canvas->widgets();
    }
    return out;
}

}  // namespace hmi
