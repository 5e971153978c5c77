// Crafted projects whose names, texts and values the targets refuse,
// through both exports: each document still passes the checks the exports
// are held to (well-formed XML that the RLL import reads back, an SCL source
// the checker accepts), says what it changed, and runs the soft PLC's
// program; then random projects of hostile names, each file checked for
// names that clash, are reserved, or call what is not there.
#include "logic/export/studio5000/l5x_checks.h"
#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/l5x_export.h"
#include "logic/export/studio5000/l5x_import.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/studio5000/text_printers.h"
#include "logic/export/tia/scl_checker.h"
#include "logic/export/tia/scl_export.h"

#include "core/json.h"
#include "core/st_text_mask.h"
#include "logic/codegen/sequence_step_tags.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <random>

using namespace hmi;
using namespace hmi::logic;
using namespace Qt::Literals::StringLiterals;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

enum class Format { L5x, Scl };

struct Case {
    const char* what;
    Format format;
    const char* project;  // JSON
    std::vector<const char*> has;    // texts the file holds
    std::vector<const char*> once;   // texts it holds exactly once
    std::vector<const char*> lacks;  // texts it must not hold
    QStringList warnings;            // warnings given, each among the others
};

// The file's text; the checks its format is held to have run on it.
QString exported(const Case& c, QStringList& warnings)
{
    QTemporaryDir dir;
    const Value project = json_parse(q(c.project));
    if (c.format == Format::Scl) {
        const tia::SclExportResult r = tia::export_project(project, dir.path());
        warnings = r.warnings;
        QString text = QString::fromUtf8(studio5000::testing::read_file(r.path).mid(3));
        text.replace(u"\r\n"_s, u"\n"_s);
        EXPECT_EQ(tia::testing::check_source(text), QStringList()) << text.toStdString();
        return text;
    }
    studio5000::L5xExportOptions o;
    o.clock = [] { return QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9)); };
    const studio5000::L5xExportResult r = studio5000::export_project(project, dir.path(), o);
    warnings = r.warnings;
    studio5000::testing::expect_well_formed(r.path);
    // Every rung reads back.
    qsizetype rungs = 0;
    for (const QString& routine : studio5000::list_rll_routines(r.path))
        rungs += studio5000::import_rll_routine(r.path, routine).routine.as_dict().get(u"rungs").as_list().size();
    const QString text = QString::fromUtf8(studio5000::testing::read_file(r.path).mid(3));
    EXPECT_EQ(rungs, text.count(u"<Rung Number="_s));
    return text;
}

void run(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList warnings;
        const QString text = exported(c, warnings);
        for (const char* t : c.has)
            EXPECT_TRUE(text.contains(q(t))) << t << "\n" << text.toStdString();
        for (const char* t : c.once)
            EXPECT_EQ(text.count(q(t)), 1) << t << "\n" << text.toStdString();
        for (const char* t : c.lacks)
            EXPECT_FALSE(text.contains(q(t))) << t << "\n" << text.toStdString();
        for (const QString& w : c.warnings)
            EXPECT_TRUE(warnings.contains(w)) << w.toStdString() << "\nin:\n" << warnings.join(u'\n').toStdString();
    }
}

QString tag_renamed(const char* from, const char* to)
{
    return q("Tag '") + q(from)
        + q("' isn't a tag name Studio 5000 accepts (a reserved word, or another controller tag's or data type's "
            "name in other letter case) -- renamed to '")
        + q(to) + q("' throughout the export.");
}

QString program_tag_renamed(const char* name, const char* why, const char* to)
{
    return q("Program tag '") + q(name) + q(why) + q(" -- exported as '") + q(to)
        + q("', and the routines that declare it use that name.");
}

}  // namespace

TEST(ExportNames, SclLocalMarksLeaveStringsAndCommentsAlone)
{
    run({
        {"a routine", Format::Scl, R"J({"tags":[],"logic_routines":[{"name":"Main","source":
            "VAR\n  Count : DINT;\n  Msg : STRING;\nEND_VAR\nIF Count > 5 THEN\n    Msg := 'Count high';\nEND_IF;\n// Count up\n(* Count the scans *)\nCount := Count + 1;\n"}]})J",
         {"#Msg := 'Count high';", "// Count up", "(* Count the scans *)", "#Count := #Count + 1;"}, {},
         {"'#Count", "// #Count", "(* #Count"}, {}},
        {"a function block", Format::Scl, R"J({"tags":[],"logic_function_blocks":[{"name":"Fb","source":
            "FUNCTION_BLOCK Fb\nVAR_INPUT\n  Count : DINT;\nEND_VAR\nVAR_OUTPUT\n  Msg : STRING;\nEND_VAR\n// Count up\nIF Count > 1 THEN Msg := 'Count high'; END_IF;\nEND_FUNCTION_BLOCK\n"}]})J",
         {"// Count up\nIF #Count > 1 THEN #Msg := 'Count high'; END_IF;"}, {}, {"#Count high", "// #Count"}, {}},
    });
}

TEST(ExportNames, OneProgramTagPerName)
{
    run({
        // The same counter declared by the ladder and by a routine: one tag,
        // with the ladder's preset.
        {"identical", Format::L5x, R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"}],
            "logic_routines":[{"name":"Main","is_main":true,"source":"VAR\n  C1 : CTU;\nEND_VAR\nC1(CU := Go, PV := 5);\n"}],
            "ladder_routines":[{"name":"Lad","rungs":[{"condition":{"type":"contact","op":"XIC","tag":"PLC:Go"},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5}]}]}]})J",
         {"<DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"5\"/>"}, {"<Tag Name=\"C1\""}, {}, {}},
        // A timer and a DINT of one name: the ladder's is renamed, its rung
        // follows.
        {"two types", Format::L5x, R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"}],
            "logic_routines":[{"name":"Main","is_main":true,"source":"VAR\n  T1 : DINT;\nEND_VAR\nT1 := T1 + 1;\n"}],
            "ladder_routines":[{"name":"Lad","rungs":[{"condition":{"type":"contact","op":"XIC","tag":"PLC:Go"},
              "outputs":[{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":500}]},
              {"condition":{"type":"fb_bit","instance":"T1","field":"DN"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:Go"}]}]}]})J",
         {"<Tag Name=\"T1\" TagType=\"Base\" DataType=\"DINT\"", "<Tag Name=\"T1_1\" TagType=\"Base\" DataType=\"TIMER\"",
          "TON(T1_1,500,0);", "XIC(T1_1.DN)", "T1 := T1 + 1;"},
         {"<Tag Name=\"T1\""}, {"TON(T1,"},
         {program_tag_renamed("T1", "' is declared twice with different data types ('DINT' and 'TIMER')", "T1_1")}},
        // Two routines' locals that differ in case only: the second one's
        // routine uses the new name.
        {"case twins", Format::L5x, R"J({"tags":[],"logic_routines":[
            {"name":"A","is_main":true,"source":"VAR\n  count : DINT;\nEND_VAR\ncount := 1;\n"},
            {"name":"B","source":"VAR\n  Count : DINT;\nEND_VAR\nCount := 2; // Count\n"}]})J",
         {"count := 1;", "Count_1 := 2; // Count_1", "<Tag Name=\"Count_1\""}, {"<Tag Name=\"count\""}, {"<Tag Name=\"Count\""},
         {program_tag_renamed("Count",
                              "' differs only in letter case from program tag 'count', which Studio 5000 reads as the "
                              "same name",
                              "Count_1")}},
        // A ladder instance named like a keyword or with a blank.
        {"refused instance", Format::L5x, R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"}],
            "ladder_routines":[{"name":"Lad","rungs":[{"condition":{"type":"contact","op":"XIC","tag":"PLC:Go"},
              "outputs":[{"type":"timer","fb_type":"TON","instance":"Fill Timer","preset_ms":500},
                         {"type":"counter","fb_type":"CTU","instance":"ctu","preset":3}]}]}]})J",
         {"TON(Fill_Timer,500,0)", "CTU(ctu_1,3,0)", "<Tag Name=\"Fill_Timer\"", "<Tag Name=\"ctu_1\""}, {}, {"Fill Timer"},
         {program_tag_renamed("ctu",
                              "' isn't a tag name Studio 5000 accepts (an invalid identifier, a reserved word or a "
                              "built-in type name)",
                              "ctu_1")}},
    });
}

