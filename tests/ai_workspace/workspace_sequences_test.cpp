// Sequence Designer sequences from brief-style steps: their tags and group
// types, Main's call order, the shared Seq_Outputs routine, replacing and
// removing, and refusals that leave the project as it was.
#include "plant_project.h"

#include "brief_import/sequence_builder.h"
#include "core/record.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// Builds one step the way a brief gives it. An omitted transition becomes an empty string under
// its key, while an omitted time leaves the key out, so step("Settle", "", "", 5) has time_s 5 and
// the Open step has no time_s at all.
Dict step(const QString& name, const QString& actions, const QString& transition = QString(), const Value& time = Value())
{
    Dict s{{QStringLiteral("name"), name}, {QStringLiteral("actions"), actions},
           {QStringLiteral("transition"), transition}};
    if (!time.is_null())
        s.set(QStringLiteral("time_s"), time);
    return s;
}

// The plant with its AUTO output requests: SEQ_OUT.Motor_1 and
// SEQ_OUT.Alarm_Lamp, an instance of SEQ_OUT_UDT as the brief importer makes it.
Dict plant_with_seq_out()
{
    Dict p = plant_record();
    // Name and PLC address are the same text, and the three udt_ fields tie each tag to the
    // SEQ_OUT instance. Without them the group would have no type for Seq_Outputs to declare,
    // which is the refusal tested with the bare plant further down.
    for (const char* m : {"Motor_1", "Alarm_Lamp"}) {
        const QString name = QStringLiteral("SEQ_OUT.") + QString::fromUtf8(m);
        list_of(p, u"tags").append(Dict{{QStringLiteral("name"), name},
                                        {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                                        {QStringLiteral("description"), QString()},
                                        {QStringLiteral("plc_address"), name},
                                        {QStringLiteral("array_dim"), 1},
                                        {QStringLiteral("initial_value"), QString()},
                                        {QStringLiteral("udt_type"), QStringLiteral("SEQ_OUT_UDT")},
                                        {QStringLiteral("udt_instance"), QStringLiteral("SEQ_OUT")},
                                        {QStringLiteral("udt_base_address"), QStringLiteral("SEQ_OUT")}});
    }
    // The struct members must match the tags added above, name for name. Add an output in both
    // places, or the type and the group's tags disagree.
    list_of(p, u"logic_udt_defs")
        .append(Dict{{QStringLiteral("udt_id"), 4},
                     {QStringLiteral("name"), QStringLiteral("SEQ_OUT_UDT")},
                     {QStringLiteral("source"), QStringLiteral("TYPE SEQ_OUT_UDT :\nSTRUCT\n    Motor_1 : BOOL;\n    "
                                                               "Alarm_Lamp : BOOL;\nEND_STRUCT\nEND_TYPE")},
                     {QStringLiteral("descriptions"), Dict()}});
    return p;
}

// Two steps that end differently: Open drives the motor until INPUTS.Stop_PB, Settle drives
// nothing and ends after 5 seconds. Several expectations rest on this contrast, so changing a step
// here changes the expected texts of the tests that build it.
List fill_steps()
{
    return List{step(QStringLiteral("Open"), QStringLiteral("OUTPUTS.Motor_1"), QStringLiteral("INPUTS.Stop_PB")),
                step(QStringLiteral("Settle"), QString(), QString(), 5)};
}

TEST(WorkspaceSequence, FillThenMixShareTheStatusTypeAndRunBeforeSeqOutputs)
{
    Workspace ws(plant_with_seq_out());
    // The name is passed in lower case on purpose: the sequence is stored and reported as Fill,
    // and its tag groups and routine take that spelling.
    const Dict fill = ws.set_sequence(QStringLiteral("fill"), fill_steps());
    // QStringList equality compares order as well as content, so the order of the result's keys is
    // part of what is checked.
    EXPECT_EQ(fill.keys(), (QStringList{"sequence", "steps", "outputs_on", "notes"}));
    EXPECT_EQ(fill.get(u"sequence").as_string(), QStringLiteral("Fill"));
    // Steps are numbered in tens by position, so the first is 10 and the second 20.
    EXPECT_EQ(fill.get(u"steps"), Value(List{QStringLiteral("10 Open"), QStringLiteral("20 Settle")}));
    // A step without actions is left out rather than listed with an empty list, so 20 Settle does
    // not appear.
    EXPECT_EQ(fill.get(u"outputs_on"),
              Value(Dict{{QStringLiteral("10 Open"), List{QStringLiteral("Motor_1")}}}));
    EXPECT_EQ(ws.changes.last(), QStringLiteral("created Sequence Designer sequence Fill (2 steps)"));
    // Order matters here: Fill sets its step flags, Seq_Outputs turns them into SEQ_OUT requests,
    // and Output_Program passes those on. Called in another order, a later routine would work with
    // values from the previous scan.
    EXPECT_EQ(ws.main_calls(), (QStringList{"Fill", "Seq_Outputs", "Alarms", "Output_Program"}));
    // The status group uses a type shared between sequences, but the step and settings groups need
    // types of their own, because their members are the step names of this one sequence.
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Fill.Step")), u"udt_type"), QStringLiteral("SEQ_STATUS_UDT"));
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Fill_STEP.Open")), u"udt_type"), QStringLiteral("Fill_STEP_UDT"));
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Fill_Settings_Min.Open")), u"udt_type"),
              QStringLiteral("Fill_STEP_REAL_UDT"));
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Fill_Settings_Time.Settle")), u"udt_type"),
              QStringLiteral("Fill_STEP_DINT_UDT"));
    // The step's time_s of 5 ends up as the start value of a DINT setting, held as text like other
    // initial values.
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Fill_Settings_Time.Settle")), u"initial_value"), QStringLiteral("5"));
    const Dict outputs = ws.routine(QStringLiteral("Seq_Outputs"));
    // The whole text is compared, blank line and comment included. Settle lists no output and no
    // step lists Alarm_Lamp, so the body has a single assignment, although both groups are
    // declared in full.
    EXPECT_EQ(str(outputs, u"source"),
              QStringLiteral("VAR_INPUT\n    Fill_STEP : Fill_STEP_UDT;\nEND_VAR\nVAR_IN_OUT\n    SEQ_OUT : SEQ_OUT_UDT;\n"
                             "END_VAR\n\n// AUTO output requests from the sequences' step actions: ON while a step "
                             "that\n// lists the output is active (Output_Program passes SEQ_OUT in AUTO).\n"
                             "SEQ_OUT.Motor_1 := Fill_STEP.Open;\n"));
    // Bindings cover all members of the declared groups, not just those the body uses:
    // Fill_STEP.Settle and SEQ_OUT.Alarm_Lamp are bound although no statement mentions them.
    EXPECT_EQ(dict_of(outputs, u"var_bindings").keys(),
              (QStringList{"Fill_STEP.Open", "Fill_STEP.Settle", "SEQ_OUT.Motor_1", "SEQ_OUT.Alarm_Lamp"}));
    // Remembered so that the build of Mix can be shown to reuse this type, not to replace it with
    // another of the same name under a new id.
    const std::int64_t status_id = integer(ws.udt_def(u"SEQ_STATUS_UDT"), u"udt_id");
    EXPECT_TRUE(ws.check_invariants().isEmpty()) << ws.check_invariants().join(u'\n').toStdString();

    // Motor_1 is now wanted by both sequences, the case that needs one shared output routine: with
    // one assignment in each sequence, the later one would overwrite the earlier in every scan.
    const Dict mix = ws.set_sequence(QStringLiteral("Mix"),
                                     List{step(QStringLiteral("Stir"), QStringLiteral("OUTPUTS.Motor_1, OUTPUTS.Alarm_Lamp"),
                                               QStringLiteral("INPUTS.Start_PB"))});
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Mix.Step")), u"udt_type"), QStringLiteral("SEQ_STATUS_UDT"));
    EXPECT_EQ(integer(ws.udt_def(u"SEQ_STATUS_UDT"), u"udt_id"), status_id);
    EXPECT_EQ(ws.main_calls(), (QStringList{"Fill", "Mix", "Seq_Outputs", "Alarms", "Output_Program"}));
    // Outputs come in the order in which the sequences and their steps first list them, and the OR
    // terms follow sequence order. Fill.Open brings Motor_1, then Mix.Stir adds a term to it and
    // starts the line for Alarm_Lamp.
    EXPECT_TRUE(str(ws.routine(QStringLiteral("Seq_Outputs")), u"source")
                    .endsWith(u"SEQ_OUT.Motor_1 := Fill_STEP.Open OR Mix_STEP.Stir;\n"
                              u"SEQ_OUT.Alarm_Lamp := Mix_STEP.Stir;\n"));
    EXPECT_TRUE(ws.check_invariants().isEmpty()) << ws.check_invariants().join(u'\n').toStdString();

    // Replacing Fill keeps its id, its routine and its place; Mix stays.
    const std::int64_t fill_routine = integer(ws.routine(QStringLiteral("Fill")), u"routine_id");
    // The new Fill keeps the step Open but takes away its output, drops Settle, and adds Vent,
    // which drives the lamp.
    const Dict again = ws.set_sequence(QStringLiteral("Fill"),
                                       List{step(QStringLiteral("Open"), QString(), QStringLiteral("INPUTS.Stop_PB")),
                                            step(QStringLiteral("Vent"), QStringLiteral("OUTPUTS.Alarm_Lamp"))});
    EXPECT_EQ(ws.changes.last(), QStringLiteral("replaced Sequence Designer sequence Fill (2 steps)"));
    const List seqs = list_of(ws.p, u"sequences");
    // An ASSERT, since the lines below index both entries and must not run on a shorter list.
    ASSERT_EQ(seqs.size(), 2);
    EXPECT_EQ(str(seqs[0], u"name"), QStringLiteral("Fill"));
    EXPECT_EQ(integer(seqs[0], u"sequence_id"), 1);
    EXPECT_EQ(integer(seqs[0], u"linked_routine_id"), fill_routine);
    EXPECT_EQ(str(seqs[1], u"name"), QStringLiteral("Mix"));
    EXPECT_EQ(ws.main_calls(), (QStringList{"Fill", "Mix", "Seq_Outputs", "Alarms", "Output_Program"}));
    // The routine is written anew from all sequences. Fill now lists Alarm_Lamp first, so that
    // line moves to the top, and Motor_1 loses its Fill_STEP.Open term and depends on Mix alone.
    EXPECT_TRUE(str(ws.routine(QStringLiteral("Seq_Outputs")), u"source")
                    .endsWith(u"SEQ_OUT.Alarm_Lamp := Fill_STEP.Vent OR Mix_STEP.Stir;\nSEQ_OUT.Motor_1 := Mix_STEP.Stir;\n"));
    EXPECT_TRUE(ws.check_invariants().isEmpty()) << ws.check_invariants().join(u'\n').toStdString();
    (void)again;
}

