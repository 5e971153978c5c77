// Crafted projects whose names, texts and values the targets refuse,
// through both exports: each document still passes the checks the exports
// are held to (well-formed XML that the RLL import reads back, an SCL source
// the checker accepts), says what it changed, and runs the soft PLC's
// program; then random projects of hostile names, each file checked for
// names that clash, are reserved, or call what is not there, and random
// projects of the constructs the rewrites touch, each file read for what
// its names, members, calls and literals mean.
#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/l5x_checks.h"
#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/l5x_export.h"
#include "logic/export/studio5000/l5x_import.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/studio5000/text_printers.h"
#include "logic/export/tia/scl_checker.h"
#include "logic/export/tia/scl_export.h"
#include "logic/export/tia/target_escape.h"

#include "core/json.h"
#include "core/routine_call_form.h"
#include "core/st_text_mask.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/sequence_codegen.h"
#include "logic/codegen/sequence_step_tags.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <optional>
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
    // Every rung reads back: as a rung, or into the rung whose contact or
    // counter it was written for.
    qsizetype rungs = 0;
    for (const QString& routine : studio5000::list_rll_routines(r.path)) {
        const studio5000::RllImport back = studio5000::import_rll_routine(r.path, routine);
        rungs += back.routine.as_dict().get(u"rungs").as_list().size();
        EXPECT_TRUE(back.warnings.filter(u"could not parse"_s).isEmpty()) << back.warnings.join(u'\n').toStdString();
    }
    const QString text = QString::fromUtf8(studio5000::testing::read_file(r.path).mid(3));
    EXPECT_LE(rungs, text.count(u"<Rung Number="_s));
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

// The step tags of `sequence`'s steps, appended to `tags`.
void append_step_tags(List& tags, const QString& sequence, const QStringList& steps)
{
    for (const QString& step : steps) {
        for (const Value& entry : codegen::step_tag_entries(codegen::step_tag_segment(sequence), step))
            tags.append(entry.as_dict().deep_copy());
    }
}

// The main routine "Seq", its variables bound as given.
Dict bound_main(const QString& source, const Dict& bindings)
{
    return Dict{{u"name"_s, u"Seq"_s}, {u"is_main"_s, Value(true)}, {u"source"_s, source}, {u"var_bindings"_s, bindings}};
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
        // TIA Portal's CTD counts on below 0.
        {"a count-down in a ladder's generated routine, SCL", Format::Scl, R"J({"tags":[],
            "logic_routines":[{"name":"Main","is_main":true,"source":"CALL Counting;\n"},
              {"routine_id":"r2","name":"Counting","source":"VAR\n  C1 : CTD;\nEND_VAR\nC1(CD := TRUE, LD := FALSE, PV := 3);\n"}],
            "ladder_routines":[{"name":"Counting","linked_routine_id":"r2","rungs":[{"condition":null,
              "outputs":[{"type":"counter","fb_type":"CTD","instance":"C1","preset":3}]}]}]})J",
         {}, {}, {},
         {q("Ladder routine 'Counting': counter 'CTD(C1)' counts on below 0 in TIA Portal, where the soft PLC's count "
            "stops at 0 (Q, true while the count is at most 0, is the same) -- limit the count by hand in block "
            "'FB_Counting' where it matters.")}},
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
        // another routine and a rung use; a name another routine binds is
        // that routine's variable, as in the soft PLC.
        {"no rename", Format::L5x, R"J({"tags":[{"name":"PLC:Level","data_type":"REAL"},{"name":"PLC:Go","data_type":"BOOL"},
            {"name":"PLC:Lamp","data_type":"BOOL"}],
            "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"Level":"PLC:Level"},
              "source":"VAR_IN_OUT\n  Level : REAL;\nEND_VAR\nLevel := Level + 1.0;\nCALL Other;\n"},
              {"name":"Other","source":"VAR\n  Level : DINT;\n  go : INT;\nEND_VAR\nLevel := 2;\ngo := 3;\n"}],
            "ladder_routines":[{"name":"Lad","rungs":[{"condition":{"type":"contact","op":"XIC","tag":"PLC:Go"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]}]}]})J",
         {"Level := Level + 1.0;", "Level := 2;", "go_1 := 3;",
          "<Tag Name=\"go_1\" TagType=\"Base\" DataType=\"INT\"", "XIC(Go)OTE(Lamp);"},
         {"<Tag Name=\"Level\"", "<Tag Name=\"Go\""}, {"<Tag Name=\"go\"", "Level_1"},
         {hides("go", "Go", "go_1"),
          q("Routine 'Other' declares 'Level' as DINT, which routine 'Main' declared first as REAL; it is bound to a tag, "
            "and every routine shares that one variable of the first type, as in the soft PLC -- 'Other' uses that "
            "tag.")}},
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
         {"<Rung Number=\"0\" Type=\"N\"><Text><![CDATA[XIC(S:FS)OTU(C1.CU);]]>",
          "<Rung Number=\"1\" Type=\"N\"><Text><![CDATA[EQU(1,0)OTE(Lamp);]]>",
          "<Rung Number=\"2\" Type=\"N\"><Text><![CDATA[EQU(1,0)OTE(Lamp);]]>",
          "<Rung Number=\"3\" Type=\"N\"><Text><![CDATA[EQU(1,0)EQU(1,0)OTE(Lamp);]]>",
          "<Rung Number=\"4\" Type=\"N\"><Text><![CDATA[XIC(CV_1.Run)NOP()CTU(C1,2,0);]]>",
          "<Rung Number=\"5\" Type=\"N\"><Text><![CDATA[NOP();]]>"},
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
         {"<Text><![CDATA[XIC(RunDelay.DN)OTE(Lamp);]]>", "<Text><![CDATA[XIC(Go)TON(RunDelay,1500,0)CTU(C1,5,0);]]>",
          "<Text><![CDATA[MOV(C1.ACC,Count);]]>",
          "<Text><![CDATA[XIC(C1.DN)NEQ(RunDelay.ACC,0)NEQ(C1.ACC,0)EQU(1,0)TOF(Off,0,0);]]>",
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

TEST(ExportNames, L5xPassesLeaveReadsAndCallsSpeltInTextsAlone)
{
    // A timer read, a call and a direct tag reference spelt in strings and
    // comments: the soft PLC reads none of them as code.
    const char* project = R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"}],"logic_routines":[{"name":"Main","is_main":true,
        "source":"VAR\n  T1 : TON;\n  Msg : STRING;\n  Done : BOOL;\nEND_VAR\nT1(IN := TRUE, PT := T#2S);\nDone := T1.Q;\nMsg := 'T1.Q is set';\nIF Done THEN\n    Msg := 'CALL Fill_Tank; PLC:Go T#5S';\nEND_IF;\n// T1.Q and CALL Fill_Tank;\n"}]})J";
    run({{"L5X", Format::L5x, project,
          {"Done := (T1ACC >= 2000);", "'T1.Q is set$00", "'CALL Fill_Tank; PLC:Go T#5S$00", "// T1.Q and CALL Fill_Tank;"},
          {},
          {"ACC >= 2000) is set", "JSR(Fill_Tank", "'Go "},
          {}}});
    QStringList warnings;
    exported({"", Format::L5x, project, {}, {}, {}, {}}, warnings);
    EXPECT_TRUE(warnings.filter(u"JSR target"_s).isEmpty()) << warnings.join(u'\n').toStdString();
    // A warning quoting a line quotes its strings as written.
    const char* odd = R"J({"tags":[],"logic_routines":[{"name":"Main","is_main":true,
        "source":"VAR\n  T2 : TON;\n  Msg : STRING;\nEND_VAR\nT2(PT := T#1S, IN := Msg = 'go');\n"}]})J";
    exported({"", Format::L5x, odd, {}, {}, {}, {}}, warnings);
    EXPECT_FALSE(warnings.filter(u"'T2(PT := T#1S, IN := Msg = 'go');' calls TON instance 'T2'"_s).isEmpty())
        << warnings.join(u'\n').toStdString();
}

TEST(ExportNames, ALocalNamedLikeABoundTagLeavesTheBindingItsTag)
{
    // Out is bound to controller tag Lamp; the routine's own Lamp is
    // another variable, which the program must rename.
    const char* project = R"J({"tags":[{"name":"PLC:Lamp","data_type":"BOOL"},{"name":"PLC:Go","data_type":"BOOL"}],
        "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"Out":"PLC:Lamp"},
          "source":"VAR_IN_OUT\n  Out : BOOL;\nEND_VAR\nVAR\n  Lamp : INT;\nEND_VAR\nOut := TRUE;\nLamp := Lamp + 3;\n"}]})J";
    run({{"L5X", Format::L5x, project, {"Lamp := TRUE;", "Lamp_1 := Lamp_1 + 3;", "<Tag Name=\"Lamp_1\" TagType=\"Base\" DataType=\"INT\""},
          {}, {"Lamp_1 := TRUE;"}, {}}});
}

TEST(ExportNames, ASpacedFunctionBlockIsReachedByTheNameItsSourceGives)
{
    // The record is "Valve Ctl"; its source, which the soft PLC runs and
    // the routine's instance declares, is Valve_Ctl.
    const char* project = R"J({"tags":[],
        "logic_function_blocks":[{"name":"Valve Ctl","source":"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\n  Time : DINT;\nEND_VAR\nQ := Open;\nEND_FUNCTION_BLOCK\n"}],
        "logic_routines":[{"name":"Main","is_main":true,"source":
          "VAR\n  V1 : Valve_Ctl;\n  Done : BOOL;\n  N : DINT;\nEND_VAR\nV1(Open := TRUE);\nDone := V1.Q;\nN := V1.Time;\n"}]})J";
    run({{"L5X", Format::L5x, project,
          {"<Tag Name=\"V1\" TagType=\"Base\" DataType=\"Valve_Ctl\"", "<Parameter Name=\"Time_1\"", "Valve_Ctl(V1,TRUE,Done,N);"},
          {}, {"V1(Open", "V1.Q;", "V1.Time;"}, {}},
         {"SCL", Format::Scl, project, {"   V1 : \"FB_Valve_Ctl\";", "#V1(Open := TRUE);", "#Done := #V1.Q;", "#N := #V1.Time_1;"}, {},
          {"V1 : Valve_Ctl;", "#V1.Time;"}, {}}});
}

TEST(ExportNames, StepTagsBesideALargerDeviceNamespaceGoIntoBothFiles)
{
    // Twenty device tags, and the step tags of "Fill Tank" (a step name
    // with a blank among them), which carry no device prefix; the
    // sequence's routine is bound to two of them.
    List tags;
    for (int i = 0; i < 20; ++i)
        tags.append(Dict{{u"name"_s, u"PLC:Tag"_s + QString::number(i)}, {u"data_type"_s, u"DINT"_s}});
    for (const QString& step : {u"Open"_s, u"Open Valve"_s}) {
        for (const Value& entry : codegen::step_tag_entries(codegen::step_tag_segment(u"Fill Tank"_s), step))
            tags.append(entry.as_dict().deep_copy());
    }
    const Dict routine{{u"name"_s, u"Fill_Tank_Seq"_s}, {u"is_main"_s, Value(true)},
                       {u"source"_s, u"VAR_IN_OUT\n  T_Open : DINT;\n  T_Valve : DINT;\nEND_VAR\nT_Valve := T_Open + 1;\n"_s},
                       {u"var_bindings"_s, Dict{{u"T_Open"_s, Value(u"Fill_Tank_Settings_Time.Open"_s)},
                                                {u"T_Valve"_s, Value(u"Fill_Tank_Settings_Time.Open Valve"_s)}}}};
    const QByteArray text = json_dump(Value(Dict{{u"tags"_s, tags}, {u"logic_routines"_s, List{routine}}}));
    run({{"L5X", Format::L5x, text.constData(),
          {"<DataType Name=\"Fill_Tank_Settings_Time\"", "<Member Name=\"Open_Valve\"",
           "Fill_Tank_Settings_Time.Open_Valve := Fill_Tank_Settings_Time.Open + 1;"},
          {}, {"Open Valve", "excluded", "Alias"}, {}},
         {"SCL", Format::Scl, text.constData(),
          {"\"HMI_Tags\".Fill_Tank_Settings_Time.Open_Valve := \"HMI_Tags\".Fill_Tank_Settings_Time.Open + 1;"}, {},
          {"Open Valve"}, {}}});
    for (const Format format : {Format::L5x, Format::Scl}) {
        QStringList warnings;
        exported({"", format, text.constData(), {}, {}, {}, {}}, warnings);
        EXPECT_TRUE(warnings.filter(u"excluded"_s).isEmpty()) << warnings.join(u'\n').toStdString();
    }
}