TEST(ExportNames, TagMemberAndTypeNamesStudio5000Refuses)
{
    run({
        {"case twins and a keyword, with bindings and rungs on them", Format::L5x, R"J({"tags":[
            {"name":"PLC:Pump","data_type":"BOOL"},{"name":"PLC:PUMP","data_type":"INT"},{"name":"PLC:If","data_type":"BOOL"}],
            "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"P":"PLC:PUMP","Cond":"PLC:If"},
              "source":"VAR_IN_OUT\n  P : INT;\n  Cond : BOOL;\nEND_VAR\nIF Cond THEN\n    P := 3;\nEND_IF;\nPLC:PUMP := 4;\n"}],
            "ladder_routines":[{"name":"Lad","rungs":[{"condition":{"type":"contact","op":"XIC","tag":"PLC:If"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Pump"}]},
              {"condition":{"type":"compare","opr":">","tag1":"PLC:PUMP","tag2":"2"},"outputs":[]}]}]})J",
         {"<Tag Name=\"PUMP_1\" TagType=\"Base\" DataType=\"INT\"", "<Tag Name=\"If_1\"", "IF If_1 THEN",
          "PUMP_1 := 3;", "PUMP_1 := 4;", "XIC(If_1)OTE(Pump);", "GRT(PUMP_1,2);"},
         {"<Tag Name=\"Pump\""}, {"<Tag Name=\"PUMP\"", "<Tag Name=\"If\"", "XIC(If)"},
         {tag_renamed("PUMP", "PUMP_1"), tag_renamed("If", "If_1")}},
        {"member twins and a built-in type name", Format::L5x, R"J({"tags":[
            {"name":"PLC:Valve.Open","data_type":"BOOL"},{"name":"PLC:Valve.OPEN","data_type":"BOOL"},
            {"name":"PLC:TIMER.Run","data_type":"BOOL"},{"name":"PLC:Usint","data_type":"DINT"}],
            "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"V":"PLC:Valve.OPEN","R":"PLC:TIMER.Run"},
              "source":"VAR_IN_OUT\n  V : BOOL;\n  R : BOOL;\nEND_VAR\nV := R;\n"}]})J",
         {"<Member Name=\"OPEN_1\"", "<DataType Name=\"TIMER_1\"", "<Tag Name=\"TIMER_1\" TagType=\"Base\" DataType=\"TIMER_1\"",
          "Valve.OPEN_1 := TIMER_1.Run;", "<Tag Name=\"Usint_1\""},
         {"<Member Name=\"Open\""}, {"<DataType Name=\"TIMER\"", "<Member Name=\"OPEN\"", "<Tag Name=\"Usint\""},
         {q("UDT 'Valve' member 'OPEN' isn't a member name Studio 5000 accepts (a reserved word, or another member's "
            "name in other letter case) -- renamed to 'OPEN_1' throughout the export."),
          q("UDT 'TIMER' isn't a data type name Studio 5000 accepts (a reserved word or built-in type name, or another "
            "type's name in other letter case) -- renamed to 'TIMER_1' throughout the export."),
          tag_renamed("Usint", "Usint_1")}},
    });
}

TEST(ExportNames, RoutineNamesCallsAndRungOperandsFollowTheExport)
{
    const char* pump = R"J({"tags":[{"name":"PLC:Lamp","data_type":"BOOL"},{"name":"PLC:Start Button","data_type":"BOOL"}],
        "logic_routines":[{"name":"Main","is_main":true,"source":"CALL Pump_Control;\n"}],
        "ladder_routines":[{"name":"Pump Control","rungs":[
          {"condition":{"type":"contact","op":"XIC","tag":"PLC:Start Button"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]},
          {"condition":{"type":"contact","op":"XIC","tag":"PLC:Lamp"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:Start Button"}]}]}]})J";
    const char* motor = R"J({"tags":[],
        "logic_routines":[{"name":"Main","is_main":true,"source":"CALL Motor_Control;\n"},
                          {"routine_id":"r2","name":"Motor_Control","source":"VAR\n  X : DINT;\nEND_VAR\nX := X + 1;\n"}],
        "ladder_routines":[{"name":"Motor Control","linked_routine_id":"r2","rungs":[]}]})J";
    // Any blank, a no-break space too, makes a name's "_" form, and the
    // later of two routines of one form is the one called, as in the soft PLC.
    const char* spaced = "{\"tags\":[],\"logic_routines\":[{\"name\":\"Main\",\"is_main\":true,\"source\":\"CALL Fill_Tank;\\n\"},"
                         "{\"name\":\"Fill Tank\",\"source\":\"VAR\\n  X : DINT;\\nEND_VAR\\nX := X + 1;\\n\"},"
                         "{\"name\":\"Fill\u00a0Tank\",\"source\":\"VAR\\n  Y : DINT;\\nEND_VAR\\nY := Y + 1;\\n\"}]}";
    run({
        {"two routines of one call form, L5X", Format::L5x, spaced,
         {"<Routine Name=\"Fill_Tank_1\" Type=\"ST\">", "JSR(Fill_Tank_1,0);"}, {}, {"JSR(Fill_Tank,0)", "JSR target"}, {}},
        {"two routines of one call form, SCL", Format::Scl, spaced,
         {"   Fill_Tank_Inst : \"FB_Fill_Tank_1\";", "#Fill_Tank_Inst();"}, {}, {"NOT exported"}, {}},
        {"a ladder with a blank in its name and a rung on a tag left out", Format::L5x, pump,
         {"<Routine Name=\"Pump_Control\" Type=\"RLL\">", "JSR(Pump_Control,0);", "EQU(1,0)OTE(Lamp);", "XIC(Lamp)NOP();"},
         {}, {"Start Button", "Pump Control\""},
         {q("Ladder routine 'Pump Control': the name isn't a routine name Studio 5000 accepts (an invalid identifier, a "
            "reserved word, or another routine's name in other letter case) -- exported as 'Pump_Control'; the JSR "
            "calls to it and the program's main routine use that name."),
          q("Ladder: rung 0 of routine 'Pump_Control' reads tag 'Start Button', which was left out of the export (its "
            "name isn't a legal Studio 5000 identifier) -- rendered as EQU(1,0) (always FALSE) so this rung's output "
            "stays OFF; rename the tag in Tornelo and re-export."),
          q("Ladder: rung 1 of routine 'Pump_Control' writes tag 'Start Button', which was left out of the export (its "
            "name isn't a legal Studio 5000 identifier) -- that output is exported as NOP(); rename the tag in Tornelo "
            "and re-export.")}},
        {"the call of a ladder's generated routine, L5X", Format::L5x, motor,
         {"<Routine Name=\"Motor_Control\" Type=\"RLL\">", "JSR(Motor_Control,0);"}, {"Name=\"Motor_Control\""},
         {"JSR target"}, {}},
        {"the call of a ladder's generated routine, SCL", Format::Scl, motor,
         {"FUNCTION_BLOCK \"FB_Motor_Control\"", "   Motor_Control_Inst : \"FB_Motor_Control\";", "#Motor_Control_Inst();",
          "#X := #X + 1;"},
         {}, {"NOT exported"},
         {q("Ladder routine 'Motor Control': a call runs its generated ST routine 'Motor_Control' -- exported as block "
            "'FB_Motor_Control' so that call still runs the ladder's logic (the LAD network itself is not exported).")}},
    });
    // No other call of the missing kind is said to be missing.
    for (const char* project : {pump, spaced}) {
        QStringList warnings;
        exported({"", Format::L5x, project, {}, {}, {}, {}}, warnings);
        EXPECT_TRUE(warnings.filter(u"JSR target"_s).isEmpty()) << warnings.join(u'\n').toStdString();
    }
}

TEST(ExportNames, ADeclaredStartingTextIsAWriterToo)
{
    const QString cop = q("Routine 'Main': STRING tag 'Msg' is also written elsewhere in the routine");
    run({
        {"another text", Format::L5x, R"J({"tags":[{"name":"PLC:Level","data_type":"REAL"}],
            "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"Lvl":"PLC:Level"},"source":
            "VAR_IN_OUT\n  Lvl : REAL;\nEND_VAR\nVAR\n  Msg : STRING := 'Count is 0';\nEND_VAR\nIF Lvl > 50.0 THEN\n    Msg := 'Count high';\nEND_IF;\n"}]})J",
         {"COP(Str_Lit_1,Msg,1);", "<Tag Name=\"Msg\" TagType=\"Base\" DataType=\"STRING\" Constant=\"false\" "
          "ExternalAccess=\"Read/Write\"><Data Format=\"L5K\">[10,'Count is 0$00",
          "<Tag Name=\"Str_Lit_1\" TagType=\"Base\" DataType=\"STRING\" Constant=\"false\" "
          "ExternalAccess=\"Read/Write\"><Data Format=\"L5K\">[10,'Count high$00"},
         {}, {}, {cop + u" (another assignment, a second literal or a string instruction), so its literal 'Count high' can't "
                        u"become its Tag initial value -- hoisted into a new STRING tag 'Str_Lit_1' with that text as its "
                        u"initial value and copied with COP(Str_Lit_1,Msg,1) where it was assigned."_s}},
        // The same text as declared: still the tag's starting value.
        {"the same text", Format::L5x, R"J({"tags":[],"logic_routines":[{"name":"Main","is_main":true,"source":
            "VAR\n  Msg : STRING := 'Hi';\n  Go : BOOL;\nEND_VAR\nIF Go THEN\n    Msg := 'Hi';\nEND_IF;\n"}]})J",
         {"<Tag Name=\"Msg\" TagType=\"Base\" DataType=\"STRING\""}, {}, {"COP(", "Str_Lit_"}, {}},
    });
    QStringList warnings;
    exported({"", Format::L5x, R"J({"tags":[],"logic_routines":[{"name":"Main","source":
        "VAR\n  Msg : STRING := 'A';\n  Go : BOOL;\nEND_VAR\nIF Go THEN\n    Msg := 'B';\nEND_IF;\n"}]})J", {}, {}, {}, {}},
             warnings);
    EXPECT_EQ(warnings.filter(cop).size(), 1) << warnings.join(u'\n').toStdString();
}

