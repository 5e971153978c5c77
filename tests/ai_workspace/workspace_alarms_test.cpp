// Alarm regeneration on the plant project: numbers kept across runs, new
// alarms numbered above every old one, banner rows merged, and refusals
// that leave the whole project as it was.
#include "plant_project.h"

#include "ai_workspace/workspace_operations.h"
#include "core/record.h"
#include "project/widget_records.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// A tag without a description gets no such key at all, rather than an empty text.
Dict bool_tag(const QString& name, const QString& description = QString())
{
    Dict t{{QStringLiteral("name"), name}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}};
    if (!description.isEmpty())
        t.set(QStringLiteral("description"), description);
    return t;
}

// The defaults differ from those of a generated row, which has priority Med and an empty group.
// Low or line in a result therefore marks a row that was kept.
Dict row(const QString& tag, const QString& message, const QString& priority = QStringLiteral("Low"))
{
    return Dict{{QStringLiteral("tag"), tag},         {QStringLiteral("condition"), QStringLiteral("1")},
                {QStringLiteral("message"), message}, {QStringLiteral("priority"), priority},
                {QStringLiteral("group"), QStringLiteral("line")}};
}

// Starts from the default record, so the banner has the other fields of a real widget and only its
// rows are chosen by the test.
Dict banner(const List& rows)
{
    Dict b = default_widget_record(u"AlarmBannerWidget");
    b.set(QStringLiteral("alarms"), rows);
    return b;
}

// The list returned is the holder's own, not a copy: appending to it changes the project.
// alarm_plant relies on this, and so do the tests that read the banners back.
List widgets_of(const Dict& holder)
{
    return list_of(dict_of(holder, u"canvas"), u"widgets");
}

// The plant with alarm tags, a banner on the header master (shared by both
// screens) and one on the Alarms screen.
Dict alarm_plant(const QStringList& members)
{
    Dict project = plant_record();
    List tags = list_of(project, u"tags");
    // The default target of the generated routine; stored_config names the same tag.
    tags.append(Dict{{QStringLiteral("name"), QStringLiteral("Active_Alarm_ID")}, {QStringLiteral("data_type"), QStringLiteral("DINT")}});
    // Only C has a description. The other members show what message is made without one.
    for (const QString& m : members)
        tags.append(bool_tag(QStringLiteral("ALARMS.") + m, m == u"C" ? QStringLiteral("Conveyor jam") : QString()));
    // An INT below the ALARMS prefix: it must not become an alarm, and a banner row for it must
    // survive as an ordinary row does.
    tags.append(Dict{{QStringLiteral("name"), QStringLiteral("ALARMS.Count")}, {QStringLiteral("data_type"), QStringLiteral("INT")}});
    Dict master = list_of(project, u"masters")[0].as_dict();
    widgets_of(master).append(banner(List{}));
    Dict alarms_screen = list_of(project, u"screens")[1].as_dict();
    // Each row is a case for the merge: a tag outside ALARMS, an alarm with a hand-typed message,
    // an alarm whose tag a test can leave out, and the ALARMS member that is no BOOL.
    widgets_of(alarms_screen).append(banner(List{row(QStringLiteral("HMI_Start"), QStringLiteral("Start held")),
                                                 row(QStringLiteral("ALARMS.A"), QStringLiteral("typed by hand")),
                                                 row(QStringLiteral("ALARMS.B"), QStringLiteral("B row")),
                                                 row(QStringLiteral("ALARMS.Count"), QStringLiteral("count row"))}));
    return project;
}

// start_id is 9 although no stored alarm in these tests has that number, so a test can tell that
// the value is carried over and not worked out again.
Dict stored_config(const List& alarms)
{
    return Dict{{QStringLiteral("name"), QStringLiteral("Auto_Alarms")},
                {QStringLiteral("target_tag"), QStringLiteral("Active_Alarm_ID")},
                {QStringLiteral("start_id"), 9},
                {QStringLiteral("alarms"), alarms}};
}

