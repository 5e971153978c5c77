// A step's tags against a real tag list: what its actions reference, its six
// automatic tags, the rename that follows its name and the Initial Value push.

#include "logic/sequence/step_tag_upkeep.h"

#include "core/pycompat.h"
#include "project/tag_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hmi::logic::sequence {
namespace {

using namespace Qt::Literals::StringLiterals;

// Builds one action row with opr fixed to '='. When a row has a raw statement, its tags come from
// that text and not from tag1 and tag2, as the row with Ignored shows.
Dict row(const QString& tag1, const QString& tag2, const QString& raw = QString())
{
    return Dict{{u"tag1"_s, tag1}, {u"opr"_s, u"="_s}, {u"tag2"_s, tag2}, {u"raw_st"_s, raw}};
}

QStringList names_of(const TagDatabase& db)
{
    QStringList out;
    for (const Value& t : db.tags())
        out << t.as_dict().get(u"name").as_string();
    return out;
}

// Gives a null Value when no tag has the name, so a check has to compare with a concrete value to
// prove that the tag is there.
Value initial_of(const TagDatabase& db, const QString& name)
{
    for (const Value& t : db.tags())
        if (t.as_dict().get(u"name") == Value(name))
            return t.as_dict().get(u"initial_value");
    return Value();
}

TEST(StepReferencedTags, FiltersLiteralsReservedWordsAndRepeats)
{
    Dict step{{u"on_activate"_s, List{row(u"Valve_1"_s, u"TRUE"_s), row(u"in.Start"_s, u"10"_s)}},
              {u"while_active"_s, List{row(u"Ignored"_s, u""_s, u"Motor_1 := Start AND NOT Stop;"_s),
                                       row(u"Arr[3]"_s, u"-2.5"_s)}},
              {u"on_deactivate"_s, List{row(u"Dev1:Pump.Speed"_s, u"T#5S"_s, u"Arr[3] := Dev1:Pump.Speed;"_s),
                                        row(u" Valve_1 "_s, u"'text'"_s)}}};
    // The order is that of first sight through on_activate, while_active and on_deactivate.
    // Numbers, TRUE, T#5S and 'text' are literals and fall out, as do AND and NOT. Arr[3] and
    // Dev1:Pump.Speed are kept whole. The ' Valve_1 ' of the last row is trimmed and then counts
    // as a repeat of the first entry.
    EXPECT_EQ(step_referenced_tags(step),
              (QStringList{u"Valve_1"_s, u"Motor_1"_s, u"Start"_s, u"Stop"_s, u"Arr[3]"_s, u"Dev1:Pump.Speed"_s}));
    EXPECT_EQ(step_referenced_tags(Dict{}), QStringList{});
}

TEST(StepAutoTags, EntriesCarryTheSecondsOfTheTimeTags)
{
    const Dict sequence{{u"name"_s, u"Fill"_s}};
    // The empty name makes the step number supply the last part of the six tag names: 30 gives
    // Step30.
    const Dict step{{u"step_number"_s, 30}, {u"name"_s, u""_s}, {u"time_secs"_s, 2.5}, {u"timeout_secs"_s, 0}};
    TagDatabase db;
    db.add_tags(auto_step_tag_entries(Value(sequence), Value(step)));
    EXPECT_EQ(names_of(db), (QStringList{u"Fill_Settings_Min.Step30"_s, u"Fill_Settings_Max.Step30"_s,
                                         u"Fill_Report_Values.Step30"_s, u"Fill_Report_Status.Step30"_s,
                                         u"Fill_Settings_Time.Step30"_s, u"Fill_Settings_Time_Max.Step30"_s}));
    EXPECT_EQ(initial_of(db, u"Fill_Settings_Time.Step30"_s), Value(u"2.5"_s));
    EXPECT_EQ(initial_of(db, u"Fill_Settings_Time_Max.Step30"_s), Value(u"0"_s));
    EXPECT_EQ(step_tag_sequence_name(Value(Dict{})), u"Seq"_s);

    // The text keeps the kind of the number: integer 5 gives 5 and double 5.0 gives 5.0. Zero is
    // the exception, for 0.0 and null both give a plain 0.
    const struct {
        Value secs;
        const char16_t* text;
    } forms[] = {{Value(5), u"5"}, {Value(5.0), u"5.0"}, {Value(0.1), u"0.1"}, {Value(), u"0"}, {Value(0.0), u"0"}};
    for (const auto& f : forms)
        EXPECT_EQ(seconds_text(f.secs), QString::fromUtf16(f.text));
}

TEST(StepAutoTags, MissingNamesFollowTheCurrentSequenceName)
{
    Dict open{{u"step_number"_s, 10}, {u"name"_s, u"Open"_s}};
    Dict sequence{{u"name"_s, u"Fill"_s}, {u"steps"_s, List{open}}};
    TagDatabase db;
    db.add_tags(auto_step_tag_entries(Value(sequence), Value(open)));
    db.remove_tags(QStringList{u"Fill_Report_Status.Open"_s});
    const QStringList names = names_of(db);
    // A snapshot of the five tags that Fill still has. Once the sequence is called Drain none of
    // them matches, so all six names count as missing.
    const QSet<QString> existing(names.begin(), names.end());
    EXPECT_EQ(missing_step_tags(Value(sequence), existing), QStringList{u"Fill_Report_Status.Open"_s});
    sequence.set(u"name"_s, Value(u"Drain"_s));
    EXPECT_EQ(missing_step_tags(Value(sequence), existing).size(), 6);
}

TEST(StepAutoTags, ASpacedSequenceNameGivesTagsInItsRoutinesForm)
{
    Dict open{{u"step_number"_s, 10}, {u"name"_s, u"Open"_s}, {u"time_secs"_s, 2}};
    const Dict sequence{{u"name"_s, u"Fill Tank"_s}, {u"steps"_s, List{open}}};
    TagDatabase db;
    db.add_tags(auto_step_tag_entries(Value(sequence), Value(open)));
    EXPECT_EQ(names_of(db), (QStringList{u"Fill_Tank_Settings_Min.Open"_s, u"Fill_Tank_Settings_Max.Open"_s,
                                         u"Fill_Tank_Report_Values.Open"_s, u"Fill_Tank_Report_Status.Open"_s,
                                         u"Fill_Tank_Settings_Time.Open"_s, u"Fill_Tank_Settings_Time_Max.Open"_s}));
    EXPECT_EQ(initial_of(db, u"Fill_Tank_Settings_Time.Open"_s), Value(u"2"_s));

    // A project saved with the spaced tags keeps them: its steps find their
    // own tags, and none is reported missing.
    QSet<QString> legacy;
    // Built by hand, because auto_step_tag_entries would write Fill_Tank with an underscore.
    for (const char16_t* suffix : {u"_Settings_Min", u"_Settings_Max", u"_Report_Values", u"_Report_Status",
                                   u"_Settings_Time", u"_Settings_Time_Max"})
        legacy.insert(u"Fill Tank"_s + QString::fromUtf16(suffix) + u".Open"_s);
    // The segment is what stands before _Settings_Time in the step's own time_tag, blank included.
    // Without time_tag the step would get the Fill_Tank form, and none of the legacy names would
    // match it.
    open.set(u"time_tag"_s, Value(u"Fill Tank_Settings_Time.Open"_s));
    EXPECT_EQ(step_tag_segment_of(Value(sequence), Value(open)), u"Fill Tank"_s);
    EXPECT_EQ(missing_step_tags(Value(sequence), legacy), QStringList());
}

TEST(StepAutoTags, InitialValueReadBackTakesFiniteNumbersOnly)
{
    // An empty optional means no usable number. The nan and infinity cases are there because a
    // text can parse as a double and still not be finite.
    const struct {
        Value in;
        std::optional<double> out;
    } cases[] = {{Value(u"12.5"_s), 12.5}, {Value(u" 7 "_s), 7.0}, {Value(7), 7.0}, {Value(u""_s), std::nullopt},
                 {Value(u"abc"_s), std::nullopt}, {Value(u"nan"_s), std::nullopt}, {Value(u"inf"_s), std::nullopt},
                 {Value(u"-Infinity"_s), std::nullopt}, {Value(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
                 {Value(), std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(initial_value_seconds(c.in), c.out) << py_str(c.in).toStdString();
}

// Joins a tag list with the two callbacks that rename_step_auto_tags takes. Both lambdas hold
// this, so a copied fixture would still work on the first one's db; keep one local fixture per
// test.
struct RenameFixture {
    TagDatabase db;
    RenameTagsFn rename = [this](const RenameMap& m) { return db.rename_tags(m); };
    // Reads the list anew at each call, so the names left by an earlier rename are seen by the
    // next one.
    TagNamesFn existing = [this] {
        const QStringList n = names_of(db);
        return QSet<QString>(n.begin(), n.end());
    };
    Dict sequence{{u"name"_s, u"Fill"_s}};

    // Adds the step's six tags to db and returns a step that points at two of them. The Fill
    // prefix is written out and must match the sequence's name. The name must not be empty: the
    // entries would then end in the step number, while time_tag would end in a dot.
    Dict step_with_tags(int number, const QString& name)
    {
        Dict step{{u"step_number"_s, number}, {u"name"_s, name}};
        db.add_tags(auto_step_tag_entries(Value(sequence), Value(step)));
        step.set(u"time_tag"_s, Value(u"Fill_Settings_Time."_s + name));
        step.set(u"timeout_tag"_s, Value(u"Fill_Settings_Time_Max."_s + name));
        return step;
    }
};

TEST(StepAutoTags, RenameFollowsTheNameAndNeverEndsInADot)
{
    RenameFixture f;
    Dict step = f.step_with_tags(10, u"Open"_s);
    EXPECT_TRUE(rename_step_auto_tags(step, u"Open"_s, u"Opening"_s, f.rename, f.existing));
    EXPECT_EQ(step.get(u"time_tag"), Value(u"Fill_Settings_Time.Opening"_s));
    EXPECT_EQ(step.get(u"timeout_tag"), Value(u"Fill_Settings_Time_Max.Opening"_s));
    EXPECT_TRUE(names_of(f.db).contains(u"Fill_Report_Status.Opening"_s));
    // An empty name gives the tags the step's default name, never "X.".
    step.set(u"name"_s, Value(QString()));
    EXPECT_TRUE(rename_step_auto_tags(step, u"Opening"_s, step_tag_step_name(Value(step)), f.rename, f.existing));
    EXPECT_EQ(step.get(u"time_tag"), Value(u"Fill_Settings_Time.Step10"_s));
    for (const QString& n : names_of(f.db))
        EXPECT_FALSE(n.endsWith(u'.')) << n.toStdString();
    // A time tag pointed elsewhere by hand is never renamed.
    step.set(u"time_tag"_s, Value(u"Other"_s));
    // The result is false even though timeout_tag still carries the automatic Step10 name.
    EXPECT_FALSE(rename_step_auto_tags(step, u"Step10"_s, u"Again"_s, f.rename, f.existing));
}

TEST(StepAutoTags, RefusedPairKeepsTheStepOnItsOwnTags)
{
    RenameFixture f;
    Dict open = f.step_with_tags(10, u"Open"_s);
    f.step_with_tags(20, u"Close"_s);
    // Renaming Open to Close: every pair is taken by step 20's tags.
    EXPECT_FALSE(rename_step_auto_tags(open, u"Open"_s, u"Close"_s, f.rename, f.existing));
    // With every pair refused, the two fields must not move to Close, or step 10 would share the
    // tags of step 20.
    EXPECT_EQ(open.get(u"time_tag"), Value(u"Fill_Settings_Time.Open"_s));
    EXPECT_EQ(open.get(u"timeout_tag"), Value(u"Fill_Settings_Time_Max.Open"_s));
    EXPECT_TRUE(names_of(f.db).contains(u"Fill_Settings_Time.Open"_s));
}

TEST(StepAutoTags, SyncCountsAcceptedWrites)
{
    TagDatabase db;
    db.add_tags(List{Dict{{u"name"_s, u"A"_s}}, Dict{{u"name"_s, u"B"_s}}, Dict{{u"name"_s, u"C"_s}}});
    const SetInitialValueFn set = [&db](const QString& n, const Value& v) { return db.set_initial_value(n, v); };
    List steps{Dict{{u"time_tag"_s, u"A"_s}, {u"timeout_tag"_s, u"B"_s}, {u"time_secs"_s, 1.5}},
               Dict{{u"time_tag"_s, u"C"_s}, {u"timeout_tag"_s, u"Missing"_s}, {u"timeout_secs"_s, 4}}};
    // Two steps offer four writes: A, B and C are in the list and Missing is not, so three are
    // accepted. B is written although its step has no timeout_secs, and gets 0.
    EXPECT_EQ(sync_time_tags_from_steps(steps, set), 3);
    EXPECT_EQ(initial_of(db, u"A"_s), Value(u"1.5"_s));
    EXPECT_EQ(initial_of(db, u"B"_s), Value(u"0"_s));
    // An empty function is allowed and means that nothing is written.
    EXPECT_EQ(sync_time_tags_from_steps(steps, {}), 0);
}

}  // namespace
}  // namespace hmi::logic::sequence
