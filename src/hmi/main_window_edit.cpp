// Edit commands and keys: undo, copy, paste, duplicate, select all, group,
// delete, arrow nudging with one debounced undo step, Connect Pipe, the way
// out of full screen and Run mode with Escape, and the unsaved mark.
//
// Not built yet: the commands do nothing and keys go to the base window.
#include "hmi/main_window.h"

#include <QKeyEvent>

namespace hmi {

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    QMainWindow::keyPressEvent(event);
}

void MainWindow::_perform_escape_exit() {}
void MainWindow::_nudge_selected(int key, bool big_step)
{
    Q_UNUSED(key);
    Q_UNUSED(big_step);
}
void MainWindow::_copy_selected() {}
void MainWindow::_paste_widget() {}
void MainWindow::_on_delete() {}
void MainWindow::_on_connect_pipe_toggled(bool checked)
{
    Q_UNUSED(checked);
}
void MainWindow::_mark_unsaved() {}
void MainWindow::_flush_undo_debounce() {}
// The canvas keeps its undo history but cannot restore a snapshot yet.
void MainWindow::_canvas_undo() {}
void MainWindow::_on_widget_selected(widgets::HMIWidget* widget)
{
    Q_UNUSED(widget);
}
void MainWindow::_on_zone_hovered(const QString& label)
{
    Q_UNUSED(label);
}

}  // namespace hmi
