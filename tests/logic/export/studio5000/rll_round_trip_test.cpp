// Ladder routines exported as RLL and imported back.
#include "logic/export/studio5000/l5x_import.h"
#include "logic/export/studio5000/rll_convert.h"
#include "logic/export/studio5000/rll_export.h"

#include "core/json.h"
#include "text_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <random>

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
Value js(const char* s) { return json_parse(QString::fromUtf8(s)); }

// A program holding the exported routine, with a TIMER or COUNTER tag
// carrying the PRE of every instance the export met, as the project writer
// declares them.
QByteArray routine_document(const QString& routine_xml, const InstanceTags& instances)
{
    // One tag is built per instance entry, and the import later takes its presets and data types
    // from these declarations, so an entry type without a branch of its own falls through to the
    // timer and counter case below.
    QString tags;
    for (const InstanceTags::Entry& e : instances.entries()) {
        // A motion instance gets no tag declaration at all. The routine test still expects its box
        // back by instance and axis name.
        if (e.fb_type == u"MOTION_INSTRUCTION")
            continue;
        if (e.fb_type == u"BOOL") {  // an edge contact's bits
            tags += q("<Tag Name=\"%1\" TagType=\"Base\" DataType=\"BOOL\"/>\n").arg(e.name);
            continue;
        }
        // The first letter decides: CTU becomes a COUNTER, while TON and TOF become a TIMER. Any
        // other block type that starts with C would be declared as a COUNTER too.
        const QString type = e.fb_type.startsWith(u'C') ? q("COUNTER") : q("TIMER");
        // The three values go into one arg() call, which fills the places in a single pass. A name
        // that itself contained something like %2 would therefore not be filled in again, as it
        // could be with chained calls.
        tags += q("<Tag Name=\"%1\" TagType=\"Base\" DataType=\"%2\"><Data Format=\"Decorated\"><Structure "
                  "DataType=\"%2\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" Radix=\"Decimal\" Value=\"%3\"/>"
                  "</Structure></Data></Tag>\n")
                    .arg(e.name, type, e.preset.to_text());
    }
    // The tags and the routine are joined with + instead of going through arg(), so a percent sign
    // inside the rung text stays as it is.
    return (q("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<RSLogix5000Content "
              "SchemaRevision=\"1.0\" TargetType=\"Controller\">\n<Controller Use=\"Target\" Name=\"PLC\">\n<Programs>\n"
              "<Program Name=\"MainProgram\">\n<Tags>\n") +
            tags + q("</Tags>\n<Routines>\n") + routine_xml + q("\n</Routines>\n</Program>\n</Programs>\n</Controller>\n"
                                                                 "</RSLogix5000Content>\n"))
        .toUtf8();
}

// Runs the whole path through a real file: the routine is built, wrapped in a controller document,
// written, listed and imported by its listed name. The caller gets the import result, plus the
// export warnings if it passes a list for them.
RllImport export_and_import(const Value& routine, QStringList* export_warnings = nullptr)
{
    const RllRoutine built = build_rll_routine(routine, u"");
    if (export_warnings != nullptr)
        *export_warnings = built.warnings;
    const QString name = routine.as_dict().get(u"name").as_string();
    // The directory and the file in it are deleted when this object goes out of scope, so the
    // listing and the import both have to run before the function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(q("export.L5X"));
    QFile f(path);
    // This has to be EXPECT, not ASSERT: the fatal gtest macros return without a value and do not
    // compile in a function that returns an RllImport.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(routine_document(build_rll_routine_xml(name, built.rll_content_xml), built.instance_tags));
    // QFile buffers its writes. Closing it here puts the bytes on disk before the two calls below
    // open the same path for themselves.
    f.close();
    // Routines are addressed as program/routine, so Filling is listed as MainProgram/Filling. The
    // comparison also proves that the document holds exactly one routine.
    EXPECT_EQ(list_rll_routines(path), QStringList{q("MainProgram/") + name});
    return import_rll_routine(path, q("MainProgram/") + name);
}

