// Whole sources: the Studio 5000 export's fixture against its golden, a
// project of hostile names, both judged by a checker of what TIA Portal's
// one-pass "Generate blocks from source" needs; the file layout, block
// order and the write aside.
#include "logic/export/tia/scl_export.h"

#include "core/json.h"
#include "logic/export/tia/scl_names.h"
#include "scl_checker.h"

#include "logic/export/studio5000/text_printers.h"

#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>


using namespace hmi;
using namespace hmi::logic::tia;
using hmi::logic::tia::testing::check_source;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
Value js(const char* s) { return json_parse(QString::fromUtf8(s)); }

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Value project_fixture() { return json_parse(read_all(q(TORNELO_TEST_DATA_DIR "/l5x_export/project_fixture.json"))); }

// The bytes as written: BOM, CR LF only, one empty line between blocks,
// one final break.
QString checked_text(const QByteArray& bytes)
{
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\r\n") && !bytes.endsWith("\r\n\r\n"));
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
    EXPECT_EQ(bytes.count("\r"), bytes.count("\r\n"));
    QString text = QString::fromUtf8(bytes.mid(3));
    text.replace(u"\r\n"_qs, u"\n"_qs);
    return text;
}

void expect_golden(const QByteArray& bytes, const char* golden)
{
    const QString path = q(TORNELO_TEST_DATA_DIR "/scl_export/") + q(golden);
    if (bytes == read_all(path))
        return;
    const QString seen = QDir::temp().filePath(q(golden));
    QFile out(seen);
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
    ADD_FAILURE() << golden << " differs; the source written is in " << seen.toStdString();
}

// Reserved and colliding names everywhere a name is declared: groups, tags
// in two cases, a routine and a function block of one name, two routine
// names that clean alike, a routine name ending in "_", a nested project
// block and a routine written with CR LF.
const char* kHostile = R"J({
 "tags": [
  {"name":"PLC:Date.Speed","data_type":"REAL","initial_value":"1e-05"},
  {"name":"PLC:Date_1.Level","data_type":"INT","initial_value":"inf"},
  {"name":"PLC:Date.Run","data_type":"BOOL","initial_value":"on"},
  {"name":"PLC:Date.Note","data_type":"STRING","initial_value":"it's $5"},
  {"name":"PLC:Motor","data_type":"BOOL"},
  {"name":"PLC:MOTOR","data_type":"INT"}
 ],
 "logic_function_blocks": [
  {"name":"Valve","source":"FUNCTION_BLOCK Valve\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\nEND_VAR\nQ := Open;\nEND_FUNCTION_BLOCK\n"},
  {"name":"Station","source":"FUNCTION_BLOCK Station\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR\n  V : Valve;\nEND_VAR\nV(Open := Go);\nEND_FUNCTION_BLOCK\n"},
  {"name":"Pump","source":"FUNCTION_BLOCK Pump\nVAR_INPUT\n  Run : BOOL;\nEND_VAR\nEND_FUNCTION_BLOCK\n"}
 ],
 "logic_routines": [
  {"routine_id":1,"name":"Main","is_main":true,
   "source":"VAR\n  St : Station;\n  Hot : BOOL;\n  Io : BOOL;\nEND_VAR\nSt(Go := Hot);\nHot := MOTOR_Cmd AND Io;\ncall Fill_;\ncall Pump;\ncall Fill_Tank;\n",
   "var_bindings":{"MOTOR_Cmd":"PLC:MOTOR","Io":"Local:1:I.Data.0"}},
  {"routine_id":2,"name":"Fill_","source":"Date := 1;\n","var_bindings":{"Date":"PLC:Date_1.Level"}},
  {"routine_id":3,"name":"Pump","source":"VAR\r\n  N : INT := 2;\r\nEND_VAR\r\nN := N + 1;\r\n// done\r\n"},
  {"routine_id":4,"name":"Fill Tank","source":"x := 1;\n"},
  {"routine_id":5,"name":"Fill_Tank","source":"y := 2;\n"}
 ]
})J";

}  // namespace

