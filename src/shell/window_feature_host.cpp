/*
 * Connects feature modules to the main window: small adapters put the screen, logic, tag and AI
 * parts behind service interfaces, and the host_ methods pass single requests on to the window.
 * publish_services builds the adapters, publishes them and only then lets the modules connect, so
 * a module can already look up the window's services at that point. The adapters belong to this
 * object but hold plain references to the window or its controllers, which therefore have to
 * outlive them.
 */
#include "shell/window_feature_host.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "kit/data_services.h"
#include "kit/diagnosis_windows.h"
#include "kit/logic_services.h"
#include "kit/tag_services.h"
#include "kit/tags_panel.h"
#include "kit/window_services.h"
#include "project/popup_layouts.h"
#include "shell/main_window.h"
#include "shell/screen_bar.h"
#include "widgets/ai/logic_ai_panel.h"
#include "widgets/base/dialog_popup.h"

#include <QStatusBar>

namespace hmi {

// Report pages are designed on the canvas like popups: the screen
// controller's popup design of kind "report".
class WindowFeatureHost::CanvasReportDesign : public ReportDesign {
public:
    explicit CanvasReportDesign(ScreenController& screens) : screens_(screens) {}
    void design_report(std::int64_t report_id) override { screens_.enter_dialog_edit(report_id, POPUP_KIND_REPORT); }
    void flush_report_design() override
    {
        // Popups and reports share one design mode, so the id alone does not tell them apart.
        // Without the kind test, flushing a report would also write back the edits of an ordinary
        // popup.
        if (screens_.editing_dialog_id && screens_.editing_popup_kind == POPUP_KIND_REPORT)
            screens_.flush_dialog_edit();
    }
    // Leaves whichever design is open, popup or report; unlike the flush above it does not look at
    // the kind.
    void leave_popup_design() override { screens_.exit_dialog_edit(); }

private:
    ScreenController& screens_;
};

// The logic-window controller's routine editors.
class WindowFeatureHost::WindowRoutineEditors : public RoutineEditors {
public:
    explicit WindowRoutineEditors(LogicWindowController& logic) : logic_(logic) {}
    void show_routine_editor(const Dict& routine) override { logic_.show_routine_editor(routine); }
    bool edit_main_call(List& routines, const MainCallEdit& edit) override
    {
        return logic_.edit_main_call(routines, edit);
    }

private:
    LogicWindowController& logic_;
};

// What the tag upkeep reads of the canvas and tells the window's views.
class WindowFeatureHost::WindowTagUpkeep : public TagUpkeepWindow {
public:
    // Binds the screen controller once, so it must exist before this object is made and must not
    // be replaced while it lives.
    explicit WindowTagUpkeep(MainWindow& window) : window_(window), screens_(*window._screens_ctl) {}

