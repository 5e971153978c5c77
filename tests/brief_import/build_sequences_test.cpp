// The sequences of a brief build with their tags and step-timeout alarms,
// and the recipe parameter tags.
#include "brief_import/build_sequences.h"

#include "brief_test_util.h"
#include "build_phase_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// Three sequences cover the cases: Fill has a whole timeout and a timed step, Drain a fractional
// timeout, and Idle run only a timed step.
TEST(BriefBuildSequences, TagsCountersAndStepTimeoutAlarms)
{
    const BuildState s = run_phases(uR"(
        "tags": {"case_style": "Title_Snake"},
        "io": {"io_list": [{"kind": "DI", "tag": "Full"}, {"kind": "DI", "tag": "Empty"},
                           {"kind": "DO", "tag": "Inlet"}, {"kind": "DO", "tag": "Drain valve"}]},
        "alarms": {"items": [{"message": "Drain step timeout"}]},
        "sequences": {"items": [
            {"name": "Fill", "start_condition": "Empty OR HMI_CMD.Start",
             "steps": [{"name": "Open", "actions": "Inlet ON", "transition": "Full", "timeout_s": 5, "on_timeout": "step 2"},
                       {"name": "Close", "time_s": 2}]},
            {"name": "Drain", "steps": [{"name": "Open", "actions": "Drain_Valve ON", "transition": "Empty", "timeout_s": 2.5}]},
            {"name": "Idle run", "steps": [{"name": "Wait", "time_s": 1}]}]})"_s, Upto::Sequences);

    // Title_Snake turns "Idle run" into Idle_Run, and the sequence tags follow the order of the
    // brief.
    EXPECT_EQ(s.seq_tags, QStringList({"Fill", "Drain", "Idle_Run"}));
    ASSERT_EQ(s.sequences.size(), 3);
    // Sequence ids count from 1, so index 1 has id 2.
    EXPECT_EQ(s.sequences[1].as_dict().get(u"sequence_id"), Value(2));
    // Two alarms for three sequences: time_s alone, as in Idle run, is a planned duration and
    // needs no timeout alarm.
    ASSERT_EQ(s.seq_timeout_alarms.size(), 2u);
    EXPECT_EQ(s.seq_timeout_alarms[0], std::make_pair(u"Fill"_s, u"Fill_Step_Timeout"_s));
    // The brief's own alarm took Drain_Step_Timeout first.
    EXPECT_EQ(s.seq_timeout_alarms[1], std::make_pair(u"Drain"_s, u"Drain_Step_Timeout_2"_s));
    // The alarm added last is Drain's. The empty field between the two bars is its trigger, which
    // stays blank in the definition at this phase.
    const AlarmDef& last = s.alarm_defs.back();
    EXPECT_EQ(last.member + u'|' + last.message + u'|' + last.trigger + u'|' + last.priority,
              u"Drain_Step_Timeout_2|Drain: a step timed out||Med"_s);
    // One alarm from the brief plus the two step-timeout alarms makes three.
    EXPECT_EQ(s.alarm_defs.size(), 3u) << "none for a sequence without timeouts";

    // Each sequence's tags, its step-timeout alarm right after them.
    const QStringList names = names_of(s.T);
    const qsizetype fill = names.indexOf(u"Fill_Settings_Min.Open"_s);
    // indexOf gives -1 when the tag is missing, and the positions computed from it below would
    // then mean nothing.
    ASSERT_GE(fill, 0);
    // Eighteen names: seven tags for each of the two steps, then Step, Desc and Alarm_ID of the
    // sequence, then its alarm. The tags of one step stay together instead of being sorted by
    // group.
    EXPECT_EQ(names.mid(fill, 18),
              QStringList({"Fill_Settings_Min.Open", "Fill_Settings_Max.Open", "Fill_Report_Values.Open",
                           "Fill_Report_Status.Open", "Fill_Settings_Time.Open", "Fill_Settings_Time_Max.Open",
                           "Fill_STEP.Open", "Fill_Settings_Min.Close", "Fill_Settings_Max.Close",
                           "Fill_Report_Values.Close", "Fill_Report_Status.Close", "Fill_Settings_Time.Close",
                           "Fill_Settings_Time_Max.Close", "Fill_STEP.Close", "Fill.Step", "Fill.Desc",
                           "Fill.Alarm_ID", "ALARMS.Fill_Step_Timeout"}));
    // Fill takes 18 places and Drain, with one step, 7 + 3 = 10, so Drain's alarm stands at offset
    // 28. A new tag per step or per sequence shifts both numbers.
    EXPECT_EQ(names.mid(fill + 28, 1), QStringList({"ALARMS.Drain_Step_Timeout_2"}));
    const Dict alarm = tag_named(s.T, u"ALARMS.Fill_Step_Timeout"_s);
    EXPECT_EQ(alarm.get(u"description"), Value(u"Fill: a step timed out"_s));
    EXPECT_EQ(alarm.get(u"retentive"), Value(true));
    // timeout_s feeds Settings_Time_Max and time_s feeds Settings_Time, each written as text.
    EXPECT_EQ(tag_named(s.T, u"Fill_Settings_Time_Max.Open"_s).get(u"initial_value"), Value(u"5"_s));
    EXPECT_EQ(tag_named(s.T, u"Fill_Settings_Time.Close"_s).get(u"initial_value"), Value(u"2"_s));
    // The 2.5 s timeout does not fit a tag of whole seconds, so the tag starts at 0 and the value
    // is kept in the step itself; the note in report.created checked below tells the user so.
    EXPECT_EQ(tag_named(s.T, u"Drain_Settings_Time_Max.Open"_s).get(u"initial_value"), Value(u"0"_s));
    EXPECT_EQ(tag_named(s.T, u"Fill.Step"_s).get(u"initial_value"), Value(u""_s));
    // Tags go through add, so the groups know their members.
    EXPECT_EQ(s.T.groups.value(u"Fill"_s).size(), 3u);

    // The counters follow what the brief spells out: only Fill has a start condition.
    EXPECT_EQ(s.built.start, 1);
    // Full and Empty are the two transitions; the steps that end by time are not counted.
    EXPECT_EQ(s.built.transitions, 2);
    // Inlet ON and Drain_Valve ON are the two actions; Close and Wait have none.
    EXPECT_EQ(s.built.actions, 2);
    // Steps are numbered in tens, so Drain's first step is step 10. Fill's whole seconds give no
    // such note.
    EXPECT_EQ(s.report.created,
              QStringList({"Drain step 10: fractional delay/timeout kept fixed in the step (the Settings tags hold whole "
                           "seconds)"}));
}

