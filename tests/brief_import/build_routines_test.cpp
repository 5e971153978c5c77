// The routine collector, decl, and every routine a build writes: goldens of
// the sample briefs, the collector's layouts, the scan order and control
// notes of small briefs, the Output_Program ladder read back.
#include "brief_import/build_logic.h"
#include "brief_import/build_routines.h"

#include "brief_import/brief_load.h"
#include "logic/codegen/st_names.h"
#include "logic/ladder/auto_output.h"

#include "build_phase_fixture.h"
#include "routine_golden.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::run_phases;
using test::Upto;

// The name is a folder under the test data's brief directory. The golden test below reads
// logic.golden from that same folder, so a further sample needs both its brief and its golden text
// there.
BuildResult build_sample(const char* name)
{
    return build_project(load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/") + QString::fromUtf8(name)),
                         u"/briefs/x"_s);
}

// Returns the first routine with this name. Without a match the result is an empty Dict, not a
// failure, so a check that some key is absent would also pass for a routine that was not built.
// The scan order test compares the whole list of names first, which rules that out.
Dict routine_named(const List& routines, const QString& name)
{
    for (const Value& r : routines)
        if (r.as_dict().get(u"name") == Value(name))
            return r.as_dict();
    return Dict();
}

// Logic and ladder routines are rendered together, so one golden text per sample covers both lists
// and a change in either shows up as a difference.
TEST(BriefRoutineGoldens, TheSampleBriefsLogicIsTheGoldenText)
{
    for (const char* name : {"machine", "devices"}) {
        const BuildResult r = build_sample(name);
        test::expect_golden(test::logic_text(r.project.get(u"logic_routines").as_list(),
                                             r.project.get(u"ladder_routines").as_list()),
                            QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/") + QString::fromUtf8(name)
                                + u"/logic.golden"_s);
    }
}

// A tag list with the groups INPUTS, STATUS and MAN_CMD, the tag
// HMI.Screen_No and the plain tag Conveyor_Run.
struct CollectorFixture {
    // Tags added without a type are BOOL, as the decl test checks on Conveyor_Run. MAN_CMD has the
    // type OUTPUTS_UDT, so a collector that formed the type as group name plus _UDT would fail
    // these tests; it has to look the type up in udt_of. Conveyor_Run has no dot, belongs to no
    // group and therefore has no entry there.
    CollectorFixture()
    {
        T.add(u"INPUTS.Start"_s);
        T.add(u"INPUTS.Stop"_s);
        T.add(u"STATUS.Ready"_s);
        T.add(u"MAN_CMD.Pump"_s);
        T.add(u"HMI.Screen_No"_s, u"DINT"_s);
        T.add(u"Conveyor_Run"_s);
        udt_of.set(u"INPUTS"_s, u"INPUTS_UDT"_s);
        udt_of.set(u"STATUS"_s, u"STATUS_UDT"_s);
        udt_of.set(u"MAN_CMD"_s, u"OUTPUTS_UDT"_s);
        udt_of.set(u"HMI"_s, u"HMI_UDT"_s);
    }
    TagList T;
    Dict udt_of;
    // The collector built on this fixture appends here, and the tests read its results from this
    // list, so the fixture has to outlive the collector.
    List items;
};

