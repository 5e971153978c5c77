/*
 * Tests the trip of a routine between projects: gathering what it depends on, writing and loading
 * the bundle, planning the import against a target project and carrying the plan out. Export walks
 * from the routine's bindings and declarations to tags, blocks, data types and devices.
 * plan_import sorts the bundle's entries into new, same, conflicting or missing, and apply_import
 * works from that plan, so both must be given the same target lists. A second part, in another
 * namespace, checks that renaming a routine rewrites the calls to it in Main.
 */
#include "logic/bundles/routine_bundle.h"

#include "core/json.h"
#include "logic/bundles/bundle_envelope.h"
#include "logic/engine/engine.h"
#include "logic/st/ast_nodes.h"
#include "logic/st/parser.h"
#include "project/system_routines.h"
#include "support/test_support.h"
#include "python_json.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::bundles::routine_bundle {
namespace {

using namespace Qt::StringLiterals;

List parse_list(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

Dict parse_dict(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

QStringList names(const List& records)
{
    QStringList out;
    for (const Value& r : records)
        out.append(r.as_dict().get(u"name").to_text());
    return out;
}

class RoutineBundle : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

// Run is a bit of Word, Word names a padded parent that does not exist, and Loop_A and Loop_B name
// each other. Scratch has an empty address but is internal, and NoAddressKey has no address key at
// all; both are still exported. System.Second, with an empty address and no internal mark, is not.
const char* kProjectTags = R"([
    {"name": "Run", "plc_address": "%MX0.0", "data_type": "BOOL", "bit_of_tag": "Word", "bit_index": 3,
     "device_id": "dev_00000001", "description": "Pompe \u00e9t\u00e9 \ud83d\ude00"},
    {"name": "Word", "plc_address": "%MW0", "data_type": "INT", "bit_of_tag": " Gone "},
    {"name": "Speed", "plc_address": "40001", "data_type": "REAL", "device_id": "dev_00000001", "scale": 1.0},
    {"name": "Loop_A", "plc_address": "A", "bit_of_tag": "Loop_B"},
    {"name": "Loop_B", "plc_address": "B", "bit_of_tag": "Loop_A"},
    {"name": "Scratch", "plc_address": "", "internal": true},
    {"name": "NoAddressKey"},
    {"name": "System.Second", "plc_address": ""},
    {"name": "Speed", "plc_address": "shadowed"}
])";

// Calls stand in the IF and CASE branches, in their ELSE parts and in the three loops, so a walk
// that skips a loop or an ELSE loses a letter between A and G. st hides Pt under two ARRAY levels,
// and TON is a type that no list here defines. The number and the null among the bindings leave no
// trace in tags or missing_tags.
const char* kRoutine = R"({
    "routine_id": 7, "name": "Pump", "is_main": true, "enabled": true, "system_role": "STARTUP",
    "auto_output_source": {"ladder_id": 2}, "io_mapping_source": 1,
    "source": "VAR_INPUT\n  run : BOOL;\nEND_VAR\nVAR_OUTPUT\n  speed : REAL;\nEND_VAR\nVAR\n  st : ARRAY[0..1] OF ARRAY[0..1] OF Pt;\n  blk : Outer;\n  t : TON;\nEND_VAR\nIF run THEN\n  CALL A;\nELSIF speed > 1.0 THEN\n  CALL A;\nELSE\n  CALL B;\nEND_IF;\nCASE 1 OF\n  1: CALL C;\nELSE\n  CALL D;\nEND_CASE;\nWHILE FALSE DO CALL E; END_WHILE;\nFOR i := 1 TO 2 DO CALL F; END_FOR;\nREPEAT CALL G; UNTIL TRUE END_REPEAT;\n",
    "var_bindings": {"run": " Run ", "speed": "Speed", "x": 5, "y": null, "z": "Word", "w": "Loop_A",
                     "s": "Scratch", "n": "NoAddressKey", "sys": "System.Second", "gone": "Nobody"},
    "notes": "kept"
})";

