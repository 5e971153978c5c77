// The strict check of the Ladder AI panel's rung lists, with the real ladder
// generator and Structured Text parser behind its compile test.
#include "ai/rung_validation.h"

#include "core/json.h"

#include <gtest/gtest.h>

namespace hmi::ai {
namespace {

using namespace Qt::Literals::StringLiterals;

const QSet<QString> kTags{u"Start"_s, u"Stop"_s, u"Motor"_s, u"Start_PB"_s, u"Count"_s, u"Level_Real"_s};

Value rungs_of(const char* json) { return json_parse(QByteArray(json)); }

// One rung driving a valid coil, with this condition.
QString rung_with(const QString& condition)
{
    return u"[{\"condition\": "_s + condition + u", \"outputs\": [{\"type\": \"coil\", \"op\": \"OTE\", \"tag\": \"Motor\"}]}]"_s;
}

struct Case {
    const char* name;
    QString json;
    QStringList errors;
};

TEST(LadderRungValidation, ShapeTagAndInstanceRules)
{
    const QString coil = u"{\"type\": \"coil\", \"op\": \"OTE\", \"tag\": \"Motor\"}"_s;
    const QString xic_start = u"{\"type\": \"contact\", \"op\": \"XIC\", \"tag\": \"Start\"}"_s;
    const auto timer = [](const QString& preset, const QString& instance = u"T1"_s) {
        return u"[{\"outputs\": [{\"type\": \"timer\", \"fb_type\": \"TON\", \"instance\": \""_s + instance +
               u"\""_s + (preset.isEmpty() ? QString() : u", \"preset_ms\": "_s + preset) + u"}]}]"_s;
    };
    const auto counter = [](const QString& extra) {
        return u"[{\"outputs\": [{\"type\": \"counter\", \"fb_type\": \"CTU\", \"instance\": \"C1\""_s + extra +
               u"}]}]"_s;
    };
    const auto compare = [](const QString& a, const QString& b) {
        return rung_with(u"{\"type\": \"compare\", \"opr\": \">\", \"tag1\": "_s + a + u", \"tag2\": "_s + b + u"}"_s);
    };
    const QString not_tag = u"' is not a project tag (create it with create_tags first)"_s;
    const QString preset_ms_error =
        u"Rung 1 output 1: preset_ms must be a number of milliseconds (a ladder timer can't read its preset from a tag)"_s;
    const QString preset_error = u"Rung 1 output 1: counter preset must be an integer"_s;

    const std::vector<Case> cases{
        {"null", u"null"_s, {u"'rungs' must be a non-empty list"_s}},
        {"object", u"{}"_s, {u"'rungs' must be a non-empty list"_s}},
        {"text", u"\"rungs\""_s, {u"'rungs' must be a non-empty list"_s}},
        {"number", u"3"_s, {u"'rungs' must be a non-empty list"_s}},
        {"empty", u"[]"_s, {u"'rungs' must be a non-empty list"_s}},
        {"null condition", rung_with(u"null"_s), {}},
        {"absent condition", u"[{\"outputs\": ["_s + coil + u"]}]"_s, {}},
        {"root contact", rung_with(xic_start), {}},
        {"empty series", rung_with(u"{\"type\": \"series\", \"items\": [{\"type\": \"series\", \"items\": []}]}"_s), {}},
        {"rung not object", u"[5]"_s, {u"Rung 1: must be an object"_s}},
        {"no outputs", u"[{\"outputs\": []}]"_s, {u"Rung 1: needs at least one output"_s}},
        {"output not object", u"[{\"outputs\": [\"x\"]}]"_s, {u"Rung 1 output 1: must be an object"_s}},
        {"parallel of one",
         rung_with(u"{\"type\": \"parallel\", \"items\": [{\"type\": \"contact\", \"op\": \"XIC\"}]}"_s),
         {u"Rung 1: a parallel branch needs at least 2 items"_s, u"Rung 1 > parallel item 1: missing tag"_s}},
        {"parallel empty", rung_with(u"{\"type\": \"parallel\", \"items\": []}"_s),
         {u"Rung 1: a parallel branch needs at least 2 items"_s}},
        {"items object", rung_with(u"{\"type\": \"series\", \"items\": {\"a\": 1}}"_s),
         {u"Rung 1: series needs an 'items' list"_s}},
        {"items absent", rung_with(u"{\"type\": \"parallel\"}"_s), {u"Rung 1: parallel needs an 'items' list"_s}},
        {"deep location",
         u"[{\"outputs\": ["_s + coil + u"]}, {\"condition\": {\"type\": \"series\", \"items\": [{\"type\": \"parallel\", "
         u"\"items\": [null, {\"type\": \"series\", \"items\": [{\"type\": \"contact\", \"op\": \"XIC\"}]}]}]}, "
         u"\"outputs\": ["_s + coil + u"]}]"_s,
         {u"Rung 2 > series item 1 > parallel item 2 > series item 1: missing tag"_s}},
        {"type Series", rung_with(u"{\"type\": \"Series\", \"items\": []}"_s),
         {u"Rung 1: unknown condition type 'Series'"_s}},
        {"no condition type", rung_with(u"{\"op\": \"XIC\"}"_s), {u"Rung 1: unknown condition type 'None'"_s}},
        {"no output type", u"[{\"outputs\": [{\"tag\": \"Motor\"}]}]"_s, {u"Rung 1 output 1: unknown output type 'None'"_s}},
        {"condition not object", rung_with(u"[1]"_s), {u"Rung 1: condition must be an object"_s}},
        {"xic lower case", rung_with(u"{\"type\": \"contact\", \"op\": \"xic\", \"tag\": \"Nope\"}"_s),
         {u"Rung 1: contact op must be one of ['OSF', 'OSR', 'XIC', 'XIO']"_s, u"Rung 1: 'Nope"_s + not_tag}},
        {"instance on XIC ignored",
         rung_with(u"{\"type\": \"contact\", \"op\": \"XIC\", \"tag\": \"Start\", \"instance\": \"Motor\"}"_s), {}},
        {"OSR without instance", rung_with(u"{\"type\": \"contact\", \"op\": \"OSR\", \"tag\": \"Start\"}"_s),
         {u"Rung 1: instance 'None' must be a plain identifier"_s}},
        {"number texts", compare(u"\"100\""_s, u"\"-2.5\""_s), {}},
        {"exponent and inf", compare(u"\"1e3\""_s, u"\"inf\""_s), {}},
        {"blanks and underscore", compare(u"\" 7 \""_s, u"\"1_000\""_s), {}},
        {"hex and TRUE are tags", compare(u"\"0x10\""_s, u"\"TRUE\""_s),
         {u"Rung 1 tag1: '0x10"_s + not_tag, u"Rung 1 tag2: 'TRUE"_s + not_tag}},
        {"blank operand", compare(u"\"  \""_s, u"\"Count\""_s), {u"Rung 1 tag1: missing tag"_s}},
        {"compare opr", rung_with(u"{\"type\": \"compare\", \"opr\": \"==\", \"tag1\": \"Count\", \"tag2\": \"1\"}"_s),
         {u"Rung 1: compare opr must be one of ['<', '<=', '<>', '=', '>', '>=']"_s}},
        {"coil tag text 5", u"[{\"outputs\": [{\"type\": \"coil\", \"op\": \"OTE\", \"tag\": \"5\"}]}]"_s,
         {u"Rung 1 output 1: '5"_s + not_tag}},
        {"coil tag number 5", u"[{\"outputs\": [{\"type\": \"coil\", \"op\": \"OTE\", \"tag\": 5}]}]"_s,
         {u"Rung 1 output 1: missing tag"_s}},
        {"coil op", u"[{\"outputs\": [{\"type\": \"coil\", \"op\": \"OTX\", \"tag\": \"Count\"}]}]"_s,
         {u"Rung 1 output 1: coil op must be one of ['OTE', 'OTL', 'OTU']"_s}},
        {"trimmed tag", rung_with(u"{\"type\": \"contact\", \"op\": \"XIC\", \"tag\": \" Start_PB \"}"_s), {}},
        {"case counts", rung_with(u"{\"type\": \"contact\", \"op\": \"XIC\", \"tag\": \"start_pb\"}"_s),
         {u"Rung 1: 'start_pb"_s + not_tag}},
        {"preset_ms 0", timer(u"0"_s), {}},
        {"preset_ms real", timer(u"1500.5"_s), {}},
        {"preset_ms -1", timer(u"-1"_s), {preset_ms_error}},
        {"preset_ms text", timer(u"\"1000\""_s), {preset_ms_error}},
        {"preset_ms true", timer(u"true"_s), {preset_ms_error}},
        {"preset_ms absent", timer(QString()), {preset_ms_error}},
        {"timer type",
         u"[{\"outputs\": [{\"type\": \"timer\", \"fb_type\": \"RTO\", \"instance\": \"T1\", \"preset_ms\": 5}]}]"_s,
         {u"Rung 1 output 1: timer fb_type must be one of ['TOF', 'TON', 'TP']"_s}},
        {"preset 0", counter(u", \"preset\": 0"_s), {}},
        {"preset -5", counter(u", \"preset\": -5"_s), {}},
        {"preset 5.0", counter(u", \"preset\": 5.0"_s), {preset_error}},
        {"preset text", counter(u", \"preset\": \"5\""_s), {preset_error}},
        {"preset true", counter(u", \"preset\": true"_s), {preset_error}},
        {"preset absent", counter(QString()), {preset_error}},
        {"acc_tag blank", counter(u", \"preset\": 3, \"acc_tag\": \"   \""_s), {}},
        {"acc_tag false", counter(u", \"preset\": 3, \"acc_tag\": false"_s), {}},
        {"acc_tag unknown", counter(u", \"preset\": 3, \"acc_tag\": \"Cnt\""_s),
         {u"Rung 1 output 1 acc_tag: 'Cnt"_s + not_tag}},
        {"reset before acc_tag",
         counter(u", \"preset\": 3, \"reset_condition\": {\"type\": \"series\", \"items\": [{\"type\": \"compare\", "
                 u"\"opr\": \"=\", \"tag1\": \"Count\"}]}, \"acc_tag\": \"Cnt\""_s),
         {u"Rung 1 output 1 reset > series item 1 tag2: missing tag"_s, u"Rung 1 output 1 acc_tag: 'Cnt"_s + not_tag}},
        {"instance used twice",
         u"["_s + timer(u"100"_s).mid(1).chopped(1) + u", {\"outputs\": ["_s + coil + u"]}, {\"outputs\": ["_s + coil +
             u"]}, "_s + timer(u"200"_s).mid(1).chopped(1) + u", "_s + timer(u"300"_s).mid(1).chopped(1) + u"]"_s,
         {u"Rung 4 output 1: instance 'T1' is used twice"_s, u"Rung 5 output 1: instance 'T1' is used twice"_s}},
        {"edge and timer share a name",
         u"[{\"condition\": {\"type\": \"contact\", \"op\": \"OSR\", \"tag\": \"Start\", \"instance\": \"T1\"}, "
         u"\"outputs\": [{\"type\": \"timer\", \"fb_type\": \"TON\", \"instance\": \"T1\", \"preset_ms\": 5}]}]"_s,
         {u"Rung 1 output 1: instance 'T1' is used twice"_s}},
        {"instance clashes with a tag", timer(u"5"_s, u"Motor"_s),
         {u"Rung 1 output 1: instance 'Motor' clashes with a project tag name"_s}},
        {"leading blank", timer(u"5"_s, u" T1"_s), {u"Rung 1 output 1: instance ' T1' must be a plain identifier"_s}},
        {"leading digit", timer(u"5"_s, u"1T"_s), {u"Rung 1 output 1: instance '1T' must be a plain identifier"_s}},
        {"inner blank", timer(u"5"_s, u"T 1"_s), {u"Rung 1 output 1: instance 'T 1' must be a plain identifier"_s}},
        {"empty instance", timer(u"5"_s, QString()), {u"Rung 1 output 1: instance '' must be a plain identifier"_s}},
        {"fb_bit of a later rung, DN",
         u"[{\"condition\": {\"type\": \"fb_bit\", \"instance\": \"T1\", \"field\": \"DN\"}, \"outputs\": ["_s + coil +
             u"]}, "_s + timer(u"5"_s).mid(1).chopped(1) + u"]"_s,
         {}},
        {"fb_bit field ET", u"[{\"condition\": {\"type\": \"fb_bit\", \"instance\": \"T1\", \"field\": \"ET\"}, "
                            u"\"outputs\": [{\"type\": \"timer\", \"fb_type\": \"TON\", \"instance\": \"T1\", "
                            u"\"preset_ms\": 5}]}]"_s,
         {u"Rung 1: fb_bit field must be 'Q'"_s}},
        {"fb_bit of an edge",
         rung_with(u"{\"type\": \"series\", \"items\": [{\"type\": \"contact\", \"op\": \"OSF\", \"tag\": \"Start\", "
                   u"\"instance\": \"E1\"}, {\"type\": \"fb_bit\", \"instance\": \"E1\"}]}"_s),
         {u"Rung 1 > series item 2: fb_bit instance 'E1' isn't a timer/counter in this routine"_s}},
        {"fb_bit of a bad name",
         u"[{\"condition\": {\"type\": \"fb_bit\", \"instance\": \"1T\"}, \"outputs\": [{\"type\": \"timer\", "
         u"\"fb_type\": \"TON\", \"instance\": \"1T\", \"preset_ms\": 5}]}]"_s,
         {u"Rung 1 output 1: instance '1T' must be a plain identifier"_s,
          u"Rung 1: fb_bit instance '1T' isn't a timer/counter in this routine"_s}},
        {"fb_bit number", rung_with(u"{\"type\": \"fb_bit\", \"instance\": 7}"_s),
         {u"Rung 1: fb_bit instance '7' isn't a timer/counter in this routine"_s}},
        {"raw names a timer",
         u"[{\"condition\": {\"type\": \"raw\", \"text\": \"T_On.Q AND Start\"}, \"outputs\": [{\"type\": \"timer\", "
         u"\"fb_type\": \"TON\", \"instance\": \"T_On\", \"preset_ms\": 5}]}]"_s,
         {u"Rung 1: raw text can't refer to instance(s) T_On -- use an fb_bit condition instead (to invert it, "
          u"latch/unlatch a BOOL tag)"_s}},
        {"raw_st names two, sorted, case counts",
         u"[{\"outputs\": [{\"type\": \"timer\", \"fb_type\": \"TON\", \"instance\": \"T_Off\", \"preset_ms\": 5}, "
         u"{\"type\": \"counter\", \"fb_type\": \"CTU\", \"instance\": \"C1\", \"preset\": 2}, {\"type\": \"raw_st\", "
         u"\"text\": \"Motor := T_Off.Q OR C1.Q OR t_off.Q OR C1.Q;\"}]}]"_s,
         {u"Rung 1 output 3: raw text can't refer to instance(s) C1, T_Off -- use an fb_bit condition instead (to "
          u"invert it, latch/unlatch a BOOL tag)"_s}},
        {"raw blank", rung_with(u"{\"type\": \"raw\", \"text\": \"   \"}"_s), {u"Rung 1: raw needs 'text'"_s}},
        {"raw_st absent", u"[{\"outputs\": [{\"type\": \"raw_st\"}]}]"_s, {u"Rung 1 output 1: raw_st needs 'text'"_s}},
        {"motion",
         u"[{\"outputs\": [{\"type\": \"motion\", \"fb_type\": \"MC_Power\", \"instance\": \"P1\", \"axis\": \"Ax\"}]}]"_s,
         {u"Rung 1 output 1: motion instructions can't be added by AI Assist -- use the palette"_s}},
        {"keys outside the model are ignored",
         u"[{\"colour\": \"red\", \"outputs\": [{\"type\": \"coil\", \"op\": \"OTE\", \"tag\": \"Motor\", \"x\": 1}]}]"_s,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validate_rungs(json_parse(c.json), kTags), c.errors);
    }
}

TEST(LadderRungValidation, StructuredAndArrayBaseNames)
{
    const QSet<QString> tags{u"Motor.Run"_s, u"Level[0]"_s};
    for (const QString& ok : {u"Motor"_s, u"Level"_s, u"Motor.Run"_s}) {
        SCOPED_TRACE(ok.toStdString());
        // The coil's Motor is a base name too.
        EXPECT_EQ(validate_rungs(json_parse(rung_with(u"{\"type\": \"contact\", \"op\": \"XIC\", \"tag\": \""_s + ok +
                                                      u"\"}"_s)),
                                 tags),
                  QStringList());
    }
    for (const QString& bad : {u"Motor.Ru"_s, u"Mot"_s, u"Level[1]"_s}) {
        SCOPED_TRACE(bad.toStdString());
        const Value rungs = json_parse(
            u"[{\"condition\": {\"type\": \"contact\", \"op\": \"XIC\", \"tag\": \""_s + bad +
            u"\"}, \"outputs\": [{\"type\": \"coil\", \"op\": \"OTE\", \"tag\": \"Motor.Run\"}]}]"_s);
        EXPECT_EQ(validate_rungs(rungs, tags),
                  QStringList{u"Rung 1: '"_s + bad + u"' is not a project tag (create it with create_tags first)"_s});
    }
    // A base name beside a member tag is no clash for an instance.
    EXPECT_EQ(validate_rungs(rungs_of(R"([{"outputs": [{"type": "timer", "fb_type": "TON", "instance": "Motor",
                                          "preset_ms": 5}]}])"),
                             tags),
              QStringList());
}

