// The sequence builder: numbering, transitions, actions and SEQ_OUT
// requests, timeouts, the start condition, tags and to-do lines.
#include "brief_import/sequence_builder.h"

#include "brief_import/brief_values.h"
#include "brief_import/condition_parser.h"
#include "expr_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::row;

// Feeds small briefs to build_sequence and inspects the sequence record, tag rows, to-do lines,
// notes and counts that come back. The fixture keeps the latest result in one member which every
// run overwrites, so step() and the checks after a helper call see only the last run. Conditions
// and actions are resolved against a tag context built afresh for each test. The last tests cover
// times that must fail the call and the wording of the reasons used in to-do lines.
class BriefSeqBuild : public ::testing::Test {
protected:
    // The index counts from zero while step numbers go up in tens: step(0) is step 10, step(2) is
    // step 30.
    Dict step(std::int64_t i) const { return build.sequence.get(u"steps").as_list()[qsizetype(i)].as_dict(); }
    // rdy is an optional, already parsed ready condition; null means there is none. 7 is the
    // sequence id that the record must carry.
    SeqBuild run(const Dict& item, const Result* rdy = nullptr)
    {
        build = build_sequence(item, 7, ctx, rdy);
        return build;
    }
    // Five steps make 10 to 50 the valid targets. Only the first step gets the text under test and
    // the others a null, so any to-do line comes from the first step. The result is that step's
    // target: a step number, 0 or null.
    Value timeout_of(const QString& on_timeout, double timeout = 10)
    {
        List steps;
        for (int i = 1; i <= 5; ++i)
            steps.append(row({{u"name"_s, u"S"_s + QString::number(i)},
                              {u"timeout_s"_s, timeout},
                              {u"on_timeout"_s, i == 1 ? Value(on_timeout) : Value()}}));
        run(Dict{{u"name"_s, u"Five"_s}, {u"steps"_s, steps}});
        return step(0).get(u"timeout_next_step");
    }

    TagContext ctx = build_context(test::expr_brief());
    SeqBuild build;
};

TEST_F(BriefSeqBuild, NoStepsGiveOneIdleStepAndATodoLine)
{
    // A null, an empty list and a list whose only row has a blank name all count as no steps.
    for (const Value& steps : {Value(), Value(List()), Value(List{row({{u"name"_s, u"  "_s}})})}) {
        run(Dict{{u"name"_s, u"Fill"_s}, {u"steps"_s, steps}});
        ASSERT_EQ(build.sequence.get(u"steps").as_list().size(), 1);
        EXPECT_EQ(step(0).get(u"step_number"), Value(10));
        EXPECT_EQ(step(0).get(u"name"), Value(u"Idle"_s));
        EXPECT_EQ(step(0).get(u"description"), Value(u"Idle"_s));
        EXPECT_EQ(step(0).get(u"transitions").as_list()[0].as_dict().get(u"target_step"), Value(9999));
        EXPECT_TRUE(step(0).get(u"transitions").as_list()[0].as_dict().get(u"terms").as_list().empty());
        EXPECT_EQ(build.todo, QStringList{u"Sequence Fill: the brief has no steps -- one 'Idle' step created; add the "
                                          u"steps in the Sequence Designer."_s});
        // The first six rows of a step start at zero. The seventh, the step flag, is left out
        // because it has no initial value at all.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(build.tags[std::size_t(i)].initial_value, 0);
        EXPECT_EQ(build.counts.get(u"start"), Value(0));
        // The transition of the placeholder step is not counted, since nothing in the brief asked
        // for it.
        EXPECT_EQ(build.counts.get(u"transitions"), Value(0));
        EXPECT_EQ(build.counts.get(u"actions"), Value(0));
    }
}