TEST(SclExport, TheStudio5000FixtureMatchesItsGolden)
{
    QTemporaryDir dir;
    SclExportOptions o;
    o.project_name = q("Line1");
    const SclExportResult r = export_project(project_fixture(), dir.filePath(q("out/deeper")), o);
    EXPECT_EQ(r.path, dir.filePath(q("out/deeper/Line1.scl")));
    const QByteArray bytes = read_all(r.path);
    expect_golden(bytes, "project.scl");
    EXPECT_EQ(check_source(checked_text(bytes)), QStringList());
    const QString main = q("Routine 'Main': ");
    const QString not_exported = q(";' targets a routine that is not among the exported blocks -- check whether it's "
                                   "disabled or was renamed in Tornelo. Left as a comment in the exported source; "
                                   "nothing calls it.");
    const QString stale = q("' doesn't resolve against the exported tag list (likely a stale binding after a tag "
                            "rename/delete in Tornelo) -- 'Gone' is one variable of routines 'Main', 'Aux' and is "
                            "exported as a member of \"HMI_Shared\" instead; it will never sync with a real project "
                            "tag until that is fixed.");
    EXPECT_EQ(r.warnings,
              (QStringList{
                  q("1 tag(s) outside the 'PLC:' namespace were excluded from the export."),
                  q("Tag 'Report_Values': inconsistent array size (0 vs 3) across tag entries -- kept 3 (the larger; a "
                    "smaller/scalar duplicate is almost always the stale one)."),
                  q("Tag 'Valve' collides with inferred UDT 'Valve' (a scalar tag with the same name as a UDT group) -- "
                    "the scalar tag was dropped from the export."),
                  q("Ladder Designer routine(s) ('Filling') were NOT exported -- TIA Portal has no plain-text/XML import "
                    "path for LAD networks (unlike Studio 5000's L5X RLL schema). Convert the logic to an ST routine in "
                    "Tornelo if it needs to be included, or hand-build it directly in TIA."),
                  // Main and Aux share Gone, Count and Msg.
                  q("Variable 'Gone' is bound to 'PLC:Old_Tag' by routine 'Main' and to 'PLC:Older_Tag' by routine "
                    "'Aux' -- the soft PLC keeps one variable bound to the last binding ('PLC:Older_Tag'); every "
                    "block reaches that tag."),
                  q("Routine 'Aux': tag binding 'Gone' -> 'PLC:Older_Tag") + stale,
                  q("Variable 'Count' is declared DINT by routine 'Main' and INT by routine 'Aux' -- the soft PLC "
                    "holds one variable of the first declaration's type for every routine (and reports the "
                    "redeclaration when it loads), and every exported block reaches that one variable; a statement "
                    "written for another type may need a conversion in TIA Portal. Give it one type in Tornelo."),
                  main + q("'call Filling") + not_exported,
                  main + q("'call Missing") + not_exported,
                  main + q("instance 'Pulser' is called but never declared in the source -- auto-declared as a "
                           "'FB_Blink' instance for export. Verify in Tornelo."),
                  q("Routine 'Aux': 'call Missing") + not_exported,
                  q("'FB_Main' was Tornelo's is_main routine -- after importing, give it a static instance that "
                    "actually runs every scan (drag the block into OB1 \"Main\"/Program cycle execution, which creates "
                    "its own instance DB, or declare 'MainInst : \"FB_Main\";' in another block's VAR section and call "
                    "'#MainInst();'). This export has no way to wire that step itself."),
              }));
}

