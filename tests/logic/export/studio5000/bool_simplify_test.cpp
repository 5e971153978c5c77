#include "logic/export/studio5000/bool_simplify.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

QString collapsed(int n)
{
    return q("Routine 'R': ") + QString::number(n)
        + q(" 'IF (TRUE)'/'IF (FALSE)' block(s) simplified to their unconditional branch -- Studio 5000 "
            "rejects a bare TRUE/FALSE literal as an IF condition.");
}

QString removed(int n)
{
    return q("Routine 'R': ") + QString::number(n)
        + q(" 'AND (TRUE)'/'OR (FALSE)' identity fragment(s) removed -- Studio 5000 rejects a bare "
            "TRUE/FALSE literal anywhere in a boolean expression, not just as an IF statement's whole "
            "condition.");
}

const QString kLeftAsIs = QStringLiteral(
    "Routine 'R': an 'AND (FALSE)' or 'OR (TRUE)' was left as-is -- collapsing it correctly needs the "
    "full containing expression's boundary, which this export doesn't attempt to find; Studio 5000 "
    "will likely still reject the bare literal. Simplify by hand.");

QString compared(int n)
{
    return q("Routine 'R': ") + QString::number(n)
        + q(" BOOL-tag comparison(s) against a numeric literal (e.g. 'Tag = 1') were simplified to a "
            "bare BOOL reference (or 'NOT Tag') -- Studio 5000 rejects comparing a BOOL tag directly "
            "against a DINT/INT literal.");
}

}  // namespace