// Each case builds one recipes section and compares the recipe tags, the to-dos and the number of
// parameters.
TEST(BriefBuildSequences, RecipeTags)
{
    struct Case {
        const char* label;
        // The JSON value of "recipes" alone; the loop puts the key in front of it.
        const char* recipes;
        const char* tags;   // name|type|description|initial|retentive, one per line
        // The whole to-do text of the build, so an empty string means that there must be no to-do
        // at all.
        const char* todo;
    };
    // In the defaults case a parameter without a type becomes REAL, one without a description gets
    // its name with the units in brackets, and a missing or empty default becomes 0. Force keeps
    // 12.5 though its type is DINT. The blank name is dropped. A list holding only blank names
    // makes no tags, and no to-do either, unlike a section with no list.
    const Case cases[] = {
        {"defaults", R"({"enabled": true, "params": [{"name": "Speed", "units": "mm/s"},
                                                    {"name": "Force", "data_type": "DINT", "description": "Clamp force", "default": 12.5},
                                                    {"name": "Zero", "default": 0}, {"name": "Blank", "default": ""},
                                                    {"name": "  "}]})",
         "RECIPE.Speed|REAL|Speed (mm/s)|0|true\nRECIPE.Force|DINT|Clamp force|12.5|true\nRECIPE.Zero|REAL|Zero|0|true\n"
         "RECIPE.Blank|REAL|Blank|0|true\nRecipe_ID|STRING|Recipe (product) to load / save||true\n"
         "Recipe_Save_Trigger|BOOL|Recipe save trigger||\nRecipe_Load_Trigger|BOOL|Recipe load trigger||\n"
         "Recipe_Edit_Trigger|BOOL|Recipe edit trigger||",
         ""},
        {"disabled", R"({"enabled": false, "params": [{"name": "Speed"}]})", "", ""},
        {"enabled without parameters", R"({"enabled": true})", "",
         "Recipes are enabled but no recipe parameters are listed -- add them in the brief."},
        {"only blank names", R"({"enabled": true, "params": [{"name": " "}, {}]})", "", ""},
    };
    for (const Case& c : cases) {
        const BuildState s =
            run_phases(uR"("tags": {"case_style": "Title_Snake"}, "recipes": )"_s + QLatin1String(c.recipes), Upto::Sequences);
        QStringList got;
        // The build makes many other tags, so the loop keeps those with a recipe prefix, in table
        // order, which the comparison below then checks too.
        for (const Value& v : s.T.tags) {
            const Dict t = v.as_dict();
            const QString name = t.get(u"name").as_string();
            if (name.startsWith(u"RECIPE."_s) || name.startsWith(u"Recipe_"_s))
                got.append(QStringList{name, t.get(u"data_type").as_string(), t.get(u"description").as_string(),
                                       t.get(u"initial_value").as_string(),
                                       t.get(u"retentive").truthy() ? u"true"_s : QString()}
                               .join(u'|'));
        }
        EXPECT_EQ(got.join(u'\n'), QLatin1String(c.tags)) << c.label;
        EXPECT_EQ(s.report.todo.join(u'\n'), QLatin1String(c.todo)) << c.label;
        // The expected count comes from the expected text: the search is case-sensitive, so it
        // finds the four RECIPE. rows of the first case and passes over Recipe_ID and the
        // triggers.
        EXPECT_EQ(s.recipe_tags.size(), QString::fromLatin1(c.tags).count(u"RECIPE."_s)) << c.label;
    }
}

