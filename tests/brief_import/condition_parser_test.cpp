// The condition parser: shapes of term rows and rendered text, the parser's
// messages, refs, and the nesting limit.
#include "brief_import/condition_parser.h"

#include "expr_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;

// One term row as "{join tag1 opr tag2}" or "{join raw_st}".
QString row_text(const Dict& r)
{
    // Parts follow the row's own key order, so the expected strings also pin the order in which a
    // row's keys are set. The first row must have no join key at all: an empty one would still add
    // a part and leave a blank after the brace, "{ A = 1}" instead of "{A = 1}".
    QStringList parts;
    for (const auto& [key, value] : r)
        parts << (key == u"raw_st"_s ? u"raw "_s : QString()) + value.as_string();
    return u'{' + parts.join(u' ') + u'}';
}
QString rows_text(const List& rows)
{
    QStringList out;
    for (const Value& r : rows)
        out << row_text(r.as_dict());
    return out.join(u", "_s);
}

using BriefCondition = test::VerdictTest<parse_condition>;

// Checks three forms of one result: the flat term rows, the rendered text, and whether that text
// is accepted by the Structured Text parser. Rows have no nesting, so a shape they can't express,
// such as an inner group or an XOR, is kept as raw text.
TEST_F(BriefCondition, ShapesKeepTheWrittenOrderAndPassTheStFrontEnd)
{
    struct Case {
        QString text, terms, resolved;
    };
    // A bare BOOL becomes a comparison with 1, or with 0 under NOT, while a written "A = TRUE"
    // keeps TRUE. Negation folds into the operator in the rows only: "NOT T > 5" gives {T <= 5}
    // but renders as "NOT (T > 5)". Brackets around the whole text leave the rows flat, as in "(A
    // OR B)", but the same group followed by "AND C" has to become a raw row.
    const Case cases[] = {
        {u"A AND B"_s, u"{A = 1}, {AND B = 1}"_s, u"A AND B"_s},
        {u"A OR B AND C"_s, u"{A = 1}, {OR B = 1}, {AND C = 1}"_s, u"A OR B AND C"_s},
        {u"NOT A"_s, u"{A = 0}"_s, u"NOT A"_s},
        {u"(A OR B) AND C"_s, u"{raw (A OR B)}, {AND C = 1}"_s, u"(A OR B) AND C"_s},
        {u"(A OR B)"_s, u"{A = 1}, {OR B = 1}"_s, u"(A OR B)"_s},
        {u"A XOR B"_s, u"{raw A XOR B}"_s, u"A XOR B"_s},
        {u"A AND B XOR C"_s, u"{raw A AND B XOR C}"_s, u"A AND B XOR C"_s},
        {u"T > 5"_s, u"{T > 5}"_s, u"T > 5"_s},
        {u"A = FALSE"_s, u"{A = FALSE}"_s, u"A = FALSE"_s},
        {u"A == B"_s, u"{A = B}"_s, u"A = B"_s},
        {u"NOT T > 5"_s, u"{T <= 5}"_s, u"NOT (T > 5)"_s},
        {u"NOT (A AND B)"_s, u"{raw NOT (A AND B)}"_s, u"NOT (A AND B)"_s},
        {u"TRUE"_s, u"{raw TRUE}"_s, u"TRUE"_s},
        {u"a and not b"_s, u"{A = 1}, {AND B = 0}"_s, u"A AND NOT B"_s},
        {u"A != B"_s, u"{A <> B}"_s, u"A <> B"_s},
        {u"5 < T"_s, u"{5 < T}"_s, u"5 < T"_s},
        {u"T >= -1.5"_s, u"{T >= -1.5}"_s, u"T >= -1.5"_s},
        {u"A = TRUE"_s, u"{A = TRUE}"_s, u"A = TRUE"_s},
        {u"NOT TRUE"_s, u"{raw NOT TRUE}"_s, u"NOT TRUE"_s},
        {u"NOT NOT A"_s, u"{raw NOT (NOT A)}"_s, u"NOT (NOT A)"_s},
        {u"NOT (A)"_s, u"{raw NOT (A)}"_s, u"NOT (A)"_s},
        {u"NOT A = B"_s, u"{A <> B}"_s, u"NOT (A = B)"_s},
        {u"((A))"_s, u"{A = 1}"_s, u"((A))"_s},
        {u"(A) AND B"_s, u"{raw (A)}, {AND B = 1}"_s, u"(A) AND B"_s},
        {u"A AND (B OR C)"_s, u"{A = 1}, {AND raw (B OR C)}"_s, u"A AND (B OR C)"_s},
        {u"(A XOR B) AND C"_s, u"{raw (A XOR B)}, {AND C = 1}"_s, u"(A XOR B) AND C"_s},
        {u"T > 5 AND NOT A"_s, u"{T > 5}, {AND A = 0}"_s, u"T > 5 AND NOT A"_s},
        {u"start_pb AND clamp.ext"_s, u"{INPUTS.Start_PB = 1}, {AND INPUTS.Clamp_Closed = 1}"_s,
         u"INPUTS.Start_PB AND INPUTS.Clamp_Closed"_s},
        {u"Fill.Step = 10 OR Fill_STEP.Open_Valve"_s, u"{Fill.Step = 10}, {OR Fill_STEP.Open_Valve = 1}"_s,
         u"Fill.Step = 10 OR Fill_STEP.Open_Valve"_s},
    };
    for (const Case& c : cases) {
        const Result r = parse(c.text);
        EXPECT_EQ(r.kind, u"condition"_s);
        // The problems go into the failure message, since the status alone would not tell why a
        // text was turned down.
        EXPECT_EQ(r.status(), u"structured"_s) << c.text.toStdString() << r.problems.join(u"; "_s).toStdString();
        EXPECT_EQ(rows_text(r.terms), c.terms) << c.text.toStdString();
        EXPECT_EQ(r.resolved, c.resolved) << c.text.toStdString();
        // Puts the rendered text into an IF statement, so a rendering that matches the table but
        // is refused as Structured Text still fails.
        EXPECT_EQ(test::if_error(r.resolved), QString()) << c.text.toStdString();
    }
}