TEST(SclExport, HostileNamesStillGiveAnImportableSource)
{
    QTemporaryDir dir;
    const SclExportResult r = export_project(js(kHostile), dir.path());
    EXPECT_EQ(r.path, dir.filePath(q("HMI_Export.scl")));
    const QString text = checked_text(read_all(r.path));
    EXPECT_EQ(check_source(text), QStringList()) << text.toStdString();
    expect_golden(read_all(r.path), "hostile.scl");
    // One name per block everywhere it is used.
    EXPECT_TRUE(text.contains(q("   Fill_Inst : \"FB_Fill\";\n   Pump_Inst : \"FB_Pump_1\";\n"
                                "   Fill_Tank_Inst : \"FB_Fill_Tank_1\";\n")));
    EXPECT_TRUE(text.contains(q("FUNCTION_BLOCK \"FB_Station\"")) && text.contains(q("   V : \"FB_Valve\";\n")));
    EXPECT_TRUE(text.contains(q("#Hot := \"HMI_Tags\".MOTOR_1 AND #Io;")));
    EXPECT_TRUE(text.contains(q("\"HMI_Tags\".Date_1_1.Level := 1;")));
    EXPECT_TRUE(text.contains(q("      Run : Bool := TRUE;\n")));
    EXPECT_EQ(r.warnings,
              (QStringList{
                  q("UDT group 'Date' isn't a legal/available SCL identifier (reserved word or invalid character) -- "
                    "renamed to 'Date_1' throughout the export."),
                  q("UDT group 'Date_1' isn't a legal/available SCL identifier (reserved word or invalid character) -- "
                    "renamed to 'Date_1_1' throughout the export."),
                  q("Tag 'MOTOR' isn't a legal/available SCL identifier -- renamed to 'MOTOR_1' throughout the export."),
                  q("Routine 'Pump': block name 'FB_Pump' is already taken in this export (TIA Portal compares names "
                    "without case) -- exported as block 'FB_Pump_1' instead; its instances and calls use that name."),
                  q("Routine 'Fill_Tank': block name 'FB_Fill_Tank' is already taken in this export (TIA Portal "
                    "compares names without case) -- exported as block 'FB_Fill_Tank_1' instead; its instances and "
                    "calls use that name."),
                  q("Routine 'Main': tag binding 'Io' -> 'Local:1:I.Data.0' is a Rockwell-native physical I/O address "
                    "(Studio 5000's own 'Local:<slot>:I/O' convention) -- TIA Portal has no equivalent tag. Declared as "
                    "a standalone internal variable instead; map it to the real TIA I/O tag/address by hand after "
                    "import."),
                  q("Routine 'Main': local name 'Fill__Inst' isn't a legal/available SCL identifier (reserved word or "
                    "invalid character) -- renamed to 'Fill_Inst' throughout this routine."),
                  q("Routine name 'Fill_' isn't a legal SCL identifier -- exported as block 'FB_Fill' instead."),
                  q("Routine name 'Fill Tank' isn't a legal SCL identifier -- exported as block 'FB_Fill_Tank' "
                    "instead."),
                  q("UDT 'Date_1.Note': a STRING initial value ('it's $5') was NOT carried over -- TIA Portal's SCL "
                    "string-literal escaping hasn't been verified against a real import yet. Set it by hand in TIA "
                    "after import."),
                  q("UDT 'Date_1_1.Level': initial value 'inf' is infinite and has no INT form -- exported as 0."),
                  q("'FB_Main' was Tornelo's is_main routine -- after importing, give it a static instance that "
                    "actually runs every scan (drag the block into OB1 \"Main\"/Program cycle execution, which creates "
                    "its own instance DB, or declare 'MainInst : \"FB_Main\";' in another block's VAR section and call "
                    "'#MainInst();'). This export has no way to wire that step itself."),
              }));
}

TEST(SclExport, TheDemoProjectGivesAnImportableSource)
{
    const SclSource s =
        build_scl_source(json_parse(read_all(q(TORNELO_SOURCE_DIR "/docs/Tornelo_Demo/Tornelo_Demo.hmi"))));
    ASSERT_TRUE(s.text.contains(u"FUNCTION_BLOCK \"FB_Main\"\n"_qs));
    EXPECT_EQ(check_source(s.text), QStringList()) << s.text.toStdString();
    // Every binding resolves: only the reminders to run the STARTUP block
    // and to call the main block.
    ASSERT_EQ(s.warnings.size(), 2) << s.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(s.warnings[0].startsWith(u"Routine 'STARTUP' (block 'FB_STARTUP') is the STARTUP routine"_qs));
    EXPECT_TRUE(s.warnings[1].startsWith(u"'FB_Main' was Tornelo's is_main routine"_qs));
}

namespace {

// The text of the block that opens with `header`, through its end line.
QString block_of(const QString& text, const QString& header)
{
    const qsizetype from = text.indexOf(header + u'\n');
    if (from < 0)
        return QString();
    const QString end = header.startsWith(u"DATA_BLOCK") ? u"END_DATA_BLOCK"_qs : u"END_FUNCTION_BLOCK"_qs;
    const qsizetype to = text.indexOf(end, from);
    return to < 0 ? text.mid(from) : text.mid(from, to + end.size() - from);
}

// Main and Second share Count (each declares it, the first start counts),
// O1 (Main binds it, Second declares it unbound), N (Main declares it,
// Second only uses it) and Arr; Second's own count (other letter case) and
// Own are nobody else's.
const char* kSharedScope = R"J({
 "tags": [{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"}],
 "logic_routines": [
  {"routine_id":1,"name":"Main","is_main":true,
   "source":"VAR\n  Count : DINT := 1;\n  N : DINT;\n  Arr : ARRAY[1..3] OF INT;\nEND_VAR\nVAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nCount := Count + 1;\nO1 := 1;\nArr[1] := 5;\ncall Second;\n",
   "var_bindings":{"O1":"PLC:Out1"}},
  {"routine_id":2,"name":"Second",
   "source":"VAR\n  Count : DINT := 7;\n  O1 : DINT;\n  Arr : ARRAY[1..3] OF INT;\n  count : DINT;\n  Own : DINT;\nEND_VAR\nCount := Count + 1;\nO1 := O1 + 98;\nN := Arr[1];\ncount := 2;\nOwn := Own + 1;\n"}
 ]
})J";

}  // namespace