// Briefs that build with a to-do, or stop naming the rows that clash.
TEST(BriefBuildSequences, NameClashes)
{
    struct Case {
        const char* label;
        // One or more top-level members of the brief, without outer braces; the loop adds the tags
        // section that sets the case style.
        const char* sections;
        const char* outcome;   // the error, or "todo: " and the to-do
    };
    // A clash with a name of the build renames the sequence and leaves a to-do, while two rows of
    // the brief that clash with each other stop the build, since neither has the better claim.
    // Names are compared after the case style is applied, so "Feed rate" and "feed_rate" meet as
    // Feed_Rate. Main becomes Main_2_2 because Main_2 belongs to the second row, which keeps its
    // name.
    const Case cases[] = {
        {"a sequence named like a routine", R"("sequences": {"items": [{"name": "main", "steps": [{"name": "Go"}]}]})",
         "todo: Sequence 1 'main': Main is a routine or tag group of the build -- the sequence is built as Main_2; "
         "rename it in the brief."},
        {"a sequence named like a tag group", R"("sequences": {"items": [{"name": "Status", "steps": [{"name": "Go"}]}]})",
         "todo: Sequence 1 'Status': Status is a routine or tag group of the build -- the sequence is built as "
         "Status_2; rename it in the brief."},
        {"a sequence named like a device, whose tags are its group",
         R"("io": {"devices": [{"name": "Filler", "protocol": "Modbus TCP", "address": "10.0.0.5"}]},
            "sequences": {"items": [{"name": "filler", "steps": [{"name": "Go"}]}]})",
         "todo: Sequence 1 'filler': Filler is a routine or tag group of the build -- the sequence is built as "
         "Filler_2; rename it in the brief."},
        {"a sequence named like a keyword",
         R"("sequences": {"items": [{"name": "case", "steps": [{"name": "Go"}]}]})",
         "todo: Sequence 1 'case': its tags cannot be named Case.*: Case is a reserved word of Structured Text -- the "
         "sequence is built as Case_2; rename it in the brief."},
        {"a device named like a keyword",
         R"("io": {"devices": [{"name": "RIO", "protocol": "Modbus TCP"}, {"name": " Of ", "protocol": "Modbus TCP"}]})",
         "Device row 2 ('Of') would name its tags Of.*: Of is a reserved word of Structured Text -- give it another "
         "name in the brief."},
        {"two sequences of one name",
         R"("sequences": {"items": [{"name": "Fill", "steps": [{"name": "A"}]}, {"name": "fill", "steps": [{"name": "B"}]}]})",
         "duplicate tag Fill.Step -- sequences 1 and 2 are both named Fill; rename one in the brief."},
        {"two sequences of one name in another case",
         R"("sequences": {"items": [{"name": "FILL", "steps": [{"name": "A"}]}, {"name": "Fill", "steps": [{"name": "B"}]}]})",
         "duplicate tag Fill.Step -- sequences 1 and 2 are both named Fill; rename one in the brief."},
        {"a renamed sequence skips the name of another row",
         R"("sequences": {"items": [{"name": "Main", "steps": [{"name": "A"}]}, {"name": "Main_2", "steps": [{"name": "B"}]}]})",
         "todo: Sequence 1 'Main': Main is a routine or tag group of the build -- the sequence is built as Main_2_2; "
         "rename it in the brief."},
        {"two steps of one name",
         R"("sequences": {"items": [{"name": "Fill", "steps": [{"name": "Open"}, {"name": "Wait"}, {"name": "open"}]}]})",
         "duplicate tag Fill_Settings_Min.Open -- sequence Fill: steps 10 and 30 are both named Open; rename one in "
         "the brief."},
        {"two recipe parameters of one member",
         R"("recipes": {"enabled": true, "params": [{"name": "Feed rate"}, {"name": "feed_rate"}]})",
         "duplicate tag RECIPE.Feed_Rate -- the recipe parameters 'Feed rate' and 'feed_rate' give the same name; "
         "rename one in the brief."},
    };
    for (const Case& c : cases) {
        const QString sections = uR"("tags": {"case_style": "Title_Snake"}, )"_s + QLatin1String(c.sections);
        // These live outside the lambda because the build state ends with it; they stay empty when
        // the build stops with an error.
        QStringList todo;
        QStringList seqs;
        // error_of gives the message of the error that stopped the build, or an empty string if it
        // ran through.
        const QString e = error_of([&] {
            const BuildState s = run_phases(sections, Upto::Sequences);
            todo = s.report.todo;
            seqs = s.seq_tags;
        });
        const QString outcome = QLatin1String(c.outcome);
        // The prefix picks the branch: a to-do means the build must finish, anything else is the
        // exact error text.
        if (outcome.startsWith(u"todo: "_s)) {
            EXPECT_EQ(e, QString()) << c.label;
            EXPECT_EQ(todo, QStringList({outcome.mid(6)})) << c.label;
            // value(0) gives an empty string for an empty list, so a build without sequences fails
            // the check instead of reading past the end.
            EXPECT_TRUE(seqs.value(0).endsWith(u"_2"_s)) << c.label;
        } else {
            EXPECT_EQ(e, outcome) << c.label;
        }
    }
    // The check needs no build state, and the lower-case spelling is enough for a match.
    EXPECT_TRUE(is_fixed_build_name(u"shutdown"_s));
    EXPECT_FALSE(is_fixed_build_name(u"Fill"_s));
}

