// The run-time files of a data service's entries (data logs, recipes, and
// the twins to come) and each entry's run-time state.
//
// State. It belongs to the entry record itself, not to its id: an entry
// deleted while running takes its state along, and a new entry that reuses
// the id starts inactive. States stay where they are (a trigger check
// re-enters while it holds one).
//
// Files. An entry uses one file at a time (its path; empty: none). The
// service's store registers each file it opened by the path text, and the
// writes queued to it go to the file's writer (QueuedWrites). A file that no
// entry uses any more is let go whole: its queued writes land first (on the
// writer's thread: nothing waits for them), then its writer ends and the
// store's registration closes. Had the writer stayed while the store let go,
// using the file again would give the store a second connection of it while
// the writes still went to the first, or to the file it was before being
// moved away. A file taken into use again before its writes have landed
// keeps its one writer and registration.
//
// Threads: the session's thread (the GUI thread).
#pragma once

#include "core/value.h"
#include "runtime/queued_writes.h"

#include <QLatin1StringView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace hmi {

class ProjectDatabases;
class ProjectSession;

// The keys of an entry record that every data service reads.
// The text form of `key`; empty when missing or absent.
QString entry_text(const Dict& entry, QStringView key);
// A configured tag name as the trigger checks match it: exactly as stored
// (empty unless a text).
QString entry_trigger_tag(const Dict& entry, QStringView key);
// The entry's tags (its list "tags", texts only).
QStringList entry_tags(const Dict& entry);
// "enabled" is true (a bool).
bool entry_enabled(const Dict& entry);
// The records of a list of entries, taken first: a check that writes tags
// may change the list it walks.
std::vector<Dict> entry_records(const List& entries);
// Whether the entry's tag under `key` is `tag` exactly (a blank one never
// is).
bool is_trigger(const Dict& entry, QStringView key, const QString& tag);
// check(entry) for each entry that is enabled when its turn comes, in list
// order (the list taken first).
template <class Check>
void for_each_enabled(const List& entries, Check check)
{
    for (const Dict& entry : entry_records(entries)) {
        if (entry_enabled(entry))
            check(entry);
    }
}
// The tags under `keys` of the enabled entries (as entry_trigger_tag reads
// them), each once.
QSet<QString> entry_trigger_tags(const List& entries, std::initializer_list<QStringView> keys);

// What every entry's state starts with.
struct EntryFile {
    virtual ~EntryFile() = default;
    Dict entry;            // held, so that its identity cannot be reused
    QString path;          // the file used while Run mode lasts; empty: none
    QString refused_file;  // the Database File Tag value last refused (logged once)
    bool table_pending = false;  // the store's schema job for `path` has not come back yet
    // The file a Database File Tag switch left while the new file's table is
    // brought up: kept in use until then, the entry goes back to it when that
    // fails.
    QString left;
};

// How the service's store opens and closes its files.
struct EntryStore {
    // Opens (or reuses) `path` with the entry's table; throws a
    // std::exception with a message ready to show when it cannot.
    std::function<void(const QString& path, const Dict& entry)> open;
    std::function<bool(const QString& path)> is_open;
    // Closes `path`, or every file (nullopt).
    std::function<void(const std::optional<QString>& path)> close;
    // Where both are set, Run entry opens a file with `open_file` alone and
    // brings its table up to the entry with the job `schema` gives, run on
    // the file's writer thread ahead of the entry's writes: a big change of
    // the table does not hold up the GUI thread. A failed job is reported as
    // a failed open, and the entry then has no file. A Database File Tag
    // switch does the same, and a failed job brings the entry back to the
    // file it left.
    std::function<void(const QString& path, const Dict& entry)> open_file = {};
    std::function<QueuedWrites::Work(const Dict& entry)> schema = {};
};

// The EntryStore of a data service's store (DataLogger, RecipeDb): a file
// opens with the entry's tags and unique tag.
template <class Store>
EntryStore entry_store(Store& store)
{
    return EntryStore{[&store](const QString& path, const Dict& entry) {
                          store.open_database(path, entry_tags(entry), entry_text(entry, u"unique_tag"));
                      },
                      [&store](const QString& path) { return store.is_open(path); },
                      [&store](const std::optional<QString>& path) { store.close_database(path); }};
}

