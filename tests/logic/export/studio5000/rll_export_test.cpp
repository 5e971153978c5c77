/*
 * Pins the exact text the ladder exporter produces, first for single conditions, then for outputs,
 * then for whole routines wrapped in XML. Each case starts as a JSON literal parsed to a Value and
 * goes through the render or build functions, which hand back text and put what they could not
 * carry over into a warnings list. Rendering outputs also fills an InstanceTags map that lives
 * across calls. Texts and warnings are compared whole, so a change of wording, spacing or order in
 * the exporter shows up here. The last test needs the external xmllint program and is skipped
 * without it.
 */
#include "logic/export/studio5000/rll_export.h"

#include "core/json.h"
#include "text_printers.h"
#include "support/test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
Value js(const char* s) { return json_parse(QString::fromUtf8(s)); }

// The %1 takes the term with its quotes, because the kind of quote depends on the term: 'A AND'
// stands in single quotes, but a term that itself holds a single quote, such as Name = 'x' OR B,
// stands in double quotes.
const char* kTooComplex =
    "Ladder: a condition's Raw ST term (%1) is too complex to convert to an RLL instruction (only a bare tag, "
    "\"NOT tag\", or one comparison convert automatically) -- rendered as EQU(1,0) (always FALSE) so this rung's "
    "output stays OFF instead of silently running with the interlock missing. Replace with equivalent "
    "contact/compare instructions by hand in Studio 5000, or move this rung's logic into an ST routine instead.";

// Conditions that convert fully, so every case must also leave the warnings list empty. The PLC
// name passed is PLC1: PLC1:Start loses its prefix, while PLC2:Start keeps its own.
TEST(RllRender, ConditionsWithThePrefix)
{
    struct Case {
        const char* node;
        const char* text;
    };
    // Defaults and raw terms stand side by side. A contact without an op is XIC, a block bit
    // without a field reads Q, and an empty instance counts as none, so Start.PB gives
    // OS_Start_PB. In raw text AND binds tighter than OR: A AND B OR C AND D becomes two legs,
    // [XIC(A)XIC(B),XIC(C)XIC(D)]. Parentheses around an OR keep their own branch, so (A OR B) OR
    // C nests instead of flattening to three legs. TRUE compared with a tag becomes 1, but TRUE
    // standing alone is read like a tag.
    const std::vector<Case> cases = {
        {R"J({"type":"contact","op":"XIC","tag":"PLC1:Start"})J", "XIC(Start)"},
        {R"J({"type":"contact","op":"XIC","tag":"PLC2:Start"})J", "XIC(PLC2:Start)"},
        {R"J({"type":"contact","tag":"A"})J", "XIC(A)"},
        {R"J({"type":"contact","op":"XIO","tag":"Stop"})J", "XIO(Stop)"},
        {R"J({"type":"contact","op":"OSR","tag":"PLC1:Start.PB","instance":""})J", "XIC(OS_Start_PB)"},
        {R"J({"type":"contact","op":"OSR","tag":"PLC1:Start.PB","instance":"Edge1"})J", "XIC(Edge1)"},
        {R"J({"type":"contact","op":"OSF"})J", "XIC(OS_)"},
        {R"J({"type":"compare","opr":"<>","tag1":"PLC1:Speed","tag2":"0"})J", "NEQ(Speed,0)"},
        {R"J({"type":"compare","opr":"==","tag1":"PLC1:Speed","tag2":"0"})J", "EQU(Speed,0)"},
        {R"J({"type":"compare","opr":">=","tag1":"Level","tag2":"100"})J", "GEQ(Level,100)"},
        {R"J({"type":"fb_bit","instance":"T1","field":"DN"})J", "XIC(T1.DN)"},
        {R"J({"type":"fb_bit","instance":"T1"})J", "XIC(T1.Q)"},
        {R"J({"type":"raw","text":"PLC1:Level > 100"})J", "GRT(Level,100)"},
        {R"J({"type":"raw","text":" not PLC1:Stop "})J", "XIO(Stop)"},
        {R"J({"type":"raw","text":"TRUE"})J", "XIC(TRUE)"},
        {R"J({"type":"raw","text":"Valves[i]"})J", "XIC(Valves[i])"},
        {R"J({"type":"raw","text":"Start AND NOT Stop"})J", "XIC(Start)XIO(Stop)"},
        {R"J({"type":"raw","text":"(Mode = 2) OR Manual"})J", "[EQU(Mode,2),XIC(Manual)]"},
        {R"J({"type":"raw","text":"(A = TRUE) AND B"})J", "EQU(A,1)XIC(B)"},
        {R"J({"type":"raw","text":"(Level >= 2.5) AND Run"})J", "GEQ(Level,2.5)XIC(Run)"},
        {R"J({"type":"raw","text":"(Level < 1.0E20) AND Run"})J", "LES(Level,1e+20)XIC(Run)"},
        {R"J({"type":"raw","text":"(A OR B) OR C"})J", "[[XIC(A),XIC(B)],XIC(C)]"},
        {R"J({"type":"raw","text":"A AND B OR C AND D"})J", "[XIC(A)XIC(B),XIC(C)XIC(D)]"},
        {R"J({"type":"raw","text":"Tank.Level > 3 AND Valves[3].Open"})J", "GRT(Tank.Level,3)XIC(Valves[3].Open)"},
        {R"J({"type":"series","items":[{"type":"parallel","items":[{"type":"series","items":[
             {"type":"contact","op":"XIC","tag":"A"},{"type":"contact","op":"XIC","tag":"B"}]},
             {"type":"contact","op":"XIC","tag":"C"}]}]})J",
         "[XIC(A)XIC(B),XIC(C)]"},
        {R"J({"type":"series","items":[{"type":"contact","op":"XIC","tag":"A"},{"type":"contact","op":"OSR","tag":"B"}]})J",
         "XIC(A)XIC(OS_B)"},
        {R"J({"type":"series","items":[]})J", ""},
        {R"J({"type":"parallel","items":[]})J", "[]"},
        {R"J({"type":"parallel","items":[{"type":"series","items":[]},{"type":"contact","tag":"A"}]})J", "[,XIC(A)]"},
        {"null", ""},
    };
    for (const Case& c : cases) {
        QStringList warnings;
        // No EdgeRungs is passed, so an OSR or OSF contact shows here only as the XIC of its
        // output bit; the rung that drives that bit is checked in the next test.
        EXPECT_EQ(render_rll_condition(js(c.node), u"PLC1", warnings), q(c.text)) << c.node;
        EXPECT_TRUE(warnings.isEmpty()) << c.node << " " << warnings.join(u'|').toStdString();
    }
}

