// A 20 x 20 grid view with 40 merged areas: a value for each of its 400
// cells, then one repaint, beside the same grid without merges taking the
// same values and repaint (the goal: within 1.5x). Both paint every visible
// cell through the same widget code on the same image size; the merged grid
// has fewer visible cells but looks up its merges for every cell and line.
// Run by hand: build/rel/bin/grid_view_bench
#include "bench_timing.h"

#include "core/json.h"
#include "widgets/types/grid_view.h"

#include <QApplication>
#include <QImage>

#include <cstdio>

using namespace hmi;

namespace {

void fill(widgets::GridView& grid, bool merged)
{
    Dict d = grid.to_dict();
    d.set("grid_rows", 20);
    d.set("grid_cols", 20);
    d.set("w", 1000);
    d.set("h", 700);
    List rows;
    for (int r = 0; r < 20; ++r) {
        List row;
        for (int c = 0; c < 20; ++c) {
            Dict cell = GridCell().to_dict();
            const int kind = (r * 20 + c) % 4;
            cell.set("cell_type", kind == 0 ? "Value" : kind == 1 ? "Bar" : kind == 2 ? "Indicator" : "Text");
            cell.set("tag_name", QStringLiteral("T%1_%2").arg(r).arg(c));
            cell.set("label", (r + c) % 3 == 0 ? QStringLiteral("L%1").arg(c) : QString());
            row.append(cell);
        }
        rows.append(row);
    }
    d.set("cells", rows);
    List merges;
    if (merged) {
        // 40 areas of 2 x 2 cells.
        for (int r = 0; r < 20; r += 4)
            for (int c = 0; c < 16; c += 2)
                merges.append(Dict{{"row", r}, {"col", c}, {"rows", 2}, {"cols", 2}});
    }
    d.set("merges", merges);
    grid.from_dict(d);
    grid.resize(1000, 700);
    grid.set_edit_mode(false);
}

double run(widgets::GridView& grid, QImage& image, int round)
{
    const auto t0 = bench::Clock::now();
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c)
            grid.receive_tag(QStringLiteral("T%1_%2").arg(r).arg(c), Value(double((r * 7 + c * 3 + round) % 100)));
    grid.render(&image);
    return bench::ms_since(t0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    widgets::GridView merged;
    widgets::GridView plain;
    fill(merged, true);
    fill(plain, false);
    std::printf("merges: %d and %d\n", int(merged.table.merges().size()), int(plain.table.merges().size()));
    QImage image(merged.size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int repeats = 20;
    std::vector<double> merged_runs, plain_runs;
    for (int round = 0; round < 5; ++round) {
        double m = 0, p = 0;
        for (int i = 0; i < repeats; ++i) {
            m += run(merged, image, round * repeats + i);
            p += run(plain, image, round * repeats + i);
        }
        merged_runs.push_back(m / repeats);
        plain_runs.push_back(p / repeats);
    }
    const double m = bench::median(merged_runs), p = bench::median(plain_runs);
    std::printf("20 x 20 grid, 40 merges: 400 values + repaint  %7.2f ms\n", m);
    std::printf("20 x 20 grid, no merges: 400 values + repaint  %7.2f ms  (ratio %.2f, goal <= 1.5)\n", p, m / p);
    return 0;
}
