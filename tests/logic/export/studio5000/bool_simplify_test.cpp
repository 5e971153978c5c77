/*
 * Runs two text passes over structured text through tables and generated input. One pass takes
 * bare TRUE/FALSE literals out of IF conditions and AND/OR chains, the other turns a BOOL tag
 * compared with 0 or 1 into the tag or its negation. A table row gives a body, the exact text
 * wanted and the exact warnings, so spacing, line breaks and report wording are all pinned. Small
 * helpers rebuild the warning texts from a count and fix the routine name as R, the name passed to
 * the passes here. The last test grows chains and nesting, using the project's own tokenizer to
 * find how deep a body may go.
 */
#include "logic/export/studio5000/bool_simplify.h"
#include "logic/st/parser.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// The count is of IF statements, not of literals or dropped branches: an IF (TRUE) directly inside
// another gives 2, while an IF (TRUE) that also loses its ELSIF gives 1.
QString collapsed(int n)
{
    return q("Routine 'R': ") + QString::number(n)
        + q(" IF statement(s) with a TRUE/FALSE literal as a condition simplified to the branches that can run -- "
            "Studio 5000 rejects a bare TRUE/FALSE literal as an IF or ELSIF condition.");
}

// Each dropped operator and literal pair counts once, so 'A AND (TRUE) AND (TRUE)' gives 2.
QString removed(int n)
{
    return q("Routine 'R': ") + QString::number(n)
        + q(" 'AND (TRUE)'/'OR (FALSE)' identity fragment(s) removed -- Studio 5000 rejects a bare "
            "TRUE/FALSE literal anywhere in a boolean expression, not just as an IF statement's whole "
            "condition.");
}

QString left(int n)
{
    // Zero stands for code that could not be read: no literals were counted, so the number and its
    // space are left out of the text. A positive count is written in front of the same sentence.
    return q("Routine 'R': ") + (n > 0 ? QString::number(n) + q(" ") : QString())
        + q("TRUE/FALSE literal(s) left as written where taking them out would change what the code does (an "
            "operand of a comparison, of NOT or XOR, an 'AND (FALSE)' or 'OR (TRUE)', a loop's condition) or "
            "where the code could not be read -- Studio 5000 rejects a bare TRUE/FALSE literal there. Simplify "
            "by hand.");
}

