/*
 * Checks which tags a sequence takes with it, its trip through a bundle file, and the renaming of
 * the tags it owns. referenced_tag_names lists names from the records alone, resolve_sequence_tags
 * matches them with the project's tags, and export writes the matches and reports the rest.
 * Renaming returns a changed sequence, changed tags and a map from old to new names. The rename
 * patterns are also run through python's re, so they have to stay within the syntax both engines
 * read alike.
 */
#include "logic/bundles/sequence_bundle.h"

#include "core/json.h"
#include "support/test_support.h"
#include "python_json.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::bundles::sequence_bundle {
namespace {

using namespace Qt::StringLiterals;

Dict parse_dict(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

QStringList six(const QString& seq, const QString& step)
{
    // The order is part of what is expected: the tests compare whole lists, and the tags of one
    // step stand together before those of the next.
    return {seq + u"_Settings_Min."_s + step,  seq + u"_Settings_Max."_s + step,
            seq + u"_Report_Values."_s + step, seq + u"_Report_Status."_s + step,
            seq + u"_Settings_Time."_s + step, seq + u"_Settings_Time_Max."_s + step};
}

// Open loses its blanks, and the step without a name goes by its number, as Step20. Literals,
// Ton.ET and pv are not counted as tags, though Pump.Q is. In the two rows with raw_st the tag1
// does not count, even where the raw text is blank. time_tag repeats one of Open's six tags and
// adds nothing.
const char* kSequence = R"({
    "sequence_id": 4, "name": "Fill", "linked_routine_id": 7, "auto_sync": true,
    "start_condition": [{"tag1": "Start", "opr": "=", "tag2": "TRUE"}],
    "steps": [
        {"step_number": 10, "name": " Open ", "time_tag": "Fill_Settings_Time.Open", "timeout_tag": "Level",
         "transitions": [{"terms": [{"tag1": "Level", "opr": ">", "tag2": "50"},
                                    {"tag1": "Ton.ET", "opr": ">", "tag2": "T#5s"}], "target_step": 20}],
         "on_activate": [{"tag1": "Valve", "opr": "=", "tag2": "Arr[Idx]"}],
         "while_active": [{"raw_st": "Pump := Arr [ Idx ] AND Ok;", "tag1": "Ignored"}, {"raw_st": "  ", "tag1": "Blank"}]},
        {"step_number": 20, "name": ""}
    ],
    "step_overrides": [{"trigger": [{"tag1": "Abort", "opr": "=", "tag2": "'x'"}], "destination_step": 10}],
    "watch_tags": [" Level ", "Watch", "pv", "Pump.Q"]
})";

TEST(SequenceBundle, ClosureStepTagsMentionsBindingsAndArrays)
{
    const Dict routine = parse_dict(R"({"var_bindings": {"a": "Bound", "b": "", "c": "Level", "d": " Spaced "}})");
    QStringList expected = six(u"Fill"_s, u"Open"_s) + six(u"Fill"_s, u"Step20"_s);
    expected += {u"Start"_s, u"Level"_s, u"Valve"_s, u"Arr[Idx]"_s, u"Pump"_s, u"Arr [ Idx ]"_s, u"Ok"_s,
                 u"Abort"_s, u"Watch"_s, u"Pump.Q"_s, u"Bound"_s, u" Spaced "_s};
    // The routine's bindings come last and as written: Level is already listed, the empty one is
    // skipped, and " Spaced " keeps its blanks, whereas the watch tag " Level " is trimmed.
    EXPECT_EQ(referenced_tag_names(parse_dict(kSequence), routine), expected);

    const List project = json_parse(QByteArray(R"([
        {"name": "Arr[2]", "plc_address": "A2"}, {"name": "Arr[07]", "plc_address": "A7"},
        {"name": "Arr[0]", "plc_address": "A0"}, {"name": "Idx", "plc_address": "I"},
        {"name": "Level", "plc_address": ""}, {"name": "Start", "plc_address": "x"},
        {"name": "Start", "plc_address": "later"}, {"name": "Fill_Settings_Min.Open", "plc_address": "M"}
    ])")).as_list();
    const TagSelection sel = resolve_sequence_tags(parse_dict(kSequence), project);
    // Arr[Idx] can mean any element, so the index tag and the project's elements of Arr are taken,
    // sorted by number and not in project order: 0 before 2. Arr[07] reads as number 7 and is
    // looked up as Arr[7], a name no record has, so Arr[7] is missing. The spelling with blanks is
    // reported as it stands.
    EXPECT_EQ(tag_names(sel.included),
              (QStringList{u"Fill_Settings_Min.Open"_s, u"Start"_s, u"Idx"_s, u"Arr[0]"_s, u"Arr[2]"_s}));
    // The later of the two Start records wins. Level is in the project, but its empty address
    // makes it missing.
    EXPECT_EQ(sel.included.at(1).as_dict().get(u"plc_address"), Value(u"later"_s));
    EXPECT_TRUE(sel.missing.contains(u"Level"_s));
    EXPECT_TRUE(sel.missing.contains(u"Arr[7]"_s));
    EXPECT_TRUE(sel.missing.contains(u"Arr [ Idx ]"_s));
}

