// The writer thread of one database file: writes that may have to wait for
// another program's lock on the file run here, so the thread that posts them
// (the GUI thread) never waits.
//
//  - Jobs run one at a time in the order they were posted, each until it
//    returns. A job that throws DatabaseError is run again later: after
//    BUSY_RETRY_WAIT when the file was locked, after ERROR_RETRY_WAIT for any
//    other failure (a full disk, a file made read-only), so a stuck job holds
//    up the jobs behind it and nothing is reordered. The connection's lock is
//    never held while waiting: other threads' statements go on meanwhile.
//    A job that throws anything else is a bug: it is logged and dropped.
//  - A job that first fails, and one that succeeds after failing, is logged
//    (logger "database", naming the file); a repeated failure is not.
//  - close() lets the queue drain for a bounded time, ends the thread and
//    logs what could not be written. The destructor closes.
//
// A job may be run more than once and must not assume it runs only once: it
// takes what it writes when it runs (a snapshot under its own lock), or is
// a whole transaction that a failure rolls back.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace hmi {

class Database;

class DatabaseWriter {
public:
    using Job = std::function<void(Database&)>;

    static constexpr std::chrono::milliseconds BUSY_RETRY_WAIT{100};
    static constexpr std::chrono::milliseconds ERROR_RETRY_WAIT{1000};

    explicit DatabaseWriter(std::shared_ptr<Database> db);
    // close(DEFAULT_CLOSE_WAIT).
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    static constexpr std::chrono::milliseconds DEFAULT_CLOSE_WAIT{5000};

    // Queues `job`. Throws DatabaseError (naming the file) once closed.
    void post(Job job);
    // Waits until every job posted before this call has run, or `wait` has
    // passed; true when they have.
    bool flush(std::chrono::milliseconds wait);
    // Refuses new jobs, waits up to `wait` for the queue to drain, then ends
    // the thread. Returns how many jobs were dropped unwritten (logged).
    // Further calls return 0.
    std::size_t close(std::chrono::milliseconds wait = DEFAULT_CLOSE_WAIT);

    // Jobs posted and not yet run to the end.
    std::size_t pending() const;
    // The message of the failure being retried, empty when none.
    QString last_error() const;
    const QString& path() const noexcept { return path_; }

private:
    void run();

    const std::shared_ptr<Database> db_;
    const QString path_;
    const QString file_name_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;    // a job was posted, or stop_ was set
    std::condition_variable landed_;  // done_ grew
    std::deque<Job> queue_;           // the front one is running while running_
    std::uint64_t posted_ = 0;
    std::uint64_t done_ = 0;
    bool closed_ = false;
    bool stop_ = false;
    bool ended_ = false;  // the thread has ended (closed)
    QString last_error_;
    QString said_error_;  // the failure last written to the log
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace hmi
