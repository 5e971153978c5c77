// Canvas layout loading: lays out a 1,000-widget screen (widgets of types not
// built yet, kept as placeholders) and paints its first frame, beside a
// baseline in the same run:
//   plain  - creating, showing and painting 1,000 plain QWidget children of
//            one parent, with the same geometry (the floor of any widget
//            layout in Qt: no records, no placeholders' own drawing).
// Then a screen switch between two 300-widget screens: the load, the old
// layer's deletion and the first paint, as the window does it.
// The first frame: the events a shown widget posts (polish, update) are sent,
// which paints the canvas and its widgets; Qt paints plain children from
// their show only when asked, so the baseline's parent is then repainted with
// them. Both sides so paint every widget once (the paint events are counted
// and printed). Each figure is the median of several runs.
#include "bench_widget.h"
#include "core/json.h"
#include "core/value.h"
#include "widgets/base/canvas.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;
using hmi::widgets::Canvas;
using hmi::bench::Clock;
using hmi::bench::median;
using hmi::bench::ms_since;

constexpr int kWidgets = 1000;
constexpr int kSwitchWidgets = 300;
constexpr int kRuns = 7;

// Widget records spread over the screen: 40 columns of 25 rows, 30 × 20
// pixels each, types not built yet (placeholders) and one unknown type.
Dict screen(int count, int seed)
{
    const List widgets = hmi::bench::widget_records(
        count, {{"Gauge", "NumericDisplay", "PushButton", "TankWidget", "FutureWidget"},
                seed,
                40,
                25,
                {40, 30},
                {32, 22},
                {30, 20},
                Dict{{QStringLiteral("group_id"), Value(QString())}, {QStringLiteral("font_size"), Value(9)}}});
    Dict d;
    d.set(QStringLiteral("zone_cols"), 40);
    d.set(QStringLiteral("zone_rows"), 25);
    d.set(QStringLiteral("widgets"), widgets);
    return d;
}

// Counts the paint events of the timed runs.
struct PaintCounter : QObject {
    long long paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

void flush_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PaintCounter counter;
    app.installEventFilter(&counter);
    const Dict big = screen(kWidgets, 1);
    // The baseline's geometry, read before it is timed.
    std::vector<QRect> rects;
    for (const Value& r : big.get(u"widgets").as_list()) {
        const Dict d = r.as_dict();
        rects.emplace_back(int(d.get(u"x").as_int()), int(d.get(u"y").as_int()), int(d.get(u"w").as_int()),
                           int(d.get(u"h").as_int()));
    }
    std::size_t pixels = 0;  // keeps the grabs from being optimised away

    // Canvas: a shown canvas, the layout loaded, the first frame painted.
    const auto canvas_run = [&](bool zones) {
        Canvas canvas;
        canvas.show_zones = zones;
        canvas.show();
        QCoreApplication::processEvents();
        const auto t0 = Clock::now();
        canvas.load_dict(big);
        QCoreApplication::sendPostedEvents();
        const double ms = ms_since(t0);
        pixels += std::size_t(canvas.children().size());
        return ms;
    };
    // Baseline: the same number of plain children with the same geometry,
    // created, shown and painted the same way.
    const auto plain_run = [&] {
        QWidget parent;
        parent.resize(1320, 600);
        parent.show();
        QCoreApplication::processEvents();
        const auto t0 = Clock::now();
        for (const QRect& r : rects) {
            auto* w = new QWidget(&parent);
            w->setGeometry(r);
            w->show();
        }
        QCoreApplication::sendPostedEvents();
        parent.repaint();
        const double ms = ms_since(t0);
        pixels += std::size_t(parent.children().size());
        return ms;
    };

    std::vector<double> canvas_ms, zones_ms, plain_ms;
    canvas_run(false);  // warm-up (fonts, styles)
    plain_run();
    long long plain_paints = 0, canvas_paints = 0;
    for (int i = 0; i < kRuns; ++i) {
        long long before = counter.paints;
        plain_ms.push_back(plain_run());
        plain_paints += counter.paints - before;
        flush_deletes();
        before = counter.paints;
        canvas_ms.push_back(canvas_run(false));
        canvas_paints += counter.paints - before;
        flush_deletes();
        zones_ms.push_back(canvas_run(true));
        flush_deletes();
    }

    // Screen switch on a 300-widget screen, in the designer (zones shown).
    Canvas canvas;
    canvas.show_zones = true;
    canvas.show();
    const Dict a = screen(kSwitchWidgets, 2), b = screen(kSwitchWidgets, 3);
    canvas.load_dict(a);
    QCoreApplication::processEvents();
    std::vector<double> switch_ms;
    for (int i = 0; i < 2 * kRuns; ++i) {
        const auto t0 = Clock::now();
        canvas.load_dict(i % 2 ? a : b);
        flush_deletes();
        QCoreApplication::sendPostedEvents();
        switch_ms.push_back(ms_since(t0));
        pixels += std::size_t(canvas.children().size());
    }

    const double plain = median(plain_ms), loaded = median(canvas_ms), zones = median(zones_ms);
    std::printf("canvas layout load: %d widgets (placeholders), first frame painted, median of %d\n", kWidgets, kRuns);
    std::printf("  load_dict + paint (no grid)   %8.2f ms\n", loaded);
    std::printf("  load_dict + paint (zone grid) %8.2f ms\n", zones);
    std::printf("  plain QWidget children        %8.2f ms\n", plain);
    std::printf("  ratio                         %8.2f x (grid %.2f x) the plain children\n", loaded / plain,
                zones / plain);
    std::printf("screen switch, %d widgets (load, old layer deleted, paint): %.2f ms (median of %d)\n",
                kSwitchWidgets, median(switch_ms), 2 * kRuns);
    std::printf("  (checks: %zu children; paint events per run: canvas %lld, plain %lld)\n", pixels,
                canvas_paints / kRuns, plain_paints / kRuns);
    return 0;
}