namespace {

// The project tags and the generated routine of a sequence whose steps time
// themselves from their own step tags, as the Sequence Designer stores them.
struct SequenceParts {
    List tags;
    Dict routine;
};

SequenceParts sequence_parts(const QString& name, const QStringList& steps)
{
    const QString segment = codegen::step_tag_segment(name);
    SequenceParts out;
    List step_records;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // Trimmed, as the tag list stores a name.
        for (const Value& entry : codegen::step_tag_entries(segment, steps.at(i))) {
            Dict tag = entry.as_dict().deep_copy();
            tag.set(u"name"_s, Value(tag.get(u"name").as_string().trimmed()));
            out.tags.append(tag);
        }
        const Value next = i + 1 < steps.size() ? Value(10 * (i + 2)) : Value(9999);
        step_records.append(Dict{{u"step_number"_s, 10 * (i + 1)},
                                 {u"name"_s, steps.at(i)},
                                 {u"time_tag"_s, codegen::step_time_tag(segment, steps.at(i))},
                                 {u"timeout_tag"_s, codegen::step_timeout_tag(segment, steps.at(i))},
                                 {u"timeout_next_step"_s, next},
                                 {u"transitions"_s, List{Dict{{u"terms"_s, List()}, {u"target_step"_s, next}}}}});
    }
    const codegen::GeneratedRoutine r = codegen::generate_sequence_st(
        Dict{{u"name"_s, name}, {u"steps"_s, step_records}}, codegen::known_tags_from(out.tags));
    out.routine = Dict{{u"name"_s, segment + u"_Seq"_s}, {u"source"_s, r.source}, {u"var_bindings"_s, r.var_bindings}};
    return out;
}

}  // namespace

TEST(ExportNames, DeviceTagsChooseTheNamespaceAndStepTagsFollowIt)
{
    // The soft PLC runs each sequence on its step tags and Main on the
    // device tag X1. Step tags outnumber the device tags, and a sequence
    // name with two blanks gives groups with a run of "_" that neither
    // target takes as a type name.
    struct Project {
        const char* what;
        int device_tags;  // PLC:X1 ..., Main writing X1 when there are any
        std::vector<std::pair<QString, QStringList>> sequences;
        QStringList segments;  // each sequence's groups as the files name them
    };
    const std::vector<Project> projects = {
        {"three steps beside eight device tags", 8, {{u"Fill Tank"_s, {u"Fill"_s, u"Hold"_s, u"Drain"_s}}}, {u"Fill_Tank"_s}},
        {"two blanks beside eight device tags", 8, {{u"Mix  Batch"_s, {u"Stir"_s}}}, {u"Mix_Batch"_s}},
        {"both, and no device tags", 0,
         {{u"Fill Tank"_s, {u"Fill"_s, u"Hold"_s, u"Drain"_s}}, {u"Mix  Batch"_s, {u"Stir"_s}}},
         {u"Fill_Tank"_s, u"Mix_Batch"_s}},
    };
    for (const Project& p : projects) {
        SCOPED_TRACE(p.what);
        List tags;
        List routines;
        for (int i = 1; i <= p.device_tags; ++i)
            tags.append(Dict{{u"name"_s, u"PLC:X"_s + QString::number(i)}, {u"data_type"_s, u"DINT"_s}});
        if (p.device_tags > 0)
            routines.append(Dict{{u"name"_s, u"Main"_s}, {u"is_main"_s, Value(true)},
                                 {u"source"_s, u"VAR\n  O : DINT;\nEND_VAR\nO := 7;\n"_s},
                                 {u"var_bindings"_s, Dict{{u"O"_s, Value(u"PLC:X1"_s)}}}});
        for (const auto& [name, steps] : p.sequences) {
            const SequenceParts seq = sequence_parts(name, steps);
            for (const Value& t : seq.tags)
                tags.append(t);
            routines.append(seq.routine);
        }
        const QByteArray text = json_dump(Value(Dict{{u"tags"_s, tags}, {u"logic_routines"_s, routines}}));
        for (const Format format : {Format::L5x, Format::Scl}) {
            SCOPED_TRACE(format == Format::L5x ? "L5X" : "SCL");
            const bool l5x = format == Format::L5x;
            QStringList warnings;
            const QString out = exported({"", format, text.constData(), {}, {}, {}, {}}, warnings);
            QStringList expected;
            for (int i = 1; i <= p.device_tags; ++i) {
                const QString x = u"X"_s + QString::number(i);
                expected << (l5x ? u"<Tag Name=\""_s + x + u"\" TagType=\"Base\" DataType=\"DINT\""_s
                                 : u"   "_s + x + u" : DInt;"_s);
            }
            if (p.device_tags > 0)
                expected << (l5x ? u"X1 := 7;"_s : u"\"HMI_Tags\".X1 := 7;"_s);
            for (std::size_t k = 0; k < p.sequences.size(); ++k) {
                for (const codegen::StepTagGroup& g : codegen::STEP_TAG_GROUPS) {
                    const QString group = p.segments.at(qsizetype(k)) + g.suffix;
                    expected << (l5x ? u"<DataType Name=\""_s + group + u'"'
                                     : u"   "_s + group + u" : \""_s + group + u"_Type\";"_s);
                    for (const QString& step : p.sequences[k].second)
                        expected << (l5x ? u"<Member Name=\""_s + step + u"\" DataType=\""_s + g.data_type + u'"'
                                         : u"      "_s + step + u" : "_s
                                               + (g.data_type == u"REAL" ? u"Real;"_s : u"DInt;"_s));
                }
                // The routine times each step from its own two tags.
                const QString seg = p.segments.at(qsizetype(k));
                for (const QString& step : p.sequences[k].second) {
                    for (const QString& group : {seg + codegen::TIME_SUFFIX, seg + codegen::TIMEOUT_SUFFIX})
                        expected << (l5x ? u"("_s : u"(\"HMI_Tags\"."_s) + group + u'.' + step + u" * 1000)"_s;
                }
            }
            for (const QString& t : expected)
                EXPECT_TRUE(out.contains(t)) << t.toStdString() << "\n" << out.toStdString();
            EXPECT_TRUE(warnings.filter(u"excluded"_s).isEmpty()) << warnings.join(u'\n').toStdString();
            EXPECT_TRUE(warnings.filter(u"stale binding"_s).isEmpty()) << warnings.join(u'\n').toStdString();
            EXPECT_TRUE(warnings.filter(u"nothing exported"_s).isEmpty()) << warnings.join(u'\n').toStdString();
            // A group renamed is said, once.
            for (std::size_t k = 0; k < p.sequences.size(); ++k) {
                const QString stored = codegen::step_tag_segment(p.sequences[k].first) + codegen::TIME_SUFFIX;
                const QString given = p.segments.at(qsizetype(k)) + codegen::TIME_SUFFIX;
                const QStringList said = warnings.filter(u"'"_s + stored + u"'"_s);
                EXPECT_EQ(said.size(), stored == given ? 0 : 1) << warnings.join(u'\n').toStdString();
                if (stored != given && !said.isEmpty()) {
                    EXPECT_TRUE(said.first().contains(u"'"_s + given + u"'"_s)) << said.first().toStdString();
                }
            }
        }
    }
}

