// AUTO output requests, the Seq_Outputs body, the sequence routine's own
// output bindings, and a brief's sequences running in the soft PLC.
#include "brief_import/sequence_outputs.h"

#include "brief_import/brief_load.h"
#include "brief_import/brief_values.h"
#include "brief_import/condition_parser.h"
#include "brief_import/io_points.h"
#include "brief_import/sequence_builder.h"
#include "brief_import/tag_list.h"
#include "logic/codegen/sequence_codegen.h"
#include "logic/codegen/st_names.h"
#include "logic/engine/sim_clock.h"

#include "../logic/engine/engine_fixture.h"
#include "expr_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using logic::codegen::KnownTags;

// Makes the least a step needs for seq_output_requests: a name and its outputs. There is no
// step_number, so these records suit the request tests but not sequence_routine, which gets its
// own records below.
Dict step_rec(const QString& name, const QStringList& outputs)
{
    List outs;
    for (const QString& o : outputs)
        outs.append(o);
    return Dict{{u"name"_s, name}, {u"seq_outputs"_s, outs}};
}

// The expected opening of each generated body, kept in one place because it is also the whole body
// when no step lists an output. Its line ends count, as the bodies are compared as exact text.
QString header()
{
    return u"// AUTO output requests from the sequences' step actions: ON while a step that\n"
           u"// lists the output is active (Output_Program passes SEQ_OUT in AUTO).\n"_s;
}

// Follows one small sequence through both halves of the feature: first from step outputs to the
// SEQ_OUT assignments, then from the sequence record to the routine and the tags its variables
// bind to.
TEST(BriefSeqOutputs, TheFillExample)
{
    const List seqs{Dict{{u"name"_s, u"Fill"_s},
                         {u"steps"_s, List{step_rec(u"Open_Valve"_s, {u"Valve_Open"_s}),
                                           step_rec(u"Mix"_s, {u"Valve_Open"_s, u"Mixer_Run"_s})}}}};
    // The result maps each output to the step flags that ask for it. Valve_Open is listed by both
    // steps and so gets two flags, joined by OR in the body; Mixer_Run gets one and becomes a
    // plain assignment.
    const Dict req = seq_output_requests(seqs);
    EXPECT_EQ(req.keys(), (QStringList{u"Valve_Open"_s, u"Mixer_Run"_s}));
    EXPECT_EQ(test::strings(req.get(u"Valve_Open").as_list()),
              (QStringList{u"Fill_STEP.Open_Valve"_s, u"Fill_STEP.Mix"_s}));
    EXPECT_EQ(seq_outputs_body(req), header() + u"SEQ_OUT.Valve_Open := Fill_STEP.Open_Valve OR Fill_STEP.Mix;\n"
                                                u"SEQ_OUT.Mixer_Run := Fill_STEP.Mix;\n"_s);

    // A second record of the same sequence, now with step numbers and a start condition as the
    // code generator needs them. Two steps share the name Mix on purpose, to show how their flags
    // are kept apart.
    Dict fill{{u"name"_s, u"Fill"_s},
              {u"steps"_s, List{Dict{{u"step_number"_s, 10}, {u"name"_s, u"Open_Valve"_s}},
                                Dict{{u"step_number"_s, 20}, {u"name"_s, u"Mix"_s}},
                                Dict{{u"step_number"_s, 30}, {u"name"_s, u"Mix"_s}}}},
              {u"start_condition"_s, List{Dict{{u"tag1"_s, u"Go"_s}, {u"opr"_s, u"="_s}, {u"tag2"_s, u"1"_s}}}}};
    const logic::codegen::GeneratedRoutine r = sequence_routine(fill, KnownTags());
    // sequence_routine must hand on the generator's text unchanged; what it settles itself is
    // where the variables bind.
    EXPECT_EQ(r.source, logic::codegen::generate_sequence_st(fill).source);
    // The order is part of the check: the tag read by the start condition, the three status
    // outputs, then one flag for each step. The second Mix becomes Mix_2, as two steps can't share
    // one flag.
    EXPECT_EQ(r.var_bindings.keys(), (QStringList{u"Go"_s, u"Fill_Auto_Seq_Desc"_s, u"Fill_Auto_Seq_Step"_s,
                                                  u"Fill_Alarm_ID"_s, u"STEP_Fill_Open_Valve"_s, u"STEP_Fill_Mix"_s,
                                                  u"STEP_Fill_Mix_2"_s}));
    // The routine uses flat variable names while the tags are dotted, so each output needs a
    // translation: Fill_Auto_Seq_Step goes to Fill.Step, and STEP_Fill_Mix_2 to Fill_STEP.Mix_2.
    EXPECT_EQ(r.var_bindings.get(u"Fill_Auto_Seq_Desc"), Value(u"Fill.Desc"_s));
    EXPECT_EQ(r.var_bindings.get(u"Fill_Auto_Seq_Step"), Value(u"Fill.Step"_s));
    EXPECT_EQ(r.var_bindings.get(u"Fill_Alarm_ID"), Value(u"Fill.Alarm_ID"_s));
    EXPECT_EQ(r.var_bindings.get(u"STEP_Fill_Open_Valve"), Value(u"Fill_STEP.Open_Valve"_s));
    EXPECT_EQ(r.var_bindings.get(u"STEP_Fill_Mix_2"), Value(u"Fill_STEP.Mix_2"_s));
    // A tag that is merely read, not one of the sequence's own outputs, binds to its own name.
    EXPECT_EQ(r.var_bindings.get(u"Go"), Value(u"Go"_s));
}