TEST(RllRender, EdgeContactsReadTheOutputBitOfAOneShotOnTheirOwnTag)
{
    // The target's one-shots take the edge of their rung condition: each
    // contact's tag goes alone into one on a rung ahead, in walk order.
    QStringList warnings;
    // Collects what the edge contacts need outside the condition's own text: the rungs to put
    // ahead of it and the bits those rungs use.
    EdgeRungs edges;
    // The first contact brings its own instance name, Edge1; the second has none and gets OS_ and
    // its tag, OS_B. The plain contact A between them adds nothing to the edges.
    EXPECT_EQ(render_rll_condition(js(R"J({"type":"parallel","items":[{"type":"contact","op":"OSR","tag":"PLC1:Start.PB","instance":"Edge1"},
        {"type":"series","items":[{"type":"contact","tag":"A"},{"type":"contact","op":"OSF","tag":"B"}]}]})J"),
                                   u"PLC1", warnings, nullptr, &edges),
              q("[XIC(Edge1),XIC(A)XIC(OS_B)]"));
    // The storage bit is the output bit's name with _Storage after it, and it comes first among
    // the operands: OSR(Edge1_Storage,Edge1). The PLC1: prefix is stripped here as well, as in the
    // condition.
    EXPECT_EQ(edges.rungs, (QStringList{q("XIC(Start.PB)OSR(Edge1_Storage,Edge1);"), q("XIC(B)OSF(OS_B_Storage,OS_B);")}));
    // Each output bit comes right before its storage bit, in the same walk order as the rungs.
    EXPECT_EQ(edges.bits, (QStringList{q("Edge1"), q("Edge1_Storage"), q("OS_B"), q("OS_B_Storage")}));
    EXPECT_TRUE(warnings.isEmpty());
}

