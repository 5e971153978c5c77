// Static graphics painting, each beside a plain baseline in the same run:
//
// image  - an image widget (400 x 300, "Fit") holding a 4000 x 3000 PNG,
//          repainted every frame, beside a plain QWidget that draws a pixmap
//          already scaled to the same size (goal: within 1.5x); once with an
//          opaque picture and once with see-through corners. Then the
//          widget under a 10 Hz tag for 3 s of real time, once with a value
//          that picks no new picture and once switching between two state
//          pictures on every value: the paints and the CPU they took. A
//          second baseline draws the pixmap from a translucent child of a
//          canvas, as the image widget sits, so the canvas behind it counts
//          in both.
// screen - a full repaint of 200 P&ID symbols (every family in turn) and 50
//          shapes (every shape and solid in turn) on a canvas, beside 250
//          plain QWidgets filling their rectangle (goal: within 2x) and 250
//          screen widgets filling theirs on a canvas (the canvas's own share).
//          The screen is painted twice: drawing every shape directly, and
//          copying each look from the shared pictures as the widgets do.
//
// Each measurement runs in rounds that take turns with their baselines, and
// the median round is printed, so a load that comes and goes on the machine
// weighs on both sides alike. Arguments: "image" or "screen" runs one part
// only; a number after it sets the rounds (default 9).
#include "bench_timing.h"
#include "bench_widget.h"
#include "project/graphics_widget_records.h"
#include "widgets/base/canvas.h"
#include "widgets/types/image_widget.h"
#include "widgets/types/pid_symbol.h"
#include "widgets/types/shape.h"
#include "widgets/types/shape_cache.h"
#include "widgets/types/widget_types.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using hmi::bench::seconds_since;
using hmi::widgets::Canvas;
using hmi::widgets::HMIWidget;
using hmi::widgets::ImageWidget;
using hmi::widgets::PIDSymbolWidget;
using hmi::widgets::ShapeWidget;

struct Run {
    double wall_s = 0;
    double cpu_s = 0;
    int frames = 0;
};

Run frames(int count, const std::function<void()>& frame)
{
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = hmi::bench::cpu_ms() / 1e3;
    for (int f = 0; f < count; ++f) {
        frame();
        ++r.frames;
    }
    r.wall_s = seconds_since(t0);
    r.cpu_s = hmi::bench::cpu_ms() / 1e3 - c0;
    return r;
}

// `rounds` runs of each frame function, taken in turn: round one of every
// function, then round two, ...
struct Rounds {
    std::vector<std::vector<Run>> runs;  // per function, per round

    // The median round of function i.
    Run median(std::size_t i) const
    {
        std::vector<Run> r = runs[i];
        std::sort(r.begin(), r.end(), [](const Run& a, const Run& b) { return a.cpu_s < b.cpu_s; });
        return r[r.size() / 2];
    }
    // Function i's CPU over function j's, round by round: the median and the
    // range. Rounds next to each other share the machine's load.
    void print_ratio(std::size_t i, std::size_t j, const char* what) const
    {
        std::vector<double> ratios;
        for (std::size_t k = 0; k < runs[i].size(); ++k)
            ratios.push_back(runs[i][k].cpu_s / runs[j][k].cpu_s);
        std::sort(ratios.begin(), ratios.end());
        std::printf("  %s: %.2f x (rounds %.2f to %.2f)\n", what, ratios[ratios.size() / 2], ratios.front(),
                    ratios.back());
    }
};

Rounds alternating(int rounds, int count, const std::vector<std::function<void()>>& paints)
{
    Rounds r;
    r.runs.resize(paints.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < paints.size(); ++i)
            r.runs[i].push_back(frames(count, paints[i]));
    }
    return r;
}

void print(const char* what, const Run& r)
{
    std::printf("  %-44s per frame: %8.3f ms wall, %8.3f ms CPU\n", what, r.wall_s * 1e3 / r.frames,
                r.cpu_s * 1e3 / r.frames);
}

QByteArray png_of(const QImage& img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// A picture with detail everywhere, so scaling has real work to do.
QImage big_picture(const QColor& a, const QColor& b)
{
    QImage img(4000, 3000, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setPen(QPen(Qt::white, 3));
    for (int x = 0; x < 4000; x += 40)
        p.drawLine(x, 0, 4000 - x, 3000);
    return img;
}

class PixmapWidget : public QWidget {
public:
    QPixmap pixmap;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap((width() - pixmap.width()) / 2, (height() - pixmap.height()) / 2, pixmap);
    }
};

class RectWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0xdc, 0xe8, 0xf8));
    }
};