TEST(ExportNames, HandWrittenTimerCalls)
{
    run({
        {"blanks and seconds", Format::L5x, R"J({"tags":[],"logic_routines":[{"name":"Main","is_main":true,"source":
            "VAR\n  T1 : TON;\n  Done : BOOL;\nEND_VAR\nT1(IN := TRUE, PT := T#5S);\nDone := T1.Q;\n"}]})J",
         {"T1ACC := 5000;", "Done := (T1ACC >= 5000);", "<Tag Name=\"T1ACC\""}, {}, {"T1(", "T#5S"}, {}},
        {"a shape left as written", Format::L5x, R"J({"tags":[],"logic_routines":[{"name":"Main","is_main":true,"source":
            "VAR\n  T1 : TON;\nEND_VAR\nT1(PT := T#5S, IN := TRUE);\n"}]})J",
         {"T1(PT := T#5S, IN := TRUE);"}, {}, {},
         {q("Routine 'Main': 'T1(PT := T#5S, IN := TRUE);' calls TON instance 'T1' in a form that couldn't be "
            "auto-converted (expected 'T1(IN:=..., PT:=<preset>);' on one line) -- left as written, but only its "
            "accumulator 'T1ACC' is declared, so Studio 5000 will reject this call; convert it by hand.")}},
    });
}

TEST(ExportNames, ValuesAndTypesStudio5000CannotRead)
{
    const auto no_type = [](const char* what, const char* type) {
        return q(what) + q(": data type '") + q(type)
            + q("' has no Studio 5000 equivalent -- passed through as-is; the import will reject this tag until its "
                "type is changed by hand.");
    };
    run({
        {"values and types", Format::L5x, R"J({"tags":[
            {"name":"PLC:Tank.Level","data_type":"REAL","initial_value":"inf"},
            {"name":"PLC:Tank.Flow","data_type":"REAL","initial_value":"abc"},
            {"name":"PLC:Tank.Ok","data_type":"REAL","initial_value":"2"},
            {"name":"PLC:Tank.When","data_type":"DATE_TIME"},
            {"name":"PLC:Stamp","data_type":"DATE_TIME"},{"name":"PLC:Recipe","data_type":"UDT"}]})J",
         {"<DataValueMember Name=\"Level\" DataType=\"REAL\" Radix=\"Float\" Value=\"0.0\"/>",
          "<DataValueMember Name=\"Flow\" DataType=\"REAL\" Radix=\"Float\" Value=\"0.0\"/>",
          "<DataValueMember Name=\"Ok\" DataType=\"REAL\" Radix=\"Float\" Value=\"2.0\"/>"},
         {}, {"inf", "abc"},
         {q("UDT 'Tank.Level': initial value 'inf' is not a finite number -- exported as 0.0."),
          q("UDT 'Tank.Flow': initial value 'abc' is not a finite number -- exported as 0.0."),
          no_type("UDT 'Tank.When'", "DATE_TIME"), no_type("Tag 'Stamp'", "DATE_TIME"), no_type("Tag 'Recipe'", "UDT")}},
    });
}

TEST(ExportNames, SclRewritesLeaveTextAloneAndWriteLiteralsInSclEscaping)
{
    const auto local_renamed = [](const char* routine, const char* from, const char* to) {
        return q("Routine '") + q(routine) + q("': local name '") + q(from)
            + q("' isn't a legal/available SCL identifier (reserved word or invalid character) -- renamed to '") + q(to)
            + q("' throughout this routine.");
    };
    run({
        // A bound local and a renamed one: the names in code follow, the
        // texts and comments that spell them do not.
        {"bindings and renames", Format::Scl, R"J({"tags":[{"name":"PLC:Level","data_type":"REAL"}],
            "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"Lvl":"PLC:Level"},"source":
            "VAR_IN_OUT\n  Lvl : REAL;\nEND_VAR\nVAR\n  Msg : STRING;\n  Time : DINT;\nEND_VAR\nIF Lvl > 50.0 THEN\n    Msg := 'Lvl high';\nEND_IF;\n// Lvl and Time\nTime := Time + 1; (* Time out *)\nMsg := 'Time out';\n"}]})J",
         {"IF \"HMI_Tags\".Level > 50.0 THEN", "#Msg := 'Lvl high';", "// Lvl and Time", "#Time_1 := #Time_1 + 1;",
          "(* Time out *)", "#Msg := 'Time out';"},
         {}, {"'\"HMI_Tags\"", "Time_1 out", "Time_1 *)", "// \"HMI_Tags\""}, {local_renamed("Main", "Time", "Time_1")}},
        // A "$" is a character of the soft PLC's literals: the code after
        // one is code, and SCL gets it as "$$".
        {"dollars", Format::Scl, R"J({"tags":[],"logic_routines":[{"name":"Main","is_main":true,"source":
            "VAR\n  Count : DINT;\n  Msg : STRING := 'Cost in $';\nEND_VAR\nMsg := 'Price in US$';\nCount := Count + 1;\nIF Count > 5 THEN\n    Msg := 'Count high';\nEND_IF;\nMsg := '$N50$ off';\nMsg := CONCAT('a, $', Msg); // EXPT(1, 2)\n"}]})J",
         {"Msg : String := 'Cost in $$';", "#Msg := 'Price in US$$';", "#Count := #Count + 1;", "#Msg := 'Count high';",
          "#Msg := '$$N50$$ off';", "#Msg := CONCAT(IN1 := 'a, $$', IN2 := #Msg); // EXPT(1, 2)"},
         {}, {"'#Count", "'Price in US$';", "$N50$ off"}, {}},
        // Function block interfaces get the names SCL takes, and the calls
        // of their instances follow.
        {"a function block interface", Format::Scl, R"J({"tags":[],
            "logic_function_blocks":[{"name":"Valve","source":
              "FUNCTION_BLOCK Valve\nVAR_INPUT\n  Begin : BOOL;\n  IN : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Time : DINT;\n  Q : BOOL;\nEND_VAR\nIF Begin THEN Time := Time + 1; END_IF;\nQ := IN; // Begin\nEND_FUNCTION_BLOCK\n"}],
            "logic_routines":[{"name":"Main","is_main":true,"source":
              "VAR\n  V1 : Valve;\n  T : DINT;\nEND_VAR\nV1(Begin := TRUE, IN := FALSE);\nT := V1.Time; // V1.Time\n"}]})J",
         {"   Begin_1 : Bool;", "   IN : Bool;", "   Time_1 : DInt;", "   Q : Bool;",
          "IF #Begin_1 THEN #Time_1 := #Time_1 + 1; END_IF;\n#Q := #IN; // Begin",
          "#V1(Begin_1 := TRUE, IN := FALSE);", "#T := #V1.Time_1; // V1.Time"},
         {}, {"   Begin : ", "   Time : ", "#V1(Begin :="},
         {q("Function block 'Valve': parameter name 'Begin' isn't a legal/available SCL identifier (reserved word, "
            "invalid character or another declaration's name in other letter case) -- renamed to 'Begin_1' "
            "throughout this block and in the calls of its instances."),
          q("Function block 'Valve': parameter name 'Time' isn't a legal/available SCL identifier (reserved word, "
            "invalid character or another declaration's name in other letter case) -- renamed to 'Time_1' "
            "throughout this block and in the calls of its instances.")}},
        // A routine named with a blank is called by its "_" form, as the
        // soft PLC calls it; a call in a comment calls nothing.
        {"a spaced routine name", Format::Scl, R"J({"tags":[],"logic_routines":[
            {"name":"Main","is_main":true,"source":"CALL Fill_Tank;\n// CALL Drain;\n"},
            {"name":"Fill Tank","source":"VAR\n  X : DINT;\nEND_VAR\nX := X + 1;\n"}]})J",
         {"FUNCTION_BLOCK \"FB_Fill_Tank\"", "   Fill_Tank_Inst : \"FB_Fill_Tank\";", "#Fill_Tank_Inst();",
          "// CALL Drain;"},
         {}, {"NOT exported", "Drain_Inst"}, {}},
    });
}

