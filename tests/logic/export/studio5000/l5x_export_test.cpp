// Whole documents: both shapes against their goldens, read back by the tag
// reader and the RLL import, hostile names, and the file written aside.
#include "logic/export/studio5000/l5x_export.h"

#include "comms/logix/l5x_reader.h"
#include "core/json.h"
#include "logic/engine/engine.h"
#include "logic/engine/tag_io.h"
#include "logic/export/studio5000/l5x_import.h"
#include "logic/st/parser.h"
#include "l5x_checks.h"
#include "text_printers.h"

#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>


using namespace hmi;
using namespace hmi::logic::studio5000;
using namespace hmi::logic::studio5000::testing;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
Value js(const char* s) { return json_parse(QString::fromUtf8(s)); }

// Dotted groups with starting values, an array with a stale scalar, a flat
// tag named like a group, two routines that bind and declare one name
// differently, a ladder linked to its generated routine, one function block
// and an instance nobody declares.
// Kept in tests/data: the TIA Portal export reads the same project.
Value project_fixture()
{
    QFile f(q(TORNELO_TEST_DATA_DIR "/l5x_export/project_fixture.json"));
    // A file that can't be opened gives an empty Value and no failure here; the trouble then shows
    // in the comparisons of the calling test.
    return f.open(QIODevice::ReadOnly) ? json_parse(f.readAll()) : Value();
}

// Options shared by the tests of this file. The clock stands still because the goldens are
// compared byte for byte, and the project name Line1 becomes the file name Line1.L5X.
L5xExportOptions fixed_clock(const char* export_as)
{
    L5xExportOptions o;
    o.project_name = q("Line1");
    o.export_as = q(export_as);
    o.clock = [] { return QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9)); };
    return o;
}

// The ladder designer's record: that routine and the tags it uses.
Value ladder_only(const Value& project)
{
    // Leaves out the logic routines and function blocks, so the generated routine that the ladder
    // is linked to isn't there when the ladder is exported.
    const Dict p = project.as_dict();
    return Dict{{q("tags"), p.get(u"tags")}, {q("ladder_routines"), p.get(u"ladder_routines")}};
}

// A file that can't be opened reads as empty, so a missing golden shows up as a difference in
// expect_golden.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares the text with a golden byte for byte. The text is passed without its byte order mark,
// which callers cut off with mid(3), so the golden files hold none either.
void expect_golden(const QString& text, const char* golden)
{
    const QString path = q(TORNELO_TEST_DATA_DIR "/l5x_export/") + q(golden);
    const QByteArray want = read_all(path);
    if (text.toUtf8() == want)
        return;
    // On a difference the new document goes to the temporary folder under the golden's own name,
    // ready to be compared by hand. A later failure on the same golden overwrites it.
    const QString seen = QDir::temp().filePath(q(golden));
    QFile out(seen);
    if (out.open(QIODevice::WriteOnly))
        out.write(text.toUtf8());
    // Doesn't end the test, so the checks after the golden still run and may tell more about the
    // difference.
    ADD_FAILURE() << golden << " differs; the document written is in " << seen.toStdString();
}

// The controller tags the soft PLC holds after `scans` scans of the
// project's routines, as "Tag=value", sorted.
QStringList soft_plc_tags(const Value& project, int scans = 1)
{
    QHash<QString, Value> tags;
    // Reads and writes go to the same hash. A read of an unknown tag returns an empty Value and
    // inserts nothing, so the result lists just the tags that the routines have written.
    logic::FunctionTagIo io([&](const QString& t) { return tags.value(t); },
                            [&](const QString& t, const Value& v) { tags.insert(t, v); });
    logic::LogicEngine engine;
    engine.load(project.as_dict().get(u"logic_routines").as_list(), List());
    for (int i = 0; i < scans; ++i)
        engine.tick(io);
    QStringList out;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        out.append(it.key() + u'=' + it->to_text());
    // The hash has no stable order; without sorting, the comparison with a fixed list would pass
    // or fail by chance.
    out.sort();
    return out;
}

// The lines of Structured Text routine `routine` of an L5X document.
QStringList st_lines(const QString& text, const QString& routine)
{
    // Collects the text of the Line elements. The flag is set again at the start of every Routine
    // element, so the next routine ends the collection without a look at end tags. readElementText
    // joins the CDATA sections of a line, so a split ']]>' comes back whole.
    QStringList out;
    QXmlStreamReader reader(text);
    bool inside = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"Routine")
            inside = reader.attributes().value(q("Name")) == routine;
        else if (inside && reader.isStartElement() && reader.name() == u"Line")
            out.append(reader.readElementText());
    }
    return out;
}

// The program's tags as "Name:DataType".
QStringList program_tags(const QString& text)
{
    // Controller tags stand before the Program element and are passed over. The flag goes down at
    // Routines, so what is returned is the program's own tag list. An alias has no DataType
    // attribute and would appear as 'Name:'.
    QStringList out;
    QXmlStreamReader reader(text);
    bool in_program = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"Program")
            in_program = true;
        else if (in_program && reader.isStartElement() && reader.name() == u"Tag")
            out.append(reader.attributes().value(q("Name")).toString() + u':'
                       + reader.attributes().value(q("DataType")).toString());
        else if (reader.isStartElement() && reader.name() == u"Routines")
            in_program = false;
    }
    return out;
}

}  // namespace

