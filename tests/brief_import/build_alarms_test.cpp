// The build's alarms: the brief's alarm list, the actuators and their
// movement timeouts, the communication-failure alarms and the alarm tags.
#include "brief_import/build_alarms.h"

#include "brief_test_util.h"
#include "build_phase_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// Keeps the report's order. The actuator test passes "Actuator", which matches both the "Actuator
// Gate: ..." and the "Actuator 'Clamp': ..." wording, so to-dos on other subjects do not disturb
// its comparison.
QStringList todos_starting(const BuildState& s, const QString& prefix)
{
    QStringList out;
    for (const QString& t : s.report.todo)
        if (t.startsWith(prefix))
            out.append(t);
    return out;
}

// Writes the alarms in build order, so comparing the text also pins the order. An empty trigger
// leaves two bars side by side, as in "Low_Air|Low air||Med", and the fifth field appears only
// when the member is in no_stop. No alarms give an empty text.
QString defs_text(const BuildState& s)
{
    QStringList out;
    for (const AlarmDef& d : s.alarm_defs)
        out.append(d.member + u'|' + d.message + u'|' + d.trigger + u'|' + d.priority
                   + (s.no_stop.contains(d.member) ? u"|no_stop"_s : QString()));
    return out.join(u'\n');
}

struct AlarmCase {
    const char* label;
    // Pasted into the brief as raw JSON, so it has to be a complete array, brackets included.
    const char* items;       // the alarms section's items
    const char* defs;        // member|message|trigger|priority[|no_stop], one per line
    // Size of the build's whole to-do list, so an unexpected to-do on another subject fails the
    // case too.
    int todos;
};

TEST(BriefBuildAlarms, MembersMessagesAndReactions)
{
    // A row without a message takes its trimmed trigger as message and as source of the member. A
    // taken name gets _2 added to the name tried last, so the third alarm becomes Low_Air_2_2, not
    // Low_Air_3. Members end at 32 characters: "Hydraulic_Oil_Temperature_Is_Far" has exactly 32,
    // while the second one would be cut just after "Is_Ab_" and drops that underscore, leaving 31.
    // The message stays uncut. A row without a reaction, like "Guard", stops the cycle and so
    // stays out of no_stop.
    const AlarmCase cases[] = {
        {"only a trigger", R"([{"trigger": " INPUTS.Air_Low "}])",
         "INPUTS_Air_Low|INPUTS.Air_Low|INPUTS.Air_Low|Med", 0},
        {"repeated names", R"([{"message": "Low air"}, {"message": "Low air"}, {"message": "low_air"}])",
         "Low_Air|Low air||Med\nLow_Air_2|Low air||Med\nLow_Air_2_2|low_air||Med", 0},
        {"cut to 32", R"([{"message": "Hydraulic oil temperature is far too high"},
                         {"message": "Hydraulic oil temperature is ab xyz"}])",
         "Hydraulic_Oil_Temperature_Is_Far|Hydraulic oil temperature is far too high||Med\n"
         "Hydraulic_Oil_Temperature_Is_Ab|Hydraulic oil temperature is ab xyz||Med", 0},
        {"priority as written", R"([{"message": "Door open", "priority": "Critical"}])", "Door_Open|Door open||Critical", 0},
        {"blank rows skipped", R"([{"message": "  ", "trigger": ""}, {}])", "", 0},
        {"warning", R"([{"message": "Oil low", "reaction": "Warning only"}])", "Oil_Low|Oil low||Med|no_stop", 0},
        {"end of cycle", R"([{"message": "Batch done", "reaction": "Stop at END OF CYCLE"}])",
         "Batch_Done|Batch done||Med|no_stop", 1},
        {"stops the cycle", R"([{"message": "E-stop", "reaction": "Stop immediately"}, {"message": "Guard"}])",
         "E_stop|E-stop||Med\nGuard|Guard||Med", 0},
    };
    for (const AlarmCase& c : cases) {
        const BuildState s =
            run_phases(cell_brief(QStringLiteral(R"("alarms": {"items": %1})").arg(QLatin1String(c.items)).toUtf8()),
                       Upto::Alarms);
        EXPECT_EQ(defs_text(s), QLatin1String(c.defs)) << c.label;
        EXPECT_EQ(s.report.todo.size(), c.todos) << c.label;
        // Ties each definition to its tag: the member is the tag's name under ALARMS., and the
        // full message is its description even where the member was shortened or numbered.
        for (const AlarmDef& d : s.alarm_defs) {
            const Dict tag = tag_named(s.T, u"ALARMS."_s + d.member);
            EXPECT_EQ(tag.get(u"description"), Value(d.message)) << c.label;
            EXPECT_EQ(tag.get(u"retentive"), Value(true)) << c.label;
        }
    }
    // The table checks just the number of to-dos; this run pins the wording. The reaction is "end
    // of cycle" here and "Stop at END OF CYCLE" in the table, and both are recognised, so neither
    // the case nor the words in front matter. The to-do quotes its own fixed phrase, not the
    // brief's text.
    const BuildState s = run_phases(cell_brief(R"("alarms": {"items": [{"message": "Batch done", "reaction": "end of cycle"}]})"),
                                    Upto::Alarms);
    EXPECT_EQ(s.report.todo, QStringList({"Alarm ALARMS.Batch_Done: 'stop at end of cycle' -- add it to the sequence's "
                                          "last step / start condition (the importer only builds 'stop immediately')."}));
}