// Outer declares itself as well as Inner, so the walk has to remember what it has visited or it
// would not end. Broken stops at END_VA and does not parse, and nothing in the routine reaches
// Unused.
const char* kFunctionBlocks = R"([
    {"fb_id": 4, "name": "Outer", "source": "FUNCTION_BLOCK Outer\nVAR\n  i : Inner;\n  again : Outer;\nEND_VAR\nEND_FUNCTION_BLOCK"},
    {"fb_id": 5, "name": "Inner", "source": "FUNCTION_BLOCK Inner\nVAR\n  p : Deep;\nEND_VAR\nCALL Hidden;\nEND_FUNCTION_BLOCK"},
    {"fb_id": 6, "name": "Broken", "source": "FUNCTION_BLOCK Broken VAR x : Pt; END_VA"},
    {"fb_id": 7, "name": "Unused", "source": "FUNCTION_BLOCK Unused\nEND_FUNCTION_BLOCK"}
])";

const char* kUdts = R"([
    {"udt_id": 1, "name": "Pt", "source": "TYPE Pt :\nSTRUCT\n  x : REAL;\n  inner : Deep;\nEND_STRUCT\nEND_TYPE"},
    {"udt_id": 2, "name": "Deep", "source": "TYPE Deep :\nSTRUCT\n  v : INT;\nEND_STRUCT\nEND_TYPE"}
])";

TEST_F(RoutineBundle, ExportCarriesTheClosureAndReadsBackAsWritten)
{
    const Dict routine = parse_dict(kRoutine);
    const List devices = parse_list(R"([{"device_id": "dev_00000001", "name": "PLC1", "protocol": "modbus"}])");
    const QString file = path(u"pump.hmiroutine"_s);
    // The data types come before the function blocks, as they do in plan_import and apply_import.
    // Both are Lists, so the compiler does not notice a swap.
    const Dict bundle = export_routine(routine, parse_list(kProjectTags), file, parse_list(kUdts),
                                       parse_list(kFunctionBlocks), devices, u"2.1"_s);

    // Each bit tag stands before the parent it pulls in; a missing parent
    // and a cycle end; the first of two same-named tags wins.
    EXPECT_EQ(names(bundle.get(u"tags").as_list()),
              (QStringList{u"Run"_s, u"Word"_s, u"Speed"_s, u"Loop_A"_s, u"Loop_B"_s, u"Scratch"_s,
                           u"NoAddressKey"_s}));
    EXPECT_EQ(bundle.get(u"tags").as_list()[2].as_dict().get(u"plc_address"), Value(u"40001"_s));
    // Gone is Word's parent with its blanks cut, met through Run long before Nobody is reached as
    // the last binding. System.Second is in neither list.
    EXPECT_EQ(bundle.get(u"missing_tags"), Value(List{u"Gone"_s, u"Nobody"_s}));
    // Breadth first: the routine's own types, then what they use.
    EXPECT_EQ(names(bundle.get(u"udt_defs").as_list()), (QStringList{u"Pt"_s, u"Deep"_s}));
    EXPECT_EQ(names(bundle.get(u"function_blocks").as_list()), (QStringList{u"Outer"_s, u"Inner"_s}));
    // A is called twice but listed once, at the place of its first call. Hidden is absent: a call
    // inside a function block is not one of the routine's own.
    EXPECT_EQ(bundle.get(u"called_routines"),
              Value(List{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s, u"G"_s}));
    EXPECT_EQ(bundle.get(u"devices"),
              json_parse(QByteArray(R"([{"device_id": "dev_00000001", "name": "PLC1", "protocol": "modbus"}])")));
    EXPECT_EQ(bundle.keys(), (QStringList{u"format"_s, u"version"_s, u"exported_by_devtool_version"_s,
                                          u"routine"_s, u"tags"_s, u"function_blocks"_s, u"udt_defs"_s,
                                          u"devices"_s, u"called_routines"_s, u"missing_tags"_s}));
    // routine_id, system_role, auto_output_source and io_mapping_source are left behind; the other
    // fields, notes among them, keep their order.
    EXPECT_EQ(bundle.get(u"routine").as_dict().keys(),
              (QStringList{u"name"_s, u"is_main"_s, u"enabled"_s, u"source"_s, u"var_bindings"_s, u"notes"_s}));

    const Dict loaded = load_bundle(file);
    EXPECT_EQ(Value(loaded), Value(bundle));
    EXPECT_EQ(loaded.keys(), bundle.keys());
    const QByteArray bytes = hmi::test::read_file(file);
    EXPECT_EQ(bytes, test::python_json_dump(file));
    EXPECT_TRUE(bytes.contains("\\u00e9t\\u00e9 \\ud83d\\ude00"));
    EXPECT_TRUE(bytes.contains("\"scale\": 1.0"));
}

