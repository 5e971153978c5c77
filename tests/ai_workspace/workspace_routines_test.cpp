// Routine writing: the checks in their order, the binding rule, array
// bindings, Main's call order, the compile check and its undo, and the
// written project loaded and run on the soft PLC.
#include "plant_project.h"

#include "core/record.h"
#include "logic/engine/engine.h"
#include "logic/st/ast_nodes.h"
#include "logic/st/parser.h"

#include <gtest/gtest.h>

#include <memory>

namespace hmi::ai_workspace::test {
namespace {

// A full refusal is UNBOUND, the variable names joined by commas, then ADVICE. The tests compare
// the whole text, so a change of wording in the workspace must be repeated here.
const QString UNBOUND = QStringLiteral("These VAR_INPUT/OUTPUT/IN_OUT variables match no tag or tag group: ");
const QString ADVICE = QStringLiteral(
    ". Name them after a tag group (e.g. STATUS : STATUS_UDT), add the tags first (add_tags), pass 'bindings', or make "
    "them local VAR. Device status: <Device>_Connected binds to <Device>.Connected automatically.");

// Builds the expected refusal from the parser's own exception, so the tests need not fix its line,
// column or wording. Returns a null string when the source parses.
QString syntax_message(const QString& source)
{
    try {
        logic::parse_routine(source);
    } catch (const logic::ParseError& e) {
        return QStringLiteral("ST syntax error at line %1, column %2: %3").arg(e.line()).arg(e.column()).arg(e.message());
    }
    return QString();
}

// Reads the bindings from the routine record in the workspace on each call, so it shows what was
// stored and not what write_routine returned.
Dict bindings_of(const Workspace& ws, const QString& routine)
{
    return dict_of(ws.routine(routine), u"var_bindings");
}

// Numbered groups Recipe_Op_01..03 of one type with members Name and Qty.
void add_recipe_ops(Workspace& ws, int count)
{
    List tags;
    for (int n = 1; n <= count; ++n) {
        // Two digits with a leading zero: 1 gives Recipe_Op_01.
        const QString group = QStringLiteral("Recipe_Op_%1").arg(n, 2, 10, QLatin1Char('0'));
        tags.append(Dict{{QStringLiteral("name"), group + QStringLiteral(".Name")}, {QStringLiteral("data_type"), QStringLiteral("STRING")}});
        tags.append(Dict{{QStringLiteral("name"), group + QStringLiteral(".Qty")}, {QStringLiteral("data_type"), QStringLiteral("DINT")}});
    }
    // Goes through the workspace's own operation, which also writes to the change list. Tests that
    // use this helper therefore do not start with an empty one.
    ws.add_tags(tags);
    // The tag-table shape: every group an instance of one shared type.
    for (const Value& t : list_of(ws.p, u"tags")) {
        // One type name for all groups is what lets an ARRAY OF Recipe_Op_01_UDT cover every one
        // of them. Setting it through the Value changes the project itself.
        if (str(t, u"name").startsWith(u"Recipe_Op_"))
            t.as_dict().set(QStringLiteral("udt_type"), QStringLiteral("Recipe_Op_01_UDT"));
    }
}

// The rows follow the order of the checks: identifier, protected name, syntax, writes to OUTPUTS,
// bindings. The row with a syntax error also contains an OUTPUTS write, so moving a check shows up
// as a different message.
TEST(WorkspaceWriteRoutine, ChecksInOrderAndRefusalsChangeNothing)
{
    struct Case {
        const char* name;
        QString source;
        QString message;
    };
    // Wrong in two ways: END_IF is missing, and OUTPUTS is written. Only the first may be
    // reported.
    const QString bad_syntax = QStringLiteral("IF x THEN\n  OUTPUTS.Motor_1 := TRUE;\n");
    // Starts with a space because the rows put the routine's name in front of it.
    const QString protected_tail = QStringLiteral(
        " is generated/managed by the Dev Tool -- write your own routine instead (drive SEQ_OUT.* for outputs in AUTO).");
    const QString outputs = QStringLiteral(
        "Don't write OUTPUTS.* in ST: the Output_Program ladder owns them. Set SEQ_OUT.<output> for AUTO; MAN_CMD.<output> "
        "is the manual side.");
    // In the row with several variables STATUS is absent from the message, as it matches a tag
    // group. The other three are named together in declaration order, across both VAR blocks, and
    // the array adds a hint with its own name in it.
    const Case cases[] = {
        {"", QStringLiteral("x := 1;"), QStringLiteral("Routine name must be an identifier.")},
        {"1st", QStringLiteral("x := 1;"), QStringLiteral("Routine name must be an identifier.")},
        {"Fill-Up", QStringLiteral("x := 1;"), QStringLiteral("Routine name must be an identifier.")},
        {"Main", QString(), QStringLiteral("Main") + protected_tail},
        {"IO_Mapping", QString(), QStringLiteral("IO_Mapping") + protected_tail},
        {"Output_Program", QString(), QStringLiteral("Output_Program") + protected_tail},
        {"Auto_Alarms", QString(), QStringLiteral("Auto_Alarms") + protected_tail},
        {"SHUTDOWN", QString(), QStringLiteral("SHUTDOWN") + protected_tail},
        // Parsing comes first: the OUTPUTS write in a broken source is not what is reported.
        {"Fill", bad_syntax, syntax_message(bad_syntax)},
        {"Fill", QStringLiteral("VAR x : BOOL; END_VAR\n  OUTPUTS.Motor_1 := TRUE;\n"), outputs},
        {"Fill", QStringLiteral("VAR_INPUT\n  Level : REAL;\n  Ops : ARRAY[1..3] OF DINT;\nEND_VAR\nVAR_OUTPUT\n  STATUS : STATUS_UDT;\n  Done : BOOL;\nEND_VAR\n"),
         UNBOUND + QStringLiteral("Level, Ops (array: give bindings {'Ops': 'Group_*'} for an ARRAY OF <UDT> over numbered "
                                  "groups, or 'Group.Member_*' for an ARRAY OF <scalar>), Done") + ADVICE},
        // A variable named like the device's own tags' prefix is no group.
        {"Fill", QStringLiteral("VAR_INPUT Pump : INT; END_VAR\n"), UNBOUND + QStringLiteral("Pump") + ADVICE},
    };
    // A fresh workspace per row, so no row depends on another having left the project alone.
    for (const Case& c : cases) {
        Workspace ws(plant_record());
        expect_refused_unchanged(ws, [&] { ws.write_routine(QString::fromUtf8(c.name), c.source); }, c.message);
    }
    // Guards the syntax row: if bad_syntax ever parsed, the expected message would be empty and
    // the row would no longer test a syntax error.
    EXPECT_FALSE(syntax_message(bad_syntax).isEmpty());

    Workspace ws(plant_record());
    expect_refused_unchanged(
        ws,
        [&] {
            // The Dict lists B first, yet A is reported: bindings are checked in the order of the
            // declarations, not of the Dict.
            ws.write_routine(QStringLiteral("Fill"), QStringLiteral("VAR_INPUT A : BOOL; B : BOOL; END_VAR\n"), QString(),
                             Dict{{QStringLiteral("B"), QStringLiteral("Nowhere")}, {QStringLiteral("A"), QStringLiteral("Gone")}});
        },
        QStringLiteral("Binding A -> Gone: no such tag."));

    // A new routine needs a Main to be called from; the appended entry goes again.
    ws.main().set(QStringLiteral("is_main"), false);
    // The source parses and needs no binding, so the missing Main is the only reason left to
    // refuse it.
    expect_refused_unchanged(ws, [&] { ws.write_routine(QStringLiteral("Fill"), QStringLiteral("VAR x : BOOL; END_VAR\n")); },
                             QStringLiteral("The project has no Main routine: mark one routine as Main first."));
}

// One routine covers the ways a variable finds its tag, and the test then checks the returned
// summary, the stored record and the text of Main.
TEST(WorkspaceWriteRoutine, NewRoutineBindsAndGoesBeforeOutputProgram)
{
    Workspace ws(plant_record());
    // STATUS is a group and binds its three members; HMI_Start and Run_Hours match tags of the
    // same name; Pump_Connected becomes Pump.Connected; _Sec is a system name that binds to
    // itself; Speed has no tag of its own and needs the explicit binding. Local is a plain VAR and
    // binds nothing. That is 3 + 5 = 8 bindings.
    const Dict result = ws.write_routine(
        QStringLiteral("Fill"),
        QStringLiteral("VAR_INPUT\n  STATUS : STATUS_UDT;\n  HMI_Start : BOOL;\n  Pump_Connected : BOOL;\n  _Sec : BOOL;\n"
                       "  Speed : INT;\nEND_VAR\nVAR_IN_OUT\n  Run_Hours : DINT;\nEND_VAR\nVAR\n  Local : BOOL;\nEND_VAR\n"
                       "IF STATUS.Auto_Mode AND HMI_Start AND Pump_Connected THEN\n  Run_Hours := Run_Hours + 1;\nEND_IF;\n"),
        QStringLiteral("Output_Program"), Dict{{QStringLiteral("Speed"), QStringLiteral("Pump.Speed")}});
    EXPECT_EQ(json_dump_compact(result),
              QByteArray(R"j({"saved":"Fill","bindings":8,"main_calls":["Alarms","Fill","Output_Program"]})j"));
    // Bindings are kept in declaration order, with the group's members in the place of STATUS. The
    // text comparison covers that order too.
    EXPECT_EQ(json_dump_compact(bindings_of(ws, QStringLiteral("Fill"))),
              QByteArray(R"j({"STATUS.Auto_Mode":"STATUS.Auto_Mode","STATUS.Man_Mode":"STATUS.Man_Mode",)j"
                         R"j("STATUS.Any_Alarm":"STATUS.Any_Alarm","HMI_Start":"HMI_Start","Pump_Connected":"Pump.Connected",)j"
                         R"j("_Sec":"_Sec","Speed":"Pump.Speed","Run_Hours":"Run_Hours"})j"));
    // The call is put on its own line directly before CALL Output_Program, indented by two spaces.
    // The comment and the other calls stay as they were.
    EXPECT_EQ(str(ws.main(), u"source"),
              QStringLiteral("// Scan order\nCALL Alarms;\n  CALL Fill;\nCALL Output_Program;\n"));
    const Dict fill = ws.routine(QStringLiteral("Fill"));
    // The exact set and order of keys in a new routine record. There is no system_role, unlike on
    // the routine STARTUP.
    EXPECT_EQ(fill.keys(), (QStringList{"routine_id", "name", "is_main", "enabled", "source", "var_bindings"}));
    EXPECT_EQ(fill.get(u"routine_id"), Value(6));
    EXPECT_EQ(ws.changes, QStringList{QStringLiteral("added routine Fill")});
    EXPECT_EQ(ws.check_invariants(), QStringList());
}

// The order of precedence for a binding: an explicit one, then a tag of the variable's own name,
// then the binding the routine had before.
TEST(WorkspaceWriteRoutine, ExplicitBindingWinsAndReplacingKeepsPreviousBindings)
{
    Workspace ws(plant_record());
    ws.add_tags({Dict{{QStringLiteral("name"), QStringLiteral("Other_Status")}}, Dict{{QStringLiteral("name"), QStringLiteral("Spare")}}});
    const QString source = QStringLiteral("VAR_INPUT\n  HMI_Start : BOOL;\n  Cmd : BOOL;\n  Ops : ARRAY[1..2] OF DINT;\nEND_VAR\n");
    // Must come before the write: the pattern for Ops is resolved against existing tags, and the
    // array needs Recipe_Op_01.Qty and Recipe_Op_02.Qty.
    add_recipe_ops(ws, 2);
    // HMI_Start would match a tag by name, so its binding shows that the explicit one wins. Cmd
    // matches nothing and could not be written without one. The star in the Ops pattern stands for
    // the array index.
    ws.write_routine(QStringLiteral("Cmds"), source, QString(),
                     Dict{{QStringLiteral("HMI_Start"), QStringLiteral("Other_Status")},
                          {QStringLiteral("Cmd"), QStringLiteral("Spare")},
                          {QStringLiteral("Ops"), QStringLiteral("Recipe_Op_*.Qty")}});
    EXPECT_EQ(json_dump_compact(bindings_of(ws, QStringLiteral("Cmds"))),
              QByteArray(R"j({"HMI_Start":"Other_Status","Cmd":"Spare","Ops[1]":"Recipe_Op_01.Qty","Ops[2]":"Recipe_Op_02.Qty"})j"));
    // Appended: no call_before.
    EXPECT_TRUE(str(ws.main(), u"source").endsWith(u"CALL Output_Program;\nCALL Cmds;\n"));

    // Replaced without bindings: the tag and the array keep theirs; Main is not touched.
    const QString main_before = str(ws.main(), u"source");
    // The routine exists already, so call_before has no effect: no second call is added and the
    // present one is not moved.
    const Dict replaced = ws.write_routine(QStringLiteral("Cmds"), source + QStringLiteral("// v2\n"), QStringLiteral("Alarms"));
    // HMI_Start is back on the tag of its own name, because a name match comes before the previous
    // binding. Cmd and Ops have no such match and keep what they had.
    EXPECT_EQ(json_dump_compact(bindings_of(ws, QStringLiteral("Cmds"))),
              QByteArray(R"j({"HMI_Start":"HMI_Start","Cmd":"Spare","Ops[1]":"Recipe_Op_01.Qty","Ops[2]":"Recipe_Op_02.Qty"})j"));
    EXPECT_EQ(str(ws.main(), u"source"), main_before);
    // Each array element counts: two single variables and two elements of Ops.
    EXPECT_EQ(replaced.get(u"bindings"), Value(4));
    EXPECT_EQ(ws.changes.last(), QStringLiteral("updated routine Cmds"));

    // Once the previous tag is gone, the variable is unbound again.
    List tags = list_of(ws.p, u"tags");
    // The list shares its storage with the project, so the tag is really gone afterwards. Only one
    // tag is called Spare, so passing over the element that moves into its place misses nothing.
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (str(tags[i], u"name") == u"Spare")
            tags.remove_at(i);
    }
    // A previous binding is reused only while its tag exists. Cmd alone is listed, since the other
    // variables still resolve.
    expect_refused_unchanged(ws, [&] { ws.write_routine(QStringLiteral("Cmds"), source); },
                             UNBOUND + QStringLiteral("Cmd") + ADVICE);
}

// STARTUP may be written, whereas SHUTDOWN is among the protected names.
TEST(WorkspaceWriteRoutine, StartupIsReplacedInPlaceWithoutACall)
{
    Workspace ws(plant_record());
    const QString main_before = str(ws.main(), u"source");
    ws.write_routine(QStringLiteral("STARTUP"), QStringLiteral("VAR_OUTPUT Run_Hours : DINT; END_VAR\nRun_Hours := 0;\n"));
    const Dict startup = ws.routine(QStringLiteral("STARTUP"));
    // The role and the id survive, so the existing record is updated and not replaced by a new
    // one.
    EXPECT_EQ(startup.get(u"system_role"), Value("startup"));
    EXPECT_EQ(startup.get(u"routine_id"), Value(4));
    // The name does not appear as a call in Main: no CALL is added when an existing routine is
    // replaced.
    EXPECT_EQ(str(ws.main(), u"source"), main_before);
    EXPECT_EQ(ws.changes, QStringList{QStringLiteral("updated routine STARTUP")});
}

// The compile check runs on the project with the new routine already in it, so a failure has to
// take back the routine record, its id and any edit to Main.
TEST(WorkspaceWriteRoutine, CompileErrorUndoesTheWholeWrite)
{
    Workspace ws(plant_record());
    // Main already calls Fill in its own words before the write; the undo
    // must leave that statement, and the next id, as they were.
    ws.main().set(QStringLiteral("source"), QStringLiteral("CALL Alarms;\n  CALL Fill;\n  CALL Output_Program;\n"));
    // Only the start of the message is fixed. The helper returns the full text, so the part from
    // the compiler can be searched for the type name.
    QString message = expect_refused_prefix(
        ws, [&] { ws.write_routine(QStringLiteral("Fill"), QStringLiteral("VAR x : NO_SUCH_TYPE; END_VAR\n")); },
        QStringLiteral("The logic does not compile with this routine (not saved): "));
    EXPECT_TRUE(message.contains(QStringLiteral("NO_SUCH_TYPE"))) << message.toStdString();
    EXPECT_EQ(str(ws.main(), u"source"), QStringLiteral("CALL Alarms;\n  CALL Fill;\n  CALL Output_Program;\n"));

    // Replacing an existing routine with a broken one puts its source back.
    const QString alarms = str(ws.routine(QStringLiteral("Alarms")), u"source");
    expect_refused_prefix(ws, [&] { ws.write_routine(QStringLiteral("Alarms"), QStringLiteral("VAR x : NO_SUCH_TYPE; END_VAR\n")); },
                          QStringLiteral("The logic does not compile with this routine (not saved): "));
    EXPECT_EQ(str(ws.routine(QStringLiteral("Alarms")), u"source"), alarms);

    // An error elsewhere in the logic refuses too; at most 8 are listed.
    for (int i = 0; i < 10; ++i)
        list_of(ws.p, u"logic_routines").append(Dict{{QStringLiteral("routine_id"), 100 + i},
                                                     {QStringLiteral("name"), QStringLiteral("Broken_%1").arg(i)},
                                                     {QStringLiteral("enabled"), true},
                                                     {QStringLiteral("source"), QStringLiteral("VAR x%1 : NO_SUCH_TYPE; END_VAR").arg(i)},
                                                     {QStringLiteral("var_bindings"), Dict()}});
    // Fine compiles on its own. It is refused because the check covers the whole logic, here the
    // ten broken routines.
    message = expect_refused_prefix(ws, [&] { ws.write_routine(QStringLiteral("Fine"), QStringLiteral("VAR x : BOOL; END_VAR\nx := TRUE;\n")); },
                                    QStringLiteral("The logic does not compile with this routine (not saved): "));
    // Ten routines fail, eight errors are listed, and eight entries have seven separators between
    // them.
    EXPECT_EQ(message.count(QStringLiteral(" | ")), 7);

    // A new project, because the ids from 100 to 109 above would change the next one. Without them
    // it is 6 again.
    Workspace later(plant_record());
    later.write_routine(QStringLiteral("Fine"), QStringLiteral("VAR x : BOOL; END_VAR\nx := TRUE;\n"));
    EXPECT_EQ(later.routine(QStringLiteral("Fine")).get(u"routine_id"), Value(6));
}

// Calls array_bindings directly with hand-built types, so index formats and messages can be tried
// without writing a routine for each.
TEST(WorkspaceArrayBindings, PatternsWidthsAndMissingElements)
{
    Workspace ws(plant_record());
    add_recipe_ops(ws, 3);
    // The bounds are inclusive. A named element type makes the pattern stand for tag groups, and
    // each group is expanded into its members.
    const auto udt_array = [](std::int64_t lo, std::int64_t hi, const QString& type = QStringLiteral("Recipe_Op_01_UDT")) {
        return logic::ArrayType(lo, hi, std::make_shared<logic::NamedType>(type));
    };
    // A scalar element type makes the pattern stand for single tags instead.
    const auto dint_array = [](std::int64_t lo, std::int64_t hi) {
        return logic::ArrayType(lo, hi, std::make_shared<logic::ScalarType>(logic::Scalar::Dint));
    };
    // Three elements with two members each give the six bindings.
    const Dict ops = ws.array_bindings(QStringLiteral("Ops"), udt_array(1, 3), QStringLiteral("Recipe_Op_*"), ws.groups());
    EXPECT_EQ(ops.size(), 6);
    EXPECT_EQ(ops.get(u"Ops[2].Name"), Value("Recipe_Op_02.Name"));
    EXPECT_EQ(ops.keys().first(), QStringLiteral("Ops[1].Name"));

    // Widths 2, 3, then plain; two stars get the same index.
    ws.add_tags({Dict{{QStringLiteral("name"), QStringLiteral("Set.Op_03")}}, Dict{{QStringLiteral("name"), QStringLiteral("Set.Op_3")}},
                 Dict{{QStringLiteral("name"), QStringLiteral("Set.Op_004")}}, Dict{{QStringLiteral("name"), QStringLiteral("Set.Op_4")}},
                 Dict{{QStringLiteral("name"), QStringLiteral("Set.Op_200")}}, Dict{{QStringLiteral("name"), QStringLiteral("Set.X2_2")}}});
    // For index 3 both Op_03 and Op_3 exist, and two digits are tried first. For index 4 there is
    // no Op_04, so three digits give Op_004 before the plain Op_4 is looked at.
    EXPECT_EQ(json_dump_compact(ws.array_bindings(QStringLiteral("D"), dint_array(3, 4), QStringLiteral("Set.Op_*"), ws.groups())),
              QByteArray(R"j({"D[3]":"Set.Op_03","D[4]":"Set.Op_004"})j"));
    // 200 is already wider than two digits, so padding does not change it.
    EXPECT_EQ(ws.array_bindings(QStringLiteral("D"), dint_array(200, 200), QStringLiteral("Set.Op_*"), ws.groups()).get(u"D[200]"),
              Value("Set.Op_200"));
    // Neither X02_02 nor X002_002 exists, so the plain form is used, with the same index in the
    // place of both stars.
    EXPECT_EQ(ws.array_bindings(QStringLiteral("D"), dint_array(2, 2), QStringLiteral("Set.X*_*"), ws.groups()).get(u"D[2]"),
              Value("Set.X2_2"));
    // A tag element may be any tag, a device's too; an empty range binds nothing.
    for (const char* name : {"Pump.In_01", "Pump.In_2"})
        list_of(ws.p, u"tags").append(Dict{{QStringLiteral("name"), QString::fromUtf8(name)},
                                           {QStringLiteral("device_id"), QStringLiteral("dev_pump0001")}});
    // The width is chosen for each element separately: one array can mix In_01 and In_2.
    EXPECT_EQ(json_dump_compact(ws.array_bindings(QStringLiteral("S"), dint_array(1, 2), QStringLiteral("Pump.In_*"), ws.groups())),
              QByteArray(R"j({"S[1]":"Pump.In_01","S[2]":"Pump.In_2"})j"));
    // Nothing matches Nope_*, but the range 5..4 has no elements to look up, so this is an empty
    // result and not a refusal.
    EXPECT_TRUE(ws.array_bindings(QStringLiteral("D"), dint_array(5, 4), QStringLiteral("Nope_*"), ws.groups()).empty());

    struct Refusal {
        QString var;
        logic::ArrayType spec;
        QString pattern;
        QString message;
    };
    // The first row has an empty range, so a pattern without a star is refused even when no index
    // would be used. The next two show the cut in the list of missing names: all five are listed
    // for five, while seven give the first five followed by an ellipsis. Missing names are written
    // in the two-digit form.
    const Refusal refusals[] = {
        {QStringLiteral("Ops"), udt_array(5, 4), QStringLiteral("Recipe_Op_01"),
         QStringLiteral("Binding for array Ops must be a pattern with * for the index, e.g. 'Group_*' or 'Group.Member_*'.")},
        {QStringLiteral("Ops"), udt_array(1, 7), QStringLiteral("Batch_*"),
         QStringLiteral("Array Ops[1..7] -> 'Batch_*': no group for Batch_01, Batch_02, Batch_03, Batch_04, Batch_05 ....")},
        {QStringLiteral("Ops"), udt_array(1, 5), QStringLiteral("Batch_*"),
         QStringLiteral("Array Ops[1..5] -> 'Batch_*': no group for Batch_01, Batch_02, Batch_03, Batch_04, Batch_05.")},
        // A name that is only a tag is no group; a block-type array wants groups too.
        {QStringLiteral("T"), udt_array(3, 4, QStringLiteral("TON")), QStringLiteral("Set.Op_*"),
         QStringLiteral("Array T[3..4] -> 'Set.Op_*': no group for Set.Op_03, Set.Op_04.")},
        {QStringLiteral("D"), dint_array(1, 2), QStringLiteral("Recipe_Op_*"),
         QStringLiteral("Array D[1..2] -> 'Recipe_Op_*': no tag for Recipe_Op_01, Recipe_Op_02.")},
    };
    // array_bindings only computes a result, so all rows can share the workspace prepared above.
    for (const Refusal& r : refusals)
        expect_refused_unchanged(ws, [&] { ws.array_bindings(r.var, r.spec, r.pattern, ws.groups()); }, r.message);
}

// The same pattern rule as seen from write_routine: the stored bindings must also compile, and a
// refusal must leave no routine behind.
TEST(WorkspaceWriteRoutine, ArrayOfGroupTypeThroughWriteRoutine)
{
    Workspace ws(plant_record());
    add_recipe_ops(ws, 3);
    const QString source = QStringLiteral(
        "VAR_IN_OUT\n  Ops : ARRAY[1..3] OF Recipe_Op_01_UDT;\nEND_VAR\nOps[2].Qty := Ops[1].Qty + 1;\n");
    // The array needs the explicit pattern, because no group is called Ops.
    ws.write_routine(QStringLiteral("Recipe_Step"), source, QStringLiteral("Output_Program"),
                     Dict{{QStringLiteral("Ops"), QStringLiteral("Recipe_Op_*")}});
    // Each member of each element gets a binding of its own, including Name, which the source
    // never uses.
    EXPECT_EQ(bindings_of(ws, QStringLiteral("Recipe_Step")).get(u"Ops[2].Name"), Value("Recipe_Op_02.Name"));
    EXPECT_EQ(ws.compile_errors(), QStringList());

    // Groups 01 to 03 exist, so 4 to 9 are missing. That is six names, one more than the message
    // lists, hence the ellipsis.
    expect_refused_unchanged(
        ws,
        [&] {
            ws.write_routine(QStringLiteral("Recipe_More"),
                             QStringLiteral("VAR_IN_OUT\n  Ops : ARRAY[1..9] OF Recipe_Op_01_UDT;\nEND_VAR\n"), QString(),
                             Dict{{QStringLiteral("Ops"), QStringLiteral("Recipe_Op_*")}});
        },
        QStringLiteral("Array Ops[1..9] -> 'Recipe_Op_*': no group for Recipe_Op_04, Recipe_Op_05, Recipe_Op_06, "
                       "Recipe_Op_07, Recipe_Op_08 ...."));
}

// The whole path in one test: build with the workspace, serialize, load as a project document,
// then run the loaded logic for one scan.
TEST(WorkspaceResult, BuiltProjectLoadsAndRunsOnTheSoftPlc)
{
    Workspace ws(plant_record());
    // The shared prefix makes these two tags the group Mixer, which the source below uses through
    // the type Mixer_UDT. Mixer.Run gives no data type and is used as a BOOL.
    ws.add_tags({Dict{{QStringLiteral("name"), QStringLiteral("Mixer.Speed")}, {QStringLiteral("data_type"), QStringLiteral("REAL")}},
                 Dict{{QStringLiteral("name"), QStringLiteral("Mixer.Run")}}});
    // No explicit bindings: STATUS and Mixer are both found as groups by their names.
    ws.write_routine(QStringLiteral("Mixer_Control"),
                     QStringLiteral("VAR_INPUT\n  STATUS : STATUS_UDT;\nEND_VAR\nVAR_IN_OUT\n  Mixer : Mixer_UDT;\nEND_VAR\n"
                                    "IF STATUS.Auto_Mode THEN\n  Mixer.Speed := 42.5;\nEND_IF;\nMixer.Run := STATUS.Auto_Mode;\n"));
    EXPECT_EQ(ws.check_invariants(), QStringList());

    const ProjectLoad load = load_project_document(ws.result_json().toUtf8(), QStringLiteral("built.hmi"));
    // Loading and saving must not lose, add or reorder anything: the saved document, parsed and
    // written with the same indent, has to equal the workspace's own text.
    EXPECT_EQ(json_dump_string(json_parse(project_document_bytes(load.document)), 1), ws.result_json());
    const ProjectDocument& doc = load.document;
    bool listed = false;
    for (const Value& t : doc.tags())
        listed = listed || str(t, u"name") == u"Mixer.Speed";
    EXPECT_TRUE(listed);

    logic::LogicEngine engine;
    // load returns its errors as a list. ASSERT stops the test here, since the values after a scan
    // mean nothing if the logic did not load.
    ASSERT_EQ(engine.load(doc.logic_routines(), doc.logic_udt_defs()), QStringList());
    // Stands in for the tag store. A tag that is not listed reads as a default-constructed Value,
    // because that is what QHash::value returns for a missing key.
    QHash<QString, Value> values{{QStringLiteral("STATUS.Auto_Mode"), true}, {QStringLiteral("INPUTS.Start_PB"), true}};
    logic::FunctionTagIo io([&](const QString& tag) { return values.value(tag); },
                            [&](const QString& tag, const Value& v) { values.insert(tag, v); });
    // One scan is enough: Main calls the routines in turn, and their writes end up in values
    // through the second function.
    engine.tick(io);
    EXPECT_EQ(values.value(QStringLiteral("Mixer.Speed")), Value(42.5));
    EXPECT_EQ(values.value(QStringLiteral("Mixer.Run")), Value(true));
    // Mixer_Control does not write this output, so the plant project's own logic must still run
    // next to the added routine.
    EXPECT_EQ(values.value(QStringLiteral("OUTPUTS.Motor_1")), Value(true));
}

}  // namespace
}  // namespace hmi::ai_workspace::test