// Counts rewritten comparisons, not distinct tags: Start compared twice in one condition gives 2.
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
    // The rows also fix what happens to the layout. The kept branch moves out to the indentation
    // of the IF it replaces, and its CRLF or LF breaks stay. The break before a removed END_IF can
    // stay too, so a body without a final break may come back with one. Where a block comment or a
    // condition over two lines is involved, the inner lines keep their old indentation.
    const struct {
        const char* body;
        const char* want;
        QStringList warnings;
    } cases[] = {
        {"  IF (TRUE) THEN\r\n      A := 1;\r\n  END_IF;\r\n", "  A := 1;\r\n", {collapsed(1)}},
        {"IF (FALSE) THEN\n    A := 1;\nEND_IF;\nB;", "B;", {collapsed(1)}},
        {"IF (FALSE) THEN\n    A := 1;\nELSE\n    B := 2;\nEND_IF;", "B := 2;\n", {collapsed(1)}},
        {"IF (TRUE) THEN\n    A := 1;\nELSE\n    B := 2;\nEND_IF;", "A := 1;\n", {collapsed(1)}},
        {"IF (TRUE) THEN\n    IF (X > 1) THEN\n        A;\n    ELSE\n        B;\n    END_IF;\n    C;\nEND_IF;\nD;",
         "IF (X > 1) THEN\n    A;\nELSE\n    B;\nEND_IF;\nC;\nD;", {collapsed(1)}},
        // A nested IF however its condition and comments are written.
        {"IF (TRUE) THEN\n    IF X THEN // note\n        A;\n    END_IF;\n    C;\nEND_IF;\nD;",
         "IF X THEN // note\n    A;\nEND_IF;\nC;\nD;", {collapsed(1)}},
        {"IF (TRUE) THEN\n    IF X THEN (* c *)\n        A;\n    END_IF;\n    C;\nEND_IF; (* x *)\nD;",
         "IF X THEN (* c *)\n        A;\n    END_IF;\n    C;\n (* x *)\nD;", {collapsed(1)}},
        {"IF (FALSE) THEN\n    IF X AND\n       Y THEN\n        A;\n    END_IF;\nELSE // other\n    C;\nEND_IF;\nD;",
         "// other\n    C;\n\nD;", {collapsed(1)}},
        {"IF (TRUE) THEN\n    IF X THEN A; END_IF;\n    C;\nEND_IF;\nD;", "IF X THEN A; END_IF;\nC;\nD;", {collapsed(1)}},
        {"IF (TRUE) THEN\n    IF (TRUE) THEN\n        A;\n    END_IF;\nEND_IF;", "A;\n", {collapsed(2)}},
        // ELSIF: a FALSE branch goes, a TRUE one is the ELSE, those after it go.
        {"IF (FALSE) THEN\n  A := 1;\nELSIF X = 0 THEN\n  B := 2;\nELSE\n  C := 3;\nEND_IF;",
         "IF X = 0 THEN\n  B := 2;\nELSE\n  C := 3;\nEND_IF;", {collapsed(1)}},
        {"IF (TRUE) THEN\n  A := 1;\nELSIF X = 0 THEN\n  B := 2;\nEND_IF;", "A := 1;\n", {collapsed(1)}},
        {"IF X > 5 THEN\n  IF (TRUE) THEN\n    A := 1;\n  ELSIF X = 0 THEN\n    B := 2;\n  END_IF;\nEND_IF;",
         "IF X > 5 THEN\n  A := 1;\nEND_IF;", {collapsed(1)}},
        {"IF X > 0 THEN\n  A := 1;\nELSIF (TRUE) THEN\n  B := 2;\nELSIF X = 0 THEN\n  C := 3;\nELSE\n  D := 4;\nEND_IF;",
         "IF X > 0 THEN\n  A := 1;\nELSE\n  B := 2;\nEND_IF;", {collapsed(1)}},
        {"IF X > 0 THEN A := 1; ELSIF (FALSE) THEN B := 2; END_IF;", "IF X > 0 THEN A := 1; END_IF;", {collapsed(1)}},
        // A nested IF or CASE after a statement on its line keeps its ELSE.
        {"IF (TRUE) THEN\n  A := 1; IF X > 0 THEN\n    B := 2;\n  ELSE\n    C := 3;\n  END_IF;\nEND_IF;",
         "A := 1; IF X > 0 THEN\n  B := 2;\nELSE\n  C := 3;\nEND_IF;\n", {collapsed(1)}},
        {"IF (TRUE) THEN\n  A := 1; CASE X OF\n    1: B := 2;\n  ELSE\n    C := 3;\n  END_CASE;\nEND_IF;",
         "A := 1; CASE X OF\n  1: B := 2;\nELSE\n  C := 3;\nEND_CASE;\n", {collapsed(1)}},
        {"A := 1; IF TRUE THEN B := 2; END_IF; C := 3;", "A := 1; B := 2; C := 3;", {collapsed(1)}},
        // Every spelling alike.
        {"if (true) then\n  A := 1;\nend_if;\nIF TRUE THEN B := 1; END_IF;\nIF ( FALSE ) THEN C := 1; END_IF;\n"
         "IF NOT (TRUE) THEN D := 1; ELSE E := 1; END_IF;\nIF (NOT FALSE) THEN F := 1; END_IF;\n",
         "A := 1;\nB := 1;\nE := 1;\nF := 1;\n", {collapsed(5)}},
        {"IF (FALSE) THEN\n    A;\nelse\n    B;\nEND_IF;", "B;\n", {collapsed(1)}},
        // A text keeps its lines as they are.
        {"IF (TRUE) THEN\n    S := 'a\n    b';\nEND_IF;", "S := 'a\n    b';\n", {collapsed(1)}},
        {"A;\r\nB;\r\n", "A;\r\nB;\r\n", {}},
        {"", "", {}},
        // Code the soft PLC does not read is left as written, warned.
        {"IF (TRUE) THEN\n    A;\nB;\n", "IF (TRUE) THEN\n    A;\nB;\n", {left(0)}},
    };
    for (const auto& c : cases) {
        // Passes add to the list they are given, so a list shared between rows would carry earlier
        // reports into this comparison.
        QStringList warnings;
        EXPECT_EQ(simplify_bool_literals(q(c.body), q("R"), warnings), q(c.want)) << c.body;
        // Comparing the whole list also proves silence: a row with an empty list fails if the pass
        // reports anything on code it leaves alone.
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}

