// The building blocks of a sequence routine: overrides and step times, the
// dispatches of indirect array-tag access, condition terms and action rows.
#include "logic/codegen/sequence_parts.h"

#include "../engine/engine_fixture.h"
#include "codegen_fixture.h"

#include <gtest/gtest.h>

namespace hmi::logic::codegen {
namespace {

using namespace Qt::Literals::StringLiterals;

// The join key is left out entirely when no join is given, so these rows cover a missing key
// rather than a null one. The empty raw_st marks the row as structured.
Dict term(const QString& tag1, const QString& opr, const QString& tag2, const Value& join = Value())
{
    Dict t{{u"tag1"_s, tag1}, {u"opr"_s, opr}, {u"tag2"_s, tag2}, {u"raw_st"_s, u""_s}};
    if (!join.is_null())
        t.set(u"join"_s, join);
    return t;
}

// The tag fields stay empty and only raw_st carries text, so whatever the generator emits for such
// a row must come from the raw text.
Dict raw_row(const QString& raw)
{
    return Dict{{u"tag1"_s, u""_s}, {u"opr"_s, u"="_s}, {u"tag2"_s, u""_s}, {u"raw_st"_s, raw}};
}

// Unlike term(), this leaves out raw_st altogether, so the action tests also cover structured rows
// without that key.
Dict action(const QString& tag1, const QString& tag2)
{
    return Dict{{u"tag1"_s, tag1}, {u"opr"_s, u"="_s}, {u"tag2"_s, tag2}};
}

using Fixture = GenFixture;

// Expected dispatch for the first indirect read of Level[Sel] in a fresh fixture. The trailing 1
// comes from the allocator, so a test that allocates anything earlier cannot compare against this
// list.
const QStringList level_read_1{u"CASE Sel OF"_s,
                               u"    0: Fill_Idx_Level_1 := Level_0;"_s,
                               u"    1: Fill_Idx_Level_1 := Level_1;"_s,
                               u"    ELSE"_s,
                               u"        Fill_Idx_Level_1 := 0.0;"_s,
                               u"END_CASE;"_s};
// Expected dispatch for writing TRUE to Valves[Idx]. It needs no scratch variable, so it holds for
// any allocator state.
const QStringList valves_write_true{u"CASE Idx OF"_s, u"    0: Valves_0 := TRUE;"_s, u"    1: Valves_1 := TRUE;"_s,
                                    u"    2: Valves_2 := TRUE;"_s, u"END_CASE;"_s};

// --- Step overrides and step times ---------------------------------------

TEST(SequenceParts, ValidOverridesAndTheirVariables)
{
    // Has a destination but an empty trigger list, which is enough to make the override invalid.
    const Dict no_trigger{{u"trigger"_s, List()}, {u"destination_step"_s, 10}, {u"mode"_s, u"one_time"_s}};
    // Destination 0 is a real step number. A validity check that treated zero like null would drop
    // this override.
    const Dict b{{u"trigger"_s, List{term(u"Inp_1"_s, u"="_s, u"1"_s)}}, {u"destination_step"_s, 0}};
    const Dict c{{u"trigger"_s, List{term(u"Inp_2"_s, u"="_s, u"1"_s)}},
                 {u"destination_step"_s, 20},
                 {u"mode"_s, u"continuous"_s}};
    const Dict no_destination{{u"trigger"_s, List{term(u"Bit_5"_s, u"="_s, u"1"_s)}},
                              {u"destination_step"_s, Value()}};
    const Dict sequence{{u"name"_s, u"Fill Tank"_s},
                        {u"step_overrides"_s, List{no_trigger, b, c, no_destination}}};

    const std::vector<Dict> valid = valid_overrides(sequence);
    ASSERT_EQ(valid.size(), 2u);
    EXPECT_TRUE(valid[0].same_object(b));
    EXPECT_TRUE(valid[1].same_object(c));
    // The number is the position among the valid overrides, not in the configured list: b sits at
    // list index 1 but gets Ovr0 because no_trigger is skipped. The space in the sequence name
    // becomes an underscore.
    EXPECT_EQ(override_active_var(sequence, b), u"Fill_Tank_Ovr0_Active"_s);
    EXPECT_EQ(override_active_var(sequence, c), u"Fill_Tank_Ovr1_Active"_s);
    // Compared by content: an equal copy names the same variable.
    EXPECT_EQ(override_active_var(sequence, c.deep_copy()), u"Fill_Tank_Ovr1_Active"_s);
    // An invalid override has no variable, which is reported as an empty name.
    EXPECT_EQ(override_active_var(sequence, no_trigger), u""_s);
    EXPECT_EQ(override_active_var(sequence, no_destination), u""_s);

    EXPECT_TRUE(valid_overrides(Dict{{u"name"_s, u"S"_s}}).empty());
    EXPECT_TRUE(valid_overrides(Dict{{u"step_overrides"_s, Value()}}).empty());
    // Without a name the prefix is "Seq".
    EXPECT_EQ(override_active_var(Dict{{u"step_overrides"_s, List{b}}}, b), u"Seq_Ovr0_Active"_s);
}

TEST(SequenceParts, EffectiveTimerPreset)
{
    // The preset is the larger of the step time and a second value: the timeout if it is above
    // zero and has a next step, otherwise the large default. So 2 s with a 5 s timeout gives 5000,
    // while 8 s gives 8000. Without a usable timeout, 2 s gives 86400000, but 100000 s exceeds
    // that default and gives 100000000. Next step 0 counts as a target, and numeric text such as
    // "1.5" is accepted.
    const struct {
        Value time, timeout, next;
        std::int64_t pt;
    } cases[] = {
        {2, 5, 30, 5000},
        {8, 5, 30, 8000},
        {2, 5, Value(), 86'400'000},
        {2, 0, 30, 86'400'000},
        {u"1.5"_s, 0.25, 0, 1500},
        {100'000, Value(), Value(), 100'000'000},
    };
    for (const auto& c : cases) {
        Dict step{{u"time_secs"_s, c.time}, {u"timeout_secs"_s, c.timeout}};
        // A null next step is tested as an absent key, whereas null times are stored in the step
        // as null values.
        if (!c.next.is_null())
            step.set(u"timeout_next_step"_s, c.next);
        EXPECT_EQ(effective_pt_ms(step), c.pt) << step;
    }
    EXPECT_EQ(effective_pt_ms(Dict{}), LARGE_PT_MS);
    // Text that is not a number raises an error instead of being taken as zero.
    EXPECT_THROW(effective_pt_ms(Dict{{u"time_secs"_s, u"soon"_s}}), CodegenError);
}

TEST(SequenceParts, StepTimeTexts)
{
    // Only Dwell.Sec has a local name here, so the tag Other shows that an unmapped name passes
    // through unchanged.
    LocalNameMap map = build_local_name_map({u"Dwell.Sec"_s});
    // A named tag wins over the fixed seconds: the first case ignores its 3. The tag holds
    // seconds, hence the factor 1000 in the expression, while fixed seconds become a millisecond
    // literal, so 0.25 gives T#250MS. With neither a tag nor seconds the result is T#0MS.
    const struct {
        Dict step;
        bool tag_driven;
        QString text;
    } cases[] = {
        {Dict{{u"time_tag"_s, u"Dwell.Sec"_s}, {u"time_secs"_s, 3}}, true, u"(Dwell__Sec * 1000)"_s},
        {Dict{{u"time_tag"_s, u"Other"_s}}, true, u"(Other * 1000)"_s},
        {Dict{{u"time_secs"_s, 0.25}}, false, u"T#250MS"_s},
        {Dict{{u"time_tag"_s, u""_s}, {u"time_secs"_s, 1.5}}, false, u"T#1500MS"_s},
        {Dict{{u"time_tag"_s, Value()}}, false, u"T#0MS"_s},
        // A blank tag field names no tag; a padded one the tag the routine declares.
        {Dict{{u"time_tag"_s, u"  "_s}, {u"time_secs"_s, 2}}, false, u"T#2000MS"_s},
        {Dict{{u"time_tag"_s, u" Dwell.Sec "_s}}, true, u"(Dwell__Sec * 1000)"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ms_literal_or_expr(c.step, u"time_secs", u"time_tag", map), std::pair(c.tag_driven, c.text))
            << c.step;
    // The key names are parameters, so the same function serves the timeout fields; a missing tag
    // key falls back to the seconds.
    EXPECT_EQ(ms_literal_or_expr(Dict{{u"timeout_secs"_s, 4}}, u"timeout_secs", u"timeout_tag", map),
              std::pair(false, u"T#4000MS"_s));
}

// --- Indirect array-tag access -------------------------------------------

TEST(SequenceParts, IndirectReadsAllocateAScratchVariableEach)
{
    Fixture f;
    // Spaces around the operand and inside the brackets must not affect the match or reach the
    // generated text.
    const Rendered first = resolve_read(u" Level[Sel] "_s, f.ctx);
    EXPECT_EQ(first.text, u"Fill_Idx_Level_1"_s);
    EXPECT_EQ(first.preamble, level_read_1);
    // The same element read again gets a new variable and its own dispatch; the earlier result is
    // not reused.
    const Rendered second = resolve_read(u"Level[ Sel ]"_s, f.ctx);
    EXPECT_EQ(second.text, u"Fill_Idx_Level_2"_s);
    EXPECT_EQ(second.preamble[1], u"    0: Fill_Idx_Level_2 := Level_0;"_s);
    const std::vector<std::pair<QString, QString>> decls{{u"Fill_Idx_Level_1"_s, u"REAL"_s},
                                                         {u"Fill_Idx_Level_2"_s, u"REAL"_s}};
    EXPECT_EQ(f.alloc.decls(), decls);

    // Not indirect, or no group: the operand's local name, nothing allocated.
    const struct {
        QString operand;
        QString text;
    } plain[] = {
        {u"Level[3]"_s, u"Level_3"_s},   {u"Motor.Run"_s, u"Motor__Run"_s}, {u"50.0"_s, u"50.0"_s},
        {u"Other[Sel]"_s, u"Other[Sel]"_s}, {u""_s, u""_s},
    };
    for (const auto& c : plain) {
        const Rendered r = resolve_read(c.operand, f.ctx);
        EXPECT_EQ(r.text, c.text) << c.operand.toStdString();
        EXPECT_TRUE(r.preamble.isEmpty()) << c.operand.toStdString();
    }
    // Still the two variables from the indirect reads above, so none of the plain operands
    // allocated one.
    EXPECT_EQ(f.alloc.decls().size(), 2u);
}

TEST(SequenceParts, ElementTypesAndDefaults)
{
    LocalNameMap map = build_local_name_map({u"G[0]"_s, u"G[2]"_s, u"G[5]"_s, u"S[1]"_s, u"N[0]"_s, u"K[0]"_s, u"I"_s});
    // G[5] is listed first and has a different type on purpose: a lookup that took the first
    // listed tag would return INT instead of the DINT of G[0].
    const KnownTags known = known_tags_from(List{Dict{{u"name"_s, u"G[5]"_s}, {u"data_type"_s, u"INT"_s}},
                                                 Dict{{u"name"_s, u"G[0]"_s}, {u"data_type"_s, u"DINT"_s}},
                                                 Dict{{u"name"_s, u"G[2]"_s}, {u"data_type"_s, u"DINT"_s}},
                                                 Dict{{u"name"_s, u"S[1]"_s}, {u"data_type"_s, u"STRING"_s}},
                                                 Dict{{u"name"_s, u"K[0]"_s}, {u"data_type"_s, u"SINT"_s}}});
    ArrayGroups groups = array_groups_from_tags(known);
    // N[0] has a local name but no known tag, so the group must be added by hand; its type then
    // falls back to BOOL.
    groups[u"N"_s] = {0};  // an element the known tags give no type
    TempAllocator alloc(u"P"_s);
    const QSet<QString> own;
    GenContext ctx{map, groups, known, alloc, own};

    // The lowest element gives the type; gaps dispatch on exactly the labels that exist.
    EXPECT_EQ(array_elem_type(u"G"_s, groups, known), u"DINT"_s);
    // Indexes 1, 3 and 4 have no label, so they take the ELSE branch just like an index beyond 5.
    EXPECT_EQ(array_read_case(u"G"_s, u"I"_s, ctx, u"t"_s),
              (QStringList{u"CASE I OF"_s, u"    0: t := G_0;"_s, u"    2: t := G_2;"_s, u"    5: t := G_5;"_s,
                           u"    ELSE"_s, u"        t := 0;"_s, u"END_CASE;"_s}));
    // With a single element the lines are CASE, one label, ELSE, the default and END_CASE, so
    // index 3 is the default assignment.
    EXPECT_EQ(array_read_case(u"S"_s, u"I"_s, ctx, u"t"_s)[3], u"        t := '';"_s);
    EXPECT_EQ(array_elem_type(u"N"_s, groups, known), u"BOOL"_s);
    EXPECT_EQ(array_read_case(u"N"_s, u"I"_s, ctx, u"t"_s)[3], u"        t := FALSE;"_s);
    // The dialect has no SINT: its group reads as INT, defaulting to 0.
    EXPECT_EQ(array_elem_type(u"K"_s, groups, known), u"INT"_s);
    EXPECT_EQ(array_read_case(u"K"_s, u"I"_s, ctx, u"t"_s)[3], u"        t := 0;"_s);
    EXPECT_EQ(array_elem_type(u"Missing"_s, groups, known), u"BOOL"_s);
}

// For an unmatched index there is no element to assign, so nothing is written. A read differs: its
// scratch variable is used right afterwards and needs a value on every path.
TEST(SequenceParts, IndirectWriteHasNoElseBranch)
{
    Fixture f;
    EXPECT_EQ(array_write_case(u"Valves"_s, u"Idx"_s, f.ctx, u"TRUE"_s), valves_write_true);
}

TEST(SequenceParts, AnElementMissingFromTheLocalNamesFailsWithAMessage)
{
    Fixture f;
    // Puts index 7 into the group without giving Level[7] a local name, so building the dispatch
    // label for it has to fail.
    f.groups[u"Level"_s].push_back(7);
    try {
        resolve_read(u"Level[Sel]"_s, f.ctx);
        FAIL() << "no error";
    } catch (const CodegenError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()),
                  u"The array tag 'Level[7]' of the group 'Level' is not declared by the routine."_s);
    }
}

// --- Condition terms and action rows --------------------------------------

TEST(SequenceParts, TermsToExpression)
{
    // A row's join links it to the row before it, so the OR on the first row of the third case has
    // no effect. A missing join means AND, and the join is trimmed and case-insensitive, as " or "
    // shows. The terms are chained without extra grouping, so Structured Text precedence applies
    // and AND binds tighter than OR.
    const struct {
        List terms;
        QString expr;
    } cases[] = {
        {List(), u"TRUE"_s},
        {List{term(u"Inp_1"_s, u"<"_s, u"Inp_2"_s), term(u"Bit_5"_s, u"="_s, u"0"_s, u"OR"_s)},
         u"(Inp_1 < Inp_2) OR (Bit_5 = 0)"_s},
        {List{term(u"Inp_1"_s, u"="_s, u"TRUE"_s, u"OR"_s), term(u"Bit_5"_s, u"<>"_s, u"1"_s),
              term(u"Motor.Run"_s, u">="_s, u"T#5s"_s, u" or "_s), term(u"Inp_2"_s, u"="_s, u"1"_s, Value())},
         u"(Inp_1 = TRUE) AND (Bit_5 <> 1) OR (Motor__Run >= T#5s) AND (Inp_2 = 1)"_s},
        {List{raw_row(u"  Motor.Run AND NOT Bit_5 \n"_s)}, u"(Motor__Run AND NOT Bit_5)"_s},
        // A trailing comment cannot swallow the closing parenthesis.
        {List{raw_row(u"Motor.Run // running"_s)}, u"(Motor__Run // running\n)"_s},
        // A blank raw text is a structured row.
        {List{Dict{{u"tag1"_s, u"Speed"_s}, {u"opr"_s, u">"_s}, {u"tag2"_s, u"3"_s}, {u"raw_st"_s, u"  "_s}}},
         u"(Speed > 3)"_s},
    };
    for (const auto& c : cases) {
        Fixture f;
        const Rendered r = terms_to_expr(Value(c.terms), f.ctx);
        EXPECT_EQ(r.text, c.expr);
        EXPECT_TRUE(r.preamble.isEmpty());
    }
    Fixture f;
    // A null condition behaves like an empty list and is always true.
    EXPECT_EQ(terms_to_expr(Value(), f.ctx).text, u"TRUE"_s);
}

TEST(SequenceParts, TermsReadIndirectOperandsInOrder)
{
    Fixture f;
    // The expression only names the scratch variable, so the preamble has to be emitted ahead of
    // the statement that uses the expression.
    const Rendered one = term_expr(term(u"Level[Sel]"_s, u">"_s, u"50.0"_s), f.ctx);
    EXPECT_EQ(one.text, u"(Fill_Idx_Level_1 > 50.0)"_s);
    EXPECT_EQ(one.preamble, level_read_1);

    // Preambles follow the order of the operands and the terms.
    Fixture g;
    // One counter runs across all arrays of a context, which gives Valves_1, Level_2 and Level_3
    // rather than a separate count per array. Raw text goes through the same replacement of
    // indirect reads.
    const Rendered all = terms_to_expr(
        Value(List{term(u"Valves[Idx]"_s, u"="_s, u"Level[Sel]"_s), raw_row(u"Level[Idx] < 2.0"_s)}), g.ctx);
    EXPECT_EQ(all.text, u"(Fill_Idx_Valves_1 = Fill_Idx_Level_2) AND (Fill_Idx_Level_3 < 2.0)"_s);
    // The Valves read takes 7 lines (three labels plus four fixed lines) and each Level read takes
    // 6, so the dispatches start at 0, 7 and 13.
    ASSERT_EQ(all.preamble.size(), 7 + 6 + 6);
    EXPECT_EQ(all.preamble[0], u"CASE Idx OF"_s);
    EXPECT_EQ(all.preamble[5], u"        Fill_Idx_Valves_1 := FALSE;"_s);
    EXPECT_EQ(all.preamble[7], u"CASE Sel OF"_s);
    EXPECT_EQ(all.preamble[13], u"CASE Idx OF"_s);
    EXPECT_EQ(g.alloc.decls().back(), std::pair(u"Fill_Idx_Level_3"_s, u"REAL"_s));
}

TEST(SequenceParts, ActionStatements)
{
    // An indirect source puts its read dispatch before the assignment, while an indirect target
    // turns the assignment itself into a dispatch. In raw text the constant index in Valves[1]
    // resolves directly to Valves_1, without a CASE.
    const struct {
        Dict row;
        QStringList lines;
    } cases[] = {
        {action(u"Speed"_s, u"Level[Idx]"_s),
         {u"CASE Idx OF"_s, u"    0: Fill_Idx_Level_1 := Level_0;"_s, u"    1: Fill_Idx_Level_1 := Level_1;"_s,
          u"    ELSE"_s, u"        Fill_Idx_Level_1 := 0.0;"_s, u"END_CASE;"_s, u"Speed := Fill_Idx_Level_1;"_s}},
        {action(u"Valves[Idx]"_s, u"TRUE"_s), valves_write_true},
        {action(u"Motor.Run"_s, u"Bit_5"_s), {u"Motor__Run := Bit_5;"_s}},
        {raw_row(u"Valves[Idx] := TRUE;"_s), valves_write_true},
        {raw_row(u"  Motor.Run := TRUE; Valves[1] := FALSE  "_s), {u"Motor__Run := TRUE; Valves_1 := FALSE;"_s}},
        // Missing its final ";", the last statement is still a write.
        {raw_row(u"Valves[Idx] := TRUE"_s), valves_write_true},
        // The ";" goes before a trailing comment.
        {raw_row(u"Speed := 1 // full"_s), {u"Speed := 1; // full"_s}},
        {raw_row(u"IF Bit_5 THEN\n    Speed := 2;\nEND_IF"_s),
         {u"IF Bit_5 THEN"_s, u"    Speed := 2;"_s, u"END_IF;"_s}},
    };
    for (const auto& c : cases) {
        // A new fixture per row restarts the scratch numbering, so the expected lines do not
        // depend on the order of the cases.
        Fixture f;
        EXPECT_EQ(action_stmt_lines(c.row, f.ctx), c.lines) << c.row;
    }
    Fixture f;
    const QStringList valves_from_motor{u"CASE Idx OF"_s, u"    0: Valves_0 := Motor__Run;"_s,
                                        u"    1: Valves_1 := Motor__Run;"_s, u"    2: Valves_2 := Motor__Run;"_s,
                                        u"END_CASE;"_s};
    // The right-hand side is repeated in each branch, so its tag must be translated to the local
    // name there as well.
    EXPECT_EQ(action_stmt_lines(raw_row(u"Valves[Idx] := Motor.Run;"_s), f.ctx), valves_from_motor);
}

TEST(SequenceParts, ActionLinesKeepTheDispatchIndentation)
{
    Fixture f;
    const QString twelve(12, u' ');
    const QStringList lines = action_lines(
        Value(List{action(u"Valves[Idx]"_s, u"TRUE"_s), action(u"Speed"_s, u"3"_s)}), twelve, f.ctx);
    QStringList expected;
    for (const QString& line : valves_write_true)
        expected << twelve + line;
    expected << twelve + u"Speed := 3;"_s;
    EXPECT_EQ(lines, expected);
    // The prefix is added to the label's own indentation: 12 plus 4 spaces gives 16.
    EXPECT_EQ(lines[1], QString(16, u' ') + u"0: Valves_0 := TRUE;"_s);
    EXPECT_EQ(action_lines(Value(List()), twelve, f.ctx), QStringList{});
    EXPECT_EQ(action_lines(Value(), twelve, f.ctx), QStringList{});
}

// A read and a write dispatch, as the generator writes them, load in the
// soft PLC; an index that selects no element reads the type default and
// writes nothing, and the scan does not fault.
TEST(SequenceParts, DispatchesRunInTheSoftPlc)
{
    Fixture f;
    // Both rows share one context, and their order matters: the second statement compares the
    // Speed that the first has just assigned.
    QStringList body = action_stmt_lines(action(u"Speed"_s, u"Level[Sel]"_s), f.ctx);
    body += action_stmt_lines(raw_row(u"Valves[Sel] := Speed > 1.0"_s), f.ctx);
    QString source = u"VAR_IN_OUT\n"_s;
    for (const char16_t* name : {u"Sel : INT;", u"Speed : REAL;", u"Level_0 : REAL;", u"Level_1 : REAL;",
                                 u"Valves_0 : BOOL;", u"Valves_1 : BOOL;", u"Valves_2 : BOOL;"})
        source += u"    "_s + QString::fromUtf16(name) + u'\n';
    source += u"END_VAR\nVAR\n"_s;
    // The allocator knows the scratch variables only once the statements have been generated, so
    // the body is built before this declaration block.
    for (const auto& [name, type] : f.alloc.decls())
        source += u"    "_s + name + u" : "_s + type + u";\n"_s;
    source += u"END_VAR\n"_s + body.join(u'\n') + u'\n';

    LogicEngine engine;
    std::vector<std::pair<QString, QString>> bindings;
    for (const char16_t* name : {u"Sel", u"Speed", u"Level_0", u"Level_1", u"Valves_0", u"Valves_1", u"Valves_2"})
        bindings.emplace_back(QString::fromUtf16(name), QString::fromUtf16(name));
    // Load returns its errors as a list; an empty one means the generated text was accepted.
    ASSERT_EQ(engine.load(List{test::routine(u"Main"_s, source, true, bindings)}, List()), QStringList{})
        << source.toStdString();

    test::TagStore tags;
    tags.values = {{u"Sel"_s, Value(1)},          {u"Speed"_s, Value(0.0)},     {u"Level_0"_s, Value(0.5)},
                   {u"Level_1"_s, Value(2.5)},    {u"Valves_0"_s, Value(false)}, {u"Valves_1"_s, Value(false)},
                   {u"Valves_2"_s, Value(false)}};
    engine.tick(tags);
    // Sel = 1 reads 2.5 from Level_1 into Speed, and 2.5 > 1.0 then sets Valves_1. Variables that
    // keep their value produce no write.
    EXPECT_EQ(tags.take_writes(), (QStringList{u"Speed=2.5"_s, u"Valves_1=True"_s}));

    tags.values.insert(u"Sel"_s, Value(7));
    // Back to false, so that a valve set by the next scan would show up as a change.
    tags.values.insert(u"Valves_1"_s, Value(false));
    engine.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{u"Speed=0.0"_s});
    // Speed is already 0.0, so repeating the scan with the same unmatched index reports nothing.
    engine.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{});
    EXPECT_TRUE(engine.last_errors().empty()) << engine.last_errors();
}

}  // namespace
}  // namespace hmi::logic::codegen