TEST(SclExport, AVariableTheSoftPlcSharesIsOneVariableInEveryBlock)
{
    const SclSource s = build_scl_source(js(kSharedScope));
    EXPECT_EQ(check_source(s.text), QStringList()) << s.text.toStdString();
    // One member each, with the start its first declaration gives; the
    // bound one stays the tag's.
    EXPECT_EQ(block_of(s.text, q("DATA_BLOCK \"HMI_Shared\"")),
              q("DATA_BLOCK \"HMI_Shared\"\nVERSION : 0.1\nNON_RETAIN\nSTRUCT\n   Count : DInt := 1;\n   N : DInt;\n"
                "   Arr : Array[1..3] of Int;\nEND_STRUCT;\n\nBEGIN\n\nEND_DATA_BLOCK"));
    EXPECT_EQ(block_of(s.text, q("FUNCTION_BLOCK \"FB_Main\"")),
              q("FUNCTION_BLOCK \"FB_Main\"\nVERSION : 0.1\n\nVAR\n   Second_Inst : \"FB_Second\";\nEND_VAR\n\nBEGIN\n"
                "\"HMI_Shared\".Count := \"HMI_Shared\".Count + 1;\n\"HMI_Tags\".Out1 := 1;\n\"HMI_Shared\".Arr[1] := 5;\n"
                "#Second_Inst();\nEND_FUNCTION_BLOCK"));
    EXPECT_EQ(block_of(s.text, q("FUNCTION_BLOCK \"FB_Second\"")),
              q("FUNCTION_BLOCK \"FB_Second\"\nVERSION : 0.1\n\nVAR\n   count : DInt;\n   Own : DInt;\nEND_VAR\n\nBEGIN\n"
                "\"HMI_Shared\".Count := \"HMI_Shared\".Count + 1;\n\"HMI_Tags\".Out1 := \"HMI_Tags\".Out1 + 98;\n"
                "\"HMI_Shared\".N := \"HMI_Shared\".Arr[1];\n#count := 2;\n#Own := #Own + 1;\nEND_FUNCTION_BLOCK"));
    // The shared block stands before the blocks that use it.
    EXPECT_LT(s.text.indexOf(q("DATA_BLOCK \"HMI_Shared\"")), s.text.indexOf(q("FUNCTION_BLOCK \"FB_Second\"")));
    EXPECT_EQ(s.warnings.size(), 1) << s.warnings.join(u'\n').toStdString();

    // With no name in two routines nothing is shared.
    const SclSource alone = build_scl_source(js(R"J({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],
      "logic_routines":[{"name":"Main","is_main":true,"source":"VAR\n  Count : DINT;\nEND_VAR\nCount := 1;\ncall Second;\n"},
                        {"name":"Second","source":"VAR\n  count : DINT;\nEND_VAR\ncount := 2;\n"}]})J"));
    EXPECT_FALSE(alone.text.contains(u"HMI_Shared")) << alone.text.toStdString();
    EXPECT_TRUE(alone.text.contains(q("#Count := 1;")) && alone.text.contains(q("#count := 2;")));
}

// Whether another routine uses a name is read from its code however many
// names the project declares: far more than a pattern of them all could
// hold (the library refuses one that long, and then found no use at all).
TEST(SclExport, ANameSharedAmongThousandsIsStillShared)
{
    QString decls = q("VAR\n  Shared : DINT;\n");
    for (int i = 0; i < 4000; ++i)
        decls += QStringLiteral("  A_long_variable_name_number_%1 : DINT;\n").arg(i, 5, 10, QChar(u'0'));
    List routines;
    routines.append(Dict{{q("name"), q("Main")}, {q("is_main"), true},
                         {q("source"), decls + q("END_VAR\nShared := 1;\ncall Second;\n")}});
    routines.append(Dict{{q("name"), q("Second")}, {q("source"), q("Shared := Shared + 1;\n")}});
    const SclSource s = build_scl_source(Dict{{q("logic_routines"), routines}});
    EXPECT_TRUE(block_of(s.text, q("FUNCTION_BLOCK \"FB_Second\""))
                    .contains(q("\"HMI_Shared\".Shared := \"HMI_Shared\".Shared + 1;")))
        << block_of(s.text, q("FUNCTION_BLOCK \"FB_Second\"")).toStdString();
    EXPECT_TRUE(block_of(s.text, q("FUNCTION_BLOCK \"FB_Main\"")).contains(q("\"HMI_Shared\".Shared := 1;")));
}