TEST_F(RoutineBundle, DependencyWalkEdges)
{
    // A block that does not parse is carried but not followed; a device
    // that is not in the list gives an empty name and protocol.
    const Dict routine = parse_dict(R"({"name": "R", "source": "VAR\n b : Broken;\n c : CTU;\nEND_VAR\n",
                                        "var_bindings": {"a": "Speed"}})");
    const Dict bundle = build_bundle(routine, parse_list(kProjectTags), parse_list(kUdts),
                                     parse_list(kFunctionBlocks), List());
    // Broken uses Pt, yet no data type follows, because its source could not be read. CTU is not
    // in the block list and leaves no entry.
    EXPECT_EQ(names(bundle.get(u"function_blocks").as_list()), QStringList{u"Broken"_s});
    EXPECT_EQ(bundle.get(u"udt_defs"), Value(List()));
    EXPECT_EQ(bundle.get(u"devices"),
              json_parse(QByteArray(R"([{"device_id": "dev_00000001", "name": "", "protocol": ""}])")));
    EXPECT_EQ(bundle.get(u"exported_by_devtool_version"), Value(QString()));
}

TEST_F(RoutineBundle, ASyntaxErrorLeavesTheOldFile)
{
    const QString file = path(u"old.hmiroutine"_s);
    ASSERT_TRUE(hmi::test::write_file(file, "old"));
    const Dict routine = parse_dict(R"({"name": "R", "source": "IF THEN"})");
    // A syntax error in the routine itself is fatal, unlike one in a function block, which the
    // previous test tolerates. It has to surface before the old file is replaced, or its content
    // would be lost.
    EXPECT_THROW(export_routine(routine, List(), file), logic::ParseError);
    EXPECT_EQ(hmi::test::read_file(file), QByteArray("old"));
}

TEST(RoutineBundleIdentity, EmptyLikeValuesNormalise)
{
    // An empty address counts as the tag's own name, an array_dim of 0 as 1, and an absent
    // bit_index or internal as 0 or false; description is left out. Without this, a record saved
    // with its defaults and one saved without them would look like different tags.
    EXPECT_EQ(Value(tag_identity(parse_dict(R"({"name": "A", "plc_address": "", "array_dim": 0})"))),
              Value(tag_identity(parse_dict(R"({"name": "A", "plc_address": "A", "array_dim": 1,
                                                "bit_index": 0, "internal": false, "description": "x"})"))));
    EXPECT_EQ(tag_identity(parse_dict(R"({"internal": 1})")).get(u"internal"), Value(true));
}

// A target project with one device known by another id under the same name
// in other letter case, and a tag on it.
struct Target {
    // Speed differs from the bundle's Speed in the plan test by device id, description and
    // retentive, so it counts as the same tag only once the device id has been remapped.
    List tags = parse_list(R"([
        {"name": "Speed", "plc_address": "40001", "data_type": "REAL", "device_id": "dev_0000000b",
         "description": "other", "retentive": false},
        {"name": "Addr", "plc_address": "%MW1", "data_type": "INT"}
    ])");
    List devices = parse_list(R"([{"device_id": "dev_0000000b", "name": "plc1", "protocol": "modbus"},
                                  {"device_id": "dev_0000000c", "name": "Other"}])");
    List routines = parse_list(R"([{"routine_id": 1, "name": "Main", "is_main": true},
                                   {"routine_id": 2, "name": "mixer"}, {"name": "no id"}])");
    // The bundle's Deep has no blanks or line break around its source and still counts as the same
    // definition, so sources are compared trimmed.
    List udts = parse_list(R"([{"udt_id": 1, "name": "Deep", "source": "  TYPE Deep :\nSTRUCT\n  v : INT;\nEND_STRUCT\nEND_TYPE\n"}])");
    List fbs = parse_list(R"([{"fb_id": 1, "name": "Inner", "source": "FUNCTION_BLOCK Inner END_FUNCTION_BLOCK"},
                              {"fb_id": 2, "name": "Other"}])");
};

