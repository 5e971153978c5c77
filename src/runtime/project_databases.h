// The side databases of one project: where they lie, how they open, and who
// waits for a locked file.
//
// Place. Beside the project file, named after it, or in the per-machine
// "Data" folder when the project's folder cannot be written (a runtime
// installed where a standard user may not write). A project that was never
// saved has no such place.
//
// Opening. open_project_db opens a file as the process's one connection of it
// (core/database) with the short GUI_BUSY_TIMEOUT and names the file in its
// errors ("<file name>: <reason>"); the stores run their statements inside
// naming_file for the same. A statement on the GUI thread that finds the file
// locked by another program therefore fails within tens of milliseconds with
// "<file name>: database is locked" instead of freezing the panel.
//
// Writing. Writes that must land even while another program holds the file
// go to the file's DatabaseWriter (one thread per file), which tries again
// until the lock is gone. ProjectDatabases, owned by the session, keeps the
// files it opened with their writers and closes them all when the session
// ends, after their queues have drained (bounded by CLOSE_WRITE_WAIT).
//
// Threads. ProjectDatabases runs on the session's thread. A RetentionFile may
// be used from any thread (the soft PLC's flush thread saves through one).
#pragma once

#include "core/database.h"
#include "core/entry_db_files.h"
#include "core/value.h"

#include <QHash>
#include <QLatin1StringView>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace hmi {

class DatabaseWriter;
struct RetentionStore;

inline constexpr QLatin1StringView INTERNAL_RETAIN_SUFFIX{"_internal_retain.db"};
inline constexpr QLatin1StringView SOFT_PLC_RETAIN_SUFFIX{"_soft_plc_retain.db"};
inline constexpr QLatin1StringView COMBO_ITEMS_SUFFIX{"_combo_items.db"};
inline constexpr QLatin1StringView DIGITAL_TWIN_SUFFIX{"_digitaltwin.db"};

// How long a statement on a project database waits for another program's
// lock before it fails: short enough that the GUI thread never freezes.
inline constexpr std::chrono::milliseconds GUI_BUSY_TIMEOUT{50};
// How long closing waits for the queued writes to land (a file that another
// program keeps locked longer loses them, logged).
inline constexpr std::chrono::milliseconds CLOSE_WRITE_WAIT{5000};

// The project file's name without its last extension, followed by `suffix`,
// in writable_db_dir of the project's folder; the empty text when the project
// has no file.
QString project_side_db_path(const std::optional<QString>& project_file, QLatin1StringView suffix);

// --- files of the data logs and recipes -------------------------------------------
// One file per entry, or one the PLC names at run time through the entry's
// Database File Tag. Where an entry's own file lies, and when two paths
// name one file: core/entry_db_files.h.

// What a Database File Tag is loaded with for `path`: the file name alone
// when the file lies in the project's database folder, else the path.
QString db_file_tag_text(const std::optional<QString>& project_file, const QString& path);
// The file a Database File Tag value names: its text form trimmed of white
// space, then of NUL padding, with ".db" added when the last component has
// no extension; empty for a blank value (no switch).
QString db_file_from_tag(const Value& value);
// The text without the NUL characters at either end (a PLC STRING padded
// with NULs); NULs and blanks inside stay.
QString strip_nul_padding(const QString& text);
// Why a file that a tag's value names (db_file_from_tag's result) may not be
// used, or the empty text when it may. A value from the PLC or the network
// names a file inside the project's database folder only: a bare file name
// (no folder separator, drive, control character, nor a name beginning
// ".."), not a SQLite side file ("-journal", "-wal", "-shm"), not the project
// file, and not one of the project's own databases: its retention, combo-item
// and twin files, and the files of the other data kind (`foreign_suffix`:
// RECIPE_SUFFIX for a data log, DATALOG_SUFFIX for a recipe).
QString tag_file_refusal(const std::optional<QString>& project_file, const QString& file,
                         QLatin1StringView foreign_suffix);
// The process's connection of `path` (created with its folders when missing)
// with GUI_BUSY_TIMEOUT. Throws DatabaseError naming the file.
std::shared_ptr<Database> open_project_db(const QString& path);

// `error` with the file name of `path` before its reason.
DatabaseError named_error(const QString& path, const DatabaseError& error);

