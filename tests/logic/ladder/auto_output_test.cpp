// The output program generator's core: the rung template run end to end
// (rung → ladder generator → soft PLC scans over every input combination,
// against an evaluation of the template written out here), the interlock
// grouping, OUTPUTS discovery and the stored record with its migration.
#include "logic/ladder/auto_output.h"

#include "../engine/engine_fixture.h"
#include "support/allocation_count.h"
#include "core/background_release.h"
#include "core/json.h"
#include "logic/codegen/ladder_codegen.h"
#include "logic/ladder/rung_model.h"

#include <gtest/gtest.h>

#include <functional>

namespace hmi::logic::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

Value parse(const char* json) { return json_parse(QByteArray(json)); }
QString dump(const Value& v) { return json_dump_string(v, -1); }

Value xic(const QString& tag, const QString& op = u"XIC"_s)
{
    return Value(Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(op)}, {u"tag"_s, Value(tag)}});
}
Value raw(const QString& text) { return Value(Dict{{u"type"_s, Value(u"raw"_s)}, {u"text"_s, Value(text)}}); }

// One output's inputs as the form passes them.
struct Template {
    QString comm1, comm2, comm3, auto_mode, man_mode, man_cmd;
    ExtraInterlocks extras;
};

// The template's meaning, written from its definition rather than from the
// rung: blank tags are left out, each position's entries are an OR of AND
// chains ("OR" exactly starts a chain, the first join ignored), the Auto and
// MAN sides are ORed when both have something, and an empty side drops out.
bool expected_coil(const Template& t, const std::function<bool(const Value& node)>& leaf,
                   const std::function<bool(const QString& tag)>& on)
{
    const auto grouped = [&](const QString& position, bool& any) {
        bool result = false;
        bool chain = true;
        bool first = true;
        any = false;
        for (const ExtraInterlock& e : t.extras) {
            const bool mine = position == u"common" ? (e.position != u"auto" && e.position != u"man")
                                                    : e.position == position;
            if (!mine)
                continue;
            any = true;
            if (!first && e.join == u"OR") {
                result = result || chain;
                chain = true;
            }
            chain = chain && leaf(e.node);
            first = false;
        }
        return any ? (result || chain) : true;
    };
    bool ok = true;
    for (const QString* c : {&t.comm1, &t.comm2, &t.comm3}) {
        if (!c->isEmpty())
            ok = ok && on(*c);
    }
    bool any_common = false;
    ok = ok && grouped(u"common"_s, any_common);
    bool any_auto = false;
    const bool auto_group = grouped(u"auto"_s, any_auto);
    bool any_man = false;
    const bool man_group = grouped(u"man"_s, any_man);
    const bool has_auto = !t.auto_mode.isEmpty() || any_auto;
    const bool has_man = !t.man_mode.isEmpty() || !t.man_cmd.isEmpty() || any_man;
    const bool auto_side = (t.auto_mode.isEmpty() || on(t.auto_mode)) && auto_group;
    const bool man_side =
        (t.man_mode.isEmpty() || on(t.man_mode)) && (t.man_cmd.isEmpty() || on(t.man_cmd)) && man_group;
    if (has_auto && has_man)
        return ok && (auto_side || man_side);
    if (has_auto)
        return ok && auto_side;
    if (has_man)
        return ok && man_side;
    return ok;
}

