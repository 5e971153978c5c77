// The project-side databases of a session in real SQLite files: the path
// rule, errors that name the file, and another program holding the file (a
// raw connection of its own): GUI-thread reads fail fast, queued saves wait
// in the writer thread and land, closing lands them and lets go of the file.
#include "runtime/project_databases.h"

#include "core/app_paths.h"
#include "core/database.h"
#include "core/database_writer.h"
#include "project/soft_plc_retention_db.h"
#include "support/sqlite_lock_holder.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using namespace hmi;
using hmi::test::SqliteLockHolder;
using hmi::test::wait_until;
using namespace std::chrono_literals;

class ProjectDatabasesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        saved_local_ = qgetenv("LOCALAPPDATA");
        // The per-machine data folder, for the fallback.
        qputenv("LOCALAPPDATA", tmp_.filePath(QStringLiteral("local")).toUtf8());
        dbs_.set_project_file(tmp_.filePath(QStringLiteral("Line 1.hmi")));
    }
    void TearDown() override
    {
        dbs_.close_all();
        qputenv("LOCALAPPDATA", saved_local_);
    }
    // The stored rows, through the process's connection of the file.
    Dict stored(const QString& path)
    {
        const bool mine = !dbs_.is_open(path);
        auto db = Database::open(path);
        Dict out = load_values(*db);
        if (mine)
            Database::close(path);
        return out;
    }

    QTemporaryDir tmp_;
    QByteArray saved_local_;
    ProjectDatabases dbs_;
};

TEST_F(ProjectDatabasesTest, PathsLieBesideTheProjectElseInTheDataFolder)
{
    EXPECT_EQ(dbs_.path_for(INTERNAL_RETAIN_SUFFIX), tmp_.filePath(QStringLiteral("Line 1_internal_retain.db")));
    EXPECT_EQ(dbs_.path_for(COMBO_ITEMS_SUFFIX), tmp_.filePath(QStringLiteral("Line 1_combo_items.db")));

    // A project whose folder cannot take a file (here: it is a file).
    const QString blocker = tmp_.filePath(QStringLiteral("blocker"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    dbs_.set_project_file(blocker + QStringLiteral("/Plant.v2.hmi"));
    const QString fallback = dbs_.path_for(SOFT_PLC_RETAIN_SUFFIX);
    EXPECT_EQ(fallback, QDir(app_data_dir(false)).filePath(QStringLiteral("Data/Plant.v2_soft_plc_retain.db")));
    // Opening through the helper makes the file there.
    auto db = dbs_.open(fallback);
    EXPECT_TRUE(QFile::exists(fallback));
    EXPECT_TRUE(dbs_.is_open(fallback));

    dbs_.set_project_file(std::nullopt);
    EXPECT_EQ(dbs_.path_for(INTERNAL_RETAIN_SUFFIX), QString());
}

TEST_F(ProjectDatabasesTest, ErrorsNameTheFile)
{
    const QString folder = tmp_.filePath(QStringLiteral("Line 1_combo_items.db"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString junk = tmp_.filePath(QStringLiteral("Line 1_internal_retain.db"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();

    struct Case {
        const char* what;
        std::function<void()> run;
        const char* text;
    };
    const Case cases[] = {
        {"a folder in the file's place", [&] { dbs_.open(folder); },
         "Line 1_combo_items.db: unable to open database file"},
        {"a file that is no database", [&] { dbs_.retention(junk)->load(); },
         "Line 1_internal_retain.db: file is not a database"},
    };
    for (const Case& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const DatabaseError& e) {
            EXPECT_STREQ(e.what(), c.text) << c.what;
            EXPECT_NE(e.code(), 0) << c.what;
        }
    }
}

TEST_F(ProjectDatabasesTest, AReadOfAFileLockedByAnotherProgramFailsFast)
{
    const QString path = dbs_.path_for(INTERNAL_RETAIN_SUFFIX);
    save_values(path, Dict{{"A", Value(1)}});
    Database::close(path);
    auto file = dbs_.retention(path);
    SqliteLockHolder other(path, SqliteLockHolder::Lock::Exclusive);

    QElapsedTimer took;
    took.start();
    try {
        file->load();
        ADD_FAILURE() << "read a file locked for writing";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.busy());
        EXPECT_STREQ(e.what(), "Line 1_internal_retain.db: database is locked");
    }
    // Far below the seconds a plain connection waits; generous for a
    // loaded machine.
    EXPECT_LT(took.elapsed(), 2500);

    other.release();
    EXPECT_EQ(file->load().get(u"A"), Value("1"));
}

TEST_F(ProjectDatabasesTest, AQueuedSaveWaitsInTheWriterAndLandsOnceTheLockGoes)
{
    const QString path = dbs_.path_for(SOFT_PLC_RETAIN_SUFFIX);
    auto file = dbs_.retention(path);
    file->save(Dict{{"%MW1", Value(1)}});
    ASSERT_TRUE(dbs_.flush(10s));

    auto other = std::make_unique<SqliteLockHolder>(path, SqliteLockHolder::Lock::Reserved);
    file->save(Dict{{"%MW1", Value(2)}, {"%MD2", Value(2.5)}});
    file->save(Dict{{"%MW1", Value(3)}});
    std::shared_ptr<DatabaseWriter> writer = dbs_.writer(path);
    ASSERT_TRUE(wait_until([&] { return !writer->last_error().isEmpty(); }));
    EXPECT_EQ(writer->last_error(), QStringLiteral("Line 1_soft_plc_retain.db: database is locked"));
    EXPECT_EQ(file->unsaved(), 2u);
    // A load in the meantime sees the queued values, not the file's.
    EXPECT_EQ(Value(file->load()), Value(Dict{{"%MW1", Value("3")}, {"%MD2", Value("2.5")}}));

    other.reset();
    ASSERT_TRUE(dbs_.flush(10s));
    EXPECT_EQ(file->unsaved(), 0u);
    EXPECT_EQ(Value(stored(path)), Value(Dict{{"%MW1", Value("3")}, {"%MD2", Value("2.5")}}));
}

TEST_F(ProjectDatabasesTest, ClosingLandsTheQueuedSavesAndLetsGoOfTheFile)
{
    const QString path = dbs_.path_for(INTERNAL_RETAIN_SUFFIX);
    std::shared_ptr<RetentionFile> file = dbs_.retention(path);
    std::weak_ptr<Database> connection = dbs_.open(path);
    auto other = std::make_unique<SqliteLockHolder>(path, SqliteLockHolder::Lock::Reserved);
    file->save(Dict{{"Count", Value(5)}});
    // The lock goes while close_all waits (or just before it).
    std::thread release([&] { other.reset(); });
    EXPECT_EQ(dbs_.close_all(), 0u);
    release.join();

    EXPECT_FALSE(dbs_.is_open(path));
    EXPECT_TRUE(connection.expired());  // closed, though `file` is still held
    EXPECT_EQ(Value(stored(path)), Value(Dict{{"Count", Value("5")}}));
    const QString moved = path + QStringLiteral(".moved");
    EXPECT_TRUE(QFile::rename(path, moved));
    // A save that arrives late (the soft PLC's final flush) is refused, so
    // its caller keeps the values.
    EXPECT_THROW(file->save(Dict{{"Count", Value(6)}}), DatabaseError);

    // A lock that outlasts the wait: closing returns and reports the loss.
    file = dbs_.retention(moved);
    SqliteLockHolder stays(moved, SqliteLockHolder::Lock::Reserved);
    file->save(Dict{{"Count", Value(7)}});
    EXPECT_EQ(dbs_.close_all(200ms), 1u);
}

}  // namespace
