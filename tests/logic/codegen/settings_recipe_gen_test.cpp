// The settings recipe and data log: created once, then refreshed in place.
#include "logic/codegen/settings_recipe_gen.h"

#include "core/json.h"

#include <gtest/gtest.h>

namespace hmi::logic::codegen {
namespace {

using namespace Qt::Literals::StringLiterals;

Value parse(const char* json)
{
    return json_parse(QByteArray(json));
}

// Keeps list order and duplicates, so the comparisons below also notice a tag that moved or was
// added twice.
QStringList texts(const Value& list)
{
    QStringList out;
    for (const Value& v : list.as_list())
        out << v.as_string();
    return out;
}

// The blanks around the name are deliberate test input: every generated name below contains plain
// "Fill", so the generators have to trim it.
const Dict fill = parse(R"({"name": " Fill ", "steps": [{"name": "Heat"}, {"name": "Cool"}]})").as_dict();

TEST(SettingsRecipe, CreatedThenRefreshedInPlace)
{
    // Neither near match may be taken for the wanted "Recipe_Fill": one differs in letter case,
    // the other in a trailing blank. The ids in use are 1, 2 and 4, so the new recipe gets 3, the
    // lowest free one, and the entry without an id does no harm.
    List recipes = parse(R"([{"recipe_id": 1, "name": "recipe_Fill"}, {"recipe_id": 2, "name": "Recipe_Fill "},
                             {"recipe_id": 4, "name": "Other"}, {"name": "no id"}])").as_list();
    // Heat is selected twice, yet its four setting tags must be listed once.
    std::optional<Dict> made = apply_settings_recipe(fill, QStringList{u"Heat"_s, u"Heat"_s}, recipes);
    ASSERT_TRUE(made);
    EXPECT_EQ(recipes.size(), 5);
    // The result has to be the very object held in the list, not a copy. The edits made through it
    // further down rely on this to reach the stored recipe.
    EXPECT_TRUE(recipes[4].as_dict().same_object(*made));
    // Comparing the compact dump fixes key order, value types and values in one go, so a new or
    // moved key in the record must be reflected here.
    EXPECT_EQ(QString::fromUtf8(json_dump_compact(*made)),
              uR"({"recipe_id":3,"name":"Recipe_Fill","enabled":true,"tags":["Fill_Settings_Min.Heat","Fill_Settings_Max.Heat",)"
              uR"("Fill_Settings_Time.Heat","Fill_Settings_Time_Max.Heat"],"save_trigger_tag":"Recipe_Fill_Save_Trigger",)"
              uR"("load_trigger_tag":"Recipe_Fill_Load_Trigger","edit_trigger_tag":"Recipe_Fill_Edit_Trigger",)"
              uR"("db_path":"Recipe_Fill.db","unique_tag":"Recipe_ID_Fill","tag_descriptions":{"Recipe_ID_Fill":"Assigned Unique ID",)"
              uR"("Recipe_Fill_Save_Trigger":"Save Trigger","Recipe_Fill_Load_Trigger":"Load Trigger","Recipe_Fill_Edit_Trigger":"Edit Trigger",)"
              uR"("Fill_Settings_Min.Heat":"Settings_Min.Heat","Fill_Settings_Max.Heat":"Settings_Max.Heat",)"
              uR"("Fill_Settings_Time.Heat":"Settings_Time.Heat","Fill_Settings_Time_Max.Heat":"Settings_Time_Max.Heat"}})"_s);

