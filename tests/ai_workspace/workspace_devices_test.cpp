// Data Exchange devices added by the agent: one per protocol with its record,
// tags and IO_Mapping, the refusals and what survives them; SQL connections.
#include "plant_project.h"

#include "core/record.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// Builds one field record as the agent would pass it to add_device. `map` is either one tag name
// for the whole field or a record from bit number, as text, to tag name.
Dict field(const QString& name, const QString& type, const QString& direction, const Value& map = Value(),
           int length = 1)
{
    Dict f{{QStringLiteral("name"), name}, {QStringLiteral("data_type"), type},
           {QStringLiteral("direction"), direction}, {QStringLiteral("length"), length}};
    // An unmapped field has no "map" key at all, rather than a null one.
    if (!map.is_null())
        f.set(QStringLiteral("map"), map);
    return f;
}

// Names of the tags that add_device reports as created, in the order of its result.
QStringList tag_names(const Dict& result)
{
    QStringList out;
    for (const Value& t : result.get(u"tags").as_list())
        out.append(t.as_string());
    return out;
}

// Finds a device record by its exact name. An unknown name gives an empty record, so a key
// comparison in the test fails instead of the look-up throwing.
Dict device_named(const Workspace& ws, const QString& name)
{
    for (const Value& d : list_of(ws.p, u"device_io_modules")) {
        if (str(d, u"name") == name)
            return d.as_dict();
    }
    return Dict();
}

// Keys of a device record in their stored order. The tests compare the records of all four
// protocols with this one list, so a key added for one protocol has to be there for the others
// too.
const QStringList DEVICE_KEYS{"device_id",         "name",          "enabled",      "interface",
                              "protocol",          "poll_interval_ms", "poll_enable_tag", "imported_file_path",
                              "imported_tags",     "config_bytes",  "connection",   "process_bytes"};

TEST(WorkspaceAddDevice, SrxReaderWithItsFourTagsAndNoMapping)
{
    Workspace ws(plant_record());
    // Kept to show that a device without mapped fields leaves Main as it was.
    const QString main_before = str(ws.main(), u"source");
    // The name is trimmed, the protocol is accepted as "SRX", and the fields are not read for this
    // reader: a bare text in the list would be no valid field.
    const Dict out = ws.add_device(QStringLiteral("  Scanner 1 "), QStringLiteral("SRX"), QString(),
                                   List{QStringLiteral("ignored")});
    EXPECT_EQ(out.keys(), (QStringList{"device", "protocol", "tags", "status_tags", "io_mapping_regenerated", "note"}));
    EXPECT_EQ(out.get(u"device").as_string(), QStringLiteral("Scanner 1"));
    // The stored protocol differs from the one asked for: "SRX" becomes ascii_tcp.
    EXPECT_EQ(out.get(u"protocol").as_string(), QStringLiteral("ascii_tcp"));
    EXPECT_FALSE(out.get(u"io_mapping_regenerated").as_bool());
    // Tag names are built on the device name with its blank turned into an underscore, so "Scanner
    // 1" gives Scanner_1.Connected, while the device itself keeps the blank.
    EXPECT_EQ(out.get(u"status_tags"), Value(List{QStringLiteral("Scanner_1.Connected"), QStringLiteral("Scanner_1.Reconnect")}));
    EXPECT_TRUE(out.get(u"note").as_string().contains(u"Scanner_1.RX = last barcode, Scanner_1.RX_COUNT"));
    EXPECT_EQ(tag_names(out).size(), 4);
    const Dict dev = device_named(ws, QStringLiteral("Scanner 1"));
    EXPECT_EQ(dev.keys(), DEVICE_KEYS);
    // The id is expected as a fixed text, so it must come out the same on every run. A random id
    // would break this test.
    EXPECT_EQ(str(dev, u"device_id"), QStringLiteral("dev_3d008872"));
    // An empty address takes the protocol's default host.
    EXPECT_EQ(str(dict_of(dev, u"connection"), u"host"), QStringLiteral("192.168.1.80"));
    // Each tag points back to its device through device_id; without it the tag would belong to no
    // device.
    for (const QString& name : tag_names(out))
        EXPECT_EQ(str(tag_of(ws, name), u"device_id"), QStringLiteral("dev_3d008872")) << name.toStdString();
    EXPECT_EQ(str(ws.main(), u"source"), main_before);
    EXPECT_EQ(ws.changes.last(), QStringLiteral("added device Scanner 1 (ascii_tcp)"));
    EXPECT_TRUE(ws.check_invariants().isEmpty()) << ws.check_invariants().join(u'\n').toStdString();
}

