// An X-Y chart's paint with 1,000 points (lines and markers) beside one
// drawPolyline plus one drawPoints of the same points on the same image (the
// goal: within 1.5x). Run by hand: build/release/bin/xy_paint_bench
#include "bench_timing.h"

#include "widgets/types/xy_chart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>

using namespace hmi;

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before
    // it. The offscreen plugin lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    widgets::XYChartWidget chart;
    chart.resize(800, 400);
    chart.x_tag_name = QStringLiteral("X");
    chart.y_tag_name = QStringLiteral("Y");
    chart.set_max_points(1000);
    // The tick is called by hand, once per X and Y pair, so no timer wait is needed to gather the
    // points. Both values stay between 5 and 95 (50 plus or minus 45).
    for (int i = 0; i < 1000; ++i) {
        chart.receive_tag(QStringLiteral("X"), Value(50 + 45 * std::cos(i * 0.013)));
        chart.receive_tag(QStringLiteral("Y"), Value(50 + 45 * std::sin(i * 0.021)));
        chart._on_sample_tick();
    }
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int paints = 50;
    std::vector<double> chart_runs, base_runs;
    // Both sides run in every round, so a slow spell of the machine tends to touch both. The
    // medians then drop a single odd round.
    for (int round = 0; round < 5; ++round) {
        auto t0 = bench::Clock::now();
        for (int i = 0; i < paints; ++i)
            chart.render(&image);
        chart_runs.push_back(bench::ms_since(t0) / paints);

        t0 = bench::Clock::now();
        for (int i = 0; i < paints; ++i) {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.fillRect(image.rect(), QColor("#f8faff"));
            std::vector<QPointF> points;
            points.reserve(chart.points().size());
            // Maps 0 to 100 on both axes into the image, y turned over because image rows count
            // downwards: (50, 50) lands at (415, 205).
            for (const QPointF& q : chart.points())
                points.emplace_back(40 + 7.5 * q.x(), 30 + 3.5 * (100 - q.y()));
            p.setPen(QPen(QColor("#1a56b0"), 1.2));
            p.drawPolyline(points.data(), int(points.size()));
            // With a round cap, drawPoints paints dots 4.4 pixels wide, standing in for the
            // chart's markers.
            p.setPen(QPen(QColor("#1a56b0"), 4.4, Qt::SolidLine, Qt::RoundCap));
            p.drawPoints(points.data(), int(points.size()));
        }
        base_runs.push_back(bench::ms_since(t0) / paints);
    }
    const double paint = bench::median(chart_runs), base = bench::median(base_runs);
    std::printf("X-Y chart paint (1000 points):  %7.2f ms\n", paint);
    std::printf("drawPolyline + drawPoints:      %7.2f ms  (ratio %.2f, goal <= 1.5)\n", base, paint / base);
    return 0;
}
