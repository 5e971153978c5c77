#include "vision/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

namespace hmi::vision {

double symbol_candidate_threshold(double min_match_pct)
{
    const double clamped = std::max(0.0, std::min(100.0, min_match_pct));
    return std::max(clamped / 100.0, SYMBOL_MIN_CANDIDATE_SCORE);
}

namespace {

// The grid bucket of a position, a cell the size of the symbol: a kept box can
// overlap a candidate only from the candidate's bucket or one of its eight
// neighbours. Floor division, so negative positions bucket as well.
std::int64_t bucket_of(int v, int cell)
{
    return v >= 0 ? v / cell : -((-static_cast<std::int64_t>(v) + cell - 1) / cell);
}

std::uint64_t bucket_key(std::int64_t bx, std::int64_t by)
{
    return (static_cast<std::uint64_t>(bx) << 32) ^ static_cast<std::uint32_t>(by);
}

}  // namespace

std::vector<PixelBox> suppress_overlapping(const std::vector<SymbolCandidate>& sorted, int symbol_w, int symbol_h)
{
    std::vector<PixelBox> kept;
    // A symbol with no area overlaps nothing.
    if (symbol_w <= 0 || symbol_h <= 0) {
        for (const SymbolCandidate& c : sorted)
            kept.push_back({c.x, c.y, symbol_w, symbol_h});
        return kept;
    }
    const double limit = SYMBOL_NMS_OVERLAP_FRAC * static_cast<double>(symbol_w) * symbol_h;
    const auto overlaps = [&](const SymbolCandidate& c, const PixelBox& k) {
        const int ox0 = std::max(c.x, k.x);
        const int oy0 = std::max(c.y, k.y);
        const int ox1 = std::min(c.x + symbol_w, k.x + k.w);
        const int oy1 = std::min(c.y + symbol_h, k.y + k.h);
        // Boxes that only share an edge do not overlap.
        return ox1 > ox0 && oy1 > oy0 && static_cast<double>(ox1 - ox0) * (oy1 - oy0) > limit;
    };
    // The kept boxes by bucket (indices into kept): on a repetitive scene most
    // places are candidates, and comparing each with every kept box is quadratic.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> buckets;
    for (const SymbolCandidate& c : sorted) {
        const std::int64_t bx = bucket_of(c.x, symbol_w);
        const std::int64_t by = bucket_of(c.y, symbol_h);
        bool suppressed = false;
        for (std::int64_t nx = bx - 1; nx <= bx + 1 && !suppressed; ++nx) {
            for (std::int64_t ny = by - 1; ny <= by + 1 && !suppressed; ++ny) {
                const auto it = buckets.find(bucket_key(nx, ny));
                if (it == buckets.end())
                    continue;
                suppressed = std::any_of(it->second.begin(), it->second.end(),
                                         [&](std::size_t i) { return overlaps(c, kept[i]); });
            }
        }
        if (!suppressed) {
            buckets[bucket_key(bx, by)].push_back(kept.size());
            kept.push_back({c.x, c.y, symbol_w, symbol_h});
        }
    }
    return kept;
}

double mad_score(std::span<const float> a, std::span<const float> b)
{
    if (a.size() != b.size())
        throw std::invalid_argument("mad_score: the arrays differ in size");
    if (a.empty())
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
    const double diff = sum / static_cast<double>(a.size());
    return std::max(0.0, std::min(100.0, 100.0 * (1.0 - diff / 255.0)));
}

std::pair<double, double> box_center(const PixelBox& box)
{
    return {box.x + box.w / 2.0, box.y + box.h / 2.0};
}

double distance_between_boxes_px(const PixelBox& a, const PixelBox& b)
{
    const auto [ax, ay] = box_center(a);
    const auto [bx, by] = box_center(b);
    return std::hypot(bx - ax, by - ay);
}

}  // namespace hmi::vision
