// One set_screen_widgets of the AI workspace with 800 widget specs (or as
// many as the second argument asks, up to 800), beside building the same
// default widget records alone (the brief core's W) in
// the same run: what the checks, the tag look-ups and the screen change cost
// above the records every placement must make. The project has 8000 plain
// tags and two screens; half the specs are lamps bound to a tag, half are
// labels, placed in a grid on the canvas. The call replaces the screen's
// widgets every round, so the project stays the same size. Rounds interleave
// the two; the rows report medians with the fastest and the slowest round,
// and the ratio of the medians. Goal: at most 2x, with 80 specs as with 800:
// a small call must not pay for the project's whole tag list.
//
//   taskset -c 2-4 build/release/bin/ai_workspace_screens_bench [rounds] [specs]
//
// Measured (Release, taskset -c 2-4, machine shared with other builds, load
// about 30 on 15 cores; each line one run of 31 rounds, median ms of
// placement / records alone (the placement's fastest .. slowest round), then
// the ratio). Placement once read every tag's name into a set on each call:
//   before, 80 specs:   1.17 / 0.16 (1.07 .. 13.25)  7.48
//   before, 800 specs:  3.66 / 1.62 (3.12 .. 9.11)   2.26
// It now looks each name up in what it read of the tag list before, which
// stands while the record holding the name is unchanged in its place:
//   80 specs:   0.19 / 0.13 (0.18 .. 2.75)  1.44
//   80 specs:   0.21 / 0.14 (0.19 .. 7.37)  1.46
//   800 specs:  2.03 / 1.43 (1.90 .. 5.40)  1.42
//   800 specs:  1.90 / 1.34 (1.83 .. 6.08)  1.41
#include "bench_timing.h"

#include "ai_workspace/workspace.h"
#include "brief_import/records.h"
#include "core/record.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace hmi;

using bench::ms_since;

constexpr int kTags = 8000;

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

std::vector<Spec> make_specs(int count)
{
    std::vector<Spec> out;
    for (int i = 0; i < count; ++i) {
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
    const int count = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 800) : 800;
    ai_workspace::Workspace ws(make_project());
    const std::vector<Spec> specs = make_specs(count);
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
            built.reserve(count);
            for (const Spec& s : specs)
                built.append(brief::W(s.type, s.x, s.y, s.w, s.h, s.props.deep_copy()));
            sink += static_cast<std::size_t>(built.size());
        }
        build_ms.push_back(ms_since(t0));
    }
    std::printf("AI workspace set_screen_widgets: %d specs, %d tags, %d rounds\n", count, kTags, rounds);
    bench::print_spread("set_screen_widgets (checks, records, screen)", place_ms, "ms");
    bench::print_spread("the same records built with W alone", build_ms, "ms");
    std::printf("ratio of the medians: %.3f (goal <= 2)\n", bench::median(place_ms) / bench::median(build_ms));
    std::printf("(%zu)\n", sink % 10);
    return 0;
}
