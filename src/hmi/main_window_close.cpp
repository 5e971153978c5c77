// Close handling (ending the live services in order, the designer's
// autosave) and the guard before unsaved edits are discarded.
//
// Not built yet: closing only closes the window.
#include "hmi/main_window.h"

#include <QCloseEvent>

namespace hmi {

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
}

void MainWindow::_autosave_on_close() {}

bool MainWindow::_confirm_discard()
{
    throw FeatureUnavailable(QStringLiteral("The unsaved-changes guard"));
}

}  // namespace hmi
