// The writer thread of a database file against another program's lock: a
// raw connection of its own holding the file.
#include "core/database_writer.h"

#include "core/database.h"
#include "support/sqlite_lock_holder.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using hmi::Database;
using hmi::DatabaseError;
using hmi::DatabaseWriter;
using hmi::test::SqliteLockHolder;
using hmi::test::wait_until;
using namespace std::chrono_literals;

class DatabaseWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        db_ = Database::open(file_);
        db_->set_busy_timeout(20ms);
        db_->exec(QStringLiteral("CREATE TABLE t (n INTEGER)"));
    }
    void TearDown() override { Database::close(file_); }

    DatabaseWriter::Job insert(int n)
    {
        return [n](Database& db) {
            db.transaction([&] { db.prepare(QStringLiteral("INSERT INTO t VALUES (?)")).bind(1, std::int64_t(n)).run(); });
        };
    }
    // The committed rows, in insertion order.
    QList<qint64> rows()
    {
        QList<qint64> out;
        auto q = db_->prepare(QStringLiteral("SELECT n FROM t ORDER BY rowid"));
        while (q.step())
            out << q.column_int(0);
        return out;
    }

    QTemporaryDir tmp_;
    const QString file_ = tmp_.filePath(QStringLiteral("w.db"));
    std::shared_ptr<Database> db_;
};

TEST_F(DatabaseWriterTest, QueuedWritesWaitForTheLockAndLandInOrder)
{
    DatabaseWriter writer(db_);
    auto holder = std::make_unique<SqliteLockHolder>(file_, SqliteLockHolder::Lock::Reserved);
    writer.post(insert(1));
    writer.post(insert(2));
    // The writer found the file locked and keeps trying; the poster did
    // not wait, and the connection stays usable for reads meanwhile.
    ASSERT_TRUE(wait_until([&] { return !writer.last_error().isEmpty(); }));
    EXPECT_EQ(writer.last_error(), QStringLiteral("w.db: database is locked"));
    EXPECT_EQ(writer.pending(), 2u);
    EXPECT_TRUE(db_->prepare(QStringLiteral("SELECT count(*) FROM t")).step());

    holder.reset();
    ASSERT_TRUE(writer.flush(10s));
    EXPECT_EQ(writer.pending(), 0u);
    EXPECT_TRUE(writer.last_error().isEmpty());
    EXPECT_EQ(rows(), (QList<qint64>{1, 2}));
}

TEST_F(DatabaseWriterTest, AFailedJobIsTriedAgainBeforeTheJobsBehindIt)
{
    DatabaseWriter writer(db_);
    std::atomic<int> tries{0};
    writer.post([&](Database& db) {
        if (++tries == 1)
            throw DatabaseError(QStringLiteral("disk I/O error"), 10);
        insert(1)(db);
    });
    writer.post(insert(2));
    ASSERT_TRUE(writer.flush(10s));
    EXPECT_EQ(tries.load(), 2);
    EXPECT_EQ(rows(), (QList<qint64>{1, 2}));
}

TEST_F(DatabaseWriterTest, CloseLandsTheQueueThenRefusesAndGivesUpOnALockThatStays)
{
    {
        DatabaseWriter writer(db_);
        auto holder = std::make_unique<SqliteLockHolder>(file_, SqliteLockHolder::Lock::Reserved);
        writer.post(insert(1));
        ASSERT_TRUE(wait_until([&] { return !writer.last_error().isEmpty(); }));
        // The lock goes while close() waits (or just before): the write
        // lands before close() returns.
        std::thread other([&] { holder.reset(); });
        EXPECT_EQ(writer.close(10s), 0u);
        other.join();
        EXPECT_EQ(rows(), QList<qint64>{1});
        try {
            writer.post(insert(2));
            ADD_FAILURE() << "a closed writer took a job";
        } catch (const DatabaseError& e) {
            EXPECT_STREQ(e.what(), "w.db: the database is closed");
        }
    }
    // A lock that outlasts the wait: close returns and reports the loss.
    DatabaseWriter writer(db_);
    SqliteLockHolder holder(file_, SqliteLockHolder::Lock::Reserved);
    writer.post(insert(3));
    EXPECT_EQ(writer.close(200ms), 1u);
    holder.release();
    EXPECT_EQ(rows(), QList<qint64>{1});
}

}  // namespace
