// Routine and function block texts: declarations, call instances,
// undeclared instances, names SCL refuses and the body rewrites in order.
#include "logic/export/tia/scl_blocks.h"

#include "core/json.h"

#include "logic/export/studio5000/text_printers.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic::tia;
using hmi::logic::studio5000::AliasTargetIndex;
using hmi::logic::studio5000::FlatTag;
using hmi::logic::studio5000::UdtGroups;
using hmi::logic::studio5000::UdtMember;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
Value js(const char* s) { return json_parse(QString::fromUtf8(s)); }

const UdtGroups kUdts{{q("Conveyor"), {UdtMember{q("Start"), q("BOOL"), 0, Value()}}}};
const std::vector<FlatTag> kFlat{FlatTag{q("Level"), q("REAL"), 0, QString()}};

SclBlockResult routine(const char* record, const List& fbs = {}, const BlockNames& names = {})
{
    const AliasTargetIndex index(kUdts, kFlat);
    return build_scl_routine(js(record), q("PLC"), index, fbs, names, q("HMI_Tags"), NameRenames{});
}

const char* kPump = R"J({"name":"Pump","source":"FUNCTION_BLOCK Pump\nVAR_INPUT\n  Start : BOOL;\n  Speed : REAL;\nEND_VAR\nVAR\n  Running : BOOL := TRUE;\nEND_VAR\nRunning := Start;\nEND_FUNCTION_BLOCK\n"})J";

}  // namespace

TEST(SclRoutineBlock, AnEmptyInterfaceGetsItsDummyAndCallsBecomeInstances)
{
    const SclBlockResult bare = routine(R"J({"name":"Main","source":"x := 1;\n"})J");
    EXPECT_EQ(bare.text, q("FUNCTION_BLOCK \"FB_Main\"\nVERSION : 0.1\n\nVAR\n   _Unused : Bool;\nEND_VAR\n\nBEGIN\n"
                           "x := 1;\nEND_FUNCTION_BLOCK"));
    EXPECT_TRUE(bare.warnings.isEmpty());

    BlockNames names;
    names.routines = {{q("Fill"), q("FB_Fill")}, {q("Fill_"), q("FB_Fill")}};
    const SclBlockResult r = routine(
        R"J({"name":"Main","source":"VAR\n  Count : DINT := 5;\n  Date : INT;\nEND_VAR\ncall Fill;\nCALL Fill ;\ncall Old;\ncall Old;\nDate := Count; Stamp.Date := 1;\ncall Fill_;\n"})J",
        {}, names);
    EXPECT_EQ(r.text, q("FUNCTION_BLOCK \"FB_Main\"\nVERSION : 0.1\n\nVAR\n   Count : DInt := 5;\n   Date_1 : Int;\n"
                        "   Fill_Inst : \"FB_Fill\";\n   Fill_Inst_1 : \"FB_Fill\";\nEND_VAR\n\nBEGIN\n#Fill_Inst();\n"
                        "#Fill_Inst();\n// call Old; -- NOT exported, see Tornelo export warnings\n"
                        "// call Old; -- NOT exported, see Tornelo export warnings\n#Date_1 := #Count; Stamp.Date := 1;\n"
                        "#Fill_Inst_1();\nEND_FUNCTION_BLOCK"));
    EXPECT_EQ(r.called_routines, (QStringList{q("Fill"), q("Fill"), q("Old"), q("Old"), q("Fill_")}));
    EXPECT_EQ(r.depends_on, QStringList{q("FB_Fill")});
    EXPECT_EQ(r.warnings,
              (QStringList{q("Routine 'Main': 'call Old;' targets a routine that is not among the exported blocks -- "
                             "check whether it's disabled or was renamed in Tornelo. Left as a comment in the exported "
                             "source; nothing calls it."),
                           q("Routine 'Main': local name 'Date' isn't a legal/available SCL identifier (reserved word "
                             "or invalid character) -- renamed to 'Date_1' throughout this routine."),
                           q("Routine 'Main': local name 'Fill__Inst' isn't a legal/available SCL identifier (reserved "
                             "word or invalid character) -- renamed to 'Fill_Inst_1' throughout this routine.")}));
}