// Device ids match as values: 1 and "1" are two devices, and a reference
// without an id (or with a null one) matches no device.
TEST(RoutineBundlePlan, DeviceIdsMatchAsValues)
{
    // Device 1 matches by id although the names differ. The text "1", the device without an id and
    // the one with a null id are missing, even though the project has devices of the last two
    // kinds. Device 5 finds no equal id, so its trimmed name A is tried and leads to the project's
    // device 1.
    const Dict bundle = parse_dict(R"({
        "routine": {"name": "R", "source": ""},
        "tags": [{"name": "N", "plc_address": "1", "device_id": 5}, {"name": "T", "plc_address": "2", "device_id": "5"}],
        "devices": [{"device_id": 1, "name": "one"}, {"device_id": "1", "name": "text"}, {"name": "bare"},
                    {"device_id": null, "name": "null"}, {"device_id": 5, "name": " A "}]
    })");
    const List devices = parse_list(R"([{"device_id": 1, "name": "A"}, {"name": "bare?"}, {"device_id": null}])");
    const RoutineImportPlan plan = plan_import(bundle, List(), List(), List(), devices, List());
    EXPECT_EQ(Value(plan.missing_devices), Value(parse_list(R"([{"device_id": "1", "name": "text"}, {"name": "bare"},
                                                                 {"device_id": null, "name": "null"}])")));
    EXPECT_EQ(Value(plan.device_remap), Value(parse_dict(R"({"5": 1})")));
    ASSERT_EQ(plan.new_tags.size(), 2);
    // The remap's key is the text "5", but only the tag whose id is the number 5 is moved to 1;
    // the tag that holds the text "5" keeps it.
    EXPECT_EQ(plan.new_tags[0].as_dict().get(u"device_id"), Value(1));
    EXPECT_EQ(plan.new_tags[1].as_dict().get(u"device_id"), Value(u"5"_s));
}

