// The action parser and the action rows it gives the Sequence Designer.
#include "brief_import/action_parser.h"

#include "expr_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;

using BriefActions = test::VerdictTest<parse_actions>;

// Null, empty and separator-only texts are told apart from a refused text: they give no verdict at
// all. Blanks, commas, semicolons and line breaks together still count as no item.
TEST_F(BriefActions, TextsWithoutItemsGiveNoVerdict)
{
    for (const QString& t : {QString(), u""_s, u" ,;\n ; , \r\n"_s})
        EXPECT_FALSE(parse_actions(t, ctx)) << t.toStdString();
}

TEST_F(BriefActions, AcceptedItemsResolveAndEveryRowIsAnAssignment)
{
    struct Case {
        QString text, resolved;
        QStringList values;
    };
    // A bare output or ON means TRUE, and the resolved text then leaves the value out, while OFF
    // is written as := FALSE. Numbers keep their spelling: 007 stays 007 and = 1 stays 1 instead
    // of turning into TRUE.
    const Case cases[] = {
        {u"Pump_Run"_s, u"OUTPUTS.Pump_Run"_s, {u"TRUE"_s}},
        {u"Pump_Run ON"_s, u"OUTPUTS.Pump_Run"_s, {u"TRUE"_s}},
        {u"pump_run on"_s, u"OUTPUTS.Pump_Run"_s, {u"TRUE"_s}},
        {u"Pump_Run OFF"_s, u"OUTPUTS.Pump_Run := FALSE"_s, {u"FALSE"_s}},
        {u"Pump_Run = 1"_s, u"OUTPUTS.Pump_Run := 1"_s, {u"1"_s}},
        {u"Pump_Run := false"_s, u"OUTPUTS.Pump_Run := FALSE"_s, {u"FALSE"_s}},
        {u"Speed := -2.5"_s, u"Speed := -2.5"_s, {u"-2.5"_s}},
        {u"Speed := 007"_s, u"Speed := 007"_s, {u"007"_s}},
        {u"Speed OFF"_s, u"Speed := FALSE"_s, {u"FALSE"_s}},
        {u"Pump_Run := Start_PB"_s, u"OUTPUTS.Pump_Run := INPUTS.Start_PB"_s, {u"INPUTS.Start_PB"_s}},
        {u"Pump_Run, Pump_Run OFF"_s, u"OUTPUTS.Pump_Run, OUTPUTS.Pump_Run := FALSE"_s, {u"TRUE"_s, u"FALSE"_s}},
        {u"Pump_Run;\r\nSpeed := 12.5\n\nA"_s, u"OUTPUTS.Pump_Run, Speed := 12.5, A"_s,
         {u"TRUE"_s, u"12.5"_s, u"TRUE"_s}},
    };
    for (const Case& c : cases) {
        const Result r = parse(c.text);
        EXPECT_EQ(r.kind, u"actions"_s);
        // The verdict keeps the typed text untouched; resolved names go into r.resolved alone.
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.status(), u"structured"_s) << c.text.toStdString() << r.problems.join(u"; "_s).toStdString();
        EXPECT_EQ(r.resolved, c.resolved) << c.text.toStdString();
        QStringList values;
        for (const Value& a : r.actions)
            values << a.as_dict().get(u"value").as_string();
        EXPECT_EQ(values, c.values) << c.text.toStdString();
        // The actions also have to survive the step to rows: an empty text from assign_error means
        // the row is accepted as an assignment.
        for (const Value& row : to_action_rows(r.actions))
            EXPECT_EQ(test::assign_error(row.as_dict()), QString()) << c.text.toStdString();
    }
}

TEST_F(BriefActions, ActuatorSidesWriteTheirOutputAndReadTheirFeedback)
{
    // ext, A and FWD are three spellings of one side, in either letter case, and they give the
    // same action with the actuator's own spelling and side A.
    for (const QString& t : {u"Clamp.ext"_s, u"Clamp.A"_s, u"clamp.FWD"_s}) {
        const Result r = parse(t);
        // An assertion, because the next line indexes the first action.
        ASSERT_EQ(r.actions.size(), 1) << t.toStdString();
        const Dict a = r.actions[0].as_dict();
        EXPECT_EQ(a.keys(), (QStringList{u"tag"_s, u"value"_s, u"actuator"_s, u"side"_s}));
        EXPECT_EQ(a.get(u"tag"), Value(u"OUTPUTS.Clamp_Close"_s));
        EXPECT_EQ(a.get(u"actuator"), Value(u"Clamp"_s));
        EXPECT_EQ(a.get(u"side"), Value(u"A"_s));
    }
    // On the right of := the same side name is read, so it gives the feedback input Clamp_Closed
    // and not the output Clamp_Close. Both the tag read and the tag written land in refs.
    const Result copy = parse(u"Pump_Run := Clamp.A"_s);
    EXPECT_EQ(copy.actions[0].as_dict().get(u"value"), Value(u"INPUTS.Clamp_Closed"_s));
    EXPECT_EQ(copy.refs, (QStringList{u"INPUTS.Clamp_Closed"_s, u"OUTPUTS.Pump_Run"_s}));
    EXPECT_TRUE(parse(u"Pump_Run"_s).actions[0].as_dict().get(u"actuator").is_null());
}

