/*
 * Checks how a device's byte map or imported tag list becomes tag records, and how mapped fields
 * are collected under the names of those records. Most tests parse a small JSON device, run the
 * generator on it together with a list of existing tags, and compare a one-line summary of the
 * result or the text of the refusal. Generating replaces the device's own tags and keeps those of
 * others, so the existing list matters as much as the device. The last tests tie the two halves
 * together: a raw tag name the collector gives must be one the generator made, with the same data
 * type.
 */
#include "comms/kit/device_tags.h"

#include "core/json.h"
#include "core/record.h"

#include <gtest/gtest.h>

#include <QHash>

#include <string>

namespace {

using namespace hmi::comms;
using hmi::Dict;
using hmi::List;
using hmi::Value;

std::string s(const QString& q)
{
    return q.toStdString();
}

// Parses a device written as a JSON object; tags() below does the same for a JSON array of tag
// records.
Dict module(const char* json)
{
    return hmi::json_parse(QByteArray(json)).as_dict();
}

List tags(const char* json)
{
    return hmi::json_parse(QByteArray(json)).as_list();
}

// "name@address" per tag, with "#dim" when array_dim is not 1.
std::string summary(const List& list)
{
    QStringList out;
    for (const Value& t : list) {
        const Dict d = t.as_dict();
        // A key the record lacks shows as "None", so a kept tag without an address reads
        // "Other.X@None".
        QString line = d.get(u"name").to_text() + u'@' + d.get(u"plc_address").to_text();
        // A record without array_dim is shown like one whose array_dim is 1.
        if (d.contains(u"array_dim") && d.get(u"array_dim") != Value(1))
            line += u'#' + d.get(u"array_dim").to_text();
        out << line;
    }
    return out.join(u' ').toStdString();
}

// Returns the text of a TagGenerationError, or "no error" when tags were made. Unrelated
// exceptions pass through, so a wrong kind of failure is not mistaken for a refusal.
std::string error_of(const Dict& m, const List& existing = {})
{
    try {
        generate_tags_for_module(m, existing);
    } catch (const TagGenerationError& e) {
        return e.what();
    }
    return "no error";
}

TEST(DeviceTags, SanitizedPrefixesAndDefaultKinds)
{
    // A run of other characters becomes one underscore, so " / " gives "_", while underscores
    // already there are kept, as in "a__b". Underscores at both ends are dropped, and if nothing
    // is left the prefix is "Device".
    const std::pair<const char*, const char*> cases[] = {
        {"Line 1 / Pump", "Line_1_Pump"}, {"  Tank-A  ", "Tank_A"}, {"a__b", "a__b"}, {"Zürich 2", "Z_rich_2"},
        {"__", "Device"},                 {"", "Device"},           {"  ", "Device"}, {"---", "Device"},
        {"_Pump_", "Pump"},               {"ns=2;s=MyTag", "ns_2_s_MyTag"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(s(sanitize_device_prefix(QString::fromUtf8(in))), out) << in;
    // The match is exact: "bool" in lower case falls to Holding Register like the types that are
    // not BOOL.
    EXPECT_EQ(s(default_register_kind(QStringLiteral("BOOL"))), "Coil");
    for (const char* t : {"bool", "INT", "REAL", ""})
        EXPECT_EQ(s(default_register_kind(QString::fromUtf8(t))), "Holding Register");
    // The offset counts from zero and the address from the first number of its kind: 40001 + 10,
    // 30001 + 4, 1 + 0. An unknown kind is addressed as a holding register.
    EXPECT_EQ(s(_modbus_address(10, QStringLiteral("Holding Register"))), "HR:40011");
    EXPECT_EQ(s(_modbus_address(4, QStringLiteral("Input Register"))), "IR:30005");
    EXPECT_EQ(s(_modbus_address(0, QStringLiteral("Discrete Input"))), "DI:1");
    EXPECT_EQ(s(_modbus_address(3, QStringLiteral("nonsense"))), "HR:40004");
}

TEST(DeviceTags, GeneratedRecordsHaveSixKeysInOrder)
{
    // One INT gives one tag and a two-bit BOOL field gives two, hence three. The first field has
    // no name and is called PB0 after its offset.
    auto r = generate_tags_for_module(
        module(R"({"device_id": "dev_00000001", "name": "New Device", "protocol": "raw_tcp",
                   "process_bytes": [{"offset": 0, "length": 1, "data_type": "INT"},
                                     {"name": "Flags", "offset": 4, "length": 2, "data_type": "BOOL",
                                      "description": "Status flags"}]})"),
        {});
    ASSERT_EQ(r.tags.size(), 3);
    const Dict first = r.tags[0].as_dict();
    EXPECT_EQ(s(first.keys().join(u',')), "name,data_type,plc_address,array_dim,description,device_id");
    // The whole text is compared, so key order and escaping count too. The tag name uses the
    // cleaned prefix New_Device, the description the device's name as it was typed. The two blanks
    // after the dash are where the field's name would stand; this field has none.
    EXPECT_EQ(s(hmi::json_dump_string(r.tags[0], -1)),
              "{\"name\": \"New_Device.PB0\", \"data_type\": \"INT\", \"plc_address\": \"PB:0:2:INT\", "
              "\"array_dim\": 1, \"description\": \"New Device \\u2014  (auto-generated)\", "
              "\"device_id\": \"dev_00000001\"}");
    // A given description goes to every bit of the field.
    EXPECT_EQ(r.tags[1].as_dict().get(u"description"), Value("Status flags"));
    EXPECT_EQ(r.tags[2].as_dict().get(u"description"), Value("Status flags"));
    EXPECT_EQ(r.tags[2].as_dict().get(u"data_type"), Value("BOOL"));
}

TEST(DeviceTags, ByteMapFieldsGiveTheirProtocolsAddresses)
{
    // field is the only entry of the device's process_bytes, and expected is what summary() makes
    // of the tags.
    struct Case {
        const char* protocol;
        const char* field;
        const char* expected;
    };
    // Bits of a byte region start at the offset and move on every eight: with offset 2, Bit9 is
    // byte 2 + 9/8 = 3, bit 1. Array elements step by their size, so REALs on ethernet_ip lie at
    // 0, 4 and 8, while Modbus steps one address per element: coils from offset 2 are CO:3, CO:4,
    // CO:5. A one-bit BOOL, or one of length 0, is a whole tag without a bit suffix. For
    // text-addressed protocols the offset is the address itself, and the length does not split the
    // field. An empty protocol gives the same addresses as raw_tcp.
    const Case cases[] = {
        {"raw_tcp", R"({"offset": 12, "length": 1, "data_type": "INT"})", "D.PB12@PB:12:2:INT"},
        {"raw_tcp", R"({"name": "F", "offset": 2, "length": 16, "data_type": "BOOL"})",
         "D.F.Bit0@PB:2:1:BOOL:0 D.F.Bit1@PB:2:1:BOOL:1 D.F.Bit2@PB:2:1:BOOL:2 D.F.Bit3@PB:2:1:BOOL:3 "
         "D.F.Bit4@PB:2:1:BOOL:4 D.F.Bit5@PB:2:1:BOOL:5 D.F.Bit6@PB:2:1:BOOL:6 D.F.Bit7@PB:2:1:BOOL:7 "
         "D.F.Bit8@PB:3:1:BOOL:0 D.F.Bit9@PB:3:1:BOOL:1 D.F.Bit10@PB:3:1:BOOL:2 D.F.Bit11@PB:3:1:BOOL:3 "
         "D.F.Bit12@PB:3:1:BOOL:4 D.F.Bit13@PB:3:1:BOOL:5 D.F.Bit14@PB:3:1:BOOL:6 D.F.Bit15@PB:3:1:BOOL:7"},
        {"raw_tcp", R"({"name": "S", "offset": 10, "length": 20, "data_type": "STRING"})", "D.S@PB:10:20:STRING"},
        {"raw_tcp", R"({"name": "B", "offset": 3, "length": 1, "data_type": "BOOL"})", "D.B@PB:3:1:BOOL"},
        {"raw_tcp", R"({"name": "B", "offset": 3, "length": 0, "data_type": "BOOL"})", "D.B@PB:3:1:BOOL"},
        {"raw_tcp", R"({"name": "A", "offset": "4", "length": 2, "data_type": "UDT"})", "D.A[0]@PB:4:1:UDT#2 D.A[1]@PB:5:1:UDT#2"},
        {"", R"({"name": "L", "offset": 0, "length": 2, "data_type": "LREAL"})", "D.L[0]@PB:0:8:LREAL#2 D.L[1]@PB:8:8:LREAL#2"},
        {"modbus_tcp", R"({"name": "F", "offset": 2, "length": 3, "data_type": "BOOL"})", "D.F.Bit0@CO:3 D.F.Bit1@CO:4 D.F.Bit2@CO:5"},
        {"modbus_rtu", R"({"name": "R", "offset": 0, "length": 3, "data_type": "REAL", "register_kind": "Holding Register"})",
         "D.R[0]@HR:40001#3 D.R[1]@HR:40002#3 D.R[2]@HR:40003#3"},
        {"modbus_tcp", R"({"name": "I", "offset": 4, "data_type": "INT", "register_kind": "Input Register"})", "D.I@IR:30005"},
        {"modbus_tcp", R"({"name": "H", "offset": 10, "data_type": "INT", "register_kind": ""})", "D.H@HR:40011"},
        {"ethernet_ip", R"({"name": "R", "offset": 0, "length": 3, "data_type": "REAL", "direction": "Write"})",
         "D.R[0]@EI:OUT:0:4:REAL#3 D.R[1]@EI:OUT:4:4:REAL#3 D.R[2]@EI:OUT:8:4:REAL#3"},
        {"ethernet_ip", R"({"name": "X", "offset": 1, "data_type": "DINT", "direction": "Read/Write"})", "D.X@EI:OUT:1:4:DINT"},
        {"ethernet_ip", R"({"name": "B", "offset": 0, "length": 3, "data_type": "BOOL"})",
         "D.B.Bit0@EI:IN:0:1:BOOL:0 D.B.Bit1@EI:IN:0:1:BOOL:1 D.B.Bit2@EI:IN:0:1:BOOL:2"},
        {"pfeiffer_asi35", R"({"offset": "LE"})", "D.LE@ASI:LE"},
        {"pfeiffer_asi35", R"({"name": "", "offset": " "})", "D.PB@ASI:"},
        {"opcua", R"({"offset": "ns=2;s=MyTag", "length": 4, "data_type": "BOOL"})", "D.ns_2_s_MyTag@ns=2;s=MyTag"},
        {"raw_serial", R"({"name": "Weight", "offset": "W?"})", "D.Weight@SER:W?"},
        {"ascii_tcp", R"({"offset": "RX"})", "D.RX@ATCP:RX"},
    };
    for (const Case& c : cases) {
        // The name D keeps the prefix short; protocol and field are then set from the case, so the
        // rows differ in nothing else.
        Dict m = module(R"({"device_id": "dev_1", "name": "D"})");
        m.set(QStringLiteral("protocol"), Value(QString::fromUtf8(c.protocol)));
        m.set(QStringLiteral("process_bytes"), Value(List{hmi::json_parse(QByteArray(c.field))}));
        EXPECT_EQ(summary(generate_tags_for_module(m, {}).tags), c.expected) << c.protocol << " " << c.field;
    }

    // Configuration bytes: kind CB, and region CFG whatever the direction.
    auto r = generate_tags_for_module(
        module(R"({"device_id": "dev_1", "name": "D", "protocol": "ethernet_ip",
                   "config_bytes": [{"offset": 8, "data_type": "INT", "direction": "Read"}]})"),
        {});
    EXPECT_EQ(summary(r.tags), "D.CB8@EI:CFG:8:2:INT");
    r = generate_tags_for_module(
        module(R"({"device_id": "dev_1", "name": "D", "protocol": "raw_tcp",
                   "config_bytes": [{"offset": 0, "data_type": "REAL"}]})"),
        {});
    // On raw_tcp, configuration bytes are told apart by the address prefix, CB instead of PB, and
    // the size still follows the type: 4 bytes for REAL.
    EXPECT_EQ(summary(r.tags), "D.CB0@CB:0:4:REAL");
    // Text protocols default to REAL.
    r = generate_tags_for_module(
        module(R"({"device_id": "dev_1", "name": "D", "protocol": "opcua", "process_bytes": [{"offset": "i=5"}]})"), {});
    // A field without a type on a byte protocol becomes INT instead, as the next test's PB:0:2:INT
    // shows.
    EXPECT_EQ(r.tags[0].as_dict().get(u"data_type"), Value("REAL"));
}