TEST(RllRoundTrip, DesignerRoutineComesBackWithItsDocumentedLosses)
{
    // Four rungs chosen so that each one meets a different limit of the text form: nested
    // branches, a counter with a reset and a later latch, a raw condition with a motion box, and a
    // raw_st output after a coil.
    const Value routine = js(R"J({"ladder_id":4,"name":"Filling","rungs":[
      {"comment":"Start the pump","condition":{"type":"series","items":[
          {"type":"contact","op":"XIC","tag":"Start","instance":""},
          {"type":"contact","op":"XIO","tag":"Stop","instance":""},
          {"type":"parallel","items":[
             {"type":"series","items":[{"type":"compare","opr":">=","tag1":"Level","tag2":"10"}]},
             {"type":"series","items":[{"type":"fb_bit","instance":"T1","field":"Q"},
                                       {"type":"compare","opr":"<>","tag1":"Mode","tag2":"2"}]}]}]},
       "outputs":[{"type":"coil","op":"OTE","tag":"Pump"},{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":1500}]},
      {"comment":"","condition":{"type":"series","items":[{"type":"fb_bit","instance":"C1","field":"CV"},
          {"type":"contact","op":"OSR","tag":"Button","instance":""}]},
       "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":25,
                   "reset_condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"Reset","instance":""}]},
                   "acc_tag":"Count"},
                  {"type":"coil","op":"OTL","tag":"Latched"}]},
      {"comment":"Home","condition":{"type":"series","items":[{"type":"raw","text":"Ready AND NOT Fault"}]},
       "outputs":[{"type":"motion","fb_type":"MC_Home","instance":"Home1","axis_name":"Axis1","axis_tags":{"Status":"S"},
                   "position":"0","velocity":"5","acceleration":"","deceleration":""},
                  {"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":0}]},
      {"comment":"","condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"A","instance":""}]},
       "outputs":[{"type":"coil","op":"OTE","tag":"B"},{"type":"raw_st","text":"X := 1;"}]}]})J");
    QStringList export_warnings;
    const RllImport got = export_and_import(routine, &export_warnings);
    EXPECT_EQ(export_warnings.size(), 3);  // the counter's reset, the motion box, the raw_st output

    // Five rungs are expected for the four above, since the second one splits in two. The
    // plain-text condition of the Home rung returns as two real contacts, XIC on Ready and XIO on
    // Fault, while the box's axis tags, position and velocity return empty. In the last rung the
    // coil survives only as a raw text condition, which leaves the outputs empty.
    const Value want = js(R"J([
      {"comment":"Start the pump","condition":{"type":"series","items":[
          {"type":"contact","op":"XIC","tag":"Start","instance":""},
          {"type":"contact","op":"XIO","tag":"Stop","instance":""},
          {"type":"parallel","items":[
             {"type":"series","items":[{"type":"compare","opr":">=","tag1":"Level","tag2":"10"}]},
             {"type":"series","items":[{"type":"fb_bit","instance":"T1","field":"Q"},
                                       {"type":"compare","opr":"<>","tag1":"Mode","tag2":"2"}]}]}]},
       "outputs":[{"type":"coil","op":"OTE","tag":"Pump"},{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":1500}]},
      {"comment":"","condition":{"type":"series","items":[{"type":"fb_bit","instance":"C1","field":"CV"},
          {"type":"contact","op":"OSR","tag":"Button","instance":"OS_Button"}]},
       "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":25,"reset_condition":null,"acc_tag":"Count"}]},
      {"comment":"","condition":{"type":"series","items":[{"type":"fb_bit","instance":"C1","field":"CV"},
          {"type":"fb_bit","instance":"OS_Button","field":"Q"}]},
       "outputs":[{"type":"coil","op":"OTL","tag":"Latched"}]},
      {"comment":"Home","condition":{"type":"series","items":[
          {"type":"contact","op":"XIC","tag":"Ready","instance":""},{"type":"contact","op":"XIO","tag":"Fault","instance":""}]},
       "outputs":[{"type":"motion","fb_type":"MC_Home","instance":"Home1","axis_name":"Axis1","axis_tags":{},
                   "position":"","velocity":"","acceleration":"","deceleration":""},
                  {"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":0}]},
      {"comment":"","condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"A","instance":""},
          {"type":"raw","text":"FALSE (* OTE(B) *)"},{"type":"raw","text":"TRUE"}]},
       "outputs":[]}])J");
    EXPECT_EQ(got.routine.as_dict().get(u"rungs"), want) << got.routine;
    EXPECT_EQ(got.routine.as_dict().get(u"name"), Value("Filling"));
    // The designer's ladder_id of 4 does not survive the trip; the imported routine has null
    // there.
    EXPECT_TRUE(got.routine.as_dict().get(u"ladder_id").is_null());
    // The motion box, and the coil that the raw_st output left in front of
    // nothing (its NOP() passes the rung condition on, unwarned). The rung whose latch came after the counter its
    // condition reads comes back as two rungs of that condition, as the
    // file runs it, the second reading the same edge; the edge contact's
    // one-shot rung and the counter's copy come back into the contact and
    // the counter.
    // And the first-run rung, left out though the file does not say
    // whether the routine runs on the first scan.
    EXPECT_EQ(got.warnings.size(), 4) << got.warnings.join(u'\n').toStdString();
    EXPECT_EQ(got.warnings.filter(q("this file does not say whether the ladder runs then")).size(), 1)
        << got.warnings.join(u'\n').toStdString();
    // The list is compared in order, so C1, T1, T2 also pins the order of the returned tags.
    // Neither Home1 nor the edge bit OS_Button may show up among them.
    QStringList tag_names;
    for (const Value& t : got.tags)
        tag_names.append(t.as_dict().get(u"name").as_string());
    EXPECT_EQ(tag_names, (QStringList{q("C1"), q("T1"), q("T2")}));
}

// Random condition trees of contacts, compares, series and nested parallels.
class TreeGen {
public:
    // The standard fixes the output sequence of mt19937, so the seed printed by a failing
    // assertion is enough to build the same tree again.
    explicit TreeGen(unsigned seed) : rng_(seed) {}