TEST(WorkspaceSequence, OwnershipWarningsAndTheTimeoutNote)
{
    Workspace ws(plant_with_seq_out());
    // Written before the sequence is built, because the note is about routines that exist at that
    // moment. The Motor_1 line is indented to show that leading spaces do not hide it. The
    // expected note does not name Alarm_Lamp, an output that this Fill never lists.
    ws.write_routine(QStringLiteral("Manual"),
                     QStringLiteral("VAR_IN_OUT\n    SEQ_OUT : SEQ_OUT_UDT;\nEND_VAR\n  SEQ_OUT.Motor_1 := TRUE;\n"
                                    "IF FALSE THEN SEQ_OUT.Alarm_Lamp := TRUE; END_IF;\n"));
    Dict timed = step(QStringLiteral("Open"), QStringLiteral("OUTPUTS.Motor_1"), QStringLiteral("INPUTS.Stop_PB"));
    // The helper has no parameter for a timeout, so it is added to the finished step.
    timed.set(QStringLiteral("timeout_s"), 30);
    const Dict out = ws.set_sequence(QStringLiteral("Fill"), List{timed});
    const List notes = out.get(u"notes").as_list();
    // A second writer of an output gives a note, not a refusal: the build goes through and returns
    // the ownership note first, then the timeout note.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].as_string(),
              QStringLiteral("Routine Manual also writes SEQ_OUT.Motor_1 -- Seq_Outputs owns them now; remove those lines."));
    EXPECT_TRUE(notes[1].as_string().startsWith(u"Step timeouts set Fill.Alarm_ID (step number)"));
}