TEST(RoutineBundlePlan, SortsTagsDefinitionsDevicesAndCalls)
{
    // The tag with a blank name and the data type with an empty one end up in no list of the plan.
    // Device dev_0000000c is matched by its id alone: its name differs from the project's, and it
    // is neither remapped nor missing.
    const Dict bundle = parse_dict(R"({
        "routine": {"name": "Mixer", "source": ""},
        "tags": [
            {"name": " Speed ", "plc_address": "40001", "data_type": "REAL", "device_id": "dev_00000001"},
            {"name": "Addr", "plc_address": "%MW2", "data_type": "INT"},
            {"name": "Fresh", "plc_address": "F", "device_id": "dev_00000001"},
            {"name": "  "}
        ],
        "function_blocks": [{"name": "Inner", "source": "FUNCTION_BLOCK Inner END_FUNCTION_BLOCK\n"},
                            {"name": "Other", "source": "changed"}, {"name": "Outer", "fb_id": 2}],
        "udt_defs": [{"name": "Deep", "source": "TYPE Deep :\nSTRUCT\n  v : INT;\nEND_STRUCT\nEND_TYPE"},
                     {"name": "Pt", "udt_id": 1}, {"name": ""}],
        "devices": [{"device_id": "dev_00000001", "name": " PLC1 ", "protocol": "modbus"},
                    {"device_id": "dev_0000000c", "name": "renamed"},
                    {"device_id": "dev_00000009", "name": "", "protocol": ""}],
        "called_routines": ["mixer", "Mixer", "Main", "no_id"],
        "missing_tags": ["Gone"]
    })");
    const Target t;
    const RoutineImportPlan plan = plan_import(bundle, t.tags, t.udts, t.fbs, t.devices, t.routines);

    EXPECT_EQ(Value(plan.device_remap), Value(parse_dict(R"({"dev_00000001": "dev_0000000b"})")));
    EXPECT_EQ(Value(plan.missing_devices),
              Value(parse_list(R"([{"device_id": "dev_00000009", "name": "", "protocol": ""}])")));
    // The remapped device makes the existing tag the same one; the
    // description and retention take no part.
    EXPECT_EQ(plan.same_tags, QStringList{u"Speed"_s});
    ASSERT_EQ(plan.conflicting_tags.size(), 1u);
    EXPECT_EQ(plan.conflicting_tags[0].name, u"Addr"_s);
    EXPECT_EQ(names(plan.new_tags), QStringList{u"Fresh"_s});
    EXPECT_EQ(plan.new_tags[0].as_dict().get(u"device_id"), Value(u"dev_0000000b"_s));
    // The plan holds copies of the records: the bundle's tag keeps the device id of the file while
    // the entry in new_tags carries the remapped one.
    EXPECT_EQ(bundle.get(u"tags").as_list()[2].as_dict().get(u"device_id"), Value(u"dev_00000001"_s));
    EXPECT_EQ(names(plan.new_function_blocks), QStringList{u"Outer"_s});
    // Other has no source in the project but one in the file, which is a conflict; Inner differs
    // by a line break at its end and is not.
    EXPECT_EQ(plan.conflicting_function_blocks, QStringList{u"Other"_s});
    EXPECT_EQ(names(plan.new_udt_defs), QStringList{u"Pt"_s});
    EXPECT_EQ(plan.conflicting_udt_defs, QStringList{});
    // Calls are matched with letter case: mixer is found, Mixer is not, and for the same reason
    // the name Mixer is still free. no_id is found through the routine named "no id", so a blank
    // in a routine's name matches an underscore in a call.
    EXPECT_EQ(plan.missing_called_routines, QStringList{u"Mixer"_s});
    EXPECT_FALSE(plan.name_taken);
    EXPECT_EQ(plan.missing_tags, QStringList{u"Gone"_s});

    const auto [summary, warnings] = import_plan_text(u"Mixer"_s, plan);
    EXPECT_EQ(summary, u"Routine: \"Mixer\"\nNew tags to create: 1\nTags already here (same definition): 1\n"
                       "Function Blocks to add: Outer\nData Types to add: Pt"_s);
    // The order is fixed: conflicting tags, conflicting definitions, missing devices, remapped
    // devices, missing calls, missing tags. A device with an empty name and protocol shows a
    // question mark for both and can be told by its id.
    EXPECT_EQ(warnings,
              (QStringList{
                  u"These tags already exist here with a DIFFERENT definition and are left unchanged (the routine "
                  "will use this project's version):\n  \u2022 Addr (plc_address: here='%MW1', file='%MW2')"_s,
                  u"These Function Blocks / Data Types exist here with different source and are left unchanged:\n"
                  "  Other"_s,
                  u"Some tags belong to Data Exchange device(s) this project doesn't have -- they are created but "
                  "won't communicate until that device exists (Data Exchange\u2026):\n  ? (?, id dev_00000009)"_s,
                  u"1 device reference(s) matched to this project's device of the same name."_s,
                  u"The routine CALLs routine(s) this project doesn't have -- it won't compile until they exist:\n"
                  "  Mixer"_s,
                  u"Bound tag(s) that were already missing in the exporting project (not in the file):\n  Gone"_s}));
}

