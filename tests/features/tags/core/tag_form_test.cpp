/*
 * Checks how a filled-in TagForm becomes tag records, or a warning with a title and text in their
 * place. New tags go through plan_new_tags and bits of a word through plan_bit_split; both return
 * the whole batch or none of it. An edit takes two steps, check_tag_edit first and then
 * apply_tag_edit, which changes the record in the list. The tests build small lists from JSON and
 * compare whole records as text, so key order counts as well as values.
 */
#include "features/tags/core/tag_form.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

// GoogleTest finds this by the argument's namespace, so it stands outside hmi, next to QString.
// Failure messages then show the text in quotes.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace hmi {
namespace {

// Indent -1 puts the record on one line, so one comparison covers its keys, their order and their
// values; an extra or a missing key fails too.
std::string one_line(const Value& v)
{
    return json_dump(v, -1).toStdString();
}

// The text must be a JSON array, as the result is taken as a list.
List tags_from(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

// Keeps the order of the records, which the tests compare along with the names.
QStringList names_of(const List& tags)
{
    QStringList out;
    for (const Value& rec : tags)
        out << tag::name(rec);
    return out;
}

// One type that can be used, and two that must be refused: Timers has only a TON member, which
// cannot become a tag, and Loop contains itself.
List motor_defs()
{
    return List{Dict{{"name", "Motor_UDT"}, {"source", "TYPE Motor_UDT : STRUCT Speed : REAL; Run : BOOL; END_STRUCT END_TYPE"}},
                Dict{{"name", "Timers"}, {"source", "TYPE Timers : STRUCT T : TON; END_STRUCT END_TYPE"}},
                Dict{{"name", "Loop"}, {"source", "TYPE Loop : STRUCT L : Loop; END_STRUCT END_TYPE"}}};
}

TEST(TagForm, PlainTagsAndArraysTakeTheirAddressesFromTheForm)
{
    // Serves both as the list of existing tags and as the list of type definitions.
    const List none;
    TagForm f;
    // The spaces around name and description are there to be trimmed. With dimension 3 each
    // element gets the next address: index 2 lands on 40001 + 2, HR:40003.
    f.name = "  Level ";
    f.data_type = "INT";
    f.address = "HR:40001";
    f.array_dim = 3;
    f.description = " tank ";
    NewTags out = plan_new_tags(none, f, none);
    ASSERT_FALSE(out.warning);
    EXPECT_EQ(names_of(out.records), QStringList({"Level[0]", "Level[1]", "Level[2]"}));
    EXPECT_EQ(one_line(out.records[2]), R"({"name": "Level[2]", "data_type": "INT", "description": "tank", )"
                                        R"("plc_address": "HR:40003", "array_dim": 3, "initial_value": "", "retentive": true})");
    EXPECT_EQ(tag::plc_address(out.records[0]), "HR:40001");

    // Without an array the name has no index, and a blank address falls back to the tag's own
    // name.
    f.array_dim = 1;
    f.address = "";
    f.initial_value = " 1.5 ";
    out = plan_new_tags(none, f, none);
    EXPECT_EQ(one_line(out.records[0]), R"({"name": "Level", "data_type": "INT", "description": "tank", )"
                                        R"("plc_address": "Level", "array_dim": 1, "initial_value": "1.5", "retentive": true})");
    // For an internal tag the typed address is ignored and the name is used again.
    f.internal = true;
    f.address = "HR:1";
    out = plan_new_tags(none, f, none);
    EXPECT_EQ(tag::plc_address(out.records[0]), "Level");
    EXPECT_TRUE(tag::is_internal(out.records[0]));

    // A blank name is no error: there are no records and no warning, so a caller must not take a
    // missing warning to mean that tags were made.
    f.name = "   ";
    out = plan_new_tags(none, f, none);
    EXPECT_TRUE(out.records.empty());
    EXPECT_FALSE(out.warning);
}

// One rule for every new name, the dialog's and a workbook's alike: a name
// that would reach routines, addresses and files as something else is
// refused, on Add (plain, array, bits) and on a rename; a kept name stays.
TEST(TagForm, NamesThatAreNoTagNamesAreRefused)
{
    const List none;
    // Each name is refused for something else: quotes and statement characters, path separators, a
    // tab, a character that reverses the text direction, and a length of 256, one more than the
    // longest name accepted below.
    for (const QString& bad : {QStringLiteral("a\"; b := 1; (*"), QStringLiteral("../../etc/passwd"),
                               QStringLiteral("Tab\tName"), QStringLiteral("Pay\u202Etxt"), QString(256, u'N')}) {
        SCOPED_TRACE(bad.left(20).toStdString());
        TagForm f;
        f.name = bad;
        f.data_type = "INT";
        NewTags out = plan_new_tags(none, f, none);
        ASSERT_TRUE(out.warning);
        EXPECT_EQ(out.warning->title, "Invalid Tag Name");
        // The message shows the name through shown_tag_name(), not raw, so the expected text is
        // built the same way.
        EXPECT_TRUE(out.warning->text.startsWith(shown_tag_name(bad) + " cannot be a tag name: "));
        EXPECT_TRUE(out.records.empty());
        // The array path must apply the same rule to the base name, not only the plain path.
        f.array_dim = 2;
        EXPECT_TRUE(plan_new_tags(none, f, none).warning);
    }
    List tags = tags_from(R"([{"name": "Word", "data_type": "INT"}, {"name": "Old name!", "data_type": "INT"}])");
    TagForm bits;
    bits.split = true;
    bits.split_source = "Word";
    // The first bit name is fine and the second holds a semicolon; one bad name is enough to
    // refuse the split.
    bits.bits = {BitRow{true, 0, "Word.Bit0"}, BitRow{true, 1, "Word;Bit1"}};
    EXPECT_EQ(plan_bit_split(tags, bits).warning->title, "Invalid Tag Name");
    TagForm edit;
    // "Old name!" would be refused as a new name, but an edit that keeps it passes, so older
    // projects stay editable. nullopt says that the tag is no array element.
    edit.name = "Old name!";
    EXPECT_FALSE(check_tag_edit(tags, tags[1], edit, std::nullopt));
    edit.name = "New;name";
    EXPECT_EQ(check_tag_edit(tags, tags[1], edit, std::nullopt)->title, "Invalid Tag Name");
    TagForm good;
    // Colon, space, dot, underscore and a letter outside ASCII are all allowed.
    good.name = "Line1:Tank 2.Level_\u00e9";
    EXPECT_FALSE(plan_new_tags(none, good, none).warning);
    good.name = "sim:sine:-10:10:5";
    good.data_type = "REAL";
    EXPECT_FALSE(plan_new_tags(none, good, none).warning);
    // The longest name that is accepted.
    good.name = QString(255, u'N');
    EXPECT_FALSE(plan_new_tags(none, good, none).warning);
}

// The name a routine declares for a tag (a plain tag, a group) is no keyword
// or type name of Structured Text, in any case, and the separators stand
// where a name can use them; a member may be any word. A tag that holds such
// a name already keeps it.
TEST(TagForm, ReservedWordsAndMalformedSeparatorsAreNoTagNames)
{
    const List none;
    // Each problem is the part of the message between "cannot be a tag name: " and the final full
    // stop; the loop below adds both. A quoted word appears as typed, so "If:Tank" reports If, not
    // IF.
    const struct {
        const char* name;
        const char* problem;  // "" when the name is taken
    } cases[] = {
        {"CALL", "CALL is a reserved word of Structured Text"},
        {"var_input", "var_input is a reserved word of Structured Text"},
        {"FUNCTION_BLOCK", "FUNCTION_BLOCK is a reserved word of Structured Text"},
        {"End_Function_Block.Run", "End_Function_Block is a reserved word of Structured Text"},
        {"REAL[2]", "REAL is a reserved word of Structured Text"},
        {"If:Tank", "If is a reserved word of Structured Text"},
        {"Tag[", "'[' must follow a name and open an index of digits closed by ']'"},
        {"Tag[x]", "'[' must follow a name and open an index of digits closed by ']'"},
        // An index is ASCII digits, as a routine writes one.
        {"Tag[\u0663]", "'[' must follow a name and open an index of digits closed by ']'"},
        {"Tag[1\uff12]", "'[' must follow a name and open an index of digits closed by ']'"},
        {"Tank.[2]", "'[' must follow a name and open an index of digits closed by ']'"},
        {"Tag[2]x", "an index ']' must end the name or come before '.' or ':'"},
        {"Tag]", "it holds ']' that closes no '['"},
        {"a..b", "'.' and ':' must stand between two parts of the name"},
        {"Tank.", "'.' and ':' must stand between two parts of the name"},
        {"Line1::Tank", "'.' and ':' must stand between two parts of the name"},
        {"Calls", ""},
        // No keyword: U+0143 is a letter of its own, not C.
        {"\u0143ALL", ""},
        {"\u0149F.Run", ""},
        {"Tank.CALL", ""},
        {"RIO_1.DO.Bit0", ""},
        {"Tank[2].Level", ""},
        {"Grid[1][2]", ""},
        {"sim:sine:-10:10:5", ""},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as all rows share the same checks.
        SCOPED_TRACE(c.name);
        TagForm f;
        // The table holds narrow strings, so the escaped characters are UTF-8 bytes and have to be
        // decoded, or one letter would arrive as several characters.
        f.name = QString::fromUtf8(c.name);
        f.data_type = "BOOL";
        const NewTags out = plan_new_tags(none, f, none);
        if (*c.problem == 0) {
            EXPECT_FALSE(out.warning);
            continue;
        }
        ASSERT_TRUE(out.warning);
        EXPECT_EQ(out.warning->title, "Invalid Tag Name");
        EXPECT_EQ(out.warning->text,
                  shown_tag_name(f.name) + " cannot be a tag name: " + QString::fromUtf8(c.problem) + u'.');
    }
    // The tag already has a reserved word as its name, so the edit that leaves it alone is let
    // through.
    const List tags = tags_from(R"([{"name": "CALL", "data_type": "BOOL"}])");
    TagForm kept;
    kept.name = "CALL";
    kept.data_type = "BOOL";
    EXPECT_FALSE(check_tag_edit(tags, tags[0], kept, std::nullopt));
}

TEST(TagForm, UdtInstancesAndTheirRefusals)
{
    const List none;
    TagForm f;
    // Two instances of a type with two members give four records. The index belongs to the
    // instance and the member follows it, in the name as in the address: base DB5, second
    // instance, Speed becomes "DB5[1].Speed".
    f.name = "M1";
    f.udt = "Motor_UDT";
    f.array_dim = 2;
    f.address = "DB5";
    f.description = "line";
    NewTags out = plan_new_tags(none, f, motor_defs());
    ASSERT_FALSE(out.warning);
    EXPECT_EQ(names_of(out.records), QStringList({"M1[0].Speed", "M1[0].Run", "M1[1].Speed", "M1[1].Run"}));
    EXPECT_EQ(tag::plc_address(out.records[2]), "DB5[1].Speed");
    // Each record also remembers its instance and the base address of that instance, both without
    // the member.
    EXPECT_EQ(tag::udt_base_address(out.records[2]), "DB5[1]");
    EXPECT_EQ(tag::udt_instance(out.records[2]), "M1[1]");
    EXPECT_EQ(tag::description(out.records[0]), "line");

    f.internal = true;  // no base address: the instance names are the bases
    out = plan_new_tags(none, f, motor_defs());
    EXPECT_EQ(tag::plc_address(out.records[1]), "M1[0].Run");
    EXPECT_TRUE(tag::is_internal(out.records[1]));

    // Three ways a type can fail, each with its own text: no member can become a tag, the type
    // contains itself, and the type is not defined.
    f.array_dim = 1;
    f.udt = "Timers";
    out = plan_new_tags(none, f, motor_defs());
    ASSERT_TRUE(out.warning);
    EXPECT_EQ(out.warning->title, "UDT Type");
    EXPECT_EQ(out.warning->text, "\"Timers\" has no elements that can become tags.");
    f.udt = "Loop";
    EXPECT_EQ(plan_new_tags(none, f, motor_defs()).warning->text, "Loop -> Loop contains itself");
    f.udt = "Gone";
    EXPECT_EQ(plan_new_tags(none, f, motor_defs()).warning->text, "Unknown data type \"Gone\"");
}

TEST(TagForm, ABatchIsRefusedWholeForTakenOrRepeatedNames)
{
    // Only the middle element, Level[1], is taken, yet Level[0] and Level[2] are not created
    // either.
    const List tags = tags_from(R"([{"name": "Level[1]"}, {"name": "Pump_Word", "data_type": "INT"}])");
    TagForm f;
    f.name = "Level";
    f.array_dim = 3;
    NewTags out = plan_new_tags(tags, f, List());
    ASSERT_TRUE(out.warning);
    EXPECT_EQ(out.warning->title, "Duplicate Tag");
    EXPECT_EQ(out.warning->text, "These tag names already exist: Level[1]");
    EXPECT_TRUE(out.records.empty());

    // Bits: the same name twice in one batch, and one already taken.
    TagForm split;
    split.split = true;
    split.split_source = "Pump_Word";
    split.retentive = false;
    // Four rows but two records: row 1 is not ticked and row 4 has no name. The bit number comes
    // from the row, not from its place in the result, so records[1] is bit 3; its name is trimmed.
    split.bits = {{true, 0, "Pump_Word.Bit0"}, {false, 1, "x"}, {true, 3, " Pump_Word.Bit3 "}, {true, 4, ""}};
    out = plan_bit_split(tags, split);
    ASSERT_FALSE(out.warning);
    EXPECT_EQ(one_line(out.records[1]),
              R"({"name": "Pump_Word.Bit3", "data_type": "BOOL", "description": "Bit 3 of Pump_Word", )"
              R"("bit_of_tag": "Pump_Word", "bit_index": 3, "array_dim": 1, "initial_value": "", "retentive": false})");
    // Both kinds of clash are reported in one warning, taken names first. A repeated name is
    // listed once, however often it occurs.
    split.bits = {{true, 0, "Same"}, {true, 1, "Same"}, {true, 2, "Level[1]"}};
    out = plan_bit_split(tags, split);
    ASSERT_TRUE(out.warning);
    EXPECT_EQ(out.warning->text, "These tag names already exist: Level[1]\nThese tag names are given more than once: Same");

    // A ticked row without a name and a named row without a tick both count as not selected.
    split.bits = {{true, 0, "  "}, {false, 1, "B"}};
    EXPECT_EQ(plan_bit_split(tags, split).warning->title, "No Bits Selected");
    // The bits are still unusable here, so getting the other text shows that the source is checked
    // first.
    split.split_source.clear();
    EXPECT_EQ(plan_bit_split(tags, split).warning->text, "Pick a source tag to split bits from.");
}

TEST(TagForm, BitSourcesAreWordTagsThatAreNoBits)
{
    // W.Bit0 is given type INT on purpose: only its link to W keeps it out of the sources, not its
    // type.
    const List tags = tags_from(R"([{"name": "S", "data_type": "SINT"}, {"name": "R", "data_type": "REAL"},
        {"name": "W", "data_type": "INT"}, {"name": "W.Bit0", "data_type": "INT", "bit_of_tag": "W"},
        {"name": "D", "data_type": "DINT"}, {"name": "B", "data_type": "BOOL"}])");
    EXPECT_EQ(bit_split_sources(tags), QStringList({"S", "W", "D"}));
    // The number of rows follows the width of the type: 8 for SINT, 16 for INT, 32 for DINT. Bits
    // count from 0, so the last row of W is Bit15.
    EXPECT_EQ(bit_rows_for(tags, "S").size(), 8u);
    EXPECT_EQ(bit_rows_for(tags, "D").size(), 32u);
    const auto rows = bit_rows_for(tags, "W");
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[15].name, "W.Bit15");
    // A type that cannot be split, or no source at all, gives an empty list instead of an error.
    EXPECT_TRUE(bit_rows_for(tags, "R").empty());
    EXPECT_TRUE(bit_rows_for(tags, "").empty());
}