    bool run_mode() override { return window_._logic_ctl->is_run_mode(); }
    void flush_popup_design() override
    {
        if (screens_.editing_dialog_id)
            screens_.flush_dialog_edit();
    }
    LiveCanvasRecords live_canvas_records() override
    {
        // Parts the canvas does not hold at the moment keep their default values in the result;
        // nothing is written to the project here.
        LiveCanvasRecords live;
        // The canvas holds the shown screen with its unsaved edits, unless a
        // popup is open on it or it shows a stored layout it cannot edit.
        if (!screens_.editing_dialog_id && !screens_.canvas_kept_layout) {
            live.screen = screens_.current_screen;
            live.screen_widgets = list_of(Value(screens_.canvas()->to_dict()), u"widgets");
        }
        // Tested apart from the screen, since a master layer can be live while a popup design
        // keeps the screen's part out. Its id and widgets are filled together: a layer without
        // widgets reports neither.
        if (screens_.live_master_id && !screens_.canvas()->master_widgets().isEmpty()) {
            for (const widgets::HMIWidget* w : screens_.canvas()->master_widgets())
                live.master_widgets.append(w->to_dict());
            live.master_id = *screens_.live_master_id;
        }
        return live;
    }
    void store_canvas() override
    {
        screens_.save_current_screen();
        // The shown screen is stored in either case, but the master layer only while a master is
        // being edited; on an ordinary screen it is merely displayed.
        if (screens_.editing_master_id && screens_.live_master_id)
            screens_.store_master_layer(*screens_.live_master_id);
    }
    void reload_canvas() override
    {
        // One source is reloaded, with an edited master taking precedence over an edited popup,
        // and that over the shown screen. If the edited master's record is gone, the canvas stays
        // as it is.
        if (screens_.editing_master_id) {
            if (std::optional<Dict> master = screens_.find_master(*screens_.editing_master_id))
                screens_.load_master_layer(dict_of(Value(*master), u"canvas"));
        } else if (screens_.editing_dialog_id) {
            screens_.reload_edited_dialog();
        } else {
            const List screens = window_._doc().screens();
            // Guards against no current screen and an index beyond the list: with 3 screens, 0 to
            // 2 load, while -1 and 3 load nothing.
            if (screens_.current_screen >= 0 && screens_.current_screen < screens.size())
                screens_.load_screen(dict_of(screens[screens_.current_screen], u"canvas"));
        }
        // A dialog's auto-open tag may have moved.
        window_._popups_ctl->dialogs_changed();
    }
    void refresh_project_explorer() override { window_._refresh_project_explorer(); }
    void io_diagnosis_watch_changed() override
    {
        // An open IO Diagnosis window shows (and later stores) the renamed list.
        LogicWindowController* logic = window_._logic_ctl.get();
        // No controller, no diagnosis window and a window of another type all end as null here,
        // and the update is skipped.
        if (auto* io = logic ? qobject_cast<IoDiagnosisWindow*>(logic->io_diagnosis()) : nullptr)
            io->set_watch_tags(window_._doc().list(u"io_diagnosis_watch"));
    }
    void jump_to_tag_reference(const Value& target) override { window_._logic_ctl->jump_to_tag_reference(target); }
    TagsPanel* tags_panel() override { return window_._panels.tag_browser.get(); }

private:
    MainWindow& window_;
    ScreenController& screens_;
};

// Lets a feature change the shown screen by index; the index goes to the controller as given, with
// no range check here.
class WindowFeatureHost::WindowScreenNavigation : public ScreenNavigation {
public:
    explicit WindowScreenNavigation(ScreenController& screens) : screens_(screens) {}
    void switch_to_screen(int index) override { screens_.switch_screen(index); }

private:
    ScreenController& screens_;
};

// The AI chat panels of the routine editors, sending their requests as the
// window's own assistant does.
class WindowFeatureHost::WindowAiPanels : public AiPanels {
public:
    explicit WindowAiPanels(MainWindow& window) : window_(window) {}
    QWidget* make_logic_panel(LogicAiPanelHooks hooks, QWidget* parent) override
    {
        // Every panel gets its own connection, but the ledger in it is a function that looks up
        // the window's session when called, so a panel that stays open across a project change
        // records to the new project.
        return new widgets::ai::LogicAiPanel(std::move(hooks), window_._ai->connection(), parent);
    }
    QWidget* make_ladder_panel(LadderAiPanelHooks hooks, QWidget* parent) override
    {
        return new widgets::ai::LadderAiPanel(std::move(hooks), window_._ai->connection(), parent);
    }

private:
    MainWindow& window_;
};

// Only binds the window; building the adapters waits for publish_services, which needs the screen
// controller.
WindowFeatureHost::WindowFeatureHost(MainWindow& window) : window_(window) {}

// Defined here because the nested adapter classes are complete only in this file, and destroying a
// unique_ptr needs the complete type.
WindowFeatureHost::~WindowFeatureHost() = default;

void WindowFeatureHost::publish_window_parts(const std::vector<std::unique_ptr<FeatureModule>>& modules)
{
    // Modules publish in list order into the same registry that publish_services fills, so a
    // lookup made during this loop finds only what came before it.
    for (const std::unique_ptr<FeatureModule>& module : modules)
        module->publish_window_parts(services_, *this);
}

void WindowFeatureHost::publish_services(const std::vector<std::unique_ptr<FeatureModule>>& modules)
{
    FeatureServices& services = services_;
    report_design_ = std::make_unique<CanvasReportDesign>(*window_._screens_ctl);
    services.publish<ReportDesign>(*report_design_);
    // The editors exist only where a feature builds them.
    if (window_._logic_ctl && window_._logic_ctl->available(LogicWindowKind::RoutineEditor)) {
        // When this is skipped, looking up RoutineEditors finds nothing, so features have to test
        // the result before using it.
        routine_editors_ = std::make_unique<WindowRoutineEditors>(*window_._logic_ctl);
        services.publish<RoutineEditors>(*routine_editors_);
    }
    tag_upkeep_ = std::make_unique<WindowTagUpkeep>(window_);
    services.publish<TagUpkeepWindow>(*tag_upkeep_);
    screen_navigation_ = std::make_unique<WindowScreenNavigation>(*window_._screens_ctl);
    services.publish<ScreenNavigation>(*screen_navigation_);
    ai_panels_ = std::make_unique<WindowAiPanels>(window_);
    services.publish<AiPanels>(*ai_panels_);
    for (const std::unique_ptr<FeatureModule>& module : modules)
        module->connect_services(services, *this);
}

QWidget* WindowFeatureHost::host_window()
{
    return &window_;
}

widgets::Prompter& WindowFeatureHost::host_prompter()
{
    return *window_._prompter;
}

ProjectSession& WindowFeatureHost::host_session()
{
    // Asked of the window on every call, because the session changes with the project; callers
    // should not keep the reference across a project change.
    return window_.session();
}

AppContext* WindowFeatureHost::host_app_context()
{
    return window_._context;
}

void WindowFeatureHost::host_mark_unsaved()
{
    window_._mark_unsaved();
}

void WindowFeatureHost::host_show_status(const QString& text, int timeout_ms)
{
    // Qt keeps a message with timeout 0 until it is replaced or cleared; 3000 shows it for three
    // seconds.
    window_.statusBar()->showMessage(text, timeout_ms);
}

void WindowFeatureHost::host_tags_replaced()
{
    // Uses the panel only if it has been built already, so replacing tags does not create it.
    if (TagsPanel* panel = window_._panels.tag_browser.built())
        panel->set_tags(window_._doc().tags());
}

QList<widgets::HMIWidget*> WindowFeatureHost::host_widgets_on_show() const
{
    // Collects the canvas's own widgets, its master widgets, then those of each open popup: 4, 2
    // and 3 give a list of 9. A canvas or popup controller not yet there adds nothing. The
    // pointers stay owned by their canvases, so the list is for immediate use.
    QList<widgets::HMIWidget*> out;
    if (window_._canvas)
        out << window_._canvas->widgets() << window_._canvas->master_widgets();
    if (window_._popups_ctl) {
        for (widgets::DialogPopup* p : window_._popups_ctl->open_popups())
            out << p->canvas->widgets();
    }
    return out;
}

void WindowFeatureHost::host_logic_routines_changed()
{
    window_._refresh_project_explorer();
}

void WindowFeatureHost::host_set_command_enabled(const QString& id, bool enabled)
{
    // An id without an action is ignored, so a feature may name a command this window does not
    // have.
    if (QAction* a = window_.action(id))
        window_._set_command_enabled(a, enabled);
}

std::optional<QString> WindowFeatureHost::host_current_file() const
{
    return window_.session().file_path();
}

bool WindowFeatureHost::host_unsaved() const
{
    return window_._unsaved;
}

void WindowFeatureHost::host_save()
{
    window_._on_save();
}

bool WindowFeatureHost::host_confirm_discard()
{
    return window_._confirm_discard();
}

void WindowFeatureHost::host_open_project(const QString& path)
{
    window_._open_project_path(path);
}

QString WindowFeatureHost::host_projects_dir()
{
    return window_._projects_dir();
}

QString WindowFeatureHost::host_browse_start_dir()
{
    return window_._browse_start_dir();
}

bool WindowFeatureHost::host_run_mode() const
{
    // Anything but the canvas's edit mode counts as running, and before the canvas exists the
    // answer is false. The tag upkeep adapter asks the logic controller instead.
    return window_._canvas && !window_._canvas->edit_mode();
}

bool WindowFeatureHost::host_open_url(const QUrl& url)
{
    return window_._url_opener(url);
}

bool WindowFeatureHost::host_development_build() const
{
    return window_._development_build;
}

bool WindowFeatureHost::host_runtime_edition() const
{
    return window_._runtime_mode;
}

bool WindowFeatureHost::host_store_current_screen()
{
    return window_._save_current_screen();
}

bool WindowFeatureHost::host_store_canvas()
{
    return window_._store_canvas_records();
}

std::optional<Dict> WindowFeatureHost::host_master_as_shown(std::int64_t master_id)
{
    std::optional<Dict> master = window_._find_master(master_id);
    // An empty editing id equals no master id, so the canvas is stored only when exactly this
    // master is being edited. An unknown id returns an empty result and stores nothing.
    if (master && window_._screens_ctl->editing_master_id == master_id)
        window_._store_master_layer(master_id);
    return master;
}

void WindowFeatureHost::host_adopt_grid(const ZoneGrid& grid)
{
    window_._grid.adopt(grid);
}

void WindowFeatureHost::host_screens_changed()
{
    // Reads the screen list and the current index as they are now, so a caller must have updated
    // both before reporting the change.
    window_._screen_bar->refresh(window_._doc().screens(), window_._screens_ctl->current_screen);
    window_._refresh_project_explorer();
}

}  // namespace hmi