// A term that cannot convert becomes a single EQU(1,0) as a whole, with exactly one warning.
// Valves[i].Open AND Run does not keep an XIC(Run) beside the placeholder, although Run alone
// would convert.
TEST(RllRender, PlaceholdersCarryTheirWarnings)
{
    const QString unknown = q("Ladder: unrecognized condition node type '%1' -- rendered as EQU(1,0) (always FALSE) "
                              "so this rung's output stays OFF instead of silently running with this condition "
                              "missing.");
    // A node without a type is reported as None, even when it carries a tag and could pass for a
    // contact.
    const std::vector<std::pair<const char*, QString>> cases = {
        {R"J({"type":"raw","text":"A AND"})J", q(kTooComplex).arg(q("'A AND'"))},
        {R"J({"type":"raw","text":""})J", q(kTooComplex).arg(q("''"))},
        {R"J({"type":"raw","text":"Valves[i].Open AND Run"})J", q(kTooComplex).arg(q("'Valves[i].Open AND Run'"))},
        {R"J({"type":"raw","text":"NOT (A AND B)"})J", q(kTooComplex).arg(q("'NOT (A AND B)'"))},
        {R"J({"type":"raw","text":"A XOR B"})J", q(kTooComplex).arg(q("'A XOR B'"))},
        {R"J({"type":"raw","text":"(A + 1) > 5"})J", q(kTooComplex).arg(q("'(A + 1) > 5'"))},
        {R"J({"type":"raw","text":"Name = 'x' OR B"})J", q(kTooComplex).arg(q("\"Name = 'x' OR B\""))},
        {R"J({"type":"foo"})J", unknown.arg(q("foo"))},
        {R"J({"tag":"A"})J", unknown.arg(q("None"))},
    };
    // The warnings list is new for each case, so the comparison also catches a second warning from
    // the same node.
    for (const auto& [node, warning] : cases) {
        QStringList warnings;
        EXPECT_EQ(render_rll_condition(js(node), u"", warnings), q("EQU(1,0)")) << node;
        EXPECT_EQ(warnings, QStringList{warning}) << node;
    }
}

// The map gets one entry for each block instance, in the order of first use, with its type and
// preset; coils add none.
TEST(RllRender, OutputsFillTheInstanceMap)
{
    QStringList warnings;
    InstanceTags tags;
    const Value outs = js(R"J([{"type":"coil","op":"OTE","tag":"PLC1:Lamp"},
        {"type":"timer","fb_type":"TON","instance":"T1","preset_ms":5000},
        {"type":"counter","fb_type":"CTU","instance":"C1","preset":10,"reset_condition":null,"acc_tag":""},
        {"type":"coil","tag":"X"}])J");
    // One text comes back for each output, in order. The final 0 of the timer and the counter is
    // the accumulator they start from.
    EXPECT_EQ(render_rll_outputs(outs.as_list(), u"PLC1", warnings, tags),
              (QStringList{q("OTE(Lamp)"), q("TON(T1,5000,0)"), q("CTU(C1,10,0)"), q("OTE(X)")}));
    EXPECT_TRUE(warnings.isEmpty());
    // The same map goes in again. T1 takes the new preset 200 in place of 5000 but keeps its first
    // position, and T9 is added at the end.
    render_rll_outputs(js(R"J([{"type":"timer","instance":"T1","preset_ms":200}, {"type":"timer","instance":"T9"}])J").as_list(),
                       u"PLC1", warnings, tags);
    // T9 has no preset, and the map keeps that as an empty Value instead of 0, although the text
    // of a timer without a preset is written with 0.
    const std::vector<InstanceTags::Entry> want = {
        {q("T1"), q("TON"), Value(200)}, {q("C1"), q("CTU"), Value(10)}, {q("T9"), q("TON"), Value()}};
    EXPECT_EQ(tags.entries(), want);
}

