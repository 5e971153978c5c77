// The offline simulation's scan: SimRunner::tick beside LogicEngine::tick of
// the same logic with a plain map as its tag access, in the same run. The
// project has 200 bindings: an IO_Mapping routine copying 20 device bits
// into INPUTS tags (40 bindings) and 8 routines of 20 bindings each (inputs
// from INPUTS, a TON and the 1 Hz flasher, outputs to plain tags). The
// runner has 10 of the inputs forced, so their device bits read derived
// values. The difference is the cost of forcing, the derived sources, the
// flasher and the virtual clock. Rounds interleave the two, 2000 scans each
// per round, 20000 scans of each in all by default; the rows report medians
// per round with the fastest and the slowest, and the ratio of the medians.
// Goal: at most 1.5x.
//
//   taskset -c 2-4 build/release/bin/ai_simulation_bench [rounds]
//
// Measured (Release, taskset -c 2-4, machine shared with other builds; each
// line one run, median ms per 2000 scans of runner / plain, then the ratio):
//   first cut (10 rounds, three runs):
//     13.21 / 10.33 (runner 11.48 .. 20.63)   1.28
//     11.42 / 9.07 (10.72 .. 25.57)           1.26
//     11.59 / 8.70 (10.67 .. 14.17)           1.33
#include "bench_timing.h"

#include "ai_workspace/sim_runner.h"
#include "ai_workspace/workspace.h"
#include "logic/engine/engine.h"
#include "logic/engine/sim_clock.h"
#include "logic/engine/tag_io.h"

#include <QHash>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace hmi;

using bench::ms_since;

constexpr int kInputs = 20;
constexpr int kRoutines = 8;
constexpr int kScansPerRound = 2000;

