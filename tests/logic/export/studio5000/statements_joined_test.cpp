// The joining pass both exports start with, read through the soft PLC's
// own lexer and parser: the comments it takes out of a statement follow
// that statement's own end, a keyword-spelt name is a name, and a line
// comment ends where the soft PLC ends it.
#include "logic/export/studio5000/pass_support.h"

#include <gtest/gtest.h>

using namespace hmi::logic;
using namespace hmi::logic::studio5000::detail;
using namespace Qt::Literals::StringLiterals;

TEST(StatementsJoined, CommentsFollowTheEndOfTheirOwnStatement)
{
    struct Case {
        QString source;
        QString joined;
    };
    const Case cases[] = {
        // Each statement's comment after its own ";", not at the line's end.
        {u"A := 1 (*a*); B := 2 (*b*); C := 3;"_s, u"A := 1; (*a*) B := 2; (*b*) C := 3;"_s},
        {u"A:=1(*a*);B:=2;"_s, u"A:=1; (*a*)B:=2;"_s},
        // A line comment ends the line it is written back on.
        {u"A := 1 // a\n + 2; B := 3;"_s, u"A := 1 + 2; // a\n B := 3;"_s},
        {u"A := 1 // a\n + 2;\nB := 3;"_s, u"A := 1 + 2; // a\nB := 3;"_s},
        {u"A := 1 // a\n + 2;\r\nB := 3;"_s, u"A := 1 + 2; // a\r\nB := 3;"_s},
        // A carriage return alone ends no line comment: the one moved
        // before it takes a line feed of its own.
        {u"A := 1 // a\n + 2;\rB := 3;\n"_s, u"A := 1 + 2; // a\n\rB := 3;\n"_s},
        {u"A := 1 // a\n + 2; \r\rB := 3;"_s, u"A := 1 + 2; // a\n \r\rB := 3;"_s},
        // Block comments ahead of line comments, each kind in its order.
        {u"A // a\n := (*b*) 1 (*c*);"_s, u"A := 1; (*b*) (*c*) // a\n"_s},
        // After a block's head.
        {u"IF A (*a*) > 1 THEN B := 1; END_IF;"_s, u"IF A > 1 THEN (*a*) B := 1; END_IF;"_s},
        {u"WHILE A\n> 1 DO A := A - 1; END_WHILE;"_s, u"WHILE A > 1 DO A := A - 1; END_WHILE;"_s},
        // A keyword-spelt name is a name: its statement is joined like any.
        {u"X := 0; DO (* c *) := DO + 1;"_s, u"X := 0; DO := DO + 1; (* c *)"_s},
        {u"X := 0; Then\n:= Of (*c*) + Else; Var := 1;"_s, u"X := 0; Then := Of + Else; (*c*) Var := 1;"_s},
        {u"WHILE Do > 1 DO (*c*) Do := Do - 1; END_WHILE;"_s, u"WHILE Do > 1 DO (*c*) Do := Do - 1; END_WHILE;"_s},
        // A line comment's character that a target takes for a line end is
        // a blank: the comment ends at the line feed as in the soft PLC.
        {u"X := 1; // c\rX := 2;\nO := X;"_s, u"X := 1; // c X := 2;\nO := X;"_s},
        {u"X := 1; // c\u2028\u0085\fX\u2029 := 2;\r\nO := X;"_s, u"X := 1; // c   X  := 2;\r\nO := X;"_s},
        {u"X := 1 // c\rX := 2;\n + 1;"_s, u"X := 1 + 1; // c X := 2;\n"_s},
        // What the soft PLC refuses stays as written.
        {u"X := (* 1;\nY := 2;"_s, u"X := (* 1;\nY := 2;"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statements_joined(c.source, SourceUnit::Routine), c.joined) << c.source.toStdString();
}

TEST(StatementsJoined, AFunctionBlockIsReadAsOne)
{
    const QString block = u"FUNCTION_BLOCK F\nVAR_INPUT\n  Do : DINT;\nEND_VAR\nVAR_OUTPUT\n  Q : DINT;\nEND_VAR\n"
                          u"Q (*c*) := Do // d\r\n + 1;\nEND_FUNCTION_BLOCK\n"_s;
    EXPECT_EQ(statements_joined(block, SourceUnit::FunctionBlock),
              u"FUNCTION_BLOCK F\nVAR_INPUT\n  Do : DINT;\nEND_VAR\nVAR_OUTPUT\n  Q : DINT;\nEND_VAR\n"
              u"Q := Do + 1; (*c*) // d\nEND_FUNCTION_BLOCK\n"_s);
    // Read as a routine, it is none: it stays as written.
    EXPECT_EQ(statements_joined(block, SourceUnit::Routine), block);
}
