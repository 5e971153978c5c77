// The services the window's own parts look up in the registry
// (kit/services.h) for what a feature knows: the canvas's first rows of a
// dropped alarm banner, the properties panel's twin picker, the status
// bar's AI cost button, the combo boxes' store as Run mode starts and the
// Master Templates and Dialogs managers; and, at the end, the Tags panel a
// feature builds for the window and the tag upkeep behind it with what that
// upkeep reads of the window. Until a feature publishes one, the window's
// part goes without it.
#pragma once

#include "core/value.h"
#include "runtime/operator_session.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QPushButton;
class QWidget;

namespace hmi {

class ComboItems;
namespace widgets {
class HMIWidget;
}

// The alarm rows a newly dropped alarm banner starts with.
class AlarmBannerDefaults {
public:
    static QString feature_title() { return QStringLiteral("The Auto Alarms"); }
    virtual ~AlarmBannerDefaults() = default;

    // The rows the open project's Auto Alarms routines and sequences give
    // a new banner; nullopt when there is none.
    virtual std::optional<List> default_alarms() = 0;
};

// The digital twin widgets the properties panel's pickers offer.
class TwinWidgets {
public:
    static QString feature_title() { return QStringLiteral("The digital twin tracking"); }
    virtual ~TwinWidgets() = default;

    // Every twin widget of the open project, configured or not, as it stands
    // now (a widget just dropped or relabelled included): {widget_id, label,
    // type}.
    virtual List all_twin_widgets() = 0;
};

// The AI credits the open project spent.
class AiCredits {
public:
    static QString feature_title() { return QStringLiteral("The AI credits window"); }
    virtual ~AiCredits() = default;

    // Writes the status bar's cost button's text and tooltip from the open
    // project's usage.
    virtual void label_cost_button(QPushButton& button) = 0;
    // The "AI credits" window, modal; the account box in it may bring a new
    // credit rate.
    virtual void show_cost_runs() = 0;
};

// The combo boxes' run-time items: the application context holds their
// store (the feature puts one there when the window is built).
class ComboItemsRun {
public:
    static QString feature_title() { return QStringLiteral("The combo box items"); }
    virtual ~ComboItemsRun() = default;

    // Makes the open project's combo-item file the active one of `store` as
    // Run mode starts. A file that cannot be had is logged and shown in a
    // "Combo Box" warning, no file is active then, and Run mode goes on.
    virtual void open_for_run(ComboItems& store) = 0;
};

// What the Master Templates manager is opened with and what it reports.
struct MasterManagerRequest {
    List masters;  // the live list, edited in place
    QString current_screen_name;
    bool current_screen_has_master = false;
    std::function<void(std::int64_t)> assign_to_current;
    std::function<void(std::int64_t)> export_master;
    std::function<void()> import_master;
    QWidget* parent = nullptr;
};
struct MasterManagerOutcome {
    bool changed = false;
    std::optional<std::int64_t> result;  // the master chosen for editing
};

// What the Dialogs manager is opened with and what it reports.
struct DialogManagerRequest {
    List dialogs;  // the live list, edited in place
    std::function<List()> tag_source;
    // The designer canvas's widgets (the screen's and the master's): they
    // hold their own records until the canvas is stored, so a deleted
    // dialog's references are cleared there as well.
    std::function<QList<widgets::HMIWidget*>()> canvas_widgets;
    QWidget* parent = nullptr;
};
struct DialogManagerOutcome {
    bool changed = false;
    std::optional<std::int64_t> design_dialog_id;  // the dialog chosen for design
};

// The Master Templates and Dialogs managers, run modally. A deleted entry's
// id is given to the next one added, so the references to it are cleared.
class ListManagers {
public:
    static QString feature_title() { return QStringLiteral("The master template and dialog lists"); }
    virtual ~ListManagers() = default;

    virtual MasterManagerOutcome run_master_manager(const MasterManagerRequest& request) = 0;
    virtual DialogManagerOutcome run_dialog_manager(const DialogManagerRequest& request) = 0;
};

// ---------------------------------------------------------------------------
// The operator's login for Run mode, Switch User and IO Diagnosis' forced
// writes; the screen settings' group picker; the Grid dialog's and New
// Project's panel models. Without them: Run mode refuses a project that
// requires a login, the groups cannot be picked and no model is offered.

class ProjectSession;

// The operator's login against the open project's accounts.
class Logins {
public:
    static QString feature_title() { return QStringLiteral("The user login"); }
    virtual ~Logins() = default;

