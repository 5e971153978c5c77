#include "features/reports/ui/report_generator.h"

#include "core/record.h"
#include "project/popup_layouts.h"
#include "runtime/chart_stores.h"
#include "runtime/tag_value_cache.h"
#include "widgets/base/canvas.h"
#include "widgets/types/stored_xy_chart.h"
#include "widgets/types/trend_chart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QTemporaryFile>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace hmi {

namespace {

// The page layout of a report, loaded on a canvas of its own that is never
// shown.
void load_page(widgets::Canvas& canvas, const Dict& report)
{
    canvas.min_canvas_size = QSize(0, 0);
    canvas.load_dict(dict_of(Value(report), u"canvas"));
}

std::runtime_error write_error(const QString& path, const QString& why)
{
    return std::runtime_error(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), why).toStdString());
}

}  // namespace

QStringList report_page_sizes()
{
    return {QStringLiteral("A4"), QStringLiteral("Letter")};
}

QStringList report_orientations()
{
    return {QStringLiteral("Portrait"), QStringLiteral("Landscape")};
}

QSet<QString> report_tags(const Dict& report)
{
    widgets::Canvas canvas;
    load_page(canvas, report);
    return canvas.all_tags();
}

void export_report(const Dict& report, const TagValueCache& values, const QString& path,
                   const TrendStore* trend_store, const XYChartStore* xy_store)
{
    const QString page_size = str(Value(report), u"page_size", QStringLiteral("A4"));
    const QString orientation = str(Value(report), u"orientation", QStringLiteral("Portrait"));
    const QSize size = page_pixel_size(page_size, orientation);

    widgets::Canvas canvas;
    load_page(canvas, report);
    canvas.set_edit_mode(false);
    canvas.show_zones = false;
    canvas.setMinimumSize(0, 0);
    canvas.resize(size);

    for (const QString& tag : canvas.all_tags()) {
        if (const Value* v = values.find(tag))
            canvas.update_tag(tag, *v);
    }
    // A chart on a canvas without a session has no store to pull from.
    if (xy_store) {
        for (widgets::HMIWidget* w : canvas.widgets()) {
            auto* chart = qobject_cast<widgets::StoredXYChartWidget*>(w);
            if (!chart)
                continue;
            if (const XYChartEntry* entry = xy_store->xy_entry(chart->widget_id))
                chart->load_points(entry->samples());
        }
    }
    if (trend_store) {
        for (widgets::HMIWidget* w : canvas.widgets()) {
            auto* chart = qobject_cast<widgets::TrendChart*>(w);
            if (!chart)
                continue;
            if (const TrendEntry* entry = trend_store->trend_entry(chart->widget_id))
                chart->load_curves(*entry);
        }
    }
    const QPixmap picture = canvas.grab(QRect(QPoint(0, 0), size));

    // Beside the target, so that the rename below replaces it in one step.
    const QFileInfo target(path);
    QTemporaryFile staging(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX.part")));
    if (!staging.open())
        throw write_error(path, staging.errorString());
    staging.close();

    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(staging.fileName());
        printer.setResolution(REPORT_RESOLUTION_DPI);
        printer.setPageSize(QPageSize(page_size == u"Letter" ? QPageSize::Letter : QPageSize::A4));
        printer.setPageOrientation(orientation == u"Landscape" ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        QPainter painter;
        if (!painter.begin(&printer))
            throw write_error(path, QStringLiteral("the PDF could not be started"));
        painter.drawPixmap(QPoint(0, 0), picture);
        if (!painter.end())
            throw write_error(path, QStringLiteral("the PDF could not be completed"));
    }
    if (QFileInfo(staging.fileName()).size() == 0)
        throw write_error(path, QStringLiteral("nothing was written"));
    // One rename replaces the old file only once the new one is complete.
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(staging.fileName()).toStdString(), QFile::encodeName(path).toStdString(),
                            ec);
    if (ec)
        throw write_error(path, QString::fromStdString(ec.message()));
    staging.setAutoRemove(false);
}

}  // namespace hmi
