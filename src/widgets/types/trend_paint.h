// What the two trend charts share: the plot's frame (title, legend rows,
// margins), the legend (entry text, width, greedy rows, drawing), the grid
// pens and the vertical grid, the axis titles, the curve pen and a curve's
// drawing, where a sample lies across the plot, the time labels, the title,
// the next curve colour, the history a time span takes, and the first
// curve's tag as the widget's General tag.
#pragma once

#include "core/pycompat.h"
#include "core/value.h"
#include "project/chart_widget_records.h"
#include "widgets/base/hmi_widget.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace hmi::widgets::trend_paint {

// A legend entry's text: the label, else the tag, else an em dash; `suffix`
// behind it (" (R)" for a right-axis curve).
inline QString entry_text(const QString& label, const QString& tag, const QString& suffix = QString())
{
    return (!label.isEmpty() ? label : !tag.isEmpty() ? tag : QStringLiteral("\u2014")) + suffix;
}

inline int entry_width(const QFontMetrics& fm, int fs, const QString& text)
{
    return fs + 2 + 6 + fm.horizontalAdvance(text) + 14;
}

// The visible curves in order, wrapped greedily into rows no wider than
// `pw` (a row's first entry is placed even when wider); no rows when no
// curve is visible. `text_of` gives a curve's entry text.
template <class Curve, class TextOf>
std::vector<std::vector<const Curve*>> legend_rows(const std::vector<Curve>& curves, const QFontMetrics& fm, int fs,
                                                   int pw, TextOf text_of)
{
    std::vector<std::vector<const Curve*>> rows(1);
    int running = 0;
    for (const Curve& c : curves) {
        if (!c.visible)
            continue;
        const int w = entry_width(fm, fs, text_of(c));
        if (running + w > pw && !rows.back().empty()) {
            rows.emplace_back();
            running = 0;
        }
        rows.back().push_back(&c);
        running += w;
    }
    if (rows.front().empty())
        rows.clear();
    return rows;
}

// The reference text of a value label column's width (a minus sign first).
inline QString label_reference()
{
    return QStringLiteral("\u2212999.9");
}

// The width of a column of value labels (4 px when they are hidden).
inline int value_labels_width(const QFontMetrics& fm, bool shown)
{
    return shown ? fm.horizontalAdvance(label_reference()) + 4 : 4;
}

