// New, copied and prefixed device records, and the byte-map field rules.
#include "features/data_exchange/core/byte_map_field.h"
#include "features/data_exchange/core/device_records.h"

#include "core/json.h"
#include "core/record.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace hmi::data_exchange;

// Shortens the literals for sets of taken names and ids.
QSet<QString> names(std::initializer_list<const char*> list)
{
    QSet<QString> out;
    for (const char* n : list)
        out.insert(QString::fromUtf8(n));
    return out;
}

// The number at the end goes up by at least one and on past taken names. Its width is kept, so 01
// gives 02 and 000 gives 001, and it grows when needed, as from 99 to 100. A name without digits
// starts at _2. The comparison is case-sensitive: "srx_03" does not block "SRX_03". Twenty nines
// are more than a 64-bit integer holds, yet they must still count on correctly.
TEST(DeviceRecords, CopyNamesCountOnFromTheTrailingDigits)
{
    const std::vector<std::tuple<const char*, QSet<QString>, const char*>> cases{
        {"SRX_01", names({"SRX_01"}), "SRX_02"},
        {"SRX_01", names({"SRX_01", "SRX_02", "SRX_03"}), "SRX_04"},
        {"SRX", names({"SRX"}), "SRX_2"},
        {"SRX", names({"SRX", "SRX_2"}), "SRX_3"},
        {"SRX_2", names({"SRX_2"}), "SRX_3"},
        {"Reader 7", {}, "Reader 8"},
        {"Valve09", {}, "Valve10"},
        {"SRX_99", {}, "SRX_100"},
        {"SRX_000", {}, "SRX_001"},
        {"123", {}, "124"},
        {"SRX_02", names({"srx_03"}), "SRX_03"},
        {"X99999999999999999999", {}, "X100000000000000000000"},
    };
    for (const auto& [name, taken, expected] : cases)
        EXPECT_EQ(_next_copy_name(QString::fromUtf8(name), taken), QString::fromUtf8(expected)) << name;
}

TEST(DeviceRecords, ANewDeviceHasItsDefaultsInOrderAndAnUnusedId)
{
    const Dict m = _new_module();
    // Joining the keys checks their order as well as their presence.
    EXPECT_EQ(m.keys().join(u','), u"device_id,name,enabled,interface,protocol,connection,poll_interval_ms,"
                                   "poll_enable_tag,process_bytes,config_bytes,imported_tags,imported_file_path");
    EXPECT_EQ(json_dump_string(m.get(u"connection"), -1), u"{\"host\": \"127.0.0.1\", \"port\": 502, \"unit_id\": 1}");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dev_[0-9a-f]{8}$")).match(str(m, u"device_id")).hasMatch());
    // Each new record needs a connection of its own; with a shared one, editing one device would
    // change the other.
    EXPECT_FALSE(_new_module().get(u"connection").same_object(m.get(u"connection")));

    // A draw that hits a taken id is drawn again.
    QStringList draws{QStringLiteral("ABCDEF0112345678"), QStringLiteral("abcdef0212345678")};
    const QString id = _new_device_id(names({"dev_abcdef01"}), [&] { return draws.takeFirst(); });
    EXPECT_EQ(id, u"dev_abcdef02");
}

