// Recipe profiles, data logs and to-do marks on the plant project.
#include "plant_project.h"

#include "ai_workspace/workspace_operations.h"
#include "core/record.h"
#include "project/project_document.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// Follows one add_recipe call through its effects: the recipe record, the descriptions copied from
// the tags, and the trigger tags it creates or reuses. A second call with the same name then shows
// what is not repeated.
TEST(WorkspaceRecipes, ARecipeWithItsTriggerTagsAndDescriptions)
{
    Dict project = plant_record();
    // This List shares its storage with the project: it is never set back, yet the edits below
    // must be in project before the Workspace is built from it.
    List tags = list_of(project, u"tags");
    // One tag loses its description and the next gets an empty one, because the two cases give
    // different results below. The indexes depend on the tag order in plant_record.
    tags[7].as_dict().remove(u"description");  // HMI_Start
    tags[8].as_dict().set(QStringLiteral("description"), QString());  // Run_Hours
    // A trigger name that is a tag already is reused as it stands.
    tags.append(Dict{{QStringLiteral("name"), QStringLiteral("Recipe_Mix_Load_Trigger")}, {QStringLiteral("data_type"), QStringLiteral("INT")}});
    // The ids leave a gap on purpose: the next one must be 8, one above the highest, and not 3,
    // the number of recipes plus one.
    project.set(QStringLiteral("recipes"), List{Dict{{QStringLiteral("recipe_id"), 2}}, Dict{{QStringLiteral("recipe_id"), 7}}});
    Workspace ws(project);

    // The pattern expands to two tags, HMI_Start and Run_Hours add two, the repeated
    // STATUS.Auto_Mode adds none, and _Clock is accepted although it is a system name. That makes
    // the 5 values in the change entry.
    EXPECT_EQ(ws.add_recipe(QStringLiteral("Mix"), {QStringLiteral("STATUS.*_Mode"), QStringLiteral("HMI_Start"), QStringLiteral("Run_Hours"),
                                                    QStringLiteral("STATUS.Auto_Mode"), QStringLiteral("_Clock")},
                            QStringLiteral("Pump.Speed")),
              QStringLiteral("Recipe Mix added. Put a RecipeWidget on a screen to load/save it."));
    EXPECT_EQ(ws.changes.last(), QStringLiteral("added recipe Mix (5 values)"));
    // Recipes are appended, so the new one comes after the two set up above.
    const Dict recipe = list_of(ws.p, u"recipes")[2].as_dict();
    // Checks the order of the keys as well as their presence, so a new field in the recipe record
    // has to be added here in its place.
    EXPECT_EQ(recipe.keys(),
              (QStringList{QStringLiteral("recipe_id"), QStringLiteral("name"), QStringLiteral("enabled"), QStringLiteral("tags"),
                           QStringLiteral("unique_tag"), QStringLiteral("save_trigger_tag"), QStringLiteral("load_trigger_tag"),
                           QStringLiteral("edit_trigger_tag"), QStringLiteral("db_path"), QStringLiteral("write_ack_tag"),
                           QStringLiteral("read_ack_tag"), QStringLiteral("db_file_tag"), QStringLiteral("tag_descriptions")}));
    EXPECT_EQ(recipe.get(u"recipe_id"), Value(8));
    // Tags stay in the order of the request, with the pattern's matches standing where the pattern
    // stood. STATUS.Auto_Mode keeps its first position.
    EXPECT_EQ(recipe.get(u"tags"), Value(List{QStringLiteral("STATUS.Auto_Mode"), QStringLiteral("STATUS.Man_Mode"),
                                              QStringLiteral("HMI_Start"), QStringLiteral("Run_Hours"), QStringLiteral("_Clock")}));
    // The call passes no file name; it is derived from the recipe name.
    EXPECT_EQ(str(recipe, u"db_path"), QStringLiteral("Mix.db"));
    EXPECT_EQ(str(recipe, u"edit_trigger_tag"), QStringLiteral("Recipe_Mix_Edit_Trigger"));
    const Dict descriptions = dict_of(recipe, u"tag_descriptions");
    EXPECT_EQ(descriptions.keys().size(), 4);  // no entry for the system name
    // A tag without a description gets its own name as the text.
    EXPECT_EQ(descriptions.get(u"HMI_Start"), Value(QStringLiteral("HMI_Start")));
    // An empty description counts as present and is kept, so the name does not replace it.
    EXPECT_EQ(descriptions.get(u"Run_Hours"), Value(QString()));

    const Dict by_name = ws.tags();
    // The whole tag is compared: a created trigger is a BOOL whose PLC address equals its name.
    EXPECT_EQ(by_name.get(u"Recipe_Mix_Save_Trigger"),
              Value(Dict{{QStringLiteral("name"), QStringLiteral("Recipe_Mix_Save_Trigger")}, {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                         {QStringLiteral("description"), QStringLiteral("Recipe Mix trigger")},
                         {QStringLiteral("plc_address"), QStringLiteral("Recipe_Mix_Save_Trigger")},
                         {QStringLiteral("array_dim"), 1}, {QStringLiteral("initial_value"), QString()}}));
    // A trigger created by add_recipe would be BOOL. INT shows that the existing tag was left
    // alone.
    EXPECT_EQ(str(by_name.get(u"Recipe_Mix_Load_Trigger"), u"data_type"), QStringLiteral("INT"));

    // The same name again: the next id, no second set of trigger tags.
    const qsizetype tag_count = list_of(ws.p, u"tags").size();
    // An empty tag list and an empty unique tag are both accepted, and a recipe name that is
    // already taken is not refused.
    ws.add_recipe(QStringLiteral("Mix"), {}, QString());
    EXPECT_EQ(list_of(ws.p, u"recipes")[3].as_dict().get(u"recipe_id"), Value(9));
    EXPECT_EQ(list_of(ws.p, u"tags").size(), tag_count);
    EXPECT_EQ(ws.changes.last(), QStringLiteral("added recipe Mix (0 values)"));
}

// One workspace serves all cases. That works because each refusal must leave it as it was, so
// every case starts from the same state.
TEST(WorkspaceRecipes, RefusalsChangeNothing)
{
    Workspace ws(plant_record());
    struct Case {
        QString name;
        QStringList tags;
        QString unique;
        QString text;
    };
    const QString not_identifier = QStringLiteral("Recipe name must be an identifier.");
    // The cases also fix the order of the checks: name, then the listed tags, then the unique tag.
    // With both Missing and Also_Missing absent, Missing is the one reported. In the same list
    // HMI_Start comes first and is valid, so one good tag does not let the rest through.
    const Case cases[] = {
        {QStringLiteral("../x"), {}, QString(), not_identifier},
        {QStringLiteral("/tmp/mix"), {}, QString(), not_identifier},
        {QStringLiteral("Mix 2"), {}, QString(), not_identifier},
        {QStringLiteral("Mix.A"), {}, QString(), not_identifier},
        {QString(), {}, QString(), not_identifier},
        {QStringLiteral("Mix"), {QStringLiteral("Nope*")}, QString(), QStringLiteral("Pattern Nope* matches no tag.")},
        {QStringLiteral("Mix"), {QStringLiteral("HMI_Start"), QStringLiteral("Missing")}, QStringLiteral("Also_Missing"),
         QStringLiteral("Recipe tag Missing does not exist.")},
        {QStringLiteral("Mix"), {QStringLiteral("HMI_Start")}, QStringLiteral("Also_Missing"),
         QStringLiteral("Recipe tag Also_Missing does not exist.")},
    };
    for (const Case& c : cases)
        expect_refused_unchanged(ws, [&] { ws.add_recipe(c.name, c.tags, c.unique); }, c.text);
}

// Data logs differ from recipes in two ways shown here: repeated tags are stored as given, and
// patterns are not expanded.
TEST(WorkspaceDataLogs, ADataLogAndItsRefusals)
{
    Dict project = plant_record();
    // The one existing log has id 2, so the next gets 3, although the list holds a single entry.
    project.set(QStringLiteral("data_logging_configs"), List{Dict{{QStringLiteral("data_log_id"), 2}}});
    Workspace ws(project);
    EXPECT_EQ(ws.add_data_log(QStringLiteral("Hours"), {QStringLiteral("Run_Hours"), QStringLiteral("Run_Hours")}, QStringLiteral("HMI_Start")),
              QStringLiteral("Data log Hours added: one row per rising edge of HMI_Start."));
    // The trigger may be empty, and the acknowledge tag is optional: naming one adds the second
    // half of the message.
    EXPECT_EQ(ws.add_data_log(QStringLiteral("Speeds"), {QStringLiteral("Pump.Speed")}, QString(), QStringLiteral("STATUS.Any_Alarm")),
              QStringLiteral("Data log Speeds added: one row per rising edge of ; the HMI sets STATUS.Any_Alarm after writing "
                             "(drop the trigger when it is TRUE)."));
    EXPECT_EQ(ws.changes, (QStringList{QStringLiteral("added data log Hours"), QStringLiteral("added data log Speeds")}));
    // Index 0 is the log set up above, so Hours is at 1.
    const Dict log = list_of(ws.p, u"data_logging_configs")[1].as_dict();
    // The full record is compared, so every field that is not passed is covered with its empty
    // default. Run_Hours appears twice, as requested, and the file is named after the log.
    EXPECT_EQ(Value(log), Value(Dict{{QStringLiteral("data_log_id"), 3}, {QStringLiteral("name"), QStringLiteral("Hours")},
                         {QStringLiteral("enabled"), true},
                         {QStringLiteral("tags"), List{QStringLiteral("Run_Hours"), QStringLiteral("Run_Hours")}},
                         {QStringLiteral("log_trigger_tag"), QStringLiteral("HMI_Start")}, {QStringLiteral("write_ack_tag"), QString()},
                         {QStringLiteral("retrieve_trigger_tag"), QString()}, {QStringLiteral("get_data_trigger_tag"), QString()},
                         {QStringLiteral("read_ack_tag"), QString()}, {QStringLiteral("db_file_tag"), QString()},
                         {QStringLiteral("db_path"), QStringLiteral("Hours.db")}, {QStringLiteral("unique_tag"), QString()},
                         {QStringLiteral("tag_descriptions"), Dict()}, {QStringLiteral("tag_decimals"), Dict()}}));

    struct Case {
        QString name;
        QStringList tags;
        QString trigger, ack, text;
    };
    // Run_* is refused although Run_Hours exists, because a log takes tag names literally. The
    // cases go through the checks in order: name, tags, trigger, acknowledge tag. In the third
    // case both X and Y are missing and X is reported.
    const Case cases[] = {
        {QStringLiteral("Run*"), {}, QString(), QString(), QStringLiteral("Data log name must be an identifier.")},
        {QStringLiteral("L"), {QStringLiteral("Run_*")}, QStringLiteral("X"), QString(), QStringLiteral("Data log tag Run_* does not exist.")},
        {QStringLiteral("L"), {}, QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Data log tag X does not exist.")},
        {QStringLiteral("L"), {}, QStringLiteral("HMI_Start"), QStringLiteral("Y"), QStringLiteral("Data log tag Y does not exist.")},
    };
    for (const Case& c : cases)
        expect_refused_unchanged(ws, [&] { ws.add_data_log(c.name, c.tags, c.trigger, c.ack); }, c.text);
}

// A log's file is named after it: one that an earlier log writes to already
// must take both logs' tags, each counted once.
TEST(WorkspaceDataLogs, ALogIsRefusedWhenItsFileCannotTakeItsTags)
{
    // The sizes below are computed from the real limit, so the test follows a change to it. The
    // sums need a limit of at least 600.
    const qsizetype most = max_data_log_tags();
    Dict project = plant_record();
    List tags = list_of(project, u"tags");
    QStringList fresh;
    // All 600 become tags of the project, again through the shared list, because add_data_log
    // refuses a tag that does not exist.
    for (int i = 0; i < 600; ++i) {
        fresh << QStringLiteral("Extra_%1").arg(i);
        tags.append(Dict{{QStringLiteral("name"), fresh.back()}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}});
    }
    List earlier;
    // These names fill up the earlier log only. They are not project tags; the log is written
    // straight into the record, so nothing checks them.
    for (qsizetype i = 0; i < most - 500; ++i)
        earlier.append(QStringLiteral("Old_%1").arg(i));
    // The overlap: Earlier now has most - 500 + 100 = most - 400 tags, so exactly 400 new ones
    // still fit in its file.
    for (const QString& t : fresh.mid(0, 100))
        earlier.append(t);
    // The link between the logs is db_path, not the name: Earlier writes to Big.db, which is also
    // the file a new log called Big would get.
    project.set(QStringLiteral("data_logging_configs"),
                List{Dict{{QStringLiteral("data_log_id"), 1}, {QStringLiteral("name"), QStringLiteral("Earlier")},
                          {QStringLiteral("enabled"), true}, {QStringLiteral("tags"), earlier},
                          {QStringLiteral("db_path"), QStringLiteral("Big.db")}}});
    Workspace ws(project);
    // 401 tags that Earlier does not log (and 100 that it does, listed
    // twice): one column too many.
    expect_refused_unchanged(
        ws, [&] { ws.add_data_log(QStringLiteral("Big"), fresh.mid(0, 501) + fresh.mid(0, 100), QStringLiteral("HMI_Start")); },
        QStringLiteral("Data Log \"Big\" would log %1 tags, more than the %2 one data log can hold. Log the other tags "
                       "in another data log.")
            .arg(most + 1)
            .arg(most));
    // 400 of them fit there, and a log of its own file takes all 600.
    ws.add_data_log(QStringLiteral("Big"), fresh.mid(0, 500), QStringLiteral("HMI_Start"));
    // Its file is Other.db, which no other log uses, so only its own 600 tags count against the
    // limit.
    ws.add_data_log(QStringLiteral("Other"), fresh, QStringLiteral("HMI_Start"));
    // Earlier, Big and Other: the refused attempt left no record behind.
    EXPECT_EQ(list_of(ws.p, u"data_logging_configs").size(), 3);
}

// To-do items belong to the workspace and not to the project, so ticking one is not a logged
// change.
TEST(WorkspaceTodo, MarkTodoTicksInPlace)
{
    Workspace ws(plant_record(), Dict(), {QStringLiteral("Screens"), QStringLiteral("Alarms")});
    // Indexes start at 0, so 1 is the second item, Alarms, and the message repeats the index as
    // given.
    EXPECT_EQ(ws.mark_todo(1, true, QStringLiteral("banner added")), QStringLiteral("To-do 1 marked done."));
    EXPECT_EQ(ws.get_todo()[1].as_dict().get(u"note"), Value(QStringLiteral("banner added")));
    // The call passes no note, and the default is an empty one. Reopening an item therefore clears
    // the note written above.
    EXPECT_EQ(std::get<Value>(call_operation(ws, u"mark_todo", Dict{{QStringLiteral("index"), 1}, {QStringLiteral("done"), false}})),
              Value(QStringLiteral("To-do 1 marked open.")));
    EXPECT_EQ(ws.todo[1].as_dict().get(u"done"), Value(false));
    EXPECT_EQ(ws.todo[1].as_dict().get(u"note"), Value(QString()));
    EXPECT_TRUE(ws.changes.isEmpty());
    // With two items the valid indexes are 0 and 1; these are the values just outside on either
    // side.
    for (std::int64_t index : {-1, 2}) {
        expect_refused_unchanged(ws, [&] { ws.mark_todo(index); }, QStringLiteral("No such to-do index."));
    }
    // With no to-do items, even index 0 is out of range.
    Workspace empty(plant_record());
    expect_refused_unchanged(empty, [&] { empty.mark_todo(0); }, QStringLiteral("No such to-do index."));
}

}  // namespace
}  // namespace hmi::ai_workspace::test
