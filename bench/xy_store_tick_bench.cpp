// The background stored X-Y tick: 10 stored X-Y charts (X, Y and a second Y
// each) in a 5,000-widget project, every chart due on every tick, beside the
// same cache lookups, conversions and appends on a prepared list (the goal:
// within 2x). Run by hand: build/rel/bin/xy_store_tick_bench
#include "bench_timing.h"

#include "core/clock.h"
#include "features/background/core/trend_sampling.h"
#include "features/background/core/xy_chart_sampling.h"
#include "project/project_document.h"
#include "runtime/tag_value_cache.h"

#include <QCoreApplication>

#include <cstdio>

using namespace hmi;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProjectDocument doc = blank_project(List());
    List screens;
    int charts = 0;
    for (int s = 0; s < 50; ++s) {
        List widgets;
        for (int i = 0; i < 100; ++i) {
            // Only the first widget of each of the first ten screens is a chart, so screens 0 to 9
            // hold one each and the other 4,990 widgets are gauges.
            const bool chart = i == 0 && charts < 10;
            Dict w{{QStringLiteral("type"), Value(chart ? "StoredXYChartWidget" : "Gauge")},
                   {QStringLiteral("widget_id"), Value(QStringLiteral("w%1_%2").arg(s).arg(i))},
                   {QStringLiteral("tag_name"), Value(QStringLiteral("G%1").arg(i))}};
            if (chart) {
                w.set(QStringLiteral("x_tag_name"), Value(QStringLiteral("X%1").arg(charts)));
                w.set(QStringLiteral("y_tag_name"), Value(QStringLiteral("Y%1").arg(charts)));
                w.set(QStringLiteral("y2_tag_name"), Value(QStringLiteral("Z%1").arg(charts)));
                w.set(QStringLiteral("sample_interval_ms"), Value(0));
                ++charts;
            }
            widgets.append(Value(w));
        }
        screens.append(Value(Dict{{QStringLiteral("screen_id"), Value(s + 1)},
                                  {QStringLiteral("canvas"), Value(Dict{{QStringLiteral("widgets"), Value(widgets)}})}}));
    }
    doc.set(u"screens", Value(screens));
    // The session and the bench share this clock. Time moves only when the loop below advances it,
    // so no run waits for real time.
    auto clock = std::make_shared<ManualClock>();
    ProjectSessionOptions options;
    options.clock = clock;
    ProjectSession session(std::move(doc), std::move(options));
    for (int c = 0; c < 10; ++c) {
        // All three tags of every chart need a value before the timing starts, as the baseline
        // reads them unchecked. Z is a text such as "3.25" for chart 3, so a conversion from text
        // is part of the work.
        session.tag_cache().set(QStringLiteral("X%1").arg(c), Value(c * 1.5));
        session.tag_cache().set(QStringLiteral("Y%1").arg(c), Value(c * 10));
        session.tag_cache().set(QStringLiteral("Z%1").arg(c), Value(QStringLiteral("%1.25").arg(c)));
    }
    BackgroundXYCharts& part = BackgroundXYCharts::attach_to(session);
    part.run_starting(session);

    // The prepared list: the same charts and tags, the same store shape.
    struct Prepared {
        QString id, x, y, y2;
    };
    // The names are copied out before any timing, so the baseline pays nothing for finding the
    // charts in the project.
    std::vector<Prepared> prepared;
    for (const auto& chart : part.scanner_map().charts)
        prepared.push_back({chart.first, chart.second.x_tag_name, chart.second.y_tag_name, chart.second.y2_tag_name});
    const TagValueCache& cache = session.tag_cache();
    // The result of find() is dereferenced untested. That holds only for tags already in the
    // cache, which X0 to Z9 are.
    auto number = [&cache](const QString& tag) { return trend_sample_value(*cache.find(tag)); };

    constexpr int ticks = 20000;
    std::vector<double> tick_runs, base_runs;
    for (int round = 0; round < 5; ++round) {
        auto t0 = bench::Clock::now();
        // The clock moves 0.1 s after each tick, so a round covers 2,000 simulated seconds. The
        // advance lies inside the timed span and counts towards the tick's figure.
        for (int i = 0; i < ticks; ++i) {
            part.on_xy_chart_tick();
            clock->advance_seconds(0.1);
        }
        tick_runs.push_back(bench::ns_since(t0) / ticks);

        // Each round starts with an empty store. Its first pass inserts the ten entries, and the
        // other 19,999 passes only find and append.
        XYChartStore::Entries entries;
        std::uint64_t seq = 0;
        t0 = bench::Clock::now();
        for (int i = 0; i < ticks; ++i) {
            for (const Prepared& p : prepared) {
                auto e = entries.find(p.id);
                if (e == entries.end())
                    e = entries.insert(p.id, XYChartEntry(200));
                // X and Y must convert to a number, while the second Y is passed on as the
                // optional it is. One sequence number runs across all charts, reaching 200,000 in
                // a round of ten charts.
                e->append(XYSample{*number(p.x), *number(p.y), number(p.y2)}, ++seq);
            }
        }
        base_runs.push_back(bench::ns_since(t0) / ticks);
        bench::clobber(&entries);
    }
    const double tick = bench::median(tick_runs), base = bench::median(base_runs);
    std::printf("stored X-Y tick (10 in 5,000 widgets): %8.0f ns/tick\n", tick);
    std::printf("prepared list baseline:                %8.0f ns/tick  (ratio %.2f, goal <= 2)\n", base,
                tick / base);
    // Ends what run_starting() began, while the session is still alive.
    part.run_stopping(session);
    return 0;
}
