#include "runtime/queued_writes.h"

#include "core/database_writer.h"
#include "runtime/project_databases.h"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

namespace hmi {

// What the writer threads hand back: the outcomes in the order their writes
// ran, and where to announce them (null once the owner is gone).
struct QueuedWrites::Shared {
    struct Landed {
        QString path;
        Done done;
        QString error;
    };
    std::mutex mutex;
    std::deque<Landed> landed;
    QObject* target = nullptr;
    QueuedWrites* owner = nullptr;
    bool announced = false;  // a delivery is queued on the target's thread
};

QueuedWrites::QueuedWrites(ProjectDatabases& databases)
    : databases_(databases), shared_(std::make_shared<Shared>()), context_(std::make_unique<QObject>())
{
    shared_->target = context_.get();
    shared_->owner = this;
}

QueuedWrites::~QueuedWrites()
{
    std::deque<Shared::Landed> dropped;
    {
        std::lock_guard lk(shared_->mutex);
        shared_->target = nullptr;
        shared_->owner = nullptr;
        dropped = std::exchange(shared_->landed, {});
    }
}

void QueuedWrites::post(const QString& path, Work work, Done done)
{
    const std::shared_ptr<DatabaseWriter> writer = databases_.writer(path);
    paths_.insert(path);
    keep(path);
    writer->post([shared = shared_, path, work = std::move(work), done = std::move(done)](Database& db) {
        QString error;
        try {
            work(db);
        } catch (const DatabaseError& e) {
            if (e.busy())
                throw;  // the writer tries again once the lock may be gone
            error = QString::fromUtf8(named_error(path, e).what());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        std::lock_guard lk(shared->mutex);
        if (!shared->target)
            return;
        shared->landed.push_back({path, done, error});
        if (shared->announced)
            return;
        shared->announced = true;
        QueuedWrites* owner = shared->owner;
        QMetaObject::invokeMethod(shared->target, [owner] { owner->deliver(); }, Qt::QueuedConnection);
    });
    ++waiting_[path];
}

bool QueuedWrites::settle(const QString& path, std::chrono::milliseconds wait)
{
    bool landed = true;
    if (paths_.contains(path)) {
        const std::shared_ptr<DatabaseWriter> writer = databases_.writer(path);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Short steps: a writer that found the file locked says so after its
        // first attempt, and then there is no point in waiting on.
        while (!(landed = writer->flush(SETTLE_STEP))) {
            if (!writer->last_error().isEmpty() || std::chrono::steady_clock::now() >= deadline)
                break;
        }
    }
    deliver();
    return landed;
}

void QueuedWrites::deliver()
{
    // An outcome's handler may write tags, and so come back here: the outer
    // call goes on with the rest, in order.
    if (delivering_)
        return;
    delivering_ = true;
    for (;;) {
        Shared::Landed next;
        {
            std::lock_guard lk(shared_->mutex);
            if (shared_->landed.empty()) {
                shared_->announced = false;
                break;
            }
            next = std::move(shared_->landed.front());
            shared_->landed.pop_front();
        }
        if (auto it = waiting_.find(next.path); it != waiting_.end() && *it > 0)
            --*it;
        try {
            next.done(next.error);
            close_if_landed(next.path);
        } catch (...) {
            delivering_ = false;
            throw;
        }
    }
    delivering_ = false;
}

void QueuedWrites::close_when_landed(const QString& path, std::function<void()> closed)
{
    // Outcomes that came back meanwhile are handed over by the event loop,
    // not here: this runs inside a tag's switch of its file.
    closing_.insert(path, std::move(closed));
    close_if_landed(path);
}

void QueuedWrites::close_if_landed(const QString& path)
{
    if (!closing_.contains(path) || waiting_.value(path) > 0)
        return;
    const std::function<void()> closed = closing_.take(path);
    waiting_.remove(path);
    // Its writes have run: closing only ends the writer (and waits, bounded,
    // for what another owner of the file may have queued to it).
    if (paths_.remove(path))
        databases_.close(path);
    if (closed)
        closed();
}

void QueuedWrites::close_all()
{
    // One wait for all the files, not one for each: files another program
    // holds must not stretch the close by a wait apiece.
    const auto deadline = std::chrono::steady_clock::now() + CLOSE_WRITE_WAIT;
    const QSet<QString> paths = std::exchange(paths_, {});
    closing_.clear();
    waiting_.clear();
    for (const QString& path : paths) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        databases_.close(path, std::max(left, std::chrono::milliseconds(0)));
    }
    deliver();
}

}  // namespace hmi