TEST(ExportNames, EveryStepTagTheSequenceGeneratorNamesIsDeclaredAsItsRoutineReadsIt)
{
    // Step and sequence names the Sequence Designer takes, whose step tags
    // have groups or members neither target takes as written: the routine
    // binds every one of them, so each is declared in both files, in the
    // form the routine reads. A long sequence name's groups are cut so that
    // the longest of the six still fits in 40 characters, and a cut that an
    // earlier sequence holds takes "_1".
    struct Sequence {
        QString name;
        QStringList steps;
        QString segment;       // the groups' leading part in the files
        QStringList members;   // each step's member in the files
    };
    struct Row {
        const char* what;
        std::vector<Sequence> sequences;
    };
    const std::vector<Row> rows = {
        {"a dash, a hash, an accent, a dot",
         {{u"Fill Tank"_s, {u"Fill-1"_s, u"Step#2"_s, u"Dos\u00e9"_s, u"Fill.2"_s}, u"Fill_Tank"_s,
           {u"Fill_1"_s, u"Step_2"_s, u"Dos"_s, u"Fill_2"_s}}}},
        {"a leading digit, blanks around step and sequence names",
         {{u" Fill Tank "_s, {u"1st Rinse"_s, u"Hold "_s, u" Drain "_s}, u"Fill_Tank"_s,
           {u"N1st_Rinse"_s, u"Hold"_s, u"_Drain"_s}}}},
        {"a step name over 40 characters",
         {{u"Fill Tank"_s, {u"Open the main inlet valve and wait for level"_s}, u"Fill_Tank"_s,
           {u"Open_the_main_inlet_valve_and_wait_for_l"_s}}}},
        {"long sequence names",
         {{u"Line 3 Packaging Infeed Conveyor"_s, {u"Run"_s}, u"Line_3_Packaging_Infee"_s, {u"Run"_s}},
          {u"Line 3 Packaging Infeed Elevator"_s, {u"Run"_s}, u"Line_3_Packaging_Inf_1"_s, {u"Run"_s}}}},
        {"two step names of one form",
         {{u"Fill Tank"_s, {u"Fill-1"_s, u"Fill_1"_s}, u"Fill_Tank"_s, {u"Fill_1_1"_s, u"Fill_1"_s}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        List tags;
        List routines;
        for (const Sequence& s : row.sequences) {
            const SequenceParts seq = sequence_parts(s.name, s.steps);
            for (const Value& t : seq.tags)
                tags.append(t);
            routines.append(seq.routine);
        }
        const QByteArray text = json_dump(Value(Dict{{u"tags"_s, tags}, {u"logic_routines"_s, routines}}));
        for (const Format format : {Format::L5x, Format::Scl}) {
            SCOPED_TRACE(format == Format::L5x ? "L5X" : "SCL");
            const bool l5x = format == Format::L5x;
            QStringList warnings;
            const QString out = exported({"", format, text.constData(), {}, {}, {}, {}}, warnings);
            QStringList expected;
            for (const Sequence& s : row.sequences) {
                for (const codegen::StepTagGroup& g : codegen::STEP_TAG_GROUPS) {
                    const QString group = s.segment + g.suffix;
                    expected << (l5x ? u"<DataType Name=\""_s + group + u'"'
                                     : u"   "_s + group + u" : \""_s + group + u"_Type\";"_s);
                    for (const QString& member : s.members)
                        expected << (l5x ? u"<Member Name=\""_s + member + u"\" DataType=\""_s + g.data_type + u'"'
                                         : u"      "_s + member + u" : "_s
                                               + (g.data_type == u"REAL" ? u"Real;"_s : u"DInt;"_s));
                }
                // The routine times each step from its own two tags.
                for (const QString& member : s.members) {
                    for (const QString& group : {s.segment + codegen::TIME_SUFFIX, s.segment + codegen::TIMEOUT_SUFFIX})
                        expected << (l5x ? u"("_s : u"(\"HMI_Tags\"."_s) + group + u'.' + member + u" * 1000)"_s;
                }
            }
            for (const QString& t : expected)
                EXPECT_TRUE(out.contains(t)) << t.toStdString() << "\n" << out.toStdString();
            for (const char* said : {"excluded", "stale binding", "nothing exported"})
                EXPECT_TRUE(warnings.filter(q(said)).isEmpty()) << warnings.join(u'\n').toStdString();
            // A group renamed is said, once.
            for (const Sequence& s : row.sequences) {
                const QString stored = codegen::step_tag_segment(s.name) + codegen::TIME_SUFFIX;
                const QString given = s.segment + codegen::TIME_SUFFIX;
                const QStringList said = warnings.filter(u"'"_s + stored + u"'"_s);
                ASSERT_EQ(said.size(), stored == given ? 0 : 1) << warnings.join(u'\n').toStdString();
                if (stored != given) {
                    EXPECT_TRUE(said.first().contains(u"'"_s + given + u"'"_s)) << said.first().toStdString();
                }
            }
        }
    }
}

TEST(ExportNames, AStepTagNamedLikeADeviceTagKeepsATagOfItsOwn)
{
    // The soft PLC holds the step tag Fill_Tank_Settings_Time.Open and the
    // device tag PLC:Fill_Tank_Settings_Time.Open apart; so do the files.
    List tags;
    tags.append(Dict{{u"name"_s, u"PLC:Fill_Tank_Settings_Time.Open"_s}, {u"data_type"_s, u"DINT"_s}});
    // And an unprefixed tag a routine is bound to, beside its device twin.
    tags.append(Dict{{u"name"_s, u"PLC:Lamp"_s}, {u"data_type"_s, u"BOOL"_s}});
    tags.append(Dict{{u"name"_s, u"Lamp"_s}, {u"data_type"_s, u"BOOL"_s}});
    for (int i = 0; i < 10; ++i)
        tags.append(Dict{{u"name"_s, u"PLC:Tag"_s + QString::number(i)}, {u"data_type"_s, u"DINT"_s}});
    append_step_tags(tags, u"Fill Tank"_s, {u"Open"_s});
    const Dict seq = bound_main(u"VAR_IN_OUT\n  T_Open : DINT;\n  D_Open : DINT;\n  Own : BOOL;\n  Dev : BOOL;\nEND_VAR\n"
                                u"T_Open := T_Open + 1;\nD_Open := 5;\nOwn := TRUE;\nDev := FALSE;\n"_s,
                                Dict{{u"T_Open"_s, Value(u"Fill_Tank_Settings_Time.Open"_s)},
                                     {u"D_Open"_s, Value(u"PLC:Fill_Tank_Settings_Time.Open"_s)},
                                     {u"Own"_s, Value(u"Lamp"_s)}, {u"Dev"_s, Value(u"PLC:Lamp"_s)}});
    const QByteArray text = json_dump(Value(Dict{{u"tags"_s, tags}, {u"logic_routines"_s, List{seq}}}));
    const QString said = q("Tag 'Fill_Tank_Settings_Time.Open' has the name of the tag 'PLC:Fill_Tank_Settings_Time.Open' "
                           "in the export -- exported as 'Fill_Tank_Settings_Time.Open_1', and the routines bound to it "
                           "follow.");
    const QString lamp = q("Tag 'Lamp' has the name of the tag 'PLC:Lamp' in the export -- exported as 'Lamp_1', and the "
                           "routines bound to it follow.");
    run({{"L5X", Format::L5x, text.constData(),
          {"<Member Name=\"Open_1\" DataType=\"DINT\"",
           "Fill_Tank_Settings_Time.Open_1 := Fill_Tank_Settings_Time.Open_1 + 1;", "Fill_Tank_Settings_Time.Open := 5;",
           "Lamp_1 := TRUE;", "Lamp := FALSE;"},
          {}, {"excluded"}, {said, lamp}},
         {"SCL", Format::Scl, text.constData(),
          {"\"HMI_Tags\".Fill_Tank_Settings_Time.Open_1 := \"HMI_Tags\".Fill_Tank_Settings_Time.Open_1 + 1;",
           "\"HMI_Tags\".Fill_Tank_Settings_Time.Open := 5;", "\"HMI_Tags\".Lamp_1 := TRUE;",
           "\"HMI_Tags\".Lamp := FALSE;"},
          {}, {}, {said, lamp}}});
}

TEST(ExportNames, RungsOnRoutineInstancesAndUndeclaredTagsAreWarned)
{
    // T1 and C1 are a routine's: the file has T1's accumulator T1ACC, and
    // a COUNTER C1 without Q. No tag at all has the coil's name.
    const char* project = R"J({"tags":[{"name":"PLC:Lamp","data_type":"BOOL"},{"name":"PLC:Go","data_type":"BOOL"}],
        "logic_routines":[{"name":"Main","is_main":true,"source":
          "VAR\n  T1 : TON;\n  C1 : CTU;\nEND_VAR\nT1(IN := TRUE, PT := T#2S);\nC1(CU := TRUE, PV := 5);\n"}],
        "ladder_routines":[{"name":"Lad","rungs":[
          {"condition":{"type":"series","items":[{"type":"fb_bit","instance":"T1","field":"Q"},{"type":"fb_bit","instance":"C1","field":"Q"}]},
           "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]},
          {"condition":{"type":"contact","op":"XIC","tag":"PLC:Go"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:Line1_Warning_Horn_Missing"}]}]}]})J";
    const auto rung = [](int n, const char* does, const char* what, const char* why, bool output, const char* remedy) {
        return q("Ladder: rung ") + QString::number(n) + q(" of routine 'Lad' ") + q(does) + q(" tag '") + q(what) + q(why)
            + (output ? q("that output is exported as NOP()") : q("rendered as EQU(1,0) (always FALSE) so this rung's output stays OFF"))
            + q("; ") + q(remedy);
    };
    const char* instance = "', an instance of a Structured Text routine, which Studio 5000 has in another form there (a TON as "
                           "its DINT accumulator, the other blocks as written) -- ";
    run({{"L5X", Format::L5x, project, {"EQU(1,0)EQU(1,0)OTE(Lamp);", "XIC(Go)NOP();"}, {},
          {"T1.Q", "C1.Q", "OTE(Line1"},
          {rung(0, "reads", "T1.Q", instance, false, "convert it by hand in Studio 5000."),
           rung(0, "reads", "C1.Q", instance, false, "convert it by hand in Studio 5000."),
           rung(1, "writes", "Line1_Warning_Horn_Missing",
                "', which no tag of the project declares (so no tag of the export answers it) -- ", true,
                "add the tag in Tornelo and re-export.")}}});
}

TEST(ExportNames, ARungNamesAStepTagAsTheStructuredTextDoes)
{
    // Step tags the export renames: one named like a device tag (which
    // keeps its name), one whose step name has a blank, one whose step name
    // starts with a digit, one whose group the file cannot hold. A routine
    // is bound to each, and a rung reads or writes each: the rung names the
    // tag the routine does, and the device tag's rung keeps the device tag.
    List tags;
    for (const char* name : {"PLC:Go", "PLC:Lamp"})
        tags.append(Dict{{u"name"_s, q(name)}, {u"data_type"_s, u"BOOL"_s}});
    tags.append(Dict{{u"name"_s, u"PLC:Fill_Tank_Settings_Time.Open"_s}, {u"data_type"_s, u"DINT"_s}});
    append_step_tags(tags, u"Fill Tank"_s, {u"Open"_s, u"Open Valve"_s, u"1st"_s});
    append_step_tags(tags, u"Mix  Batch"_s, {u"Open"_s});
    const Dict seq = bound_main(u"VAR_IN_OUT\n  A : DINT;\n  B : DINT;\n  C : DINT;\n  D : DINT;\nEND_VAR\n"
                                u"A := A + 1;\nB := B + 1;\nC := C + 1;\nD := D + 1;\n"_s,
                                Dict{{u"A"_s, Value(u"Fill_Tank_Settings_Time.Open"_s)},
                                     {u"B"_s, Value(u"Fill_Tank_Settings_Time.Open Valve"_s)},
                                     {u"C"_s, Value(u"Fill_Tank_Settings_Time.1st"_s)},
                                     {u"D"_s, Value(u"Mix__Batch_Settings_Time.Open"_s)}});
    const auto compare = [](const char* tag, const char* opr, const char* value) {
        return Dict{{u"condition"_s, Dict{{u"type"_s, u"compare"_s}, {u"tag1"_s, q(tag)}, {u"opr"_s, q(opr)},
                                          {u"tag2"_s, q(value)}}},
                    {u"outputs"_s, List{Dict{{u"type"_s, u"coil"_s}, {u"op"_s, u"OTE"_s}, {u"tag"_s, u"PLC:Lamp"_s}}}}};
    };
    const auto count_into = [](const char* counter, const char* acc) {
        return Dict{{u"condition"_s, Dict{{u"type"_s, u"contact"_s}, {u"op"_s, u"XIC"_s}, {u"tag"_s, u"PLC:Go"_s}}},
                    {u"outputs"_s, List{Dict{{u"type"_s, u"counter"_s}, {u"fb_type"_s, u"CTU"_s}, {u"instance"_s, q(counter)},
                                             {u"preset"_s, Value(std::int64_t(5))}, {u"acc_tag"_s, q(acc)}}}}};
    };
    // A free term names its tags as a compare does.
    const auto raw = [](const char* text) {
        return Dict{{u"condition"_s, Dict{{u"type"_s, u"raw"_s}, {u"text"_s, q(text)}}},
                    {u"outputs"_s, List{Dict{{u"type"_s, u"coil"_s}, {u"op"_s, u"OTE"_s}, {u"tag"_s, u"PLC:Lamp"_s}}}}};
    };
    const Dict lad{{u"name"_s, u"Lad"_s},
                   {u"rungs"_s, List{compare("Fill_Tank_Settings_Time.Open", ">", "5"),
                                     raw("Fill_Tank_Settings_Time.Open < Mix__Batch_Settings_Time.Open"),
                                     raw("PLC:Fill_Tank_Settings_Time.Open <> 3"),
                                     compare("Fill_Tank_Settings_Time.Open Valve", ">=", "1"),
                                     count_into("C1", "Fill_Tank_Settings_Time.1st"),
                                     count_into("C2", "Mix__Batch_Settings_Time.Open"),
                                     compare("PLC:Fill_Tank_Settings_Time.Open", "=", "2")}}};
    const QByteArray text =
        json_dump(Value(Dict{{u"tags"_s, tags}, {u"logic_routines"_s, List{seq}}, {u"ladder_routines"_s, List{lad}}}));
    run({{"L5X", Format::L5x, text.constData(),
          {"Fill_Tank_Settings_Time.Open_1 := Fill_Tank_Settings_Time.Open_1 + 1;", "GRT(Fill_Tank_Settings_Time.Open_1,5)OTE(Lamp);",
           "Fill_Tank_Settings_Time.Open_Valve := Fill_Tank_Settings_Time.Open_Valve + 1;", "GEQ(Fill_Tank_Settings_Time.Open_Valve,1)OTE(Lamp);",
           "Fill_Tank_Settings_Time.N1st := Fill_Tank_Settings_Time.N1st + 1;", "MOV(C1.ACC,Fill_Tank_Settings_Time.N1st);",
           "Mix_Batch_Settings_Time.Open := Mix_Batch_Settings_Time.Open + 1;", "MOV(C2.ACC,Mix_Batch_Settings_Time.Open);",
           "EQU(Fill_Tank_Settings_Time.Open,2)OTE(Lamp);",
           "LES(Fill_Tank_Settings_Time.Open_1,Mix_Batch_Settings_Time.Open)OTE(Lamp);",
           "NEQ(Fill_Tank_Settings_Time.Open,3)OTE(Lamp);"},
          {}, {"Open Valve", ".1st", "Mix__Batch", "NOP()", "EQU(1,0)"}, {}}});
}

TEST(ExportNames, StandardBlocksInAFunctionBlockAsInRoutines)
{
    const char* project = R"J({"tags":[],"logic_function_blocks":[{"name":"Fb","source":
        "FUNCTION_BLOCK Fb\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Done : BOOL;\nEND_VAR\nVAR\n  T : TON;\n  C : CTU;\n  E : R_TRIG;\n  F : TOF;\nEND_VAR\nT(IN := Go, PT := T#2S);\nDone := T.Q; // T.Q\nC(CU := Go, PV := 5);\nE(CLK := Go);\nF(IN := E.Q, PT := T#1S);\nEND_FUNCTION_BLOCK\n"}]})J";
    const auto said = [](const char* inst, const char* type, const char* instead, const char* tag) {
        return q("Function block 'Fb': '") + q(inst) + q("' is a ") + q(type)
            + q(" instance, and Studio 5000's Structured Text has no ") + q(type) + q(" instruction (") + q(instead)
            + q(") -- declared as a ") + q(tag)
            + q(" local tag with its calls and member reads left as written, which Studio 5000 rejects; convert them "
                "by hand.");
    };
    run({{"L5X", Format::L5x, project,
          {"<LocalTag Name=\"TACC\" DataType=\"DINT\" Radix=\"Decimal\"", "IF ( Go) THEN", "TACC := TACC + 10;",
           "Done := (TACC >= 2000); // T.Q", "<LocalTag Name=\"C\" DataType=\"COUNTER\""},
          {}, {"<LocalTag Name=\"T\"", "T(IN"},
          {said("C", "CTU", "its counter there is CTUD, on an FBD_COUNTER tag", "COUNTER"),
           said("E", "R_TRIG", "its rising-edge one-shot there is OSRI, on an FBD_ONESHOT tag", "FBD_ONESHOT"),
           said("F", "TOF", "its off-delay timer there is TOFR, on an FBD_TIMER tag", "TIMER")}}});
}

TEST(ExportNames, SmallerL5xCasesWriteWhatTheTargetReads)
{
    // A literal with a line break; a local named like a pin of a call left
    // as written; one ladder timer given two presets.
    const char* project = R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"}],"logic_routines":[{"name":"Main","is_main":true,
        "source":"VAR\n  Msg : STRING;\n  PT : DINT;\n  F1 : TOF;\nEND_VAR\nMsg := 'line one\nline two';\nF1(IN := Go, PT := T#2S);\nPT := PT + 1;\n"}],
        "ladder_routines":[{"name":"Lad","rungs":[
          {"condition":{"type":"contact","op":"XIC","tag":"PLC:Go"},"outputs":[{"type":"timer","fb_type":"TON","instance":"T9","preset_ms":500}]},
          {"condition":{"type":"contact","op":"XIO","tag":"PLC:Go"},"outputs":[{"type":"timer","fb_type":"TON","instance":"T9","preset_ms":1000}]}]}]})J";
    run({{"L5X", Format::L5x, project,
          {"<Tag Name=\"Msg\" TagType=\"Base\" DataType=\"STRING\" Constant=\"false\" ExternalAccess=\"Read/Write\"><Data "
           "Format=\"L5K\">[17,'line one$0Aline two$00",
           "F1(IN := Go, PT := T#2S);", "PT_1 := PT_1 + 1;"},
          {}, {"'line one\n", "PT_1 := T#2S"},
          {q("Ladder: TON(T9) is given the presets 500 and 1000 in different rungs -- Studio 5000 holds one preset per "
             "tag (its PRE member), which the file sets to 1000; give each rung an instance of its own in Tornelo and "
             "re-export.")}}});
}

TEST(ExportNames, ALocalNamedLikeALiteralsTypeLeavesTheLiteral)
{
    // T#2S and t#3s are time literals: their leading letter is no name,
    // though a local, a parameter and a controller tag are called T.
    const char* project = R"J({"tags":[{"name":"PLC:T","data_type":"BOOL"},{"name":"PLC:Go","data_type":"BOOL"}],
        "logic_function_blocks":[{"name":"Fb","source":"FUNCTION_BLOCK Fb\nVAR_INPUT\n  T : DINT;\nEND_VAR\nVAR\n  F : TOF;\n  D : TIME;\nEND_VAR\nF(IN := T > 0, PT := T#2S);\nD := t#3s;\nEND_FUNCTION_BLOCK\n"}],
        "logic_routines":[{"name":"Main","is_main":true,
          "source":"VAR\n  T : DINT;\n  F : TOF;\n  D : TIME;\nEND_VAR\nF(IN := Go, PT := T#2S);\nD := t#3s;\nT := T + 1;\n"}]})J";
    run({{"L5X", Format::L5x, project, {"F(IN := Go, PT := T#2S);", "F(IN := T > 0, PT := T#2S);", "T_1 := T_1 + 1;"}, {},
          {"T_1#"}, {}},
         {"SCL", Format::Scl, project, {"#F(IN := Go, PT := T#2S);", "#F(IN := #T > 0, PT := T#2S);", "#T := #T + 1;"}, {},
          {"#T#", "#t#"}, {}}});
}

