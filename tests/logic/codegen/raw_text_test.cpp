// The tag tokens of free Structured Text and their substitution.
#include "logic/codegen/raw_text.h"
#include "logic/codegen/sequence_parts.h"

#include "../engine/engine_fixture.h"
#include "codegen_fixture.h"

#include <gtest/gtest.h>

namespace hmi::logic::codegen {
namespace {

using namespace Qt::Literals::StringLiterals;

// "P:", "I:" or "W:" and the token's text, in order.
QStringList tokens(const QString& text, bool writes, const QSet<QString>& own = {})
{
    QStringList out;
    for (const RawToken& t : scan_raw_tokens(text, writes, own)) {
        const char* kind = t.kind == RawTokenKind::Plain ? "P:" : t.kind == RawTokenKind::Indirect ? "I:" : "W:";
        out << QString::fromLatin1(kind) + text.sliced(t.start, t.length);
    }
    return out;
}

TEST(RawText, TokensOfRawText)
{
    const struct {
        QString text;
        QStringList expected;
    } cases[] = {
        {u"Motor.Run AND NOT Bit_5"_s, {u"P:Motor.Run"_s, u"P:AND"_s, u"P:NOT"_s, u"P:Bit_5"_s}},
        // A device prefix is one segment; a colon segment begins with a letter or "_".
        {u"Program:Main.Tag := Local:1:I.Data"_s, {u"P:Program:Main.Tag"_s, u"P:Local"_s, u"P:I.Data"_s}},
        {u"Arr [ 3 ] + Arr[ Idx ] + Arr [Dev:Sel.No]"_s,
         {u"P:Arr [ 3 ]"_s, u"I:Arr[ Idx ]"_s, u"I:Arr [Dev:Sel.No]"_s}},
        {u"Arr[i + 1]"_s, {u"P:Arr"_s, u"P:i"_s}},
        // Numbers, typed and time literals hold no names.
        {u"x := T#5s + TIME#1h + t#2m30s500ms"_s, {u"P:x"_s}},
        {u"a := INT#3 + 16#FF + 2#1010_1010 + 1.5E-3 + 12 + 0.25e2"_s, {u"P:a"_s}},
        {u"d := DT#1970-01-01-00:00:00; e := TOD#12:00:00 - f;"_s, {u"P:d"_s, u"P:e"_s, u"P:f"_s}},
        // Calls: the called name and its formal parameters are no tags.
        {u"y := ABS(x) + MAX (a, b)"_s, {u"P:y"_s, u"P:x"_s, u"P:a"_s, u"P:b"_s}},
        {u"Timer1(IN := Start, PT := T#5s); Done := Timer1.Q;"_s,
         {u"P:Start"_s, u"P:Done"_s, u"P:Timer1.Q"_s}},
        {u"Blk(Go := (a := b), Ok => c); d := 1;"_s, {u"P:a"_s, u"P:b"_s, u"P:c"_s, u"P:d"_s}},
        // Strings and comments are passed over, closed or not.
        // The dialect's strings are in single quotes only: a double quote is no string.
        {u"Msg := 'Motor.Run; stops'; Note := \"Bit_5\" + x;"_s, {u"P:Msg"_s, u"P:Note"_s, u"P:Bit_5"_s, u"P:x"_s}},
        {u"a (* Motor.Run *) // Bit_5 ;\nb"_s, {u"P:a"_s, u"P:b"_s}},
        {u"a (* Motor.Run"_s, {u"P:a"_s}},
        {u"a := 'Motor.Run"_s, {u"P:a"_s}},
        // The dialect has no "/* */" comments: what is between is read.
        {u"a /* b */"_s, {u"P:a"_s, u"P:b"_s}},
        // A comment stands for a blank: still a call, still a write.
        {u"x (* c *) (y)"_s, {u"P:y"_s}},
        // A date and time literal ends where the grammar's does.
        {u"d := DT#2024-01-01-00:00:00-Off;"_s, {u"P:d"_s, u"P:Off"_s}},
        // "TRUE:" and "FALSE:" are CASE labels, never a device prefix.
        {u"CASE B OF TRUE:X := 1; FALSE:Y := 2; END_CASE;"_s,
         {u"P:CASE"_s, u"P:B"_s, u"P:OF"_s, u"P:TRUE"_s, u"P:X"_s, u"P:FALSE"_s, u"P:Y"_s, u"P:END_CASE"_s}},
        // Letters and digits of other scripts are no identifier characters.
        {u"\u00D6lstand := F\u00FCll_1 + Arr[\u0663]"_s,
         {u"P:lstand"_s, u"P:F"_s, u"P:ll_1"_s, u"P:Arr"_s}},
        {u"Base[Idx] := Motor.Run;"_s, {u"I:Base[Idx]"_s, u"P:Motor.Run"_s}},
        {QString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens(c.text, false), c.expected) << c.text.toStdString();
}

TEST(RawText, IndirectWrites)
{
    const struct {
        QString text;
        QStringList expected;
    } cases[] = {
        {u"Base[Idx] := Motor.Run; x := 1;"_s, {u"W:Base[Idx] := Motor.Run;"_s, u"P:x"_s}},
        // The statement ends at its own ";", not at one inside a string or comment.
        {u"Base[Idx] := 'a;b' (* ; *);"_s, {u"W:Base[Idx] := 'a;b' (* ; *);"_s}},
        // Without a ";" there is no statement to replace: a read.
        {u"Base[Idx] := 3"_s, {u"I:Base[Idx]"_s}},
        // Inside parentheses it is no statement.
        {u"F(Base[Idx] := 3);"_s, {u"I:Base[Idx]"_s}},
        // A comment before ":=" stands for a blank: still a write.
        {u"Arr[Idx] (* why *) := TRUE;"_s, {u"W:Arr[Idx] (* why *) := TRUE;"_s}},
        {u"IF (a) THEN Base[Idx] := 3; END_IF"_s,
         {u"P:a"_s, u"P:THEN"_s, u"W:Base[Idx] := 3;"_s, u"P:END_IF"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens(c.text, true), c.expected) << c.text.toStdString();

    const QString text = u"Base[ Idx ]\n :=\n A +\n B ;"_s;
    const auto found = scan_raw_tokens(text, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(text.sliced(found[0].target_start, found[0].target_length), u"Base[ Idx ]"_s);
    EXPECT_EQ(text.sliced(found[0].rhs_start, found[0].rhs_length), u"A +\n B "_s);
    EXPECT_EQ(found[0].start + found[0].length, text.size());
}

// The routine's own instance, axis and internal names are no tags, with
// their members; what follows them is read on.
TEST(RawText, OwnNamesAreNoTags)
{
    const QSet<QString> own{u"Pump_Delay"_s, u"Seq_Step"_s, u"Arr"_s};
    EXPECT_EQ(tokens(u"Pump_Delay(IN := Start_PB); Run := Pump_Delay.Q AND Pump_Delay.ET > T#1s"_s, true, own),
              (QStringList{u"P:Start_PB"_s, u"P:Run"_s, u"P:AND"_s}));
    EXPECT_EQ(tokens(u"Arr[Idx] := Seq_Step;"_s, true, own), (QStringList{u"P:Idx"_s}));
    EXPECT_EQ(tokens(u"Pump_Delay_2.Q"_s, false, own), QStringList{u"P:Pump_Delay_2.Q"_s});
    EXPECT_TRUE(is_own_reference(u"Pump_Delay.ET", own));
    EXPECT_TRUE(is_own_reference(u"Seq_Step", own));
    EXPECT_FALSE(is_own_reference(u"Pump_Delay_2.Q", own));
    EXPECT_FALSE(is_own_reference(u"Pump_Delay", {}));
}

TEST(RawText, CodeEnd)
{
    const struct {
        QString text;
        qsizetype end;
    } cases[] = {
        {u"x := 1"_s, 6},        {u"x := 1 // set"_s, 6}, {u"x := 1; (* a *) \n"_s, 7},
        {u"s := 'a // b'"_s, 13}, {u"(* only *)"_s, 0},    {u""_s, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw_code_end(c.text), c.end) << c.text.toStdString();
}

using Fixture = GenFixture;

TEST(RawText, SubstitutesTagsAndLeavesTheRest)
{
    const struct {
        QString raw;
        QString text;
    } cases[] = {
        {u"Motor.Run AND NOT Bit_5"_s, u"Motor__Run AND NOT Bit_5"_s},
        {u"Motor.Run := TRUE; Valves[1] := FALSE"_s, u"Motor__Run := TRUE; Valves_1 := FALSE"_s},
        {u"Program:Main.Tag := Local:1:I.Data;"_s, u"Program_Main__Tag := Local:1:I__Data;"_s},
        // Strings, comments, literals and calls keep their text.
        {u"Msg := 'Motor.Run'; (* Motor.Run *) // Motor.Run"_s,
         u"Msg := 'Motor.Run'; (* Motor.Run *) // Motor.Run"_s},
        {u"X := T#5s; Y := ABS(Bit_5);"_s, u"X := T#5s; Y := ABS(Bit_5);"_s},
        // A group's indirect reference with no group stays as written, blanks included.
        {u"Other[ Idx ] := Other[Sel] ;"_s, u"Other[ Idx ] := Other[Sel] ;"_s},
        {u"Valves[Idx] := Motor.Run;"_s,
         u"CASE Idx OF\n    0: Valves_0 := Motor__Run;\n    1: Valves_1 := Motor__Run;\n"
         u"    2: Valves_2 := Motor__Run;\nEND_CASE;"_s},
        // A comment closing the value would hide the ";" of every branch.
        {u"Valves[Idx] := TRUE // open all\n;"_s,
         u"CASE Idx OF\n    0: Valves_0 := TRUE;\n    1: Valves_1 := TRUE;\n    2: Valves_2 := TRUE;\nEND_CASE;"_s},
        // Source lines end with a bare line feed.
        {u"Motor.Run := TRUE;\r\nBit_5 := FALSE;\rX := 1;"_s, u"Motor__Run := TRUE;\nBit_5 := FALSE;\nX := 1;"_s},
    };
    for (const auto& c : cases) {
        Fixture f;
        const Rendered r = substitute_raw(c.raw, f.ctx);
        EXPECT_EQ(r.text, c.text) << c.raw.toStdString();
        EXPECT_EQ(r.preamble, QStringList{}) << c.raw.toStdString();
        EXPECT_TRUE(f.alloc.decls().empty());
    }

    // The ladder's use: no groups, so an indirect write stays a statement.
    Fixture f;
    f.groups = ArrayGroups{};
    EXPECT_EQ(substitute_raw(u"Valves[Idx] := Motor.Run;"_s, f.ctx).text, u"Valves[Idx] := Motor__Run;"_s);

    // An own name keeps its text even where a tag of that name is mapped.
    f.own = {u"Pump_Delay"_s};
    EXPECT_EQ(substitute_raw(u"Pump_Delay(IN := Start_PB); X := Pump_Delay.Q;"_s, f.ctx).text,
              u"Pump_Delay(IN := Start_PB); X := Pump_Delay.Q;"_s);
    f.own.clear();
    EXPECT_EQ(substitute_raw(u"X := Pump_Delay.Q;"_s, f.ctx).text, u"X := Pump_Delay__Q;"_s);
}

TEST(RawText, IndirectReadsGoThroughScratchVariables)
{
    Fixture f;
    const Rendered r = substitute_raw(u"Level[Sel] > 50.0 AND Level [ Sel ] < 90.0"_s, f.ctx);
    EXPECT_EQ(r.text, u"Fill_Idx_Level_1 > 50.0 AND Fill_Idx_Level_2 < 90.0"_s);
    const QStringList first{u"CASE Sel OF"_s,
                            u"    0: Fill_Idx_Level_1 := Level_0;"_s,
                            u"    1: Fill_Idx_Level_1 := Level_1;"_s,
                            u"    ELSE"_s,
                            u"        Fill_Idx_Level_1 := 0.0;"_s,
                            u"END_CASE;"_s};
    ASSERT_EQ(r.preamble.size(), 12);
    EXPECT_EQ(r.preamble.mid(0, 6), first);
    EXPECT_EQ(r.preamble[7], u"    0: Fill_Idx_Level_2 := Level_0;"_s);

    // A write from an indirect read: the read's dispatch runs first.
    Fixture g;
    const Rendered w = substitute_raw(u"Valves[Idx] :=\n  Level[Sel] > 1.0 ;"_s, g.ctx);
    EXPECT_EQ(w.preamble.size(), 6);
    EXPECT_EQ(w.text, u"CASE Idx OF\n    0: Valves_0 := Fill_Idx_Level_1 > 1.0;\n"
                      u"    1: Valves_1 := Fill_Idx_Level_1 > 1.0;\n    2: Valves_2 := Fill_Idx_Level_1 > 1.0;\n"
                      u"END_CASE;"_s);
}

}  // namespace
}  // namespace hmi::logic::codegen
