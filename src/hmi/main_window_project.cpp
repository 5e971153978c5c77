// Project file commands: new, open, recent projects, save, close, the brief,
// to-do and AI builder commands, runtime and development builds, exports,
// help and about, and the AI cost display.
//
// Not built yet: each command does nothing.
#include "hmi/main_window.h"

namespace hmi {

void MainWindow::_on_new() {}
void MainWindow::_on_open() {}
void MainWindow::_on_save() {}
void MainWindow::_on_save_as() {}
void MainWindow::_on_close_project() {}
void MainWindow::_on_new_from_brief() {}
void MainWindow::_on_brief_builder() {}
void MainWindow::_on_update_from_brief() {}
void MainWindow::_on_ai_builder() {}
void MainWindow::_on_project_todo() {}
void MainWindow::_rebuild_recent_menu() {}
void MainWindow::_on_create_runtime() {}
void MainWindow::_on_export_studio5000() {}
void MainWindow::_on_export_tia_portal() {}
void MainWindow::_on_build_runtime() {}
void MainWindow::_on_build_devtool() {}
void MainWindow::_on_deploy_device() {}
void MainWindow::_on_show_help() {}
void MainWindow::_on_open_user_manual() {}
void MainWindow::_on_open_demo_project() {}
void MainWindow::_on_show_about() {}
void MainWindow::_update_ai_cost_label() {}
void MainWindow::_show_ai_cost_runs() {}
void MainWindow::_sync_spinners() {}

}  // namespace hmi
