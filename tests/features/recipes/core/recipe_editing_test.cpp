// The recipe editor's window-free operations on real SQLite files: the free
// "_Copy" name, the duplicate that leaves no blank row behind, the export
// file name.
#include "features/recipes/core/recipe_editing.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

TEST(RecipeCopyName, TakesTheFirstFreeCopyByExactText)
{
    struct Case {
        const char* base;
        QSet<QString> existing;
        const char* expected;
    };
    const Case cases[] = {
        {"Mix", {}, "Mix_Copy"},
        {"Mix", {"Mix", "Mix_Copy"}, "Mix_Copy2"},
        {"Mix", {"Mix", "Mix_Copy", "Mix_Copy2"}, "Mix_Copy3"},
        {"Mix", {"mix_copy"}, "Mix_Copy"},
        {"Mix_Copy", {"Mix_Copy"}, "Mix_Copy_Copy"},
        {"", {""}, "Recipe_Copy"},
        {"", {"Recipe_Copy"}, "Recipe_Copy2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recipe_copy_name(QString::fromUtf8(c.base), c.existing), QString::fromUtf8(c.expected)) << c.base;
}

TEST(RecipeDuplicate, CopiesUnderAFreeNameAndRemovesItsBlankRowOnFailure)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("r.db"));
    RecipeDb store;
    store.open_database(path, {QStringLiteral("Name"), QStringLiteral("Speed")}, QStringLiteral("Name"));
    store.save_values(path, Dict{{"Name", Value("Mix")}, {"Speed", Value("3")}}, QStringLiteral("Name"));
    store.save_values(path, Dict{{"Name", Value("Mix_Copy")}}, QStringLiteral("Name"));

    DuplicateResult r = duplicate_recipe(store, path, Dict{{"Name", Value("Mix")}, {"Speed", Value("")}},
                                         QStringLiteral("Name"));
    ASSERT_EQ(r.outcome, DuplicateOutcome::Copied);
    std::vector<RecipeRow> rows = store.fetch_rows(path, -1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].get(u"_recipe_row_id"), Value(r.row_id));
    EXPECT_EQ(rows[0].get(u"Name"), Value("Mix_Copy2"));
    EXPECT_EQ(rows[0].get(u"Speed"), Value(""));

    // A column the table lacks: not a name clash, but the blank row goes too.
    r = duplicate_recipe(store, path, Dict{{"Name", Value("Mix")}, {"Gone", Value("1")}}, QStringLiteral("Name"));
    EXPECT_EQ(r.outcome, DuplicateOutcome::Failed);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(store.fetch_rows(path, -1).size(), 3u);

    // Without the unique tag's designation the copy keeps the name, which the
    // index refuses: told apart as a clash, and nothing is left behind.
    r = duplicate_recipe(store, path, Dict{{"Name", Value("Mix")}}, QString());
    EXPECT_EQ(r.outcome, DuplicateOutcome::NameTaken);
    EXPECT_EQ(store.fetch_rows(path, -1).size(), 3u);

    EXPECT_EQ(duplicate_recipe(store, tmp.filePath(QStringLiteral("closed.db")), Dict{}, QString()).outcome,
              DuplicateOutcome::NoRow);
}

TEST(RecipeExportPath, AddsCsvUnlessItEndsSoInAnyCase)
{
    EXPECT_EQ(csv_export_path(QStringLiteral("/x/backup")), QStringLiteral("/x/backup.csv"));
    EXPECT_EQ(csv_export_path(QStringLiteral("/x/BACKUP.CSV")), QStringLiteral("/x/BACKUP.CSV"));
    EXPECT_EQ(csv_export_path(QStringLiteral("/x/a.csv.txt")), QStringLiteral("/x/a.csv.txt.csv"));
}

}  // namespace