// One alarm as the stored configuration holds it, with a single condition. The tag stands in the
// condition's value, so that is where a regeneration finds which member an old number belongs to.
Dict old_alarm(int id, const QString& message, const QString& type, const QString& value)
{
    return Dict{{QStringLiteral("id"), id},
                {QStringLiteral("message"), message},
                {QStringLiteral("conditions"),
                 List{Dict{{QStringLiteral("type"), type}, {QStringLiteral("value"), value}, {QStringLiteral("onoff"), QStringLiteral("ON")}}}}};
}

// Gives one line per alarm, such as "3 ALARMS.A Old A", in the order of the result, so one
// comparison covers numbers, tags, messages and order.
QStringList ids_and_tags(const Dict& result)
{
    QStringList out;
    for (const Value& a : list_of(result, u"alarms"))
        out.append(a.as_dict().get(u"id").to_text() + u' ' + str(a, u"tag") + u' ' + str(a, u"message"));
    return out;
}

TEST(AlarmRegeneration, CreatesTheRoutineWithItsCallAndCountsAMasterBannerOnce)
{
    Workspace ws(alarm_plant({QStringLiteral("A"), QStringLiteral("B_Low")}));
    // The count and the next free id are taken before the run, because the run adds a routine and
    // would shift both.
    const qsizetype routines = list_of(ws.p, u"logic_routines").size();
    const std::int64_t new_id = next_id(list_of(ws.p, u"logic_routines"), u"routine_id");
    const Dict result = ws.regenerate_alarms();
    EXPECT_EQ(ids_and_tags(result), (QStringList{QStringLiteral("1 ALARMS.A A"), QStringLiteral("2 ALARMS.B_Low B Low")}));
    EXPECT_EQ(result.get(u"new"), Value(List{QStringLiteral("A"), QStringLiteral("B_Low")}));
    // One for the master and one for the Alarms screen. Counting the master once for each screen
    // that shows it would give 3.
    EXPECT_EQ(result.get(u"banners_updated"), Value(2));
    EXPECT_EQ(ws.changes, (QStringList{QStringLiteral("regenerated Auto_Alarms (2 alarms, 2 new) and 2 alarm banners")}));

    const Dict routine = ws.routine(QStringLiteral("Auto_Alarms"));
    EXPECT_EQ(routine.get(u"routine_id"), Value(static_cast<long long>(new_id)));
    // The new routine is appended at the end, and routine() returns the stored object itself, not
    // a copy.
    EXPECT_TRUE(list_of(ws.p, u"logic_routines").items().back().same_object(routine));
    EXPECT_EQ(routine.get(u"is_main"), Value(false));
    const Dict config = dict_of(routine, u"auto_alarm_source");
    EXPECT_EQ(config.keys(), (QStringList{QStringLiteral("name"), QStringLiteral("target_tag"), QStringLiteral("start_id"),
                                          QStringLiteral("alarms")}));
    // The new call goes before Output_Program, so the alarms are worked out ahead of the outputs
    // in each scan. The inserted line has an indent of two spaces, which the lines around it lack.
    EXPECT_EQ(str(ws.routine(QStringLiteral("Main")), u"source"),
              QStringLiteral("// Scan order\nCALL Alarms;\n  CALL Auto_Alarms;\nCALL Output_Program;\n"));
    EXPECT_TRUE(ws.compile_errors().isEmpty());

    // The master's empty banner gets one row per alarm, in order.
    const List master_rows = list_of(widgets_of(list_of(ws.p, u"masters")[0].as_dict()).items().back(), u"alarms");
    ASSERT_EQ(master_rows.size(), 2);
    // The whole row is compared. With no settings and no description the message is the member
    // name with its underscore as a space, the priority is Med and the group is empty.
    EXPECT_EQ(Value(master_rows[1]),
              Value(Dict{{QStringLiteral("tag"), QStringLiteral("ALARMS.B_Low")}, {QStringLiteral("condition"), QStringLiteral("1")},
                         {QStringLiteral("message"), QStringLiteral("B Low")}, {QStringLiteral("priority"), QStringLiteral("Med")},
                         {QStringLiteral("group"), QString()}}));

    // Again: the same numbers, no second CALL, the routine where it was.
    const Dict again = ws.regenerate_alarms();
    // A run without changes must be repeatable: numbers come from the stored configuration, so
    // nothing is new and no alarm moves to another id.
    EXPECT_EQ(ids_and_tags(again), ids_and_tags(result));
    EXPECT_TRUE(list_of(again, u"new").empty());
    EXPECT_EQ(str(ws.routine(QStringLiteral("Main")), u"source").count(QStringLiteral("Auto_Alarms")), 1);
    EXPECT_EQ(list_of(ws.p, u"logic_routines").size(), routines + 1);
}