TEST(BriefBuildAlarms, TagsAndCommunicationAlarmsInOrder)
{
    const BuildState none = run_phases(cell_brief(), Upto::Alarms);
    EXPECT_TRUE(none.alarm_defs.empty());
    EXPECT_TRUE(names_of(none.T, u"ALARMS."_s).isEmpty());
    const QStringList all = names_of(none.T);
    // With no later phase run, these two are the last tags of the list. They are built even when
    // the brief has no alarms.
    EXPECT_EQ(all.mid(all.size() - 2), QStringList({"Active_Alarm_ID", "HMI.Screen_No"}));
    EXPECT_EQ(tag_named(none.T, u"Active_Alarm_ID"_s).get(u"data_type"), Value(u"DINT"_s));
    // Asks for the key to be absent, which is stricter than a value of false. The alarm tags do
    // carry it.
    EXPECT_FALSE(tag_named(none.T, u"Active_Alarm_ID"_s).contains(u"retentive"));
    // Initial values are held as text, so this is "1" and not the number 1.
    EXPECT_EQ(tag_named(none.T, u"HMI.Screen_No"_s).get(u"initial_value"), Value(u"1"_s));

    // Brief alarms, then actuator timeouts, then one alarm per device.
    const BuildState s = run_phases(cell_brief(R"(
        "io": {"devices": [{"name": "Line PLC", "protocol": "Modbus TCP", "address": "127.0.0.1"}],
               "io_list": [{"kind": "DI", "device": "Line PLC", "tag": "Up"},
                           {"kind": "DO", "device": "Line PLC", "tag": "Lift"}]},
        "alarms": {"items": [{"message": "Guard open"}]},
        "actuators": {"items": [{"name": "Lift", "out_a": "Lift", "fb_a": "Up", "timeout_s": 2}]})"),
                                    Upto::Alarms);
    // Lift gets a timeout because its A side has an output, a feedback and a time. The device has
    // two points in the I/O list and still gets one alarm. Its priority is High, while the other
    // two fall back to Med.
    EXPECT_EQ(defs_text(s), QStringLiteral("Guard_Open|Guard open||Med\nLift_On_Timeout|Lift: on not reached in 2 s||Med\n"
                                           "Line_PLC_Comm_Fail|Line PLC: no communication||High"));
    EXPECT_EQ(names_of(s.T, u"ALARMS."_s),
              QStringList({"ALARMS.Guard_Open", "ALARMS.Lift_On_Timeout", "ALARMS.Line_PLC_Comm_Fail"}));
    // The communication alarm is in alarm_defs, but its member is not entered in used, unlike the
    // members of the actuator timeouts. Its name is therefore not numbered when it is taken, and a
    // clash ends the build, as the next test shows.
    EXPECT_FALSE(s.used.contains(u"Line_PLC_Comm_Fail"_s));
}

