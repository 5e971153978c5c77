// What the live windows cost the soft PLC's scan: the session's scan tick
// with 1,000 and 10,000 bound inputs and as many outputs (as in the scan
// bench), with nobody listening to the live feed, with one listener and with
// three (the Logic Diagnosis window and two live views: one state made per
// scan and handed to all of them by pointer), in interleaved rounds of one
// run; medians, and the ratios to the tick without a listener. The session
// publishes from the event loop after the tick; here each tick is followed
// by that publication at once, timed with it.
#include "bench_logic.h"
#include "bench_timing.h"
#include "core/value.h"
#include "project/project_document.h"
#include "runtime/live_logic.h"
#include "runtime/project_session.h"
#include "runtime/soft_plc_scan.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

using namespace hmi;
using Steady = bench::Clock;
using bench::ns_since;

constexpr int kRounds = 301;

void run(int n)
{
    const bench::IoCopyProgram program = bench::io_copy_program(n, QStringLiteral("In_"), QStringLiteral("Out_"));
    List tags;
    for (int k = 0; k < n; ++k) {
        for (const QString& t : {program.in_tags[k], program.out_tags[k]}) {
            tags.append(Value(Dict{{QStringLiteral("name"), Value(t)},
                                   {QStringLiteral("data_type"), Value(QStringLiteral("DINT"))},
                                   {QStringLiteral("internal"), Value(true)},
                                   {QStringLiteral("retentive"), Value(false)}}));
        }
    }
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", tags);
    doc.set(u"logic_routines", List{bench::routine(QStringLiteral("Main"), program.source, true, program.bindings)});
    ProjectSession session(std::move(doc));
    for (int k = 0; k < n; ++k) {
        session.tag_cache().set(program.in_tags[k], Value(k));
        session.tag_cache().set(program.out_tags[k], Value(k));
    }
    if (!session.soft_plc().enter_run_mode().isEmpty()) {
        std::printf("live_logic: the program did not compile\n");
        return;
    }
    session.logic_timer()->stop();  // ticks are driven here
    session._on_logic_tick();       // STARTUP gate and the first writes

    LiveLogicFeed& feed = session.live_logic();
    const auto tick = [&] {
        session._on_logic_tick();
        feed.publish_scan();
    };
    std::size_t seen = 0;
    const auto listener = [&seen](const std::shared_ptr<const LiveLogicState>& state) {
        seen += state->values.entries().size();
    };
    std::vector<double> none, one, three;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Steady::now();
        tick();
        none.push_back(ns_since(t0));
        {
            LiveLogicSubscription a = feed.subscribe(listener);
            t0 = Steady::now();
            tick();
            one.push_back(ns_since(t0));
        }
        {
            LiveLogicSubscription a = feed.subscribe(listener);
            LiveLogicSubscription b = feed.subscribe(listener);
            LiveLogicSubscription c = feed.subscribe(listener);
            t0 = Steady::now();
            tick();
            three.push_back(ns_since(t0));
        }
    }
    if (seen == 0 || session.engine().last_errors().contains(QStringLiteral("_runtime")))
        std::printf("live_logic: nothing was published, or the scan faulted\n");
    const double m0 = bench::median(none), m1 = bench::median(one), m3 = bench::median(three);
    std::printf("  %5d inputs + %5d outputs (%zu variables): tick %8.1f us   1 listener %8.1f us   "
                "3 listeners %8.1f us   ratios %4.2fx / %4.2fx\n",
                n, n, feed.latest() ? feed.latest()->values.entries().size() : std::size_t(0), m0 / 1e3, m1 / 1e3,
                m3 / 1e3, m1 / m0, m3 / m0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("live_logic (medians of %d interleaved rounds)\n", kRounds);
    run(1000);
    run(10000);
    return 0;
}
