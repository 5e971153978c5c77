// What the live view decides of a scan: names, status, timeout, banner.

#include "logic/sequence/sequence_live.h"
#include "logic/sequence/step_tag_upkeep.h"

#include "core/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hmi::logic::sequence {
namespace {

using namespace Qt::Literals::StringLiterals;

// Feeds hand-built sequence records and made-up scans to the live-view functions and checks the
// names, texts and decisions that come back. The path is the same in the decision tests:
// live_names derives the tag names from a record, a LiveScan holds what was read for them, and
// decide_live_view joins both with an optional LiveSeconds reader for the timeout tag. Most tests
// share this record, whose steps differ on purpose: 10 has no timeout, 20 has fixed seconds and a
// tag, 30 has a time longer than its timeout, 40 has no target. Changing a number here moves the
// millisecond edges in the tests.
Dict fill_sequence(const QString& name = u"Fill"_s)
{
    List steps{Value(Dict{{u"step_number"_s, 10}}),
               Value(Dict{{u"step_number"_s, 20}, {u"time_secs"_s, 1}, {u"timeout_secs"_s, 5},
                          {u"timeout_next_step"_s, 30}, {u"timeout_tag"_s, u"TO"_s}}),
               Value(Dict{{u"step_number"_s, 30}, {u"time_secs"_s, 8}, {u"timeout_secs"_s, 5},
                          {u"timeout_next_step"_s, 10}}),
               Value(Dict{{u"step_number"_s, 40}, {u"timeout_secs"_s, 5}})};
    return Dict{{u"name"_s, name}, {u"steps"_s, steps}};
}

// A scan in which the step tag exists. An empty step then means present but without a value, which
// is a different case from has_step being unset. The last step stays unset, and in that state the
// elapsed time counts in full.
LiveScan at(std::optional<std::int64_t> step, double et = 0)
{
    LiveScan s;
    s.has_step = true;
    s.step = step;
    s.elapsed_ms = et;
    return s;
}

TEST(SequenceLive, NamesFollowThePrefix)
{
    struct Case {
        QString name;
        QString step;
    };
    // Spaces turn into underscores, a leading digit gets S_ in front, and an empty name falls back
    // to Seq.
    const Case cases[] = {{u"Mix Line 2"_s, u"Mix_Line_2_Step"_s},
                          {u"2nd Fill"_s, u"S_2nd_Fill_Step"_s},
                          {QString(), u"Seq_Step"_s}};
    for (const Case& c : cases) {
        const LiveNames n = live_names(Value(Dict{{u"name"_s, c.name}}));
        EXPECT_EQ(n.step, c.step);
        // The mirror and timer names are compared with n.prefix, so the prefix itself is pinned by
        // the step name checked just before.
        EXPECT_EQ(n.mirror, n.prefix + u"_Auto_Seq_Step"_s);
        EXPECT_EQ(n.timer, n.prefix + u"_Timer"_s);
    }
}

TEST(SequenceLive, StatusTextsAndTimeoutEdges)
{
    const Dict s = fill_sequence();
    const LiveNames n = live_names(Value(s));
    // Holds no reader, so step 20's tag TO cannot be asked and its fixed 5 s apply: 4999 ms is
    // still quiet, 5000 ms is a timeout.
    const LiveSeconds none;
    struct Case {
        LiveScan scan;
        QString status;
        bool red;
        bool timeout;
    };
    // Left as constructed, with has_step not set. It is checked after the loop because its message
    // names the tag that was looked for.
    LiveScan missing;
    // 0 and 9999 are read as idle and complete, not as steps of the record. 77 is in no step: it
    // is still shown as active, but without a record there is no preset that could run out.
    const Case cases[] = {
        {at(0), u"Idle (waiting for start condition)"_s, false, false},
        {at(9999), u"Sequence Complete"_s, false, false},
        {at(std::nullopt), u"No data yet"_s, false, false},
        {at(20, 4999), u"Active step: #20"_s, false, false},
        {at(20, 5000), u"Active step: #20  \u2014  TIMEOUT"_s, true, true},
        // The dwell preset is the larger of time and timeout: step 30 jumps
        // at 8 s, not 5 s.
        {at(30, 7999), u"Active step: #30"_s, false, false},
        {at(30, 8000), u"Active step: #30  \u2014  TIMEOUT"_s, true, true},
        // No timeout target: never.
        {at(40, 99999), u"Active step: #40"_s, false, false},
        {at(77, 99999), u"Active step: #77"_s, false, false},
    };
    for (const Case& c : cases) {
        const LiveDecision d = decide_live_view(Value(s), n, c.scan, none);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.status_error, c.red) << c.status.toStdString();
        EXPECT_EQ(d.timeout, c.timeout) << c.status.toStdString();
        // The step is passed on as scanned, including 0, 9999, the unknown 77 and the empty value.
        EXPECT_EQ(d.active_step, c.scan.step);
    }
    const LiveDecision no = decide_live_view(Value(s), n, missing, none);
    // A missing tag is an error with its own text, whereas a tag without a value merely says that
    // there is no data yet and stays out of red.
    EXPECT_EQ(no.status, u"No live data for 'Fill_Step' \u2014 generate/enable this sequence's routine (Generate "
                         u"ST\u2026), or check it hasn't been renamed since it was last generated."_s);
    EXPECT_TRUE(no.status_error);
    EXPECT_FALSE(no.active_step);
}

