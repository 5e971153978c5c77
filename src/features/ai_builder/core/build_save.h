// "Save to project": the only moment a builder run reaches the disk. The
// previous project file is kept as a backup stamped with the save's local
// time (its modification time kept), the workspace's project goes over the
// project file through a temporary file renamed over it, the run's to-do
// state is merged into the project's to-do file, and a Markdown run log is
// written beside the project. Every file of one save carries the same stamp.
#pragma once

#include "ai_workspace/workspace.h"
#include "brief_import/project_todo.h"
#include "core/clock.h"
#include "core/value.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace hmi::ai_builder {

class BuilderAgent;

// The refusal of a save with nothing in it, shown as any save failure is.
inline constexpr QStringView NOTHING_TO_SAVE = u"Nothing to save.";

// A save failed; message() is ready to show (the step's path and the
// system's reason). The steps done before it stay done.
class SaveError : public std::runtime_error {
public:
    explicit SaveError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// What one save writes from.
struct BuildSave {
    QString project_path;
    Dict brief;
    const ai_workspace::Workspace* ws = nullptr;
    // The to-do list as it was when the builder opened.
    TodoList todo_before;
    // The transcript as the log shows it ("[time] kind: text" per entry).
    QStringList log_lines;
    // None when no run was started.
    const BuilderAgent* agent = nullptr;
};

struct SavedBuild {
    QString stamp;     // "yyyyMMdd_HHmmss"
    QString backup;    // project path + ".bak_ai_" + stamp
    QString log_path;  // "AI_BUILD_LOG_" + stamp + ".md" beside the project
    // The information box's three lines.
    QString message() const;
};

// The save's stamp of a local time.
QString save_stamp(const QDateTime& local);

// The run log's Markdown text (UTF-8 when written).
QString build_log(const BuildSave& save, const QString& stamp);

// Writes backup, project, to-do file and run log, in that order. Throws
// SaveError (NOTHING_TO_SAVE when the workspace has no changes; then nothing
// is written). A failed backup leaves the project file untouched; a file
// already in the backup's place is never replaced (the save fails there).
SavedBuild save_build(const BuildSave& save, const WallClock& clock = WallClock::system());

}  // namespace hmi::ai_builder
