// The naming rules of generated Structured Text: identifiers, local names,
// literals, safe free text and milliseconds.
#include "logic/codegen/st_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hmi::logic::codegen {
namespace {

using namespace Qt::Literals::StringLiterals;

// A character other than an ASCII letter, digit or underscore becomes one underscore, so the blank
// and the "#" in "Fill Tank #2" give two in a row. A leading digit gets "S_" in front, and empty
// text becomes "Seq" so that the result can serve as an identifier.
TEST(StNames, SanitizeName)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {u"Fill Tank #2"_s, u"Fill_Tank__2"_s},
        {u"2nd Line"_s, u"S_2nd_Line"_s},
        {QString(), u"Seq"_s},
        {u""_s, u"Seq"_s},
        {u"Mixer_1"_s, u"Mixer_1"_s},
        {u"A.B"_s, u"A_B"_s},
        {u"_x"_s, u"_x"_s},
        {u"Füll"_s, u"F_ll"_s},
        // One code point, one "_": a character beyond the BMP is two UTF-16 units.
        {u"Tank\U0001F600"_s, u"Tank_"_s},
        {u"\U0001F600"_s, u"_"_s},
        // Digits of other scripts are no identifier characters.
        {u"\u0663Pump"_s, u"_Pump"_s},
        {u"9"_s, u"S_9"_s},
        {u"Line\nBreak"_s, u"Line_Break"_s},
    };
    for (const auto& c : cases) {
        // The same table is run through both functions, since instance names have to come out in
        // the same form as routine names for these inputs.
        EXPECT_EQ(sanitize_name(c.in), c.out) << c.in.toStdString();
        EXPECT_EQ(sanitize_instance_name(c.in), c.out) << c.in.toStdString();
    }
}

// A dot becomes two underscores and a closing index loses its brackets. In "Arr[1][2]" only the
// last "[2]" turns into "_2" as a whole; the brackets of "[1]" become one underscore each, giving
// "Arr_1__2". No prefix is added for a leading digit and empty text stays empty, so the result
// alone is not yet an identifier.
TEST(StNames, SanitizeTagName)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {u"Outputs.Valve_Chamb_Evac"_s, u"Outputs__Valve_Chamb_Evac"_s},
        {u"Recipe.Temp[2]"_s, u"Recipe__Temp_2"_s},
        {u"Local:1:I.Data"_s, u"Local_1_I__Data"_s},
        {u"Arr[1][2]"_s, u"Arr_1__2"_s},
        {u"Base[ 3 ]"_s, u"Base__3__"_s},
        {u"3rd_Pump"_s, u"3rd_Pump"_s},
        {QString(), QString()},
        {u"[7]"_s, u"_7"_s},
        {u"Valves[3]"_s, u"Valves_3"_s},
        {u"A.\U0001F600[1]"_s, u"A____1"_s},
        // Only ASCII digits make an index.
        {u"A[\u0663]"_s, u"A___"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_tag_name(c.in), c.out) << c.in.toStdString();
}

// Names are served in the given order and the first one keeps the plain form. "A.B" takes "A__B",
// so the tag really called "A__B" gets "A__B_2", and the tag "A__B_2" finds that taken and becomes
// "A__B_2_2". Changing the order of the input therefore changes the generated names. A leading
// digit or an empty name gets the prefix "T_".
TEST(StNames, LocalNameMapSuffixesCollisionsInOrder)
{
    const LocalNameMap map = build_local_name_map(
        {u"A.B"_s, u"A__B"_s, u"A__B_2"_s, u"1Tag"_s, u"Pump-1"_s, u"Pump_1"_s, u"Pump.1"_s, u""_s,
         u"pump_1"_s, u"Motor\U0001F600"_s, u"Motor_"_s});
    const std::vector<LocalNameMap::Entry> expected{
        {u"A.B"_s, u"A__B"_s},          {u"A__B"_s, u"A__B_2"_s},    {u"A__B_2"_s, u"A__B_2_2"_s},
        {u"1Tag"_s, u"T_1Tag"_s},       {u"Pump-1"_s, u"Pump_1"_s},  {u"Pump_1"_s, u"Pump_1_2"_s},
        {u"Pump.1"_s, u"Pump__1"_s},    {u""_s, u"T_"_s},            {u"pump_1"_s, u"pump_1"_s},
        {u"Motor\U0001F600"_s, u"Motor_"_s}, {u"Motor_"_s, u"Motor__2"_s},
    };
    EXPECT_EQ(map.entries(), expected);
}

// A repeated tag is no collision: it must not get a suffix or a second entry, or one tag would
// have two local names.
TEST(StNames, LocalNameMapKeepsTheFirstIdentifierOfARepeatedName)
{
    const LocalNameMap map = build_local_name_map({u"A"_s, u"A"_s, u"B"_s});
    const std::vector<LocalNameMap::Entry> expected{{u"A"_s, u"A"_s}, {u"B"_s, u"B"_s}};
    EXPECT_EQ(map.entries(), expected);
}

