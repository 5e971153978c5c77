/*
 * Exercises the combo item store against real SQLite files in temporary folders. A store has at
 * most one active file: set_active_db opens, switches or closes it, and the add, load and remove
 * calls work on whatever is active, keyed by widget id. The tests follow that life cycle through
 * opening, closing and reopening, then through opens that fail and files locked by another
 * connection. With nothing active the calls return false or an empty list, while failures of the
 * database itself surface as exceptions. Some checks open the file a second time to see what was
 * really stored.
 */
#include "features/combo_items/core/combo_item_store.h"

#include "core/record.h"
#include "support/sqlite_lock_holder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace hmi {
namespace {

// Flattens items to "label=value" so a whole list compares in one line. Nothing is trimmed: label
// " Part A " with value " 10 " gives " Part A = 10 ", which shows that the store keeps spaces.
QStringList pairs(const List& items)
{
    QStringList out;
    for (const Value& i : items)
        out << str(i, u"label") + u'=' + str(i, u"value");
    return out;
}

// Two distinct ids, so that rows leaking from one widget to the other would show up.
const QString W1 = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString W2 = QStringLiteral("fedcba9876543210fedcba9876543210");

TEST(ComboItemStore, ItemsPerWidgetInTheOrderAdded)
{
    QTemporaryDir dir;
    // Neither "not" nor "yet" exists below the temporary folder, so opening has to create both.
    const QString path = dir.filePath(QStringLiteral("not/yet/Line1_combo_items.db"));
    ComboItemStore store;
    EXPECT_FALSE(store.is_open());
    // Before a file is set, adding reports false and loading gives an empty list; neither throws.
    EXPECT_FALSE(store.add_item(W1, QStringLiteral("a"), QStringLiteral("1")));
    EXPECT_TRUE(store.load_items(W1).empty());

    store.set_active_db(path);  // the folders are created
    ASSERT_TRUE(store.is_open());
    EXPECT_EQ(store.active_path(), path);
    // The stored time has no fraction of a second. A row added at 12:00:05.900 is stored as
    // 12:00:05, which would lie before an exact start time, hence one second of slack.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_TRUE(store.add_item(W1, QStringLiteral(" Part A "), QStringLiteral(" 10 ")));
    EXPECT_TRUE(store.add_item(W2, QStringLiteral("Other"), QStringLiteral("7")));
    EXPECT_TRUE(store.add_item(W1, QStringLiteral("Part B"), QStringLiteral("20")));
    // A second row with the value 20 is accepted, so values need not be unique within a widget.
    // The removal further down depends on this pair.
    EXPECT_TRUE(store.add_item(W1, QStringLiteral("Part B again"), QStringLiteral("20")));
    EXPECT_EQ(pairs(store.load_items(W1)), (QStringList{QStringLiteral(" Part A = 10 "), QStringLiteral("Part B=20"),
                                                        QStringLiteral("Part B again=20")}));
    EXPECT_EQ(pairs(store.load_items(W2)), QStringList{QStringLiteral("Other=7")});

    // Local wall-clock time, seconds precision.
    {
        // A separate connection reads the column directly, since the loaded items are compared by
        // label and value alone. The block closes it before the store goes on.
        auto db = Database::open(path);
        Statement st = db->prepare(QStringLiteral("SELECT added_at FROM combo_items ORDER BY id LIMIT 1"));
        ASSERT_TRUE(st.step());
        const QString at = st.column_text(0);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(at).hasMatch());
        const QDateTime parsed = QDateTime::fromString(at, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_GE(parsed, before);
        EXPECT_LE(parsed, QDateTime::currentDateTime().addSecs(1));
    }

    // Every row of the value goes; a value not stored is no error.
    EXPECT_TRUE(store.remove_item(W1, QStringLiteral("20")));
    EXPECT_TRUE(store.remove_item(W1, QStringLiteral("missing")));
    // Both rows with the value 20 are gone after one call, and the row with another value stays.
    EXPECT_EQ(pairs(store.load_items(W1)), QStringList{QStringLiteral(" Part A = 10 ")});

    // The same path again keeps the store; rows stay across openings.
    store.set_active_db(path);
    EXPECT_TRUE(store.is_open());
    store.close();
    EXPECT_FALSE(store.is_open());
    // Closing also forgets the path, so setting the same path again is a real reopening.
    EXPECT_EQ(store.active_path(), QString());
    // The row with the value " 10 " is still in the file, but without an open store the removal
    // reports false.
    EXPECT_FALSE(store.remove_item(W1, QStringLiteral(" 10 ")));
    store.set_active_db(path);
    EXPECT_EQ(pairs(store.load_items(W2)), QStringList{QStringLiteral("Other=7")});
    // An empty path closes the active store without opening another.
    store.set_active_db(QString());
    EXPECT_FALSE(store.is_open());
    store.set_active_db(QString());  // nothing open: nothing to do
    EXPECT_FALSE(store.is_open());
}

// Each failed open starts from a store that works, to show that the old file is given up as well
// and later writes cannot land in it unnoticed.
TEST(ComboItemStore, AStoreThatCannotBeOpenedLeavesNoneActive)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("Good_combo_items.db"));
    const QString blocker = dir.filePath(QStringLiteral("plain_file"));
    // An ordinary file serves twice: as a parent that no folder can be created under, and as a
    // file SQLite cannot read as a database.
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a folder");
    f.close();

    ComboItemStore store;
    store.set_active_db(good);
    ASSERT_TRUE(store.is_open());

    // A folder that cannot be created: the open error, ready to show.
    const QString under_file = blocker + QStringLiteral("/sub/X_combo_items.db");
    try {
        store.set_active_db(under_file);
        // Reached when no exception came, which would otherwise let the test pass silently.
        ADD_FAILURE() << "opened a store under a file";
    } catch (const ComboItemsOpenError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Cannot open Combo Box items database at \"%1\": ").arg(under_file)))
            << e.what();
        // The cause is available apart from the full message, which already carries the path.
        EXPECT_FALSE(e.cause().isEmpty());
    }
    EXPECT_FALSE(store.is_open());

    // A file that is not a database: SQLite's own error.
    store.set_active_db(good);
    EXPECT_THROW(store.set_active_db(blocker), DatabaseError);
    EXPECT_FALSE(store.is_open());
    // The good file was active before the failed switch; false here shows that the store did not
    // fall back to it.
    EXPECT_FALSE(store.add_item(W1, QStringLiteral("a"), QStringLiteral("1")));

    // The failed file is not held: once replaced it opens.
    ASSERT_TRUE(QFile::remove(blocker));
    // The same path now names no file, so the open creates a fresh database there.
    store.set_active_db(blocker);
    EXPECT_TRUE(store.is_open());
}