// The designer names the tags of a sequence without a name after "Seq".
TEST(SequenceBundle, UnnamedSequenceCountsItsStepTagsUnderSeq)
{
    EXPECT_EQ(referenced_tag_names(parse_dict(R"({"steps": [{"step_number": 1, "name": "A"}]})")),
              six(u"Seq"_s, u"A"_s));
}

TEST(SequenceBundle, ExportImportRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"fill.hmiseq"_s);
    const Dict sequence = parse_dict(kSequence);
    const List project = json_parse(QByteArray(R"([{"name": "Valve", "plc_address": "V", "description": "Vanne \u00e9", "k": 1.0},
        {"name": "Start", "plc_address": "S"}])")).as_list();
    const auto [included, missing] = export_sequence(sequence, project, file);
    EXPECT_EQ(included, (QStringList{u"Start"_s, u"Valve"_s}));
    EXPECT_EQ(missing.size(), 12 + 10 + 1 - 2);  // step tags, mentions, the index tag, less the two written

    const QByteArray bytes = hmi::test::read_file(file);
    EXPECT_EQ(bytes, test::python_json_dump(file));
    EXPECT_TRUE(bytes.contains("\"k\": 1.0"));
    EXPECT_TRUE(bytes.contains("\"description\": \"Vanne \\u00e9\""));

    const auto [back, tags] = import_sequence(file);
    Dict expected = json_parse(json_dump(Value(sequence))).as_dict();
    expected.set(u"sequence_id"_s, Value());
    expected.set(u"linked_routine_id"_s, Value());
    EXPECT_EQ(Value(back), Value(expected));
    EXPECT_EQ(back.keys(), expected.keys());
    EXPECT_EQ(tag_names(tags), included);

    // Keys the record lacks come back as null.
    const QString bare = dir.filePath(u"bare.hmiseq"_s);
    export_sequence(parse_dict(R"({"name": "B"})"), List(), bare);
    const Dict b = import_sequence(bare).first;
    EXPECT_TRUE(b.contains(u"sequence_id") && b.get(u"sequence_id").is_null());
    EXPECT_TRUE(b.contains(u"linked_routine_id") && b.get(u"linked_routine_id").is_null());
}