// Covers the edges of the request map: no input, repeated outputs, null lists, and names that are
// missing.
TEST(BriefSeqOutputs, RequestsKeepOrderAndRepeats)
{
    EXPECT_TRUE(seq_output_requests(List()).empty());
    EXPECT_EQ(seq_outputs_body(Dict()), header());
    // Zed is listed twice by one step and once by another sequence. The last two records have no
    // name and hold null where a list is expected; they pass because no output in them needs a
    // flag name.
    const List seqs{Dict{{u"name"_s, u"Fill"_s}, {u"steps"_s, List{step_rec(u"Mix"_s, {u"Zed"_s, u"Zed"_s, u"Abc"_s})}}},
                    Dict{{u"name"_s, u"Empty"_s}, {u"steps"_s, List{step_rec(u"Drain"_s, {u"Zed"_s})}}},
                    Dict{{u"steps"_s, Value()}}, Dict{{u"steps"_s, List{Dict{{u"seq_outputs"_s, Value()}}}}}};
    // Zed comes before Abc because outputs stay in the order they are first met, not sorted. The
    // repeat stays too, giving Fill_STEP.Mix twice in the OR, which doesn't change the result.
    EXPECT_EQ(seq_outputs_body(seq_output_requests(seqs)),
              header() + u"SEQ_OUT.Zed := Fill_STEP.Mix OR Fill_STEP.Mix OR Empty_STEP.Drain;\nSEQ_OUT.Abc := Fill_STEP.Mix;\n"_s);
    // Once a step does list an output, the flag name needs both the sequence's and the step's
    // name, so leaving out either one throws instead of yielding a half-built flag.
    EXPECT_THROW(seq_output_requests(List{Dict{{u"steps"_s, List{step_rec(u"Mix"_s, {u"A"_s})}}}}),
                 std::out_of_range);
    EXPECT_THROW(seq_output_requests(List{Dict{{u"name"_s, u"S"_s},
                                               {u"steps"_s, List{Dict{{u"seq_outputs"_s, List{u"A"_s}}}}}}}),
                 std::out_of_range);
    // The two refusals differ in type: a named sequence without steps is turned down by the code
    // generator, while steps without a sequence name fail on the missing key.
    EXPECT_THROW(sequence_routine(Dict{{u"name"_s, u"S"_s}}, KnownTags()), logic::codegen::CodegenError);
    EXPECT_THROW(sequence_routine(Dict{{u"steps"_s, List{Dict{{u"step_number"_s, 10}, {u"name"_s, u"A"_s}}}}},
                                  KnownTags()),
                 std::out_of_range);
}

