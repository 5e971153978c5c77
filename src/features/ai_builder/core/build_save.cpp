/*
 * Turns a builder run's results into files through save_build, which runs its steps in a fixed
 * order and leaves by SaveError at the first one that fails. The current project is copied aside
 * before it is overwritten, then the to-do lists are merged, and the text from build_log is
 * written last. All new file names derive from one stamp taken at the start.
 */
#include "features/ai_builder/core/build_save.h"

#include "core/pycompat.h"
#include "features/ai_builder/core/builder_agent.h"
#include "features/ai_builder/core/todo_records.h"
#include "runtime/ai_usage_ledger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>

namespace hmi::ai_builder {

namespace {

// Being noreturn, it lets callers carry on with the success path right after a check. The text
// reads like "Could not write C:\jobs\line.json: Access denied".
[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason)
{
    throw SaveError(what + QStringLiteral(" ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason);
}

// The whole file goes in through a temporary file renamed over the target,
// so a reader sees the old file or the new one, never part of one.
void write_whole(const QString& path, const QByteArray& bytes)
{
    // Until commit() succeeds the target is untouched: leaving through either fail destroys the
    // QSaveFile, which discards its temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Could not write"), path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("Could not write"), path, file.errorString());
}

void copy_with_time(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read"), from, source.errorString());
    const QByteArray bytes = source.readAll();
    // readAll() has no failure result of its own; a read broken off halfway shows only in error().
    if (source.error() != QFileDevice::NoError)
        fail(QStringLiteral("Could not read"), from, source.errorString());
    const QDateTime modified = source.fileTime(QFileDevice::FileModificationTime);
    source.close();
    // Never over an existing file: a retry in the same second after a later
    // step failed finds the project already rewritten, and replacing the
    // backup with it would lose the only copy of the previous file.
    QFile copy(to);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(QStringLiteral("Could not write"), to, copy.errorString());
    // flush() hands the buffered bytes to the system before the time is set below; a write after
    // that would move the modification time to now.
    if (copy.write(bytes) != bytes.size() || !copy.flush()) {
        // Taken first, because remove() clears the file's error.
        const QString reason = copy.errorString();
        copy.remove();  // ours, and incomplete
        fail(QStringLiteral("Could not write"), to, reason);
    }
    if (!copy.setFileTime(modified, QFileDevice::FileModificationTime))
        fail(QStringLiteral("Could not keep the time of"), to, copy.errorString());
    copy.close();
    // Closing can still report a failure, and a copy that did not close properly must not stand in
    // for the original, so it is removed as well.
    if (copy.error() != QFileDevice::NoError) {
        const QString reason = copy.errorString();
        copy.remove();
        fail(QStringLiteral("Could not write"), to, reason);
    }
}

// The run's items without the list's own keys: the merge takes those from
// the item each pairs with.
TodoList run_todo(const List& records)
{
    TodoList out = todo_items(records);
    for (TodoItem& item : out) {
        item.source.clear();
        item.updated.clear();
    }
    return out;
}

}  // namespace

SaveError::SaveError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString SavedBuild::message() const
{
    return QStringLiteral("Saved. The previous file is kept as\n") + QDir::toNativeSeparators(backup) +
           QStringLiteral("\nand the run is logged in AI_BUILD_LOG_") + stamp + QStringLiteral(".md.");
}

QString save_stamp(const QDateTime& local)
{
    // Fixed-width fields from year to second make the names sort by time: nine seconds past 14:05
    // ends in _140509. Two saves in one second get the same stamp.
    return local.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString build_log(const BuildSave& save, const QString& stamp)
{
    // ws must be set. agent may be null: the cost is then 0, the rate the default, and fixed words
    // replace the summary and the breakdown.
    const ai_workspace::Workspace& ws = *save.ws;
    const BuilderAgent* agent = save.agent;
    const double cost = agent ? agent->totals().cost : 0.0;
    const double rate = agent ? agent->options().credits_per_usd : CreditRate::DEFAULT;
    QStringList lines;
    lines << QStringLiteral("# AI Project Builder run ") + stamp << QString()
          << QStringLiteral("Brief revision ") + py_str(save.brief.get(u"revision")) + QStringLiteral(", estimated ") +
                 fmt_credits(cost, true, rate)
          << QString() << QStringLiteral("## Summary") << QString()
          << (agent && !agent->summary().isEmpty() ? agent->summary() : QStringLiteral("(none)")) << QString()
          << QStringLiteral("## Cost") << QString() << QStringLiteral("```")
          << (agent ? agent->cost_breakdown() : QStringLiteral("(not run)")) << QStringLiteral("```") << QString()
          << QStringLiteral("## Changes") << QString();
    for (const QString& change : ws.changes)
        lines << QStringLiteral("- ") + change;
    lines << QString() << QStringLiteral("## To do") << QString();
    for (const TodoItem& item : run_todo(ws.todo)) {
        lines << QStringLiteral("- [") + (item.done ? u'x' : u' ') + QStringLiteral("] ") + item.text +
                     (item.note.isEmpty() ? QString() : QStringLiteral(" -- ") + item.note);
    }
    lines << QString() << QStringLiteral("## Log") << QString() << QStringLiteral("```");
    lines << save.log_lines;
    lines << QStringLiteral("```");
    return lines.join(u'\n') + u'\n';
}

SavedBuild save_build(const BuildSave& save, const WallClock& clock)
{
    if (save.ws->changes.isEmpty())
        throw SaveError(NOTHING_TO_SAVE.toString());
    SavedBuild out;
    out.stamp = save_stamp(clock.local_now());
    const QString folder = QFileInfo(save.project_path).path();
    out.backup = save.project_path + QStringLiteral(".bak_ai_") + out.stamp;
    out.log_path = QDir(folder).filePath(QStringLiteral("AI_BUILD_LOG_") + out.stamp + QStringLiteral(".md"));

    // Must come before the project is written: a throw here leaves the project as it was, and from
    // the next line on the old content exists only in the backup.
    copy_with_time(save.project_path, out.backup);
    write_whole(save.project_path, save.ws->result_json().toUtf8());
    // Other exception types from the to-do code are turned into SaveError, so callers have one
    // type to catch. By now the project file is already replaced.
    try {
        project_todo::save(save.project_path,
                           project_todo::merge_ai_result(save.todo_before, run_todo(save.ws->todo), clock));
    } catch (const std::exception& e) {
        throw SaveError(QStringLiteral("Could not write the to-do list: ") + QString::fromUtf8(e.what()));
    }
    // Comes last, so a log is written only after the other three files are in place.
    write_whole(out.log_path, build_log(save, out.stamp).toUtf8());
    return out;
}

}  // namespace hmi::ai_builder
