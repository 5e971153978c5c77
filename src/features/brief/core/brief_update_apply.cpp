/*
 * Turns an update plan into files on disk. Small builders compute a name, a text or a list from
 * their arguments alone; apply_update() calls them and hands the results to commit() or
 * save_todo(). A failure in its first stage leaves as an UpdateApplyError built from the
 * ApplyResult filled so far, while one in the second becomes a warning in that result. One clock
 * reading serves the backup's name and the note, so both carry the same time.
 */
#include "features/brief/core/brief_update_apply.h"

#include "core/json.h"
#include "core/version.h"
#include "features/brief/core/brief_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <utility>

namespace hmi::brief {

UpdateApplyError::UpdateApplyError(const QString& message, QString backup, bool project_changed)
    : std::runtime_error(message.toStdString()), backup_(std::move(backup)), project_changed_(project_changed)
{
}

namespace {

// A copy of `d` (its values shared) with `key` set: in its place when `d`
// has it, last otherwise.
Dict with_key(const Dict& d, const QString& key, Value value)
{
    // A copied Dict still shares its entries with the original, so a new one is filled key by key;
    // setting the key on a plain copy would change the plan.
    Dict out;
    out.reserve(d.size() + 1);
    for (const auto& [k, v] : d)
        out.set(k, v);
    out.set(key, std::move(value));
    return out;
}

QString folder_file(const QString& project_path, QStringView name)
{
    return QFileInfo(project_path).dir().filePath(name.toString());
}

}  // namespace

QString update_built_by(std::int64_t old_revision)
{
    return QStringLiteral("Dev Tool: File > Update Project from Brief (from revision %1)").arg(old_revision);
}

QString backup_path(const QString& project_path, std::int64_t old_revision, const QDateTime& now)
{
    // The full project path comes first, so the backup lands in the project's own folder.
    return QStringLiteral("%1.bak_update_rev%2_%3")
        .arg(project_path)
        .arg(old_revision)
        .arg(now.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QString update_note(const UpdatePlan& plan, const QDateTime& now)
{
    QString out = QStringLiteral("\n## Updated to brief revision %1 (%2)\n\n")
                      .arg(plan.new_revision)
                      .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    for (const QString& change : plan.project_changes)
        out += QStringLiteral("- ") + change + u'\n';
    if (plan.project_changes.isEmpty())
        out += QStringLiteral("- (no project changes)\n");
    if (!plan.conflicts.isEmpty()) {
        out += QStringLiteral("\nKept the project's version (changed in both):\n\n");
        for (const QString& conflict : plan.conflicts)
            out += QStringLiteral("- ") + conflict + u'\n';
    }
    return out;
}

TodoList with_new_todo(const TodoList& items, const QStringList& new_todo, std::int64_t new_revision)
{
    // Filled from the old items only and not extended in the loop below: items A with new texts A,
    // B, B give A, B, B.
    QSet<QString> listed;
    for (const TodoItem& item : items)
        listed.insert(item.text);
    TodoList out = items;
    for (const QString& text : new_todo) {
        if (listed.contains(text))
            continue;
        TodoItem item;
        item.text = text;
        item.source = QStringLiteral("update rev %1").arg(new_revision);
        out.push_back(std::move(item));
    }
    return out;
}

ApplyResult apply_update(const UpdatePlan& plan, const WallClock& clock, BriefFiles& files)
{
    // Stands outside the try blocks, so the caller gets this UpdateError unwrapped; it also guards
    // the dereference of plan.merged below.
    if (plan.up_to_date() || !plan.merged)
        throw UpdateError::nothing_to_apply();
    const QDateTime now = clock.local_now();
    const QString& project = plan.project_path;
    ApplyResult result;
    // Captures `result` by reference, so the error tells how far the work got: an empty backup and
    // false if the backup fails, its path and true if the build base does.
    const auto failed = [&](const std::exception& e) {
        return UpdateApplyError(QString::fromStdString(e.what()), result.backup, result.project_changed);
    };

    try {
        const QString backup = backup_path(project, plan.old_revision, now);
        const std::optional<QByteArray> old = read_if_exists(project);
        if (!old)
            throw BriefFileError(QStringLiteral("No such file: %1").arg(project));
        commit(files, backup, *old, project);
        // Set only once commit() has returned, so a path reported here names a finished backup.
        result.backup = backup;

        const Dict doc = with_key(*plan.merged, QStringLiteral("saved_by_devtool_version"),
                                  Value(QString::fromLatin1(DEVTOOL_VERSION)));
        commit(files, project, platform_text(json_dump(Value(doc), 2)));
        result.project_changed = true;
        // A plan always carries both; one without them keeps the old build
        // base and record rather than storing a record without a revision.
        if (plan.new_build)
            commit(files, build_base_path(project), platform_text(json_dump(Value(*plan.new_build), 1)));
        if (plan.applied) {
            const Dict applied =
                with_key(*plan.applied, QStringLiteral("built_by"), Value(update_built_by(plan.old_revision)));
            commit(files, folder_file(project, APPLIED_FILE), platform_text(json_dump(Value(applied), 1)));
        }
    } catch (const std::exception& e) {
        throw failed(e);
    }

    // The project counts as updated from here on: what fails now is reported
    // beside the result, not as a failed update.
    try {
        // A project without a list starts from an empty one. An exception from load() skips the
        // save, leaving the stored list alone.
        const TodoList items = project_todo::load(project).value_or(TodoList());
        files.save_todo(project, with_new_todo(items, plan.new_todo, plan.new_revision));
    } catch (const std::exception& e) {
        result.warnings << QStringLiteral("The to-do list was not updated: %1").arg(QString::fromStdString(e.what()));
    }
    // A separate try, so a failed to-do step does not cost the note.
    try {
        const QString notes = folder_file(project, NOTES_FILE);
        // Missing notes count as empty and the file is created; unreadable ones throw, so the note
        // never replaces them.
        QByteArray bytes = read_if_exists(notes).value_or(QByteArray());
        // Only the new text is converted: on Windows a second pass over the old bytes would turn
        // CR LF into CR CR LF.
        bytes += platform_text(update_note(plan, now).toUtf8());
        commit(files, notes, bytes);
    } catch (const std::exception& e) {
        result.warnings << QStringLiteral("The update note was not added to %1: %2")
                               .arg(QString::fromUtf16(NOTES_FILE), QString::fromStdString(e.what()));
    }
    return result;
}

}  // namespace hmi::brief
