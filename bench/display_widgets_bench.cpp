// Value display widgets under load, on two screens fed through the session's
// receive path (the tag router into its screen sink, the canvas, the
// widgets' value hooks), every frame painted before the next one starts:
//
//   large - 2,000 numeric displays and 2,000 lamps (1,000 indicators, 1,000
//           multi-state lamps), each on a tag of its own, fed 200,000 random
//           values in frames of 16,667 (1,000,000 values/s at 60 frames/s):
//           nearly every widget changes in every frame.
//   small - 150 numeric displays, 75 indicators and 75 multi-state lamps,
//           every one of them given a new value in every frame, 120 frames:
//           the goal is 60 frames/s.
//
// Prints values/s and frames/s, the time per frame spent delivering and
// painting, and beside it, in the same run on the same value sequence:
//   QLabel - plain QLabels of the same sizes in the same grid behind the
//            same router: each value looked up by tag, turned into its text
//            (the number with 2 decimals, ON/OFF, the lamp number) and set
//            with QLabel::setText, then the same painting.
//   one widget - a single widget that draws the same texts in the same cells
//            behind the same router: each value turned into its text as for
//            the labels and stored, and one repaint a frame draws every
//            cell's text. What the texts cost without a widget per value
//            (the labels pay Qt's clipping of 4,000 siblings).
// The three take turns, three rounds each after a warm-up; each figure is
// the median of its rounds and the ratio is of the medians.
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
#include <QPaintEvent>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using hmi::Value;
using hmi::bench::median;
using hmi::bench::seconds_since;
using hmi::widgets::Canvas;

constexpr int kRounds = 3;
constexpr int kCellW = 48;
constexpr int kCellH = 30;

enum class Kind { Display, Indicator, Stack };

struct Screen {
    const char* name;
    int displays;
    int indicators;
    int stacks;
    int columns;
    int values;     // per round
    int per_frame;  // values per frame
    bool every_widget_each_frame;

    int widgets() const { return displays + indicators + stacks; }
    Kind kind_of(int i) const
    {
        return i < displays ? Kind::Display : i < displays + indicators ? Kind::Indicator : Kind::Stack;
    }
    QRect cell(int i) const { return hmi::bench::grid_cell(i, columns, {kCellW, kCellH}); }
    QSize size() const { return {columns * kCellW, ((widgets() + columns - 1) / columns) * kCellH}; }
};


// The text a baseline shows for a value: the number with 2 decimals,
// ON/OFF, the lamp number; nothing for a value a display cannot show.
std::optional<QString> baseline_text(Kind kind, const Value& value)
{
    switch (kind) {
    case Kind::Display:
        if (const std::optional<double> n = hmi::display_number(value))
            return hmi::format_display_number(*n, 2, false);
        return std::nullopt;
    case Kind::Indicator:
        return hmi::is_on(value) ? QStringLiteral("ON") : QStringLiteral("OFF");
    case Kind::Stack:
        return hmi::format_value_for_edit(value);
    }
    return std::nullopt;
}