TEST(AlarmRegeneration, OldNumbersStayAndNewAlarmsTakeTheNextFreeOnes)
{
    Dict project = alarm_plant({QStringLiteral("C"), QStringLiteral("A")});  // B's tag is gone, C is new
    // The deep copy matters: list and record handles share their data, so setting the name on the
    // original would rename a routine of the project.
    Dict existing = list_of(project, u"logic_routines")[1].as_dict().deep_copy();  // any routine to stand in
    existing.set(QStringLiteral("routine_id"), 9);
    existing.set(QStringLiteral("name"), QStringLiteral("Auto_Alarms"));
    existing.set(QStringLiteral("source"), QStringLiteral("// old\n"));
    existing.set(QStringLiteral("var_bindings"), Dict());
    existing.set(QStringLiteral("note"), QStringLiteral("kept"));
    // The stored numbers are out of order on purpose. 20 and 30 belong to conditions that are not
    // ALARMS tags, so they neither come back nor raise the next number: the highest that counts is
    // 7.
    existing.set(QStringLiteral("auto_alarm_source"),
                 stored_config(List{old_alarm(7, QStringLiteral("Old B"), QStringLiteral("BOOL Tag"), QStringLiteral("ALARMS.B")),
                                    old_alarm(3, QStringLiteral("Old A"), QStringLiteral("BOOL Tag"), QStringLiteral("ALARMS.A")),
                                    old_alarm(20, QStringLiteral("raw"), QStringLiteral("Raw ST"), QStringLiteral("HMI_Start")),
                                    old_alarm(30, QStringLiteral("plain"), QStringLiteral("BOOL Tag"), QStringLiteral("HMI_Start"))}));
    // Put in the middle of the list, so that a routine removed and appended again would show up at
    // another place.
    list_of(project, u"logic_routines").insert(2, existing);
    Workspace ws(project);
    // Holds the stored object before the run, to prove later that it was updated in place.
    const Dict entry = ws.routine(QStringLiteral("Auto_Alarms"));
    // The call is already there when the run starts, so the run has to find it and leave the text
    // of Main alone.
    ws.add_call(QStringLiteral("Auto_Alarms"), QStringLiteral("Output_Program"));
    const QString main_before = str(ws.routine(QStringLiteral("Main")), u"source");

    // A setting may be a map or a plain text, which stands for the message. The unknown key colour
    // is passed over without a refusal, and A gets no message here, so its stored one stays.
    const Dict result = ws.regenerate_alarms(
        Dict{{QStringLiteral("A"), Dict{{QStringLiteral("priority"), QStringLiteral("High")}, {QStringLiteral("colour"), 1}}},
             {QStringLiteral("C"), QStringLiteral("Jam at the infeed")}});
    // A keeps 3; C gets 8: above the 7 of the removed B, never 4.
    EXPECT_EQ(ids_and_tags(result), (QStringList{QStringLiteral("3 ALARMS.A Old A"), QStringLiteral("8 ALARMS.C Jam at the infeed")}));
    // Only C counts as new, since A was found in the stored configuration.
    EXPECT_EQ(result.get(u"new"), Value(List{QStringLiteral("C")}));

    const Dict routine = ws.routine(QStringLiteral("Auto_Alarms"));
    // The routine is changed in place, which is why its id, the extra note and its position in the
    // list all survive while the source is replaced.
    EXPECT_TRUE(routine.same_object(entry));
    EXPECT_EQ(list_of(ws.p, u"logic_routines")[2].as_dict().get(u"name"), Value(QStringLiteral("Auto_Alarms")));
    EXPECT_EQ(routine.get(u"routine_id"), Value(9));
    EXPECT_EQ(str(routine, u"note"), QStringLiteral("kept"));
    // start_id is kept as stored and has no say in the numbering here: C got 8, below it.
    EXPECT_EQ(dict_of(routine, u"auto_alarm_source").get(u"start_id"), Value(9));
    EXPECT_NE(str(routine, u"source"), QStringLiteral("// old\n"));
    EXPECT_EQ(str(ws.routine(QStringLiteral("Main")), u"source"), main_before);

    // The screen banner: B's row gone, the ordinary and non-alarm rows where
    // they were, A's hand-typed message kept with its new priority, C appended.
    const List rows = list_of(widgets_of(list_of(ws.p, u"screens")[1].as_dict()).items().back(), u"alarms");
    QStringList seen;
    for (const Value& r : rows)
        seen.append(str(r, u"tag") + u'|' + str(r, u"message") + u'|' + str(r, u"priority"));
    // The row of ALARMS.Count stays because its tag is no BOOL alarm, and C gets Med because its
    // setting is a text that carries no priority.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("HMI_Start|Start held|Low"), QStringLiteral("ALARMS.A|typed by hand|High"),
                                 QStringLiteral("ALARMS.Count|count row|Low"), QStringLiteral("ALARMS.C|Jam at the infeed|Med")}));

    // A text for A replaces the hand-typed message.
    ws.regenerate_alarms(Dict{{QStringLiteral("A"), QStringLiteral("Door open")}});
    // The row of A is still at index 1. In the run before, its message was kept because the
    // setting for A named a priority but no message.
    EXPECT_EQ(str(list_of(widgets_of(list_of(ws.p, u"screens")[1].as_dict()).items().back(), u"alarms")[1], u"message"),
              QStringLiteral("Door open"));
}

