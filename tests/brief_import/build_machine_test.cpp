// The sample brief "machine" built whole: alarms, actuators, tag order, UDT
// types, users and screen access, field by field.
#include "brief_import/brief_builder.h"

#include "brief_import/brief_load.h"
#include "build_phase_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// Reads the sample folder again on each call, so the builds in these tests share no state. The
// macro has to be a string literal, because it is joined to the path at compile time.
Value machine()
{
    return load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/machine"));
}

// The groups of consecutive tags, "x<n>" after a group of more than one.
QStringList group_runs(const QStringList& names)
{
    QStringList runs;
    QString last;
    int n = 0;
    // Closes the current run. Before the first name n is 0, so the first call adds nothing.
    const auto flush = [&] {
        if (n > 0)
            runs.append(n > 1 ? last + u" x"_s + QString::number(n) : last);
    };
    for (const QString& name : names) {
        // A name without a dot gives -1, for which left() returns the whole text, so
        // Active_Alarm_ID forms a group of its own.
        const QString group = name.left(name.indexOf(u'.'));
        // Compares with the previous group only. A group that comes back later starts a new run,
        // which is why ALARMS and STATUS each appear twice in the expected lists.
        if (group == last) {
            ++n;
            continue;
        }
        flush();
        last = group;
        n = 1;
    }
    // The loop closes a run only when the next group begins, so the last run has to be closed
    // here.
    flush();
    return runs;
}

TEST(BriefBuildMachine, AlarmsAndActuators)
{
    const BuildState s = run_phases(machine(), Upto::Security);
    QStringList defs;
    for (const AlarmDef& d : s.alarm_defs)
        defs.append(d.member + u'|' + d.message + u'|' + d.trigger + u'|' + d.priority
                    + (s.no_stop.contains(d.member) ? u"|no_stop"_s : QString()));
    // The order matters beyond this list: Active_Alarm_ID in the soft PLC test is the 1-based
    // position. Clamp_Extend_Timeout is seventh here and shows id 7 there, and Air_Pressure_Low
    // shows id 1. The sequence's step timeout comes last, after the device's alarm.
    EXPECT_EQ(defs, QStringList({
                        "Air_Pressure_Low|Air pressure low|NOT Air_Ok|High",
                        "Oil_Level_Low|Oil level low||Med|no_stop",
                        "Batch_Complete|Batch complete|Batch.Count >= Batch.Target|Med|no_stop",
                        "Pusher_Extend_Timeout|Pusher: extend not reached in 2 s||Med",
                        "Pusher_Retract_Timeout|Pusher: retract not reached in 2 s||Med",
                        "Conveyor_Motor_On_Timeout|Conveyor_motor: on not reached in 1.5 s||Med",
                        "Clamp_Extend_Timeout|Clamp: extend not reached in 1 s||Med",
                        "Clamp_Retract_Timeout|Clamp: retract not reached in 1 s||Med",
                        "Clamp_Extend_Timeout_2|Clamp_2: extend not reached in 1 s||Med",
                        "Clamp_Retract_Timeout_2|Clamp_2: retract not reached in 1 s||Med",
                        "RIO_1_Comm_Fail|RIO 1: no communication||High",
                        "Cycle_Step_Timeout|Cycle: a step timed out||Med",
                    }));

    ASSERT_EQ(s.acts.size(), 4u);
    QStringList acts;
    for (const ActuatorRec& a : s.acts) {
        QStringList t;
        for (const ActuatorTimeout& x : a.timeouts)
            t.append(x.side + u' ' + x.member + u' ' + x.condition + u' ' + QString::number(x.ms));
        // An actuator without a resolved interlock shows "-", which covers both an empty cell and
        // one in plain words.
        acts.append(QStringList{a.name, a.label_a, a.label_b, a.out_a, a.fb_a, a.out_b, a.fb_b,
                                a.interlock ? a.interlock->resolved : u"-"_s, t.join(u"; "_s)}
                        .join(u'|'));
    }
    // The record keeps the brief's spelling Conveyor_motor, while its alarm member is put in the
    // tag style as Conveyor_Motor_On_Timeout. It has no B timeout because it has no feedback B.
    // The clamps have no output B, so their retract side is timed from NOT output A.
    EXPECT_EQ(acts, QStringList({
                        "Pusher|Extend|Retract|OUTPUTS.Pusher_Extend|INPUTS.Pusher_Out|OUTPUTS.Pusher_Retract|"
                        "INPUTS.Pusher_Home|INPUTS.Door_Closed|A Pusher_Extend_Timeout OUTPUTS.Pusher_Extend AND NOT "
                        "INPUTS.Pusher_Out 2000; B Pusher_Retract_Timeout OUTPUTS.Pusher_Retract AND NOT "
                        "INPUTS.Pusher_Home 2000",
                        "Conveyor_motor|On|Off|OUTPUTS.Motor_Run|INPUTS.Motor_Running|||INPUTS.Door_Closed AND "
                        "INPUTS.Air_Ok|A Conveyor_Motor_On_Timeout OUTPUTS.Motor_Run AND NOT INPUTS.Motor_Running 1500",
                        "Clamp|Extend|Retract|OUTPUTS.Clamp_1_Close|INPUTS.Clamp_1_Closed||INPUTS.Clamp_1_Open|-|"
                        "A Clamp_Extend_Timeout OUTPUTS.Clamp_1_Close AND NOT INPUTS.Clamp_1_Closed 1000; "
                        "B Clamp_Retract_Timeout NOT OUTPUTS.Clamp_1_Close AND NOT INPUTS.Clamp_1_Open 1000",
                        "Clamp_2|Extend|Retract|OUTPUTS.Clamp_2_Close|INPUTS.Clamp_2_Closed||INPUTS.Clamp_2_Open|-|"
                        "A Clamp_Extend_Timeout_2 OUTPUTS.Clamp_2_Close AND NOT INPUTS.Clamp_2_Closed 1000; "
                        "B Clamp_Retract_Timeout_2 NOT OUTPUTS.Clamp_2_Close AND NOT INPUTS.Clamp_2_Open 1000",
                    }));

    EXPECT_EQ(s.seq_tags, QStringList({"Cycle", "Warm_Up"}));
    // Cycle has a step-timeout alarm and Warm_Up has none. The size is asserted first because the
    // next line reads element 0.
    ASSERT_EQ(s.seq_timeout_alarms.size(), 1u);
    EXPECT_EQ(s.seq_timeout_alarms[0], std::make_pair(u"Cycle"_s, u"Cycle_Step_Timeout"_s));
    EXPECT_EQ(s.recipe_tags, QStringList({"RECIPE.Clamp_Force", "RECIPE.Push_Speed"}));
    EXPECT_EQ(s.known.get(u"RIO_1.Connected"), Value(u"BOOL"_s));

    // The screens' access texts against the three groups.
    BuildState t = run_phases(machine(), Upto::Security);
    // The order carries meaning: a screen open to one group is also open to the groups listed
    // before it. "Operator", the last, therefore gives all three, while "Supervisor only" gives
    // one. The text "all" gives an empty list, so empty must not be read as nobody.
    EXPECT_EQ(t.groups, QStringList({"Supervisor", "Engineer", "Operator"}));
    EXPECT_EQ(access(t, u"Operator"_s, u"Main"_s), QStringList({"Supervisor", "Engineer", "Operator"}));
    EXPECT_EQ(access(t, u"Supervisor only"_s, u"Settings"_s), QStringList({"Supervisor"}));
    EXPECT_EQ(access(t, u"all"_s, u"Alarms"_s), QStringList());
}

