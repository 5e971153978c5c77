// The twin history on real SQLite files in a temporary folder, and a file of
// the older schema (without the eligibility flag and the leak boundary).
#include "twin/twin_store.h"

#include "core/database.h"
#include "support/sqlite_lock_holder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace hmi;
using namespace std::chrono;

// Stands for an absent measurement in the long insert calls. It is stored as NULL and comes back
// as a null Value, not as 0.
const std::nullopt_t none = std::nullopt;

// 2024-05-17 14:03:09.042999 UTC.
system_clock::time_point fixed_time()
{
    // The fraction is 42.999 ms on purpose: cut to milliseconds it gives .042, while rounding
    // would give .043, so the timestamp test can tell the two apart.
    return system_clock::time_point{} + seconds(1715954589) + microseconds(42999);
}

// Gives each test its own folder, one open history file and a store whose clock stands still.
// Members are initialised in the order declared, so dir must stay above path, and the store is
// destroyed before the folder is removed.
class TwinStoreFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("line_1_Pump_digitaltwin.db");
    TwinStore store{fixed_time};

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that was never made.
        ASSERT_TRUE(dir.isValid());
        store.open_database(path);
    }

    // Writes cycles whose tau climbs by one from tau0, with constant current and temperature.
    // cycles("w1", 9) gives tau 1 to 9, and the two constant features then have a spread of 0.
    void cycles(const QString& widget, int count, double tau0 = 1.0, bool eligible = true)
    {
        for (int i = 0; i < count; ++i)
            store.insert_cycle(path, widget, tau0 + i, 2.0, 40.0, none, none, none, none, eligible);
    }

    QStringList columns(const QString& table)
    {
        // Reads the schema through a database handle of its own, so the answer comes from the file
        // and not from what the store reports.
        auto db = Database::open(path);
        auto st = db->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        QStringList names;
        // In table_info, columns 1, 2 and 4 are the name, the type and the default. A column
        // without a default gives empty text there, which is why most expected entries end in a
        // space.
        while (st.step())
            names << st.column_text(1) + " " + st.column_text(2) + " " + st.column_text(4);
        return names;
    }
};

TEST_F(TwinStoreFile, FreshFileHasTheTablesInColumnOrder)
{
    EXPECT_EQ(columns("pump_health_resets"),
              (QStringList{"id INTEGER ", "widget_id TEXT ", "reset_at TEXT ", "boundary_cycle_id INTEGER ",
                           "note TEXT ", "boundary_leak_cycle_id INTEGER 0"}));
    EXPECT_EQ(columns("pump_health_cycles").last(), "baseline_eligible INTEGER 1");
    // Opening again changes nothing and keeps one entry.
    store.open_database(path);
    // Still six columns: the step that adds columns must notice they exist and not add them twice.
    EXPECT_EQ(columns("pump_health_resets").size(), 6);
    EXPECT_TRUE(store.is_open(path));
}

TEST_F(TwinStoreFile, AFreshFileIsWrittenOnceAndOpeningItAgainWritesNothing)
{
    // Its tables, indexes and added columns in one write.
    EXPECT_EQ(test::sqlite_file_change_counter(path), 1u);
    store.close_database(path);
    store.open_database(path);
    // SQLite raises this counter in the file header when a transaction changes the file. It stays
    // at 1, so the second opening found the schema complete and committed nothing.
    EXPECT_EQ(test::sqlite_file_change_counter(path), 1u);
    store.insert_cycle(path, "P1", 1.0, 2.0, 40.0, none, none, none, none, true);
    EXPECT_EQ(store.count_cycles(path, "P1"), 1);
}

TEST_F(TwinStoreFile, RowsComeBackTypedNewestFirstWithTheirTimestamp)
{
    const QString ts = store.insert_cycle(path, "w1", 20.0, 3.0, none, 1.5, none, none, 1.5);
    // The expected text goes through QDateTime in local time, so the test holds in whatever time
    // zone it runs. The milliseconds are already truncated in the number.
    const QString want = QDateTime::fromMSecsSinceEpoch(1715954589042).toString("yyyy-MM-dd HH:mm:ss.zzz");
    EXPECT_EQ(ts, want);
    EXPECT_TRUE(ts.endsWith(".042")) << "the fraction is truncated";
    store.insert_cycle(path, "w1", 21.0, none, none, none, none, none, none, false);
    const auto rows = store.fetch_recent(path, "w1");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].keys(), (QStringList{"id", "widget_id", "logged_at", "tau", "current_mean", "temp_end",
                                           "z_tau", "z_current", "z_temp", "fused_z", "baseline_eligible"}));
    // Both rows carry the same timestamp because the clock is fixed, so newest first cannot come
    // from logged_at here; the later insert with id 2 must still lead.
    EXPECT_EQ(rows[0].get(u"id"), Value(2));
    EXPECT_EQ(rows[0].get(u"baseline_eligible"), Value(0));
    EXPECT_TRUE(rows[0].get(u"current_mean").is_null());
    EXPECT_EQ(rows[1].get(u"tau"), Value(20.0));
    EXPECT_EQ(rows[1].get(u"logged_at"), Value(want));
    EXPECT_EQ(store.fetch_recent(path, "w1", 1).size(), 1u);
    EXPECT_EQ(store.count_cycles(path, "w1"), 2);
}

