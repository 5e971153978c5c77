// Background trend sampling: every trend chart of the project, on any
// screen, master template, popup dialog or report page, samples its curve
// tags from the tag value cache on the session's 100 ms trend tick while Run
// mode lasts.
//
// The scanner map (widget id -> curve tags, interval, history size) and the
// tag-to-charts index are derived from the project widget walk and rebuilt
// only when the walk was rebuilt (its generation moved), not on every tick.
#pragma once

#include "features/background/core/chart_sampling.h"
#include "project/chart_widget_records.h"
#include "runtime/chart_stores.h"
#include "runtime/widget_walk.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hmi {

class TagValueCache;

// The most samples a curve keeps.
inline constexpr int TREND_MAX_SAMPLES = TREND_HISTORY_MAX;
// Defaults of a chart record's settings (also used for settings that are no
// number, which are saved back as stored; the history multiplier's is
// trend_history's).
inline constexpr int TREND_DEFAULT_X_SAMPLES = 200;
inline constexpr double TREND_DEFAULT_HISTORY_MULTIPLIER = 2.0;
inline constexpr double TREND_DEFAULT_INTERVAL_MS = 250.0;

struct TrendChartScan {
    QStringList curve_tags;  // non-empty curve tags in curve order, repeats kept
    double sample_interval_ms = TREND_DEFAULT_INTERVAL_MS;
    std::int64_t max_samples = 0;
};

struct TrendScannerMap {
    // In walk order of each id's first record; a later record with the same
    // id replaces the values.
    std::vector<std::pair<QString, TrendChartScan>> charts;
    // Each curve tag with the ids of the charts sampling it, in chart order.
    QHash<QString, QStringList> charts_by_tag;
    // Every curve tag once, in chart order.
    QStringList tags;
};

// The chart's history size: max(x_samples, min(1000, round(x_samples *
// max(1, history_multiplier)))), the half going to the even neighbour.
std::int64_t trend_max_samples(const Value& x_samples, const Value& history_multiplier);
// A record's curve tags: the non-empty `tag_name` of each curve; a record
// with a top-level `tag_name` and no curves gives it to its first curve.
QStringList trend_curve_tags(const Dict& record);
inline constexpr char TREND_CHART_TYPE[] = "TrendChart";
// Every "TrendChart" record with a non-empty widget id.
TrendScannerMap scan_trend_charts(const WidgetWalk::Records& records);
// A cached value as a sample: numbers, booleans as 1.0/0.0, number texts.
std::optional<double> trend_sample_value(const Value& value);

// The trend store with its sampling. `now` readings are monotonic seconds.
class TrendSampler {
public:
    const TrendStore::Entries& entries() const noexcept { return entries_; }
    // Run entry: new empty entries and sample times.
    void reset();
    void clear_entry(const QString& widget_id) { entries_.remove(widget_id); }
    // One tick over `map` at time `now`, reading values from `cache`.
    void tick(double now, const TrendScannerMap& map, const TagValueCache& cache);
    // The last due time of a chart, none when it was never due.
    std::optional<double> last_sample(const QString& widget_id) const { return times_.last(widget_id); }

private:
    TrendStore::Entries entries_;
    ChartSampleTimes times_;
};

// The session part: the store that widgets and the report export read,
// sampled on the session's trend tick and feeding the tag subscription.
class BackgroundTrends final : public ChartSamplingPart<TrendStore, TrendSampler, TrendScannerMap> {
public:
    // Attaches a new part to `session` under the type TrendStore.
    static BackgroundTrends& attach_to(ProjectSession& session);

    explicit BackgroundTrends(ProjectSession& session);
    const Entries& trend_entries() const override { return sampler_.entries(); }
    void clear_trend_entry(const QString& widget_id) override { sampler_.clear_entry(widget_id); }

    // One trend tick now (the session's tick runs this).
    void on_trend_tick() { sample_now(); }
};

}  // namespace hmi
