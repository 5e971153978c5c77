// ProjectFiles: the project file commands: New, Open, Open Recent, Save,
// Save As and Close Project, the recent list's menu and the folders the file
// dialogs start in.
//
// A command asks before the open project is dropped (the window's discard
// question), reads or writes through the window's project lifecycle and
// leaves the window's file state as it should be afterwards: the current
// file, the title, the unsaved flag, the recent list and the messages of the
// load. Saving over a file a newer version wrote asks first. Failures are
// reported through the prompter, never thrown.
//
// It reads and writes most of the window's file state, so it is handed the
// window itself. Everything runs on the GUI thread.
#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

class QMenu;

namespace hmi {

class MainWindow;
struct PanelModelSource;

class ProjectFiles {
public:
    ProjectFiles(MainWindow& window, const PanelModelSource& panel_models);
    ProjectFiles(const ProjectFiles&) = delete;
    ProjectFiles& operator=(const ProjectFiles&) = delete;

    // File > New: a blank project, its grid fitted to the panel model the
    // user picks (when there are models to pick from).
    void new_project();
    void open();
    // Opens a project file and makes it the open project (file, title,
    // unsaved flag, recent list, format warning); failures are reported.
    void open_path(const QString& path);
    // A recent list's entry: a file that is gone is offered for removal.
    void open_recent(const QString& path);
    void save();
    void save_as();
    // Saves first when there are unsaved changes; a blank project then.
    void close_project();
    // The recent list's entries, numbered, and Clear Recent List.
    void rebuild_recent_menu(QMenu* menu);

    // The default projects folder, created when missing.
    static QString projects_dir();
    // Where the project file dialogs start.
    QString browse_start_dir();
    // Asks before a save replaces a file written in a newer project format;
    // true when the save may go on.
    bool confirm_newer_format_overwrite(const QString& path);
    // Whether `path` is the open file a newer version wrote.
    bool is_newer_format_file(const QString& path) const;

private:
    // The panel model New starts from, or none.
    std::optional<Dict> choose_panel_model();
    // `path` with `extension` added when it does not end with it (letter case
    // counts); none when the name that gives is an existing file that the
    // user does not want replaced. `title` is the file dialog's.
    std::optional<QString> with_extension(const QString& path, const QString& extension, const QString& title);

    MainWindow& _w;
    const PanelModelSource& _panel_models;
};

}  // namespace hmi
