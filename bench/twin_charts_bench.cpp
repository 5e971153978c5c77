// The Twin Charts widget's hot path, once a second per widget on the GUI
// thread:
//  1. one refresh of a leak-test source (500 pump-down rows, 500 leak rows,
//     the baseline, the cycle count and three phases of three curves each)
//     beside the same store reads alone; once with data that did not change
//     (most seconds) and once after a cycle was written (the kept baseline
//     is read again);
//  2. a paint of four 500-point history panels (three of dots, one line,
//     each with its dashed reference line), plan and all, beside the same
//     drawPoint and drawLine calls on a prepared list with the same pens
//     (what the panels add: the plan, the frame and the texts); once as
//     plans painted into an image, antialiased, and once as the real panels
//     rendered (their style-sheet ground too) beside the bare calls without
//     antialiasing, and again beside them antialiased: the title turns
//     antialiasing on and the series are drawn with it, so that is the like
//     for like. The same panels painting as they did before they kept their
//     ground and their plan are rendered in the same rounds.
// Interleaved rounds, medians, ratios of the same run.
// Run by hand: taskset -c 2-4 build/release/bin/twin_charts_bench
//
// Release, cores 2-4 of a machine loaded by other builds; medians of 31
// rounds, five runs (the range of the run medians; per-round spread within
// a run is printed by the bench):
//                                    ratio        goal
//   refresh, data unchanged          1.02..1.07   within 1.5x of the reads
//   refresh, after a new cycle       1.04..1.22
//   paint, frame stroked as a rect   1.47..1.55   within 1.5x (first version, three runs)
//   paint, frame as four strips      1.24..1.43
//   paint, the panels rendered       1.79..2.12   (ground and all; the plans leg 1.25..1.39
//                                                  in the same five runs, per-round 0.25..7.86)
// Same five-run setting, with the panels keeping their plan and an opaque
// ground (filled when plain), each figure the range of the run medians:
//   paint, the panels rendered beside bare calls without antialiasing
//                                    1.75..1.95   (the leg above, like for unlike)
//   paint, the panels rendered       1.34..1.44   within 1.5x; per-round 1.03..1.91
//   paint, the old panel paint       1.44..1.55   same rounds; per-round 1.11..1.86
// (new against old in each run: 0.91..0.97 of the time.)
// With the write stamp (a refresh reads nothing while the store wrote
// nothing for the source), five runs, a build of another tree beside them:
//   refresh, data unchanged          0.00         0.004..0.005 ms against reads of 1.87..3.22 ms
//   refresh, after a new cycle       1.01..1.30   per-round 0.53..1.97
#include "widgets/types/twin_charts.h"
#include "widgets/types/twin_test_host.h"

#include "bench_timing.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace hmi;
using namespace hmi::widgets;
using BenchClock = hmi::bench::Clock;

Value numbers(int n, double scale)
{
    List l;
    for (int i = 0; i < n; ++i)
        l.append(Value(scale * std::exp(-i / 30.0)));
    return Value(l);
}

// What a refresh reads, without building or handing anything on.
double store_reads(const TwinHistory& db, const QString& path, const QString& id)
{
    double sink = 0;
    sink += db.is_open(path) ? 1 : 0;
    sink += double(db.fetch_recent(path, id, 500).size());
    sink += double(db.fetch_baseline(path, id).size());
    sink += double(db.count_cycles(path, id));
    sink += double(db.fetch_recent_leak_cycles(path, id, 500).size());
    for (const char* phase : {"pumpdown", "chamber_rise", "part_drop"})
        for (const char* kind : {"baseline_frozen", "latest_calibration", "latest_test"})
            sink += db.load_curve(path, id, QString::fromLatin1(kind), QString::fromLatin1(phase)) ? 1 : 0;
    return sink;
}

std::vector<HistorySeries> panel_series(int panel)
{
    HistorySeries s;
    for (int i = 0; i < 500; ++i)
        s.values.push_back(20.0 + std::sin(i * 0.05 + panel) * 3.0 + (i % 7) * 0.1);
    s.color = QStringLiteral("#264653");
    s.label = QStringLiteral("tau");
    s.style = panel == 3 ? QStringLiteral("line") : QStringLiteral("dots");
    s.ref = 20.0;
    return {s};
}

// A history panel painting as the panels did before they kept anything: the
// style's ground and a fresh plan every paint.
class PaintedAfresh : public HistoryPanel {
public:
    using HistoryPanel::HistoryPanel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QStyleOption opt;
        opt.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
        paint_history_plan(p, title, history_plan(series(), vline_x(), width(), height()));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench_digitaltwin.db"));
    const QString id = QStringLiteral("leak");

