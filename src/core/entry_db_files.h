// Where the files of the data logs and recipes lie, and when two paths name
// one file. One file per entry: "<project>_<entry name>" + suffix in the
// project's database folder, or the entry's own file (`db_path`), or one the
// PLC names at run time through the entry's Database File Tag. Below the
// runtime, so that the project's load and the designer's dialogs find the
// same file that Run mode opens.
#pragma once

#include "core/value.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace hmi {

// Per entry: the project's name, "_", the entry's name, then the suffix.
inline constexpr QLatin1StringView DATALOG_SUFFIX{"_datalog.db"};
inline constexpr QLatin1StringView RECIPE_SUFFIX{"_recipe.db"};
// The entry name a data log without a usable name derives its file from.
inline constexpr QStringView DATALOG_DEFAULT_NAME = u"Data Log";

// `natural_dir` when a probe file can be created and removed there, else the
// folder "Data" under the per-machine data folder (created). Throws
// std::runtime_error when that folder cannot be created.
QString writable_db_dir(const QString& natural_dir);
// writable_db_dir of the project file's folder.
QString project_db_dir(const QString& project_file);

// The database folder of the project saved at `project_file` (none: never
// saved), looked for (project_db_dir, which writes a probe file) once, when
// first needed: a caller placing the files of many entries probes once.
class ProjectDbFolder {
public:
    explicit ProjectDbFolder(std::optional<QString> project_file) : project_file_(std::move(project_file)) {}
    const std::optional<QString>& project_file() const { return project_file_; }
    // project_db_dir of the project file; throws as it does. Only for a
    // saved project.
    const QString& path() const;

private:
    std::optional<QString> project_file_;
    mutable std::optional<QString> path_;
};

// The entry name as it goes into a file name: letters and numbers of any
// script, blanks, "_" and "-" are kept, anything else becomes "_"; blanks at
// either end go; nothing left gives `default_name`. A missing name
// (`name` null) is `default_name` too.
QString sanitised_entry_name(const Value& name, const QString& default_name);
// The file of a data log or recipe entry: its `db_path` (trimmed) resolved
// by resolve_db_file_name, else the derived name in writable_db_dir of the
// project's folder; empty for a project never saved without `db_path`.
// Throws std::runtime_error when no writable folder can be had.
QString entry_db_path(const std::optional<QString>& project_file, const Dict& entry,
                      const QString& default_name, QLatin1StringView suffix);
// The same with the project's folder looked for at most once across calls.
QString entry_db_path(const ProjectDbFolder& folder, const Dict& entry, const QString& default_name,
                      QLatin1StringView suffix);
// A file named in a configuration or by a Database File Tag: an absolute
// name stays, a relative one goes below the project's database folder (for
// a project never saved it stays relative to the working folder).
QString resolve_db_file_name(const std::optional<QString>& project_file, const QString& name);
QString resolve_db_file_name(const ProjectDbFolder& folder, const QString& name);

// The file `path` names, as two paths are told apart: its absolute path with
// "." and ".." taken out as the database opens it (Database::open), then
// every symbolic link followed; for a file not made yet, its folder so (when
// that exists) and its name. A file that is there is known by its device and
// file number instead (outside Windows), so that its hard links name it too.
// Letter case counts except on Windows. Empty for an empty path. A key to
// compare, not a path to show or open.
QString db_file_identity(const QString& path);
// Whether two paths name one file (db_file_identity).
bool same_db_file(const QString& a, const QString& b);

}  // namespace hmi
