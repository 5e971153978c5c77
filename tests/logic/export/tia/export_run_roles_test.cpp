// What the soft PLC runs by itself beside what both exports' files run:
// the STARTUP and SHUTDOWN routines, the routine scanned as Main, and the
// copies of a tag that two bound variables are.
#include "core/json.h"
#include "logic/export/tia/both_exports.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace hmi;
using namespace hmi::logic;
using namespace hmi::logic::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

QStringList matching(const QStringList& warnings, const QString& pattern)
{
    const QRegularExpression re(pattern);
    return warnings.filter(re);
}

}  // namespace

TEST(ExportRunRoles, StartupAndShutdownAreWarnedWithHowToRunThem)
{
    const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
        {"name":"STARTUP","system_role":"startup","source":"VAR\n  Count : DINT;\nEND_VAR\nCount := 100;\n"},
        {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  O1 : DINT;\nEND_VAR\nCount := Count + 1;\nO1 := Count;\n",
         "var_bindings":{"O1":"PLC:Out1"}},
        {"name":"SHUTDOWN","system_role":"shutdown","source":"VAR_IN_OUT\n  O1 : DINT;\nEND_VAR\nO1 := 0;\n"}]})"_s);
    // The soft PLC counts on from STARTUP's 100; neither file runs STARTUP
    // by itself, so each counts from 0 unless the user wires it.
    EXPECT_EQ(soft_plc_scans(project, u"PLC:Out1"_s, 3), (QStringList{u"101"_s, u"102"_s, u"103"_s}));
    const Files f = export_both(project);
    EXPECT_FALSE(f.l5x.text.contains(u"JSR(STARTUP"_s));
    const QStringList l5x_startup = matching(f.l5x.warnings, u"^Routine 'STARTUP' .*once, before the first scan.*"
                                                             u"'IF S:FS THEN JSR\\(STARTUP,0\\); END_IF;'.*'Main'"_s);
    EXPECT_EQ(l5x_startup.size(), 1) << f.l5x.warnings.join(u'\n').toStdString();
    EXPECT_EQ(matching(f.l5x.warnings, u"^Routine 'SHUTDOWN' .*no counterpart"_s).size(), 1)
        << f.l5x.warnings.join(u'\n').toStdString();
    EXPECT_EQ(matching(f.scl.warnings, u"^Routine 'STARTUP' \\(block 'FB_STARTUP'\\).*once, before the first scan.*OB100"_s).size(), 1)
        << f.scl.warnings.join(u'\n').toStdString();
    EXPECT_EQ(matching(f.scl.warnings, u"^Routine 'SHUTDOWN' \\(block 'FB_SHUTDOWN'\\).*no counterpart"_s).size(), 1)
        << f.scl.warnings.join(u'\n').toStdString();

    // System routines that hold no statement run nothing: no warning.
    const Value empty = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
        {"name":"STARTUP","system_role":"startup","source":"// Runs ONCE.\nVAR\n\nEND_VAR\n"},
        {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  O1 : DINT;\nEND_VAR\nO1 := O1 + 1;\n","var_bindings":{"O1":"PLC:Out1"}},
        {"name":"SHUTDOWN","system_role":"shutdown","source":"(* nothing *)\n"}]})"_s);
    const Files e = export_both(empty);
    for (const QStringList* w : {&e.l5x.warnings, &e.scl.warnings}) {
        EXPECT_TRUE(matching(*w, u"STARTUP|SHUTDOWN"_s).isEmpty()) << w->join(u'\n').toStdString();
    }
}

TEST(ExportRunRoles, MainIsTheRoutineTheSoftPlcScans)
{
    // Init is marked main as well, after Main, but is the STARTUP routine:
    // the soft PLC scans Main.
    const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
        {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  O1 : DINT;\nEND_VAR\nO1 := O1 + 1;\n","var_bindings":{"O1":"PLC:Out1"}},
        {"name":"Init","is_main":true,"system_role":"startup","source":"VAR_IN_OUT\n  O1 : DINT;\nEND_VAR\nO1 := 50;\n",
         "var_bindings":{"O1":"PLC:Out1"}}]})"_s);
    EXPECT_EQ(soft_plc_scans(project, u"PLC:Out1"_s, 2), (QStringList{u"51"_s, u"52"_s}));
    const Files f = export_both(project);
    EXPECT_TRUE(f.l5x.text.contains(u"MainRoutineName=\"Main\""_s)) << f.l5x.text.toStdString();
    EXPECT_EQ(matching(f.scl.warnings, u"^'FB_Main' was Tornelo's is_main routine"_s).size(), 1)
        << f.scl.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(matching(f.scl.warnings, u"^'FB_Init' was Tornelo's is_main"_s).isEmpty());
    EXPECT_EQ(matching(f.l5x.warnings, u"^Routine 'Init' is the STARTUP routine"_s).size(), 1);
    EXPECT_EQ(matching(f.scl.warnings, u"^Routine 'Init' \\(block 'FB_Init'\\) is the STARTUP routine"_s).size(), 1);
}

