// The services the window's own parts look up in the registry
// (kit/services.h) for what a feature knows: the canvas's first rows of a
// dropped alarm banner, the properties panel's twin picker, the status
// bar's AI cost button and the combo boxes' store as Run mode starts. Until
// a feature publishes one, the window's part goes without it.
#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

class QPushButton;

namespace hmi {

class ComboItems;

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

}  // namespace hmi