// An ST identifier can't begin with a digit, so the builder changes the name. The bindings must be
// derived from the changed name, or the outputs would point at tags that don't exist.
TEST(BriefSeqOutputs, ADigitFirstSequenceNameStillBindsItsOwnOutputs)
{
    const TagContext ctx = build_context(Dict());
    const SeqBuild b = build_sequence(Dict{{u"name"_s, u"2nd fill"_s},
                                           {u"steps"_s, List{Dict{{u"name"_s, u"Go"_s}}}}},
                                      1, ctx);
    // "2nd fill" gains a leading underscore, its blank becomes an underscore and the second word a
    // capital: _2nd_Fill.
    EXPECT_EQ(b.sequence.get(u"name"), Value(u"_2nd_Fill"_s));
    const logic::codegen::GeneratedRoutine r = sequence_routine(b.sequence, KnownTags());
    // The double underscore is right: STEP_ is followed by a name that itself starts with an
    // underscore.
    EXPECT_EQ(r.var_bindings.get(u"STEP__2nd_Fill_Go"), Value(u"_2nd_Fill_STEP.Go"_s));
    EXPECT_EQ(r.var_bindings.get(u"_2nd_Fill_Auto_Seq_Step"), Value(u"_2nd_Fill.Step"_s));
}

// The sample brief's two sequences, their routines and Seq_Outputs loaded in
// the soft PLC with the build's tags, scanned on the virtual clock.
class BriefSequencesPlc : public ::testing::Test {
protected:
    // The order matters: the context comes before anything parsed with it, all tags before the
    // known-tag set, and the routines before the engine load. A failed ASSERT here ends SetUp, and
    // GoogleTest then skips the test body.
    void SetUp() override
    {
        brief = load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/sequences")).as_dict();
        ctx = build_context(brief);
        // The Ready expression is parsed once and lent by pointer to each build_sequence call
        // below, so it must be present and parsed without error before it is dereferenced.
        ready = parse_condition(text(section(brief, u"control"), u"start_conditions"), ctx);
        ASSERT_TRUE(ready && ready->ok);
        // Tags are gathered from several sources into one list. TagList::add throws on a name it
        // already holds, so the sources must not overlap.
        for (const IoPoint& p : io_points(brief))
            tl.add(p.tag, p.data_type);
        for (const StandardTag& t : STANDARD_TAGS)
            tl.add(QString::fromUtf16(t.name), QString::fromUtf16(t.type));
        // Added by hand because the fill sequence counts its batches in it; the run test expects
        // it to reach 1.
        tl.add(u"Batch.Count"_s, u"DINT"_s);
        const List items = rows(section(brief, u"sequences"), u"items");
        List sequences;
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Sequences are numbered from 1. The position in builds matters as well: active()
            // takes entry 0 to be Fill_Tank and entry 1 to be the rinse.
            builds.push_back(build_sequence(items[i].as_dict(), i + 1, ctx, &*ready));
            sequences.append(builds.back().sequence);
            for (const TagRow& t : builds.back().tags)
                tl.add(t.name, t.data_type, t.description, t.retentive,
                       t.initial_value ? Value(*t.initial_value) : Value());
        }
        // Computed over both sequences together, so that an output wanted by both, such as
        // Inlet_Valve, gets one assignment holding the flags of each. A separate pass per sequence
        // would let the later assignment override the earlier.
        requests = seq_output_requests(sequences);
        // One tag for each requested output, BOOL by default. They also form the SEQ_OUT group
        // from which the UDT is made further down.
        for (const auto& [member_name, flags] : requests)
            tl.add(u"SEQ_OUT."_s + member_name);
        // Taken once the list is complete, since the routines generated below are given this set
        // as the tags that exist.
        const KnownTags known = logic::codegen::known_tags_from(tl.tags);

        List routines;
        QString main;
        // Main calls the sequences in the order they were built and Seq_Outputs after them.
        for (const SeqBuild& b : builds) {
            const logic::codegen::GeneratedRoutine r = sequence_routine(b.sequence, known);
            const QString name = b.sequence.get(u"name").as_string();
            routines.append(logic::test::routine(name, r.source, false, pairs(r.var_bindings)));
            main += u"CALL "_s + name + u";\n"_s;
        }
        // Seq_Outputs reads the step flags and writes SEQ_OUT through the
        // UDT instances the tag groups make.
        QString decls = u"VAR_IN_OUT\n"_s;
        Dict bindings;
        List udts;
        // The groups Seq_Outputs needs: SEQ_OUT for writing, then each group of step flags once.
        // From Fill_Tank_STEP.Open_Inlet, the part before the first dot gives Fill_Tank_STEP.
        QStringList groups{u"SEQ_OUT"_s};
        for (const auto& [member_name, flags] : requests)
            for (const Value& f : flags.as_list())
                if (!groups.contains(f.as_string().section(u'.', 0, 0)))
                    groups << f.as_string().section(u'.', 0, 0);
        // Each group gets a type named after it with _T added, a VAR_IN_OUT variable with the
        // group's own name, and bindings from each member to the tag of the same name. That lets
        // the body use the tag names as they stand.
        for (const QString& g : groups) {
            udts.append(logic::test::named_source(g + u"_T"_s, udt_source_plain(g + u"_T"_s, tl.groups.value(g))));
            decls += u"    "_s + g + u" : "_s + g + u"_T;\n"_s;
            bindings.update(group_bindings(g, g, tl));
        }
        routines.append(logic::test::routine(u"Seq_Outputs"_s, decls + u"END_VAR\n"_s + seq_outputs_body(requests),
                                             false, pairs(bindings)));
        main += u"CALL Seq_Outputs;\n"_s;
        routines.append(logic::test::routine(u"Main"_s, main, true));
        const QStringList errors = engine.load(routines, udts);
        ASSERT_EQ(errors, QStringList{}) << errors.join(u"\n"_s).toStdString();