TEST(RllRender, OutputPlaceholdersAndFlags)
{
    // Each case is a node, then its text with any rungs that follow it, joined by spaces, then its
    // warning, where an empty string means none. For a reset condition, null means there is none,
    // but an empty series counts as one and brings the warning. The order of a CTD's rungs
    // matters: a count of -1 is first cleared to 0, then tested for DN, and only then copied to
    // Acc, so Acc never gets the negative value.
    const std::vector<std::pair<const char*, std::pair<const char*, const char*>>> cases = {
        {R"J({"type":"motion","fb_type":"MC_MoveAbsolute","instance":"Move1","axis_name":"Axis1"})J",
         {"MC_MoveAbsolute(Move1,Axis1)",
          "Ladder: motion instruction 'MC_MoveAbsolute(Move1)' exported verbatim -- verify axis config and "
          "position/velocity/accel/decel tags by hand in Studio 5000; this exporter does not build AXIS_CIP_DRIVE "
          "tags or the motion group."}},
        {R"J({"type":"motion","fb_type":"MC_MoveAbsolute","instance":"Move1"})J",
         {"MC_MoveAbsolute(Move1,)",
          "Ladder: motion instruction 'MC_MoveAbsolute(Move1)' exported verbatim -- verify axis config and "
          "position/velocity/accel/decel tags by hand in Studio 5000; this exporter does not build AXIS_CIP_DRIVE "
          "tags or the motion group."}},
        {R"J({"type":"raw_st","text":"X := 1;"})J",
         {"NOP()", "Ladder: a rung's raw_st output ('X := 1;') has no RLL equivalent -- exported as NOP(); move this "
                   "logic into an ST routine by hand."}},
        {R"J({"type":"raw_st","text":""})J",
         {"NOP()", "Ladder: a rung's raw_st output ('') has no RLL equivalent -- exported as NOP(); move this "
                   "logic into an ST routine by hand."}},
        {R"J({"op":"OTE"})J", {"NOP()", "Ladder: unrecognized output type 'None' -- exported as NOP()."}},
        {R"J({"type":"counter","fb_type":"CTU","instance":"C1","preset":3,"reset_condition":{"type":"series","items":[]},"acc_tag":""})J",
         {"CTU(C1,3,0)", "Ladder: counter 'CTU(C1)' exported without its reset condition -- RLL has no place for "
                         "it in the counter instruction; add the RES instruction by hand in Studio 5000."}},
        // The accumulator tag's copy and a count-down's count and done bit
        // are rungs of their own after the counter's; the TIME preset is
        // whole milliseconds.
        {R"J({"type":"counter","fb_type":"CTD","instance":"C2","preset":3,"reset_condition":null,"acc_tag":"Acc"})J",
         {"CTD(C2,3,0) LES(C2.ACC,0)CLR(C2.ACC); LEQ(C2.ACC,0)OTE(C2.DN); MOV(C2.ACC,Acc);", ""}},
        {R"J({"type":"counter","fb_type":"CTU","instance":"C2","preset":3,"reset_condition":null,"acc_tag":"Acc"})J",
         {"CTU(C2,3,0) MOV(C2.ACC,Acc);", ""}},
        {R"J({"type":"counter","fb_type":"CTD","instance":"C1","preset":3,"reset_condition":{"type":"series","items":[]},"acc_tag":""})J",
         {"CTD(C1,3,0) LES(C1.ACC,0)CLR(C1.ACC); LEQ(C1.ACC,0)OTE(C1.DN);",
          "Ladder: counter 'CTD(C1)' exported without its reset condition -- RLL has no place for it in the counter "
          "instruction; in Studio 5000 add a rung of that condition that moves its PRE into its ACC right after the "
          "counter's own rung, before the two rungs the export puts behind it (they keep the count at 0 and set DN "
          "as the soft PLC's Q), as the soft PLC loads the preset in the counter's call; RES would zero the count."}},
        // Timed as the soft PLC times them: rounded half to even, a
        // negative preset as 0.
        {R"J({"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":250.9})J", {"TOF(T2,251,0)", ""}},
        {R"J({"type":"timer","fb_type":"TON","instance":"T2","preset_ms":100.5})J", {"TON(T2,100,0)", ""}},
        {R"J({"type":"timer","fb_type":"TON","instance":"T2","preset_ms":-5})J",
         {"TON(T2,0,0)", "Ladder: timer 'TON(T2)' has the negative preset -5 ms, which the soft PLC times as 0 and "
                         "Studio 5000 faults on -- written as 0; give it a preset of 0 or more in Tornelo and "
                         "re-export."}},
        {R"J({"type":"timer","instance":"T3"})J", {"TON(T3,0,0)", ""}},
        {R"J({"type":"timer","fb_type":"TP","instance":"P1","preset_ms":100})J",
         {"TP(P1,100,0)", "Ladder: timer 'TP(P1)' has no Studio 5000 instruction (its timers are TON, TOF and RTO) -- "
                          "written as it stands, which Studio 5000 rejects; build the pulse by hand there."}},
    };
    for (const auto& [node, want] : cases) {
        QStringList warnings;
        InstanceTags tags;
        const Value outs = List{js(node)};
        QStringList texts;
        // The rungs in `after` end with a semicolon of their own, while `text` has none because it
        // is still only a part of its rung. An output without such rungs adds nothing after its
        // text.
        for (const RenderedOutput& o : render_rll_output_parts(outs.as_list(), u"", warnings, tags))
            texts << o.text << o.after;
        EXPECT_EQ(texts.join(u' '), q(want.first)) << node;
        // The dereference looks at the first character, which is the terminator for an empty
        // literal; such a case expects an empty list, not a list holding one empty string.
        EXPECT_EQ(warnings, *want.second ? QStringList{q(want.second)} : QStringList()) << node;
    }
    // Motion instances enter the map under the common type MOTION_INSTRUCTION instead of their own
    // fb_type, and without a preset.
    QStringList warnings;
    InstanceTags tags;
    render_rll_outputs(List{js(R"J({"type":"motion","fb_type":"MC_Power","instance":"P1","axis_name":"Ax"})J")}, u"",
                       warnings, tags);
    EXPECT_EQ(tags.entries(), (std::vector<InstanceTags::Entry>{{q("P1"), q("MOTION_INSTRUCTION"), Value()}}));
}

