// Background stored X-Y sampling: every stored X-Y chart of the project, on
// any screen, master template, popup dialog or report page, records one
// (x, y1, y2) sample from the tag value cache at its own interval, on the
// session's 100 ms X-Y chart tick while Run mode lasts.
//
// The scanner map is derived from the project widget walk and rebuilt only
// when the walk was rebuilt (its generation moved), not on every tick.
#pragma once

#include "features/background/core/chart_sampling.h"
#include "runtime/chart_stores.h"
#include "runtime/widget_walk.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hmi {

class TagValueCache;

// The most samples an entry keeps.
inline constexpr int XY_STORE_MAX_POINTS = 1000;
// Defaults of a chart record's settings, also for a stored max_points that is
// negative or no whole number and an interval that is no number (both are
// saved back as stored).
inline constexpr int XY_STORE_DEFAULT_POINTS = 200;
inline constexpr double XY_STORE_DEFAULT_INTERVAL_MS = 500.0;

// The five settings a chart's record gives the sampler.
struct XYChartScan {
    QString x_tag_name;
    QString y_tag_name;
    QString y2_tag_name;  // empty: no second series
    double sample_interval_ms = XY_STORE_DEFAULT_INTERVAL_MS;
    double max_points = XY_STORE_DEFAULT_POINTS;
};

struct XYScannerMap {
    // In walk order of each id's first record; a later record with the same
    // id replaces the values.
    std::vector<std::pair<QString, XYChartScan>> charts;
    // Every non-empty X, Y and Y2 tag once, in chart order.
    QStringList tags;
};

inline constexpr char STORED_XY_CHART_TYPE[] = "StoredXYChartWidget";
// Every "StoredXYChartWidget" record with a non-empty widget id.
XYScannerMap scan_stored_xy_charts(const WidgetWalk::Records& records);
// An entry's capacity: max(2, min(1000, max_points)).
int xy_store_capacity(double max_points);

// The X-Y chart store with its sampling. `now` readings are monotonic seconds.
class XYChartSampler {
public:
    const XYChartStore::Entries& entries() const noexcept { return entries_; }
    // Run entry: new empty entries and sample times.
    void reset();
    void clear_entry(const QString& widget_id);
    // One tick over `map` at time `now`, reading values from `cache`.
    void tick(double now, const XYScannerMap& map, const TagValueCache& cache);
    // The last due time of a chart, none when it was never due.
    std::optional<double> last_sample(const QString& widget_id) const { return times_.last(widget_id); }

private:
    XYChartStore::Entries entries_;
    ChartSampleTimes times_;
    // Never reset, so a Run entry's new entries never repeat an old seq.
    std::uint64_t appended_ = 0;
};

// The session part: the store that stored X-Y charts and the report export
// read, sampled on the session's X-Y chart tick and feeding the tag
// subscription.
class BackgroundXYCharts final : public ChartSamplingPart<XYChartStore, XYChartSampler, XYScannerMap> {
public:
    // Attaches a new part to `session` under the type XYChartStore.
    static BackgroundXYCharts& attach_to(ProjectSession& session);

    explicit BackgroundXYCharts(ProjectSession& session);
    const Entries& xy_entries() const override { return sampler_.entries(); }
    void clear_xy_entry(const QString& widget_id) override { sampler_.clear_entry(widget_id); }

    // One sampling pass now (the session's X-Y chart tick runs this).
    void on_xy_chart_tick() { sample_now(); }
};

}  // namespace hmi