TEST(ExportNames, ProgramTagsAndRungOperandsReadWhatTheSoftPlcReads)
{
    const auto hides = [](const char* name, const char* controller, const char* to) {
        return program_tag_renamed(name,
                                   (q("' has the name of controller tag '") + q(controller)
                                    + q("' (ignoring letter case), which it would hide from every routine of the "
                                        "program"))
                                       .toUtf8()
                                       .constData(),
                                   to);
    };
    const auto rung = [](int n, const char* routine, const char* verb, const char* tag, const char* why,
                         bool output, const char* fix) {
        return q("Ladder: rung ") + QString::number(n) + q(" of routine '") + q(routine) + q("' ") + q(verb)
            + q(" tag '") + q(tag) + q("', which ") + q(why) + q(" -- ")
            + (output ? q("that output is exported as NOP()")
                      : q("rendered as EQU(1,0) (always FALSE) so this rung's output stays OFF"))
            + q("; ") + q(fix) + q(" in Tornelo and re-export.");
    };
    run({
        // A local renamed for a reserved word never takes the name the
        // controller's tag of that word was given.
        {"a rename", Format::L5x, R"J({"tags":[{"name":"PLC:Q","data_type":"BOOL"},{"name":"PLC:Lamp","data_type":"BOOL"}],
            "logic_routines":[{"name":"Main","is_main":true,"source":"VAR\n  Q : REAL;\nEND_VAR\nQ := Q + 1.5;\n"}],
            "ladder_routines":[{"name":"Lad","rungs":[{"condition":{"type":"contact","op":"XIC","tag":"PLC:Q"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]}]}]})J",
         {"<Tag Name=\"Q_1\" TagType=\"Base\" DataType=\"BOOL\"", "<Tag Name=\"Q_2\" TagType=\"Base\" DataType=\"REAL\"",
          "Q_2 := Q_2 + 1.5;", "XIC(Q_1)OTE(Lamp);"},
         {"<Tag Name=\"Q_1\""}, {"Q_1 := Q_1"},
         {tag_renamed("Q", "Q_1")}},
        // A local of one routine keeps its name from the controller tag
        // another routine and a rung use.
        {"no rename", Format::L5x, R"J({"tags":[{"name":"PLC:Level","data_type":"REAL"},{"name":"PLC:Go","data_type":"BOOL"},
            {"name":"PLC:Lamp","data_type":"BOOL"}],
            "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"Level":"PLC:Level"},
              "source":"VAR_IN_OUT\n  Level : REAL;\nEND_VAR\nLevel := Level + 1.0;\nCALL Other;\n"},
              {"name":"Other","source":"VAR\n  Level : DINT;\n  go : INT;\nEND_VAR\nLevel := 2;\ngo := 3;\n"}],
            "ladder_routines":[{"name":"Lad","rungs":[{"condition":{"type":"contact","op":"XIC","tag":"PLC:Go"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]}]}]})J",
         {"Level := Level + 1.0;", "Level_1 := 2;", "go_1 := 3;", "<Tag Name=\"Level_1\" TagType=\"Base\" DataType=\"DINT\"",
          "<Tag Name=\"go_1\" TagType=\"Base\" DataType=\"INT\"", "XIC(Go)OTE(Lamp);"},
         {"<Tag Name=\"Level\"", "<Tag Name=\"Go\""}, {"<Tag Name=\"go\""},
         {hides("Level", "Level", "Level_1"), hides("go", "Go", "go_1")}},
        // Operands on a tag of another device, and on a scalar left out for
        // the data type of its name.
        {"operands on nothing the export writes", Format::L5x, R"J({"tags":[{"name":"PLC:Lamp","data_type":"BOOL"},
            {"name":"PLC2:Start","data_type":"BOOL"},{"name":"PLC:CV","data_type":"BOOL"},{"name":"PLC:CV.Run","data_type":"BOOL"}],
            "ladder_routines":[{"name":"Lad","rungs":[
              {"condition":{"type":"contact","op":"XIC","tag":"PLC2:Start"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]},
              {"condition":{"type":"contact","op":"XIC","tag":"PLC:CV"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]},
              {"condition":{"type":"series","items":[{"type":"compare","opr":">","tag1":"PLC2:Start","tag2":"2"},
                {"type":"raw","text":"PLC:Lamp AND NOT PLC2:Start"}]},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]},
              {"condition":{"type":"contact","op":"XIC","tag":"PLC:CV.Run"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC2:Start"},
                {"type":"counter","fb_type":"CTU","instance":"C1","preset":2,"acc_tag":"PLC:CV"}]}]}]})J",
         {"<Rung Number=\"0\" Type=\"N\"><Text><![CDATA[EQU(1,0)OTE(Lamp);]]>",
          "<Rung Number=\"1\" Type=\"N\"><Text><![CDATA[EQU(1,0)OTE(Lamp);]]>",
          "<Rung Number=\"2\" Type=\"N\"><Text><![CDATA[EQU(1,0)EQU(1,0)OTE(Lamp);]]>",
          "<Rung Number=\"3\" Type=\"N\"><Text><![CDATA[XIC(CV_1.Run)NOP()CTU(C1,2,0)NOP();]]>"},
         {}, {"PLC2", "XIC(CV)"},
         {rung(0, "Lad", "reads", "PLC2:Start",
               "is outside the 'PLC:' namespace the export writes (no tag of the program answers it)", false,
               "move the tag into that namespace"),
          rung(1, "Lad", "reads", "CV", "was left out of the export (a data type has its name, and the type's tag keeps it)",
               false, "rename the tag"),
          rung(2, "Lad", "reads", "PLC2:Start",
               "is outside the 'PLC:' namespace the export writes (no tag of the program answers it)", false,
               "move the tag into that namespace"),
          rung(3, "Lad", "writes", "PLC2:Start",
               "is outside the 'PLC:' namespace the export writes (no tag of the program answers it)", true,
               "move the tag into that namespace"),
          rung(3, "Lad", "writes", "CV", "was left out of the export (a data type has its name, and the type's tag keeps it)",
               true, "rename the tag")}},
    });
}

TEST(ExportNames, AddOnInstructionsTakeTheNameRules)
{
    const char* project = R"J({"tags":[],
        "logic_function_blocks":[
          {"name":"Valve Ctl","source":"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nEND_FUNCTION_BLOCK\n"},
          {"name":"Mixer","source":"FUNCTION_BLOCK Mixer\nVAR_INPUT\n  Time : DINT;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\n  enableout : BOOL;\nEND_VAR\nQ := Time > 5; // Time out\nenableout := Q;\nEND_FUNCTION_BLOCK\n"}],
        "logic_routines":[{"name":"Main","is_main":true,"source":
          "VAR\n  M1 : Mixer;\n  Done : BOOL;\nEND_VAR\nM1(Time := 7);\nDone := M1.Q;\nIF M1.Q THEN\n    Done := M1.enableout;\nEND_IF;\n"}]})J";
    const auto renamed = [](const char* from, const char* to) {
        return q("Function block 'Mixer': '") + q(from)
            + q("' isn't a parameter or local tag name Studio 5000 accepts (an invalid identifier, a reserved word or "
                "built-in type name, or another name of the instruction in other letter case) -- exported as '")
            + q(to) + q("'; the instruction's logic and its callers use that name.");
    };
    run({
        {"names", Format::L5x, project,
         {"<AddOnInstructionDefinition Name=\"Valve_Ctl\"", "<Parameter Name=\"Time_1\" DataType=\"DINT\"",
          "<Parameter Name=\"Q_1\" DataType=\"BOOL\"", "<Parameter Name=\"enableout_1\"",
          "<Line Number=\"0\"><![CDATA[Q_1 := Time_1 > 5; // Time_1 out]]>",
          "<Line Number=\"1\"><![CDATA[enableout_1 := Q_1;", "Mixer(M1,7,Done,M1.enableout_1);", "IF M1.Q_1 THEN",
          "Done := M1.enableout_1;"},
         {}, {"Valve Ctl", "<Parameter Name=\"Time\"", "<Parameter Name=\"Q\"", "M1.Q "},
         {q("Function block 'Valve Ctl': the name isn't an instruction name Studio 5000 accepts (an invalid "
            "identifier, a reserved word or built-in type name, or another data type's name in other letter case) -- "
            "exported as 'Valve_Ctl'; the tags of its instances and their calls use that name."),
          renamed("Time", "Time_1"), renamed("Q", "Q_1"), renamed("enableout", "enableout_1")}},
    });
}

