// Applying a brief update plan: the only step of the update that writes.
//
// In this order: a backup copy of the project file, the merged project over
// the project file, the new build base, the applied-brief record naming the
// new revision, the to-do list with the plan's new items, and a dated note
// at the end of PROJECT_NOTES.md. Each file goes in whole (a temporary file
// renamed over it). The record comes after the project and the build base,
// so it never names the new revision while the project file is the old one.
#pragma once

#include "core/clock.h"
#include "features/brief/core/brief_files.h"
#include "features/brief/core/update_plan.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace hmi::brief {

// Who the record says wrote it after an update.
QString update_built_by(std::int64_t old_revision);

// "<project>.bak_update_rev<old>_<yyyyMMdd_HHmmss>" for the local time `now`.
QString backup_path(const QString& project_path, std::int64_t old_revision, const QDateTime& now);

// The note appended to the notes: "\n## Updated to brief revision <n>
// (<yyyy-MM-dd HH:mm>)", the project changes ("- (no project changes)" for
// none) and, with conflicts, the paragraph "Kept the project's version
// (changed in both):" listing them.
QString update_note(const UpdatePlan& plan, const QDateTime& now);

// `items` followed by one open item (source "update rev <new>") for each text
// of `new_todo`, in order, that is not the text of an item of `items` (ticked
// or not); a text the plan holds twice and the list lacks is added twice.
TodoList with_new_todo(const TodoList& items, const QStringList& new_todo, std::int64_t new_revision);

struct ApplyResult {
    QString backup;          // the backup of the project file as it was
    bool project_changed = false;
    // Steps after the project, build base and record that failed: the
    // project is updated, but these are missing.
    QStringList warnings;
};

// A file step up to the applied record failed; what() is the operating
// system's reason. When project_changed(), the project file holds the
// merged project (the record still names the old revision), so the caller
// reloads it.
class UpdateApplyError : public std::runtime_error {
public:
    UpdateApplyError(const QString& message, QString backup, bool project_changed);
    const QString& backup() const noexcept { return backup_; }
    bool project_changed() const noexcept { return project_changed_; }

private:
    QString backup_;
    bool project_changed_;
};

// Writes the plan. Throws UpdateError::nothing_to_apply() for a plan that is
// up to date or has no merged project, before any file is touched; throws
// UpdateApplyError when the backup, the project, the build base or the
// record cannot be written. The time of the backup's name and of the note
// comes from `clock`.
ApplyResult apply_update(const UpdatePlan& plan, const WallClock& clock = WallClock::system(),
                         BriefFiles& files = BriefFiles::system());

}  // namespace hmi::brief
