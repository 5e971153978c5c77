// Another program holding a database file: a raw SQLite connection of its
// own (not the process's cached one) that takes the file's lock and keeps it
// until release() or destruction. A RESERVED lock (BEGIN IMMEDIATE) blocks
// writers; an EXCLUSIVE one (BEGIN EXCLUSIVE) blocks readers as well.
#pragma once

#include <QString>
#include <QtGlobal>

struct sqlite3;

namespace hmi::test {

class SqliteLockHolder {
public:
    enum class Lock { Reserved, Exclusive };

    // Opens `path` (created when missing) and takes the lock; fails the
    // test when it cannot.
    SqliteLockHolder(const QString& path, Lock lock);
    ~SqliteLockHolder();
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

    bool holding() const noexcept { return holding_; }
    // Ends the transaction (nothing written) and closes the connection.
    void release();

private:
    sqlite3* db_ = nullptr;
    bool holding_ = false;
};

// How many write transactions have reached a database file (in its default
// rollback-journal mode): the file change counter of its header, read from
// the file itself. 0 for a missing or empty file.
quint32 sqlite_file_change_counter(const QString& path);

}  // namespace hmi::test
