// The recipe store on real SQLite files: the schema as it grows, the upsert
// by the key, the unique index moved or refused, the stored texts, rows
// edited by id, the readers and the CSV bytes.
#include "features/recipes/core/recipe_db.h"

#include "core/database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

class RecipeDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        path_ = tmp_.filePath(QStringLiteral("sub/Mix_recipes.db"));
    }
    // The file's schema as SQLite keeps it: name: sql.
    QStringList schema()
    {
        QStringList out;
        auto db = Database::open(path_);
        Statement st = db->prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'index') "
                                                  "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
        while (st.step())
            out.append(st.column_text(0) + QStringLiteral(": ") + st.column_text(1));
        return out;
    }
    // Every cell of the table, row by row, NULL shown as <null>.
    QStringList cells()
    {
        QStringList out;
        auto db = Database::open(path_);
        Statement st = db->prepare(QStringLiteral("SELECT * FROM recipe_entries ORDER BY _recipe_row_id"));
        while (st.step()) {
            QStringList row;
            for (int i = 0; i < st.column_count(); ++i)
                row.append(st.column_is_null(i) ? QStringLiteral("<null>") : st.column_text(i));
            out.append(row.join(QLatin1Char('|')));
        }
        return out;
    }
    QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir tmp_;
    QString path_;
    RecipeDb db_;
};

TEST_F(RecipeDbTest, TheKeyAlwaysGetsAColumnAndSavesUpsertByIt)
{
    db_.open_database(path_, {QStringLiteral("Speed"), QStringLiteral("Id")}, QStringLiteral("Recipe \"No\""));
    EXPECT_TRUE(db_.is_open(path_));
    EXPECT_EQ(schema(), (QStringList{
                            QStringLiteral("idx_recipe_entries_unique_key: CREATE UNIQUE INDEX "
                                           "idx_recipe_entries_unique_key ON recipe_entries(\"Recipe \"\"No\"\"\")"),
                            QStringLiteral("recipe_entries: CREATE TABLE recipe_entries (_recipe_row_id INTEGER "
                                           "PRIMARY KEY AUTOINCREMENT, \"Speed\" TEXT, \"Id\" TEXT, "
                                           "\"Recipe \"\"No\"\"\" TEXT)"),
                        }));
    const QString key = QStringLiteral("Recipe \"No\"");
    EXPECT_TRUE(db_.save_values(path_, Dict{{"Speed", Value(2.0)}, {"Id", Value(true)}, {key, Value("A")}}, key));
    EXPECT_TRUE(db_.save_values(path_, Dict{{"Speed", Value(0.00001)}, {"Id", Value()}, {key, Value("A")}}, key));
    // Only the key given: an existing key is left alone, a new one adds a row
    // holding nothing else.
    EXPECT_TRUE(db_.save_values(path_, Dict{{key, Value("A")}}, key));
    EXPECT_TRUE(db_.save_values(path_, Dict{{key, Value(2.0)}}, key));
    EXPECT_TRUE(db_.save_values(path_, Dict{{"Speed", Value(-7)}}, key));
    EXPECT_FALSE(db_.save_values(path_, Dict{}, key));
    // Two saves of one key give one row: the first row's id, the second's
    // values. (An insert that ends in its conflict clause still spends an id.)
    EXPECT_EQ(cells(), (QStringList{QStringLiteral("1|1e-05||A"), QStringLiteral("4|<null>|<null>|2.0"),
                                    QStringLiteral("5|-7|<null>|<null>")}));

    // A key read back as a real finds the row saved from 2.0; the row comes
    // back with every column, NULL as absent and the id as an integer.
    const std::optional<RecipeRow> row = db_.fetch_by_key(path_, key, Value(2.0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->keys(), (QStringList{QStringLiteral("_recipe_row_id"), QStringLiteral("Speed"), QStringLiteral("Id"), key}));
    EXPECT_EQ(row->get(u"_recipe_row_id"), Value(4));
    EXPECT_EQ(row->get(u"Speed"), Value());
    EXPECT_EQ(row->get(key), Value("2.0"));
    EXPECT_FALSE(db_.fetch_by_key(path_, key, Value(2)));
    EXPECT_FALSE(db_.fetch_by_key(path_, QString(), Value("A")));

    const std::vector<RecipeRow> rows = db_.fetch_rows(path_);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].get(u"_recipe_row_id"), Value(5));
    EXPECT_EQ(rows[2].get(u"Id"), Value(""));
    EXPECT_TRUE(db_.fetch_rows(path_, 0).empty());
    EXPECT_EQ(db_.fetch_rows(path_, -1).size(), 3u);
    EXPECT_EQ(db_.existing_values(path_, key), (QSet<QString>{QStringLiteral("A"), QStringLiteral("2.0")}));
    EXPECT_EQ(db_.existing_values(path_, QStringLiteral("Id")), (QSet<QString>{QString()}));
    EXPECT_TRUE(db_.existing_values(path_, QString()).isEmpty());
}