TEST(ExportProject, WholeProjectDocumentMatchesItsGoldenAndReadsBack)
{
    QTemporaryDir dir;
    // The folders 'out' and 'deeper' don't exist yet, so the export has to make them.
    const L5xExportResult r = export_project(project_fixture(), dir.filePath(q("out/deeper")), fixed_clock("project"));
    EXPECT_EQ(r.path, dir.filePath(q("out/deeper/Line1.L5X")));
    const QByteArray bytes = read_all(r.path);
    // The document starts with the three bytes of the UTF-8 byte order mark. The test stops here
    // if they are missing, since the mid(3) below would otherwise cut off real text.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF<?xml"));
    EXPECT_FALSE(bytes.contains('\r'));
    expect_golden(QString::fromUtf8(bytes.mid(3)), "project.L5X");
    expect_well_formed(r.path);
    // The list is compared whole and in order, so a new warning, a lost one or two that change
    // places fail here. The entries follow one binding through the export: Gone is bound to two
    // tags, the last binding wins, and that tag, Older_Tag, doesn't exist, so Gone ends as a
    // standalone DINT.
    EXPECT_EQ(r.warnings,
              (QStringList{
                  q("Variable 'Gone' is bound to 'PLC:Old_Tag' by routine 'Main' and to 'PLC:Older_Tag' by routine "
                    "'Aux' -- the soft PLC keeps one variable bound to the last binding ('PLC:Older_Tag'); every "
                    "routine reaches that tag."),
                  q("1 tag(s) outside the 'PLC:' namespace were excluded from the export."),
                  q("Tag 'Report_Values': inconsistent array size (0 vs 3) across tag entries -- kept 3 (the larger; a "
                    "smaller/scalar duplicate is almost always the stale one)."),
                  q("Tag 'Valve' collides with inferred UDT 'Valve' (a scalar tag with the same name as a UDT group) -- "
                    "the scalar tag was dropped from the export."),
                  q("Function block 'Blink': 'Q' isn't a parameter or local tag name Studio 5000 accepts (an invalid "
                    "identifier, a reserved word or built-in type name, or another name of the instruction in other "
                    "letter case) -- exported as 'Q_1'; the instruction's logic and its callers use that name."),
                  q("Routine 'Main': 1 FB instance call(s) converted from this app's own 'Inst(Param := Value)' "
                    "keyword-argument form to Rockwell's positional Add-On Instruction call syntax (e.g. "
                    "'AOI_Name(Instance,Input1,...,Output1,...);') -- confirmed against Logix Designer's own Structured "
                    "Text instruction syntax, which takes positional arguments in Parameter order, never a keyword "
                    "form."),
                  q("Local tag 'Count' declared with two different types across routines ('DINT' and 'INT') -- kept "
                    "the first."),
                  q("Alias tag 'Gone' points at 'Older_Tag', which doesn't exist in the exported tag list -- likely a "
                    "stale var_binding left over from a tag rename/delete in Tornelo. Declared instead as a standalone "
                    "'DINT' tag (not aliased to anything) so the routine using it still compiles; its value will never "
                    "sync with a real project tag until the binding is fixed there."),
                  q("Routine 'Main': instance 'Pulser' is called but never declared in the source project -- "
                    "auto-declared as a tag of type 'Blink' for export. Verify in Tornelo."),
                  q("JSR target 'Missing' (from a 'call Missing;' statement) is not among the exported routines -- "
                    "check whether that routine is disabled or was renamed."),
              }));
    // The reader's view shows the results of the warnings above: Report_Values keeps the larger
    // size 3, the scalar Valve has given way to the group member Valve.Open, and the undeclared
    // Pulser has become a tag of type Blink.
    EXPECT_EQ(tag_names(r.path),
              (QStringList{q("Blink1:Blink"), q("Count:DINT"), q("Gone:DINT"), q("Level:REAL"), q("Motor.Run:BOOL"),
                           q("Motor.Speed:DINT"), q("Msg:STRING"), q("Pulser:Blink"), q("Report_Values:DINT[3]"),
                           q("Start:BOOL"), q("T1:TIMER"), q("Valve.Open:BOOL")}));
    // A ladder is addressed as program name, slash, routine name. The import must give back what
    // the project held, including the 1500 ms preset, which the rung takes from timer T1.
    const RllImport back = import_rll_routine(r.path, q("MainProgram/Filling"));
    const List rungs = back.routine.as_dict().get(u"rungs").as_list();
    // Guards the at(0) below: with no rung imported there would be nothing to read.
    ASSERT_EQ(rungs.size(), 1);
    EXPECT_EQ(json_dump(rungs.at(0)),
              json_dump(js(R"J({"comment":"Open the valve","condition":{"type":"series","items":[
                  {"type":"contact","op":"XIC","tag":"Start","instance":""}]},
                  "outputs":[{"type":"coil","op":"OTE","tag":"Valve.Open"},
                             {"type":"timer","fb_type":"TON","instance":"T1","preset_ms":1500}]})J")));
}

// Exports a single ladder and then a single Structured Text routine in the routine shape. The two
// documents are checked against their own goldens and then with the ladder reader, which must find
// one routine in the first and none in the second.
TEST(ExportProject, RoutineContextDocumentsForALadderAndAnStRoutine)
{
    QTemporaryDir dir;
    const L5xExportResult r = export_project(ladder_only(project_fixture()), dir.path(), fixed_clock("routine"));
    expect_golden(QString::fromUtf8(read_all(r.path).mid(3)), "routine_ladder.L5X");
    expect_well_formed(r.path);
    EXPECT_EQ(list_rll_routines(r.path), QStringList{q("MainProgram/Filling")});
    EXPECT_EQ(import_rll_routine(r.path, q("MainProgram/Filling")).routine.as_dict().get(u"rungs").as_list().size(), 1);

    const Dict fixture = project_fixture().as_dict();
    // Keeps the first logic routine and the function blocks, without the ladders, so the document
    // has one Structured Text routine to be about.
    const Value st = Dict{{q("tags"), fixture.get(u"tags")},
                          {q("logic_routines"), Value(List{fixture.get(u"logic_routines").as_list().at(0)})},
                          {q("logic_function_blocks"), fixture.get(u"logic_function_blocks")}};
    // Both exports are called Line1.L5X, so this one gets a folder of its own and leaves the
    // ladder's file in place.
    const L5xExportResult st_file = export_project(st, dir.filePath(q("st")), fixed_clock("routine"));
    expect_golden(QString::fromUtf8(read_all(st_file.path).mid(3)), "routine_st.L5X");
    expect_well_formed(st_file.path);
    EXPECT_TRUE(tag_names(st_file.path).contains(q("Motor.Run:BOOL")));
    EXPECT_TRUE(list_rll_routines(st_file.path).isEmpty());
    // Any other spelling is the whole project.
    EXPECT_TRUE(build_l5x_document(st, fixed_clock("Routine")).text.contains(q("TargetType=\"Controller\"")));
}

TEST(ExportProject, TheMainRoutineAndMissingCallTargets)
{
    // Builds the document and cuts the main routine's name out of its text. The 17 is the length
    // of 'MainRoutineName="', so the name runs from there to the next quote. '-' means that the
    // attribute is missing, which keeps that case apart from an attribute without text.
    const auto main_of = [](const char* json) {
        const L5xDocument d = build_l5x_document(js(json), fixed_clock("project"));
        const qsizetype at = d.text.indexOf(q("MainRoutineName=\""));
        const QString name = at < 0 ? q("-") : d.text.mid(at + 17, d.text.indexOf(u'"', at + 17) - at - 17);
        return std::make_pair(name, d.warnings);
    };
    const QString no_main = q("No routine marked is_main -- Studio 5000 program will have no MainRoutineName set.");
    {
        // Neither ladder is marked as main, yet the first one is taken and no warning is given.
        const auto [name, w] = main_of(R"J({"tags":[],"ladder_routines":[{"name":"First","rungs":[]},{"name":"Second","rungs":[]}]})J");
        EXPECT_EQ(name, q("First"));
        EXPECT_FALSE(w.contains(no_main));
    }
    {
        // The same doesn't hold for Structured Text: the one enabled routine isn't taken as main
        // without its mark, so the attribute is missing and the warning appears.
        const auto [name, w] = main_of(R"J({"tags":[],"logic_routines":[{"name":"Only","source":"CALL Zed;\nCALL Fill;\ncall Zed;\n"},
            {"name":"Other","enabled":false,"source":"CALL Fill;\n"}]})J");
        EXPECT_EQ(name, q("-"));
        EXPECT_TRUE(w.contains(no_main));
        // Zed is called twice, in two spellings of the keyword, and is still reported once. The
        // targets come in alphabetical order, Fill before Zed, although Zed is called first.
        const QStringList jsr = w.filter(q("JSR target"));
        ASSERT_EQ(jsr.size(), 2);
        EXPECT_TRUE(jsr[0].startsWith(q("JSR target 'Fill' ")));
        EXPECT_TRUE(jsr[1].startsWith(q("JSR target 'Zed' ")));
    }
    {
        // The generated counterpart of a ladder marks the main routine: the
        // ladder that stands in for it.
        const auto [name, w] = main_of(R"J({"tags":[],"logic_routines":[{"routine_id":7,"name":"Fill_ST","is_main":true,"source":""}],
            "ladder_routines":[{"name":"Fill","linked_routine_id":7,"rungs":[]}]})J");
        // The mark sits on Fill_ST, whose routine_id 7 is the linked_routine_id of the ladder
        // Fill, so the mark passes to the ladder and no warning about a missing main routine is
        // due.
        EXPECT_EQ(name, q("Fill"));
        EXPECT_FALSE(w.contains(no_main));
    }
}

