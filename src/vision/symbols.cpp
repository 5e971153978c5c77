#include "vision/symbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace hmi::vision {

double symbol_candidate_threshold(double min_match_pct)
{
    const double clamped = std::max(0.0, std::min(100.0, min_match_pct));
    return std::max(clamped / 100.0, SYMBOL_MIN_CANDIDATE_SCORE);
}

namespace {

// The kept boxes by grid bucket, a cell the size of the symbol counted from
// the top-left candidate: a kept box can overlap a candidate only from the
// candidate's bucket or one of its eight neighbours. The cells are an array
// when there are not many more of them than candidates (always so for a
// correlation map), a hash of the occupied ones otherwise.
class KeptBuckets {
public:
    KeptBuckets(const std::vector<SymbolCandidate>& sorted, int cell_w, int cell_h) : cell_w_(cell_w), cell_h_(cell_h)
    {
        int max_x = 0;
        int max_y = 0;
        if (!sorted.empty()) {
            min_x_ = max_x = sorted.front().x;
            min_y_ = max_y = sorted.front().y;
        }
        for (const SymbolCandidate& c : sorted) {
            min_x_ = std::min(min_x_, c.x);
            max_x = std::max(max_x, c.x);
            min_y_ = std::min(min_y_, c.y);
            max_y = std::max(max_y, c.y);
        }
        cols_ = bucket(max_x, min_x_, cell_w_) + 1;
        rows_ = bucket(max_y, min_y_, cell_h_) + 1;
        const auto cells = static_cast<std::uint64_t>(cols_) * static_cast<std::uint64_t>(rows_);
        if (cells <= std::max<std::uint64_t>(sorted.size(), 4096))
            grid_.resize(static_cast<std::size_t>(cells));
    }

    std::int64_t column(int x) const { return bucket(x, min_x_, cell_w_); }
    std::int64_t row(int y) const { return bucket(y, min_y_, cell_h_); }

    // The kept boxes of a bucket; none outside the candidates' extent.
    const std::vector<std::size_t>* at(std::int64_t col, std::int64_t row) const
    {
        if (col < 0 || row < 0 || col >= cols_ || row >= rows_)
            return nullptr;
        if (!grid_.empty())
            return &grid_[static_cast<std::size_t>(index(col, row))];
        const auto it = sparse_.find(index(col, row));
        return it == sparse_.end() ? nullptr : &it->second;
    }

    void add(std::int64_t col, std::int64_t row, std::size_t kept_index)
    {
        if (!grid_.empty())
            grid_[static_cast<std::size_t>(index(col, row))].push_back(kept_index);
        else
            sparse_[index(col, row)].push_back(kept_index);
    }

private:
    // Below rows x columns, which fits in 64 unsigned bits.
    std::uint64_t index(std::int64_t col, std::int64_t row) const
    {
        return static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(cols_) + static_cast<std::uint64_t>(col);
    }

    static std::int64_t bucket(int v, int origin, int cell)
    {
        return (static_cast<std::int64_t>(v) - origin) / cell;
    }

    int cell_w_;
    int cell_h_;
    int min_x_ = 0;
    int min_y_ = 0;
    std::int64_t cols_ = 0;
    std::int64_t rows_ = 0;
    std::vector<std::vector<std::size_t>> grid_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> sparse_;
};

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
    // On a repetitive scene most places are candidates: comparing each with
    // every kept box would be quadratic.
    KeptBuckets buckets(sorted, symbol_w, symbol_h);
    // The candidate's own bucket first: the box that suppresses it is most
    // often there.
    constexpr std::array<std::pair<int, int>, 9> NEIGHBOURS{
        {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
    for (const SymbolCandidate& c : sorted) {
        const std::int64_t col = buckets.column(c.x);
        const std::int64_t row = buckets.row(c.y);
        const bool suppressed = std::any_of(NEIGHBOURS.begin(), NEIGHBOURS.end(), [&](const auto& d) {
            const std::vector<std::size_t>* near = buckets.at(col + d.first, row + d.second);
            return near != nullptr &&
                   std::any_of(near->begin(), near->end(), [&](std::size_t i) { return overlaps(c, kept[i]); });
        });
        if (!suppressed) {
            buckets.add(col, row, kept.size());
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
