/*
 * Exercises the store that keeps tag values as text rows in an SQLite file, through save_values,
 * load_values and close_database, which are all keyed by the file path. Results are checked from
 * two sides: by a plain SQLite connection that reads the table directly, and by load_values
 * itself. The fixture gives each test its own temporary folder and closes the default file
 * afterwards; a test that opens other paths closes them itself. The last test injects write errors
 * to show that a save is all or nothing.
 */
#include "project/soft_plc_retention_db.h"

#include "support/sqlite_fault_vfs.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <limits>
#include <map>
#include <string>

namespace {

using hmi::Dict;
using hmi::Value;

std::map<std::string, std::string> rows_of(const QString& path)
{
    // Read with a separate plain connection, as another program would.
    std::map<std::string, std::string> rows;
    // The connection is read-only and does not create a file, so a save that wrote nothing to disk
    // shows up as a failed open instead of an empty table.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT tag_address, value FROM retentive_values", -1, &q, nullptr), SQLITE_OK);
    // Both columns must hold text: sqlite3_column_text gives a null pointer for an SQL NULL, and a
    // std::string cannot be built from that. A null Value is therefore expected as an empty text
    // in the table.
    while (sqlite3_step(q) == SQLITE_ROW)
        rows[reinterpret_cast<const char*>(sqlite3_column_text(q, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
    sqlite3_finalize(q);
    sqlite3_close(db);
    return rows;
}

class RetentionDbTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the database is closed by the time tmp_ removes
    // its folder.
    void TearDown() override { hmi::close_database(file_); }
    // Must stay declared ahead of file_, whose initializer already calls tmp_.filePath().
    QTemporaryDir tmp_;
    QString file_ = tmp_.filePath(QStringLiteral("Line_soft_plc_retain.db"));
};

TEST_F(RetentionDbTest, ValuesAreStoredInTheirTextFormsAndUpserted)
{
    hmi::save_values(file_, Dict{
                                {QStringLiteral("B_on"), Value(true)},
                                {QStringLiteral("B_off"), Value(false)},
                                {QStringLiteral("I"), Value(-42)},
                                {QStringLiteral("R_whole"), Value(100.0)},
                                {QStringLiteral("R_small"), Value(0.00001)},
                                {QStringLiteral("R_big"), Value(1e16)},
                                {QStringLiteral("R_inf"), Value(std::numeric_limits<double>::infinity())},
                                {QStringLiteral("R_nan"), Value(std::numeric_limits<double>::quiet_NaN())},
                                {QStringLiteral("S"), Value("it's 'quoted'")},
                                {QStringLiteral("None"), Value()},
                            });
    // The texts keep the type recognisable: a whole double keeps its ".0" (100.0 becomes "100.0",
    // not "100"), an exponent has at least two digits ("1e-05"), and booleans are capitalised
    // words.
    std::map<std::string, std::string> expected{
        {"B_on", "True"},   {"B_off", "False"},  {"I", "-42"},  {"R_whole", "100.0"},          {"R_small", "1e-05"},
        {"R_big", "1e+16"}, {"R_inf", "inf"},    {"R_nan", "nan"}, {"S", "it's 'quoted'"}, {"None", ""},
    };
    EXPECT_EQ(rows_of(file_), expected);

    // A second save with one key replaces that row and leaves the other nine alone; a save is a
    // merge, not a new snapshot of the table.
    hmi::save_values(file_, Dict{{QStringLiteral("I"), Value(7)}});
    expected["I"] = "7";
    EXPECT_EQ(rows_of(file_), expected);
}

TEST_F(RetentionDbTest, AnEmptySaveOpensNothing)
{
    // With nothing to store the call returns without creating the file, whereas load_values does
    // create it.
    hmi::save_values(file_, Dict());
    EXPECT_FALSE(QFileInfo::exists(file_));
}

TEST_F(RetentionDbTest, AnExistingFileOfTheSameFormatIsUpdatedInPlace)
{
    // A retention file as earlier versions wrote it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE retentive_values (tag_address TEXT PRIMARY KEY, value TEXT);"
                           "INSERT INTO retentive_values VALUES ('HR:40001', '12');"
                           "INSERT INTO retentive_values VALUES ('Setpoint', '1.5');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // Covers the three outcomes in one save: Setpoint is replaced, Run is added, and HR:40001,
    // which the Dict does not name, stays.
    hmi::save_values(file_, Dict{{QStringLiteral("Setpoint"), Value(2.25)}, {QStringLiteral("Run"), Value(true)}});
    std::map<std::string, std::string> expected{{"HR:40001", "12"}, {"Setpoint", "2.25"}, {"Run", "True"}};
    EXPECT_EQ(rows_of(file_), expected);
}

TEST_F(RetentionDbTest, LoadReturnsTheStoredTexts)
{
    // Neither "new" nor "folder" exists yet, so loading has to create the folders as well as the
    // file.
    const QString nested = tmp_.filePath(QStringLiteral("new/folder/Plant_internal_retain.db"));
    EXPECT_TRUE(hmi::load_values(nested).empty());
    EXPECT_TRUE(QFileInfo::exists(nested)) << "the file is created with its empty table";
    // TearDown closes file_ only, so this path needs its own close.
    hmi::close_database(nested);

    hmi::save_values(file_, Dict{{QStringLiteral("B"), Value(true)},
                                 {QStringLiteral("R"), Value(2.0)},
                                 {QStringLiteral("I"), Value(-3)},
                                 {QStringLiteral("S"), Value("x")},
                                 {QStringLiteral("N"), Value()},
                                 {QStringLiteral("tag1"), Value(1)},
                                 {QStringLiteral("Tag1"), Value(2)}});
    const Dict loaded = hmi::load_values(file_);
    // Values come back as texts, not in their former types, and a null comes back as an empty
    // text. Keys are case-sensitive: tag1 and Tag1 are two rows.
    const std::map<QString, QString> expected{{QStringLiteral("B"), QStringLiteral("True")},
                                              {QStringLiteral("R"), QStringLiteral("2.0")},
                                              {QStringLiteral("I"), QStringLiteral("-3")},
                                              {QStringLiteral("S"), QStringLiteral("x")},
                                              {QStringLiteral("N"), QString()},
                                              {QStringLiteral("tag1"), QStringLiteral("1")},
                                              {QStringLiteral("Tag1"), QStringLiteral("2")}};
    // Comparing the sizes first catches extra keys, which the loop over the expected ones would
    // miss.
    ASSERT_EQ(loaded.size(), qsizetype(expected.size()));
    for (const auto& [key, text] : expected)
        EXPECT_EQ(loaded.get(key), Value(text)) << key.toStdString();
}

// A save that fails on its Nth write, for N = 1, 2, ... until nothing fires:
// the file holds the values before or after the save, never a mix, and the
// same values save once the writes work again (callers keep the keys of a
// failed save pending for that).
TEST_F(RetentionDbTest, AFailedSaveLeavesTheFileWhole)
{
    hmi::test::SqliteFaultVfs vfs;
    const Dict after_values{{QStringLiteral("A"), Value(10)}, {QStringLiteral("B"), Value(20)}, {QStringLiteral("C"), Value(30)}};
    const Value before(Dict{{QStringLiteral("A"), Value("1")}, {QStringLiteral("B"), Value("2")}});
    const Value after(Dict{{QStringLiteral("A"), Value("10")}, {QStringLiteral("B"), Value("20")}, {QStringLiteral("C"), Value("30")}});
    // Dicts compare without regard to order; rows come in the database's.
    int failures = 0;
    for (int n = 1;; ++n) {
        // Each round gets a fresh file, so the outcome of one failed save cannot carry over into
        // the next.
        const QString file = tmp_.filePath(QStringLiteral("fault_%1.db").arg(n));
        // The starting values are saved before the fault is armed, so n counts the writes of the
        // second save only.
        hmi::save_values(file, Dict{{QStringLiteral("A"), Value(1)}, {QStringLiteral("B"), Value(2)}});
        vfs.fail_write_at(n);
        bool threw = false;
        try {
            hmi::save_values(file, after_values);
        } catch (const hmi::DatabaseError&) {
            threw = true;
        }
        const bool fired = vfs.fired();
        vfs.fail_write_at(0);
        // A failed write must surface as DatabaseError, and a save without one must not throw.
        EXPECT_EQ(threw, fired) << "n=" << n;
        if (threw) {
            ++failures;
            EXPECT_EQ(Value(hmi::load_values(file)), before) << "n=" << n;
            hmi::save_values(file, after_values);
        }
        EXPECT_EQ(Value(hmi::load_values(file)), after) << "n=" << n;
        hmi::close_database(file);
        // The first n beyond the number of writes in a save does not fire and ends the loop; with
        // k writes that is n = k + 1, after every single write has failed once.
        if (!fired)
            break;
    }
    // Guards against a pass without proof: if no fault ever fired, the loop would end at n = 1
    // with nothing tested.
    EXPECT_GT(failures, 0);
}

}  // namespace
