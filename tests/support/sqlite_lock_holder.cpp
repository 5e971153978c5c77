#include "support/sqlite_lock_holder.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace hmi::test {

SqliteLockHolder::SqliteLockHolder(const QString& path, Lock lock)
{
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file.constData() << ": " << sqlite3_errmsg(db_);
        return;
    }
    const char* begin = lock == Lock::Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE";
    const int rc = sqlite3_exec(db_, begin, nullptr, nullptr, nullptr);
    holding_ = rc == SQLITE_OK;
    if (!holding_)
        ADD_FAILURE() << begin << " on " << file.constData() << ": " << sqlite3_errmsg(db_);
}

SqliteLockHolder::~SqliteLockHolder()
{
    release();
}

void SqliteLockHolder::release()
{
    if (!db_)
        return;
    if (holding_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    holding_ = false;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

quint32 sqlite_file_change_counter(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Bytes 24 to 27 of the 100-byte header, big-endian.
    const QByteArray header = f.read(28);
    return header.size() < 28 ? 0 : qFromBigEndian<quint32>(header.constData() + 24);
}

}  // namespace hmi::test