// A filled rectangle as a screen widget: the canvas's own cost without any
// drawing of substance.
class FillWidget : public HMIWidget {
protected:
    void paint_content(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0xdc, 0xe8, 0xf8));
    }
};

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

// Feeds `value(i)` to the widget ten times a second for `ms` of real time;
// returns the CPU taken and counts the widget's paints.
double feed_at_10hz(ImageWidget* w, int ms, const std::function<hmi::Value(int)>& value, int* paints)
{
    PaintCounter counter;
    w->installEventFilter(&counter);
    int i = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, w, [&] { w->receive_tag(w->tag_name, value(i++)); });
    tick.start(100);
    const double c0 = hmi::bench::cpu_ms() / 1e3;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    w->removeEventFilter(&counter);
    *paints = counter.paints;
    return hmi::bench::cpu_ms() / 1e3 - c0;
}

// The image widget beside the baselines, showing `picture` (a second
// picture for its one state), with the 10 Hz feeds when `feed`.
void image_case(const char* what, const QImage& picture, const QImage& state_picture, int rounds, bool feed)
{
    Canvas canvas;
    canvas.resize(500, 400);
    auto* w = new ImageWidget;
    hmi::Dict rec{{"type", "ImageWidget"},
                  {"x", 10},
                  {"y", 10},
                  {"w", 400},
                  {"h", 300},
                  {"tag_name", "Sel"},
                  {"image_data", hmi::encode_picture(png_of(picture))},
                  {"scale_mode", "Fit"}};
    rec.set(QStringLiteral("states"),
            hmi::List{hmi::Dict{{"trigger", "1"}, {"image_data", hmi::encode_picture(png_of(state_picture))}}});
    w->from_dict(rec);
    hmi::bench::fill_master_layer(canvas, 1, [&](int) { return w; });
    w->setGeometry(10, 10, 400, 300);
    canvas.show();
    canvas.set_edit_mode(false);
    QCoreApplication::processEvents();

    PixmapWidget plain;
    plain.resize(400, 300);
    plain.pixmap = QPixmap::fromImage(picture).scaled(400, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    plain.show();
    QCoreApplication::processEvents();

    // The same pixmap drawn by a plain child of a canvas, as the image widget
    // sits: what the canvas behind a translucent child costs shows in both.
    Canvas host;
    host.resize(500, 400);
    auto* child = new PixmapWidget;
    child->setParent(&host);
    child->setAttribute(Qt::WA_TranslucentBackground, true);
    child->pixmap = plain.pixmap;
    child->setGeometry(10, 10, 400, 300);
    host.show();
    host.set_edit_mode(false);
    QCoreApplication::processEvents();

    constexpr int kFrames = 400;
    frames(20, [&] { child->repaint(); });
    frames(20, [&] { w->repaint(); });
    frames(20, [&] { plain.repaint(); });
    const Rounds runs = alternating(rounds, kFrames,
                                    {[&] { w->repaint(); }, [&] { plain.repaint(); }, [&] { child->repaint(); }});

    std::printf("image widget: 4000 x 3000 PNG (%s) in a 400 x 300 \"Fit\" widget, %d repaints a round, "
                "median of %d rounds\n",
                what, kFrames, rounds);
    print("image widget repaint", runs.median(0));
    print("pre-scaled pixmap repaint (baseline)", runs.median(1));
    print("pre-scaled pixmap, child of a canvas", runs.median(2));
    runs.print_ratio(0, 1, "CPU per frame over the baseline's (goal 1.5)");
    runs.print_ratio(0, 2, "over the canvas child's");
    if (!feed)
        return;

    int paints = 0;
    const double steady = feed_at_10hz(w, 3000, [](int i) { return hmi::Value(2 + i); }, &paints);
    std::printf("  10 Hz tag for 3 s, no picture change: %d paints, CPU %.3f s\n", paints, steady);
    const double switching = feed_at_10hz(w, 3000, [](int i) { return hmi::Value(i % 2); }, &paints);
    std::printf("  10 Hz tag for 3 s, picture switching on every value: %d paints, CPU %.3f s\n", paints,
                switching);
}

// The picture with its corners see-through: it can no longer hide the
// canvas behind it.
QImage with_clear_corners(QImage img)
{
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QPoint at : {QPoint(0, 0), QPoint(3600, 0), QPoint(0, 2600), QPoint(3600, 2600)})
        p.fillRect(QRect(at, QSize(400, 400)), QColor(255, 255, 255, 100));
    return img;
}