TEST(BriefRoutineCollector, DeclarationLayouts)
{
    struct Case {
        const char* what;
        RoutineDecls decls;
        QString source;
    };
    const QString body = u"X := 1;\n"_s;
    // The braces of a declaration hold, in order: input groups, output groups, in-out groups,
    // scalars and locals. A scalar gives its variable, its block, its type and the tag it stands
    // for. The fourth case is used again after the loop as cases[3], so a case inserted before it
    // would shift the binding check to other declarations.
    const std::vector<Case> cases{
        {"nothing declared: the body alone", {}, body},
        {"only locals", {{}, {}, {}, {}, {{u"T1"_s, u"TON"_s}}}, u"VAR\n    T1 : TON;\nEND_VAR\n\nX := 1;\n"_s},
        {"one block", {{u"INPUTS"_s}, {}, {}, {}, {}},
         u"VAR_INPUT\n    INPUTS : INPUTS_UDT;\nEND_VAR\n\nX := 1;\n"_s},
        {"all four blocks, scalars after the block's groups",
         {{u"INPUTS"_s},
          {u"MAN_CMD"_s},
          {u"STATUS"_s, u"MAN_CMD"_s},
          {{u"Screen_No"_s, u"VAR_IN_OUT"_s, u"DINT"_s, u"HMI.Screen_No"_s},
           {u"Run"_s, u"VAR_INPUT"_s, u"BOOL"_s, u"Conveyor_Run"_s}},
          {{u"Md_Auto"_s, u"R_TRIG"_s}}},
         u"VAR_INPUT\n    INPUTS : INPUTS_UDT;\n    Run : BOOL;\nEND_VAR\n"
         u"VAR_OUTPUT\n    MAN_CMD : OUTPUTS_UDT;\nEND_VAR\n"
         u"VAR_IN_OUT\n    STATUS : STATUS_UDT;\n    MAN_CMD : OUTPUTS_UDT;\n    Screen_No : DINT;\nEND_VAR\n"
         u"VAR\n    Md_Auto : R_TRIG;\nEND_VAR\n\nX := 1;\n"_s},
        {"groups the tag list lacks are left out, a block with nothing is not written",
         {{u"ALARMS"_s, u"SEQ_OUT"_s}, {}, {u"ALARMS"_s, u"STATUS"_s, u"STATUS"_s}, {}, {}},
         u"VAR_IN_OUT\n    STATUS : STATUS_UDT;\n    STATUS : STATUS_UDT;\nEND_VAR\n\nX := 1;\n"_s},
    };
    // Each case gets its own fixture and collector. The routine is then at items[0], and no
    // declaration of an earlier case can influence the kind of a later one.
    for (const Case& c : cases) {
        CollectorFixture f;
        Routines rt(f.T, f.udt_of, f.items);
        rt.add(u"R"_s, body, c.decls);
        EXPECT_EQ(f.items[0].as_dict().get(u"source").to_text(), c.source) << c.what;
    }

    // Bindings: every member of each declared group under its own path, the
    // scalars under their variable; locals bind nothing.
    CollectorFixture f;
    // MAN_CMD is declared both as output and as in-out in this case, yet its member is bound once.
    // The keys follow the groups first (INPUTS, MAN_CMD from the outputs, then STATUS) and the
    // scalars last, in the order they were listed, although Run is printed in the first block.
    Routines rt(f.T, f.udt_of, f.items);
    rt.add(u"R"_s, body, cases[3].decls);
    const Dict b = f.items[0].as_dict().get(u"var_bindings").as_dict();
    EXPECT_EQ(b.keys(), (QStringList{u"INPUTS.Start"_s, u"INPUTS.Stop"_s, u"MAN_CMD.Pump"_s, u"STATUS.Ready"_s,
                                     u"Screen_No"_s, u"Run"_s}));
    // Inside the routine the variable is Screen_No, while the tag behind it is HMI.Screen_No. Only
    // the binding connects the two; for group members key and value are the same path.
    EXPECT_EQ(b.get(u"Screen_No"), Value(u"HMI.Screen_No"_s));
    EXPECT_EQ(b.get(u"INPUTS.Stop"), Value(u"INPUTS.Stop"_s));
}

// Ids are the position in the list counted from 1, whichever of the two add methods is used, and
// the method returns the id it gave.
TEST(BriefRoutineCollector, IdsRolesAndFaults)
{
    CollectorFixture f;
    Routines rt(f.T, f.udt_of, f.items);
    EXPECT_EQ(rt.add(u"A"_s, u""_s), 1);
    // The id 0 passed here is replaced by add_raw. The Dict is stored as the same object and not
    // as a copy, so the new id 2 is visible through raw as well.
    Dict raw = routine(0, u"B"_s, u"src"_s, Dict());
    EXPECT_EQ(rt.add_raw(raw), 2);
    EXPECT_TRUE(f.items[1].as_dict().same_object(raw));
    EXPECT_EQ(raw.get(u"routine_id"), Value(2));
    // The role and the extra entries come after the six fixed keys, in that order. The first
    // routine, added without them, has no system_role key at all, not an empty one.
    EXPECT_EQ(rt.add(u"C"_s, u""_s, {}, false, u"shutdown"_s, Dict{{u"extra"_s, 1}}), 3);
    EXPECT_EQ(f.items[0].as_dict().keys(),
              (QStringList{u"routine_id"_s, u"name"_s, u"is_main"_s, u"enabled"_s, u"source"_s, u"var_bindings"_s}));
    EXPECT_EQ(f.items[2].as_dict().keys(), (QStringList{u"routine_id"_s, u"name"_s, u"is_main"_s, u"enabled"_s,
                                                        u"source"_s, u"var_bindings"_s, u"system_role"_s, u"extra"_s}));

    // A group without a UDT type or a scalar of no block is the build's own
    // fault, not the brief's.
    f.udt_of.remove(u"STATUS");
    EXPECT_THROW(rt.add(u"D"_s, u""_s, {{}, {}, {u"STATUS"_s}, {}, {}}), std::logic_error);
    EXPECT_THROW(rt.add(u"D"_s, u""_s, {{}, {}, {}, {{u"x"_s, u"VAR"_s, u"BOOL"_s, u"x"_s}}, {}}), std::logic_error);
    // Both refused calls left the list as it was: the throw comes before anything is appended, so
    // no id is used up by a failed add.
    EXPECT_EQ(f.items.size(), 3);
}