TEST_F(TwinStoreFile, BaselineNeedsTenRowsAndTenValuesPerFeature)
{
    cycles("w1", 9);
    // Nine rows are one short of the minimum, and the result is an empty list rather than figures
    // from too few cycles.
    EXPECT_TRUE(store.fetch_baseline(path, "w1").empty());
    cycles("w1", 1, 10.0);
    auto base = store.fetch_baseline(path, "w1");
    ASSERT_EQ(base.size(), 3u);
    EXPECT_EQ(base[0].feature, "tau");
    EXPECT_DOUBLE_EQ(base[0].mean, 5.5);
    // For tau 1 to 10 the squared distances from 5.5 add up to 82.5. Divided by 10 and not by 9
    // that is 8.25, whose root is 2.872, so this is the population deviation.
    EXPECT_DOUBLE_EQ(base[0].std, 2.8722813232690143);
    // A feature that never varies is still listed, with a deviation of 0, so code that divides by
    // it has to expect zero.
    EXPECT_EQ(base[1], (TwinFeatureStats{"current_mean", 2.0, 0.0}));
    EXPECT_EQ(base[2].feature, "temp_end");

    // Ineligible rows count as cycles but never shape the baseline.
    cycles("w1", 5, 1000.0, false);
    EXPECT_EQ(store.count_cycles(path, "w1"), 15);
    EXPECT_DOUBLE_EQ(store.fetch_baseline(path, "w1")[0].mean, 5.5);

    // 12 eligible rows, only 9 with a temperature.
    TwinStore other{fixed_time};
    const QString p2 = dir.filePath("two.db");
    other.open_database(p2);
    // Twelve rows pass the row minimum, but temp_end has only nine values. That feature alone is
    // left out and the other two remain, so a position in the list does not identify a feature.
    for (int i = 0; i < 12; ++i)
        other.insert_cycle(p2, "w", 1.0 + i, 1.0, i < 9 ? std::optional<double>(30.0) : none, none, none, none,
                           none);
    base = other.fetch_baseline(p2, "w");
    ASSERT_EQ(base.size(), 2u);
    EXPECT_EQ(base[0].feature, "tau");
    EXPECT_EQ(base[1].feature, "current_mean");
}

