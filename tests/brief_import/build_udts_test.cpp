// The brief's own tags and UDT table, the group types, the UDT instances,
// the device tags and the known-tag map.
#include "brief_import/build_udts.h"

#include "brief_test_util.h"
#include "build_phase_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// The type names in the order they were defined, so a comparison with this list checks the order
// as well.
QStringList udt_names(const BuildState& s)
{
    QStringList out;
    for (const Value& u : s.udts)
        out.append(u.as_dict().get(u"name").as_string());
    return out;
}

// group_type works from the group name and the list of sequences alone, so no build is run here.
TEST(BriefBuildUdts, GroupTypes)
{
    const QStringList seqs{u"Fill"_s, u"Drain"_s};
    // Groups that mirror the inputs or outputs share one type, and so do the step groups of a
    // sequence that hold the same kind of value. The time groups must be told apart from the
    // limits: Settings_Time_Max is DINT although it ends in _Max. A bare name is a sequence only
    // if it matches in case, so "fill" falls through to a type of its own. The name A is in no
    // list, so the step groups are known by their endings.
    const std::pair<const char*, const char*> cases[] = {
        {"INPUTS", "INPUTS_UDT"},
        {"SEQ_WAIT", "INPUTS_UDT"},
        {"OUTPUTS", "OUTPUTS_UDT"},
        {"MAN_CMD", "OUTPUTS_UDT"},
        {"SEQ_OUT", "OUTPUTS_UDT"},
        {"Fill_Settings_Min", "Fill_STEP_REAL_UDT"},
        {"Fill_Settings_Max", "Fill_STEP_REAL_UDT"},
        {"Fill_Report_Values", "Fill_STEP_REAL_UDT"},
        {"Fill_Settings_Time", "Fill_STEP_DINT_UDT"},
        {"Fill_Settings_Time_Max", "Fill_STEP_DINT_UDT"},
        {"Fill_Report_Status", "Fill_STEP_DINT_UDT"},
        {"A_Report_B_Settings_Max", "A_STEP_REAL_UDT"},   // cut at the last _Settings, then the last _Report
        {"Fill_STEP", "Fill_STEP_UDT"},
        {"Fill", "SEQ_STATUS_UDT"},
        {"Drain", "SEQ_STATUS_UDT"},
        {"fill", "fill_UDT"},
        {"STATUS", "STATUS_UDT"},
        {"ALARMS", "ALARMS_UDT"},
    };
    for (const auto& [group, type] : cases)
        EXPECT_EQ(group_type(QLatin1String(group), seqs), QLatin1String(type)) << group;
}