TEST_F(BriefSeqBuild, StepsRecordsAndTags)
{
    // The row with the blank name is dropped before numbering, so Mix is step 20 and Drain step
    // 30. "step 3" therefore means the third step that is kept, Drain. The lower-case name "fill"
    // comes out as "Fill" in the record and in the tag names.
    run(Dict{{u"name"_s, u"fill"_s},
             {u"steps"_s,
              List{row({{u"name"_s, u"Open valve"_s}, {u"actions"_s, u"Pump_Run, Speed := 12.5, A OFF"_s},
                        {u"time_s"_s, 5}, {u"timeout_s"_s, u" 2.5 "_s}, {u"on_timeout"_s, u"step 3"_s}}),
                   row({{u"name"_s, u""_s}}),
                   row({{u"name"_s, u"Mix"_s}, {u"transition"_s, u"A OR B"_s}, {u"actions"_s, u"Pump_Run := 3"_s}}),
                   row({{u"name"_s, u"Drain"_s}, {u"transition"_s, u"Part is present"_s},
                        {u"on_timeout"_s, u"retry"_s}})}}});
    const QStringList keys{u"step_number"_s, u"name"_s, u"description"_s, u"time_secs"_s, u"timeout_secs"_s,
                           u"timeout_next_step"_s, u"transitions"_s, u"on_activate"_s, u"while_active"_s,
                           u"on_deactivate"_s, u"seq_outputs"_s, u"canvas_x"_s, u"canvas_y"_s, u"time_tag"_s,
                           u"timeout_tag"_s};
    EXPECT_EQ(build.sequence.keys(), (QStringList{u"sequence_id"_s, u"name"_s, u"start_condition"_s, u"steps"_s,
                                                  u"device_id"_s, u"watch_tags"_s, u"step_overrides"_s,
                                                  u"linked_routine_id"_s, u"auto_sync"_s}));
    EXPECT_EQ(build.sequence.get(u"name"), Value(u"Fill"_s));
    EXPECT_EQ(build.sequence.get(u"sequence_id"), Value(7));
    const Dict open = step(0);
    EXPECT_EQ(open.keys(), keys);
    EXPECT_EQ(open.get(u"time_secs"), Value(5.0));
    // The brief gives a whole 5, but the record always holds a float here, so the type is checked
    // as well as the value.
    EXPECT_TRUE(open.get(u"time_secs").is_float());
    EXPECT_EQ(open.get(u"timeout_secs"), Value(2.5));
    EXPECT_EQ(open.get(u"timeout_next_step"), Value(30));
    EXPECT_EQ(open.get(u"time_tag"), Value(u"Fill_Settings_Time.Open_Valve"_s));
    // 2.5 seconds do not fit a settings tag of whole seconds. The value stays in the step, the tag
    // name stays empty, and the tag row at index 5 still exists with 0. The whole 5 seconds of the
    // delay do go through their tag, which starts at 5.
    EXPECT_EQ(open.get(u"timeout_tag"), Value(u""_s));
    // Pump_Run is a digital output, so it becomes a request that lasts as long as the step. The
    // other two actions, Speed and A OFF, are written once in on_activate, where OFF turns into
    // "0".
    EXPECT_EQ(test::strings(open.get(u"seq_outputs").as_list()), QStringList{u"Pump_Run"_s});
    EXPECT_EQ(open.get(u"on_activate").as_list().size(), 2);
    EXPECT_EQ(open.get(u"on_activate").as_list()[1].as_dict().get(u"tag2"), Value(u"0"_s));
    // No transition text is given, so the step simply leads on to the next one, 20.
    EXPECT_EQ(open.get(u"transitions").as_list()[0].as_dict().get(u"target_step"), Value(20));
    EXPECT_EQ(open.get(u"transitions").as_list()[1].as_dict().get(u"target_step"), Value());
    const Dict mix = step(1);
    EXPECT_EQ(mix.get(u"step_number"), Value(20));
    EXPECT_EQ(mix.get(u"canvas_y"), Value(170));
    EXPECT_EQ(mix.get(u"transitions").as_list()[0].as_dict().get(u"terms").as_list().size(), 2);
    const Dict drain = step(2);
    EXPECT_EQ(drain.get(u"canvas_x"), Value(300));
    // Steps are placed 130 apart from top to bottom: the second at 170, the third at 300.
    EXPECT_EQ(drain.get(u"canvas_y"), Value(300));
    // Text that cannot be resolved leaves the target null instead of guessing one, and the same
    // goes for "retry" below. Both texts end up in the to-do line of step 30.
    EXPECT_EQ(drain.get(u"transitions").as_list()[0].as_dict().get(u"target_step"), Value());
    EXPECT_EQ(drain.get(u"timeout_next_step"), Value());

    // Everything left open in one step is joined into a single line. Step 10 was understood in
    // full and has none.
    EXPECT_EQ(build.todo,
              (QStringList{u"Sequence Fill step 20 'Mix': finish in the Sequence Designer -- brief: do: OUTPUTS.Pump_Run "
                           u":= 3 (a digital output follows its step; set SEQ_OUT.Pump_Run by hand)"_s,
                           u"Sequence Fill step 30 'Drain': finish in the Sequence Designer -- brief: next when: Part is "
                           u"present (plain text -- not a known tag: Part, is, present); on timeout: retry"_s}));
    // Notes about decisions already taken are kept apart from the to-do lines, which ask for work.
    EXPECT_EQ(build.created, QStringList{u"Fill step 10: fractional delay/timeout kept fixed in the step (the "
                                         u"Settings tags hold whole seconds)"_s});
    // Only "A OR B" counts: step 10 has no transition text and that of step 30 was not understood.
    EXPECT_EQ(build.counts.get(u"transitions"), Value(1));
    // Matches the two on_activate entries of step 10; its Pump_Run request is not included, nor is
    // the refused "Pump_Run := 3".
    EXPECT_EQ(build.counts.get(u"actions"), Value(2));
    EXPECT_TRUE(build.has_timeouts);
    // Seven rows for each of the three steps, then three for the sequence as a whole. Indexes 4 to
    // 6 are thus the delay, timeout and flag of the first step, and 21 to 23 the sequence's own
    // rows.
    ASSERT_EQ(build.tags.size(), 3 * 7 + 3);
    const TagRow& time = build.tags[4];
    EXPECT_EQ(time.name, u"Fill_Settings_Time.Open_Valve"_s);
    EXPECT_EQ(time.data_type, u"DINT"_s);
    EXPECT_EQ(time.description, u"Fill step 10 Open valve"_s);
    EXPECT_TRUE(time.retentive);
    EXPECT_EQ(time.initial_value, 5);
    EXPECT_EQ(build.tags[5].initial_value, 0);
    const TagRow& flag = build.tags[6];
    EXPECT_EQ(flag.name, u"Fill_STEP.Open_Valve"_s);
    EXPECT_EQ(flag.description, u"TRUE while step 10 'Open valve' is active"_s);
    EXPECT_FALSE(flag.retentive);
    // Tests that there is no initial value, not that it is FALSE.
    EXPECT_FALSE(flag.initial_value);
    EXPECT_EQ(build.tags[21].name, u"Fill.Step"_s);
    EXPECT_EQ(build.tags[22].data_type, u"STRING"_s);
    EXPECT_EQ(build.tags[23].name, u"Fill.Alarm_ID"_s);
}