TEST(TagForm, EditChecksThenWritesTheRecordAndItsBitLinks)
{
    // Just the first element carries array_dim. Asking about Arr[2] must still report a size of 3,
    // so the membership cannot be read from that record alone.
    List tags = tags_from(R"([
        {"name": "Arr[0]", "array_dim": 3}, {"name": "Arr[1]"}, {"name": "Arr[2]", "internal": true},
        {"name": "Word", "data_type": "INT", "plc_address": "HR:1"},
        {"name": "Word.Bit0", "data_type": "BOOL", "bit_of_tag": "Word", "bit_index": 0},
        {"name": "Dev", "device_id": "d1", "internal": true}])");
    const Value arr2 = tags[2];
    const auto m = array_membership(tags, arr2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->base, "Arr");
    EXPECT_EQ(m->index, 2);
    EXPECT_EQ(m->dim, 3);
    // A name without an index belongs to no array.
    EXPECT_FALSE(array_membership(tags, tags[3]));

    TagForm f;
    f.name = "Arr[2]";
    // Size 2 would leave indexes 0 and 1, so the element being edited, index 2, would be deleted
    // by its own edit.
    f.array_dim = 2;
    auto w = check_tag_edit(tags, arr2, f, m);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title, "Resize Array");
    EXPECT_EQ(w->text, "Can't reduce Array Dim to 2 while editing \"Arr[2]\" (index 2) -- that would delete the very "
                       "element you're editing. Edit a lower-indexed element instead, or delete this one directly.");
    // Growing to 5 keeps index 2 and passes.
    f.array_dim = 5;
    EXPECT_FALSE(check_tag_edit(tags, arr2, f, m));
    // The name is free to stay as it is, but not to become that of another tag.
    f.name = "Word";
    EXPECT_EQ(check_tag_edit(tags, arr2, f, m)->text, "A tag named \"Word\" already exists.");

    // Rename of a word re-points its bits; an unchecked Internal removes the key.
    TagForm word;
    // The name is trimmed, and clearing the address replaces HR:1 with the new name.
    word.name = " Word2 ";
    word.data_type = "DINT";
    word.address = "";
    word.internal = false;
    // Returns the name the tag had before the edit.
    EXPECT_EQ(apply_tag_edit(tags, tags[3], word), "Word");
    // Keys the record already had stay in place, and those it lacked are added at the end.
    EXPECT_EQ(one_line(tags[3]), R"({"name": "Word2", "data_type": "DINT", "plc_address": "Word2", "description": "", )"
                                 R"("initial_value": "", "retentive": true})");
    // The bit's link follows the rename, though the bit's own name stays "Word.Bit0".
    EXPECT_EQ(tag::bit_of_tag(tags[4]), "Word2");
    // The form leaves the Internal box unticked and not locked, so the key is removed from the
    // record rather than set to false.
    apply_tag_edit(tags, tags[2], word = TagForm{.name = "Arr[2]", .data_type = "BOOL", .address = "X"});
    EXPECT_FALSE(tags[2].as_dict().contains(u"internal"));

    // A bit tag keeps its (absent) address; a locked Internal box leaves the key.
    TagForm bit{.name = "Word.Bit0", .data_type = "BOOL", .address = "Bit 0 of tag \"Word2\"", .internal_enabled = false};
    // The address field of a bit holds a text for display; writing it to the record would make it
    // look like a PLC address.
    apply_tag_edit(tags, tags[4], bit);
    EXPECT_FALSE(tags[4].as_dict().contains(u"plc_address"));
    TagForm dev{.name = "Dev", .data_type = "BOOL", .internal = false, .internal_enabled = false};
    // The form says not internal, but its box is locked, so the record's own setting wins.
    apply_tag_edit(tags, tags[5], dev);
    EXPECT_TRUE(tag::is_internal(tags[5]));
}

