/*
 * Turns stored sequence coordinates and zoom factors into whole widget pixels and back. Sizes and
 * positions go through round_int, which gives 0 for results that do not fit, and the size
 * functions then apply a lower limit so cards and handles stay usable when zoomed out.
 */
#include "logic/sequence/sequence_geometry.h"

#include "core/pycompat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace hmi::logic::sequence {

int round_int(double v) noexcept
{
    const double r = round_half_even(v);
    // Tested before the cast, because converting a double outside the range of int is undefined
    // behaviour.
    if (!std::isfinite(r) || r < double(INT_MIN) || r > double(INT_MAX))
        return 0;
    return int(r);
}

int to_widget(double stored, double zoom) noexcept
{
    return round_int(stored * zoom);
}

std::int64_t to_stored(int pixel, double zoom) noexcept
{
    const double z = zoom == 0.0 ? 1.0 : zoom;
    return round_half_even_int(pixel / z).value_or(0);
}

QSize card_size(double zoom) noexcept
{
    // Each side has its own floor: at zoom 0.4 the width is 68, but the height of 32 is raised to
    // 36.
    return QSize(std::max(CARD_MIN_W, round_int(CARD_W * zoom)), std::max(CARD_MIN_H, round_int(CARD_H * zoom)));
}

double card_font_pt(double base_pt, double zoom) noexcept
{
    return std::max(CARD_FONT_MIN_PT, base_pt * zoom);
}

int handle_size(double zoom) noexcept
{
    return std::max(HANDLE_MIN_SIZE, round_int(HANDLE_SIZE * zoom));
}

int handle_font_pt(double zoom) noexcept
{
    return std::max(HANDLE_MIN_FONT_PT, round_int(HANDLE_FONT_PT * zoom));
}

double clamp_zoom(double z) noexcept
{
    // Without this test the min and max below would turn NaN into ZOOM_MAX, as comparisons with
    // NaN are false.
    if (std::isnan(z))
        return ZOOM_MIN;
    return std::max(ZOOM_MIN, std::min(ZOOM_MAX, z));
}

std::optional<double> zoom_change(double current, double requested) noexcept
{
    const double z = clamp_zoom(requested);
    // Compares after clamping, so zooming in further at 2.5 reports no change.
    if (std::abs(z - current) < ZOOM_EPSILON)
        return std::nullopt;
    return z;
}

int zoom_percent(double z) noexcept
{
    return round_int(z * 100.0);
}

QPoint midpoint(QPoint a, QPoint b) noexcept
{
    // Floor division, also for negative sums.
    const auto half_down = [](int s) { return s >= 0 ? s / 2 : -((-s + 1) / 2); };
    // A sum of -3 gives -2, where plain integer division would give -1.
    return QPoint(half_down(a.x() + b.x()), half_down(a.y() + b.y()));
}

QPoint centered_top_left(QPoint p, QSize size) noexcept
{
    return QPoint(p.x() - size.width() / 2, p.y() - size.height() / 2);
}

std::array<QPoint, 3> arrowhead_points(QPoint pa, QPoint pb) noexcept
{
    const double dy = pb.y() - pa.y();
    const double dx = pb.x() - pa.x();
    const double angle = (dx == 0.0 && dy == 0.0) ? 0.0 : std::atan2(dy, dx);
    const double side = std::numbers::pi / 7.0;
    // For a segment from (0, 0) to (100, 0) the corners are (93, 3) and (93, -3).
    const auto corner = [&](double a) {
        return QPoint(round_int(pb.x() - ARROWHEAD_LENGTH * std::cos(a)),
                      round_int(pb.y() - ARROWHEAD_LENGTH * std::sin(a)));
    };
    return {pb, corner(angle - side), corner(angle + side)};
}

}  // namespace hmi::logic::sequence