TEST_F(TwinStoreFile, BaselineSumsAreCompensated)
{
    // 1e100 then -1e100 between small values: a plain sum drops the first 1.0.
    const double taus[] = {1e100, 1.0, -1e100, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    for (const double t : taus)
        store.insert_cycle(path, "w", t, 5.0, none, none, none, none, none);
    const auto base = store.fetch_baseline(path, "w");
    ASSERT_EQ(base.size(), 2u);
    // The eight ones add up to 8, and 8 / 10 is 0.8. A plain running sum loses the 1.0 added to
    // 1e100 and would give 0.7. The comparison is exact on purpose.
    EXPECT_EQ(base[0].mean, 0.8);
    EXPECT_EQ(base[1], (TwinFeatureStats{"current_mean", 5.0, 0.0}));
}

TEST_F(TwinStoreFile, ResetsArePerWidgetAndDeleteNothing)
{
    cycles("w1", 12);
    cycles("w2", 12);
    store.insert_leak_cycle(path, "w1", 0.1, -0.2, none, none, true, none);
    store.insert_leak_cycle(path, "w1", 0.1, -0.2, 1e-4, 2e-3, false, true);
    EXPECT_EQ(store.fetch_baseline(path, "w1").size(), 3u);
    // Row ids are shared by the widgets of a file: w1 holds 1 to 12 and w2 holds 13 to 24. The
    // boundary is therefore the last id of w1 itself, not the highest id in the table.
    EXPECT_EQ(store.record_baseline_reset(path, "w1", "new seal"), 12);
    EXPECT_EQ(store.get_reset_boundary(path, "w1"), 12);
    EXPECT_EQ(store.get_leak_reset_boundary(path, "w1"), 2);
    EXPECT_EQ(store.count_cycles(path, "w1"), 0);
    EXPECT_TRUE(store.fetch_recent(path, "w1").empty());
    EXPECT_TRUE(store.fetch_baseline(path, "w1").empty());
    // Passing false brings calibration rows in as well, so the empty result shows that the leak
    // boundary hides both kinds.
    EXPECT_TRUE(store.fetch_recent_leak_cycles(path, "w1", 500, false).empty());
    EXPECT_EQ(store.count_cycles(path, "w2"), 12);
    EXPECT_EQ(store.fetch_baseline(path, "w2").size(), 3u);

    // A widget without pump-down cycles: boundary 0, its leak boundary still taken.
    store.insert_leak_cycle(path, "leak", 0.1, none, none, none, false, none);
    // Leak cycles have ids of their own, so this widget's only leak row is the third in its table
    // and gives boundary 3, while its pump-down boundary stays 0.
    EXPECT_EQ(store.record_baseline_reset(path, "leak"), 0);
    EXPECT_EQ(store.get_leak_reset_boundary(path, "leak"), 3);
    store.insert_cycle(path, "leak", 5.0, none, none, none, none, none, none);
    EXPECT_EQ(store.count_cycles(path, "leak"), 1);

    auto db = Database::open(path);
    auto st = db->prepare("SELECT COUNT(*) FROM pump_health_cycles");
    ASSERT_TRUE(st.step());
    // 12 + 12 + 1 rows are all still there: a reset only moves the boundary from which the queries
    // start.
    EXPECT_EQ(st.column_int(0), 25);
}

TEST_F(TwinStoreFile, LeakCyclesCalibrationAndCurves)
{
    store.insert_leak_cycle(path, "w", 0.5, -0.25, none, none, true, none);
    store.insert_leak_cycle(path, "w", 0.4, none, 2.0, none, false, false);
    auto rows = store.fetch_recent_leak_cycles(path, "w");
    // By default calibration rows are skipped, so only the second insert comes back. Its failed
    // result is 0, distinct from the null of a row without a verdict.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].keys(), (QStringList{"id", "widget_id", "logged_at", "chamber_slope", "part_slope",
                                           "leak_chamber", "leak_part", "is_calibration", "pass_fail"}));
    EXPECT_EQ(rows[0].get(u"pass_fail"), Value(0));
    rows = store.fetch_recent_leak_cycles(path, "w", 500, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].get(u"is_calibration"), Value(1));
    EXPECT_TRUE(rows[1].get(u"pass_fail").is_null());

    EXPECT_FALSE(store.get_calibration(path, "w").chamber);
    store.set_calibration(path, "w", 3.0, 4.0);
    // Setting a calibration replaces both values together. The missing part value clears the
    // earlier 4.0 instead of keeping it, so a caller changing one side must pass the other too.
    store.set_calibration(path, "w", 5.0, none);
    const auto cal = store.get_calibration(path, "w");
    EXPECT_EQ(cal.chamber, 5.0);
    EXPECT_FALSE(cal.part);

    const double inf = std::numeric_limits<double>::infinity();
    store.save_curve(path, "w", "latest_test", "chamber_rise", Dict{{"values", Value(List{Value(1.0)})}});
    // Same widget, kind and panel as the save before, so it replaces that row, and the count below
    // stays at 1.
    store.save_curve(path, "w", "latest_test", "chamber_rise",
                     Dict{{"values", Value(List{Value(std::nan("")), Value(inf), Value(-inf), Value(0.5)})},
                          {"note", Value(QStringLiteral("é"))}});
    store.save_curve(path, "w", "baseline_running", "pumpdown", Dict{{"n", Value(1)}});
    store.save_curve(path, "x", "baseline_running", "pumpdown", Dict{{"n", Value(2)}});
    {
        auto db = Database::open(path);
        auto st = db->prepare("SELECT data_json, COUNT(*) FROM pump_health_curves WHERE kind = 'latest_test'");
        ASSERT_TRUE(st.step());
        // The stored text is pinned exactly: bare NaN and Infinity, which standard JSON does not
        // allow, a space after commas and colons, and non-ASCII characters as escapes. A strict
        // JSON writer or parser could not take over here.
        EXPECT_EQ(st.column_text(0), "{\"values\": [NaN, Infinity, -Infinity, 0.5], \"note\": \"\\u00e9\"}");
        EXPECT_EQ(st.column_int(1), 1);
    }
    const auto back = store.load_curve(path, "w", "latest_test", "chamber_rise");
    ASSERT_TRUE(back && back->is_dict());
    // All four values survive the reading back, including the three that are not finite.
    EXPECT_EQ(back->as_dict().get(u"values").as_list().size(), 4);
    EXPECT_FALSE(store.load_curve(path, "w", "latest_test", "part_drop"));

    store.clear_curves(path, "w", QStringLiteral("latest_test"));
    EXPECT_FALSE(store.load_curve(path, "w", "latest_test", "chamber_rise"));
    EXPECT_TRUE(store.load_curve(path, "w", "baseline_running", "pumpdown"));
    store.clear_curves(path, "w", QString(""));
    EXPECT_TRUE(store.load_curve(path, "w", "baseline_running", "pumpdown")) << "the empty text is a kind";
    // Without a kind, every curve of this widget goes, but the one of "x" in the same file stays.
    store.clear_curves(path, "w");
    EXPECT_FALSE(store.load_curve(path, "w", "baseline_running", "pumpdown"));
    EXPECT_TRUE(store.load_curve(path, "x", "baseline_running", "pumpdown"));

    auto db = Database::open(path);
    // The broken text is planted with plain SQL because save_curve takes a value and not raw text.
    // Unreadable data then counts as no curve and raises nothing.
    db->exec("INSERT INTO pump_health_curves VALUES ('w', 'k', 'p', '{not json', 't')");
    EXPECT_FALSE(store.load_curve(path, "w", "k", "p"));
}