    hmi::widgets::test::StoreCanvas canvas;
    auto* charts = new TwinChartsWidget(&canvas);
    charts->source_widget_id = id;
    auto& host = canvas.host;
    host.track(Dict{{"widget_id", Value(id)},
                    {"type", Value("LeakTestTwinWidget")},
                    {"reject_limit", Value(0.5)},
                    {"pressure_tag", Value("P")},
                    {"evac_tag", Value("E")}},
               path);
    TwinStore& store = host.store;
    for (int i = 0; i < 600; ++i) {
        store.insert_cycle(path, id, 20.0 + (i % 9) * 0.1, std::nullopt, std::nullopt, 0.1 * (i % 13), std::nullopt,
                           std::nullopt, std::nullopt);
        store.insert_leak_cycle(path, id, 1e-4, 2e-4, 1e-4 * (1 + i % 5), 2e-4, false, true);
    }
    for (const char* phase : {"pumpdown", "chamber_rise", "part_drop"}) {
        store.save_curve(path, id, QStringLiteral("baseline_frozen"), QString::fromLatin1(phase),
                         Dict{{"mean", numbers(100, 1000)}, {"std", numbers(100, 50)}});
        store.save_curve(path, id, QStringLiteral("latest_calibration"), QString::fromLatin1(phase),
                         Dict{{"values", numbers(100, 1100)}});
        store.save_curve(path, id, QStringLiteral("latest_test"), QString::fromLatin1(phase),
                         Dict{{"values", numbers(100, 900)}});
    }
    charts->refresh();  // builds the panel set

    const int rounds = 31;
    std::vector<double> same, reads, fresh, fresh_reads, same_ratio, fresh_ratio;
    double sink = 0;
    for (int r = 0; r < rounds; ++r) {
        // Untimed: the last round's cycle read, so the timed refresh finds
        // nothing written since (what most seconds find).
        charts->refresh();
        auto t0 = BenchClock::now();
        charts->refresh();
        same.push_back(hmi::bench::ms_since(t0));
        t0 = BenchClock::now();
        sink += store_reads(store, path, id);
        reads.push_back(hmi::bench::ms_since(t0));
        same_ratio.push_back(same.back() / reads.back());

        // A cycle ends: the next refresh and the next reads start without the kept baseline.
        store.insert_cycle(path, id, 20.5, std::nullopt, std::nullopt, 0.2, std::nullopt, std::nullopt, std::nullopt);
        t0 = BenchClock::now();
        charts->refresh();
        fresh.push_back(hmi::bench::ms_since(t0));
        store.insert_cycle(path, id, 20.5, std::nullopt, std::nullopt, 0.2, std::nullopt, std::nullopt, std::nullopt);
        t0 = BenchClock::now();
        sink += store_reads(store, path, id);
        fresh_reads.push_back(hmi::bench::ms_since(t0));
        fresh_ratio.push_back(fresh.back() / fresh_reads.back());
    }
    std::sort(same_ratio.begin(), same_ratio.end());
    std::sort(fresh_ratio.begin(), fresh_ratio.end());
    std::printf("refresh, 500 + 500 rows, three phases (ms)   refresh  reads  ratio  (spread)\n");
    std::printf("  data unchanged                             %7.3f %6.3f %6.2f  (%.2f..%.2f)\n",
                hmi::bench::median(same), hmi::bench::median(reads),
                hmi::bench::median(same) / hmi::bench::median(reads), same_ratio.front(), same_ratio.back());
    std::printf("  after a new cycle                          %7.3f %6.3f %6.2f  (%.2f..%.2f)\n",
                hmi::bench::median(fresh), hmi::bench::median(fresh_reads),
                hmi::bench::median(fresh) / hmi::bench::median(fresh_reads), fresh_ratio.front(),
                fresh_ratio.back());