TEST(ExportNames, ArrayLocalsKeepTheirElementsAndIndexes)
{
    // A routine's array and a function block's, counted from 1: each index
    // the soft PLC uses names the same element in the file.
    const char* project = R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"}],
        "logic_function_blocks":[{"name":"Fb","source":"FUNCTION_BLOCK Fb\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR\n  B : ARRAY[1..4] OF INT;\n  Z : ARRAY[0..2] OF BOOL;\nEND_VAR\nB[4] := 3;\nZ[2] := Go;\nEND_FUNCTION_BLOCK\n"}],
        "logic_routines":[{"name":"Main","is_main":true,
          "source":"VAR\n  A : ARRAY[1..3] OF DINT;\n  K : DINT;\nEND_VAR\nA[3] := 7;\nK := A[3];\n"}]})J";
    run({{"L5X", Format::L5x, project,
          {"<Tag Name=\"A\" TagType=\"Base\" DataType=\"DINT\" Dimensions=\"4\" Constant=\"false\"",
           "<LocalTag Name=\"B\" DataType=\"INT\" Dimension=\"5\"", "<LocalTag Name=\"Z\" DataType=\"BOOL\" Dimension=\"3\"",
           "A[3] := 7;"},
          {}, {"DataType=\"ARRAY\""}, {}},
         {"SCL", Format::Scl, project,
          {"   A : Array[1..3] of DInt;", "   B : Array[1..4] of Int;", "   Z : Array[0..2] of Bool;", "#A[3] := 7;"}, {},
          {"ARRAY;"}, {}}});
    QStringList warnings;
    exported({"", Format::Scl, project, {}, {}, {}, {}}, warnings);
    EXPECT_TRUE(warnings.filter(u"ARRAY"_s).isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST(ExportNames, ArraysFromBelowZeroAreWarnedInTheL5xAndKeptInTheScl)
{
    // Studio 5000 counts from 0, so N[-1] and M[-2] have no element there;
    // SCL keeps the bounds.
    const char* project = R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"}],
        "logic_function_blocks":[{"name":"Fb","source":"FUNCTION_BLOCK Fb\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR\n  M : ARRAY[-2..0] OF INT;\n  Z : ARRAY[0..1] OF BOOL;\nEND_VAR\nM[-2] := 3;\nZ[1] := Go;\nEND_FUNCTION_BLOCK\n"}],
        "logic_routines":[{"name":"Main","is_main":true,
          "source":"VAR\n  N : ARRAY[-1..1] OF DINT;\n  K : DINT;\nEND_VAR\nN[-1] := 7;\nK := N[1];\n"}]})J";
    const auto said = [](const char* scope, const char* name, const char* from, const char* count) {
        return q(scope) + q(": array '") + q(name) + q("' is declared from ") + q(from)
            + q(", and Studio 5000 counts an array from 0 -- declared with its ") + q(count)
            + q(" elements, so an index from 0 names the same element and one below 0 names none; shift its indexes "
                "by hand in Studio 5000.");
    };
    run({{"L5X", Format::L5x, project,
          {"<Tag Name=\"N\" TagType=\"Base\" DataType=\"DINT\" Dimensions=\"3\" Constant=\"false\"",
           "<LocalTag Name=\"M\" DataType=\"INT\" Dimension=\"3\"", "<LocalTag Name=\"Z\" DataType=\"BOOL\" Dimension=\"2\""},
          {}, {},
          {said("Routine 'Main'", "N", "-1", "3"), said("Function block 'Fb'", "M", "-2", "3")}},
         {"SCL", Format::Scl, project,
          {"   N : Array[-1..1] of DInt;", "   M : Array[-2..0] of Int;", "#N[-1] := 7;", "#M[-2] := 3;"}, {}, {}, {}}});
    // An array from 0 or above is no warning.
    QStringList warnings;
    exported({"", Format::L5x, project, {}, {}, {}, {}}, warnings);
    EXPECT_TRUE(warnings.filter(u"'Z'"_s).isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings.filter(u"'K'"_s).isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST(ExportNames, AnArrayOfArraysIsWarnedInTheL5xAndKeptInTheScl)
{
    // The L5X declares one dimension of the elements' type for such an
    // array, so the inner indexes of G[1][2] would name nothing.
    const char* project = R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"}],
        "logic_function_blocks":[{"name":"Fb","source":"FUNCTION_BLOCK Fb\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR\n  H : ARRAY[0..1] OF ARRAY[0..1] OF BOOL;\nEND_VAR\nH[1][0] := Go;\nEND_FUNCTION_BLOCK\n"}],
        "logic_routines":[{"name":"Main","is_main":true,
          "source":"VAR\n  G : ARRAY[0..1] OF ARRAY[0..2] OF INT;\nEND_VAR\nG[1][2] := 7;\n"}]})J";
    QStringList warnings;
    const QString l5x = exported({"", Format::L5x, project, {}, {}, {}, {}}, warnings);
    for (const QString& said : {u"Routine 'Main': array 'G' holds arrays"_s, u"Function block 'Fb': array 'H' holds arrays"_s})
        EXPECT_EQ(warnings.filter(said).size(), 1) << said.toStdString() << "\n" << warnings.join(u'\n').toStdString();
    QStringList scl_warnings;
    const QString scl = exported({"", Format::Scl, project, {}, {}, {}, {}}, scl_warnings);
    EXPECT_TRUE(scl.contains(u"G : Array[0..1] of Array[0..2] of Int;"_s)) << scl.toStdString();
}

TEST(ExportNames, AddOnInstructionsComeAfterTheInstructionsTheyHold)
{
    // Outer is listed first and holds an Inner; Solo holds none and keeps
    // its place after Outer.
    const char* project = R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"}],
      "logic_function_blocks":[
        {"name":"Outer","source":"FUNCTION_BLOCK Outer\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Done : BOOL;\nEND_VAR\nVAR\n  I1 : Inner;\nEND_VAR\nI1(Go := Go);\nDone := I1.Done;\nEND_FUNCTION_BLOCK\n"},
        {"name":"Solo","source":"FUNCTION_BLOCK Solo\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Done : BOOL;\nEND_VAR\nDone := Go;\nEND_FUNCTION_BLOCK\n"},
        {"name":"Inner","source":"FUNCTION_BLOCK Inner\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Done : BOOL;\nEND_VAR\nDone := Go;\nEND_FUNCTION_BLOCK\n"}]})J";
    QStringList warnings;
    const QString text = exported({"", Format::L5x, project, {}, {}, {}, {}}, warnings);
    const qsizetype outer = text.indexOf(u"<AddOnInstructionDefinition Name=\"Outer\""_s);
    const qsizetype solo = text.indexOf(u"<AddOnInstructionDefinition Name=\"Solo\""_s);
    const qsizetype inner = text.indexOf(u"<AddOnInstructionDefinition Name=\"Inner\""_s);
    ASSERT_TRUE(outer >= 0 && solo >= 0 && inner >= 0) << text.toStdString();
    EXPECT_LT(inner, outer) << text.toStdString();
    EXPECT_LT(outer, solo) << text.toStdString();
    EXPECT_TRUE(warnings.filter(u"cycle"_s).isEmpty()) << warnings.join(u'\n').toStdString();
    // Two blocks that hold each other, and one that holds itself: no order
    // helps, and the file says so.
    const char* cycle = R"J({"tags":[],"logic_function_blocks":[
        {"name":"A","source":"FUNCTION_BLOCK A\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR\n  X : B;\nEND_VAR\nX(Go := Go);\nEND_FUNCTION_BLOCK\n"},
        {"name":"B","source":"FUNCTION_BLOCK B\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR\n  Y : A;\nEND_VAR\nY(Go := Go);\nEND_FUNCTION_BLOCK\n"},
        {"name":"C","source":"FUNCTION_BLOCK C\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR\n  Z : C;\nEND_VAR\nZ(Go := Go);\nEND_FUNCTION_BLOCK\n"}]})J";
    run({{"cycle", Format::L5x, cycle, {"<AddOnInstructionDefinition Name=\"A\"", "<AddOnInstructionDefinition Name=\"C\""}, {}, {},
          {q("Function blocks 'A', 'B', 'C' hold instances of each other or of themselves in a cycle -- Studio 5000 "
             "refuses an add-on instruction that holds itself, directly or through another; break the cycle in Tornelo and "
             "re-export.")}}});
}

TEST(ExportNames, AnInstanceInsideAFunctionBlockIsCalledAsInRoutines)
{
    // Outer holds an instance of "Inner Blk" (source Inner_Blk), whose Q
    // and Time the instruction renames; a string spells the call.
    const char* project = R"J({"tags":[{"name":"PLC:Go","data_type":"BOOL"},{"name":"PLC:Lamp","data_type":"BOOL"}],
      "logic_function_blocks":[
        {"name":"Inner Blk","source":"FUNCTION_BLOCK Inner_Blk\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\n  Time : DINT;\nEND_VAR\nVAR\n  T : TON;\nEND_VAR\nT(IN := Go, PT := T#2S);\nQ := T.Q;\nTime := Time + 1;\nEND_FUNCTION_BLOCK\n"},
        {"name":"Outer","source":"FUNCTION_BLOCK Outer\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\nEND_VAR\nVAR\n  I1 : Inner_Blk;\n  K : DINT;\n  Msg : STRING;\nEND_VAR\nI1(Go := Go);\nQ := I1.Q;\nIF Go THEN\n  K := I1.Time;\nEND_IF;\nMsg := 'I1(Go := Go); I1.Q';\nEND_FUNCTION_BLOCK\n"}],
      "logic_routines":[{"name":"Main","is_main":true,"source":"VAR\n  O1 : Outer;\nEND_VAR\nO1(Go := Go);\nLamp := O1.Q;\n"}]})J";
    run({{"L5X", Format::L5x, project,
          {"<LocalTag Name=\"I1\" DataType=\"Inner_Blk\"", "Inner_Blk(I1,Go,Q_1,I1.Time_1);", "K := I1.Time_1;",
           "Msg := 'I1(Go := Go); I1.Q';"},
          {}, {"[I1(Go", "I1.Q;", "I1.Time;"},
          {q("Function block 'Outer': 1 FB instance call(s) converted from this app's own 'Inst(Param := Value)' "
             "keyword-argument form to Rockwell's positional Add-On Instruction call syntax (e.g. "
             "'AOI_Name(Instance,Input1,...,Output1,...);') -- confirmed against Logix Designer's own Structured "
             "Text instruction syntax, which takes positional arguments in Parameter order, never a keyword form.")}},
         {"SCL", Format::Scl, project, {"   I1 : \"FB_Inner_Blk\";", "#I1(Go := #Go);", "#Q := #I1.Q;", "#K := #I1.Time_1;"}, {},
          {}, {}}});
    // A block named like a data type (the tags' Motor): its instruction is
    // Motor_1, and so is the type of an instance inside another block.
    const char* typed = R"J({"tags":[{"name":"PLC:Motor.Run","data_type":"BOOL"},{"name":"PLC:Go","data_type":"BOOL"}],
      "logic_function_blocks":[
        {"name":"Motor","source":"FUNCTION_BLOCK Motor\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Done : BOOL;\nEND_VAR\nDone := Go;\nEND_FUNCTION_BLOCK\n"},
        {"name":"Cell","source":"FUNCTION_BLOCK Cell\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Done : BOOL;\nEND_VAR\nVAR\n  M : Motor;\nEND_VAR\nM(Go := Go);\nDone := M.Done;\nEND_FUNCTION_BLOCK\n"}]})J";
    run({{"L5X", Format::L5x, typed, {"<LocalTag Name=\"M\" DataType=\"Motor_1\"", "Motor_1(M,Go,Done);"}, {},
          {"DataType=\"Motor\" ExternalAccess"}, {}}});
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
                // The first-scan status flag is the controller's own.
                if (number.match(a).hasMatch() || (block && k > 0 && a == u"?") || a == u"S:FS")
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
                    else if ((member == u"ACC" || member == u"PRE") && (op == u"XIC" || op == u"XIO"))
                        problems << op + u" on the DINT '"_s + a + u"' in: "_s + rung;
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
        QStringList order;  // the instances as the rungs first name them: the draw is the seed's alone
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
                if (!types.contains(inst))
                    order.append(inst);
                types.insert(inst, type);
                if (type == u"counter" && chance(50))
                    o.set(u"acc_tag"_s, Value(some_tag()));
            }
        }
        QStringList insts;
        for (const QString& inst : std::as_const(order))
            if (!ambiguous.contains(inst))
                insts.append(inst);
        if (insts.isEmpty())
            continue;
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
                qsizetype length = 1;
                if (const std::optional<QChar> e = logic::testing::target_escape(text, j + 1, length))
                    value += *e;
                else
                    out.problems << u"unknown escape in "_s + text.mid(i, j + 2 - i);
                j += length;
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
                if (line.mid(m.capturedEnd(), 1) == u"#"_s)
                    continue;  // the type of a typed literal, checked with the literals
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

