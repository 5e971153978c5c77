// Alarm banners: the cost of the project-wide evaluation on the receive path,
// and of a Fixed banner's table under changing tags.
//
// Receive: a project of 2,000 widget records, 20 of them banners of 20 rows
// each (400 rows on 400 tags), in Run mode; 20,000 values of random banner
// tags through TagRouter::receive, toggling the rows' conditions. Printed
// beside the same sequence with the banners' trigger detached (goal: within
// 1.5x).
//
// Fixed: a banner in "Fixed" mode with 5,000 log entries, shown, receiving
// 20 values of changing tags, beside the same banner hidden (goal: within
// 1.2x).
#include "bench_timing.h"
#include "core/value.h"
#include "project/project_document.h"
#include "runtime/alarm_banners.h"
#include "runtime/project_session.h"
#include "widgets/types/alarm_banner.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <random>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;

constexpr int kWidgets = 2000;
constexpr int kBanners = 20;
constexpr int kRows = 20;
constexpr int kValues = 20000;

hmi::ProjectDocument banner_project()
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
        widgets.append(Value(Dict{{"type", "AlarmBannerWidget"}, {"widget_id", QStringLiteral("b%1").arg(b)},
                                  {"alarms", rows}}));
    }
    doc.set(u"screens", List{Value(Dict{{"screen_id", 1}, {"name", "S"}, {"canvas", Dict{{"widgets", widgets}}}})});
    return doc;
}

double receive_run(bool with_banners)
{
    hmi::ProjectSession session(banner_project());
    session.set_run_mode(true);
    auto* banners = session.part<hmi::AlarmBanners>();
    banners->rebuild();
    session.router().mark_relevant(banners->banner_tags());
    if (!with_banners)
        session.router().set_trigger(hmi::TriggerSlot::AlarmBanner, nullptr);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> tag(0, kBanners * kRows - 1);
    std::vector<QString> names;
    for (int i = 0; i < kBanners * kRows; ++i)
        names.push_back(QStringLiteral("T%1").arg(i));
    const auto t0 = hmi::bench::Clock::now();
    for (int i = 0; i < kValues; ++i)
        session.router().receive(names[std::size_t(tag(rng))], Value(int(rng() & 1)));
    return hmi::bench::seconds_since(t0);
}

double fixed_run(bool shown)
{
    hmi::widgets::AlarmBannerWidget w;
    w.alarms = List{Value(Dict{{"tag", "A"}, {"condition", "1"}, {"message", "a"}})};
    w.set_max_log_entries(5000);
    List log = w.alarm_log();  // the banner's own list: filled in place
    for (int i = 0; i < 5000; ++i)
        log.append(Value(hmi::make_alarm_occurrence(w.alarms[0], QStringLiteral("2026-01-01 00:00:00"))));
    Dict d = w.to_dict();
    d.set("display_mode", Value("Fixed"));
    w.from_dict(d);
    w.resize(800, 400);
    if (shown)
        w.show();
    w.set_edit_mode(false);
    QApplication::processEvents();
    const auto t0 = hmi::bench::Clock::now();
    for (int i = 0; i < 20; ++i) {
        w.receive_tag("B", Value(i));
        QApplication::processEvents();
    }
    return hmi::bench::seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double with = receive_run(true);
    const double without = receive_run(false);
    std::printf("receive, %d values: with banners %.3f s, without %.3f s, ratio %.2f (goal <= 1.5)\n", kValues, with,
                without, with / without);
    const double shown = fixed_run(true);
    const double hidden = fixed_run(false);
    std::printf("fixed banner, 5000 entries, 20 values: shown %.3f s, hidden %.3f s, ratio %.2f (goal <= 1.2)\n",
                shown, hidden, shown / hidden);
    return 0;
}