// Builds the rung, generates its routine, loads it into the engine and
// scans once per combination of the BOOL inputs (and Level at 10 and 60 when
// a raw "Level > 50" is used), comparing the coil with the template.
void check_truth_table(const Template& t, const QString& label)
{
    const QString out = u"OUTPUTS.Pump"_s;
    const Dict rung = build_auto_output_rung(t.comm1, t.comm2, t.comm3, t.auto_mode, t.man_mode, t.man_cmd, out,
                                             t.extras, out);
    ASSERT_TRUE(check_invariants(Value(rung)).isEmpty()) << label.toStdString();
    QStringList bools;
    bool uses_level = false;
    const auto note = [&bools](const QString& tag) {
        if (!tag.isEmpty() && !bools.contains(tag))
            bools.append(tag);
    };
    for (const QString* s : {&t.comm1, &t.comm2, &t.comm3, &t.auto_mode, &t.man_mode, &t.man_cmd})
        note(*s);
    for (const ExtraInterlock& e : t.extras) {
        if (str(e.node, u"type") == u"raw")
            uses_level = true;
        else
            note(str(e.node, u"tag"));
    }
    const Dict routine{{u"name"_s, Value(u"Outputs"_s)}, {u"rungs"_s, Value(List{Value(rung)})}};
    List tag_records;
    for (const QString& b : bools)
        tag_records.append(Value(Dict{{u"name"_s, Value(b)}, {u"data_type"_s, Value(u"BOOL"_s)}}));
    tag_records.append(Value(Dict{{u"name"_s, Value(u"Level"_s)}, {u"data_type"_s, Value(u"DINT"_s)}}));
    tag_records.append(Value(Dict{{u"name"_s, Value(out)}, {u"data_type"_s, Value(u"BOOL"_s)}}));
    const QString source = codegen::generate_st(routine, codegen::known_tags_from(tag_records));
    std::vector<std::pair<QString, QString>> binds;
    for (const auto& [path, tag] : codegen::build_var_bindings(routine))
        binds.emplace_back(path, tag.as_string());
    LogicEngine engine;
    ASSERT_EQ(engine.load(List{test::routine(u"Main"_s, source, true, binds)}, List()), QStringList())
        << source.toStdString();
    test::TagStore tags;
    const int n = int(bools.size()) + (uses_level ? 1 : 0);
    for (int bits = 0; bits < (1 << n); ++bits) {
        for (int i = 0; i < int(bools.size()); ++i)
            tags.values.insert(bools[i], Value(bool(bits & (1 << i))));
        const bool level_high = uses_level && (bits & (1 << bools.size()));
        tags.values.insert(u"Level"_s, Value(level_high ? 60 : 10));
        engine.tick(tags);
        ASSERT_TRUE(engine.last_errors().empty()) << engine.last_errors() << source.toStdString();
        const auto on = [&tags](const QString& tag) { return tags.values.value(tag).as_bool(); };
        const auto leaf = [&](const Value& node) {
            if (str(node, u"type") == u"raw")
                return level_high;
            const bool v = on(str(node, u"tag"));
            return str(node, u"op") == u"XIO" ? !v : v;
        };
        ASSERT_EQ(tags.values.value(out).as_bool(), expected_coil(t, leaf, on))
            << label.toStdString() << " inputs " << bits << "\n" << source.toStdString();
    }
}

TEST(OutputProgram, WorkedExampleHasTheTemplateShapeAndRunsItsTruthTable)
{
    const Template t{u"Comm_OK"_s, QString(), QString(), u"Auto"_s, u"Man"_s, u"MAN_CMD.Pump"_s,
                     {{u"common"_s, u"AND"_s, xic(u"EStop"_s, u"XIO"_s)},
                      {u"auto"_s, u"AND"_s, xic(u"Tank_Low"_s)},
                      {u"auto"_s, u"OR"_s, raw(u"Level > 50"_s)}}};
    const Dict rung = build_auto_output_rung(t.comm1, t.comm2, t.comm3, t.auto_mode, t.man_mode, t.man_cmd,
                                             u"OUTPUTS.Pump"_s, t.extras, u"OUTPUTS.Pump"_s);
    EXPECT_EQ(dump(Value(rung)),
              dump(parse(R"({"comment": "OUTPUTS.Pump", "condition": {"type": "series", "items": [
        {"type": "contact", "op": "XIC", "tag": "Comm_OK"},
        {"type": "contact", "op": "XIO", "tag": "EStop"},
        {"type": "parallel", "items": [
          {"type": "series", "items": [
            {"type": "contact", "op": "XIC", "tag": "Auto"},
            {"type": "parallel", "items": [
              {"type": "series", "items": [{"type": "contact", "op": "XIC", "tag": "Tank_Low"}]},
              {"type": "series", "items": [{"type": "raw", "text": "Level > 50"}]}]}]},
          {"type": "series", "items": [
            {"type": "contact", "op": "XIC", "tag": "Man"},
            {"type": "contact", "op": "XIC", "tag": "MAN_CMD.Pump"}]}]}]},
      "outputs": [{"type": "coil", "op": "OTE", "tag": "OUTPUTS.Pump"}]})")));
    check_truth_table(t, u"worked example"_s);
}