TEST_F(BriefSeqBuild, HasTimeoutsCountsTargetsWithATimeout)
{
    // A target alone is not enough: with a timeout of 0 it is still resolved to 30, but the
    // sequence has no timeouts. In the second call the target is 0, which counts as a target where
    // null would not.
    EXPECT_EQ(timeout_of(u"s3"_s, 0), Value(30));
    EXPECT_FALSE(build.has_timeouts);
    EXPECT_EQ(timeout_of(u""_s, 10), Value(0));
    EXPECT_TRUE(build.has_timeouts);
}

TEST_F(BriefSeqBuild, OnTimeoutTargets)
{
    EXPECT_EQ(timeout_of(u"Alarm + stop / go to step 5"_s), Value(50));
    // Both ways of naming a step work: 30 is taken as the step number itself, while "#4" and "step
    // 5" count steps and are multiplied by ten.
    EXPECT_EQ(timeout_of(u"step 30"_s), Value(30));
    EXPECT_EQ(timeout_of(u"Step #4"_s), Value(40));
    // There is no step 7. With "Alarm + stop" in front the target falls back to 0, as for a blank
    // text; on its own, "step 7" gives null and a to-do line.
    EXPECT_EQ(timeout_of(u"Alarm + stop / go to step 7"_s), Value(0));
    EXPECT_EQ(timeout_of(u"step 7"_s), Value());
    EXPECT_EQ(build.todo.size(), 1);
    EXPECT_TRUE(build.todo[0].endsWith(u"on timeout: step 7"_s)) << build.todo[0].toStdString();
    EXPECT_EQ(timeout_of(u"retry"_s), Value());
    // "step" has to be a word of its own, so the ending of "restep" does not match.
    EXPECT_EQ(timeout_of(u"restep 3"_s), Value());
    EXPECT_EQ(timeout_of(u""_s), Value(0));
    // A blank text means 0 only if there is a timeout; without one there is nothing to do, hence
    // null and no to-do line.
    EXPECT_EQ(timeout_of(u""_s, 0), Value());
    EXPECT_TRUE(build.todo.isEmpty());
    // The text asks for a reaction but no time is set for it, so it goes to the to-do list.
    EXPECT_EQ(timeout_of(u"Alarm + stop"_s, 0), Value());
    EXPECT_EQ(build.todo.size(), 1);
    EXPECT_EQ(timeout_of(u"s4"_s), Value(40));
    // Step numbers are ASCII digits: Arabic-Indic digits name no step.
    EXPECT_EQ(timeout_of(u"step \u0663"_s), Value());
}