TEST(StNames, LocalNameOfLiteralsKeysAndOthers)
{
    const LocalNameMap map = build_local_name_map({u"Motor_Run"_s, u"Tank.Level"_s});
    EXPECT_EQ(local_name(u"T#5s"_s, map), u"T#5s"_s);
    EXPECT_EQ(local_name(u" 12 "_s, map), u" 12 "_s);  // a literal comes back untrimmed
    EXPECT_EQ(local_name(u"Motor_Run"_s, map), u"Motor_Run"_s);
    EXPECT_EQ(local_name(u"Tank.Level"_s, map), u"Tank__Level"_s);
    // A name missing from the map comes back unchanged, dot included, so the access to the member
    // Q of a timer stays intact.
    EXPECT_EQ(local_name(u"Seq1_Timer.Q"_s, map), u"Seq1_Timer.Q"_s);
    // The collectors declare the trimmed name: a padded operand is that tag.
    EXPECT_EQ(local_name(u" Tank.Level"_s, map), u"Tank__Level"_s);
    // The trimming serves the lookup only. When the trimmed name is not in the map either, the
    // operand is returned with its blanks.
    EXPECT_EQ(local_name(u" Other "_s, map), u" Other "_s);

    // The routine's own identifiers are never given to a tag.
    const LocalNameMap own = build_local_name_map({u"Pump Delay"_s, u"Pump_Delay"_s}, {u"Pump_Delay"_s});
    EXPECT_EQ(*own.find(u"Pump Delay"_s), u"Pump_Delay_2"_s);
    EXPECT_EQ(*own.find(u"Pump_Delay"_s), u"Pump_Delay_3"_s);
}

// Empty and blank operands count as literals, so local_name hands them back as they are. A number
// may have a leading minus but no plus, and needs digits on both sides of its point. A time needs
// at least one word character after "T#", in either letter case.
TEST(StNames, IsLiteral)
{
    const struct {
        QString text;
        bool literal;
    } cases[] = {
        {u"T#5s"_s, true},     {u"t#1m30s"_s, true},  {u"-12"_s, true},     {u"3.5"_s, true},
        {u"'abc'"_s, true},    {u"true"_s, true},     {u"  FALSE \t"_s, true}, {u""_s, true},
        {u"   "_s, true},      {QString(), true},     {u"''"_s, true},      {u"'it's'"_s, true},
        {u"T#"_s, false},      {u"+5"_s, false},      {u"1e3"_s, false},    {u".5"_s, false},
        {u"5."_s, false},      {u"T#1.5s"_s, false},  {u"TIME#5s"_s, false}, {u"16#FF"_s, false},
        {u"DT#1970-01-01"_s, false}, {u"Motor_Run"_s, false}, {u"TRUE1"_s, false},
        {u"'a\nb'"_s, false},  {u"'abc"_s, false},
        // ASCII only: digits, word characters and letter case of other scripts do not count.
        {u"\uFF11\uFF12"_s, false}, {u"-\u0663"_s, false}, {u"T#5\u00B5s"_s, false},
        {u"FAL\u017FE"_s, false},   {u"T#\U0001F600"_s, false},
        {u"\u00A0TRUE\u00A0"_s, true},  // trimmed as every other operand
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_literal(c.text), c.literal) << c.text.toStdString();
}