// Condition tree depth first, then outputs in order, then every fb_bit
// error, then every raw-text error: the model sees the first 15 of them.
TEST(LadderRungValidation, MessageOrderAndOnlyTheFaultyRung)
{
    const Value rungs = rungs_of(R"([
        {"condition": {"type": "series", "items": [
             {"type": "raw", "text": "T9.Q"},
             {"type": "fb_bit", "instance": "Nope"},
             {"type": "contact", "op": "XIC", "tag": "Ghost"}]},
         "outputs": [{"type": "timer", "fb_type": "TON", "instance": "T9", "preset_ms": -1},
                     {"type": "coil", "op": "OTE", "tag": "Ghost2"}]},
        {"condition": {"type": "fb_bit", "instance": "Nope2"}, "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor"}]}
    ])");
    const QStringList expected{
        u"Rung 1 > series item 3: 'Ghost' is not a project tag (create it with create_tags first)"_s,
        u"Rung 1 output 1: preset_ms must be a number of milliseconds (a ladder timer can't read its preset from a tag)"_s,
        u"Rung 1 output 2: 'Ghost2' is not a project tag (create it with create_tags first)"_s,
        u"Rung 1 > series item 2: fb_bit instance 'Nope' isn't a timer/counter in this routine"_s,
        u"Rung 2: fb_bit instance 'Nope2' isn't a timer/counter in this routine"_s,
        u"Rung 1 > series item 1: raw text can't refer to instance(s) T9 -- use an fb_bit condition instead (to invert "
        u"it, latch/unlatch a BOOL tag)"_s,
    };
    EXPECT_EQ(validate_rungs(rungs, kTags), expected);

    // Faults in rung 5 of 6: only its entries, and no source is generated
    // (a raw text that could not compile stays unreported).
    List six;
    for (int i = 0; i < 6; ++i)
        six.append(rungs_of(R"({"condition": {"type": "raw", "text": "Start AND ("},
                               "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor"}]})"));
    six[4] = rungs_of(R"({"outputs": [{"type": "coil", "op": "OTQ", "tag": "Motor"}]})");
    EXPECT_EQ(validate_rungs(Value(six), kTags),
              QStringList{u"Rung 5 output 1: coil op must be one of ['OTE', 'OTL', 'OTU']"_s});
}