TEST(LiteralIfCollapse, Table)
{
    const struct {
        const char* body;
        const char* want;
        QStringList warnings;
    } cases[] = {
        {"  IF (TRUE) THEN\r\n      A := 1;\r\n  END_IF;\r\n", "  A := 1;", {collapsed(1)}},
        {"IF (FALSE) THEN\n    A := 1;\nEND_IF;\nB;", "B;", {collapsed(1)}},
        {"IF (FALSE) THEN\n    A := 1;\nELSE\n    B := 2;\nEND_IF;", "B := 2;", {collapsed(1)}},
        {"IF (TRUE) THEN\n    A := 1;\nELSE\n    B := 2;\nEND_IF;", "A := 1;", {collapsed(1)}},
        {"IF (TRUE) THEN\n    IF (X > 1) THEN\n        A;\n    ELSE\n        B;\n    END_IF;\n    C;\nEND_IF;\nD;",
         "IF (X > 1) THEN\n    A;\nELSE\n    B;\nEND_IF;\nC;\nD;", {collapsed(1)}},
        // A nested IF without parentheses still opens a level.
        {"IF (TRUE) THEN\n    IF X THEN\n        A;\n    END_IF;\n    C;\nEND_IF;\nD;",
         "IF X THEN\n    A;\nEND_IF;\nC;\nD;", {collapsed(1)}},
        // Nor does a comment after THEN, a condition over two lines or a
        // comment after END_IF or ELSE hide a level.
        {"IF (TRUE) THEN\n    IF X THEN // note\n        A;\n    END_IF;\n    C;\nEND_IF;\nD;",
         "IF X THEN // note\n    A;\nEND_IF;\nC;\nD;", {collapsed(1)}},
        {"IF (TRUE) THEN\n    IF X THEN (* c *)\n        A;\n    END_IF;\n    C;\nEND_IF; (* x *)\nD;",
         "IF X THEN (* c *)\n    A;\nEND_IF;\nC;\nD;", {collapsed(1)}},
        {"IF (FALSE) THEN\n    IF X AND\n       Y THEN\n        A;\n    END_IF;\nELSE // other\n    C;\nEND_IF;\nD;",
         "C;\nD;", {collapsed(1)}},
        {"IF (TRUE) THEN\n    IF X THEN A; END_IF;\n    C;\nEND_IF;\nD;", "IF X THEN A; END_IF;\nC;\nD;",
         {collapsed(1)}},
        {"IF (TRUE) THEN\n    ELSIF Y THEN\n    ELSE X;\nEND_IF;", "ELSIF Y THEN\nELSE X;", {collapsed(1)}},
        {"IF (FALSE) THEN\n    ELSIF Y THEN\nEND_IF;", "", {collapsed(1)}},
        {"IF (TRUE) THEN\n    IF (TRUE) THEN\n        A;\n    END_IF;\nEND_IF;",
         "IF (TRUE) THEN\n    A;\nEND_IF;", {collapsed(1)}},
        {"if (true) then\nIF TRUE THEN\nIF ( TRUE ) THEN\nIF (TRUE) THEN X := 1; END_IF;\n",
         "if (true) then\nIF TRUE THEN\nIF ( TRUE ) THEN\nIF (TRUE) THEN X := 1; END_IF;", {}},
        {"IF (TRUE) THEN\n    A;\nB;\n", "IF (TRUE) THEN\n    A;\nB;", {}},
        // The soft PLC reads the words of a block in any letter case: a
        // lower-case ELSE or nested IF keeps its part.
        {"IF (FALSE) THEN\n    A;\nelse\n    B;\nEND_IF;", "B;", {collapsed(1)}},
        {"IF (TRUE) THEN\n    if X THEN\n        A;\n    END_IF;\n    C;\nEND_IF;\nD;",
         "if X THEN\n    A;\nEND_IF;\nC;\nD;", {collapsed(1)}},
        {"IF (TRUE) THEN\n    IF X THEN\n        A;\n    End_If;\n    C;\nEND_IF;\nD;",
         "IF X THEN\n    A;\nEnd_If;\nC;\nD;", {collapsed(1)}},
        {"A;\r\nB;\r\n", "A;\nB;", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        EXPECT_EQ(simplify_literal_bool_ifs(q(c.body), q("R"), warnings), q(c.want)) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}

TEST(BoolIdentities, Table)
{
    const struct {
        const char* body;
        const char* want;
        QStringList warnings;
    } cases[] = {
        {"IF Cond AND (TRUE) THEN", "IF Cond THEN", {removed(1)}},
        {"IF (TRUE) AND Cond THEN", "IF Cond THEN", {removed(1)}},
        {"X := A AND (TRUE) AND (TRUE);", "X := A;", {removed(2)}},
        {"X := A OR (FALSE)\r\n  OR (FALSE);\r\n", "X := A;\r\n", {removed(2)}},
        {"X := A AND(TRUE) OR a and (true);", "X := A AND(TRUE) OR a and (true);", {}},
        {"X := A OR (TRUE); Y := B OR (TRUE);", "X := A OR (TRUE); Y := B OR (TRUE);", {kLeftAsIs}},
        {"X := A AND (FALSE) AND (TRUE);", "X := A AND (FALSE);", {kLeftAsIs, removed(1)}},
        {"IF (TRUE) THEN", "IF (TRUE) THEN", {}},
        // A literal that is an operand of a tighter operator stays.
        {"X := A OR (FALSE) AND B;", "X := A OR (FALSE) AND B;", {}},
        {"X := A OR (FALSE) XOR B OR (FALSE);", "X := A OR (FALSE) XOR B;", {removed(1)}},
        {"X := A AND (FALSE) OR B;", "X := A AND (FALSE) OR B;", {kLeftAsIs}},
        {"X := NOT (FALSE) OR B; Y := A XOR (FALSE) OR B;", "X := NOT (FALSE) OR B; Y := A XOR (FALSE) OR B;", {}},
        {"X := NOT (TRUE) AND B;", "X := NOT (TRUE) AND B;", {}},
        // In any letter case.
        {"X := not (TRUE) AND A;", "X := not (TRUE) AND A;", {}},
        {"X := A OR (FALSE) and B;", "X := A OR (FALSE) and B;", {}},
        {"X := A OR (TRUE) AND B; Y := (FALSE) OR A AND B;", "X := A OR B; Y := A AND B;",
         {kLeftAsIs, removed(2)}},
        {"X := (TRUE) AND (FALSE);", "X := (FALSE);", {kLeftAsIs, removed(1)}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        EXPECT_EQ(simplify_bool_identities(q(c.body), q("R"), warnings), q(c.want)) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}

TEST(BoolLiteralComparisons, Table)
{
    const QSet<QString> bools = {q("Start"), q("Grp.Run[2]"), q("A")};
    const struct {
        const char* body;
        const char* want;
        QStringList warnings;
    } cases[] = {
        {"IF (Start = 1) OR (Start <> 0) THEN", "IF Start OR Start THEN", {compared(2)}},
        {"X := (Start = 0) AND ( Grp.Run[2]  <>  1 );", "X := NOT Start AND NOT Grp.Run[2];", {compared(2)}},
        {"X := NOT (Start = 0);", "X := NOT NOT Start;", {compared(1)}},
        {"(Start = 10) OR Start = 1 OR (Start = TRUE) OR (Start >= 1)",
         "(Start = 10) OR Start = 1 OR (Start = TRUE) OR (Start >= 1)", {}},
        {"IF (Step = 1) THEN\r\n", "IF (Step = 1) THEN\r\n", {}},
        {"X := ((A = 1) = 1);", "X := (A = 1);", {compared(1)}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        EXPECT_EQ(simplify_bool_literal_comparisons(q(c.body), bools, q("R"), warnings), q(c.want)) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}
