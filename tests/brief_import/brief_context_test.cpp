// The tag context of a brief: its families and their order, look-ups by
// lower case, short names, actuator sides, I/O references, and the naming
// rules the project build shares.
#include "brief_import/brief_context.h"

#include "expr_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::row;

// Wraps rows the way a brief stores them, under "io" and then "io_list". The style sits under
// "tags", and Title_Snake is what the expected names rest on, as in "Start PB" becoming Start_PB.
Dict io_brief(const List& io_rows, const QString& style = u"Title_Snake"_s)
{
    return Dict{{u"tags"_s, Dict{{u"case_style"_s, style}}}, {u"io"_s, Dict{{u"io_list"_s, io_rows}}}};
}

QString found(const TagContext& ctx, const QString& word)
{
    const TagContext::Lookup l = ctx.lookup(word);
    return l.entry ? l.entry->name : l.error.value_or(u"<none>"_s);
}

TEST(BriefContext, AnEmptyBriefHoldsTheTenStandardTags)
{
    const TagContext ctx = build_context(Dict());
    // Fatal on purpose: front() and back() below need a list that is not empty.
    ASSERT_EQ(ctx.size(), 10);
    EXPECT_EQ(ctx.entries().front().name, u"HMI_CMD.Auto_Mode"_s);
    EXPECT_EQ(ctx.entries().back().name, u"STATUS.Mode_No"_s);
    EXPECT_EQ(ctx.entries().back().type, u"DINT"_s);
}

TEST(BriefContext, LookUpsIgnoreCaseAndTheFirstEntryWins)
{
    // The kind is padded and in lower case, yet the row must still land in INPUTS.
    Dict brief = io_brief(List{row({{u"kind"_s, u" di "_s}, {u"tag"_s, u"Start PB"_s}})});
    // Three cases in one list: HMI_CMD.Start clashes with a standard tag, " Level " needs
    // trimming, and Flag has no data type.
    brief.set(u"tags"_s, Dict{{u"case_style"_s, u"Title_Snake"_s},
                              {u"tags"_s, List{row({{u"name"_s, u"HMI_CMD.Start"_s}, {u"data_type"_s, u"DINT"_s}}),
                                               row({{u"name"_s, u" Level "_s}, {u"data_type"_s, u"REAL"_s}}),
                                               row({{u"name"_s, u"Flag"_s}})}}});
    // The second argument maps further tag names to types. "level" differs from the brief's Level
    // only by case and comes later, so its DINT must lose to REAL; Extra has an empty type and
    // ends up as BOOL.
    const TagContext ctx = build_context(brief, Dict{{u"level"_s, u"DINT"_s}, {u"Extra"_s, u""_s}});
    EXPECT_EQ(found(ctx, u"inputs.start_pb"_s), u"INPUTS.Start_PB"_s);
    EXPECT_FALSE(ctx.lookup(u"INPUTS.Start_PB"_s).entry->writable);
    // BOOL comes from the standard tag, which is entered before the brief's own DINT row of the
    // same name.
    EXPECT_EQ(ctx.lookup(u"hmi_cmd.start"_s).entry->type, u"BOOL"_s);
    EXPECT_EQ(ctx.lookup(u"LEVEL"_s).entry->name, u"Level"_s);
    EXPECT_EQ(ctx.lookup(u"LEVEL"_s).entry->type, u"REAL"_s);
    EXPECT_EQ(ctx.lookup(u"flag"_s).entry->type, u"BOOL"_s);
    EXPECT_EQ(ctx.lookup(u"Extra"_s).entry->type, u"BOOL"_s);
    // An I/O-list name with a blank is no short name; its member is.
    EXPECT_EQ(found(ctx, u"start_pb"_s), u"INPUTS.Start_PB"_s);
    EXPECT_EQ(found(ctx, u"Start PB"_s), u"<none>"_s);
    // The problem text quotes the word as it was passed in, not a cleaned-up name.
    EXPECT_EQ(ctx.io_tag(u"Start PB"_s, u'I').problem, u"Start PB is not in the I/O list"_s);
}