// The second baseline: one widget that draws every text in its cell.
class TextGrid final : public QWidget, public hmi::TagSink {
public:
    void add(const QString& tag, QRect cell, Kind kind)
    {
        index_.insert(tag, int(cells_.size()));
        cells_.push_back({cell, kind, QStringLiteral("0.00")});
    }
    void update_tag(const QString& tag, const Value& value) override
    {
        const auto it = index_.constFind(tag);
        if (it == index_.cend())
            return;
        Cell& c = cells_[std::size_t(*it)];
        if (std::optional<QString> text = baseline_text(c.kind, value)) {
            c.text = std::move(*text);
            // One repaint of the whole grid per frame: nearly every cell
            // changes in each (a region of thousands of cells costs more
            // to build than the texts to draw).
            if (!repaint_pending_) {
                repaint_pending_ = true;
                update();
            }
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        repaint_pending_ = false;
        QPainter p(this);
        const QRect area = event->rect();
        for (const Cell& c : cells_) {
            if (c.rect.intersects(area))
                p.drawText(c.rect, Qt::AlignCenter, c.text);
        }
    }

private:
    struct Cell {
        QRect rect;
        Kind kind;
        QString text;
    };
    QHash<QString, int> index_;
    std::vector<Cell> cells_;
    bool repaint_pending_ = false;
};

// The baseline's screen: one QLabel per tag.
struct LabelSink : hmi::TagSink {
    QHash<QString, std::pair<QLabel*, Kind>> labels;
    void update_tag(const QString& tag, const Value& value) override
    {
        const auto it = labels.constFind(tag);
        if (it == labels.cend())
            return;
        if (std::optional<QString> text = baseline_text(it->second, value))
            it->first->setText(*text);
    }
};

struct Run {
    double deliver_s = 0;
    double paint_s = 0;
    int frames = 0;
    double total() const { return deliver_s + paint_s; }
};

// The value sequence of one round: which widget, and its value.
struct Feed {
    std::vector<int> order;
    std::vector<Value> values;
};

Value value_for(Kind kind, int i)
{
    switch (kind) {
    case Kind::Display:
        // Numbers of one width: digits change, the fitted size stays.
        return Value(100.0 + double(i % 89999) / 100.0);
    case Kind::Indicator:
        return Value(i % 3 == 0);
    case Kind::Stack:
        return Value(std::int64_t(1 + i % 5));
    }
    return Value();
}

// Widget k's value in frame `frame`, unlike its value of the frame before:
// the number moves, the indicator toggles, the lamp number steps by two of
// five (1, 3, 5, 2, 4: lit, dark and lit lamps in turn).
Value turned_value(Kind kind, int frame, int k)
{
    switch (kind) {
    case Kind::Display:
        return Value(100.0 + double((frame * 7 + k) % 89999) / 100.0);
    case Kind::Indicator:
        return Value((frame + k) % 2 == 0);
    case Kind::Stack:
        return Value(std::int64_t(1 + (frame * 2 + k) % 5));
    }
    return Value();
}

Feed make_feed(const Screen& s)
{
    Feed f;
    f.order.resize(std::size_t(s.values));
    f.values.resize(std::size_t(s.values));
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> pick(0, s.widgets() - 1);
    for (int i = 0; i < s.values; ++i) {
        // Every widget once a frame, or random widgets.
        const int frame = i / s.per_frame;
        const int k = s.every_widget_each_frame ? i % s.per_frame : pick(rng);
        f.order[std::size_t(i)] = k;
        f.values[std::size_t(i)] = s.every_widget_each_frame ? turned_value(s.kind_of(k), frame, k) : value_for(s.kind_of(k), i);
    }
    return f;
}

// Feeds one round in frames, painting after each.
Run feed(hmi::TagRouter& router, const QStringList& names, const Screen& s, const Feed& f)
{
    Run r;
    for (int first = 0; first < s.values; first += s.per_frame) {
        const int last = std::min(s.values, first + s.per_frame);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = first; i < last; ++i)
            router.receive(names[f.order[std::size_t(i)]], f.values[std::size_t(i)]);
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

Run median_run(const std::vector<Run>& runs)
{
    std::vector<double> deliver, paint, total;
    for (const Run& r : runs) {
        deliver.push_back(r.deliver_s);
        paint.push_back(r.paint_s);
        total.push_back(r.total());
    }
    Run m;
    m.frames = runs.front().frames;
    m.deliver_s = median(deliver);
    m.paint_s = median(paint);
    // The median total, split in the medians' proportion.
    const double t = median(total);
    const double sum = m.deliver_s + m.paint_s;
    if (sum > 0) {
        m.deliver_s *= t / sum;
        m.paint_s *= t / sum;
    }
    return m;
}

void print(const char* what, const Run& r, int values)
{
    std::printf("  %-34s %10.0f values/s %7.1f frames/s   per frame: deliver %6.2f ms, paint %6.2f ms\n", what,
                values / r.total(), r.frames / r.total(), r.deliver_s * 1e3 / r.frames, r.paint_s * 1e3 / r.frames);
}

void run_screen(const Screen& s)
{
    QStringList names;
    hmi::List tags;
    for (int i = 0; i < s.widgets(); ++i) {
        names << QStringLiteral("Area%1.Unit%2.PV").arg(i / 100).arg(i % 100, 2, 10, QLatin1Char('0'));
        tags.append(hmi::Dict{{"name", Value(names.back())}, {"data_type", Value("REAL")}, {"internal", Value(true)}});
    }
    const Feed f = make_feed(s);

    // --- the display widgets on a canvas ---
    Canvas canvas;
    canvas.resize(s.size());
    canvas.min_canvas_size = s.size();
    hmi::bench::fill_master_layer(canvas, s.widgets(), [&](int i) {
        hmi::widgets::HMIWidget* w = nullptr;
        switch (s.kind_of(i)) {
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
        w->setGeometry(s.cell(i));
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

    // --- the baseline: plain QLabels behind the same router ---
    QWidget plain;
    plain.resize(s.size());
    LabelSink label_sink;
    for (int i = 0; i < s.widgets(); ++i) {
        auto* label = new QLabel(QStringLiteral("0.00"), &plain);
        label->setGeometry(s.cell(i));
        label->setAlignment(Qt::AlignCenter);
        label_sink.labels.insert(names[i], {label, s.kind_of(i)});
    }
    plain.show();
    QCoreApplication::processEvents();
    hmi::TagRouter plain_router;
    plain_router.set_tags(tags);
    plain_router.set_sink(hmi::SinkRole::Screens, &label_sink);
    plain_router.mark_relevant(names);

    // --- the second baseline: one widget drawing the texts ---
    TextGrid grid;
    grid.resize(s.size());
    for (int i = 0; i < s.widgets(); ++i)
        grid.add(names[i], s.cell(i), s.kind_of(i));
    grid.show();
    QCoreApplication::processEvents();
    hmi::TagRouter grid_router;
    grid_router.set_tags(tags);
    grid_router.set_sink(hmi::SinkRole::Screens, &grid);
    grid_router.mark_relevant(names);

    // Warm-up, then the rounds in turn.
    feed(router, names, s, f);
    feed(plain_router, names, s, f);
    feed(grid_router, names, s, f);
    std::vector<Run> ours, labels, grids;
    for (int r = 0; r < kRounds; ++r) {
        ours.push_back(feed(router, names, s, f));
        labels.push_back(feed(plain_router, names, s, f));
        grids.push_back(feed(grid_router, names, s, f));
    }
    const Run widgets = median_run(ours);
    const Run plain_run = median_run(labels);
    const Run grid_run = median_run(grids);

    std::printf("%s screen: %d numeric displays, %d indicators, %d multi-state lamps; %d values in frames of %d, "
                "median of %d rounds\n",
                s.name, s.displays, s.indicators, s.stacks, s.values, s.per_frame, kRounds);
    print("display widgets (router -> canvas)", widgets, s.values);
    print("plain QLabel texts (router -> map)", plain_run, s.values);
    std::printf("  ratio                              %10.2f x the QLabel time (deliver %.2f x, paint %.2f x)\n",
                widgets.total() / plain_run.total(), widgets.deliver_s / plain_run.deliver_s,
                widgets.paint_s / plain_run.paint_s);
    print("one widget drawing the texts", grid_run, s.values);
    std::printf("  ratio                              %10.2f x the one-widget time (deliver %.2f x, paint %.2f x); "
                "QLabels %.2f x\n",
                widgets.total() / grid_run.total(), widgets.deliver_s / grid_run.deliver_s,
                widgets.paint_s / grid_run.paint_s, plain_run.total() / grid_run.total());
    if (s.every_widget_each_frame)
        std::printf("  60 frames/s with every widget changing each frame: %s\n",
                    widgets.frames / widgets.total() >= 60.0 ? "yes" : "no");
    else
        std::printf("  keeps up with 1,000,000 values/s at 60 frames/s: %s\n",
                    s.values / widgets.total() >= 1e6 ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Twelve frames a round on the large screen: with 4,000 sibling widgets
    // a full repaint of plain labels takes about a third of a second.
    // An argument names the one screen to run ("large" or "small").
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == u"large")
        run_screen({"large", 2000, 1000, 1000, 100, 200000, 16667, false});
    if (only.isEmpty() || only == u"small")
        run_screen({"small", 150, 75, 75, 20, 300 * 120, 300, true});
    return 0;
}
