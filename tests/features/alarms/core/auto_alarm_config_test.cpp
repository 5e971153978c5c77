// The Auto Alarms routine set without a window: proposals for a new routine,
// the checks and result of Generate && Save, and the apply plan.
#include "features/alarms/core/auto_alarm_config.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace hmi;

// Parses a JSON array into a list; the outermost value has to be an array. It also serves for the
// tag and sequence lists further down.
List routines(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}
// "id name" of each routine, "*" after Main's id.
std::string ids_main_and_names(const List& list)
{
    // Gives one short line to compare, such as "1* Main, 2 Cell_A", which shows ids, order, names
    // and the Main mark at once.
    QStringList out;
    for (const Value& r : list)
        out << r.as_dict().get(u"routine_id").to_text() + (r.as_dict().get(u"is_main").truthy() ? QStringLiteral("* ") : QStringLiteral(" ")) +
                   r.as_dict().get(u"name").to_text();
    return out.join(u", ").toStdString();
}

TEST(AutoAlarmIds, WholeNumbersOnlyWithPlainDigits)
{
    // Leading zeros are plain decimal, so "007" is 7, and the same id written in two ways is later
    // caught as a duplicate. Spaces around the number and a sign are accepted.
    EXPECT_EQ(parse_alarm_id(Value("007")), 7);
    EXPECT_EQ(parse_alarm_id(Value(" +5 ")), 5);
    EXPECT_EQ(parse_alarm_id(Value("-3")), -3);
    EXPECT_EQ(parse_alarm_id(Value(12)), 12);
    // The last text has twenty digits and does not fit into 64 bits; it is refused rather than
    // wrapped or cut to the largest value.
    for (const char* bad : {"", " ", "5.0", "1_000", "12a", "99999999999999999999"})
        EXPECT_FALSE(parse_alarm_id(Value(bad))) << bad;
    EXPECT_FALSE(parse_alarm_id(Value()));
}

TEST(AutoAlarmProposals, StartIdIsTheNextHundredAboveTheHighestId)
{
    struct Case { const char* json; std::int64_t start; };
    // The start is the highest id's hundred, plus one hundred, plus 1, taken over all routines:
    // 512 gives 500 + 100 + 1 = 601, and 600 already belongs to the next block and gives 701. The
    // division rounds down, so -5 lies in the block starting at -100 and gives 1. Ids that are not
    // whole numbers are passed over, and with no usable id the start is 501.
    const Case cases[] = {
        {R"([{"alarms":[]}])", 501},
        {R"([{"alarms":[{"id":"abc"},{"id":""},{}]}])", 501},
        {R"([{"alarms":[{"id":501},{"id":502}]},{"alarms":[{"id":"512"}]}])", 601},
        {R"([{"alarms":[{"id":600}]}])", 701},
        {R"([{"alarms":[{"id":99}]}])", 101},
        {R"([{"alarms":[{"id":1999}]}])", 2001},
        {R"([{"alarms":[{"id":-5}]}])", 1},
        {R"([{"alarms":[{"id":"50x"},{"id":"503"}]}])", 601},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_start_id(routines(c.json)), c.start) << c.json;
}