QString nn(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

Value routine(const QString& name, const QString& source, const Dict& bindings, bool is_main = false)
{
    return Value(Dict{{QStringLiteral("name"), Value(name)},
                      {QStringLiteral("is_main"), Value(is_main)},
                      {QStringLiteral("enabled"), Value(true)},
                      {QStringLiteral("source"), Value(source)},
                      {QStringLiteral("var_bindings"), Value(bindings)}});
}

Value tag(const QString& name, const char* type, const QString& device = {})
{
    Dict t{{QStringLiteral("name"), Value(name)},
           {QStringLiteral("data_type"), Value(type)},
           {QStringLiteral("initial_value"), Value(QString())}};
    if (!device.isEmpty())
        t.set(QStringLiteral("device_id"), Value(device));
    return Value(t);
}

Dict project()
{
    List tags;
    List routines;
    QString main;
    QString mapping = QStringLiteral("VAR_IN_OUT\n");
    QString copies;
    Dict mapping_bindings;
    for (int i = 1; i <= kInputs; ++i) {
        const QString in = QStringLiteral("INPUTS__X_") + nn(i);
        const QString bit = QStringLiteral("Dev__DI__Bit") + nn(i);
        mapping += QStringLiteral("    %1 : BOOL;\n    %2 : BOOL;\n").arg(in, bit);
        copies += QStringLiteral("%1 := %2;\n").arg(in, bit);
        mapping_bindings.set(in, Value(QStringLiteral("INPUTS.X_") + nn(i)));
        mapping_bindings.set(bit, Value(QStringLiteral("Dev.DI.Bit") + nn(i)));
        tags.append(tag(QStringLiteral("INPUTS.X_") + nn(i), "BOOL"));
        tags.append(tag(QStringLiteral("Dev.DI.Bit") + nn(i), "BOOL", QStringLiteral("dev_1")));
    }
    routines.append(routine(QStringLiteral("IO_Mapping"), mapping + QStringLiteral("END_VAR\n") + copies, mapping_bindings));
    main += QStringLiteral("CALL IO_Mapping;\n");
    // 20 bindings per routine: 9 inputs, the flasher, 10 outputs.
    for (int r = 1; r <= kRoutines; ++r) {
        const QString name = QStringLiteral("Unit_") + nn(r);
        QString src = QStringLiteral("VAR_INPUT\n    Flash : BOOL;\n");
        Dict b{{QStringLiteral("Flash"), Value(QStringLiteral("_1Hz_Flasher"))}};
        for (int i = 1; i <= 9; ++i) {
            src += QStringLiteral("    In_%1 : BOOL;\n").arg(nn(i));
            b.set(QStringLiteral("In_") + nn(i), Value(QStringLiteral("INPUTS.X_") + nn((r + i) % kInputs + 1)));
        }
        src += QStringLiteral("END_VAR\nVAR_OUTPUT\n");
        for (int o = 1; o <= 10; ++o) {
            src += QStringLiteral("    Out_%1 : DINT;\n").arg(nn(o));
            const QString t = name + QStringLiteral("_Out_") + nn(o);
            b.set(QStringLiteral("Out_") + nn(o), Value(t));
            tags.append(tag(t, "DINT"));
        }
        src += QStringLiteral("END_VAR\nVAR\n    U%1_Timer : TON;\n    U%1_Count : DINT;\nEND_VAR\n").arg(r);
        src += QStringLiteral("U%1_Timer(IN := In_01 AND NOT U%1_Timer.Q, PT := 500);\n").arg(r);
        src += QStringLiteral("IF U%1_Timer.Q THEN\n    U%1_Count := U%1_Count + 1;\nEND_IF;\n").arg(r);
        for (int o = 1; o <= 9; ++o)
            src += QStringLiteral("IF In_%1 AND Flash THEN\n    Out_%1 := U%2_Count;\nELSE\n    Out_%1 := 0;\nEND_IF;\n")
                       .arg(nn(o))
                       .arg(r);
        src += QStringLiteral("Out_10 := U%1_Count * 2;\n").arg(r);
        routines.append(routine(name, src, b));
        main += QStringLiteral("CALL %1;\n").arg(name);
    }
    routines.append(routine(QStringLiteral("Main"), main, Dict(), true));
    return Dict{{QStringLiteral("tags"), Value(tags)},
                {QStringLiteral("device_io_modules"),
                 Value(List{Value(Dict{{QStringLiteral("device_id"), Value("dev_1")}, {QStringLiteral("name"), Value("Dev")}})})},
                {QStringLiteral("logic_routines"), Value(routines)},
                {QStringLiteral("logic_udt_defs"), Value(List())}};
}

// The plain tag access of the baseline: one hash, the ten inputs set once.
class MapTagIo final : public logic::TagIo {
public:
    QHash<QString, Value> values;
    Value read_tag(const QString& tag) override { return values.value(tag); }
    void write_tag(const QString& tag, const Value& value) override { values.insert(tag, value); }
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const ai_workspace::Workspace ws(project());
    if (!ws.compile_errors().isEmpty()) {
        std::fprintf(stderr, "the bench project does not compile: %s\n", qPrintable(ws.compile_errors().join(u" | ")));
        return 1;
    }
    Dict forces;
    for (int i = 1; i <= 10; ++i)
        forces.set(QStringLiteral("INPUTS.X_") + nn(i * 2), Value(true));

    ai_workspace::SimRunner runner(ws);
    runner.enter();
    runner.set(forces);

    logic::LogicEngine plain;
    plain.load(ws.p.get(u"logic_routines").as_list(), List());
    MapTagIo io;
    for (const auto& [name, value] : forces)
        io.values.insert(name, value);
    io.values.insert(QStringLiteral("_1Hz_Flasher"), Value(true));

    std::vector<double> sim_ms;
    std::vector<double> plain_ms;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = bench::Clock::now();
        for (int i = 0; i < kScansPerRound; ++i)
            runner.tick();
        sim_ms.push_back(ms_since(t0));
        t0 = bench::Clock::now();
        for (int i = 0; i < kScansPerRound; ++i)
            plain.tick(io);
        plain_ms.push_back(ms_since(t0));
    }
    if (runner.read(QStringLiteral("INPUTS.X_02")) != Value(true)
        || runner.read(QStringLiteral("Dev.DI.Bit02")) != Value(true)) {
        std::fprintf(stderr, "the forced input did not reach its device bit\n");
        return 1;
    }
    std::printf("%d rounds of %d scans, 200 bindings, 10 forced inputs\n", rounds, kScansPerRound);
    bench::print_spread("SimRunner::tick", sim_ms, "ms");
    bench::print_spread("LogicEngine::tick, plain map", plain_ms, "ms");
    std::printf("ratio of the medians: %.2f (goal <= 1.5)\n", bench::median(sim_ms) / bench::median(plain_ms));
    return 0;
}