TEST(RoutineBundlePlan, FifteenConflictsShowWhole)
{
    // At most 15 conflicts are written out. With 15 there is a heading and 15 lines, 16 in all,
    // and the last line is T14. With 16 there is a heading, 15 lines and the closing "1 more", 17
    // in all.
    for (const int count : {15, 16}) {
        List here;
        List incoming;
        for (int i = 0; i < count; ++i) {
            const QString name = u"T"_s + QString::number(i);
            here.append(Dict{{u"name"_s, name}, {u"plc_address"_s, name}, {u"internal"_s, false}});
            incoming.append(Dict{{u"name"_s, name}, {u"plc_address"_s, name}, {u"internal"_s, true}});
        }
        const Dict bundle{{u"routine"_s, Dict{{u"name"_s, u"R"_s}}}, {u"tags"_s, incoming}};
        const RoutineImportPlan plan = plan_import(bundle, here, {}, {}, {}, {});
        // value(0) gives an empty text instead of an assert when there is no warning, so such a
        // failure shows in the checks below.
        const QStringList lines = import_plan_text(u"R"_s, plan).second.value(0).split(u'\n');
        EXPECT_EQ(lines.size(), count == 15 ? 16 : 17) << count;
        EXPECT_EQ(lines.value(1), u"  \u2022 T0 (internal: here=False, file=True)"_s);
        EXPECT_EQ(lines.last(), count == 15 ? u"  \u2022 T14 (internal: here=False, file=True)"_s
                                            : u"  \u2026 and 1 more"_s);
    }
}

TEST(RoutineBundleApply, NamesIdsAndTheRoutineRecord)
{
    const List routines = parse_list(R"([{"routine_id": 1, "name": "Pump"}, {"routine_id": 2, "name": "Pump_2"},
                                         {"routine_id": 4, "name": "Pump_4"}, {"name": "no id"}])");
    // Pump and Pump_2 are taken, so the count goes on to Pump_3; that Pump_4 exists does not
    // matter. A free name is returned unchanged, even if it already ends in a number.
    EXPECT_EQ(unique_routine_name(u"Pump"_s, routines), u"Pump_3"_s);
    EXPECT_EQ(unique_routine_name(u"Pump_2"_s, List()), u"Pump_2"_s);

    const Dict bundle{{u"routine"_s, parse_dict(kRoutine)}};
    // The bundle holds the full record here, not one the export has stripped, so make_routine must
    // itself drop system_role and the source links. The old routine_id 7 goes too: 1, 2 and 4 are
    // in use, which makes 3 the lowest free one, and it is added as the last key.
    const Dict made = make_routine(bundle, routines, u"Other"_s);
    EXPECT_EQ(made.keys(), (QStringList{u"name"_s, u"is_main"_s, u"enabled"_s, u"source"_s, u"var_bindings"_s,
                                        u"notes"_s, u"routine_id"_s}));
    EXPECT_EQ(made.get(u"routine_id"), Value(3));
    EXPECT_EQ(made.get(u"name"), Value(u"Other"_s));
    // The record says is_main is true, but an imported routine must not become a second main one.
    EXPECT_EQ(made.get(u"is_main"), Value(false));
    // The bindings must be a separate record; with a shared one, editing the new routine would
    // change the bundle too.
    EXPECT_FALSE(made.get(u"var_bindings").as_dict().same_object(
        bundle.get(u"routine").as_dict().get(u"var_bindings").as_dict()));
    // A record with nothing but a name is filled up with defaults, and the first id in an empty
    // project is 1. Without a third argument the file's name is kept.
    const Dict bare = make_routine(Dict{{u"routine"_s, parse_dict(R"({"name": "B"})")}}, List());
    EXPECT_EQ(Value(bare), json_parse(QByteArray(R"({"name": "B", "routine_id": 1, "is_main": false,
                                                    "enabled": true, "var_bindings": {}, "source": ""})")));

    // Definitions the import adds take free ids of the target lists: the
    // file's ids would repeat ones in use.
    Target t;
    const Dict incoming = parse_dict(R"({"routine": {"name": "New"},
        "function_blocks": [{"fb_id": 1, "name": "Fresh", "source": ""}],
        "udt_defs": [{"udt_id": 1, "name": "FreshT", "source": ""}]})");
    const RoutineImportPlan plan = plan_import(incoming, t.tags, t.udts, t.fbs, t.devices, t.routines);
    int calls = 0;
    List routines_b = t.routines;
    // apply_import appends the new definitions to the two definition lists and the routine to
    // routines_b, but leaves creating tags to the callback. This plan has no new tags, so the
    // callback is not called at all.
    const auto [routine, created] = apply_import(incoming, plan, routines_b, t.udts, t.fbs, [&](const List&) {
        ++calls;
        return QStringList{};
    });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(t.fbs.at(2).as_dict().get(u"fb_id"), Value(3));
    EXPECT_EQ(t.udts.at(1).as_dict().get(u"udt_id"), Value(2));
    EXPECT_EQ(routine.get(u"routine_id"), Value(3));
    EXPECT_EQ(routines_b.size(), 4);
}

