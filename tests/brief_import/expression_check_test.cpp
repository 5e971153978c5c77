// The brief expression check: the places it visits, in order, and the row
// of each kind of text.
#include "brief_import/expression_check.h"

#include "expr_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::row;

// Reduces the rows to their places, so that a whole brief's visiting order can be compared as one
// list.
QStringList wheres(const List& rows)
{
    QStringList out;
    for (const Value& r : rows)
        out << r.as_dict().get(u"where").as_string();
    return out;
}

TEST(BriefCheck, EmptySectionsGiveNoRows)
{
    // Neither a brief without sections nor one whose sections are present but empty may give rows
    // or fail.
    EXPECT_TRUE(check_brief(Dict()).empty());
    EXPECT_TRUE(check_brief(Dict{{u"control"_s, Dict()}, {u"actuators"_s, Dict{{u"items"_s, List()}}},
                                 {u"sequences"_s, Dict()}, {u"alarms"_s, Dict()}})
                    .empty());
}

TEST(BriefCheck, RowOrderForOneActuatorATwoStepSequenceAndAnAlarm)
{
    Dict brief = test::expr_brief();
    brief.set(u"control"_s, Dict{{u"start_conditions"_s, u"A"_s}});
    // The second actuator has no name and a Feedback A of blanks only. It must be labelled by its
    // position, and the blank cell must give no row.
    brief.set(u"actuators"_s, Dict{{u"items"_s, List{row({{u"name"_s, u"Clamp"_s},
                                                         {u"out_a"_s, u"Clamp_Close"_s},
                                                         {u"out_b"_s, u"Pump_Run"_s},
                                                         {u"fb_a"_s, u"Clamp_Closed"_s},
                                                         {u"fb_b"_s, u"Clamp_Open"_s},
                                                         {u"manual_interlock"_s, u"NOT B"_s}}),
                                                    row({{u"fb_a"_s, u" \t"_s}, {u"fb_b"_s, u"Pump_Run"_s}})}}});
    // The second step's actions hold nothing but separators, which counts as blank, and the third
    // step has no transition. Neither may leave a row. The second sequence has no name and no
    // steps, only a start condition.
    brief.set(u"sequences"_s,
              Dict{{u"items"_s, List{row({{u"name"_s, u"Filling"_s},
                                          {u"start_condition"_s, u"A AND B"_s},
                                          {u"steps"_s, List{row({{u"name"_s, u"One"_s},
                                                                 {u"actions"_s, u"Pump_Run"_s},
                                                                 {u"transition"_s, u"C"_s}}),
                                                            row({{u"actions"_s, u" ; , "_s},
                                                                 {u"transition"_s, u"T > 5"_s}}),
                                                            row({{u"actions"_s, u"Speed := 1"_s}})}}}),
                                     row({{u"start_condition"_s, u"B"_s}})}}});
    brief.set(u"alarms"_s, Dict{{u"items"_s, List{row({{u"message"_s, u"Hot"_s}, {u"trigger"_s, u"T > 90"_s}}),
                                                  row({{u"trigger"_s, u"C"_s}})}}});
    const List rows = check_brief(brief);
    const QString s = u" \u203A "_s;
    // Missing names are replaced differently by section: actuators and alarms show "row 2", a
    // sequence shows just its number, and a step shows "?". Two unnamed steps in one sequence
    // therefore share a label, as the two "?" rows show.
    EXPECT_EQ(wheres(rows), (QStringList{
                                u"Modes & control"_s + s + u"Conditions to start an AUTO cycle"_s,
                                u"Actuators"_s + s + u"Clamp"_s + s + u"Output A"_s,
                                u"Actuators"_s + s + u"Clamp"_s + s + u"Output B"_s,
                                u"Actuators"_s + s + u"Clamp"_s + s + u"Feedback A"_s,
                                u"Actuators"_s + s + u"Clamp"_s + s + u"Feedback B"_s,
                                u"Actuators"_s + s + u"Clamp"_s + s + u"Manual interlock"_s,
                                u"Actuators"_s + s + u"row 2"_s + s + u"Feedback B"_s,
                                u"Sequences"_s + s + u"Filling"_s + s + u"Start condition"_s,
                                u"Sequences"_s + s + u"Filling"_s + s + u"One"_s + s + u"Actions"_s,
                                u"Sequences"_s + s + u"Filling"_s + s + u"One"_s + s + u"Next step when"_s,
                                u"Sequences"_s + s + u"Filling"_s + s + u"?"_s + s + u"Next step when"_s,
                                u"Sequences"_s + s + u"Filling"_s + s + u"?"_s + s + u"Actions"_s,
                                u"Sequences"_s + s + u"2"_s + s + u"Start condition"_s,
                                u"Alarms"_s + s + u"Hot"_s + s + u"Condition"_s,
                                u"Alarms"_s + s + u"row 2"_s + s + u"Condition"_s,
                            }));
    // Rows for cells, conditions and actions share one set of keys in one order, so a reader of
    // the rows needs no special case for the kind.
    for (const Value& r : rows)
        EXPECT_EQ(r.as_dict().keys(), (QStringList{u"where"_s, u"kind"_s, u"text"_s, u"status"_s, u"resolved"_s,
                                                   u"not_recognised"_s, u"problems"_s}));
    // Index 8 is the action row of step One, counted in the list above; adding a place before it
    // shifts this index and the one used for row2.
    const Dict step_actions = rows[8].as_dict();
    EXPECT_EQ(step_actions.get(u"kind"), Value(u"actions"_s));
    EXPECT_EQ(step_actions.get(u"status"), Value(u"structured"_s));
    EXPECT_EQ(step_actions.get(u"resolved"), Value(u"OUTPUTS.Pump_Run"_s));
    // Pump_Run is a known tag, but an output in a feedback cell. That makes the row invalid rather
    // than plain_text, since nothing in it is unrecognised.
    const Dict row2 = rows[6].as_dict();
    EXPECT_EQ(row2.get(u"status"), Value(u"invalid"_s));
    EXPECT_EQ(test::strings(row2.get(u"problems").as_list()),
              QStringList{u"OUTPUTS.Pump_Run is an output; expected an input"_s});
}