// The problem lists are compared whole, so order and repeats count: "5 AND 5" must report the same
// message twice, once for each operand.
TEST_F(BriefCondition, ProblemsAndVerdicts)
{
    struct Case {
        QString text;
        QStringList problems;
        QString status;
    };
    const Case cases[] = {
        {u"5"_s, {u"5 is a number value: compare it, e.g. 5 > 0"_s}, u"invalid"_s},
        {u"5 AND 5"_s,
         {u"5 is a number value: compare it, e.g. 5 > 0"_s, u"5 is a number value: compare it, e.g. 5 > 0"_s},
         u"invalid"_s},
        {u"T"_s, {u"T is a DINT value: compare it, e.g. T > 0"_s}, u"invalid"_s},
        {u"speed"_s, {u"speed is a REAL value: compare it, e.g. speed > 0"_s}, u"invalid"_s},
        {u"A AND"_s, {u"the condition ends too early"_s}, u"invalid"_s},
        {u"A AND OR B"_s, {u"expected a tag name at \"OR\""_s}, u"invalid"_s},
        {u"(A AND B"_s, {u"a ( has no matching )"_s}, u"invalid"_s},
        {u"A B"_s, {u"\"B\" was not expected here"_s}, u"invalid"_s},
        {u"A := 1"_s, {u"\":=\" was not expected here"_s}, u"invalid"_s},
        {u"A = B = C"_s, {u"\"=\" was not expected here"_s}, u"invalid"_s},
        {u"Part is present"_s, {u"\"is\" was not expected here"_s}, u"plain_text"_s},
        {u"Clamp.B AND A"_s, {}, u"structured"_s},
        {u"T > \u0665"_s, {u"expected a tag name at \"\u0665\""_s}, u"invalid"_s},
        // Prose and names in other scripts are plain text, never resolved.
        {u"Насос включён"_s, {u"\"включён\" was not expected here"_s}, u"plain_text"_s},
        {u"Temp\u00e9rature > 5 AND A"_s, {}, u"plain_text"_s},
    };
    for (const Case& c : cases) {
        const Result r = parse(c.text);
        EXPECT_EQ(r.problems, c.problems) << c.text.toStdString();
        EXPECT_EQ(r.status(), c.status) << c.text.toStdString();
        // A rejected text must leave neither rendered text nor terms behind, so a caller can't
        // pick up half a condition.
        if (!r.ok) {
            EXPECT_EQ(r.resolved, QString());
            EXPECT_TRUE(r.terms.empty());
        }
    }
    // The problem names just the word where parsing stopped, "is", but the unknown list covers the
    // whole text in written order, including the words before and after that point.
    EXPECT_EQ(parse(u"Part is present"_s).unknown, (QStringList{u"Part"_s, u"is"_s, u"present"_s}));
    EXPECT_EQ(parse(u"Насос включён"_s).unknown, (QStringList{u"Насос"_s, u"включён"_s}));
    EXPECT_EQ(parse(u"Temp\u00e9rature > 5 AND A"_s).unknown, QStringList{u"Temp\u00e9rature"_s});
}

