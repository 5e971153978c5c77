/*
 * Turns single rungs of ladder text into rung records and compares each record and its warnings
 * with the exact expected result. A shared helper parses the rung along with other texts of its
 * routine, builds the instance map from all of them and runs the converter, always as rung 1 with
 * comment "c". Two case tables feed that helper, one for conditions and outputs and one for timer
 * presets, and the expected warnings are filled in from templates that must match the converter's
 * wording to the letter. The last test calls the preset reader and the comment cleaner directly.
 */
#include "logic/export/studio5000/rll_convert.h"

#include "core/json.h"
#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
Value js(const char* s) { return json_parse(QString::fromUtf8(s)); }

// %1 and %2 both receive the whole operand, such as T1.EN, and %3 the type of the block that owns
// it, such as TON. That type comes from the instance map, so the owner has to appear in one of the
// texts given to the helper.
const char* kW1 = "Rung 1: XIC(%1) reads '%2', not one of this engine's own supported read fields for a %3 -- "
                  "imported as a FALSE term (its text in a note), so the rest of the rung does not run; rebuild by hand "
                  "if this field is needed.";
// XIO(T1.DN) does not draw this warning, since it converts to the raw text "NOT T1.Q"; XIO(T1.TT)
// does.
const char* kW2 = "Rung 1: XIO(%1) -- a negated read of this routine's own FB instance -- has no Ladder Designer "
                  "fb_bit equivalent (fb_bit is a plain, un-negated read) -- imported as a FALSE term (its text in a "
                  "note), so the rest of the rung does not run.";
// One arg() call replaces every %1, so the mnemonic is given once for its several places. %2 may
// be empty, as for OSF().
const char* kW3 = "Rung 1: %1(%2) has one operand -- a one-operand %1 is not an instruction Studio 5000 takes (its "
                  "OSR and OSF take a storage bit and an output bit, and make the edge of the rung condition before "
                  "them), so the rung names no tag to take the edge of -- imported as a FALSE term, so the rest of "
                  "the rung does not run; rebuild the edge by hand in Ladder Designer.";
// %1 is the instruction put together again from its parsed operands, so "MOV( A , B )" is reported
// as MOV(A,B).
const char* kW4 = "Rung 1: condition instruction '%1' has no direct Ladder Designer equivalent -- imported as a "
                  "FALSE term (its text in a note), so the rest of the rung does not run; rebuild it by hand.";
// %1 holds only the mnemonic and the instance, as in TON(T1), without the other arguments of the
// rung text.
const char* kW5 = "Rung 1: %1 -- no Preset found (checked the tag database's PRE member and the legacy 3-argument "
                  "RLL form) -- imported with Preset=0, set it by hand.";
const char* kW6 = "Rung 1: motion instruction %1 imported with instance/axis only -- "
                  "position/velocity/acceleration/deceleration and the axis's own member tags aren't recoverable "
                  "from RLL text -- re-enter them by hand.";
// %1 is the parser's own error message, so a reworded parse error changes this expectation too.
const char* kW7 = "Rung 1: could not parse this rung's logic (%1) -- imported with an empty condition and the "
                  "original text in a note of a Raw ST output placeholder, which does nothing; rebuild by hand.";
// Has no placeholder and comes after the warnings about condition terms, because the cases compare
// the list in order.
const char* kW8 = "Rung 1: no recognizable output instruction found at the end of this rung -- imported with an "
                  "empty outputs list; add the intended coil/timer/counter output by hand.";

struct Converted {
    Value rung;
    QStringList warnings;
};

// One rung converted with the instance map of `routine_texts` (and its own
// text) and the given presets.
Converted convert(const char* text, std::vector<const char*> routine_texts = {}, RllPresetMap presets = {})
{
    // The map needs the whole routine: XIC(T1.DN) becomes a read of T1's Q only because another
    // text, XIC(S)TON(T1,100,0), makes T1 a timer.
    std::vector<ParsedRung> all;
    for (const char* t : routine_texts) {
        all.push_back(parse_rung(q(t)));
        // Only the surrounding texts must parse. The rung under test may fail to, as " XIC(A; "
        // does, since its failure is what that case checks.
        EXPECT_TRUE(all.back().ok) << t;
    }
    all.push_back(parse_rung(q(text)));
    Converted c;
    // The rung goes in as raw text because a failed parse puts the original, trimmed, in the
    // placeholder's note. Warnings are collected through the last argument.
    c.rung = convert_rung(1, q("c"), q(text), instance_map(all), presets, c.warnings);
    return c;
}