TEST(AlarmRegeneration, MessagesFollowTheirPrecedence)
{
    Dict project = alarm_plant({QStringLiteral("C"), QStringLiteral("Door_Open"), QStringLiteral("A")});
    Workspace ws(project);
    // Three sources of a message in one run: C takes its tag's description, Door_Open is made from
    // the member name, and A follows the setting. With no stored numbers the ids run from 1 in the
    // order of the tags.
    const Dict result = ws.regenerate_alarms(Dict{{QStringLiteral("A"), Dict{{QStringLiteral("message"), QStringLiteral("From settings")}}}});
    EXPECT_EQ(ids_and_tags(result), (QStringList{QStringLiteral("1 ALARMS.C Conveyor jam"), QStringLiteral("2 ALARMS.Door_Open Door Open"),
                                                 QStringLiteral("3 ALARMS.A From settings")}));
    // The old configuration's message comes before the description.
    Dict config = dict_of(ws.routine(QStringLiteral("Auto_Alarms")), u"auto_alarm_source");
    // Changes the configuration inside the project, since dict_of and list_of hand out the stored
    // records. Index 0 is C.
    list_of(config, u"alarms")[0].as_dict().set(QStringLiteral("message"), QStringLiteral("Stored text"));
    // The tag's description still reads Conveyor jam, so the stored text winning here shows its
    // rank.
    EXPECT_EQ(ids_and_tags(ws.regenerate_alarms())[0], QStringLiteral("1 ALARMS.C Stored text"));
}