// Whether python3's re finds the same first match (name) or the same
// replacement (token) as the compiled patterns.
QString python_re(const QString& pattern, const QString& text, bool all)
{
    // Pattern and text reach python as arguments with no shell between, so they need no quoting. A
    // match is replaced by its group 1 and @, so that group must hold whatever was matched before
    // the name, such as Dev1: in Dev1:Fill.Cmd. Without a match the text comes back unchanged.
    QProcess p;
    p.start(u"/usr/bin/python3"_s,
            {u"-c"_s,
             u"import re,sys\n"
             "p = re.compile(sys.argv[1])\n"
             "if sys.argv[3] == '1':\n"
             "    sys.stdout.write(p.sub(lambda m: m.group(1) + '@', sys.argv[2]))\n"
             "else:\n"
             "    m = p.search(sys.argv[2])\n"
             "    sys.stdout.write(sys.argv[2] if not m else sys.argv[2][:m.start()] + m.group(1) + '@' + sys.argv[2][m.end():])\n"_s,
             pattern, text, all ? u"1"_s : u"0"_s});
    EXPECT_TRUE(p.waitForFinished(hmi::test::HANG_GUARD_MS));
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(SequenceBundle, RenameTable)
{
    struct Case {
        QString old_name;
        QString name;
        QString renamed;  // with new name "Drain"
    };
    // The sequence name must agree in letter case, the step tag suffix need not. One device part
    // may stand before it, as in Dev1:Fill.Cmd, but X:Y:Fill has two and stays. After it must come
    // the end, a dot, a bracket or a known suffix, so Fill_Abort and Fill2 are left alone. The dot
    // in Tank.1 stands for itself and does not match TankX1.
    const std::vector<Case> names{
        {u"Fill"_s, u"Fill"_s, u"Drain"_s},
        {u"Fill"_s, u"Fill.Test_ID"_s, u"Drain.Test_ID"_s},
        {u"Fill"_s, u"Fill[3]"_s, u"Drain[3]"_s},
        {u"Fill"_s, u"Fill_Settings_Time.Open"_s, u"Drain_Settings_Time.Open"_s},
        {u"Fill"_s, u"Fill_settings_time.Open"_s, u"Drain_settings_time.Open"_s},
        {u"Fill"_s, u"Fill_report_status.Open"_s, u"Drain_report_status.Open"_s},
        {u"Fill"_s, u"Dev1:Fill_Settings_Max.Open"_s, u"Dev1:Drain_Settings_Max.Open"_s},
        {u"Fill"_s, u"Dev1:Fill.Cmd"_s, u"Dev1:Drain.Cmd"_s},
        {u"Fill"_s, u"Fill_Report_Values[Idx]"_s, u"Drain_Report_Values[Idx]"_s},
        {u"Fill"_s, u"Fill_Abort"_s, u"Fill_Abort"_s},
        {u"Fill"_s, u"Fill2"_s, u"Fill2"_s},
        {u"Fill"_s, u"Filler.Run"_s, u"Filler.Run"_s},
        {u"Fill"_s, u"fill.Cmd"_s, u"fill.Cmd"_s},
        {u"Fill"_s, u"Fill_Settings_TimeX.Open"_s, u"Fill_Settings_TimeX.Open"_s},
        {u"Fill"_s, u"X:Y:Fill"_s, u"X:Y:Fill"_s},
        {u"Fill"_s, u"Arr[Fill.Idx]"_s, u"Arr[Fill.Idx]"_s},
        {u"Auto"_s, u"Auto_Bits.Man_Mode"_s, u"Auto_Bits.Man_Mode"_s},
        {u"Tank.1"_s, u"Tank.1_Settings_Min.Open"_s, u"Drain_Settings_Min.Open"_s},
        {u"Tank.1"_s, u"TankX1_Settings_Min.Open"_s, u"TankX1_Settings_Min.Open"_s},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.name.toStdString());
        const Dict seq{{u"name"_s, c.old_name}, {u"watch_tags"_s, List{c.name}}};
        const auto [copy, tags, mapping] = rename_sequence_tags(seq, List(), u"Drain"_s);
        EXPECT_EQ(copy.get(u"watch_tags"), Value(List{c.renamed}));
        EXPECT_EQ(mapping.size(), c.renamed == c.name ? 0 : 1);
        QString marked = c.renamed;
        // Puts @ in place of the old name, as python_re does: Dev1:Fill.Cmd becomes Dev1:@.Cmd. A
        // name that is not renamed is compared as it is.
        if (c.renamed != c.name)
            marked = c.name.left(c.name.indexOf(c.old_name)) + u'@' +
                     c.name.mid(c.name.indexOf(c.old_name) + c.old_name.size());
        EXPECT_EQ(python_re(prefix_name_re(c.old_name).pattern(), c.name, false), marked);
    }
    // In running text a hit may stand between other words, but My_Fill_X and the member X.Fill are
    // none. A colon right after the name also rules it out, so Fill:=1; stays, while Fill := 1;
    // with a blank is renamed.
    const std::vector<std::pair<QString, QString>> texts{
        {u"IF Fill_Settings_Time.Open > 5 AND Fill.Ready THEN"_s, u"IF Drain_Settings_Time.Open > 5 AND Drain.Ready THEN"_s},
        {u"My_Fill_X := X.Fill;"_s, u"My_Fill_X := X.Fill;"_s},
        {u"Fill:=1;"_s, u"Fill:=1;"_s},
        {u"Fill := 1; D:Fill[2] := Fill_Abort;"_s, u"Drain := 1; D:Drain[2] := Fill_Abort;"_s},
    };
    for (const auto& [text, renamed] : texts) {
        SCOPED_TRACE(text.toStdString());
        const Dict seq = json_parse(QByteArray(R"({"name": "Fill", "steps": [{"on_activate": [{"raw_st": ""}]}]})"))
                             .as_dict()
                             .deep_copy();
        // get hands out records that share their content, so this set reaches seq through the
        // whole chain, although seq is const.
        seq.get(u"steps").as_list()[0].as_dict().get(u"on_activate").as_list()[0].as_dict().set(u"raw_st"_s, text);
        const auto [copy, tags, mapping] = rename_sequence_tags(seq, List(), u"Drain"_s);
        EXPECT_EQ(copy.get(u"steps").as_list()[0].as_dict().get(u"on_activate").as_list()[0].as_dict().get(u"raw_st"),
                  Value(renamed));
        // Names changed inside raw text are not entered in mapping.
        EXPECT_TRUE(mapping.empty());
        QString marked = renamed;
        marked.replace(u"Drain"_s, u"@"_s);
        EXPECT_EQ(python_re(prefix_token_re(u"Fill"_s).pattern(), text, true), marked);
    }
    // The tail is a lookahead, so a replacement leaves it in place, and the (?i: group limits the
    // free letter case to the suffix. After the optional suffix a dot, a bracket or the given end
    // is required, which is what keeps Fill_Settings_TimeX out.
    EXPECT_EQ(owned_tail(u"$"_s),
              u"(?=(?i:_Settings_Time_Max|_Report_Values|_Report_Status|_Settings_Time|_Settings_Min|_Settings_Max)?"
              "(?:[.\\[]|$))"_s);
}