TEST_F(BriefActions, RefusedItemsAndTheirMessages)
{
    struct Case {
        QString text;
        QStringList problems;
        QStringList unknown;
    };
    // Names that are not found go to unknown, everything else to problems. Items are split at the
    // comma before values are read, so 1,5 leaves a second item 5 that is no tag. A problem is
    // listed once per item, so Clamp.B twice gives it twice.
    const Case cases[] = {
        {u"Pump_Run := On"_s, {}, {u"On"_s}},
        {u"Pump_Run == 1"_s, {u"\"Pump_Run == 1\" is not a tag or Tag := value"_s}, {}},
        {u"Pump_Run :="_s, {u"\"Pump_Run :=\" is not a tag or Tag := value"_s}, {}},
        {u"TRUE := 1"_s, {u"\"TRUE := 1\" is not a tag or Tag := value"_s}, {}},
        {u"Speed := 1,5"_s, {u"\"5\" is not a tag or Tag := value"_s}, {}},
        {u"Speed := 1e3"_s, {u"\"Speed := 1e3\": write one value after :="_s}, {}},
        {u"Speed := +5"_s, {u"\"Speed := +5\": write one value after :="_s}, {}},
        {u"Speed := \"x\""_s, {u"\"Speed := \"x\"\": write one value after :="_s}, {}},
        // Only TRUE and FALSE are keyword values.
        {u"Pump_Run := AND"_s, {u"\"Pump_Run := AND\": write one value after :="_s}, {}},
        {u"Pump_Run := not"_s, {u"\"Pump_Run := not\": write one value after :="_s}, {}},
        {u"Speed"_s, {u"Speed is REAL: give it a value, e.g. Speed := 0"_s}, {}},
        {u"Speed ON"_s, {u"Speed is REAL: give it a value, e.g. Speed := 0"_s}, {}},
        {u"Start_PB := 1"_s, {u"INPUTS.Start_PB is an input; a step can't switch it"_s}, {}},
        {u"Fill.Step := 1"_s, {u"Fill.Step is read-only; a step can't switch it"_s}, {}},
        {u"Fill_STEP.Open_Valve"_s, {u"Fill_STEP.Open_Valve is read-only; a step can't switch it"_s}, {}},
        {u"Clamp.B"_s, {u"Clamp.B: actuator Clamp has no Output B"_s}, {}},
        {u"Clamp.B, Clamp.B"_s,
         {u"Clamp.B: actuator Clamp has no Output B"_s, u"Clamp.B: actuator Clamp has no Output B"_s},
         {}},
        {u"Clamp"_s, {}, {u"Clamp"_s}},
        {u"Mystery, Speed"_s, {u"Speed is REAL: give it a value, e.g. Speed := 0"_s}, {u"Mystery"_s}},
        {u"Temp\u00e9rature := 1"_s, {}, {u"Temp\u00e9rature"_s}},
        {u"Pump_Run := Temp\u00e9rature"_s, {}, {u"Temp\u00e9rature"_s}},
        {u"Насос включён"_s, {}, {u"Насос"_s, u"включён"_s}},
    };
    for (const Case& c : cases) {
        const Result r = parse(c.text);
        EXPECT_EQ(r.problems, c.problems) << c.text.toStdString();
        EXPECT_EQ(r.unknown, c.unknown) << c.text.toStdString();
        // One unknown name makes the whole text plain_text, even beside a real problem as in
        // "Mystery, Speed"; problems alone make it invalid.
        EXPECT_EQ(r.status(), c.unknown.isEmpty() ? u"invalid"_s : u"plain_text"_s) << c.text.toStdString();
        // No part of a refused text gets through: "Speed := 1,5" starts with a good item, yet no
        // action is left.
        EXPECT_TRUE(r.actions.empty()) << c.text.toStdString();
        EXPECT_EQ(r.resolved, QString()) << c.text.toStdString();
    }
}

TEST_F(BriefActions, RowsWriteOneAndZeroAndTheChosenTarget)
{
    const Result r = parse(u"Pump_Run, Speed := 12.5, Pump_Run := Start_PB, A OFF"_s);
    const List rows = to_action_rows(r.actions);
    ASSERT_EQ(rows.size(), 4);
    QStringList tag2;
    for (const Value& row : rows) {
        EXPECT_EQ(row.as_dict().keys(), (QStringList{u"tag1"_s, u"opr"_s, u"tag2"_s}));
        EXPECT_EQ(row.as_dict().get(u"opr"), Value(u"="_s));
        tag2 << row.as_dict().get(u"tag2").as_string();
    }
    // TRUE becomes 1 and FALSE becomes 0 in tag2, while a number or a tag is passed on as it is.
    // The order of the items is kept.
    EXPECT_EQ(tag2, (QStringList{u"1"_s, u"12.5"_s, u"INPUTS.Start_PB"_s, u"0"_s}));
    EXPECT_EQ(rows[0].as_dict().get(u"tag1"), Value(u"OUTPUTS.Pump_Run"_s));
    // The optional callback gets the action and returns the text for tag1, so a caller can
    // redirect the target without changing the action.
    const List chosen = to_action_rows(r.actions, [](const Dict& a) { return u"X_"_s + a.get(u"tag").as_string(); });
    EXPECT_EQ(chosen[1].as_dict().get(u"tag1"), Value(u"X_Speed"_s));
    EXPECT_TRUE(to_action_rows(List()).empty());
}

}  // namespace
}  // namespace hmi::brief