TEST(BriefContext, AShortNameOfTwoGroupsIsAmbiguousAndSparesHaveNone)
{
    // Pump clashes across INPUTS and OUTPUTS. The two Lamp rows are both outputs but sit on
    // different devices, which is enough to make their short name ambiguous too.
    const TagContext ctx = build_context(io_brief(List{row({{u"kind"_s, u"DI"_s}, {u"tag"_s, u"Pump"_s}}),
                                                       row({{u"kind"_s, u"DO"_s}, {u"tag"_s, u"Pump"_s}}),
                                                       row({{u"kind"_s, u"DI"_s}, {u"tag"_s, u"Spare 3"_s}}),
                                                       row({{u"kind"_s, u"DO"_s}, {u"device"_s, u"RIO"_s},
                                                            {u"tag"_s, u"Lamp"_s}}),
                                                       row({{u"kind"_s, u"DO"_s}, {u"device"_s, u"RIO 2"_s},
                                                            {u"tag"_s, u"Lamp"_s}})}));
    EXPECT_EQ(found(ctx, u"Pump"_s), u"Pump is in more than one I/O group. Write it with its group, e.g. INPUTS.Pump"_s);
    EXPECT_EQ(found(ctx, u"INPUTS.Pump"_s), u"INPUTS.Pump"_s);
    EXPECT_EQ(found(ctx, u"OUTPUTS.Pump"_s), u"OUTPUTS.Pump"_s);
    EXPECT_EQ(found(ctx, u"lamp"_s), u"lamp is in more than one I/O group. Write it with its group, e.g. INPUTS.lamp"_s);
    // A spare stays reachable by its full name. Neither its text in the list nor its member alone
    // finds it, and the result is a plain miss rather than an ambiguity error.
    EXPECT_EQ(found(ctx, u"INPUTS.Device_Spare_3"_s), u"INPUTS.Device_Spare_3"_s);
    EXPECT_EQ(found(ctx, u"Spare 3"_s), u"<none>"_s);
    EXPECT_EQ(found(ctx, u"Device_Spare_3"_s), u"<none>"_s);
    // Asking for an output does not settle the clash: io_tag reports the ambiguity even though
    // only one Pump is an output.
    EXPECT_EQ(ctx.io_tag(u"pump"_s, u'O').problem,
              u"pump is in more than one I/O group. Write it with its group, e.g. INPUTS.pump"_s);
}

TEST(BriefContext, ActuatorSidesAndIoReferences)
{
    const TagContext ctx = build_context(test::expr_brief());
    // Side words are translated before the search: ext stands for A and Retracted for B, in either
    // case. Words outside that set, such as off or A1, find nothing.
    EXPECT_EQ(found(ctx, u"Clamp.ext"_s), u"Clamp.A"_s);
    EXPECT_EQ(found(ctx, u"clamp.Retracted"_s), u"Clamp.B"_s);
    EXPECT_EQ(found(ctx, u"Clamp.off"_s), u"<none>"_s);
    EXPECT_EQ(found(ctx, u"Clamp.A1"_s), u"<none>"_s);
    // A name whose lower case is longer than itself ("İ" lower-cases to two
    // characters) still has its side word read after its own dot.
    const TagContext wide = build_context(Dict(), Dict{{u"İ_Lift.A"_s, u""_s}});
    // Guards the premise of the next check. The capital is one UTF-16 unit, so the dot is at index
    // 6 in the word but at 7 in its lower-case form; an offset taken from one and used on the
    // other would cut in the wrong place.
    ASSERT_EQ(u"İ"_s.toLower().size(), 2);
    EXPECT_EQ(found(wide, u"İ_Lift.ext"_s), u"İ_Lift.A"_s);
    const Entry& a = *ctx.lookup(u"Clamp.A"_s).entry;
    // out and fb hold full I/O names, while fb_text keeps the feedback in its short lower-case
    // spelling.
    EXPECT_EQ(a.out, u"OUTPUTS.Clamp_Close"_s);
    EXPECT_EQ(a.fb, u"INPUTS.Clamp_Closed"_s);
    EXPECT_EQ(a.fb_text, u"clamp_closed"_s);
    EXPECT_EQ(ctx.lookup(u"Clamp.B"_s).entry->out, QString());

    // A blank or null reference counts as "nothing given": no tag and no problem, so callers must
    // not take an empty tag for an error.
    EXPECT_EQ(ctx.io_tag(u"  "_s, u'O').tag, QString());
    EXPECT_FALSE(ctx.io_tag(QString(), u'O').problem);
    // The letter is the side the caller expects. On a mismatch the message names the resolved tag,
    // so Pump_Run is reported as OUTPUTS.Pump_Run.
    EXPECT_EQ(ctx.io_tag(u"INPUTS.Start_PB"_s, u'O').problem, u"INPUTS.Start_PB is an input; expected an output"_s);
    EXPECT_EQ(ctx.io_tag(u"Pump_Run"_s, u'I').problem, u"OUTPUTS.Pump_Run is an output; expected an input"_s);
    EXPECT_EQ(ctx.io_tag(u" start_pb "_s, u'I').tag, u"INPUTS.Start_PB"_s);
    // Being known to the context is not enough: command tags and actuator sides get the same
    // refusal as an unknown word.
    EXPECT_EQ(ctx.io_tag(u"HMI_CMD.Start"_s, u'I').problem, u"HMI_CMD.Start is not in the I/O list"_s);
    EXPECT_EQ(ctx.io_tag(u"Clamp.A"_s, u'O').problem, u"Clamp.A is not in the I/O list"_s);
}