TEST(WorkspaceAddDevice, ModbusTcpMappedFieldsBringIoMappingFirstInMain)
{
    Workspace ws(plant_record());
    // Read before the device is added, because the new IO_Mapping routine takes this id and
    // next_id would then give a later one.
    const std::int64_t next_routine = next_id(list_of(ws.p, u"logic_routines"), u"routine_id");
    // Three spellings of type and direction: "bool" with "W" is written, an empty type with "read"
    // counts as BOOL and is read, and "Out" is not taken as a write, so Level ends up as a read
    // field.
    const List fields{field(QStringLiteral("Run"), QStringLiteral("bool"), QStringLiteral("W"),
                            QStringLiteral("OUTPUTS.Motor_1")),
                      field(QStringLiteral("Buttons"), QString(), QStringLiteral("read"),
                            Dict{{QStringLiteral("0"), QStringLiteral("INPUTS.Start_PB")},
                                 {QStringLiteral("1"), QStringLiteral("INPUTS.Stop_PB")}},
                            2),
                      field(QStringLiteral("Level"), QStringLiteral("INT"), QStringLiteral("Out"))};
    const Dict out = ws.add_device(QStringLiteral("Filler"), QStringLiteral("modbus_tcp"),
                                   QStringLiteral("127.0.0.1:1503"), fields, 7);
    EXPECT_TRUE(out.get(u"io_mapping_regenerated").as_bool());
    EXPECT_EQ(out.get(u"note").as_string(),
              QStringLiteral("Placeholder layout -- the user must confirm addresses/assemblies on site."));
    const Dict dev = device_named(ws, QStringLiteral("Filler"));
    EXPECT_EQ(dev.keys(), DEVICE_KEYS);
    EXPECT_EQ(str(dev, u"protocol"), QStringLiteral("modbus_tcp"));
    EXPECT_EQ(str(dev, u"interface"), QStringLiteral("Ethernet"));
    EXPECT_EQ(Value(dict_of(dev, u"connection")),
              Value(Dict{{QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), 1503},
                    {QStringLiteral("unit_id"), 7}}));
    const List pbs = list_of(dev, u"process_bytes");
    // Asserted before the list is indexed below.
    ASSERT_EQ(pbs.size(), 3);
    // The register kind follows from type and direction: a written BOOL is a Coil, a read BOOL a
    // Discrete Input and a read INT an Input Register.
    EXPECT_EQ(str(pbs[0], u"register_kind"), QStringLiteral("Coil"));
    EXPECT_EQ(str(pbs[0], u"mapped_tag"), QStringLiteral("OUTPUTS.Motor_1"));
    EXPECT_EQ(str(pbs[0], u"assign_direction"), QStringLiteral("Output"));
    // A single tag name goes into mapped_tag and leaves the per-element map empty.
    EXPECT_TRUE(dict_of(pbs[0], u"array_mapped_tags").empty());
    EXPECT_EQ(str(pbs[1], u"register_kind"), QStringLiteral("Discrete Input"));
    // A map by bit number gives each mapped bit its own direction. Buttons is read, so bits 0 and
    // 1 both become Input.
    EXPECT_EQ(Value(dict_of(pbs[1], u"bit_assign_direction")),
              Value(Dict{{QStringLiteral("0"), QStringLiteral("Input")}, {QStringLiteral("1"), QStringLiteral("Input")}}));
    EXPECT_EQ(str(pbs[2], u"register_kind"), QStringLiteral("Input Register"));
    EXPECT_EQ(str(pbs[2], u"direction"), QStringLiteral("Read"));

    const QStringList calls = ws.main_calls();
    // IO_Mapping has to come first so that the device values are copied before Alarms and
    // Output_Program run in the same scan.
    EXPECT_EQ(calls, (QStringList{"IO_Mapping", "Alarms", "Output_Program"}));
    // The call is put at the very start of the source, even ahead of the comment that opens Main.
    EXPECT_TRUE(str(ws.main(), u"source").startsWith(u"CALL IO_Mapping;\n// Scan order"));
    const Dict mapping = ws.routine(QStringLiteral("IO_Mapping"));
    EXPECT_EQ(integer(mapping, u"routine_id"), next_routine);
    // The second bit's tag shows that the generator walked the whole bit map, not just its first
    // entry.
    EXPECT_TRUE(str(mapping, u"source").contains(u"INPUTS.Stop_PB")) << str(mapping, u"source").toStdString();
    EXPECT_TRUE(ws.compile_errors().isEmpty());

    // A later mapped device rewrites the one IO_Mapping and leaves Main alone.
    const QString main_now = str(ws.main(), u"source");
    ws.add_device(QStringLiteral("Panel IO"), QStringLiteral("ETHERNET_IP"), QString(),
                  List{field(QStringLiteral("Lamp"), QStringLiteral("BOOL"), QStringLiteral("write"),
                             QStringLiteral("OUTPUTS.Alarm_Lamp"))});
    // Main already calls IO_Mapping, so a second call must not be added; it would copy the values
    // twice in each scan.
    EXPECT_EQ(str(ws.main(), u"source"), main_now);
    EXPECT_TRUE(str(ws.routine(QStringLiteral("IO_Mapping")), u"source").contains(u"OUTPUTS.Alarm_Lamp"));
    const Dict eip = device_named(ws, QStringLiteral("Panel IO"));
    EXPECT_EQ(eip.keys(), DEVICE_KEYS);
    // Sizes that are not given default to 32 bytes.
    EXPECT_EQ(integer(dict_of(eip, u"connection"), u"input_size"), 32);
    // On EtherNet/IP a written BOOL is stored as a Holding Register, where Modbus TCP made it a
    // Coil.
    EXPECT_EQ(str(list_of(eip, u"process_bytes")[0], u"register_kind"), QStringLiteral("Holding Register"));
    EXPECT_TRUE(ws.check_invariants().isEmpty()) << ws.check_invariants().join(u'\n').toStdString();
}