TEST(DeviceTags, PrefixComesFromTheNameOrTheDeviceId)
{
    // No type, no length and no name: the rest of each tag comes from defaults, so the three
    // results differ in the prefix alone.
    const char* field = R"([{"offset": 0}])";
    auto prefix_of = [&](const char* json) {
        Dict m = module(json);
        m.set(QStringLiteral("process_bytes"), hmi::json_parse(QByteArray(field)));
        return summary(generate_tags_for_module(m, {}).tags);
    };
    EXPECT_EQ(prefix_of(R"({"device_id": "dev_0000abcd", "name": "New Device"})"), "New_Device.PB0@PB:0:2:INT");
    // A name that is present but empty gives "Device"; the device id steps in only when the key is
    // missing, as in the next line.
    EXPECT_EQ(prefix_of(R"({"device_id": "dev_0000abcd", "name": ""})"), "Device.PB0@PB:0:2:INT");
    EXPECT_EQ(prefix_of(R"({"device_id": "dev_0000abcd"})"), "dev_0000abcd.PB0@PB:0:2:INT");
}

TEST(DeviceTags, EachCallReplacesTheDevicesTagsAndKeepsTheOthers)
{
    // Three tags belong to dev_1, one to dev_2, and "Loose" has no device at all, so it must be
    // kept like another device's.
    const List existing = tags(R"([
        {"name": "Pump.Old", "device_id": "dev_1", "initial_value": 5},
        {"name": "Other.X", "device_id": "dev_2"},
        {"name": "Pump.Speed", "device_id": "dev_1", "description": "edited by hand"},
        {"name": "Loose"},
        {"name": "Pump.Manual", "device_id": "dev_1"}])");
    const Dict m = module(R"({"device_id": "dev_1", "name": "Pump", "protocol": "modbus_tcp",
        "process_bytes": [{"name": "Speed", "offset": 0}, {"name": "Run", "offset": 1, "data_type": "BOOL"}]})");
    auto r = generate_tags_for_module(m, existing);
    // Kept records come first in their old order, and the new ones follow in field order. The
    // untyped Speed becomes a holding register, 40001 + 0, and the BOOL Run a coil, 1 + 1.
    EXPECT_EQ(summary(r.tags), "Other.X@None Loose@None Pump.Speed@HR:40001 Pump.Run@CO:2");
    // Identity is checked, not just equal content: a kept record is the very object from the
    // input, not a rebuilt one.
    EXPECT_TRUE(r.tags[0].same_object(existing[1]));  // kept records pass through as they are
    // removed names the tags that no longer exist. Pump.Speed was made anew under the same name,
    // so it is not listed.
    EXPECT_EQ(s(r.removed.join(u',')), "Pump.Old,Pump.Manual");
    // The description edited by hand is gone: a tag made anew takes nothing over from the old
    // record of that name.
    EXPECT_EQ(r.tags[2].as_dict().get(u"description"), Value("Pump \u2014 Speed (auto-generated)"));
    EXPECT_EQ(existing.size(), 5);  // the input is not changed

    // Empty byte maps: the device has no tags left.
    r = generate_tags_for_module(module(R"({"device_id": "dev_1", "name": "Pump"})"), existing);
    EXPECT_EQ(summary(r.tags), "Other.X@None Loose@None");
    // Nothing is made this time, so Pump.Speed counts as removed too.
    EXPECT_EQ(s(r.removed.join(u',')), "Pump.Old,Pump.Speed,Pump.Manual");
}

