// Generating Structured Text from a design, as the designers do after every
// edit (and Auto Sync on each tick), beside parse_routine of the generated
// text in the same run: the check the designer runs on it right after.
// Rounds interleave the two; each row reports medians with the fastest and
// slowest round, and the ratio of the medians.
//
// Rows (one per designer; add a row to kRows):
//  - ladder: 200 rungs of the usual kinds (seal-in with a parallel leg,
//    compare and timer, edge contact and counter with reset and accumulator,
//    block bit and latch, free condition and statement, a motion move), tags
//    with dotted names; the text and its bindings (generate_routine).
//  - sequence: 100 steps over a 100-element array-tag group, each step
//    reading the element its index tag selects in its first transition and
//    writing one in its entry actions, with a timeout, a second transition
//    and free Structured Text; one override rule (generate_sequence_st).
//
// Growth: the ladder's generation at 1,000 and at 10,000 rungs of the same
// kinds, the two sizes interleaved in each round; the row reports both
// medians with their fastest and slowest rounds and the ratio of the
// medians (about 10 when the work is linear in the rungs).
#include "bench_logic.h"
#include "bench_timing.h"
#include "core/value.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/ladder_codegen.h"
#include "logic/codegen/sequence_codegen.h"
#include "logic/engine/engine.h"
#include "logic/st/parser.h"
#include "logic/stdlib/motion.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace hmi;
using namespace hmi::logic;
using bench::Clock;
using bench::ms_since;
using namespace Qt::Literals::StringLiterals;

constexpr int kRounds = 31;

Value rec(std::initializer_list<std::pair<const char*, Value>> fields)
{
    Dict d;
    for (const auto& [k, v] : fields)
        d.set(QString::fromUtf8(k), v);
    return Value(d);
}
Value contact(const char* op, const QString& tag, const QString& instance = {})
{
    return rec({{"type", Value("contact")}, {"op", Value(op)}, {"tag", Value(tag)}, {"instance", Value(instance)}});
}
Value series(List items) { return rec({{"type", Value("series")}, {"items", Value(items)}}); }
Value parallel(List items) { return rec({{"type", Value("parallel")}, {"items", Value(items)}}); }

// One rung of the kind k % 6, its names numbered n.
Value ladder_rung(int k, int n)
{
    const QString id = QString::number(n);
    const QString area = QStringLiteral("Line%1.").arg(n % 10);
    Value cond, out;
    List outputs;
    switch (k % 6) {
    case 0:
        cond = series(List{parallel(List{series(List{contact("XIC", area + u"Start_"_s + id)}),
                                         series(List{contact("XIC", area + u"Motor_"_s + id)})}),
                           contact("XIO", area + u"Stop_"_s + id)});
        outputs.append(rec({{"type", Value("coil")}, {"op", Value("OTE")}, {"tag", Value(area + u"Motor_"_s + id)}}));
        break;
    case 1:
        cond = series(List{contact("XIC", area + u"Motor_"_s + id),
                           rec({{"type", Value("compare")}, {"tag1", Value(area + u"Level_"_s + id)},
                                {"opr", Value(">=")}, {"tag2", Value("80")}})});
        outputs.append(rec({{"type", Value("timer")}, {"fb_type", Value("TON")}, {"instance", Value(u"Delay_"_s + id)},
                            {"preset_ms", Value(5000)}}));
        break;
    case 2:
        cond = series(List{contact("OSR", area + u"Part_"_s + id, u"PartEdge_"_s + id)});
        outputs.append(rec({{"type", Value("counter")},
                            {"fb_type", Value("CTU")},
                            {"instance", Value(u"Parts_"_s + id)},
                            {"preset", Value(100)},
                            {"reset_condition", series(List{contact("XIC", area + u"Reset_"_s + id)})},
                            {"acc_tag", Value(area + u"Count_"_s + id)}}));
        break;
    case 3:
        cond = series(List{rec({{"type", Value("fb_bit")}, {"instance", Value(u"Delay_"_s + QString::number(n - 2))},
                                {"field", Value("Q")}})});
        outputs.append(rec({{"type", Value("coil")}, {"op", Value("OTL")}, {"tag", Value(area + u"Alarm_"_s + id)}}));
        break;
    case 4:
        cond = series(List{rec({{"type", Value("raw")},
                                {"text", Value(area + u"Level_"_s + id + u" > 10.5 AND NOT "_s + area +
                                               u"Fault_"_s + id)}})});
        outputs.append(rec({{"type", Value("raw_st")},
                            {"text",
                             Value(area + u"Total_"_s + id + u" := "_s + area + u"Total_"_s + id + u" + 1;"_s)}}));
        break;
    default:
        cond = series(List{contact("XIC", area + u"Go_"_s + id)});
        outputs.append(rec({{"type", Value("motion")},
                            {"fb_type", Value("MC_MoveAbsolute")},
                            {"instance", Value(u"Move_"_s + id)},
                            {"axis_name", Value(QStringLiteral("Axis %1").arg(n % 4))},
                            {"axis_tags", rec({{"ControlWord", Value(QStringLiteral("Drive%1.CW").arg(n % 4))}})},
                            {"position", Value(area + u"Target_"_s + id)},
                            {"velocity", Value("500")}}));
        break;
    }
    return rec({{"comment", Value(u"Rung "_s + id)}, {"condition", cond}, {"outputs", Value(outputs)}});
}