TEST(ExportProject, LiteralTagsAreNumberedAcrossTheWholeExport)
{
    // Three routines making literal tags, two by hoisting and one by
    // keeping run-time assignments: the numbering runs on across the
    // routines and each routine's instruction copies its own text.
    const L5xDocument d = build_l5x_document(js(R"J({"tags":[],"logic_routines":[
        {"name":"A","source":"VAR\n  S : STRING;\nEND_VAR\nS := CONCAT('first', S);\n"},
        {"name":"B","source":"VAR\n  S : STRING;\nEND_VAR\nS := CONCAT('second', S);\n"},
        {"name":"C","source":"VAR\n  S : STRING;\nEND_VAR\nS := 'x';\nS := 'third';\n"}]})J"),
                                             fixed_clock("project"));
    // The instruction takes the two source operands first and the destination last, so S :=
    // CONCAT('first', S) gives CONCAT(Str_Lit_1,S,S), where the last S is the target.
    EXPECT_TRUE(d.text.contains(q("<![CDATA[CONCAT(Str_Lit_1,S,S);]]>")));
    EXPECT_TRUE(d.text.contains(q("<![CDATA[CONCAT(Str_Lit_2,S,S);]]>")));
    // Routine C writes S twice, and A and B write it as well, so neither text can be the tag's
    // starting value. Both assignments stay in place as copies from literal tags, numbered 3 and 4
    // after those of A and B.
    EXPECT_TRUE(d.text.contains(q("<![CDATA[COP(Str_Lit_3,S,1);]]>")));
    EXPECT_TRUE(d.text.contains(q("<![CDATA[COP(Str_Lit_4,S,1);]]>")));
    // Builds the start of a literal's tag as far as its data. Passing '[5,'first' checks the
    // length and the text together, which proves that a number belongs to the literal the
    // instruction names.
    const auto tag = [](const char* name, const char* data) {
        return q("Name=\"") + q(name) + q("\" TagType=\"Base\" DataType=\"STRING\" Constant=\"false\" "
                                          "ExternalAccess=\"Read/Write\"><Data Format=\"L5K\">") + q(data);
    };
    EXPECT_TRUE(d.text.contains(tag("Str_Lit_1", "[5,'first")));
    EXPECT_TRUE(d.text.contains(tag("Str_Lit_2", "[6,'second")));
    EXPECT_TRUE(d.text.contains(tag("Str_Lit_3", "[1,'x")));
    EXPECT_TRUE(d.text.contains(tag("Str_Lit_4", "[5,'third")));
    // A name such as Str_Lit_1_1 would show that two routines had both asked for Str_Lit_1 and one
    // had been renamed afterwards.
    EXPECT_FALSE(d.text.contains(q("Str_Lit_1_1")));
    EXPECT_TRUE(d.warnings.filter(q("conflicting initial values")).isEmpty()) << d.warnings.join(u'\n').toStdString();
}

TEST(ExportProject, EveryRoutineReachesTheOneVariableOfAName)
{
    // The soft PLC runs every routine in one scope: a binding made in one
    // routine holds for every routine that declares or uses the name.
    struct Row {
        // A row states the same project's behaviour twice: the tags after one scan in the soft
        // PLC, and the lines and tags that the export writes for it. The engine's result is the
        // yardstick for the exported code.
        const char* what;
        const char* project;
        QStringList soft_plc;
        std::vector<std::pair<const char*, QStringList>> routines;  // routine, its lines
        QStringList program;  // the program's tags
        QStringList warnings = {};  // among the export's warnings
    };
    // In the first row Out1 goes 1, then 1 + 98 = 99, then 99 + 1 = 100, which works only if the
    // three routines share O1. In the row with two declarations of C, the first one has no
    // starting value, so C starts at 0 and gives 2, not the 42 that a start of 40 would give.
    const std::vector<Row> rows = {
        {"declared again, unbound", R"J({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"var_bindings":{"O1":"PLC:Out1"},
             "source":"VAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nO1 := 1;\nCALL Second;\nCALL Third;\n"},
            {"name":"Second","source":"VAR\n  O1 : DINT;\nEND_VAR\nO1 := O1 + 98;\n"},
            {"name":"Third","source":"O1 := O1 + 1;\n"}]})J",
         {q("PLC:Out1=100")},
         {{"Second", {q(""), q("Out1 := Out1 + 98;")}}, {"Third", {q("Out1 := Out1 + 1;")}}},
         {}},
        {"bound where another routine declares it", R"J({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
            {"name":"Second","source":"VAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nO1 := 7;\n"},
            {"name":"Main","is_main":true,"var_bindings":{"O1":"PLC:Out1"},"source":"CALL Second;\n"}]})J",
         {q("PLC:Out1=7")},
         {{"Second", {q(""), q("Out1 := 7;")}}},
         {}},
        {"a start in the routine that declares it second", R"J({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"var_bindings":{"O1":"PLC:Out1"},
             "source":"VAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nVAR\n  C : DINT;\nEND_VAR\nCALL Second;\nO1 := C;\n"},
            {"name":"Second","source":"VAR\n  C : DINT := 40;\nEND_VAR\nC := C + 2;\n"}]})J",
         {q("PLC:Out1=2")},
         {{"Main", {q(""), q(""), q("JSR(Second,0);"), q("Out1 := C;")}}, {"Second", {q(""), q("C := C + 2;")}}},
         {q("C:DINT")}},
        // A CASE label's ":" stands before a name as a device prefix's
        // does; the name is still the routine's use of the variable.
        {"used only after a CASE label", R"J({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"var_bindings":{"O1":"PLC:Out1"},
             "source":"VAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nO1 := 1;\nCALL Third;\n"},
            {"name":"Third","source":"CASE 1 OF\n1:O1 := 2;\nEND_CASE;\n"}]})J",
         {q("PLC:Out1=2")},
         {{"Third", {q("CASE 1 OF"), q("1:Out1 := 2;"), q("END_CASE;")}}},
         {}},
        // Of two bindings of one name the soft PLC keeps the later: every
        // routine writes that tag, and the other is never written.
        {"bound again by a later routine", R"J({"tags":[{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"}],
            "logic_routines":[
            {"name":"Main","is_main":true,"var_bindings":{"O1":"PLC:Out1"},
             "source":"VAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nO1 := 5;\nCALL Second;\n"},
            {"name":"Second","var_bindings":{"O1":"PLC:Out2"},"source":"VAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nO1 := O1 + 1;\n"}]})J",
         {q("PLC:Out2=6")},
         {{"Main", {q(""), q("Out2 := 5;"), q("JSR(Second,0);")}}, {"Second", {q(""), q("Out2 := Out2 + 1;")}}},
         {},
         {q("Variable 'O1' is bound to 'PLC:Out1' by routine 'Main' and to 'PLC:Out2' by routine 'Second' -- the soft "
            "PLC keeps one variable bound to the last binding ('PLC:Out2'); every routine reaches that tag.")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Value project = js(row.project);
        // Runs the project in the engine itself before looking at the export, so a wrong
        // expectation in the table shows up here and not as an export error.
        EXPECT_EQ(soft_plc_tags(project), row.soft_plc);
        const L5xDocument d = build_l5x_document(project, fixed_clock("project"));
        for (const auto& [routine, lines] : row.routines)
            EXPECT_EQ(st_lines(d.text, q(routine)), lines) << routine << "\n" << d.warnings.join(u'\n').toStdString();
        // O1 is bound to a controller tag and so must not appear as a program tag. Just the
        // unbound C remains, in the row that declares it.
        EXPECT_EQ(program_tags(d.text), row.program);
        // Looks for the row's warnings among the others and doesn't compare the whole list, so
        // further messages don't disturb the row.
        for (const QString& w : row.warnings)
            EXPECT_TRUE(d.warnings.contains(w)) << w.toStdString() << "\nin:\n" << d.warnings.join(u'\n').toStdString();
        // A start the first declaration does not give is no tag's start.
        EXPECT_FALSE(d.text.contains(q("Value=\"40\""))) << row.what;
    }
}

