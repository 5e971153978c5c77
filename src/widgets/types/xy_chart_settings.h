// What the X-Y chart and the stored X-Y chart share of their settings: the
// record they write and read (the stored chart's second series in between,
// each in the key order of its chart's table), the capacity their points
// take from max_points, and the plot setup both paint with. A chart is
// either kind: the stored chart is the one with a y2_tag_name.
#pragma once

#include "core/value.h"
#include "widgets/types/chart_plot.h"
#include "widgets/types/display_common.h"
#include "widgets/types/xy_chart.h"
#include "widgets/types/xy_plot.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace hmi::widgets::xy_settings {

template <class Chart>
inline constexpr bool HAS_SECOND_SERIES = requires(Chart c) { c.y2_tag_name; };

// Calls visit(key, member) for each of the chart's own keys in the order
// of its table (`Chart` const for reading the members).
template <class Chart, class Visit>
void for_each_setting(Chart& c, Visit visit)
{
    constexpr bool two = HAS_SECOND_SERIES<std::remove_const_t<Chart>>;
    visit(u"x_tag_name", c.x_tag_name);
    visit(u"y_tag_name", c.y_tag_name);
    if constexpr (two)
        visit(u"y2_tag_name", c.y2_tag_name);
    visit(u"x_min", c.x_min);
    visit(u"x_max", c.x_max);
    visit(u"y_min", c.y_min);
    visit(u"y_max", c.y_max);
    if constexpr (two) {
        visit(u"y2_min", c.y2_min);
        visit(u"y2_max", c.y2_max);
    }
    visit(u"x_label", c.x_label);
    visit(u"y_label", c.y_label);
    if constexpr (two)
        visit(u"y2_label", c.y2_label);
    visit(u"point_color", c.point_color);
    if constexpr (two)
        visit(u"point_color2", c.point_color2);
    visit(u"show_lines", c.show_lines);
    visit(u"show_grid", c.show_grid);
    visit(u"max_points", c.max_points);
    visit(u"sample_interval_ms", c.sample_interval_ms);
    visit(u"bg_color", c.bg_color);
}

// The chart's own keys, after the common ones: texts and flags as they are,
// the stored values (numbers keeping their kind) as copies.
template <class Chart>
void write(Dict& d, const Chart& c)
{
    for_each_setting(c, [&d](QStringView key, const auto& member) {
        using Member = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<Member, Value>)
            d.set(key.toString(), stored_copy(member));
        else
            d.set(key.toString(), Value(member));
    });
}

// The chart's own keys from `d`, the table's values for those it lacks; a
// text or flag of another kind reads as the table's.
template <class Chart>
void read(const Dict& d, const KeyTable& t, Chart& c)
{
    for_each_setting(c, [&](QStringView key, auto& member) {
        using Member = std::decay_t<decltype(member)>;
        const Value stored = read_key(d, t, key);
        if constexpr (std::is_same_v<Member, Value>)
            member = stored_copy(stored);
        else if constexpr (std::is_same_v<Member, bool>)
            member = chart_plot::flag_or(stored, chart_plot::flag_or(read_key(Dict(), t, key), false));
        else
            member = chart_plot::text_or(stored, chart_plot::text_or(read_key(Dict(), t, key)));
    });
}

// The max_points a settings edit stores: `n` clamped to 2..MAX_XY_POINTS.
inline Value clamped_max_points(int n)
{
    return Value(std::int64_t(std::max(2, std::min(MAX_XY_POINTS, n))));
}

// The capacity of the points of a chart with `max_points`, the oldest
// points beyond it dropped.
template <class Points>
std::size_t fit_points(Points& points, const Value& max_points)
{
    const std::size_t capacity = chart_plot::point_capacity(max_points, DEFAULT_XY_POINTS);
    while (points.size() > capacity)
        points.pop_front();
    return capacity;
}

// The plot setup of the chart's size and settings, without a second axis
// (the stored chart adds its own); make_font(size, bold) gives the chart's
// font (bold none: as the widget's).
template <class Chart, class MakeFont>
xy_plot::Setup setup_of(const Chart& c, MakeFont make_font)
{
    using chart_plot::number_or;
    xy_plot::Setup setup;
    setup.width = c.width();
    setup.height = c.height();
    setup.fs = chart_plot::text_size(c.font_size());
    setup.tick_font = make_font(setup.fs, std::nullopt);
    setup.title_font = make_font(setup.fs, true);
    setup.title = c.widget_label;
    setup.title_color = color_of(c.text_color);
    setup.x = {number_or(c.x_min, 0.0), number_or(c.x_max, 100.0), c.x_label};
    setup.y = {number_or(c.y_min, 0.0), number_or(c.y_max, 100.0), c.y_label};
    setup.left_tick_color = chart_plot::tick_color();
    setup.y_title_color = QColor("#5577aa");
    setup.bg = QColor(c.bg_color);
    setup.show_grid = c.show_grid;
    return setup;
}

}  // namespace hmi::widgets::xy_settings
