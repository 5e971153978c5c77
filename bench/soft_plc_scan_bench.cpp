// The soft PLC's scan as Run mode runs it: the session's scan tick (reads
// from the session's tag value cache, the STARTUP gate, the engine) with
// 1,000 and 10,000 bound inputs and as many bound outputs, nothing changing,
// beside the engine alone reading the same values from a bare name -> value
// hash in the same run, so the ratio shows what the session's read path adds;
// and the same tick with the designer's I/O simulation in force (every read
// also asks the simulated sources).
#include "bench_logic.h"
#include "bench_timing.h"
#include "core/value.h"
#include "logic/engine/engine.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/soft_plc_scan.h"

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using namespace hmi;
using Steady = bench::Clock;
using Cache = bench::CacheIo;
using bench::ns_since;

constexpr int kRounds = 30;

void run(int n)
{
    const bench::IoCopyProgram program = bench::io_copy_program(n, QStringLiteral("In_"), QStringLiteral("Out_"));
    const QString& source = program.source;
    const Dict& bindings = program.bindings;
    List tags;
    Cache cache;
    for (int k = 0; k < n; ++k) {
        for (const QString& t : {program.in_tags[k], program.out_tags[k]}) {
            tags.append(Value(Dict{{QStringLiteral("name"), Value(t)},
                                   {QStringLiteral("data_type"), Value(QStringLiteral("DINT"))},
                                   {QStringLiteral("internal"), Value(true)},
                                   {QStringLiteral("retentive"), Value(false)}}));
            cache.values.insert(t, Value(k));
        }
    }
    const List routines{bench::routine(QStringLiteral("Main"), source, true, bindings)};

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", tags);
    doc.set(u"logic_routines", routines);
    ProjectSession session(std::move(doc));
    for (auto it = cache.values.cbegin(); it != cache.values.cend(); ++it)
        session.tag_cache().set(it.key(), it.value());
    bool sim = false;
    SoftPlcScan::Hooks hooks;
    hooks.sim_devices = [&sim] { return sim; };
    session.soft_plc().set_hooks(hooks);
    if (!session.soft_plc().enter_run_mode().isEmpty()) {
        std::printf("soft_plc_scan: the program did not compile\n");
        return;
    }
    session.logic_timer()->stop();  // ticks are driven here
    session._on_logic_tick();       // STARTUP gate and the first writes

    logic::LogicEngine engine;
    engine.load(routines, List());
    engine.tick(cache);
    cache.writes = 0;

    double best_session = 1e30, best_sim = 1e30, best_engine = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        sim = false;
        auto t0 = Steady::now();
        session._on_logic_tick();
        best_session = std::min(best_session, ns_since(t0));
        sim = true;
        t0 = Steady::now();
        session._on_logic_tick();
        best_sim = std::min(best_sim, ns_since(t0));
        t0 = Steady::now();
        engine.tick(cache);
        best_engine = std::min(best_engine, ns_since(t0));
    }
    if (cache.writes != 0 || session.engine().last_errors().contains(QStringLiteral("_runtime")))
        std::printf("soft_plc_scan: unexpected writes or faults\n");
    std::printf("  %5d inputs + %5d outputs, none changed: session tick %8.1f us   with I/O simulation %8.1f us   "
                "engine on a bare hash %8.1f us   ratios %4.2fx / %4.2fx\n",
                n, n, best_session / 1e3, best_sim / 1e3, best_engine / 1e3, best_session / best_engine,
                best_sim / best_engine);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("soft_plc_scan (best of %d rounds)\n", kRounds);
    run(1000);
    run(10000);
    return 0;
}