TEST(AutoAlarmProposals, NewNameIsBumpedWhileTakenInAnyCase)
{
    struct Case { const char* json; const char* name; };
    // The number tried first is the count of routines plus one. In the last case three routines
    // give 4, which is taken, so the result is 5 although Auto_Alarms_2 is free. Case is ignored,
    // but spaces are not trimmed: " Auto_Alarms_2" does not occupy Auto_Alarms_2.
    const Case cases[] = {
        {R"([{"name":"Auto_Alarms"},{"name":"Auto_Alarms_2"}])", "Auto_Alarms_3"},
        {R"([{"name":"Auto_Alarms_2"}])", "Auto_Alarms_3"},
        {R"([{"name":"AUTO_alarms_2"}])", "Auto_Alarms_3"},
        {R"([{"name":"Auto_Alarms"}])", "Auto_Alarms_2"},
        {R"([{"name":" Auto_Alarms_2"}])", "Auto_Alarms_2"},
        {R"([{},{"name":"auto_alarms_3"},{"name":"Auto_Alarms_4"}])", "Auto_Alarms_5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_routine_name(routines(c.json)), QString::fromUtf8(c.name)) << c.json;
}

TEST(AutoAlarmGenerate, ChecksInOrderWithTheirMessages)
{
    struct Case { const char* json; int index; const char* message; };
    // Names are compared trimmed and without regard to case, and a blank name counts as
    // Auto_Alarms, so it clashes with "auto_alarms". Target tags are trimmed before they are
    // compared. Wholly blank rows are skipped but still counted, which is why the bad ID in the
    // fifth case is reported for row 2.
    const Case cases[] = {
        {R"([{"name":"A","target_tag":"T","alarms":[{"id":1}]},{"name":" a ","target_tag":"U","alarms":[{"id":1}]}])",
         1, "Two routines are both named \"a\" \u2014 routine names must be unique."},
        {R"([{"name":"","target_tag":"T","alarms":[{"id":1}]},{"name":"auto_alarms","target_tag":"U","alarms":[{"id":1}]}])",
         1, "Two routines are both named \"auto_alarms\" \u2014 routine names must be unique."},
        {R"([{"name":"A","target_tag":"  ","alarms":[{"id":1}]}])",
         0, "Routine \"A\": set a Target Tag first."},
        {R"([{"name":"","target_tag":" T","alarms":[{"id":1}]},{"name":"B","target_tag":"T ","alarms":[{"id":1}]}])",
         1, "Routine \"B\" uses the same Target Tag (T) as routine \"\" \u2014 each routine needs its own "
            "Target Tag, or they'd overwrite each other's alarm ID."},
        {R"([{"name":"A","target_tag":"T","alarms":[{"id":"","message":"","conditions":[]},{"id":" ","message":"Hot"}]}])",
         0, "Routine \"A\": row 2's ID (\"\") must be a whole number."},
        {R"([{"name":"A","target_tag":"T","alarms":[{"id":"12x"}]}])",
         0, "Routine \"A\": row 1's ID (\"12x\") must be a whole number."},
        {R"([{"name":"A","target_tag":"T","alarms":[{"id":"99999999999999999999"}]}])",
         0, "Routine \"A\": row 1's ID (\"99999999999999999999\") must be a whole number."},
        {R"([{"name":"A","target_tag":"T","alarms":[{"id":"007"},{"id":7}]}])",
         0, "Routine \"A\": Alarm ID 7 is used by more than one row \u2014 IDs must be unique."},
        {R"([{"name":"A","target_tag":"T","alarms":[{"id":"","message":"  "}]}])",
         0, "Routine \"A\": add at least one alarm first."},
        // An alarm error of the first routine comes before a clash of the second.
        {R"([{"name":"A","target_tag":"T","alarms":[]},{"name":"A","target_tag":"T","alarms":[{"id":1}]}])",
         0, "Routine \"A\": add at least one alarm first."},
    };
    for (const Case& c : cases) {
        // Each routine is checked completely before the next one, and the first error ends the
        // run. The index is the position of the routine to correct; for a clash that is the later
        // of the two.
        const AutoAlarmOutcome out = generate_auto_alarms(routines(c.json));
        EXPECT_FALSE(out.result) << c.json;
        EXPECT_EQ(out.failing_index, c.index) << c.json;
        EXPECT_EQ(out.message, QString::fromUtf8(c.message)) << c.json;
    }
}

TEST(AutoAlarmGenerate, ResultIsBuiltFreshInKeyOrder)
{
    // The input mixes what has to be cleaned up: keys out of order, an unknown key, numbers as
    // text, a blank name, a blank row and a null routine id. The two target tags differ only in
    // case and are accepted, unlike names that do. ID 5 stands in both routines, since ids have to
    // be unique only within one routine.
    const List in = routines(R"([
        {"alarms":[{"conditions":[{"type":"BOOL Tag","value":"X","onoff":"ON"}],"message":" Hot ","id":" +5 "},
                   {"id":"","message":"","conditions":[]},
                   {"id":-3}],
         "start_id":"601","target_tag":" Cell1.Alarm ","name":"  ","routine_id":4,"extra":true},
        {"name":"Station2","target_tag":"cell1.alarm","alarms":[{"id":5,"message":"Low"}],"routine_id":null}
    ])");
    // The input is dumped before and after, so any change made to it while the result is built
    // would show.
    const QByteArray before = json_dump(Value(in));
    const AutoAlarmOutcome out = generate_auto_alarms(in);
    // The result is dereferenced below, so a refusal has to stop the test here and show its
    // message.
    ASSERT_TRUE(out.result) << out.message.toStdString();
    // Comparing the dumped text also fixes the order of the keys. Of the missing values, the start
    // id becomes 501, the message an empty text and the conditions an empty list; the null routine
    // id is left out altogether.
    EXPECT_EQ(json_dump(Value(*out.result), -1).toStdString(),
              R"({"routines": [{"name": "Auto_Alarms", "target_tag": "Cell1.Alarm", "start_id": 601, )"
              R"("alarms": [{"id": 5, "message": "Hot", "conditions": [{"type": "BOOL Tag", "value": "X", )"
              R"("onoff": "ON"}]}, {"id": -3, "message": "", "conditions": []}], "routine_id": 4}, )"
              R"({"name": "Station2", "target_tag": "cell1.alarm", "start_id": 501, )"
              R"("alarms": [{"id": 5, "message": "Low", "conditions": []}]}]})");
    EXPECT_EQ(json_dump(Value(in)), before);
}

TEST(AutoAlarmApply, RemovesUpdatesAndCreatesByRoutineId)
{
    // Routines 2 and 3 carry auto_alarm_source, which marks them as generated; routine 5 was
    // written by hand and may not be replaced or removed.
    List project = routines(R"([
        {"routine_id":1,"name":"Main","is_main":true},
        {"routine_id":2,"name":"Auto_Alarms","auto_alarm_source":{"name":"Auto_Alarms"}},
        {"routine_id":3,"name":"Old_Station","auto_alarm_source":{"name":"Old_Station"}},
        {"routine_id":5,"name":"Station2"}
    ])");
    // The first configuration still names routine 2 and so updates it, here with a new name. The
    // other two have no id and become new routines. No configuration names routine 3, so it is
    // removed.
    const List configs = routines(R"([
        {"name":"Cell_A","target_tag":"T","alarms":[],"routine_id":2},
        {"name":"Station2","target_tag":"U","alarms":[]},
        {"name":"Station2","target_tag":"V","alarms":[]}
    ])");
    const AutoAlarmPlan plan = plan_auto_alarm_apply(project, configs);
    ASSERT_EQ(plan.removed.size(), 1u);
    EXPECT_EQ(plan.removed[0].get(u"routine_id"), Value(3));
    ASSERT_EQ(plan.updates.size(), 1u);
    EXPECT_EQ(plan.updates[0].routine_id, 2);
    EXPECT_EQ(plan.updates[0].old_name, QStringLiteral("Auto_Alarms"));
    EXPECT_EQ(plan.updates[0].new_name, QStringLiteral("Cell_A"));
    // The id belongs to the routine itself and is taken out of the configuration that is stored
    // with it.
    EXPECT_FALSE(plan.updates[0].config.contains(u"routine_id"));
    ASSERT_EQ(plan.creates.size(), 2u);
    // Station2 is taken by the hand-written routine 5, so the first new one becomes Station2_2.
    // The second must also avoid that planned name and becomes Station2_3.
    EXPECT_EQ(plan.creates[0].name, QStringLiteral("Station2_2"));
    EXPECT_EQ(plan.creates[1].name, QStringLiteral("Station2_3"));
    // The stored configuration keeps the name the user asked for, even when the routine had to
    // take another.
    EXPECT_EQ(plan.creates[1].config.get(u"name"), Value("Station2"));
    // Id 3 is free again once its routine goes; the project has its Main.
    apply_auto_alarm_plan(project, plan, std::vector<AutoAlarmSt>(3));
    // New routines are appended and take the lowest free ids: 3, given up by the removal, and then
    // 4.
    EXPECT_EQ(ids_main_and_names(project), "1* Main, 2 Cell_A, 5 Station2, 3 Station2_2, 4 Station2_3");
}

