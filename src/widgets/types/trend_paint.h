// What the two trend charts' paintings share: the legend (entry text, width,
// greedy rows), the grid pens, the curve pen and the time labels.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QPen>
#include <QString>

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

}  // namespace hmi::widgets::trend_paint