TEST(WorkspaceSequence, RefusalsLeaveTheProjectAsItWas)
{
    Workspace ws(plant_with_seq_out());
    // An empty list, a record in place of a list, and plain text all get the same message, which
    // spells out the fields a step may have.
    for (const Value& steps : {Value(List()), Value(Dict()), Value(QStringLiteral("Open"))})
        expect_refused_unchanged(ws, [&] { ws.set_sequence(QStringLiteral("Fill"), steps); },
                                 QStringLiteral("steps: give at least one step {name, actions, transition, time_s, "
                                                "timeout_s, on_timeout}."));
    // The action Valve_9 names no known tag. The message must lead to the place by sequence, step
    // number and step name, so the prefix checked here runs just that far.
    expect_refused_prefix(ws,
                          [&] { ws.set_sequence(QStringLiteral("Fill"), List{step(QStringLiteral("Open"), QStringLiteral("Valve_9"))}); },
                          QStringLiteral("Not built -- write these with known tag names: Sequence Fill step 10 'Open'"));

    // A project without SEQ_OUT tags has no type for Seq_Outputs to declare.
    Workspace bare(plant_record());
    expect_refused_unchanged(bare, [&] { bare.set_sequence(QStringLiteral("Fill"), fill_steps()); },
                             QStringLiteral("Tag group SEQ_OUT has no group type, so Seq_Outputs cannot declare it "
                                            "(nothing saved). Add the group's tags (add_tags) first."));

    // Logic that does not compile: at most four errors, nothing saved.
    Workspace broken(plant_with_seq_out());
    // Changes the record inside the project: the Dict made here shares its data with the stored
    // routine, and the test depends on that. The assignment has no right-hand side, and STARTUP is
    // not part of the sequence, so the compile check has to reach routines the build did not
    // write.
    Dict(broken.routine(QStringLiteral("STARTUP"))).set(QStringLiteral("source"), QStringLiteral("Ready := ;"));
    expect_refused_prefix(broken, [&] { broken.set_sequence(QStringLiteral("Fill"), fill_steps()); },
                          QStringLiteral("The generated logic does not compile (nothing saved): "));
}