TEST(BriefBuildAlarms, ACommunicationAlarmTakenByABriefAlarmNamesBoth)
{
    // The message "Line PLC comm fail" becomes the member Line_PLC_Comm_Fail, exactly the name the
    // device's alarm needs. Two brief alarms of one name would be numbered; here the build ends
    // with an error that names both sources.
    const QString e = error_of([] {
        run_phases(cell_brief(R"(
            "io": {"devices": [{"name": "Line PLC", "protocol": "Modbus TCP", "address": "127.0.0.1"}],
                   "io_list": [{"kind": "DI", "device": "Line PLC", "tag": "Up"}]},
            "alarms": {"items": [{"message": "Line PLC comm fail"}]})"),
                   Upto::Alarms);
    });
    EXPECT_EQ(e, QStringLiteral("duplicate tag ALARMS.Line_PLC_Comm_Fail -- the alarm 'Line PLC comm fail' and the "
                                "communication alarm of the device 'Line PLC' share it; rename one in the brief."));
}

// Inputs Is_Out, Is_Home and Pressure (analog), outputs Go_Out, Go_Home and
// Speed_Ref (analog).
constexpr const char* ACT_IO = R"("tags": {"case_style": "Title_Snake"},
    "io": {"io_list": [{"kind": "DI", "tag": "Is out"}, {"kind": "DI", "tag": "Is home"},
                       {"kind": "DO", "tag": "Go out"}, {"kind": "DO", "tag": "Go home"},
                       {"kind": "AI", "tag": "Pressure"}, {"kind": "AO", "tag": "Speed ref"}]})";

struct ActCase {
    const char* label;
    const char* items;
    // Goes in directly after "items": [], so a text that is not empty must begin with a comma.
    const char* alarms;      // extra keys of the alarms section
    const char* acts;        // name labels out_a fb_a out_b fb_b [interlock], one record per line
    const char* timeouts;    // side member condition ms, one per line
    const char* messages;    // the timeout alarms' messages, one per line
    const char* todos;       // the actuator to-dos, one per line
};

// The three commas are written even when sides are empty, so ",,," means that no cell was accepted
// and ",INPUTS.Is_Out,," that just feedback A was.
QString acts_text(const BuildState& s)
{
    QStringList out;
    for (const ActuatorRec& a : s.acts) {
        QString line = a.name + u' ' + a.label_a + u'/' + a.label_b + u' ' + a.out_a + u',' + a.fb_a + u',' + a.out_b
                       + u',' + a.fb_b;
        // The interlock is set only when its text could be resolved to tags. One in plain words
        // leaves the record without brackets and shows up as a to-do instead.
        if (a.interlock)
            line += u" ["_s + a.interlock->resolved + u']';
        out.append(line);
    }
    return out.join(u'\n');
}

QString timeouts_text(const BuildState& s)
{
    QStringList out;
    for (const ActuatorRec& a : s.acts)
        for (const ActuatorTimeout& t : a.timeouts)
            out.append(t.side + u' ' + t.member + u' ' + t.condition + u' ' + QString::number(t.ms));
    return out.join(u'\n');
}

// Lists every alarm of the build, not just timeouts. That works here because the cases have no
// brief alarms and no devices.
QString messages_text(const BuildState& s)
{
    QStringList out;
    for (const AlarmDef& d : s.alarm_defs)
        out.append(d.message);
    return out.join(u'\n');
}

