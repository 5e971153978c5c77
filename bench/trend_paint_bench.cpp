// A trend chart's paint with 8 curves of 1,000 samples beside one
// drawPolyline per curve of the same points on the same image (the goal:
// within 1.5x). Run by hand: build/release/bin/trend_paint_bench
#include "bench_timing.h"

#include "widgets/types/trend_chart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>

using namespace hmi;

// Fills one chart once, then times two ways of drawing its curves into a shared image, round by
// round in the same run. Both legs read the same sample buffers, so neither appends while the time
// is taken. The medians of five rounds give the printed ratio; it does not change the exit code.
int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is built, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    widgets::TrendChart chart;
    chart.resize(800, 400);
    chart.x_samples = 1000;
    chart.history_multiplier = 1.0;
    chart.curves.clear();
    for (int c = 0; c < 8; ++c) {
        chart.add_curve();
        chart.curves.back().tag_name = QStringLiteral("T%1").arg(c);
        // The baseline indexes 0 to 999 of each buffer without a check, so the size here and the
        // 1000 appends must stay in step with it.
        chart.curves.back().resize_buffer(1000);
        for (int i = 0; i < 1000; ++i)
            chart.curves.back().append(50 + 40 * std::sin(i * 0.02 + c));
    }
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int paints = 50;
    std::vector<double> chart_runs, base_runs;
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
            std::vector<QPointF> points(1000);
            for (const widgets::TrendCurve& c : chart.curves) {
                // Dividing by 999 puts the last of the 1000 points exactly at x = 790. A sample of
                // 50 lands at y = 30 + 3.5 * 50 = 205.
                for (int j = 0; j < 1000; ++j)
                    points[std::size_t(j)] = QPointF(40 + 750.0 * j / 999, 30 + 3.5 * (100 - c.data()[std::size_t(j)]));
                p.setPen(QPen(QColor(c.color), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(points.data(), 1000);
            }
        }
        base_runs.push_back(bench::ms_since(t0) / paints);
    }
    const double paint = bench::median(chart_runs), base = bench::median(base_runs);
    std::printf("trend chart paint (8 x 1000):   %7.2f ms\n", paint);
    std::printf("drawPolyline per curve:         %7.2f ms  (ratio %.2f, goal <= 1.5)\n", base, paint / base);
    return 0;
}