TEST(ExportNames, StructuredTextBlocksStudio5000CannotCallAreDeclaredAndSaid)
{
    const auto said = [](const char* inst, const char* type, const char* instead, const char* tag) {
        return q("Routine 'Main': '") + q(inst) + q("' is a ") + q(type)
            + q(" instance, and Studio 5000's Structured Text has no ") + q(type) + q(" instruction (") + q(instead)
            + q(") -- declared as a ") + q(tag)
            + q(" tag with its calls and member reads left as written, which Studio 5000 rejects; convert them by "
                "hand.");
    };
    run({
        {"counter, off-delay and edge", Format::L5x, R"J({"tags":[],"logic_routines":[{"name":"Main","is_main":true,"source":
            "VAR\n  C1 : CTU;\n  F1 : TOF;\n  E1 : R_TRIG;\n  Go : BOOL;\n  Done : BOOL;\nEND_VAR\nC1(CU := Go, PV := 5);\nDone := C1.Q;\nE1(CLK := Go);\nF1(IN := E1.Q, PT := T#2S);\n"}]})J",
         {"<Tag Name=\"C1\" TagType=\"Base\" DataType=\"COUNTER\"", "<Tag Name=\"F1\" TagType=\"Base\" DataType=\"TIMER\"",
          "<Tag Name=\"E1\" TagType=\"Base\" DataType=\"FBD_ONESHOT\""},
         {}, {"DataType=\"R_TRIG\""},
         {said("C1", "CTU", "its counter there is CTUD, on an FBD_COUNTER tag", "COUNTER"),
          said("F1", "TOF", "its off-delay timer there is TOFR, on an FBD_TIMER tag", "TIMER"),
          said("E1", "R_TRIG", "its rising-edge one-shot there is OSRI, on an FBD_ONESHOT tag", "FBD_ONESHOT")}},
    });
}

TEST(ExportNames, LadderTimersAndCountersAsTheTargetWritesThem)
{
    const char* project = R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"},{"name":"PLC:Lamp","data_type":"BOOL"},
        {"name":"PLC:Count","data_type":"DINT"}],
        "ladder_routines":[{"name":"Lad","rungs":[
          {"condition":{"type":"fb_bit","instance":"RunDelay","field":"Q"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]},
          {"condition":{"type":"contact","op":"XIC","tag":"PLC:Go"},
           "outputs":[{"type":"timer","fb_type":"TON","instance":"RunDelay","preset_ms":1500},
                      {"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"reset_condition":null,"acc_tag":"PLC:Count"}]},
          {"condition":{"type":"series","items":[{"type":"fb_bit","instance":"C1","field":"Q"},
             {"type":"fb_bit","instance":"RunDelay","field":"ET"},{"type":"fb_bit","instance":"C1","field":"CV"},
             {"type":"fb_bit","instance":"Other","field":"Q"}]},
           "outputs":[{"type":"timer","fb_type":"TOF","instance":"Off","preset_ms":0}]}]},
          {"name":"Lad2","rungs":[{"condition":{"type":"fb_bit","instance":"C1","field":"Q"},
           "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]}]}]})J";
    run({
        {"rungs", Format::L5x, project,
         {"<Text><![CDATA[XIC(RunDelay.DN)OTE(Lamp);]]>", "<Text><![CDATA[XIC(Go)TON(RunDelay,1500,0)CTU(C1,5,0)MOV(C1.ACC,Count);]]>",
          "<Text><![CDATA[XIC(C1.DN)XIC(RunDelay.ACC)XIC(C1.ACC)XIC(Other.Q)TOF(Off,0,0);]]>",
          "<Text><![CDATA[XIC(C1.DN)OTE(Lamp);]]>"},
         {}, {"TON(RunDelay)", "RunDelay.Q", "exported without"}, {}},
    });
    // Read back, the rungs hold what was exported: the presets, the fields
    // and the accumulator tag.
    QTemporaryDir dir;
    studio5000::L5xExportOptions o;
    o.clock = [] { return QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9)); };
    const studio5000::L5xExportResult r = studio5000::export_project(json_parse(q(project)), dir.path(), o);
    const studio5000::RllImport back = studio5000::import_rll_routine(r.path, u"MainProgram/Lad"_s);
    const Value rungs = back.routine.as_dict().get(u"rungs");
    EXPECT_EQ(rungs.as_list().at(0).as_dict().get(u"condition"),
              json_parse(q(R"({"type":"series","items":[{"type":"fb_bit","instance":"RunDelay","field":"Q"}]})")));
    EXPECT_EQ(rungs.as_list().at(1).as_dict().get(u"outputs"),
              json_parse(q(R"([{"type":"timer","fb_type":"TON","instance":"RunDelay","preset_ms":1500},)"
                           R"({"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"reset_condition":null,)"
                           R"("acc_tag":"Count"}])")));
    EXPECT_TRUE(back.warnings.filter(u"Preset"_s).isEmpty()) << back.warnings.join(u'\n').toStdString();
}

TEST(ExportNames, L5xStringLiteralsInTheTargetsEscaping)
{
    run({
        {"a literal with a dollar", Format::L5x, R"J({"tags":[],"logic_routines":[{"name":"Main","is_main":true,"source":
            "VAR\n  Msg : STRING;\n  Time : DINT;\nEND_VAR\nIF Msg = 'Cost in $5' THEN\n    Time := Time + 1;\nEND_IF;\n"}]})J",
         {"IF Msg = 'Cost in $$5' THEN", "Time_1 := Time_1 + 1;"}, {}, {"'Cost in $5'"}, {}},
        // A literal that ends in "$" closes at its quote: what follows is
        // code and is renamed with the rest.
        {"a literal ending in a dollar", Format::L5x, R"J({"tags":[],"logic_routines":[{"name":"Main","is_main":true,"source":
            "VAR\n  Msg : STRING;\n  Time : DINT;\nEND_VAR\nIF Msg = 'Price in US$' THEN\n    Time := Time + 1;\nEND_IF;\n"}]})J",
         {"IF Msg = 'Price in US$$' THEN", "Time_1 := Time_1 + 1;"}, {}, {"Time := Time"}, {}},
        {"an add-on instruction's logic", Format::L5x, R"J({"tags":[],"logic_function_blocks":[{"name":"Note","source":
            "FUNCTION_BLOCK Note\nVAR_OUTPUT\n  Msg : STRING;\nEND_VAR\nMsg := 'Cost in $5';\nEND_FUNCTION_BLOCK\n"}]})J",
         {"<Line Number=\"0\"><![CDATA[Msg := 'Cost in $$5';]]></Line>"}, {}, {}, {}},
    });
}

TEST(ExportNames, StepTagsOfASpacedSequenceNameGoIntoBothFiles)
{
    // The tags the Sequence Designer makes for step Open of "Fill Tank".
    List tags;
    for (const Value& entry : codegen::step_tag_entries(codegen::step_tag_segment(u"Fill Tank"_s), u"Open"_s)) {
        Dict tag = entry.as_dict().deep_copy();
        if (tag.get(u"name").as_string().endsWith(u"_Settings_Time.Open"_s))
            tag.set(u"initial_value"_s, Value(u"2"_s));
        tags.append(tag);
    }
    const QString project = json_dump(Value(Dict{{u"tags"_s, tags}}));
    const QByteArray text = project.toUtf8();
    run({
        {"L5X", Format::L5x, text.constData(),
         {"<DataType Name=\"Fill_Tank_Settings_Time\"", "<DataType Name=\"Fill_Tank_Report_Status\"",
          "<DataValueMember Name=\"Open\" DataType=\"DINT\" Radix=\"Decimal\" Value=\"2\"/>"},
         {}, {"Fill Tank"}, {}},
        {"SCL", Format::Scl, text.constData(), {"Fill_Tank_Settings_Time"}, {}, {"Fill Tank"}, {}},
    });
    for (const Format format : {Format::L5x, Format::Scl}) {
        QStringList warnings;
        exported({"", format, text.constData(), {}, {}, {}, {}}, warnings);
        EXPECT_TRUE(warnings.filter(u"Fill_Tank"_s).isEmpty()) << warnings.join(u'\n').toStdString();
    }
}