TEST(BriefBuildMachine, DocumentTagsTypesAndSecurity)
{
    const BuildResult r = build_project(machine(), QStringLiteral("/briefs/machine"));
    // Puts the finished document's tags back into a TagList so that the fixture's lookup helpers
    // work on them.
    TagList tags;
    tags.tags = r.project.get(u"tags").as_list();
    const QStringList names = names_of(tags);
    ASSERT_EQ(names.size(), 119);
    QStringList alarms;
    for (const QString& n : names)
        if (n.startsWith(u"ALARMS."_s))
            alarms.append(n);
    EXPECT_EQ(alarms.size(), 12);
    // Anchors for the slices below. indexOf() gives -1 for a missing name, so both are asserted
    // before they are used in mid().
    const qsizetype cycle = names.indexOf(u"Cycle_Settings_Min.Clamp"_s);
    const qsizetype warm = names.indexOf(u"Warm_Up_Settings_Min.Run_Motor"_s);
    ASSERT_GT(cycle, 0);
    ASSERT_GT(warm, cycle);
    // The runs add up to 49 tags, so Cycle_Settings_Min.Clamp sits at index 49.
    EXPECT_EQ(group_runs(names.mid(0, cycle)),
              QStringList({"INPUTS x10", "OUTPUTS x5", "MAN_CMD x5", "SEQ_OUT x5", "HMI_CMD x5", "STATUS x6",
                           "ALARMS x11", "Active_Alarm_ID", "HMI"}));
    EXPECT_EQ(group_runs(names.mid(warm - 4, 4)), QStringList({"Cycle x3", "ALARMS"}));
    // These runs add up to 31 tags, which puts the Warm_Up anchor at 119 - 31 - 7 = 81. The 28
    // tags at 49 to 76 and the seven from 81 on are covered by the total and the two anchors, not
    // by their group names.
    EXPECT_EQ(group_runs(names.mid(warm + 7)),
              QStringList({"Warm_Up x3", "RECIPE x2", "Recipe_ID", "Recipe_Save_Trigger", "Recipe_Load_Trigger",
                           "Recipe_Edit_Trigger", "Batch x2", "STATUS", "Pump1 x2", "Pump2 x2", "RIO_1 x15"}));
    // Comparing the dumped text also pins the order of the keys. The description needs the R"x(
    // form because it contains a bracket followed by a quote, which would end a plain raw string.
    EXPECT_EQ(json_dump_compact(tag_named(tags, u"RECIPE.Push_Speed"_s)),
              QByteArray(R"({"name":"RECIPE.Push_Speed","data_type":"REAL",)"
                         R"x("description":"Pusher speed (mm/s)",)x"
                         R"("plc_address":"RECIPE.Push_Speed","array_dim":1,"initial_value":"12.5","retentive":true,)"
                         R"("udt_type":"RECIPE_UDT","udt_instance":"RECIPE","udt_base_address":"RECIPE"})"));
    EXPECT_EQ(tag_named(tags, u"RECIPE.Clamp_Force"_s).get(u"initial_value"), Value(u"0"_s));
    EXPECT_EQ(json_dump_compact(tag_named(tags, u"ALARMS.Clamp_Extend_Timeout_2"_s)),
              QByteArray(R"({"name":"ALARMS.Clamp_Extend_Timeout_2","data_type":"BOOL",)"
                         R"("description":"Clamp_2: extend not reached in 1 s","plc_address":"ALARMS.Clamp_Extend_Timeout_2",)"
                         R"("array_dim":1,"initial_value":"","retentive":true,"udt_type":"ALARMS_UDT",)"
                         R"("udt_instance":"ALARMS","udt_base_address":"ALARMS"})"));

    QStringList udts;
    for (const Value& u : r.project.get(u"logic_udt_defs").as_list())
        udts.append(QString::number(u.as_dict().get(u"udt_id").as_int()) + u' ' + u.as_dict().get(u"name").as_string());
    // The ids run from 1 without a gap in list order. The REAL and DINT step types stand before
    // the step type of their sequence, and SEQ_STATUS_UDT is listed once for both sequences.
    EXPECT_EQ(udts, QStringList({"1 Pump1_UDT", "2 Pump2_UDT", "3 INPUTS_UDT", "4 OUTPUTS_UDT", "5 HMI_CMD_UDT",
                                 "6 STATUS_UDT", "7 ALARMS_UDT", "8 HMI_UDT", "9 Cycle_STEP_REAL_UDT",
                                 "10 Cycle_STEP_DINT_UDT", "11 Cycle_STEP_UDT", "12 SEQ_STATUS_UDT",
                                 "13 Warm_Up_STEP_REAL_UDT", "14 Warm_Up_STEP_DINT_UDT", "15 Warm_Up_STEP_UDT",
                                 "16 RECIPE_UDT", "17 Batch_UDT"}));

    const Dict sec = r.project.get(u"security").as_dict();
    EXPECT_EQ(sec.get(u"enabled"), Value(true));
    EXPECT_EQ(sec.get(u"groups"), Value(List{u"Supervisor"_s, u"Engineer"_s, u"Operator"_s}));
    ASSERT_EQ(r.report.users.size(), 3u);
    // Dumps the whole project, not just the security section, so a plain password anywhere in it
    // fails the loop below. The plain passwords are handed over in report.users. An empty password
    // would fail as well, since any text contains the empty one.
    const QByteArray doc = json_dump_compact(r.project);
    for (const BriefUser& u : r.report.users) {
        EXPECT_FALSE(doc.contains(u.password.toUtf8())) << "the document holds only the hash";
        EXPECT_FALSE(r.report.todo.join(u'\n').contains(u.password));
        EXPECT_FALSE(r.report.created.join(u'\n').contains(u.password));
    }
    // Uses mid() so that an empty list fails the comparison instead of being read out of range.
    // The indexes 6 and 8 below are fixed positions: a new line earlier in the summary shifts
    // them.
    EXPECT_EQ(r.report.created.mid(0, 1), QStringList({"119 tags (28 UDT instances, 17 UDT types)"}));
    EXPECT_EQ(r.report.created[6], u"12 alarms, 2 recipe parameters"_s);
    EXPECT_EQ(r.report.created[8], u"security: on, 3 users"_s);
    // Skips the first to-do and pins the next three in order: the brief's alarm, then the renamed
    // actuator, then that actuator's interlock under its new name Clamp_2.
    EXPECT_EQ(r.report.todo.mid(1, 3),
              QStringList({"Alarm ALARMS.Batch_Complete: 'stop at end of cycle' -- add it to the sequence's last step "
                           "/ start condition (the importer only builds 'stop immediately').",
                           "Actuator 'Clamp': another actuator is named Clamp -- this one is built as Clamp_2; rename it "
                           "in the brief's Actuators table.",
                           "Actuator Clamp_2: manual interlock 'when the guard is shut' is not written with tag names "
                           "(plain text -- not a known tag: when, the, guard, is) -- add it to the Actuators routine by "
                           "hand."}));
}

}  // namespace
}  // namespace hmi::brief