// ---------------------------------------------------------------------------
// Meaning: projects that hold the constructs the exports rewrite, and a
// reading of each file that asks whether it still does what the soft PLC
// does.

// A project of plain names holding, at random, every construct the
// rewrites of both exports touch: locals bound to controller tags beside
// a local named like the bound tag, timers, counters and edges in routines
// and in a function block (named with a blank or not) whose interface has
// names the targets refuse, its calls and member reads, rungs that read
// the routines' instances or write a tag declared nowhere, a sequence's
// step tags (one step name with a blank) beside a larger device namespace,
// a ladder timer's elapsed time read and its preset given twice,
// calls of a routine whose name has a blank, and strings and comments that
// spell names, reads and calls or hold a line break.
Value construct_project(std::mt19937& rng)
{
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    static const char* const pool[] = {"Lamp",  "Go",     "Level", "Speed",  "Horn",  "Pump_Cmd", "Fill_Count",
                                       "Temp",  "Alarm",  "Ready", "Mode",   "Flow",  "Door",     "Heater",
                                       "Fan",   "Press",  "Stop_Cmd", "Reset_Cmd", "Setpoint", "Valve_Open"};
    List tags;
    QStringList bools;
    QStringList dints;
    const int n_tags = std::uniform_int_distribution<int>(14, 20)(rng);
    for (int i = 0; i < n_tags; ++i) {
        const bool is_bool = i < 2 || (i >= 4 && chance(50));
        (is_bool || i < 2 ? bools : dints).append(q(pool[i]));
        tags.append(Dict{{u"name"_s, u"PLC:"_s + q(pool[i])}, {u"data_type"_s, is_bool ? u"BOOL"_s : u"DINT"_s}});
    }
    if (dints.isEmpty()) {
        dints.append(u"Extra_Count"_s);
        tags.append(Dict{{u"name"_s, u"PLC:Extra_Count"_s}, {u"data_type"_s, u"DINT"_s}});
    }
    const auto one = [&](const QStringList& names) {
        return names[std::uniform_int_distribution<qsizetype>(0, names.size() - 1)(rng)];
    };
    // The step tags of sequence "Fill Tank": no device prefix.
    QStringList steps;
    if (chance(50)) {
        steps << u"Open"_s;
        if (chance(50))
            steps << u"Open Valve"_s;
        for (const QString& step : steps) {
            for (const Value& entry : codegen::step_tag_entries(codegen::step_tag_segment(u"Fill Tank"_s), step))
                tags.append(entry.as_dict().deep_copy());
        }
    }
    // The function block.
    List blocks;
    const bool fb = chance(70);
    if (fb) {
        QString vars;
        QString body = u"Q := Open;\nTime := Time + 1;\nNote := 'Q := Open and T.Q';\n// Time and T.Q\n"_s;
        if (chance(50)) {
            vars += u"  T : TON;\n"_s;
            body += u"T(IN := Open, PT := T#2S);\nQ := T.Q;\n"_s;
        }
        if (chance(40)) {
            vars += u"  C : CTU;\n"_s;
            body += u"C(CU := Open, PV := 5);\nQ := C.Q;\n"_s;
        }
        if (chance(40)) {
            vars += u"  E : R_TRIG;\n"_s;
            body += u"E(CLK := Open);\nQ := E.Q;\n"_s;
        }
        if (chance(30)) {
            vars += u"  F : TOF;\n"_s;
            body += u"F(IN := Open, PT := T#1S);\nQ := F.Q;\n"_s;
        }
        if (chance(30)) {
            // An array from below 0, both ends written.
            vars += u"  Last : ARRAY[-1..0] OF BOOL;\n"_s;
            body += u"Last[-1] := Open;\nLast[0] := Q;\n"_s;
        }
        blocks.append(Dict{{u"name"_s, chance(50) ? u"Valve Ctl"_s : u"Valve_Ctl"_s},
                           {u"source"_s, u"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n"
                                         u"  Q : BOOL;\n  Time : DINT;\nEND_VAR\nVAR\n  Note : STRING;\n"_s
                                             + vars + u"END_VAR\n"_s + body + u"END_FUNCTION_BLOCK\n"_s}});
        if (chance(50)) {
            // A block holding an instance of the first, maybe listed
            // before it.
            blocks.insert(chance(50) ? 0 : blocks.size(), Dict{{u"name"_s, u"Outer_Ctl"_s},
                               {u"source"_s, u"FUNCTION_BLOCK Outer_Ctl\nVAR_INPUT\n  Go : BOOL;\nEND_VAR\nVAR_OUTPUT\n"
                                             u"  Q : BOOL;\nEND_VAR\nVAR\n  V : Valve_Ctl;\n  N : DINT;\nEND_VAR\n"
                                             u"V(Open := Go);\nQ := V.Q;\nN := V.Time + 1;\nEND_FUNCTION_BLOCK\n"_s}});
        }
    }
    const QString fill = chance(50) ? u"Fill Tank"_s : u"Fill_Tank"_s;
    List routines;
    // Main.
    Dict bindings;
    QString in_out = u"VAR_IN_OUT\n"_s;
    QString vars = u"VAR\n  Msg : STRING;\n  Done : BOOL;\n  K : DINT;\n"_s;
    QString body;
    const QString out_tag = one(bools);
    QString in_tag = one(bools);
    const QString n_tag = one(dints);
    in_out += u"  Out : BOOL;\n  In1 : BOOL;\n  N1 : DINT;\n"_s;
    bindings.set(u"Out"_s, Value(u"PLC:"_s + out_tag));
    bindings.set(u"In1"_s, Value(u"PLC:"_s + in_tag));
    bindings.set(u"N1"_s, Value(u"PLC:"_s + n_tag));
    body += u"Out := TRUE;\n"_s;
    if (chance(60)) {
        // A local named like the tag another local is bound to.
        vars += u"  "_s + out_tag + u" : INT;\n"_s;
        body += out_tag + u" := "_s + out_tag + u" + 3;\n"_s;
    }
    const bool t1 = chance(60);
    if (t1) {
        vars += u"  T1 : TON;\n"_s;
        body += u"T1(IN := In1, PT := T#2S);\nDone := T1.Q;\nMsg := 'T1.Q is set';\nK := T1.ET;\n"_s;
    }
    const bool c1 = chance(40);
    if (c1) {
        vars += u"  C1 : CTU;\n"_s;
        body += u"C1(CU := In1, PV := 5);\nDone := C1.Q;\n"_s;
    }
    if (fb) {
        vars += u"  V1 : Valve_Ctl;\n"_s;
        body += u"V1(Open := In1);\nDone := V1.Q;\nK := V1.Time;\n"_s;
    }
    if (chance(40)) {
        // An array counted from 1, its last element written.
        vars += u"  Hist : ARRAY[1..3] OF DINT;\n"_s;
        body += u"Hist[3] := K;\n"_s;
    }
    if (chance(30)) {
        // An array from below 0, both ends written.
        vars += u"  Offs : ARRAY[-1..1] OF DINT;\n"_s;
        body += u"Offs[-1] := K;\nOffs[1] := K;\n"_s;
    }
    if (chance(40)) {
        // A local named like the type of a time literal, maybe beside a
        // controller tag of its name.
        vars += u"  T : DINT;\n  F1 : TOF;\n"_s;
        body += u"F1(IN := In1, PT := T#1S);\nT := T + 1;\n"_s;
        if (chance(50))
            tags.append(Dict{{u"name"_s, u"PLC:T"_s}, {u"data_type"_s, u"DINT"_s}});
    }
    if (chance(30))
        body += u"IF Done THEN\n    Msg := 'two\nlines';\nEND_IF;\n"_s;
    body += u"Msg := 'CALL "_s + routine_call_form(fill) + u";';\n// T1.Q and CALL "_s + routine_call_form(fill)
        + u";\nCALL "_s + routine_call_form(fill) + u";\nN1 := N1 + K;\n"_s;
    if (!steps.isEmpty())
        body += u"CALL Fill_Tank_Seq;\n"_s;
    routines.append(Dict{{u"name"_s, u"Main"_s}, {u"is_main"_s, Value(true)},
                         {u"source"_s, in_out + u"END_VAR\n"_s + vars + u"END_VAR\n"_s + body},
                         {u"var_bindings"_s, bindings}});
    // The routine Main calls, its name maybe with a blank.
    routines.append(Dict{{u"name"_s, fill},
                         {u"source"_s, u"VAR_IN_OUT\n  Lamp2 : BOOL;\nEND_VAR\nVAR\n  Count : DINT;\n  Msg2 : STRING;\n"
                                       u"END_VAR\nCount := Count + 1;\nLamp2 := Count > 5;\nMsg2 := 'Lamp2 and Count';\n"_s},
                         {u"var_bindings"_s, Dict{{u"Lamp2"_s, Value(u"PLC:"_s + one(bools))}}}});
    // The sequence's routine, bound to its step tags.
    if (!steps.isEmpty()) {
        QString seq_vars = u"VAR_IN_OUT\n"_s;
        QString seq_body;
        Dict seq_bindings;
        for (qsizetype s = 0; s < steps.size(); ++s) {
            const QString n = QString::number(s + 1);
            seq_vars += u"  S"_s + n + u"_Time : DINT;\n  S"_s + n + u"_Status : DINT;\n"_s;
            seq_bindings.set(u"S"_s + n + u"_Time"_s,
                             Value(codegen::step_time_tag(codegen::step_tag_segment(u"Fill Tank"_s), steps[s])));
            seq_bindings.set(u"S"_s + n + u"_Status"_s,
                             Value(codegen::step_tag_names(codegen::step_tag_segment(u"Fill Tank"_s), steps[s])[3]));
            seq_body += u"S"_s + n + u"_Status := S"_s + n + u"_Time + 1;\n"_s;
        }
        routines.append(Dict{{u"name"_s, u"Fill_Tank_Seq"_s},
                             {u"source"_s, seq_vars + u"END_VAR\n"_s + seq_body}, {u"var_bindings"_s, seq_bindings}});
    }
    // A ladder.
    List rungs;
    const auto coil = [&](const QString& tag) {
        return List{Dict{{u"type"_s, u"coil"_s}, {u"op"_s, u"OTE"_s}, {u"tag"_s, tag}}};
    };
    rungs.append(Dict{{u"condition"_s, Dict{{u"type"_s, u"contact"_s}, {u"op"_s, u"XIC"_s}, {u"tag"_s, u"PLC:"_s + one(bools)}}},
                      {u"outputs"_s, coil(u"PLC:"_s + one(bools))}});
    if (t1 && chance(60))
        rungs.append(Dict{{u"condition"_s, Dict{{u"type"_s, u"fb_bit"_s}, {u"instance"_s, u"T1"_s}, {u"field"_s, u"Q"_s}}},
                          {u"outputs"_s, coil(u"PLC:"_s + one(bools))}});
    if (c1 && chance(60))
        rungs.append(Dict{{u"condition"_s, Dict{{u"type"_s, u"fb_bit"_s}, {u"instance"_s, u"C1"_s}, {u"field"_s, u"Q"_s}}},
                          {u"outputs"_s, coil(u"PLC:"_s + one(bools))}});
    if (chance(40))
        rungs.append(Dict{{u"condition"_s, Dict{{u"type"_s, u"contact"_s}, {u"op"_s, u"XIC"_s}, {u"tag"_s, u"PLC:"_s + one(bools)}}},
                          {u"outputs"_s, coil(u"PLC:Line1_Warning_Horn_Missing"_s)}});
    // A ladder timer, its elapsed time read, maybe given a second preset.
    if (chance(50)) {
        const auto timer = [&](int preset) {
            return List{Dict{{u"type"_s, u"timer"_s}, {u"fb_type"_s, u"TON"_s}, {u"instance"_s, u"LT"_s},
                             {u"preset_ms"_s, Value(preset)}}};
        };
        rungs.append(Dict{{u"condition"_s, Dict{{u"type"_s, u"contact"_s}, {u"op"_s, u"XIC"_s}, {u"tag"_s, u"PLC:"_s + one(bools)}}},
                          {u"outputs"_s, timer(500)}});
        if (chance(50))
            rungs.append(Dict{{u"condition"_s, Dict{{u"type"_s, u"contact"_s}, {u"op"_s, u"XIO"_s}, {u"tag"_s, u"PLC:"_s + one(bools)}}},
                              {u"outputs"_s, timer(1000)}});
        rungs.append(Dict{{u"condition"_s, Dict{{u"type"_s, u"fb_bit"_s}, {u"instance"_s, u"LT"_s}, {u"field"_s, u"ET"_s}}},
                          {u"outputs"_s, coil(u"PLC:"_s + one(bools))}});
    }
    return Dict{{u"tags"_s, tags}, {u"logic_routines"_s, routines}, {u"ladder_routines"_s, List{Dict{{u"name"_s, u"Lad"_s}, {u"rungs"_s, rungs}}}},
                {u"logic_function_blocks"_s, blocks}};
}

