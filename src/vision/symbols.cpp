/*
 * Turns symbol match candidates into final boxes and scores how alike two sample arrays are. The
 * functions share no state; only the box distance builds on another one here, the centre. A
 * percentage setting becomes a 0 to 1 score floor, while the array score runs from 0 to 100.
 */
#include "vision/symbols.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace hmi::vision {

double symbol_candidate_threshold(double min_match_pct)
{
    const double clamped = std::max(0.0, std::min(100.0, min_match_pct));
    return std::max(clamped / 100.0, SYMBOL_MIN_CANDIDATE_SCORE);
}

// Greedy: an earlier candidate beats later ones, so the input must come best first. Only kept
// boxes suppress, so a dropped candidate never removes another.
std::vector<PixelBox> suppress_overlapping(const std::vector<SymbolCandidate>& sorted, int symbol_w, int symbol_h)
{
    const double limit = SYMBOL_NMS_OVERLAP_FRAC * static_cast<double>(symbol_w) * symbol_h;
    std::vector<PixelBox> kept;
    for (const SymbolCandidate& c : sorted) {
        bool suppressed = false;
        for (const PixelBox& k : kept) {
            const int ox0 = std::max(c.x, k.x);
            const int oy0 = std::max(c.y, k.y);
            const int ox1 = std::min(c.x + symbol_w, k.x + k.w);
            const int oy1 = std::min(c.y + symbol_h, k.y + k.h);
            // Boxes that only share an edge do not overlap.
            if (ox1 > ox0 && oy1 > oy0 && static_cast<double>(ox1 - ox0) * (oy1 - oy0) > limit) {
                suppressed = true;
                break;
            }
        }
        if (!suppressed)
            kept.push_back({c.x, c.y, symbol_w, symbol_h});
    }
    return kept;
}

double mad_score(std::span<const float> a, std::span<const float> b)
{
    if (a.size() != b.size())
        throw std::invalid_argument("mad_score: the arrays differ in size");
    // Two empty arrays count as no match, which also avoids dividing by zero below.
    if (a.empty())
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
    const double diff = sum / static_cast<double>(a.size());
    // A mean difference of 51 gives 100 * (1 - 0.2) = 80; differences above 255 are held at 0.
    return std::max(0.0, std::min(100.0, 100.0 * (1.0 - diff / 255.0)));
}

std::pair<double, double> box_center(const PixelBox& box)
{
    // Dividing by 2.0 keeps half pixels: x 10 with width 5 gives 12.5.
    return {box.x + box.w / 2.0, box.y + box.h / 2.0};
}

double distance_between_boxes_px(const PixelBox& a, const PixelBox& b)
{
    const auto [ax, ay] = box_center(a);
    const auto [bx, by] = box_center(b);
    return std::hypot(bx - ax, by - ay);
}

}  // namespace hmi::vision
