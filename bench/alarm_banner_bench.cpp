// Alarm banners: the cost of the project-wide evaluation on the receive path,
// and of a Fixed banner's table under changing tags.
//
// Receive: a project of 2,000 widget records, 20 of them banners of 20 rows
// each (400 rows on 400 tags), in Run mode, its screen a canvas of 2,000
// widgets bound to those tags (two each); 200,000 values of random banner
// tags through TagRouter::receive into that canvas. Two sequences: values of
// 0 to 99 (a row's condition "1" holds for one value in a hundred, so about
// one value in fifty raises or clears an alarm), and 0 or 1 (every other
// value raises or clears one: each is a new occurrence trimmed from the
// front of a full log). Each is printed beside the same sequence through the
// same canvas with the banners' trigger detached (goal: within 1.5x), and
// beside the bare router (no canvas, no banners) for scale. The two take
// turns in one session (the trigger attached, then detached), in several
// sessions, and the ratio is the median of the pairs' ratios: on a shared
// machine a run's speed moves by a third from one minute to the next, and
// each session lays its heap out anew, which alone moves a run by as much.
// The best runs' ratio is printed beside it: noise only ever adds time.
// The 0/1 sequence runs a second time with every banner's log capped at 0:
// the gap between the two is all that a cheaper container for the log could
// win back while each occurrence is still built as a record.
//
// Fixed: a banner in "Fixed" mode with 5,000 log entries, shown, receiving
// 20 values of changing tags, beside the same banner hidden (goal: within
// 1.2x); the median of nine rounds. Then the same with the watched tag
// raising and clearing its alarm on every other value (each raise logs an
// occurrence and trims the oldest from the full log), shown and hidden
// (goal: within 1.5x). The log's entries are cleared occurrences, as the
// evaluation leaves them. A shown table holds the repaints of a burst until
// the display frame ends, so each round ends with that paint made: a round
// is the transitions' work and the paint they cause. --fixed-only runs the
// raising rounds alone, at 5,000 and 50,000 entries; --fixed-profile shown
// (or hidden) and a length runs 2,000 such rounds for a profiler.
#include "bench_widget.h"
#include "core/value.h"
#include "project/project_document.h"
#include "runtime/alarm_banners.h"
#include "runtime/project_session.h"
#include "widgets/base/canvas.h"
#include "widgets/base/canvas_tag_sink.h"
#include "widgets/types/alarm_banner.h"
#include "widgets/types/alarm_log_view.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;

constexpr int kWidgets = 2000;
constexpr int kBanners = 20;
constexpr int kRows = 20;
constexpr int kValues = 200000;
constexpr int kTags = kBanners * kRows;

// Set for a profiler's run: every run with the trigger attached, or every
// run without it.
std::optional<bool> g_profile_with;

// `log_cap`: each banner's cap on its log (the banners' default when unset).
hmi::ProjectDocument banner_project(std::optional<int> log_cap)
{
    hmi::ProjectDocument doc = hmi::blank_project(List());
    List widgets;
    for (int i = 0; i < kWidgets - kBanners; ++i)
        widgets.append(Value(Dict{{"type", "Gauge"}, {"widget_id", QStringLiteral("g%1").arg(i)},
                                  {"tag", QStringLiteral("T%1").arg(i % (kBanners * kRows))}}));
    for (int b = 0; b < kBanners; ++b) {
        List rows;
        for (int r = 0; r < kRows; ++r)
            rows.append(Value(Dict{{"tag", QStringLiteral("T%1").arg(b * kRows + r)},
                                   {"condition", "1"},
                                   {"message", QStringLiteral("Alarm %1.%2").arg(b).arg(r)},
                                   {"priority", "High"},
                                   {"group", ""}}));
        Dict banner{{"type", "AlarmBannerWidget"}, {"widget_id", QStringLiteral("b%1").arg(b)}, {"alarms", rows}};
        if (log_cap)
            banner.set("max_log_entries", Value(*log_cap));
        widgets.append(Value(banner));
    }
    doc.set(u"screens", List{Value(Dict{{"screen_id", 1}, {"name", "S"}, {"canvas", Dict{{"widgets", widgets}}}})});
    return doc;
}

