// The rung records: creation values per palette kind, reader defaults under
// wrong types, invariants, the routine queries, cross-reference tags and the
// element captions with their line breaking.
#include "core/json.h"
#include "logic/ladder/element_labels.h"
#include "logic/ladder/routine_queries.h"
#include "logic/ladder/rung_model.h"

#include <gtest/gtest.h>

namespace hmi::logic::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

// The tests write records as JSON text, turn them into values here, pass them to the model
// functions and mostly compare the results as text again through dump. Tests that complete a
// record read the same value back afterwards, so they see changes made through a handle taken from
// it.
Value parse(const char* json)
{
    return json_parse(QByteArray(json));
}

// The result is compared as one line of text, so the order of keys counts as well as their values.
// A key that a completing function adds later must therefore come last in the expected string.
QString dump(const Value& v)
{
    return json_dump_string(v, -1);
}

TEST(LadderModel, NewRecordPerPaletteKind)
{
    // The output column decides which factory must accept the kind and which must refuse it. The
    // json column fixes every key a fresh record carries: the edge contacts OSR and OSF start with
    // an empty instance, while XIC and XIO start without that key.
    const struct {
        const char16_t* kind;
        bool output;
        const char* json;
    } cases[] = {
        {u"XIC", false, R"({"type": "contact", "op": "XIC", "tag": ""})"},
        {u"XIO", false, R"({"type": "contact", "op": "XIO", "tag": ""})"},
        {u"OSR", false, R"({"type": "contact", "op": "OSR", "tag": "", "instance": ""})"},
        {u"OSF", false, R"({"type": "contact", "op": "OSF", "tag": "", "instance": ""})"},
        {u"COMPARE", false, R"({"type": "compare", "opr": "=", "tag1": "", "tag2": ""})"},
        {u"FBBIT", false, R"({"type": "fb_bit", "instance": "", "field": "Q"})"},
        {u"BRANCH", false,
         R"({"type": "parallel", "items": [{"type": "series", "items": []}, {"type": "series", "items": []}]})"},
        {u"OTE", true, R"({"type": "coil", "op": "OTE", "tag": ""})"},
        {u"OTL", true, R"({"type": "coil", "op": "OTL", "tag": ""})"},
        {u"OTU", true, R"({"type": "coil", "op": "OTU", "tag": ""})"},
        {u"TIMER", true, R"({"type": "timer", "fb_type": "TON", "instance": "", "preset_ms": 0})"},
        {u"COUNTER", true,
         R"({"type": "counter", "fb_type": "CTU", "instance": "", "preset": 0, "reset_condition": null})"},
        {u"MOTION", true,
         R"({"type": "motion", "fb_type": "MC_Power", "instance": "", "axis_name": "", "axis_tags": {}, )"
         R"("position": "", "velocity": "", "acceleration": "", "deceleration": ""})"},
        {u"RAWST", true, R"({"type": "raw_st", "text": ""})"},
    };
    // Ties the table to the palette: a kind added to PALETTE_KINDS without a row here stops the
    // test before the loop runs.
    ASSERT_EQ(std::size(cases), PALETTE_KINDS.size());
    for (const auto& c : cases) {
        const QStringView kind(c.kind);
        SCOPED_TRACE(kind.toString().toStdString());
        EXPECT_EQ(is_output_kind(kind), c.output);
        EXPECT_EQ(is_condition_kind(kind), !c.output);
        const auto made = c.output ? new_output(kind) : new_condition(kind);
        // Has to stop the test on an empty result, because the next line dereferences it.
        ASSERT_TRUE(made);
        EXPECT_EQ(dump(*made), QString::fromUtf8(c.json));
        // The other side takes no such kind.
        EXPECT_FALSE(c.output ? new_condition(kind) : new_output(kind));
    }
    // Kind names are matched exactly, so lower case "xic" yields nothing. RAW cannot be created as
    // a condition either, although the captions and tag queries do read records of type raw.
    EXPECT_FALSE(new_condition(u"RAW"));
    EXPECT_FALSE(new_output(u"xic"));
    EXPECT_EQ(dump(new_rung()), uR"({"comment": "", "condition": {"type": "series", "items": []}, "outputs": []})"_s);
}