TEST(AlarmRegeneration, RefusalsLeaveTheProjectAsItWas)
{
    Workspace none(plant_record());
    expect_refused_unchanged(none, [&] { none.regenerate_alarms(); }, QStringLiteral("There are no ALARMS.* BOOL tags."));

    Workspace ws(alarm_plant({QStringLiteral("A")}));
    // Settings are keyed by the bare member name. A full tag name gets the prefix a second time,
    // which is why the message speaks of ALARMS.ALARMS.A.
    expect_refused_unchanged(ws, [&] { ws.regenerate_alarms(Dict{{QStringLiteral("ALARMS.A"), QStringLiteral("x")}}); },
                             QStringLiteral("alarms: ALARMS.ALARMS.A does not exist (add it with add_tags first)."));

    // A stored target that is no tag.
    Dict project = alarm_plant({QStringLiteral("A")});
    // The stored configuration holds just the target and no alarms list, and the refusal must
    // still be about the target.
    list_of(project, u"logic_routines")
        .append(Dict{{QStringLiteral("routine_id"), 8}, {QStringLiteral("name"), QStringLiteral("Auto_Alarms")}, {QStringLiteral("is_main"), false},
                     {QStringLiteral("enabled"), true}, {QStringLiteral("source"), QString()}, {QStringLiteral("var_bindings"), Dict()},
                     {QStringLiteral("auto_alarm_source"), Dict{{QStringLiteral("target_tag"), QStringLiteral("Nowhere")}}}});
    Workspace target(project);
    expect_refused_unchanged(target, [&] { target.regenerate_alarms(); },
                             QStringLiteral("Alarm target tag Nowhere does not exist."));

    // An empty stored target passes the tag check; the generator refuses it,
    // which the dispatch reports as bad input, and nothing changes.
    dict_of(list_of(target.p, u"logic_routines").items().back(), u"auto_alarm_source")
        .set(QStringLiteral("target_tag"), QString());
    // Taken after the target was emptied, so the comparison at the end covers the refused call
    // alone and not the test's own edit.
    const QString before = target.result_json();
    // Written out by hand because this refusal must arrive as std::invalid_argument. A ToolError
    // or a normal return fails the test, since the dispatch gives the two kinds of exception
    // different texts.
    try {
        call_operation(target, u"regenerate_alarms", Dict());
        ADD_FAILURE() << "not refused";
    } catch (const ToolError& e) {
        ADD_FAILURE() << e.message().toStdString();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Set a Target Tag before generating ST.");
    }
    EXPECT_EQ(target.result_json(), before);
    EXPECT_TRUE(target.changes.isEmpty());
}

TEST(AlarmRegeneration, ACompileFailureRestoresRoutineAndCall)
{
    Dict project = alarm_plant({QStringLiteral("A")});
    // The error is put into the Alarms routine, not the generated one. The compile check covers
    // the routines together, so a fault elsewhere also refuses the regeneration.
    list_of(project, u"logic_routines")[1].as_dict().set(QStringLiteral("source"),
                                                         QStringLiteral("VAR_IN_OUT\n    STATUS : STATUS_UDT;\nEND_VAR\nSTATUS.Nothing := ;\n"));
    Workspace fresh(project);
    // In this case no Auto_Alarms exists yet, so undoing the change means that both the new
    // routine and its call in Main have to go again.
    const QString message = expect_refused_prefix(fresh, [&] { fresh.regenerate_alarms(); },
                                                  QStringLiteral("Auto_Alarms would not compile (not changed): "));
    // At least one compile error must follow the prefix, so the reader learns the cause.
    EXPECT_FALSE(message.endsWith(QStringLiteral(": ")));
    // At most five separators means at most six parts, which keeps the message short however many
    // errors there are.
    EXPECT_LE(message.count(QStringLiteral(" | ")), 5);

    // With an existing routine the same object keeps its old content.
    Workspace ws(alarm_plant({QStringLiteral("A")}));
    // This run succeeds and stores a configuration with one alarm, the state that the refused run
    // must return to.
    ws.regenerate_alarms();
    const Dict routine = ws.routine(QStringLiteral("Auto_Alarms"));
    ws.routine(QStringLiteral("Alarms")).set(QStringLiteral("source"), QStringLiteral("broken := ;\n"));
    // With the extra tag a successful run would store two alarms, so a configuration that was not
    // put back would show in the size checked at the end.
    list_of(ws.p, u"tags").append(bool_tag(QStringLiteral("ALARMS.New")));
    expect_refused_prefix(ws, [&] { ws.regenerate_alarms(); }, QStringLiteral("Auto_Alarms would not compile (not changed): "));
    // Both checks are needed: the object in the list is still the one held before, and its
    // configuration again has the single alarm A. Code that keeps a handle to the routine thus
    // sees the restored content after a refusal.
    EXPECT_TRUE(ws.routine(QStringLiteral("Auto_Alarms")).same_object(routine));
    EXPECT_EQ(list_of(dict_of(routine, u"auto_alarm_source"), u"alarms").size(), 1);
}

}  // namespace
}  // namespace hmi::ai_workspace::test
