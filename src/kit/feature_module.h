// FeatureModule: how a subsystem plugs into the application.
//
// Each feature lives in src/features/<name>/{core,ui}. Its ui part defines one
// FeatureModule and registers it with one line (TORNELO_REGISTER_FEATURE,
// kit/feature_registration.h); the build links every feature's libraries
// into the shell by itself. Through its module a feature
//
//   - binds handlers to its commands: rows of the window's command table
//     (src/shell/command_table.cpp), found by the action's name. A command
//     that no module and no window handler serves is shown disabled with a
//     tooltip saying it is not available yet. Item commands (a context menu
//     entry or a manager's button that acts on one screen or master) are
//     bound the same way, by name;
//   - declares the project members it owns (ProjectSection, at the position
//     the file format gives them);
//   - attaches its run-time part to every new session (attach), which the
//     session detaches and destroys when the project closes;
//   - is handed the registry of the services the features offer each other
//     (connect_services, kit/services.h): it publishes its own there and
//     keeps the registry to look up the others'.
//
// A feature never adds members to MainWindow and never reaches another
// feature's internals: it talks to its own core, to the session, to the
// host below and to the services of the registry. Everything here runs on
// the GUI thread.
#pragma once

#include "core/value.h"
#include "kit/services.h"
#include "project/project_sections.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QUrl;
class QWidget;

namespace hmi {

class AppContext;
class LogicWindowFactory;
class ProjectSession;
namespace widgets {
class HMIWidget;
class Prompter;
}

// A zone grid a feature gives the project (whole numbers, as the canvas
// takes them).
struct ZoneGrid {
    int zone_cols = 0;
    int zone_rows = 0;
    int zone_w = 0;
    int zone_h = 0;
    bool auto_display_sizing = false;
    double manual_scale = 1.0;
    QString hmi_model_name;
};

// What a feature may use of the window that hosts it. What one feature needs
// of another is not here: it is a service of the registry.
class FeatureHost {
public:
    virtual ~FeatureHost() = default;
    // The parent of the feature's dialogs.
    virtual QWidget* host_window() = 0;
    // Every message box and dialog goes through it.
    virtual widgets::Prompter& host_prompter() = 0;
    // The open project's session (replaced on every project change).
    virtual ProjectSession& host_session() = 0;
    // What the application keeps for the whole process; none in a host
    // without one (a test's).
    virtual AppContext* host_app_context() { return nullptr; }
    // The project has edits that are not saved.
    virtual void host_mark_unsaved() = 0;
    // A temporary status-bar message.
    virtual void host_show_status(const QString& text, int timeout_ms) = 0;
    // The project's tag list (the document's "tags") is a new list object:
    // the window's tag views show it. The caller has told the session.
    virtual void host_tags_replaced() {}
    // The widgets on show: the screen's, the master's, then each open
    // popup's in the order the popups opened; none in a host without screens.
    virtual QList<widgets::HMIWidget*> host_widgets_on_show() const { return {}; }
    // The project's logic routines changed: the project explorer shows them.
    virtual void host_logic_routines_changed() {}
    // Enables or disables one of the window's commands (by action name).
    virtual void host_set_command_enabled(const QString& id, bool enabled)
    {
        (void)id;
        (void)enabled;
    }

    // The project file commands of a window that holds a project. A host
    // without them (a test's) throws, so a command that needs them fails
    // loudly instead of acting on a project that is not there.
    //
    // The open project's file; none while it was never saved.
    virtual std::optional<QString> host_current_file() const { throw no_project_files(); }
    // The project has changes not yet written to its file.
    virtual bool host_unsaved() const { throw no_project_files(); }
    // The Save command: writes the file (asking for a name when there is
    // none) and reports its own failure; host_unsaved() is false afterwards
    // exactly when the write succeeded.
    virtual void host_save() { throw no_project_files(); }
    // True when nothing is unsaved or the user agreed to discard it.
    virtual bool host_confirm_discard() { throw no_project_files(); }
    // Opens a project file as the open project; reports its own failure.
    virtual void host_open_project(const QString& path)
    {
        (void)path;
        throw no_project_files();
    }
    // The default projects folder, created when missing (throws when it
    // cannot be).
    virtual QString host_projects_dir() { throw no_project_files(); }
    // Where the project file dialogs start.
    virtual QString host_browse_start_dir() { throw no_project_files(); }
    // The window shows the project in Run mode.
    virtual bool host_run_mode() const { throw no_project_files(); }
    // Opens a file or web address with the desktop's application.
    virtual bool host_open_url(const QUrl& url)
    {
        (void)url;
        throw no_project_files();
    }
    // The window runs from its development tree (the build commands exist).
    virtual bool host_development_build() const { return false; }
    // The window is the deployed Runtime, not the designer.
    virtual bool host_runtime_edition() const { return false; }

