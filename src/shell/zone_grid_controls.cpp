#include "shell/zone_grid_controls.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "project/grid_settings.h"
#include "project/project_document.h"
#include "shell/main_window.h"  // run_mode_chrome
#include "widgets/base/canvas.h"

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

void ZoneGridControls::attach(Views views, Hooks hooks)
{
    _views = views;
    _hooks = std::move(hooks);
    update_label();
}

void ZoneGridControls::update_label()
{
    if (!_views.label || !_views.canvas)
        return;
    const widgets::Canvas& c = *_views.canvas;
    _views.label->setText(QStringLiteral("Grid: %1\u00D7%2  (%3\u00D7%4px)")
                              .arg(c.zone_cols)
                              .arg(c.zone_rows)
                              .arg(c.zone_w)
                              .arg(c.zone_h));
}

void ZoneGridControls::store_from_canvas()
{
    if (!_views.canvas)
        return;
    const widgets::Canvas& c = *_views.canvas;
    ProjectDocument& doc = _hooks.document();
    Dict grid;
    grid.set(QStringLiteral("zone_cols"), c.zone_cols);
    grid.set(QStringLiteral("zone_rows"), c.zone_rows);
    grid.set(QStringLiteral("zone_w"), logical_px(c.logical_zone_w(), DEFAULT_ZONE_W));
    grid.set(QStringLiteral("zone_h"), logical_px(c.logical_zone_h(), DEFAULT_ZONE_H));
    grid.set(QStringLiteral("auto_display_sizing"), c.auto_display_sizing);
    grid.set(QStringLiteral("manual_scale"), c.manual_scale);
    grid.set(QStringLiteral("hmi_model_name"), str(Value(doc.grid_settings()), u"hmi_model_name"));
    doc.set(u"screen_grid", grid);
}

void ZoneGridControls::set_columns(int cols)
{
    if (_views.canvas)
        set_counts(cols, _views.canvas->zone_rows);
}

void ZoneGridControls::set_rows(int rows)
{
    if (_views.canvas)
        set_counts(_views.canvas->zone_cols, rows);
}

void ZoneGridControls::set_counts(int cols, int rows)
{
    widgets::Canvas& c = *_views.canvas;
    c.apply_grid(cols, rows, logical_px(c.logical_zone_w(), DEFAULT_ZONE_W),
                 logical_px(c.logical_zone_h(), DEFAULT_ZONE_H), c.auto_display_sizing, c.manual_scale);
    store_from_canvas();
    update_label();
    _hooks.mark_unsaved();
}

void ZoneGridControls::show_zones(bool shown)
{
    if (!_views.canvas)
        return;
    _views.canvas->show_zones = shown;
    _views.canvas->update();
}

void ZoneGridControls::configure()
{
    if (!_views.canvas)
        return;
    // The dialog may outlive this call's window (tag values keep arriving
    // while it is open); both are guarded.
    QPointer<QWidget> parent(_views.dialog_parent);
    QPointer<GridDialog> dialog =
        new GridDialog(_views.canvas, _views.dialog_parent,
                       str(Value(_hooks.document().grid_settings()), u"hmi_model_name"), _hooks.panel_models());
    dialog->set_display_chrome(run_mode_chrome());
    const int result = _hooks.prompter().exec(dialog);
    if (!parent)
        return;
    if (!dialog || result != QDialog::Accepted) {
        delete dialog.data();
        return;
    }
    const GridDialogValues v = dialog->values();
    delete dialog.data();

    _views.canvas->apply_grid(v.cols, v.rows, v.zone_w, v.zone_h, v.auto_display_sizing, v.manual_scale);
    store_from_canvas();
    _hooks.document().grid_settings().set(QStringLiteral("hmi_model_name"), v.model_name);
    _views.show_zones->setChecked(v.show_zones);  // its toggled handler shows or hides the zones
    _hooks.mark_unsaved();
    show_canvas_grid();
}

void ZoneGridControls::adopt(const ZoneGrid& grid)
{
    if (!_views.canvas)
        return;
    _views.canvas->apply_grid(grid.zone_cols, grid.zone_rows, grid.zone_w, grid.zone_h, grid.auto_display_sizing,
                              grid.manual_scale);
    store_from_canvas();
    _hooks.document().grid_settings().set(QStringLiteral("hmi_model_name"), grid.hmi_model_name);
    show_canvas_grid();
}

void ZoneGridControls::show_canvas_grid()
{
    if (!_views.canvas || !_views.cols || !_views.rows)
        return;
    {
        const QSignalBlocker block_cols(_views.cols);
        const QSignalBlocker block_rows(_views.rows);
        _views.cols->setValue(_views.canvas->zone_cols);
        _views.rows->setValue(_views.canvas->zone_rows);
    }
    update_label();
}

}  // namespace hmi