TEST(RoutineBundleSummary, ExportText)
{
    const Dict bundle = parse_dict(R"({"tags": [{}, {}], "function_blocks": [{}], "udt_defs": [],
        "devices": [{"device_id": "dev_1", "name": ""}, {"device_id": "dev_2", "name": "PLC"}],
        "called_routines": ["A", "B"], "missing_tags": ["X"]})");
    // A device without a name is shown by its id. Parts with nothing to tell are left out: there
    // are no data types, so the first line ends with the function blocks, and for an empty bundle
    // only the tag count remains.
    EXPECT_EQ(export_summary(u"Pump"_s, bundle),
              u"Exported routine \"Pump\" with 2 tag(s), 1 Function Block(s).\n\n"
              "Tags reference these Data Exchange device(s) -- the target project needs a device with the same "
              "name:\ndev_1, PLC\n\nThis routine CALLs (not included in the export):\nA, B\n\n"
              "Warning -- these bound tag(s) don't exist in this project and were NOT included:\nX"_s);
    EXPECT_EQ(export_summary(u"R"_s, parse_dict(R"({"tags": [], "function_blocks": [], "udt_defs": [],
        "devices": [], "called_routines": [], "missing_tags": []})")),
              u"Exported routine \"R\" with 0 tag(s)."_s);
}

// Exported from one project, imported into another, called from its Main:
// the routine compiles and drives the tags the import created.
TEST_F(RoutineBundle, ImportedRoutineRunsInTheOtherProject)
{
    const Dict routine = parse_dict(R"({"routine_id": 3, "name": "Doubler",
        "source": "VAR_INPUT\n  a : INT;\nEND_VAR\nVAR_OUTPUT\n  b : INT;\nEND_VAR\nVAR\n  s : Scale;\nEND_VAR\ns.k := 2;\nb := a * s.k;\n",
        "var_bindings": {"a": "In", "b": "Out"}})");
    const List tags_a = parse_list(R"([{"name": "In", "plc_address": "In", "data_type": "INT"},
                                       {"name": "Out", "plc_address": "Out", "data_type": "INT"}])");
    const List udts_a = parse_list(R"([{"udt_id": 9, "name": "Scale", "source": "TYPE Scale :\nSTRUCT\n  k : INT;\nEND_STRUCT\nEND_TYPE"}])");
    const QString file = path(u"d.hmiroutine"_s);
    export_routine(routine, tags_a, file, udts_a);

    const Dict bundle = load_bundle(file);
    List routines = parse_list(R"([{"routine_id": 1, "name": "Main", "is_main": true, "enabled": true,
                                    "source": "CALL Doubler;\n", "var_bindings": {}}])");
    List udts;
    List fbs;
    List tags_b;
    const RoutineImportPlan plan = plan_import(bundle, tags_b, udts, fbs, {}, routines);
    // The callback plays the project's tag store: it adds the records it is given and returns the
    // names it created, which come back as the second result.
    const auto [added, created] = apply_import(bundle, plan, routines, udts, fbs, [&](const List& entries) {
        QStringList made;
        for (const Value& e : entries) {
            tags_b.append(e);
            made.append(e.as_dict().get(u"name").to_text());
        }
        return made;
    });
    EXPECT_EQ(created, (QStringList{u"In"_s, u"Out"_s}));
    EXPECT_EQ(udts.at(0).as_dict().get(u"udt_id"), Value(1));

    logic::LogicEngine engine;
    EXPECT_EQ(engine.load(routines, udts, fbs), QStringList{});
    // In starts at 21; Doubler sets s.k to 2 and b to 21 * 2, and the binding of b writes 42 to
    // Out. values has to outlive io, whose two functions hold a reference to it.
    Dict values{{u"In"_s, 21}};
    logic::FunctionTagIo io([&](const QString& tag) { return values.get(tag); },
                            [&](const QString& tag, const Value& v) { values.set(tag, v); });
    engine.tick(io);
    EXPECT_EQ(values.get(u"Out"), Value(42));
}

}  // namespace
}  // namespace hmi::bundles::routine_bundle