TEST(ExportRunRoles, TwoVariablesBoundToOneTagAreWarnedWhereTheCodeTellsThemApart)
{
    // A and B are two copies of PLC:Out1: B reads the tag as the scan began,
    // before A's new value is written back. Both files make them the one
    // tag, where B reads A's new value at once.
    const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"}],
        "logic_routines":[{"name":"Main","is_main":true,
        "source":"VAR_IN_OUT\n  A : DINT;\n  B : DINT;\n  O2 : DINT;\nEND_VAR\nA := A + 1;\nO2 := B;\n",
        "var_bindings":{"A":"PLC:Out1","B":"PLC:Out1","O2":"PLC:Out2"}}]})"_s);
    EXPECT_EQ(soft_plc_scans(project, u"PLC:Out2"_s, 3), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    const Files f = export_both(project);
    for (const QStringList* w : {&f.l5x.warnings, &f.scl.warnings}) {
        EXPECT_EQ(matching(*w, u"^Variables 'A' and 'B' are bound to one tag, 'PLC:Out1': .*copy"_s).size(), 1)
            << w->join(u'\n').toStdString();
    }

    // Read only, the copies never differ: nothing to warn of.
    const Value read_only = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"}],
        "logic_routines":[{"name":"Main","is_main":true,
        "source":"VAR_IN_OUT\n  A : DINT;\n  B : DINT;\n  O2 : DINT;\nEND_VAR\nO2 := A + B;\n",
        "var_bindings":{"A":"PLC:Out1","B":"PLC:Out1","O2":"PLC:Out2"}}]})"_s);
    const Files r = export_both(read_only);
    for (const QStringList* w : {&r.l5x.warnings, &r.scl.warnings})
        EXPECT_TRUE(matching(*w, u"bound to one tag"_s).isEmpty()) << w->join(u'\n').toStdString();
}

TEST(ExportRunRoles, OfTwoStartupRoutinesOnlyTheOneTheSoftPlcRunsIsReminded)
{
    // The later STARTUP routine takes the earlier one's place: the soft PLC
    // runs First never, and neither file asks the user to run it.
    const Value project = json_parse(uR"({"tags":[{"name":"PLC:A","data_type":"DINT"},{"name":"PLC:B","data_type":"DINT"}],
        "logic_routines":[
        {"name":"Main","is_main":true,"source":"VAR\n  N : DINT;\nEND_VAR\nN := N + 1;\n"},
        {"name":"First","system_role":"startup","source":"VAR_IN_OUT\n  A : DINT;\nEND_VAR\nA := 1;\n","var_bindings":{"A":"PLC:A"}},
        {"name":"Second","system_role":"startup","source":"VAR_IN_OUT\n  B : DINT;\nEND_VAR\nB := 2;\n","var_bindings":{"B":"PLC:B"}}]})"_s);
    EXPECT_EQ(soft_plc_scans(project, u"PLC:A"_s, 1), QStringList{u"None"_s});
    EXPECT_EQ(soft_plc_scans(project, u"PLC:B"_s, 1), QStringList{u"2"_s});
    const Files f = export_both(project);
    for (const QStringList* w : {&f.l5x.warnings, &f.scl.warnings}) {
        EXPECT_EQ(matching(*w, u"^Routine 'Second'.* is the STARTUP routine"_s).size(), 1) << w->join(u'\n').toStdString();
        EXPECT_TRUE(matching(*w, u"^Routine 'First'.* is the STARTUP routine"_s).isEmpty()) << w->join(u'\n').toStdString();
    }
}

TEST(ExportRunRoles, AnElementBindingNeitherFileCarriesIsWarned)
{
    // The soft PLC writes Arr[1] through to its tag every scan; both files
    // make Arr a variable of the routine's own, so each says so, naming the
    // routine, the variable and the tag.
    for (const QString& tag : {u"PLC:Out1"_s, u"PLC:Hist[1]"_s}) {
        SCOPED_TRACE(tag.toStdString());
        const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"},
            {"name":"PLC:Hist[0]","data_type":"DINT","array_dim":2},{"name":"PLC:Hist[1]","data_type":"DINT","array_dim":2}],
            "logic_routines":[{"name":"Main","is_main":true,
            "source":"VAR_IN_OUT\n  Arr : ARRAY[1..2] OF DINT;\nEND_VAR\nArr[1] := Arr[1] + 1;\n",
            "var_bindings":{"Arr[1]":")"_s + tag + uR"("}}]})"_s);
        EXPECT_EQ(soft_plc_scans(project, tag, 3), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        const Files f = export_both(project);
        for (const QStringList* w : {&f.l5x.warnings, &f.scl.warnings}) {
            EXPECT_EQ(matching(*w, u"^Routine 'Main': variable 'Arr' has its part 'Arr\\[1\\]' bound to tag '"_s
                                   + QRegularExpression::escape(tag) + u"'"_s)
                          .size(),
                      1)
                << w->join(u'\n').toStdString();
        }
    }
}
