// Counting by contrast and by shape: blobs that an Otsu threshold separates
// from the background, and the contour classifier behind the shape count.
#pragma once

#include "vision/bgr_frame.h"

#include <QLatin1StringView>
#include <QString>

#include <array>
#include <vector>

namespace hmi::vision {

// The names classify_contour_shape gives, in the order the shape setting offers
// them (after "Any", which keeps every blob).
inline constexpr std::array<QLatin1StringView, 5> SHAPE_KINDS{
    QLatin1StringView("Circle"), QLatin1StringView("Triangle"), QLatin1StringView("Square"),
    QLatin1StringView("Rectangle"), QLatin1StringView("Polygon")};

inline constexpr double CIRCULARITY_MIN = 0.8;
inline constexpr double POLY_APPROX_EPSILON_FRAC = 0.04;
// 1.18, not the reciprocal of 0.85.
inline constexpr double SQUARE_ASPECT_LO = 0.85;
inline constexpr double SQUARE_ASPECT_HI = 1.18;

// A contour as the outline tracing gives it: integer points in order.
using Contour = std::vector<PixelPoint>;

// Need OpenCV. invert false counts dark objects on a light background.
std::vector<PixelBox> count_by_contrast(const BgrFrame& frame, int min_area, bool invert = false);
// One of SHAPE_KINDS; a degenerate contour (a point, a line) is "Polygon".
QString classify_contour_shape(const Contour& contour);
// shape is "Any" or one of SHAPE_KINDS, compared exactly.
std::vector<PixelBox> count_by_shape(const BgrFrame& frame, int min_area, const QString& shape,
                                     bool invert = false);

}  // namespace hmi::vision