namespace {

// Second's statement as each project's blocks write it: the soft PLC holds
// Second's Count once, however many blocks hold an instance of FB_Second.
struct InstanceCase {
    const char* what;
    const char* project;
    const char* second;  // Second's statement in FB_Second
    bool shared;         // whether "HMI_Shared" holds Count
};

const InstanceCase kInstanceCases[] = {
    {"two callers",
     R"J({"logic_routines":[
      {"name":"Main","is_main":true,"source":"call Second;\ncall Third;\n"},
      {"name":"Third","source":"call Second;\n"},
      {"name":"Second","source":"VAR\n  Count : DINT := 3;\nEND_VAR\nCount := Count + 1;\n"}]})J",
     "\"HMI_Shared\".Count := \"HMI_Shared\".Count + 1;", true},
    {"the main routine, called too",
     R"J({"logic_routines":[
      {"name":"Second","is_main":true,"source":"VAR\n  Count : DINT := 3;\nEND_VAR\nCount := Count + 1;\n"},
      {"name":"Other","source":"call Second;\n"}]})J",
     "\"HMI_Shared\".Count := \"HMI_Shared\".Count + 1;", true},
    {"the startup routine, called too",
     R"J({"logic_routines":[
      {"name":"Main","is_main":true,"source":"call Second;\n"},
      {"name":"Second","system_role":"startup","source":"VAR\n  Count : DINT := 3;\nEND_VAR\nCount := Count + 1;\n"}]})J",
     "\"HMI_Shared\".Count := \"HMI_Shared\".Count + 1;", true},
    {"one caller of a routine with two instances",
     R"J({"logic_routines":[
      {"name":"Main","is_main":true,"source":"call Mid;\ncall Third;\n"},
      {"name":"Third","source":"call Mid;\n"},
      {"name":"Mid","source":"call Second;\n"},
      {"name":"Second","source":"VAR\n  Count : DINT := 3;\nEND_VAR\nCount := Count + 1;\n"}]})J",
     "\"HMI_Shared\".Count := \"HMI_Shared\".Count + 1;", true},
    // One instance, called twice: the soft PLC runs the routine twice over
    // its one Count, and so does the instance.
    {"one caller, two calls",
     R"J({"logic_routines":[
      {"name":"Main","is_main":true,"source":"call Second;\ncall Second;\n"},
      {"name":"Second","source":"VAR\n  Count : DINT := 3;\nEND_VAR\nCount := Count + 1;\n"}]})J",
     "#Count := #Count + 1;", false},
    {"a call in a comment",
     R"J({"logic_routines":[
      {"name":"Main","is_main":true,"source":"call Second;\n// call Second;\n"},
      {"name":"Second","source":"VAR\n  Count : DINT := 3;\nEND_VAR\nCount := Count + 1;\n"}]})J",
     "#Count := #Count + 1;", false},
};

}  // namespace

TEST(SclExport, ARoutineWithSeveralInstancesKeepsItsVariablesOnce)
{
    for (const InstanceCase& c : kInstanceCases) {
        SCOPED_TRACE(c.what);
        const SclSource s = build_scl_source(js(c.project));
        EXPECT_EQ(check_source(s.text), QStringList()) << s.text.toStdString();
        const QString second = block_of(s.text, q("FUNCTION_BLOCK \"FB_Second\""));
        EXPECT_TRUE(second.contains(u'\n' + q(c.second) + u'\n')) << second.toStdString();
        EXPECT_EQ(second.contains(q("   Count : DInt")), !c.shared) << second.toStdString();
        EXPECT_EQ(block_of(s.text, q("DATA_BLOCK \"HMI_Shared\"")),
                  c.shared ? q("DATA_BLOCK \"HMI_Shared\"\nVERSION : 0.1\nNON_RETAIN\nSTRUCT\n   Count : DInt := 3;\n"
                               "END_STRUCT;\n\nBEGIN\n\nEND_DATA_BLOCK")
                           : QString())
            << s.text.toStdString();
    }
}

