// Auto Assign Tags without widgets: the rows a device gives, what a row shows
// and falls back to, the names Auto-Fill proposes and what Apply writes into
// the device's own field records.
#include "features/data_exchange/core/auto_assign.h"

#include "comms/kit/device_tags.h"
#include "core/record.h"

#include <gtest/gtest.h>

namespace hmi::data_exchange {
namespace {

using comms::DeviceTagPart;

// A byte-map field with the keys these tests need. The type together with the length decides into
// how many rows it expands.
Dict field(const QString& name, const QString& type, int length, const QString& direction = QStringLiteral("Read"))
{
    return Dict{{"name", Value(name)}, {"offset", Value(0)}, {"length", Value(length)},
                {"data_type", Value(type)}, {"direction", Value(direction)}};
}

// The name contains spaces on purpose: generated raw tags use "Pump_Skid_1", while the collected
// mappings report the name as written.
Dict device(const List& process, const List& config = List())
{
    return Dict{{"device_id", Value("dev_1")}, {"name", Value("Pump Skid 1")}, {"process_bytes", Value(process)},
                {"config_bytes", Value(config)}};
}

// One "table:field" text per row, which checks the order, the table and the bit or element suffix
// together.
QStringList labels(const std::vector<AutoAssignRow>& rows)
{
    QStringList out;
    for (const AutoAssignRow& r : rows)
        out << r.table_name + u':' + row_field_label(r);
    return out;
}

// Makes one edit per row, in row order. Tags beyond the end of the list come out empty, so passing
// {} gives all rows a blank tag, and a test then fills in the rows it cares about by index.
std::vector<AutoAssignEdit> edits(const std::vector<AutoAssignRow>& rows, QStringList tags,
                                  const QString& assign = QStringLiteral("Input"))
{
    std::vector<AutoAssignEdit> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back({tags.value(qsizetype(i)), assign});
    return out;
}

// A BOOL longer than 1 gives a row per bit and an INT longer than 1 a row per element, while a
// STRING stays one row whatever its length. Fields of length 1 give one row without a suffix.
TEST(AutoAssignRows, FieldsExpandToTheGrainOfTheirGeneratedTags)
{
    // Kept in a variable so that the rows can be compared with this very record later. Applying
    // edits relies on that identity to reach the device.
    const Dict status = field("Status", "BOOL", 3);
    const Dict module = device(List{Value(status), Value(field("Flag", "BOOL", 1)), Value(field("Text", "STRING", 10)),
                                    Value(field("Temp", "INT", 2)), Value(field("Mode", "INT", 1))},
                               List{Value(field("Mode", "INT", 1)), Value(Dict{{"name", Value("Bare")}})});
    const std::vector<AutoAssignRow> rows = expand_auto_assign_rows(module);
    EXPECT_EQ(labels(rows), QStringList({"Process:Status.Bit0", "Process:Status.Bit1", "Process:Status.Bit2",
                                         "Process:Flag", "Process:Text", "Process:Temp[0]", "Process:Temp[1]",
                                         "Process:Mode", "Config:Mode", "Config:Bare"}));
    // The rows hold the device's own record, not a copy.
    EXPECT_TRUE(rows[0].field.same_object(status));
    EXPECT_TRUE(rows[2].field.same_object(status));
    EXPECT_EQ(rows[5].sub_kind, DeviceTagPart::Element);
    EXPECT_EQ(rows[9].sub_kind, DeviceTagPart::Whole);  // no type, no length: one row
}

// An override counts when it is exactly "Input" or "Output". Otherwise the direction of the field
// decides: "Write" shows as Output, "Read" and "Read/Write" as Input.
TEST(AutoAssignRows, AssignAsFallsBackToTheFieldsDirection)
{
    struct Case {
        const char* direction;
        Value override_value;
        const char* expected;
    };
    const Case cases[] = {
        {"Write", Value(""), "Output"},       {"Read", Value(""), "Input"},
        {"Read/Write", Value(), "Input"},     {"Read", Value("Output"), "Output"},
        {"Write", Value("Input"), "Input"},   {"Read", Value("output"), "Input"},  // not a member: falls back
        {"Write", Value(3), "Output"},
    };
    for (const Case& c : cases) {
        Dict f = field("X", "INT", 1, c.direction);
        // A null here stands for a record without the key, which differs from the cases that store
        // an empty string.
        if (!c.override_value.is_null())
            f.set("assign_direction", c.override_value);
        EXPECT_EQ(row_current_assign_direction(AutoAssignRow{"Process", f}), c.expected)
            << c.direction << " " << c.override_value.repr().toStdString();
    }
    // Per bit: only bit 3 carries an override.
    Dict word = field("W", "BOOL", 4);
    // Per-bit settings are maps keyed by the bit number as text. Bits without an entry fall back
    // to the field's direction, or to an empty tag.
    word.set("bit_assign_direction", Dict{{"3", Value("Output")}});
    word.set("bit_mapped_tags", Dict{{"1", Value("B1")}});
    const std::vector<AutoAssignRow> rows = expand_auto_assign_rows(device(List{Value(word)}));
    // The two settings are looked up independently: bit 1 has a tag but no override, and bit 3 the
    // reverse.
    QStringList shown, tags;
    for (const AutoAssignRow& r : rows) {
        shown << row_current_assign_direction(r);
        tags << row_current_mapped_tag(r);
    }
    EXPECT_EQ(shown, QStringList({"Input", "Input", "Input", "Output"}));
    EXPECT_EQ(tags, QStringList({"", "B1", "", ""}));
}

// A proposal is the cleaned field name, the element index if there is one, and the direction. A
// name in use gets a number from _2 upward until it is free.
TEST(AutoAssignProposals, NamesAvoidTakenOnesExactlyAndEachOther)
{
    // With no field name to build on, the four bits are proposed as Bit0_Input to Bit3_Input.
    Dict nameless = field("", "BOOL", 4);
    const Dict module =
        device(List{Value(field("Motor Speed", "INT", 1)), Value(field("A B", "INT", 1)), Value(field("A-B", "INT", 1)),
                    Value(field("Pump", "INT", 1)), Value(field("%%", "INT", 1, "Write")),
                    Value(field("RW", "INT", 1, "Read/Write")), Value(field("Temp", "INT", 3, "Write")),
                    Value(nameless), Value(field("Kept", "INT", 1))});
    const std::vector<AutoAssignRow> rows = expand_auto_assign_rows(module);
    // Runs parallel to the rows. A row that already has a tag gets an empty proposal, which is why
    // the expected list ends with an empty string.
    std::vector<QString> mapped(rows.size());
    mapped.back() = QStringLiteral("A_B_Input");  // a mapped row's name is taken too
    // "Motor_Speed_Input" and its _2 are taken, so _3 is next. "pump_input" does not block
    // "Pump_Input", as the comparison is case-sensitive.
    const std::vector<QString> got = propose_bridge_names(
        rows, mapped, {QStringLiteral("Motor_Speed_Input"), QStringLiteral("Motor_Speed_Input_2"),
                       QStringLiteral("pump_input")});
    // "A B" and "A-B" both clean to "A_B". That name is held by the mapped row, so the first gets
    // _2 and the second, avoiding the first, gets _3. Nothing usable is left of "%%", so "Device"
    // takes its place.
    const std::vector<QString> expected{"Motor_Speed_Input_3", "A_B_Input_2", "A_B_Input_3", "Pump_Input",
                                        "Device_Output", "RW_Input", "Temp_0_Output", "Temp_1_Output",
                                        "Temp_2_Output", "Bit0_Input", "Bit1_Input", "Bit2_Input", "Bit3_Input",
                                        ""};
    EXPECT_EQ(got, expected);
}

// Two results are checked: the maps written into the device's own records, and the returned list
// of mappings, which leaves out the rows with a blank tag.
TEST(AutoAssignApply, WritesBackOnceAndNamesTheGeneratedTags)
{
    Dict status = field("Status", "BOOL", 8);
    // Bits past the shortened Length and a cleared bit must disappear.
    status.set("bit_mapped_tags", Dict{{"0", Value("Old0")}, {"3", Value("Old3")}, {"12", Value("Gone")}});
    status.set("bit_assign_direction", Dict{{"12", Value("Output")}});
    Dict temp = field("Temp", "INT", 3);
    Dict hr = field("Setpoint", "INT", 1, "Read/Write");
    Dict cleared = field("Cleared", "INT", 1, "Write");
    cleared.set("mapped_tag", "Was");
    // Has neither name nor length, so it gives a single row, and its raw tag has to be derived
    // from the offset.
    Dict nameless_cfg = Dict{{"offset", Value(4)}, {"data_type", Value("INT")}};
    const Dict module = device(List{Value(status), Value(temp), Value(hr), Value(cleared)}, List{Value(nameless_cfg)});
    const std::vector<AutoAssignRow> rows = expand_auto_assign_rows(module);
    // 8 bits of Status, 3 elements of Temp, and one row each for Setpoint, Cleared and the config
    // field make 14. The edits below address rows by index, so this count has to hold first.
    ASSERT_EQ(rows.size(), 14u);
    std::vector<AutoAssignEdit> e = edits(rows, {});
    e[3] = {"S3", "Output"};   // Status.Bit3
    e[5] = {"S5", "Input"};    // Status.Bit5
    e[10] = {"T2", "Input"};   // Temp[2]
    e[11] = {"SP", "Output"};  // Setpoint
    e[12] = {"", "Output"};    // Cleared: blanked
    e[13] = {"S5", "Input"};   // the nameless Config field, the same bridge tag again
    // Edits are matched to rows by position, and the records change through the handles the rows
    // hold.
    const List mappings = apply_auto_assign(module, rows, e);

    // The map is rebuilt from the edits: bits 0 and 3 had old tags, bit 0 was left blank and
    // disappears, and bit 3 takes the new one. Entry 12 has no row among the 8 bits and goes too.
    EXPECT_EQ(Value(dict_of(Value(status), u"bit_mapped_tags")), Value(Dict{{"3", Value("S3")}, {"5", Value("S5")}}));
    EXPECT_EQ(Value(dict_of(Value(status), u"bit_assign_direction")),
              Value(Dict{{"3", Value("Output")}, {"5", Value("Input")}}));
    EXPECT_FALSE(status.contains(u"mapped_tag"));  // a packed field keeps its own keys untouched
    // Elements 0 and 1 were left blank and have no entry, rather than an empty one.
    EXPECT_EQ(Value(dict_of(Value(temp), u"array_mapped_tags")), Value(Dict{{"2", Value("T2")}}));
    // A field with a single row keeps its key with an empty tag, and its direction is still
    // stored.
    EXPECT_EQ(str(Value(cleared), u"mapped_tag"), u"");
    EXPECT_EQ(str(Value(cleared), u"assign_direction"), u"Output");

    // "Output" becomes the direction "Write" and "Input" becomes "Read", whatever the field's own
    // direction is. Setpoint is "Read/Write" and ends up as "Write". The same bridge tag may
    // appear twice, as S5 does, and the nameless config field gets "CB4" from its offset 4.
    const List expected{
        Value(Dict{{"raw_tag", Value("Pump_Skid_1.Status.Bit3")}, {"bridge_tag", Value("S3")},
                   {"direction", Value("Write")}, {"data_type", Value("BOOL")}}),
        Value(Dict{{"raw_tag", Value("Pump_Skid_1.Status.Bit5")}, {"bridge_tag", Value("S5")},
                   {"direction", Value("Read")}, {"data_type", Value("BOOL")}}),
        Value(Dict{{"raw_tag", Value("Pump_Skid_1.Temp[2]")}, {"bridge_tag", Value("T2")},
                   {"direction", Value("Read")}, {"data_type", Value("INT")}}),
        Value(Dict{{"raw_tag", Value("Pump_Skid_1.Setpoint")}, {"bridge_tag", Value("SP")},
                   {"direction", Value("Write")}, {"data_type", Value("INT")}}),
        Value(Dict{{"raw_tag", Value("Pump_Skid_1.CB4")}, {"bridge_tag", Value("S5")},
                   {"direction", Value("Read")}, {"data_type", Value("INT")}}),
    };
    EXPECT_EQ(Value(mappings), Value(expected));

    // Every raw tag of a named field is a tag that generation makes.
    Dict named = module.deep_copy();
    list_of(Value(named), u"config_bytes").clear();
    const comms::TagGenerationResult generated = comms::generate_tags_for_module(named, List());
    QStringList names;
    for (const Value& t : generated.tags)
        names << str(t, u"name");
    // Covers the first four mappings. The fifth belongs to the nameless config field, which was
    // taken out of the copy just above.
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_TRUE(names.contains(str(mappings[i], u"raw_tag"))) << str(mappings[i], u"raw_tag").toStdString();
}

// Applying touches a per-bit map when the field has bit rows. A field shown as one row has none,
// so a map left from a longer length survives the write.
TEST(AutoAssignApply, AFieldWithoutRowsKeepsItsMapsAndTheCollectorAgrees)
{
    // Shortened to length 1: no bit rows, so the old map stays as stored.
    Dict was_packed = field("Word", "BOOL", 1);
    was_packed.set("bit_mapped_tags", Dict{{"4", Value("Keep")}});
    const Dict module = device(List{Value(was_packed), Value(field("Word2", "BOOL", 2))});
    const std::vector<AutoAssignRow> rows = expand_auto_assign_rows(module);
    // Three rows: Word as a whole, then the two bits of Word2. The last tag is blank, which is why
    // two mappings are expected and not three.
    std::vector<AutoAssignEdit> e = edits(rows, {"W", "B0", ""});
    const List mappings = apply_auto_assign(module, rows, e);
    EXPECT_EQ(Value(dict_of(Value(was_packed), u"bit_mapped_tags")), Value(Dict{{"4", Value("Keep")}}));
    ASSERT_EQ(mappings.size(), 2);

    // The collector derives the same raw tags from the written records.
    const List collected = comms::collect_all_mappings(List{Value(module)});
    ASSERT_EQ(collected.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_EQ(str(collected[i], u"raw_tag"), str(mappings[i], u"raw_tag"));
        EXPECT_EQ(str(collected[i], u"direction"), u"Read");
        EXPECT_EQ(str(collected[i], u"device_name"), u"Pump Skid 1");
    }
}

}  // namespace
}  // namespace hmi::data_exchange