namespace {

// Names the generator draws from: case twins, keywords, type and pin
// names, blanks, and plain ones.
const char* const kNames[] = {"Pump",  "PUMP",  "pump",   "If",    "THEN",    "Timer", "TON",   "TIMER",
                              "BOOL",  "DINT",  "STRING", "USINT", "Q",       "IN",    "PT",    "ET",
                              "CU",    "Level", "Count",  "count", "Start Button", "Motor Control",
                              "Fill",  "FILL",  "Main",   "MAIN",  "Valve"};
const char* const kTypes[] = {"BOOL", "INT", "DINT", "REAL", "STRING"};

// Only what the soft PLC takes as a variable name: letters, digits, "_".
QString identifier(const QString& name)
{
    QString out = name;
    out.replace(u' ', u'_');
    return out;
}

Value random_project(std::mt19937& rng)
{
    const auto pick = [&](auto& array) { return array[std::uniform_int_distribution<std::size_t>(0, std::size(array) - 1)(rng)]; };
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    List tags;
    QStringList tag_names;
    for (int i = 0, n = std::uniform_int_distribution<int>(2, 8)(rng); i < n; ++i) {
        const QString name = chance(50) ? q(pick(kNames)) : q(pick(kNames)) + u'.' + q(pick(kNames));
        tag_names.append(name);
        tags.append(Dict{{u"name"_s, u"PLC:"_s + name}, {u"data_type"_s, q(pick(kTypes))}});
    }
    List routines;
    List ladders;
    QStringList routine_names;
    // Routine and ladder names differ (letter case may be all they differ
    // in): the soft PLC runs one routine per name.
    QSet<QString> used;
    const auto fresh = [&] {
        QString name;
        do
            name = q(pick(kNames));
        while (used.contains(identifier(name)));
        used.insert(identifier(name));
        return name;
    };
    const int n_routines = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < n_routines; ++i)
        routine_names.append(fresh());
    const int n_ladders = std::uniform_int_distribution<int>(0, 3)(rng);
    QStringList ladder_names;
    for (int i = 0; i < n_ladders; ++i)
        ladder_names.append(fresh());
    for (int i = 0; i < n_routines; ++i) {
        QString decls = u"VAR\n"_s;
        QString body;
        Dict bindings;
        QString in_out = u"VAR_IN_OUT\n"_s;
        for (int k = 0, n = std::uniform_int_distribution<int>(0, 3)(rng); k < n; ++k) {
            const QString local = identifier(q(pick(kNames)));
            if (chance(40) && !tag_names.isEmpty()) {
                in_out += u"  "_s + local + u" : DINT;\n"_s;
                bindings.set(local, Value(u"PLC:"_s + tag_names[std::uniform_int_distribution<int>(0, int(tag_names.size()) - 1)(rng)]));
            } else {
                decls += u"  "_s + local + u" : "_s + (chance(30) ? u"TON"_s : q(pick(kTypes))) + u";\n"_s;
            }
            body += local + u" := "_s + local + u";\n"_s;
        }
        // Calls only go down the list (a later routine, or a ladder): no
        // cycle, which no one-pass import takes.
        for (int k = 0, n = std::uniform_int_distribution<int>(0, 2)(rng); k < n; ++k) {
            const bool routine = i + 1 < n_routines && (chance(50) || ladder_names.isEmpty());
            if (!routine && ladder_names.isEmpty())
                break;
            const QString target = routine
                ? routine_names[std::uniform_int_distribution<int>(i + 1, n_routines - 1)(rng)]
                : ladder_names[std::uniform_int_distribution<int>(0, int(ladder_names.size()) - 1)(rng)];
            body += u"CALL "_s + identifier(target) + u";\n"_s;
        }
        Dict routine{{u"name"_s, routine_names[i]}, {u"is_main"_s, Value(i == 0)},
                     {u"source"_s, in_out + u"END_VAR\n"_s + decls + u"END_VAR\n"_s + body}, {u"var_bindings"_s, bindings}};
        routines.append(routine);
    }
    for (int j = 0; j < n_ladders; ++j) {
        List rungs;
        for (int k = 0, n = std::uniform_int_distribution<int>(1, 3)(rng); k < n; ++k) {
            const QString tag = u"PLC:"_s + q(pick(kNames));
            List outputs{Dict{{u"type"_s, u"coil"_s}, {u"op"_s, u"OTE"_s}, {u"tag"_s, u"PLC:"_s + q(pick(kNames))}}};
            if (chance(60))
                outputs.append(Dict{{u"type"_s, chance(50) ? u"timer"_s : u"counter"_s},
                                    {u"instance"_s, q(pick(kNames))}, {u"preset_ms"_s, Value(100)}, {u"preset"_s, Value(3)}});
            rungs.append(Dict{{u"condition"_s, Dict{{u"type"_s, u"contact"_s}, {u"op"_s, u"XIC"_s}, {u"tag"_s, tag}}},
                              {u"outputs"_s, outputs}});
        }
        Dict ladder{{u"name"_s, ladder_names[j]}, {u"rungs"_s, rungs}};
        if (chance(50)) {
            // Its generated routine, called from the first routine.
            const QString id = u"gen"_s + QString::number(j);
            ladder.set(u"linked_routine_id"_s, Value(id));
            routines.append(Dict{{u"routine_id"_s, id}, {u"name"_s, identifier(ladder_names[j])}, {u"source"_s, u"X := 1;\n"_s}});
        }
        ladders.append(ladder);
    }
    return Dict{{u"tags"_s, tags}, {u"logic_routines"_s, routines}, {u"ladder_routines"_s, ladders}};
}

bool refused(const QString& name)
{
    return !studio5000::is_valid_studio_identifier(name) || studio5000::is_reserved_word(name)
        || studio5000::is_studio_data_type(name);
}