TEST(SclExport, AnInstanceInARoutineWithSeveralInstancesIsWarned)
{
    const SclSource s = build_scl_source(js(R"J({"logic_routines":[
      {"name":"Main","is_main":true,"source":"call Second;\ncall Third;\ncall Alone;\n"},
      {"name":"Third","source":"call Second;\n"},
      {"name":"Second","source":"VAR\n  T1 : TON;\n  Hits : INT;\n  Gone : INT;\nEND_VAR\nT1(IN := TRUE, PT := T#1S);\nHits := Hits + 1;\nGone := Hits;\n",
       "var_bindings":{"Gone":"PLC:Nope"}},
      {"name":"Alone","source":"call Lone;\n"},
      {"name":"Lone","source":"VAR\n  T2 : TON;\nEND_VAR\nT2(IN := TRUE, PT := T#1S);\n"},
      {"name":"Lone2","source":"call Alone;\n"}]})J"));
    EXPECT_EQ(check_source(s.text), QStringList()) << s.text.toStdString();
    // The instance stays the block's own; the plain variable is shared, and
    // so is one bound to a tag the export lacks.
    const QString second = block_of(s.text, q("FUNCTION_BLOCK \"FB_Second\""));
    EXPECT_TRUE(second.contains(q("\nVAR\n   T1 : TON;\nEND_VAR\n"))) << second.toStdString();
    EXPECT_TRUE(second.contains(q("\n\"HMI_Shared\".Hits := \"HMI_Shared\".Hits + 1;\n"
                                  "\"HMI_Shared\".Gone := \"HMI_Shared\".Hits;\n")))
        << second.toStdString();
    const QStringList expected{
        q("Routine 'Second' has more than one instance in TIA Portal (one in 'Main' and one in 'Third'), but its "
          "variable 'T1' (TON) is one variable in the soft PLC however often 'Second' runs, and a TIA Portal global "
          "data block cannot hold a function block instance -- each instance of 'FB_Second' keeps its own 'T1', and "
          "they no longer share its state."),
        q("Routine 'Lone' has more than one instance in TIA Portal (one in each instance of 'Alone'), but its "
          "variable 'T2' (TON) is one variable in the soft PLC however often 'Lone' runs, and a TIA Portal global "
          "data block cannot hold a function block instance -- each instance of 'FB_Lone' keeps its own 'T2', and "
          "they no longer share its state."),
        q("Routine 'Second': tag binding 'Gone' -> 'PLC:Nope' doesn't resolve against the exported tag list (likely "
          "a stale binding after a tag rename/delete in Tornelo) -- 'Gone' is one variable of every instance of "
          "routine 'Second' and is exported as a member of \"HMI_Shared\" instead; it will never sync with a real "
          "project tag until that is fixed."),
    };
    for (const QString& w : expected)
        EXPECT_TRUE(s.warnings.contains(w)) << w.toStdString() << "\nin:\n" << s.warnings.join(u'\n').toStdString();
}