TEST(StNames, ReservedReferences)
{
    // Pins the size of the reserved word set, so a word added or lost by accident is noticed; a
    // deliberate change has to update the count.
    EXPECT_EQ(st_reserved().size(), 61);
    // The part before the dot decides, whatever its letter case: "Ton.Done" is reserved because of
    // TON, while "Motor.Q" is not, although Q on its own is.
    const struct {
        QString name;
        bool reserved;
    } cases[] = {
        {u"true"_s, true},        {u"q"_s, true},          {u"Ton.Done"_s, true},
        {u"ET"_s, true},          {u"Q.Status"_s, true},   {u"date_and_time"_s, true},
        {u"Motor.Q"_s, false},    {u"S"_s, false},         {u"MS"_s, false},
        {u"Seq_Timer.ET"_s, false}, {u""_s, false},
        // Upper-casing is ASCII only: a dotless i does not make "IN".
        {u"\u0131n"_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_reserved_reference(c.name), c.reserved) << c.name.toStdString();
}

TEST(StNames, FreeTextInStringsAndComments)
{
    EXPECT_EQ(esc_st_string(u"Don't stop"_s), u"Dont stop"_s);
    // Carriage return and line feed are each replaced by a blank, hence two blanks here. Left in,
    // they would split the string literal over several lines.
    EXPECT_EQ(esc_st_string(u"one\r\ntwo"_s), u"one  two"_s);
    EXPECT_EQ(esc_st_string(QString()), QString());
    EXPECT_EQ(single_line(u"Rung\nx := 1;\rnext"_s), u"Rung x := 1; next"_s);
    // A "*)" inside the text would end the surrounding comment early and turn the rest into
    // program code, so a blank is put between the two characters. The "(*" is left as it is.
    EXPECT_EQ(note_text(u"Tag *) x := 1; (*\nnext"_s), u"Tag * ) x := 1; (* next"_s);
    // Only the pair "*)" is split; the star before it and the bracket after it stay in place.
    EXPECT_EQ(note_text(u"**))"_s), u"** ))"_s);
}

// Halves round to the even number: 0.0025 s is 2.5 ms and gives 2, 0.0015 s is 1.5 ms and also
// gives 2, and 0.0005 s gives 0. Negative finite times become 0, as do null and empty text. The
// value 9223372036854775 is the largest whole number of seconds whose thousandfold still fits 64
// signed bits.
TEST(StNames, Milliseconds)
{
    const struct {
        Value secs;
        std::int64_t ms;
    } cases[] = {
        {1.5, 1500},        {Value(u"2.25"_s), 2250}, {0.0025, 2},  {0.0015, 2},
        {0.0005, 0},        {-3, 0},                  {Value(), 0}, {Value(u""_s), 0},
        {0, 0},             {false, 0},               {true, 1000}, {7, 7000},
        {Value(u" 1_0 "_s), 10000}, {-1e300, 0},      {-0.0, 0},
        {9'223'372'036'854'775LL, 9'223'372'036'854'775'000LL},
        {std::numeric_limits<std::int64_t>::min(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ms(c.secs), c.ms) << c.secs.repr().toStdString();
}

// Infinity fails in either direction, although a finite negative such as -1e300 simply gives 0.
// One second above the largest whole value already overflows once multiplied by 1000. A text that
// is a number is quoted in the message as it was entered ("1e16"), and one that is no number gets
// the other message.
TEST(StNames, MillisecondsThatCannotBeWrittenFailWithAMessage)
{
    const struct {
        Value secs;
        const char* message;
    } cases[] = {
        {std::nan(""), "A time of nan s cannot be written in whole milliseconds."},
        {std::numeric_limits<double>::infinity(), "A time of inf s cannot be written in whole milliseconds."},
        {-std::numeric_limits<double>::infinity(), "A time of -inf s cannot be written in whole milliseconds."},
        {1e300, "A time of 1e+300 s cannot be written in whole milliseconds."},
        {Value(u"nan"_s), "A time of nan s cannot be written in whole milliseconds."},
        {Value(u"1e16"_s), "A time of 1e16 s cannot be written in whole milliseconds."},
        {9'223'372'036'854'776LL, "A time of 9223372036854776 s cannot be written in whole milliseconds."},
        {Value(u"abc"_s), "'abc' is not a number of seconds."},
        {Value(u"T#5s"_s), "'T#5s' is not a number of seconds."},
    };
    for (const auto& c : cases) {
        try {
            ms(c.secs);
            // Reached only if no error was raised. Without it, a value wrongly accepted would pass
            // the test unnoticed.
            ADD_FAILURE() << "no error for " << c.secs.repr().toStdString();
        } catch (const CodegenError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(StNames, StepDescriptionText)
{
    EXPECT_EQ(step_desc_text(Dict{{u"description"_s, u"  Fill \n"_s}, {u"name"_s, u"S"_s}}), u"Fill"_s);
    EXPECT_EQ(step_desc_text(Dict{{u"description"_s, u"  "_s}, {u"name"_s, u"Step10"_s}}), u"Step10"_s);
    // The description is trimmed before it is judged, but the name only has to be non-empty: a
    // name of one blank is used as it stands and there is no fallback to a step number.
    EXPECT_EQ(step_desc_text(Dict{{u"description"_s, u""_s}, {u"name"_s, u" "_s}}), u" "_s);
    EXPECT_EQ(step_desc_text(Dict{{u"description"_s, u" "_s}, {u"name"_s, u""_s}, {u"step_number"_s, 30}}),
              u"Step 30"_s);
    // With no description, name or number there is nothing to build a text from, so an error is
    // raised and no empty text is returned.
    EXPECT_THROW(step_desc_text(Dict{}), CodegenError);
}

TEST(StNames, TempAllocatorNumbersAcrossGroups)
{
    // One counter runs across all tags and types, so "Tank.Flow[1]" gets 3 and not 1. The number
    // keeps temporaries apart even when two calls name the same tag, as the two for Level do.
    TempAllocator alloc(u"Fill"_s);
    EXPECT_EQ(alloc.allocate(u"Level", u"REAL"_s), u"Fill_Idx_Level_1"_s);
    EXPECT_EQ(alloc.allocate(u"Level", u"REAL"_s), u"Fill_Idx_Level_2"_s);
    EXPECT_EQ(alloc.allocate(u"Tank.Flow[1]", u"INT"_s), u"Fill_Idx_Tank__Flow_1_3"_s);
    const std::vector<std::pair<QString, QString>> expected{
        {u"Fill_Idx_Level_1"_s, u"REAL"_s},
        {u"Fill_Idx_Level_2"_s, u"REAL"_s},
        {u"Fill_Idx_Tank__Flow_1_3"_s, u"INT"_s},
    };
    // The declarations are kept in the order of allocation, each with the type passed in, so the
    // routine can declare just the temporaries that were handed out.
    EXPECT_EQ(alloc.decls(), expected);
}

}  // namespace
}  // namespace hmi::logic::codegen