TEST_F(RecipeDbTest, SchemaChangesAddColumnsAndMoveOrRefuseTheIndex)
{
    db_.open_database(path_, {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("A"));
    db_.save_values(path_, Dict{{"A", Value("x")}, {"B", Value("same")}}, QStringLiteral("A"));
    db_.save_values(path_, Dict{{"A", Value("y")}, {"B", Value("same")}}, QStringLiteral("A"));

    // A new tag adds one column; older rows read NULL there.
    db_.open_database(path_, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, QStringLiteral("A"));
    EXPECT_EQ(db_.column_names(path_), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

    // B holds duplicates: refused with the ready message, the column added on
    // the way stays and so does the index on A.
    try {
        db_.open_database(path_, {QStringLiteral("D")}, QStringLiteral("B"));
        FAIL() << "duplicates accepted";
    } catch (const RecipeDbError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot mark \"B\" as the unique key — duplicate values already exist "
                                              "for it in the recipe table."));
    }
    EXPECT_TRUE(db_.is_open(path_));
    EXPECT_EQ(db_.column_names(path_),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
    EXPECT_TRUE(schema().contains(QStringLiteral(
        "idx_recipe_entries_unique_key: CREATE UNIQUE INDEX idx_recipe_entries_unique_key ON recipe_entries(\"A\")")));

    // No key: the index goes, and the upsert on A is now SQLite's refusal.
    db_.open_database(path_, {QStringLiteral("A")});
    EXPECT_EQ(schema().size(), 1);
    EXPECT_THROW(db_.save_values(path_, Dict{{"A", Value("x")}, {"B", Value(1)}}, QStringLiteral("A")), DatabaseError);
    // A column the table lacks is SQLite's error too; the connection stays usable.
    EXPECT_THROW(db_.save_values(path_, Dict{{"Nope", Value(1)}}), DatabaseError);
    EXPECT_TRUE(db_.save_values(path_, Dict{{"A", Value("x")}}));
}

TEST_F(RecipeDbTest, RowsEditedByIdAndUniqueViolationsToldApart)
{
    db_.open_database(path_, {QStringLiteral("Name"), QStringLiteral("Temp")}, QStringLiteral("Name"));
    // Empty keys collide; NULL keys do not.
    const std::int64_t first = db_.insert_blank_row(path_);
    const std::int64_t second = db_.insert_blank_row(path_);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(db_.update_row(path_, first, Dict{{"Name", Value()}, {"Temp", Value(1.5)}}));
    try {
        db_.update_row(path_, second, Dict{{"Name", Value("")}});
        FAIL() << "a second empty key accepted";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(is_unique_violation(e)) << e.what();
    }
    try {
        db_.update_row(path_, second, Dict{{"Missing", Value("")}});
        FAIL() << "an unknown column accepted";
    } catch (const DatabaseError& e) {
        EXPECT_FALSE(is_unique_violation(e)) << e.what();
    }
    EXPECT_TRUE(db_.update_row(path_, 99, Dict{{"Temp", Value(3)}}));
    EXPECT_FALSE(db_.update_row(path_, first, Dict{}));
    EXPECT_EQ(cells(), (QStringList{QStringLiteral("1||1.5"), QStringLiteral("2|<null>|<null>")}));

    // Ids are never reused, not even the newest one's.
    db_.delete_row(path_, second);
    db_.delete_row(path_, 42);
    EXPECT_EQ(db_.insert_blank_row(path_), 3);
}

TEST_F(RecipeDbTest, PathsNotOpenDoNothingAndOpenFailuresAreReady)
{
    const QString other = tmp_.filePath(QStringLiteral("other.db"));
    EXPECT_FALSE(db_.save_values(other, Dict{{"A", Value(1)}}));
    EXPECT_FALSE(db_.update_row(other, 1, Dict{{"A", Value(1)}}));
    EXPECT_EQ(db_.insert_blank_row(other), -1);
    EXPECT_TRUE(db_.fetch_rows(other).empty());
    EXPECT_TRUE(db_.column_names(other).isEmpty());
    db_.export_csv(other, tmp_.filePath(QStringLiteral("none.csv")));
    EXPECT_EQ(read(tmp_.filePath(QStringLiteral("none.csv"))), QByteArray("\r\n"));
    EXPECT_FALSE(QFile::exists(other));

    // The folder is a file: nothing is registered.
    QFile blocker(tmp_.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString bad = tmp_.filePath(QStringLiteral("file/r.db"));
    try {
        db_.open_database(bad, {QStringLiteral("A")});
        FAIL() << "opened below a file";
    } catch (const RecipeDbError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open recipe database at \"") + bad + QStringLiteral("\": ")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(db_.is_open(bad));

    // Two path texts, two entries, closed all at once in order.
    db_.open_database(path_);
    const QString again = QDir::cleanPath(tmp_.path()) + QStringLiteral("/sub/../sub/Mix_recipes.db");
    db_.open_database(again);
    EXPECT_EQ(db_.open_paths(), (QStringList{path_, again}));
    db_.close_database(path_);
    EXPECT_EQ(db_.open_paths(), QStringList{again});
    db_.close_database();
    EXPECT_TRUE(db_.open_paths().isEmpty());
}

TEST_F(RecipeDbTest, CsvHoldsTheRecipesNewestFirstWithoutTheRowId)
{
    db_.open_database(path_, {QStringLiteral("Name"), QStringLiteral("Note"), QStringLiteral("Temp")});
    db_.save_values(path_, Dict{{"Name", Value("Mix, dark")}, {"Note", Value("say \"hi\"")}, {"Temp", Value(2.0)}});
    db_.save_values(path_, Dict{{"Name", Value("Ä")}});
    const QString csv = tmp_.filePath(QStringLiteral("out.csv"));
    db_.export_csv(path_, csv, 0, Dict{{"Name", Value("Recipe")}, {"Note", Value("")}});
    EXPECT_EQ(read(csv), QByteArray("Recipe,,Temp\r\n\xc3\x84,,\r\n\"Mix, dark\",\"say \"\"hi\"\"\",2.0\r\n"));
    db_.export_csv(path_, csv, 1);
    EXPECT_EQ(read(csv), QByteArray("Name,Note,Temp\r\n\xc3\x84,,\r\n"));

    // One column: a row whose only field is empty is written quoted.
    const QString single = tmp_.filePath(QStringLiteral("one.db"));
    db_.open_database(single, {QStringLiteral("K")});
    db_.insert_blank_row(single);
    db_.save_values(single, Dict{{"K", Value("v")}});
    db_.export_csv(single, csv);
    EXPECT_EQ(read(csv), QByteArray("K\r\nv\r\n\"\"\r\n"));
}

}  // namespace