// Names and numbers that would break the project: a sequence named like a
// routine (its own routine would stand beside the user's, or a second Main
// would call itself), two steps of one name (one flag for both), a timeout
// that no settings tag holds.
TEST(WorkspaceSequence, NamesAndTimesThatBreakTheProjectAreRefused)
{
    Workspace ws(plant_with_seq_out());
    // The list mixes routine names with tag groups and varies the letter case: Status has to clash
    // with the group STATUS, and alarms with the routine Alarms.
    for (const char* name : {"Alarms", "alarms", "Main", "STARTUP", "Seq_Outputs", "Status", "INPUTS"}) {
        // The refusal quotes the name as the sequence would carry it, not as typed, so the
        // expected text is made with the same function.
        const QString sname = brief::sequence_name(Dict{{QStringLiteral("name"), QString::fromUtf8(name)}}, 1);
        expect_refused_unchanged(ws, [&] { ws.set_sequence(QString::fromUtf8(name), fill_steps()); },
                                 QStringLiteral("Sequence ") + sname
                                     + QStringLiteral(" is named like a routine or tag group of the project (nothing "
                                                      "saved) -- give the sequence another name."));
    }
    // A routine of the user's own, in another letter case.
    ws.write_routine(QStringLiteral("Dosing"), QStringLiteral("STATUS.Any_Alarm := FALSE;"));
    // Normalizing leaves DOSING in capitals, so only a comparison that ignores case finds the
    // routine Dosing.
    expect_refused_prefix(ws, [&] { ws.set_sequence(QStringLiteral("DOSING"), fill_steps()); },
                          QStringLiteral("Sequence DOSING is named like a routine"));
    // A group of the user's tags, in any case: the sequence's tags would join
    // it and its step counter be the user's REAL.
    // So would its other groups (Vent_STEP, Dose_Settings_Time), and a plain
    // tag of one of their names would stand beside them.
    const auto real = [](const char* name) {
        return Dict{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("data_type"), QStringLiteral("REAL")}};
    };
    // Each tag blocks a different name: Tank.* takes the status group, Pump is a plain tag without
    // a group, vent_step.Other meets Vent_STEP in another case, and the Dose tags sit in the two
    // settings groups.
    ws.add_tags({real("Tank.Level"), real("Tank.Step"), real("Pump"), real("vent_step.Other"),
                 real("Dose_Settings_Time.Other"), real("Dose_Settings_Min.Open")});
    for (const char* name : {"Tank", "TANK", "Pump", "Vent", "Dose"})
        expect_refused_unchanged(ws, [&] { ws.set_sequence(QString::fromUtf8(name), fill_steps()); },
                                 QStringLiteral("Sequence ")
                                     + brief::sequence_name(Dict{{QStringLiteral("name"), QString::fromUtf8(name)}}, 1)
                                     + QStringLiteral(" is named like a routine or tag group of the project (nothing "
                                                      "saved) -- give the sequence another name."));

    // The second Go is the third step, hence 10 and 30, with Wait as 20 between them. The names
    // differ only in case, which Structured Text ignores, so one flag Dup_STEP.Go would have to
    // drive both the motor and the lamp.
    expect_refused_unchanged(ws,
                             [&] {
                                 ws.set_sequence(QStringLiteral("Dup"),
                                                 List{step(QStringLiteral("Go"), QStringLiteral("OUTPUTS.Motor_1")),
                                                      step(QStringLiteral("Wait"), QString(), QString(), 1),
                                                      step(QStringLiteral("go"), QStringLiteral("OUTPUTS.Alarm_Lamp"))});
                             },
                             QStringLiteral("Not built -- sequence Dup: steps 10 and 30 are both named Go; give each "
                                            "step its own name."));

    // The upper limit 2147483647 is the largest DINT. The range has to be checked while the value
    // is still a floating-point number, since converting 1e308 to an integer is undefined in C++.
    for (const Value& timeout : {Value(1e308), Value(-5)}) {
        Dict timed = step(QStringLiteral("Open"), QStringLiteral("OUTPUTS.Motor_1"));
        timed.set(QStringLiteral("timeout_s"), timeout);
        expect_refused_prefix(ws, [&] { ws.set_sequence(QStringLiteral("Fill"), List{timed}); },
                              QStringLiteral("step value 'timeout_s' is no number of seconds from 0 to 2147483647: "));
    }

    // Its own routine is no clash: replacing the sequence keeps it.
    ws.set_sequence(QStringLiteral("Fill"), fill_steps());
    const Dict again = ws.set_sequence(QStringLiteral("Fill"), fill_steps());
    EXPECT_EQ(again.get(u"sequence").as_string(), QStringLiteral("Fill"));
    EXPECT_TRUE(ws.changes.last().startsWith(u"replaced")) << ws.changes.last().toStdString();
}

