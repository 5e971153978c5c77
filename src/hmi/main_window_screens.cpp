// Screens, master templates, popup dialogs, screen settings, users and the
// project tree.
//
// Not built yet: each handler does nothing.
#include "hmi/main_window.h"

namespace hmi {

void MainWindow::_switch_screen(int index)
{
    Q_UNUSED(index);
}
void MainWindow::_add_screen() {}
void MainWindow::_delete_screen(int index)
{
    Q_UNUSED(index);
}
void MainWindow::_rename_screen(int index, const QString& new_name)
{
    Q_UNUSED(index);
    Q_UNUSED(new_name);
}
void MainWindow::_export_screen(int index)
{
    Q_UNUSED(index);
}
void MainWindow::_import_screen() {}
void MainWindow::_toggle_master_edit() {}
void MainWindow::_exit_dialog_edit() {}
void MainWindow::_refresh_project_explorer() {}
void MainWindow::_on_screen_settings() {}
void MainWindow::_on_manage_users() {}
void MainWindow::_on_open_master_manager() {}
void MainWindow::_on_manage_dialogs() {}
void MainWindow::_on_project_dialog_activated(int dialog_id)
{
    Q_UNUSED(dialog_id);
}
void MainWindow::_on_project_master_node_activated(int master_id)
{
    Q_UNUSED(master_id);
}
void MainWindow::_on_custom_colors_changed(const List& swatches)
{
    Q_UNUSED(swatches);
}
void MainWindow::_on_switch_user_clicked() {}

}  // namespace hmi
