// Geometry of the sequence diagram: card and handle sizes at a zoom, the
// conversions between stored (zoom-1) and widget pixels, the zoom steps,
// a connector's automatic bend point and its arrowhead.
//
// Every rounding here goes to the nearest integer with halves to even, in
// both directions, so a position stored at one zoom and shown at another
// lands where the record format expects it. Shared by the canvas, its
// pictures and the benchmark.
#pragma once

#include <QPoint>
#include <QSize>

#include <array>
#include <cstdint>
#include <optional>

namespace hmi::logic::sequence {

inline constexpr int CARD_W = 170;
inline constexpr int CARD_H = 80;
inline constexpr int CARD_MIN_W = 60;
inline constexpr int CARD_MIN_H = 36;
inline constexpr double CARD_FONT_NUM_NAME_PT = 9.0;
inline constexpr double CARD_FONT_DESC_TIME_PT = 8.0;
inline constexpr double CARD_FONT_MIN_PT = 5.0;

inline constexpr int HANDLE_SIZE = 26;
inline constexpr int HANDLE_MIN_SIZE = 14;
inline constexpr int HANDLE_FONT_PT = 8;
inline constexpr int HANDLE_MIN_FONT_PT = 5;

inline constexpr int MIN_CANVAS_W = 900;
inline constexpr int MIN_CANVAS_H = 600;
inline constexpr int CANVAS_MARGIN = 200;

inline constexpr double ZOOM_MIN = 0.4;
inline constexpr double ZOOM_MAX = 2.5;
inline constexpr double ZOOM_WHEEL_FACTOR = 1.15;
// Zoom changes smaller than this are ignored.
inline constexpr double ZOOM_EPSILON = 0.01;

// Sides of an arrowhead, pixels at every zoom, at pi/7 either side.
inline constexpr double ARROWHEAD_LENGTH = 8.0;

// Halves to even; 0 for NaN and values beyond int.
int round_int(double v) noexcept;

// A stored coordinate shown at zoom z, and a widget coordinate stored back
// (z taken as 1 when it is 0).
int to_widget(double stored, double zoom) noexcept;
std::int64_t to_stored(int pixel, double zoom) noexcept;

// max(60, round(170 z)) x max(36, round(80 z)).
QSize card_size(double zoom) noexcept;
// max(5, base z) points, not rounded.
double card_font_pt(double base_pt, double zoom) noexcept;
// max(14, round(26 z)) pixels square.
int handle_size(double zoom) noexcept;
// max(5, round(8 z)) points.
int handle_font_pt(double zoom) noexcept;

// z clamped to ZOOM_MIN .. ZOOM_MAX.
double clamp_zoom(double z) noexcept;
// The zoom a request gives: the clamped factor, or nullopt when it differs
// from the current one by less than ZOOM_EPSILON (nothing changes then).
std::optional<double> zoom_change(double current, double requested) noexcept;
// The label of a zoom factor: "115%" (the percentage, halves to even).
int zoom_percent(double z) noexcept;

// The automatic bend point between two card centres: each coordinate's sum
// halved and rounded down.
QPoint midpoint(QPoint a, QPoint b) noexcept;
// Top-left of a square of `size` centred on p, halves rounded down.
QPoint centered_top_left(QPoint p, QSize size) noexcept;

// The filled head of a connector whose last segment runs from pa to pb:
// pb, then the corners at angle - pi/7 and angle + pi/7 (atan2(0, 0) is 0,
// so a zero-length segment points right).
std::array<QPoint, 3> arrowhead_points(QPoint pa, QPoint pb) noexcept;

}  // namespace hmi::logic::sequence