TEST_F(TwinStoreFile, EveryWriteAndEveryOpeningMovesTheWidgetsWriteStamp)
{
    // A stamp of 0 is kept for a path that is not open, which is why an open file must start at
    // something else.
    EXPECT_EQ(store.write_stamp(dir.filePath("other.db"), "w1"), 0u) << "not open";
    std::uint64_t seen = store.write_stamp(path, "w1");
    EXPECT_NE(seen, 0u);
    EXPECT_EQ(store.write_stamp(path, "w1"), seen) << "reads move nothing";
    (void)store.fetch_recent(path, "w1");
    (void)store.fetch_baseline(path, "w1");
    EXPECT_EQ(store.write_stamp(path, "w1"), seen);

    struct Write {
        const char* what;
        std::function<void()> run;
    };
    // The writes run in this order on one widget. By the time all curves are cleared, the only
    // saved curve is already gone, so the stamp has to move even when no row is deleted.
    const std::vector<Write> writes{
        {"cycle", [&] { store.insert_cycle(path, "w1", 20.0, none, none, none, none, none, none); }},
        {"leak cycle", [&] { store.insert_leak_cycle(path, "w1", 1.0, 1.0, 1.0, 1.0, false, true); }},
        {"reset", [&] { store.record_baseline_reset(path, "w1"); }},
        {"curve", [&] { store.save_curve(path, "w1", "latest_test", "pumpdown", Dict{}); }},
        {"curves cleared", [&] { store.clear_curves(path, "w1", QStringLiteral("latest_test")); }},
        {"all curves cleared", [&] { store.clear_curves(path, "w1"); }},
        {"calibration", [&] { store.set_calibration(path, "w1", 1.0, none); }},
        {"closed and opened again", [&] {
             store.close_database(path);
             store.open_database(path);
         }},
    };
    // Each stamp is compared with the one just before it, so seen has to advance every time round.
    // A difference is all that is required, not a rise.
    for (const Write& w : writes) {
        w.run();
        const std::uint64_t now = store.write_stamp(path, "w1");
        EXPECT_NE(now, seen) << w.what;
        seen = now;
    }
    store.insert_cycle(path, "w2", 20.0, none, none, none, none, none, none);
    EXPECT_EQ(store.write_stamp(path, "w1"), seen) << "another widget's write";
}