TEST(SequenceLive, TagDrivenTimeoutAndUnusableLiveSeconds)
{
    const Dict s = fill_sequence();
    const LiveNames n = live_names(Value(s));
    // Builds a reader that gives the same value for whatever tag is asked. The value is captured
    // by copy, so the reader stays valid after this call returns.
    const auto with = [](std::optional<double> v) { return LiveSeconds([v](const QString&) { return v; }); };
    // 2.5 s become 2500 ms. That is more than the step's time of 1 s, so it is the preset, and the
    // fixed 5 s no longer count.
    EXPECT_TRUE(decide_live_view(Value(s), n, at(20, 2500), with(2.5)).timeout);
    EXPECT_FALSE(decide_live_view(Value(s), n, at(20, 2499), with(2.5)).timeout);
    // A timeout tag without a value is 0 to the routine: the preset is the
    // step's time (1 s), not its fixed 5 s.
    EXPECT_FALSE(decide_live_view(Value(s), n, at(20, 999), with(std::nullopt)).timeout);
    EXPECT_TRUE(decide_live_view(Value(s), n, at(20, 1000), with(std::nullopt)).timeout);
    // No reader at all: the fixed seconds.
    EXPECT_FALSE(decide_live_view(Value(s), n, at(20, 4999), LiveSeconds()).timeout);
    // 0.0025 s is 2 ms (the tie to even).
    EXPECT_TRUE(decide_live_view(Value(s), n, at(20, 1000), with(0.0025)).timeout);

    struct Case {
        Value value;
        std::optional<double> expected;
    };
    // Text is trimmed and parsed, and a bool counts as 1.0. NaN and infinity give no value, as a
    // number or as text, because neither can serve as a dwell preset.
    const Case cases[] = {{Value(u"2.5"_s), 2.5},
                          {Value(u" 3 "_s), 3.0},
                          {Value(u"abc"_s), std::nullopt},
                          {Value(), std::nullopt},
                          {Value(true), 1.0},
                          {Value(7), 7.0},
                          {Value(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
                          {Value(std::numeric_limits<double>::infinity()), std::nullopt},
                          {Value(u"inf"_s), std::nullopt},
                          {Value(List()), std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(coerce_live_seconds(c.value), c.expected);
    }
}

// Enabled as the routine enables it: a target, and a timeout tag or a
// timeout of more than 0 s; a tag at 0 leaves the step's time as preset.
TEST(SequenceLive, TimeoutEnabledByTagEvenAtZero)
{
    // Both steps have a time of 2 s and a timeout of 0 s; the tag on step 50 is what sets them
    // apart.
    Dict s{{u"name"_s, u"Fill"_s},
           {u"steps"_s, List{Value(Dict{{u"step_number"_s, 50}, {u"time_secs"_s, 2}, {u"timeout_secs"_s, 0},
                                        {u"timeout_tag"_s, u"TZ"_s}, {u"timeout_next_step"_s, 10}}),
                             Value(Dict{{u"step_number"_s, 60}, {u"time_secs"_s, 2}, {u"timeout_secs"_s, 0},
                                        {u"timeout_next_step"_s, 10}})}}};
    const LiveNames n = live_names(Value(s));
    // A tag reading 0 and a tag without a value must act alike: the larger of 2 s and 0 s gives a
    // preset of 2000 ms.
    for (const std::optional<double> tag : {std::optional<double>(0.0), std::optional<double>()}) {
        const LiveSeconds with([tag](const QString&) { return tag; });
        EXPECT_FALSE(decide_live_view(Value(s), n, at(50, 1999), with).timeout);
        EXPECT_TRUE(decide_live_view(Value(s), n, at(50, 2000), with).timeout);
        // Without a tag, 0 s leaves the timeout disabled, so even 99999 ms must not raise it,
        // although the step has a target.
        EXPECT_FALSE(decide_live_view(Value(s), n, at(60, 99999), with).timeout);
    }
}

// The scan right after a jump still holds the old step's ET (the routine
// resets the timer on the next scan): the new step has dwelt 0 ms.
TEST(SequenceLive, StepJustEnteredHasNotDwelt)
{
    const Dict s = fill_sequence();
    const LiveNames n = live_names(Value(s));
    EXPECT_EQ(n.last_step, u"Fill_LastStep"_s);
    // 5000 ms is exactly step 20's limit, so the last step alone decides between the two results
    // below.
    LiveScan scan = at(20, 5000);
    scan.last_step = 10;
    EXPECT_FALSE(decide_live_view(Value(s), n, scan, LiveSeconds()).timeout);
    // Once the last step equals the active one, the elapsed time belongs to step 20 and counts.
    scan.last_step = 20;
    EXPECT_TRUE(decide_live_view(Value(s), n, scan, LiveSeconds()).timeout);
}

TEST(SequenceLive, OverrideBanner)
{
    Dict s = fill_sequence();
    // The destination is a Value so that a null one can be given, which makes an override without
    // a target.
    const auto ovr = [](const Value& dest, const QString& mode, const QString& trigger) {
        return Value(Dict{{u"trigger"_s, List{Value(Dict{{u"tag1"_s, trigger}})}},
                          {u"destination_step"_s, dest},
                          {u"mode"_s, mode}});
    };
    s.set(u"step_overrides"_s, Value(List{ovr(Value(40), u"one_time"_s, u"A"_s), ovr(Value(), u"one_time"_s, u"B"_s),
                                          ovr(Value(50), u"continuous"_s, u"C"_s)}));
    const LiveNames n = live_names(Value(s));
    // Stops the test here on a wrong size, since the lines below index the list.
    ASSERT_EQ(n.overrides.size(), 3);
    EXPECT_EQ(n.overrides[0], u"Fill_Ovr0_Active"_s);
    EXPECT_TRUE(n.overrides[1].isEmpty());
    // The list keeps one slot per override, but the number in the name counts just those with a
    // destination. The second has none and gets an empty name, so the third is Ovr1, not Ovr2.
    EXPECT_EQ(n.overrides[2], u"Fill_Ovr1_Active"_s);
    LiveScan scan = at(20, 0);
    // The flags follow the slots of the record, not the numbers in the names: index 2 belongs to
    // Ovr1. The middle flag is set too and must add nothing to the banner.
    scan.overrides = {true, true, true};
    EXPECT_EQ(decide_live_view(Value(s), n, scan, {}).banner,
              u"\u26a0 Step Override Active:  \u2192 Step 40 [One Time]   \u2192 Step 50 [Continuous]"_s);
    scan.overrides = {false, true, false};
    EXPECT_TRUE(decide_live_view(Value(s), n, scan, {}).banner.isEmpty());
}

TEST(SequenceLive, BoxListingsForThePopups)
{
    const auto term = [](const QString& t1, const QString& t2, const QString& raw = QString()) {
        return Value(Dict{{u"tag1"_s, t1}, {u"opr"_s, u"="_s}, {u"tag2"_s, t2}, {u"raw_st"_s, raw}});
    };
    // Raw text with content replaces the tag fields, so Skip and X do not show up. The literals
    // TRUE and T#5s are no tags, the second Inp_1 is a duplicate, and the last two terms add
    // nothing.
    const Dict tr{{u"terms"_s, List{term(u"Skip"_s, u"X"_s, u"(Inp_1 < Inp_2) OR (Bit_5 = 0)"_s),
                                    term(u" Motor_Run "_s, u"TRUE"_s), term(u"Inp_1"_s, u"T#5s"_s),
                                    term(QString(), QString(), u"Arr[ Idx ] AND Base[3]"_s),
                                    term(u"q"_s, u"'txt'"_s), term(u"A"_s, u"B"_s, u"   "_s)}}};
    // Tags come in order of first appearance, trimmed at the ends, while an array element keeps
    // its index and inner spaces.
    EXPECT_EQ(transition_referenced_tags(tr), (QStringList{u"Inp_1"_s, u"Inp_2"_s, u"Bit_5"_s, u"Motor_Run"_s,
                                                           u"Arr[ Idx ]"_s, u"Base[3]"_s}));
    EXPECT_TRUE(transition_referenced_tags(Dict()).isEmpty());
    EXPECT_EQ(transition_condition_text(Dict()), u"TRUE"_s);

    EXPECT_EQ(step_actions_text(Dict()), u"(no actions programmed)"_s);
    // One action of each form: a tag pair is written out as an assignment, raw text is taken as it
    // is. There is no on_deactivate list, so its heading must be left out.
    const Dict step{{u"on_activate"_s, List{Value(Dict{{u"tag1"_s, u"Motor_Run"_s}, {u"tag2"_s, u"TRUE"_s}})}},
                    {u"while_active"_s, List{Value(Dict{{u"raw_st"_s, u"Inp_5 := Value_6*1000;"_s}})}}};
    EXPECT_EQ(step_actions_text(step),
              u"ON ACTIVATE:\n  Motor_Run := TRUE;\nWHILE ON:\n  Inp_5 := Value_6*1000;"_s);
}

}  // namespace
}  // namespace hmi::logic::sequence