TEST(ExportProject, ATimerCalledInAnyRoutineIsAdvancedForEveryRoutine)
{
    // One scope: the timer a routine calls is the one another routine
    // reads, whether that one declares it again or only uses it.
    const char* caller = R"J({"name":"Main","is_main":true,
        "source":"VAR\n  T : TON;\n  Go : BOOL;\nEND_VAR\nT(IN := Go, PT := T#500MS);\nCALL Second;\n"})J";
    // The reader is the routine that reads T.Q and T.ET without calling T. The caller is the same
    // for both rows and gives the preset of 500 ms.
    struct Row {
        const char* what;
        const char* reader;
    };
    const std::vector<Row> rows = {
        {"declared again", R"J({"name":"Second",
            "source":"VAR\n  T : TON;\n  Lamp : BOOL;\n  E : DINT;\nEND_VAR\nLamp := T.Q;\nE := T.ET;\n"})J"},
        {"only used", R"J({"name":"Second",
            "source":"VAR\n  Lamp : BOOL;\n  E : DINT;\nEND_VAR\nLamp := T.Q;\nE := T.ET;\n"})J"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both orders are tried because a reader placed first is met before the call that gives
        // the preset; its reads must come out the same either way.
        for (const bool reader_first : {false, true}) {
            SCOPED_TRACE(reader_first ? "the reader first" : "the caller first");
            const QString routines = reader_first ? q(row.reader) + u',' + q(caller) : q(caller) + u',' + q(row.reader);
            const L5xDocument d = build_l5x_document(json_parse(q("{\"logic_routines\":[") + routines + q("]}")),
                                                     fixed_clock("project"));
            // T.Q becomes a comparison of the accumulated time with the caller's constant preset,
            // TACC >= 500, and T.ET becomes TACC. The number 500 can come from nowhere but the
            // other routine.
            EXPECT_EQ(st_lines(d.text, q("Second")), (QStringList{q(""), q("Lamp := (TACC >= 500);"), q("E := TACC;")}))
                << d.warnings.join(u'\n').toStdString();
            EXPECT_TRUE(d.warnings.filter(q("never called")).isEmpty()) << d.warnings.join(u'\n').toStdString();
            // The timer has one accumulator tag for the whole program, even when both routines
            // declare T; a second one under another name would contain TACC and fail here.
            EXPECT_EQ(program_tags(d.text).filter(q("TACC")), QStringList{q("TACC:DINT")});
        }
    }
    // Called nowhere, its reads still say so.
    const L5xDocument d = build_l5x_document(json_parse(q("{\"logic_routines\":[") + q(rows[0].reader) + q("]}")),
                                             fixed_clock("project"));
    // The reader alone, without the calling routine, must bring back the warning that the checks
    // in the loop found missing, once and not once for each read.
    EXPECT_EQ(d.warnings.filter(q("TON instance 'T' is never called")).size(), 1) << d.warnings.join(u'\n').toStdString();
}

TEST(ExportProject, ATimerWhosePresetIsAnExpressionHasItsRunAndQTagsInEveryRoutine)
{
    // The routine that reads it calls it not: the project's tags for it are
    // the ones its call in the other routine needs.
    const L5xDocument d = build_l5x_document(
        json_parse(q(R"J({"logic_routines":[{"name":"Main","is_main":true,
        "source":"VAR\n  T : TON;\n  Go : BOOL;\n  D : DINT;\nEND_VAR\nT(IN := Go, PT := (D) + 10);\nCALL Second;\n"},
        {"name":"Second","source":"VAR\n  Lamp : BOOL;\nEND_VAR\nLamp := T.Q;\n"}]})J")),
        fixed_clock("project"));
    const QStringList tags = program_tags(d.text);
    // These are T's tags for its accumulated time, its enable, its run time and its output. A
    // constant preset needs no output tag, as the test before shows, but an expression does,
    // because a reader can't repeat the comparison without evaluating the expression elsewhere.
    for (const char* tag : {"TACC:DINT", "TEN:BOOL", "TRUN:DINT", "TQ:BOOL"})
        EXPECT_TRUE(tags.contains(q(tag))) << tag << ": " << tags.join(u' ').toStdString();
    // The output is worked out where the timer is called, from the run time and the expression as
    // written, brackets included.
    EXPECT_TRUE(st_lines(d.text, q("Main")).contains(q("    TQ := TRUN >= ((D) + 10);")))
        << st_lines(d.text, q("Main")).join(u'\n').toStdString();
    // The reader takes the stored output, so it sees the value from the timer's call even if D has
    // changed since then.
    EXPECT_EQ(st_lines(d.text, q("Second")), (QStringList{q(""), q("Lamp := TQ;")}));
    // Neither message may appear: the reading routine must find the timer's tags, although the
    // call that needs them stands in another routine.
    EXPECT_TRUE(d.warnings.filter(q("auto-converted")).isEmpty() && d.warnings.filter(q("no tags here")).isEmpty())
        << d.warnings.join(u'\n').toStdString();
}

