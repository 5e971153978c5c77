// A report page rendered: the page's widgets are built on a canvas that is
// never shown, given the current tag values and the trend charts' samples,
// and drawn 1:1 onto one PDF page at 96 DPI, so that what the designer shows
// is what prints. GUI thread only (it builds widgets).
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace hmi {

class TagValueCache;
class TrendStore;
class XYChartStore;

// The page sizes and orientations the Report Manager offers, in order.
QStringList report_page_sizes();
QStringList report_orientations();
inline constexpr int REPORT_RESOLUTION_DPI = 96;

// Every tag the widgets of the report's page read (their data and
// visibility tags); the widgets themselves say which they read.
QSet<QString> report_tags(const Dict& report);

// Writes the report's page, with every cached value its widgets read and
// the trend charts' samples from `trend_store` and the stored X-Y charts'
// points from `xy_store` (either may be null), to a one-page
// PDF at `path`, replacing a file of that name. The page goes to a
// temporary file beside the target first, so a failed export leaves the
// previous PDF as it was. Throws std::runtime_error with a message naming
// the path when the file cannot be written.
void export_report(const Dict& report, const TagValueCache& values, const QString& path,
                   const TrendStore* trend_store = nullptr, const XYChartStore* xy_store = nullptr);

namespace widgets {
class Canvas;
}

// Exports as export_report() does, keeping each page's built canvas (in the
// Run look) between exports: a page whose record is unchanged, whose
// widgets' pictures follow from their records and values alone (and none of
// which blinks), and whose cached values cover the same tags as last time is
// given the current values again and grabbed, without building its widgets
// and switching them to Run mode anew. What it prints is what a fresh export
// prints.
class ReportPages {
public:
    ReportPages();
    ~ReportPages();
    ReportPages(const ReportPages&) = delete;
    ReportPages& operator=(const ReportPages&) = delete;

    void export_report(const Dict& report, const TagValueCache& values, const QString& path,
                       const TrendStore* trend_store = nullptr, const XYChartStore* xy_store = nullptr);

    // How many exports reused a kept page (for the benchmark and tests).
    int reused() const { return _reused; }

private:
    struct Kept;
    std::vector<std::unique_ptr<Kept>> _kept;  // most recently used first
    int _reused = 0;
};

}  // namespace hmi