TEST(LadderModel, EveryEmptySeriesAndBranchLegIsItsOwnList)
{
    Dict a = new_series();
    Dict b = new_series();
    // The append goes through the handle into the list stored in a. If new_series handed out one
    // common empty list, the 1 would turn up in b too.
    a[u"items"_s].as_list().append(1);
    EXPECT_TRUE(b[u"items"_s].as_list().empty());
    Dict branch = *new_condition(u"BRANCH");
    List legs = branch[u"items"_s].as_list();
    // Compares identity, not content: both legs are empty and would be equal even if they were one
    // list. With a common list, an element put into one leg would appear in the other.
    EXPECT_FALSE(node_items(legs[0]).same_object(node_items(legs[1])));
}

TEST(LadderModel, WrongTypedKeysReadAsDefaults)
{
    // One record serves all the readers below, with a wrong type under each key they ask for: text
    // for items and condition, a record for outputs, a number for rungs.
    const Value odd = parse(R"({"type": "series", "items": "abc", "tag": ["a"], "op": 3,
                                "condition": "x", "outputs": {"a": 1}, "rungs": 7})");
    EXPECT_TRUE(node_items(odd).empty());
    EXPECT_FALSE(rung_condition(odd));
    EXPECT_TRUE(rung_outputs(odd).empty());
    EXPECT_TRUE(routine_rungs(odd).empty());
    EXPECT_EQ(str(odd, u"tag"), QString());
    // A list cannot be shown, so the caller's default "d" is returned. The number under op can be
    // shown and comes back as the text "3", so shown_key is more lenient than a plain text read.
    EXPECT_EQ(shown_key(odd, u"tag", u"d"_s), u"d"_s);
    EXPECT_EQ(shown_key(odd, u"op"), u"3"_s);
    // A node that is no record at all reads as an empty one.
    EXPECT_EQ(node_type(Value(5)), QString());
    EXPECT_TRUE(node_items(Value()).empty());
    // Captions and queries over such records take the defaults too.
    EXPECT_EQ(leaf_label_text(parse(R"({"type": "contact", "tag": ["a"]})")), u"(no tag)"_s);
    // Each rung is broken in another way: text where lists belong, a rung that is plain text, then
    // a list as condition with a timer whose instance is a list and an output that is the number
    // 4. The queries must step over all of it and still find axis "A" in the last box.
    const Value routine = parse(R"({"rungs": [
        {"condition": {"type": "series", "items": "abc"}, "outputs": "x"},
        "not a rung",
        {"condition": [1], "outputs": [{"type": "timer", "instance": ["T"]}, 4,
                                       {"type": "motion", "axis_name": "A", "axis_tags": "CW"}]}]})");
    EXPECT_TRUE(instance_names(routine).isEmpty());
    EXPECT_EQ(axis_names(routine), QStringList{u"A"_s});
    EXPECT_TRUE(axis_tags_for(routine, u"A"_s).empty());
}

