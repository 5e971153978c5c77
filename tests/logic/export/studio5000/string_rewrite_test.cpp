#include "logic/export/studio5000/string_rewrite.h"

#include "text_printers.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// `started`: the assignments that became starts, as the warning lists them.
QString summary(int assignments, int copies, const char* started = "")
{
    return q("Routine 'R': ") + QString::number(assignments) + q(" STRING literal assignment(s) became Tag initial values")
        + (*started ? q(" (") + q(started) + q(")") : QString()) + q(" and ") + QString::number(copies)
        + q(" tag-to-tag STRING copy/copies became COP instructions, matching Tornelo's own Auto_Seq "
            "convention -- Studio 5000 doesn't allow a string literal to be assigned to a STRING tag "
            "with ':=' at runtime.");
}

QString not_simple(const char* stmt)
{
    return q("Routine 'R': '") + q(stmt)
        + q("' wasn't in a simple 'X := FUNC(...);' form and couldn't be auto-converted -- Rockwell's "
            "string instructions are statements, not expressions, so this will not compile in Studio "
            "5000 as exported; convert by hand.");
}

QString bad_count(const char* stmt, const char* func)
{
    return q("Routine 'R': '") + q(stmt) + q("' has an unexpected argument count for ") + q(func)
        + q(" and wasn't converted -- this line will not compile in Studio 5000 as exported; convert it "
            "to Rockwell's statement-style instruction syntax by hand.");
}

QString rtos(const char* x)
{
    return q("Routine 'R': 'REAL_TO_STRING(") + q(x)
        + q(")' was converted to Rockwell's RTOS instruction -- RTOS takes no format argument at all "
            "(Source, Dest only; confirmed against Rockwell's own instruction reference) and always uses "
            "its own fixed internal formatting, which won't exactly match Tornelo's own str(float) "
            "formatting, so any code that slices specific character positions out of the result (this "
            "routine's DELETE calls do) may need the position numbers adjusted by hand after checking the "
            "actual output in Studio 5000.");
}

QString hoisted(const char* literal, const char* func, const char* name)
{
    return q("Routine 'R': the literal ") + q(literal) + q(" used directly inside ") + q(func)
        + q("(...) isn't accepted by Studio 5000 (its string instructions only take a STRING tag for each "
            "operand, never a literal) -- hoisted into a new STRING tag '")
        + q(name) + q("' with that text as its initial value.");
}

QString kept_at_run_time(const char* dest, const char* text, const char* name,
                         const char* why = "is also written elsewhere in the routine (another assignment, a second "
                                           "literal or a string instruction)")
{
    return q("Routine 'R': STRING tag '") + q(dest) + q("' ") + q(why) + q(", so its literal '") + q(text) + q("' can't become its Tag initial value -- hoisted into a new STRING tag '") + q(name)
        + q("' with that text as its initial value and copied with COP(") + q(name) + q(",") + q(dest)
        + q(",1) where it was assigned.");
}

}  // namespace

