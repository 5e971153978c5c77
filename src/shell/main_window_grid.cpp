// The project's one zone grid (`_grid_settings`): the toolbar's column and
// row boxes, "Show Grid Zones", "Configure Grid..." and the status bar's grid
// label.
//
// The editors hand the canvas logical zone sizes (apply_grid): going through
// the zoomed pixel sizes would round the grid a little differently at every
// edit made below zoom 1.0. Every grid change marks the project unsaved, so
// the designer's autosave on close keeps it.
#include "shell/main_window.h"

#include "project/grid_settings.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "shell/grid_dialog.h"
#include "shell/screen_bar.h"
#include "shell/shutdown_menu_button.h"
#include "widgets/base/canvas.h"
#include "dialogs/prompter.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace hmi {

namespace {

// The canvas's logical zone size as a whole number of pixels.
int logical_px(double v, int fallback)
{
    const std::optional<std::int64_t> r = round_half_even_int(v);
    return r ? int(std::clamp<std::int64_t>(*r, 0, 1 << 20)) : fallback;
}

}  // namespace

void MainWindow::_update_grid_label()
{
    _lbl_grid->setText(QStringLiteral("Grid: %1\u00D7%2  (%3\u00D7%4px)")
                           .arg(_canvas->zone_cols)
                           .arg(_canvas->zone_rows)
                           .arg(_canvas->zone_w)
                           .arg(_canvas->zone_h));
}

void MainWindow::_sync_grid_settings_from_canvas()
{
    Dict grid;
    grid.set(QStringLiteral("zone_cols"), _canvas->zone_cols);
    grid.set(QStringLiteral("zone_rows"), _canvas->zone_rows);
    grid.set(QStringLiteral("zone_w"), logical_px(_canvas->logical_zone_w(), DEFAULT_ZONE_W));
    grid.set(QStringLiteral("zone_h"), logical_px(_canvas->logical_zone_h(), DEFAULT_ZONE_H));
    grid.set(QStringLiteral("auto_display_sizing"), _canvas->auto_display_sizing);
    grid.set(QStringLiteral("manual_scale"), _canvas->manual_scale);
    grid.set(QStringLiteral("hmi_model_name"), str(Value(_doc().grid_settings()), u"hmi_model_name"));
    _doc().set(u"screen_grid", grid);
}

void MainWindow::_on_cols_changed(int value)
{
    _canvas->apply_grid(value, _canvas->zone_rows, logical_px(_canvas->logical_zone_w(), DEFAULT_ZONE_W),
                        logical_px(_canvas->logical_zone_h(), DEFAULT_ZONE_H), _canvas->auto_display_sizing,
                        _canvas->manual_scale);
    _sync_grid_settings_from_canvas();
    _update_grid_label();
    _mark_unsaved();
}

void MainWindow::_on_rows_changed(int value)
{
    _canvas->apply_grid(_canvas->zone_cols, value, logical_px(_canvas->logical_zone_w(), DEFAULT_ZONE_W),
                        logical_px(_canvas->logical_zone_h(), DEFAULT_ZONE_H), _canvas->auto_display_sizing,
                        _canvas->manual_scale);
    _sync_grid_settings_from_canvas();
    _update_grid_label();
    _mark_unsaved();
}

void MainWindow::_on_grid_toggle(bool checked)
{
    // A visual aid of the session: not saved, not a change of the project.
    _canvas->show_zones = checked;
    _canvas->update();
}

DisplayChrome run_mode_chrome()
{
    // Full screen in Run mode: the screen bar above the canvas, the canvas's
    // header bands, and the power button in the bottom-right corner, which
    // no zone is to lie under.
    static_assert(POWER_CORNER_HEIGHT == ShutdownMenuButton::SIZE + OVERLAY_MARGIN);
    return {widgets::ROW_HEADER_W, SCREEN_BAR_HEIGHT + widgets::COL_HEADER_H + POWER_CORNER_HEIGHT};
}

void MainWindow::_on_grid_cfg()
{
    // The dialog may outlive this call's window (tag values keep arriving
    // while it is open); both are guarded.
    QPointer<MainWindow> self(this);
    QPointer<GridDialog> dialog =
        new GridDialog(_canvas, this, str(Value(_doc().grid_settings()), u"hmi_model_name"), _panel_models);
    dialog->set_display_chrome(run_mode_chrome());
    const int result = prompter().exec(dialog);
    if (!self)
        return;
    if (!dialog || result != QDialog::Accepted) {
        delete dialog.data();
        return;
    }
    const GridDialogValues v = dialog->values();
    delete dialog.data();

    _canvas->apply_grid(v.cols, v.rows, v.zone_w, v.zone_h, v.auto_display_sizing, v.manual_scale);
    _sync_grid_settings_from_canvas();
    _doc().grid_settings().set(QStringLiteral("hmi_model_name"), v.model_name);
    _act_grid_toggle->setChecked(v.show_zones);  // its toggled handler shows or hides the zones
    _mark_unsaved();
    {
        const QSignalBlocker block_cols(_spin_cols);
        const QSignalBlocker block_rows(_spin_rows);
        _spin_cols->setValue(_canvas->zone_cols);
        _spin_rows->setValue(_canvas->zone_rows);
    }
    _update_grid_label();
}

}  // namespace hmi