TEST(AutoAlarmApply, ReusedRoutineIdCreatesInsteadOfOverwriting)
{
    // The generated routine 2 was deleted while the window was open and a
    // hand-written routine took its id.
    List project = routines(R"([
        {"routine_id":1,"name":"Main","is_main":true},
        {"routine_id":2,"name":"Conveyor"}
    ])");
    // The id matches a routine, but that routine has no auto_alarm_source. An id alone is
    // therefore not enough for an update: the configuration becomes a new routine with id 3, and
    // Conveyor stays as it is.
    const List configs = routines(R"([{"name":"Auto_Alarms","target_tag":"T","alarms":[],"routine_id":2}])");
    const AutoAlarmPlan plan = plan_auto_alarm_apply(project, configs);
    EXPECT_TRUE(plan.removed.empty());
    EXPECT_TRUE(plan.updates.empty());
    ASSERT_EQ(plan.creates.size(), 1u);
    EXPECT_EQ(plan.creates[0].name, QStringLiteral("Auto_Alarms"));
    apply_auto_alarm_plan(project, plan, std::vector<AutoAlarmSt>(1));
    EXPECT_EQ(ids_main_and_names(project), "1* Main, 2 Conveyor, 3 Auto_Alarms");
}

TEST(AutoAlarmApply, FirstNewRoutineIsMainOnlyWithoutOne)
{
    // With no routine at all, the first new one becomes Main and the second does not, because by
    // then there is one.
    List project;
    const AutoAlarmPlan plan =
        plan_auto_alarm_apply(project, routines(R"([{"name":"A","alarms":[]},{"name":"B","alarms":[]}])"));
    ASSERT_EQ(plan.creates.size(), 2u);
    apply_auto_alarm_plan(project, plan, std::vector<AutoAlarmSt>(2));
    EXPECT_EQ(ids_main_and_names(project), "1* A, 2 B");
}