        // Gives each tag a starting value of a fitting kind before the first scan.
        for (const Value& t : tl.tags) {
            const Dict tag = t.as_dict();
            const QString type = tag.get(u"data_type").as_string();
            const QString init = tag.get(u"initial_value").as_string();
            // BOOL tags start false and STRING tags empty. The others take their initial text as a
            // whole number, and toLongLong gives 0 when that text is empty or isn't one.
            Value v = type == u"BOOL"_s ? Value(false) : type == u"STRING"_s ? Value(u""_s) : Value(init.toLongLong());
            tags.values.insert(tag.get(u"name").as_string(), v);
        }
        // Set after the loop so that its defaults can't replace them. Auto mode and an empty tank
        // are what the sequences need before a start request has any effect.
        tags.values.insert(u"STATUS.Alarm_Stop"_s, false);
        set(u"STATUS.Auto_Mode"_s, true);
        set(u"INPUTS.Tank_Empty"_s, true);
    }

    // Turns the ordered bindings into the string pairs that the engine fixture's routine() takes.
    static std::vector<std::pair<QString, QString>> pairs(const Dict& d)
    {
        std::vector<std::pair<QString, QString>> out;
        for (const auto& [k, v] : d)
            out.emplace_back(k, v.as_string());
        return out;
    }
    void set(const QString& tag, const Value& v) { tags.values.insert(tag, v); }
    bool on(const QString& tag) const { return tags.values.value(tag).truthy(); }
    // A value with no exact integer reads as -1, so a test that expects step 0 can't pass on it by
    // accident.
    std::int64_t number(const QString& tag) const { return tags.values.value(tag).to_int_exact().value_or(-1); }

    // One scan after `seconds`; checks that every SEQ_OUT member is on
    // exactly while one of the steps listing it was active as the scan began
    // (the flags reach Seq_Outputs through the tags, one scan later).
    void scan(double seconds = 0.0)
    {
        // The flags must be copied before the tick, because the tick itself changes them and
        // Seq_Outputs works from their earlier state.
        std::map<QString, bool> flags_before;
        for (const auto& [member_name, flags] : requests)
            for (const Value& f : flags.as_list())
                flags_before[f.as_string()] = on(f.as_string());
        // Time moves first, so that the step timers evaluated in this tick already see the seconds
        // that passed.
        clock.advance(seconds);
        engine.tick(tags);
        // In a helper, ASSERT leaves scan() but not the calling test, which carries on with the
        // failure recorded.
        ASSERT_TRUE(engine.last_errors().empty()) << engine.last_errors();
        for (const auto& [member_name, flags] : requests) {
            // The same OR as in the generated line, worked out here from the copied flags, so each
            // call to scan() also checks the whole of SEQ_OUT in both directions.
            bool want = false;
            for (const Value& f : flags.as_list())
                want = want || flags_before[f.as_string()];
            EXPECT_EQ(on(u"SEQ_OUT."_s + member_name), want) << member_name.toStdString();
        }
    }
    // The active step flags of a sequence.
    QStringList active(const QString& seq) const
    {
        QStringList out;
        // Any name other than Fill_Tank selects the second build. The flags come out in step
        // order, and an idle sequence gives an empty list.
        for (const Value& s : builds[seq == u"Fill_Tank"_s ? 0 : 1].sequence.get(u"steps").as_list()) {
            const QString flag = seq + u"_STEP."_s + s.as_dict().get(u"name").as_string();
            if (on(flag))
                out << flag;
        }
        return out;
    }

    Dict brief;
    TagContext ctx;
    std::optional<Result> ready;
    std::vector<SeqBuild> builds;
    TagList tl;
    // Output names with the flags that request them. The tags, the Seq_Outputs text and the
    // expectation in scan() all come from this one map.
    Dict requests;
    logic::VirtualClock clock;
    logic::LogicEngine engine;
    // The values the engine reads and writes on each tick; the tests play the plant by changing
    // inputs here between scans.
    logic::test::TagStore tags;
};