TEST(ExportProject, NoRenameLandsOnANameInUse)
{
    // Has the fields of the earlier table without the warnings: the engine's tags, the exported
    // lines and the program's tags. Two variables that ended up under one name would change the
    // result of the exported code, so the lines are spelled out in full.
    struct Row {
        const char* what;
        const char* project;
        QStringList soft_plc;
        std::vector<std::pair<const char*, QStringList>> routines;
        QStringList program;
    };
    const std::vector<Row> rows = {
        // I hides controller tag i; its new name is not the routine's own
        // I_1.
        {"onto the routine's own name", R"J({"tags":[{"name":"PLC:i","data_type":"DINT"},{"name":"PLC:Out1","data_type":"DINT"}],
            "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"O1":"PLC:Out1"},
             "source":"VAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nVAR\n  I : DINT;\n  I_1 : DINT;\nEND_VAR\nI := 5;\nI_1 := 7;\nO1 := I;\n"}]})J",
         {q("PLC:Out1=5")},
         {{"Main", {q(""), q(""), q("I_2 := 5;"), q("I_1 := 7;"), q("Out1 := I_2;")}}},
         {q("I_2:DINT"), q("I_1:DINT")}},
        // I_1 is the controller tag i; the local I, which would hide it,
        // stays a variable of its own.
        {"beside a binding to the tag it hides", R"J({"tags":[{"name":"PLC:i","data_type":"DINT"},{"name":"PLC:Out1","data_type":"DINT"}],
            "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"I_1":"PLC:i","O1":"PLC:Out1"},
             "source":"VAR_OUTPUT\n  I_1 : DINT;\n  O1 : DINT;\nEND_VAR\nVAR\n  I : DINT;\nEND_VAR\nI := 5;\nI_1 := I + 1;\nO1 := I;\n"}]})J",
         {q("PLC:Out1=5"), q("PLC:i=6")},
         {{"Main", {q(""), q(""), q("I_2 := 5;"), q("i := I_2 + 1;"), q("Out1 := I_2;")}}},
         {q("I_2:DINT")}},
        // A refused name renamed in one routine never takes another
        // routine's name, nor the name another routine's refused name got.
        {"onto another routine's name", R"J({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"var_bindings":{"O1":"PLC:Out1"},
             "source":"VAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nVAR\n  Cnt__ : DINT;\nEND_VAR\nCnt__ := 1;\nCALL Second;\nO1 := Cnt__ * 100 + Cnt * 10 + Cnt___;\n"},
            {"name":"Second","source":"VAR\n  Cnt : DINT;\n  Cnt___ : DINT;\n  Cnt__ : DINT;\nEND_VAR\nCnt := 2;\nCnt___ := 3;\nCnt__ := Cnt__ + 4;\n"}]})J",
         {q("PLC:Out1=523")},
         {{"Main", {q(""), q(""), q("Cnt_1 := 1;"), q("JSR(Second,0);"), q("Out1 := Cnt_1 * 100 + Cnt * 10 + Cnt_2;")}},
          {"Second", {q(""), q("Cnt := 2;"), q("Cnt_2 := 3;"), q("Cnt_1 := Cnt_1 + 4;")}}},
         {q("Cnt_1:DINT"), q("Cnt:DINT"), q("Cnt_2:DINT")}},
        // A literal's tag made in one routine is not a name a later
        // routine declares.
        {"a literal's tag", R"J({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR\n  S : STRING;\nEND_VAR\nS := CONCAT('first', S);\nCALL Second;\n"},
            {"name":"Second","source":"VAR\n  Str_Lit_1 : DINT;\nEND_VAR\nStr_Lit_1 := 3;\n"}]})J",
         {},
         {{"Main", {q(""), q("CONCAT(Str_Lit_2,S,S);"), q("JSR(Second,0);")}}, {"Second", {q(""), q("Str_Lit_1 := 3;")}}},
         {q("S:STRING"), q("Str_Lit_2:STRING"), q("Str_Lit_1:DINT")}},
        // A controller tag renamed for a reserved word leaves a routine's
        // name alone.
        {"a controller tag's new name", R"J({"tags":[{"name":"PLC:Q","data_type":"BOOL"},{"name":"PLC:Out1","data_type":"DINT"}],
            "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"O1":"PLC:Out1"},
             "source":"VAR_OUTPUT\n  O1 : DINT;\nEND_VAR\nVAR\n  Q_1 : DINT;\nEND_VAR\nQ_1 := 3;\nO1 := Q_1;\n"}]})J",
         {q("PLC:Out1=3")},
         {{"Main", {q(""), q(""), q("Q_1 := 3;"), q("Out1 := Q_1;")}}},
         {q("Q_1:DINT")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Value project = js(row.project);
        // The expected numbers differ for each variable involved, so the engine's result also
        // proves that the source really keeps these names apart.
        EXPECT_EQ(soft_plc_tags(project), row.soft_plc);
        const L5xDocument d = build_l5x_document(project, fixed_clock("project"));
        // The same variable must have the same new name in the routines that use it: Cnt__ is
        // Cnt_1 in both Main and Second.
        for (const auto& [routine, lines] : row.routines)
            EXPECT_EQ(st_lines(d.text, q(routine)), lines) << routine << "\n" << d.warnings.join(u'\n').toStdString();
        // The list is in order of first declaration and holds no tag for a bound name, so O1 and
        // the bound I_1 are missing from it.
        EXPECT_EQ(program_tags(d.text), row.program);
    }
}

// One flat variable scope: a literal becomes a STRING tag's starting text
// only when the main routine's first statements give it and nothing else
// in the project writes the tag. Everywhere else the assignment still runs
// where it stands, and the tag starts as the soft PLC's variable does.
TEST(ExportProject, StringInstructionsLeaveTheirLiteralsAndCommentsAsWritten)
{
    // A ";" in a literal or a comment splits no statement, and a comment's
    // text, spanning lines or not, is never taken for code.
    const L5xDocument d = build_l5x_document(js(R"J({"tags":[],"logic_routines":[
        {"name":"A","source":"VAR\n  S : STRING;\n  T : STRING;\nEND_VAR\nS := CONCAT(T, 'a;b'); // x; y\n(* old;\nT := CONCAT(S, T); *)\n"}]})J"),
                                             fixed_clock("project"));
    // The instruction ends at the ';' after the bracket and not at the one inside 'a;b', and the
    // comment behind it keeps its own ';'. The literal has three characters, which the tag's
    // length confirms further down.
    EXPECT_TRUE(d.text.contains(q("<![CDATA[CONCAT(T,Str_Lit_1,S); // x; y]]>"))) << d.text.toStdString();
    EXPECT_TRUE(d.text.contains(q("<![CDATA[(* old;]]>")));
    EXPECT_TRUE(d.text.contains(q("<![CDATA[T := CONCAT(S, T); *)]]>")));
    EXPECT_TRUE(d.text.contains(q("[3,'a;b")));
    // No warning that holds the word 'simple' may come up, for the commented-out T := CONCAT(S, T)
    // as little as for the real statement.
    for (const QString& w : d.warnings)
        EXPECT_FALSE(w.contains(q("simple"))) << w.toStdString();

    // So too where a literal spans lines, and a literal in a comment is
    // no argument to hoist.
    const L5xDocument e = build_l5x_document(js(R"J({"tags":[],"logic_routines":[
        {"name":"A","source":"VAR\n  S : STRING;\n  T : STRING;\nEND_VAR\nS := CONCAT(T, 'a,\nb'); // CONCAT('c', T);\n"}]})J"),
                                             fixed_clock("project"));
    // The literal goes over a line end and is still replaced as one argument, so the instruction
    // stands on a single line. The CONCAT in the comment keeps its quotes.
    EXPECT_TRUE(e.text.contains(q("<![CDATA[CONCAT(T,Str_Lit_1,S); // CONCAT('c', T);]]>"))) << e.text.toStdString();
    // A second literal tag would mean that the 'c' in the comment had been taken for an argument.
    EXPECT_FALSE(e.text.contains(q("Str_Lit_2")));
}