TEST(BriefContext, ActuatorsWithoutCellsOrNames)
{
    Dict brief = test::expr_brief();
    // Bare has no cells and still gets side A, but no B. "!!" gets a B side through its fb_b cell,
    // and each of its characters turns into "_". The blank name must not make the build fail.
    brief.set(u"actuators"_s, Dict{{u"items"_s, List{row({{u"name"_s, u"Bare"_s}}), row({{u"name"_s, u"  "_s}}),
                                                     row({{u"name"_s, u"!!"_s}, {u"fb_b"_s, u"x"_s}}),
                                                     row({{u"name"_s, u"3 way"_s}})}}});
    const TagContext ctx = build_context(brief);
    EXPECT_EQ(found(ctx, u"Bare.A"_s), u"Bare.A"_s);
    EXPECT_EQ(found(ctx, u"Bare.B"_s), u"<none>"_s);
    EXPECT_EQ(ctx.lookup(u"Bare.A"_s).entry->out, QString());
    EXPECT_EQ(found(ctx, u"__.B"_s), u"__.B"_s);
    EXPECT_EQ(ctx.lookup(u"__.B"_s).entry->fb_text, u"x"_s);
    // A name that begins with a digit keeps a "_" in front: a name ST takes.
    EXPECT_EQ(found(ctx, u"_3_way.A"_s), u"_3_way.A"_s);
}

TEST(BriefContext, SequencesRecipesAndAlarms)
{
    Dict brief;
    // The first two names both become Fill_Tank, and the steps of both must be found under
    // Fill_Tank_STEP. The last two rows differ: a blank name gives Item, whereas a missing one
    // gives Sequence_5, from the row's position counted from 1.
    brief.set(u"sequences"_s,
              Dict{{u"items"_s,
                    List{row({{u"name"_s, u"fill tank"_s},
                              {u"steps"_s, List{row({{u"name"_s, u"Open valve"_s}}), row({{u"name"_s, u" "_s}}),
                                                row({{u"name"_s, u"a very long step name that is cut"_s}})}}}),
                         row({{u"name"_s, u"Fill tank"_s}, {u"steps"_s, List{row({{u"name"_s, u"Other"_s}})}}}),
                         row({{u"name"_s, u"2nd fill"_s}}), row({{u"name"_s, u"   "_s}}), row({})}}});
    // A parameter without a data type becomes REAL, unlike a plain tag, which becomes BOOL.
    brief.set(u"recipes"_s, Dict{{u"enabled"_s, true},
                                 {u"params"_s, List{row({{u"name"_s, u"speed"_s}}), row({{u"name"_s, u" "_s}}),
                                                    row({{u"name"_s, u"Count"_s}, {u"data_type"_s, u"DINT"_s}})}}});
    // A taken name gets "_2" added until it is free, so the third fault goes from Motor_Fault
    // through Motor_Fault_2 to Motor_Fault_2_2. The trigger names an alarm only when the message
    // is missing; a blank message does not fall back to it.
    brief.set(u"alarms"_s, Dict{{u"items"_s, List{row({{u"message"_s, u"Motor fault"_s}}),
                                                  row({{u"message"_s, u"motor Fault"_s}}),
                                                  row({{u"message"_s, u"Motor fault"_s}}),
                                                  row({{u"trigger"_s, u"Door open"_s}}),
                                                  row({{u"message"_s, u"  "_s}, {u"trigger"_s, u"Skipped"_s}})}}});
    const TagContext ctx = build_context(brief);
    EXPECT_EQ(found(ctx, u"Fill_Tank.Step"_s), u"Fill_Tank.Step"_s);
    EXPECT_EQ(ctx.lookup(u"Fill_Tank.Step"_s).entry->type, u"DINT"_s);
    EXPECT_FALSE(ctx.lookup(u"Fill_Tank.Step"_s).entry->writable);
    EXPECT_EQ(found(ctx, u"Fill_Tank_STEP.Open_Valve"_s), u"Fill_Tank_STEP.Open_Valve"_s);
    EXPECT_EQ(found(ctx, u"Fill_Tank_STEP.Other"_s), u"Fill_Tank_STEP.Other"_s);
    // Cut to 30, then the "_" at the end goes.
    EXPECT_EQ(found(ctx, u"Fill_Tank_STEP.A_Very_Long_Step_Name_That_Is"_s),
              u"Fill_Tank_STEP.A_Very_Long_Step_Name_That_Is"_s);
    EXPECT_EQ(found(ctx, u"_2nd_Fill.Step"_s), u"_2nd_Fill.Step"_s);
    EXPECT_EQ(found(ctx, u"Item.Step"_s), u"Item.Step"_s);
    EXPECT_EQ(found(ctx, u"Sequence_5.Step"_s), u"Sequence_5.Step"_s);
    EXPECT_EQ(ctx.lookup(u"RECIPE.Speed"_s).entry->type, u"REAL"_s);
    EXPECT_EQ(ctx.lookup(u"RECIPE.Count"_s).entry->type, u"DINT"_s);
    EXPECT_EQ(found(ctx, u"ALARMS.Motor_Fault"_s), u"ALARMS.Motor_Fault"_s);
    EXPECT_EQ(found(ctx, u"ALARMS.Motor_Fault_2"_s), u"ALARMS.Motor_Fault_2"_s);
    EXPECT_EQ(found(ctx, u"ALARMS.Motor_Fault_2_2"_s), u"ALARMS.Motor_Fault_2_2"_s);
    EXPECT_EQ(found(ctx, u"ALARMS.Door_Open"_s), u"ALARMS.Door_Open"_s);
    EXPECT_EQ(found(ctx, u"ALARMS.Skipped"_s), u"<none>"_s);

    // Switching recipes off drops the parameters even though they are still listed.
    brief.set(u"recipes"_s, Dict{{u"enabled"_s, false}, {u"params"_s, List{row({{u"name"_s, u"speed"_s}})}}});
    EXPECT_EQ(found(build_context(brief), u"RECIPE.Speed"_s), u"<none>"_s);
}

