// What the value charts' paintings share: the text size, the value span,
// the tick and value texts, the grid pens and the comparisons the layout
// arithmetic takes (NaN passes through them the way the drawing expects, so
// std::min, std::max and std::clamp are not used for it).
#pragma once

#include "core/pycompat.h"
#include "core/value.h"

#include <QColor>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

namespace hmi::widgets::chart_plot {

inline constexpr int GRID_INTERVALS = 4;

// Stored record values as a chart reads them: the value when it has the
// expected kind, else the default.
inline QString text_or(const Value& v, const QString& def = QString())
{
    return v.is_string() ? v.as_string() : def;
}

inline bool flag_or(const Value& v, bool def)
{
    return v.is_bool() ? v.as_bool() : def;
}

inline double number_or(const Value& v, double def)
{
    return v.is_number() && !v.is_bool() ? *v.to_double() : def;
}

// A point buffer's capacity from a stored max_points: a count that is no
// whole number of at least 0 takes `def`; a large one is kept, its buffer
// growing only with its points.
inline std::size_t point_capacity(const Value& max_points, std::size_t def)
{
    const std::optional<double> n =
        max_points.is_number() && !max_points.is_bool() ? max_points.to_double() : std::nullopt;
    return n && *n >= 0 && std::floor(*n) == *n && *n < 1e9 ? std::size_t(*n) : def;
}

// The smaller of a and b, a when they do not compare (b NaN gives a).
inline double first_min(double a, double b)
{
    return b < a ? b : a;
}

// The larger of a and b, a when they do not compare.
inline double first_max(double a, double b)
{
    return b > a ? b : a;
}

// The chart's text size, also a pixel count in the layout.
inline int text_size(int font_size)
{
    return std::max(6, font_size);
}

// The value range, 1e-9 when empty or reversed.
inline double span_of(double lo, double hi)
{
    return first_max(hi - lo, 1e-9);
}

// A tick text: the nearest whole number, halves to the even neighbour.
inline QString tick_text(double v)
{
    return format_fixed(v, 0);
}

inline QPen grid_pen(bool edge)
{
    return QPen(QColor(edge ? "#b0bcd4" : "#dde4f0"), 0.5);
}

inline QColor tick_color()
{
    return QColor("#6680aa");
}

inline QColor frame_color()
{
    return QColor("#b0bcd4");
}

}  // namespace hmi::widgets::chart_plot