// One brief carries plain tags, UDT rows, a sequence and a recipe, so the order and the sharing of
// types can be checked across all of them.
TEST(BriefBuildUdts, BriefTagsUdtTableAndInstances)
{
    const BuildState s = run_phases(uR"(
        "tags": {"case_style": "Title_Snake",
                 "tags": [{"name": " STATUS.Extra ", "description": "Lamp test"},
                          {"name": "STATUS.Ready", "data_type": "DINT", "description": "taken: skipped"},
                          {"name": ""},
                          {"name": "Count", "data_type": "DINT", "retentive": 1, "initial": 7},
                          {"name": "Flag", "retentive": 0, "initial": 0},
                          {"name": "Batch.Target", "data_type": "DINT", "initial": "50"}],
                 "udts": [{"udt_name": "Pump1", "element": "Run", "data_type": "BOOL"},
                          {"udt_name": "Pump 2", "element": "Run"},
                          {"udt_name": "Pump1", "element": "Speed", "data_type": "REAL"},
                          {"udt_name": "Pump 2", "element": "Speed", "data_type": "REAL"},
                          {"udt_name": "Pump1", "element": " "},
                          {"udt_name": "Batch", "element": "Target", "data_type": "REAL"}]},
        "sequences": {"items": [{"name": "Fill", "steps": [{"name": "Open"}, {"name": "Close"}]}]},
        "recipes": {"enabled": true, "params": [{"name": "Speed"}]})"_s, Upto::Udts);

    // The brief's instances first, in first-seen order, then the groups.
    QStringList instances;
    // udt_of is walked in insertion order, and the expected list relies on that.
    for (const auto& [group, type] : s.udt_of)
        instances.append(group + u'=' + type.as_string());
    // The blank in "Pump 2" stays in the instance name but becomes an underscore in the type name.
    // Batch counts as one of the brief's instances because it has a UDT row.
    EXPECT_EQ(instances,
              QStringList({"Pump1=Pump1_UDT", "Pump 2=Pump_2_UDT", "Batch=Batch_UDT", "HMI_CMD=HMI_CMD_UDT",
                           "STATUS=STATUS_UDT", "HMI=HMI_UDT", "Fill_Settings_Min=Fill_STEP_REAL_UDT",
                           "Fill_Settings_Max=Fill_STEP_REAL_UDT", "Fill_Report_Values=Fill_STEP_REAL_UDT",
                           "Fill_Report_Status=Fill_STEP_DINT_UDT", "Fill_Settings_Time=Fill_STEP_DINT_UDT",
                           "Fill_Settings_Time_Max=Fill_STEP_DINT_UDT", "Fill_STEP=Fill_STEP_UDT",
                           "Fill=SEQ_STATUS_UDT", "RECIPE=RECIPE_UDT"}));
    // Fifteen instances need eleven types: three step groups share the REAL type and three the
    // DINT type, and a shared type is defined once, where its first group appears.
    EXPECT_EQ(udt_names(s), QStringList({"Pump1_UDT", "Pump_2_UDT", "Batch_UDT", "HMI_CMD_UDT", "STATUS_UDT", "HMI_UDT",
                                         "Fill_STEP_REAL_UDT", "Fill_STEP_DINT_UDT", "Fill_STEP_UDT", "SEQ_STATUS_UDT",
                                         "RECIPE_UDT"}));
    EXPECT_EQ(s.udts[0].as_dict().get(u"udt_id"), Value(1));
    // The rows of Pump1 and Pump 2 alternate in the brief, yet each type collects its own members
    // in row order. The row with a blank element adds none, and a member without a description
    // gets no comment.
    EXPECT_EQ(s.udts[0].as_dict().get(u"source"),
              Value(u"TYPE Pump1_UDT :\nSTRUCT\n    Run : BOOL;\n    Speed : REAL;\nEND_STRUCT\nEND_TYPE"_s));
    // Index 6 is the first type after the six listed before it. The text after // is the
    // description of the member's tag, with steps numbered 10 and 20.
    EXPECT_EQ(s.udts[6].as_dict().get(u"source"),
              Value(u"TYPE Fill_STEP_REAL_UDT :\nSTRUCT\n    Open : REAL;  // Fill step 10 Open\n"
                    u"    Close : REAL;  // Fill step 20 Close\nEND_STRUCT\nEND_TYPE"_s));
    // The blanks around " STATUS.Extra " are trimmed, the missing type becomes BOOL, and the tag
    // stands last because it joined the group after the build's own members.
    EXPECT_TRUE(s.udts[4].as_dict().get(u"source").as_string().contains(u"    Extra : BOOL;  // Lamp test\nEND_STRUCT"_s));

    // Brief tags: taken names keep their definition, a UDT element the tag
    // table made keeps its type.
    EXPECT_EQ(tag_named(s.T, u"STATUS.Ready"_s).get(u"data_type"), Value(u"BOOL"_s));
    // The number 1 counts as true for retentive, and the starting value 7 is stored as text.
    const Dict count = tag_named(s.T, u"Count"_s);
    EXPECT_EQ(count.get(u"retentive"), Value(true));
    EXPECT_EQ(count.get(u"initial_value"), Value(u"7"_s));
    const Dict flag = tag_named(s.T, u"Flag"_s);
    // A false retentive leaves the key out instead of storing false, so code that reads it must
    // cope with its absence.
    EXPECT_FALSE(flag.contains(u"retentive"));
    // A starting value of 0 is written as an empty text here, unlike a recipe default of 0, which
    // is written as "0".
    EXPECT_EQ(flag.get(u"initial_value"), Value(u""_s));
    // Batch.Target stands in both tables; the tag table is read first, so its DINT wins over the
    // REAL of the UDT row.
    EXPECT_EQ(tag_named(s.T, u"Batch.Target"_s).get(u"data_type"), Value(u"DINT"_s));
    EXPECT_EQ(tag_named(s.T, u"Pump 2.Run"_s).get(u"data_type"), Value(u"BOOL"_s));

    // Every group tag is a member of its instance; an ungrouped tag is not.
    const Dict run = tag_named(s.T, u"Fill_STEP.Open"_s);
    // These four fields tie a tag to its instance: for Fill_STEP.Open the instance and the base
    // address are the group, and the address is the full name.
    EXPECT_EQ(run.get(u"udt_type"), Value(u"Fill_STEP_UDT"_s));
    EXPECT_EQ(run.get(u"udt_instance"), Value(u"Fill_STEP"_s));
    EXPECT_EQ(run.get(u"udt_base_address"), Value(u"Fill_STEP"_s));
    EXPECT_EQ(run.get(u"plc_address"), Value(u"Fill_STEP.Open"_s));
    // Count has no dot in its name, hence no group and no type.
    EXPECT_FALSE(count.contains(u"udt_type"));
}

