// Colour texts, hue names, crops and average colours, and the colour routines
// that work on a frame's HSV conversion: dominant colour, hue mask, coverage,
// blob boxes and the taught-colour coverage of a teach region.
#pragma once

#include "vision/bgr_frame.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace hmi::vision {

// Blue, green, red, each 0-255.
using ColorTriple = std::array<int, 3>;

// A pixel carries a meaningful hue from this saturation and value up.
inline constexpr int COLORFUL_SAT_MIN = 40;
inline constexpr int COLORFUL_VAL_MIN = 40;

// The colour name of a hue (0-179, 2 degrees a step); any number, reduced
// modulo 180 first. Not a number gives "Red".
QString classify_hue(double hue);

// "#rrggbb" to (blue, green, red). No value, an empty text or one that is not
// six characters long after its leading "#"s gives red; six characters that
// are not all hexadecimal digits throw InvalidColorText.
ColorTriple hex_to_bgr(const std::optional<QString>& hex_color);
// (blue, green, red) to "#rrggbb", lower case; each component truncated.
QString bgr_to_hex(const std::array<double, 3>& bgr);

// Columns int(x)..int(x+w)-1 and rows int(y)..int(y+h)-1, clamped to the
// frame and sharing its pixels; empty (no rows, no columns) when nothing is
// left.
BgrFrame crop_frame(const BgrFrame& frame, double x, double y, double w, double h);
// The mean of each channel, rounded half to even; (0, 0, 0) for no pixels.
ColorTriple average_color_bgr(const BgrFrame& frame);

// Need OpenCV (MissingDependency "OpenCV" without it). An empty frame fails
// with OpenCV's own error from the colour conversion.

// "Black", "White", "Gray" or the name of the most frequent hue among the
// pixels with at least sat_min saturation and val_min value.
QString dominant_color_name(const BgrFrame& frame, int sat_min = COLORFUL_SAT_MIN,
                            int val_min = COLORFUL_VAL_MIN);
// 255 where a colourful pixel's hue lies within tolerance_pct % of 90 of the
// target's hue, 0 elsewhere.
GrayFrame color_mask(const BgrFrame& frame, const QString& target_hex, double tolerance_pct);
// The share of color_mask's set pixels, 0.0-100.0, unrounded.
double color_coverage_pct(const BgrFrame& frame, const QString& target_hex, double tolerance_pct);
// The bounding boxes of the mask's blobs (opened 3x3, closed 5x5, outer
// outlines) whose contour area is at least min_area, in contour order.
std::vector<PixelBox> boxes_from_mask(const GrayFrame& mask, int min_area);
std::vector<PixelBox> count_by_color(const BgrFrame& frame, const QString& target_hex, double tolerance_pct,
                                     int min_area);
// The share of pixels near a colour learned from a captured frame: hue within
// tolerance_pct % of 90, saturation and value within 20 + tolerance_pct % of
// 235 of the taught colour's.
double taught_color_coverage_pct(const BgrFrame& frame, const std::array<double, 3>& target_bgr,
                                 double tolerance_pct);

}  // namespace hmi::vision
