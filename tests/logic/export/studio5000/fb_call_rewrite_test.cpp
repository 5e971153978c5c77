/*
 * Runs one table of Structured Text snippets through rockwellize_fb_calls and compares the
 * returned text and the warnings with what the row expects. A row brings its own map from instance
 * name to block name, while the block sources come from blocks() and are shared by the rows. A
 * block's source gives the operand order of a converted call, so a block without a readable source
 * leaves its calls as they were. The three warning builders spell out the wanted messages in full,
 * because the lists are compared whole.
 */
#include "logic/export/studio5000/fb_call_rewrite.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// The order Start, Stop, Running, Fault in these declarations is the operand order of the
// converted calls, after the instance itself. The local x never becomes an operand.
const char* kMotorCtl =
    "FUNCTION_BLOCK Motor_Ctl\n"
    "VAR_INPUT\n  Start : BOOL;\n  Stop : BOOL;\nEND_VAR\n"
    "VAR_OUTPUT\n  Running, Fault : BOOL;\nEND_VAR\n"
    "VAR\n  x : INT;\nEND_VAR\n"
    "Running := Start AND NOT Stop;\n"
    "END_FUNCTION_BLOCK\n";

// Broken holds 'X := ;', an assignment without an expression, so it gives no parameter order.
// NoSuchBlock, which one row uses, isn't in this list at all and gets the same warning as Broken.
List blocks()
{
    List l;
    l.append(Dict{{QStringLiteral("name"), q("Motor_Ctl")}, {QStringLiteral("source"), q(kMotorCtl)}});
    l.append(Dict{{QStringLiteral("name"), q("Broken")},
                  {QStringLiteral("source"), q("FUNCTION_BLOCK Broken\nX := ;")}});
    return l;
}

// The number counts calls, not instances: two M1 calls in one body give converted(2). The routine
// name R in the text is the one the loop passes in, so the two must change together.
QString converted(int n)
{
    return q("Routine 'R': ") + QString::number(n)
        + q(" FB instance call(s) converted from this app's own 'Inst(Param := Value)' keyword-argument "
            "form to Rockwell's positional Add-On Instruction call syntax (e.g. "
            "'AOI_Name(Instance,Input1,...,Output1,...);') -- confirmed against Logix Designer's own "
            "Structured Text instruction syntax, which takes positional arguments in Parameter order, "
            "never a keyword form.");
}

// The count covers the calls of one block type in the routine. The row that calls B1 twice expects
// 2, and its read of B1.Out adds nothing.
QString unparsed(const char* type, int n)
{
    return q("Routine 'R': function block '") + q(type)
        + q("' doesn't parse, so the parameter order of its Add-On Instruction is unknown -- ")
        + QString::number(n)
        + q(" call(s) of it were left in keyword form, which Studio 5000 rejects; fix the function "
            "block in Tornelo, then export again.");
}

// Expected once for an instance, not once for a call: the row with a call over two lines, m1() and
// an argument holding ';' wants a single message, for M1.
QString left(const char* inst)
{
    return q("Routine 'R': a call of function block instance '") + q(inst)
        + q("' isn't in a form this export converts (a statement 'Inst(Param := Value);' of its own on its "
            "line, after a CASE label or a block's head at most), so it was left in keyword form, which Studio "
            "5000 rejects -- put the call on a line of its own in Tornelo, then export again.");
}

}  // namespace