TEST(DeviceTags, RefusalsAreShownAsTheyStand)
{
    // P.Mine belongs to the device being generated, so its name is free again; P.Other and the
    // ownerless P.Loose stay taken.
    const List existing = tags(R"([{"name": "P.Other", "device_id": "dev_2"}, {"name": "P.Loose"},
                                   {"name": "P.Mine", "device_id": "dev_1"}])");
    // Clashes are listed in field order, one entry per clash, so P.A appears twice: for the second
    // process field of that name and again for the configuration field. New tags therefore clash
    // with each other as well as with kept ones, across both byte maps.
    EXPECT_EQ(error_of(module(R"({"device_id": "dev_1", "name": "P", "protocol": "raw_tcp", "process_bytes": [
        {"name": "A", "offset": 0}, {"name": "Other", "offset": 2}, {"name": "A", "offset": 4},
        {"name": "Mine", "offset": 6}, {"name": "Loose", "offset": 8},
        {"name": "F", "offset": 10, "length": 2, "data_type": "BOOL"}],
        "config_bytes": [{"name": "A", "offset": 0}]})"),
                       existing),
              "Tag name conflicts (already used by another tag): P.Other, P.A, P.Loose, P.A");
    // Refused because it has a byte map at all, although the field itself would be valid on
    // another protocol.
    EXPECT_EQ(error_of(module(R"({"device_id": "dev_1", "protocol": "mitsubishi", "process_bytes": [{"offset": 0}]})")),
              "Mitsubishi devices don't use a byte map -- import their tags from a GX Works3 Global Label XML or "
              "a CSV (Name, Data Type, Address) instead.");
    // The wording is that of Python's int(), and the checks pin it to the letter.
    EXPECT_EQ(error_of(module(R"({"device_id": "dev_1", "process_bytes": [{"offset": "x"}]})")),
              "invalid literal for int() with base 10: 'x'");
    // 1.5e400 is beyond the range of a double and arrives as infinity, which has no integer value;
    // it has to end as a refusal, not as an undefined conversion.
    EXPECT_EQ(error_of(module(R"({"device_id": "dev_1", "process_bytes": [{"offset": 0, "length": 1.5e400}]})")),
              "cannot convert float infinity to integer");

    // A device without an id cannot own tags, so this is a missing key and not a refusal to show
    // to the user.
    EXPECT_THROW(generate_tags_for_module(module(R"({"name": "P"})"), {}), MissingKeyError);
    // The record without a name belongs to another device, yet its name is still needed.
    EXPECT_THROW(generate_tags_for_module(module(R"({"device_id": "d"})"), tags(R"([{"device_id": "x"}])")),
                 MissingKeyError);
}