TEST(LadderModel, CompletingStoresTheDefaultsAndWrapsStrayNodes)
{
    Value routine = parse(R"({"name": "R"})");
    Dict r = routine.as_dict();
    // Completing works in place through r, which shares its record with routine; that is why
    // dumping routine shows the new rungs list.
    complete_routine(r);
    EXPECT_EQ(dump(routine), uR"({"name": "R", "rungs": []})"_s);

    // A lone contact as condition is kept and wrapped in a series rather than replaced, so no
    // logic is lost. Only the absent outputs are filled with an empty list.
    Value rung = parse(R"({"comment": "c", "condition": {"type": "contact", "tag": "A"}})");
    Dict d = rung.as_dict();
    complete_rung(d);
    EXPECT_EQ(dump(rung),
              uR"({"comment": "c", "condition": {"type": "series", "items": [{"type": "contact", "tag": "A"}]}, "outputs": []})"_s);
    // Null and text hold no node to keep, so they give way to an empty series and an empty list.
    // No comment key is added to a rung that lacks one.
    Value bare = parse(R"({"condition": null, "outputs": "x"})");
    Dict b = bare.as_dict();
    complete_rung(b);
    EXPECT_EQ(dump(bare), uR"({"condition": {"type": "series", "items": []}, "outputs": []})"_s);

    // Three kinds of stray leg: a record without a type becomes a series and keeps its items, a
    // contact is wrapped in a series of its own, and the number 3 is replaced by an empty series.
    // The number of legs stays three.
    Value par = parse(R"({"type": "parallel", "items": [{"items": []}, {"type": "contact", "tag": "B"}, 3]})");
    Dict p = par.as_dict();
    complete_group(p);
    EXPECT_EQ(dump(par), uR"({"type": "parallel", "items": [{"items": [], "type": "series"}, )"
                         uR"({"type": "series", "items": [{"type": "contact", "tag": "B"}]}, {"type": "series", "items": []}]})"_s);
    // Cross-check between the two functions: what complete_group leaves behind must satisfy
    // check_invariants once it sits inside a rung.
    EXPECT_TRUE(check_invariants(Value(Dict{{u"condition"_s, Dict{{u"type"_s, u"series"_s}, {u"items"_s, List{par}}}},
                                                {u"outputs"_s, List()}})).isEmpty());
}

TEST(LadderModel, Invariants)
{
    // Each problem starts with the path to the offending node, counted from zero, so
    // condition.items[0].items[0] is the first leg of the first element. Empty legs are allowed,
    // but a parallel with no legs is not. For XIC and XIO the mere presence of the instance key is
    // a problem, even with empty text.
    const struct {
        const char* rung;
        QStringList problems;
    } cases[] = {
        {R"({"comment": "", "condition": {"type": "series", "items": []}, "outputs": []})", {}},
        {R"({"condition": {"type": "series", "items": [{"type": "parallel", "items": [
             {"type": "series", "items": [{"type": "contact", "op": "OSR", "tag": "A", "instance": "E"}]},
             {"type": "series", "items": []}]}]}, "outputs": []})",
         {}},
        {R"({"condition": {"type": "contact"}, "outputs": []})", {u"condition: not a series"_s}},
        {R"({"outputs": []})", {u"condition: not a series"_s}},
        {R"({"condition": {"type": "series", "items": []}})", {u"outputs: not a list"_s}},
        {R"({"condition": {"type": "series", "items": [{"type": "parallel", "items": []}]}, "outputs": []})",
         {u"condition.items[0]: a parallel without legs"_s}},
        {R"({"condition": {"type": "series", "items": [{"type": "parallel", "items": [{"type": "contact"}]}]},
             "outputs": []})",
         {u"condition.items[0].items[0]: a leg of a parallel is not a series"_s}},
        {R"({"condition": {"type": "series", "items": [{"type": "contact", "op": "XIO", "instance": ""}]},
             "outputs": []})",
         {u"condition.items[0]: an XIC/XIO contact carries an instance"_s}},
        {R"({"condition": {"type": "series", "items": "abc"}, "outputs": []})",
         {u"condition: items is not a list"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rung);
        EXPECT_EQ(check_invariants(parse(c.rung)), c.problems);
    }
}