// One variable per name across routines, kind from the first declaration:
// a group some routine writes is in-out wherever it is declared.
TEST(BriefRoutineCollector, AWrittenGroupIsInOutWhereverItIsDeclared)
{
    CollectorFixture f;
    Routines rt(f.T, f.udt_of, f.items);
    // This has to come before add, because add writes the declaration blocks into the source at
    // once. INPUTS is not written by a routine and stays VAR_INPUT. STATUS moves from the inputs
    // to VAR_IN_OUT, where its second mention adds no line, and MAN_CMD moves there from the
    // outputs, which leaves VAR_OUTPUT empty and so unwritten.
    rt.set_written_groups({u"STATUS"_s, u"MAN_CMD"_s});
    rt.add(u"R"_s, u""_s, {{u"INPUTS"_s, u"STATUS"_s}, {u"MAN_CMD"_s}, {u"STATUS"_s}, {}, {}});
    EXPECT_EQ(f.items[0].as_dict().get(u"source").to_text(),
              u"VAR_INPUT\n    INPUTS : INPUTS_UDT;\nEND_VAR\n"
              u"VAR_IN_OUT\n    STATUS : STATUS_UDT;\n    MAN_CMD : OUTPUTS_UDT;\nEND_VAR\n\n"_s);
}

// A dotted reference declares its group, once, as an input unless the caller already lists it as
// in-out. An undotted one declares a scalar if the tag list has that tag. References to neither a
// known group nor a known tag are dropped without an error.
TEST(BriefRoutineDecl, WhatAReferenceListDeclares)
{
    CollectorFixture f;
    // A tag with two dots: the group is the text before the first one, so A.B.C has to declare A
    // and not A.B.
    f.T.add(u"A.B.C"_s);
    struct Case {
        QStringList refs;
        QStringList inouts;
        QStringList inputs;
        QStringList scalars;
    };
    // The columns are references, in-outs passed in, expected inputs and expected scalars.
    // STATUS.Any_Alarm is not a tag of the fixture, but knowing the group STATUS is enough. In the
    // last case ALARMS is passed through although the tag list lacks it; leaving it out is the
    // work of add, as the layouts above show.
    const std::vector<Case> cases{
        {{u"STATUS.Ready"_s, u"STATUS.Any_Alarm"_s}, {u"STATUS"_s}, {}, {}},
        {{u"STATUS.Ready"_s, u"STATUS.Any_Alarm"_s}, {}, {u"STATUS"_s}, {}},
        {{u"INPUTS.Start"_s, u"Conveyor_Run"_s, u"INPUTS.Stop"_s, u"Conveyor_Run"_s}, {}, {u"INPUTS"_s},
         {u"Conveyor_Run"_s}},
        {{u"RIO_1.Connected"_s, u"TRUE"_s, u"Md_Auto"_s, u".Ready"_s}, {}, {}, {}},
        {{u"A.B.C"_s}, {}, {u"A"_s}, {}},
        {{}, {u"ALARMS"_s, u"STATUS"_s}, {}, {}},
    };
    for (const Case& c : cases) {
        const RoutineDecls d = decl(f.T, c.refs, c.inouts);
        EXPECT_EQ(d.inputs, c.inputs) << c.refs.join(u", "_s).toStdString();
        EXPECT_EQ(d.inouts, c.inouts);
        QStringList scalars;
        // A scalar comes back as VAR_INPUT with the type of its tag and bound to the tag of the
        // same name, so variable and tag are equal here, unlike Screen_No in the layouts.
        for (const ScalarDecl& sc : d.scalars) {
            scalars << sc.var;
            EXPECT_EQ(sc.block, u"VAR_INPUT"_s);
            EXPECT_EQ(sc.type, u"BOOL"_s);
            EXPECT_EQ(sc.tag, sc.var);
        }
        EXPECT_EQ(scalars, c.scalars);
    }
}