TEST(WorkspaceAddDevice, IoMappingGoesFirstBeforeCallsWrittenWithoutUpperCaseCall)
{
    // Main's calls as the parser reads them: the keyword in lower case, or
    // none. The mapping still runs before them.
    Workspace ws(plant_record());
    // `main` shares the workspace's own record, so the change below reaches the project without
    // being written back.
    Dict main = ws.main();
    main.set(QStringLiteral("source"), QStringLiteral("call Alarms;\nOutput_Program;\n"));
    ws.add_device(QStringLiteral("Filler"), QStringLiteral("modbus_tcp"), QStringLiteral("127.0.0.1:1503"),
                  List{field(QStringLiteral("Run"), QStringLiteral("bool"), QStringLiteral("W"),
                             QStringLiteral("OUTPUTS.Motor_1"))},
                  7);
    EXPECT_EQ(ws.main_calls(), (QStringList{"IO_Mapping", "Alarms", "Output_Program"}));
    // Only the new line uses the upper-case keyword; the calls that were there keep their
    // spelling.
    EXPECT_EQ(str(ws.main(), u"source"), QStringLiteral("CALL IO_Mapping;\ncall Alarms;\nOutput_Program;\n"));
}

TEST(WorkspaceAddDevice, ModbusRtuOnItsSerialPort)
{
    Workspace ws(plant_record());
    // For RTU the address is the serial port, and the number behind the fields is the unit id of
    // the station.
    ws.add_device(QStringLiteral("Station"), QStringLiteral("modbus_rtu"), QStringLiteral("/dev/ttyUSB0"),
                  List{field(QStringLiteral("Temp"), QStringLiteral("REAL"), QStringLiteral("Read"))}, 4);
    const Dict dev = device_named(ws, QStringLiteral("Station"));
    EXPECT_EQ(dev.keys(), DEVICE_KEYS);
    // The interface follows from the protocol: RS-485 here, Ethernet for Modbus TCP.
    EXPECT_EQ(str(dev, u"interface"), QStringLiteral("RS-485"));
    EXPECT_EQ(str(dict_of(dev, u"connection"), u"serial_port"), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(integer(dict_of(dev, u"connection"), u"unit_id"), 4);
    EXPECT_TRUE(ws.tags().contains(u"Station.Temp"));
    // Nothing mapped: no IO_Mapping.
    EXPECT_THROW(ws.routine(QStringLiteral("IO_Mapping")), ToolError);
}

TEST(WorkspaceAddDevice, EveryRefusalLeavesTheProjectAsItWas)
{
    // A valid field, so that a case using it is refused for its other arguments. Given twice, it
    // makes the tag X.Speed clash with itself.
    const Dict pump_field = field(QStringLiteral("Speed"), QStringLiteral("INT"), QStringLiteral("Read"));
    struct Case {
        // " Pump " is trimmed to the name of an existing device. "Pump!" is a different name but
        // gives the same tag prefix, so it is refused with another text.
        QString name;
        QString protocol;
        // Empty takes the protocol's default and cannot be the cause of a refusal. 70000 and 0 are
        // the values just outside what a port may be.
        QString address;
        // A map target must be a tag of the project: System.Clock is refused in the same way as a
        // name that does not exist at all.
        List fields;
        // Only the beginning is compared, since some refusals go on with details after it.
        QString message;  // a prefix
    };
    // The rows also fix the order of the checks. The case with "lreal" names an unknown protocol
    // as well, yet the field is reported: fields are checked before the protocol. Its "field 2" is
    // the third one, as fields without a valid record are counted from 0.
    const std::vector<Case> cases{
        {QStringLiteral("   "), QStringLiteral("modbus_tcp"), QString(), {}, QStringLiteral("Device name needed.")},
        {QStringLiteral(" Pump "), QStringLiteral("modbus_tcp"), QString(), {}, QStringLiteral("Device Pump exists.")},
        // Names whose tags would be another device's or a group's, as the
        // brief build refuses two devices of one prefix.
        {QStringLiteral("Pump!"), QStringLiteral("modbus_tcp"), QString(), {},
         QStringLiteral("Device Pump! would share the tag prefix 'Pump' with device Pump -- give it another name.")},
        {QStringLiteral("INPUTS"), QStringLiteral("modbus_tcp"), QString(), {pump_field},
         QStringLiteral("Device INPUTS would name its tags INPUTS.*, among the project's tag group INPUTS -- give it "
                        "another name.")},
        {QStringLiteral("status"), QStringLiteral("keyence_srx"), QString(), {},
         QStringLiteral("Device status would name its tags status.*, among the project's tag group STATUS -- give it "
                        "another name.")},
        // A group no tag may have: its tags, CASE.Speed, no routine can use.
        {QStringLiteral("CASE"), QStringLiteral("modbus_tcp"), QString(), {pump_field},
         QStringLiteral("Device CASE would name its tags CASE.*: CASE is a reserved word of Structured Text -- give "
                        "it another name.")},
        {QStringLiteral(" Then!"), QStringLiteral("keyence_srx"), QString(), {},
         QStringLiteral("Device Then! would name its tags Then.*: Then is a reserved word of Structured Text -- give "
                        "it another name.")},
        {QStringLiteral("X"), QStringLiteral("profinet"),
         QString(),
         {pump_field, pump_field, field(QStringLiteral("Big"), QStringLiteral("lreal"), QStringLiteral("Read"))},
         QStringLiteral("field 2: name must be an identifier, data_type BOOL/INT/DINT/REAL/STRING.")},
        {QStringLiteral("X"), QStringLiteral("modbus_tcp"), QString(),
         {field(QStringLiteral("A"), QStringLiteral("BOOL"), QStringLiteral("Read"), QStringLiteral("System.Clock"))},
         QStringLiteral("field A: map target System.Clock is not a project tag (add_tags first).")},
        {QStringLiteral("X"), QStringLiteral("modbus_tcp"), QString(),
         {field(QStringLiteral("A"), QStringLiteral("BOOL"), QStringLiteral("Read"), QStringLiteral("Nowhere"))},
         QStringLiteral("field A: map target Nowhere is not a project tag (add_tags first).")},
        // An empty target would pass the existence test and only fail in the
        // IO_Mapping generator, after the device had landed.
        {QStringLiteral("X"), QStringLiteral("modbus_tcp"), QString(),
         {field(QStringLiteral("A"), QStringLiteral("BOOL"), QStringLiteral("Read"),
                Dict{{QStringLiteral("0"), QString()}})},
         QStringLiteral("field A: map entry 0 has no tag name (give a project tag).")},
        {QStringLiteral("X"), QStringLiteral("profinet"), QString(), {pump_field},
         QStringLiteral("protocol must be keyence_srx, ethernet_ip, modbus_tcp or modbus_rtu.")},
        {QStringLiteral("X"), QStringLiteral("modbus_tcp"), QStringLiteral("10.0.0.5:70000"), {pump_field},
         QStringLiteral("Modbus TCP port must be 1..65535 (got 70000).")},
        {QStringLiteral("X"), QStringLiteral("modbus_tcp"), QStringLiteral("10.0.0.5:0"), {pump_field},
         QStringLiteral("Modbus TCP port must be 1..65535 (got 0).")},
        {QStringLiteral("X"), QStringLiteral("modbus_tcp"), QString(), {pump_field, pump_field},
         QStringLiteral("Tag name conflicts (already used by another tag): X.Speed")},
    };
    // One workspace serves all the cases. If a refused "X" stayed behind, the next case named X
    // would be refused as an existing device instead of for its own reason.
    Workspace ws(plant_record());
    for (const Case& c : cases) {
        // Names the case when a check inside the helper fails.
        SCOPED_TRACE(c.message.toStdString());
        expect_refused_prefix(ws, [&] { ws.add_device(c.name, c.protocol, c.address, c.fields); }, c.message);
    }
    // Device tags that clash with other tags of the project.
    Value(list_of(ws.p, u"tags")).as_list().append(Dict{{QStringLiteral("name"), QStringLiteral("Dosing.Speed")},
                                                        {QStringLiteral("data_type"), QStringLiteral("INT")},
                                                        {QStringLiteral("udt_type"), QStringLiteral("D_UDT")},
                                                        {QStringLiteral("udt_instance"), QStringLiteral("Dosing")}});
    // No device is called Dosing. The group comes only from the tag appended above, through its
    // UDT instance, so tags without a device also keep a prefix from being taken.
    expect_refused_unchanged(ws, [&] { ws.add_device(QStringLiteral("Dosing"), QStringLiteral("modbus_tcp"), QString(), {pump_field}); },
                             QStringLiteral("Device Dosing would name its tags Dosing.*, among the project's tag group "
                                            "Dosing -- give it another name."));
    // Two new devices of one prefix, as the brief's "RIO 1" and "RIO-1".
    ws.add_device(QStringLiteral("RIO 1"), QStringLiteral("modbus_tcp"), QString(), {pump_field});
    // Blank and hyphen both become an underscore, so "RIO 1" and "RIO-1" meet at RIO_1. The other
    // protocol and the empty field list make no difference.
    expect_refused_unchanged(ws, [&] { ws.add_device(QStringLiteral("RIO-1"), QStringLiteral("modbus_rtu"), QString(), {}); },
                             QStringLiteral("Device RIO-1 would share the tag prefix 'RIO_1' with device RIO 1 -- give "
                                            "it another name."));
    // Tag groups ignore case, and so do the prefixes that name them.
    expect_refused_unchanged(ws, [&] { ws.add_device(QStringLiteral("rio 1"), QStringLiteral("modbus_rtu"), QString(), {}); },
                             QStringLiteral("Device rio 1 would share the tag prefix 'RIO_1' with device RIO 1 -- give "
                                            "it another name."));

    // Failures after the device was appended: a project without Main for the
    // first IO_Mapping, and logic that does not compile.
    const List mapped{field(QStringLiteral("Run"), QStringLiteral("BOOL"), QStringLiteral("Write"), QStringLiteral("OUTPUTS.Motor_1"))};
    // The mapped field makes add_device generate IO_Mapping, which needs a Main to be called from.
    // An unmapped device would not reach this failure.
    Workspace no_main(plant_record());
    // The routines stay, but none of them is marked as Main any more.
    for (const Value& r : list_of(no_main.p, u"logic_routines"))
        r.as_dict().set(QStringLiteral("is_main"), false);
    expect_refused_prefix(no_main, [&] { no_main.add_device(QStringLiteral("X"), QStringLiteral("modbus_tcp"), QString(), mapped); },
                          QStringLiteral("The project has no Main routine"));
    // The IO_Mapping generator refusing, here a map target that is a whole
    // UDT instance, which no routine can declare.
    Workspace instance(plant_record());
    // Recipe is a tag of the project, so it passes the check of map targets and is refused only
    // when the routine is generated.
    Value(list_of(instance.p, u"tags")).as_list().append(Dict{{QStringLiteral("name"), QStringLiteral("Recipe")},
                                                              {QStringLiteral("data_type"), QStringLiteral("UDT")}});
    expect_refused_prefix(
        instance,
        [&] {
            instance.add_device(QStringLiteral("X"), QStringLiteral("modbus_tcp"), QString(),
                                List{field(QStringLiteral("R"), QStringLiteral("INT"), QStringLiteral("Read"), QStringLiteral("Recipe"))});
        },
        QStringLiteral("The IO_Mapping routine cannot be generated (not added): Tag 'Recipe' is a UDT instance"));
    Workspace broken(plant_record());
    // An assignment without a value does not compile. The error sits in STARTUP and not in
    // IO_Mapping, which shows that the whole logic is compiled before the device is kept.
    Dict(broken.routine(QStringLiteral("STARTUP"))).set(QStringLiteral("source"), QStringLiteral("Ready := ;"));
    expect_refused_prefix(broken, [&] { broken.add_device(QStringLiteral("X"), QStringLiteral("modbus_tcp"), QString(), mapped); },
                          QStringLiteral("Adding the device breaks the logic (not added): "));
}

// A unit id must fit the request byte and an assembly size the Data Exchange
// editor; anything else is refused before the project changes.
TEST(WorkspaceAddDevice, UnitIdsAndAssemblySizesOutsideTheirRangeAreRefused)
{
    // A valid field, so that only the numbers can be the reason for a refusal.
    const List one_field{field(QStringLiteral("Speed"), QStringLiteral("INT"), QStringLiteral("Read"))};
    struct Case {
        QString protocol;
        // Held as Value and not as a number, because a unit id may also arrive as text.
        Value unit_id;
        Value in_size;
        Value out_size;
        QString message;
    };
    // 256 and -1 are the first values outside the unit id range. The text " 7/300 " is read by the
    // part behind the slash, hence "got 300". A size of 0 is within range and stands for the
    // default.
    const std::vector<Case> cases{
        {QStringLiteral("modbus_tcp"), 256, 0, 0, QStringLiteral("Modbus unit_id must be 0..255 (got 256).")},
        {QStringLiteral("modbus_tcp"), -1, 0, 0, QStringLiteral("Modbus unit_id must be 0..255 (got -1).")},
        {QStringLiteral("modbus_rtu"), 1000, 0, 0, QStringLiteral("Modbus unit_id must be 0..255 (got 1000).")},
        {QStringLiteral("modbus_rtu"), QStringLiteral(" 7/300 "), 0, 0,
         QStringLiteral("Modbus unit_id must be 0..255 (got 300).")},
        {QStringLiteral("ethernet_ip"), 1, -4, 0, QStringLiteral("EtherNet/IP in_size must be 0..8192 bytes (got -4).")},
        {QStringLiteral("ethernet_ip"), 1, 0, 9000,
         QStringLiteral("EtherNet/IP out_size must be 0..8192 bytes (got 9000).")},
    };
    // The name X is used again in each case, which works only as long as no refusal leaves a
    // device behind.
    Workspace ws(plant_record());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        expect_refused_unchanged(
            ws, [&] { ws.add_device(QStringLiteral("X"), c.protocol, QString(), one_field, c.unit_id, c.in_size, c.out_size); },
            c.message);
    }

    // The ends of the range and a whole number given as text, on both; an RTU
    // unit id that is no whole number is unit 1, as the brief builder reads it.
    struct Unit {
        QString protocol;
        Value given;
        // The unit id expected in the connection record, as a whole number whatever form was
        // given.
        std::int64_t stored;
    };
    // 0 is a real unit id and is not replaced by the default. 3.0 is a whole number and is stored
    // as 3. For RTU both "abc" and a null value end up as unit 1.
    const std::vector<Unit> units{
        {QStringLiteral("modbus_tcp"), 0, 0},     {QStringLiteral("modbus_rtu"), 0, 0},
        {QStringLiteral("modbus_tcp"), 255, 255}, {QStringLiteral("modbus_rtu"), 255, 255},
        {QStringLiteral("modbus_tcp"), QStringLiteral("12"), 12},
        {QStringLiteral("modbus_rtu"), QStringLiteral("12"), 12},
        {QStringLiteral("modbus_tcp"), 3.0, 3},   {QStringLiteral("modbus_rtu"), QStringLiteral("abc"), 1},
        {QStringLiteral("modbus_rtu"), Value(), 1},
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The index keeps names and tag prefixes apart, as in modbus_tcp0 and modbus_rtu1; the
        // protocol alone would repeat and be refused.
        const QString name = units[i].protocol + QString::number(i);
        // An empty field list is accepted: the device is added and its connection can be read
        // back.
        ws.add_device(name, units[i].protocol, QString(), List{}, units[i].given);
        EXPECT_EQ(integer(dict_of(device_named(ws, name), u"connection"), u"unit_id"), units[i].stored)
            << name.toStdString();
    }
    // 8192 is the largest size allowed and is kept as given, while 0 for the output size becomes
    // 32.
    ws.add_device(QStringLiteral("Adapter"), QStringLiteral("ethernet_ip"), QString(), List{}, 1, 8192, 0);
    const Dict eip = dict_of(device_named(ws, QStringLiteral("Adapter")), u"connection");
    EXPECT_EQ(integer(eip, u"input_size"), 8192);
    EXPECT_EQ(integer(eip, u"output_size"), 32);
}

