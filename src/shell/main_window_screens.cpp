// Screens, master templates, popup dialogs, screen settings, users and the
// project tree.
//
// Not built yet: the screen, master and dialog commands do nothing. What a
// project change needs of them is here: the grid, the current screen's
// master, storing the current screen, closing the popup dialogs.
//
// Showing a screen lays its stored layout out on the canvas; saving writes
// the canvas back into the screen (members the canvas does not write are
// kept). A layout the canvas cannot read is kept aside instead: the canvas
// shows the screen empty and locked (no edit there could be saved) and the
// screen keeps its stored layout when the project is saved. Master templates
// are laid out above the screen and written back the same way.
#include "shell/main_window.h"

#include "core/record.h"
#include "core/error_log.h"
#include "shell/screen_bar.h"
#include "widgets/base/canvas.h"

#include <QAction>
#include <QSpinBox>
#include <QStatusBar>

#include <algorithm>
#include <climits>

namespace hmi {

namespace {

constexpr int SCREEN_SAVE_WARNING_MS = 8000;

int grid_int(const Value& grid, QStringView key, std::int64_t def)
{
    return int(std::clamp<std::int64_t>(integer(grid, key, def), INT_MIN, INT_MAX));
}

// A stored layout with the canvas's record written over it: the members the
// canvas writes take its values, any other member stays where it was.
Dict written_over(const Value& stored, const Dict& written)
{
    if (!stored.is_dict())
        return written;
    Dict out = stored.as_dict().deep_copy();
    for (const auto& [key, value] : written)
        out.set(key, value);
    return out;
}

}  // namespace

// Reported once: logged, in the status bar, and among the load's warnings
// that the load's caller shows.
void MainWindow::_report_layout_problem(const QString& text)
{
    get_logger(u"screens").warning("%s", text);
    statusBar()->showMessage(text, SCREEN_SAVE_WARNING_MS);
    _load_warnings.append(text);
}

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

std::optional<Dict> MainWindow::_find_master(std::int64_t master_id)
{
    for (const Value& m : _doc().masters()) {
        if (m.is_dict() && m.as_dict().get(u"master_id").to_int_exact() == master_id)
            return m.as_dict();
    }
    return std::nullopt;
}

std::optional<std::int64_t> MainWindow::_current_screen_master_id()
{
    const List screens = _doc().screens();
    if (_current_screen < 0 || _current_screen >= screens.size())
        return std::nullopt;
    const std::optional<std::int64_t> id = screens[_current_screen].as_dict().get(u"master_id").to_int_exact();
    if (!id || !_find_master(*id))
        return std::nullopt;
    return id;
}

bool MainWindow::_save_current_screen()
{
    const List screens = _doc().screens();
    if (_current_screen < 0 || _current_screen >= screens.size())
        return true;  // no screen to store
    Dict entry = screens[_current_screen].as_dict();
    // Compared as values: a missing id equals a missing id, 1 equals 1.0, a
    // text id equals the same text.
    const Value screen_id = entry.get(u"screen_id");
    if (!_canvas_screen_id || !(*_canvas_screen_id == screen_id)) {
        // One screen's widgets must never land in another screen's record.
        get_logger(u"screens")
            .warning("Screen save refused: the canvas holds screen_id=%s but current_screen index %d expects "
                     "screen_id=%s",
                     _canvas_screen_id ? _canvas_screen_id->repr() : QStringLiteral("nothing"),
                     _current_screen, entry.get(u"screen_id").to_text());
        statusBar()->showMessage(QStringLiteral("Warning: skipped a screen save due to an internal state mismatch "
                                                "\u2014 see console for details. Please verify your screens before "
                                                "saving the project."),
                                 SCREEN_SAVE_WARNING_MS);
        return false;
    }
    if (!_canvas_kept_layout)
        entry.set(QStringLiteral("canvas"), written_over(entry.get(u"canvas"), _canvas->to_dict()));
    return true;
}

void MainWindow::_apply_grid_settings()
{
    const Value grid(_doc().grid_settings());
    _canvas->apply_grid(grid_int(grid, u"zone_cols", DEFAULT_COLS), grid_int(grid, u"zone_rows", DEFAULT_ROWS),
                        grid_int(grid, u"zone_w", DEFAULT_ZONE_W), grid_int(grid, u"zone_h", DEFAULT_ZONE_H),
                        flag(grid, u"auto_display_sizing"), num(grid, u"manual_scale", 1.0));
}

void MainWindow::_close_all_dialogs()
{
    // Over a copy: a closing dialog may take its own entry out.
    const QList<QPointer<QWidget>> open = _open_dialogs.values();
    for (const QPointer<QWidget>& dialog : open) {
        if (dialog)
            dialog->close();
    }
    _open_dialogs.clear();
}

void MainWindow::_reset_dialog_edit_state()
{
    _editing_dialog_id.reset();
    _editing_popup_kind = QStringLiteral("dialog");
    _screen_undo_stack.reset();
    _canvas->min_canvas_size = QSize(600, 400);  // the canvas's own floor
    _canvas->_update_canvas_size();
    _spin_cols->setEnabled(true);
    _spin_rows->setEnabled(true);
    _set_command_enabled(_act_grid_cfg, true);
}

void MainWindow::_load_canvas_layout(const Dict& layout)
{
    try {
        const widgets::LayoutLoadReport report = _canvas->load_dict(layout);
        _canvas_kept_layout.reset();
        _canvas->setEnabled(true);
        if (report.skipped_connections > 0)
            _report_layout_problem(QStringLiteral("%1 pipe record(s) of this screen name no two widgets and were "
                                                  "left out.")
                                       .arg(report.skipped_connections));
    } catch (const std::exception& e) {
        // Shown empty and locked; the screen keeps what it stored.
        _canvas->load_dict(Dict{{QStringLiteral("background_color"), layout.get(u"background_color")}});
        _canvas_kept_layout = layout;
        _canvas->setEnabled(false);
        _report_layout_problem(QStringLiteral("This screen could not be laid out and is kept as stored: ") +
                               QString::fromStdString(e.what()));
    }
}

bool MainWindow::_refuse_locked_canvas_edit()
{
    if (!_canvas_kept_layout)
        return false;
    statusBar()->showMessage(
        QStringLiteral("This screen could not be laid out and is kept as stored: it cannot be edited."),
        SCREEN_SAVE_WARNING_MS);
    return true;
}

void MainWindow::_clear_master_layer()
{
    _canvas->clear_master();
    _master_kept_layout = false;
}

void MainWindow::_load_master_layer(const Dict& layout)
{
    try {
        _canvas->load_master(layout);
        _master_kept_layout = false;
    } catch (const std::exception& e) {
        // The template keeps what it stored.
        _canvas->clear_master();
        _master_kept_layout = true;
        _report_layout_problem(QStringLiteral("The master template could not be laid out and is kept as stored: ") +
                               QString::fromStdString(e.what()));
    }
}

void MainWindow::_store_master_layer(std::int64_t master_id)
{
    if (_master_kept_layout)
        return;
    std::optional<Dict> master = _find_master(master_id);
    if (!master)
        return;
    master->set(QStringLiteral("canvas"), written_over(master->get(u"canvas"), _canvas->save_master()));
}

}  // namespace hmi