TEST(SequenceBundle, RenameOfASpacedNameGivesStepTagsTheIdentifierForm)
{
    // A name with a blank occurs in two forms. Step tags take the identifier form of the new name
    // whichever form they had; the other names keep the form they came in, so Fill_Tank.Step gets
    // an underscore and Fill Tank.Cmd a blank. Fill_Tanker only begins like the identifier form
    // and is another name.
    const struct {
        const char16_t* name;
        const char16_t* renamed;  // with new name "Drain Tank"
    } cases[] = {
        {u"Fill_Tank_Settings_Time.Open", u"Drain_Tank_Settings_Time.Open"},
        {u"Fill Tank_Settings_Time.Open", u"Drain_Tank_Settings_Time.Open"},  // saved under the older rule
        {u"Fill_Tank.Step", u"Drain_Tank.Step"},
        {u"Fill Tank.Cmd", u"Drain Tank.Cmd"},
        {u"Fill_Tanker.Run", u"Fill_Tanker.Run"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        const Dict seq{{u"name"_s, u"Fill Tank"_s}, {u"watch_tags"_s, List{name}}};
        const auto [copy, tags, mapping] = rename_sequence_tags(seq, List(), u"Drain Tank"_s);
        EXPECT_EQ(copy.get(u"watch_tags"), Value(List{QString::fromUtf16(c.renamed)}));
    }
}

TEST(SequenceBundle, RenameFieldsTagsAndMapping)
{
    const Dict sequence = parse_dict(R"({"name": " Fill ", "keep": 1,
        "start_condition": [{"tag1": "Fill.Go", "opr": "=", "tag2": "TRUE"}],
        "steps": [{"step_number": 1, "name": "Open", "time_tag": "Fill_Settings_Time.Open",
                   "timeout_tag": "Fill_Settings_Time_Max.Open",
                   "transitions": [{"terms": [{"tag1": "INPUTS.Start_PB", "tag2": "Fill.Go"}]}],
                   "while_active": [{"raw_st": "Fill.X := 1;", "tag1": "Fill.Y"}]}],
        "step_overrides": [{"trigger": [{"tag1": "Fill.Stop"}]}],
        "watch_tags": ["Fill.Go"]})");
    const List tags = json_parse(QByteArray(R"([
        {"name": "Fill.Cmd", "plc_address": "Fill.Cmd"}, {"name": "Fill.Hr", "plc_address": "HR:40001"},
        {"name": "Fill.Bit", "plc_address": "b", "bit_of_tag": "Fill_Report_Status.Open"}])")).as_list();
    // In a regex replacement \1 would stand for a captured group, so the new name has to be put in
    // literally. The identifier form turns the backslash and the dollar sign into underscores,
    // which gives D_1_0.
    const QString typed = u"D\\1$0"_s;  // "\" and "$" stay as typed
    const QString segment = u"D_1_0"_s;  // what the step tags take: the name as an identifier
    const auto [copy, out_tags, mapping] = rename_sequence_tags(sequence, tags, typed);
    EXPECT_EQ(copy.get(u"name"), Value(typed));
    EXPECT_EQ(copy.get(u"keep"), Value(1));
    const Dict step = copy.get(u"steps").as_list()[0].as_dict();
    EXPECT_EQ(step.get(u"time_tag"), Value(segment + u"_Settings_Time.Open"_s));
    EXPECT_EQ(step.get(u"timeout_tag"), Value(segment + u"_Settings_Time_Max.Open"_s));
    const Dict raw = step.get(u"while_active").as_list()[0].as_dict();
    EXPECT_EQ(raw.get(u"raw_st"), Value(typed + u".X := 1;"_s));
    // tag1 is renamed even beside a raw_st that is in use, though referenced_tag_names does not
    // count it there.
    EXPECT_EQ(raw.get(u"tag1"), Value(typed + u".Y"_s));
    EXPECT_EQ(step.get(u"transitions").as_list()[0].as_dict().get(u"terms").as_list()[0].as_dict().get(u"tag1"),
              Value(u"INPUTS.Start_PB"_s));
    // An address that reads as one of the sequence's names follows the rename; HR:40001 does not
    // and stays. bit_of_tag is renamed as well, or the bit would lose its parent.
    EXPECT_EQ(out_tags.at(0), Value(Dict{{u"name"_s, typed + u".Cmd"_s}, {u"plc_address"_s, typed + u".Cmd"_s}}));
    EXPECT_EQ(out_tags.at(1).as_dict().get(u"plc_address"), Value(u"HR:40001"_s));
    EXPECT_EQ(out_tags.at(2).as_dict().get(u"bit_of_tag"), Value(segment + u"_Report_Status.Open"_s));
    QStringList keys = mapping.keys();
    // Keys stand in the order they are first met, the sequence before the tags, and Fill.Go
    // appears once for its three uses. Fill.X is absent because it occurs in raw text only, and
    // the last key comes from bit_of_tag.
    EXPECT_EQ(keys, (QStringList{u"Fill.Go"_s, u"Fill_Settings_Time.Open"_s, u"Fill_Settings_Time_Max.Open"_s,
                                 u"Fill.Y"_s, u"Fill.Stop"_s, u"Fill.Cmd"_s, u"Fill.Hr"_s, u"Fill.Bit"_s,
                                 u"Fill_Report_Status.Open"_s}));
    // The arguments are untouched; the same name renames nothing.
    EXPECT_EQ(sequence.get(u"watch_tags"), Value(List{u"Fill.Go"_s}));
    EXPECT_EQ(tags.at(0).as_dict().get(u"name"), Value(u"Fill.Cmd"_s));
    EXPECT_TRUE(std::get<2>(rename_sequence_tags(parse_dict(R"({"name": "Fill", "watch_tags": ["Fill.Go"]})"),
                                                 List(), u"Fill"_s))
                    .empty());
    // A blank name owns only what begins with Seq, so X is not its tag: the new name is set and
    // nothing is mapped.
    const auto [blank, blank_tags, none] = rename_sequence_tags(parse_dict(R"({"name": " ", "watch_tags": ["X"]})"),
                                                                List(), u"N"_s);
    EXPECT_EQ(blank.get(u"name"), Value(u"N"_s));
    EXPECT_TRUE(none.empty());
}