TEST(RllRoutine, ContentRungsAndComments)
{
    const Value routine = js(R"J({"name":"Pump","rungs":[
        {"comment":"Start pump","condition":{"type":"series","items":[
            {"type":"contact","op":"XIC","tag":"Start"},{"type":"contact","op":"XIO","tag":"Stop"}]},
         "outputs":[{"type":"coil","op":"OTE","tag":"Pump_Run"}]}]})J");
    const RllRoutine built = build_rll_routine(routine, u"");
    // The routine name given here is what ends up in the Name attribute; the content inside is
    // placed unchanged.
    EXPECT_EQ(build_rll_routine_xml(q("Pump"), built.rll_content_xml),
              q("<Routine Name=\"Pump\" Type=\"RLL\">\n<RLLContent>\n<Rung Number=\"0\" Type=\"N\"><Comment><![CDATA["
                "Start pump]]></Comment><Text><![CDATA[XIC(Start)XIO(Stop)OTE(Pump_Run);]]></Text></Rung>\n"
                "</RLLContent>\n</Routine>"));
    EXPECT_TRUE(built.warnings.isEmpty());

    // An empty rung list and a missing one give the same content, with a blank line where the
    // rungs would stand.
    const RllRoutine empty = build_rll_routine(js(R"J({"rungs":[]})J"), u"");
    EXPECT_EQ(empty.rll_content_xml, q("<RLLContent>\n\n</RLLContent>"));
    EXPECT_TRUE(empty.instance_tags.entries().empty());
    EXPECT_EQ(build_rll_routine(js("{}"), u"").rll_content_xml, q("<RLLContent>\n\n</RLLContent>"));

    // Rungs are numbered from 0. One without condition and outputs still gets its number and a
    // lone semicolon as its text, so the numbers after it do not shift. A comment that is empty
    // once the prefix is gone, like PLC1: alone, writes no Comment element.
    const RllRoutine three = build_rll_routine(js(R"J({"rungs":[
        {"condition":{"type":"series","items":[]},"outputs":[]},
        {"outputs":[{"type":"coil","op":"OTE","tag":"Lamp"}],"comment":"PLC1:Start pressed"},
        {"condition":null,"comment":"PLC1:","outputs":[{"type":"timer","instance":"T1","preset_ms":5}]},
        {"comment":"MyPLC1:X ]]> y","outputs":[{"type":"raw_st","text":"a]]>b"}]}]})J"),
                                               u"PLC1");
    // A ]]> inside a comment would end its CDATA section early, so it is split over two sections:
    // the first ends after ]] and the second begins with >.
    EXPECT_EQ(three.rll_content_xml,
              q("<RLLContent>\n"
                "<Rung Number=\"0\" Type=\"N\"><Text><![CDATA[;]]></Text></Rung>\n"
                "<Rung Number=\"1\" Type=\"N\"><Comment><![CDATA[Start pressed]]></Comment>"
                "<Text><![CDATA[OTE(Lamp);]]></Text></Rung>\n"
                "<Rung Number=\"2\" Type=\"N\"><Text><![CDATA[TON(T1,5,0);]]></Text></Rung>\n"
                "<Rung Number=\"3\" Type=\"N\"><Comment><![CDATA[MyX ]]]]><![CDATA[> y]]></Comment>"
                "<Text><![CDATA[NOP();]]></Text></Rung>\n"
                "</RLLContent>"));
    // The one warning comes from the raw_st output of the last rung.
    EXPECT_EQ(three.warnings.size(), 1);

    // With an empty PLC name, the text before a colon stays: Step 1: is not taken for a prefix.
    const RllRoutine kept = build_rll_routine(js(R"J({"rungs":[{"comment":"Step 1: start motor"}]})J"), u"");
    EXPECT_NE(kept.rll_content_xml.indexOf(q("<![CDATA[Step 1: start motor]]>")), -1);

    // The optional third argument becomes a Use attribute ahead of Name. Only the opening line is
    // compared, as the rest is covered above.
    EXPECT_EQ(build_rll_routine_xml(q("Main"), q("<RLLContent>\n\n</RLLContent>"), q("Target")).section(u'\n', 0, 0),
              q("<Routine Use=\"Target\" Name=\"Main\" Type=\"RLL\">"));
    // The name stands in an attribute, so both the ampersand and the double quote have to be
    // escaped.
    EXPECT_EQ(build_rll_routine_xml(q("A&B\""), q("")).section(u'\n', 0, 0),
              q("<Routine Name=\"A&amp;B&quot;\" Type=\"RLL\">"));
}