// Each scope of the document: data types and add-on instructions, each
// type's members, each instruction's parameters and local tags, the tags
// (controller and program tags together: a program tag hides the
// controller's of its name) and routines; a name refused, or one that
// another name of its scope equals ignoring case; each JSR naming no
// routine; and each rung operand that names no tag, or reads a timer or
// counter in a form the target does not have.
QStringList l5x_name_problems(const QString& text)
{
    QStringList problems;
    QHash<QString, QSet<QString>> scopes;
    QHash<QString, QString> tag_types;  // folded tag name -> its DataType
    QStringList rungs;
    QStringList st_lines;
    QSet<QString> routines;
    QStringList path;
    QString data_type;
    QString instruction;
    QXmlStreamReader reader(text);
    const auto enter = [&](const QString& scope, const QString& name) {
        if (refused(name))
            problems << scope + u": '"_s + name + u"' is refused"_s;
        if (scopes[scope].contains(name.toCaseFolded()))
            problems << scope + u": '"_s + name + u"' twice"_s;
        scopes[scope].insert(name.toCaseFolded());
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
            continue;
        }
        if (token == QXmlStreamReader::Characters && path.contains(u"Program"_s)
            && (path.contains(u"Line"_s) || path.endsWith(u"Text"_s))) {
            (path.contains(u"Rung"_s) ? rungs : st_lines) << reader.text().toString();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString element = reader.name().toString();
        const QString name = reader.attributes().value(u"Name"_s).toString();
        if (element == u"AddOnInstructionDefinition") {
            instruction = name;
            enter(u"data types"_s, name);
        } else if (path.contains(u"AddOnInstructionDefinition"_s)) {
            if (element == u"Parameter" || element == u"LocalTag")
                enter(u"names of instruction "_s + instruction, name);
        } else if (element == u"DataType") {
            data_type = name;
            enter(u"data types"_s, name);
        } else if (element == u"Member" && path.endsWith(u"Members"_s)) {
            enter(u"members of "_s + data_type, name);
        } else if (element == u"Tag") {
            enter(u"tags"_s, name);
            tag_types.insert(name.toCaseFolded(), reader.attributes().value(u"DataType"_s).toString());
        } else if (element == u"Routine" && path.contains(u"Program"_s)) {
            enter(u"routines"_s, name);
            routines.insert(name);
        }
        path << element;
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    static const QRegularExpression instr(u"([A-Za-z_][A-Za-z0-9_]*)\\(([^()]*)\\)"_s);
    static const QRegularExpression number(u"^-?[0-9]+(\\.[0-9]+)?$"_s);
    static const QSet<QString> timer_members{u"DN"_s, u"EN"_s, u"TT"_s, u"ACC"_s, u"PRE"_s};
    static const QSet<QString> counter_members{u"DN"_s, u"CU"_s, u"CD"_s, u"ACC"_s, u"PRE"_s, u"OV"_s, u"UN"_s};
    for (const QString& rung : st_lines + rungs) {
        // Structured Text lines: only their JSR operands.
        const bool ladder = rungs.contains(rung);
        for (auto it = instr.globalMatch(rung); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString op = m.captured(1);
            const QStringList args = m.captured(2).split(u',');
            if (op == u"JSR") {
                if (!routines.contains(args[0]))
                    problems << u"JSR("_s + args[0] + u") names no routine"_s;
                continue;
            }
            if (!ladder || (op == u"EQU" && m.captured(2) == u"1,0") || op == u"NOP")
                continue;
            const bool block = op == u"TON" || op == u"TOF" || op == u"RTO" || op == u"CTU" || op == u"CTD";
            if (block && args.size() != 3)
                problems << op + u" with "_s + QString::number(args.size()) + u" operand(s) in: "_s + rung;
            for (qsizetype k = 0; k < args.size(); ++k) {
                const QString& a = args[k];
                if (number.match(a).hasMatch() || (block && k > 0 && a == u"?"))
                    continue;
                if (op == u"OSR" || op == u"OSF" || op.startsWith(u"MC_"))
                    break;  // storage bits and motion boxes declare nothing the check reads
                const qsizetype dot = a.indexOf(u'.');
                const QString base = a.left(dot < 0 ? a.indexOf(u'[') < 0 ? a.size() : a.indexOf(u'[') : dot);
                const auto type = tag_types.constFind(base.toCaseFolded());
                if (type == tag_types.cend()) {
                    problems << u"'"_s + a + u"' names no tag in: "_s + rung;
                    continue;
                }
                const QString member = dot < 0 ? QString() : a.mid(dot + 1);
                if (*type == u"TIMER" || *type == u"COUNTER") {
                    const QSet<QString>& known = *type == u"TIMER" ? timer_members : counter_members;
                    if (member.isEmpty() ? !(block && k == 0) : !known.contains(member))
                        problems << u"'"_s + a + u"' is no part of a "_s + *type + u" in: "_s + rung;
                } else if (member.isEmpty() && scopes[u"data types"_s].contains(type->toCaseFolded())) {
                    problems << u"'"_s + a + u"' is a whole "_s + *type + u" structure in: "_s + rung;
                }
            }
        }
    }
    return problems;
}

// The project as the L5X check reads it: rungs on the project's own tags
// and on a tag of another device, reads of the ladder's timers and
// counters, counters copying their count, and function blocks whose names
// and pins the target refuses.
Value with_studio_hazards(const Value& generated, std::mt19937& rng)
{
    const auto pick = [&](auto& array) { return array[std::uniform_int_distribution<std::size_t>(0, std::size(array) - 1)(rng)]; };
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    const Value project = generated.deep_copy();
    const Dict root = project.as_dict();
    List tags = root.get(u"tags").as_list();
    tags.append(Dict{{u"name"_s, u"PLC2:Start"_s}, {u"data_type"_s, u"BOOL"_s}});
    QStringList names;
    for (const Value& t : tags)
        names.append(t.as_dict().get(u"name").as_string());
    const auto some_tag = [&] { return names[std::uniform_int_distribution<int>(0, int(names.size()) - 1)(rng)]; };
    // Each ladder reads its own timers and counters (a name it gives two
    // types to names neither).
    for (const Value& ladder : root.get(u"ladder_routines").as_list()) {
        QHash<QString, QString> types;
        QSet<QString> ambiguous;
        List rungs = ladder.as_dict().get(u"rungs").as_list();
        for (const Value& rung : rungs) {
            Dict(rung.as_dict().get(u"condition").as_dict()).set(u"tag"_s, Value(some_tag()));
            for (const Value& out : rung.as_dict().get(u"outputs").as_list()) {
                Dict o = out.as_dict();
                const QString type = o.get(u"type").as_string();
                if (type == u"coil") {
                    o.set(u"tag"_s, Value(some_tag()));
                    continue;
                }
                const QString inst = o.get(u"instance").as_string();
                if (types.contains(inst) && types.value(inst) != type)
                    ambiguous.insert(inst);
                types.insert(inst, type);
                if (type == u"counter" && chance(50))
                    o.set(u"acc_tag"_s, Value(some_tag()));
            }
        }
        for (const QString& inst : ambiguous)
            types.remove(inst);
        if (types.isEmpty())
            continue;
        const QStringList insts = types.keys();
        const QString inst = insts[std::uniform_int_distribution<int>(0, int(insts.size()) - 1)(rng)];
        const QString field = chance(50) ? u"Q"_s : types.value(inst) == u"timer" ? u"ET"_s : u"CV"_s;
        rungs.append(Dict{{u"condition"_s, Dict{{u"type"_s, u"fb_bit"_s}, {u"instance"_s, inst}, {u"field"_s, field}}},
                          {u"outputs"_s, List{Dict{{u"type"_s, u"coil"_s}, {u"op"_s, u"OTE"_s}, {u"tag"_s, some_tag()}}}}});
    }
    // Block names differ (letter case may be all they differ in), as the
    // soft PLC needs them to.
    List blocks;
    QSet<QString> block_names;
    for (int i = 0, n = std::uniform_int_distribution<int>(0, 2)(rng); i < n; ++i) {
        const QString name = q(pick(kNames));
        if (block_names.contains(name))
            continue;
        block_names.insert(name);
        const QString in = identifier(q(pick(kNames)));
        QString out = identifier(q(pick(kNames)));
        if (out.compare(in, Qt::CaseInsensitive) == 0)
            out += u"_Out"_s;
        blocks.append(Dict{{u"name"_s, name},
                           {u"source"_s, u"FUNCTION_BLOCK Fb\nVAR_INPUT\n  "_s + in + u" : BOOL;\nEND_VAR\nVAR_OUTPUT\n  "_s
                                             + out + u" : BOOL;\nEND_VAR\n"_s + out + u" := "_s + in
                                             + u";\nEND_FUNCTION_BLOCK\n"_s}});
    }
    Dict(root).set(u"logic_function_blocks"_s, blocks);
    return project;
}

// Every "#Name();" instance call of a block names one of its declarations.
QStringList scl_call_problems(const QString& text)
{
    static const QRegularExpression call(u"#([A-Za-z0-9_]+)\\(\\);"_s);
    static const QRegularExpression decl(u"^\\s+([A-Za-z0-9_]+) : "_s);
    QStringList problems;
    QSet<QString> locals;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(u"FUNCTION_BLOCK"))
            locals.clear();
        if (const QRegularExpressionMatch d = decl.match(line); d.hasMatch())
            locals.insert(d.captured(1));
        for (auto it = call.globalMatch(line); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!locals.contains(name))
                problems << u"call of undeclared '"_s + name + u'\'';
        }
    }
    return problems;
}

// The project with texts and a function block the SCL export must carry
// through untouched or renamed: string literals ending in "$" or holding
// "$N", and comments, that spell the routines' own local names; a local
// "Time"; a function block whose interface has names SCL refuses, called by
// keyword and read by member from the first routine. Drawn from `seed`
// alone, so the project's own draws are not disturbed.
Value with_scl_hostile_texts(const Value& project, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    static const QRegularExpression decl(u"^\\s+([A-Za-z0-9_]+) : "_s, QRegularExpression::MultilineOption);
    Dict out = project.as_dict();
    List routines = out.get(u"logic_routines").as_list();
    const char* const params[] = {"Begin", "Time", "Q", "IN", "Level", "count"};
    QStringList inputs;
    QStringList outputs;
    for (const char* p : params) {
        if (chance(50))
            (chance(50) ? inputs : outputs).append(q(p));
    }
    if (inputs.isEmpty())
        inputs.append(u"Start_Cmd"_s);
    if (outputs.isEmpty())
        outputs.append(u"Run_Count"_s);
    QString fb = u"FUNCTION_BLOCK Valve\nVAR_INPUT\n"_s;
    for (const QString& p : inputs)
        fb += u"  "_s + p + u" : BOOL;\n"_s;
    fb += u"END_VAR\nVAR_OUTPUT\n"_s;
    for (const QString& p : outputs)
        fb += u"  "_s + p + u" : DINT;\n"_s;
    fb += u"END_VAR\nVAR\n  Note : STRING;\nEND_VAR\nIF "_s + inputs[0] + u" THEN\n  "_s + outputs[0] + u" := "_s
        + outputs[0] + u" + 1;\nEND_IF;\nNote := '"_s + inputs[0] + u" is on, US$';\n// "_s + outputs.last()
        + u" counts\nEND_FUNCTION_BLOCK\n"_s;
    out.set(u"logic_function_blocks"_s, List{Dict{{u"name"_s, u"Valve"_s}, {u"source"_s, fb}}});
    for (qsizetype i = 0; i < routines.size(); ++i) {
        Dict r = routines.at(i).as_dict();
        if (r.contains(u"routine_id"))
            continue;  // a ladder's generated routine, exported only when called
        QString source = r.get(u"source").as_string();
        QStringList locals;
        for (auto it = decl.globalMatch(source); it.hasNext();)
            locals.append(it.next().captured(1));
        QString vars = u"  Note_Text : STRING := 'Cost in $';\n"_s;
        QString body;
        if (chance(50)) {
            vars += u"  Time : DINT;\n"_s;
            body += u"Time := Time + 1;\n"_s;
            locals.append(u"Time"_s);
        }
        if (i == 0) {
            vars += u"  V1 : Valve;\n  Out_Value : DINT;\n"_s;
            body += u"V1("_s + inputs.join(u" := TRUE, "_s) + u" := TRUE);\nOut_Value := V1."_s + outputs[0] + u";\n"_s;
        }
        locals.append(u"Note_Text"_s);
        const auto pick = [&] { return locals[std::uniform_int_distribution<qsizetype>(0, locals.size() - 1)(rng)]; };
        body += u"Note_Text := '"_s + pick() + u" high, US$';\n// "_s + pick() + u" and "_s + pick() + u"\n(* "_s + pick()
            + u" in $ *)\nNote_Text := '$N50$ off "_s + pick() + u"';\n"_s;
        const qsizetype at = source.indexOf(u"\nVAR\n"_s) + 5;
        source.insert(at, vars);
        source += body;
        r.set(u"source"_s, source);
        routines[i] = r;
    }
    out.set(u"logic_routines"_s, routines);
    return out;
}