QStringList names(const List& routines)
{
    QStringList out;
    for (const Value& r : routines)
        out << r.as_dict().get(u"name").to_text();
    return out;
}

TEST(BriefRoutineBuild, ScanOrderAndWhatEachBriefMakes)
{
    // Outputs without a device: no IO_Mapping, SHUTDOWN without its CALL.
    {
        // The brief has two outputs and one analog input but no sequences, actuators or devices,
        // so the list shows the routines that do not depend on those. The tag names also change on
        // the way: "Valve 1" in the brief is Valve_1 in the code.
        const BuildResult r = build_project(
            test::cell_brief(R"("io": {"io_list": [{"kind": "DO", "tag": "Valve 1"}, {"kind": "DO", "tag": "Pump"},
                                                     {"kind": "AI", "tag": "Level"}]})"),
            u""_s);
        const List rs = r.project.get(u"logic_routines").as_list();
        EXPECT_EQ(names(rs), (QStringList{u"Analog_Scaling"_s, u"Modes"_s, u"Permissives"_s, u"Alarms"_s,
                                          u"Output_Program"_s, u"Main"_s, u"STARTUP"_s, u"SHUTDOWN"_s}));
        // The text after the first blank line is compared, which cuts off the declaration blocks.
        // This works because the routine declares something; without declarations the first
        // paragraph of the body would be cut instead.
        EXPECT_EQ(routine_named(rs, u"SHUTDOWN"_s).get(u"source").to_text().section(u"\n\n"_s, 1),
                  u"// Runs once when the Runtime closes: all outputs OFF.\nOUTPUTS.Valve_1 := FALSE;\n"
                  u"OUTPUTS.Pump := FALSE;\n"_s);
        // Outside manual mode the manual commands of both outputs are cleared, so a command left
        // on does not act again when manual mode returns.
        EXPECT_TRUE(routine_named(rs, u"Modes"_s)
                        .get(u"source")
                        .to_text()
                        .endsWith(u"IF NOT STATUS.Man_Mode THEN\n    MAN_CMD.Valve_1 := FALSE;\n"
                                  u"    MAN_CMD.Pump := FALSE;\nEND_IF;\n"_s));
        const Dict scaling = routine_named(rs, u"Analog_Scaling"_s);
        EXPECT_EQ(scaling.get(u"routine_id"), Value(1));
        EXPECT_EQ(scaling.get(u"auto_analog_scale_source").as_dict().get(u"inputs").as_list().size(), 1);
        const List ladders = r.project.get(u"ladder_routines").as_list();
        ASSERT_EQ(ladders.size(), 1);
        EXPECT_EQ(ladders[0].as_dict().keys(), (QStringList{u"ladder_id"_s, u"name"_s, u"rungs"_s,
                                                            u"auto_output_source"_s, u"linked_routine_id"_s}));
        // The ladder points at its logic routine by id. Output_Program is fifth in the list above,
        // after Analog_Scaling, Modes, Permissives and Alarms, hence 5. A routine added before it
        // changes this number.
        EXPECT_EQ(ladders[0].as_dict().get(u"linked_routine_id"), Value(5));
        EXPECT_FALSE(routine_named(rs, u"Output_Program"_s).contains(u"auto_output_source"));
    }
}

