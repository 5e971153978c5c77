// Value display widgets under load: a screen of 2,000 numeric displays and
// 2,000 lamps (1,000 indicators, 1,000 multi-state lamps), each on a tag of
// its own, fed 2,000,000 values through the session's receive path (the tag
// router into its screen sink, the canvas, the widgets' value hooks) in
// frames of 16,667 values (1,000,000 values/s at 60 frames/s), every frame
// painted before the next one starts. Prints values/s and frames/s, the time
// per frame spent delivering and painting, and beside it, in the same run on
// the same value sequence:
//   QLabel - 4,000 plain QLabels of the same sizes in the same grid behind
//            the same router: each value looked up by tag, turned into its
//            text (the number with 2 decimals, ON/OFF, the lamp number) and
//            set with QLabel::setText, then the same painting.
// A rate above 1,000,000 values/s keeps up with the stream at 60 frames/s.
#include "bench_widget.h"
#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "runtime/tag_router.h"
#include "widgets/base/canvas.h"
#include "widgets/base/canvas_tag_sink.h"
#include "widgets/types/indicator.h"
#include "widgets/types/multi_state_lamp.h"
#include "widgets/types/numeric_display.h"

#include <QApplication>
#include <QHash>
#include <QLabel>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

using hmi::Value;
using hmi::bench::seconds_since;
using hmi::widgets::Canvas;

constexpr int kDisplays = 2000;
constexpr int kIndicators = 1000;
constexpr int kStacks = 1000;
constexpr int kWidgets = kDisplays + kIndicators + kStacks;
// Twelve frames: with 4,000 sibling widgets a full repaint takes about a
// second (for plain labels too), so more frames only lengthen the run.
constexpr int kValues = 200000;
constexpr int kPerFrame = 16667;
constexpr int kColumns = 100;
constexpr int kCellW = 48;
constexpr int kCellH = 30;

enum class Kind { Display, Indicator, Stack };

Kind kind_of(int i)
{
    return i < kDisplays ? Kind::Display : i < kDisplays + kIndicators ? Kind::Indicator : Kind::Stack;
}

QRect cell(int i)
{
    return hmi::bench::grid_cell(i, kColumns, {kCellW, kCellH});
}

// The baseline's screen: one QLabel per tag.
struct LabelSink : hmi::TagSink {
    QHash<QString, std::pair<QLabel*, Kind>> labels;
    void update_tag(const QString& tag, const Value& value) override
    {
        const auto it = labels.constFind(tag);
        if (it == labels.cend())
            return;
        QLabel* label = it->first;
        switch (it->second) {
        case Kind::Display:
            if (const std::optional<double> n = hmi::display_number(value))
                label->setText(hmi::format_display_number(*n, 2, false));
            break;
        case Kind::Indicator:
            label->setText(hmi::is_on(value) ? QStringLiteral("ON") : QStringLiteral("OFF"));
            break;
        case Kind::Stack:
            label->setText(hmi::format_value_for_edit(value));
            break;
        }
    }
};

struct Run {
    double deliver_s = 0;
    double paint_s = 0;
    int frames = 0;
};

// Feeds `count` values in frames, painting after each.
Run feed(hmi::TagRouter& router, const QStringList& names, const std::vector<int>& order,
         const std::vector<Value>& values, int count)
{
    Run r;
    for (int first = 0; first < count; first += kPerFrame) {
        const int last = std::min(count, first + kPerFrame);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = first; i < last; ++i)
            router.receive(names[order[std::size_t(i)]], values[std::size_t(i)]);
        r.deliver_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        // Layout requests and the repaint of every changed widget.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        r.paint_s += seconds_since(t0);
        ++r.frames;
    }
    return r;
}

