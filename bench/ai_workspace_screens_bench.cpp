// One set_screen_widgets of the AI workspace with 800 widget specs, beside
// building the same 800 default widget records alone (the brief core's W) in
// the same run: what the checks, the tag look-ups and the screen change cost
// above the records every placement must make. The project has 8000 plain
// tags and two screens; half the specs are lamps bound to a tag, half are
// labels, placed in a grid on the canvas. The call replaces the screen's
// widgets every round, so the project stays the same size. Rounds interleave
// the two; the rows report medians with the fastest and the slowest round,
// and the ratio of the medians. Goal: at most 2x.
//
//   taskset -c 2-4 build/release/bin/ai_workspace_screens_bench [rounds]
//
// Measured (Release, taskset -c 2-4, machine shared with other builds; each
// line one run of 31 rounds, median ms of placement / records alone (the
// placement's fastest .. slowest round), then the ratio):
//   19.40 / 15.00 (18.38 .. 22.14)  1.29
//   19.44 / 15.04 (18.19 .. 21.66)  1.29
//   20.20 / 15.46 (13.01 .. 21.87)  1.31
#include "bench_timing.h"

#include "ai_workspace/workspace.h"
#include "brief_import/records.h"
#include "core/record.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace hmi;

using bench::ms_since;

constexpr int kTags = 8000;
constexpr int kWidgets = 800;

QString tag_name(int i)
{
    return QStringLiteral("Line_Tag_%1").arg(i, 4, 10, QLatin1Char('0'));
}

Dict make_project()
{
    List tags;
    for (int i = 0; i < kTags; ++i)
        tags.append(Dict{{QStringLiteral("name"), tag_name(i)},
                         {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                         {QStringLiteral("description"), QString()},
                         {QStringLiteral("plc_address"), tag_name(i)},
                         {QStringLiteral("array_dim"), 1},
                         {QStringLiteral("initial_value"), QString()}});
    const auto screen = [](int id, const QString& name) {
        return Dict{{QStringLiteral("screen_id"), id},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("allowed_groups"), List()},
                    {QStringLiteral("master_id"), 1},
                    {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), List()}}}};
    };
    return Dict{{QStringLiteral("tags"), tags},
                {QStringLiteral("screen_grid"), Dict{{QStringLiteral("zone_cols"), 32}, {QStringLiteral("zone_w"), 40},
                                                     {QStringLiteral("zone_rows"), 20}, {QStringLiteral("zone_h"), 40}}},
                {QStringLiteral("screens"), List{screen(1, QStringLiteral("Overview")), screen(2, QStringLiteral("Table"))}},
                {QStringLiteral("masters"), List()}};
}

struct Spec {
    QString type;
    double x, y, w, h;
    Dict props;
};

std::vector<Spec> make_specs()
{
    std::vector<Spec> out;
    for (int i = 0; i < kWidgets; ++i) {
        const double x = 10 + (i % 40) * 31;
        const double y = 130 + (i / 40) * 31;
        if (i % 2 == 0)
            out.push_back({QStringLiteral("Indicator"), x, y, 28, 28,
                           Dict{{QStringLiteral("tag_name"), tag_name((i * 7) % kTags)}}});
        else
            out.push_back({QStringLiteral("StaticLabel"), x, y, 28, 28,
                           Dict{{QStringLiteral("label"), QStringLiteral("Op %1").arg(i)}}});
    }
    return out;
}

List as_widget_specs(const std::vector<Spec>& specs)
{
    List out;
    for (const Spec& s : specs)
        out.append(Dict{{QStringLiteral("type"), s.type}, {QStringLiteral("x"), s.x}, {QStringLiteral("y"), s.y},
                        {QStringLiteral("w"), s.w}, {QStringLiteral("h"), s.h}, {QStringLiteral("props"), s.props}});
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
    ai_workspace::Workspace ws(make_project());
    const std::vector<Spec> specs = make_specs();
    const List widgets = as_widget_specs(specs);
    std::vector<double> place_ms;
    std::vector<double> build_ms;
    std::size_t sink = 0;
    for (int i = 0; i < rounds; ++i) {
        bench::Clock::time_point t0 = bench::Clock::now();
        const Dict result = ws.set_screen_widgets(QStringLiteral("Table"), widgets);
        place_ms.push_back(ms_since(t0));
        sink += static_cast<std::size_t>(integer(result, u"widgets_now"));
        if (!list_of(result, u"warnings").empty()) {
            std::fprintf(stderr, "unexpected warnings: %s\n", qPrintable(list_of(result, u"warnings")[0].to_text()));
            return 1;
        }

        t0 = bench::Clock::now();
        {
            List built;
            built.reserve(kWidgets);
            for (const Spec& s : specs)
                built.append(brief::W(s.type, s.x, s.y, s.w, s.h, s.props.deep_copy()));
            sink += static_cast<std::size_t>(built.size());
        }
        build_ms.push_back(ms_since(t0));
    }
    std::printf("AI workspace set_screen_widgets: %d specs, %d tags, %d rounds\n", kWidgets, kTags, rounds);
    bench::print_spread("set_screen_widgets (checks, records, screen)", place_ms, "ms");
    bench::print_spread("the same 800 records built with W alone", build_ms, "ms");
    std::printf("ratio of the medians: %.3f (goal <= 2)\n", bench::median(place_ms) / bench::median(build_ms));
    std::printf("(%zu)\n", sink % 10);
    return 0;
}