// Draws the legend rows from `top`, one row fs + 4 high, each entry a
// colour swatch and its text.
template <class Curve, class TextOf>
void draw_legend(QPainter& p, const std::vector<std::vector<const Curve*>>& rows, const QFont& font,
                 const QFontMetrics& fm, int fs, int ml, int top, TextOf text_of)
{
    p.setFont(font);
    int ly = top;
    for (const auto& row : rows) {
        int lx = ml;
        for (const Curve* c : row) {
            const QColor colour(c->color);
            p.fillRect(QRectF(lx, ly + 1, fs + 2, fs - 1), colour);
            p.setPen(colour);
            const QString text = text_of(*c);
            p.drawText(QRectF(lx + fs + 6, ly, fm.horizontalAdvance(text) + 4, fs + 4),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
            lx += entry_width(fm, fs, text);
        }
        ly += fs + 4;
    }
}

// Where a trend chart `w` x `h` puts its plot: the title row, the legend
// rows below it, then the plot (`ml`, `mt`, `pw` x `ph`) with its time
// labels (`x_lbl_h` high) and axis title under it.
template <class Curve>
struct Frame {
    int title_h = 0, ml = 0, mt = 0, pw = 0, ph = 0, x_lbl_h = 0;
    std::vector<std::vector<const Curve*>> rows;  // legend rows
};

struct FrameSettings {
    bool show_y_labels = true;
    QString y_label;
    bool show_x_labels = true;
    QString x_label;
    bool show_legend = true;
    int mr = 8;  // the right margin
};

template <class Curve, class TextOf>
Frame<Curve> frame(const QFontMetrics& fm, int fs, int w, int h, const FrameSettings& s,
                   const std::vector<Curve>& curves, TextOf text_of)
{
    Frame<Curve> f;
    f.title_h = fs + 6;
    const int y_axis_w = s.y_label.isEmpty() ? 0 : fm.horizontalAdvance(s.y_label) + 4;
    f.ml = y_axis_w + value_labels_width(fm, s.show_y_labels) + 2;
    f.x_lbl_h = s.show_x_labels ? fs + 4 : 4;
    const int x_axis_h = s.x_label.isEmpty() ? 0 : fs + 2;
    const int mb = f.x_lbl_h + x_axis_h + 2;
    f.pw = std::max(10, w - f.ml - s.mr);
    if (s.show_legend)
        f.rows = legend_rows(curves, fm, fs, f.pw, text_of);
    const int legend_h = s.show_legend ? (fs + 4) * std::max<int>(1, int(f.rows.size())) : 0;
    f.mt = f.title_h + legend_h + 2;
    f.ph = std::max(10, h - f.mt - mb);
    return f;
}

inline QPen grid_pen(bool edge)
{
    return QPen(QColor(edge ? "#b0bcd4" : "#dde4f0"), 0.5);
}

// The vertical grid: six lines, the outer two darker.
inline void draw_x_grid(QPainter& p, int ml, int mt, int pw, int ph)
{
    for (int i = 0; i <= 5; ++i) {
        const double x = ml + pw * i / 5.0;
        p.setPen(grid_pen(i == 0 || i == 5));
        p.drawLine(QLineF(int(x), mt, int(x), mt + ph));
    }
}

// A Y axis title, turned by `degrees` about its centre at x, beside the plot.
inline void draw_axis_title(QPainter& p, const QString& text, double x, double degrees, int mt, int ph, int fs)
{
    p.save();
    p.setPen(QColor("#5577aa"));
    p.translate(x, mt + ph / 2);
    p.rotate(degrees);
    p.drawText(QRectF(-ph / 2, -fs - 1, ph, fs + 2), Qt::AlignCenter, text);
    p.restore();
}

// The X axis title under the time labels (nothing for an empty one).
inline void draw_x_title(QPainter& p, const QString& text, int ml, int top, int pw, int fs)
{
    if (text.isEmpty())
        return;
    p.setPen(QColor("#5577aa"));
    p.drawText(QRectF(ml, top, pw, fs + 2), Qt::AlignCenter, text);
}

// The chart's title, bold, centred over the plot in the title row.
inline void draw_title(QPainter& p, const QString& title, const QFont& bold, const QColor& colour, int ml, int pw,
                       int title_h)
{
    p.setPen(colour);
    p.setFont(bold);
    draw_caption(p, QRectF(ml, 2, pw, title_h - 2), Qt::AlignCenter, title);
}

inline QPen curve_pen(const QColor& colour)
{
    return QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A curve through `points` (at least one): a lone sample also gets a dot.
inline void draw_curve(QPainter& p, const std::vector<QPointF>& points, const QColor& colour)
{
    p.setPen(curve_pen(colour));
    if (points.size() == 1) {
        p.setBrush(colour);
        p.drawEllipse(points.front(), 2.5, 2.5);
        p.setBrush(Qt::NoBrush);
    }
    p.drawPolyline(points.data(), int(points.size()));
}

// The x of a sample `age` samples older than the newest one in view, in a
// window of `cap` samples across a plot from `ml`, `pw` wide: the newest on
// the right edge, each older one pw / (cap - 1) further left. A window that
// is still filling up thus covers only the time it has seen, on the same
// scale as a full one and its time labels.
inline double sample_x(double ml, double pw, int cap, int age)
{
    return ml + pw - pw * double(age) / std::max(cap - 1, 1);
}

// The time labels under the plot, one per vertical grid line (n_x = 5), each
// drawn centred in a 48 px wide box that cuts off a longer text.
inline constexpr int TIME_LABELS = 6;
inline constexpr int TIME_LABEL_BOX = 48;
// The least room between two drawn time labels.
inline constexpr int TIME_LABEL_GAP = 4;

struct TimeLabel {
    double centre = 0;  // the label's grid line
    int width = 0;      // the drawn width of its text
    QString text;
};

// Which labels are drawn, left to right: the right-most always (it tells
// where the view ends), then leftwards each one that keeps `gap` clear of
// the last one kept; a label that would overlap its neighbour is skipped.
inline std::vector<TimeLabel> clear_time_labels(const std::vector<TimeLabel>& labels, int gap = TIME_LABEL_GAP)
{
    std::vector<TimeLabel> kept;
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        if (!kept.empty() && it->centre + it->width / 2.0 + gap > kept.back().centre - kept.back().width / 2.0)
            continue;
        kept.push_back(*it);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// The time labels of a plot from `ml`, `pw` wide in a widget `w` wide that
// are drawn; `text_of` gives the text of label i (0 on the left edge, 5 on
// the right edge). A label that would reach past the widget's side moves in
// just far enough to be read whole ("now" under a narrow right margin).
template <class TextOf>
std::vector<TimeLabel> time_labels(const QFontMetrics& fm, int ml, int pw, int w, TextOf text_of)
{
    std::vector<TimeLabel> labels(TIME_LABELS);
    for (int i = 0; i < TIME_LABELS; ++i) {
        TimeLabel& label = labels[std::size_t(i)];
        label.text = text_of(i);
        label.width = std::min(TIME_LABEL_BOX, fm.horizontalAdvance(label.text));
        const double half = label.width / 2.0;
        const double centre = ml + pw * i / double(TIME_LABELS - 1);
        label.centre = std::max(half, std::min(centre, w - half));
    }
    return clear_time_labels(labels);
}

inline void draw_time_labels(QPainter& p, const std::vector<TimeLabel>& labels, int top, int height)
{
    p.setPen(QColor("#6680aa"));
    for (const TimeLabel& label : labels)
        p.drawText(QRectF(label.centre - TIME_LABEL_BOX / 2.0, top, TIME_LABEL_BOX, height), Qt::AlignCenter,
                   label.text);
}

// The samples in view for a time span at an interval (a settings edit):
// span / max(50 ms, interval), rounded half to even, within 10 and
// TREND_HISTORY_MAX.
inline std::int64_t x_samples_for_span(double span_s, double interval_ms)
{
    const double n = round_half_even(span_s * 1000.0 / std::max(50.0, interval_ms));
    return std::int64_t(std::max(10.0, std::min(double(TREND_HISTORY_MAX), n)));
}

// The colour a new curve takes: the first of the palette no curve has, else
// the palette's colour by the curve count.
template <class Curve>
QString next_curve_color(const std::vector<Curve>& curves)
{
    const QStringList& palette = trend_curve_palette();
    for (const QString& colour : palette)
        if (std::none_of(curves.begin(), curves.end(), [&](const Curve& c) { return c.color == colour; }))
            return colour;
    return palette[int(curves.size() % std::size_t(palette.size()))];
}

// Every curve's non-empty tag.
template <class Curve>
QSet<QString> curve_tags(const std::vector<Curve>& curves)
{
    QSet<QString> tags;
    for (const Curve& c : curves)
        if (!c.tag_name.isEmpty())
            tags.insert(c.tag_name);
    return tags;
}

// The curves of a record: each record of its list "curves"; none makes one
// curve of the record's top-level tag_name (an older record bound its one
// tag there).
template <class Curve>
std::vector<Curve> read_curves(const Dict& d)
{
    std::vector<Curve> curves;
    const Value stored = d.get(u"curves");
    if (stored.is_list())
        for (const Value& c : stored.as_list())
            if (c.is_dict())
                curves.push_back(Curve::from_dict(c.as_dict()));
    if (curves.empty())
        curves.push_back(Curve::from_dict(Dict{{QStringLiteral("tag_name"), d.get(u"tag_name")}}));
    return curves;
}

// The chart's own keys, after the common ones, in its written order: the
// trend chart's history_multiplier and y_auto, or the dual-axis chart's
// right axis (y2_min, y2_max, y2_label), among the settings both have.
template <class Chart>
void write_settings(Dict& d, const Chart& c)
{
    constexpr bool right_axis = requires(const Chart& chart) { chart.y2_label; };
    d.set(QStringLiteral("tag_name"), Value(c.curves.empty() ? QString() : c.curves.front().tag_name));
    d.set(QStringLiteral("time_span_sec"), c.time_span_sec);
    d.set(QStringLiteral("sample_interval_ms"), c.sample_interval_ms);
    d.set(QStringLiteral("x_samples"), c.x_samples);
    if constexpr (!right_axis)
        d.set(QStringLiteral("history_multiplier"), c.history_multiplier);
    d.set(QStringLiteral("x_label"), c.x_label);
    d.set(QStringLiteral("show_x_grid"), c.show_x_grid);
    d.set(QStringLiteral("show_x_labels"), c.show_x_labels);
    d.set(QStringLiteral("y_min"), c.y_min);
    d.set(QStringLiteral("y_max"), c.y_max);
    if constexpr (!right_axis)
        d.set(QStringLiteral("y_auto"), c.y_auto);
    d.set(QStringLiteral("y_label"), c.y_label);
    if constexpr (right_axis) {
        d.set(QStringLiteral("y2_min"), c.y2_min);
        d.set(QStringLiteral("y2_max"), c.y2_max);
        d.set(QStringLiteral("y2_label"), c.y2_label);
    }
    d.set(QStringLiteral("show_y_grid"), c.show_y_grid);
    d.set(QStringLiteral("show_y_labels"), c.show_y_labels);
    d.set(QStringLiteral("show_legend"), c.show_legend);
    d.set(QStringLiteral("bg_color"), c.bg_color);
    List list;
    for (const auto& curve : c.curves)
        list.append(Value(curve.to_dict()));
    d.set(QStringLiteral("curves"), Value(list));
}

// A chart's General tag (the widget's tag_name) is its first item's tag: a
// trend's first curve, a bar chart's first bar. The chart's own edits keep
// the two equal, so a tag_name that differs was set from outside, by the
// General "Tag:" row or a tag picked on the widget: the first item takes it.
// True when the first item changed.
template <class Curve>
bool adopt_general_tag(const QString& tag_name, std::vector<Curve>& curves)
{
    if (curves.empty() || curves.front().tag_name == tag_name)
        return false;
    curves.front().tag_name = tag_name;
    return true;
}

}  // namespace hmi::widgets::trend_paint