TEST(SclRoutineBlock, BindingsDeclarationsAndUndeclaredInstances)
{
    const List one_fb{js(kPump)};
    BlockNames names;
    names.function_blocks = {{q("Pump"), q("FB_Pump")}};
    const SclBlockResult r = routine(
        R"J({"name":"Fill Tank","source":"VAR\n  Go : BOOL;\n  Level_L : REAL := 1.5;\n  T1 : TON;\n  Stamp : DT := DT#2024-01-01-00:00:00;\n  P0 : Pump;\nEND_VAR\nGo := Go;\nP1(Start := Go);\nT9(IN := Go, PT := T#5S);\nT1(IN := Go, PT := T#500MS);\nLevel_L := T1.ET + Gone;\nDly := T#250MS;\n",
            "var_bindings":{"Go":"PLC:Conveyor.Start","Gone":"PLC:Old","Level_L":"PLC:Nope"}})J",
        one_fb, names);
    EXPECT_EQ(r.name, q("FB_Fill_Tank"));
    EXPECT_EQ(r.text,
              q("FUNCTION_BLOCK \"FB_Fill_Tank\"\nVERSION : 0.1\n\nVAR\n   Level_L : Real := 1.5;\n   T1 : TON;\n"
                "   Stamp : DT;\n   P0 : \"FB_Pump\";\n   P1 : \"FB_Pump\";\n   Gone : DInt;\nEND_VAR\n\nBEGIN\n"
                "\"HMI_Tags\".Conveyor.Start := \"HMI_Tags\".Conveyor.Start;\n#P1(Start := \"HMI_Tags\".Conveyor.Start);\n"
                "T9(IN := \"HMI_Tags\".Conveyor.Start, PT := T#5S);\n#T1(IN := \"HMI_Tags\".Conveyor.Start, PT := T#500MS);\n"
                "#Level_L := TIME_TO_DINT(#T1.ET) + #Gone;\nDly := 250;\nEND_FUNCTION_BLOCK"));
    EXPECT_EQ(r.depends_on, QStringList{q("FB_Pump")});
    const QString lead = q("Routine 'Fill Tank': ");
    EXPECT_EQ(r.warnings,
              (QStringList{
                  lead + q("instance 'P1' is called but never declared in the source -- auto-declared as a 'FB_Pump' "
                           "instance for export. Verify in Tornelo."),
                  lead + q("instance 'T9' is called but never declared, and its call arguments don't match 'Pump' (the "
                           "project's only function block) at all -- almost certainly a different, undeclared type (a "
                           "built-in TIMER/COUNTER the original author forgot to declare?), not that one. NOT "
                           "auto-declared -- declare 'T9' explicitly in Tornelo with its real type and re-export."),
                  lead + q("tag binding 'Gone' -> 'PLC:Old' doesn't resolve against the exported tag list (likely a "
                           "stale binding after a tag rename/delete in Tornelo) -- declared as a standalone internal "
                           "variable instead; it will never sync with a real project tag until the binding is fixed "
                           "there."),
                  lead + q("tag binding 'Level_L' -> 'PLC:Nope' doesn't resolve against the exported tag list (likely a "
                           "stale binding after a tag rename/delete in Tornelo) -- declared as a standalone internal "
                           "variable instead; it will never sync with a real project tag until the binding is fixed "
                           "there."),
                  lead + q("type 'DT' has no known TIA Portal SCL equivalent -- passed through as-is. TIA Portal will "
                           "report the exact rejecting line if this guess is wrong."),
                  lead + q("initial value of 'Stamp' isn't exported -- set it in TIA Portal by hand."),
                  lead + q("1 timer '.ET' read(s) wrapped in TIME_TO_DINT(...) -- Siemens' native TON/TOF/TP .ET member "
                           "is TIME-typed and TIA rejects comparing/using it against a plain DInt/Real value directly."),
                  lead + q("1 'T#<n>MS' TIME literal(s) (not a real TON PT:= argument) were assigned to or compared "
                           "against a plain DInt/Real variable -- stripped to bare millisecond integers (TIA rejects "
                           "comparing/assigning TIME against a non-TIME type directly)."),
                  q("Routine name 'Fill Tank' isn't a legal SCL identifier -- exported as block 'FB_Fill_Tank' "
                    "instead."),
              }));

    // With two function blocks nothing is guessed.
    const SclBlockResult two = routine(R"J({"name":"R","source":"P1(Start := Go);\n"})J", List{js(kPump), js(kPump)});
    EXPECT_EQ(two.warnings, QStringList{q("Routine 'R': instance 'P1' is called but never declared, and the project has 2 "
                                          "function block definitions -- cannot infer its type. Declare it explicitly "
                                          "in Tornelo and re-export.")});
    EXPECT_TRUE(routine(R"J({"name":"R","source":"P1(Start := Go);\n"})J").warnings.isEmpty());
}