// What a Database File Tag value did to an entry.
struct FileSwitch {
    enum class Outcome {
        None,      // a blank value, or the file in use already (the connect-time push's echo)
        Refused,   // a file a tag may not name (tag_file_refusal): the entry keeps its file
        Failed,    // the file could not be opened: the entry keeps its file
        Switched,  // the entry now uses `path`
        Pending,   // the entry uses `path`, whose table is still being brought up
    };
    Outcome outcome = Outcome::None;
    QString file;                // as the value names it (db_file_from_tag)
    QString path;                // resolved; empty when that failed
    QString reason;              // why refused or failed
    bool first_refusal = false;  // this value was not the one refused last (log it)
};

class EntryFiles {
public:
    EntryFiles(ProjectDatabases& databases, EntryStore store);
    virtual ~EntryFiles();
    EntryFiles(const EntryFiles&) = delete;
    EntryFiles& operator=(const EntryFiles&) = delete;

    // The writes queued to the entries' files.
    QueuedWrites& writes() noexcept { return writes_; }
    // The file the entry uses; empty when it has none.
    QString path_of(const Dict& entry) const;
    bool in_use(const QString& path) const;
    // Opens `path` for the entry; throws as the store's open does, and the
    // entry then has no file.
    void open_for(const Dict& entry, const QString& path);
    // Run mode starts: opens the file `path_of` gives for every enabled entry
    // with tags. An empty path (a project never saved) is `unsaved`; an entry
    // whose file cannot be had (no writable folder, a file that is no
    // database) stays without one, `failed` with the path tried and why
    // (later, from the event loop, when the store's schema job failed;
    // table_pending until its outcome is back).
    void open_for_run(const List& entries, const std::function<QString(const Dict&)>& path_of,
                      const std::function<void(const Dict&)>& unsaved,
                      const std::function<void(const Dict&, const QString& path, const QString& reason)>& failed);
    // Switches the entry to the file a Database File Tag value names, in
    // the project's database folder only (`foreign_suffix`: the other data
    // kind's files, refused). The file left is let go once no entry uses it.
    // Where the store brings tables up on the writer (EntryStore::schema),
    // a file that opened is Pending: the entry's writes go to it behind the
    // table's job, the file left stays in use until that job is back, and
    // its outcome (Switched, or Failed with the entry back on the file it
    // left) comes to `landed` from the event loop, unless the entry has
    // moved on meanwhile.
    FileSwitch switch_file(const Dict& entry, const Value& value, const std::optional<QString>& project_file,
                           QLatin1StringView foreign_suffix,
                           const std::function<void(const FileSwitch&)>& landed = {});
    // The first refusal a switch reported was not written (the log held its
    // line back): the next refusal of the entry is reported as first again.
    void refusal_not_written(const Dict& entry);
    // The connect-time push of the enabled entries' handshake tags: the
    // Database File Tag gets the file in use, the acknowledges false.
    void push_handshake_tags(ProjectSession& session, const List& entries, bool main_driver) const;
    // Run mode ends: the queued writes land (bounded), every file closes and
    // no entry uses one; the states stay.
    void close_all();
    // close_all(), and the states are forgotten (Run mode starts afresh).
    void reset();

protected:
    EntryFile* find_file(const Dict& entry) const;
    // The entry's state, made (make_state) when it has none.
    EntryFile& file_state(const Dict& entry);
    virtual std::unique_ptr<EntryFile> make_state() const = 0;

private:
    // The entry now uses `path`; the file it used before is let go when no
    // entry uses it any more.
    void use(EntryFile& state, const QString& path);
    void release(const QString& path);
    // The outcome of the table job a switch to `done.path` posted.
    void table_landed(const Dict& entry, FileSwitch done, const QString& error,
                      const std::function<void(const FileSwitch&)>& landed);

    EntryStore store_;
    QueuedWrites writes_;
    std::vector<std::unique_ptr<EntryFile>> states_;
};

// The entries' states of one service: `State` derives from EntryFile.
template <class State>
class EntryStates : public EntryFiles {
public:
    using EntryFiles::EntryFiles;

    State* find(const Dict& entry) { return static_cast<State*>(find_file(entry)); }
    const State* find(const Dict& entry) const { return static_cast<const State*>(find_file(entry)); }
    // The entry's state, made when it has none.
    State& state_for(const Dict& entry) { return static_cast<State&>(file_state(entry)); }

private:
    std::unique_ptr<EntryFile> make_state() const override { return std::make_unique<State>(); }
};

}  // namespace hmi