// The pieces of an SCL text as SCL reads them: its string literals (their
// values, "$" escapes undone) and comments; what else is code, with
// literals, comments and quoted names blanked. A malformed literal is a
// problem.
struct SclPieces {
    QStringList literals;
    QStringList comments;
    QString code;
    QStringList problems;
};

SclPieces scl_pieces(const QString& text)
{
    SclPieces out;
    out.code = text;
    const qsizetype n = text.size();
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            if (out.code[k] != u'\n')
                out.code[k] = u' ';
        }
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        const QChar d = i + 1 < n ? text[i + 1] : QChar();
        if (c == u'/' && d == u'/') {
            const qsizetype end = text.indexOf(u'\n', i) < 0 ? n : text.indexOf(u'\n', i);
            out.comments.append(text.mid(i, end - i));
            blank(i, end);
            i = end;
        } else if (c == u'(' && d == u'*') {
            const qsizetype close = text.indexOf(u"*)"_s, i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            out.comments.append(text.mid(i, end - i));
            blank(i, end);
            i = end;
        } else if (c == u'"') {
            const qsizetype close = text.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? n : close + 1;
            blank(i, end);
            i = end;
        } else if (c == u'\'') {
            QString value;
            qsizetype j = i + 1;
            for (; j < n && text[j] != u'\''; ++j) {
                if (text[j] == u'\n') {
                    out.problems << u"literal broken over a line: "_s + text.mid(i, j - i);
                    break;
                }
                if (text[j] != u'$') {
                    value += text[j];
                    continue;
                }
                const QChar e = j + 1 < n ? text[j + 1].toUpper() : QChar();
                if (e == u'$' || e == u'\'') {
                    value += e;
                } else if (e == u'L' || e == u'N') {
                    value += u'\n';
                } else if (e == u'R') {
                    value += u'\r';
                } else if (e == u'T') {
                    value += u'\t';
                } else if (e == u'P') {
                    value += u'\f';
                } else if (bool ok = false; j + 2 < n && (text.mid(j + 1, 2).toInt(&ok, 16), ok)) {
                    value += QChar(text.mid(j + 1, 2).toInt(nullptr, 16));
                    ++j;
                } else {
                    out.problems << u"unknown escape in "_s + text.mid(i, j + 2 - i);
                }
                ++j;
            }
            if (j >= n)
                out.problems << u"literal never closed: "_s + text.mid(i, 40);
            out.literals.append(value);
            blank(i, std::min(j + 1, n));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// What the SCL export of `project` changed that it must not: a string
// literal or comment of a routine or function block body that the file
// does not hold as written (a name rewritten inside it, or a literal the
// file escapes wrongly), a literal SCL cannot read, a block's own name used
// without "#", and a keyword argument or member of a project function block
// instance that its block does not declare.
QStringList scl_text_problems(const Value& project, const QString& text)
{
    SclPieces pieces = scl_pieces(text);
    QStringList problems = pieces.problems;
    for (const char* key : {"logic_routines", "logic_function_blocks"}) {
        for (const Value& rec : project.as_dict().get(q(key)).as_list()) {
            if (rec.as_dict().contains(u"routine_id"))
                continue;
            // The body's texts (a starting value goes only with a source
            // the parser takes, which a hostile name may prevent).
            const QString source = rec.as_dict().get(u"source"_s).as_string();
            const qsizetype body_from = source.lastIndexOf(u"END_VAR"_s);
            for (const StTextSpan& span : st_text_spans(source)) {
                if (span.from < body_from)
                    continue;
                const QString piece = source.mid(span.from, span.to - span.from);
                if (span.kind == StTextSpan::Kind::Comment) {
                    if (!pieces.comments.contains(piece))
                        problems << u"comment not kept: "_s + piece;
                } else if (!pieces.literals.contains(piece.mid(1, piece.size() - 2))) {
                    problems << u"literal not kept: "_s + piece;
                }
            }
        }
    }
    // Each block's declarations, and the interfaces of the blocks.
    static const QRegularExpression header(u"^FUNCTION_BLOCK \"([^\"]*)\"$"_s);
    static const QRegularExpression decl(u"^\\s+([A-Za-z0-9_]+) : \"?([^;\":]*)"_s);
    static const QRegularExpression word(u"(?<![#.A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*)\\b"_s);
    static const QRegularExpression instance_use(u"#([A-Za-z0-9_]+)\\s*(?:\\(([^)]*)\\)|\\.([A-Za-z0-9_]+))"_s);
    static const QRegularExpression keyword(u"([A-Za-z_][A-Za-z0-9_]*)\\s*(?::=|=>)"_s);
    struct Block {
        QHash<QString, QString> locals;  // folded name -> type
        QSet<QString> interface;         // folded
        QStringList body;
    };
    QHash<QString, Block> blocks;
    QString block;
    QString section;
    const QStringList code_lines = pieces.code.split(u'\n');
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const QRegularExpressionMatch h = header.match(lines[i]); h.hasMatch()) {
            block = h.captured(1);
            section.clear();
            continue;
        }
        if (block.isEmpty())
            continue;
        const QString trimmed = lines[i].trimmed();
        if (trimmed.startsWith(u"VAR") || trimmed == u"BEGIN" || trimmed == u"END_VAR") {
            section = trimmed == u"END_VAR" ? QString() : trimmed;
            continue;
        }
        if (trimmed == u"END_FUNCTION_BLOCK") {
            block.clear();
            continue;
        }
        if (section == u"BEGIN") {
            blocks[block].body.append(code_lines[i]);
        } else if (const QRegularExpressionMatch d = decl.match(lines[i]); d.hasMatch() && !section.isEmpty()) {
            blocks[block].locals.insert(d.captured(1).toCaseFolded(), d.captured(2).trimmed());
            if (section != u"VAR")
                blocks[block].interface.insert(d.captured(1).toCaseFolded());
        }
    }
    for (auto b = blocks.cbegin(); b != blocks.cend(); ++b) {
        for (const QString& line : b->body) {
            for (auto it = word.globalMatch(line); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QString after = line.mid(m.capturedEnd()).trimmed();
                if (after.startsWith(u":=") || after.startsWith(u"=>"))
                    continue;  // a keyword argument names the called block's parameter
                if (b->locals.contains(m.captured(1).toCaseFolded()))
                    problems << b.key() + u": bare local '"_s + m.captured(1) + u"' in: "_s + line.trimmed();
            }
            for (auto it = instance_use.globalMatch(line); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const auto called = blocks.constFind(b->locals.value(m.captured(1).toCaseFolded()));
                if (called == blocks.cend())
                    continue;
                QStringList members;
                if (m.capturedLength(3) > 0)
                    members << m.captured(3);
                for (auto k = keyword.globalMatch(m.captured(2)); k.hasNext();)
                    members << k.next().captured(1);
                for (const QString& member : members) {
                    if (!called->interface.contains(member.toCaseFolded()))
                        problems << b.key() + u": '"_s + member + u"' is no parameter of "_s + called.key()
                                + u" in: "_s + line.trimmed();
                }
            }
        }
    }
    return problems;
}

}  // namespace

TEST(ExportNames, RandomHostileProjectsGiveFilesTheTargetsTake)
{
    std::mt19937 rng(157);
    for (int round = 0; round < 100; ++round) {
        const Value project = random_project(rng);
        SCOPED_TRACE(json_dump(project).toStdString());
        studio5000::L5xExportOptions o;
        o.clock = [] { return QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9)); };
        std::mt19937 hazards(static_cast<std::mt19937::result_type>(round));
        const studio5000::L5xDocument l5x = studio5000::build_l5x_document(with_studio_hazards(project, hazards), o);
        EXPECT_EQ(l5x_name_problems(l5x.text), QStringList()) << l5x.text.toStdString();
        const Value scl_project = with_scl_hostile_texts(project, unsigned(round));
        const tia::SclSource scl = tia::build_scl_source(scl_project);
        EXPECT_EQ(tia::testing::check_source(scl.text), QStringList()) << scl.text.toStdString();
        EXPECT_EQ(scl_call_problems(scl.text), QStringList()) << scl.text.toStdString();
        EXPECT_EQ(scl_text_problems(scl_project, scl.text), QStringList()) << scl.text.toStdString();
        if (HasFailure())
            break;
    }
}
