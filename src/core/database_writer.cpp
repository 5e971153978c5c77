#include "core/database_writer.h"

#include "core/database.h"
#include "core/error_log.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <utility>

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"database");
}

}  // namespace

DatabaseWriter::DatabaseWriter(std::shared_ptr<Database> db)
    : db_(std::move(db)), path_(db_->path()), file_name_(QFileInfo(path_).fileName())
{
    thread_ = std::thread([this] { run(); });
}

DatabaseWriter::~DatabaseWriter()
{
    close(DEFAULT_CLOSE_WAIT);
}

void DatabaseWriter::post(Job job)
{
    {
        std::lock_guard lk(mutex_);
        if (closed_)
            throw DatabaseError(file_name_, DatabaseError(QStringLiteral("the database is closed"), SQLITE_MISUSE));
        queue_.push_back(std::move(job));
        ++posted_;
    }
    wake_.notify_one();
}

bool DatabaseWriter::flush(std::chrono::milliseconds wait)
{
    std::unique_lock lk(mutex_);
    const std::uint64_t target = posted_;
    landed_.wait_for(lk, wait, [&] { return done_ >= target || ended_; });
    return done_ >= target;
}

std::size_t DatabaseWriter::close(std::chrono::milliseconds wait)
{
    std::unique_lock lk(mutex_);
    if (closed_)
        return 0;
    closed_ = true;
    landed_.wait_for(lk, wait, [&] { return queue_.empty(); });
    stop_ = true;
    lk.unlock();
    wake_.notify_all();
    // The job being tried ends its attempt (a busy wait of its connection at
    // most); no new attempt starts.
    thread_.join();
    lk.lock();
    ended_ = true;
    landed_.notify_all();
    // The jobs go after the lock: what they hold may end with them.
    const std::deque<Job> left = std::exchange(queue_, {});
    const QString error = last_error_;
    lk.unlock();
    const std::size_t dropped = left.size();
    if (dropped)
        log().error("%d write(s) to %s were not saved: %s", qint64(dropped), path_,
                    error.isEmpty() ? QStringLiteral("the file stayed locked") : error);
    return dropped;
}

std::size_t DatabaseWriter::pending() const
{
    std::lock_guard lk(mutex_);
    return queue_.size();
}

QString DatabaseWriter::last_error() const
{
    std::lock_guard lk(mutex_);
    return last_error_;
}

void DatabaseWriter::run()
{
    std::unique_lock lk(mutex_);
    for (;;) {
        wake_.wait(lk, [&] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        // Only this thread removes jobs, so the front stays put while the
        // lock is released (a deque keeps references across push_back).
        Job& job = queue_.front();
        lk.unlock();
        std::chrono::milliseconds retry{0};
        QString error;
        bool dropped = false;
        try {
            job(*db_);
        } catch (const DatabaseError& e) {
            retry = e.busy() ? BUSY_RETRY_WAIT : ERROR_RETRY_WAIT;
            error = QString::fromUtf8(DatabaseError(file_name_, e).what());
        } catch (...) {
            log().critical("A write to %s was dropped:\n%s", path_, describe_current_exception());
            dropped = true;
        }
        lk.lock();
        if (retry.count() > 0) {
            // Said once a line is written: one the log held back is said at
            // the next try.
            if (error != said_error_ && log().error("Writing to %s failed, trying again: %s", path_, error))
                said_error_ = error;
            last_error_ = error;
            wake_.wait_for(lk, retry, [&] { return stop_; });
            continue;
        }
        if (!dropped && !last_error_.isEmpty()) {
            log().info("Writing to %s works again", path_);
            last_error_.clear();
            said_error_.clear();
        }
        Job finished = std::move(queue_.front());
        queue_.pop_front();
        ++done_;
        lk.unlock();
        landed_.notify_all();
        finished = nullptr;  // what the job holds goes outside the lock
        lk.lock();
    }
}

}  // namespace hmi