TEST(BriefContext, NamingRules)
{
    // member() falls back to Item when no usable character is left, whereas ident() returns an
    // empty string for empty input.
    EXPECT_EQ(member(u""_s, u"Title_Snake"_s), u"Item"_s);
    EXPECT_EQ(member(u"___"_s, u"Title_Snake"_s), u"Item"_s);
    EXPECT_EQ(member(u"2nd fill"_s, u"Title_Snake"_s), u"_2nd_Fill"_s);
    EXPECT_EQ(ident(QString()), QString());
    EXPECT_EQ(ident(u" Gripper-2 "_s), u"Gripper_2"_s);
    // Each replaced character leaves its own "_": one for the blank and one for the umlaut. Runs
    // are not merged.
    EXPECT_EQ(ident(u"Ventil \u00c4"_s), u"Ventil__"_s);
    // The emoji takes two UTF-16 units but must count as one character, hence a single "_".
    EXPECT_EQ(ident(u"a\U0001F600b"_s), u"a_b"_s);
    EXPECT_EQ(sequence_name(Dict{{u"name"_s, u"Fill tank"_s}}, 1), u"Fill_Tank"_s);
    // The number is used only when the name key is absent.
    EXPECT_EQ(sequence_name(Dict(), 3), u"Sequence_3"_s);
    EXPECT_EQ(sequence_name(Dict{{u"name"_s, u"  "_s}}, 3), u"Item"_s);
    EXPECT_EQ(step_name(u"Open valve"_s), u"Open_Valve"_s);
    // Actuator names keep the case they were typed in, while sequence and step names are recased.
    EXPECT_EQ(actuator_name(Dict{{u"name"_s, u"Clamp cylinder 1"_s}}), u"Clamp_cylinder_1"_s);
    EXPECT_EQ(actuator_name(Dict()), QString());
    EXPECT_TRUE(ident_ok(u"_x1"_s));
    EXPECT_TRUE(ident_ok(u"Start_PB"_s));
    // Only ASCII letters pass, so an accented letter is refused just like a blank, a hyphen, a
    // leading digit or an empty name.
    for (const QString& bad : {u"3way"_s, u"Start PB"_s, u"A-1"_s, u""_s, u"Temp\u00e9rature"_s})
        EXPECT_FALSE(ident_ok(bad)) << bad.toStdString();
}

TEST(BriefContext, ValuesOfTheWrongTypeFail)
{
    // An item that is no dict and a name that is no string must both stop the build instead of
    // being skipped. The exception type is left open.
    EXPECT_ANY_THROW(build_context(Dict{{u"sequences"_s, Dict{{u"items"_s, List{5}}}}}));
    EXPECT_ANY_THROW(build_context(Dict{{u"sequences"_s, Dict{{u"items"_s, List{Dict{{u"name"_s, 5}}}}}}}));
}

}  // namespace
}  // namespace hmi::brief