// Checks the built records before anything runs, so that a wrong import shows up here and not as
// an odd step number in the run tests.
TEST_F(BriefSequencesPlc, TheBuildIsWhatTheBriefSays)
{
    for (const SeqBuild& b : builds)
        EXPECT_TRUE(b.todo.isEmpty()) << b.todo.join(u"\n"_s).toStdString();
    EXPECT_EQ(builds[1].sequence.get(u"name"), Value(u"_2nd_Rinse"_s));
    EXPECT_EQ(requests.keys(), (QStringList{u"Inlet_Valve"_s, u"Mixer"_s, u"Drain_Valve"_s}));
    const List fill = builds[0].sequence.get(u"steps").as_list();
    // A timeout target is stored as a step number: 30 is the third step, and 0 sends the sequence
    // to Idle.
    EXPECT_EQ(fill[0].as_dict().get(u"timeout_next_step"), Value(30));
    EXPECT_EQ(fill[2].as_dict().get(u"timeout_next_step"), Value(0));
    const List rinse = builds[1].sequence.get(u"steps").as_list();
    ASSERT_EQ(rinse.size(), 3);
    EXPECT_EQ(rinse[0].as_dict().get(u"timeout_next_step"), Value(30));
    EXPECT_EQ(rinse[2].as_dict().get(u"timeout_next_step"), Value(0));
    // The steps are laid out downwards at an even distance of 130: 40, 170, 300.
    QStringList y;
    for (const Value& s : fill)
        y << s.as_dict().get(u"canvas_y").to_text();
    EXPECT_EQ(y, (QStringList{u"40"_s, u"170"_s, u"300"_s}));
    // The OR start is one raw term behind AUTO; the Ready term of the second
    // sequence is the Ready expression itself.
    const List start = builds[0].sequence.get(u"start_condition").as_list();
    ASSERT_EQ(start.size(), 2);
    EXPECT_EQ(start[1].as_dict().get(u"raw_st"), Value(u"INPUTS.Start_Button OR HMI_CMD.Start"_s));
    const List start2 = builds[1].sequence.get(u"start_condition").as_list();
    // Three terms here against two above, because this sequence also demands Ready.
    ASSERT_EQ(start2.size(), 3);
    EXPECT_EQ(start2[1].as_dict().get(u"raw_st"), Value(u"INPUTS.Tank_Empty"_s));
}

// A step's entry actions and its timer start in the scan after the one that
// moved the sequence to it.
TEST_F(BriefSequencesPlc, AFillRunsFromIdleThroughItsStepsToCompleteAndIdle)
{
    // With no start request the sequence must stay in Idle, although auto mode and the empty tank
    // already allow a start.
    scan();
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 0);
    set(u"INPUTS.Start_Button"_s, true);
    // The button is down for this one scan only; the sequence must keep running after its release.
    scan();
    set(u"INPUTS.Start_Button"_s, false);
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 10);
    // The flag changes in the same scan as the step number, while the output it requests follows a
    // scan later.
    EXPECT_EQ(active(u"Fill_Tank"_s), QStringList{u"Fill_Tank_STEP.Open_Inlet"_s});
    scan(0.1);
    EXPECT_TRUE(on(u"SEQ_OUT.Inlet_Valve"_s));
    set(u"INPUTS.Tank_Empty"_s, false);
    set(u"INPUTS.Tank_Full"_s, true);
    scan(1.0);
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 20);
    // The first scan inside step 20 runs its entry action, which counts the batch, and starts its
    // delay. Inlet_Valve drops now, as its step's flag went off in the scan before.
    scan(0.1);
    EXPECT_EQ(number(u"Batch.Count"_s), 1);
    EXPECT_TRUE(on(u"SEQ_OUT.Mixer"_s));
    EXPECT_FALSE(on(u"SEQ_OUT.Inlet_Valve"_s));
    scan(1.0);
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 20);  // the 2 s delay runs
    // 1.0 s and 1.5 s make 2.5 s since the delay started, past its 2 s.
    scan(1.5);
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 30);
    set(u"INPUTS.Tank_Full"_s, false);
    scan(0.1);
    EXPECT_TRUE(on(u"SEQ_OUT.Drain_Valve"_s));
    // The mixer stays on across the step change because the drain step lists it as well.
    EXPECT_TRUE(on(u"SEQ_OUT.Mixer"_s));
    set(u"INPUTS.Tank_Empty"_s, true);
    scan(0.1);
    // 9999 is the complete state. It lasts for one scan, and the next returns the sequence to 0.
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 9999);
    scan(0.1);
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 0);
    EXPECT_EQ(active(u"Fill_Tank"_s), QStringList{});
    // Outputs trail the flags, so they are looked at one scan after Idle was reached.
    scan(0.1);
    for (const QString& m : requests.keys())
        EXPECT_FALSE(on(u"SEQ_OUT."_s + m)) << m.toStdString();
    // No step timed out on this path, so no alarm number was written.
    EXPECT_EQ(number(u"Fill_Tank.Alarm_ID"_s), 0);
}