// A sequence's groups hold its own tags: the workspace makes no user tag in
// them, and a replaced sequence takes over no tag its builds did not make
// (a step flag bound to a REAL, a step reading the user's value).
TEST(WorkspaceSequence, TagsInASequencesGroupsStayTheUsers)
{
    Workspace ws(plant_with_seq_out());
    ws.set_sequence(QStringLiteral("Mix"), List{step(QStringLiteral("Open"), QStringLiteral("OUTPUTS.Alarm_Lamp"))});
    const auto real = [](const QString& name) {
        // The tool's input calls the start value initial, whereas stored tag records, such as the
        // one appended further down, call it initial_value.
        return Dict{{QStringLiteral("name"), name},
                    {QStringLiteral("data_type"), QStringLiteral("REAL")},
                    {QStringLiteral("initial"), QStringLiteral("3.5")}};
    };
    const auto refusal = [](const QString& tag, const QString& group) {
        // The tag is quoted as the user typed it, the group in the sequence's own spelling:
        // mix_step.Drain is refused as standing in Mix_STEP.
        return QStringLiteral("Tag ") + tag + QStringLiteral(" would stand in tag group ") + group
               + QStringLiteral(" of sequence Mix, which holds only the sequence's own tags (nothing saved) -- give "
                                "the tag another name.");
    };
    const std::pair<const char*, const char*> made[] = {
        {"Mix_STEP.Drain", "Mix_STEP"},
        {"Mix.Extra", "Mix"},
        {"mix_step.Drain", "Mix_STEP"},
        {"MIX_Settings_Time.Drain", "Mix_Settings_Time"},
    };
    // The lambda captures the structured binding tag, which the language allows from C++20 on.
    for (const auto& [tag, group] : made)
        expect_refused_unchanged(ws, [&] { ws.add_tags({real(QString::fromUtf8(tag))}); },
                                 refusal(QString::fromUtf8(tag), QString::fromUtf8(group)));
    // Tag tables are a second way to make tags and must keep the same rule. The refusal names the
    // first tag the table would create, Mix.Extra_01.
    expect_refused_unchanged(ws,
                             [&] {
                                 ws.add_tag_table(QStringLiteral("members"), Value(2), QString(), QString(), Value(),
                                                  QStringLiteral("Mix"), QStringLiteral("Extra"),
                                                  QStringLiteral("DINT"), QString(), false, Value(), Value(1),
                                                  Value(2));
                             },
                             refusal(QStringLiteral("Mix.Extra_01"), QStringLiteral("Mix")));

    // A tag put there another way (the designer's tag dialog) is the user's:
    // the sequence is not rebuilt over it, in either group.
    for (const char* tag : {"Mix_STEP.Drain", "Mix.Extra"}) {
        // A fresh workspace for each tag, so that the one foreign tag is the sole cause of the
        // refusal.
        Workspace other(plant_with_seq_out());
        other.set_sequence(QStringLiteral("Mix"),
                           List{step(QStringLiteral("Open"), QStringLiteral("OUTPUTS.Alarm_Lamp"))});
        // Appended straight to the project's list, since add_tags would refuse it as shown above.
        list_of(other.p, u"tags").append(Dict{{QStringLiteral("name"), QString::fromUtf8(tag)},
                                              {QStringLiteral("data_type"), QStringLiteral("REAL")},
                                              {QStringLiteral("plc_address"), QString::fromUtf8(tag)},
                                              {QStringLiteral("initial_value"), QStringLiteral("3.5")}});
        expect_refused_unchanged(
            other,
            [&] {
                // With Mix_STEP.Drain in place, the new step Drain would need that very tag as its
                // flag. Mix.Extra matches no step, yet it blocks the rebuild just the same: one
                // foreign tag in a group is enough.
                other.set_sequence(QStringLiteral("Mix"),
                                   List{step(QStringLiteral("Open"), QStringLiteral("OUTPUTS.Alarm_Lamp")),
                                        step(QStringLiteral("Drain"), QStringLiteral("OUTPUTS.Alarm_Lamp"))});
            },
            QStringLiteral("Sequence Mix is named like a routine or tag group of the project (nothing saved) -- give "
                           "the sequence another name."));
        // Neither half of the build may have happened: the tag is still the user's REAL, and
        // Seq_Outputs has no term for Drain.
        EXPECT_EQ(str(tag_of(other, QString::fromUtf8(tag)), u"data_type"), QStringLiteral("REAL"));
        EXPECT_FALSE(str(other.routine(QStringLiteral("Seq_Outputs")), u"source").contains(u"Drain")) << tag;
    }

    // What its builds made stays its own, a step dropped and brought back too.
    ws.set_sequence(QStringLiteral("Mix"), List{step(QStringLiteral("Open"), QStringLiteral("OUTPUTS.Alarm_Lamp")),
                                               step(QStringLiteral("Drain"), QStringLiteral("OUTPUTS.Alarm_Lamp"))});
    // Whatever this build leaves behind of the dropped step must still count as the sequence's
    // own, or the next build would be refused like those in the loop above.
    ws.set_sequence(QStringLiteral("Mix"), List{step(QStringLiteral("Open"), QStringLiteral("OUTPUTS.Alarm_Lamp"))});
    ws.set_sequence(QStringLiteral("Mix"), List{step(QStringLiteral("Open"), QStringLiteral("OUTPUTS.Alarm_Lamp")),
                                               step(QStringLiteral("Drain"), QStringLiteral("OUTPUTS.Alarm_Lamp"))});
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Mix_STEP.Drain")), u"data_type"), QStringLiteral("BOOL"));
    EXPECT_TRUE(ws.check_invariants().isEmpty()) << ws.check_invariants().join(u'\n').toStdString();
}