TEST(BriefRoutineBuild, TheOutputProgramRegeneratesFromItsSavedRows)
{
    const BuildResult r = build_sample("machine");
    const Dict ladder = r.project.get(u"ladder_routines").as_list()[0].as_dict();
    const logic::ladder::AutoOutputSource saved =
        logic::ladder::AutoOutputSource::read(ladder.get(u"auto_output_source"));
    // Reading the saved record and writing it again has to give the same record. Otherwise the
    // comparison at the end could fail for a loss in reading and not in generating.
    EXPECT_EQ(Value(saved.to_record()), ladder.get(u"auto_output_source"));
    // The generator takes plain texts for the system tags, so one that is not set goes in as an
    // empty string.
    std::array<QString, 5> system;
    for (std::size_t i = 0; i < system.size(); ++i)
        system[i] = saved.system_tags[i].value_or(QString());
    std::vector<logic::ladder::AutoOutputFormRow> rows;
    for (const logic::ladder::AutoOutputRow& row : saved.rows)
        rows.push_back({row.output, row.man_cmd, row.man_cmd_enabled, row.extras});
    const auto again = logic::ladder::generate_output_program(saved.name, system, rows);
    // An assertion and not an expectation, because the result is dereferenced right after it.
    ASSERT_TRUE(again);
    EXPECT_EQ(Value(again->rungs), ladder.get(u"rungs"));
    EXPECT_EQ(Value(again->source), ladder.get(u"auto_output_source"));
    // The rung's contact and the saved one are separate records.
    const Dict rung_contact = ladder.get(u"rungs")
                                  .as_list()[0]
                                  .as_dict()
                                  .get(u"condition")
                                  .as_dict()
                                  .get(u"items")
                                  .as_list()[0]
                                  .as_dict()
                                  .get(u"items")
                                  .as_list()[0]
                                  .as_dict()
                                  .get(u"items")
                                  .as_list()[1]
                                  .as_dict();
    // The path above goes to the first rung, the first item of its condition, the first item of
    // that and then its second item. It relies on this nesting and on Pusher_Extend being the
    // first output of the machine sample.
    EXPECT_EQ(rung_contact.get(u"tag"), Value(u"SEQ_OUT.Pusher_Extend"_s));
}

TEST(BriefRoutineBuild, ControlNotes)
{
    struct Case {
        const char* sections;
        QStringList todo;
        bool created;
    };
    // One digital output is enough for SHUTDOWN to have something to switch off. The same shutdown
    // text without this section turns into a to-do, as the second case shows.
    const char* dos = R"("io": {"io_list": [{"kind": "DO", "tag": "Pump"}]})";
    const auto with = [](const char* a, const char* b) { return QString::fromUtf8(a) + u", "_s + QString::fromUtf8(b); };
    const std::vector<std::pair<QString, Case>> cases{
        {with(dos, R"("control": {"shutdown": "All outputs OFF"})"), {{}, {}, true}},
        {QString::fromUtf8(R"("control": {"shutdown": "All outputs OFF"})"),
         {{}, {u"Shutdown (brief): 'All outputs OFF' -- implement in the logic."_s}, false}},
        {with(dos, R"("control": {"shutdown": "switch all outputs offline"})"),
         {{}, {u"Shutdown (brief): 'switch all outputs offline' -- implement in the logic."_s}, false}},
        {with(dos, R"("control": {"shutdown": "outputs all off"})"),
         {{}, {u"Shutdown (brief): 'outputs all off' -- implement in the logic."_s}, false}},
        {with(dos, R"("control": {"shutdown": "all\noutputs off"})"),
         {{}, {u"Shutdown (brief): 'all\noutputs off' -- implement in the logic."_s}, false}},
        {QString::fromUtf8(R"("control": {"reset_homing": " home the axes ", "counters": "  "})"),
         {{}, {u"Reset homing (brief): 'home the axes' -- implement in the logic."_s}, false}},
        {QString::fromUtf8(R"("control": {"estop": "Two-channel", "startup": "lamp test"})"),
         {{},
          {u"Startup (brief): 'lamp test' -- implement in the logic."_s,
           u"Estop (brief): 'Two-channel' -- implement in the logic."_s,
           u"E-stop must be hard-wired; the HMI only reports it."_s},
          false}},
        {QString::fromUtf8(R"("control": {"estop": ""}, "target": {"estop": "Two-channel"})"),
         {{}, {u"Estop (brief): 'Two-channel' -- implement in the logic."_s}, false}},
        {QString::fromUtf8(R"("control": {"start_conditions": "Guard shut"})"),
         {{},
          {u"Conditions to start an AUTO cycle (brief): 'Guard shut' is not written with tag names (plain text -- "
           u"not a known tag: Guard, shut) -- STATUS.Ready is always TRUE until you set it in the Permissives "
           u"routine."_s},
          false}},
        {QString::fromUtf8(R"("control": {"start_conditions": "HMI_CMD.Start"})"), {{}, {}, false}},
    };
    // The phases and the two routine builders run first because build_logic continues from their
    // state. The note about start conditions is expected after the mark taken below, so it comes
    // from build_logic although Permissives is built earlier.
    for (const auto& [sections, c] : cases) {
        BuildState s = run_phases(sections, Upto::Udts);
        build_io_routines(s);
        build_mode_routines(s);
        // Notes of the earlier phases are already in the list. Comparing from this position on
        // keeps them out of the expectation.
        const qsizetype before = s.report.todo.size();
        build_logic(s, test::cell_brief(sections.toUtf8().constData()));
        EXPECT_EQ(s.report.todo.mid(before), c.todo) << sections.toStdString();
        EXPECT_EQ(s.report.created.contains(u"SHUTDOWN switches all outputs OFF (brief: shutdown)"_s), c.created)
            << sections.toStdString();
    }
}