// Gate.A and gate.ext name the same side of one actuator, so the missing feedback is reported once
// although two words run into it.
TEST_F(BriefCondition, ASideWithoutFeedbackIsInvalidWithTheResolutionProblemOnce)
{
    Dict brief = test::expr_brief();
    // Gate gets an Output A cell and no Feedback A. A condition reads the feedback cells, so the
    // output can't stand in for it. The context is built after this change, and the fixture's own
    // ctx is not used here.
    brief.set(u"actuators"_s, Dict{{u"items"_s, List{Dict{{u"name"_s, u"Gate"_s}, {u"out_a"_s, u"Pump_Run"_s}}}}});
    const TagContext gate = build_context(brief);
    const std::optional<Result> r = parse_condition(u"Gate.A AND gate.ext"_s, gate);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->problems, QStringList{u"Gate.A: actuator Gate has no Feedback A"_s});
    EXPECT_EQ(r->status(), u"invalid"_s);
}

TEST_F(BriefCondition, RefsInFirstSeenOrderAlsoWhenNotOk)
{
    EXPECT_EQ(parse(u"A AND NOT A OR B"_s).refs, (QStringList{u"A"_s, u"B"_s}));
    // A lone DINT is an invalid condition, yet the tag it names is still listed in refs.
    EXPECT_EQ(parse(u"T"_s).refs, QStringList{u"T"_s});
}

// Calls parse_condition directly, because the fixture's parse() counts a missing verdict as a test
// failure.
TEST_F(BriefCondition, BlankTextGivesNoVerdict)
{
    EXPECT_FALSE(parse_condition(QString(), ctx));
    EXPECT_FALSE(parse_condition(u""_s, ctx));
    EXPECT_FALSE(parse_condition(u" \n\t "_s, ctx));
}

TEST_F(BriefCondition, DeepNestingIsOneProblemNotAStackOverflow)
{
    // Far beyond the limit, so a parser that recursed once per level without counting would be
    // likely to exhaust the stack here.
    const int deep = 100000;
    const Result brackets = parse(u"("_s.repeated(deep) + u"A"_s + u")"_s.repeated(deep));
    // Giving up at the limit must end the parse with this one message, with no further complaints
    // about the brackets left unread.
    EXPECT_EQ(brackets.problems, QStringList{u"brackets and NOT are nested more than 64 deep"_s});
    EXPECT_EQ(brackets.status(), u"invalid"_s);
    const Result nots = parse(u"NOT "_s.repeated(deep) + u"A"_s);
    EXPECT_EQ(nots.problems, QStringList{u"brackets and NOT are nested more than 64 deep"_s});
    // At the limit the condition still parses.
    const Result at_limit = parse(u"NOT ("_s.repeated(32) + u"A"_s + u")"_s.repeated(32));
    // NOT and the bracket each count as one level, so 32 repeats of "NOT (" make exactly the 64
    // levels that are still allowed.
    EXPECT_TRUE(at_limit.ok) << at_limit.problems.join(u"; "_s).toStdString();
    EXPECT_EQ(test::if_error(at_limit.resolved), QString());
}

}  // namespace
}  // namespace hmi::brief
