// The expression tokenizer, one word's resolution, the unknown-word pre-pass
// and the verdict word.
#include "brief_import/expr_tokens.h"

#include "expr_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;

// "kind:text" of every token, joined by blanks.
QString toks(const QString& text)
{
    // Kind and text are shown together because the same characters can be cut differently: "=>"
    // gives two operators, while ">=" gives one.
    QStringList out;
    for (const ExprToken& t : tokenize(text))
        out << kind_name(t.kind) + u':' + t.text;
    return out.join(u' ');
}

TEST(BriefExprTokens, TokensOfTheEdgeTexts)
{
    const std::pair<QString, QString> cases[] = {
        {u""_s, u""_s},
        {u" \t\u3000 "_s, u""_s},
        {u"Tank.Level>=5"_s, u"word:Tank.Level op:>= num:5"_s},
        {u"T=>5"_s, u"word:T op:= op:> num:5"_s},
        {u"A==B"_s, u"word:A op:== word:B"_s},
        {u"A!B"_s, u"word:A bad:! word:B"_s},
        {u"Arr[3].Val[1] <> -2.5"_s, u"word:Arr[3].Val[1] op:<> num:-2.5"_s},
        {u"Arr [3]"_s, u"word:Arr bad:[ num:3 bad:]"_s},
        {u"1.5.2"_s, u"num:1.5 bad:. num:2"_s},
        {u"5abc"_s, u"num:5 word:abc"_s},
        {u"Tag."_s, u"word:Tag bad:."_s},
        {u"A[1][2]"_s, u"word:A[1] bad:[ num:2 bad:]"_s},
        {u"A.B[1].C[2]"_s, u"word:A.B[1].C[2]"_s},
        {u"Valve.1"_s, u"word:Valve.1"_s},
        {u"- 5"_s, u"bad:- num:5"_s},
        {u"--5"_s, u"bad:- num:-5"_s},
        {u"X-1"_s, u"word:X num:-1"_s},
        {u"a and b"_s, u"word:a word:and word:b"_s},
        {u"A := (007)"_s, u"word:A op::= paren:( num:007 paren:)"_s},
        {u"x != \"y\""_s, u"word:x op:!= bad:\" word:y bad:\""_s},
        // Words and numbers are ASCII, as the Structured Text grammar's are;
        // a word of another script is one bad token, whole.
        {u"Temp\u00e9rature"_s, u"bad:Temp\u00e9rature"_s},
        {u"Tempe\u0301rature>5"_s, u"bad:Tempe\u0301rature op:> num:5"_s},
        {u"Tank.Temp\u00e9rature[2].Max"_s, u"bad:Tank.Temp\u00e9rature[2].Max"_s},
        {u"5\u00e8me"_s, u"bad:5\u00e8me"_s},
        {u"Насос включён"_s, u"bad:Насос bad:включён"_s},
        {u"T > \u0665"_s, u"word:T op:> bad:\u0665"_s},
        {u"\U0001F600"_s, u"bad:\U0001F600"_s},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(toks(text), want) << text.toStdString();
}

class BriefExprResolve : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so the context is built afresh every
    // time.
    TagContext ctx = build_context(test::expr_brief());
};

TEST_F(BriefExprResolve, ActuatorSidesByModeAndTheirProblems)
{
    // The mode chooses the cell: a condition reads the feedback of a side, an action drives its
    // output. The side named ext is the same as A, and case does not matter.
    const Resolution cond = resolve(ctx, u"clamp.ext"_s, ResolveMode::Cond);
    EXPECT_EQ(cond.tag, u"INPUTS.Clamp_Closed"_s);
    EXPECT_EQ(cond.type, u"BOOL"_s);
    const Resolution act = resolve(ctx, u"Clamp.A"_s, ResolveMode::Act);
    EXPECT_EQ(act.tag, u"OUTPUTS.Clamp_Close"_s);
    // Clamp.B has a feedback cell but no output. The actuator is known, so the type is still BOOL
    // and a problem explains the missing tag.
    const Resolution no_out = resolve(ctx, u"Clamp.B"_s, ResolveMode::Act);
    EXPECT_FALSE(no_out.tag);
    EXPECT_EQ(no_out.type, u"BOOL"_s);
    EXPECT_EQ(no_out.problem, u"Clamp.B: actuator Clamp has no Output B"_s);
    // A word that names nothing gives no tag, the type "?" and no problem. The missing problem is
    // what separates an unknown word from a known side that lacks its cell.
    const Resolution none = resolve(ctx, u"Nothing"_s, ResolveMode::Cond);
    EXPECT_FALSE(none.tag);
    EXPECT_EQ(none.type, u"?"_s);
    EXPECT_FALSE(none.problem);
    EXPECT_EQ(resolve(ctx, u"speed"_s, ResolveMode::Cond).type, u"REAL"_s);
}