// A field longer than its protocol can address from its offset is refused,
// naming the field, before any tag is made: a length typed as 100,000,000
// must not build a hundred million tags.
TEST(DeviceTags, AFieldPastTheProtocolsAddressesIsRefused)
{
    // Joins the device text around the field. The joined string is a temporary, which lives until
    // module() has returned, and module() copies the text before parsing it.
    auto field = [](const char* protocol, const char* field_json) {
        return module((std::string(R"({"device_id": "dev_1", "name": "P", "protocol": ")") + protocol +
                       R"(", "process_bytes": [)" + field_json + "]}")
                          .c_str());
    };
    struct Case {
        const char* protocol;
        const char* field;
        const char* error;  // null: accepted
    };
    // Rows come in pairs around the limit. A byte region has 65536 bytes, or 524288 bits. From
    // offset 65535 one byte is left, so 8 bits fit and 9 do not; from 65528 eight bytes are left,
    // so two REALs fit; from 65000 there is room for 536 bytes. Modbus has 65536 addresses per
    // kind, so 6 registers fit from 65530. An unnamed field is reported by its generated name,
    // PB65000. The last row passes because a Modbus STRING takes one register whatever its length.
    const Case cases[] = {
        {"raw_tcp", R"({"name": "Flags", "offset": 0, "length": 100000000, "data_type": "BOOL"})",
         "Byte map field 'Flags' is longer than the device can address: 100000000 bits from offset 0, at most "
         "524288 fit."},
        {"raw_tcp", R"({"name": "Flags", "offset": 65535, "length": 8, "data_type": "BOOL"})", nullptr},
        {"raw_tcp", R"({"name": "Flags", "offset": 65535, "length": 9, "data_type": "BOOL"})",
         "Byte map field 'Flags' is longer than the device can address: 9 bits from offset 65535, at most 8 fit."},
        {"ethernet_ip", R"({"name": "Temps", "offset": 65528, "length": 2, "data_type": "REAL"})", nullptr},
        {"ethernet_ip", R"({"name": "Temps", "offset": 65528, "length": 3, "data_type": "REAL"})",
         "Byte map field 'Temps' is longer than the device can address: 3 elements from offset 65528, at most 2 "
         "fit."},
        {"raw_tcp", R"({"offset": 65000, "length": 537, "data_type": "STRING"})",
         "Byte map field 'PB65000' is longer than the device can address: 537 bytes from offset 65000, at most "
         "536 fit."},
        {"modbus_tcp", R"({"name": "Speeds", "offset": 65530, "length": 6, "data_type": "INT"})", nullptr},
        {"modbus_tcp", R"({"name": "Speeds", "offset": 65530, "length": 7, "data_type": "INT"})",
         "Byte map field 'Speeds' is longer than the device can address: 7 registers from offset 65530, at most 6 "
         "fit."},
        {"modbus_rtu", R"({"name": "Outs", "offset": 0, "length": 70000, "data_type": "BOOL"})",
         "Byte map field 'Outs' is longer than the device can address: 70000 coils from offset 0, at most 65536 "
         "fit."},
        {"modbus_tcp", R"({"name": "Text", "offset": 0, "length": 100000, "data_type": "STRING"})", nullptr},
    };
    // Runs without existing tags, so a refusal can come from the length alone and not from a name
    // clash.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(error_of(field(c.protocol, c.field)), c.error ? c.error : "no error");
    }
}

