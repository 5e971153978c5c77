// The generated settings recipe and data log entries as the recipe and data
// logging stores open them, across a second run that changes the steps.
#include "features/datalog/core/data_logger.h"
#include "features/recipes/core/recipe_db.h"
#include "logic/codegen/settings_recipe_gen.h"

#include "core/json.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::autogen {
namespace {

using namespace Qt::Literals::StringLiterals;
namespace gen = logic::codegen;

QStringList texts(const Value& list)
{
    QStringList out;
    for (const Value& v : list.as_list())
        out << v.as_string();
    return out;
}

// The literal leaves the object open and the last brace is added after the steps: [{"name":
// "Heat"}] gives {"name": "Fill", "steps": [{"name": "Heat"}]}.
Dict sequence(const char* steps)
{
    return json_parse(QByteArray(R"({"name": "Fill", "steps": )") + steps + "}").as_dict();
}

TEST(SettingsStores, RecipeColumnsSurviveASecondRun)
{
    QTemporaryDir dir;
    List recipes;
    // The list is passed to both runs; the second run finds the first entry in it and updates that
    // one, which the size check below confirms.
    Dict entry = *gen::apply_settings_recipe(sequence(R"([{"name": "Heat"}])"), std::nullopt, recipes);
    const QString path = dir.filePath(entry.get(u"db_path").as_string());
    const QString unique = entry.get(u"unique_tag").as_string();
    {
        // The scope closes the first store before a new one opens the same file, so the later
        // checks read what was saved to disk.
        RecipeDb db;
        db.open_database(path, texts(entry.get(u"tags")), unique);
        ASSERT_TRUE(db.save_values(path, Dict{{unique, u"R1"_s}, {u"Fill_Settings_Min.Heat"_s, u"2.5"_s}}, unique));
    }
    // Heat renamed to Warm: a column is added, the saved one stays.
    entry = *gen::apply_settings_recipe(sequence(R"([{"name": "Warm"}])"), std::nullopt, recipes);
    ASSERT_EQ(recipes.size(), 1);
    RecipeDb db;
    db.open_database(path, texts(entry.get(u"tags")), unique);
    const QStringList columns = db.column_names(path);
    for (const QString& tag : texts(entry.get(u"tags")))
        EXPECT_TRUE(columns.contains(tag)) << tag.toStdString();
    // Each step has four columns: four for Heat, kept from the first run, and four for Warm. The
    // key column is not among them; it is passed to the store separately.
    EXPECT_EQ(texts(entry.get(u"tags")).size(), 8);
    EXPECT_FALSE(texts(entry.get(u"tags")).contains(unique));
    const std::optional<RecipeRow> row = db.fetch_by_key(path, unique, u"R1"_s);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->get(u"Fill_Settings_Min.Heat").to_text(), u"2.5"_s);
}

TEST(SettingsStores, DataLogColumnsSurviveASecondRun)
{
    QTemporaryDir dir;
    List configs;
    // The sequence has two steps, but only the selected one is logged.
    Dict entry = *gen::apply_settings_data_logging(sequence(R"([{"name": "Heat"}, {"name": "Cool"}])"),
                                                  QStringList{u"Heat"_s}, QString(), configs);
    const QString path = dir.filePath(entry.get(u"db_path").as_string());
    {
        DataLogger log;
        log.open_database(path, texts(entry.get(u"tags")));
        EXPECT_FALSE(log.log_values(path, Dict{{u"Fill_Report_Values.Heat"_s, 7.0}}).isEmpty());
    }
    // Now only Cool is selected. The Heat column and its logged row must still be there, or a
    // changed selection would lose recorded data.
    entry = *gen::apply_settings_data_logging(sequence(R"([{"name": "Heat"}, {"name": "Cool"}])"),
                                             QStringList{u"Cool"_s}, QString(), configs);
    DataLogger log;
    log.open_database(path, texts(entry.get(u"tags")));
    const QStringList columns = log.column_names(path);
    EXPECT_TRUE(columns.contains(u"Fill_Report_Values.Heat"_s));
    EXPECT_TRUE(columns.contains(u"Fill_Report_Values.Cool"_s));
    const std::vector<LogRow> rows = log.fetch_rows(path);
    ASSERT_EQ(rows.size(), 1u);
    // Compared as a number read from the text, so it does not matter whether the store gives back
    // 7 or 7.0.
    EXPECT_EQ(rows[0].get(u"Fill_Report_Values.Heat").to_text().toDouble(), 7.0);
}

}  // namespace
}  // namespace hmi::autogen