TEST(AutoAlarmApply, CarriesThePlanOutOnTheRoutinesAndMainsCalls)
{
    // Main calls both generated routines: the call of Old_A has to follow its new name, and the
    // call of Gone has to disappear with its whole line. Conveyor is hand-written and shares its
    // name with a new configuration.
    List project = routines(R"([
        {"routine_id":1,"name":"Main","is_main":true,"source":"CALL Old_A;\n  CALL Gone;\nX := 1;"},
        {"routine_id":2,"name":"Old_A","source":"a","auto_alarm_source":{"name":"Old_A"}},
        {"routine_id":3,"name":"Gone","source":"g","auto_alarm_source":{"name":"Gone"}},
        {"routine_id":4,"name":"Conveyor","source":"c"}
    ])");
    const List configs = routines(R"([{"name":"New_A","routine_id":2,"alarms":[]},
                                      {"name":"Conveyor","alarms":[]}])");
    const AutoAlarmPlan plan = plan_auto_alarm_apply(project, configs);
    // There is one generated source for each configuration: "src A" goes to the updated New_A,
    // "src B" to the newly created Conveyor_2.
    const std::vector<AutoAlarmSt> st{{"src A", Dict{{"a", Value(1)}}}, {"src B", Dict()}};
    const QStringList names = apply_auto_alarm_plan(project, plan, st);
    // The names returned are those the routines really got, so the second is Conveyor_2 and not
    // the configured Conveyor.
    EXPECT_EQ(names, (QStringList{"New_A", "Conveyor_2"}));
    // The updated routine keeps its id and its place in the list, while the new one is appended
    // with its is_main and enabled values. In Main the new call goes at the end, on a line of its
    // own, although the old source did not end with a newline.
    EXPECT_EQ(json_dump(Value(project), -1).toStdString(),
              R"([{"routine_id": 1, "name": "Main", "is_main": true, "source": "CALL New_A;\nX := 1;\nCALL Conveyor_2;\n"}, )"
              R"({"routine_id": 2, "name": "New_A", "source": "src A", "auto_alarm_source": {"name": "New_A", "alarms": []}, )"
              R"("var_bindings": {"a": 1}}, )"
              R"({"routine_id": 4, "name": "Conveyor", "source": "c"}, )"
              R"({"routine_id": 3, "name": "Conveyor_2", "is_main": false, "enabled": true, "source": "src B", )"
              R"("var_bindings": {}, "auto_alarm_source": {"name": "Conveyor", "alarms": []}}])");
}

TEST(AutoAlarmApply, GeneratorMissingOrFailingGivesItsMessage)
{
    const List configs = routines(R"([{"name":"A","alarms":[]},{"name":"B","alarms":[]}])");
    // An empty function stands for an absent generator; the answer is an error text, not an
    // exception from calling it.
    EXPECT_EQ(generate_auto_alarm_sources(configs, List(), {}).error,
              "The Auto Alarms generator is not available yet.");
    // The generator accepts A and throws for B. The exception does not leave
    // generate_auto_alarm_sources: its text comes back as the error, with the name of the routine
    // in front.
    const AutoAlarmSources out = generate_auto_alarm_sources(configs, List(), [](const Dict& c, const List&) {
        if (c.get(u"name") == Value("B"))
            throw std::runtime_error("Alarm #1 needs at least one condition row before generating ST.");
        return AutoAlarmSt{};
    });
    EXPECT_EQ(out.error, "Routine \"B\": Alarm #1 needs at least one condition row before generating ST.");
    // The source already made for A is dropped too, so a caller never gets sources for just some
    // of the configurations.
    EXPECT_TRUE(out.sources.empty());
}