// The names of Structured Text that are no variable: keywords and the
// literal words.
bool st_keyword(const QString& word)
{
    static const QSet<QString> words{u"IF"_s,    u"THEN"_s,   u"ELSE"_s,      u"ELSIF"_s,  u"END_IF"_s, u"CASE"_s,
                                     u"OF"_s,    u"END_CASE"_s, u"FOR"_s,     u"TO"_s,     u"BY"_s,     u"DO"_s,
                                     u"END_FOR"_s, u"WHILE"_s, u"END_WHILE"_s, u"REPEAT"_s, u"UNTIL"_s, u"END_REPEAT"_s,
                                     u"EXIT"_s,  u"RETURN"_s, u"AND"_s,       u"OR"_s,     u"XOR"_s,    u"NOT"_s,
                                     u"MOD"_s,   u"TRUE"_s,   u"FALSE"_s};
    return words.contains(word.toUpper());
}

// A body as Logix reads it: its string literals decoded ("$" escapes), its
// code with literals and comments blanked.
struct LogixPieces {
    QStringList literals;
    QString code;
    QStringList problems;
};

LogixPieces logix_pieces(const QString& text)
{
    LogixPieces out;
    out.code = text;
    const qsizetype n = text.size();
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k) {
            if (out.code[k] != u'\n')
                out.code[k] = u' ';
        }
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        const QChar d = i + 1 < n ? text[i + 1] : QChar();
        if (c == u'/' && d == u'/') {
            const qsizetype end = text.indexOf(u'\n', i) < 0 ? n : text.indexOf(u'\n', i);
            blank(i, end);
            i = end;
        } else if ((c == u'(' || c == u'/') && d == u'*') {
            const qsizetype close = text.indexOf(c == u'(' ? u"*)"_s : u"*/"_s, i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            blank(i, end);
            i = end;
        } else if (c == u'\'') {
            QString value;
            qsizetype j = i + 1;
            for (; j < n && text[j] != u'\''; ++j) {
                if (text[j] == u'\n')
                    out.problems << u"literal broken over a line: "_s + text.mid(i, j - i);
                if (text[j] != u'$') {
                    value += text[j];
                    continue;
                }
                qsizetype length = 1;
                if (const std::optional<QChar> e = logic::testing::target_escape(text, j + 1, length))
                    value += *e;
                else
                    out.problems << u"unknown escape in "_s + text.mid(i, j + 2 - i);
                j += length;
            }
            out.literals.append(value);
            blank(i, std::min(j + 1, n));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The text of an L5K STRING value ("[n,'...$00']").
QString l5k_text(const QString& l5k)
{
    const qsizetype comma = l5k.indexOf(u',');
    if (!l5k.startsWith(u'[') || comma < 0)
        return {};
    const LogixPieces p = logix_pieces(l5k.mid(comma + 1, l5k.size() - comma - 2));
    return p.literals.isEmpty() ? QString() : p.literals.first().left(l5k.mid(1, comma - 1).toInt());
}

// An L5X document as its reader scopes names.
struct L5xModel {
    struct Tag {
        QString name;
        QString type;
        QString alias;  // empty: a base tag
        QString text;   // a STRING's starting text
        int dims = 0;   // an array's element count
    };
    struct Aoi {
        QString name;
        QHash<QString, QString> params;  // folded -> data type
        QHash<QString, QString> locals;
        QHash<QString, int> dims;  // folded parameter or local -> an array's element count
        QString logic;
    };
    QHash<QString, QHash<QString, QString>> types;  // folded type -> folded member -> data type
    QHash<QString, Aoi> aois;                       // folded
    QStringList aoi_order;                          // folded, as the file defines them
    QHash<QString, Tag> controller;                 // folded
    QHash<QString, Tag> program;                    // folded
    QHash<QString, QString> st_routines;            // name -> its lines joined
    QSet<QString> routines;
};

L5xModel read_l5x(const QString& text)
{
    L5xModel m;
    QXmlStreamReader reader(text);
    QStringList path;
    QString type;
    QString aoi;
    QString routine;
    QString tag;  // folded, while in a program STRING tag's Data
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
            continue;
        }
        if (token == QXmlStreamReader::Characters) {
            if (path.endsWith(u"Line"_s) && path.contains(u"STContent"_s)) {
                QString& into = path.contains(u"AddOnInstructionDefinition"_s) ? m.aois[aoi].logic : m.st_routines[routine];
                into += reader.text().toString() + u'\n';
            } else if (path.endsWith(u"Data"_s) && !tag.isEmpty()) {
                (path.contains(u"Program"_s) ? m.program : m.controller)[tag].text = l5k_text(reader.text().toString());
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString element = reader.name().toString();
        const auto attr = [&](const char16_t* a) { return reader.attributes().value(QString::fromUtf16(a)).toString(); };
        const QString name = attr(u"Name");
        if (element == u"AddOnInstructionDefinition") {
            aoi = name.toCaseFolded();
            m.aois[aoi].name = name;
            m.aoi_order << aoi;
        } else if (path.contains(u"AddOnInstructionDefinition"_s)) {
            if (element == u"Parameter")
                m.aois[aoi].params.insert(name.toCaseFolded(), attr(u"DataType"));
            else if (element == u"LocalTag")
                m.aois[aoi].locals.insert(name.toCaseFolded(), attr(u"DataType"));
            if (!attr(u"Dimension").isEmpty())
                m.aois[aoi].dims.insert(name.toCaseFolded(), attr(u"Dimension").toInt());
        } else if (element == u"DataType") {
            type = name.toCaseFolded();
            m.types[type];
        } else if (element == u"Member" && path.endsWith(u"Members"_s)) {
            m.types[type].insert(name.toCaseFolded(), attr(u"DataType"));
        } else if (element == u"Tag") {
            tag = attr(u"DataType") == u"STRING" ? name.toCaseFolded() : QString();
            (path.contains(u"Program"_s) ? m.program : m.controller)
                .insert(name.toCaseFolded(),
                        L5xModel::Tag{name, attr(u"DataType"), attr(u"AliasFor"), {}, attr(u"Dimensions").toInt()});
        } else if (element == u"Routine" && path.contains(u"Program"_s)) {
            routine = name;
            m.routines.insert(name);
        }
        path << element;
    }
    return m;
}

// A member's data type in a Logix type, none when the type has no such
// member.
std::optional<QString> logix_member(const L5xModel& m, const QString& type, const QString& member)
{
    static const QHash<QString, QHash<QString, QString>> builtin = [] {
        QHash<QString, QHash<QString, QString>> t;
        const auto add = [&](const char16_t* type, std::initializer_list<const char16_t*> dints,
                             std::initializer_list<const char16_t*> bools) {
            for (const char16_t* d : dints)
                t[QString::fromUtf16(type)].insert(QString::fromUtf16(d).toCaseFolded(), u"DINT"_s);
            for (const char16_t* b : bools)
                t[QString::fromUtf16(type)].insert(QString::fromUtf16(b).toCaseFolded(), u"BOOL"_s);
        };
        add(u"timer", {u"PRE", u"ACC"}, {u"EN", u"TT", u"DN"});
        add(u"counter", {u"PRE", u"ACC"}, {u"CU", u"CD", u"DN", u"OV", u"UN"});
        add(u"fbd_timer", {u"PRE", u"ACC"}, {u"EnableIn", u"TimerEnable", u"Reset", u"EnableOut", u"EN", u"TT", u"DN"});
        add(u"fbd_counter", {u"PRE", u"ACC"},
            {u"EnableIn", u"CUEnable", u"CDEnable", u"Reset", u"EnableOut", u"CU", u"CD", u"DN", u"OV", u"UN"});
        add(u"fbd_oneshot", {}, {u"EnableIn", u"InputBit", u"EnableOut", u"OutputBit"});
        add(u"string", {u"LEN"}, {});
        return t;
    }();
    const QString t = type.toCaseFolded();
    const QString f = member.toCaseFolded();
    if (const auto b = builtin.constFind(t); b != builtin.cend())
        return b->contains(f) ? std::optional<QString>(b->value(f)) : std::nullopt;
    if (const auto a = m.aois.constFind(t); a != m.aois.cend())
        return a->params.contains(f) ? std::optional<QString>(a->params.value(f)) : std::nullopt;
    if (const auto u = m.types.constFind(t); u != m.types.cend())
        return u->contains(f) ? std::optional<QString>(u->value(f)) : std::nullopt;
    return std::nullopt;
}

// The controller tags a routine of the soft PLC reads and writes, one
// entry per mention (the root of each path): its locals bound to them and
// its direct "PLC:" mentions.
QStringList soft_plc_tag_mentions(const Value& routine)
{
    const QString source = routine.as_dict().get(u"source").as_string();
    const Dict bindings = routine.as_dict().get(u"var_bindings").is_dict() ? routine.as_dict().get(u"var_bindings").as_dict()
                                                                           : Dict();
    QString code = source;
    for (const StTextSpan& span : st_text_spans(source)) {
        for (qsizetype k = span.from; k < span.to; ++k) {
            if (code[k] != u'\n')
                code[k] = u' ';
        }
    }
    code = code.mid(code.lastIndexOf(u"END_VAR"_s) + 7);
    QStringList out;
    static const QRegularExpression direct(u"\\bPLC:([A-Za-z_][A-Za-z0-9_]*)"_s);
    for (auto it = direct.globalMatch(code); it.hasNext();)
        out << it.next().captured(1);
    code.replace(direct, QString());
    static const QRegularExpression word(u"(?<![.#A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*)(?![A-Za-z0-9_#])"_s);
    for (auto it = word.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString after = code.mid(m.capturedEnd()).trimmed();
        const QString before = code.left(m.capturedStart()).trimmed();
        if (after.startsWith(u":=") && (before.endsWith(u'(') || before.endsWith(u',')))
            continue;  // a parameter of the call
        if (!bindings.contains(m.captured(1)))
            continue;
        QString target = bindings.get(m.captured(1)).as_string();
        target = studio5000::strip_prefix(target, u"PLC");
        out << target.left(target.indexOf(u'.') < 0 ? target.size() : target.indexOf(u'.'));
    }
    out.sort();
    return out;
}

// Whether a warning names `scope` (quoted) and `construct` (as a word).
bool warned(const QStringList& warnings, const QString& scope, const QString& construct)
{
    const QRegularExpression word(u"(?<![A-Za-z0-9_])"_s + QRegularExpression::escape(construct) + u"(?![A-Za-z0-9_])"_s);
    for (const QString& w : warnings) {
        if (w.contains(u'\'' + scope + u'\'') && word.match(w).hasMatch())
            return true;
    }
    return false;
}

// The typed literals of code (T#2S, INT#5) whose type is no literal type
// or carries a variable's mark: a rename or "#" that touched one.
QStringList literal_type_problems(const QString& scope, const QString& code)
{
    static const QSet<QString> types{u"T"_s,    u"TIME"_s, u"LTIME"_s, u"D"_s,    u"DATE"_s,  u"TOD"_s,  u"DT"_s,
                                     u"BOOL"_s, u"SINT"_s, u"INT"_s,   u"DINT"_s, u"LINT"_s,  u"USINT"_s, u"UINT"_s,
                                     u"UDINT"_s, u"ULINT"_s, u"REAL"_s, u"LREAL"_s, u"BYTE"_s, u"WORD"_s, u"DWORD"_s};
    static const QRegularExpression typed(u"(?<![A-Za-z0-9_])(#?)([A-Za-z_][A-Za-z0-9_]*)#"_s);
    QStringList problems;
    for (auto it = typed.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch t = it.next();
        if (!t.captured(1).isEmpty() || !types.contains(t.captured(2).toUpper()))
            problems << scope + u": typed literal "_s + t.captured(1) + t.captured(2) + u"# of no literal type"_s;
    }
    return problems;
}

// Each name of one body of the L5X as Logix scopes it (a routine: its
// program's tags, then the controller's; an instruction's logic: its
// parameters and local tags), each member read and call: what names
// nothing, is no member of its structure, or calls what is not an
// instruction, unless a warning names the construct; and the controller
// tags the body reaches, one per mention (the root of each path).
QStringList logix_body_problems(const L5xModel& m, const QString& scope, const QString& body, const L5xModel::Aoi* aoi,
                                const QStringList& warnings, QStringList* mentions)
{
    static const QSet<QString> functions{
        u"JSR"_s,  u"COP"_s,  u"CPS"_s,   u"ABS"_s,    u"SQRT"_s,  u"SIN"_s,    u"COS"_s,  u"TAN"_s,  u"ASN"_s,
        u"ACS"_s,  u"ATN"_s,  u"LN"_s,    u"LOG"_s,    u"TRN"_s,   u"DEG"_s,    u"RAD"_s,  u"MIN"_s,  u"MAX"_s,
        u"CONCAT"_s, u"MID"_s, u"DELETE"_s, u"INSERT"_s, u"FIND"_s, u"DTOS"_s,  u"STOD"_s, u"RTOS"_s, u"STOR"_s,
        u"UPPER"_s, u"LOWER"_s, u"SIZE"_s, u"TONR"_s,  u"TOFR"_s,  u"RTOR"_s,   u"CTUD"_s, u"OSRI"_s, u"OSFI"_s,
        u"SCL"_s};
    QStringList problems;
    const LogixPieces pieces = logix_pieces(body);
    problems << pieces.problems;
    const QString& code = pieces.code;
    static const QRegularExpression use(
        u"(?<![.#A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*)((?:\\s*\\.\\s*[A-Za-z_][A-Za-z0-9_]*)*)(?![A-Za-z0-9_#])"_s);
    const auto problem = [&](const QString& construct, const QString& what) {
        if (!warned(warnings, scope, construct))
            problems << scope + u": "_s + what;
    };
    problems << literal_type_problems(scope, code);
    for (auto it = use.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch u = it.next();
        const QString base = u.captured(1);
        if (st_keyword(base))
            continue;
        const QString before = code.left(u.capturedStart()).trimmed();
        if (before.endsWith(u"JSR("_s))
            continue;  // a routine, checked with the calls
        const QString after = code.mid(u.capturedEnd()).trimmed();
        if (after.startsWith(u":=") && (before.endsWith(u'(') || before.endsWith(u',')))
            continue;  // a parameter the call names, checked with the call
        const bool call = after.startsWith(u'(');
        const QString f = base.toCaseFolded();
        const L5xModel::Tag* tag = nullptr;
        QString type;
        if (aoi) {
            if (aoi->params.contains(f))
                type = aoi->params.value(f);
            else if (aoi->locals.contains(f))
                type = aoi->locals.value(f);
            else if (f == u"enablein" || f == u"enableout")
                type = u"BOOL"_s;
        } else if (const auto p = m.program.constFind(f); p != m.program.cend()) {
            tag = &*p;
        } else if (const auto c = m.controller.constFind(f); c != m.controller.cend()) {
            tag = &*c;
            if (mentions)
                *mentions << c->name;
        }
        if (tag && !tag->alias.isEmpty()) {
            const QString root = tag->alias.left(tag->alias.indexOf(u'.') < 0 ? tag->alias.size() : tag->alias.indexOf(u'.'));
            if (mentions)
                *mentions << m.controller.value(root.toCaseFolded(), L5xModel::Tag{root, {}, {}, {}}).name;
            const auto c = m.controller.constFind(root.toCaseFolded());
            type = c == m.controller.cend() ? QString() : c->type;
            QString path = tag->alias.mid(root.size());
            for (const QString& member : path.split(u'.', Qt::SkipEmptyParts))
                type = logix_member(m, type, member).value_or(QString());
        } else if (tag) {
            type = tag->type;
        }
        if (call && u.capturedLength(2) == 0) {
            if (type.isEmpty() && (functions.contains(base.toUpper()) || m.aois.contains(f)))
                continue;
            problem(base, type.isEmpty() ? u"calls '"_s + base + u"', which is no instruction of the file"_s
                                         : u"calls tag '"_s + base + u"' of type "_s + type);
            continue;
        }
        if (type.isEmpty()) {
            problem(base, u"'"_s + base + u"' names nothing"_s);
            continue;
        }
        // A constant index names an element the declaration holds.
        static const QRegularExpression index(u"^\\s*\\[\\s*(-?[0-9]+)\\s*\\]"_s);
        if (const QRegularExpressionMatch i = index.match(code.mid(u.capturedEnd())); i.hasMatch() && u.capturedLength(2) == 0) {
            const int dims = aoi ? aoi->dims.value(f) : tag ? tag->dims : 0;
            const int at = i.captured(1).toInt();
            if (dims == 0 || at < 0 || at >= dims)
                problem(base, u"index "_s + i.captured(1) + u" of '"_s + base + u"' names none of its "_s
                                  + QString::number(dims) + u" elements"_s);
        }
        QString path = base;
        for (QString member : u.captured(2).split(u'.', Qt::SkipEmptyParts)) {
            member = member.trimmed();
            const std::optional<QString> next = logix_member(m, type, member);
            if (!next) {
                problem(base, u"'"_s + member + u"' is no member of "_s + path + u" ("_s + type + u')');
                break;
            }
            path += u'.' + member;
            type = *next;
        }
    }
    return problems;
}

// What the L5X of `project` does otherwise than the soft PLC: each
// routine's and instruction's names, member reads and calls as
// logix_body_problems reads them; a string literal of a source that
// neither the routine nor a tag's starting text holds; a routine that
// reaches other controller tags than the soft PLC's does; and what the
// rung and name checks find.
QStringList l5x_meaning_problems(const Value& project, const QString& text, const QStringList& warnings)
{
    const L5xModel m = read_l5x(text);
    QStringList problems = l5x_name_problems(text);
    // One timer or counter given two presets: the file's tag holds one.
    static const QRegularExpression block(u"\\b(TON|TOF|RTO|CTU|CTD)\\(([A-Za-z0-9_]+),([^,]*),"_s);
    QHash<QString, QString> presets;
    for (auto it = block.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch b = it.next();
        const QString kept = presets.value(b.captured(2), b.captured(3));
        if (kept != b.captured(3) && warnings.filter(b.captured(1) + u'(' + b.captured(2) + u") is given"_s).isEmpty())
            problems << b.captured(2) + u" has the presets "_s + kept + u" and "_s + b.captured(3) + u" unsaid"_s;
        presets.insert(b.captured(2), b.captured(3));
    }
    static const QSet<QString> atomic{u"bool"_s, u"sint"_s, u"int"_s, u"dint"_s, u"lint"_s, u"real"_s, u"lreal"_s,
                                      u"timer"_s, u"counter"_s, u"string"_s, u"fbd_timer"_s, u"fbd_counter"_s,
                                      u"fbd_oneshot"_s};
    for (const auto* scope : {&m.program, &m.controller}) {
        for (const auto& t : *scope) {
            const QString f = t.type.toCaseFolded();
            if (t.alias.isEmpty() && !atomic.contains(f) && !m.types.contains(f) && !m.aois.contains(f))
                problems << u"tag '"_s + t.name + u"' has the type '"_s + t.type + u"', which is no type of the file"_s;
        }
    }
    // An instruction is defined before an instruction that holds it.
    for (qsizetype i = 0; i < m.aoi_order.size(); ++i) {
        const L5xModel::Aoi& a = m.aois.value(m.aoi_order[i]);
        for (const auto* members : {&a.params, &a.locals}) {
            for (const QString& type : *members) {
                const qsizetype at = m.aoi_order.indexOf(type.toCaseFolded());
                if (at >= i)
                    problems << u"instruction '"_s + a.name + u"' holds a "_s + type + u", defined after it"_s;
            }
        }
    }
    QStringList starting_texts;
    for (const auto& t : m.program)
        starting_texts << t.text;
    const auto literals_kept = [&](const QString& scope, const QString& source, const QString& exported) {
        const QStringList kept = logix_pieces(exported).literals;
        const qsizetype body_from = source.lastIndexOf(u"END_VAR"_s);
        for (const StTextSpan& span : st_text_spans(source)) {
            if (span.from < body_from || span.kind != StTextSpan::Kind::String)
                continue;
            const QString value = source.mid(span.from + 1, span.to - span.from - 2);
            if (!kept.contains(value) && !starting_texts.contains(value))
                problems << scope + u": literal '"_s + value + u"' not kept"_s;
        }
    };
    for (const Value& rec : project.as_dict().get(u"logic_routines").as_list()) {
        const QString name = rec.as_dict().get(u"name").as_string();
        const QString exported = routine_call_form(name);
        if (!m.st_routines.contains(exported)) {
            problems << u"routine '"_s + name + u"' not exported"_s;
            continue;
        }
        QStringList mentions;
        problems << logix_body_problems(m, name, m.st_routines.value(exported), nullptr, warnings, &mentions);
        literals_kept(name, rec.as_dict().get(u"source").as_string(), m.st_routines.value(exported));
        mentions.sort();
        const QStringList soft = soft_plc_tag_mentions(rec);
        if (mentions != soft)
            problems << name + u": reaches controller tags "_s + mentions.join(u',') + u" where the soft PLC reaches "_s
                    + soft.join(u',');
    }
    for (const Value& rec : project.as_dict().get(u"logic_function_blocks").as_list()) {
        const QString name = rec.as_dict().get(u"name").as_string();
        const auto aoi = m.aois.constFind(routine_call_form(name).toCaseFolded());
        if (aoi == m.aois.cend()) {
            problems << u"function block '"_s + name + u"' not exported"_s;
            continue;
        }
        problems << logix_body_problems(m, name, aoi->logic, &*aoi, warnings, nullptr);
        literals_kept(name, rec.as_dict().get(u"source").as_string(), aoi->logic);
    }
    return problems;
}


// What the SCL of `project` does otherwise than the soft PLC: what
// scl_text_problems finds; a declaration whose type is neither one of
// SCL's own nor a block or type of the file; and a routine's block that
// reaches other tags of the tag data block than the soft PLC's routine
// reaches controller tags.
QStringList scl_meaning_problems(const Value& project, const QString& text)
{
    QStringList problems = scl_text_problems(project, text);
    problems << literal_type_problems(u"SCL"_s, scl_pieces(text).code);
    static const QSet<QString> own{u"BOOL"_s, u"BYTE"_s, u"WORD"_s,  u"DWORD"_s, u"SINT"_s, u"INT"_s,   u"DINT"_s,
                                   u"LINT"_s, u"USINT"_s, u"UINT"_s, u"UDINT"_s, u"REAL"_s, u"LREAL"_s, u"STRING"_s,
                                   u"TIME"_s, u"TON"_s,  u"TOF"_s,   u"TP"_s,    u"CTU"_s,  u"CTD"_s,   u"CTUD"_s,
                                   u"R_TRIG"_s, u"F_TRIG"_s, u"DATE"_s, u"TOD"_s, u"DTL"_s, u"CHAR"_s};
    static const QRegularExpression header(u"^(?:FUNCTION_BLOCK|TYPE|DATA_BLOCK|FUNCTION) \"([^\"]*)\""_s);
    static const QRegularExpression decl(u"^\\s+\"?[A-Za-z0-9_ ]+\"? : ([^;]*);"_s);
    QSet<QString> blocks;
    for (const QString& line : text.split(u'\n')) {
        if (const QRegularExpressionMatch h = header.match(line); h.hasMatch())
            blocks.insert(h.captured(1));
    }
    QString block;
    bool body = false;
    QHash<QString, QStringList> mentions;  // block -> its tag data block mentions
    static const QRegularExpression db_use(u"\"HMI_Tags\"\\.([A-Za-z_][A-Za-z0-9_]*)"_s);
    QSet<QString> defined;  // the blocks before this line
    for (const QString& line : text.split(u'\n')) {
        if (const QRegularExpressionMatch h = header.match(line); h.hasMatch()) {
            block = h.captured(1);
            body = false;
            continue;
        }
        if (line.trimmed() == u"BEGIN") {
            body = true;
            continue;
        }
        if (line.startsWith(u"END_FUNCTION") || line.startsWith(u"END_TYPE") || line.startsWith(u"END_DATA_BLOCK")) {
            defined.insert(block);
            block.clear();
            continue;
        }
        if (block.isEmpty())
            continue;
        if (!body) {
            const QRegularExpressionMatch d = decl.match(line);
            if (!d.hasMatch())
                continue;
            QString type = d.captured(1);
            type = type.left(type.indexOf(u":="_s) < 0 ? type.size() : type.indexOf(u":="_s)).trimmed();
            if (type.startsWith(u'"')) {
                if (!blocks.contains(type.mid(1, type.size() - 2)))
                    problems << block + u": type "_s + type + u" names no block of the file"_s;
                else if (!defined.contains(type.mid(1, type.size() - 2)))
                    problems << block + u": type "_s + type + u" is defined after it"_s;
            } else if (!own.contains(type.toUpper()) && !type.startsWith(u"Array["_s, Qt::CaseInsensitive)
                       && !type.startsWith(u"String["_s, Qt::CaseInsensitive) && !type.startsWith(u"Struct"_s, Qt::CaseInsensitive)) {
                problems << block + u": type '"_s + type + u"' is none of SCL's"_s;
            }
            continue;
        }
        QString code = line;
        const qsizetype comment = code.indexOf(u"//"_s);
        if (comment >= 0)
            code.truncate(comment);
        code.replace(QRegularExpression(u"'[^']*'"_s), QString());
        for (auto it = db_use.globalMatch(code); it.hasNext();)
            mentions[block] << it.next().captured(1);
    }
    for (const Value& rec : project.as_dict().get(u"logic_routines").as_list()) {
        const QString name = rec.as_dict().get(u"name").as_string();
        const QString exported = u"FB_"_s + routine_call_form(name);
        if (!blocks.contains(exported)) {
            problems << u"routine '"_s + name + u"' not exported"_s;
            continue;
        }
        QStringList got = mentions.value(exported);
        got.sort();
        const QStringList soft = soft_plc_tag_mentions(rec);
        if (got != soft)
            problems << name + u": reaches tags "_s + got.join(u',') + u" where the soft PLC reaches "_s + soft.join(u',');
    }
    return problems;
}

}  // namespace

TEST(ExportNames, RandomHostileProjectsGiveFilesTheTargetsTake)
{
    std::mt19937 rng(157);
    for (int round = 0; round < 300; ++round) {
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
        // The constructs the rewrites touch, in a project of their own.
        std::mt19937 constructs(static_cast<std::mt19937::result_type>(7919 * round + 1));
        const Value meaning = construct_project(constructs);
        const studio5000::L5xDocument doc = studio5000::build_l5x_document(meaning, o);
        EXPECT_EQ(l5x_meaning_problems(meaning, doc.text, doc.warnings), QStringList())
            << json_dump(meaning).toStdString() << "\n" << doc.text.toStdString() << "\n" << doc.warnings.join(u'\n').toStdString();
        const tia::SclSource source = tia::build_scl_source(meaning);
        EXPECT_EQ(tia::testing::check_source(source.text), QStringList()) << source.text.toStdString();
        EXPECT_EQ(scl_meaning_problems(meaning, source.text), QStringList())
            << json_dump(meaning).toStdString() << "\n" << source.text.toStdString() << "\n" << source.warnings.join(u'\n').toStdString();
        if (HasFailure())
            break;
    }
}

namespace {

// Up to six timers of round `round`, some with a variable preset (Main's
// and Sec's calls, and an add-on instruction's with its PT parameter),
// beside variables at the names their time and Q tags would take.
Value variable_preset_project(int round)
{
    QString vars = u"VAR\n  Go : BOOL;\n"_s;
    QString code = u"Go := NOT Go;\n"_s;
    const int timers = 1 + round % 6;
    for (int k = 1; k <= timers; ++k) {
        const QString t = u"T"_s + QString::number(k), p = u"P"_s + QString::number(k);
        vars += u"  "_s + t + u" : TON;\n  "_s + p + u" : DINT;\n"_s;
        const bool variable = (round + k) % 3 != 0;
        code += t + u"(IN := Go, PT := "_s + (variable ? p : u"T#50MS"_s) + u");\n"_s + p + u" := "_s + p
                + u" + 10;\n"_s;
        if ((round + k) % 4 == 0) {
            vars += u"  "_s + t + (k % 2 ? u"Q"_s : u"run"_s) + u" : BOOL;\n"_s;
            code += t + (k % 2 ? u"Q"_s : u"run"_s) + u" := "_s + t + u".Q;\n"_s;
        }
    }
    const QString sec = u"VAR\n  Seen : BOOL;\n  Late : TON;\nEND_VAR\nSeen := T1.Q;\nLate(IN := Seen, PT := P1);\n"_s;
    return Dict{{u"logic_function_blocks"_s,
                 List{Dict{{u"name"_s, u"Blink"_s},
                           {u"source"_s, u"FUNCTION_BLOCK Blink\nVAR_INPUT\n  PT : DINT;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\n"
                                         u"END_VAR\nVAR\n  T1 : TON;\n  T1Q : BOOL;\nEND_VAR\n"
                                         u"T1(IN := NOT T1.Q, PT := PT);\nQ := T1.Q;\nEND_FUNCTION_BLOCK\n"_s}}}},
                {u"logic_routines"_s,
                 List{Dict{{u"name"_s, u"Main"_s}, {u"is_main"_s, Value(true)},
                           {u"source"_s, vars + u"END_VAR\n"_s + code + u"CALL Sec;\n"_s}},
                      Dict{{u"name"_s, u"Sec"_s}, {u"is_main"_s, Value(false)}, {u"source"_s, sec}}}}};
}

// Every file and warning the random projects of the test above export to,
// in one text: the hostile projects through both exports, the projects of
// the constructs the rewrites touch, and timers with variable presets.
QString random_exports_text(int rounds)
{
    QString out;
    const auto add = [&](int round, const char* what, const QString& text, const QStringList& warnings) {
        out += u"== round %1 %2\n"_s.arg(round).arg(QLatin1StringView(what)) + text + u"\n-- warnings\n"_s
            + warnings.join(u'\n') + u'\n';
    };
    std::mt19937 rng(157);
    studio5000::L5xExportOptions o;
    o.clock = [] { return QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9)); };
    for (int round = 0; round < rounds; ++round) {
        const Value project = random_project(rng);
        std::mt19937 hazards(static_cast<std::mt19937::result_type>(round));
        const studio5000::L5xDocument l5x = studio5000::build_l5x_document(with_studio_hazards(project, hazards), o);
        add(round, "hostile L5X", l5x.text, l5x.warnings);
        const tia::SclSource scl = tia::build_scl_source(with_scl_hostile_texts(project, unsigned(round)));
        add(round, "hostile SCL", scl.text, scl.warnings);
        std::mt19937 constructs(static_cast<std::mt19937::result_type>(7919 * round + 1));
        const Value meaning = construct_project(constructs);
        const studio5000::L5xDocument doc = studio5000::build_l5x_document(meaning, o);
        add(round, "constructs L5X", doc.text, doc.warnings);
        const tia::SclSource source = tia::build_scl_source(meaning);
        add(round, "constructs SCL", source.text, source.warnings);
        const studio5000::L5xDocument timed = studio5000::build_l5x_document(variable_preset_project(round), o);
        add(round, "variable presets L5X", timed.text, timed.warnings);
    }
    return out;
}