// Runs fn(); a DatabaseError escaping it names the file of `path`.
template <class F>
decltype(auto) naming_file(const QString& path, F&& fn)
{
    try {
        return fn();
    } catch (const DatabaseError& e) {
        throw named_error(path, e);
    }
}

// The retention table of one file (soft_plc_retention_db.h) with its saves
// queued to the file's writer. Any thread.
class RetentionFile : public std::enable_shared_from_this<RetentionFile> {
public:
    RetentionFile(std::shared_ptr<Database> db, std::shared_ptr<DatabaseWriter> writer);
    RetentionFile(const RetentionFile&) = delete;
    RetentionFile& operator=(const RetentionFile&) = delete;

    const QString& path() const noexcept { return path_; }
    // Every stored key -> stored text, with the values still queued (or
    // being written) over them, so a load never goes back behind a save.
    // Reads on the caller's thread: a file locked by another program fails
    // fast. Throws DatabaseError naming the file.
    Dict load();
    // Queues key -> value; returns at once. Values of a key queued twice
    // are written once, the later one. Throws DatabaseError once closed.
    void save(const Dict& values);
    // Keys queued or being written.
    std::size_t unsaved() const;
    // Refuses further loads and saves and lets go of the connection.
    void close();
    // A failed write is also logged (logger "tags") as "<text> (<path>): <error>",
    // once per distinct error; empty: only the writer's own log.
    void set_failure_log(const QString& text);

private:
    void write(Database& db);
    void requeue(const Dict& batch);  // with mutex_ held

    const QString path_;
    mutable std::mutex mutex_;
    std::shared_ptr<Database> db_;             // null once closed
    std::shared_ptr<DatabaseWriter> writer_;  // null once closed
    Dict queued_;                              // saved, not yet taken by the writer
    Dict writing_;                             // taken by the writer, not yet committed
    bool job_posted_ = false;                  // a write job is queued that will take queued_
    QString failure_log_;
    QString last_error_;  // of write(), for logging changes only
};

// The project-side databases a session opened. Closing (close_all, the
// destructor) waits for each file's queued writes (CLOSE_WRITE_WAIT at most),
// ends its writer and closes the connection: the file may then be renamed,
// deleted or opened afresh.
class ProjectDatabases {
public:
    ProjectDatabases() = default;
    ~ProjectDatabases();
    ProjectDatabases(const ProjectDatabases&) = delete;
    ProjectDatabases& operator=(const ProjectDatabases&) = delete;

    // The project file the paths are derived from; none for a project that
    // was never saved. Files opened for an earlier name stay open.
    void set_project_file(const std::optional<QString>& project_file) { project_file_ = project_file; }
    // project_side_db_path of the project file. Throws std::runtime_error
    // when no writable folder can be had.
    QString path_for(QLatin1StringView suffix) const;

    // The file at `path`, opened on first use (open_project_db) and kept
    // open until closed here. Throws DatabaseError naming the file.
    std::shared_ptr<Database> open(const QString& path);
    // The writer thread of the file at `path` (opened as by open()).
    std::shared_ptr<DatabaseWriter> writer(const QString& path);
    // The retention table of the file at `path` (created when absent).
    // A non-empty `failure_log` becomes its failure log text.
    std::shared_ptr<RetentionFile> retention(const QString& path, const QString& failure_log = {});
    // A RetentionStore that loads and saves through retention(), logging a
    // failed write with `failure_log`.
    RetentionStore retention_store(const QString& failure_log);

    bool is_open(const QString& path) const;
    // Waits until every write queued so far has landed, or `wait` has passed
    // (shared by all files); true when they have.
    bool flush(std::chrono::milliseconds wait);
    // Drains (bounded), ends the writer and closes the file at `path`.
    void close(const QString& path, std::chrono::milliseconds wait = CLOSE_WRITE_WAIT);
    // close() for every open file; the wait is shared by all of them.
    // Returns the number of writes that had to be dropped.
    std::size_t close_all(std::chrono::milliseconds wait = CLOSE_WRITE_WAIT);

private:
    struct File {
        std::shared_ptr<Database> db;
        std::shared_ptr<DatabaseWriter> writer;
        std::shared_ptr<RetentionFile> retention;
    };
    File& file(const QString& path);
    std::size_t close_file(const QString& key, File& f, std::chrono::milliseconds wait);

    std::optional<QString> project_file_;
    QHash<QString, File> files_;  // by the connection's (absolute) path
};

}  // namespace hmi
