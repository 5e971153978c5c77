// Which project the runtime opens, and the one-time move of legacy projects.
//
// The default home of projects is the folder "Projects" next to the
// executable. Every database of a project lies beside the project file and
// its name begins with the project's base name and an underscore
// ("Line1_Batch_datalog.db", with "-wal" and "-shm" side files). Older
// deployments kept projects in the application folder itself; such a project
// is moved into "Projects" together with its databases, once, never
// overwriting anything already there.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace hmi {

inline constexpr QStringView PROJECTS_DIR_NAME = u"Projects";
inline constexpr QStringView PROJECT_FILE_PATTERN = u"*.hmi";
// Texts of the file dialog that picks a project when none is found.
inline constexpr QStringView OPEN_PROJECT_CAPTION = u"Open Project";
inline constexpr QStringView PROJECT_FILE_FILTER = u"Tornelo Projects (*.hmi)";

// Asks the user for a project file, starting in the given folder; nullopt
// (or an empty text) when cancelled. The window layer supplies the dialog.
using ProjectChooser = std::function<std::optional<QString>(const QString& start_dir)>;

// Files directly in dir whose names match a glob pattern, as full paths,
// sorted by name. Names beginning with a dot never match; matching is
// case-sensitive except on Windows.
QStringList matching_files(const QString& dir, QStringView pattern);

// The pattern of the databases of a project with base name `base`: base taken
// literally (even with '*', '?' or '['), then "_*.db*".
QString project_database_pattern(QStringView base);

// <app_dir>/Projects, created (with parents) when missing; an error of
// creating it is ignored and the path returned all the same.
QString projects_dir(const QString& app_dir);

// Whether app_dir is the output folder of a build made from the sources: a
// "CMakeCache.txt" in it or in its parent.
bool in_build_tree(const QString& app_dir);

// The designer's default projects folder, created when missing: "Projects"
// in app_dir when it exists as a folder or can be created there (whether it
// is writable is not tested), unless app_dir lies in a build tree; else,
// silently, "Orvane Projects" (the older name, when that folder exists) or
// "Tornelo Projects" in the "Documents" folder of home_dir. Throws
// std::filesystem::filesystem_error when that last folder cannot be created
// either.
QString designer_projects_dir(const QString& app_dir, const QString& home_dir);

// Moves every root-level project of app_dir, its .hmi file first, then its
// databases, into projects_dir, skipping each file whose name already exists
// there. Logs each move (INFO) and each failure (WARNING) on "runtime";
// never throws.
void migrate_root_projects(const QString& app_dir, const QString& projects_dir);

// The project to load. args are the command-line arguments after the program
// path: the first one not beginning with "--" is returned exactly as typed.
// Else the only .hmi file in Projects (after the legacy move), else, only
// when Projects holds none, the only .hmi file in app_dir; else the chooser,
// started in Projects when it exists as a folder, else in app_dir. nullopt
// when the chooser was cancelled.
std::optional<QString> resolve_project_path(const QString& app_dir, const QStringList& args,
                                            const ProjectChooser& chooser);

}  // namespace hmi
