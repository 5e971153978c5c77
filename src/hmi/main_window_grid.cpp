// The project's one zone grid (`_grid_settings`): the toolbar's column and
// row boxes, "Show Grid Zones", "Configure Grid..." and the status bar's grid
// label.
//
// Not built yet: the grid editors do nothing; the grid label shows the
// canvas's grid.
#include "hmi/main_window.h"

#include "hmi/widgets/canvas.h"

#include <QLabel>

namespace hmi {

void MainWindow::_update_grid_label()
{
    _lbl_grid->setText(QStringLiteral("Grid: %1\u00D7%2  (%3\u00D7%4px)")
                           .arg(_canvas->zone_cols)
                           .arg(_canvas->zone_rows)
                           .arg(_canvas->zone_w)
                           .arg(_canvas->zone_h));
}

void MainWindow::_on_cols_changed(int value)
{
    Q_UNUSED(value);
}
void MainWindow::_on_rows_changed(int value)
{
    Q_UNUSED(value);
}
void MainWindow::_on_grid_toggle(bool checked)
{
    Q_UNUSED(checked);
}
void MainWindow::_on_grid_cfg() {}
void MainWindow::_sync_grid_settings_from_canvas() {}

}  // namespace hmi