// The same bound holds for a device's fields together, per address space (a
// Modbus register kind, a byte region): many fields that each fit must not
// add up to more than the device can address.
TEST(DeviceTags, ADevicesFieldsTogetherPastItsAddressesAreRefused)
{
    struct Case {
        const char* device;
        const char* error;  // null: accepted
    };
    // Each field here fits by itself; it is the sum per region that counts, even where fields
    // overlap at offset 0: 40000 + 30000 = 70000. Bits are rounded up to bytes, so 65535 bytes
    // plus 8 bits make 65536 and pass, while 9 bits take two bytes and make 65537. On ethernet_ip,
    // Write and Read/Write share the OUT region: 10000 DINTs of 4 bytes plus 40000 bytes are
    // 80000. A Modbus field without a register kind is added to the kind its type defaults to. A
    // device with an empty name is reported by its id.
    const Case cases[] = {
        {R"({"device_id": "dev_1", "name": "Line 1", "protocol": "raw_tcp", "process_bytes": [
             {"name": "A", "offset": 0, "length": 40000, "data_type": "STRING"},
             {"name": "B", "offset": 0, "length": 30000, "data_type": "STRING"}]})",
         "The byte map of device 'Line 1' is larger than the device can address: its fields together take 70000 "
         "bytes (PB), at most 65536 fit."},
        // Process and configuration bytes are two regions.
        {R"({"device_id": "dev_1", "name": "Line 1", "protocol": "raw_tcp",
             "process_bytes": [{"name": "A", "offset": 0, "length": 40000, "data_type": "STRING"}],
             "config_bytes": [{"name": "B", "offset": 0, "length": 30000, "data_type": "STRING"}]})",
         nullptr},
        {R"({"device_id": "dev_1", "name": "Line 1", "protocol": "raw_tcp", "process_bytes": [
             {"name": "A", "offset": 0, "length": 65535, "data_type": "STRING"},
             {"name": "B", "offset": 0, "length": 8, "data_type": "BOOL"}]})",
         nullptr},
        {R"({"device_id": "dev_1", "name": "Line 1", "protocol": "raw_tcp", "process_bytes": [
             {"name": "A", "offset": 0, "length": 65535, "data_type": "STRING"},
             {"name": "B", "offset": 0, "length": 9, "data_type": "BOOL"}]})",
         "The byte map of device 'Line 1' is larger than the device can address: its fields together take 65537 "
         "bytes (PB), at most 65536 fit."},
        {R"({"device_id": "dev_7", "name": "", "protocol": "ethernet_ip", "process_bytes": [
             {"name": "A", "offset": 0, "length": 10000, "data_type": "DINT", "direction": "Write"},
             {"name": "B", "offset": 0, "length": 40000, "data_type": "STRING", "direction": "Read/Write"}]})",
         "The byte map of device 'dev_7' is larger than the device can address: its fields together take 80000 "
         "bytes (EI:OUT), at most 65536 fit."},
        {R"({"device_id": "dev_1", "name": "Press", "protocol": "modbus_tcp", "process_bytes": [
             {"name": "A", "offset": 0, "length": 30000, "data_type": "INT"},
             {"name": "B", "offset": 0, "length": 40000, "data_type": "INT", "register_kind": "Holding Register"}]})",
         "The byte map of device 'Press' is larger than the device can address: its fields together take 70000 "
         "registers (Holding Register), at most 65536 fit."},
        // A Modbus STRING takes one register.
        {R"({"device_id": "dev_1", "name": "Press", "protocol": "modbus_tcp", "process_bytes": [
             {"name": "A", "offset": 0, "length": 60000, "data_type": "STRING"},
             {"name": "B", "offset": 1, "length": 60000, "data_type": "STRING"}]})",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(error_of(module(c.device)), c.error ? c.error : "no error");
    }
}