TEST_F(BriefExprResolve, ACellThatIsNoIoTagIsNamedInTheProblem)
{
    Dict brief = test::expr_brief();
    brief.set(u"actuators"_s,
              Dict{{u"items"_s, List{Dict{{u"name"_s, u"Gate"_s}, {u"out_a"_s, u"open the gate"_s}}}}});
    const TagContext gate = build_context(brief);
    // The cell is filled but its text is no I/O tag, so the message quotes the text instead of
    // claiming that the output is missing.
    EXPECT_EQ(resolve(gate, u"Gate.A"_s, ResolveMode::Act).problem,
              u"Gate.A: Output A 'open the gate' of actuator Gate is not a valid I/O tag"_s);
    // The same actuator asked for its feedback, which is not filled at all, gets the other
    // message.
    EXPECT_EQ(resolve(gate, u"Gate.A"_s, ResolveMode::Cond).problem, u"Gate.A: actuator Gate has no Feedback A"_s);
}

TEST_F(BriefExprResolve, PrePassListsUnknownWordsOnceAndSkipsKeywords)
{
    UnknownWords u = unknown_words(ctx, tokenize(u"x AND x"_s), ResolveMode::Cond);
    EXPECT_EQ(u.unknown, QStringList{u"x"_s});
    u = unknown_words(ctx, tokenize(u"x AND X OR TRUE OR false OR Not y"_s), ResolveMode::Cond);
    // Words are compared as written when repeats are dropped, so x and X are both listed although
    // tag lookup ignores case. Keywords are skipped in whatever case they are written, here "Not"
    // and "false".
    EXPECT_EQ(u.unknown, (QStringList{u"x"_s, u"X"_s, u"y"_s}));
    // Words of other scripts are unknown as written; digits alone are no word.
    u = unknown_words(ctx, tokenize(u"Насос OR Temp\u00e9rature > \u0665 OR Насос"_s), ResolveMode::Cond);
    EXPECT_EQ(u.unknown, (QStringList{u"Насос"_s, u"Temp\u00e9rature"_s}));
        // Clamp.B is recognised, so it is not an unknown word; its missing output goes to the
        // problems, once for the two uses. In Cond mode the same word would resolve through its
        // feedback cell.
        u = unknown_words(ctx, tokenize(u"Clamp.B OR Clamp.B OR A"_s), ResolveMode::Act);
    EXPECT_EQ(u.unknown, QStringList{});
    EXPECT_EQ(u.problems, QStringList{u"Clamp.B: actuator Clamp has no Output B"_s});
}

TEST(BriefExprTokens, StatusIsDerivedAndUnknownWordsWin)
{
    // The status is worked out from the other members on each call, so the test changes them one
    // step at a time: unknown words give plain_text even beside a problem, and a problem alone
    // gives invalid.
    Result r;
    r.unknown = {u"x"_s};
    r.problems = {u"p"_s};
    EXPECT_EQ(r.status(), u"plain_text"_s);
    r.unknown.clear();
    EXPECT_EQ(r.status(), u"invalid"_s);
    r.problems.clear();
    r.ok = true;
    EXPECT_EQ(r.status(), u"structured"_s);
}

}  // namespace
}  // namespace hmi::brief
