// Data Exchange devices from a brief, their tags and the IO_Mapping routine
// running in the soft PLC.
#include "brief_import/devices.h"

#include "../logic/engine/engine_fixture.h"
#include "brief_import/brief_load.h"
#include "brief_import/brief_values.h"
#include "brief_test_util.h"
#include "brief_import/tag_list.h"
#include "comms/kit/device_tags.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using test::error_of;

// Sets kind, device and tag only; the remaining fields, such as data_type and desc, stay as
// IoPoint initialises them. The arguments are read as Latin-1, so keep them ASCII.
IoPoint point(const char* kind, const char* device, const char* tag)
{
    IoPoint p;
    p.kind = QLatin1String(kind);
    p.device = QLatin1String(device);
    p.tag = QLatin1String(tag);
    return p;
}

TEST(BriefDevices, DeviceIdAndUnitId)
{
    // Known answers of the DNS-namespace version-5 UUIDs.
    EXPECT_EQ(device_id_for(QStringLiteral("RIO 1")), QStringLiteral("dev_ca2b4146"));
    EXPECT_EQ(device_id_for(QStringLiteral("RIO_2")), QStringLiteral("dev_822c7a30"));
    // A version-5 UUID is a hash over the bytes of the name, so a name with umlauts also pins the
    // text encoding used before hashing. A different encoding would leave the two ASCII answers
    // above intact and change this one.
    EXPECT_EQ(device_id_for(QStringLiteral("\u00d6lm\u00fchle")), QStringLiteral("dev_634e5cfd"));

    struct Case {
        Value v;
        std::int64_t unit;
    };
    // Zero is a real unit and must not be mistaken for a missing one: 0 and "0" give 0, while a
    // null or empty value gives the default 1. Booleans and the real number 3.0 are not taken as
    // unit numbers and also give 1. In "502 / 3" the part after the slash counts; with nothing
    // after it the default applies.
    const Case cases[] = {
        {Value(), 1},        {QString(), 1},        {0, 0},          {false, 1},
        {QStringLiteral("0"), 0}, {QStringLiteral(" 12 "), 12}, {2, 2}, {3.0, 1},
        {QStringLiteral("502 / 3"), 3}, {QStringLiteral("502/3"), 3}, {QStringLiteral("abc"), 1},
        {QStringLiteral("502 / "), 1},  {QStringLiteral("-4"), -4},  {true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port_unit(c.v), c.unit) << c.v;
}

TEST(BriefDevices, FieldsAreFreshRecords)
{
    // Two records from equal arguments. The checks below change one and look at the other, which
    // would expose nested maps shared between calls.
    const Dict a = pb(QStringLiteral("AI"), 0, 2, QStringLiteral("INT"), QStringLiteral("Input Register"), QStringLiteral("Read"));
    const Dict b = pb(QStringLiteral("AI"), 0, 2, QStringLiteral("INT"), QStringLiteral("Input Register"), QStringLiteral("Read"));
    // The keys are compared as an ordered list, so an added, missing or moved key fails here.
    EXPECT_EQ(a.keys(), (QStringList{"array_assign_direction", "array_mapped_tags", "assign_direction",
                                     "bit_assign_direction", "bit_mapped_tags", "data_type", "description", "direction",
                                     "length", "mapped_tag", "name", "offset", "register_kind"}));
    // The nested map is reached through a handle, so this set changes the content of a itself
    // although a is const. If both records used one common empty map, the entry would turn up in b
    // as well.
    a.get(u"bit_mapped_tags").as_dict().set(QStringLiteral("0"), QStringLiteral("X"));
    EXPECT_TRUE(b.get(u"bit_mapped_tags").as_dict().empty());
    // The empty maps inside one record must be separate objects too, or a tag written to one would
    // appear as a direction in the other.
    EXPECT_FALSE(a.get(u"array_mapped_tags").same_object(a.get(u"array_assign_direction")));
    const Dict bits{{QStringLiteral("0"), QStringLiteral("T")}};
    // A map given by the caller is kept as the same object, not copied, so later changes to bits
    // would be visible in the field.
    EXPECT_TRUE(pb(QStringLiteral("DI"), 0, 1, QStringLiteral("BOOL"), QStringLiteral("Coil"), QStringLiteral("Read"),
                   QString(), bits)
                    .get(u"bit_mapped_tags")
                    .same_object(Value(bits)));
}

TEST(BriefDevices, ModbusStationFromThePoints)
{
    // Only points whose device equals the station name exactly may count: "rio 1" differs in case
    // and must be left out. The AI point does belong to the station but yields no field, as the
    // field count below shows.
    const std::vector<IoPoint> points{point("DI", "RIO 1", "INPUTS.A"), point("DO", "RIO 1", "OUTPUTS.X"),
                                      point("DI", "RIO 1", "INPUTS.B"), point("DI", "rio 1", "INPUTS.Other"),
                                      point("AI", "RIO 1", "INPUTS_ANALOG.L"), point("DI", "RIO 1", "INPUTS.C")};
    // The blanks around the name must be trimmed before it is used, both for the id and for
    // matching the points; untrimmed it would match none of them.
    const Dict row{{QStringLiteral("name"), QStringLiteral("  RIO 1 ")}, {QStringLiteral("port_unit"), QStringLiteral("502 / 3")}};
    const Dict m = modbus_rtu_module(row, points, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(m.keys(), (QStringList{"device_id", "name", "enabled", "interface", "protocol", "poll_interval_ms",
                                     "poll_enable_tag", "imported_file_path", "imported_tags", "config_bytes",
                                     "connection", "process_bytes"}));
    // The same id as for "RIO 1" in the id test, which shows that the trimmed name is the one
    // hashed.
    EXPECT_EQ(m.get(u"device_id"), Value(QStringLiteral("dev_ca2b4146")));
    EXPECT_EQ(m.get(u"name"), Value(QStringLiteral("RIO 1")));
    const Dict conn = m.get(u"connection").as_dict();
    EXPECT_EQ(conn.keys(), (QStringList{"serial_port", "baudrate", "parity", "stopbits", "bytesize", "unit_id"}));
    EXPECT_EQ(conn.get(u"unit_id"), Value(3));
    const List fields = m.get(u"process_bytes").as_list();
    // One field for the digital inputs and one for the digital outputs, in that order. The lines
    // below index into the list, so a wrong size has to stop the test.
    ASSERT_EQ(fields.size(), 2);
    const Dict di = fields[0].as_dict();
    EXPECT_EQ(di.get(u"length"), Value(3));
    EXPECT_EQ(di.get(u"description"), Value(QStringLiteral("3 digital inputs")));
    EXPECT_EQ(di.get(u"register_kind"), Value(QStringLiteral("Discrete Input")));
    // Bits are numbered by position among the station's own digital inputs, not by position in the
    // point list. INPUTS.C is the sixth point and still gets bit 2, because the output, the other
    // device's point and the analog input take no bit.
    EXPECT_EQ(di.get(u"bit_mapped_tags"),
              Value(Dict{{QStringLiteral("0"), QStringLiteral("INPUTS.A")}, {QStringLiteral("1"), QStringLiteral("INPUTS.B")},
                         {QStringLiteral("2"), QStringLiteral("INPUTS.C")}}));
    const Dict dout = fields[1].as_dict();
    EXPECT_EQ(dout.get(u"description"), Value(QStringLiteral("1 digital outputs")));
    EXPECT_EQ(dout.get(u"direction"), Value(QStringLiteral("Write")));

    // Works in place on the nested records. The handles dout and di were taken before the call and
    // still see its effect, so they need not be fetched again.
    normalize_single_points(m);
    // With a length of 1, the tag mapped to bit 0 moves up to the field itself and the bit map is
    // emptied, so the tag is not mapped twice.
    EXPECT_EQ(dout.get(u"mapped_tag"), Value(QStringLiteral("OUTPUTS.X")));
    EXPECT_EQ(dout.get(u"assign_direction"), Value(QStringLiteral("Output")));
    EXPECT_TRUE(dout.get(u"bit_mapped_tags").as_dict().empty());
    EXPECT_EQ(di.get(u"mapped_tag"), Value(QString()));  // length 3: left alone

    // A station that no point refers to is still a complete device, just without fields, and a
    // missing port_unit falls back to unit 1.
    const Dict empty = modbus_rtu_module(Dict{{QStringLiteral("name"), QStringLiteral("Spare rack")}}, points, QStringLiteral("COM1"));
    EXPECT_TRUE(empty.get(u"process_bytes").as_list().empty());
    EXPECT_EQ(empty.get(u"connection").as_dict().get(u"unit_id"), Value(1));
    // The name is required: a row without that key throws rather than giving a device with an
    // empty name.
    EXPECT_THROW(modbus_rtu_module(Dict(), points, QStringLiteral("COM1")), BriefKeyError);
}

TEST(BriefDevices, ReaderAndEthernetIp)
{
    const Dict r = srx_module(QStringLiteral(" Reader "), QStringLiteral("127.0.0.5"));
    // Unlike the Modbus station, the reader keeps its name exactly as given, blanks included.
    EXPECT_EQ(r.get(u"name"), Value(QStringLiteral(" Reader ")));
    EXPECT_EQ(r.get(u"poll_interval_ms"), Value(250));
    // The whole connection record is compared, so a changed default or an added key fails here.
    EXPECT_EQ(r.get(u"connection"),
              Value(Dict{{QStringLiteral("host"), QStringLiteral("127.0.0.5")}, {QStringLiteral("port"), 9004},
                         {QStringLiteral("mode"), QStringLiteral("server")}, {QStringLiteral("command_port"), 9013},
                         {QStringLiteral("timeout_s"), 2.0}, {QStringLiteral("terminator"), QStringLiteral("CR")}}));
    const List rf = r.get(u"process_bytes").as_list();
    ASSERT_EQ(rf.size(), 4);
    // The offset of this field is text, where the Modbus fields use a number, so code that reads
    // offsets must not assume an integer.
    EXPECT_EQ(rf[3].as_dict().get(u"offset"), Value(QStringLiteral("LON|LOFF")));
    EXPECT_EQ(rf[0].as_dict().get(u"length"), Value(64));

    const List fields{pb(QStringLiteral("In"), 0, 4, QStringLiteral("DINT"), QStringLiteral("Holding Register"), QStringLiteral("Read"))};
    const Dict e = ethernet_ip_module(QStringLiteral("Drive"), QStringLiteral("127.0.0.9"), 16, 8, fields);
    // The caller's list goes into the module as the same object, so later changes to either are
    // seen by both.
    EXPECT_TRUE(e.get(u"process_bytes").same_object(Value(fields)));
    EXPECT_EQ(e.get(u"connection").as_dict().keys(),
              (QStringList{"host", "input_instance", "input_size", "output_instance", "output_size", "config_instance",
                           "config_size", "watchdog_ms"}));
    // No argument of the call supplies this number; it is a default of the module builder.
    EXPECT_EQ(e.get(u"connection").as_dict().get(u"output_instance"), Value(150));
}

TEST(BriefDevices, NormalizeSinglePoints)
{
    // Gives an independent record on each call, so what is set on one of the three fields below
    // can't leak into the others.
    auto single = [] {
        return pb(QStringLiteral("F"), 0, 1, QStringLiteral("INT"), QStringLiteral("Holding Register"),
                  QStringLiteral("Read"))
            .deep_copy();
    };
    // Both maps hold an entry 0 for a single-value field. The array entry wins over the bit entry,
    // and its direction goes along: mapped_tag becomes ArrTag and assign_direction Input.
    Dict both = single();
    both.set(QStringLiteral("bit_mapped_tags"), Dict{{QStringLiteral("0"), QStringLiteral("BitTag")}});
    both.set(QStringLiteral("array_mapped_tags"), Dict{{QStringLiteral("0"), QStringLiteral("ArrTag")}});
    both.set(QStringLiteral("array_assign_direction"), Dict{{QStringLiteral("0"), QStringLiteral("Input")}});
    // A tag already set on the field itself has priority: it is kept, and the bit map is left as
    // it was.
    Dict preset = single();
    preset.set(QStringLiteral("mapped_tag"), QStringLiteral("Kept"));
    preset.set(QStringLiteral("bit_mapped_tags"), Dict{{QStringLiteral("0"), QStringLiteral("Other")}});
    // A length of 2 means the array entries address separate elements, so nothing may be moved up
    // to the field.
    Dict wide = single();
    wide.set(QStringLiteral("length"), 2);
    wide.set(QStringLiteral("array_mapped_tags"), Dict{{QStringLiteral("0"), QStringLiteral("W0")}});
    const Dict module{{QStringLiteral("process_bytes"), List{both, preset, wide}}};
    // The module is changed in place and returned as the same object, which is why the checks
    // below can look at both, preset and wide directly.
    EXPECT_TRUE(normalize_single_points(module).same_object(module));
    EXPECT_EQ(both.get(u"mapped_tag"), Value(QStringLiteral("ArrTag")));
    EXPECT_EQ(both.get(u"assign_direction"), Value(QStringLiteral("Input")));
    EXPECT_TRUE(both.get(u"bit_mapped_tags").as_dict().empty());
    EXPECT_EQ(preset.get(u"mapped_tag"), Value(QStringLiteral("Kept")));
    EXPECT_FALSE(preset.get(u"bit_mapped_tags").as_dict().empty());
    EXPECT_EQ(wide.get(u"mapped_tag"), Value(QString()));
    // A module without process_bytes is accepted and comes back empty.
    EXPECT_TRUE(normalize_single_points(Dict()).empty());
}

TEST(BriefDevices, TagsAndMappingErrors)
{
    const std::vector<IoPoint> points{point("DI", "R", "INPUTS.A"), point("DI", "R", "INPUTS.B")};
    // Both records have the same name and so the same device id; they differ only in the serial
    // port. That makes them two versions of one device, not two devices.
    const Dict first = modbus_rtu_module(Dict{{QStringLiteral("name"), QStringLiteral("R")}}, points, QStringLiteral("COM1"));
    const Dict again = modbus_rtu_module(Dict{{QStringLiteral("name"), QStringLiteral("R")}}, points, QStringLiteral("COM2"));
    const List tags = device_tags(List{first, again});
    ASSERT_EQ(tags.size(), 2);  // the second record's tags replace the first's
    EXPECT_EQ(tags[0].as_dict().get(u"name"), Value(QStringLiteral("R.DI.Bit0")));
    // Bit numbers in tag names start at 0 but addresses start at 1: the tag of bit 1 has the
    // address DI:2.
    EXPECT_EQ(tags[1].as_dict().get(u"plc_address"), Value(QStringLiteral("DI:2")));

    // The copy has to be deep before its id is changed, since a second handle to the same record
    // would change first too. The clash then has another device id but the same name, and so the
    // same tag names.
    Dict clash = first.deep_copy();
    clash.set(QStringLiteral("device_id"), QStringLiteral("dev_other"));
    // Equal tag names under different device ids are a conflict, not a replacement, and the
    // message lists both clashing names instead of stopping at the first.
    EXPECT_EQ(error_of([&] { device_tags(List{first, clash}); }),
              QStringLiteral("Tag name conflicts (already used by another tag): R.DI.Bit0, R.DI.Bit1"));

    const Dict bare = srx_module(QStringLiteral("Reader"), QStringLiteral("127.0.0.5"));
    // With no field mapped, an error is raised instead of returning a routine with nothing to do.
    EXPECT_EQ(error_of([&] { io_mapping_routine(List{bare}, {}, 3); }),
              QStringLiteral("No field is mapped to a tag yet -- assign at least one before generating ST."));
}

// The sample brief's station, through its device tags and its IO_Mapping
// routine, into the soft PLC: a scan copies a Discrete Input bit into its
// INPUTS tag and the single DO's OUTPUTS tag onto its coil tag.
TEST(BriefDevices, Line3StationBridgesOnAScan)
{
    const Value brief = load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/line3"));
    const std::vector<IoPoint> points = io_points(brief);
    const Dict row = rows(required_section(brief, u"io"), u"devices")[0].as_dict();
    const List modules{modbus_rtu_module(row, points, QStringLiteral("/dev/ttyUSB0"))};

    // The tags named by the I/O points go in first and the device tags after them, so the list
    // holds both ends of what the mapping routine copies.
    TagList list;
    for (const IoPoint& p : points)
        list.add(p.tag, p.data_type, p.desc);
    list.extend_raw(device_tags(modules));
    // Looks up a data type by tag name, built from the finished list so that point tags and device
    // tags are both known to the routine generator.
    logic::codegen::KnownTags known;
    for (const Value& t : list.tags)
        known[t.as_dict().get(u"name").as_string()] = t.as_dict().get(u"data_type").as_string();
    const Dict r = io_mapping_routine(modules, known, 7);
    EXPECT_EQ(r.get(u"name"), Value(QStringLiteral("IO_Mapping")));
    EXPECT_EQ(r.get(u"routine_id"), Value(7));
    EXPECT_EQ(r.get(u"is_main"), Value(false));

    // The generated source uses local names; these pairs tie each local name to the tag it stands
    // for. Without them the engine could not connect the source to the tag store.
    std::vector<std::pair<QString, QString>> binds;
    for (const auto& [local, tag] : r.get(u"var_bindings").as_dict())
        binds.emplace_back(local, tag.as_string());
    const QString source = r.get(u"source").as_string();
    logic::LogicEngine engine;
    // load returns its errors as a list, so an empty list means success. The test stops otherwise,
    // with the source printed, because a scan of a routine that was not loaded would prove
    // nothing.
    ASSERT_EQ(engine.load(List{logic::test::routine(QStringLiteral("IO_Mapping"), source, true, binds)}, List()),
              QStringList())
        << source.toStdString();
    logic::test::TagStore tags;
    // The two input bits get opposite values on purpose: if the mapping swapped them, both input
    // checks below would fail.
    tags.values.insert(QStringLiteral("RIO_1.DI.Bit1"), Value(true));
    tags.values.insert(QStringLiteral("RIO_1.DI.Bit0"), Value(false));
    tags.values.insert(QStringLiteral("OUTPUTS.Conveyor_Run"), Value(true));
    engine.tick(tags);
    // Errors during the scan are kept by the engine rather than returned by tick, so they must be
    // looked at before the tag values mean anything.
    ASSERT_TRUE(engine.last_errors().empty()) << engine.last_errors() << source.toStdString();
    EXPECT_EQ(tags.values.value(QStringLiteral("INPUTS.Cyl_Ext_Snsr")), Value(true));
    EXPECT_EQ(tags.values.value(QStringLiteral("INPUTS.Start_Button")), Value(false));
    // The station's only output has a tag without a bit suffix, RIO_1.DO, whereas the inputs use
    // RIO_1.DI.Bit0 and so on. The copy also runs the other way, from the OUTPUTS tag to the
    // device tag.
    EXPECT_EQ(tags.values.value(QStringLiteral("RIO_1.DO")), Value(true));
}

}  // namespace
}  // namespace hmi::brief