TEST(DeviceTags, ImportedTagsAreTakenOverWithTheDevicesId)
{
    const List existing = tags(R"([{"name": "PLC1:Old", "device_id": "dev_9"}, {"name": "Free"}])");
    // The first record lacks array_dim and device_id and has a key of its own; the second has
    // both, with another device's id.
    const Dict m = module(R"({"device_id": "dev_9", "name": "PLC1", "protocol": "mitsubishi", "imported_tags": [
        {"name": "PLC1:Speed", "data_type": "REAL", "plc_address": "D100:REAL", "extra": [1]},
        {"name": "PLC1:Table", "array_dim": 5, "device_id": "dev_other", "plc_address": "D200"}]})");
    auto r = apply_imported_tags_for_module(m, existing);
    // Other keys pass through, even unknown ones such as "extra". device_id is always set: added
    // at the end where it was missing, overwritten in its old place where it named another device.
    // array_dim is added as 1 only where it was missing, so the 5 stays. As with generated tags,
    // kept records come first.
    EXPECT_EQ(s(hmi::json_dump_string(Value(r.tags), -1)),
              "[{\"name\": \"Free\"}, "
              "{\"name\": \"PLC1:Speed\", \"data_type\": \"REAL\", \"plc_address\": \"D100:REAL\", \"extra\": [1], "
              "\"device_id\": \"dev_9\", \"array_dim\": 1}, "
              "{\"name\": \"PLC1:Table\", \"array_dim\": 5, \"device_id\": \"dev_9\", \"plc_address\": \"D200\"}]");
    // The device's earlier tag is not in the new import, so it goes; "Free" has no device and
    // stays.
    EXPECT_EQ(s(r.removed.join(u',')), "PLC1:Old");
    // The device's own list is not changed.
    EXPECT_FALSE(m.get(u"imported_tags").as_list()[0].as_dict().contains(u"device_id"));

    // An imported record has to bring its name; there is no field or offset to derive one from.
    EXPECT_THROW(apply_imported_tags_for_module(module(R"({"device_id": "d", "imported_tags": [{"data_type": "INT"}]})"), {}),
                 MissingKeyError);
}

}  // namespace