TEST(LadderRungValidation, CompileTestAfterAnOtherwiseCleanList)
{
    // An incomplete expression passes every shape test; the parser of the
    // generated source is the one that finds it.
    const QStringList errors = validate_rungs(
        rungs_of(R"([{"condition": {"type": "raw", "text": "Start AND ("},
                      "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor"}]}])"),
        kTags, u"Pump"_s);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(u"Generated ST doesn't compile: "_s)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(u") -- usually a bad raw/raw_st text"_s)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(u" (line "_s));

    // A closing keyword left over in a raw text, whose block never opened.
    for (const char* closer : {"END_IF", "end_while", "END_FOR", "END_CASE", "END_REPEAT"}) {
        SCOPED_TRACE(closer);
        const QString text = u"Motor := TRUE; "_s + QString::fromLatin1(closer);
        const QStringList stray = validate_rungs(
            Value(List{Value(Dict{{u"outputs"_s, Value(List{Value(Dict{{u"type"_s, Value(u"raw_st"_s)},
                                                                        {u"text"_s, Value(text)}})})}})}),
            kTags, u"Pump"_s);
        ASSERT_EQ(stray.size(), 1);
        EXPECT_TRUE(stray[0].contains(u"'"_s + QString::fromLatin1(closer) + u"' without a matching '"_s))
            << stray[0].toStdString();
    }

    // The seal-in the prompt teaches passes as a whole, typed from the tags.
    logic::codegen::KnownTags known;
    known[u"Count"_s] = u"DINT"_s;
    EXPECT_EQ(validate_rungs(rungs_of(R"([
        {"comment": "Seal-in", "condition": {"type": "series", "items": [
            {"type": "parallel", "items": [{"type": "contact", "op": "XIC", "tag": "Start"},
                                           {"type": "contact", "op": "XIC", "tag": "Motor"}]},
            {"type": "contact", "op": "XIO", "tag": "Stop"}]},
         "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor"}]},
        {"condition": {"type": "contact", "op": "OSR", "tag": "Start", "instance": "Edge1"},
         "outputs": [{"type": "counter", "fb_type": "CTU", "instance": "C1", "preset": 10, "acc_tag": "Count",
                      "reset_condition": {"type": "contact", "op": "XIC", "tag": "Stop"}},
                     {"type": "timer", "fb_type": "TON", "instance": "T1", "preset_ms": 1500.5}]},
        {"condition": {"type": "fb_bit", "instance": "C1"}, "outputs": [{"type": "coil", "op": "OTL", "tag": "Motor"}]}
    ])"),
                             kTags, u"Pump"_s, known),
              QStringList());
}

