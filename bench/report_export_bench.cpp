// One report export: an A4 page with 40 widgets given its values, grabbed
// and written to a one-page PDF (it holds the GUI thread, and so the scan,
// while it runs); beside it the floor of the same run: the same canvas's
// grab() alone plus a blank one-page PDF. The goal is 1.5x or better.
// Measured as the session exports (ReportPages, which keeps the page between
// exports; the values change every run) and, for comparison, as a one-shot
// export that builds the page each time.
// Run by hand: QT_QPA_PLATFORM=offscreen build/rel/bin/report_export_bench [runs]
#include "features/reports/ui/report_generator.h"
#include "project/popup_layouts.h"
#include "runtime/tag_value_cache.h"
#include "widgets/base/canvas.h"
#include "widgets/types/widget_types.h"

#include "bench_timing.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace hmi;

Dict page_with_widgets(TagValueCache& values)
{
    List widgets;
    const char* types[] = {"StaticLabel", "NumericDisplay", "Indicator", "Gauge"};
    for (int i = 0; i < 40; ++i) {
        const QString tag = QStringLiteral("T%1").arg(i);
        values.set(tag, Value(i * 3));
        widgets.append(Value(Dict{{"type", Value(types[i % 4])},
                                  {"widget_id", Value(QStringLiteral("w%1").arg(i))},
                                  {"x", Value(20 + (i % 5) * 150)},
                                  {"y", Value(20 + (i / 5) * 135)},
                                  {"w", Value(140)},
                                  {"h", Value(120)},
                                  {"label", Value(QStringLiteral("Item %1").arg(i))},
                                  {"tag_name", Value(tag)}}));
    }
    return Dict{{"page_size", Value("A4")},
                {"orientation", Value("Portrait")},
                {"canvas", Value(Dict{{"widgets", Value(widgets)}})}};
}

void blank_pdf(const QString& path, const QPixmap& picture)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(REPORT_RESOLUTION_DPI);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter painter(&printer);
    painter.drawPixmap(QPoint(0, 0), picture);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    widgets::register_widget_types();
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    QTemporaryDir dir;
    TagValueCache values;
    const Dict report = page_with_widgets(values);

    widgets::Canvas canvas;
    canvas.min_canvas_size = QSize(0, 0);
    canvas.load_dict(report.get(u"canvas").as_dict());
    canvas.set_edit_mode(false);
    canvas.setMinimumSize(0, 0);
    canvas.resize(page_pixel_size(u"A4", u"Portrait"));
    for (const QString& tag : canvas.all_tags())
        canvas.update_tag(tag, values.value(tag));

    ReportPages pages;
    auto t0 = bench::Clock::now();
    pages.export_report(report, values, QDir(dir.path()).filePath(QStringLiteral("Report.pdf")));
    const double first_ms = bench::ms_since(t0);

    std::vector<double> export_ms, one_shot_ms, floor_ms;
    for (int r = 0; r < runs; ++r) {
        // New values every run, as a trigger would find them.
        for (int i = 0; i < 40; ++i)
            values.set(QStringLiteral("T%1").arg(i), Value(i * 3 + r + 1));
        t0 = bench::Clock::now();
        pages.export_report(report, values, QDir(dir.path()).filePath(QStringLiteral("Report.pdf")));
        export_ms.push_back(bench::ms_since(t0));

        t0 = bench::Clock::now();
        export_report(report, values, QDir(dir.path()).filePath(QStringLiteral("OneShot.pdf")));
        one_shot_ms.push_back(bench::ms_since(t0));

        t0 = bench::Clock::now();
        const QPixmap picture = canvas.grab();
        blank_pdf(QDir(dir.path()).filePath(QStringLiteral("blank.pdf")), QPixmap(picture.size()));
        floor_ms.push_back(bench::ms_since(t0));
    }
    const double e = bench::median(export_ms);
    const double o = bench::median(one_shot_ms);
    const double f = bench::median(floor_ms);
    std::printf("export of 40 widgets: %.1f ms, grab + blank PDF: %.1f ms, ratio %.2fx (goal <= 1.5x)\n", e, f,
                e / f);
    std::printf("first export (page built): %.1f ms; one-shot export (built every time): %.1f ms, ratio %.2fx; "
                "kept page reused %d of %d\n",
                first_ms, o, o / f, pages.reused(), runs);
    return 0;
}
