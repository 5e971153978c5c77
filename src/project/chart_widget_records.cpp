/*
 * Holds the default records of the trend, bar and XY charts, with the palette and number rules
 * that go with them. Each table or list is a function-local static, built on first use and
 * returned by reference, so callers share one instance. trend_history relies on trend_number to
 * read a stored multiplier that may be missing its proper type.
 */
#include "project/chart_widget_records.h"

#include "core/pycompat.h"

#include <algorithm>
#include <cmath>

namespace hmi {

const QStringList& trend_curve_palette()
{
    static const QStringList palette = {
        QStringLiteral("#1a56b0"), QStringLiteral("#e53935"), QStringLiteral("#43a047"), QStringLiteral("#fb8c00"),
        QStringLiteral("#8e24aa"), QStringLiteral("#00acc1"), QStringLiteral("#f4511e"), QStringLiteral("#7cb342"),
    };
    return palette;
}

// Gives `def` for a value that is no number and for NaN or infinity, so the result is finite
// whenever `def` is. The is_number test must come first, because the result of to_double is
// dereferenced unchecked.
double trend_number(const Value& v, double def)
{
    if (v.is_number()) {
        const double d = *v.to_double();
        if (std::isfinite(d))
            return d;
    }
    return def;
}

// The result is never below `x_samples`: a multiplier under 1 is raised to 1, and the final max
// also holds when `x_samples` itself exceeds TREND_HISTORY_MAX. A multiplier that is no finite
// number counts as 2.0, so 200 samples give 400 before the limit. Halves round to the even number:
// 3 samples at 1.5 are 4.5 and give 4.
double trend_history(double x_samples, const Value& history_multiplier)
{
    const double mult = std::max(1.0, trend_number(history_multiplier, 2.0));
    const double history = std::min(double(TREND_HISTORY_MAX), round_half_even(x_samples * mult));
    return std::max(x_samples, history);
}

const KeyTable& trend_chart_keys()
{
    // The first three defaults fit together: 50 seconds at one sample every 250 ms are 200
    // samples. Changing one of them alone breaks that match.
    static const KeyTable table = {
        {QStringLiteral("time_span_sec"), 50.0},
        {QStringLiteral("sample_interval_ms"), 250},
        {QStringLiteral("x_samples"), 200},
        {QStringLiteral("history_multiplier"), 2.0},
        {QStringLiteral("x_label"), QString()},
        {QStringLiteral("show_x_grid"), true},
        {QStringLiteral("show_x_labels"), true},
        {QStringLiteral("y_min"), 0.0},
        {QStringLiteral("y_max"), 100.0},
        {QStringLiteral("y_auto"), false},
        {QStringLiteral("y_label"), QString()},
        {QStringLiteral("show_y_grid"), true},
        {QStringLiteral("show_y_labels"), true},
        {QStringLiteral("show_legend"), true},
        {QStringLiteral("bg_color"), QStringLiteral("#f8faff")},
        {QStringLiteral("curves"), List()},
    };
    return table;
}

const QStringList& bar_orientations()
{
    // The default `orientation` in bar_chart_keys is the first of these texts and must stay
    // spelled the same.
    static const QStringList list = {QStringLiteral("Vertical"), QStringLiteral("Horizontal")};
    return list;
}

const QStringList& bar_palette()
{
    // The same eight colours, in the same order, as the trend curves take.
    return trend_curve_palette();
}

const KeyTable& bar_chart_keys()
{
    static const KeyTable table = {
        {QStringLiteral("orientation"), QStringLiteral("Vertical")},
        {QStringLiteral("value_min"), 0.0},
        {QStringLiteral("value_max"), 100.0},
        {QStringLiteral("show_grid"), true},
        {QStringLiteral("show_values"), true},
        {QStringLiteral("bars"), List()},
    };
    return table;
}

const KeyTable& xy_chart_keys()
{
    static const KeyTable table = {
        {QStringLiteral("x_tag_name"), QString()},
        {QStringLiteral("y_tag_name"), QString()},
        {QStringLiteral("x_min"), 0.0},
        {QStringLiteral("x_max"), 100.0},
        {QStringLiteral("y_min"), 0.0},
        {QStringLiteral("y_max"), 100.0},
        {QStringLiteral("x_label"), QString()},
        {QStringLiteral("y_label"), QString()},
        {QStringLiteral("point_color"), QStringLiteral("#1a56b0")},
        {QStringLiteral("show_lines"), true},
        {QStringLiteral("show_grid"), true},
        {QStringLiteral("max_points"), 200},
        {QStringLiteral("sample_interval_ms"), 500},
        {QStringLiteral("bg_color"), QStringLiteral("#f8faff")},
    };
    return table;
}

// The keys of xy_chart_keys with the same defaults, plus five for a second curve, each placed
// after its first-curve counterpart: tag, minimum, maximum, label and colour. The tables are
// written out separately, so a default changed in one has to be changed in the other to keep them
// equal.
const KeyTable& stored_xy_chart_keys()
{
    static const KeyTable table = {
        {QStringLiteral("x_tag_name"), QString()},
        {QStringLiteral("y_tag_name"), QString()},
        {QStringLiteral("y2_tag_name"), QString()},
        {QStringLiteral("x_min"), 0.0},
        {QStringLiteral("x_max"), 100.0},
        {QStringLiteral("y_min"), 0.0},
        {QStringLiteral("y_max"), 100.0},
        {QStringLiteral("y2_min"), 0.0},
        {QStringLiteral("y2_max"), 100.0},
        {QStringLiteral("x_label"), QString()},
        {QStringLiteral("y_label"), QString()},
        {QStringLiteral("y2_label"), QString()},
        {QStringLiteral("point_color"), QStringLiteral("#1a56b0")},
        {QStringLiteral("point_color2"), QStringLiteral("#e53935")},
        {QStringLiteral("show_lines"), true},
        {QStringLiteral("show_grid"), true},
        {QStringLiteral("max_points"), 200},
        {QStringLiteral("sample_interval_ms"), 500},
        {QStringLiteral("bg_color"), QStringLiteral("#f8faff")},
    };
    return table;
}

}  // namespace hmi