// The joined string is a temporary that lives until the end of the full expression, long enough
// for js() to read it.
Value condition(const char* items) { return js((std::string(R"J({"type":"series","items":)J") + items + "}").c_str()); }

TEST(RllConvert, ConditionsOutputsAndWarnings)
{
    struct Case {
        const char* text;
        const char* condition_items;
        const char* outputs;
        QStringList warnings;
        // The default lets a case leave out the other texts when its rung reads no block declared
        // elsewhere.
        std::vector<const char*> routine = {};
    };
    const QString w8 = q(kW8);
    // Outputs are taken from the end of the rung. In XIC(A)OTE(B)XIC(X)OTE(D) only OTE(D) is
    // trailing, so OTE(B) becomes a FALSE term. A branch made up of outputs alone,
    // [OTE(X),OTL(D)], is flattened in order, but one that mixes in a contact stays in the
    // condition with its coils as FALSE terms, which leaves no output and adds the last template.
    // Mnemonics are case-sensitive ("ote" is unknown), while block members are not (T1.acc reads
    // ET).
    const std::vector<Case> cases = {
        {"", "[]", "[]", {w8}},
        {"XIC(Start)XIO(Stop)OTE(Motor)",
         R"J([{"type":"contact","op":"XIC","tag":"Start","instance":""},{"type":"contact","op":"XIO","tag":"Stop","instance":""}])J",
         R"J([{"type":"coil","op":"OTE","tag":"Motor"}])J", {}},
        {"XIC(A)OTE(B)[OTE(X),OTL(D)]OTE(E)", R"J([{"type":"contact","op":"XIC","tag":"A","instance":""}])J",
         R"J([{"type":"coil","op":"OTE","tag":"B"},{"type":"coil","op":"OTE","tag":"X"},
             {"type":"coil","op":"OTL","tag":"D"},{"type":"coil","op":"OTE","tag":"E"}])J",
         {}},
        {"XIC(A)OTE(B)XIC(X)OTE(D)",
         R"J([{"type":"contact","op":"XIC","tag":"A","instance":""},{"type":"raw","text":"FALSE (* OTE(B) *)"},
             {"type":"contact","op":"XIC","tag":"X","instance":""}])J",
         R"J([{"type":"coil","op":"OTE","tag":"D"}])J", {q(kW4).arg(q("OTE(B)"))}},
        {"XIC(A)[OTE(B),XIC(X)OTE(D)]",
         R"J([{"type":"contact","op":"XIC","tag":"A","instance":""},{"type":"parallel","items":[
             {"type":"series","items":[{"type":"raw","text":"FALSE (* OTE(B) *)"}]},
             {"type":"series","items":[{"type":"contact","op":"XIC","tag":"X","instance":""},{"type":"raw","text":"FALSE (* OTE(D) *)"}]}]}])J",
         "[]", {q(kW4).arg(q("OTE(B)")), q(kW4).arg(q("OTE(D)")), w8}},
        {"[XIC(A),XIC(B)]OTE(Y)",
         R"J([{"type":"parallel","items":[{"type":"series","items":[{"type":"contact","op":"XIC","tag":"A","instance":""}]},
             {"type":"series","items":[{"type":"contact","op":"XIC","tag":"B","instance":""}]}]}])J",
         R"J([{"type":"coil","op":"OTE","tag":"Y"}])J", {}},
        {"[,XIC(A)]OTE(Y)",
         R"J([{"type":"parallel","items":[{"type":"series","items":[]},
             {"type":"series","items":[{"type":"contact","op":"XIC","tag":"A","instance":""}]}]}])J",
         R"J([{"type":"coil","op":"OTE","tag":"Y"}])J", {}},
        {"XIC(T1.DN)XIC(T1.acc)XIC(T1.EN)XIO(T1.DN)XIO(T1.TT)XIC(Valve.Open)XIO(Valve.Open)OTE(Y)",
         R"J([{"type":"fb_bit","instance":"T1","field":"Q"},{"type":"fb_bit","instance":"T1","field":"ET"},
             {"type":"raw","text":"FALSE (* XIC(T1.EN) *)"},{"type":"raw","text":"NOT T1.Q"},{"type":"raw","text":"FALSE (* XIO(T1.TT) *)"},
             {"type":"contact","op":"XIC","tag":"Valve.Open","instance":""},
             {"type":"contact","op":"XIO","tag":"Valve.Open","instance":""}])J",
         R"J([{"type":"coil","op":"OTE","tag":"Y"}])J",
         {q(kW1).arg(q("T1.EN"), q("T1.EN"), q("TON")), q(kW2).arg(q("T1.TT"))},
         {"XIC(S)TON(T1,100,0)"}},
        {"XIC(C1.acc)XIC(C1.Dn)XIC(Mover.done)XIC(Mover.x.y)XIC(Lamp.X)OTE(Y)",
         R"J([{"type":"fb_bit","instance":"C1","field":"CV"},{"type":"fb_bit","instance":"C1","field":"Q"},
             {"type":"fb_bit","instance":"Mover","field":"Done"},{"type":"raw","text":"FALSE (* XIC(Mover.x.y) *)"},
             {"type":"raw","text":"FALSE (* XIC(Lamp.X) *)"}])J",
         R"J([{"type":"coil","op":"OTE","tag":"Y"}])J",
         {q(kW1).arg(q("Mover.x.y"), q("Mover.x.y"), q("MC_MoveAbsolute")), q(kW1).arg(q("Lamp.X"), q("Lamp.X"), q("OTE"))},
         {"CTD(C1)", "MC_MoveAbsolute(Mover,Axis1)", "OTE(Lamp)"}},
        // The two-operand form inside a rung: the edge of what stands
        // before it, which no contact takes (the import reads it by its
        // meaning where it can; see RllImportCalls). An edge contact with
        // no tag would not load.
        {"XIC(A)XIC(B)OSR(S,O)OTE(Y)",
         R"J([{"type":"contact","op":"XIC","tag":"A","instance":""},{"type":"contact","op":"XIC","tag":"B","instance":""},
              {"type":"raw","text":"FALSE"}])J",
         R"J([{"type":"coil","op":"OTE","tag":"Y"}])J",
         {q("Rung 1: OSR(S,O) sets its output bit 'O' on an edge of the rung condition before it, not of one tag, "
            "which this rung's form leaves no way to import by its meaning -- imported as a FALSE term, so the rest "
            "of the rung does not run; give the one-shot a rung of its own with one contact ahead of it, or rebuild "
            "the rung by hand.")}},
        {"OSR(OS_1)OSF()OTE(Y)", R"J([{"type":"raw","text":"FALSE"},{"type":"raw","text":"FALSE"}])J",
         R"J([{"type":"coil","op":"OTE","tag":"Y"}])J", {q(kW3).arg(q("OSR"), q("OS_1")), q(kW3).arg(q("OSF"), q(""))}},
        {"GRT(Level,50)EQU(A)OTE(Y)",
         R"J([{"type":"compare","opr":">","tag1":"Level","tag2":"50"},{"type":"compare","opr":"=","tag1":"A","tag2":""}])J",
         R"J([{"type":"coil","op":"OTE","tag":"Y"}])J", {}},
        {"MOV(A,B)", R"J([{"type":"raw","text":"FALSE (* MOV(A,B) *)"}])J", "[]", {q(kW4).arg(q("MOV(A,B)")), w8}},
        {"ote(B)", R"J([{"type":"raw","text":"FALSE (* ote(B) *)"}])J", "[]", {q(kW4).arg(q("ote(B)")), w8}},
        {"MOV( A , B )OTE(C)", R"J([{"type":"raw","text":"FALSE (* MOV(A,B) *)"}])J", R"J([{"type":"coil","op":"OTE","tag":"C"}])J",
         {q(kW4).arg(q("MOV(A,B)"))}},
        {"MC_MoveAbsolute(Mover,Axis1)", "[]",
         R"J([{"type":"motion","fb_type":"MC_MoveAbsolute","instance":"Mover","axis_name":"Axis1","axis_tags":{},
             "position":"","velocity":"","acceleration":"","deceleration":""}])J",
         {q(kW6).arg(q("MC_MoveAbsolute(Mover)"))}},
        {"CTU(C1,7,0)", "[]",
         R"J([{"type":"counter","fb_type":"CTU","instance":"C1","preset":7,"reset_condition":null,"acc_tag":""}])J", {}},
        {" XIC(A; ", "[]", R"J([{"type":"raw_st","text":"(* XIC(A; *)"}])J",
         {q(kW7).arg(q("unterminated '(' for instruction 'XIC'"))}},
    };
    for (const Case& c : cases) {
        const Converted got = convert(c.text, c.routine);
        const Value want = Dict{{"comment", "c"}, {"condition", condition(c.condition_items)}, {"outputs", js(c.outputs)}};
        EXPECT_EQ(got.rung, want) << c.text << "\n got " << got.rung;
        EXPECT_EQ(got.warnings, c.warnings) << c.text;
        // Comparing the key list as well pins the order of the keys.
        EXPECT_EQ(got.rung.as_dict().keys(), (QStringList{q("comment"), q("condition"), q("outputs")}));
    }
}

