// Screens, master templates, popup dialogs, screen settings, users, the
// project tree and the custom colour swatches: the window's side. What the
// canvas shows and how it changes is the screen controller's
// (shell/screen_controller.h), the Screen Settings dialog is its own
// controller's (shell/screen_settings_controller.h). The window's signals
// and commands call them through ScreenController::run_command, which
// catches at the slot boundary.
#include "shell/main_window.h"

#include "kit/data_services.h"
#include "kit/tag_services.h"

#include "core/error_log.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "project/popup_layouts.h"
#include "kit/window_services.h"
#include "shell/custom_colors.h"
#include "shell/project_explorer_panel.h"
#include "properties/properties_panel.h"
#include "shell/screen_bar.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"

#include <QAction>
#include <QColorDialog>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

namespace hmi {

namespace {

// In milliseconds, so a layout message stays up for 8 seconds unless another message replaces it
// first.
constexpr int SCREEN_SAVE_WARNING_MS = 8000;

}  // namespace

// Hands three controllers the callbacks through which they reach the window, so none of them needs
// to know its panels or services. Each lambda captures this and reads the members when it is
// called, not here, so the window has to outlive every call. The canvas and the screen bar must
// exist before this runs, as attach takes them directly.
void MainWindow::_attach_screen_controller()
{
    ScreenController::Hooks hooks;
    hooks.clear_properties = [this] {
        // The panel may not exist yet; then there is nothing to clear, and the call passes
        // quietly.
        if (PropertiesPanel* props = _panels.props.built())
            props->set_widget(nullptr);
    };
    hooks.refresh_project_explorer = [this] { _refresh_project_explorer(); };
    hooks.connect_write_signals = [this] { _routing->connect_write_signals(); };
    // The presence of a main driver object is enough here; the devices are asked only when there
    // is none. The popup hook further down repeats this test, so a change to one belongs in both.
    hooks.driver_connected = [this] {
        return session().main_driver() != nullptr || session().devices().any_connected();
    };
    // Subscribing on a driver by tag name is the routing's; until it offers
    // that, the new screen's tags join the set the receive path hands on.
    hooks.subscribe_tags = [this](const QSet<QString>& tags) { session().router().mark_relevant(tags); };
    hooks.write_tag = [this](const QString& tag, const Value& value) { _routing->write(tag, value); };
    // The text is set before the two reposition calls so that they work from the new label. User
    // anna in group Operators gives "anna (Operators)" after the icon, and a longer name needs a
    // wider button.
    hooks.operator_changed = [this](const QString& user, const QString& group) {
        _btn_user->setText(QStringLiteral("\U0001F464 ") + user + QStringLiteral(" (") + group + QStringLiteral(")"));
        _status.reposition_user_badge();
        _status.reposition_comms_overlay();
    };
    hooks.logins = [this] { return _feature_host->services().find<Logins>(); };
    // The service is looked up at each call, so it may be registered after this attach. Without
    // one, the caller gets a default-made outcome rather than an error.
    hooks.run_master_manager = [this](const MasterManagerRequest& request) {
        ListManagers* lists = _feature_host->services().find<ListManagers>();
        return lists ? lists->run_master_manager(request) : MasterManagerOutcome{};
    };
    hooks.export_master = [this](std::int64_t id) { _run_item_command(QStringLiteral("_export_master"), id); };
    hooks.import_master = [this] { _run_item_command(QStringLiteral("_import_master"), 0); };
    hooks.report_layout_problem = [this](const QString& text) { _report_layout_problem(text); };
    hooks.flush_undo_debounce = [this] { _flush_undo_debounce(); };
    hooks.set_grid_controls_enabled = [this](bool enabled) {
        _spin_cols->setEnabled(enabled);
        _spin_rows->setEnabled(enabled);
        _set_command_enabled(_act_grid_cfg, enabled);
    };
    hooks.refresh_properties = [this] {
        if (PropertiesPanel* props = _panels.props.built())
            props->refresh();
    };
    hooks.tag_source = [this] { return _all_browsable_tags(); };
    hooks.run_dialog_manager = [this](const DialogManagerRequest& request) {
        ListManagers* lists = _feature_host->services().find<ListManagers>();
        if (!lists)
            return DialogManagerOutcome{};
        // The request is const, so a copy carries the extra callback. Whatever canvas_widgets the
        // caller had set is replaced by one that lists the screen's own widgets followed by the
        // master's, gathered when the manager asks.
        DialogManagerRequest with_canvas = request;
        with_canvas.canvas_widgets = [this] { return _canvas->widgets() + _canvas->master_widgets(); };
        return lists->run_dialog_manager(with_canvas);
    };
    hooks.dialogs_changed = [this] { _popups_ctl->dialogs_changed(); };
    // The hooks are moved from here, so any new one has to be assigned above this line.
    _screens_ctl->attach(_canvas, _screen_bar, std::move(hooks));

    ScreenSettingsController::Hooks settings;
    settings.pick_color = [this](const QString& start) { return _pick_color(start); };
    // Without a picker service the answer is nullopt, which stays distinct from an empty list, a
    // real choice of no groups.
    settings.pick_groups = [this](QWidget* parent, const QStringList& checked,
                                  const QStringList& offered) -> std::optional<QStringList> {
        GroupPicker* picker = _feature_host->services().find<GroupPicker>();
        return picker ? picker->pick_groups(parent, checked, offered) : std::nullopt;
    };
    settings.exit_dialog_edit = [this] {
        _screens_ctl->run_command("_exit_dialog_edit", [this] { _screens_ctl->exit_dialog_edit(); });
    };
    settings.toggle_master_edit = [this] {
        _screens_ctl->run_command("_toggle_master_edit", [this] { _screens_ctl->toggle_master_edit(); });
    };
    settings.refresh_project_explorer = [this] { _refresh_project_explorer(); };
    _screen_settings_ctl->set_hooks(std::move(settings));
    _screen_bar->set_prompter(_prompter);

    PopupController::Hooks popups;
    popups.write_tag = [this](const QString& tag, const Value& value) { _routing->write(tag, value); };
    popups.switch_to_screen = [this](std::int64_t screen_id) {
        // The inner lambda holds screen_id by reference, which is valid only during this call:
        // run_command has to run it before returning, not queue it.
        _screens_ctl->run_command("_switch_to_screen_by_id",
                                  [&] { _screens_ctl->switch_to_screen_by_id(screen_id); });
    };
    popups.recipe_save = [this](const QString& profile, const QString& recipe_id) {
        // With no such service the save request is dropped without a message; load and edit below
        // behave the same.
        if (RecipeRequests* host = _feature_host->services().find<RecipeRequests>())
            host->recipe_save_requested(profile, recipe_id);
    };
    popups.recipe_load = [this](const QString& profile, const QString& recipe_id) {
        if (RecipeRequests* host = _feature_host->services().find<RecipeRequests>())
            host->recipe_load_requested(profile, recipe_id);
    };
    popups.recipe_edit = [this](const QString& profile, bool read_only) {
        if (RecipeRequests* host = _feature_host->services().find<RecipeRequests>())
            host->recipe_edit_requested(profile, read_only);
    };
    popups.driver_connected = [this] {
        return session().main_driver() != nullptr || session().devices().any_connected();
    };
    // Unlike the screen hook above, which only marks tags on the router, this one goes to the
    // connections' subscriptions.
    popups.subscribe_tags = [this](const QSet<QString>& tags) {
        session().connections().subscriptions().subscribe_tags(QStringList(tags.values()), false);
    };
    popups.combo_items = [this] { return _context->combo_items(); };
    _popups_ctl->set_hooks(std::move(popups));
}

// Reported once: logged, in the status bar, and among the load's warnings
// that the load's caller shows.
void MainWindow::_report_layout_problem(const QString& text)
{
    // The text is passed as an argument, not as the format, so a percent sign in it is logged as
    // it stands.
    get_logger(u"screens").warning("%s", text);
    statusBar()->showMessage(text, SCREEN_SAVE_WARNING_MS);
    _load_warnings.append(text);
}

std::optional<Dict> MainWindow::_find_master(std::int64_t master_id)
{
    return _screens_ctl->find_master(master_id);
}

bool MainWindow::_save_current_screen()
{
    return _screens_ctl->save_current_screen();
}

void MainWindow::_store_master_layer(std::int64_t master_id)
{
    _screens_ctl->store_master_layer(master_id);
}

// Returns an invalid QColor when the user cancels or the dialog is gone, so callers check
// isValid() before using the result.
QColor MainWindow::_pick_color(const QString& start)
{
    // The custom colours are reported however the picker closed: a swatch
    // added with "Add to Custom Colors" stays in the grid either way.
    QPointer<QColorDialog> picker = new QColorDialog(QColor(start), this);
    // The dialog runs its own event loop, in which it can be destroyed; the QPointer then turns
    // null, which is tested before the dialog is touched again.
    const int result = _prompter->exec(picker);
    _on_custom_colors_changed(_context->custom_colors());
    if (!picker)
        return QColor();
    // Read before the delete, since the colour lives in the dialog. The explicit delete matters
    // because the window is its parent and would otherwise keep each used picker until it closes.
    const QColor chosen = picker->currentColor();
    delete picker.data();
    return result == QDialog::Accepted ? chosen : QColor();
}

void MainWindow::_refresh_project_explorer()
{
    // The runtime builds the tree only when it is needed; it reads the
    // project then.
    ProjectExplorerPanel* tree = _panels.project_explorer.built();
    if (!tree)
        return;
    // The lists are read afresh at each call and nothing here watches the document, so code that
    // changes them has to call this again.
    const ProjectDocument& doc = _doc();
    tree->refresh(doc.screens(), doc.dialogs(), doc.masters(), _screens_ctl->current_screen, doc.logic_routines(),
                  doc.list(u"sequences"), doc.list(u"ladder_routines"), doc.list(u"logic_function_blocks"));
}

void MainWindow::_on_custom_colors_changed(const List& swatches)
{
    const Value held = _doc().get(u"custom_colors");
    // The list test comes first, so a stored value of another kind is always replaced, even by an
    // empty list. An equal list ends here, and closing the picker without touching the swatches
    // writes nothing.
    if (held.is_list() && held == Value(swatches))
        return;
    // The swatches are kept twice, in the project document and in the settings, so both writes
    // belong together.
    _doc().set(u"custom_colors", swatches);
    custom_colors::save_to_settings(swatches);
}

}  // namespace hmi