void print(const char* what, const Run& r, int values)
{
    const double total = r.deliver_s + r.paint_s;
    std::printf("  %-34s %10.0f values/s %7.1f frames/s   per frame: deliver %6.2f ms, paint %6.2f ms\n", what,
                values / total, r.frames / total, r.deliver_s * 1e3 / r.frames, r.paint_s * 1e3 / r.frames);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QStringList names;
    hmi::List tags;
    for (int i = 0; i < kWidgets; ++i) {
        names << QStringLiteral("Area%1.Unit%2.PV").arg(i / 100).arg(i % 100, 2, 10, QLatin1Char('0'));
        tags.append(hmi::Dict{{"name", Value(names.back())}, {"data_type", Value("REAL")}, {"internal", Value(true)}});
    }
    const QSize screen(kColumns * kCellW, (kWidgets / kColumns) * kCellH);

    // The same value sequence for both: random tags; numbers of one width
    // for the displays (digits change, the fitted size stays), states for
    // the lamps.
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> pick(0, kWidgets - 1);
    std::vector<int> order(kValues);
    std::vector<Value> values(kValues);
    for (int i = 0; i < kValues; ++i) {
        const int k = pick(rng);
        order[std::size_t(i)] = k;
        switch (kind_of(k)) {
        case Kind::Display:
            values[std::size_t(i)] = Value(100.0 + double(i % 89999) / 100.0);
            break;
        case Kind::Indicator:
            values[std::size_t(i)] = Value(i % 3 == 0);
            break;
        case Kind::Stack:
            values[std::size_t(i)] = Value(std::int64_t(1 + i % 5));
            break;
        }
    }

    // --- the display widgets on a canvas ---
    Canvas canvas;
    canvas.resize(screen);
    canvas.min_canvas_size = screen;
    hmi::bench::fill_master_layer(canvas, kWidgets, [&](int i) {
        hmi::widgets::HMIWidget* w = nullptr;
        switch (kind_of(i)) {
        case Kind::Display:
            w = new hmi::widgets::NumericDisplay;
            break;
        case Kind::Indicator:
            w = new hmi::widgets::Indicator;
            break;
        case Kind::Stack: {
            auto* stack = new hmi::widgets::MultiStateLampWidget;
            stack->lamps.resize(3);  // steady lamps: the rhythm of a blinking one is not measured here
            stack->lamps[0].conditions[0].blink = false;
            stack->_sync_blink_timer();
            w = stack;
            break;
        }
        }
        w->tag_name = names[i];
        w->setGeometry(cell(i));
        return w;
    });
    canvas.set_edit_mode(false);
    canvas.show();
    QCoreApplication::processEvents();

    hmi::TagRouter router;
    router.set_tags(tags);
    hmi::widgets::CanvasTagSink screens(canvas);
    router.set_sink(hmi::SinkRole::Screens, &screens);
    router.mark_relevant(names);

    feed(router, names, order, values, 200000);  // warm-up
    const Run widgets = feed(router, names, order, values, kValues);

    // --- the baseline: plain QLabels behind the same router ---
    QWidget plain;
    plain.resize(screen);
    LabelSink label_sink;
    for (int i = 0; i < kWidgets; ++i) {
        auto* label = new QLabel(QStringLiteral("0.00"), &plain);
        label->setGeometry(cell(i));
        label->setAlignment(Qt::AlignCenter);
        label_sink.labels.insert(names[i], {label, kind_of(i)});
    }
    plain.show();
    QCoreApplication::processEvents();
    hmi::TagRouter plain_router;
    plain_router.set_tags(tags);
    plain_router.set_sink(hmi::SinkRole::Screens, &label_sink);
    plain_router.mark_relevant(names);

    feed(plain_router, names, order, values, 200000);
    const Run labels = feed(plain_router, names, order, values, kValues);

    std::printf("display widgets: %d numeric displays, %d indicators, %d multi-state lamps; %d values in frames of %d\n",
                kDisplays, kIndicators, kStacks, kValues, kPerFrame);
    print("display widgets (router -> canvas)", widgets, kValues);
    print("plain QLabel texts (router -> map)", labels, kValues);
    const double w_total = widgets.deliver_s + widgets.paint_s;
    const double l_total = labels.deliver_s + labels.paint_s;
    std::printf("  ratio                              %10.2f x the QLabel time (deliver %.2f x, paint %.2f x)\n",
                w_total / l_total, widgets.deliver_s / labels.deliver_s, widgets.paint_s / labels.paint_s);
    std::printf("  keeps up with 1,000,000 values/s at 60 frames/s: %s\n", kValues / w_total >= 1e6 ? "yes" : "no");
    return 0;
}
