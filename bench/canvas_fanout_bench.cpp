// Canvas tag fan-out: the runtime hands every received tag value to the
// canvas, which passes it to the widgets that show it. Delivers 1,000,000
// values to a canvas of 2,000 widgets over 5,000 tags (two data tags per
// widget, a visibility tag on every second one) and prints values per second
// beside two baselines run on the same names in the same process:
//   lookup - the bare hash lookups alone (the same name-to-list map, no
//            widget called): the floor of any delivery through an index;
//   hooks  - the same lookups, each followed by the same widget hooks called
//            directly (receive_tag for a data tag, set_visibility_tag_value
//            for a visibility tag): what a delivery costs without the
//            canvas's index and routing around it.
// Also times the index build after an invalidation, and the deliveries split
// by kind of tag (a visibility tag whose value does not turn leaves the
// widget untouched).
#include "bench_widget.h"
#include "core/value.h"
#include "widgets/base/canvas.h"

#include <QApplication>
#include <QHash>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using hmi::Value;
using hmi::widgets::Canvas;
using hmi::widgets::HMIWidget;

constexpr int kWidgets = 2000;
constexpr int kTags = 5000;
constexpr int kValues = 1000000;

using hmi::bench::BenchWidget;
using hmi::bench::seconds_since;

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QStringList tags;
    for (int i = 0; i < kTags; ++i)
        tags << QStringLiteral("Line1_Station%1_Value").arg(i, 4, 10, QLatin1Char('0'));

    Canvas canvas;
    hmi::bench::fill_master_layer(canvas, kWidgets, [&](int i) {
        auto* w = new BenchWidget;
        w->tag_name = tags[2 * i];
        w->second_tag = tags[2 * i + 1];
        if (i % 2 == 0)
            w->visibility_tag = tags[2 * kWidgets + i / 2];
        w->move(40 + (i % 40) * 20, 30 + (i / 40) * 20);
        return w;
    });
    canvas.set_edit_mode(false);

    // The same names the runtime would deliver, in a random order; values
    // that keep every widget visible.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, kTags - 1);
    std::vector<int> order(kValues);
    for (int& k : order)
        k = pick(rng);
    const Value value(1.5);

    // Index build, timed after an invalidation.
    canvas.invalidate_tag_index();
    auto t0 = std::chrono::steady_clock::now();
    canvas.update_tag(QStringLiteral("none"), value);
    const double build_ms = seconds_since(t0) * 1e3;

    // Warm-up, then the measured runs.
    for (int i = 0; i < 100000; ++i)
        canvas.update_tag(tags[order[i]], value);
    t0 = std::chrono::steady_clock::now();
    for (int k : order)
        canvas.update_tag(tags[k], value);
    const double fanout_s = seconds_since(t0);

    // The same delivery split by kind of tag: data tags only (receive_tag),
    // then visibility tags only (the widget's show/hide rule).
    std::vector<int> data_order, visibility_order;
    for (int k : order)
        (k < 2 * kWidgets ? data_order : visibility_order).push_back(k);
    t0 = std::chrono::steady_clock::now();
    for (int k : data_order)
        canvas.update_tag(tags[k], value);
    const double data_ns = seconds_since(t0) * 1e9 / double(data_order.size());
    t0 = std::chrono::steady_clock::now();
    for (int k : visibility_order)
        canvas.update_tag(tags[k], value);
    const double visibility_ns = seconds_since(t0) * 1e9 / double(visibility_order.size());

    QHash<QString, std::vector<HMIWidget*>> bare;
    for (HMIWidget* w : canvas.master_widgets()) {
        for (const QString& t : w->all_tags())
            bare[t].push_back(w);
        if (!w->visibility_tag.isEmpty())
            bare[w->visibility_tag].push_back(w);
    }
    std::size_t found = 0;
    for (int i = 0; i < 100000; ++i)
        found += bare.value(tags[order[i]]).size();
    found = 0;
    t0 = std::chrono::steady_clock::now();
    for (int k : order) {
        const auto it = bare.constFind(tags[k]);
        if (it != bare.cend())
            found += it->size();
    }
    const double lookup_s = seconds_since(t0);

    // The same lookups with the same hooks called directly: per listing,
    // whether it is the widget's data tag or its visibility tag, decided when
    // the map is built, as an index would.
    struct Listing {
        HMIWidget* widget;
        bool visibility;
    };
    QHash<QString, std::vector<Listing>> direct;
    for (HMIWidget* w : canvas.master_widgets()) {
        for (const QString& t : w->all_tags())
            direct[t].push_back({w, false});
        if (!w->visibility_tag.isEmpty())
            direct[w->visibility_tag].push_back({w, true});
    }
    t0 = std::chrono::steady_clock::now();
    for (int k : order) {
        const QString& name = tags[k];
        const auto it = direct.constFind(name);
        if (it == direct.cend())
            continue;
        for (const Listing& l : *it) {
            if (l.visibility)
                l.widget->set_visibility_tag_value(value);
            else
                l.widget->receive_tag(name, value);
        }
    }
    const double hooks_s = seconds_since(t0);

    double sum = 0.0;
    for (HMIWidget* w : canvas.master_widgets())
        sum += static_cast<BenchWidget*>(w)->sum;

    std::printf("canvas fan-out: %d values, %d widgets, %d tags\n", kValues, kWidgets, kTags);
    std::printf("  index build          %10.2f ms\n", build_ms);
    std::printf("  update_tag           %10.0f values/s  (%6.1f ns/value)\n", kValues / fanout_s,
                fanout_s * 1e9 / kValues);
    std::printf("  bare hash lookups    %10.0f values/s  (%6.1f ns/value)\n", kValues / lookup_s,
                lookup_s * 1e9 / kValues);
    std::printf("  lookups + hooks      %10.0f values/s  (%6.1f ns/value)\n", kValues / hooks_s,
                hooks_s * 1e9 / kValues);
    std::printf("  ratio                %10.2f x the bare lookups, %.2f x the lookups + hooks\n", fanout_s / lookup_s,
                fanout_s / hooks_s);
    std::printf("  of which data tags         %6.1f ns/value, visibility tags %6.1f ns/value\n", data_ns,
                visibility_ns);
    std::printf("  (checks: %zu listings met, sum %.1f)\n", found, sum);
    return 0;
}