Dict field(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

// A copy gets a new id and name and starts disabled. Its bridge mappings are cleared so that two
// devices do not feed the same tags, while the connection and field layout are kept.
TEST(DeviceRecords, ACopyIsDisabledIndependentAndLosesOnlyItsMappings)
{
    Dict src = json_parse(QByteArray(R"({"device_id": "dev_1", "name": "Press_1", "enabled": true, "protocol": "ab_plc",
        "connection": {"host": "10.0.0.5", "slot": 2},
        "process_bytes": [{"name": "A", "offset": 3, "mapped_tag": "Bridge", "bit_mapped_tags": {"0": "B0"}},
                          {"name": "B", "offset": 4}],
        "imported_tags_raw": [{"name": "Motor.Start", "plc_address": "Motor.Start", "udt_instance": ""}],
        "imported_tags": [{"name": "Press_1:Motor.Start", "plc_address": "Motor.Start"}]})"))
                   .as_dict();
    // A snapshot of the source as text, taken before copying, shows below that nested records were
    // not changed through shared handles.
    const QString before = json_dump_string(src);
    const Dict copy = copy_module(src, names({"Press_1"}), names({"dev_1"}));
    EXPECT_EQ(json_dump_string(src), before);
    EXPECT_EQ(str(copy, u"name"), u"Press_2");
    // The fallback of true makes a missing key fail this check too, so the copy must carry an
    // explicit false.
    EXPECT_FALSE(flag(copy, u"enabled", true));
    EXPECT_NE(str(copy, u"device_id"), u"dev_1");
    EXPECT_EQ(json_dump_string(copy.get(u"connection"), -1), u"{\"host\": \"10.0.0.5\", \"slot\": 2}");
    // Equal content is not enough: the connection must be a separate object, or editing the copy
    // would change the source.
    EXPECT_FALSE(copy.get(u"connection").same_object(src.get(u"connection")));
    const List fields = list_of(copy, u"process_bytes");
    // Mapping keys that exist are emptied, but none are added: field B had none and stays as it
    // was.
    EXPECT_EQ(json_dump_string(fields, -1),
              u"[{\"name\": \"A\", \"offset\": 3, \"mapped_tag\": \"\", \"bit_mapped_tags\": {}}, "
              "{\"name\": \"B\", \"offset\": 4}]");
    // The prefixed list is rebuilt from the raw tags under the new name. The udt_instance key
    // shows it, since it exists in the raw tag and not in the source's prefixed one. Being empty,
    // it gets no prefix.
    EXPECT_EQ(json_dump_string(copy.get(u"imported_tags"), -1),
              u"[{\"name\": \"Press_2:Motor.Start\", \"plc_address\": \"Motor.Start\", \"udt_instance\": \"\"}]");
    EXPECT_EQ(json_dump_string(copy.get(u"imported_tags_raw")), json_dump_string(src.get(u"imported_tags_raw")));

    Dict nameless;
    nameless.set(QStringLiteral("device_id"), QStringLiteral("dev_2"));
    // A source without a name counts as "Device". The first candidate, Device_2, is taken, so the
    // copy becomes Device_3.
    EXPECT_EQ(str(copy_module(nameless, names({"Device_2"})), u"name"), u"Device_3");
}

// The device name goes in front of a tag's name and of its instance. The addresses are left alone,
// as they refer to the PLC and not to this device's name.
TEST(DeviceRecords, PrefixingTouchesNamesAndInstancesOnly)
{
    const List raw = json_parse(QByteArray(R"([{"name": "Motor.Start", "plc_address": "Motor.Start"},
        {"name": "Tank.Level", "udt_instance": "Tank", "udt_base_address": "Tank", "plc_address": "D100"}])"))
                         .as_list();
    const List out = _prefixed_tags(raw, QStringLiteral("Line1"));
    // The first tag has no udt_instance and does not gain one. For the second, the instance "Tank"
    // is prefixed while the equal text in udt_base_address is not.
    EXPECT_EQ(json_dump_string(out, -1),
              u"[{\"name\": \"Line1:Motor.Start\", \"plc_address\": \"Motor.Start\"}, {\"name\": \"Line1:Tank.Level\", "
              "\"udt_instance\": \"Line1:Tank\", \"udt_base_address\": \"Tank\", \"plc_address\": \"D100\"}]");
    // The input list is unchanged, so the raw tags can be prefixed again under another name.
    EXPECT_EQ(str(raw[0], u"name"), u"Motor.Start");
}

TEST(ByteMapField, RowsShowDefaultsAndTextForms)
{
    // An empty record already gives a complete row, with numbers in text form because the table
    // cells are edited as text.
    const ByteRow blank = row_from_field(Dict());
    EXPECT_EQ(QStringList({blank.name, blank.offset, blank.length, blank.data_type, blank.register_kind,
                           blank.direction, blank.description}),
              QStringList({"", "0", "1", "INT", "Holding Register", "Read", ""}));
    // When no register kind is stored, BOOL implies a coil and other types a holding register. A
    // stored kind wins over that rule, as the third check shows.
    EXPECT_EQ(row_from_field(field(R"({"data_type": "BOOL"})")).register_kind, u"Coil");
    EXPECT_EQ(row_from_field(field(R"({"data_type": "REAL"})")).register_kind, u"Holding Register");
    EXPECT_EQ(row_from_field(field(R"({"data_type": "BOOL", "register_kind": "Input Register"})")).register_kind,
              u"Input Register");
    // An unknown type is shown (and written back) as it stands.
    const ByteRow word = row_from_field(field(R"({"data_type": "WORD", "offset": "LE"})"));
    EXPECT_EQ(word.data_type, u"WORD");
    EXPECT_EQ(word.register_kind, u"Holding Register");
    EXPECT_EQ(word.offset, u"LE");
}

// Texts typed into the cells are turned into values when the row is written back, and a text that
// does not parse must not make the write fail.
TEST(ByteMapField, OffsetAndLengthTextsAreParsedOnWrite)
{
    ByteRow row = row_from_field(field(R"({"name": "F"})"));
    // A plain decimal, even with blanks around it or a minus sign, becomes a number. Anything
    // else, such as "0x10", "1.5" or a node id, stays text, because an offset may also be an
    // address or a format mark.
    const std::vector<std::pair<const char*, Value>> offsets{
        {"12", Value(12)},     {" 12 ", Value(12)},   {"-3", Value(-3)}, {"0x10", Value("0x10")}, {"1.5", Value("1.5")},
        {"LE", Value("LE")},   {"ns=2;s=MyTag", Value("ns=2;s=MyTag")}, {"", Value("")}};
    for (const auto& [text, expected] : offsets) {
        row.offset = QString::fromLatin1(text);
        EXPECT_EQ(field_from_row(row)->get(u"offset"), expected) << text;
    }
    // A length has no text form: what is not a whole number, or lies below 1, becomes 1.
    const std::vector<std::pair<const char*, int>> lengths{{"3", 3}, {"0", 1}, {"-2", 1}, {"abc", 1}, {"2.5", 1}, {"", 1}};
    for (const auto& [text, expected] : lengths) {
        row.length = QString::fromLatin1(text);
        EXPECT_EQ(field_from_row(row)->get(u"length"), Value(expected)) << text;
    }
    // A name of blanks counts as none, and such a row gives no field at all. Callers must test the
    // result before using it, as the checks above skip that because their row is named.
    row.name = QStringLiteral("   ");
    EXPECT_FALSE(field_from_row(row).has_value());
}

// Loads a sparse record and writes it back: the missing keys are filled in, and the per-bit and
// per-element settings survive although the row's visible texts do not show them.
TEST(ByteMapField, RecordsHaveThirteenKeysAndOwnMaps)
{
    ByteRow row = row_from_field(field(R"({"name": " Speed ", "bit_mapped_tags": {"0": "B"}, "mapped_tag": " T ",
                                          "assign_direction": " Output"})"));
    const Dict f = *field_from_row(row);
    // Name and mapped tag are trimmed, but assign_direction keeps its leading blank and is passed
    // through as stored.
    EXPECT_EQ(json_dump_string(f, -1),
              u"{\"name\": \"Speed\", \"offset\": 0, \"length\": 1, \"data_type\": \"INT\", \"register_kind\": "
              "\"Holding Register\", \"direction\": \"Read\", \"description\": \"\", \"mapped_tag\": \"T\", "
              "\"bit_mapped_tags\": {\"0\": \"B\"}, \"array_mapped_tags\": {}, \"assign_direction\": \" Output\", "
              "\"bit_assign_direction\": {}, \"array_assign_direction\": {}}");
    // Adds an entry to the map in the written record. The row must still hold one entry, so the
    // record has a map of its own and later edits to it cannot reach back into the row.
    f.get(u"bit_mapped_tags").as_dict().set(QStringLiteral("1"), QStringLiteral("C"));
    EXPECT_EQ(row.bit_mapped_tags.size(), 1);
}

}  // namespace
}  // namespace hmi::test