TEST(SclRoutineBlock, ParsedStartingValuesAndCarriageReturns)
{
    const SclBlockResult r = routine(
        R"J({"name":"FB_Main","source":"VAR\r\n  N : INT := 2;\r\n  S : STRING := 'Tank A';\r\n  T : TIME := T#2S;\r\n  R : REAL := 0.00001;\r\nEND_VAR\r\nN := N + 1;\r\nN := N * 2;\r\n"})J");
    EXPECT_EQ(r.name, q("FB_Main"));
    EXPECT_EQ(r.warnings, QStringList{q("Routine 'FB_Main': local name 'R' isn't a legal/available SCL identifier "
                                        "(reserved word or invalid character) -- renamed to 'R_1' throughout this "
                                        "routine.")});
    EXPECT_FALSE(r.text.contains(u'\r'));
    EXPECT_EQ(r.text, q("FUNCTION_BLOCK \"FB_Main\"\nVERSION : 0.1\n\nVAR\n   N : Int := 2;\n   S : String := 'Tank A';\n"
                        "   T : Time := T#2000MS;\n   R_1 : Real := 1.0E-05;\nEND_VAR\n\nBEGIN\n#N := #N + 1;\n#N := #N * 2;\nEND_FUNCTION_BLOCK"));
    // An initialiser the parser refuses drops every starting value.
    const SclBlockResult bad = routine(R"J({"name":"M","source":"VAR\n  Mode : SINT := 2;\n  K : INT := 3;\nEND_VAR\nK := Mode;\n"})J");
    EXPECT_TRUE(bad.text.contains(q("   Mode : SInt;\n   K : Int;\n")));
    EXPECT_TRUE(bad.warnings[0].contains(q("Tornelo's own ST parser rejects this source")));
}

TEST(SclFunctionBlock, InterfaceBodyAndNestedBlocks)
{
    const SclBlockResult pump = build_scl_function_block(js(kPump));
    EXPECT_EQ(pump.text, q("FUNCTION_BLOCK \"FB_Pump\"\nVERSION : 0.1\n\nVAR_INPUT\n   Start : Bool;\n   Speed : Real;\n"
                           "END_VAR\n\nVAR\n   Running : Bool := TRUE;\nEND_VAR\n\nBEGIN\n#Running := #Start;\n"
                           "END_FUNCTION_BLOCK"));
    EXPECT_TRUE(pump.warnings.isEmpty() && pump.depends_on.isEmpty());

    BlockNames names;
    names.function_blocks = {{q("Valve"), q("FB_Valve")}, {q("Dose Pump"), q("FB_Dose_Pump")}};
    const SclBlockResult dose = build_scl_function_block(
        js(R"J({"name":"Dose Pump","source":"FUNCTION_BLOCK Dose\r\nVAR_INPUT\r\n  Run : BOOL;\r\nEND_VAR\r\nVAR\r\n  V : Valve;\r\n  T1 : TON;\r\n  Stamp : DT := DT#2024-01-01-00:00:00;\r\nEND_VAR\r\nT1(IN := Run, PT := T#5S);\r\nV(Open := T1.Q);\r\nEND_FUNCTION_BLOCK\r\n"})J"),
        names);
    EXPECT_EQ(dose.text, q("FUNCTION_BLOCK \"FB_Dose_Pump\"\nVERSION : 0.1\n\nVAR_INPUT\n   Run : Bool;\nEND_VAR\n\nVAR\n"
                           "   V : \"FB_Valve\";\n   T1 : TON;\n   Stamp : DT;\nEND_VAR\n\nBEGIN\n"
                           "#T1(IN := #Run, PT := T#5S);\n#V(Open := #T1.Q);\nEND_FUNCTION_BLOCK"));
    EXPECT_EQ(dose.depends_on, QStringList{q("FB_Valve")});
    EXPECT_EQ(dose.warnings,
              (QStringList{q("Function block name 'Dose Pump' isn't a legal SCL identifier -- exported as block "
                             "'FB_Dose_Pump' instead."),
                           q("Function block 'Dose Pump': type 'DT' has no known TIA Portal SCL equivalent -- passed "
                             "through as-is. TIA Portal will report the exact rejecting line if this guess is wrong.")}));

    const SclBlockResult shell = build_scl_function_block(js(R"J({"name":"Bad","source":"FUNCTION_BLOCK Bad\nVAR\n  M : SINT := 1;\nEND_VAR\nM := 2;\nEND_FUNCTION_BLOCK"})J"));
    EXPECT_EQ(shell.text, q("FUNCTION_BLOCK \"FB_Bad\"\nVERSION : 0.1\n\nBEGIN\nM := 2;\nEND_FUNCTION_BLOCK"));
    ASSERT_EQ(shell.warnings.size(), 1);
    EXPECT_TRUE(shell.warnings[0].startsWith(q("Function block 'Bad': failed to parse (line ")));
    EXPECT_TRUE(shell.warnings[0].endsWith(q(") -- exported as an empty shell; fix the source in Tornelo and re-export.")));
}