TEST(TagForm, PreviewListsTheFirstElementsAndWhatIsLeftOut)
{
    List defs = motor_defs();
    // Has eight elements that can become tags, more than the preview lists, and two timers that
    // cannot.
    defs.append(Dict{{"name", "Eight"},
                     {"source", "TYPE Eight : STRUCT A : ARRAY[0..7] OF BOOL; T : TON; U : TOF; END_STRUCT END_TYPE"}});
    // The count covers all instances, 3 times 2 members, while the list shows the elements of the
    // first instance only.
    EXPECT_EQ(udt_preview_text("Motor_UDT", defs, "M1", 3),
              "Creates 6 tag(s): M1[0].Speed (REAL), M1[0].Run (BOOL)\nPLC Address, if set, is the base: each element "
              "uses \"<address>.<element>\" (symbolic PLCs).");
    // A blank name appears as "<Name>". After six elements the list stops and gives the rest as a
    // number, 8 - 6 = 2, and the skipped members get a line of their own.
    EXPECT_EQ(udt_preview_text("Eight", defs, "  ", 1).toStdString(),
              "Creates 8 tag(s): <Name>.A[0] (BOOL), <Name>.A[1] (BOOL), <Name>.A[2] (BOOL), <Name>.A[3] (BOOL), "
              "<Name>.A[4] (BOOL), <Name>.A[5] (BOOL), … +2 more\nNot created (not a tag type): T (TON), U (TOF)\n"
              "PLC Address, if set, is the base: each element uses \"<address>.<element>\" (symbolic PLCs).");
    // A type that cannot be expanded gives its problem in place of the list, with the same text as
    // the refusal on Add.
    EXPECT_EQ(udt_preview_text("Loop", defs, "x", 1), "⚠ Loop -> Loop contains itself");
}

}  // namespace
}  // namespace hmi
