// The run-time data services' seams between the window and the features
// (kit/services.h): the canvas's report design, which the reports feature
// uses, and the recipe panels' buttons, which the recipes feature serves.
#pragma once

#include <QString>

#include <cstdint>

namespace hmi {

// The window's screens: a feature that has added a screen shows it.
class ScreenNavigation {
public:
    static QString feature_title() { return QStringLiteral("Switching screens"); }
    virtual ~ScreenNavigation() = default;

    // Shows the screen at this index of the project's screen list, as its
    // tab in the screen bar does.
    virtual void switch_to_screen(int index) = 0;
};

// The designer's canvas as the report pages' editor.
class ReportDesign {
public:
    static QString feature_title() { return QStringLiteral("Report design on the canvas"); }
    virtual ~ReportDesign() = default;

    // The canvas shows the report of this id for design (Edit mode only).
    virtual void design_report(std::int64_t report_id) = 0;
    // A report being designed has the canvas written back into its entry
    // (nothing when none is); the canvas stays as it is.
    virtual void flush_report_design() = 0;
    // Popup or report design on the canvas ends, written back; the canvas
    // shows the current screen again (nothing when none is being designed).
    virtual void leave_popup_design() = 0;
};

// The Save, Load and Edit buttons of the recipe panels on the screens and in
// the popups, for the open project's recipes (the profile named by its name).
class RecipeRequests {
public:
    static QString feature_title() { return QStringLiteral("The recipe service"); }
    virtual ~RecipeRequests() = default;

    virtual void recipe_save_requested(const QString& profile, const QString& recipe_id) = 0;
    virtual void recipe_load_requested(const QString& profile, const QString& recipe_id) = 0;
    virtual void recipe_edit_requested(const QString& profile, bool read_only) = 0;
};

}  // namespace hmi