namespace hmi::comms {
namespace {

TEST(DeviceTagNames, OneRuleForWholeBitAndElementTags)
{
    // The index is part of the name for a bit or an element; for a whole tag it is ignored, as the
    // 7 two lines down shows.
    EXPECT_EQ(device_tag_name("Pump_Skid_1", "Status", DeviceTagPart::Bit, 5), "Pump_Skid_1.Status.Bit5");
    EXPECT_EQ(device_tag_name("P", "Temp", DeviceTagPart::Element, 2), "P.Temp[2]");
    EXPECT_EQ(device_tag_name("P", "Temp", DeviceTagPart::Whole, 7), "P.Temp");
    // Without a name the slug is the given kind followed by the offset, and a missing offset
    // counts as 0.
    EXPECT_EQ(device_field_slug(Dict{{"offset", Value(4)}}, "CB"), "CB4");
    EXPECT_EQ(device_field_slug(Dict{}, "PB"), "PB0");
    EXPECT_EQ(device_field_slug(Dict{{"name", Value(" Motor Speed ")}}, "PB"), "Motor_Speed");
    // The same distinction the generator makes: no name key gives the device id, an empty name
    // gives "Device".
    EXPECT_EQ(device_tag_prefix(Dict{{"device_id", Value("dev_1")}}), "dev_1");
    EXPECT_EQ(device_tag_prefix(Dict{{"device_id", Value("dev_1")}, {"name", Value("")}}), "Device");
}

TEST(DeviceTagNames, CollectorTakesEveryMappingWithItsDirection)
{
    // In W, bit 1 takes the field's direction and its tag is trimmed, bit 2 is blank and skipped,
    // and bit 3 has its own direction, where Output becomes Write. T is split into elements, so
    // its mapped_tag is not used, and Input becomes Read. An unknown direction such as "odd"
    // becomes Read as well.
    const Value devices = hmi::json_parse(QByteArray(R"([
      {"device_id": "d1", "name": "Skid", "process_bytes": [
        {"name": "W", "data_type": "BOOL", "length": 4, "direction": "Read/Write",
         "bit_mapped_tags": {"1": " B1 ", "2": "  ", "3": "B3"}, "bit_assign_direction": {"3": "Output"}},
        {"name": "T", "data_type": "INT", "length": 2, "array_mapped_tags": {"1": "T1"},
         "array_assign_direction": {"1": "Input"}, "mapped_tag": "Ignored"}],
       "config_bytes": [{"offset": 2, "data_type": "REAL", "direction": "Write", "mapped_tag": "C"},
                        {"name": "Blank", "mapped_tag": " "}]},
      {"device_id": "d2", "process_bytes": [{"name": "X", "mapped_tag": "X1", "assign_direction": "odd"}]}
    ])"));
    QStringList got;
    for (const Value& m : collect_all_mappings(devices.as_list()))
        got << str(m, u"raw_tag") + u'>' + str(m, u"bridge_tag") + u' ' + str(m, u"direction") + u' '
                   + str(m, u"data_type") + u' ' + str(m, u"device_name");
    // Process fields come before configuration fields. The last entry ends in a blank because d2
    // has no name: its id serves as the tag prefix, but device_name stays empty.
    EXPECT_EQ(got, QStringList({"Skid.W.Bit1>B1 Read/Write BOOL Skid", "Skid.W.Bit3>B3 Write BOOL Skid",
                                "Skid.T[1]>T1 Read INT Skid", "Skid.CB2>C Write REAL Skid",
                                "d2.X>X1 Read INT "}));
}

TEST(DeviceTagNames, CollectorNamesEveryMappingAfterAGeneratedTag)
{
    // Text-addressed fields are named after their address text, a device
    // stored with an empty name under "Device": the raw tag of each mapping is
    // one the generator made.
    const Value devices = hmi::json_parse(QByteArray(R"([
      {"device_id": "d1", "name": "Pump", "protocol": "pfeiffer_asi35", "process_bytes": [
        {"offset": " 740 ", "data_type": "REAL", "mapped_tag": "Pressure"},
        {"offset": "", "data_type": "REAL", "mapped_tag": "Other"},
        {"name": "Flags", "offset": "F1", "data_type": "BOOL", "length": 8, "mapped_tag": "All",
         "bit_mapped_tags": {"0": "B0"}},
        {"offset": "P2", "length": 3, "mapped_tag": "Speed", "array_mapped_tags": {"1": "S1"}}]},
      {"device_id": "d2", "name": "", "protocol": "modbus_tcp", "process_bytes": [
        {"name": "X", "offset": 0, "data_type": "BOOL", "length": 1, "mapped_tag": "X1"},
        {"name": "N", "offset": 1, "length": 2, "mapped_tag": "Whole", "array_mapped_tags": {"1": "N1", "2": "N2"}}]}])"));
    // A text-addressed field is one whole tag whatever its length; a field
    // without a data type takes the type its tag was generated with, and an
    // index past the generated elements names no tag.
    QHash<QString, QString> generated;  // name -> data type
    // Both devices go through the generator with no existing tags, so the table holds exactly the
    // names and types that the collector has to match.
    for (const Value& d : devices.as_list())
        for (const Value& t : generate_tags_for_module(d.as_dict(), List()).tags)
            generated.insert(str(t, u"name"), str(t, u"data_type"));
    QStringList raw;
    for (const Value& m : collect_all_mappings(devices.as_list())) {
        raw << str(m, u"raw_tag") + u'>' + str(m, u"bridge_tag");
        EXPECT_EQ(generated.value(str(m, u"raw_tag"), QStringLiteral("<none>")), str(m, u"data_type"))
            << str(m, u"raw_tag").toStdString();
    }
    // " 740 " is trimmed, and an empty offset falls back to PB. Flags and P2 are text-addressed,
    // so their whole-tag mapping counts and their bit and element maps do not. X has length 1 and
    // is one whole tag. N has the elements 0 and 1, so N1 is taken, N2 at index 2 names nothing,
    // and "Whole" is not used.
    EXPECT_EQ(raw, QStringList({"Pump.740>Pressure", "Pump.PB>Other", "Pump.Flags>All", "Pump.P2>Speed",
                                "Device.X>X1", "Device.N[1]>N1"}));
}

}  // namespace
}  // namespace hmi::comms