TEST(TwinStoreOpen, PathsNotOpenGiveNeutralResultsAndMakeNoFile)
{
    QTemporaryDir dir;
    TwinStore store{fixed_time};
    const QString path = dir.filePath("never/opened.db");
    // The first round asks about a path that was never opened, the second about one that was
    // opened and closed, so closing must leave nothing behind that still answers.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(store.is_open(path));
        EXPECT_EQ(store.insert_cycle(path, "w", 1.0, none, none, none, none, none, none), QString());
        EXPECT_EQ(store.insert_leak_cycle(path, "w", 1.0, none, none, none, false, none), QString());
        EXPECT_EQ(store.record_baseline_reset(path, "w"), 0);
        EXPECT_EQ(store.get_reset_boundary(path, "w"), 0);
        EXPECT_EQ(store.get_leak_reset_boundary(path, "w"), 0);
        EXPECT_EQ(store.count_cycles(path, "w"), 0);
        EXPECT_TRUE(store.fetch_recent(path, "w").empty());
        EXPECT_TRUE(store.fetch_recent_leak_cycles(path, "w").empty());
        EXPECT_TRUE(store.fetch_baseline(path, "w").empty());
        EXPECT_FALSE(store.get_calibration(path, "w").chamber);
        EXPECT_FALSE(store.load_curve(path, "w", "k", "p"));
        store.set_calibration(path, "w", 1.0, 1.0);
        store.save_curve(path, "w", "k", "p", Dict{});
        store.clear_curves(path, "w");
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QDir(dir.filePath("never")).exists());
        if (round == 0) {
            // Opened and closed again: the same neutral answers.
            store.open_database(path);
            EXPECT_TRUE(QFile::exists(path)) << "the folder chain is made";
            store.close_database(path);
            // Closing a path that was never open has to pass quietly.
            store.close_database(QStringLiteral("not/open.db"));
            QFile::remove(path);
            // File and folder are removed so that the second round can prove again that no call
            // creates them.
            QDir(dir.filePath("never")).removeRecursively();
        }
    }
}

TEST(TwinStoreOpen, CloseAllAndTheTwoKindsOfOpenFailure)
{
    QTemporaryDir dir;
    TwinStore store;
    const QString a = dir.filePath("a.db"), b = dir.filePath("b.db");
    store.open_database(a);
    store.open_database(b);
    // Without a path, both open files are closed at once.
    store.close_database();
    EXPECT_FALSE(store.is_open(a));
    EXPECT_FALSE(store.is_open(b));

    // A folder that cannot be made: the open error, nothing registered.
    QFile blocker(dir.filePath("plain_file"));
    // A plain file standing where a folder is needed makes creating the folder fail without
    // relying on access rights.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString under_file = dir.filePath("plain_file/sub/x.db");
    try {
        store.open_database(under_file);
        ADD_FAILURE() << "opened";
    } catch (const TwinDbOpenError& e) {
        // Only the start of the message is compared, since the reason after the colon can differ
        // between systems.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Cannot open Digital Twin database at \"%1\": ").arg(under_file)))
            << e.what();
    }
    EXPECT_FALSE(store.is_open(under_file));

    // Not a database: the engine's own error, and the path stays out.
    const QString text = dir.filePath("notes.db");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes are there but the SQLite header is not. An empty file would not do, because SQLite
    // accepts it as a new database.
    f.write(QByteArray(4096, 'x'));
    f.close();
    // EXPECT_THROW would also accept a type derived from DatabaseError, so the inner catch is what
    // proves that this failure is kept apart from the open error.
    EXPECT_THROW(
        {
            try {
                store.open_database(text);
            } catch (const TwinDbOpenError&) {
                ADD_FAILURE() << "reported as the open error";
                throw;
            }
        },
        DatabaseError);
    EXPECT_FALSE(store.is_open(text));
}

TEST(TwinStoreOpen, OlderSchemaIsMigrated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.db");
    ASSERT_TRUE(QFile::copy(TORNELO_TEST_DATA_DIR "/twin/old_schema_digitaltwin.db", path));
    // QFile::copy carries the permissions over, and a copy of a read-only file could not be
    // migrated.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    TwinStore store;
    store.open_database(path);
    // Old cycles count as eligible, the old reset excludes no leak cycle.
    EXPECT_EQ(store.get_reset_boundary(path, "old"), 2);
    EXPECT_EQ(store.get_leak_reset_boundary(path, "old"), 0);
    EXPECT_EQ(store.count_cycles(path, "old"), 10);
    const auto base = store.fetch_baseline(path, "old");
    ASSERT_EQ(base.size(), 3u);
    // Ten values one apart, as from 3 to 12, have this mean and spread. The baseline thus starts
    // after boundary 2, and the migrated rows pass as eligible.
    EXPECT_DOUBLE_EQ(base[0].mean, 7.5);
    EXPECT_DOUBLE_EQ(base[0].std, 2.8722813232690143);
    EXPECT_EQ(store.fetch_recent(path, "old", 1)[0].get(u"baseline_eligible"), Value(1));
    store.insert_leak_cycle(path, "old", 0.1, none, none, none, false, none);
    // A new leak cycle is visible at once, which needs both the migrated leak boundary of 0 and a
    // working insert on the upgraded file.
    EXPECT_EQ(store.fetch_recent_leak_cycles(path, "old").size(), 1u);
}

}  // namespace