TEST(LadderModel, InstanceAndAxisQueries)
{
    // The data mixes names that count with ones that must be skipped: an instance on an XIC
    // contact, an OSF without one, an fb_bit that merely refers to an instance, an empty motion
    // instance and T1 used twice. The axis names differ only in case or in a trailing space.
    const Value routine = parse(R"({"rungs": [
        {"condition": {"type": "series", "items": [
            {"type": "contact", "op": "OSR", "tag": "A", "instance": "E1"},
            {"type": "contact", "op": "XIC", "tag": "B", "instance": "Stale"},
            {"type": "contact", "op": "OSF", "tag": "B"},
            {"type": "fb_bit", "instance": "FB"}]},
         "outputs": [{"type": "timer", "instance": "T1"},
                     {"type": "counter", "instance": "C1", "reset_condition":
                        {"type": "series", "items": [{"type": "contact", "op": "OSF", "instance": "E2"}]}},
                     {"type": "coil", "tag": "Y"},
                     {"type": "motion", "instance": "", "axis_name": "Axis1",
                      "axis_tags": {"ControlWord": " ", "StatusWord": " S1 "}}]},
        {"condition": {"type": "series", "items": []},
         "outputs": [{"type": "timer", "instance": "T1"},
                     {"type": "motion", "instance": "M1", "axis_name": "Axis1",
                      "axis_tags": {"ControlWord": "C2", "StatusWord": "S2", "Extra": "X"}},
                     {"type": "motion", "axis_name": "axis1", "axis_tags": {"ModeOfOperation": "Mo"}},
                     {"type": "motion", "axis_name": "Axis1 ", "axis_tags": {"ModeOfOperation": "Mo"}},
                     {"type": "motion", "axis_name": ""}]}]})");
    // The order is that of the walk: the condition first, then the outputs, with a counter's reset
    // condition right after the counter, so E2 follows C1. The second T1 is dropped, and Stale and
    // FB do not appear.
    EXPECT_EQ(instance_names(routine), (QStringList{u"E1"_s, u"T1"_s, u"C1"_s, u"E2"_s, u"M1"_s}));
    // Axis names are kept exactly as stored, so "Axis1", "axis1" and "Axis1 " are three axes; the
    // empty name is left out.
    EXPECT_EQ(axis_names(routine), (QStringList{u"Axis1"_s, u"axis1"_s, u"Axis1 "_s}));
    // The name asked for is trimmed, the stored ones are not, so the box of "Axis1 " adds no
    // ModeOfOperation. For each key the first non-blank value wins and is trimmed: StatusWord
    // gives S1 from the first box, while its blank ControlWord leaves room for C2 from the second.
    EXPECT_EQ(dump(axis_tags_for(routine, u"  Axis1 "_s)),
              uR"({"StatusWord": "S1", "ControlWord": "C2", "Extra": "X"})"_s);
    EXPECT_TRUE(axis_tags_for(routine, u"   "_s).empty());
    // Leaving out the record being edited: only the second box counts.
    const Value first_motion = rung_outputs(routine_rungs(routine)[0])[3];
    // With the first box left out, S1 no longer hides S2, and the keys follow the order of the
    // second box.
    EXPECT_EQ(dump(axis_tags_for(routine, u"Axis1"_s, first_motion.as_dict())),
              uR"({"ControlWord": "C2", "StatusWord": "S2", "Extra": "X"})"_s);

    // Entries with an empty, absent or non-text name are skipped. " B" keeps its leading space,
    // since names are not trimmed here.
    const List tags = parse(R"([{"name": "A"}, {"name": ""}, {"type": "BOOL"}, {"name": 4}, {"name": " B"}])")
                          .as_list();
    EXPECT_EQ(known_tag_names(tags), (QSet<QString>{u"A"_s, u" B"_s}));
    EXPECT_TRUE(known_tag_names(List()).isEmpty());
}