    // The designer's canvas and the records it edits. A host without a
    // canvas (a test's) throws.
    //
    // The canvas's edits of the shown screen go into its record; false when
    // the canvas holds another screen than the current one.
    virtual bool host_store_current_screen() { throw no_canvas(); }
    // Everything the canvas edits goes into its record: the master template
    // being edited, or else the shown screen and the master template beneath
    // it. False when the canvas holds another screen than the current one
    // (that screen is not stored then).
    virtual bool host_store_canvas() { throw no_canvas(); }
    // The master template's record, holding the layout the canvas shows when
    // that master is being edited; none when the project has no such master.
    virtual std::optional<Dict> host_master_as_shown(std::int64_t master_id)
    {
        (void)master_id;
        throw no_canvas();
    }
    // The project takes this zone grid and the canvas and the grid controls
    // show it (the caller marks the project unsaved).
    virtual void host_adopt_grid(const ZoneGrid& grid)
    {
        (void)grid;
        throw no_canvas();
    }
    // The project's screen list changed: the screen bar and the project tree
    // show it.
    virtual void host_screens_changed() { throw no_canvas(); }

private:
    static std::logic_error no_project_files() { return std::logic_error("this window holds no project file"); }
    static std::logic_error no_canvas() { return std::logic_error("this window has no design canvas"); }
};

// Command handlers by the action's name. A handler of a checkable command
// gets the new checked state; of any other, false.
// An item command's handler gets the item it acts on: a screen's index or a
// master's id (0 for a command that takes none, such as an import).
class CommandBindings {
public:
    using Handler = std::function<void(bool checked)>;
    using ItemHandler = std::function<void(std::int64_t item)>;

    void bind(const QString& id, Handler handler) { handlers_.emplace_back(id, std::move(handler)); }
    const std::vector<std::pair<QString, Handler>>& handlers() const noexcept { return handlers_; }
    void bind_item(const QString& id, ItemHandler handler) { item_handlers_.emplace_back(id, std::move(handler)); }
    const std::vector<std::pair<QString, ItemHandler>>& item_handlers() const noexcept { return item_handlers_; }

private:
    std::vector<std::pair<QString, Handler>> handlers_;
    std::vector<std::pair<QString, ItemHandler>> item_handlers_;
};

class FeatureModule {
public:
    virtual ~FeatureModule() = default;

    // The feature's folder name.
    virtual QString name() const = 0;
    // Binds the handlers of the feature's commands.
    virtual void bind_commands(CommandBindings& commands, FeatureHost& host)
    {
        (void)commands;
        (void)host;
    }
    // Hands the feature the registry of the services the features offer each
    // other (kit/services.h): it publishes what it offers there, and keeps
    // `services` to look up the others' when its commands run (the registry
    // lives as long as the window, what is published as long as the module).
    // Called once, when the window is built, after every module bound its
    // commands.
    virtual void connect_services(FeatureServices& services, FeatureHost& host)
    {
        (void)services;
        (void)host;
    }
    // Publishes, in the same registry, the parts of the window itself that
    // the feature builds (the Tags panel: kit/window_services.h). Called
    // once, before the window lays out its panels and before any module
    // binds its commands: what is published here may be asked for at once.
    virtual void publish_window_parts(FeatureServices& services, FeatureHost& host)
    {
        (void)services;
        (void)host;
    }
    // Registers the builders of the logic windows the feature makes
    // (kit/logic_windows.h); called once, when the window is built.
    virtual void register_logic_windows(LogicWindowFactory& factory, FeatureHost& host)
    {
        (void)factory;
        (void)host;
    }
    // The project members the feature owns: each section with the key of the
    // section it is written before (empty: at the end).
    virtual std::vector<std::pair<ProjectSection, QString>> sections() const { return {}; }
    // The tag list of a project being opened, handed over while the rest of
    // its file is still read (the runtime reads its project on a worker
    // while the window waits for it): called on the window's thread before
    // the project's session is made, and only read here. The list attach
    // brings may differ from it (a step of the read may change a record, or
    // bring another list): what the feature makes of it is checked against
    // that list then.
    virtual void tags_read_ahead(const List& tags) { (void)tags; }
    // Attaches the feature's run-time part to a new session, before the
    // window shows it.
    virtual void attach(ProjectSession& session, FeatureHost& host)
    {
        (void)session;
        (void)host;
    }
    // The window shows the session's project: a new or loaded one, whose
    // file lies in `base_dir` (empty for a new project).
    virtual void project_shown(ProjectSession& session, FeatureHost& host, const QString& base_dir)
    {
        (void)session;
        (void)host;
        (void)base_dir;
    }
};

}  // namespace hmi
