// The window's side of the project file commands (the commands themselves
// are the project files part's, shell/project_files.h).
#include "shell/main_window.h"


namespace hmi {

// The commands the window's features call by name; the file commands are
// the project files part's (shell/project_files.h).
void MainWindow::_on_save()
{
    _files.save();
}

void MainWindow::_open_project_path(const QString& path)
{
    _files.open_path(path);
}

QString MainWindow::_projects_dir()
{
    return ProjectFiles::projects_dir();
}

QString MainWindow::_browse_start_dir()
{
    return _files.browse_start_dir();
}

}  // namespace hmi
