// ScreenSettingsController: Project > Screen Settings, the table of every
// screen's ID, name, allowed groups, background and master, and the Screen
// Navigation Tag.
//
// OK writes the rows back in order; the shown screen takes its new
// background at once and its new master layer when the master changed.
// What OK stores without a word of its own but a user would want to know
// (duplicate or non-positive ids, blank names, a navigation tag that names
// no tag) is said in the status bar and the log, never refused.
//
// The window owns one controller, works on the canvas through its screen
// controller and keeps only the command's slot. Everything runs on the GUI
// thread; `open` is the slot boundary: nothing escapes it.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace hmi {

class FeatureHost;
class ScreenController;
class ScreenSettingsDialog;

class ScreenSettingsController {
public:
    // What only the window can do; each may be left empty (nothing to do).
    struct Hooks {
        // The designer's colour picker: the chosen colour, or an invalid one.
        std::function<QColor(const QString& start)> pick_color;
        // The user group picker: the chosen names, or none when cancelled;
        // empty: a screen's allowed groups cannot be picked.
        std::function<std::optional<QStringList>(QWidget* parent, const QStringList& checked,
                                                 const QStringList& offered)>
            pick_groups;
        // Popup design and master edit end, each at the window's slot
        // boundary.
        std::function<void()> exit_dialog_edit;
        std::function<void()> toggle_master_edit;
        std::function<void()> refresh_project_explorer;
    };

    ScreenSettingsController(FeatureHost& host, ScreenController& screens);

    void set_hooks(Hooks hooks) { _hooks = std::move(hooks); }

    // Runs the dialog modally and applies it when accepted.
    void open();
    // Writes the rows of an accepted dialog back, in order.
    void apply(const ScreenSettingsDialog& dialog);

private:
    FeatureHost& _host;
    ScreenController& _screens;
    Hooks _hooks;
};

}  // namespace hmi