TEST(BriefCheck, ReferenceRows)
{
    Dict brief = test::expr_brief();
    // Gate has no Feedback B cell, so four rows are expected: Output A, Output B, Feedback A and
    // the manual interlock.
    brief.set(u"actuators"_s, Dict{{u"items"_s, List{row({{u"name"_s, u"Gate"_s},
                                                         {u"out_a"_s, u"Start_PB"_s},
                                                         {u"out_b"_s, u"open the gate"_s},
                                                         {u"fb_a"_s, u"  Clamp_Closed  "_s},
                                                         {u"manual_interlock"_s, u"Gate_Safe"_s}})}}});
    const List rows = check_brief(brief);
    ASSERT_EQ(rows.size(), 4);
    // A tag that exists but points the wrong way resolves to nothing, and it is not listed as
    // unrecognised; only the problem tells what is wrong.
    const Dict wrong_way = rows[0].as_dict();
    EXPECT_EQ(wrong_way.get(u"kind"), Value(u"tag_reference"_s));
    EXPECT_EQ(wrong_way.get(u"status"), Value(u"invalid"_s));
    EXPECT_EQ(wrong_way.get(u"resolved"), Value(u""_s));
    EXPECT_TRUE(wrong_way.get(u"not_recognised").as_list().empty());
    EXPECT_EQ(test::strings(wrong_way.get(u"problems").as_list()),
              QStringList{u"INPUTS.Start_PB is an input; expected an output"_s});
    const Dict prose = rows[1].as_dict();
    EXPECT_EQ(prose.get(u"status"), Value(u"plain_text"_s));
    // A cell holds one reference, so its whole text is a single unrecognised entry. A condition
    // would list "open", "the" and "gate" one by one.
    EXPECT_EQ(test::strings(prose.get(u"not_recognised").as_list()), QStringList{u"open the gate"_s});
    EXPECT_EQ(test::strings(prose.get(u"problems").as_list()), QStringList{u"open the gate is not in the I/O list"_s});
    const Dict good = rows[2].as_dict();
    EXPECT_EQ(good.get(u"status"), Value(u"structured"_s));
    EXPECT_EQ(good.get(u"resolved"), Value(u"INPUTS.Clamp_Closed"_s));
    // The text is reported exactly as entered, with its blanks, although they were ignored when
    // the tag was looked up.
    EXPECT_EQ(good.get(u"text"), Value(u"  Clamp_Closed  "_s));
    // The manual interlock is a condition, and extra tags are known to it.
    EXPECT_EQ(rows[3].as_dict().get(u"kind"), Value(u"condition"_s));
    // Gate_Safe is in neither the tag list nor the I/O list of the brief, so the interlock counts
    // as prose here.
    EXPECT_EQ(rows[3].as_dict().get(u"status"), Value(u"plain_text"_s));
    // The second argument adds known tags by name and type for this one check. The brief is the
    // same, and only the interlock's verdict changes.
    const List with_extra = check_brief(brief, Dict{{u"Gate_Safe"_s, u"BOOL"_s}});
    EXPECT_EQ(with_extra[3].as_dict().get(u"status"), Value(u"structured"_s));
}