TEST(WorkspaceSqlConnection, NamesEntryAndNoPassword)
{
    // A project without the record gets one with its first connection.
    Workspace ws(plant_record());
    // Removed so that the first connection has to create the record itself.
    ws.p.remove(u"sql_connections");
    // A user is passed together with Windows authentication, to show below that it is not stored.
    const QString text = ws.add_sql_connection(QStringLiteral("Line-2_DB"), QStringLiteral("SQL01\\PLANT"),
                                               QStringLiteral("Mes"), true, QStringLiteral("sa"));
    EXPECT_EQ(text, QStringLiteral("SQL connection Line-2_DB added (SQL01\\PLANT / Mes). The password is left empty: "
                                   "the user enters it in Project > SQL Connections. Use it in ST with SQL_READ / "
                                   "SQL_WRITE (Conn := 'Line-2_DB' or a STRING tag holding it); queries take ? "
                                   "parameters (P1, P2, ...)."));
    // The user "sa" is dropped because windows_auth is true, and the password is stored empty in
    // any case, as the returned text tells the user.
    EXPECT_EQ(dict_of(ws.p, u"sql_connections").get(u"Line-2_DB"),
              Value(Dict{{QStringLiteral("server"), QStringLiteral("SQL01\\PLANT")},
                         {QStringLiteral("database"), QStringLiteral("Mes")},
                         {QStringLiteral("windows_auth"), true},
                         {QStringLiteral("user"), QString()},
                         {QStringLiteral("password"), QString()}}));
    // Connection names are compared with their case, so this is a second connection beside
    // Line-2_DB. Without Windows authentication the user is kept, and an empty server and database
    // are accepted.
    ws.add_sql_connection(QStringLiteral("line-2_DB"), QString(), QString(), false, QStringLiteral("mes_user"));
    EXPECT_EQ(str(dict_of(dict_of(ws.p, u"sql_connections"), u"line-2_DB"), u"user"), QStringLiteral("mes_user"));
    // An underscore may begin a name and an accented letter may follow it, but the same letter in
    // front is refused below.
    ws.add_sql_connection(QStringLiteral("_l\u00e9"), QString(), QString());
    EXPECT_EQ(ws.changes.last(), QString::fromUtf8("added SQL connection _l\u00e9"));

    // Refused are an empty name, a digit, a hyphen or an accented letter in front, and a blank or
    // a dot inside. A hyphen further in is allowed, as in Line-2_DB.
    for (const QString& bad : {QString(), QStringLiteral("2nd"), QStringLiteral("-x"), QStringLiteral("a b"),
                               QStringLiteral("a.b"), QString::fromUtf8("\u00e9t\u00e9")})
        expect_refused_unchanged(ws, [&] { ws.add_sql_connection(bad, QString(), QString()); },
                                 QStringLiteral("Connection name must be an identifier."));
    // The same spelling as the first connection is a duplicate, and its stored entry must not be
    // overwritten by the empty values given here.
    expect_refused_unchanged(ws, [&] { ws.add_sql_connection(QStringLiteral("Line-2_DB"), QString(), QString()); },
                             QStringLiteral("SQL connection Line-2_DB exists."));
}

}  // namespace
}  // namespace hmi::ai_workspace::test