    Value node(int depth)
    {
        // Below depth 3 only the two leaf kinds can be picked, which ends the recursion.
        // Containers sit at depths 0 to 3 with up to three children each, so a tree has at most
        // 3*3*3*3 = 81 leaves.
        const int pick = int(rng_() % (depth > 3 ? 2u : 4u));
        if (pick == 0) {
            static const char* const ops[] = {"XIC", "XIO"};
            // Braced lists are evaluated from left to right, so the operator is drawn before the
            // tag. Reordering these entries, or adding a draw, changes the tree that every seed
            // stands for.
            return Dict{{"type", "contact"}, {"op", ops[rng_() % 2]}, {"tag", tag()}, {"instance", ""}};
        }
        if (pick == 1) {
            static const char* const oprs[] = {"=", "<>", "<", ">", "<=", ">="};
            return Dict{{"type", "compare"}, {"opr", oprs[rng_() % 6]}, {"tag1", operand()}, {"tag2", operand()}};
        }
        List items;
        // Zero is a wanted result here: it yields empty series and parallels with no legs, the
        // shapes that normalise_into has to treat specially.
        const int n = int(rng_() % 4);
        for (int i = 0; i < n; ++i)
            items.append(node(depth + 1));
        return Dict{{"type", pick == 2 ? "series" : "parallel"}, {"items", items}};
    }

private:
    QString tag()
    {
        // Besides plain names these cover a member path, an array subscript and non-ASCII letters,
        // all of which must pass through the rung text unchanged.
        static const char* const names[] = {"A", "Start_PB", "Tank.Level", "Valves[3].Open", "Größe", "x9"};
        return q(names[rng_() % 6]);
    }
    QString operand()
    {
        static const char* const values[] = {"Speed", "0", "-2.5", "100", "Motor.Rpm", ""};
        return q(values[rng_() % 6]);
    }
    std::mt19937 rng_;
};

// The tree as the text form keeps it: series inside series flattened, every
// leg of a parallel a series, a parallel with no legs one with an empty leg.
void normalise_into(const Value& node, List& series_items)
{
    const Dict d = node.as_dict();
    const QString type = d.get(u"type").as_string();
    // A series adds its items straight to the caller's list, so A, (B, (C)) becomes A, B, C and an
    // empty series leaves no trace.
    if (type == u"series") {
        for (const Value& item : d.get(u"items").as_list())
            normalise_into(item, series_items);
        return;
    }
    if (type == u"parallel") {
        List legs;
        // Each leg starts a list of its own. A leg that is a single contact becomes a series of
        // one item, and a leg that is already a series is unpacked into the new one instead of
        // being nested in it.
        for (const Value& item : d.get(u"items").as_list()) {
            List leg;
            normalise_into(item, leg);
            legs.append(Dict{{"type", "series"}, {"items", leg}});
        }
        // The text for a branch without legs is [], and the parser reads that as one empty leg, so
        // the expected tree needs that leg too.
        if (legs.empty())
            legs.append(Dict{{"type", "series"}, {"items", List()}});
        series_items.append(Dict{{"type", "parallel"}, {"items", legs}});
        return;
    }
    series_items.append(node);
}

// Skips the L5X file and checks the text alone: render a condition, parse it, convert it back and
// compare with the normalised tree. The ASSERT macros end the test at the first seed that fails.
TEST(RllRoundTrip, RandomConditionTreesComeBackNormalised)
{
    for (unsigned seed = 1; seed <= 400; ++seed) {
        TreeGen gen(seed);
        const Value condition = gen.node(0);
        QStringList warnings;
        const QString text = render_rll_condition(condition, u"", warnings) + q("OTE(Out);");
        ASSERT_TRUE(warnings.isEmpty());
        // instance_map takes all rungs of a routine, so the single parsed rung is put into a
        // vector for it.
        const std::vector<ParsedRung> all{parse_rung(text)};
        ASSERT_TRUE(all.front().ok) << "seed " << seed << ": " << all.front().error.toStdString();
        const Value rung = convert_rung(1, QString(), text, instance_map(all), {}, warnings);
        // The root is normalised into a list that is then wrapped in a series, so a tree that is
        // just one contact is expected back as a series holding that contact.
        List want_items;
        normalise_into(condition, want_items);
        const Value want = Dict{{"type", "series"}, {"items", want_items}};
        ASSERT_EQ(rung.as_dict().get(u"condition"), want) << "seed " << seed << ": " << text.toStdString();
        // The outputs must be the appended coil and nothing else, which shows that no part of the
        // condition slipped over to the output side.
        ASSERT_EQ(rung.as_dict().get(u"outputs"), js(R"J([{"type":"coil","op":"OTE","tag":"Out"}])J"));
        // The list was empty after rendering, so a warning found here was added while converting
        // the rung back.
        ASSERT_TRUE(warnings.isEmpty()) << "seed " << seed << ": " << warnings.join(u'\n').toStdString();
    }
}

}  // namespace
