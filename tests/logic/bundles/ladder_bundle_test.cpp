/*
 * Checks that a ladder routine can go out to a file and come back. One literal routine feeds both
 * tests: the first reads the tag names out of it, the second writes it to a temporary file with
 * the project's tags, compares the bytes with python's own dump and reads the file back. Order
 * counts, since the name lists are compared element by element.
 */
#include "logic/bundles/ladder_bundle.h"

#include "core/json.h"
#include "support/test_support.h"
#include "python_json.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::bundles::ladder_bundle {
namespace {

using namespace Qt::StringLiterals;

Dict parse_dict(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

// A contact and a coil on one name with blanks, a compare with a literal,
// raw text, a System tag, and two motion boxes on one axis: the first leaves
// a member blank, the second fills it and rebinds one the first bound.
const char* kRoutine = R"({
    "ladder_id": 3, "name": "Line", "linked_routine_id": 9, "auto_output_source": {"x": 1}, "extra": [1, 2.0],
    "rungs": [
        {"condition": {"type": "series", "items": [
            {"type": "contact", "op": "XIC", "tag": "Motor_Run"},
            {"type": "compare", "tag1": "Level", "opr": ">", "tag2": "100"},
            {"type": "raw", "text": "Start AND NOT Stop"},
            {"type": "contact", "op": "XIC", "tag": "System.Second"}]},
         "outputs": [{"type": "coil", "op": "OTE", "tag": " Motor_Run "}]},
        {"condition": {"type": "contact", "op": "XIC", "tag": "AxisPos"},
         "outputs": [
            {"type": "motion", "fb_type": "MC_Power", "instance": "P1", "axis_name": " Ax ",
             "axis_tags": {"ActualPosition": "AxisPos", "Enable": " "}},
            {"type": "motion", "fb_type": "MC_Stop", "instance": "S1", "axis_name": "Ax",
             "axis_tags": {"ActualPosition": "Other", "Enable": "AxisEnable"}}]}
    ]
})";

TEST(LadderBundle, ReferencesAfterTheGeneratorsNames)
{
    // The coil's padded name is trimmed and so repeats the contact's Motor_Run, and the literal
    // 100 is no tag. Both boxes act on axis Ax once its blanks are cut: ActualPosition stays with
    // AxisPos, so Other is not listed, while the blank Enable is filled with AxisEnable by the
    // second box.
    EXPECT_EQ(referenced_tag_names(parse_dict(kRoutine)),
              (QStringList{u"Motor_Run"_s, u"Level"_s, u"Start"_s, u"Stop"_s, u"System.Second"_s, u"AxisPos"_s,
                           u"AxisEnable"_s}));
    EXPECT_EQ(referenced_tag_names(parse_dict(R"({"name": "E", "rungs": null})")), QStringList{});
}

TEST(LadderBundle, ExportImportRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"line.hmiladder"_s);
    const List tags = json_parse(QByteArray(R"([
        {"name": "AxisEnable", "plc_address": "E"},
        {"name": "Motor_Run", "plc_address": "%QX0.0", "description": "Moteur \u00e0 gauche"},
        {"name": "Level", "plc_address": "old"}, {"name": "Level", "plc_address": "40001", "scale": 1.0},
        {"name": "Start", "plc_address": " "}, {"name": "Stop", "plc_address": ""},
        {"name": "System.Second", "plc_address": ""}, {"name": "AxisPos", "plc_address": "P"}
    ])")).as_list();
    const Dict routine = parse_dict(kRoutine);
    const auto [included, missing] = export_routine(routine, tags, file);
    // An empty address counts as missing, a single blank does not: Start is written, Stop is
    // reported.
    EXPECT_EQ(included, (QStringList{u"Motor_Run"_s, u"Level"_s, u"Start"_s, u"AxisPos"_s, u"AxisEnable"_s}));
    EXPECT_EQ(missing, (QStringList{u"Stop"_s, u"System.Second"_s}));

    const QByteArray bytes = hmi::test::read_file(file);
    EXPECT_EQ(bytes, test::python_json_dump(file));
    EXPECT_TRUE(bytes.contains("\"scale\": 1.0"));
    EXPECT_TRUE(bytes.contains("\"description\": \"Moteur \\u00e0 gauche\""));

    const auto [back, back_tags] = import_routine(file);
    Dict expected = routine;
    // A Dict copy shares its record with the source, so the expected one is made by a dump and a
    // parse. Otherwise the sets below would reach routine and the last check would find a null
    // ladder_id.
    expected = json_parse(json_dump(Value(routine))).as_dict();
    expected.set(u"ladder_id"_s, Value());
    expected.set(u"linked_routine_id"_s, Value());
    expected.remove(u"auto_output_source");
    EXPECT_EQ(Value(back), Value(expected));
    EXPECT_EQ(back.keys(), expected.keys());
    // Of the two Level records the later one is exported, so the address is 40001 and not old.
    EXPECT_EQ(back_tags.at(1).as_dict().get(u"plc_address"), Value(u"40001"_s));
    EXPECT_EQ(back_tags.size(), 5);
    // The project's record is not changed by the export or the import.
    EXPECT_EQ(routine.get(u"ladder_id"), Value(3));
}

}  // namespace
}  // namespace hmi::bundles::ladder_bundle
