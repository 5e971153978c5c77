// Statement execution: each program runs one scan of its Main routine (with
// the routine Sub beside it), then its variables and fault texts are checked.
#include "st_program.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace hmi::logic {
namespace {

// Runs small Structured Text programs through one scan and holds the variables and fault texts
// they leave against a table. A row is source text plus expected results. The parameterised test
// loads five structure types, the row's block if it has one, Main and an optional Sub, then stops
// if loading reported errors. After the scan it compares the complete fault list, then follows
// dotted paths into variables and compares their literal text. Rows are initialised by position,
// so the order of the fields is part of the table's format and trailing fields may be left out.
struct Program {
    const char* what;
    const char* main;
    // Only the variables named here are compared; a row says nothing about the others, and an
    // empty list leaves the fault check alone. A dot steps into a member, as in "T.Q". The
    // expected side is the literal form, so a text carries its quotes, a REAL its decimal point,
    // and a variable that does not exist is written <absent>.
    std::vector<std::pair<const char*, const char*>> values;  // variable, literal form
    // The complete expected list in order, unlike the values: an empty list demands a scan without
    // faults. A fault repeated by one statement in a loop is a single entry with its count, as in
    // "Division by zero (5 times)". A fault inside a function block body has the calling routine's
    // prefix but the line of the block's own source.
    std::vector<const char*> faults;
    // Source of the routine Sub, with its own line count starting at 1. The test reads its first
    // character, so this must point to a text and never be null. Rows that need a block but no Sub
    // still have to fill this place to reach the next field.
    const char* sub = "";
    // Source of one FUNCTION_BLOCK, or null for a row without one. Rows call it F and declare
    // their own instances of it in Main, so instance names such as Inst or A belong to Main and
    // not to this text.
    const char* block = nullptr;
};

const Program kPrograms[] = {
    // ---- x := y +/- k and a[i] := a[i] +/- k run inline for plain numbers;
    // every other case behaves as the general instructions do
    {"in-place additions on numbers, and every case they leave to the general path",
     "VAR n, m : DINT; r : REAL := 1.5; s : STRING := 'x'; b : BOOL; big : DINT := 9223372036854775807;\n"
     "A : ARRAY[1..3] OF DINT; R : ARRAY[0..1] OF REAL; S : ARRAY[0..1] OF STRING; i : INT := 2; END_VAR\n"
     "n := n + 1;\nm := n - 5;\nr := r + 2;\nr := r - 0.5;\ns := s + 1;\nb := n + 1;\nbig := big + 1;\n"
     "Nope := Nope + 1;\nA[i] := A[i] + 7;\nA[i] := A[i] - 2;\nR[1] := R[1] + 0.25;\n"
     "i := 9;\nA[i] := A[i] + 1;\nS[0] := S[0] + 1;\nR[0] := R[0] + 1;\n",
     {{"n", "1"}, {"m", "-4"}, {"r", "3.0"}, {"s", "'x'"}, {"b", "2"}, {"big", "9223372036854775807"},
      {"A", "[0, 5, 0]"}, {"R", "[1.0, 0.25]"}},
     {"[Main] line 7: STRING operands require CONCAT(), not arithmetic operators",
      "[Main] line 9: Integer overflow: 9223372036854775807 + 1 is beyond the 64-bit range",
      "[Main] line 10: Unknown variable 'Nope'",
      "[Main] line 15: Array index 9 out of bounds on 'A'",
      "[Main] line 16: STRING operands require CONCAT(), not arithmetic operators"}},
    {"a FOR loop counts its variable on every iteration, down as well as up",
     "VAR A : ARRAY[0..4] OF INT; i, last : INT; END_VAR\n"
     "FOR i := 4 TO 0 BY -2 DO A[i] := A[i] + i; last := i; END_FOR;\n",
     {{"A", "[0, 0, 2, 0, 4]"}, {"last", "0"}, {"i", "0"}},
     {}},
    // ---- faults: prefix, line, and the scan goes on
    {"a fault skips only its statement",
     "VAR a, b : INT; END_VAR\n"
     "a := 1;\n"
     "b := 1 / 0;\n"
     "a := a + 1;\n",
     {{"a", "2"}, {"b", "0"}},
     {"[Main] line 3: Division by zero"}},
    {"faults come back in execution order",
     "VAR a : INT; END_VAR\n"
     "a := Nope;\n"
     "a := 5 MOD 0;\n",
     {},
     {"[Main] line 2: Unknown variable 'Nope'", "[Main] line 3: Division by zero (MOD)"}},
    {"assigning an undeclared name faults, a FOR counter is created",
     "Nope := 1;\nFOR k := 1 TO 2 DO END_FOR;\n",
     {{"Nope", "<absent>"}, {"k", "2"}},
     {"[Main] line 1: Unknown variable 'Nope'"}},
    {"the value is evaluated before the target's index",
     "VAR A : ARRAY[0..2] OF INT; END_VAR\nA[Nobody] := 1 / 0;\n",
     {},
     {"[Main] line 2: Division by zero"}},
    {"a fault in a nested body keeps its own line, the IF goes on",
     "VAR a, b : INT; END_VAR\n"
     "IF TRUE THEN\n"
     "  a := 1 / 0;\n"
     "  b := 1;\n"
     "END_IF;\n",
     {{"b", "1"}},
     {"[Main] line 3: Division by zero"}},
    {"a fault in a condition faults the whole IF",
     "VAR b : INT; END_VAR\n"
     "IF 1 / 0 > 0 THEN b := 1; ELSE b := 2; END_IF;\n"
     "b := b + 10;\n",
     {{"b", "10"}},
     {"[Main] line 2: Division by zero"}},
    {"a statement that faults every iteration is recorded once with a count",
     "VAR a, n, I : INT; END_VAR\n"
     "FOR I := 1 TO 5 DO\n"
     "  a := 1 / 0;\n"
     "  n := n + 1;\n"
     "END_FOR;\n",
     {{"n", "5"}},
     {"[Main] line 3: Division by zero (5 times)"}},

    // ---- IF and CASE
    {"conditions after the chosen branch are not evaluated",
     "VAR b : INT; END_VAR\n"
     "IF TRUE THEN b := 1; ELSIF 1 / 0 > 0 THEN b := 2; END_IF;\n",
     {{"b", "1"}},
     {}},
    {"ELSIF and ELSE",
     "VAR b, c : INT; END_VAR\n"
     "IF FALSE THEN b := 1; ELSIF 0 THEN b := 2; ELSIF 'x' THEN b := 3; ELSE b := 4; END_IF;\n"
     "IF FALSE THEN c := 1; ELSE c := 2; END_IF;\n",
     {{"b", "3"}, {"c", "2"}},
     {}},
    {"CASE picks the first matching branch, else ELSE",
     "VAR a, b, c : INT; END_VAR\n"
     "CASE 3 OF 1: a := 1; 2, 3: a := 2; 3: a := 3; ELSE a := 9; END_CASE;\n"
     "CASE 7 OF 1: b := 1; ELSE b := 9; END_CASE;\n"
     "CASE 7 OF 1: c := 1; END_CASE;\n",
     {{"a", "2"}, {"b", "9"}, {"c", "0"}},
     {}},
    {"CASE matches by value across BOOL, INT and REAL; a text matches nothing",
     "VAR a, b, c, d, e : INT; END_VAR\n"
     "CASE TRUE OF 0: a := 0; 1: a := 1; END_CASE;\n"
     "CASE 1.0 OF 1: b := 1; END_CASE;\n"
     "CASE FALSE OF 0: c := 1; END_CASE;\n"
     "CASE 1 OF TRUE: d := 1; END_CASE;\n"
     "CASE '1' OF 1: e := 1; ELSE e := 2; END_CASE;\n",
     {{"a", "1"}, {"b", "1"}, {"c", "1"}, {"d", "1"}, {"e", "2"}},
     {}},
    {"a fault in the selector faults the CASE",
     "VAR a : INT; END_VAR\nCASE 1 / 0 OF 1: a := 1; ELSE a := 2; END_CASE;\n",
     {{"a", "0"}},
     {"[Main] line 2: Division by zero"}},

    // ---- FOR
    {"FOR runs its inclusive range and keeps the last value",
     "VAR I, n : INT; END_VAR\nFOR I := 1 TO 10 DO n := n + 1; END_FOR;\n",
     {{"I", "10"}, {"n", "10"}},
     {}},
    {"FOR without an iteration leaves its variable alone",
     "VAR I : INT := -1; n : INT; END_VAR\nFOR I := 10 TO 1 DO n := n + 1; END_FOR;\n",
     {{"I", "-1"}, {"n", "0"}},
     {}},
    {"FOR with a negative step",
     "VAR I, s : INT; END_VAR\nFOR I := 10 TO 1 BY -3 DO s := s * 100 + I; END_FOR;\n",
     {{"I", "1"}, {"s", "10070401"}},
     {}},
    {"FOR with a step of 0 faults",
     "VAR I, n : INT; END_VAR\nFOR I := 1 TO 5 BY 0 DO n := n + 1; END_FOR;\nn := 7;\n",
     {{"n", "7"}},
     {"[Main] line 2: FOR step cannot be 0"}},
    {"FOR bounds are truncated to integers",
     "VAR I, s : INT; END_VAR\nFOR I := 1.9 TO 3.9 DO s := s * 10 + I; END_FOR;\n",
     {{"s", "123"}},
     {}},
    {"FOR bounds from texts and booleans",
     "VAR I, s : INT; END_VAR\nFOR I := TRUE TO ' 3 ' DO s := s * 10 + I; END_FOR;\n",
     {{"s", "123"}},
     {}},
    {"FOR bound that is no integer faults",
     "VAR I : INT; END_VAR\nFOR I := 1 TO 'x' DO END_FOR;\n",
     {},
     {"[Main] line 2: cannot convert 'x' to an integer"}},
    {"the body changing the variable does not change the iterations",
     "VAR I, n : INT; END_VAR\nFOR I := 1 TO 3 DO I := I + 10; n := n + 1; END_FOR;\n",
     {{"I", "13"}, {"n", "3"}},
     {}},
    {"FOR up to the largest integer ends without overflow",
     "VAR I, n : INT; END_VAR\n"
     "FOR I := 9223372036854775806 TO 9223372036854775807 DO n := n + 1; END_FOR;\n",
     {{"I", "9223372036854775807"}, {"n", "2"}},
     {}},
    {"EXIT inside IF inside FOR ends the FOR",
     "VAR I, n, after : INT; END_VAR\n"
     "FOR I := 1 TO 10 DO IF I = 4 THEN EXIT; END_IF; n := n + 1; END_FOR;\n"
     "after := 1;\n",
     {{"I", "4"}, {"n", "3"}, {"after", "1"}},
     {}},
    {"EXIT leaves only the innermost loop",
     "VAR I, J, n : INT; END_VAR\n"
     "FOR I := 1 TO 3 DO FOR J := 1 TO 3 DO IF J = 2 THEN EXIT; END_IF; n := n + 1; END_FOR; END_FOR;\n",
     {{"n", "3"}, {"I", "3"}, {"J", "2"}},
     {}},
    {"FOR over 100000 iterations completes",
     "VAR I, n : INT; END_VAR\nFOR I := 1 TO 100000 DO n := n + 1; END_FOR;\n",
     {{"n", "100000"}},
     {}},
    {"FOR over 100001 iterations runs them all, then faults",
     "VAR I, n, after : INT; END_VAR\nFOR I := 0 TO 100000 DO n := n + 1; END_FOR;\nafter := 1;\n",
     {{"n", "100001"}, {"I", "100000"}, {"after", "1"}},
     {"[Main] line 2: FOR loop exceeded max iterations (possible runaway)"}},

    // ---- WHILE and REPEAT
    {"WHILE tests before each iteration",
     "VAR i, n : INT; END_VAR\n"
     "WHILE i < 5 DO i := i + 1; END_WHILE;\n"
     "WHILE FALSE DO n := 1; END_WHILE;\n",
     {{"i", "5"}, {"n", "0"}},
     {}},
    {"a runaway WHILE faults after 100001 iterations and the scan goes on",
     "VAR n, after : INT; END_VAR\nWHILE TRUE DO n := n + 1; END_WHILE;\nafter := 1;\n",
     {{"n", "100001"}, {"after", "1"}},
     {"[Main] line 2: WHILE loop exceeded max iterations (possible runaway)"}},
    {"a WHILE that would end after exactly 100001 iterations faults too",
     "VAR n : INT; END_VAR\nWHILE n < 100001 DO n := n + 1; END_WHILE;\n",
     {{"n", "100001"}},
     {"[Main] line 2: WHILE loop exceeded max iterations (possible runaway)"}},
    {"WHILE with EXIT",
     "VAR n : INT; END_VAR\nWHILE TRUE DO n := n + 1; IF n = 3 THEN EXIT; END_IF; END_WHILE;\n",
     {{"n", "3"}},
     {}},
    {"faults in a loop body neither count nor stop the loop",
     "VAR i, n : INT; END_VAR\n"
     "WHILE i < 3 DO\n"
     "  i := i + 1;\n"
     "  n := Nobody;\n"
     "END_WHILE;\n",
     {{"i", "3"}},
     {"[Main] line 4: Unknown variable 'Nobody' (3 times)"}},
    {"REPEAT runs its body before the test",
     "VAR i, n : INT; END_VAR\n"
     "REPEAT i := i + 1; UNTIL i >= 3 END_REPEAT;\n"
     "REPEAT n := n + 1; UNTIL TRUE END_REPEAT;\n",
     {{"i", "3"}, {"n", "1"}},
     {}},
    {"a runaway REPEAT faults after 100001 iterations",
     "VAR n : INT; END_VAR\nREPEAT n := n + 1; UNTIL FALSE END_REPEAT;\n",
     {{"n", "100001"}},
     {"[Main] line 2: REPEAT loop exceeded max iterations (possible runaway)"}},
    {"a REPEAT whose condition holds after iteration 100001 ends without a fault",
     "VAR n : INT; END_VAR\nREPEAT n := n + 1; UNTIL n >= 100001 END_REPEAT;\n",
     {{"n", "100001"}},
     {}},
    {"EXIT in REPEAT skips the condition",
     "VAR n : INT; END_VAR\nREPEAT n := n + 1; EXIT; UNTIL 1 / 0 > 0 END_REPEAT;\n",
     {{"n", "1"}},
     {}},

    // ---- RETURN, EXIT and CALL
    {"RETURN ends the top-level routine",
     "VAR a : INT; END_VAR\na := 1;\nIF TRUE THEN RETURN; END_IF;\na := 2;\n",
     {{"a", "1"}},
     {}},
    {"EXIT outside a loop ends the top-level routine",
     "VAR a : INT; END_VAR\na := 1;\nEXIT;\na := 2;\n",
     {{"a", "1"}},
     {}},
    {"RETURN in a called routine returns to the caller",
     "VAR a, m : INT; END_VAR\nCALL Sub;\na := 1;\n",
     {{"a", "1"}, {"m", "1"}},
     {},
     "m := 1;\nRETURN;\nm := 2;\n"},
    {"EXIT in a called routine outside its loops ends only that routine",
     "VAR I, n, m : INT; END_VAR\nFOR I := 1 TO 3 DO CALL Sub; n := n + 1; END_FOR;\n",
     {{"n", "3"}, {"m", "0"}},
     {},
     "EXIT;\nm := 1;\n"},
    {"faults in a called routine carry its name; the caller goes on",
     "VAR a, b : INT; END_VAR\nSub;\na := 1;\nb := 1 / 0;\n",
     {{"a", "1"}, {"m", "2"}},
     {"[Sub] line 3: Division by zero", "[Main] line 4: Division by zero"},
     "VAR m : INT; END_VAR\nm := 1;\nm := m / 0;\nm := 2;\n"},
    {"CALL of a missing routine faults",
     "VAR a : INT; END_VAR\nCALL Nowhere;\na := 1;\n",
     {{"a", "1"}},
     {"[Main] line 2: Unknown routine 'Nowhere'"}},
    {"routine names are exact",
     "CALL sub;\n",
     {},
     {"[Main] line 1: Unknown routine 'sub'"}},
    {"a routine that calls itself stops at the nesting limit",
     "VAR depth : INT; END_VAR\nCALL Sub;\n",
     {{"depth", "199"}},
     {"[Sub] line 2: CALL nesting deeper than 200 levels (a routine that calls itself?)"},
     "depth := depth + 1;\nCALL Sub;\n"},
    {"the nesting limit ends the run: no level goes on after it, and two calls of itself end as soon",
     "VAR depth, after, back : INT; END_VAR\nCALL Sub;\nback := 1;\n",
     {{"depth", "199"}, {"after", "0"}, {"back", "0"}},
     {"[Sub] line 2: CALL nesting deeper than 200 levels (a routine that calls itself?)"},
     "depth := depth + 1;\nCALL Sub;\nCALL Sub;\nafter := after + 1;\n"},

    // ---- function block calls
    {"a call on a value that is no block instance faults",
     "VAR n : INT; A : ARRAY[0..1] OF INT; END_VAR\nn(IN := TRUE);\nA(IN := TRUE);\n",
     {},
     {"[Main] line 2: 'n' is not a function block instance",
      "[Main] line 3: 'A' is not a function block instance"}},
    {"a call on an undeclared instance faults",
     "Nobody(IN := TRUE);\n",
     {},
     {"[Main] line 1: Unknown variable 'Nobody'"}},
    {"a built-in block refuses an unknown input before a missing one, and runs no step",
     "VAR T : TON; END_VAR\nT(IN := TRUE, Foo := 1);\nT(IN := TRUE);\n",
     {{"T.Q", "False"}, {"T.ET", "0"}},
     {"[Main] line 2: T(): update() got an unexpected keyword argument 'Foo'",
      "[Main] line 3: T(): update() missing 1 required positional argument: 'PT'"}},
    {"one call site meets block types in turn: each takes the site's inputs by its own names",
     "VAR C : CTU; T : TON; X : CTU; i : INT; END_VAR\n"
     "FOR i := 1 TO 3 DO\n"
     "  IF i = 2 THEN X := T; ELSE X := C; END_IF;\n"
     "  X(CU := i = 3, R := FALSE, PV := 1);\n"
     "END_FOR;\n",
     {{"C.CV", "1"}, {"C.Q", "True"}, {"T.Q", "False"}, {"T.ET", "0"}},
     {"[Main] line 4: X(): update() got an unexpected keyword argument 'CU'"}},
    {"a timer assigned from another is the same timer; replaced by 0 it is none",
     "VAR T1, T2 : TON; same : BOOL; END_VAR\n"
     "T1 := T2;\nsame := T1 = T2;\nT1 := 0;\nT1(IN := TRUE);\n",
     {{"same", "True"}, {"T1", "0"}},
     {"[Main] line 5: 'T1' is not a function block instance"}},

    // ---- user function blocks
    {"inputs: a missing one is named first, in code point order",
     "VAR Inst : F; END_VAR\n"
     "Inst(A := 1, b := 1);\n"
     "Inst(B := 1);\n"
     "Inst(B := 1, C := 2);\n"
     "Inst(A := 1, B := 2, b := 3, D := 1, C := 0);\n",
     {{"Inst.A", "0"}},
     {"[Main] line 2: Inst(): missing required argument: 'B'",
      "[Main] line 3: Inst(): missing required argument: 'A'",
      "[Main] line 4: Inst(): missing required argument: 'A'",
      "[Main] line 5: Inst(): unexpected keyword argument 'C'"},
     "",
     "FUNCTION_BLOCK F VAR_INPUT b, A, B : INT; END_VAR END_FUNCTION_BLOCK"},
    {"a block keeps its variables between calls; instances are separate",
     "VAR Inst, Other : F; END_VAR\nInst();\nInst();\nInst();\n",
     {{"Inst.n", "3"}, {"Other.n", "5"}, {"Inst.Out", "3"}},
     {},
     "",
     "FUNCTION_BLOCK F VAR_OUTPUT Out : INT; END_VAR VAR n : INT := 5; END_VAR\n"
     "IF n = 5 THEN n := 0; END_IF; n := n + 1; Out := n; END_FUNCTION_BLOCK"},
    {"inputs are stored as given and shared",
     "VAR Inst : F; S : Pair; END_VAR\nInst(In := S, Num := 2.5);\n",
     {{"S", "{'x': 1, 'y': 0}"}, {"Inst.Num", "2.5"}},
     {},
     "",
     "FUNCTION_BLOCK F VAR_INPUT In : Pair; Num : INT; END_VAR In.x := 1; END_FUNCTION_BLOCK"},
    {"a block body sees only its own variables and CALLs nothing",
     "VAR Inst : F; G : INT; END_VAR\n"
     "Inst();\n",
     {},
     {"[Main] line 2: Unknown variable 'G'"},
     "",
     "FUNCTION_BLOCK F\nVAR x : INT; END_VAR\nx := G;\nEND_FUNCTION_BLOCK"},
    {"a block's CALL faults with its own line",
     "VAR Inst : F; END_VAR\nInst();\n",
     {},
     {"[Main] line 3: Unknown routine 'Sub'"},
     "",
     "FUNCTION_BLOCK F\nVAR x : INT; END_VAR\nCALL Sub;\nx := 1;\nEND_FUNCTION_BLOCK"},
    {"a fault in a block body ends the call; earlier writes stay",
     "VAR Inst : F; after : INT; END_VAR\nInst();\nafter := 1;\n",
     {{"Inst.a", "1"}, {"Inst.b", "2"}, {"Inst.d", "0"}, {"after", "1"}},
     {"[Main] line 2: Division by zero"},
     "",
     "FUNCTION_BLOCK F VAR a, b, c, d : INT; END_VAR\n"
     "a := 1; b := 2; c := 1 / 0; d := 4; END_FUNCTION_BLOCK"},
    {"RETURN in a block body ends only the block",
     "VAR Inst : F; after : INT; END_VAR\nInst();\nafter := 1;\n",
     {{"Inst.a", "1"}, {"after", "1"}},
     {},
     "",
     "FUNCTION_BLOCK F VAR a : INT; END_VAR a := 1; RETURN; a := 2; END_FUNCTION_BLOCK"},
    {"EXIT in a block body outside its loops ends only the block",
     "VAR Inst : F; I, n : INT; END_VAR\nFOR I := 1 TO 3 DO Inst(); n := n + 1; END_FOR;\n",
     {{"Inst.a", "3"}, {"n", "3"}},
     {},
     "",
     "FUNCTION_BLOCK F VAR a : INT; END_VAR a := a + 1; EXIT; a := 100; END_FUNCTION_BLOCK"},
    {"a runaway loop in a block reports the block's line",
     "VAR Inst : F; END_VAR\nInst();\n",
     {{"Inst.n", "100001"}},
     {"[Main] line 3: WHILE loop exceeded max iterations (possible runaway)"},
     "",
     "FUNCTION_BLOCK F\nVAR n : INT; END_VAR\nWHILE TRUE DO n := n + 1; END_WHILE;\nEND_FUNCTION_BLOCK"},
    {"a FOR counter in a block becomes its member",
     "VAR Inst : F; seen : BOOL; END_VAR\nInst();\nseen := Inst.k = 2;\n",
     {{"seen", "True"}},
     {},
     "",
     "FUNCTION_BLOCK F FOR k := 1 TO 2 DO END_FOR; END_FUNCTION_BLOCK"},
    {"members are read and written from outside without checks",
     "VAR Inst : F; END_VAR\nInst.Out := 0;\nInst.Nope := 1;\nInst.n := Inst.Nope;\n",
     {{"Inst.Out", "0"}},
     {"[Main] line 3: 'Inst' has no member 'Nope'", "[Main] line 4: 'Inst' has no member 'Nope'"},
     "",
     "FUNCTION_BLOCK F VAR_OUTPUT Out : Pair; END_VAR VAR n : INT; END_VAR END_FUNCTION_BLOCK"},
    {"blocks inside blocks, each with its own timer",
     "VAR A, B : F; same : BOOL; END_VAR\nA(Go := TRUE);\nsame := A.t = B.t;\n",
     {{"A.t.Q", "True"}, {"B.t.Q", "False"}, {"same", "False"}},
     {},
     "",
     "FUNCTION_BLOCK F VAR_INPUT Go : BOOL; END_VAR VAR t : TON; END_VAR t(IN := Go, PT := 0); END_FUNCTION_BLOCK"},
    {"a block cannot be passed itself, nor hold itself",
     "VAR Inst : F; END_VAR\nInst(Me := Inst);\nInst.Me := Inst;\n",
     {{"Inst.Me", "0"}},
     {"[Main] line 2: Cannot store a value inside itself",
      "[Main] line 3: Cannot store a value inside itself"},
     "",
     "FUNCTION_BLOCK F VAR_INPUT Me : INT; END_VAR Me(Me := Me); END_FUNCTION_BLOCK"},
    {"block calls nest up to the limit",
     "VAR A : ARRAY[0..199] OF F; I, X : INT; END_VAR\n"
     "FOR I := 198 TO 0 BY -1 DO A[I].Link := A[I + 1]; END_FOR;\n"
     "X := A[0];\n"
     "X();\n",
     {},
     {"[Main] line 1: Function block calls nested deeper than 200 levels"},
     "",
     "FUNCTION_BLOCK F VAR Link : INT; END_VAR IF Link <> 0 THEN Link(); END_IF; END_FUNCTION_BLOCK"},
    {"nothing is stored inside itself",
     "VAR S : Bag; A : ARRAY[0..1] OF INT; X : INT; ok : BOOL; END_VAR\n"
     "S.m := S;\n"
     "A[0] := A;\n"
     "X := S;\n"
     "S.m := A;\n"
     "A[1] := X;\n"
     "ok := S.m = A;\n",
     {{"ok", "True"}, {"A", "[0, 0]"}},
     {"[Main] line 2: Cannot store a value inside itself",
      "[Main] line 3: Cannot store a value inside itself",
      "[Main] line 6: Cannot store a value inside itself"}},

    // ---- whole-value assignment
    {"a structure assigned from another is a copy",
     "VAR U1, U2 : Pair; END_VAR\nU1 := U2;\nU2.x := 5;\n",
     {{"U1", "{'x': 0, 'y': 0}"}, {"U2", "{'x': 5, 'y': 0}"}},
     {}},
    {"a scalar variable takes any value, shared",
     "VAR X, Y : INT; S : Pair; END_VAR\nX := S;\nS.x := 5;\nY := 2.5;\n",
     {{"X", "{'x': 5, 'y': 0}"}, {"Y", "2.5"}},
     {}},
    {"a structure or array takes no value of another kind",
     "VAR U : Pair; A : ARRAY[0..2] OF INT; END_VAR\nU := 0;\nA := 'abc';\nA := U;\nU := A;\n",
     {{"U", "{'x': 0, 'y': 0}"}, {"A", "[0, 0, 0]"}},
     {"[Main] line 2: Cannot assign 0 to a structure (UDT) -- assign its members individually or "
      "copy another variable of the same type",
      "[Main] line 3: Cannot assign 'abc' to an array -- assign its members individually or copy "
      "another variable of the same type",
      "[Main] line 4: Cannot assign {'x': 0, 'y': 0} to an array -- assign its members "
      "individually or copy another variable of the same type",
      "[Main] line 5: Cannot assign [0, 0, 0] to a structure (UDT) -- assign its members "
      "individually or copy another variable of the same type"}},
    {"an array of other bounds is refused, not taken over",
     "VAR A1 : ARRAY[0..9] OF INT; A2 : ARRAY[1..5] OF INT; A3 : ARRAY[10..19] OF INT; ok : BOOL; END_VAR\n"
     "A1 := A2;\n"
     "A1 := A3;\n"
     "A2[3] := 7;\n"
     "ok := A1[0] = 0 AND A1[9] = 0;\n",
     {{"ok", "True"}},
     {"[Main] line 2: Cannot assign to an array of another shape (bounds [1..5], not [0..9])",
      "[Main] line 3: Cannot assign to an array of another shape (bounds [10..19], not [0..9])"}},
    {"a structure of other members is refused; of the same members accepted",
     "VAR P1 : Pair; Q1 : Other; P2 : Twin; END_VAR\nP1 := Q1;\nP2.y := 3;\nP1 := P2;\n",
     {{"P1", "{'x': 0, 'y': 3}"}},
     {"[Main] line 2: Cannot assign to a structure (UDT) of another shape (members a, b, not x, y)"}},
    {"shapes are compared inside arrays and structures",
     "VAR A : ARRAY[1..2] OF Pair; B : ARRAY[1..2] OF Other; N1, N2 : Nest; END_VAR\n"
     "A := B;\nN2.inner.x := 4;\nN1 := N2;\nN1.inner := 1;\nN1.inner := N2.inner;\n",
     {{"N1", "{'inner': {'x': 4, 'y': 0}, 'list': [0, 0]}"}},
     {"[Main] line 2: Cannot assign to an array of another shape ([1]: members a, b, not x, y)",
      "[Main] line 5: Cannot assign 1 to a structure (UDT) -- assign its members individually or "
      "copy another variable of the same type"}},
    {"an array element keeps the shape rule",
     "VAR A : ARRAY[1..2] OF Pair; S : Pair; END_VAR\nS.y := 2;\nA[2] := S;\nA[1] := 3;\n",
     {{"A", "[{'x': 0, 'y': 0}, {'x': 0, 'y': 2}]"}},
     {"[Main] line 4: Cannot assign 3 to a structure (UDT) -- assign its members individually or "
      "copy another variable of the same type"}},
    {"an out-of-range index deep in a path names the variable",
     "VAR N : Nest; END_VAR\nN.list[20] := 1;\n",
     {},
     {"[Main] line 2: Array index 20 out of bounds on 'N'"}},
};

// The fixture holds no state. A test takes nothing from it but its row, so rows can run alone or
// in any order.
class Statements : public testing::TestWithParam<Program> {};

// The order of the steps matters: everything is loaded before the scan, and variables are read
// after it, because some of them, such as a FOR counter nobody declared, come into being during
// the scan.
TEST_P(Statements, RunAsTheirTable)
{
    const Program& p = GetParam();
    // A fresh program for the row, so variables start from their declared values and faults of
    // another row cannot show up here. Expected values therefore count from the declaration: n :
    // INT incremented once is 1.
    test::StProgram prog;
    // The five types are loaded for every row, whether it uses them or not, so a row can declare
    // variables of them without bringing its own TYPE text. Changing a member here changes
    // expected literals and fault texts across the table.
    prog.udt(QStringLiteral("TYPE Pair : STRUCT x : INT; y : INT; END_STRUCT END_TYPE"));
    // Same member names and types as Pair under another name. This lets a row show that assignment
    // goes by shape and not by type name: P1 := P2 is accepted and leaves {'x': 0, 'y': 3}.
    prog.udt(QStringLiteral("TYPE Twin : STRUCT x : INT; y : INT; END_STRUCT END_TYPE"));
    // Two INT members like Pair but with other names, so assigning it to a Pair is refused with
    // "members a, b, not x, y". The same difference is found one level down, between two arrays of
    // these types.
    prog.udt(QStringLiteral("TYPE Other : STRUCT a : INT; b : INT; END_STRUCT END_TYPE"));
    // Its one member is a scalar, and a scalar place takes a value of any kind. S.m := S thus gets
    // as far as the check for a value stored inside itself, where a structure or array member
    // would bring the shape rule into play.
    prog.udt(QStringLiteral("TYPE Bag : STRUCT m : INT; END_STRUCT END_TYPE"));
    // Holds both a structure and an array, for the rows on nested shapes and deep paths. The index
    // 20 in N.list[20] is outside 0..1, and its fault names N, the variable at the root of the
    // path, not the member list.
    prog.udt(QStringLiteral("TYPE Nest : STRUCT inner : Pair; list : ARRAY[0..1] OF INT; END_STRUCT END_TYPE"));
    // Tested for null, not for an empty text: fromUtf8 turns a null pointer into an empty string,
    // so without this condition a row that has no block would still hand a source to the block
    // loader.
    if (p.block)
        prog.block(QString::fromUtf8(p.block));
    prog.routine(QStringLiteral("Main"), QString::fromUtf8(p.main));
    if (*p.sub)
        prog.routine(QStringLiteral("Sub"), QString::fromUtf8(p.sub));
    // An assertion and not an expectation: with a source that did not load, the scan would report
    // differences that have nothing to do with the rule under test. Comparing with an empty list
    // also prints the load errors themselves when it fails.
    ASSERT_EQ(prog.load_errors(), QStringList{});

    // One scan and no more. Rows rely on this for counts and for state kept between calls, such as
    // Inst.n = 3 after three calls of the block in Main.
    const QStringList faults = prog.scan();
    QStringList expected;
    // The expected texts are UTF-8 literals and are converted one by one, in table order, since
    // the order is compared too.
    for (const char* f : p.faults)
        expected.push_back(QString::fromUtf8(f));
    // Compares number, order and wording at once, so an unexpected extra fault fails the row as
    // surely as a missing one. As this does not end the test, the variables are still compared
    // afterwards, which shows whether a wrong fault also left wrong values.
    EXPECT_EQ(faults, expected);

    // The entries are looked up independently after the scan, so their order within a row has no
    // effect.
    for (const auto& [path, literal] : p.values) {
        // A dotted path reads members of the variable named first.
        const QStringList steps = QString::fromUtf8(path).split(u'.');
        // The split yields at least one step even without a dot, so the first one can be read
        // without a check. The lookup gives null for a name the program does not have, which the
        // next line turns into an absent value.
        const StValue* v = prog.find(steps[0]);
        // Works on a copy of the value, because the walk below replaces it at every step while the
        // program's own variable has to stay as the scan left it.
        StValue cur = v ? *v : StValue();
        // Starts at 1 as the variable itself has used up step 0. For "A.t.Q" the walk goes from
        // the instance A to its timer t and from there to Q. It ends early once a step finds
        // nothing, so a wrong name in the middle shows up as <absent> rather than being looked up
        // further.
        for (qsizetype i = 1; i < steps.size() && !cur.is_absent(); ++i) {
            if (cur.is_struct()) {
                // A structure finds its members by name and gives a pointer, null when there is no
                // such member.
                const StValue* m = cur.as_struct().find(steps[i]);
                cur = m ? *m : StValue();
            } else if (cur.is_block()) {
                // A block finds its members through an index instead. An unknown name gives an
                // index that is no member, -1 in the value tests, so has_member must be asked
                // before the member is read.
                const int idx = cur.as_block().find_member(steps[i]);
                cur = cur.as_block().has_member(idx) ? cur.as_block().member(idx) : StValue();
            } else {
                // Scalars, texts and arrays have no named members, so a further step into them is
                // absent. Paths cannot index an array either; rows compare its whole text, such as
                // "[0, 5, 0]".
                cur = StValue();
            }
        }
        // Comparing the literal form checks the kind of a value along with its size: 3.0 and 3
        // differ, as do 'x' and x. In the first row b is declared BOOL but expected as 2, because
        // n is 1 by then and a scalar variable keeps the number n + 1 as it is. The path is added
        // to the message since one row may check several variables.
        EXPECT_EQ(cur.is_absent() ? QStringLiteral("<absent>") : literal_text(cur), QString::fromUtf8(literal))
            << path;
    }
}

// ValuesIn copies the rows, and the copies still point to the string literals of the table, which
// live as long as the program does.
INSTANTIATE_TEST_SUITE_P(Table, Statements, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so the sentences of the table cannot serve. The index counts
                             // from 0, and the first row runs as
                             // Table/Statements.RunAsTheirTable/P0.
                             return QStringLiteral("P%1").arg(info.index).toStdString();
                         });

}  // namespace
}  // namespace hmi::logic