// Its groups are named after it, and a device's tags form the group of its
// name: a name no group may have, or a device's, is refused.
TEST(WorkspaceSequence, ANameItsGroupsCannotHaveIsRefused)
{
    Workspace ws(plant_with_seq_out());
    // Three spellings, since reserved words count in any letter case. The expected message differs
    // from the one for a name clash, because here the name itself cannot be used for a group.
    for (const char* name : {"If", "case", "Of"}) {
        const QString sname = brief::sequence_name(Dict{{QStringLiteral("name"), QString::fromUtf8(name)}}, 1);
        expect_refused_unchanged(ws, [&] { ws.set_sequence(QString::fromUtf8(name), fill_steps()); },
                                 QStringLiteral("Sequence ") + sname + QStringLiteral(" would name its tags ") + sname
                                     + QStringLiteral(".*: ") + sname
                                     + QStringLiteral(" is a reserved word of Structured Text (nothing saved) -- give "
                                                      "the sequence another name."));
    }
    // Only the device record is added, with no tag Filler.* beside it: the device's name alone is
    // enough to keep the group.
    list_of(ws.p, u"device_io_modules").append(Dict{{QStringLiteral("device_id"), QStringLiteral("dev_1")},
                                                     {QStringLiteral("name"), QStringLiteral("Filler")},
                                                     {QStringLiteral("protocol"), QStringLiteral("modbus_tcp")}});
    expect_refused_unchanged(ws, [&] { ws.set_sequence(QStringLiteral("filler"), fill_steps()); },
                             QStringLiteral("Sequence Filler is named like a routine or tag group of the project "
                                            "(nothing saved) -- give the sequence another name."));
}