TEST_F(BriefSeqBuild, StartConditions)
{
    // Flattens the start terms into one text, with " | " between terms and key=value pairs in
    // record order, so that a single comparison covers joins, operators and the order of the keys.
    auto start = [&](const QString& text, const Result* rdy = nullptr) {
        run(Dict{{u"name"_s, u"Fill"_s}, {u"start_condition"_s, text}, {u"steps"_s, List{row({{u"name"_s, u"S"_s}})}}},
            rdy);
        QStringList out;
        for (const Value& t : build.sequence.get(u"start_condition").as_list()) {
            QStringList parts;
            for (const auto& [k, v] : t.as_dict())
                parts << k + u'=' + v.as_string();
            out << parts.join(u' ');
        }
        return out.join(u" | "_s);
    };
    const QString defaults = u"tag1=STATUS.Auto_Mode opr== tag2=1 | join=AND tag1=HMI_CMD.Start opr== tag2=1 | "
                             u"join=AND tag1=STATUS.Ready opr== tag2=1"_s;
    EXPECT_EQ(start(u""_s), defaults);
    EXPECT_TRUE(build.todo.isEmpty());
    // The AUTO mode term is put in front of a condition that does not mention it.
    EXPECT_EQ(start(u"A AND B"_s),
              u"tag1=STATUS.Auto_Mode opr== tag2=1 | join=AND tag1=A opr== tag2=1 | join=AND tag1=B opr== tag2=1"_s);
    EXPECT_EQ(build.counts.get(u"start"), Value(1));
    // The condition already tests AUTO mode, so the term is not added twice.
    EXPECT_EQ(start(u"STATUS.Auto_Mode AND A"_s), u"tag1=STATUS.Auto_Mode opr== tag2=1 | join=AND tag1=A opr== tag2=1"_s);
    // A mix of AND and OR does not fit the flat list of terms and is kept as one raw_st text.
    EXPECT_EQ(start(u"A AND B OR C"_s), u"tag1=STATUS.Auto_Mode opr== tag2=1 | join=AND raw_st=A AND B OR C"_s);
    // AUTO mode counts as mentioned wherever it stands in the condition, so nothing is put in
    // front.
    EXPECT_EQ(start(u"A OR STATUS.Auto_Mode"_s), u"raw_st=A OR STATUS.Auto_Mode"_s);
    EXPECT_EQ(start(u"machine is ready"_s), defaults);
    EXPECT_EQ(build.todo, QStringList{u"Sequence Fill: start condition 'machine is ready' is not written with tag names "
                                      u"(plain text -- not a known tag: machine, is, ready) -- AUTO mode AND Start AND "
                                      u"STATUS.Ready used; adjust in the Sequence Designer."_s});

    // The ready condition takes the place of STATUS.Ready in the default start. The optional must
    // outlive the call, as only a pointer to its content is passed.
    const std::optional<Result> ready = parse_condition(u"A AND NOT C"_s, ctx);
    EXPECT_EQ(start(u""_s, &*ready), u"tag1=STATUS.Auto_Mode opr== tag2=1 | join=AND tag1=HMI_CMD.Start opr== tag2=1 | "
                                      u"join=AND raw_st=A AND NOT C"_s);
    // A start condition written in the brief is kept as it is; the ready condition is not worked
    // into it.
    EXPECT_EQ(start(u"STATUS.Ready OR B"_s, &*ready),
              u"tag1=STATUS.Auto_Mode opr== tag2=1 | join=AND raw_st=STATUS.Ready OR B"_s);
    // A bare number is no usable condition, so the default with STATUS.Ready comes back.
    const std::optional<Result> bad = parse_condition(u"5"_s, ctx);
    EXPECT_EQ(start(u""_s, &*bad), defaults);
}