TEST(ComboItemStore, ANewFileGetsItsTableAndIndexInOneWriteAndAnOpenFileIsOnlyRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Line1_combo_items.db"));
    ComboItemStore store;
    store.set_active_db(path);
    ASSERT_TRUE(store.is_open());
    // One sync of the new file, which the Run entry waits for.
    EXPECT_EQ(test::sqlite_file_change_counter(path), 1u);
    {
        // Looks up both names in the schema table through a connection of its own, which ends with
        // the block so that it cannot disturb the lock check that follows.
        const std::shared_ptr<Database> db = Database::open(path);
        Statement q = db->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE name IN "
                                                 "('combo_items', 'idx_combo_items_widget') ORDER BY name"));
        QStringList names;
        while (q.step())
            names << q.column(0).to_text();
        EXPECT_EQ(names, (QStringList{QStringLiteral("combo_items"), QStringLiteral("idx_combo_items_widget")}));
    }

    // A file that has both opens while another program is writing it: the
    // open takes no write lock, and writes nothing.
    store.close();
    // A reserved lock lets others read but keeps a second writer out, so an open that tried to
    // write would fail here.
    test::SqliteLockHolder other(path, test::SqliteLockHolder::Lock::Reserved);
    store.set_active_db(path);
    EXPECT_TRUE(store.is_open());
    other.release();
    // Still 1: neither the reopening nor the lock holder has committed anything to the file.
    EXPECT_EQ(test::sqlite_file_change_counter(path), 1u);
    // Once the lock is gone the same open store can write, with no need to set the path again.
    ASSERT_TRUE(store.add_item(W1, QStringLiteral("a"), QStringLiteral("1")));
    EXPECT_EQ(pairs(store.load_items(W1)), QStringList{QStringLiteral("a=1")});
}

TEST(ComboItemStore, AFileLockedByAnotherProgramFailsAtOnceNamingTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Line1_combo_items.db"));
    ComboItemStore store;
    store.set_active_db(path);
    ASSERT_TRUE(store.add_item(W1, QStringLiteral("a"), QStringLiteral("1")));

    // Unlike the reserved lock above, an exclusive one shuts out readers too, so loading must fail
    // just as adding and removing do.
    test::SqliteLockHolder other(path, test::SqliteLockHolder::Lock::Exclusive);
    // Pairs each store call with a short name that is printed when its check fails, as the three
    // share one loop.
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"add", [&] { store.add_item(W1, QStringLiteral("b"), QStringLiteral("2")); }},
        {"load", [&] { store.load_items(W1); }},
        {"remove", [&] { store.remove_item(W1, QStringLiteral("1")); }},
    };
    for (const Case& c : cases) {
        QElapsedTimer took;
        took.start();
        try {
            c.run();
            ADD_FAILURE() << c.what << " went through a locked file";
        } catch (const DatabaseError& e) {
            // The message names the file without its folder, so the text stays the same wherever
            // the temporary folder lies.
            EXPECT_STREQ(e.what(), "Line1_combo_items.db: database is locked") << c.what;
        }
        // Far below the seconds a plain connection waits.
        EXPECT_LT(took.elapsed(), 2500) << c.what;
    }
    other.release();
    // The single original row shows that the refused add and remove left no trace and that the
    // store works again after the lock.
    EXPECT_EQ(pairs(store.load_items(W1)), QStringList{QStringLiteral("a=1")});
}

}  // namespace
}  // namespace hmi
