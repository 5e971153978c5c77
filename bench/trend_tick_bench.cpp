// The background trend tick: 20 charts x 8 curves in a 5,000-widget project,
// every chart due on every tick, beside the same cache lookups and appends
// on a prepared list (the goal: within 2x). Run by hand:
// build/release/bin/trend_tick_bench
#include "bench_timing.h"

#include "core/clock.h"
#include "features/background/core/trend_sampling.h"
#include "project/project_document.h"

#include <QCoreApplication>

#include <cstdio>

using namespace hmi;

// Builds a project in memory, starts the background sampling on it and calls the tick by hand,
// with no event loop running. A manual clock supplies the time, so the run does not wait for real
// intervals. Each round then repeats the lookups and appends over a copied chart list, into a
// store of its own, and the medians of both legs form the ratio.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProjectDocument doc = blank_project(List());
    List screens;
    int charts = 0;
    for (int s = 0; s < 50; ++s) {
        List widgets;
        for (int i = 0; i < 100; ++i) {
            // Only the first widget of screens 0 to 19 becomes a chart; from screen 20 on the
            // count has reached 20 and that place holds a gauge too.
            Dict w{{QStringLiteral("type"), Value(i == 0 && charts < 20 ? "TrendChart" : "Gauge")},
                   {QStringLiteral("widget_id"), Value(QStringLiteral("w%1_%2").arg(s).arg(i))},
                   {QStringLiteral("tag_name"), Value(QStringLiteral("G%1").arg(i))}};
            if (i == 0 && charts < 20) {
                List curves;
                for (int c = 0; c < 8; ++c)
                    curves.append(Value(Dict{{QStringLiteral("tag_name"), Value(QStringLiteral("T%1_%2").arg(charts).arg(c))}}));
                w.set(QStringLiteral("curves"), Value(curves));
                w.set(QStringLiteral("sample_interval_ms"), Value(0));
                // Counted up after the curves are named, so the chart on screen 3 owns T3_0 to
                // T3_7.
                ++charts;
            }
            widgets.append(Value(w));
        }
        screens.append(Value(Dict{{QStringLiteral("screen_id"), Value(s + 1)},
                                  {QStringLiteral("canvas"), Value(Dict{{QStringLiteral("widgets"), Value(widgets)}})}}));
    }
    doc.set(u"screens", Value(screens));
    auto clock = std::make_shared<ManualClock>();
    ProjectSessionOptions options;
    // The session and this function share one clock object, so advancing it below is what the
    // session sees.
    options.clock = clock;
    ProjectSession session(std::move(doc), std::move(options));
    // Every curve tag needs a value before the rounds start, since the baseline dereferences the
    // lookup unchecked. T3_5, for example, holds 35.
    for (int c = 0; c < 20; ++c)
        for (int k = 0; k < 8; ++k)
            session.tag_cache().set(QStringLiteral("T%1_%2").arg(c).arg(k), Value(c * 10.0 + k));
    BackgroundTrends& part = BackgroundTrends::attach_to(session);
    part.run_starting(session);

    constexpr int ticks = 5000;
    std::vector<double> tick_runs, base_runs;
    // The prepared list: the same charts and tags, the same store shape.
    const TrendScannerMap prepared = part.scanner_map();
    for (int round = 0; round < 5; ++round) {
        auto t0 = bench::Clock::now();
        for (int i = 0; i < ticks; ++i) {
            part.on_trend_tick();
            // Moves time on by 0.1 s per tick, 500 s in a round; this call is counted in the
            // tick's time.
            clock->advance_seconds(0.1);
        }
        tick_runs.push_back(bench::ns_since(t0) / ticks);

        // A new store for each round, made before the clock starts. The first pass inserts the 160
        // buffers and the other 4,999 find them.
        TrendStore::Entries entries;
        t0 = bench::Clock::now();
        for (int i = 0; i < ticks; ++i) {
            for (const auto& chart : prepared.charts) {
                TrendEntry& e = entries[chart.first];
                for (const QString& tag : chart.second.curve_tags) {
                    const Value* v = session.tag_cache().find(tag);
                    auto b = e.buffers.find(tag);
                    if (b == e.buffers.end())
                        b = e.buffers.insert(tag, TrendBuffer(400));
                    b->append(*v->to_double());
                }
                ++e.seq;
            }
        }
        base_runs.push_back(bench::ns_since(t0) / ticks);
        bench::clobber(&entries);
    }
    const double tick = bench::median(tick_runs), base = bench::median(base_runs);
    std::printf("trend tick (20 x 8 in 5,000 widgets): %8.0f ns/tick\n", tick);
    std::printf("prepared list baseline:               %8.0f ns/tick  (ratio %.2f, goal <= 2)\n", base, tick / base);
    part.run_stopping(session);
    return 0;
}