// A JSON number or boolean is a literal operand to the check; the generator
// writes it as its text, so the list compiles.
TEST(LadderRungValidation, JsonNumberOperand)
{
    const Value rungs = rungs_of(R"([{"condition": {"type": "compare", "opr": ">=", "tag1": "Level_Real", "tag2": 100},
                                      "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor"}]}])");
    logic::codegen::KnownTags known;
    known[u"Level_Real"_s] = u"REAL"_s;
    EXPECT_EQ(validate_rungs(rungs, kTags, u"Ladder"_s, known), QStringList());
    EXPECT_EQ(validate_rungs(rungs_of(R"([{"condition": {"type": "compare", "opr": "=", "tag1": true, "tag2": "Start"},
                                          "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor"}]}])"),
                             kTags),
              QStringList());
}

TEST(LadderRungValidation, NormalizeSharesNothingAndLeavesTheInputAlone)
{
    const QByteArray json = R"([
        {"comment": "keep", "extra": 1, "condition": null, "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor", "note": "x"}]},
        {"comment": 0, "condition": {"type": "contact", "op": "XIC", "tag": "Start"}, "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor"}]},
        {"condition": {"type": "series", "items": [{"type": "contact", "op": "XIO", "tag": "Stop"}]}, "outputs": [{"type": "coil", "op": "OTU", "tag": "Motor"}]},
        {"condition": {"type": "parallel", "items": [{"type": "contact", "op": "XIC", "tag": "Start"}, {"type": "contact", "op": "XIC", "tag": "Stop"}]}, "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor"}]}
    ])";
    const Value input = json_parse(json);
    ASSERT_EQ(validate_rungs(input, kTags), QStringList());
    EXPECT_EQ(input, json_parse(json));  // validating changed nothing

    List out = normalize_rungs(input);
    EXPECT_EQ(json_dump_compact(Value(out)),
              QByteArray(R"([{"comment":"keep","condition":{"type":"series","items":[]},"outputs":[{"type":"coil","op":"OTE","tag":"Motor","note":"x"}]},)"
                         R"({"comment":"","condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"Start"}]},"outputs":[{"type":"coil","op":"OTE","tag":"Motor"}]},)"
                         R"({"comment":"","condition":{"type":"series","items":[{"type":"contact","op":"XIO","tag":"Stop"}]},"outputs":[{"type":"coil","op":"OTU","tag":"Motor"}]},)"
                         R"({"comment":"","condition":{"type":"series","items":[{"type":"parallel","items":[{"type":"contact","op":"XIC","tag":"Start"},{"type":"contact","op":"XIC","tag":"Stop"}]}]},"outputs":[{"type":"coil","op":"OTE","tag":"Motor"}]}])"));

    // Change every level of the result: the input stays as it was.
    out[0].as_dict()[u"outputs"_s].as_list()[0].as_dict().set(u"tag"_s, Value(u"Changed"_s));
    out[2].as_dict()[u"condition"_s].as_dict()[u"items"_s].as_list().append(Value());
    out[3].as_dict()[u"condition"_s].as_dict()[u"items"_s].as_list()[0].as_dict().set(u"type"_s, Value(u"x"_s));
    EXPECT_EQ(input, json_parse(json));
}

}  // namespace
}  // namespace hmi::ai