// A sequence's tags are the group of its name and groups after it
// (Vent_STEP, Dose_Settings_Time): one whose groups are named like a group
// or plain tag of the brief's own (in any case, plain or UDT rows) is built
// under another name, and the user's tags keep their types.
TEST(BriefBuildSequences, ASequenceNamedLikeTheBriefsTagGroupIsRenamed)
{
    // Each name meets another kind of clash: Tank and TANK the group of dotted tags, Mixer a row
    // of the UDT table, Pump a plain tag, Vent the group vent_step, and Dose the group
    // Dose_Settings_Time.
    for (const char* seq : {"Tank", "TANK", "Mixer", "Pump", "Vent", "Dose"}) {
        // The run goes on to the UDT phase because the brief's own tags and UDT rows join the tag
        // table there; after the sequence phase alone their types could not be checked. No case
        // style is set, and TANK keeps its capitals.
        const BuildState s = run_phases(QStringLiteral(R"(
            "tags": {"tags": [{"name": "Tank.Level", "data_type": "REAL"}, {"name": "Tank.Step", "data_type": "REAL"},
                              {"name": "Pump", "data_type": "REAL"}, {"name": "vent_step.Other", "data_type": "REAL"},
                              {"name": "Dose_Settings_Time.Other", "data_type": "REAL"}],
                     "udts": [{"udt_name": "Mixer", "element": "Speed", "data_type": "REAL"}]},
            "sequences": {"items": [{"name": "%1", "steps": [{"name": "Go"}]}]})")
                                            .arg(QLatin1String(seq)),
                                        Upto::Udts);
        const QString wanted = QLatin1String(seq);
        // The rename keeps the spelling of the sequence and not that of the tag group it met: TANK
        // becomes TANK_2.
        EXPECT_EQ(s.seq_tags, QStringList{wanted + u"_2"_s}) << seq;
        EXPECT_EQ(s.report.todo, QStringList{u"Sequence 1 '"_s + wanted + u"': "_s + wanted
                                             + u" is a routine or tag group of the build -- the sequence is built as "_s
                                             + wanted + u"_2; rename it in the brief."_s})
            << seq;
        // Tank.Step is the critical one, as a sequence called Tank would make a tag of that very
        // name. A name already taken keeps its first definition, so without the rename the user's
        // REAL would be lost.
        EXPECT_EQ(tag_named(s.T, u"Tank.Step"_s).get(u"data_type"), Value(u"REAL"_s)) << seq;
        for (const QString& user : {u"Mixer.Speed"_s, u"Pump"_s, u"vent_step.Other"_s, u"Dose_Settings_Time.Other"_s})
            EXPECT_EQ(tag_named(s.T, user).get(u"data_type"), Value(u"REAL"_s)) << seq << " " << user.toStdString();
    }
}

}  // namespace
}  // namespace hmi::brief
