// What the two trend charts share: the legend (entry text, width, greedy
// rows), the grid pens, the curve pen, where a sample lies across the plot,
// the time labels, and the first curve's tag as the widget's General tag.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QString>

#include <algorithm>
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

inline QPen grid_pen(bool edge)
{
    return QPen(QColor(edge ? "#b0bcd4" : "#dde4f0"), 0.5);
}

inline QPen curve_pen(const QColor& colour)
{
    return QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The reference text of a value label column's width (a minus sign first).
inline QString label_reference()
{
    return QStringLiteral("\u2212999.9");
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