TEST(WorkspaceSequence, DeleteTakesTheRoutineAndItsCallUnlessLogicStillCallsIt)
{
    Dict brief{{QStringLiteral("sequences"), Dict{{QStringLiteral("build_in"), QStringLiteral("Sequence Designer only")}}}};
    Workspace designer(plant_with_seq_out(), brief);
    EXPECT_TRUE(designer.sequences_in_designer());
    // No sequence Nothing exists, yet the refusal is about the brief, so the brief's rule is
    // tested before the name is looked up.
    expect_refused_prefix(designer, [&] { designer.delete_sequence(QStringLiteral("Nothing")); },
                          QStringLiteral("The brief says sequences are built in the Sequence Designer: keep it"));

    Workspace ws(plant_with_seq_out());
    ws.set_sequence(QStringLiteral("Fill"), fill_steps());
    // Deleting wants the exact name. Unlike set_sequence, which turns fill into Fill, it does not
    // adjust the spelling.
    expect_refused_unchanged(ws, [&] { ws.delete_sequence(QStringLiteral("fill")); }, QStringLiteral("No sequence fill."));

    // A routine that CALLs the sequence's routine keeps the sequence.
    ws.write_routine(QStringLiteral("Again"), QStringLiteral("CALL Fill;\n"));
    // Main calls Fill too but is not named, because that call is removed together with the
    // sequence. Just the call in Again would be left without a target.
    expect_refused_unchanged(ws, [&] { ws.delete_sequence(QStringLiteral("Fill")); },
                             QStringLiteral("Removing sequence Fill breaks the logic (not removed): Again still CALLs Fill"));

    // A new workspace, since the routine Again in the last one would still block the removal.
    Workspace clean(plant_with_seq_out());
    clean.set_sequence(QStringLiteral("Fill"), fill_steps());
    EXPECT_EQ(clean.delete_sequence(QStringLiteral("Fill")), QStringLiteral("Removed sequence Fill and its routine."));
    EXPECT_EQ(clean.changes.last(), QStringLiteral("removed Sequence Designer sequence Fill"));
    EXPECT_TRUE(list_of(clean.p, u"sequences").empty());
    EXPECT_THROW(clean.routine(QStringLiteral("Fill")), ToolError);
    // Seq_Outputs keeps its place in Main even though no sequence is left.
    EXPECT_EQ(clean.main_calls(), (QStringList{"Seq_Outputs", "Alarms", "Output_Program"}));
    // Removal covers the sequence, its routine and its call. The tags remain in the project.
    EXPECT_TRUE(clean.tags().contains(u"Fill_STEP.Open"));
}