// An unnamed sequence's step tags carry "Seq": a rename moves them as it
// moves a named one's.
TEST(SequenceBundle, RenameOfUnnamedSequenceMovesItsSeqTags)
{
    // The name is absent in the first text and blank in the second; both must behave as if it were
    // Seq. X is not one of its names and stays.
    for (const char* json : {R"({"steps": [{"step_number": 1, "name": "Open", "time_tag": "Seq_Settings_Time.Open",
                                 "timeout_tag": "Seq_Settings_Time_Max.Open"}], "watch_tags": ["Seq.Go", "X"]})",
                             R"({"name": " ", "steps": [{"step_number": 1, "name": "Open",
                                 "time_tag": "Seq_Settings_Time.Open", "timeout_tag": "Seq_Settings_Time_Max.Open"}],
                                 "watch_tags": ["Seq.Go", "X"]})"}) {
        SCOPED_TRACE(json);
        const List tags = json_parse(QByteArray(R"([{"name": "Seq_Report_Status.Open", "plc_address": "P"}])")).as_list();
        const auto [copy, out_tags, mapping] = rename_sequence_tags(parse_dict(json), tags, u"Drain"_s);
        const Dict step = copy.get(u"steps").as_list()[0].as_dict();
        EXPECT_EQ(step.get(u"time_tag"), Value(u"Drain_Settings_Time.Open"_s));
        EXPECT_EQ(step.get(u"timeout_tag"), Value(u"Drain_Settings_Time_Max.Open"_s));
        EXPECT_EQ(copy.get(u"watch_tags"), Value(List{u"Drain.Go"_s, u"X"_s}));
        EXPECT_EQ(out_tags.at(0).as_dict().get(u"name"), Value(u"Drain_Report_Status.Open"_s));
        EXPECT_EQ(mapping.get(u"Seq.Go"_s), Value(u"Drain.Go"_s));
    }
}

}  // namespace
}  // namespace hmi::bundles::sequence_bundle
