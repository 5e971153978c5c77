// Animated process equipment on one screen: 250 running conveyors and 250
// flowing pipes on a canvas in Run mode. Each frame every widget takes one
// animation tick (the chevrons or dashes move one step) and the screen is
// painted; printed are frames/s and the time and CPU per frame, and beside
// it, in the same run with the same grid and frame loop:
//   rects - 500 plain QWidgets that fill their rectangle with a colour that
//           changes every frame, each updated every frame.
// Then the two cadences under the application's clock for 3 s of real time
// (the ticks each widget got and the CPU the process used), and the same
// 500 widgets standing still in Run mode for 3 s, which should cost nothing.
#include "bench_widget.h"
#include "widgets/base/canvas.h"
#include "widgets/types/conveyor.h"
#include "widgets/types/pipe.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using hmi::bench::seconds_since;
using hmi::widgets::Canvas;
using hmi::widgets::ConveyorWidget;
using hmi::widgets::HMIWidget;
using hmi::widgets::PipeWidget;

constexpr int kWidgets = 500;
constexpr int kColumns = 25;
constexpr int kCellW = 120;
constexpr int kCellH = 40;
constexpr int kFrames = 600;

QRect cell(int i)
{
    return hmi::bench::grid_cell(i, kColumns, {kCellW, kCellH});
}

class RectWidget : public QWidget {
public:
    using QWidget::QWidget;
    int phase = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), phase % 2 ? QColor(0x3a, 0x4a, 0x63) : QColor(0x2e, 0xa8, 0xe8));
    }
};

struct Run {
    double wall_s = 0;
    double cpu_s = 0;
    int frames = 0;
};

template <class Tick>
Run frames(int count, Tick&& tick)
{
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = hmi::bench::cpu_ms() / 1e3;
    for (int f = 0; f < count; ++f) {
        tick();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ++r.frames;
    }
    r.wall_s = seconds_since(t0);
    r.cpu_s = hmi::bench::cpu_ms() / 1e3 - c0;
    return r;
}

void print(const char* what, const Run& r)
{
    std::printf("  %-38s %8.1f frames/s   per frame: %6.2f ms wall, %6.2f ms CPU\n", what, r.frames / r.wall_s,
                r.wall_s * 1e3 / r.frames, r.cpu_s * 1e3 / r.frames);
}

// Counts the widgets' paint events, to tell real-time frames apart.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(o, e);
    }
};

// Runs the event loop for `ms` of real time, sleeping while nothing is due;
// returns the CPU it took.
double idle_for(int ms)
{
    const double c0 = hmi::bench::cpu_ms() / 1e3;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return hmi::bench::cpu_ms() / 1e3 - c0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QSize screen(kColumns * kCellW, (kWidgets / kColumns) * kCellH);

    // --- the equipment on a canvas ---
    Canvas canvas;
    canvas.resize(screen);
    canvas.min_canvas_size = screen;
    std::vector<ConveyorWidget*> conveyors;
    std::vector<PipeWidget*> pipes;
    hmi::bench::fill_master_layer(canvas, kWidgets, [&](int i) {
        HMIWidget* w = nullptr;
        if (i % 2 == 0) {
            auto* c = new ConveyorWidget;
            c->belt_width = 24;
            conveyors.push_back(c);
            w = c;
        } else {
            auto* p = new PipeWidget;
            pipes.push_back(p);
            w = p;
        }
        w->setGeometry(cell(i));
        return w;
    });
    canvas.show();
    QCoreApplication::processEvents();

    // Running in Edit mode: shown moving, but no clock ticks them, so the
    // frame loop below is the only source of steps.
    for (auto* c : conveyors)
        c->set_value(1);
    for (auto* p : pipes)
        p->set_value(1);
    const auto step_all = [&] {
        for (auto* c : conveyors)
            c->_on_tick();
        for (auto* p : pipes)
            p->_on_tick();
    };
    frames(60, step_all);  // warm-up
    const Run equipment = frames(kFrames, step_all);

    // --- the baseline: plain rectangles ---
    QWidget plain;
    plain.resize(screen);
    std::vector<RectWidget*> rects;
    for (int i = 0; i < kWidgets; ++i) {
        auto* r = new RectWidget(&plain);
        r->setGeometry(cell(i));
        rects.push_back(r);
    }
    plain.show();
    QCoreApplication::processEvents();
    const auto flip_all = [&] {
        for (auto* r : rects) {
            ++r->phase;
            r->update();
        }
    };
    frames(60, flip_all);
    const Run baseline = frames(kFrames, flip_all);
    plain.hide();

    std::printf("equipment animation: %d conveyors and %d pipes on a %dx%d screen, %d frames\n",
                int(conveyors.size()), int(pipes.size()), screen.width(), screen.height(), kFrames);
    print("conveyors + pipes, one step a frame", equipment);
    print("plain rectangles, repainted a frame", baseline);
    std::printf("  ratio                                  %8.2f x the rectangles' CPU per frame\n",
                equipment.cpu_s / baseline.cpu_s);

    // --- real time: the application's clock drives the cadences ---
    PaintCounter counter;
    app.installEventFilter(&counter);
    canvas.set_edit_mode(false);
    const double cpu_moving = idle_for(3000);
    std::printf("  real time, 500 moving for 3 s: %d timers running, %d widget paints, CPU %.3f s (%.1f %% of one core)\n",
                hmi::widgets::AnimClock::standard().active_count(), counter.paints, cpu_moving, cpu_moving / 3.0 * 100.0);
    for (auto* c : conveyors)
        c->set_value(0);
    for (auto* p : pipes)
        p->set_value(0);
    QCoreApplication::processEvents();
    counter.paints = 0;
    const double cpu_still = idle_for(3000);
    std::printf("  real time, 500 still for 3 s:  %d timers running, %d widget paints, CPU %.3f s (%.1f %% of one core)\n",
                hmi::widgets::AnimClock::standard().active_count(), counter.paints, cpu_still, cpu_still / 3.0 * 100.0);
    return 0;
}