TEST(StringLiterals, Table)
{
    const QSet<QString> strings = {q("Msg"), q("Dst"), q("Src"), q("Msg_B"), q("Prefix")};
    const struct {
        const char* body;
        const char* want;
        InitialValues values;
        QStringList warnings;
        NewTags tags = {};
    } cases[] = {
        {"  Msg := 'Hello';\r\nX := 1;\r\n", "X := 1;", {{q("Msg"), q("Hello")}}, {summary(1, 0, "Msg := 'Hello'")}},
        {"Msg := '';", "", {{q("Msg"), q("")}}, {summary(1, 0, "Msg := ''")}},
        // Two literals of one text: one of several writers.
        {"Msg:='A';\nMsg := 'A' ;", "COP(Str_Lit_2,Msg,1);\nCOP(Str_Lit_2,Msg,1);", {{q("Str_Lit_2"), q("A")}},
         {kept_at_run_time("Msg", "A", "Str_Lit_2")}, {{q("Str_Lit_2"), q("STRING")}}},
        // A second literal keeps both assignments where they run.
        {"Msg := 'A';\nIF X THEN\n  Msg := 'B';\nEND_IF;",
         "COP(Str_Lit_2,Msg,1);\nIF X THEN\n  COP(Str_Lit_3,Msg,1);\nEND_IF;",
         {{q("Str_Lit_2"), q("A")}, {q("Str_Lit_3"), q("B")}},
         {kept_at_run_time("Msg", "A", "Str_Lit_2"), kept_at_run_time("Msg", "B", "Str_Lit_3")},
         {{q("Str_Lit_2"), q("STRING")}, {q("Str_Lit_3"), q("STRING")}}},
        {"    0: Msg := 'A';", "    0: COP(Str_Lit_2,Msg,1);", {{q("Str_Lit_2"), q("A")}},
         {kept_at_run_time("Msg", "A", "Str_Lit_2", "is assigned inside a branch (IF, CASE or a loop), where it runs "
                                                     "only when the branch does")},
         {{q("Str_Lit_2"), q("STRING")}}},
        {"  3: Dst := Src;\nDst := Src;", "  3: COP(Src,Dst,1);\nCOP(Src,Dst,1);", {}, {summary(0, 2)}},
        {"Msg := Other;\nMsg := 'It$'s';\nRec.Msg := 'A';\nmsg := 'A';\nX := 1; Rec.Msg := 'A'; Y := X.Msg;",
         "Msg := Other;\nMsg := 'It$'s';\nRec.Msg := 'A';\nmsg := 'A';\nX := 1; Rec.Msg := 'A'; Y := X.Msg;", {}, {}},
        // One on a line of its own inside a comment is no assignment.
        {"(* was:\nMsg := 'x';\n*) X := 1;", "(* was:\nMsg := 'x';\n*) X := 1;", {}, {}},
        // Among other statements on a line, each assignment gets what it
        // would on a line of its own, and the rest of the line stays.
        {"IF G THEN Msg := 'busy'; ELSE Msg := 'idle';END_IF; // Msg := 'x';",
         "IF G THEN COP(Str_Lit_2,Msg,1); ELSE COP(Str_Lit_3,Msg,1);END_IF; // Msg := 'x';",
         {{q("Str_Lit_2"), q("busy")}, {q("Str_Lit_3"), q("idle")}},
         {kept_at_run_time("Msg", "busy", "Str_Lit_2"), kept_at_run_time("Msg", "idle", "Str_Lit_3")},
         {{q("Str_Lit_2"), q("STRING")}, {q("Str_Lit_3"), q("STRING")}}},
        {"  A := 'x;y := 1'; (* Dst := 'no'; *) Msg := 'busy';  // Dst := 'z';\nB := 2; Msg_B := 'on';",
         "  A := 'x;y := 1'; (* Dst := 'no'; *) // Dst := 'z';\nB := 2;", {{q("Msg"), q("busy")}, {q("Msg_B"), q("on")}},
         {summary(2, 0, "Msg := 'busy', Msg_B := 'on'")}},
        {"IF G THEN Dst := Src; END_IF; Msg_B:=Src;", "IF G THEN COP(Src,Dst,1); END_IF; COP(Src,Msg_B,1);", {},
         {summary(0, 2)}},
        {"Msg := 'a$Nb$$';", "", {{q("Msg"), q("a$Nb$$")}}, {summary(1, 0, "Msg := 'a$Nb$$'")}},
        {"A;\r\nB;\r\n", "A;\nB;", {}, {}},
        // Members of other tags named alike are no writers of it.
        {"Msg := 'A';\nRec.Msg := B;\nArr[1].Msg:=C;\nXMsg := D;", "Rec.Msg := B;\nArr[1].Msg:=C;\nXMsg := D;",
         {{q("Msg"), q("A")}}, {summary(1, 0, "Msg := 'A'")}},
        // Another writer of the tag: the literal still runs where it stands.
        {"CONCAT(Prefix,Str_Lit_1,Msg);\nMsg := 'Idle';\nMsg_B := Msg;",
         "CONCAT(Prefix,Str_Lit_1,Msg);\nCOP(Str_Lit_2,Msg,1);\nCOP(Msg,Msg_B,1);", {{q("Str_Lit_2"), q("Idle")}},
         {kept_at_run_time("Msg", "Idle", "Str_Lit_2"), summary(0, 1)}, {{q("Str_Lit_2"), q("STRING")}}},
        {"IF X THEN\n  Msg := 'On';\nELSE\n  Msg := 'On';\nEND_IF;\nCOP(Src,Msg,1);\nDst := 'On';",
         "IF X THEN\n  COP(Str_Lit_2,Msg,1);\nELSE\n  COP(Str_Lit_2,Msg,1);\nEND_IF;\nCOP(Src,Msg,1);",
         {{q("Str_Lit_2"), q("On")}, {q("Dst"), q("On")}}, {kept_at_run_time("Msg", "On", "Str_Lit_2"), summary(1, 0, "Dst := 'On'")},
         {{q("Str_Lit_2"), q("STRING")}}},
        {"1: Msg := 'A';\nDELETE(Src,2,1,Msg);\nDst := 'B';\nRTOS(R,Dst);\nMsg_B := 'C';\nMsg_B.LEN := 0;",
         "1: COP(Str_Lit_2,Msg,1);\nDELETE(Src,2,1,Msg);\nCOP(Str_Lit_3,Dst,1);\nRTOS(R,Dst);\nMsg_B.LEN := 0;",
         {{q("Str_Lit_2"), q("A")}, {q("Str_Lit_3"), q("B")}, {q("Msg_B"), q("C")}},
         {kept_at_run_time("Msg", "A", "Str_Lit_2"), kept_at_run_time("Dst", "B", "Str_Lit_3"),
          summary(1, 0, "Msg_B := 'C'")},
         {{q("Str_Lit_2"), q("STRING")}, {q("Str_Lit_3"), q("STRING")}}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        QSet<QString> taken = {q("Str_Lit_1")};
        const StringLiteralResult r = rockwellize_string_literals(q(c.body), strings, q("R"), taken, warnings);
        EXPECT_EQ(r.body, q(c.want)) << c.body;
        EXPECT_EQ(r.initial_values, c.values) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
        EXPECT_EQ(r.new_tags, c.tags) << c.body;
        for (const auto& t : r.new_tags)
            EXPECT_TRUE(taken.contains(t.first));
    }
}

// A literal becomes the tag's starting text only where the tag holds that
// text from its first read on: a lone assignment at the top of the routine,
// before any RETURN, call or read of the tag. Anywhere else it keeps its
// place as a COP from a literal tag, so the tag is written when and only
// when the assignment runs.
TEST(StringLiterals, ALiteralThatDoesNotRunFirstEveryScanKeepsItsPlace)
{
    const QSet<QString> strings = {q("Msg"), q("Dst")};
    const struct {
        const char* body;
        const char* want;
        const char* why;  // in the warning; empty: the literal became the start
    } cases[] = {
        {"IF G THEN\n  Msg := 'busy';\nEND_IF;\nIF Msg = 'busy' THEN\n  O1 := O1 + 1;\nEND_IF;",
         "IF G THEN\n  COP(Str_Lit_1,Msg,1);\nEND_IF;\nIF Msg = 'busy' THEN\n  O1 := O1 + 1;\nEND_IF;", "branch"},
        {"IF A THEN\n  X := 1;\nELSIF B THEN\n  IF C THEN\n    Msg := 'busy';\n  END_IF;\nEND_IF;",
         "IF A THEN\n  X := 1;\nELSIF B THEN\n  IF C THEN\n    COP(Str_Lit_1,Msg,1);\n  END_IF;\nEND_IF;", "branch"},
        {"if a then\n  x := 1;\nelse\n  Msg := 'busy';\nend_if;",
         "if a then\n  x := 1;\nelse\n  COP(Str_Lit_1,Msg,1);\nend_if;", "branch"},
        {"CASE N OF\n  1:\n    Msg := 'busy';\nEND_CASE;", "CASE N OF\n  1:\n    COP(Str_Lit_1,Msg,1);\nEND_CASE;",
         "branch"},
        {"    0: Msg := 'busy';", "    0: COP(Str_Lit_1,Msg,1);", "branch"},
        {"IF G THEN Msg := 'busy'; END_IF;", "IF G THEN COP(Str_Lit_1,Msg,1); END_IF;", "branch"},
        {"if a then x := 1; else Msg := 'busy'; end_if;", "if a then x := 1; else COP(Str_Lit_1,Msg,1); end_if;",
         "branch"},
        {"CASE N OF 1, 2: Msg := 'busy'; END_CASE;", "CASE N OF 1, 2: COP(Str_Lit_1,Msg,1); END_CASE;", "branch"},
        {"FOR I := 1 TO N DO Msg := 'busy'; END_FOR;", "FOR I := 1 TO N DO COP(Str_Lit_1,Msg,1); END_FOR;", "branch"},
        {"IF G THEN X := 1;\n  Msg := 'busy'; END_IF;", "IF G THEN X := 1;\n  COP(Str_Lit_1,Msg,1); END_IF;", "branch"},
        // After the IF that opens its line, and before the read: the start.
        {"IF G THEN\n  X := 1; END_IF; Msg := 'busy'; O := Msg = 'busy';",
         "IF G THEN\n  X := 1; END_IF; O := Msg = 'busy';", ""},
        {"IF G THEN RETURN; END_IF; Msg := 'busy';", "IF G THEN RETURN; END_IF; COP(Str_Lit_1,Msg,1);", "after"},
        {"O := Msg = 'busy'; Msg := 'busy';", "O := Msg = 'busy'; COP(Str_Lit_1,Msg,1);", "after"},
        {"FOR I := 1 TO N DO\n  Msg := 'busy';\nEND_FOR;", "FOR I := 1 TO N DO\n  COP(Str_Lit_1,Msg,1);\nEND_FOR;",
         "branch"},
        {"WHILE W DO\n  Msg := 'busy';\n  W := FALSE;\nEND_WHILE;",
         "WHILE W DO\n  COP(Str_Lit_1,Msg,1);\n  W := FALSE;\nEND_WHILE;", "branch"},
        {"REPEAT\n  Msg := 'busy';\nUNTIL TRUE\nEND_REPEAT;", "REPEAT\n  COP(Str_Lit_1,Msg,1);\nUNTIL TRUE\nEND_REPEAT;",
         "branch"},
        {"IF G THEN\n  RETURN;\nEND_IF;\nMsg := 'busy';", "IF G THEN\n  RETURN;\nEND_IF;\nCOP(Str_Lit_1,Msg,1);", "after"},
        {"JSR(Second,0);\nMsg := 'busy';", "JSR(Second,0);\nCOP(Str_Lit_1,Msg,1);", "after"},
        {"IF Msg = 'busy' THEN\n  O1 := O1 + 1;\nEND_IF;\nMsg := 'busy';",
         "IF Msg = 'busy' THEN\n  O1 := O1 + 1;\nEND_IF;\nCOP(Str_Lit_1,Msg,1);", "after"},
        // Two assignments of one text: one of several writers.
        {"Msg := 'busy';\nX := 1;\nMsg := 'busy';", "COP(Str_Lit_1,Msg,1);\nX := 1;\nCOP(Str_Lit_1,Msg,1);", "several"},
        // First at the top, before any read: the starting text. A read,
        // a call or a branch after it changes nothing, and the other
        // tag's read is no read of this one.
        {"IF Dst = 'Msg' THEN\n  X := 1;\nEND_IF;\nMsg := 'busy';\nIF G THEN\n  JSR(Second,0);\n"
         "  RETURN;\nEND_IF;\nO := Msg = 'busy';",
         "IF Dst = 'Msg' THEN\n  X := 1;\nEND_IF;\nIF G THEN\n  JSR(Second,0);\n  RETURN;\nEND_IF;\n"
         "O := Msg = 'busy';",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        QStringList warnings;
        QSet<QString> taken;
        const StringLiteralResult r = rockwellize_string_literals(q(c.body), strings, q("R"), taken, warnings);
        EXPECT_EQ(r.body, q(c.want));
        if (*c.why == 0) {
            EXPECT_EQ(r.initial_values, (InitialValues{{q("Msg"), q("busy")}}));
            EXPECT_TRUE(r.new_tags.empty());
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings[0].startsWith(q("Routine 'R': 1 STRING literal assignment(s) became Tag initial "
                                                 "values (Msg := 'busy')")))
                << warnings[0].toStdString();
            continue;
        }
        EXPECT_EQ(r.initial_values, (InitialValues{{q("Str_Lit_1"), q("busy")}}));
        EXPECT_EQ(r.new_tags, (NewTags{{q("Str_Lit_1"), q("STRING")}}));
        ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
        EXPECT_TRUE(warnings[0].startsWith(q("Routine 'R': STRING tag 'Msg' ")));
        const char* reason = std::string_view(c.why) == "branch" ? "is assigned inside a branch (IF, CASE or a loop)"
            : std::string_view(c.why) == "after" ? "is assigned after a RETURN, a call or a read of the tag"
                                                 : "is also written elsewhere in the routine";
        EXPECT_TRUE(warnings[0].contains(q(reason))) << warnings[0].toStdString();
    }
}

TEST(StringFuncs, Table)
{
    const struct {
        const char* body;
        const char* want;
        QStringList warnings;
    } cases[] = {
        {"    S := CONCAT(A, B);", "    CONCAT(A,B,S);", {}},
        {"S := CONCAT (A,B) ;  ", "CONCAT(A,B,S);  ", {}},
        {"Msg.Text[2] := DELETE(Src, 3, 4);", "DELETE(Src,4,3,Msg.Text[2]);", {}},
        {"T := REAL_TO_STRING(R);", "RTOS(R,T);", {rtos("R")}},
        {"T := REAL_TO_STRING(R, 2);", "T := REAL_TO_STRING(R, 2);",
         {bad_count("T := REAL_TO_STRING(R, 2);", "REAL_TO_STRING")}},
        {"S := CONCAT(A);", "S := CONCAT(A);", {bad_count("S := CONCAT(A);", "CONCAT")}},
        {"S := CONCAT(CONCAT(A, B), C);", "S := CONCAT(CONCAT(A, B), C);",
         {not_simple("S := CONCAT(CONCAT(A, B), C);")}},
        {"IF X THEN S := CONCAT(A, B); END_IF;", "IF X THEN S := CONCAT(A, B);\nEND_IF;",
         {not_simple("IF X THEN S := CONCAT(A, B);"), not_simple("END_IF;")}},
        {"  A := 1;B := CONCAT(C, D);", "  A := 1;\n  CONCAT(C,D,B);", {not_simple("A := 1;")}},
        {"S := CONCAT(A, B)", "CONCAT(A,B,S);", {}},
        {"S := CONCAT(A,B); // join", "CONCAT(A,B,S);\n// join;", {not_simple("// join;")}},
        {"s := concat(A, B);\r\nX;\r\n", "s := concat(A, B);\nX;", {}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        EXPECT_EQ(rockwellize_string_funcs(q(c.body), q("R"), warnings), q(c.want)) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}

TEST(StringLiteralHoist, Table)
{
    const struct {
        const char* body;
        QSet<QString> taken;
        const char* want;
        NewTags tags;
        InitialValues values;
        QStringList warnings;
    } cases[] = {
        {"CONCAT(LR_Mant_Str,' E- ',Temp_Str);", {}, "CONCAT(LR_Mant_Str,Str_Lit_1,Temp_Str);",
         {{q("Str_Lit_1"), q("STRING")}}, {{q("Str_Lit_1"), q(" E- ")}},
         {hoisted("' E- '", "CONCAT", "Str_Lit_1")}},
        {"CONCAT(A, 'x', B);\nDELETE('x', 'y' , 2, D);", {},
         "CONCAT(A,Str_Lit_1,B);\nDELETE(Str_Lit_1,Str_Lit_2,2,D);",
         {{q("Str_Lit_1"), q("STRING")}, {q("Str_Lit_2"), q("STRING")}},
         {{q("Str_Lit_1"), q("x")}, {q("Str_Lit_2"), q("y")}},
         {hoisted("'x'", "CONCAT", "Str_Lit_1"), hoisted("'y'", "DELETE", "Str_Lit_2")}},
        {"CONCAT('a','b',C);", {q("Str_Lit_1"), q("Str_Lit_3")}, "CONCAT(Str_Lit_2,Str_Lit_4,C);",
         {{q("Str_Lit_2"), q("STRING")}, {q("Str_Lit_4"), q("STRING")}},
         {{q("Str_Lit_2"), q("a")}, {q("Str_Lit_4"), q("b")}},
         {hoisted("'a'", "CONCAT", "Str_Lit_2"), hoisted("'b'", "CONCAT", "Str_Lit_4")}},
        {"CONCAT(A, B, C);\r\nCONCAT(X,'a,b',Y);\nCONCAT(X,\"d\",Y);\nconcat(X,'e',Y);", {},
         "CONCAT(A, B, C);\r\nCONCAT(X,'a,b',Y);\nCONCAT(X,\"d\",Y);\nconcat(X,'e',Y);", {}, {}, {}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        QSet<QString> taken = c.taken;
        const HoistResult r = hoist_string_literal_args(q(c.body), q("R"), taken, warnings);
        EXPECT_EQ(r.body, q(c.want)) << c.body;
        EXPECT_EQ(r.new_tags, c.tags) << c.body;
        EXPECT_EQ(r.initial_values, c.values) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
        for (const auto& t : r.new_tags)
            EXPECT_TRUE(taken.contains(t.first));
    }
}
