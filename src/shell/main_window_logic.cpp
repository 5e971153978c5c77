// The logic windows: the logic-window controller's hooks into the window and
// the logic commands it serves (see shell/logic_window_controller.h).
#include "shell/main_window.h"
#include "shell/window_logic_hooks.h"

#include "kit/services.h"
#include "kit/tag_services.h"
#include "kit/window_services.h"
#include "runtime/tag_cache_live_table.h"

#include <QPointer>
#include <QStatusBar>

#include <memory>

namespace hmi {

// Fills a Hooks struct with lambdas over this window and moves it into the controller that
// _logic_ctl owns. The lambdas look up the session, panels and services when called, not here, so
// they follow a session that _install_session swaps in later. _bind_logic_commands dereferences
// _logic_ctl unchecked, so this has to run first.
void MainWindow::_attach_logic_controller()
{
    LogicWindowController::Hooks hooks;
    hooks.document = [this]() -> ProjectDocument& { return _doc(); };
    hooks.mark_unsaved = [this] { _mark_unsaved(); };
    hooks.refresh_project_explorer = [this] { _refresh_project_explorer(); };
    // A checked _act_edit means Run mode, the same reading as in _on_fullscreen; a runtime window
    // answers true whatever the action says.
    hooks.run_mode = [this] { return _runtime_mode || (_act_edit && _act_edit->isChecked()); };
    hooks.tag_source = [this] { return _all_browsable_tags(); };
    // Into the Tags panel's tag database; a window without the panel
    // changes no tag.
    hooks.add_tags = [this](const List& entries) {
        // get() builds the panel on first use where built() would only report an existing one, so
        // tags can be changed in a runtime window whose panel still waits to be made. Null means
        // that no TagsPanelMaker is registered.
        TagsPanel* panel = _panels.tag_browser.get();
        return panel ? panel->add_tags(entries) : QStringList();
    };
    hooks.remove_tags = [this](const QStringList& names) {
        TagsPanel* panel = _panels.tag_browser.get();
        return panel ? panel->remove_tags(names) : qsizetype(0);
    };
    hooks.rename_tags = [this](const RenameMap& mapping) {
        TagsPanel* panel = _panels.tag_browser.get();
        return panel ? panel->rename_tags(mapping) : 0;
    };
    hooks.set_tag_initial_value = [this](const QString& name, const Value& value) {
        TagsPanel* panel = _panels.tag_browser.get();
        // False covers both a window without the panel and a panel that turned the value down.
        return panel && panel->set_initial_value(name, value);
    };
    hooks.live_tag_value = [this](const QString& name) { return session().tag_cache().value(name); };
    // One table per running session, made when first asked for. The guard
    // sees the session go, so no table is handed out over a cache that went
    // with it; while no session runs there is none.
    struct LiveTable {
        QPointer<ProjectSession> session;
        std::unique_ptr<TagCacheLiveTable> table;
    };
    // The shared_ptr keeps the lambda copyable although LiveTable holds a unique_ptr; copies of
    // the hook share one table, and the const call operator can still replace it.
    hooks.live_tag_table = [this, held = std::make_shared<LiveTable>()]() -> const logic::ladder::LiveTagTable* {
        if (!_session || !_logic_ctl || !_logic_ctl->is_run_mode()) {
            held->table.reset();
            return nullptr;
        }
        // The QPointer turns null when its session is destroyed, so a new session that happens to
        // get the old one's address still compares unequal and gets a table over its own cache.
        if (!held->table || held->session != _session.get()) {
            held->session = _session.get();
            held->table = std::make_unique<TagCacheLiveTable>(_session->tag_cache());
        }
        // The table stays owned by held and a later call may reset or replace it, so callers
        // should ask again rather than keep the pointer.
        return held->table.get();
    };
    hooks.apply_udt_renames = [this](const RenameMap& type_renames, const MemberRenames& member_renames) {
        TagsPanel* panel = _panels.tag_browser.get();
        return panel ? panel->apply_udt_renames(type_renames, member_renames) : QStringList();
    };
    hooks.find_references = [this](const QString& tag_name) {
        TagReferenceUpkeep* upkeep = _feature_host->services().find<TagReferenceUpkeep>();
        return upkeep ? upkeep->find_tag_cross_references(tag_name) : List();
    };
    hooks.switch_to_screen = [this](std::int64_t screen_id) {
        _screens_ctl->run_command("_switch_to_screen_by_id",
                                  [&] { _screens_ctl->switch_to_screen_by_id(screen_id); });
    };
    hooks.enter_dialog_edit = [this](std::int64_t dialog_id) {
        _screens_ctl->run_command("_enter_dialog_edit", [&] { _screens_ctl->enter_dialog_edit(dialog_id); });
        // Read after the command has run, to tell whether the switch took place. The id alone is
        // not enough: with 3 requested, an open popup 3 of another kind still gives false.
        return _screens_ctl->editing_dialog_id == dialog_id && _screens_ctl->editing_popup_kind == u"dialog";
    };
    hooks.enter_master_edit = [this](std::int64_t master_id) { _screens_ctl->enter_master_edit(master_id); };
    hooks.select_widget = [this](const QString& widget_id) {
        // With no canvas or an unknown id the current selection is left alone.
        if (widgets::HMIWidget* widget = _canvas ? _canvas->_find_widget_by_id(widget_id) : nullptr)
            _canvas->_on_widget_selected(widget);
    };
    hooks.run_command = [this](const QString& id) {
        if (QAction* a = action(id); a && a->isEnabled())
            a->trigger();
    };
    hooks.show_status = [this](const QString& text, int timeout_ms) { statusBar()->showMessage(text, timeout_ms); };
    // Has to come before the std::move below, which hands the hooks over to the controller.
    add_diagnosis_hooks(*this, hooks);
    _logic_ctl = std::make_unique<LogicWindowController>(this, *_prompter, _logic_window_factory, std::move(hooks));
    _project_windows.logic = _logic_ctl.get();
}

// The bound lambdas keep the raw controller pointer, so they are valid only as long as _logic_ctl
// holds this same controller.
void MainWindow::_bind_logic_commands(CommandBindings& bindings)
{
    // A command whose window no feature builds stays not available.
    LogicWindowController* logic = _logic_ctl.get();
    if (logic->available(LogicWindowKind::LogicEditor))
        bindings.bind(QStringLiteral("_act_logic_editor"), [logic](bool) { logic->on_manage_logic(); });
    if (logic->available(LogicWindowKind::SequenceDesigner))
        bindings.bind(QStringLiteral("_act_sequence_designer"), [logic](bool) { logic->on_open_sequence_designer(); });
    if (logic->available(LogicWindowKind::IoDiagnosis))
        bindings.bind(QStringLiteral("_act_view_io_diag"), [logic](bool) { logic->open_io_diagnosis(); });
    if (logic->available(LogicWindowKind::LogicDiagnosis))
        bindings.bind(QStringLiteral("_act_view_logic_diag"), [logic](bool) { logic->open_logic_diagnosis(); });
    if (logic->available(LogicWindowKind::LadderManager))
        bindings.bind(QStringLiteral("_act_ladder_designer"), [logic](bool) { logic->on_ladder_designer(); });
    if (logic->available(LogicWindowKind::AutoOutputProgram))
        bindings.bind(QStringLiteral("_act_auto_output_program"), [logic](bool) { logic->on_auto_output_program(); });
}

}  // namespace hmi