    // The user's edits, and a Unique ID tag listed as a column.
    made->set(u"save_trigger_tag"_s, u"Mine"_s);
    // A refresh must not switch a recipe back on that the user has disabled.
    made->set(u"enabled"_s, false);
    // An emptied path counts as the user's choice and stays empty after the refresh, whereas the
    // blank unique tag and load trigger set next are filled with their defaults again.
    made->set(u"db_path"_s, u""_s);
    made->set(u"unique_tag"_s, u" "_s);
    made->set(u"load_trigger_tag"_s, u""_s);
    // The Unique ID tag does not belong among the value columns, so the refresh has to take it out
    // of the tag list; the expected list below starts with Heat's minimum instead.
    made->get(u"tags").as_list().insert(0, u"Recipe_ID_Fill"_s);
    made->get(u"tag_descriptions").as_dict().set(u"Fill_Settings_Min.Heat"_s, u"edited"_s);
    // Heat left out, Cool added.
    const std::optional<Dict> again = apply_settings_recipe(fill, QStringList{u"Cool"_s}, recipes);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->same_object(*made));
    EXPECT_EQ(recipes.size(), 5);
    // A refresh adds and does not remove: Heat's four tags stay although only Cool is selected,
    // and Cool's four follow, which makes eight.
    EXPECT_EQ(texts(again->get(u"tags")),
              (QStringList{u"Fill_Settings_Min.Heat"_s, u"Fill_Settings_Max.Heat"_s, u"Fill_Settings_Time.Heat"_s,
                           u"Fill_Settings_Time_Max.Heat"_s, u"Fill_Settings_Min.Cool"_s, u"Fill_Settings_Max.Cool"_s,
                           u"Fill_Settings_Time.Cool"_s, u"Fill_Settings_Time_Max.Cool"_s}));
    EXPECT_EQ(again->get(u"save_trigger_tag").as_string(), u"Mine"_s);
    EXPECT_EQ(again->get(u"load_trigger_tag").as_string(), u"Recipe_Fill_Load_Trigger"_s);
    // Compared as a Value, so the stored flag must still be a boolean false and not merely
    // missing.
    EXPECT_EQ(again->get(u"enabled"), Value(false));
    EXPECT_EQ(again->get(u"db_path").as_string(), u""_s);
    EXPECT_EQ(again->get(u"unique_tag").as_string(), u"Recipe_ID_Fill"_s);
    const Dict descriptions = again->get(u"tag_descriptions").as_dict();
    EXPECT_EQ(descriptions.get(u"Fill_Settings_Min.Heat").as_string(), u"edited"_s);  // not selected: kept
    // New descriptions go to the end while existing keys hold their place, so the last key is
    // Cool's last tag and the first is still the Unique ID from the creation.
    EXPECT_EQ(descriptions.keys().last(), u"Fill_Settings_Time_Max.Cool"_s);
    EXPECT_EQ(descriptions.keys().first(), u"Recipe_ID_Fill"_s);
}

TEST(SettingsRecipe, FirstOfTwoEqualNamesAndBlankSequence)
{
    // With two recipes of the same name only the first is refreshed. The second must not gain a
    // "tags" key, which shows it was left alone.
    List recipes = parse(R"([{"recipe_id": 7, "name": "Recipe_Fill"}, {"recipe_id": 8, "name": "Recipe_Fill"}])").as_list();
    std::optional<Dict> made = apply_settings_recipe(fill, std::nullopt, recipes);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->same_object(recipes[0].as_dict()));
    // No selection means all steps of the sequence: two steps with four setting tags each give
    // eight, even though the stored recipe had no tag list before.
    EXPECT_EQ(made->get(u"tags").as_list().size(), 8);
    EXPECT_FALSE(recipes[1].as_dict().contains(u"tags"));

    // A blank name and a missing one are treated alike: nothing is returned and the caller's list
    // stays empty, so no entry with a bare prefix as its name appears.
    for (const char* name : {R"({"name": "  ", "steps": [{"name": "Heat"}]})", R"({"steps": [{"name": "Heat"}]})"}) {
        List none = parse("[]").as_list();
        EXPECT_FALSE(apply_settings_recipe(parse(name).as_dict(), std::nullopt, none));
        EXPECT_TRUE(none.empty());
        List configs;
        // An explicit log name does not help here. The tags and triggers inside are named after
        // the sequence, so a blank sequence is refused even with "Batch" given.
        EXPECT_FALSE(apply_settings_data_logging(parse(name).as_dict(), std::nullopt, u"Batch"_s, configs));
        EXPECT_TRUE(configs.empty());
    }
    // These entries carry the same names and descriptions as the recipe record's own trigger and
    // Unique ID fields, so both places have to change together.
    const List control = recipe_control_tag_entries(fill);
    EXPECT_EQ(QString::fromUtf8(json_dump_compact(control)),
              uR"([{"name":"Recipe_ID_Fill","data_type":"STRING","description":"Assigned Unique ID"},)"
              uR"({"name":"Recipe_Fill_Save_Trigger","data_type":"BOOL","description":"Save Trigger"},)"
              uR"({"name":"Recipe_Fill_Load_Trigger","data_type":"BOOL","description":"Load Trigger"},)"
              uR"({"name":"Recipe_Fill_Edit_Trigger","data_type":"BOOL","description":"Edit Trigger"}])"_s);
}