TEST(BriefBuildUdts, InstancesThatCannotBeMade)
{
    // A group ends at the first dot, so Line.Pump with the element Run makes a tag of the group
    // Line, and the group Line.Pump stays empty. In the second case both names become Pump_1_UDT,
    // but one has the member Run and the other Speed, and one type cannot describe both.
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"udt_name": "Line.Pump", "element": "Run"}])", "no tags in group Line.Pump"},
        {R"([{"udt_name": "Pump 1", "element": "Run"}, {"udt_name": "Pump-1", "element": "Speed"}])",
         "Pump-1: members differ from other Pump_1_UDT instances"},
    };
    // The rows are the value of "udts"; the brace added at the end closes the "tags" object opened
    // in front of them.
    for (const auto& [udts, error] : cases)
        EXPECT_EQ(error_of([&] { run_phases(uR"("tags": {"udts": )"_s + QLatin1String(udts) + u'}', Upto::Udts); }),
                  QLatin1String(error));
    // INPUTS and SEQ_WAIT share INPUTS_UDT and must have the same members. The extra tag goes into
    // SEQ_WAIT alone, so the two groups no longer match.
    EXPECT_EQ(error_of([] { run_phases(uR"("tags": {"tags": [{"name": "SEQ_WAIT.Other"}]},
                                      "io": {"io_list": [{"kind": "DI", "tag": "Start"}]})"_s, Upto::Udts); }),
              QStringLiteral("SEQ_WAIT: members differ from other INPUTS_UDT instances"));
}

// The brief's own tag names meet the tag dialog's rule: a plain name or a
// group that spells a keyword or type name of Structured Text (in any case),
// or a malformed separator, stops the build naming the tag.
TEST(BriefBuildUdts, TagNamesTheTagDialogRefusesStopTheBuild)
{
    // The message quotes the full tag name and then the part at fault as the brief spells it. For
    // a UDT row the name is put together first: Real and Speed are reported as Real.Speed.
    const std::pair<const char*, const char*> cases[] = {
        {R"("tags": [{"name": "CALL"}])", "bad tag name 'CALL': CALL is a reserved word of Structured Text"},
        {R"("tags": [{"name": "var_input"}])", "bad tag name 'var_input': var_input is a reserved word of Structured Text"},
        {R"("tags": [{"name": "FUNCTION_BLOCK.Run"}])",
         "bad tag name 'FUNCTION_BLOCK.Run': FUNCTION_BLOCK is a reserved word of Structured Text"},
        {R"("tags": [{"name": "Tank..Level"}])",
         "bad tag name 'Tank..Level': '.' and ':' must stand between two parts of the name"},
        {R"("udts": [{"udt_name": "End_Function_Block", "element": "Run"}])",
         "bad tag name 'End_Function_Block.Run': End_Function_Block is a reserved word of Structured Text"},
        {R"("udts": [{"udt_name": "Real", "element": "Speed"}])",
         "bad tag name 'Real.Speed': Real is a reserved word of Structured Text"},
    };
    // The expected texts leave out the closing advice, which is the same for all cases and is
    // added here.
    for (const auto& [rows, error] : cases)
        EXPECT_EQ(error_of([&] { run_phases(uR"("tags": {)"_s + QLatin1String(rows) + u'}', Upto::Udts); }),
                  QLatin1String(error) + u" -- rename it in the brief."_s);
    // Each group becomes a UDT instance of one level of members: a member
    // or instance no UDT type or routine can declare stops the build too,
    // before a type is written that would not parse.
    const std::pair<const char*, const char*> nested[] = {
        {R"("tags": [{"name": "Mixer.Level.Level", "data_type": "REAL"}])", "'Mixer.Level.Level': its group Mixer"},
        {R"("tags": [{"name": "Tank[1].Lvl"}])", "'Tank[1].Lvl': its group Tank[1]"},
        {R"("tags": [{"name": "Tank.Lvl[2]"}])", "'Tank.Lvl[2]': its group Tank"},
        {R"("udts": [{"udt_name": "Tank", "element": "A.B"}])", "'Tank.A.B': its group Tank"},
        {R"("udts": [{"udt_name": "Tank[1]", "element": "Lvl"}])", "'Tank[1].Lvl': its group Tank[1]"},
    };
    // Both ways into a group are covered, a dotted tag and a UDT row. An index in brackets is
    // refused on the group as well as on the member, and a second dot because it would need a type
    // inside a type.
    for (const auto& [rows, error] : nested)
        EXPECT_EQ(error_of([&] { run_phases(uR"("tags": {)"_s + QLatin1String(rows) + u'}', Upto::Udts); }),
                  u"bad tag name "_s + QLatin1String(error)
                      + u" becomes a UDT, whose members are each one name without '.' or '[' -- rename it in the "
                        "brief."_s);
    // Names that only hold a keyword, and members (read as members after
    // "."), stay names.
    EXPECT_EQ(error_of([] {
                  // Calls begins with CALL and If_Full with IF, but neither is the whole word. Do
                  // is one, and passes because it stands after the dot.
                  run_phases(uR"("tags": {"tags": [{"name": "Calls"}, {"name": "Tank.If_Full"}, {"name": "Pump.Do"}]})"_s,
                             Upto::Udts);
              }),
              QString());
}

// Device tags differ from the other dotted tags: they look grouped but must not become UDT
// instances.
TEST(BriefBuildUdts, DeviceTagsAndKnownTags)
{
    const BuildState s = run_phases(uR"(
        "io": {"devices": [{"name": "RIO 1", "protocol": "Modbus RTU", "address": "COM2"},
                           {"name": "Scanner", "protocol": "ASCII barcode reader", "address": "127.0.0.1"}],
               "io_list": [{"kind": "DI", "device": "RIO 1", "tag": "Start"}]})"_s, Upto::Udts);
    // The device names keep their blank here; it turns into an underscore only in the tag names.
    ASSERT_EQ(s.dev_names, QStringList({"RIO 1", "Scanner"}));
    // Device tags are appended last, as they are: no group, no instance.
    const QStringList names = names_of(s.T);
    // HMI.Screen_No is the last tag before those of the devices, so a tag added after it in the
    // build would move this start.
    const qsizetype first_device = names.indexOf(u"HMI.Screen_No"_s) + 1;
    // Guards the index on the next line: a build without device tags would end the list at
    // HMI.Screen_No.
    ASSERT_LT(first_device, names.size());
    EXPECT_TRUE(names[first_device].startsWith(u"RIO_1."_s)) << names[first_device].toStdString();
    for (const QString& n : names.mid(first_device)) {
        // The part before the first dot is what would be the group, and so the key in udt_of, if
        // the tag had one.
        EXPECT_FALSE(s.udt_of.contains(n.left(n.indexOf(u'.')))) << n.toStdString();
        EXPECT_FALSE(tag_named(s.T, n).contains(u"udt_type")) << n.toStdString();
    }
    // known: every tag, then each device's connection state.
    const QStringList known = s.known.keys();
    // known lists the tags in table order, so its first part must equal the list of names exactly.
    EXPECT_EQ(known.mid(0, names.size()), names);
    // The connection states are known to the build without being rows of the tag table, which is
    // why they come after the last tag.
    EXPECT_EQ(known.mid(names.size()), QStringList({"RIO_1.Connected", "Scanner.Connected"}));
    // known maps a name to its data type: BOOL for a connection state, the tag's own type for a
    // tag.
    EXPECT_EQ(s.known.get(u"Scanner.Connected"), Value(u"BOOL"_s));
    EXPECT_EQ(s.known.get(u"HMI.Screen_No"), Value(u"DINT"_s));
}

}  // namespace
}  // namespace hmi::brief