TEST(LadderModel, ReferencedTags)
{
    const QSet<QString> known{u"Pump"_s, u"Level"_s, u"Tank"_s, u"Arr[2]"_s, u"Count"_s, u"R"_s};
    // Tag fields are reported even when unknown, but the literal 50 is not. Free text yields known
    // names only, without the member path: Tank.Out.Bit gives Tank, and Arr[2].Done gives Arr[2]
    // while Arr[3] is ignored. Instances, fb_type, axis_tags and the tags inside a reset condition
    // do not count, which is why R is absent although it is known.
    const struct {
        const char* element;
        QStringList tags;
    } cases[] = {
        {R"({"type": "coil", "op": "OTE", "tag": "Unknown"})", {u"Unknown"_s}},
        {R"({"type": "contact", "op": "XIC", "tag": "  Pump  "})", {u"Pump"_s}},
        {R"({"type": "compare", "opr": ">", "tag1": "Level", "tag2": "50"})", {u"Level"_s}},
        {R"({"type": "raw_st", "text": "Level := Pump + Level; Tank.Out.Bit := TRUE;"})",
         {u"Level"_s, u"Pump"_s, u"Tank"_s}},
        {R"({"type": "raw", "text": "Arr[2].Done AND NOT Arr[3].Done"})", {u"Arr[2]"_s}},
        {R"({"type": "timer", "fb_type": "TON", "instance": "T1", "preset_ms": 5})", {}},
        {R"({"type": "counter", "instance": "C", "acc_tag": "Count",
             "reset_condition": {"type": "contact", "tag": "R"}})",
         {u"Count"_s}},
        {R"({"type": "contact", "tag": "Pump", "instance": "Pump"})", {u"Pump"_s}},
        {R"({"type": "motion", "fb_type": "Pump", "axis_tags": {"ControlWord": "Level"}, "position": "Tank"})",
         {u"Tank"_s}},
        {R"({"type": "contact", "tag": 3})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        // Lists are compared in order: names come by first appearance and once each, so "Level :=
        // Pump + Level" gives Level, then Pump.
        EXPECT_EQ(referenced_tags(parse(c.element), known), c.tags);
    }
}

TEST(LadderModel, Captions)
{
    // Parts are joined by two spaces even when one is empty, so a timer without an instance shows
    // four spaces before PT. Presets are shown in seconds with six significant digits: 1234567 ms
    // reads 1234.57s and 1000000000 ms reads 1e+06s. Motion captions show only what the block
    // uses, so MC_Stop omits position and velocity. ST text is trimmed first and then cut to forty
    // characters.
    const struct {
        const char* record;
        bool output;
        QString text;
    } cases[] = {
        {R"({"type": "contact", "tag": ""})", false, u"(no tag)"_s},
        {R"({"type": "contact", "tag": "Start"})", false, u"Start"_s},
        {R"({"type": "fb_bit", "instance": "", "field": "Q"})", false, u".Q"_s},
        {R"({"type": "fb_bit", "instance": "T1"})", false, u"T1.Q"_s},
        {R"({"type": "compare", "tag1": "", "tag2": ""})", false, u" = "_s},
        {R"({"type": "compare", "tag1": "Level", "opr": ">", "tag2": 50})", false, u"Level > 50"_s},
        {R"({"type": "raw", "text": ""})", false, u"(empty)"_s},
        {R"({"type": "raw", "text": " a OR b "})", false, u" a OR b "_s},
        {R"({"type": "bogus"})", false, u"?"_s},
        {R"({"type": "timer", "fb_type": "TOF", "instance": "T5", "preset_ms": 2500})", true, u"TOF  T5  PT=2.5s"_s},
        {R"({"type": "timer", "preset_ms": 250})", true, u"TON    PT=0.25s"_s},
        {R"({"type": "timer", "preset_ms": 1000})", true, u"TON    PT=1s"_s},
        {R"({"type": "timer"})", true, u"TON    PT=0s"_s},
        {R"({"type": "timer", "preset_ms": 1234567})", true, u"TON    PT=1234.57s"_s},
        {R"({"type": "timer", "preset_ms": 1000000000})", true, u"TON    PT=1e+06s"_s},
        {R"({"type": "counter", "instance": "C1", "preset": 100})", true, u"CTU  C1  PV=100"_s},
        {R"({"type": "counter", "fb_type": "CTD", "instance": "C1", "preset": 3, "acc_tag": "Count_Out"})", true,
         u"CTD  C1  PV=3  ACC=Count_Out"_s},
        {R"({"type": "counter", "acc_tag": ""})", true, u"CTU    PV=0"_s},
        {R"({"type": "motion", "fb_type": "MC_Stop", "instance": "M", "axis_name": "X", "position": "1",
             "velocity": "2"})",
         true, u"MC_Stop  M  Axis=X"_s},
        {R"({"type": "motion", "instance": "M"})", true, u"MC_Power  M  Axis="_s},
        {R"({"type": "motion", "fb_type": "MC_MoveRelative", "instance": "M", "axis_name": "X", "position": "10"})",
         true, u"MC_MoveRelative  M  Axis=X  Pos=10  Vel="_s},
        {R"({"type": "motion", "fb_type": "MC_MoveVelocity", "axis_name": "X", "velocity": "V"})", true,
         u"MC_MoveVelocity    Axis=X  Vel=V"_s},
        {R"({"type": "raw_st", "text": "   "})", true, u"ST: (empty)"_s},
        {R"({"type": "raw_st", "text": "  0123456789012345678901234567890123456789XYZ"})", true,
         u"ST: 0123456789012345678901234567890123456789"_s},
        {R"({"type": "raw_st", "text": "a\nb"})", true, u"ST: a\nb"_s},
        {R"({"type": "coil", "tag": "Y"})", true, u"?"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const Value rec = parse(c.record);
        EXPECT_EQ(c.output ? output_label(rec) : leaf_label_text(rec), c.text);
    }
    // Coils have a caption function of their own; output_label answers "?" for them, as the last
    // row of the table shows.
    EXPECT_EQ(coil_label_text(parse(R"({"type": "coil"})")), u"(no tag)"_s);
    EXPECT_EQ(coil_label_text(parse(R"({"type": "coil", "tag": "Y1"})")), u"Y1"_s);
    // Forty characters, not forty UTF-16 units.
    const QString emoji = u"\U0001F600"_s.repeated(41);
    // Each face takes two UTF-16 units, so the text is 82 units long. A cut by units would leave
    // only twenty faces instead of forty.
    EXPECT_EQ(output_label(Value(Dict{{u"type"_s, u"raw_st"_s}, {u"text"_s, emoji}})),
              u"ST: "_s + u"\U0001F600"_s.repeated(40));
}