// The project is left alone by a refusal: see the window test.
TEST(AutoAlarmApply, RealGeneratorRefusesTheSecondConfigurationWithNoSources)
{
    // Line1 can be generated and Line2 cannot, because its condition names Q, a reserved word.
    // Putting the good one first shows that an earlier success does not survive a later refusal.
    const List configs = routines(R"([
        {"name":"Line1","target_tag":"L1.ID","alarms":[{"id":1,"message":"m","conditions":[{"value":"A"}]}]},
        {"name":"Line2","target_tag":"L2.ID","alarms":[{"id":2,"message":"m","conditions":[{"value":"Q"}]}]}])");
    const AutoAlarmSources out = generate_auto_alarm_sources(
        configs, routines(R"([{"name":"L1.ID","data_type":"INT"}])"), generate_auto_alarm_routine);
    EXPECT_EQ(out.error, "Routine \"Line2\": Alarm #1: condition row 1 names 'Q', a reserved word, not a tag.");
    EXPECT_TRUE(out.sources.empty());
    // The first alone generates, typed from the project's tags.
    const AutoAlarmSources one = generate_auto_alarm_sources(
        List{configs[0]}, routines(R"([{"name":"L1.ID","data_type":"INT"}])"), generate_auto_alarm_routine);
    ASSERT_EQ(one.sources.size(), 1u);
    // A dot cannot stand in the variable's name, so L1.ID becomes L1__ID, and the comment after it
    // keeps the real tag name. The type INT comes from the tag list passed in.
    EXPECT_TRUE(one.sources[0].source.contains(u"    L1__ID : INT;  (* tag: L1.ID *)\n"));
}

// A removed routine's calls all go from Main, however written and wherever
// they stand: none is left to call a routine that is gone.
TEST(AutoAlarmApply, RemovalDeletesEveryCallInMain)
{
    // The three calls differ in form: one has a tab, a space before the semicolon and a CRLF
    // ending, one follows another statement on its line, and one is in lower case.
    List project = routines(R"([
        {"routine_id":1,"name":"Main","is_main":true,"source":"\tCALL Gone ;\r\nX; CALL Gone;\ncall Gone;\n"},
        {"routine_id":2,"name":"Gone","auto_alarm_source":{"name":"Gone"}}])");
    // An empty list of configurations means that every generated routine goes; Main has no
    // auto_alarm_source and stays.
    const AutoAlarmPlan plan = plan_auto_alarm_apply(project, List());
    EXPECT_EQ(apply_auto_alarm_plan(project, plan, {}), QStringList());
    // The lines that held just a call vanish with their line ends, while "X; CALL Gone;" keeps its
    // first statement, leaving "X;" and one newline. Dumping as JSON makes the remaining control
    // characters visible.
    EXPECT_EQ(json_dump(project[0].as_dict().get(u"source")), "\"X;\\n\"");
    EXPECT_EQ(project.size(), 1);
}

TEST(AutoAlarmBannerSeed, RowsOfEveryConfigurationThenStepTimeouts)
{
    // Routine 2 binds Fill_Alarm_ID to Fill_Tag. The sequence Fill links to that routine, so this
    // binding supplies the tag for the row of its step timeout.
    const List one = routines(R"([
        {"routine_id":1,"name":"A","auto_alarm_source":{"name":"Cfg A","target_tag":"T","alarms":[{"id":1,"message":"m1"}]}},
        {"routine_id":2,"name":"S","var_bindings":{"Fill_Alarm_ID":"Fill_Tag"}}])");
    const List seqs = routines(R"([{"name":"Fill","linked_routine_id":2,
                                     "steps":[{"step_number":10,"timeout_next_step":20,"timeout_secs":3}]}])");
    // Each row is shortened to "tag/group". The optional is dereferenced without a check, so this
    // is meant for calls that do return rows.
    auto groups = [](const std::optional<List>& rows) {
        QStringList out;
        for (const Value& r : *rows)
            out << r.as_dict().get(u"tag").as_string() + u'/' + r.as_dict().get(u"group").as_string();
        return out;
    };
    // With a single configuration its rows have an empty group; from two on, each row carries its
    // configuration's name so that they can be told apart. Timeout rows have the sequence's name
    // in both cases and come last.
    EXPECT_EQ(groups(auto_alarm_default_alarms(one, seqs)), (QStringList{"T/", "Fill_Tag/Fill"}));
    List two = one.deep_copy();
    two.append(json_parse(QByteArray(
        R"({"routine_id":3,"auto_alarm_source":{"name":"Cfg B","target_tag":"U","alarms":[{"id":2,"message":"m2"}]}})")));
    EXPECT_EQ(groups(auto_alarm_default_alarms(two, seqs)), (QStringList{"T/Cfg A", "U/Cfg B", "Fill_Tag/Fill"}));
    // A project without any alarm source gives no value at all, which a caller can tell from an
    // empty list.
    EXPECT_FALSE(auto_alarm_default_alarms(routines(R"([{"name":"Main"}])"), List()).has_value());
}

}  // namespace