// A timeout needs a feedback and something that drives the side; its condition is "driven AND NOT
// feedback". Without output B, side B is driven by NOT output A. The reverse does not hold: with
// just output B, side A gets no timeout although feedback A is given. A type containing "cylinder"
// gives Extend/Retract, the other cases On/Off. A rejected cell is left empty and named in a
// to-do, and its side then has no timeout.
TEST(BriefBuildActuators, RecordsTimeoutsAndTodos)
{
    // Times may be numbers or numeric text: "1.5" gives 1500 ms and 0.15 gives 150 ms, but 1.001
    // ends as 1000 ms and its message says 1 s. Empty text or 0 means no timeout. For a repeated
    // actuator name the record and message use Clamp_2, while the member is built from the brief's
    // name and numbered at its end: Clamp_Extend_Timeout_2. Names that differ only in case count
    // as the same.
    const ActCase cases[] = {
        {"nameless rows", R"([{"name": "  ", "out_a": "Go_Out", "timeout_s": 2}, {"out_a": "Go_Out"}])", "", "", "", "", ""},
        {"cylinder, both sides, 2 s",
         R"([{"name": "Pusher", "type": "Double-acting Cylinder", "out_a": "Go_Out", "fb_a": "Is_Out",
              "out_b": "Go_Home", "fb_b": "Is_Home", "timeout_s": 2}])",
         "", "Pusher Extend/Retract OUTPUTS.Go_Out,INPUTS.Is_Out,OUTPUTS.Go_Home,INPUTS.Is_Home",
         "A Pusher_Extend_Timeout OUTPUTS.Go_Out AND NOT INPUTS.Is_Out 2000\n"
         "B Pusher_Retract_Timeout OUTPUTS.Go_Home AND NOT INPUTS.Is_Home 2000",
         "Pusher: extend not reached in 2 s\nPusher: retract not reached in 2 s", ""},
        {"only an A output: B by switching A off",
         R"([{"name": "Gate", "type": "valve", "out_a": "Go_Out", "fb_a": "Is_Out", "fb_b": "Is_Home", "timeout_s": "1.5"}])",
         "", "Gate On/Off OUTPUTS.Go_Out,INPUTS.Is_Out,,INPUTS.Is_Home",
         "A Gate_On_Timeout OUTPUTS.Go_Out AND NOT INPUTS.Is_Out 1500\n"
         "B Gate_Off_Timeout NOT OUTPUTS.Go_Out AND NOT INPUTS.Is_Home 1500",
         "Gate: on not reached in 1.5 s\nGate: off not reached in 1.5 s", ""},
        {"only a B output", R"([{"name": "Gate", "out_b": "Go_Home", "fb_a": "Is_Out", "fb_b": "Is_Home", "timeout_s": 0.15}])",
         "", "Gate On/Off ,INPUTS.Is_Out,OUTPUTS.Go_Home,INPUTS.Is_Home",
         "B Gate_Off_Timeout OUTPUTS.Go_Home AND NOT INPUTS.Is_Home 150", "Gate: off not reached in 0.15 s", ""},
        {"no feedback, no timeout; 1.001 s is 1000 ms",
         R"([{"name": "Gate", "out_a": "Go_Out", "out_b": "Go_Home", "fb_b": "Is_Home", "timeout_s": 1.001}])", "",
         "Gate On/Off OUTPUTS.Go_Out,,OUTPUTS.Go_Home,INPUTS.Is_Home",
         "B Gate_Off_Timeout OUTPUTS.Go_Home AND NOT INPUTS.Is_Home 1000", "Gate: off not reached in 1 s", ""},
        {"timeouts switched off", R"([{"name": "Gate", "out_a": "Go_Out", "fb_a": "Is_Out", "timeout_s": 2}])",
         R"(, "auto_timeouts": false)", "Gate On/Off OUTPUTS.Go_Out,INPUTS.Is_Out,,", "", "", ""},
        {"no timeout given", R"([{"name": "Gate", "out_a": "Go_Out", "fb_a": "Is_Out", "timeout_s": ""},
                                 {"name": "Flap", "out_a": "Go_Home", "fb_a": "Is_Home", "timeout_s": 0}])",
         "", "Gate On/Off OUTPUTS.Go_Out,INPUTS.Is_Out,,\nFlap On/Off OUTPUTS.Go_Home,INPUTS.Is_Home,,", "", "", ""},
        {"wrong direction and unknown cells",
         R"([{"name": "Gate", "out_a": "Is_Out", "fb_a": "Go_Out", "out_b": "Nothing_Here"}])", "", "Gate On/Off ,,,",
         "", "",
         "Actuator Gate: INPUTS.Is_Out is an input; expected an output -- fix the Output A cell in the brief's Actuators table.\n"
         "Actuator Gate: OUTPUTS.Go_Out is an output; expected an input -- fix the Feedback A cell in the brief's Actuators table.\n"
         "Actuator Gate: Nothing_Here is not in the I/O list -- fix the Output B cell in the brief's Actuators table."},
        {"analog points are no actuator sides", R"([{"name": "Gate", "out_a": "Speed_Ref", "fb_a": "Pressure", "timeout_s": 1}])",
         "", "Gate On/Off ,,,", "", "",
         "Actuator Gate: OUTPUTS_ANALOG.Speed_Ref is an analog output; expected a digital output -- fix the Output A "
         "cell in the brief's Actuators table.\n"
         "Actuator Gate: INPUTS_ANALOG.Pressure is an analog input; expected a digital input -- fix the Feedback A cell "
         "in the brief's Actuators table."},
        {"interlocks", R"([{"name": "Gate", "manual_interlock": "Is_Home AND NOT Is_Out"},
                           {"name": "Flap", "manual_interlock": "when the door is shut"}])",
         "", "Gate On/Off ,,, [INPUTS.Is_Home AND NOT INPUTS.Is_Out]\nFlap On/Off ,,,", "", "",
         "Actuator Flap: manual interlock 'when the door is shut' is not written with tag names (plain text -- not a "
         "known tag: when, the, door, is) -- add it to the Actuators routine by hand."},
        {"two actuators of one name",
         R"([{"name": "Clamp", "type": "cylinder", "out_a": "Go_Out", "fb_a": "Is_Out", "timeout_s": 1},
             {"name": "Clamp", "type": "cylinder", "out_a": "Go_Home", "fb_a": "Is_Home", "timeout_s": 1}])",
         "", "Clamp Extend/Retract OUTPUTS.Go_Out,INPUTS.Is_Out,,\nClamp_2 Extend/Retract OUTPUTS.Go_Home,INPUTS.Is_Home,,",
         "A Clamp_Extend_Timeout OUTPUTS.Go_Out AND NOT INPUTS.Is_Out 1000\n"
         "A Clamp_Extend_Timeout_2 OUTPUTS.Go_Home AND NOT INPUTS.Is_Home 1000",
         "Clamp: extend not reached in 1 s\nClamp_2: extend not reached in 1 s",
         "Actuator 'Clamp': another actuator is named Clamp -- this one is built as Clamp_2; rename it in the brief's "
         "Actuators table."},
        {"two actuators of one name in another case",
         R"([{"name": "Clamp", "out_a": "Go_Out"}, {"name": "clamp", "out_a": "Go_Home"}])", "",
         "Clamp On/Off OUTPUTS.Go_Out,,,\nclamp_2 On/Off OUTPUTS.Go_Home,,,", "", "",
         "Actuator 'clamp': another actuator is named Clamp -- this one is built as clamp_2; rename it in the brief's "
         "Actuators table."},
    };
    for (const ActCase& c : cases) {
        // The two-argument arg() fills both places in one pass, so a percent sign inside items
        // could not be taken for a place marker. ACT_IO is joined on outside that call.
        const QString sections = QLatin1String(ACT_IO) + QStringLiteral(R"(, "actuators": {"items": %1}, "alarms": {"items": [] %2})")
                                                              .arg(QLatin1String(c.items), QLatin1String(c.alarms));
        // The pointer from constData() belongs to a temporary that lives until the end of this
        // statement, so it must not be kept for later use.
        const BuildState s = run_phases(cell_brief(sections.toUtf8().constData()), Upto::Alarms);
        EXPECT_EQ(acts_text(s), QLatin1String(c.acts)) << c.label;
        EXPECT_EQ(timeouts_text(s), QLatin1String(c.timeouts)) << c.label;
        EXPECT_EQ(messages_text(s), QLatin1String(c.messages)) << c.label;
        EXPECT_EQ(todos_starting(s, u"Actuator"_s).join(u'\n'), QLatin1String(c.todos)) << c.label;
        // All alarms of these cases are timeouts, so equal sizes show that each one reserved a
        // member of its own. A communication alarm would break the equality.
        EXPECT_EQ(s.used.size(), qsizetype(s.alarm_defs.size())) << c.label << ": timeouts take their members";
    }
}

// The actuator has no outputs and no feedback, so no timeout could be built from the value. It is
// read and rejected all the same.
TEST(BriefBuildActuators, ATimeoutThatIsNoNumberEndsTheBuild)
{
    // These are JSON fragments: two strings with their quotes and one array. Text as such is
    // allowed, as "1.5" above shows; what fails is text that is no finite number.
    for (const char* t : {R"("2 s")", R"("inf")", "[2]"}) {
        const QString sections =
            QStringLiteral(R"("actuators": {"items": [{"name": "Gate", "timeout_s": %1}]})").arg(QLatin1String(t));
        // Compares just the start of the message, which names the actuator and the cell; the three
        // bad values share that part.
        EXPECT_EQ(error_of([&] { run_phases(cell_brief(sections.toUtf8().constData()), Upto::Alarms); })
                      .startsWith(u"Actuator Gate: timeout_s "_s),
                  true)
            << t;
    }
}

}  // namespace
}  // namespace hmi::brief
