// Taught pictures against the live one: counting and finding a symbol by
// normalised correlation, the shape scores of a teach region, and the
// distance between two found boxes.
#pragma once

#include "vision/bgr_frame.h"

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace hmi::vision {

// A position becomes a candidate from this correlation up, whatever the
// caller's threshold.
inline constexpr double SYMBOL_MIN_CANDIDATE_SCORE = 0.35;
// A candidate overlapping a kept box by more than this share of the symbol's
// area is suppressed.
inline constexpr double SYMBOL_NMS_OVERLAP_FRAC = 0.3;
// Below this gray-level deviation the master crop is too flat to search for.
inline constexpr double SEARCH_FLAT_STD_MIN = 8.0;

struct SymbolMatch {
    PixelBox box;
    double match_pct = 0.0;  // correlation x 100, neither clamped nor rounded
};

struct SearchResult {
    double score = 0.0;  // 0-100
    PixelPoint found;    // top-left corner in frame pixels
};

struct SymbolCandidate {
    int x = 0;
    int y = 0;
    float score = 0.0F;
};

// Need OpenCV. Empty or oversized symbols give an empty list / no value.
std::vector<PixelBox> count_by_symbol(const BgrFrame& frame, const BgrFrame& symbol, double min_match_pct);
std::optional<SymbolMatch> find_symbol(const BgrFrame& frame, const BgrFrame& symbol, double min_match_pct);
double shape_similarity_pct(const BgrFrame& master_crop, const BgrFrame& test_crop);
SearchResult shape_search_pct(const BgrFrame& master_crop, const BgrFrame& frame, int region_x, int region_y,
                              int region_w, int region_h, int margin);

// Without an engine.

// The candidate threshold of count_by_symbol: the percentage clamped to
// 0-100, as a fraction, never below SYMBOL_MIN_CANDIDATE_SCORE.
double symbol_candidate_threshold(double min_match_pct);
// Greedy suppression of candidates sorted strongest first (equal scores in
// row order): each one is kept unless it overlaps a kept box by more than
// SYMBOL_NMS_OVERLAP_FRAC of the symbol's area.
std::vector<PixelBox> suppress_overlapping(const std::vector<SymbolCandidate>& sorted, int symbol_w, int symbol_h);
// 100 x (1 - mean |a - b| / 255), clamped to 0-100.
double mad_score(std::span<const float> a, std::span<const float> b);
std::pair<double, double> box_center(const PixelBox& box);
double distance_between_boxes_px(const PixelBox& a, const PixelBox& b);

}  // namespace hmi::vision
