/*
 * Works out drawing positions for shapes, P&ID symbols and images from sizes and settings alone,
 * without any state. The P&ID functions split a widget into a symbol area and a label band, and
 * place the pump and actuator parts relative to a rectangle the caller passes in. Image placement
 * picks a drawn size by mode and then centres it.
 */
#include "widgets/types/graphics_geometry.h"

#include "core/pycompat.h"

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

QRectF shape_rect(double w, double h, double bw)
{
    const double half = bw / 2.0;
    return {half, half, w - bw, h - bw};
}

std::array<QPointF, 3> shape_triangle(double w, double h, double bw)
{
    const double half = bw / 2.0;
    return {QPointF(w / 2.0, half), QPointF(w - half, h - half), QPointF(half, h - half)};
}

std::pair<QPointF, QPointF> shape_line(QStringView line_dir, double w, double h)
{
    if (line_dir == u"Horizontal")
        return {QPointF(0, h / 2.0), QPointF(w, h / 2.0)};
    if (line_dir == u"Vertical")
        return {QPointF(w / 2.0, 0), QPointF(w / 2.0, h)};
    if (line_dir == u"Diagonal \u2198")
        return {QPointF(0, 0), QPointF(w, h)};
    return {QPointF(0, h), QPointF(w, 0)};
}

// Font size 9 gives 17, raised to 18; font size 12 gives 20.
int pid_label_height(int font_size)
{
    return std::max(font_size + 8, 18);
}

QRectF pid_symbol_rect(double w, double h, int font_size)
{
    // The band height comes from the same function as in pid_label_rect(), so symbol and label
    // stay apart. 100 x 80 at font size 9 gives 92 x 58 at (4, 2).
    return {4, 2, std::max(6.0, w - 8), std::max(6.0, h - pid_label_height(font_size) - 4)};
}

QRectF pid_label_rect(double w, double h, int font_size)
{
    const int label_h = pid_label_height(font_size);
    return {0, h - label_h, w, double(label_h)};
}

QRectF pid_bubble_rect(double w, double h)
{
    // 100 x 60 gives a diameter of 56 at (22, 2).
    const double d = std::max(6.0, std::min(w, h) - 4);
    return {(w - d) / 2.0, (h - d) / 2.0, d, d};
}

int pid_bubble_font_size(double diameter)
{
    return std::max(7, int(round_half_even(diameter * 0.18)));
}

double pid_pump_radius(const QRectF& rect)
{
    return std::min(rect.width(), rect.height()) / 2.0 * 0.9;
}

std::array<QPointF, 3> pid_pump_triangle(const QRectF& rect)
{
    // The triangle points right: with r = 20 it reaches from 8 left of the centre to 11 right of
    // it.
    const QPointF c = rect.center();
    const double r = pid_pump_radius(rect);
    return {QPointF(c.x() - 0.4 * r, c.y() - 0.5 * r), QPointF(c.x() - 0.4 * r, c.y() + 0.5 * r),
            QPointF(c.x() + 0.55 * r, c.y())};
}

QRectF pid_actuator_rect(const QRectF& rect)
{
    // A height of 100 gives a radius of 16 and a circle from 10 to 42 below the top.
    const double act_r = rect.height() * 0.16;
    const double stem_top = rect.top() + rect.height() * 0.1;
    const double cx = rect.center().x();
    return {cx - act_r, stem_top, 2 * act_r, 2 * act_r};
}

namespace {

// Plain C++ division gives -50 for -101 / 2, which would shift an oversized picture by one pixel.
int floor_half(int n)
{
    // Integer halves rounded toward minus infinity: -101 / 2 is -51.
    return n >= 0 ? n / 2 : -((-n + 1) / 2);
}

QRect placed(QSize widget, QSize drawn)
{
    return {floor_half(widget.width() - drawn.width()), floor_half(widget.height() - drawn.height()), drawn.width(),
            drawn.height()};
}

}  // namespace

// A 200 x 100 picture in a 100 x 100 widget becomes 100 x 50 at (0, 25) by default, and stays 200
// x 100 at (-50, 0) in "Fill".
ImagePlacement image_placement(QStringView mode, QSize widget, QSize picture)
{
    if (mode == u"Stretch")
        return {QRect(QPoint(0, 0), widget), false, true, Qt::IgnoreAspectRatio};
    if (mode == u"Center")
        return {placed(widget, picture), true, false, Qt::KeepAspectRatio};
    if (mode == u"Fill")
        return {placed(widget, picture.scaled(widget, Qt::KeepAspectRatioByExpanding)), true, true,
                Qt::KeepAspectRatioByExpanding};
    return {placed(widget, picture.scaled(widget, Qt::KeepAspectRatio)), false, true, Qt::KeepAspectRatio};
}

}  // namespace hmi::widgets