Dict ladder_routine(int rungs)
{
    List list;
    for (int n = 0; n < rungs; ++n)
        list.append(ladder_rung(n, n));
    return Dict{{QStringLiteral("name"), Value("Benchmark line")}, {QStringLiteral("rungs"), Value(list)}};
}

Value term(const QString& tag1, const char* opr, const QString& tag2)
{
    return rec({{"tag1", Value(tag1)}, {"opr", Value(opr)}, {"tag2", Value(tag2)}});
}

Dict sequence_design(int steps)
{
    List list;
    for (int n = 1; n <= steps; ++n) {
        const QString id = QString::number(n);
        const int next = n < steps ? (n + 1) * 10 : 9999;
        const List first{term(u"Level[Sel]"_s, ">", u"50.0"_s), term(u"Line.Ready_"_s + id, "=", u"TRUE"_s)};
        list.append(rec({{"step_number", Value(n * 10)},
                         {"name", Value(u"Step "_s + id)},
                         {"description", Value(u"Fill stage "_s + id)},
                         {"time_secs", Value(0.5)},
                         {"timeout_secs", Value(30)},
                         {"timeout_next_step", Value(9999)},
                         {"transitions", Value(List{rec({{"terms", Value(first)}, {"target_step", Value(next)}}),
                                                    rec({{"terms", Value(List{term(u"Abort"_s, "=", u"TRUE"_s)})},
                                                         {"target_step", Value(9999)}})})},
                         {"on_activate", Value(List{term(u"Valve[Sel]"_s, "=", u"TRUE"_s)})},
                         {"while_active", Value(List{rec({{"raw_st", Value(u"Line.Total := Line.Total + 1.0;"_s)}})})},
                         {"on_deactivate", Value(List{term(u"Line.Done_"_s + id, "=", u"TRUE"_s)})}}));
    }
    const List reset{rec({{"trigger", Value(List{term(u"Reset_PB"_s, "=", u"TRUE"_s)})}, {"destination_step", Value(0)}})};
    return Dict{{QStringLiteral("name"), Value("Benchmark sequence")},
                {QStringLiteral("start_condition"), Value(List{term(u"Start_PB"_s, "=", u"TRUE"_s)})},
                {QStringLiteral("steps"), Value(list)},
                {QStringLiteral("step_overrides"), Value(reset)}};
}

// The project's tags: the whole group's elements are known.
const codegen::KnownTags& sequence_tags()
{
    static const codegen::KnownTags known = [] {
        List tags;
        for (int i = 0; i < 100; ++i) {
            tags.append(rec({{"name", Value(QStringLiteral("Level[%1]").arg(i))}, {"data_type", Value("REAL")}}));
            tags.append(rec({{"name", Value(QStringLiteral("Valve[%1]").arg(i))}, {"data_type", Value("BOOL")}}));
        }
        tags.append(rec({{"name", Value("Sel")}, {"data_type", Value("DINT")}}));
        tags.append(rec({{"name", Value("Line.Total")}, {"data_type", Value("REAL")}}));
        return codegen::known_tags_from(tags);
    }();
    return known;
}

