#include "features/reports/ui/report_generator.h"

#include "core/json.h"
#include "core/record.h"
#include "project/popup_layouts.h"
#include "runtime/chart_stores.h"
#include "runtime/tag_value_cache.h"
#include "widgets/base/canvas.h"
#include "widgets/types/blink_clock.h"
#include "widgets/types/stored_xy_chart.h"
#include "widgets/types/trend_chart.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <optional>
#include <stdexcept>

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

// The pages kept at once: a project prints a handful of reports.
constexpr std::size_t MAX_KEPT_PAGES = 8;

// The widget types whose picture follows from their record and the values
// given to them alone: nothing of theirs moves between exports by itself
// (no refresh, sampling or animation timer, no samples pulled from a
// store). Blinking is checked after the grab.
bool prints_from_values_alone(const Value& entry)
{
    static const QSet<QString> types = {QStringLiteral("StaticLabel"),    QStringLiteral("NumericDisplay"),
                                        QStringLiteral("Indicator"),      QStringLiteral("Gauge"),
                                        QStringLiteral("BarChartWidget"), QStringLiteral("RulerWidget"),
                                        QStringLiteral("ShapeWidget")};
    const Value* type = entry.is_dict() ? entry.as_dict().find(u"type") : nullptr;
    return type && type->is_string() && types.contains(type->as_string());
}

// The report's record as text, when its page may be kept between exports.
std::optional<QByteArray> keepable_record(const Dict& report)
{
    const Value* canvas = report.find(u"canvas");
    if (!canvas || !canvas->is_dict())
        return std::nullopt;
    const Value* entries = canvas->as_dict().find(u"widgets");
    if (entries && entries->is_list()) {
        for (const Value& entry : entries->as_list()) {
            if (!prints_from_values_alone(entry))
                return std::nullopt;
        }
    }
    try {
        return json_dump_compact(Value(report));
    } catch (const std::exception&) {
        return std::nullopt;  // a record that has no text form is not kept
    }
}

QSet<QString> present_tags(const widgets::Canvas& canvas, const TagValueCache& values)
{
    QSet<QString> present;
    for (const QString& tag : canvas.all_tags()) {
        if (values.find(tag))
            present.insert(tag);
    }
    return present;
}

// Gives the page's widgets every cached value they read; returns the tags
// that had one.
QSet<QString> deliver_values(widgets::Canvas& canvas, const TagValueCache& values)
{
    QSet<QString> delivered;
    for (const QString& tag : canvas.all_tags()) {
        if (const Value* v = values.find(tag)) {
            canvas.update_tag(tag, *v);
            delivered.insert(tag);
        }
    }
    return delivered;
}

// A blinking widget shows its first (on) phase on a page built or given its
// values just now; kept, it would go on blinking unseen on the page's clock
// and be half-way through its rhythm at the next export. Such a page is not
// kept. (A kept page's widgets get values only from an export, so none of
// them starts blinking between exports.)
bool any_blinking(const widgets::Canvas& canvas)
{
    for (widgets::HMIWidget* w : canvas.widgets()) {
        const auto* blink = dynamic_cast<const widgets::BlinkClient*>(w);
        if (blink && blink->blink_running())
            return true;
    }
    return false;
}

void load_charts(widgets::Canvas& canvas, const TrendStore* trend_store, const XYChartStore* xy_store)
{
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
}

// The picture drawn 1:1 on a one-page PDF at `path`, through a temporary
// file beside it that replaces the old file only once the new one is
// complete. The saved file gets the mode any saved file gets: a file it
// replaces keeps its own, a new one what the user's umask leaves of 0666.
void write_pdf(const QPixmap& picture, const QString& page_size, const QString& orientation, const QString& path)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw write_error(path, out.errorString());
    {
        QPdfWriter pdf(&out);
        pdf.setResolution(REPORT_RESOLUTION_DPI);
        pdf.setPageSize(QPageSize(page_size == u"Letter" ? QPageSize::Letter : QPageSize::A4));
        pdf.setPageOrientation(orientation == u"Landscape" ? QPageLayout::Landscape : QPageLayout::Portrait);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        QPainter painter;
        if (!painter.begin(&pdf))
            throw write_error(path, QStringLiteral("the PDF could not be started"));
        painter.drawPixmap(QPoint(0, 0), picture);
        if (!painter.end())
            throw write_error(path, QStringLiteral("the PDF could not be completed"));
    }
    if (out.size() == 0)
        throw write_error(path, QStringLiteral("nothing was written"));
    if (!out.commit())
        throw write_error(path, out.errorString());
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
    ReportPages pages;
    pages.export_report(report, values, path, trend_store, xy_store);
}

// ------------------------------------------------------------ kept pages

struct ReportPages::Kept {
    QByteArray record;  // the report's record when the page was built
    std::unique_ptr<widgets::Canvas> canvas;
    QSet<QString> delivered;  // the tags that had a cached value
};

ReportPages::ReportPages() = default;
ReportPages::~ReportPages() = default;

void ReportPages::export_report(const Dict& report, const TagValueCache& values, const QString& path,
                                const TrendStore* trend_store, const XYChartStore* xy_store)
{
    const QString page_size = str(Value(report), u"page_size", QStringLiteral("A4"));
    const QString orientation = str(Value(report), u"orientation", QStringLiteral("Portrait"));
    const QSize size = page_pixel_size(page_size, orientation);
    const std::optional<QByteArray> record = keepable_record(report);

    auto kept = _kept.end();
    if (record)
        kept = std::find_if(_kept.begin(), _kept.end(),
                            [&](const std::unique_ptr<Kept>& k) { return k->record == *record; });
    if (kept != _kept.end()) {
        Kept& k = **kept;
        // A value gone from the cache since: a fresh page shows that widget
        // at its initial look, which a kept one has left behind.
        if (present_tags(*k.canvas, values) == k.delivered) {
            deliver_values(*k.canvas, values);
            const QPixmap picture = k.canvas->grab(QRect(QPoint(0, 0), size));
            ++_reused;
            if (any_blinking(*k.canvas))
                _kept.erase(kept);
            else
                std::rotate(_kept.begin(), kept, kept + 1);
            write_pdf(picture, page_size, orientation, path);
            return;
        }
        _kept.erase(kept);
    }

    auto canvas = std::make_unique<widgets::Canvas>();
    load_page(*canvas, report);
    canvas->set_edit_mode(false);
    canvas->show_zones = false;
    canvas->setMinimumSize(0, 0);
    canvas->resize(size);
    const QSet<QString> delivered = deliver_values(*canvas, values);
    load_charts(*canvas, trend_store, xy_store);
    const QPixmap picture = canvas->grab(QRect(QPoint(0, 0), size));
    if (record && !any_blinking(*canvas)) {
        _kept.insert(_kept.begin(), std::make_unique<Kept>(Kept{*record, std::move(canvas), delivered}));
        if (_kept.size() > MAX_KEPT_PAGES)
            _kept.pop_back();
    }
    write_pdf(picture, page_size, orientation, path);
}

}  // namespace hmi