// The grouping per position, run in the soft PLC.
TEST(InterlockGrouping, EachPositionGroupsOnItsOwnAndRuns)
{
    const auto e = [](const char16_t* pos, const char16_t* join, const char16_t* tag) {
        return ExtraInterlock{QString::fromUtf16(pos), QString::fromUtf16(join), xic(QString::fromUtf16(tag))};
    };
    const struct {
        const char* label;
        Template t;
    } cases[] = {
        {"A AND B OR C, common",
         {u"C1"_s, u"C2"_s, u"C3"_s, u"Auto"_s, u"Man"_s, u"Cmd"_s,
          {e(u"common", u"AND", u"A"), e(u"common", u"AND", u"B"), e(u"common", u"OR", u"C")}}},
        {"A AND B OR C, auto",
         {u"C1"_s, {}, {}, u"Auto"_s, u"Man"_s, u"Cmd"_s,
          {e(u"auto", u"AND", u"A"), e(u"auto", u"AND", u"B"), e(u"auto", u"OR", u"C")}}},
        {"A AND B OR C, man",
         {u"C1"_s, {}, {}, u"Auto"_s, u"Man"_s, u"Cmd"_s,
          {e(u"man", u"AND", u"A"), e(u"man", u"AND", u"B"), e(u"man", u"OR", u"C")}}},
        {"OR on a first entry, and no mixing across positions",
         {{}, {}, {}, u"Auto"_s, u"Man"_s, u"Cmd"_s,
          {e(u"common", u"OR", u"A"), e(u"auto", u"OR", u"B"), e(u"man", u"AND", u"C"), e(u"auto", u"OR", u"D")}}},
        {"lower-case or and unknown positions",
         {{}, {}, {}, u"Auto"_s, {}, {}, {e(u"AUTO", u"AND", u"A"), e(u"Man", u"or", u"B")}}},
        {"Use MAN_CMD off", {u"C1"_s, {}, {}, u"Auto"_s, u"Man"_s, {}, {}}},
        {"auto only", {u"C1"_s, {}, {}, u"Auto"_s, {}, {}, {e(u"auto", u"AND", u"A")}}},
        {"man only", {u"C1"_s, {}, {}, {}, u"Man"_s, u"Cmd"_s, {e(u"man", u"OR", u"A")}}},
        {"auto entries without Auto_Mode", {{}, {}, {}, {}, u"Man"_s, {}, {e(u"auto", u"AND", u"A")}}},
        {"all blank", {}},
    };
    for (const auto& c : cases)
        check_truth_table(c.t, QString::fromUtf8(c.label));
}