TEST(BoolIdentities, Table)
{
    // Whether a literal may go depends on the operator that owns it. In 'A OR (TRUE) AND B' the
    // AND binds first, TRUE AND B is B, and the result is 'A OR B'. In 'A OR (FALSE) AND B' the
    // literal belongs to the AND, where FALSE is no identity, so it stays and is reported. A
    // literal that is a whole right-hand side, a call argument or a CASE label draws no warning,
    // which is why '(TRUE) AND (FALSE)' reports one removal and nothing left over.
    const struct {
        const char* body;
        const char* want;
        QStringList warnings;
    } cases[] = {
        {"IF Cond AND (TRUE) THEN A; END_IF;", "IF Cond THEN A; END_IF;", {removed(1)}},
        {"IF (TRUE) AND Cond THEN A; END_IF;", "IF Cond THEN A; END_IF;", {removed(1)}},
        {"X := A AND (TRUE) AND (TRUE);", "X := A;", {removed(2)}},
        {"X := A OR (FALSE)\r\n  OR (FALSE);\r\n", "X := A;\r\n", {removed(2)}},
        {"X := A AND(TRUE) OR a and (true);", "X := A OR a;", {removed(2)}},
        {"X := A OR (TRUE); Y := B OR (TRUE);", "X := A OR (TRUE); Y := B OR (TRUE);", {left(2)}},
        {"X := A AND (FALSE) AND (TRUE);", "X := A AND (FALSE);", {removed(1), left(1)}},
        // A literal that is an operand of a tighter operator stays.
        {"X := A OR (FALSE) AND B;", "X := A OR (FALSE) AND B;", {left(1)}},
        {"X := A OR (FALSE) XOR B OR (FALSE);", "X := A OR (FALSE) XOR B;", {removed(1), left(1)}},
        {"X := NOT (FALSE) OR B; Y := A XOR (FALSE) OR B;", "X := NOT (FALSE) OR B; Y := A XOR (FALSE) OR B;", {left(2)}},
        {"X := not (TRUE) AND B;", "X := not (TRUE) AND B;", {left(1)}},
        // A comparison binds tighter than AND and OR.
        {"X := B2 OR (FALSE) = B3; Y := B2 AND (TRUE) = B3;", "X := B2 OR (FALSE) = B3; Y := B2 AND (TRUE) = B3;",
         {left(2)}},
        {"X := B3 <> (FALSE) OR B2; Y := B3 = (TRUE) AND B2;", "X := B3 <> (FALSE) OR B2; Y := B3 = (TRUE) AND B2;",
         {left(2)}},
        {"X := (B2 OR (FALSE)) = B3;", "X := (B2) = B3;", {removed(1)}},
        // In any letter case, and where the literal is the other operand.
        {"X := A OR (TRUE) AND B; Y := (FALSE) OR A AND B;", "X := A OR B; Y := A AND B;", {removed(2)}},
        {"X := b2 or (false); Y := (true) and b2;", "X := b2; Y := b2;", {removed(2)}},
        {"X := (TRUE) AND (FALSE);", "X := (FALSE);", {removed(1)}},
        {"V(In := A AND (TRUE), Q := B);", "V(In := A, Q := B);", {removed(1)}},
        {"WHILE (FALSE) DO A; END_WHILE;", "WHILE (FALSE) DO A; END_WHILE;", {left(1)}},
        {"X := TRUE; V(In := FALSE);", "X := TRUE; V(In := FALSE);", {}},
        {"CASE B OF TRUE: A; FALSE: C; END_CASE;", "CASE B OF TRUE: A; FALSE: C; END_CASE;", {}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        EXPECT_EQ(simplify_bool_literals(q(c.body), q("R"), warnings), q(c.want)) << c.body;
        // Order counts here: where a body has both kinds, the removal report comes before the one
        // for literals left in place.
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}

TEST(BoolLiteralComparisons, Table)
{
    // Tags are matched by their full written path, index included, as 'Grp.Run[2]' shows. Step is
    // absent on purpose: its comparison with 1 has to stay, since nothing says it is a BOOL.
    const QSet<QString> bools = {q("Start"), q("Grp.Run[2]"), q("A")};
    // Only a parenthesised = or <> against 0 or 1 is rewritten; 'Start = 1' without parentheses,
    // the literal 10, TRUE and >= are left alone. Bodies may be fragments such as an IF line
    // without its END_IF. The pass does not go over its own output again: in '((A = 1) = 1)' the
    // inner comparison becomes A, and the '(A = 1)' that results stays, with a count of 1.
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

namespace {

// "B1 := B3 <op> B3 <op> ... <op> <last>;", `terms` operands in all.
QString chain(int terms, const char* op, const char* last)
{
    // The first and the last operand are written outside the loop, so `terms` must be at least 2.
    // With terms 3 and OR the text is 'B1 := B3 OR B3 OR <last>;'.
    QString s = q("B1 := B3");
    // Eight characters per operand cover the longest piece the loop adds, ' AND B3' with seven, so
    // the string does not have to grow again and again.
    s.reserve(terms * 8);
    for (int i = 2; i < terms; ++i)
        s += q(" ") + q(op) + q(" B3");
    return s + q(" ") + q(op) + q(" ") + q(last) + q(";\n");
}

// `depth` blocks, each inside the one before, a literal IF among them.
QString nested_blocks(int depth)
{
    // Openings are appended and closings prepended, so the innermost block closes first and each
    // END keyword meets its own opening.
    QString open, close;
    for (int d = 0; d < depth; ++d) {
        // The five kinds take turns by depth. IF (TRUE) should be unwrapped, WHILE should lose its
        // AND (TRUE), and CASE and FOR carry no literal but still add a level.
        switch (d % 5) {
        case 0: open += q("IF (TRUE) THEN\n"); close.prepend(q("END_IF;\n")); break;
        case 1: open += q("CASE X OF 1:\n"); close.prepend(q("END_CASE;\n")); break;
        case 2: open += q("FOR I := 1 TO 2 DO\n"); close.prepend(q("END_FOR;\n")); break;
        case 3: open += q("WHILE B3 AND (TRUE) DO\n"); close.prepend(q("END_WHILE;\n")); break;
        // The literal sits in an ELSIF after the nested content, so the pass must find its way
        // back to this IF once all the inner blocks are done. 'X := 2' marks the branch that can
        // never run.
        default: open += q("IF B3 THEN\n"); close.prepend(q("ELSIF (FALSE) THEN\n  X := 2;\nEND_IF;\n")); break;
        }
    }
    // A single live statement at the centre lets the caller check that unwrapping the blocks
    // around it did not lose it.
    return open + q("X := 1;\n") + close;
}

// Turns a ParseError from the tokenizer into a plain false. Any other exception passes through and
// fails the running test.
bool soft_plc_reads(const QString& body)
{
    try {
        hmi::logic::source_tokens(body, hmi::logic::SourceUnit::Routine);
        return true;
    } catch (const hmi::logic::ParseError&) {
        return false;
    }
}

}  // namespace

TEST(BoolLiterals, AChainOfAnyLengthAndTheDeepestNestingTheSoftPlcTakes)
{
    // The soft PLC keeps a chain of one operator flat however long it is;
    // the pass walks it without a call per operand.
    constexpr int kTerms = 100000;
    {
        QStringList warnings;
        // (Compared whole, not printed.)
        EXPECT_TRUE(simplify_bool_literals(chain(kTerms, "OR", "FALSE"), q("R"), warnings) == chain(kTerms - 1, "OR", "B3"));
        // One removal for the whole chain: the last literal goes with the OR before it, and 100000
        // operands become 99999.
        EXPECT_EQ(warnings, QStringList{removed(1)});
    }
    {
        QStringList warnings;
        // The literal is parenthesised here and bare in the OR chains, so both spellings are met
        // at full length.
        const QString body = chain(kTerms, "AND", "(TRUE)");
        EXPECT_TRUE(simplify_bool_literals(body, q("R"), warnings) == chain(kTerms - 1, "AND", "B3"));
        EXPECT_EQ(warnings, QStringList{removed(1)});
    }
    {
        // OR (TRUE) is no identity: kept, and said.
        QStringList warnings;
        const QString body = chain(kTerms, "OR", "TRUE");
        EXPECT_TRUE(simplify_bool_literals(body, q("R"), warnings) == body);
        EXPECT_EQ(warnings, QStringList{left(1)});
    }
    // Blocks and parentheses as deep as the soft PLC reads them.
    int depth = 100;
    // Tries one level more than the current depth and stops at the first refusal, which leaves
    // `depth` at the last nesting accepted. The depth of 100 itself is taken as readable and is
    // not tried.
    while (soft_plc_reads(nested_blocks(depth + 1)))
        ++depth;
    ASSERT_LT(depth, 10000);
    {
        QStringList warnings;
        const QString out = simplify_bool_literals(nested_blocks(depth), q("R"), warnings);
        // The output has to be readable as well as free of literals, because a wrongly paired END
        // keyword would still pass the text searches below. Only the first 2000 characters are
        // printed on failure, as the text is very long.
        EXPECT_TRUE(soft_plc_reads(out)) << out.left(2000).toStdString();
        EXPECT_FALSE(out.contains(q("(TRUE)")) || out.contains(q("(FALSE)"))) << out.left(2000).toStdString();
        EXPECT_TRUE(out.contains(q("X := 1;"))) << out.left(2000).toStdString();
        EXPECT_FALSE(out.contains(q("X := 2;"))) << out.left(2000).toStdString();
        // Stops the test here if the count is wrong, since the next line indexes the list.
        ASSERT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
        // Blocks with d % 5 equal to 0 number (depth + 4) / 5, and those with d % 5 equal to 4
        // number depth / 5; each is one simplified IF. At depth 7 these are levels 0 and 5, and
        // level 4: 11 / 5 + 7 / 5 = 2 + 1 = 3.
        EXPECT_EQ(warnings[0], collapsed((depth + 4) / 5 + depth / 5));
    }
    int parens = 100;
    // Puts n parentheses around one small expression, so depth comes from the expression alone and
    // not from blocks.
    const auto parenthesised = [](int n) { return q("B1 := ") + QString(n, u'(') + q("B3 AND TRUE") + QString(n, u')') + q(";"); };
    while (soft_plc_reads(parenthesised(parens + 1)))
        ++parens;
    ASSERT_LT(parens, 100000);
    QStringList warnings;
    // Only ' AND TRUE' goes. The parentheses stay even though they now hold a single operand, as
    // in the table row that ends in '(B2) = B3'.
    EXPECT_EQ(simplify_bool_literals(parenthesised(parens), q("R"), warnings),
              q("B1 := ") + QString(parens, u'(') + q("B3") + QString(parens, u')') + q(";"));
    EXPECT_EQ(warnings, QStringList{removed(1)});
}