// Actuator sides are digital: the check refuses an analog point as the build
// does, so a brief that checks clean builds without to-dos for it.
TEST(BriefCheck, AnalogPointsAreInvalidActuatorCells)
{
    Dict brief = test::expr_brief();
    // Adds the two analog points to the existing I/O list, so that the cells below name known tags
    // and are refused for their kind and not for being unknown.
    List io = brief.get(u"io"_s).as_dict().get(u"io_list"_s).as_list();
    io.append(row({{u"kind"_s, u"AO"_s}, {u"tag"_s, u"Speed ref"_s}}));
    io.append(row({{u"kind"_s, u"AI"_s}, {u"tag"_s, u"Pressure"_s}}));
    brief.set(u"io"_s, Dict{{u"io_list"_s, io}});
    brief.set(u"actuators"_s, Dict{{u"items"_s, List{row({{u"name"_s, u"Gate"_s},
                                                         {u"out_a"_s, u"Speed_Ref"_s},
                                                         {u"fb_a"_s, u"Pressure"_s}})}}});
    const List rows = check_brief(brief);
    ASSERT_EQ(rows.size(), 2);
    // Kept in the order of the rows, the output cell before the feedback cell, because the loop
    // uses one index for both. The direction of each point is right here; being analog is the only
    // fault reported.
    const struct {
        const char* problem;
    } cases[] = {{"OUTPUTS_ANALOG.Speed_Ref is an analog output; expected a digital output"},
                 {"INPUTS_ANALOG.Pressure is an analog input; expected a digital input"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Dict r = rows[qsizetype(i)].as_dict();
        EXPECT_EQ(r.get(u"status"), Value(u"invalid"_s)) << i;
        EXPECT_EQ(r.get(u"resolved"), Value(u""_s)) << i;
        EXPECT_EQ(test::strings(r.get(u"problems").as_list()), QStringList{QString::fromUtf8(cases[i].problem)}) << i;
    }
}

// An integer the Structured Text parser refuses is no structured expression:
// the check gives the parser's own reason; the largest 64-bit integer and a
// decimal of any size still read.
TEST(BriefCheck, IntegersBeyond64BitsAreInvalid)
{
    Dict brief = test::expr_brief();
    // The number with twenty nines lies above the 64-bit limit of 9223372036854775807, which step
    // Two uses exactly. Step One tries the large number in an action and, with a minus, in a
    // transition.
    brief.set(u"sequences"_s,
              Dict{{u"items"_s, List{row({{u"name"_s, u"Fill"_s},
                                          {u"steps"_s, List{row({{u"name"_s, u"One"_s},
                                                                 {u"actions"_s, u"T := 99999999999999999999"_s},
                                                                 {u"transition"_s, u"T > -99999999999999999999"_s}}),
                                                            row({{u"name"_s, u"Two"_s},
                                                                 {u"actions"_s, u"T := 9223372036854775807"_s},
                                                                 {u"transition"_s, u"Speed > 1.99999999999999999999"_s}})}}})}}});
    List rows;
    // The fixture's actuator Clamp gives rows of its own, so only those from the sequences are
    // kept. That leaves four: actions and transition of One, then of Two.
    for (const Value& r : check_brief(brief))
        if (r.as_dict().get(u"where").as_string().startsWith(u"Sequences"_s))
            rows.append(r);
    ASSERT_EQ(rows.size(), 4);
    // The message quotes the digits without the sign, so the negative number in the transition
    // gives the same text as the positive one in the action. A null problem stands for an empty
    // problem list.
    const struct {
        const char* status;
        const char* problem;
    } cases[] = {{"invalid", "Integer literal out of range '99999999999999999999'"},
                 {"invalid", "Integer literal out of range '99999999999999999999'"},
                 {"structured", nullptr},
                 {"structured", nullptr}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Dict r = rows[qsizetype(i)].as_dict();
        EXPECT_EQ(r.get(u"status"), Value(QString::fromUtf8(cases[i].status))) << i;
        // Compares the complete list, so a refused integer must give the parser's reason once and
        // nothing else, and the accepted rows must have no problems.
        EXPECT_EQ(test::strings(r.get(u"problems").as_list()),
                  cases[i].problem ? QStringList{QString::fromUtf8(cases[i].problem)} : QStringList()) << i;
    }
}

}  // namespace
}  // namespace hmi::brief