// Runs both sequences into their timeouts, covering the three kinds of target: a step by name, a
// step by position, and none given.
TEST_F(BriefSequencesPlc, TimeoutsWriteTheAlarmIdAndJumpToTheNamedStep)
{
    set(u"HMI_CMD.Start"_s, true);
    scan();
    set(u"HMI_CMD.Start"_s, false);
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 10);
    // This scan starts the step's timer. The 4.0 s after it are still within the timeout; a
    // further 1.5 s, making 5.5 s, are past it.
    scan(0.1);
    scan(4.0);
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 10);
    scan(1.5);
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 30);  // "Drain", by name
    // The alarm number is that of the step that timed out, not of the step jumped to.
    EXPECT_EQ(number(u"Fill_Tank.Alarm_ID"_s), 10);
    // Three scans are enough for the drain step to find the tank empty, pass through complete and
    // reach Idle.
    scan(0.1);
    scan(0.1);
    scan(0.1);
    EXPECT_EQ(number(u"Fill_Tank.Step"_s), 0);  // the tank was empty: complete, then Idle

    // The digit-first sequence: "go to step 3" is its third kept step, and a
    // blank on-timeout text with a timeout ends in Idle.
    set(u"INPUTS.Tank_Empty"_s, false);
    set(u"INPUTS.Rinse_Request"_s, true);
    scan(0.1);
    EXPECT_EQ(number(u"_2nd_Rinse.Step"_s), 0);  // not Ready: the tank is not empty
    set(u"INPUTS.Tank_Empty"_s, true);
    // Request and Ready now hold in the same scan, so the sequence starts; both inputs are taken
    // away again at once.
    scan(0.1);
    set(u"INPUTS.Tank_Empty"_s, false);
    set(u"INPUTS.Rinse_Request"_s, false);
    EXPECT_EQ(number(u"_2nd_Rinse.Step"_s), 10);
    EXPECT_EQ(active(u"_2nd_Rinse"_s), QStringList{u"_2nd_Rinse_STEP.Rinse"_s});
    scan(0.1);
    EXPECT_TRUE(on(u"SEQ_OUT.Inlet_Valve"_s));
    scan(3.5);
    // Position 3 is stored as step number 30, so the jump skips the second step.
    EXPECT_EQ(number(u"_2nd_Rinse.Step"_s), 30);
    EXPECT_EQ(number(u"_2nd_Rinse.Alarm_ID"_s), 10);
    EXPECT_EQ(active(u"_2nd_Rinse"_s), QStringList{u"_2nd_Rinse_STEP.Empty"_s});
    scan(0.1);
    EXPECT_TRUE(on(u"SEQ_OUT.Drain_Valve"_s));
    scan(3.5);
    // This step times out with no target given, and the sequence goes to 0 with the alarm number
    // now 30 instead of 10.
    EXPECT_EQ(number(u"_2nd_Rinse.Step"_s), 0);
    EXPECT_EQ(number(u"_2nd_Rinse.Alarm_ID"_s), 30);
    scan(0.1);
    EXPECT_FALSE(on(u"SEQ_OUT.Drain_Valve"_s));
}

}  // namespace
}  // namespace hmi::brief