TEST(RllConvert, TimerPresetsFromTagDataThenLegacyArgument)
{
    struct Case {
        const char* text;
        // Empty means the map has no entry for T1, which differs from an entry of 0: the zero is
        // taken as the preset, overrides the 1500 in the text and gives no warning.
        std::optional<std::int64_t> map_entry;
        std::int64_t preset;
        bool warned;
    };
    // A map entry wins over the second argument, and with neither usable the preset is 0 with a
    // warning. Fractions are cut toward zero, 2.9 to 2 and -2.9 to -2. The unusable arguments are
    // a missing one, "?", nan, a radix form and values too large: 1e999 exceeds a double, 1e300
    // only a 64-bit integer.
    const std::vector<Case> cases = {
        {"TON(T1,1500,0)", std::nullopt, 1500, false},
        {"TON(T1,1500,0)", 2000, 2000, false},
        {"TON(T1,1500,0)", 0, 0, false},
        {"TON(T1)", std::nullopt, 0, true},
        {"TON(T1,?,?)", std::nullopt, 0, true},
        {"TON(T1,nan,0)", std::nullopt, 0, true},
        {"TON(T1,1e999,0)", std::nullopt, 0, true},
        {"TON(T1,1e300,0)", std::nullopt, 0, true},
        {"TON(T1,2.9,0)", std::nullopt, 2, false},
        {"TOF(T1,-2.9e0,0)", std::nullopt, -2, false},
        {"TON(T1,16#03E8,0)", std::nullopt, 0, true},
    };
    for (const Case& c : cases) {
        RllPresetMap presets;
        if (c.map_entry)
            presets.insert(q("T1"), *c.map_entry);
        const Converted got = convert(c.text, {}, presets);
        // Indexing the first output relies on each text being a lone timer instruction.
        const Value out = got.rung.as_dict().get(u"outputs").as_list()[0];
        EXPECT_EQ(out.as_dict().get(u"preset_ms"), Value(c.preset)) << c.text;
        // Taking three characters works because TON and TOF are both that long; a longer mnemonic
        // would need another way.
        const QString instr = q(c.text).left(3) + q("(T1)");
        EXPECT_EQ(got.warnings, c.warned ? QStringList{q(kW5).arg(instr)} : QStringList()) << c.text;
    }
}