TEST(BriefRoutineBuild, PermissivesAndActuatorsOfSmallBriefs)
{
    {
        BuildState s = run_phases(uR"("control": {"start_conditions": "Guard shut"})"_s, Upto::Udts);
        build_io_routines(s);
        build_mode_routines(s);
        EXPECT_EQ(routine_named(s.routines, u"Permissives"_s).get(u"source").to_text().section(u"\n\n"_s, 1),
                  u"// STATUS.Ready: the brief's 'Conditions to start an AUTO cycle'.\n"
                  u"// TODO (brief, plain text): Guard shut\nSTATUS.Ready := TRUE;\n"_s);
        EXPECT_FALSE(s.built.ready);
    }
    // Actuators need outputs: without them no routine, even with actuators.
    {
        BuildState s = run_phases(
            uR"("io": {"io_list": [{"kind": "DI", "tag": "Up"}]},
               "actuators": {"items": [{"name": "Lift", "fb_a": "Up", "timeout_s": 2}]})"_s,
            Upto::Udts);
        build_io_routines(s);
        build_mode_routines(s);
        EXPECT_EQ(names(s.routines), (QStringList{u"Modes"_s, u"Permissives"_s}));
    }
    // Only an A output, two feedbacks and a timeout: no edge block, timers
    // for both sides, the interlock clears only A, 2.5 s is T#2500MS.
    {
        BuildState s = run_phases(
            uR"("io": {"io_list": [{"kind": "DO", "tag": "Clamp close"}, {"kind": "DI", "tag": "Closed"},
                                   {"kind": "DI", "tag": "Open"}, {"kind": "DI", "tag": "Guard"}]},
               "actuators": {"items": [{"name": "Clamp", "out_a": "Clamp_Close", "fb_a": "Closed", "fb_b": "Open",
                                        "manual_interlock": "Guard", "timeout_s": 2.5}]})"_s,
            Upto::Udts);
        // The actuator names its output Clamp_Close while the tag made from the io list is
        // Clamp_close. They are matched without regard to case, and the code uses the spelling of
        // the io list.
        build_io_routines(s);
        build_mode_routines(s);
        const QString src = routine_named(s.routines, u"Actuators"_s).get(u"source").to_text();
        EXPECT_FALSE(src.contains(u"_Edge"_s)) << src.toStdString();
        EXPECT_TRUE(src.contains(u"IF NOT (INPUTS.Guard) THEN      // manual interlock\n"
                                 u"    MAN_CMD.Clamp_close := FALSE;\nEND_IF;\n"_s))
            << src.toStdString();
        EXPECT_TRUE(src.contains(u"    Clamp_A_Tmr : TON;\n    Clamp_B_Tmr : TON;\n"_s));
        EXPECT_TRUE(src.contains(u"PT := T#2500MS);"_s));
        EXPECT_EQ(s.built.actuators, 1);
        EXPECT_EQ(s.built.interlocks, 1);
        // The single timeout_s counts twice, once for each feedback with its own timer: Closed for
        // side A and Open for side B. Side B has a timer although it has no output.
        EXPECT_EQ(s.built.actuator_timeouts, 2);
    }
}

}  // namespace
}  // namespace hmi::brief
