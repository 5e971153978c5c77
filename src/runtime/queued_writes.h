// Writes of the run-time data services (a data log's rows) that must land
// even while another program holds the file: each runs on the file's writer
// thread (ProjectDatabases::writer), in the order posted, and is tried again
// for as long as the file stays locked; its outcome comes back to the
// posting thread's event loop, in the same order. The posting thread (the
// GUI thread) never waits on the file, except in settle(), which is bounded.
//
// A write that fails for another reason (a missing column, a constraint, a
// file that is no database) is not tried again: its outcome carries the
// message, so one bad row cannot hold up the rows behind it.
#pragma once

#include "core/database.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

class QObject;

namespace hmi {

class ProjectDatabases;

class QueuedWrites {
public:
    static constexpr std::chrono::milliseconds SETTLE_STEP{10};

    // Runs on the writer thread, maybe more than once (after a locked file).
    using Work = std::function<void(Database&)>;
    // Runs on the posting thread; `error` is empty when the write committed.
    using Done = std::function<void(const QString& error)>;

    explicit QueuedWrites(ProjectDatabases& databases);
    // Outcomes not delivered yet are dropped; the writes themselves stay
    // queued with their files' writers.
    ~QueuedWrites();
    QueuedWrites(const QueuedWrites&) = delete;
    QueuedWrites& operator=(const QueuedWrites&) = delete;

    // Queues `work` on the writer of `path`. Throws DatabaseError (naming
    // the file) when the file cannot be opened; `done` is then not called.
    void post(const QString& path, Work work, Done done);
    // Waits for the writes queued to `path` while they are being written,
    // but no longer once the writer has found the file locked (about one
    // busy time-out) nor beyond `wait`; then delivers the outcomes that came
    // back. True when that file has none left.
    bool settle(const QString& path, std::chrono::milliseconds wait);
    // Delivers the outcomes that came back (also done by the event loop).
    void deliver();
    // Lets go of the file at `path` once the writes posted to it here have
    // landed and their outcomes are delivered: ProjectDatabases::close (its
    // writer ends, its connection closes), then `closed`. Done at once when
    // none is waiting (also when nothing was posted to it here, which closes
    // nothing but runs `closed`), else after the last outcome; nothing waits
    // for the writes meanwhile. A post to the file, or keep(), cancels it.
    void close_when_landed(const QString& path, std::function<void()> closed);
    // The file at `path` is used again: a close_when_landed not done yet is
    // cancelled.
    void keep(const QString& path) { closing_.remove(path); }
    // Lets the writes of every file posted to land (ProjectDatabases::close,
    // within one CLOSE_WRITE_WAIT for all the files), closes those files and
    // delivers the outcomes.
    void close_all();

private:
    struct Shared;

    // The close_when_landed of `path` if its outcomes are all delivered.
    void close_if_landed(const QString& path);

    ProjectDatabases& databases_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QObject> context_;  // the queued deliveries die with it
    QSet<QString> paths_;               // files posted to and not closed here
    QHash<QString, std::size_t> waiting_;            // outcomes not delivered yet, by file
    QHash<QString, std::function<void()>> closing_;  // close_when_landed still to do
    bool delivering_ = false;
};

}  // namespace hmi