// Tells the two treatments of S := 'text' apart. The text may become the tag's starting value when
// the assignment is sure to run first; in other cases it stays where it is, as a copy from a
// literal tag, and the tag starts without a text.
TEST(ExportProject, ALiteralAssignmentKeepsItsPlaceUnlessItRunsFirstEveryScan)
{
    // Looks for the tag's attributes followed directly by the given data. With '/>' as data it
    // therefore proves that the tag has no starting text at all.
    const auto starts = [](const QString& text, const char* name, const char* data) {
        return text.contains(q("Name=\"") + q(name)
                             + q("\" TagType=\"Base\" DataType=\"STRING\" Constant=\"false\" "
                                 "ExternalAccess=\"Read/Write\"")
                             + q(data));
    };
    // A condition, a RETURN that may come first, a write in a second routine or a call under a
    // condition all mean that the assignment might not decide the first value. In the last row the
    // RETURN stands behind the assignment and can't skip it, so 'busy' becomes the start with
    // length 4 and no line is left.
    const struct {
        const char* what;
        const char* routines;  // JSON list
        std::vector<const char*> lines;  // routine lines the file holds, in CDATA
        const char* msg_start;           // what follows Msg's tag attributes: "/>" when it starts empty
    } cases[] = {
        {"in a branch",
         R"J([{"name":"Main","is_main":true,"source":"VAR\n  Msg : STRING;\n  G : BOOL;\n  O1 : DINT;\nEND_VAR\nIF G THEN\n    Msg := 'busy';\nEND_IF;\nIF Msg = 'busy' THEN\n    O1 := O1 + 1;\nEND_IF;\n"}])J",
         {"IF G THEN", "    COP(Str_Lit_1,Msg,1);"}, "/>"},
        {"in a branch on one line",
         R"J([{"name":"Main","is_main":true,"source":"VAR\n  Msg : STRING;\n  G : BOOL;\nEND_VAR\nIF G THEN Msg := 'busy'; END_IF;\n"}])J",
         {"IF G THEN COP(Str_Lit_1,Msg,1); END_IF;"}, "/>"},
        {"another routine writes it",
         R"J([{"name":"Main","is_main":true,"source":"VAR\n  Msg : STRING;\nEND_VAR\nMsg := 'idle';\nCALL Second;\n"},
             {"name":"Second","source":"VAR\n  Msg : STRING;\n  G : BOOL;\nEND_VAR\nIF G THEN\n    Msg := 'busy';\nEND_IF;\n"}])J",
         {"COP(Str_Lit_1,Msg,1);", "    COP(Str_Lit_2,Msg,1);"}, "/>"},
        // One scope: the routine's Msg is the one Second declares.
        {"declared only in another routine",
         R"J([{"name":"Main","is_main":true,"source":"Msg := 'idle';\nCALL Second;\n"},
             {"name":"Second","source":"VAR\n  Msg : STRING;\n  G : BOOL;\nEND_VAR\nG := Msg = 'idle';\n"}])J",
         {"COP(Str_Lit_1,Msg,1);"}, "/>"},
        {"a routine the main one calls under a condition",
         R"J([{"name":"Main","is_main":true,"source":"VAR\n  G : BOOL;\nEND_VAR\nIF G THEN\n    CALL Second;\nEND_IF;\n"},
             {"name":"Second","source":"VAR\n  Msg : STRING;\nEND_VAR\nMsg := 'busy';\n"}])J",
         {"COP(Str_Lit_1,Msg,1);"}, "/>"},
        {"after a RETURN",
         R"J([{"name":"Main","is_main":true,"source":"VAR\n  Msg : STRING;\n  G : BOOL;\nEND_VAR\nIF G THEN\n    RETURN;\nEND_IF;\nMsg := 'busy';\n"}])J",
         {"COP(Str_Lit_1,Msg,1);"}, "/>"},
        // The binding's tag is written by the assignment, as the soft PLC
        // writes it; no local Msg is declared.
        {"bound to a tag",
         R"J([{"name":"Main","is_main":true,"var_bindings":{"Msg":"PLC:Text"},"source":"VAR_IN_OUT\n  Msg : STRING;\nEND_VAR\nMsg := 'busy';\n"}])J",
         {"COP(Str_Lit_1,Text,1);"}, nullptr},
        {"first in the main routine",
         R"J([{"name":"Main","is_main":true,"source":"VAR\n  Msg : STRING;\n  G : BOOL;\nEND_VAR\nMsg := 'busy';\nIF G THEN\n    RETURN;\nEND_IF;\n"}])J",
         {}, "><Data Format=\"L5K\">[4,'busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Run and Text are the controller tags common to the rows; just the row with a binding
        // uses Text.
        const L5xDocument d = build_l5x_document(
            json_parse(q(R"J({"tags":[{"name":"PLC:Run","data_type":"BOOL"},{"name":"PLC:Text","data_type":"STRING"}],"logic_routines":)J") + q(c.routines)
                       + q("}")),
            fixed_clock("project"));
        for (const char* line : c.lines)
            EXPECT_TRUE(d.text.contains(q("<![CDATA[") + q(line) + q("]]>"))) << line << "\n" << d.text.toStdString();
        // Rows with expected lines need a copy instruction, and the row without lines must have
        // none: there the assignment has become the starting value and must not run again as well.
        EXPECT_EQ(d.text.contains(q("COP(")), !c.lines.empty());
        // Studio 5000 refuses a text literal assigned in Structured Text.
        EXPECT_FALSE(d.text.contains(q(":= '"))) << d.text.toStdString();
        // The null entry belongs to the row where Msg is bound to a controller tag and so has no
        // tag of its own to look at.
        if (c.msg_start) {
            EXPECT_TRUE(starts(d.text, "Msg", c.msg_start)) << d.text.toStdString();
        }
        EXPECT_TRUE(d.warnings.filter(q("conflicting initial values")).isEmpty()) << d.warnings.join(u'\n').toStdString();
    }
}

TEST(ExportProject, EmptyProjectAndControllerOptions)
{
    L5xExportOptions o = fixed_clock("project");
    const L5xDocument empty = build_l5x_document(Value(Dict()), o);
    // A project without tags isn't an error: there is one warning, and the document still has its
    // program and its sections.
    EXPECT_EQ(empty.warnings,
              QStringList{q("No device-prefixed tag ('Name:Rest') found in this project -- nothing exported.")});
    EXPECT_TRUE(empty.text.contains(q("<SafetyInfo/>\n<DataTypes>\n\n</DataTypes>\n<Modules>\n")));
    EXPECT_TRUE(empty.text.contains(q("</Modules>\n\n<Tags>\n\n</Tags>\n<Programs>\n<Program Name=\"MainProgram\" "
                                      "TestEdits=\"false\" Disabled=\"false\" UseAsFolder=\"false\">\n<Tags>\n\n</Tags>\n"
                                      "<Routines>\n\n</Routines>\n")));
    // With the default options the task runs every 10 ms with a watchdog of 500. At 75 ms, further
    // down, the watchdog is 750: ten times the rate there, but not here, where that would be 100.
    EXPECT_TRUE(empty.text.contains(q("Rate=\"10\" Priority=\"10\" Watchdog=\"500\"")));
    EXPECT_TRUE(empty.text.contains(q("SoftwareRevision=\"34.01\" TargetName=\"HMI_Export\"")) ||
                empty.text.contains(q("SoftwareRevision=\"34.01\" TargetName=\"Line1\"")));
    EXPECT_TRUE(empty.text.endsWith(q("</Controller>\n</RSLogix5000Content>\n")));
    // The same options are changed and used again, so the second document differs from the first
    // by these four settings alone.
    o.scan_ms = 75;
    o.minor_rev = 11;
    o.tag_prefix = QString();
    o.processor_type = q("1756-L8\"<&");
    const L5xDocument other = build_l5x_document(Value(Dict()), o);
    EXPECT_TRUE(other.warnings.isEmpty());
    // The quote, the less-than sign and the ampersand in the processor type would break the
    // attribute, so they must come out as entities.
    EXPECT_TRUE(other.text.contains(q("ProcessorType=\"1756-L8&quot;&lt;&amp;\" MajorRev=")));
    EXPECT_TRUE(other.text.contains(q("Rate=\"75\" Priority=\"10\" Watchdog=\"750\"")));
    EXPECT_TRUE(other.text.contains(q("</DataTypes>\n\n\n<Tags>")));  // no modules, no add-on instructions
    EXPECT_FALSE(other.text.contains(q("<Modules>")));
}