void image_bench(int rounds)
{
    const QImage blue = big_picture(QColor(0x20, 0x40, 0xa0), QColor(0xa0, 0xc0, 0xff));
    const QImage green = big_picture(QColor(0x20, 0xa0, 0x40), QColor(0xc0, 0xff, 0xa0));
    image_case("opaque", blue, green, rounds, true);
    image_case("see-through corners", with_clear_corners(blue), with_clear_corners(green), rounds, false);
}

void screen_bench(int rounds)
{
    constexpr int kColumns = 25;
    const QSize pitch(100, 100);
    const QSize screen(kColumns * pitch.width(), (250 / kColumns) * pitch.height());
    const QStringList& symbols = hmi::pid_symbols();
    const QStringList& shapes = hmi::shape_types();

    Canvas canvas;
    canvas.resize(screen);
    canvas.min_canvas_size = screen;
    hmi::bench::fill_master_layer(canvas, 250, [&](int i) -> HMIWidget* {
        HMIWidget* w = nullptr;
        if (i < 200) {
            auto* s = new PIDSymbolWidget;
            s->symbol_type = symbols[i % symbols.size()];
            w = s;
        } else {
            auto* s = new ShapeWidget;
            s->shape_type = shapes[i % shapes.size()];
            w = s;
        }
        w->setGeometry(hmi::bench::grid_cell(i, kColumns, pitch));
        return w;
    });
    canvas.show();
    canvas.set_edit_mode(false);
    QCoreApplication::processEvents();

    QWidget plain;
    plain.resize(screen);
    for (int i = 0; i < 250; ++i)
        (new RectWidget(&plain))->setGeometry(hmi::bench::grid_cell(i, kColumns, pitch));
    plain.show();
    QCoreApplication::processEvents();

    Canvas fills;
    fills.resize(screen);
    fills.min_canvas_size = screen;
    hmi::bench::fill_master_layer(fills, 250, [&](int i) -> HMIWidget* {
        auto* w = new FillWidget;
        w->setGeometry(hmi::bench::grid_cell(i, kColumns, pitch));
        return w;
    });
    fills.show();
    fills.set_edit_mode(false);
    QCoreApplication::processEvents();

    constexpr int kFrames = 100;
    hmi::widgets::set_shape_cache_enabled(false);
    frames(10, [&] { canvas.repaint(); });
    const Run direct = frames(kFrames, [&] { canvas.repaint(); });
    hmi::widgets::set_shape_cache_enabled(true);
    frames(10, [&] { canvas.repaint(); });
    frames(10, [&] { plain.repaint(); });
    frames(10, [&] { fills.repaint(); });
    const Rounds runs = alternating(rounds, kFrames,
                                    {[&] { canvas.repaint(); }, [&] { plain.repaint(); }, [&] { fills.repaint(); }});
    const Run graphics = runs.median(0);
    const Run base = runs.median(1);
    std::printf("screen: 200 P&ID symbols and 50 shapes on a %dx%d canvas, %d full repaints a round, median of %d "
                "rounds\n",
                screen.width(), screen.height(), kFrames, rounds);
    print("symbols + shapes, drawn directly", direct);
    print("symbols + shapes, from the kept pictures", graphics);
    print("250 filled rectangles (baseline)", base);
    print("250 filled rectangles as canvas widgets", runs.median(2));
    std::printf("  drawn directly: %.2f x the baseline's CPU per frame (its median round)\n",
                direct.cpu_s / base.cpu_s);
    runs.print_ratio(0, 1, "from pictures, CPU per frame over the baseline's (goal 2.0)");
    runs.print_ratio(0, 2, "over the canvas rectangles'");
    std::printf("  pictures kept: %d\n", hmi::widgets::kept_shape_pictures());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    hmi::widgets::register_widget_types();
    const char* part = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    if (!*part || std::strcmp(part, "image") == 0)
        image_bench(rounds);
    if (!*part || std::strcmp(part, "screen") == 0)
        screen_bench(rounds);
    return 0;
}