    // Runs a login dialog over `parent` against the session's live
    // `security` record: the account that logged in, or none when the
    // operator cancelled. A failed attempt pauses the next one; the pause is
    // the session's, so every login dialog of the session waits it out.
    virtual std::optional<LoginResult> ask_login(ProjectSession& session, QWidget* parent) = 0;
};

// The checklist of the project's user groups (a screen's allowed groups).
class GroupPicker {
public:
    static QString feature_title() { return QStringLiteral("The user group picker"); }
    virtual ~GroupPicker() = default;

    // Runs the picker over `parent` with the names of `current` checked
    // among `all_groups` (the project's, in its order): the checked names in
    // that order (none: every group), or none when cancelled.
    virtual std::optional<QStringList> pick_groups(QWidget* parent, const QStringList& current,
                                                   const QStringList& all_groups) = 0;
};

// The installation's HMI panel models: the Grid dialog's model list and
// manager, and New Project's picker. Their database is the application
// context's, one per process.
class PanelModels {
public:
    static QString feature_title() { return QStringLiteral("The HMI panel models"); }
    virtual ~PanelModels() = default;

    // Puts the panel-model database into the application context when it
    // holds none: the one at `file`, or without one the installation's (in
    // the program's folder, or in the per-machine data folder when the
    // program's folder cannot be written).
    virtual void use_database(const std::optional<QString>& file) = 0;

    // Each reads the context's database when called: without one the list
    // is empty, the manager does nothing and the picker picks nothing. A
    // database that cannot be used is shown where it happens, and the caller
    // goes on as without a model.
    //
    // Every model as an HmiModel record (id, name, size, width, height),
    // ordered by name regardless of case.
    virtual List list_models() = 0;
    // Runs the model manager modally over `parent`.
    virtual void manage_models(QWidget* parent) = 0;
    // New Project's picker, modal over `parent`: the chosen model, or none
    // when skipped.
    virtual std::optional<Dict> choose_model(QWidget* parent) = 0;
};

// --- The Tags panel and the tag upkeep behind it -------------------------
//
// The tags feature builds the window's Tags panel (kit/tags_panel.h); the
// cross-reference feature keeps the references to tags in step as they are
// renamed, replaced or deleted (its tag upkeep), and reads what it needs of
// the window through TagUpkeepWindow, which the window's host publishes.

class TagsPanel;

// Builds the Tags panel. Published before the window lays out its panels
// (FeatureModule::publish_window_parts), as the designer places it at once.
class TagsPanelMaker {
public:
    static QString feature_title() { return QStringLiteral("The Tags panel"); }
    virtual ~TagsPanelMaker() = default;

    // A new panel over the open project's tag list, owned by the caller.
    virtual TagsPanel* make_tags_panel() = 0;
};

// The project's references to tags, for the Tags panel and the logic
// windows.
class TagReferenceUpkeep {
public:
    static QString feature_title() { return QStringLiteral("The tag cross reference"); }
    virtual ~TagReferenceUpkeep() = default;

    // Hands the panel the reference finder and the rename steps, and the
    // cross reference's search and window.
    virtual void hook_panel(TagsPanel& panel) = 0;
    // The reference records (TagReference) of one tag across the whole
    // project.
    virtual List find_tag_cross_references(const QString& tag_name) = 0;
};

// The widget records the canvas holds unsaved, which a reference scan reads
// as they stand.
struct LiveCanvasRecords {
    // The shown screen's index and widgets, unless a popup is open on the
    // canvas or it shows a stored layout it cannot edit.
    std::optional<int> screen;
    List screen_widgets;
    // The master template shown beneath the screen and its widgets.
    std::optional<std::int64_t> master_id;
    List master_widgets;
};

// What the tag upkeep needs of the window: its canvas and the views that
// show what a rewrite changed.
class TagUpkeepWindow {
public:
    static QString feature_title() { return QStringLiteral("The designer's canvas"); }
    virtual ~TagUpkeepWindow() = default;

    // The designer runs (or this is the runtime edition).
    virtual bool run_mode() = 0;
    // A popup being designed keeps its edits on the canvas: they go to its
    // record.
    virtual void flush_popup_design() = 0;
    virtual LiveCanvasRecords live_canvas_records() = 0;
    // The canvas's unsaved widgets into their records, and the canvas
    // reloaded from its records (a dialog's auto-open tag may have moved).
    virtual void store_canvas() = 0;
    virtual void reload_canvas() = 0;
    virtual void refresh_project_explorer() = 0;
    // The project's IO Diagnosis watch list was rewritten in place.
    virtual void io_diagnosis_watch_changed() = 0;
    // Carries a reference target (a TagReference's "target") to its place.
    virtual void jump_to_tag_reference(const Value& target) = 0;
    // The Tags panel, built when asked for; null in a window without one.
    virtual TagsPanel* tags_panel() = 0;
};

}  // namespace hmi