TEST(SclExport, ASharedVariableTheTargetCannotHoldAsOneIsWarned)
{
    const SclSource s = build_scl_source(js(R"J({
 "tags": [{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"}],
 "logic_function_blocks": [
  {"name":"Valve","source":"FUNCTION_BLOCK Valve\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nEND_FUNCTION_BLOCK\n"}],
 "logic_routines": [
  {"name":"Main","is_main":true,
   "source":"VAR\n  Count : DINT;\n  T1 : TON;\n  V : Valve;\n  Lvl : INT;\n  LVL : INT;\nEND_VAR\nVAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nCount := Count + 1;\nT1(IN := TRUE, PT := T#1S);\nV(Open := TRUE);\nLvl := 1;\nLVL := 2;\nO1 := 1;\ncall Second;\n",
   "var_bindings":{"O1":"PLC:Out1"}},
  {"name":"Second",
   "source":"VAR\n  Count : INT;\n  T1 : TON;\n  V : Valve;\n  Lvl : INT;\n  LVL : INT;\nEND_VAR\nVAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nCount := Count + 1;\nT1(IN := FALSE, PT := T#1S);\nV(Open := FALSE);\nLvl := Lvl + LVL;\nO1 := O1 + 1;\n",
   "var_bindings":{"O1":"PLC:Out2"}}]})J"));
    EXPECT_EQ(check_source(s.text), QStringList()) << s.text.toStdString();
    // Two types: one member of the first; two names in other letter case:
    // two members; instances: each block's own.
    EXPECT_EQ(block_of(s.text, q("DATA_BLOCK \"HMI_Shared\"")),
              q("DATA_BLOCK \"HMI_Shared\"\nVERSION : 0.1\nNON_RETAIN\nSTRUCT\n   Count : DInt;\n   Lvl : Int;\n"
                "   LVL_1 : Int;\nEND_STRUCT;\n\nBEGIN\n\nEND_DATA_BLOCK"));
    const QString main = block_of(s.text, q("FUNCTION_BLOCK \"FB_Main\""));
    const QString second = block_of(s.text, q("FUNCTION_BLOCK \"FB_Second\""));
    for (const QString& b : {main, second}) {
        EXPECT_TRUE(b.contains(q("\n   T1 : TON;\n   V : \"FB_Valve\";\n"))) << b.toStdString();
        EXPECT_TRUE(b.contains(q("\n\"HMI_Shared\".Count := \"HMI_Shared\".Count + 1;\n"))) << b.toStdString();
    }
    // The later binding is the one the soft PLC keeps.
    EXPECT_TRUE(main.contains(q("\n\"HMI_Shared\".Lvl := 1;\n\"HMI_Shared\".LVL_1 := 2;\n\"HMI_Tags\".Out2 := 1;\n")))
        << main.toStdString();
    EXPECT_TRUE(second.contains(q("\n\"HMI_Shared\".Lvl := \"HMI_Shared\".Lvl + \"HMI_Shared\".LVL_1;\n"
                                  "\"HMI_Tags\".Out2 := \"HMI_Tags\".Out2 + 1;\n")))
        << second.toStdString();
    const QStringList expected{
        q("Variable 'Count' is declared DINT by routine 'Main' and INT by routine 'Second' -- the soft PLC holds one "
          "variable of the first declaration's type for every routine (and reports the redeclaration when it loads), "
          "and every exported block reaches that one variable; a statement written for another type may need a "
          "conversion in TIA Portal. Give it one type in Tornelo."),
        q("Variable 'T1' (TON) is one variable of routines 'Main', 'Second' in the soft PLC, but only variables of "
          "elementary types and arrays of them are shared (a TIA Portal global data block cannot hold a function "
          "block instance) -- each block that declares 'T1' keeps its own, and they no longer share its state."),
        q("Variable 'V' (Valve) is one variable of routines 'Main', 'Second' in the soft PLC, but only variables of "
          "elementary types and arrays of them are shared (a TIA Portal global data block cannot hold a function "
          "block instance) -- each block that declares 'V' keeps its own, and they no longer share its state."),
        q("Variable 'LVL', shared by routines 'Main', 'Second', isn't a legal/available SCL identifier in "
          "\"HMI_Shared\" (reserved word, invalid character or another shared name in other letter case) -- exported "
          "as its member 'LVL_1'."),
        q("Variable 'O1' is bound to 'PLC:Out1' by routine 'Main' and to 'PLC:Out2' by routine 'Second' -- the soft "
          "PLC keeps one variable bound to the last binding ('PLC:Out2'); every block reaches that tag."),
    };
    for (const QString& w : expected)
        EXPECT_TRUE(s.warnings.contains(w)) << w.toStdString() << "\nin:\n" << s.warnings.join(u'\n').toStdString();
}

TEST(SclExport, BlocksFollowWhatTheyNeedAndACycleIsLeftInOrder)
{
    const auto block = [](const char* name, QStringList deps) {
        SclBlockResult b;
        b.name = q(name);
        b.depends_on = std::move(deps);
        return b;
    };
    const auto names = [](const std::vector<SclBlockResult>& blocks) {
        QStringList out;
        for (const SclBlockResult& b : blocks)
            out << b.name;
        return out;
    };
    QStringList w;
    EXPECT_EQ(names(order_blocks_by_dependency({block("FB_Valve", {}), block("FB_Motor", {}),
                                                block("FB_Main", {q("FB_Filling"), q("FB_Nowhere")}),
                                                block("FB_Filling", {}), block("FB_Alarms", {})},
                                               w)),
              (QStringList{q("FB_Valve"), q("FB_Motor"), q("FB_Filling"), q("FB_Alarms"), q("FB_Main")}));
    EXPECT_TRUE(w.isEmpty());
    EXPECT_EQ(names(order_blocks_by_dependency({block("FB_A", {q("FB_B")}), block("FB_B", {q("FB_A")}),
                                                block("FB_C", {q("FB_A")}), block("FB_X", {})},
                                               w)),
              (QStringList{q("FB_X"), q("FB_A"), q("FB_B"), q("FB_C")}));
    EXPECT_EQ(w, QStringList{q("Blocks 'FB_A', 'FB_B', 'FB_C' depend on each other in a cycle (mutual FB "
                               "instantiation/'call') -- TIA Portal can't import that without a manual forward "
                               "declaration this export doesn't attempt. Left in original order; fix the cycle in "
                               "Tornelo or in TIA after import.")});
}

TEST(SclExport, ABlockHoldingAnArrayOfAnotherFollowsIt)
{
    const SclSource s = build_scl_source(js(R"J({"logic_function_blocks":[
      {"name":"User","source":"FUNCTION_BLOCK User\nVAR\n  Vs : ARRAY[0..3] OF Valve;\nEND_VAR\nEND_FUNCTION_BLOCK\n"},
      {"name":"Valve","source":"FUNCTION_BLOCK Valve\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nEND_FUNCTION_BLOCK\n"}]})J"));
    EXPECT_EQ(check_source(s.text), QStringList()) << s.text.toStdString();
    EXPECT_TRUE(s.text.contains(q("   Vs : Array[0..3] of \"FB_Valve\";\n")));
    EXPECT_LT(s.text.indexOf(q("FUNCTION_BLOCK \"FB_Valve\"")), s.text.indexOf(q("FUNCTION_BLOCK \"FB_User\"")));
}

TEST(SclExport, AnEmptyProjectAndTheNamespaceWarnings)
{
    QTemporaryDir dir;
    const SclExportResult empty = export_project(Value(Dict()), dir.path());
    EXPECT_EQ(read_all(empty.path), QByteArray("\xEF\xBB\xBF" "DATA_BLOCK \"HMI_Tags\"\r\nVERSION : 0.1\r\nNON_RETAIN\r\n"
                                               "STRUCT\r\nEND_STRUCT;\r\n\r\nBEGIN\r\n\r\nEND_DATA_BLOCK\r\n"));
    EXPECT_EQ(empty.warnings,
              QStringList{q("No device-prefixed tag ('Name:Rest') found in this project -- nothing exported.")});

    const Value sims = js(R"J({"tags":[{"name":"sim:A"},{"name":"sim:B"},{"name":"sim:C"}],
        "ladder_routines":[{"name":"Fill","linked_routine_id":7},{"name":""}],
        "logic_routines":[{"routine_id":7,"name":"Fill_ST","is_main":true,"source":"x := 1;"},
                          {"routine_id":8,"name":"Off","enabled":false,"source":"y := 1;"}]})J");
    const SclSource s = build_scl_source(sims);
    EXPECT_EQ(s.warnings,
              (QStringList{q("No device-prefixed tag ('Name:Rest') found in this project -- nothing exported."),
                           q("3 tag(s) outside the unprefixed namespace were excluded from the export."),
                           q("Ladder Designer routine(s) ('Fill', '?') were NOT exported -- TIA Portal has no "
                             "plain-text/XML import path for LAD networks (unlike Studio 5000's L5X RLL schema). "
                             "Convert the logic to an ST routine in Tornelo if it needs to be included, or hand-build "
                             "it directly in TIA.")}));
    EXPECT_FALSE(s.text.contains(u"FUNCTION_BLOCK"));

    SclExportOptions o;
    o.tag_prefix = QString();
    const SclSource prefixed = build_scl_source(js(R"J({"tags":[{"name":"PLC:A","data_type":"BOOL"}],
        "logic_routines":[{"name":"A","source":"x := 1;"},{"name":"B","source":"x := 2;"}]})J"), o);
    EXPECT_EQ(prefixed.warnings,
              (QStringList{q("1 tag(s) outside the unprefixed namespace were excluded from the export."),
                           q("No routine marked is_main -- none of the exported blocks is flagged as the one to run "
                             "every scan; pick the right one and instantiate/call it from OB1 by hand.")}));
}

TEST(SclExport, AFailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(q("Line1.scl"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old export");
    }
    SclExportOptions o;
    o.project_name = q("Line1");
    // A file size limit below the source's size makes the write fail part
    // way, as a full disk does.
    bool threw = false;
    {
        const test::FileSizeLimit limit(512);
        ASSERT_TRUE(limit.active());
        try {
            export_project(project_fixture(), dir.path(), o);
        } catch (const std::runtime_error& e) {
            threw = true;
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(q("Cannot write ") + path + q(": "))) << e.what();
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(read_all(path), QByteArray("old export"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{q("Line1.scl")});
    // The write succeeds over it once the disk has room.
    export_project(project_fixture(), dir.path(), o);
    EXPECT_TRUE(read_all(path).startsWith("\xEF\xBB\xBF" "TYPE \"Motor_Type\"\r\n"));
}
