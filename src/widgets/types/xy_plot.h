// The plot the X-Y chart and the stored X-Y chart share: background, grid,
// tick texts and axis titles, the value-to-pixel mappers (pinned 2 px inside
// the frame), the trace (lines in sampling order, then markers) and the
// frame and title. The stored chart adds a right-hand axis for its second
// series. Every paint lays the plot out afresh; nothing is kept.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <optional>

namespace hmi::widgets::xy_plot {

struct Axis {
    double min = 0.0;
    double max = 100.0;
    QString label;
};

struct Setup {
    int width = 0;
    int height = 0;
    int fs = 8;  // the text size, also a pixel count in the layout
    QFont tick_font;
    QFont title_font;
    QString title;
    QColor title_color;
    Axis x;
    Axis y;
    std::optional<Axis> y2;  // the right-hand axis of a second series
    QColor y2_color;         // its tick texts and title
    QColor left_tick_color;  // the left tick texts
    QColor y_title_color;    // the left axis title
    QColor bg;
    bool show_grid = true;
};

class Layout {
public:
    explicit Layout(const Setup& setup);
    double to_px(double vx) const;
    double to_py(double vy) const;
    double to_py2(double vy) const;
    QRectF plot() const { return {ml_, mt_, pw_, ph_}; }

private:
    friend void draw_axes(QPainter&, const Setup&, const Layout&);
    double ml_, mr_, mt_, pw_, ph_, x_lbl_h_;
    double x_min_, y_min_, y2_min_, x_span_, y_span_, y2_span_;
};

// Background, grid, tick texts and axis titles; then the clip to the plot.
void draw_axes(QPainter& painter, const Setup& setup, const Layout& layout);
// One series: lines 1.2 px between consecutive points when asked and there
// are two or more, then every marker (r 2.2, outline darker(140)); ends
// without a brush.
void draw_trace(QPainter& painter, const QPolygonF& pts, const QColor& colour, bool show_lines);
// Clipping off, the frame over the data, the title.
void draw_frame_and_title(QPainter& painter, const Setup& setup, const Layout& layout);

}  // namespace hmi::widgets::xy_plot
