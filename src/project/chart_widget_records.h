// The record keys of the trend chart widget ("TrendChart"), after the
// common ones, with the defaults a record lacking them loads with.
#pragma once

#include "project/widget_records.h"

namespace hmi {

// The trend charts' palette of curve colours, in the order new curves take them.
inline constexpr int TREND_PALETTE_SIZE = 8;
const QStringList& trend_curve_palette();

// The most samples a trend chart's history holds (a stored x_samples above
// it is kept in full by the chart itself).
inline constexpr int TREND_HISTORY_MAX = 1000;

// A trend chart's numeric setting: the number when it is a finite one (a
// boolean is none), else `def`.
double trend_number(const Value& v, double def);
// A trend chart's history for `x_samples` in view: max(x_samples,
// min(TREND_HISTORY_MAX, x_samples x max(1, history_multiplier))), the
// product rounded half to even; a multiplier that is no number is 2.
double trend_history(double x_samples, const Value& history_multiplier);

// The sixteen own keys of a trend chart in written order ("time_span_sec"
// has no fixed default: x_samples x 250 / 1000 of the loaded record;
// "curves" defaults to one unbound curve).
const KeyTable& trend_chart_keys();

// The bar chart ("BarChartWidget"): its orientations as the properties panel
// offers them, the colours new bars take, and its six own keys in written
// order ("bars" defaults to one unbound bar).
const QStringList& bar_orientations();
const QStringList& bar_palette();
const KeyTable& bar_chart_keys();

// The X-Y chart ("XYChartWidget"): its fourteen own keys in written order.
const KeyTable& xy_chart_keys();

// The stored X-Y chart ("StoredXYChartWidget"): its nineteen own keys in
// written order.
const KeyTable& stored_xy_chart_keys();

}  // namespace hmi