TEST(SettingsDataLog, CreatedThenRefreshedInPlace)
{
    // Ids 1, 2 and 4 are taken, so the new log gets 3. It is still appended at index 3, because
    // the list is not sorted by id.
    List configs = parse(R"([{"data_log_id": 1, "name": "A"}, {"data_log_id": 2, "name": "B"}, {"data_log_id": 4, "name": "C"}])").as_list();
    // A log name of blanks counts as not given and falls back to "DataLog_Fill".
    std::optional<Dict> made = apply_settings_data_logging(fill, QStringList{u"Heat"_s, u"Heat"_s}, u"  "_s, configs);
    ASSERT_TRUE(made);
    EXPECT_TRUE(configs[3].as_dict().same_object(*made));
    // A data log takes one tag per step, the reported value, described by the step name alone.
    // Unlike the recipe, its unique tag starts out empty.
    EXPECT_EQ(QString::fromUtf8(json_dump_compact(*made)),
              uR"({"data_log_id":3,"name":"DataLog_Fill","enabled":true,"tags":["Fill_Report_Values.Heat"],)"
              uR"("log_trigger_tag":"Fill_Log_Trigger","retrieve_trigger_tag":"Fill_Report_Trigger",)"
              uR"("get_data_trigger_tag":"Fill_Get_Data_Trigger","db_path":"Fill_datalog.db","unique_tag":"",)"
              uR"("tag_descriptions":{"Fill_Report_Values.Heat":"Heat"},"tag_decimals":{}})"_s);

    made->set(u"retrieve_trigger_tag"_s, u"Mine"_s);
    made->set(u"enabled"_s, false);
    made->set(u"unique_tag"_s, u"Batch_ID"_s);
    // A blank trigger is replaced by its default on refresh, while the renamed retrieve trigger
    // and the chosen unique tag above are kept.
    made->set(u"log_trigger_tag"_s, u" "_s);
    // The given name is trimmed before the lookup; without that, the padded name would miss the
    // existing log and add a second one.
    const std::optional<Dict> again = apply_settings_data_logging(fill, QStringList{u"Cool"_s}, u" DataLog_Fill "_s, configs);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->same_object(*made));
    EXPECT_EQ(configs.size(), 4);
    EXPECT_EQ(texts(again->get(u"tags")), (QStringList{u"Fill_Report_Values.Heat"_s, u"Fill_Report_Values.Cool"_s}));
    EXPECT_EQ(again->get(u"retrieve_trigger_tag").as_string(), u"Mine"_s);
    EXPECT_EQ(again->get(u"log_trigger_tag").as_string(), u"Fill_Log_Trigger"_s);
    EXPECT_EQ(again->get(u"unique_tag").as_string(), u"Batch_ID"_s);
    EXPECT_EQ(again->get(u"enabled"), Value(false));

    // Another name: a separate entry, still named after the sequence inside.
    const std::optional<Dict> batch = apply_settings_data_logging(fill, std::nullopt, u"Batch"_s, configs);
    ASSERT_TRUE(batch);
    EXPECT_EQ(configs.size(), 5);
    // The ids 1 to 4 are all used by now, so the lowest free one is 5.
    EXPECT_EQ(batch->get(u"data_log_id"), Value(5));
    EXPECT_EQ(batch->get(u"db_path").as_string(), u"Fill_datalog.db"_s);
    EXPECT_EQ(QString::fromUtf8(json_dump_compact(data_log_control_tag_entries(fill))),
              uR"([{"name":"Fill_Log_Trigger","data_type":"BOOL"},{"name":"Fill_Report_Trigger","data_type":"BOOL"},)"
              uR"({"name":"Fill_Get_Data_Trigger","data_type":"BOOL"}])"_s);
    // Entries follow the order of the selection, Cool before Heat, and not the order of the steps
    // in the sequence.
    EXPECT_EQ(QString::fromUtf8(json_dump_compact(data_log_tag_entries(fill, QStringList{u"Cool"_s, u"Heat"_s}))),
              uR"([{"name":"Fill_Report_Values.Cool","data_type":"REAL"},{"name":"Fill_Report_Values.Heat","data_type":"REAL"}])"_s);
}

}  // namespace
}  // namespace hmi::logic::codegen