TEST(LadderModel, WrappingLines)
{
    // Lines break at spaces or after a hyphen, and the space at a break is dropped. A word longer
    // than a line is cut and first fills the room left: "cdefgh" at width 5 puts "cd" behind "ab
    // ". Leading spaces stay, a tab fills up to column 8 and a newline becomes one space.
    const struct {
        QString text;
        int per_line;
        QString out;
    } cases[] = {
        {u"ab cdefgh"_s, 5, u"ab cd\nefgh"_s},
        {u"Pump-1 Run"_s, 5, u"Pump-\n1 Run"_s},
        {u"  ab cd"_s, 5, u"  ab\ncd"_s},
        {u"Motor_Start_Pushbutton_Input"_s, 12, u"Motor_Start_\nPushbutton_I\nnput"_s},
        {u"abcd efghijklm"_s, 5, u"abcd\nefghi\njklm"_s},
        {u"a\tb"_s, 12, u"a       b"_s},
        {u"a\nb"_s, 12, u"a b"_s},
        {u"Run"_s, 3, u"Run"_s},
        {u""_s, 5, u""_s},
        {u"    "_s, 5, u"    "_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(wrap_label_lines(c.text, c.per_line), c.out);
    }
    // The pixel width is divided by the character width: 60 / 5 gives 12. Narrow boxes still get 3
    // characters, where 10 / 5 would give 2, and a character width of 0 counts as 1, which avoids
    // a division by zero.
    EXPECT_EQ(label_chars_per_line(5, 60), 12);
    EXPECT_EQ(label_chars_per_line(5, 10), 3);
    EXPECT_EQ(label_chars_per_line(0, 60), 60);
}

}  // namespace
}  // namespace hmi::logic::ladder