TEST_F(BriefSeqBuild, OverridesAreFreshCopies)
{
    run(Dict{{u"name"_s, u"Fill"_s}});
    const List ov = build.sequence.get(u"step_overrides").as_list();
    ASSERT_EQ(ov.size(), 3);
    EXPECT_EQ(ov[2].as_dict().get(u"trigger").as_list()[0].as_dict().get(u"tag1"), Value(u"STATUS.Alarm_Stop"_s));
    EXPECT_EQ(ov[0].as_dict().get(u"mode"), Value(u"continuous"_s));
    // as_dict gives access to the same record, so this changes the built sequence; a later call of
    // overrides() must not see the change.
    ov[0].as_dict().set(u"mode"_s, u"one_time"_s);
    EXPECT_EQ(overrides()[0].as_dict().get(u"mode"), Value(u"continuous"_s));
}

TEST_F(BriefSeqBuild, TimesThatAreNoFiniteNumberFailTheCall)
{
    // A blank text is not read as zero, and infinity and not-a-number are refused both as text and
    // as a float.
    for (const Value& bad : {Value(u"abc"_s), Value(u"  "_s), Value(u"inf"_s), Value(u"nan"_s),
                             Value(std::numeric_limits<double>::infinity()), Value(List{1})}) {
        const Dict item{{u"steps"_s, List{row({{u"name"_s, u"S"_s}, {u"time_s"_s, bad}})}}};
        EXPECT_ANY_THROW(build_sequence(item, 1, ctx)) << bad.repr().toStdString();
    }
    // A step has to be a record; a bare number in the list fails as well.
    EXPECT_ANY_THROW(build_sequence(Dict{{u"steps"_s, List{5}}}, 1, ctx));
}

// The settings tags hold whole seconds as a DINT: a time they cannot hold,
// or one before zero, would run as another time (1e308 cast to a DINT times
// out at once).
TEST_F(BriefSeqBuild, TimesOutsideTheSettingsTagsFailTheCall)
{
    // The limits are 0 and 2147483647, so 2147483648.0 is one too many. -0.5 fails although
    // fractions are otherwise allowed. The message shows a text as it was written, as with "3e9",
    // and a float in its shortest form.
    const struct {
        const char* key;
        Value secs;
        const char* shown;
    } bad[] = {{"timeout_s", Value(1e308), "1e+308"},
               {"timeout_s", Value(-1), "-1"},
               {"timeout_s", Value(u"-0.5"_s), "-0.5"},
               {"time_s", Value(2147483648.0), "2147483648.0"},
               {"time_s", Value(u"3e9"_s), "3e9"}};
    for (const auto& c : bad) {
        const Dict item{{u"steps"_s, List{row({{u"name"_s, u"S"_s}, {QString::fromUtf8(c.key), c.secs}})}}};
        // Caught by hand because the message is compared too; a call that returns has to be
        // reported as a failure here.
        try {
            build_sequence(item, 1, ctx);
            ADD_FAILURE() << c.key << " " << c.shown << " was built";
        } catch (const BriefValueError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      u"step value '%1' is no number of seconds from 0 to 2147483647: %2"_s.arg(
                          QString::fromUtf8(c.key), QString::fromUtf8(c.shown)));
        }
    }
    // The largest allowed value passes and reaches the timeout row of the first step unchanged.
    run(Dict{{u"steps"_s, List{row({{u"name"_s, u"S"_s}, {u"timeout_s"_s, 2147483647}})}}});
    EXPECT_EQ(build.tags[5].initial_value, std::optional<std::int64_t>(2147483647));
}

TEST_F(BriefSeqBuild, WhyNamesTheFirstFourUnknownWordsOrTheFirstProblem)
{
    // Null gives an empty text, so a caller can append the result without a check. The other
    // results begin with a blank for the same reason.
    EXPECT_EQ(why(nullptr), QString());
    const std::optional<Result> prose = parse_condition(u"w x y z q"_s, ctx);
    EXPECT_EQ(why(&*prose), u" (plain text -- not a known tag: w, x, y, z)"_s);
    // The words are known here but the condition is incomplete, so the parser's problem is shown
    // in place of a word list.
    const std::optional<Result> bad = parse_condition(u"A AND"_s, ctx);
    EXPECT_EQ(why(&*bad), u" (the condition ends too early)"_s);
}

}  // namespace
}  // namespace hmi::brief
