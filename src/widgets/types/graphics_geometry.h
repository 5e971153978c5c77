// The geometry of the static graphics widgets as plain functions of the
// widget's size and settings: what their paint handlers draw is placed only
// through these, so tests pin the numbers without reading pixels.
#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringView>

#include <array>
#include <utility>

namespace hmi::widgets {

// (left + fx * width, top + fy * height); fractions outside 0..1 give
// points outside the rectangle.
inline QPointF frac_point(const QRectF& r, double fx, double fy)
{
    return {r.left() + fx * r.width(), r.top() + fy * r.height()};
}

// ------------------------------------------------------------------ shape
// The shape's rectangle: the widget inset by half the border width, so a
// stroke along its edges stays inside the widget. `bw` is already >= 0.
QRectF shape_rect(double w, double h, double bw);
// The triangle's apex (top centre), right and left base corners.
std::array<QPointF, 3> shape_triangle(double w, double h, double bw);
// The end points of a "Line" across the whole widget; a direction that is
// none of the four draws bottom-left to top-right.
std::pair<QPointF, QPointF> shape_line(QStringView line_dir, double w, double h);

// ----------------------------------------------------------- P&ID symbol
// Height of the label band under a symbol.
int pid_label_height(int font_size);
// The symbol rectangle above the label band, at least 6 x 6.
QRectF pid_symbol_rect(double w, double h, int font_size);
// The label band along the bottom edge.
QRectF pid_label_rect(double w, double h, int font_size);
// The bubble's square: centred, 2 px from the nearer edges, at least 6.
QRectF pid_bubble_rect(double w, double h);
// The bubble text's point size: diameter x 0.18 rounded half to even, at
// least 7.
int pid_bubble_font_size(double diameter);
// The pump's impeller triangle inside its circle.
std::array<QPointF, 3> pid_pump_triangle(const QRectF& rect);
double pid_pump_radius(const QRectF& rect);
// The control valve's actuator circle: radius 0.16 H, centred on the stem
// one radius below the stem's upper end, so it sits whole above the body.
QRectF pid_actuator_rect(const QRectF& rect);

// ------------------------------------------------------------------ image
// Where a picture of `picture` size lands in a widget of `widget` size by
// scale mode: `target` is the drawn rectangle (the scaled size in "Fit" and
// "Fill", the widget in "Stretch", the picture's own in "Center"), placed by
// floor division; `clip` when the widget clips it ("Fill", "Center");
// `scaled` when the picture is drawn from a smoothly scaled copy of size
// target.size() with `aspect` (every mode but "Center"). Unknown modes place
// like "Fit".
struct ImagePlacement {
    QRect target;
    bool clip = false;
    bool scaled = false;
    Qt::AspectRatioMode aspect = Qt::KeepAspectRatio;
};
ImagePlacement image_placement(QStringView mode, QSize widget, QSize picture);

}  // namespace hmi::widgets
