/*
 * Reads chart records into a sampling plan per chart (curve tags, interval, history size) and, on
 * a tick, copies the cached values of those tags into one buffer per tag. A record that names no
 * curve tag gets no plan and is never sampled. The sampler's entries and due times belong
 * together: a reset drops both, so no old due time outlives its samples. The code at the end binds
 * scanner, sampler and tick into one session part.
 */
#include "features/background/core/trend_sampling.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "project/chart_widget_records.h"
#include "project/display_value_rules.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "runtime/tag_value_cache.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace hmi {

std::int64_t trend_max_samples(const Value& x_samples, const Value& history_multiplier)
{
    double x = trend_number(x_samples, TREND_DEFAULT_X_SAMPLES);
    // A negative count takes the default, as a non-number does, while zero is kept. With 200 and a
    // multiplier of 2 the result is 400; the cap at 1e12 keeps the conversion to an integer in
    // range.
    if (x < 0)
        x = TREND_DEFAULT_X_SAMPLES;
    return std::int64_t(std::min(trend_history(x, history_multiplier), 1e12));
}

QStringList trend_curve_tags(const Dict& record)
{
    QStringList tags;
    const Value curves = record.get(u"curves");
    // A non-empty curve list decides alone: if none of its curves names a tag, the result is empty
    // and the top-level tag is not read.
    if (curves.is_list() && !curves.as_list().empty()) {
        for (const Value& curve : curves.as_list()) {
            if (!curve.is_dict())
                continue;
            const Value tag = curve.as_dict().get(u"tag_name");
            if (tag.is_string() && !tag.as_string().isEmpty())
                tags.append(tag.as_string());
        }
        return tags;
    }
    // An older record bound one tag at the top level.
    const Value tag = record.get(u"tag_name");
    if (tag.is_string() && !tag.as_string().isEmpty())
        tags.append(tag.as_string());
    return tags;
}

TrendScannerMap scan_trend_charts(const WidgetWalk::Records& records)
{
    TrendScannerMap map;
    map.charts = scan_chart_records<TrendChartScan>(records, TREND_CHART_TYPE, [](const Dict& record) {
        TrendChartScan scan;
        scan.curve_tags = trend_curve_tags(record);
        if (scan.curve_tags.isEmpty())
            return std::optional<TrendChartScan>();
        scan.sample_interval_ms = trend_number(record.get(u"sample_interval_ms"), TREND_DEFAULT_INTERVAL_MS);
        scan.max_samples = trend_max_samples(record.get(u"x_samples"), record.get(u"history_multiplier"));
        return std::optional<TrendChartScan>(std::move(scan));
    });
    for (const auto& chart : map.charts) {
        for (const QString& tag : chart.second.curve_tags) {
            QStringList& ids = map.charts_by_tag[tag];
            // An empty id list means the tag is new here, which keeps `tags` free of repeats. A
            // chart with one tag on two curves is likewise entered once.
            if (ids.isEmpty())
                map.tags.append(tag);
            if (!ids.contains(chart.first))
                ids.append(chart.first);
        }
    }
    return map;
}

std::optional<double> trend_sample_value(const Value& value)
{
    return display_number(value);
}

void TrendSampler::reset()
{
    entries_ = TrendStore::Entries();
    times_.reset();
}

void TrendSampler::tick(double now, const TrendScannerMap& map, const TagValueCache& cache)
{
    for (const auto& [id, chart] : map.charts) {
        if (!times_.take_due_on_cadence(id, now, chart.sample_interval_ms))
            continue;
        // The clamp runs in 64 bits before the narrowing, so a max_samples of 1e12 becomes
        // TREND_MAX_SAMPLES and 0 becomes 2.
        const int capacity = int(std::max<std::int64_t>(2, std::min<std::int64_t>(TREND_MAX_SAMPLES, chart.max_samples)));
        // A due chart gets its entry here even when none of its tags has a value yet.
        TrendEntry& entry = entries_[id];
        bool appended = false;
        for (const QString& tag : chart.curve_tags) {
            const Value* value = cache.find(tag);
            if (!value || value->is_null())
                continue;
            const std::optional<double> sample = trend_sample_value(*value);
            if (!sample)
                continue;
            auto buffer = entry.buffers.find(tag);
            if (buffer == entry.buffers.end())
                buffer = entry.buffers.insert(tag, TrendBuffer(capacity));
            else if (buffer->capacity() != capacity)
                buffer->set_capacity(capacity);
            buffer->append(*sample);
            appended = true;
        }
        // Moves once per tick however many curves gained a sample, and stays put when none did.
        if (appended)
            ++entry.seq;
    }
}

BackgroundTrends& BackgroundTrends::attach_to(ProjectSession& session)
{
    return static_cast<BackgroundTrends&>(session.attach<TrendStore>(std::make_unique<BackgroundTrends>(session)));
}

BackgroundTrends::BackgroundTrends(ProjectSession& session)
    : ChartSamplingPart(session, SubscriptionSource::TrendCharts, SessionTick::TrendSampling, &scan_trend_charts,
                        TREND_CHART_TYPE)
{
}

}  // namespace hmi
