// The services the window's own parts look up in the registry
// (kit/services.h) for what a feature knows: the canvas's first rows of a
// dropped alarm banner, the properties panel's twin picker, the status
// bar's AI cost button, the combo boxes' store as Run mode starts and the
// Master Templates and Dialogs managers. Until a feature publishes one, the
// window's part goes without it.
#pragma once

#include "core/value.h"

#include <QList>
#include <QString>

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

}  // namespace hmi