// The Name attributes of the elements that carry a name the user gave.
TEST(ExportProject, HostileNamesStayWellFormed)
{
    // Names and types with markup, quotes, tabs, line ends and controls:
    // each reads back as written, a control XML cannot carry as "?".
    const Value project = js(R"J({
      "tags":[{"name":"Tank.Level","data_type":"RE\t\"<&\nAL","initial_value":"1\"<&"},
              {"name":"Note","data_type":"DI\r\nNT\u0006&","description":"a \"quoted\" <b> & ]]> \u0001 end"}],
      "logic_routines":[{"name":"R\"<&\u0002\tx\ny","is_main":true,
        "source":"VAR\n  S : STRING := 'x]]>y & <z> $01';\nEND_VAR\nS := 'x]]>y & <z> $01';\n// \u0003 \"<&\n"}],
      "ladder_routines":[{"name":"L&<\"\r","rungs":[]}],
      "logic_function_blocks":[{"name":"F\"<&\t","source":"FUNCTION_BLOCK F\nVAR_INPUT\n  A : BOOL;\nEND_VAR\n// ]]> \u0004\nEND_FUNCTION_BLOCK\n"}]})J");
    QTemporaryDir dir;
    // Both shapes must give the same names, so the two comparisons below are written once for
    // them.
    for (const char* shape : {"project", "routine"}) {
        L5xExportOptions o = fixed_clock(shape);
        // The project name is also the file name, so the two documents don't overwrite each other
        // in the shared folder.
        o.project_name = q(shape);
        o.controller_name = q("C\"<&\u0005\t\r\n");
        o.program_name = q("P&<\"\n");
        const L5xExportResult r = export_project(project, dir.path(), o);
        expect_well_formed(r.path);
        // Tabs and line ends in a type come back as they were. An XML reader turns raw ones in an
        // attribute into spaces, so this holds only if they are written as character references.
        // The control character U+0006 has no form in XML 1.0 and becomes '?'.
        EXPECT_EQ(tag_names(r.path), (QStringList{q("Note:DI\r\nNT?&"), q("S:STRING"), q("Tank.Level:RE\t\"<&\nAL")}))
            << shape;
        // Controller and program names come back with their markup, whereas routine and block
        // names are turned into identifiers: the name with a tab before x and a line end before y
        // becomes R_x_y. Routine=Logic stands inside the add-on instruction, ahead of the program.
        EXPECT_EQ(element_names(r.path),
                  (QStringList{q("Controller=C\"<&?\t\r\n"), q("AddOnInstructionDefinition=F"),
                               q("Routine=Logic"), q("Program=P&<\"\n"), q("Routine=R_x_y"), q("Routine=L")}))
            << shape;
    }
}

TEST(ExportProject, AFailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(q("Line1.L5X"));
    {
        // The old export has to be there first, since the test is about what a failed write leaves
        // behind. The inner block closes the file before the export replaces it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old export");
    }
    // A file size limit below the document's size makes the write fail part
    // way, as a full disk does.
    bool threw = false;
    {
        // Lives as long as this block, so the reads and the further export below run without the
        // limit. At 4096 bytes the fixture's document doesn't fit.
        const test::FileSizeLimit limit(4096);
        // If the limit couldn't be set, the write would succeed and the test would say nothing
        // about failures, so it stops here.
        ASSERT_TRUE(limit.active());
        try {
            export_project(project_fixture(), dir.path(), fixed_clock("project"));
        } catch (const std::runtime_error& e) {
            // Without this flag an export that didn't throw would pass by the checks in the
            // handler unseen; it is tested after the block.
            threw = true;
            const QString what = QString::fromUtf8(e.what());
            // The message names the target file and not some temporary one, so the user can tell
            // which export failed.
            EXPECT_TRUE(what.startsWith(q("Cannot write ") + path + q(": "))) << e.what();
            // The size limit lets part of the document through: the message says
            // how much, never only "Unknown error".
            EXPECT_TRUE(what.contains(q(": wrote 4096 of "))) << e.what();
            EXPECT_FALSE(what.contains(q("Unknown error"))) << e.what();
        }
    }
    EXPECT_TRUE(threw);
    // The old content must be whole, which holds only if the new document isn't written straight
    // into the target.
    EXPECT_EQ(read_all(path), QByteArray("old export"));
    // The folder holds the old file and nothing else, so the half-written document has been
    // cleared away.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{q("Line1.L5X")});
    // Unwritable target: a folder where the file would go.
    ASSERT_TRUE(QDir(dir.path()).mkdir(q("Busy.L5X")));
    L5xExportOptions o = fixed_clock("project");
    // The project name Busy makes Busy.L5X the target, which is the name of the folder just made.
    // The file can't take a folder's place, so the export must throw here too.
    o.project_name = q("Busy");
    EXPECT_THROW(export_project(project_fixture(), dir.path(), o), std::runtime_error);
}