TEST(RllConvert, PresetNumbersAndComments)
{
    EXPECT_EQ(read_preset_number(u" 1000.9 "), 1000);
    EXPECT_EQ(read_preset_number(u"1e3"), 1000);
    // Cutting toward zero gives 0 here, where rounding down would give -1.
    EXPECT_EQ(read_preset_number(u"-0.5"), 0);
    EXPECT_EQ(read_preset_number(u"16#03E8"), std::nullopt);
    EXPECT_EQ(read_preset_number(u""), std::nullopt);
    EXPECT_EQ(read_preset_number(u"inf"), std::nullopt);
    EXPECT_EQ(read_preset_number(u"1e300"), std::nullopt);
    // As a double this literal rounds up to 2^63, one above the largest 64-bit signed integer, so
    // a range check against that maximum converted to double must reject equality too.
    EXPECT_EQ(read_preset_number(u"9223372036854775807.0"), std::nullopt);

    EXPECT_EQ(sanitize_comment(q("Fill tank\r\n  then start pump ")), q("Fill tank then start pump"));
    // The Unicode line separator and no-break spaces count as white space: they are trimmed at the
    // ends and a run of them inside becomes one plain space.
    EXPECT_EQ(sanitize_comment(q("\u2028a\u00a0\u00a0b\t")), q("a b"));
    EXPECT_EQ(sanitize_comment(QString()), QString());
}

}  // namespace
