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
// Last, the runtime's first screen: 40 widgets of the real types (Gauge,
// NumericDisplay, PushButton, TankWidget) in a window styled as the
// runtime's (the window's and the scroll area's sheets), loaded while the
// window is hidden, then shown, switched to Run mode and painted, as the
// runtime's start does; the GUI thread's processor time to each phase.
#include "bench_widget.h"
#include "core/json.h"
#include "core/value.h"
#include "widgets/base/canvas.h"
#include "widgets/types/widget_types.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QScrollArea>
#include <QSplitter>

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

// The runtime's first screen: 40 widgets of four real types, 80 x 60 on a
// 90 x 70 pitch, each bound to a tag.
Dict first_screen()
{
    static const char* const types[] = {"Gauge", "NumericDisplay", "PushButton", "TankWidget"};
    List widgets;
    for (int i = 0; i < 40; ++i)
        widgets.append(Value(Dict{{"type", Value(types[i % 4])},
                                  {"widget_id", Value(QStringLiteral("w0_%1").arg(i))},
                                  {"x", Value(20 + (i % 8) * 90)},
                                  {"y", Value(20 + (i / 8) * 70)},
                                  {"w", Value(80)},
                                  {"h", Value(60)},
                                  {"tag_name", Value(QStringLiteral("Tag%1").arg(i))}}));
    return Dict{{"widgets", Value(widgets)}};
}

// A window styled as the runtime's around a canvas: the window's sheet, a
// splitter, and the scroll area with its own sheet.
struct StyledWindow {
    QMainWindow window;
    Canvas* canvas = nullptr;
    StyledWindow()
    {
        window.setStyleSheet(
            QStringLiteral("QMainWindow { background:#f0f2f7; } QSplitter::handle { background:#b0bcd4; }"));
        auto* central = new QWidget(&window);
        window.setCentralWidget(central);
        auto* layout = new QHBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* splitter = new QSplitter(Qt::Horizontal);
        layout->addWidget(splitter);
        auto* scroll = new QScrollArea;
        splitter->addWidget(scroll);
        scroll->setWidgetResizable(false);
        scroll->setObjectName(QStringLiteral("canvas_scroll"));
        scroll->setStyleSheet(
            QStringLiteral("#canvas_scroll, #canvas_scroll > QWidget, #canvas_scroll > QWidget > QScrollBar "
                           "{ border:none; background:#d8dce8; }"));
        canvas = new Canvas;
        scroll->setWidget(canvas);
        window.resize(1280, 800);
    }
};

// The GUI thread's processor time to each phase of one round.
struct Round {
    double load = 0, show = 0, run = 0, paint = 0;
    long long paints = 0;
};

struct Phases {
    std::vector<double> load, show, run, paint, total;
    long long paints = 0;
    void add(const Round& r)
    {
        load.push_back(r.load);
        show.push_back(r.show);
        run.push_back(r.run);
        paint.push_back(r.paint);
        total.push_back(r.load + r.show + r.run + r.paint);
        paints += r.paints;
    }
};

// One round on a new window: the screen loaded while the window is hidden,
// the window shown, Run mode entered, the first frame painted.
Round first_screen_round(const Dict& screen, const PaintCounter& counter)
{
    const auto thread_ms = [] { return hmi::bench::cpu_ms(CLOCK_THREAD_CPUTIME_ID); };
    StyledWindow w;
    const long long before = counter.paints;
    const double t0 = thread_ms();
    w.canvas->load_dict(screen);
    const double t1 = thread_ms();
    w.window.show();
    const double t2 = thread_ms();
    w.canvas->set_edit_mode(false);
    const double t3 = thread_ms();
    // The window's exposure arrives as a platform event; its paint follows.
    QCoreApplication::processEvents();
    const double t4 = thread_ms();
    const Round r{t1 - t0, t2 - t1, t3 - t2, t4 - t3, counter.paints - before};
    w.window.hide();
    return r;
}

// A timed round: a function of its own, so that a profile can collect these
// rounds alone (valgrind --tool=callgrind --toggle-collect='*timed_round*').
[[gnu::noinline]] void timed_round(Phases& timed, const Dict& screen, const PaintCounter& counter)
{
    timed.add(first_screen_round(screen, counter));
}

// The runtime's first screen in a styled window, each phase timed.
void first_screen_rows(const PaintCounter& counter)
{
    // The runtime's first screen, real types.
    hmi::widgets::register_widget_types();
    const Dict first = first_screen();
    Phases timed;
    first_screen_round(first, counter);  // warm-up (fonts, styles)
    for (int i = 0; i < 2 * kRuns; ++i)
        timed_round(timed, first, counter);

    const auto row = [](const char* name, const std::vector<double>& v) {
        const hmi::bench::Spread s = hmi::bench::spread(v);
        std::printf("  %-34s %7.2f ms  (%.2f .. %.2f)\n", name, s.median, s.lo, s.hi);
    };
    std::printf("runtime first screen, 40 real widgets in a styled window, GUI thread's processor time, median of %d\n",
                2 * kRuns);
    row("load_dict (hidden window)", timed.load);
    row("window shown (first polish)", timed.show);
    row("Run mode entered", timed.run);
    row("first paint (events processed)", timed.paint);
    row("all of it", timed.total);
    std::printf("  (paint events per run: %lld)\n", timed.paints / (2 * kRuns));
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
    // CANVAS_FIRST_SCREEN_ONLY=1: the first screen's rows alone (for a profile).
    const bool first_only = qEnvironmentVariableIntValue("CANVAS_FIRST_SCREEN_ONLY") == 1;
    if (first_only) {
        first_screen_rows(counter);
        return 0;
    }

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
    first_screen_rows(counter);
    std::printf("  (checks: %zu children; paint events per run: canvas %lld, plain %lld)\n", pixels,
                canvas_paints / kRuns, plain_paints / kRuns);
    return 0;
}
