/*
 * Scans the project's stored X-Y chart records into settings and a tag list, then on each tick
 * adds a sample to every chart that is due and has both X and Y values. The sampler keeps the
 * entries, the sample times and one running sequence number shared by all charts. The session part
 * at the end ties the scan and the sampler to the session's tick and tag subscription.
 */
#include "features/background/core/xy_chart_sampling.h"

#include "features/background/core/trend_sampling.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "runtime/tag_value_cache.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace hmi {

namespace {

QString text_of(const Value& v)
{
    return v.is_string() ? v.as_string() : QString();
}

// Only NaN and non-numbers fall back to the default; zero and negative intervals pass through
// unchanged.
double interval_of(const Value& v)
{
    if (v.is_number()) {
        const double d = *v.to_double();
        if (!std::isnan(d))
            return d;
    }
    return XY_STORE_DEFAULT_INTERVAL_MS;
}

// A count that is no whole number of at least 0 cannot size a buffer.
double points_of(const Value& v)
{
    // 250 is kept, while 12.5 and -1 give the default 200. Zero passes here and is raised to 2 by
    // xy_store_capacity.
    if (v.is_number()) {
        const double d = *v.to_double();
        if (std::isfinite(d) && d >= 0 && std::floor(d) == d)
            return d;
    }
    return XY_STORE_DEFAULT_POINTS;
}

}  // namespace

int xy_store_capacity(double max_points)
{
    // The limits are applied as doubles before the cast, so a huge setting such as 1e12 becomes
    // 1000 instead of overflowing int.
    return int(std::max(2.0, std::min(double(XY_STORE_MAX_POINTS), max_points)));
}

XYScannerMap scan_stored_xy_charts(const WidgetWalk::Records& records)
{
    XYScannerMap map;
    map.charts = scan_chart_records<XYChartScan>(records, STORED_XY_CHART_TYPE, [](const Dict& record) {
        XYChartScan scan;
        scan.x_tag_name = text_of(record.get(u"x_tag_name"));
        scan.y_tag_name = text_of(record.get(u"y_tag_name"));
        scan.y2_tag_name = text_of(record.get(u"y2_tag_name"));
        scan.sample_interval_ms = interval_of(record.get(u"sample_interval_ms"));
        scan.max_points = points_of(record.get(u"max_points"));
        return std::optional<XYChartScan>(std::move(scan));
    });
    // The tags are gathered after the scan, so those of a replaced record are left out; the set
    // drops repeats while the list keeps chart order.
    QSet<QString> seen;
    for (const auto& chart : map.charts) {
        for (const QString* tag : {&chart.second.x_tag_name, &chart.second.y_tag_name, &chart.second.y2_tag_name}) {
            if (!tag->isEmpty() && !seen.contains(*tag)) {
                seen.insert(*tag);
                map.tags.append(*tag);
            }
        }
    }
    return map;
}

void XYChartSampler::reset()
{
    entries_ = XYChartStore::Entries();
    times_.reset();
}

void XYChartSampler::clear_entry(const QString& widget_id)
{
    const auto it = entries_.find(widget_id);
    if (it != entries_.end())
        it->clear();
}

void XYChartSampler::tick(double now, const XYScannerMap& map, const TagValueCache& cache)
{
    auto number = [&cache](const QString& tag) -> std::optional<double> {
        const Value* value = cache.find(tag);
        if (!value || value->is_null())
            return std::nullopt;
        return trend_sample_value(*value);
    };
    for (const auto& chart : map.charts) {
        const QString& id = chart.first;
        const XYChartScan& scan = chart.second;
        if (scan.x_tag_name.isEmpty() || scan.y_tag_name.isEmpty())
            continue;
        // The due time is taken before the values are read, so a chart lacking X or Y now waits
        // for its next due time.
        if (!times_.take_due(id, now, scan.sample_interval_ms))
            continue;
        const std::optional<double> x = number(scan.x_tag_name);
        const std::optional<double> y = number(scan.y_tag_name);
        if (!x || !y)
            continue;
        // Y2 is optional: without a value the sample is still stored, with an empty y2.
        const std::optional<double> y2 = scan.y2_tag_name.isEmpty() ? std::nullopt : number(scan.y2_tag_name);
        // Worked out for each stored sample, so an edited max_points reaches an existing entry
        // with its next sample.
        const int capacity = xy_store_capacity(scan.max_points);
        auto entry = entries_.find(id);
        if (entry == entries_.end())
            entry = entries_.insert(id, XYChartEntry(capacity));
        else if (entry->capacity() != capacity)
            entry->set_capacity(capacity);
        // The number rises before use, so the first sample gets 1. As all charts share it, one
        // chart's numbers increase but may have gaps.
        entry->append(XYSample{*x, *y, y2}, ++appended_);
    }
}

BackgroundXYCharts& BackgroundXYCharts::attach_to(ProjectSession& session)
{
    // The downcast holds because the object attached here is itself a BackgroundXYCharts.
    return static_cast<BackgroundXYCharts&>(
        session.attach<XYChartStore>(std::make_unique<BackgroundXYCharts>(session)));
}

BackgroundXYCharts::BackgroundXYCharts(ProjectSession& session)
    : ChartSamplingPart(session, SubscriptionSource::XyCharts, SessionTick::XyChartSampling, &scan_stored_xy_charts,
                        STORED_XY_CHART_TYPE)
{
}

}  // namespace hmi