TEST(FbCallRewrite, Table)
{
    const FbInstances m1 = {{q("M1"), q("Motor_Ctl")}, {q("B1"), q("Broken")}};
    // A parameter the call doesn't give falls back to the instance's own member, so M1() becomes
    // Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault). In the row with seven arguments the
    // later Start wins with B, the comma inside LIMIT splits nothing, and 7, start, Running and
    // Stpo reach neither the call nor the warnings.
    const struct {
        const char* body;
        // With an empty map the body comes back unchanged, CR LF included. With instances but no
        // call of them, the line ends still become LF and the last one goes.
        FbInstances instances;
        // A copy such as 'Lamp := M1.Running;' straight after the call gives its target as the
        // output operand and goes as a statement. Of two copies of Running the first is taken: A
        // moves into the call and 'B := M1.Running;' stays.
        QString want;
        QStringList warnings;
    } cases[] = {
        {"M1(Start := A);\r\n", {}, q("M1(Start := A);\r\n"), {}},
        {"X := 1;\r\nY := 2;\r\n", m1, q("X := 1;\nY := 2;"), {}},
        {"    M1(Start := StartPB, Stop := NOT StopPB);\n    Lamp := M1.Running;", m1,
         q("    Motor_Ctl(M1,StartPB,NOT StopPB,Lamp,M1.Fault);"), {converted(1)}},
        {"M1();", m1, q("Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault);"), {converted(1)}},
        {"M1(Stop := LIMIT(0, Raw, 100), Start := A, Start := B, 7, start := C, Running := D, Stpo := E);", m1,
         q("Motor_Ctl(M1,B,LIMIT(0, Raw, 100),M1.Running,M1.Fault);"), {converted(1)}},
        {"M1();\n  Arr[2] := M1.Running ;\nUnit.Lamp:=M1.Fault;\nX := M1.Running AND Y;", m1,
         q("Motor_Ctl(M1,M1.Start,M1.Stop,Arr[2],Unit.Lamp);\nX := M1.Running AND Y;"), {converted(1)}},
        {"M1();\nA := M1.Running;\nB := M1.Running;", m1,
         q("Motor_Ctl(M1,M1.Start,M1.Stop,A,M1.Fault);\nB := M1.Running;"), {converted(1)}},
        // The call writes its outputs' operands together: a copy whose
        // place among them could matter stays a statement after the call,
        // and so do the copies after it.
        {"M1();\nA := M1.Fault;\nA := M1.Running;", m1,
         q("Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,A);\nA := M1.Running;"), {converted(1)}},
        {"M1();\nArr[K] := M1.Fault;\nk := M1.Running;", m1,
         q("Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,Arr[K]);\nk := M1.Running;"), {converted(1)}},
        {"M1();\nK := M1.Running;\nArr[K] := M1.Fault;", m1,
         q("Motor_Ctl(M1,M1.Start,M1.Stop,K,M1.Fault);\nArr[K] := M1.Fault;"), {converted(1)}},
        {"M1();\nm1.Start := M1.Running;\nA := M1.Fault;", m1,
         q("Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault);\nm1.Start := M1.Running;\nA := M1.Fault;"),
         {converted(1)}},
        {"M1();\nS.A := M1.Running;\nT.A := M1.Fault;", m1,
         q("Motor_Ctl(M1,M1.Start,M1.Stop,S.A,T.A);"), {converted(1)}},
        {"A := M1.Running;\nM1();", m1,
         q("A := M1.Running;\nMotor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault);"), {converted(1)}},
        // A copy line further down, here in a branch, stays where it is.
        {"M1();\nIF C THEN\n  Lamp := M1.Running;\nEND_IF;", m1,
         q("Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault);\nIF C THEN\n  Lamp := M1.Running;\nEND_IF;"),
         {converted(1)}},
        {"M1();\nM1();\nA := M1.Running;", m1,
         q("Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault);\nMotor_Ctl(M1,M1.Start,M1.Stop,A,M1.Fault);"),
         {converted(2)}},
        // Calls it cannot read stay as written, and are said.
        {"M1(Start := A,\n   Stop := B);\nm1();\nM1(Start := F(a; b));", m1,
         q("M1(Start := A,\n   Stop := B);\nm1();\nM1(Start := F(a; b));"), {left("M1")}},
        // Comments beside a call and statements beside it on its line stay
        // as they stand (comments set aside are one character each).
        {"M1(); // c\n\uE000 M1(); \uE001\nX := 1; M1(); Y := 2; \uE002", m1,
         q("M1(); // c\n\uE000 Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault); \uE001\n"
           "X := 1; Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault); Y := 2; \uE002"),
         {converted(2), left("M1")}},
        // After a CASE label or a block's head on its line, the head stays.
        {"  1, 2: M1();\nIF C THEN M1(Start := A); END_IF;\nWHILE f(x) DO M1(); END_WHILE;\nA := M1.Running;", m1,
         q("  1, 2: Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault);\n"
           "IF C THEN Motor_Ctl(M1,A,M1.Stop,M1.Running,M1.Fault); END_IF;\n"
           "WHILE f(x) DO Motor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault); END_WHILE;\nA := M1.Running;"),
         {converted(3)}},
        // A block whose source does not parse keeps its calls as written.
        {"B1(In1 := A, In2 := 3);\nX := B1.Out;\nB1();\nM1();", m1,
         q("B1(In1 := A, In2 := 3);\nX := B1.Out;\nB1();\nMotor_Ctl(M1,M1.Start,M1.Stop,M1.Running,M1.Fault);"),
         {converted(1), unparsed("Broken", 2)}},
        {"N1(A := 1);", {{q("N1"), q("NoSuchBlock")}}, q("N1(A := 1);"), {unparsed("NoSuchBlock", 1)}},
    };
    const List fbs = blocks();
    for (const auto& c : cases) {
        // A new list for the row keeps messages of earlier rows out of the comparison below.
        QStringList warnings;
        EXPECT_EQ(rockwellize_fb_calls(q(c.body), c.instances, fbs, q("R"), warnings), c.want) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}