    // Paint: four panels of 240 × 160, antialiased, as the widget paints them.
    std::vector<std::vector<HistorySeries>> data;
    for (int p = 0; p < 4; ++p)
        data.push_back(panel_series(p));
    // The prepared list: the points and lines the plans map to, drawn with the same pens.
    std::vector<HistoryPlan> prepared;
    for (const auto& d : data)
        prepared.push_back(history_plan(d, std::nullopt, 240, 160));
    QImage img(240, 160, QImage::Format_ARGB32_Premultiplied);
    {
        // One untimed paint: the glyph cache and the fonts warm.
        QPainter p(&img);
        paint_history_plan(p, QStringLiteral("Pump-down Tau (s)"), prepared[0]);
    }
    // The real panels, rendered as a repaint draws them: the style-sheet
    // ground, then the plan (the panels set no antialiasing).
    std::vector<std::unique_ptr<HistoryPanel>> panels, old_panels;
    for (const auto& d : data) {
        panels.push_back(std::make_unique<HistoryPanel>(QStringLiteral("Pump-down Tau (s)")));
        panels.back()->resize(240, 160);
        panels.back()->set_series(d);
        panels.back()->render(&img);  // untimed: polishes the style sheet
        old_panels.push_back(std::make_unique<PaintedAfresh>(QStringLiteral("Pump-down Tau (s)")));
        old_panels.back()->resize(240, 160);
        old_panels.back()->set_series(d);
        old_panels.back()->render(&img);
    }
    // The bare calls: the reference lines and the series of the prepared plans.
    const auto paint_bare = [&](bool antialiased) {
        for (const HistoryPlan& plan : prepared) {
            img.fill(Qt::white);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, antialiased);
            for (const auto& [line, colour] : plan.refs) {
                p.setPen(QPen(colour, 1, Qt::DashLine));
                p.drawLine(line);
            }
            paint_history_series(p, plan.series);
        }
    };
    std::vector<double> planned, bare, paint_ratio, rendered, bare_plain, render_ratio, rendered2, bare_aa,
        render_aa_ratio, old_way, old_ratio;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = BenchClock::now();
        for (const auto& d : data) {
            img.fill(Qt::white);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, true);
            paint_history_plan(p, QStringLiteral("Pump-down Tau (s)"), history_plan(d, std::nullopt, 240, 160));
        }
        planned.push_back(hmi::bench::ms_since(t0));
        t0 = BenchClock::now();
        paint_bare(true);
        bare.push_back(hmi::bench::ms_since(t0));
        paint_ratio.push_back(planned.back() / bare.back());

        t0 = BenchClock::now();
        for (const auto& panel : panels)
            panel->render(&img);
        rendered.push_back(hmi::bench::ms_since(t0));
        t0 = BenchClock::now();
        paint_bare(false);
        bare_plain.push_back(hmi::bench::ms_since(t0));
        render_ratio.push_back(rendered.back() / bare_plain.back());

        // The same render beside the bare calls antialiased: the title turns
        // antialiasing on and the series are drawn with it.
        t0 = BenchClock::now();
        for (const auto& panel : panels)
            panel->render(&img);
        rendered2.push_back(hmi::bench::ms_since(t0));
        t0 = BenchClock::now();
        paint_bare(true);
        bare_aa.push_back(hmi::bench::ms_since(t0));
        render_aa_ratio.push_back(rendered2.back() / bare_aa.back());

        // The same panels painting as they did before they kept their ground
        // and their plan, rendered the same way.
        t0 = BenchClock::now();
        for (const auto& panel : old_panels)
            panel->render(&img);
        old_way.push_back(hmi::bench::ms_since(t0));
        old_ratio.push_back(old_way.back() / bare_aa.back());
        hmi::bench::clobber(img.bits());
    }
    std::sort(paint_ratio.begin(), paint_ratio.end());
    std::sort(render_ratio.begin(), render_ratio.end());
    std::sort(render_aa_ratio.begin(), render_aa_ratio.end());
    std::sort(old_ratio.begin(), old_ratio.end());
    std::printf("paint, four 500-point panels (ms)            panels   bare  ratio  (spread)\n");
    std::printf("  plans into an image, antialiased           %7.3f %6.3f %6.2f  (%.2f..%.2f)\n",
                hmi::bench::median(planned), hmi::bench::median(bare),
                hmi::bench::median(planned) / hmi::bench::median(bare), paint_ratio.front(), paint_ratio.back());
    std::printf("  the panels rendered, ground and all        %7.3f %6.3f %6.2f  (%.2f..%.2f)\n",
                hmi::bench::median(rendered), hmi::bench::median(bare_plain),
                hmi::bench::median(rendered) / hmi::bench::median(bare_plain), render_ratio.front(),
                render_ratio.back());
    std::printf("  the panels rendered, bare antialiased      %7.3f %6.3f %6.2f  (%.2f..%.2f)\n",
                hmi::bench::median(rendered2), hmi::bench::median(bare_aa),
                hmi::bench::median(rendered2) / hmi::bench::median(bare_aa), render_aa_ratio.front(),
                render_aa_ratio.back());
    std::printf("  the old paint rendered, bare antialiased   %7.3f %6.3f %6.2f  (%.2f..%.2f)\n",
                hmi::bench::median(old_way), hmi::bench::median(bare_aa),
                hmi::bench::median(old_way) / hmi::bench::median(bare_aa), old_ratio.front(), old_ratio.back());
    hmi::bench::clobber(&sink);
    return 0;
}
