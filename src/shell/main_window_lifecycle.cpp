// The project lifecycle: loading a project file, the blank project of New and
// Close Project, and writing the project.
//
// A load and a blank project replace the open project the same way: what
// belongs to the open project is taken down (its windows, connections,
// servers, databases, caches and trigger memories), a complete new document
// goes into the project fields, and it is shown (first screen, panels, grid,
// the services that follow the project outside Run mode). A load reads and
// checks the whole file before anything is taken down, so a file that cannot
// be loaded leaves the open project, its file name, title and canvas as they
// were.
#include "shell/main_window.h"
#include "runtime/combo_items.h"

#include "project/grid_settings.h"
#include "project/project_document.h"
#include "core/record.h"
#include "core/version.h"
#include "shell/custom_colors.h"
#include "properties/properties_panel.h"
#include "shell/screen_bar.h"
#include "widgets/base/canvas.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

namespace hmi {

namespace {

constexpr int SOFT_PLC_MESSAGE_MS = 10000;

}  // namespace

// ---------------------------------------------------------------------------
// Load

void MainWindow::_load_project(const QString& path)
{
    ProjectLoadOptions options;
    options.current_custom_colors = [this] { return _context->custom_colors(); };
    options.sections = _sections;
    _open_loaded_project(path, read_project_file(path, options), std::nullopt);
}

void MainWindow::_load_project(const QString& path, PreparedProject prepared)
{
    prepared.fill_custom_colors([this] { return _context->custom_colors(); });
    _open_loaded_project(path, std::move(prepared.load), std::move(prepared.tag_routes),
                         std::move(prepared.tag_cache_links));
}

void MainWindow::_open_loaded_project(const QString& path, ProjectLoad loaded, std::optional<TagRoutes> tag_routes,
                                      TagCacheLinks tag_cache_links)
{
    const bool newer_format = loaded.document.newer_format;
    // Checked before anything of the open project is taken down.
    std::unique_ptr<ProjectSession> fresh =
        _new_session(std::move(loaded.document), std::move(tag_routes), std::move(tag_cache_links));

    _tear_down_project();
    _format_compat_warning = std::move(loaded.format_compat_warning);
    _load_warnings = std::move(loaded.warnings);
    _newer_format_file = newer_format ? std::optional<QString>(path) : std::nullopt;
    _install_session(std::move(fresh));

    if (!_runtime_mode) {
        if (loaded.soft_plc_migration == SoftPlcMigration::Promoted)
            statusBar()->showMessage(
                QStringLiteral("Soft-PLC moved to Project \u2192 Connect\u2026 \u2014 reconnect there and Save."),
                SOFT_PLC_MESSAGE_MS);
        else if (loaded.soft_plc_migration == SoftPlcMigration::Removed)
            statusBar()->showMessage(
                QStringLiteral("This project's old Data Exchange Soft-PLC device was removed (Soft-PLC is now "
                               "configured from Project \u2192 Connect\u2026) -- its tags are unchanged but inactive "
                               "until you reconnect Soft-PLC there."),
                SOFT_PLC_MESSAGE_MS);
    }

    try {
        _show_project(QFileInfo(path).absolutePath());
    } catch (...) {
        // The session already holds the new project: a later Save must never
        // write it into the previous project's file.
        _set_current_file(std::nullopt);
        _update_title();
        _unsaved = true;
        _mark_unsaved();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Blank project

void MainWindow::_reset_to_blank_project(const std::optional<Dict>& chosen_model)
{
    // A blank project starts from the defaults a load gives: nothing of the
    // previous project's servers, SQL connections or label printing stays.
    ProjectDocument doc = blank_project(_context->custom_colors(), _sections);
    if (chosen_model)
        doc.set(u"screen_grid", grid_settings_for_model(*chosen_model, run_mode_chrome()));
    std::unique_ptr<ProjectSession> fresh = _new_session(std::move(doc));

    _tear_down_project();
    _format_compat_warning.reset();
    _load_warnings.clear();
    _newer_format_file.reset();
    _install_session(std::move(fresh));
    _show_project(QString());

    _set_current_file(std::nullopt);
    _update_title();
    _unsaved = false;
}

// ---------------------------------------------------------------------------
// The steps of a project change

std::unique_ptr<ProjectSession> MainWindow::_new_session(ProjectDocument&& doc, std::optional<TagRoutes> tag_routes,
                                                        TagCacheLinks tag_cache_links)
{
    ProjectSessionOptions options;
    options.tag_routes = std::move(tag_routes);
    options.tag_cache_links = std::move(tag_cache_links);
    options.ledger_files = _context->usage_ledger_files();
    // A load leaves the current file to its caller.
    if (_session)
        options.file_path = _session->file_path();
    return std::make_unique<ProjectSession>(std::move(doc), std::move(options));
}

void MainWindow::_tear_down_project()
{
    // The features hear it while the old project's windows still stand.
    session().close_project();
    _popups_ctl->close_all_dialogs();
    // The old session's teardown opens no popup of any project.
    _popups_ctl->detach();

    _project_windows.close_run_time_windows();
    _project_windows.close_service_windows();
    // The combo item store is the only project database the window's
    // context opens: its file belongs to the project being closed.
    if (ComboItems* store = _context->combo_items())
        store->close();
}

void MainWindow::_install_session(std::unique_ptr<ProjectSession> session)
{
    // The old session's destructor is the rest of the teardown: pending
    // retained values are flushed, the parts its features attached are
    // detached, the servers stop, the main connection and every device are
    // disconnected and their threads end. Values and writes of the previous
    // project's PLC never reach the next project.
    std::unique_ptr<ProjectSession> old = std::exchange(_session, std::move(session));
    _ai->follow(old.get(), *_session);
    old.reset();
    // A window under construction has no status bar or canvas yet.
    _status.set_comms_connected(false);
    if (_canvas) {
        _canvas->set_operator_session(&_session->operator_session());
        _canvas->set_store_session(_session.get());
    }

    ProjectSession* s = _session.get();
    // The window's session ends before its screen controller.
    s->widget_walk().set_live_records(&_screens_ctl->walk_records());
    connect(s, &ProjectSession::main_connection_changed, this,
            [this](bool connected) { _status.driver_connection_changed(connected); });
    connect(s, &ProjectSession::shutdown_tag_written, _power_ctl.get(),
            &PowerMenuController::handle_shutdown_tag_write);
    _plug_into_session();
    for (const std::unique_ptr<FeatureModule>& module : _feature_modules)
        module->attach(*s, *_feature_host);
    // The Screen Navigation Tag's value selects the shown screen.
    connect(s, &ProjectSession::screen_requested, this,
            [this](qint64 screen_id) {
                _screens_ctl->run_command("_switch_to_screen_by_id",
                                          [&] { _screens_ctl->switch_to_screen_by_id(screen_id); });
            });
    _ai->update_cost_label();
}

void MainWindow::_show_project(const QString& base_dir)
{
    ProjectDocument& doc = _doc();
    // The panel edits the project's own tag list object.
    if (TagsPanel* panel = _panels.tag_browser.built())
        panel->set_tags(doc.tags());

    // Master and popup-dialog editing end without writing anything back;
    // the first screen is shown with a new undo history.
    const List screens = doc.screens();
    if (screens.empty())
        throw ProjectFileError(QStringLiteral("Invalid project file: the project has no screens"));
    _screens_ctl->reset_dialog_edit_state();
    _screens_ctl->show_first_screen();

    _screen_bar->refresh(screens, _screens_ctl->current_screen);
    _refresh_project_explorer();
    _grid.show_canvas_grid();

    for (const std::unique_ptr<FeatureModule>& module : _feature_modules)
        module->project_shown(*_session, *_feature_host, base_dir);
}

// ---------------------------------------------------------------------------
// Writing

bool MainWindow::_store_canvas_records()
{
    if (_screens_ctl->editing_master_id) {
        _store_master_layer(*_screens_ctl->editing_master_id);
        return true;
    }
    if (!_save_current_screen())
        return false;
    if (_screens_ctl->live_master_id)
        _store_master_layer(*_screens_ctl->live_master_id);
    return true;
}

void MainWindow::_save_project(const QString& path)
{
    // An edit field commits its value when it loses the focus.
    if (QWidget* focused = QApplication::focusWidget(); focused && focused != this)
        focused->clearFocus();

    // Writing the file with a screen left out would report a save that lost
    // the user's work as a success.
    if (!_store_canvas_records())
        throw ProjectFileError(QStringLiteral(
            "the canvas holds another screen than the current one, so the current screen could not be "
            "stored and nothing was written. Please verify your screens before saving the project."));
    save_project_file(path, _doc());
    session().project_saved(path);
}

// ---------------------------------------------------------------------------
// Title and grid controls

void MainWindow::_update_title()
{
    const std::optional<QString> file = _current_file();
    setWindowTitle(QStringLiteral("Tornelo Studio v") + QLatin1StringView(DEVTOOL_VERSION) +
                   QStringLiteral(" \u2014 ") + (file && !file->isEmpty() ? *file : QStringLiteral("Untitled")));
}

}  // namespace hmi