TEST(WorkspaceSequence, TheBriefDecidesWhereSequencesAreBuiltAndWhatReadyMeans)
{
    // A null value leaves build_in out while the sequences section stays, which is a different
    // case from the workspace without any brief checked after the loop.
    const auto brief_with = [](const Value& build_in) {
        Dict sequences;
        if (!build_in.is_null())
            sequences.set(QStringLiteral("build_in"), build_in);
        return Dict{{QStringLiteral("sequences"), sequences}};
    };
    // The answer counts if it begins with Sequence Designer in any letter case. Text after it does
    // no harm, but a leading space makes the match fail.
    const std::vector<std::pair<Value, bool>> cases{{QStringLiteral("Sequence Designer"), true},
                                                    {QStringLiteral("sequence designer, with ST"), true},
                                                    {QStringLiteral(" Sequence Designer"), false},
                                                    {QStringLiteral("Structured Text"), false},
                                                    {Value(), false}};
    for (const auto& [build_in, expected] : cases)
        EXPECT_EQ(Workspace(plant_record(), brief_with(build_in)).sequences_in_designer(), expected) << build_in.repr().toStdString();
    EXPECT_FALSE(Workspace(plant_record()).sequences_in_designer());

    // The brief's start conditions stand in for STATUS.Ready only where a
    // Permissives routine computes it.
    const Dict brief{{QStringLiteral("control"), Dict{{QStringLiteral("start_conditions"), QStringLiteral(" INPUTS.Stop_PB ")}}}};
    // Tells which form the start condition took: "tag" for a term on STATUS.Ready, otherwise the
    // first raw Structured Text found, or an empty string if there is neither. It indexes the
    // first sequence unchecked, so call it only after set_sequence has succeeded.
    const auto ready_term = [](const Workspace& ws) {
        for (const Value& t : list_of(list_of(ws.p, u"sequences")[0], u"start_condition")) {
            if (str(t, u"tag1") == u"STATUS.Ready")
                return QStringLiteral("tag");
            if (!str(t, u"raw_st").isEmpty())
                return str(t, u"raw_st");
        }
        return QString();
    };
    Workspace without(plant_with_seq_out(), brief);
    without.set_sequence(QStringLiteral("Fill"), fill_steps());
    // The brief does give start conditions here, but without a Permissives routine they are not
    // used and the term stays on STATUS.Ready.
    EXPECT_EQ(ready_term(without), QStringLiteral("tag"));
    Workspace with(plant_with_seq_out(), brief);
    // Has to exist before the sequence is built, because the build chooses the condition. The body
    // sets just a local variable, so the routine's presence is what makes the difference between
    // the two workspaces.
    with.write_routine(QStringLiteral("Permissives"), QStringLiteral("VAR\n    R : BOOL;\nEND_VAR\nR := TRUE;\n"));
    with.set_sequence(QStringLiteral("Fill"), fill_steps());
    // The brief's text has a space at each end, and the condition comes out trimmed.
    EXPECT_EQ(ready_term(with), QStringLiteral("INPUTS.Stop_PB"));
}

}  // namespace
}  // namespace hmi::ai_workspace::test