TEST(InterlockGrouping, ChainsAndLegs)
{
    const Value a = xic(u"a"_s), b = xic(u"b"_s), c = xic(u"c"_s);
    const auto S = [](std::initializer_list<Value> items) {
        return Value(Dict{{u"type"_s, Value(u"series"_s)}, {u"items"_s, Value(List(items))}});
    };
    const auto P = [](std::initializer_list<Value> legs) {
        return List{Value(Dict{{u"type"_s, Value(u"parallel"_s)}, {u"items"_s, Value(List(legs))}})};
    };
    const struct {
        std::vector<std::pair<QString, Value>> in;
        List out;
    } cases[] = {
        {{}, List()},
        {{{u"OR"_s, a}}, List{a}},
        {{{u"AND"_s, a}, {u"AND"_s, b}}, List{a, b}},
        {{{u"AND"_s, a}, {u"OR"_s, b}}, P({S({a}), S({b})})},
        {{{u"AND"_s, a}, {u"AND"_s, b}, {u"OR"_s, c}}, P({S({a, b}), S({c})})},
        {{{u"AND"_s, a}, {u"OR"_s, b}, {u"OR"_s, c}}, P({S({a}), S({b}), S({c})})},
        {{{u"AND"_s, a}, {u"or"_s, b}}, List{a, b}},
        {{{u"AND"_s, a}, {u""_s, b}, {u"OR"_s, c}}, P({S({a, b}), S({c})})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(Value(group_join_items(c.in))), dump(Value(c.out)));
    // The nodes are the given ones, not copies.
    const List kept = group_join_items({{u"AND"_s, a}});
    EXPECT_TRUE(kept.at(0).as_dict().same_object(a.as_dict()));
}

TEST(OutputProgram, DiscoversTheLargestOutputsTagGroup)
{
    const auto tags = [](QStringList names) {
        List l;
        for (const QString& n : names)
            l.append(Value(Dict{{u"name"_s, Value(n)}}));
        return l;
    };
    using Found = std::optional<std::pair<QString, QStringList>>;
    const struct {
        QStringList names;
        Found found;
    } cases[] = {
        {{u"Soft_PLC:OUTPUTS.A"_s, u"Soft_PLC:OUTPUTS.B"_s, u"Dev2:OUTPUTS.C"_s},
         Found({u"Soft_PLC:OUTPUTS"_s, {u"A"_s, u"B"_s}})},
        {{u"Dev2:OUTPUTS.C"_s, u"Soft_PLC:OUTPUTS.A"_s, u"Dev2:OUTPUTS.D"_s, u"Soft_PLC:OUTPUTS.B"_s},
         Found({u"Dev2:OUTPUTS"_s, {u"C"_s, u"D"_s}})},
        {{u"OUTPUTS.X"_s, u"OUTPUTS.X"_s}, Found({u"OUTPUTS"_s, {u"X"_s}})},
        {{u"OUTPUTS.X"_s, u"outputs.Y"_s}, Found({u"OUTPUTS"_s, {u"X"_s}})},
        {{u"Dev1.OUTPUTS.Pump"_s, u"A:B.OUTPUTS.C"_s, u"A:B.OUTPUTS.D"_s}, Found({u"A:B.OUTPUTS"_s, {u"C"_s, u"D"_s}})},
        {{u"Soft_PLC:Outputs.Fan"_s}, Found({u"Soft_PLC:Outputs"_s, {u"Fan"_s}})},
        {{u"MY_OUTPUTS.X"_s, u"OUTPUTS.A.B"_s, u"OUTPUTS.Arr[0]"_s, u"OUTPUTS."_s}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_outputs_tag_members(tags(c.names)), c.found) << c.names.join(u',').toStdString();
    // An entry that is not a record counts as a nameless tag.
    EXPECT_EQ(find_outputs_tag_members(List{Value(3), Value(Dict{{u"name"_s, Value(u"OUTPUTS.Q"_s)}})}),
              Found({u"OUTPUTS"_s, {u"Q"_s}}));

    for (const auto& [base, man] : std::initializer_list<std::pair<QString, QString>>{
             {u"Soft_PLC:OUTPUTS"_s, u"Soft_PLC:MAN_CMD"_s},
             {u"Dev1.Outputs"_s, u"Dev1.MAN_CMD"_s},
             {u"OUTPUTS"_s, u"MAN_CMD"_s},
             {u"Dev1.Coils"_s, u"MAN_CMD"_s}})
        EXPECT_EQ(default_man_cmd_base(base), man);
}

TEST(OutputProgram, FindsTheOutputsDataTypeSkippingBrokenSources)
{
    const auto udt = [](const char* name, const char* source) {
        return Value(Dict{{u"name"_s, Value(QString::fromUtf8(name))}, {u"source"_s, Value(QString::fromUtf8(source))}});
    };
    const List defs{
        udt("Broken", "TYPE OUTPUTS : STRUCT Pump : BOOL END_STRUCT"),
        udt("Other", "TYPE Inputs : STRUCT A : BOOL; END_STRUCT END_TYPE"),
        udt("Anything", "TYPE outputs : STRUCT Pump : BOOL; Fan : BOOL; END_STRUCT END_TYPE"),
        udt("OUTPUTS", "TYPE OUTPUTS : STRUCT Valve : BOOL; END_STRUCT END_TYPE"),
    };
    EXPECT_EQ(find_outputs_udt_members(defs), QStringList({u"Pump"_s, u"Fan"_s}));
    EXPECT_EQ(find_outputs_udt_members(List{defs.at(0), defs.at(1)}), std::nullopt);
    EXPECT_EQ(find_outputs_udt_members(List()), std::nullopt);
}

std::vector<AutoOutputFormRow> sample_rows()
{
    return {
        {u" OUTPUTS.Pump "_s, QString(), true,
         {{u"auto"_s, u"AND"_s, xic(u"SEQ_OUT.Pump"_s)}, {u"man"_s, u"OR"_s, raw(u"Level > 50"_s)}}},
        {u"  "_s, u"MAN_CMD.Ghost"_s, true, {}},
        {u"OUTPUTS.Fan"_s, u" MAN_CMD.Fan "_s, false, {{u"common"_s, u"AND"_s, xic(u"EStop"_s, u"XIO"_s)}}},
    };
}

TEST(OutputProgram, GenerateLoadGenerateAgainIsStable)
{
    const std::array<QString, 5> sys{u" Comm_OK "_s, QString(), QString(), u"STATUS.Auto_Mode"_s,
                                     u"STATUS.Man_Mode"_s};
    const std::optional<GeneratedOutputProgram> first = generate_output_program(u"  "_s, sys, sample_rows());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, u"Auto_Output_Program"_s);
    ASSERT_EQ(first->rungs.size(), 2);
    EXPECT_EQ(str(first->rungs.at(0), u"comment"), u"OUTPUTS.Pump"_s);
    EXPECT_EQ(str(first->rungs.at(1), u"comment"), u"OUTPUTS.Fan"_s);
    EXPECT_EQ(dump(Value(first->source)), dump(parse(R"({"name": "Auto_Output_Program",
      "system_tags": {"comm1": "Comm_OK", "comm2": "", "comm3": "", "auto_mode": "STATUS.Auto_Mode",
                      "man_mode": "STATUS.Man_Mode"},
      "rows": [
        {"output": "OUTPUTS.Pump", "man_cmd": "MAN_CMD.OUTPUTS.Pump", "man_cmd_enabled": true,
         "extras": [["auto", "AND", {"type": "contact", "op": "XIC", "tag": "SEQ_OUT.Pump"}],
                    ["man", "OR", {"type": "raw", "text": "Level > 50"}]],
         "seq_condition": {"sequence": "", "rows": []}},
        {"output": "OUTPUTS.Fan", "man_cmd": "MAN_CMD.Fan", "man_cmd_enabled": false,
         "extras": [["common", "AND", {"type": "contact", "op": "XIO", "tag": "EStop"}]],
         "seq_condition": {"sequence": "", "rows": []}}]})")));
    // Use MAN_CMD off: no MAN_CMD contact; the blank cell's default is used.
    const QString fan = dump(first->rungs.at(1));
    EXPECT_FALSE(fan.contains(u"MAN_CMD.Fan"_s));
    EXPECT_TRUE(dump(first->rungs.at(0)).contains(u"MAN_CMD.OUTPUTS.Pump"_s));
    // The rungs do not share nodes with the record.
    Dict node = first->rungs.at(0).as_dict().get(u"condition").as_dict().get(u"items").as_list().at(1).as_dict();
    ASSERT_EQ(node_type(Value(node)), u"parallel"_s);

    const AutoOutputSource loaded = AutoOutputSource::read(Value(first->source));
    std::vector<AutoOutputFormRow> again;
    for (const AutoOutputRow& r : loaded.rows)
        again.push_back({r.output, r.man_cmd, r.man_cmd_enabled, r.extras});
    std::array<QString, 5> sys2;
    for (std::size_t i = 0; i < sys2.size(); ++i)
        sys2[i] = loaded.system_tags[i].value_or(QString());
    const std::optional<GeneratedOutputProgram> second = generate_output_program(loaded.name, sys2, again);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, first->name);
    EXPECT_EQ(dump(Value(second->rungs)), dump(Value(first->rungs)));
    EXPECT_EQ(Value(second->source), Value(first->source));

    // Nothing to generate.
    EXPECT_FALSE(generate_output_program(u"X"_s, sys, {{u" "_s, u"MAN_CMD.A"_s, true, {}}}));
    EXPECT_FALSE(generate_output_program(u"X"_s, sys, {}));
}

// A program's rows as a large form gives them: four interlocks each, two of
// them with texts of their own.
std::vector<AutoOutputFormRow> form_rows(int n)
{
    std::vector<AutoOutputFormRow> rows;
    for (int i = 0; i < n; ++i) {
        rows.push_back({u"OUTPUTS.O%1"_s.arg(i), QString(), i % 3 != 0,
                        {{u"common"_s, u"AND"_s, xic(u"EStop"_s, u"XIO"_s)},
                         {u"auto"_s, u"AND"_s, xic(u"A%1"_s.arg(i))},
                         {u"auto"_s, u"OR"_s, raw(u"L > 5"_s)},
                         {u"man"_s, u"AND"_s, xic(u"M%1"_s.arg(i))}}});
    }
    return rows;
}

// A Generate's work grows with the rows alone: the allocations per row are
// the same at 100 and at 1,000 rows, and stay close to the containers a
// row's rung and stored record hold (about 75 for this row); so do the
// bytes they take (about 6,950 here): a large program is mostly out of
// cache, so every byte of a record's header is paid for again at each row.
TEST(OutputProgram, GenerateAllocatesTheSameForEveryRow)
{
    const std::array<QString, 5> sys{u"Comm_OK"_s, u"Comm2"_s, QString(), u"Auto"_s, u"Man"_s};
    struct PerRow {
        double allocations, bytes;
    };
    const auto per_row = [&sys](int n) {
        const std::vector<AutoOutputFormRow> rows = form_rows(n);
        const hmi::test::AllocationCount count;
        const std::optional<GeneratedOutputProgram> g = generate_output_program(u"P"_s, sys, rows);
        const PerRow made{double(count.count()) / n, double(count.bytes()) / n};
        EXPECT_TRUE(g && g->rungs.size() == n);
        return made;
    };
    const PerRow small = per_row(100);
    const PerRow large = per_row(1000);
    EXPECT_LE(large.allocations, small.allocations + 0.5) << small.allocations << " per row at 100 rows";
    EXPECT_LE(large.allocations, 100.0);
    EXPECT_LE(large.bytes, small.bytes + 8.0) << small.bytes << " bytes per row at 100 rows";
    EXPECT_LE(large.bytes, 7200.0);
}

// The heap blocks a tree of records holds: a block for each container and
// one for its elements when it has any.
long long container_blocks(const Value& v)
{
    long long n = 0;
    if (v.is_dict()) {
        const Dict d = v.as_dict();
        n = d.empty() ? 1 : 2;
        for (const auto& [key, item] : d)
            n += container_blocks(item);
    } else if (v.is_list()) {
        const List l = v.as_list();
        n = l.empty() ? 1 : 2;
        for (const Value& item : l)
            n += container_blocks(item);
    }
    return n;
}

// A Generate makes no heap block beyond those its result holds: its
// containers, and each row's MAN_CMD text made from its output. A block more
// per row (a copy of the row or its interlocks held on the way, a list built
// to be copied into another) fails here.
TEST(OutputProgram, GenerateMakesOnlyTheBlocksItsResultHolds)
{
    const std::array<QString, 5> sys{u"Comm_OK"_s, u"Comm2"_s, QString(), u"Auto"_s, u"Man"_s};
    std::vector<AutoOutputFormRow> rows;
    for (int i = 0; i < 200; ++i) {
        rows.push_back({u"OUTPUTS.O%1"_s.arg(i), QString(), i % 3 != 0,
                        {{u"common"_s, u"AND"_s, xic(u"EStop"_s, u"XIO"_s)},
                         {u"auto"_s, u"AND"_s, xic(u"A%1"_s.arg(i))},
                         {u"auto"_s, u"OR"_s, raw(u"L > 5"_s)},
                         {u"man"_s, u"AND"_s, xic(u"M%1"_s.arg(i))},
                         {u"man"_s, u"OR"_s, raw(u"M > 1"_s)}}});
    }
    long long made = 0;
    std::optional<GeneratedOutputProgram> g;
    {
        const hmi::test::AllocationCount count;
        g = generate_output_program(u"P"_s, sys, rows);
        made = count.blocks();
    }
    ASSERT_TRUE(g && g->rungs.size() == 200);
    const long long held = container_blocks(Value(g->rungs)) + container_blocks(Value(g->source));
    // Beyond the rows' MAN_CMD texts, a few blocks for the whole program
    // (the system tags' keys among them).
    EXPECT_LE(made, held + 200 + 8) << held << " blocks in the result's containers";
}

TEST(OutputProgram, GeneratedRungsOwnTheirInterlockNodes)
{
    const Value node = xic(u"EStop"_s, u"XIO"_s);
    const std::optional<GeneratedOutputProgram> g =
        generate_output_program(u"P"_s, {}, {{u"OUTPUTS.A"_s, QString(), true, {{u"common"_s, u"AND"_s, node}}}});
    ASSERT_TRUE(g);
    // Editing the rung on the canvas (in place) leaves the stored inputs
    // and the form's node as they were.
    Dict in_rung = g->rungs.at(0).as_dict().get(u"condition").as_dict().get(u"items").as_list().at(0).as_dict();
    in_rung.set(u"tag"_s, Value(u"Changed"_s));
    EXPECT_EQ(str(node, u"tag"), u"EStop"_s);
    const List extras = list_of(list_of(Value(g->source), u"rows").at(0), u"extras");
    EXPECT_EQ(str(extras.at(0).as_list().at(2), u"tag"), u"EStop"_s);
}

// Putting a program into its routine: the routine's own rung list (which
// open designers hold) gets the new rungs, the record is replaced, and
// whatever another holder keeps of the old program stays as it was.
TEST(OutputProgram, InstallPutsTheProgramIntoTheRoutinesOwnRungList)
{
    const std::array<QString, 5> sys{u"Comm_OK"_s, QString(), QString(), u"Auto"_s, u"Man"_s};
    const auto program = [&sys](int n, const QString& prefix) {
        std::vector<AutoOutputFormRow> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back({prefix + QString::number(i), QString(), true, {{u"auto"_s, u"AND"_s, xic(u"A"_s)}}});
        return *generate_output_program(u"P"_s, sys, rows);
    };
    const GeneratedOutputProgram old = program(100, u"OUTPUTS.Old"_s);
    Dict routine{{u"name"_s, Value(u"P"_s)}, {u"rungs"_s, Value(old.rungs.deep_copy())},
                 {u"auto_output_source"_s, Value(old.source.deep_copy())}};
    const List view = list_of(Value(routine), u"rungs");
    const Dict kept_rung = view.at(70).as_dict();
    const Value kept_row = list_of(Value(dict_of(Value(routine), u"auto_output_source")), u"rows").at(40);
    const GeneratedOutputProgram fresh = program(3, u"OUTPUTS.New"_s);

    install_output_program(routine, fresh.rungs, fresh.source);
    EXPECT_TRUE(list_of(Value(routine), u"rungs").same_object(view));
    EXPECT_EQ(dump(Value(view)), dump(Value(fresh.rungs)));
    EXPECT_TRUE(dict_of(Value(routine), u"auto_output_source").same_object(fresh.source));
    EXPECT_EQ(dump(Value(kept_rung)), dump(old.rungs.at(70)));
    EXPECT_EQ(dump(kept_row), dump(list_of(Value(old.source), u"rows").at(40)));

    // The routine's own list handed back keeps its rungs.
    install_output_program(routine, view, fresh.source);
    EXPECT_EQ(dump(Value(view)), dump(Value(fresh.rungs)));

    // A routine without a rung list, or with something else there, gets one.
    for (const Value& rungs : {Value(), Value(u"x"_s)}) {
        Dict bare{{u"name"_s, Value(u"Q"_s)}};
        if (!rungs.is_null())
            bare.set(u"rungs"_s, rungs);
        install_output_program(bare, fresh.rungs, fresh.source);
        EXPECT_EQ(dump(bare.get(u"rungs")), dump(Value(fresh.rungs)));
        EXPECT_FALSE(list_of(Value(bare), u"rungs").same_object(fresh.rungs));
    }
}

// Putting a program in takes the same few heap blocks at 100 and at 1,000
// rungs: one list of the new rung handles, and what hands the old program
// to the background (its queue may grow by one). A block per rung, or a
// list regrown as rungs are added, fails here.
TEST(OutputProgram, InstallTakesTheSameFewBlocksAtEverySize)
{
    const auto blocks = [](int n) {
        std::vector<AutoOutputFormRow> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back({u"OUTPUTS.O%1"_s.arg(i), QString(), true, {{u"auto"_s, u"AND"_s, xic(u"A"_s)}}});
        const GeneratedOutputProgram old = *generate_output_program(u"P"_s, {}, rows);
        const GeneratedOutputProgram fresh = *generate_output_program(u"P"_s, {}, rows);
        Dict routine{{u"name"_s, Value(u"P"_s)}, {u"rungs"_s, Value(old.rungs.deep_copy())},
                     {u"auto_output_source"_s, Value(old.source.deep_copy())}};
        wait_released();
        long long made = 0;
        {
            const hmi::test::AllocationCount count;
            install_output_program(routine, fresh.rungs, fresh.source);
            made = count.blocks();
        }
        wait_released();
        EXPECT_EQ(list_of(Value(routine), u"rungs").size(), n);
        return made;
    };
    // The process's first hand-over starts the background thread.
    blocks(10);
    const long long small = blocks(100);
    const long long large = blocks(1000);
    EXPECT_LE(large, small + 1) << small << " blocks at 100 rungs";
    EXPECT_LE(large, 8);
}

TEST(OutputProgram, ReadingMigratesOlderAndOddRecords)
{
    const Value stored = parse(R"({"rows": [
        {"output": "OUTPUTS.A", "extras": [
            ["auto", {"type": "contact", "op": "XIC", "tag": "T"}],
            ["man", "or", {"type": "contact", "op": "XIC", "tag": "U"}],
            ["common", "OR", {"type": "compare", "tag1": "Tank_Level", "opr": ">", "tag2": "50"}],
            ["x", null, {"type": "raw", "text": "B"}],
            ["man", {"type": "raw", "text": "C"}, "extra", "items"],
            ["short"], 7],
         "seq_condition": {"sequence": "Fill", "rows": [{"x": 1}]}},
        {"output": "OUTPUTS.B", "man_cmd": "M.B", "man_cmd_enabled": false, "extras": null},
        5],
      "system_tags": {"comm1": "C1", "auto_mode": 3}})");
    const AutoOutputSource s = AutoOutputSource::read(stored);
    EXPECT_EQ(s.name, QString());
    EXPECT_EQ(s.system_tags[0], std::optional<QString>(u"C1"_s));
    EXPECT_EQ(s.system_tags[1], std::nullopt);  // the form keeps its field
    EXPECT_EQ(s.system_tags[3], std::nullopt);
    ASSERT_EQ(s.rows.size(), 3u);
    const ExtraInterlocks& x = s.rows[0].extras;
    ASSERT_EQ(x.size(), 5u);
    const std::pair<const char16_t*, const char16_t*> shapes[] = {
        {u"auto", u"AND"}, {u"man", u"AND"}, {u"common", u"OR"}, {u"x", u"AND"}, {u"man", u"AND"}};
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].position, QString::fromUtf16(shapes[i].first));
        EXPECT_EQ(x[i].join, QString::fromUtf16(shapes[i].second));
    }
    EXPECT_EQ(str(x[4].node, u"text"), u"C"_s);
    // A compare node passes through unchanged.
    EXPECT_EQ(str(x[2].node, u"tag1"), u"Tank_Level"_s);
    EXPECT_TRUE(s.rows[0].man_cmd_enabled);
    EXPECT_FALSE(s.rows[1].man_cmd_enabled);
    EXPECT_TRUE(s.rows[1].extras.empty());
    EXPECT_EQ(s.rows[2], AutoOutputRow());
    // Written back: three-element extras, the blank seq_condition.
    const Dict back = s.to_record();
    EXPECT_EQ(dump(list_of(list_of(Value(back), u"rows").at(0), u"extras").at(0)),
              dump(parse(R"(["auto", "AND", {"type": "contact", "op": "XIC", "tag": "T"}])")));
    EXPECT_EQ(dump(dict_of(list_of(Value(back), u"rows").at(0), u"seq_condition")),
              u"{\"sequence\": \"\", \"rows\": []}"_s);
    EXPECT_EQ(AutoOutputSource::read(Value(Dict())), AutoOutputSource());
}

}  // namespace
}  // namespace hmi::logic::ladder