TEST(ExportProject, AChainOfAHundredThousandOperandsAndTheDeepestNestingExport)
{
    // The soft PLC takes a chain of any length; so does the export, in the
    // sanitizers' build too (a call per operand overflowed its stack).
    constexpr int kTerms = 100000;
    // Builds a chain of exactly 'terms' operands: one B3, then terms - 2 more from the loop, then
    // the last one. With 4 terms, OR and FALSE it gives 'B3 OR B3 OR B3 OR FALSE'.
    const auto chain = [](const char* op, const char* last, int terms) {
        QString s;
        // ' OR B3' takes six characters, so eight for each term is enough to avoid growing the
        // string again and again.
        s.reserve(terms * 8);
        s += q("B3");
        for (int i = 2; i < terms; ++i)
            s += q(" ") + q(op) + q(" B3");
        return s + q(" ") + q(op) + q(" ") + q(last);
    };
    const QString source = q("VAR\n  B1 : BOOL;\n  B2 : BOOL;\n  B3 : BOOL;\nEND_VAR\nB1 := ") + chain("OR", "FALSE", kTerms)
        + q(";\nB2 := ") + chain("OR", "TRUE", kTerms) + q(";\n");
    Dict routine{{q("name"), q("Main")}, {q("is_main"), Value(true)}, {q("source"), source}};
    const Value project = Dict{{q("logic_routines"), List{routine}}};
    const L5xDocument d = build_l5x_document(project, fixed_clock("project"));
    const QStringList lines = st_lines(d.text, q("Main"));
    // One entry for the declaration block and two for the assignments. The warnings in the message
    // are cut to 2000 characters because lines of this size could flood the output.
    ASSERT_EQ(lines.size(), 3) << d.warnings.join(u'\n').left(2000).toStdString();
    // OR FALSE changes nothing and is taken out, which leaves 99999 operands, B3 in each place.
    // The lines are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a failure,
    // hundreds of thousands of characters each.
    EXPECT_TRUE(lines[1] == q("B1 := ") + chain("OR", "B3", kTerms - 1) + q(";"));
    // OR (TRUE) stays, and is said.
    EXPECT_TRUE(lines[2] == q("B2 := ") + chain("OR", "TRUE", kTerms) + q(";"));
    // One message for the TRUE that stays and one for the FALSE taken out: the counts are of
    // literals, not of operands in the chain.
    EXPECT_EQ(d.warnings.filter(q("Routine 'Main': 1 TRUE/FALSE literal(s) left as written")).size(), 1)
        << d.warnings.join(u'\n').left(2000).toStdString();
    EXPECT_EQ(d.warnings.filter(q("Routine 'Main': 1 'AND (TRUE)'/'OR (FALSE)' identity fragment(s) removed")).size(), 1)
        << d.warnings.join(u'\n').left(2000).toStdString();

    // Blocks nested as deep as the soft PLC takes them, a literal IF among
    // every six.
    const auto nested = [](int depth) {
        // Openings are added at the end and closings at the front, so the blocks close in the
        // reverse order of opening, as nesting demands.
        QString open, close;
        for (int k = 0; k < depth; ++k) {
            // Six kinds of block take turns. Two of them carry an IF literal: case 0 is an IF that
            // always runs, and the default case has an ELSIF that never does, with the X := 2 that
            // must vanish. The WHILE has an AND (TRUE), which is a literal to remove but not an
            // IF.
            switch (k % 6) {
            case 0: open += q("IF (TRUE) THEN\n"); close.prepend(q("END_IF;\n")); break;
            case 1: open += q("CASE X OF 1:\n"); close.prepend(q("END_CASE;\n")); break;
            case 2: open += q("FOR I := 1 TO 2 DO\n"); close.prepend(q("END_FOR;\n")); break;
            case 3: open += q("WHILE B3 AND (TRUE) DO\n"); close.prepend(q("END_WHILE;\n")); break;
            case 4: open += q("REPEAT\n"); close.prepend(q("UNTIL B3\nEND_REPEAT;\n")); break;
            default: open += q("IF B3 THEN\n"); close.prepend(q("ELSIF (FALSE) THEN\n  X := 2;\nEND_IF;\n")); break;
            }
        }
        return q("VAR\n  X : DINT;\n  I : DINT;\n  B3 : BOOL;\nEND_VAR\n") + open + q("X := 1;\n") + close;
    };
    // Asks the soft PLC's own parser whether it takes the source, so the export is tested at that
    // parser's limit and not at a number written down here.
    const auto reads = [](const QString& source) {
        try {
            logic::parse_routine(source);
            return true;
        } catch (const logic::ParseError&) {
            return false;
        }
    };
    // The search starts at a depth of 100 and goes up one at a time until the next depth is
    // refused. The depth it ends with is the deepest the parser accepts, provided that 100 itself
    // is accepted.
    int depth = 100;
    while (reads(nested(depth + 1)))
        ++depth;
    // Catches a limit that has grown very high, where the rest of the test would no longer be a
    // quick one.
    ASSERT_LT(depth, 10000);
    Dict deep{{q("name"), q("Main")}, {q("is_main"), Value(true)}, {q("source"), nested(depth)}};
    const L5xDocument n = build_l5x_document(Dict{{q("logic_routines"), List{deep}}}, fixed_clock("project"));
    const QString code = st_lines(n.text, q("Main")).join(u'\n');
    EXPECT_TRUE(code.contains(q("X := 1;"))) << code.left(2000).toStdString();
    // X := 2 stands just in the ELSIF branches that never run, so its absence shows that the
    // branches are gone and not merely their conditions. No bracketed TRUE or FALSE may be left at
    // any depth.
    EXPECT_FALSE(code.contains(q("X := 2;")) || code.contains(q("(TRUE)")) || code.contains(q("(FALSE)")))
        << code.left(2000).toStdString();
    // Counts the IF statements with a literal: the IF (TRUE) blocks are depth / 6 rounded up, the
    // ELSIF (FALSE) blocks are depth / 6 rounded down. A depth of 100 gives 17 + 16 = 33.
    EXPECT_EQ(n.warnings.filter(q("Routine 'Main': ") + QString::number((depth + 5) / 6 + (depth + 0) / 6)
                                + q(" IF statement(s) with a TRUE/FALSE literal")).size(),
              1)
        << n.warnings.join(u'\n').left(3000).toStdString();
}

TEST(ExportProject, TheLiteralPassReadsTheRoutineBesideItsDeclarationBlocks)
{
    // The pass reads the tokens of the export's one parse of the routine,
    // moved past the declaration blocks taken out; where a block stands in
    // a comment, the body is read again. Either way the same code.
    const struct {
        // The two sources reach the same pass by different ways: in the first the declaration
        // blocks are real ones, before and between the statements, while in the second one block
        // lies inside a comment.
        const char* what;
        const char* source;
        QStringList lines;
    } cases[] = {
        {"blocks of every kind, CR LF",
         "VAR_INPUT\r\n  B : BOOL;\r\nEND_VAR\r\nVAR\r\n  X : DINT;\r\nEND_VAR\r\nIF (TRUE) THEN\r\n  X := 1;\r\nEND_IF;\r\n"
         "VAR\r\n  Y : DINT;\r\nEND_VAR\r\nB := B AND (TRUE);\r\n",
         {q(""), q(""), q("X := 1;"), q(""), q("B := B;")}},
        {"a block in a comment",
         "VAR\n  X : DINT;\n  B : BOOL;\nEND_VAR\n(* old:\nVAR\n  Q : BOOL;\nEND_VAR\n*)\nIF (FALSE) THEN\n  X := 2;\nELSE\n  X := 1;\n"
         "END_IF;\nB := (FALSE) OR B;\n",
         {q(""), q("(* old:"), q(""), q("*)"), q("X := 1;"), q("B := B;")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The routine is marked as main and stands alone in the project, so no other routine can
        // have a part in the result.
        Dict routine{{q("name"), q("Main")}, {q("is_main"), Value(true)}, {q("source"), q(c.source)}};
        const L5xDocument d = build_l5x_document(Dict{{q("logic_routines"), List{routine}}}, fixed_clock("project"));
        // A block that is taken out leaves one entry in the list, so the first case has three of
        // them around its code. IF (TRUE) shrinks to its body without the indent. In the second
        // case the ELSE branch takes the place of the whole IF, and the text around the commented
        // block stays.
        EXPECT_EQ(st_lines(d.text, q("Main")), c.lines) << d.warnings.join(u'\n').toStdString();
        // A literal left in place would mean that the token positions no longer matched the text
        // after the blocks had been removed, so this message must not appear.
        EXPECT_TRUE(d.warnings.filter(q("left as written")).isEmpty()) << d.warnings.join(u'\n').toStdString();
    }
}