// Pairs of runs of the value sequence through the session's router: the
// banners' trigger attached for the first of each pair, detached for the
// second. The bare router (no canvas) runs detached both times.
std::vector<std::pair<double, double>> receive_runs(bool bare, int value_span, int pairs,
                                                    std::optional<int> log_cap = std::nullopt)
{
    hmi::ProjectSession session(banner_project(log_cap));
    session.set_run_mode(true);
    auto* banners = session.part<hmi::AlarmBanners>();
    banners->rebuild();
    std::vector<QString> names;
    for (int i = 0; i < kTags; ++i)
        names.push_back(QStringLiteral("T%1").arg(i));
    hmi::widgets::Canvas canvas;
    hmi::bench::fill_master_layer(canvas, kWidgets, [&](int i) {
        auto* w = new hmi::bench::BenchWidget;
        w->tag_name = names[std::size_t(i % kTags)];
        w->second_tag = names[std::size_t((i + kTags / 2) % kTags)];
        w->move(40 + (i % 40) * 20, 30 + (i / 40) * 20);
        return w;
    });
    canvas.set_edit_mode(false);
    hmi::widgets::CanvasTagSink sink(canvas);
    if (!bare)
        session.router().set_sink(hmi::SinkRole::Screens, &sink);
    session.router().mark_relevant(banners->banner_tags());
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> tag(0, kTags - 1);
    std::vector<std::pair<int, int>> order(kValues);
    for (auto& [k, v] : order) {
        k = tag(rng);
        v = int(rng() % unsigned(value_span));
    }
    const auto run = [&](bool with_banners) {
        if (g_profile_with)
            with_banners = *g_profile_with;
        session.router().set_trigger(hmi::TriggerSlot::AlarmBanner, with_banners && !bare ? banners : nullptr);
        const auto t0 = hmi::bench::Clock::now();
        for (const auto& [k, v] : order)
            session.router().receive(names[std::size_t(k)], Value(v));
        return hmi::bench::seconds_since(t0);
    };
    run(true);  // the logs filled, the caches warm
    std::vector<std::pair<double, double>> runs;
    for (int r = 0; r < pairs; ++r) {
        // Either goes first in turn.
        const double first = run(r % 2 == 0);
        const double second = run(r % 2 != 0);
        runs.emplace_back(r % 2 == 0 ? first : second, r % 2 == 0 ? second : first);
    }
    session.router().set_trigger(hmi::TriggerSlot::AlarmBanner, nullptr);
    session.router().set_sink(hmi::SinkRole::Screens, nullptr);
    return runs;
}