// The first lines where two exports' texts part, with the round they are in.
std::string first_difference(const QString& a, const QString& b)
{
    const QStringList x = a.split(u'\n');
    const QStringList y = b.split(u'\n');
    QString round;
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const QString l = x.value(i);
        if (l.startsWith(u"== round "_s))
            round = l;
        if (l != y.value(i))
            return (round + u"\n  one run:     "_s + l + u"\n  another run: "_s + y.value(i)).toStdString();
    }
    return {};
}

}  // namespace

// An engineer who exports one project twice gets the same files, with the
// same warnings in the same order: files go into version control and are
// compared. Qt draws the seed of its hash tables anew in each process, so
// the exports run in child processes of this test program, one with the
// fixed seed and others with drawn ones, and their texts are compared.
TEST(ExportNames, AProjectExportsToTheSameFilesInEveryProcess)
{
    constexpr int ROUNDS = 150;
    const QString dump = qEnvironmentVariable("TORNELO_EXPORT_ORDER_DUMP");
    if (!dump.isEmpty()) {
        QFile f(dump);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(random_exports_text(ROUNDS).toUtf8());
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList texts;
    for (const char* seed : {"0", "", ""}) {
        const QString path = dir.filePath(u"run%1.txt"_s.arg(texts.size()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TORNELO_EXPORT_ORDER_DUMP"_s, path);
        if (*seed)
            env.insert(u"QT_HASH_SEED"_s, q(seed));
        else
            env.remove(u"QT_HASH_SEED"_s);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=ExportNames.AProjectExportsToTheSameFilesInEveryProcess"_s});
        ASSERT_TRUE(child.waitForFinished(600'000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0);
        texts << QString::fromUtf8(studio5000::testing::read_file(path));
        ASSERT_FALSE(texts.back().isEmpty());
    }
    for (qsizetype i = 1; i < texts.size(); ++i)
        EXPECT_TRUE(texts[i] == texts[0]) << first_difference(texts[0], texts[i]);
}

TEST(ExportNames, AMemberSpeltWithBlanksAroundItsDotIsNoVariable)
{
    // "V1 . Run" reads the instance's output, as "V1.Run" does: not the
    // routine's own Run (renamed after the controller tag Run, a local in
    // SCL) nor Count (one variable of two routines, in SCL the shared data
    // block's); the instruction's Q, renamed Q_1, is read by its new name.
    // The SCL keeps a comment as written.
    const char* project = R"J({"tags":[{"name":"PLC:Run","data_type":"BOOL"},{"name":"PLC:Lamp","data_type":"BOOL"}],
      "logic_function_blocks":[{"name":"Valve_Ctl","source":"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Run : BOOL;\n  Count : DINT;\n  Q : BOOL;\nEND_VAR\nRun := Open;\nCount := Count + 1;\nQ := Run;\nEND_FUNCTION_BLOCK\n"}],
      "logic_routines":[
        {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  Lamp : BOOL;\nEND_VAR\nVAR\n  Run : BOOL;\n  Count : DINT;\n  V1 : Valve_Ctl;\nEND_VAR\nV1(Open := TRUE);\nRun := NOT Run;\nLamp := V1 . Run; (* as V1 . Run *)\nCount := V1\t.\n  Count;\nIF Count > 1 THEN\n  Run := V1 .Run AND V1. Q;\nEND_IF;\nCALL Second;\n","var_bindings":{"Lamp":"PLC:Lamp"}},
        {"name":"Second","source":"VAR\n  Count : DINT;\nEND_VAR\nCount := Count + 1;\n"}]})J";
    run({{"L5X", Format::L5x, project, {"Lamp := V1.Run;", "Count := V1.Count;", "Run_1 := V1.Run AND V1.Q_1;"}, {},
          {":= V1 . Run", ".Run_1"}, {}},
         {"SCL", Format::Scl, project,
          {"\"HMI_Tags\".Lamp := #V1.Run;", "(* as V1 . Run *)", "\"HMI_Shared\".Count := #V1.Count;",
           "#Run := #V1.Run AND #V1.Q;"},
          {}, {".#Run", ". #Run", ".\"HMI_Shared\"", ". \"HMI_Shared\""}, {}}});
}

TEST(ExportNames, MembersDeclaredInTwoLetterCasesAreReadByTheirOwnNames)
{
    // The soft PLC's names know letter case: Dtl and DTL are two outputs,
    // both renamed in SCL (a reserved word), Run kept and RUN renamed (the
    // same name to SCL). Each read, and each output taken by keyword, names
    // its own member; one in a third spelling the member that kept its name,
    // as the target (which ignores letter case) reads it.
    const char* project = R"J({"tags":[],
      "logic_function_blocks":[{"name":"Fb","source":"FUNCTION_BLOCK Fb\nVAR_OUTPUT\n  Dtl : BOOL;\n  DTL : BOOL;\n  Run : BOOL;\n  RUN : BOOL;\nEND_VAR\nDtl := TRUE;\nDTL := FALSE;\nRun := TRUE;\nRUN := FALSE;\nEND_FUNCTION_BLOCK\n"}],
      "logic_routines":[{"name":"Main","is_main":true,"source":
        "VAR\n  V1 : Fb;\n  A : BOOL;\n  B : BOOL;\n  C : BOOL;\n  D : BOOL;\n  E : BOOL;\nEND_VAR\nV1(Dtl => A, DTL => B);\nA := V1.Dtl;\nB := V1.DTL;\nC := V1.Run;\nD := V1.RUN;\nE := V1.run;\n"}]})J";
    run({{"SCL", Format::Scl, project,
          {"#V1(Dtl_1 => #A, DTL_2 => #B);", "#A := #V1.Dtl_1;", "#B := #V1.DTL_2;", "#C := #V1.Run;", "#D := #V1.RUN_1;",
           "#E := #V1.Run;",
           "   Run : Bool;", "   RUN_1 : Bool;"},
          {}, {}, {}}});
    // Only the renamed ones are said.
    const QStringList said = tia::build_scl_source(json_parse(q(project))).warnings.filter(u"parameter name"_s);
    EXPECT_EQ(said.size(), 3) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said.filter(u"'Run'"_s).isEmpty()) << said.join(u'\n').toStdString();
}