// A design's generation, with its bindings: what one edit costs.
struct Generated {
    QString source;
    Dict bindings;
};

struct Row {
    const char* name;
    std::function<Dict()> design;
    std::function<Generated(const Dict&)> generate;
};

const std::vector<Row> kRows = {
    {"ladder, 200 rungs", [] { return ladder_routine(200); },
     [](const Dict& d) {
         codegen::GeneratedRoutine g = codegen::generate_routine(d);
         return Generated{std::move(g.source), std::move(g.var_bindings)};
     }},
    {"sequence, 100 steps", [] { return sequence_design(100); },
     [](const Dict& d) {
         codegen::GeneratedRoutine g = codegen::generate_sequence_st(d, sequence_tags());
         return Generated{std::move(g.source), std::move(g.var_bindings)};
     }},
};

// The generated routine loads in the engine: the figures are of a real text.
bool loads(const Generated& g)
{
    LogicEngine engine;
    const List udts{Value(Dict{{QStringLiteral("name"), Value("AXIS_REF")},
                               {QStringLiteral("source"), Value(stdlib::axis_ref_udt_source())}})};
    const QStringList problems =
        engine.load(List{bench::routine(QStringLiteral("Main"), g.source, true, g.bindings)}, udts);
    for (const QString& p : problems)
        std::printf("  load: %s\n", qPrintable(p));
    return problems.isEmpty();
}

void run(const Row& row)
{
    const Dict design = row.design();
    const Generated first = row.generate(design);
    if (!loads(first)) {
        std::printf("codegen: %s does not load\n", row.name);
        return;
    }
    std::vector<double> gen_ms, parse_ms;
    std::size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        const Generated g = row.generate(design);
        gen_ms.push_back(ms_since(t0));
        sink += std::size_t(g.source.size() + g.bindings.size());
        t0 = Clock::now();
        const RoutineAst ast = parse_routine(first.source);
        parse_ms.push_back(ms_since(t0));
        sink += ast.body.size();
    }
    bench::clobber(&sink);
    const auto [gmin, gmax] = std::minmax_element(gen_ms.begin(), gen_ms.end());
    const auto [pmin, pmax] = std::minmax_element(parse_ms.begin(), parse_ms.end());
    const double g = bench::median(gen_ms), p = bench::median(parse_ms);
    std::printf("  %-20s %6lld lines  generate %7.3f ms [%7.3f..%7.3f]   parse %7.3f ms [%7.3f..%7.3f]   "
                "generate/parse %5.2f\n",
                row.name, static_cast<long long>(first.source.count(u'\n')), g, *gmin, *gmax, p, *pmin, *pmax, g / p);
}

// The ladder at two sizes ten times apart: the ratio of the medians shows
// whether a generation grows faster than its rungs.
void run_growth()
{
    constexpr int kSmall = 1000, kLarge = 10000, kGrowthRounds = 9;
    const Dict small = ladder_routine(kSmall), large = ladder_routine(kLarge);
    std::vector<double> t_small, t_large;
    std::size_t sink = 0;
    for (int round = 0; round < kGrowthRounds; ++round) {
        for (const auto& [design, times] : {std::pair{&small, &t_small}, std::pair{&large, &t_large}}) {
            const auto t0 = Clock::now();
            const codegen::GeneratedRoutine g = codegen::generate_routine(*design);
            times->push_back(ms_since(t0));
            sink += std::size_t(g.source.size() + g.var_bindings.size());
        }
    }
    bench::clobber(&sink);
    const bench::Spread s = bench::spread(t_small), l = bench::spread(t_large);
    std::printf("growth (median of %d interleaved rounds, [fastest..slowest]; goal: ratio <= 11)\n", kGrowthRounds);
    std::printf("  ladder %5d / %5d rungs  %8.3f ms [%7.3f..%7.3f]  %8.3f ms [%7.3f..%7.3f]  ratio %5.2f\n", kSmall,
                kLarge, s.median, s.lo, s.hi, l.median, l.lo, l.hi, l.median / s.median);
}

}  // namespace

int main()
{
    std::printf("codegen (median of %d interleaved rounds, [fastest..slowest]; "
                "goal: generate <= parse, both < 16 ms)\n",
                kRounds);
    for (const Row& row : kRows)
        run(row);
    run_growth();
    return 0;
}