// Every element the export writes is well-formed XML, also for texts that
// XML cannot carry as they stand.
TEST(RllRoutine, ElementsAreWellFormedForXmllint)
{
    const QString xmllint = QStandardPaths::findExecutable(q("xmllint"));
    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint (Debian libxml2-utils) is not installed";
    const Value routine = js(R"J({"rungs":[
        {"comment":"a < b & \"c\" ]]> \u0001 end","condition":{"type":"raw","text":"A > 1 AND B"},
         "outputs":[{"type":"coil","op":"OTE","tag":"x]]>y<z"}]},
        {"outputs":[{"type":"motion","fb_type":"MC_Home","instance":"H","axis_name":"Ax"}]}]})J");
    const RllRoutine built = build_rll_routine(routine, u"");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(q("routine.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(build_rll_routine_xml(q("R<&>\"1"), built.rll_content_xml, q("Target")).toUtf8());
    // Closing flushes the buffered bytes, so that xmllint, a separate process, reads the complete
    // file.
    file.close();
    QProcess lint;
    lint.start(xmllint, {q("--noout"), path});
    ASSERT_TRUE(lint.waitForFinished(hmi::test::HANG_GUARD_MS));
    // With --noout xmllint prints only its errors and returns 0 when the document parses. This
    // proves the XML well-formed, not that it fits a schema.
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

}  // namespace
