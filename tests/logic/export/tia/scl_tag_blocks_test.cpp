// Names made legal and unique for SCL, paths translated, and the PLC data
// type and tag data block texts.
#include "logic/export/tia/scl_sanitize.h"
#include "logic/export/tia/scl_tag_blocks.h"

#include "logic/export/studio5000/text_printers.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic::tia;
using hmi::logic::studio5000::FlatTag;
using hmi::logic::studio5000::UdtGroups;
using hmi::logic::studio5000::UdtMember;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
UdtMember member(const char* name, const char* type, int dim = 0, Value init = Value())
{
    return {q(name), q(type), dim, std::move(init)};
}
FlatTag flat(const char* name, const char* type, int dim = 0) { return {q(name), q(type), dim, QString()}; }

}  // namespace

TEST(SclSanitize, ReservedInvalidAndCollidingNamesAreReplacedOnce)
{
    const UdtGroups udts{{q("Date"), {member("Speed", "REAL"), member("Type", "INT")}},
                         {q("Date_1"), {member("Time", "TIME")}},  // a legal name the first replacement took
                         {q("Pump"), {member("Time", "TIME"), member("TIME", "TIME")}}};
    const std::vector<FlatTag> flats{flat("Motor Speed", "REAL"), flat("Pump!", "BOOL"), flat("Motor", "BOOL"),
                                     flat("MOTOR", "INT"), flat("Level", "REAL")};
    QStringList w;
    const SanitizedNames s = sanitize_project_names(udts, flats, w);
    EXPECT_EQ(w, (QStringList{
                     q("UDT group 'Date' isn't a legal/available SCL identifier (reserved word or invalid character) "
                       "-- renamed to 'Date_1' throughout the export."),
                     q("UDT 'Date' member 'Type' isn't a legal/available SCL identifier -- renamed to 'Type_1' "
                       "throughout the export."),
                     q("UDT group 'Date_1' isn't a legal/available SCL identifier (reserved word or invalid character) "
                       "-- renamed to 'Date_1_1' throughout the export."),
                     q("UDT 'Date_1' member 'Time' isn't a legal/available SCL identifier -- renamed to 'Time_1' "
                       "throughout the export."),
                     q("UDT 'Pump' member 'Time' isn't a legal/available SCL identifier -- renamed to 'Time_1' "
                       "throughout the export."),
                     q("UDT 'Pump' member 'TIME' isn't a legal/available SCL identifier -- renamed to 'TIME_2' "
                       "throughout the export."),
                     q("Tag 'Motor Speed' isn't a legal/available SCL identifier -- renamed to 'Motor_Speed' "
                       "throughout the export."),
                     q("Tag 'Pump!' isn't a legal/available SCL identifier -- renamed to 'Pump_1' throughout the "
                       "export."),
                     q("Tag 'MOTOR' isn't a legal/available SCL identifier -- renamed to 'MOTOR_1' throughout the "
                       "export."),
                 }));
    ASSERT_EQ(s.udts.size(), 3u);
    EXPECT_EQ(s.udts[0].first, q("Date_1"));
    EXPECT_EQ(s.udts[0].second[1].name, q("Type_1"));
    EXPECT_EQ(s.udts[1].first, q("Date_1_1"));
    EXPECT_EQ(s.flat_tags[3].name, q("MOTOR_1"));
    EXPECT_EQ(s.flat_tags[4].name, q("Level"));
    EXPECT_EQ(s.udts[0].second[0].data_type, q("REAL"));  // only the name changes

    const NameRenames& r = s.renames;
    EXPECT_EQ(rename_resolved_path(q("DATE.speed[3]"), r), q("Date_1.Speed[3]"));
    EXPECT_EQ(rename_resolved_path(q("date.TYPE"), r), q("Date_1.Type_1"));
    EXPECT_EQ(rename_resolved_path(q("Date_1.Time"), r), q("Date_1_1.Time_1"));
    EXPECT_EQ(rename_resolved_path(q("date.Extra"), r), q("Date_1.Extra"));
    EXPECT_EQ(rename_resolved_path(q("MOTOR"), r), q("MOTOR_1"));  // the exact spelling first
    EXPECT_EQ(rename_resolved_path(q("motor"), r), q("Motor"));
    EXPECT_EQ(rename_resolved_path(q("Ghost[2]"), r), q("Ghost[2]"));
    EXPECT_EQ(rename_resolved_path(q("Level[02]"), r), q("Level[02]"));
    for (const char* same : {"Local:1:I.Data", "A.B.C", "Tank[1].Level"})
        EXPECT_EQ(rename_resolved_path(q(same), r), q(same));
}

TEST(SclTagBlocks, DataTypeAndTagDataBlockTexts)
{
    QStringList w;
    const std::vector<UdtMember> motor{member("Speed", "REAL", 0, Value(q("5"))), member("Run", "BOOL", 0, Value(q("1"))),
                                       member("Name", "STRING", 0, Value(q("abc"))),
                                       member("Hist", "REAL", 10, Value(q("1.0"))), member("Count", "DINT"),
                                       member("Delay", "TIME", 0, Value(q("T#5S"))),
                                       member("Big", "DINT", 0, Value(q("inf")))};
    EXPECT_EQ(build_type_block(q("Motor"), motor, w),
              q("TYPE \"Motor_Type\"\nVERSION : 0.1\n   STRUCT\n      Speed : Real := 5.0;\n      Run : Bool := TRUE;\n"
                "      Name : String;\n      Hist : Array[0..9] of Real;\n      Count : DInt;\n      Delay : Time;\n"
                "      Big : DInt := 0;\n   END_STRUCT;\n\nEND_TYPE"));
    EXPECT_EQ(w, (QStringList{q("UDT 'Motor.Name': a STRING initial value ('abc') was NOT carried over -- TIA Portal's "
                                "SCL string-literal escaping hasn't been verified against a real import yet. Set it by "
                                "hand in TIA after import."),
                              q("UDT 'Motor.Big': initial value 'inf' is infinite and has no DINT form -- exported as "
                                "0.")}));
    w.clear();
    EXPECT_EQ(build_type_block(q("Empty"), {}, w), q("TYPE \"Empty_Type\"\nVERSION : 0.1\n   STRUCT\n   END_STRUCT;\n\nEND_TYPE"));
    EXPECT_EQ(build_hmi_tags_db({}, {}, q("HMI_Tags"), w),
              q("DATA_BLOCK \"HMI_Tags\"\nVERSION : 0.1\nNON_RETAIN\nSTRUCT\nEND_STRUCT;\n\nBEGIN\n\nEND_DATA_BLOCK"));
    EXPECT_TRUE(w.isEmpty());
    const UdtGroups groups{{q("Motor"), motor}};
    EXPECT_EQ(build_hmi_tags_db(groups, {flat("Level", "REAL"), flat("Alarms", "BOOL", 8), flat("Stamp", "DATE_TIME")},
                                q("HMI_Tags"), w),
              q("DATA_BLOCK \"HMI_Tags\"\nVERSION : 0.1\nNON_RETAIN\nSTRUCT\n   Motor : \"Motor_Type\";\n   Level : Real;\n"
                "   Alarms : Array[0..7] of Bool;\n   Stamp : DATE_TIME;\nEND_STRUCT;\n\nBEGIN\n\nEND_DATA_BLOCK"));
    ASSERT_EQ(w.size(), 1);
    EXPECT_TRUE(w[0].startsWith(q("Tag 'Stamp': type 'DATE_TIME' has no known TIA Portal SCL equivalent")));
}