namespace hmi {
namespace {

using namespace Qt::StringLiterals;

// Every call statement of a parsed body, in order, each one as often as it
// stands there.
void all_calls(const logic::StmtList& body, QStringList& out)
{
    using namespace logic;
    // Branches are walked before the else body, which is the order of the source text. Statements
    // of other kinds are passed over, so a new kind that holds a body needs its own case here, or
    // its calls would be absent from both the expected and the actual list.
    for (const StmtPtr& stmt : body) {
        if (const auto* call = node_cast<CallStmt>(stmt)) {
            out.append(call->routine_name);
        } else if (const auto* s = node_cast<IfStmt>(stmt)) {
            for (const ConditionBlock& b : s->branches)
                all_calls(b.body, out);
            all_calls(s->else_body, out);
        } else if (const auto* c = node_cast<CaseStmt>(stmt)) {
            for (const CaseBranch& b : c->branches)
                all_calls(b.body, out);
            all_calls(c->else_body, out);
        } else if (const auto* f = node_cast<ForStmt>(stmt)) {
            all_calls(f->body, out);
        } else if (const auto* w = node_cast<WhileStmt>(stmt)) {
            all_calls(w->body, out);
        } else if (const auto* r = node_cast<RepeatStmt>(stmt)) {
            all_calls(r->body, out);
        }
    }
}

QStringList calls_in(const QString& source)
{
    QStringList out;
    all_calls(logic::parse_routine(source).body, out);
    return out;
}

}  // namespace

// A routine's rename leaves Main calling what the parser saw it call, as
// often and in the same places, with the new name for the old.
TEST(MainCallRename, MainCallsWhatTheParserSawUnderTheNewName)
{
    // The texts hold what a plain text search would trip over: blanks or comments between CALL,
    // name and semicolon, lower-case keywords, and Old inside a comment, a string and the longer
    // name Older. Each text calls Old at least once, so the edit has something to change and must
    // return true.
    const char* sources[] = {
        "CALL Old;\nIF X THEN CALL New; END_IF;\n",
        "CALL New;\n  CALL Old ;  \nIF X THEN CALL Old; END_IF;\n",
        "CALL Old (* c *) ;\n",
        "CALL (* c *) Old;\nCALL Old // why\n;\n",
        "WHILE X DO CALL Old; X := FALSE; END_WHILE;\nCASE N OF 1: CALL Old; ELSE CALL New; END_CASE;\n",
        "(* CALL Old; *) S := 'CALL Old;'; CALL Older; CALL Old;\n",
        "call Old;\nIF X THEN\n  Call (* c *) Old;\nEND_IF;\n",
    };
    for (const char* text : sources) {
        const QString source = QString::fromUtf8(text);
        SCOPED_TRACE(text);
        QStringList expected = calls_in(source);
        // The anchors keep Older as it is. The second source calls New, Old, Old, so three times
        // New is expected: a merged or dropped call would show in the length.
        expected.replaceInStrings(QRegularExpression(u"^Old$"_s), u"New"_s);
        List routines = json_parse(QByteArrayLiteral(R"([{"routine_id": 1, "name": "Main", "is_main": true}])")).as_list();
        Dict main = routines[0].as_dict();
        // main and routines[0] share one record, so this set reaches the list, and the edited
        // source can be read back through main.
        main.set(u"source"_s, source);
        EXPECT_TRUE(apply_main_call_edit(routines, {u"Old"_s, u"New"_s}));
        EXPECT_EQ(calls_in(main.get(u"source").as_string()), expected) << main.get(u"source").as_string().toStdString();
    }
}

}  // namespace hmi