// The log holds `entries` occurrences, cleared as the evaluation leaves
// them (only a row's newest occurrence can still be open).
double fixed_run(bool shown, bool raising, int entries = 5000, int rounds = 9)
{
    hmi::widgets::AlarmBannerWidget w;
    w.alarms = List{Value(Dict{{"tag", "A"}, {"condition", "1"}, {"message", "a"}})};
    w.set_max_log_entries(entries);
    List log = w.alarm_log();  // the banner's own list: filled in place
    for (int i = 0; i < entries; ++i) {
        Dict e = hmi::make_alarm_occurrence(w.alarms[0], QStringLiteral("2026-01-01 00:00:00"));
        e.set(QStringLiteral("active"), Value(false));
        log.append(Value(e));
    }
    Dict d = w.to_dict();
    d.set("display_mode", Value("Fixed"));
    w.from_dict(d);
    w.resize(800, 400);
    if (shown)
        w.show();
    w.set_edit_mode(false);
    QApplication::processEvents();
    // The median of nine rounds: one round takes a few milliseconds.
    std::vector<double> runs;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = hmi::bench::Clock::now();
        for (int i = 0; i < 20; ++i) {
            if (raising)
                w.receive_tag("A", Value((r * 20 + i) % 2));
            else
                w.receive_tag("B", Value(r * 20 + i));
            QApplication::processEvents();
        }
        // A shown table holds the repaints of a burst until the frame ends:
        // the round ends with that paint made, as the frame's end makes it.
        w.fixed_repaints()->flush();
        QApplication::processEvents();
        runs.push_back(hmi::bench::seconds_since(t0));
    }
    return hmi::bench::median(runs);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--fixed-only") {
        // The Fixed banner alone, at the log's length given (5,000 first,
        // then 50,000: the shown banner's cost should not grow with it).
        for (const int entries : {5000, 50000}) {
            const double shown = fixed_run(true, true, entries);
            const double hidden = fixed_run(false, true, entries);
            std::printf("fixed banner, %d entries, 20 values raising or clearing an alarm: shown %.3f ms, "
                        "hidden %.3f ms, ratio %.2f (goal <= 1.5)\n",
                        entries, shown * 1e3, hidden * 1e3, shown / hidden);
        }
        return 0;
    }
    if (argc > 3 && QByteArray(argv[1]) == "--fixed-profile") {
        // For a profiler: the Fixed banner's raising rounds many times,
        // "shown" or "hidden", at the log's length given.
        const bool shown = QByteArray(argv[2]) == "shown";
        const int entries = std::max(1, QByteArray(argv[3]).toInt());
        std::printf("%s %.3f ms\n", argv[2], fixed_run(shown, true, entries, 2000) * 1e3);
        return 0;
    }
    if (argc > 2 && QByteArray(argv[1]) == "--profile") {
        // For a profiler: the 0/1 sequence many times (20 pairs of runs, or
        // the count given after the mode), the banners' trigger attached
        // ("with") or detached ("without") in every run; "cap0" after the
        // count caps every log at 0.
        const bool with = QByteArray(argv[2]) == "with";
        g_profile_with = with;
        const int pairs = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 20;
        const std::optional<int> cap = argc > 4 && QByteArray(argv[4]) == "cap0" ? std::optional<int>(0) : std::nullopt;
        double total = 0;
        for (const auto& [a, b] : receive_runs(false, 2, pairs, cap))
            total += with ? a : b;
        std::printf("%s %.3f s\n", argv[2], total);
        return 0;
    }
    // The last sequence is the 0/1 one again with every log capped at 0:
    // each occurrence is still built, logged and trimmed, but at once, while
    // it is fresh, and no log ever slides. What remains is the evaluation and
    // the building of the records.
    using Sequence = std::pair<int, std::optional<int>>;  // value span, log cap
    for (const auto& [span, cap] : {Sequence{100, std::nullopt}, Sequence{2, std::nullopt}, Sequence{2, 0}}) {
        std::vector<double> bares;
        for (const auto& r : receive_runs(true, span, 3))
            bares.push_back(r.second);
        const double bare = hmi::bench::median(bares);
        std::vector<double> withs, withouts, ratios;
        for (int session = 0; session < (span == 100 ? 3 : 2); ++session)
            for (const auto& [with, without] : receive_runs(false, span, 5, cap)) {
                withs.push_back(with);
                withouts.push_back(without);
                ratios.push_back(with / without);
            }
        const double best_with = *std::min_element(withs.begin(), withs.end());
        const double best_without = *std::min_element(withouts.begin(), withouts.end());
        std::printf("receive, %d values of 0..%d into a %d-widget canvas%s: with banners %.3f s, without %.3f s, "
                    "ratio %.2f (goal <= 1.5; pairs %.2f..%.2f; best runs %.3f / %.3f s = %.2f); bare router %.3f s\n",
                    kValues, span - 1, kWidgets, cap ? ", every log capped at 0 (no log kept)" : "", hmi::bench::median(withs), hmi::bench::median(withouts),
                    hmi::bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), best_with, best_without,
                    best_with / best_without, bare);
    }
    const double shown = fixed_run(true, false);
    const double hidden = fixed_run(false, false);
    std::printf("fixed banner, 5000 entries, 20 values: shown %.3f s, hidden %.3f s, ratio %.2f (goal <= 1.2)\n",
                shown, hidden, shown / hidden);
    const double shown_raising = fixed_run(true, true);
    const double hidden_raising = fixed_run(false, true);
    std::printf("fixed banner, 5000 entries, 20 values raising or clearing an alarm: shown %.3f s, hidden %.3f s, "
                "ratio %.2f (goal <= 1.5)\n",
                shown_raising, hidden_raising, shown_raising / hidden_raising);
    return 0;
}
