#include "vision/colour.h"
#include "vision/symbols.h"
#include "vision_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace hmi::vision {
namespace {

using test::fill_rect;
using test::solid;

// A patch of noise that correlates with nothing but itself.
BgrFrame noise(int w, int h, std::uint32_t seed)
{
    BgrFrame f(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * 3; ++x) {
            seed = seed * 1664525U + 1013904223U;
            f.row(y)[x] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
    return f;
}

void paste(BgrFrame& into, const BgrFrame& patch, int x, int y)
{
    for (int yy = 0; yy < patch.height(); ++yy)
        std::memcpy(into.pixel(x, y + yy), patch.row(yy), static_cast<std::size_t>(patch.width()) * 3);
}

TEST(VisionSymbolCount, ThresholdHasTheCandidateFloor)
{
    const std::vector<std::pair<double, double>> cases{{20, 0.35}, {0, 0.35}, {-5, 0.35}, {150, 1.0}, {80, 0.8}};
    for (const auto& [pct, threshold] : cases)
        EXPECT_DOUBLE_EQ(symbol_candidate_threshold(pct), threshold) << pct;
}

TEST(VisionSymbolCount, SuppressionAboveThirtyPercentOfTheSymbolsArea)
{
    struct Case {
        const char* name;
        std::vector<SymbolCandidate> sorted;
        std::vector<PixelBox> kept;
    };
    // Symbol 10 x 10: 30 % of its area is 30 pixels.
    const std::vector<Case> cases{
        {"exactly 30 %", {{0, 0, 0.9F}, {7, 0, 0.8F}}, {{0, 0, 10, 10}, {7, 0, 10, 10}}},
        {"a little more", {{0, 0, 0.9F}, {6, 0, 0.8F}}, {{0, 0, 10, 10}}},
        {"shared edge", {{0, 0, 0.9F}, {10, 0, 0.8F}, {0, 10, 0.7F}},
         {{0, 0, 10, 10}, {10, 0, 10, 10}, {0, 10, 10, 10}}},
        // The suppressed one suppresses nothing.
        {"suppressed never suppress", {{0, 0, 0.9F}, {6, 0, 0.8F}, {12, 0, 0.7F}}, {{0, 0, 10, 10}, {12, 0, 10, 10}}},
        {"diagonal overlap 5 x 6", {{0, 0, 0.9F}, {5, 4, 0.8F}}, {{0, 0, 10, 10}, {5, 4, 10, 10}}},
        {"diagonal overlap 6 x 6", {{0, 0, 0.9F}, {4, 4, 0.8F}}, {{0, 0, 10, 10}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(suppress_overlapping(c.sorted, 10, 10), c.kept) << c.name;
}

// The greedy suppression with every kept box compared, as the reference.
std::vector<PixelBox> plain_suppression(const std::vector<SymbolCandidate>& sorted, int w, int h)
{
    std::vector<PixelBox> kept;
    for (const SymbolCandidate& c : sorted) {
        const bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const PixelBox& k) {
            const int ox = std::min(c.x + w, k.x + k.w) - std::max(c.x, k.x);
            const int oy = std::min(c.y + h, k.y + k.h) - std::max(c.y, k.y);
            return ox > 0 && oy > 0 && static_cast<double>(ox) * oy > SYMBOL_NMS_OVERLAP_FRAC * w * h;
        });
        if (!suppressed)
            kept.push_back({c.x, c.y, w, h});
    }
    return kept;
}

TEST(VisionSymbolCount, BucketedSuppressionKeepsThePlainResult)
{
    // A repetitive scene at the candidate floor: nearly every place is a
    // candidate, the scores repeat with the pattern's period and tie often.
    struct Case {
        int w, h;        // symbol
        int cols, rows;  // candidate places, from (-37, -11)
        int period;
    };
    const std::vector<Case> cases{
        {10, 10, 160, 120, 10}, {24, 16, 200, 150, 17}, {7, 13, 120, 90, 5}, {1, 1, 60, 45, 3}, {3, 40, 90, 200, 8},
    };
    for (const Case& c : cases) {
        std::vector<SymbolCandidate> candidates;
        std::uint32_t seed = 5;
        for (int y = 0; y < c.rows; ++y) {
            for (int x = 0; x < c.cols; ++x) {
                seed = seed * 1664525U + 1013904223U;
                const int level = (x % c.period) + (y % c.period) + static_cast<int>(seed >> 30);
                candidates.push_back({x - 37, y - 11, 1.0F - 0.01F * static_cast<float>(level)});
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const SymbolCandidate& a, const SymbolCandidate& b) { return a.score > b.score; });
        const std::vector<PixelBox> kept = suppress_overlapping(candidates, c.w, c.h);
        EXPECT_GT(kept.size(), 1U);
        EXPECT_EQ(kept, plain_suppression(candidates, c.w, c.h)) << c.w << "x" << c.h;
    }
    // Clusters far apart: more grid cells than candidates, kept by hash.
    std::vector<SymbolCandidate> sparse;
    std::uint32_t seed = 11;
    for (int cluster = 0; cluster < 60; ++cluster) {
        seed = seed * 1664525U + 1013904223U;
        const int cx = static_cast<int>(seed % 2000000U) - 1000000;
        seed = seed * 1664525U + 1013904223U;
        const int cy = static_cast<int>(seed % 2000000U) - 1000000;
        for (int i = 0; i < 64; ++i)
            sparse.push_back({cx + (i % 8) * 3, cy + (i / 8) * 2, 1.0F - 0.01F * static_cast<float>(i % 5)});
    }
    std::stable_sort(sparse.begin(), sparse.end(),
                     [](const SymbolCandidate& a, const SymbolCandidate& b) { return a.score > b.score; });
    EXPECT_EQ(suppress_overlapping(sparse, 10, 10), plain_suppression(sparse, 10, 10));
    // A symbol with no area overlaps nothing: every candidate stays.
    const std::vector<SymbolCandidate> two{{0, 0, 0.9F}, {0, 0, 0.8F}};
    EXPECT_EQ(suppress_overlapping(two, 0, 10), (std::vector<PixelBox>{{0, 0, 0, 10}, {0, 0, 0, 10}}));
}

TEST(VisionSymbolCount, CountsEveryInstanceStrongestFirst)
{
    const BgrFrame symbol = noise(24, 16, 7);
    BgrFrame frame = noise(640, 480, 99);
    paste(frame, symbol, 300, 60);
    paste(frame, symbol, 40, 200);
    paste(frame, symbol, 500, 400);
    // Equal scores: the upper row first, then the left one.
    EXPECT_EQ(count_by_symbol(frame, symbol, 80),
              (std::vector<PixelBox>{{300, 60, 24, 16}, {40, 200, 24, 16}, {500, 400, 24, 16}}));
    // A weaker copy comes after the exact ones.
    BgrFrame dimmed = symbol.clone();
    for (int y = 0; y < dimmed.height(); ++y) {
        for (int x = 0; x < dimmed.width() * 3; x += 7)
            dimmed.row(y)[x] = 0;
    }
    paste(frame, dimmed, 100, 20);
    const std::vector<PixelBox> boxes = count_by_symbol(frame, symbol, 50);
    ASSERT_EQ(boxes.size(), 4U);
    EXPECT_EQ(boxes.back(), (PixelBox{100, 20, 24, 16}));
}

TEST(VisionSymbolCount, EmptyAndOversizedSymbols)
{
    const BgrFrame frame = noise(40, 30, 1);
    EXPECT_EQ(count_by_symbol(frame, frame, 90), (std::vector<PixelBox>{{0, 0, 40, 30}}));
    EXPECT_TRUE(count_by_symbol(frame, noise(41, 30, 2), 0).empty());
    EXPECT_TRUE(count_by_symbol(frame, BgrFrame(), 0).empty());
    EXPECT_TRUE(count_by_symbol(BgrFrame(), frame, 0).empty());
    EXPECT_FALSE(find_symbol(frame, noise(40, 31, 2), 0));
    EXPECT_FALSE(find_symbol(frame, BgrFrame(), 0));
}

TEST(VisionFindSymbol, BestPlaceWithoutTheFloor)
{
    const BgrFrame symbol = noise(20, 20, 5);
    BgrFrame frame = noise(200, 100, 6);
    paste(frame, symbol, 130, 45);
    const std::optional<SymbolMatch> m = find_symbol(frame, symbol, 90);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->box, (PixelBox{130, 45, 20, 20}));
    EXPECT_NEAR(m->match_pct, 100.0, 1e-3);

    // One position whose correlation is -1: no value even at 0 %.
    BgrFrame inverted = symbol.clone();
    for (int y = 0; y < inverted.height(); ++y) {
        for (int x = 0; x < inverted.width() * 3; ++x)
            inverted.row(y)[x] = static_cast<std::uint8_t>(255 - inverted.row(y)[x]);
    }
    EXPECT_FALSE(find_symbol(inverted, symbol, 0));
    EXPECT_FALSE(find_symbol(inverted, symbol, -50));
    // At 0 % the best place of unrelated noise is still returned when it correlates at all.
    const std::optional<SymbolMatch> weak = find_symbol(noise(200, 100, 8), symbol, 0);
    ASSERT_TRUE(weak);
    EXPECT_GE(weak->match_pct, 0.0);
    EXPECT_LT(weak->match_pct, 35.0);
    EXPECT_TRUE(find_symbol(noise(200, 100, 8), symbol, weak->match_pct));
    EXPECT_FALSE(find_symbol(noise(200, 100, 8), symbol, weak->match_pct + 0.01));
}

TEST(VisionShapeScore, BrightnessAndStructure)
{
    const BgrFrame detailed = noise(30, 20, 3);
    EXPECT_DOUBLE_EQ(shape_similarity_pct(detailed, detailed), 100.0);
    EXPECT_DOUBLE_EQ(shape_similarity_pct(solid(10, 10, {90, 90, 90}), solid(12, 7, {90, 90, 90})), 100.0);
    EXPECT_DOUBLE_EQ(shape_similarity_pct(solid(10, 10, {0, 0, 0}), solid(10, 10, {255, 255, 255})), 0.0);
    EXPECT_EQ(shape_similarity_pct(BgrFrame(), detailed), 0.0);
    EXPECT_EQ(shape_similarity_pct(detailed, BgrFrame()), 0.0);

    // Master: deviation 20; test: deviation 1, so structure 5.
    BgrFrame master(20, 20);
    BgrFrame flat(20, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const int m = (x + y) % 2 == 0 ? 80 : 120;
            const int t = (x + y) % 2 == 0 ? 99 : 101;
            test::set_pixel(master, x, y, {m, m, m});
            test::set_pixel(flat, x, y, {t, t, t});
        }
    }
    EXPECT_NEAR(shape_similarity_pct(master, flat), 5.0, 1e-4);

    // A crop at another resolution is resized first and still scores.
    BgrFrame blocks(20, 20);
    fill_rect(blocks, 0, 0, 10, 20, {30, 30, 30});
    fill_rect(blocks, 10, 0, 10, 20, {220, 220, 220});
    BgrFrame big(40, 40);
    fill_rect(big, 0, 0, 20, 40, {30, 30, 30});
    fill_rect(big, 20, 0, 20, 40, {220, 220, 220});
    EXPECT_GT(shape_similarity_pct(blocks, big), 90.0);
}

TEST(VisionShapeSearch, FindsTheMasterWithinTheMargin)
{
    const BgrFrame master = noise(30, 20, 11);
    BgrFrame frame = solid(320, 240, {128, 128, 128});
    paste(frame, master, 105, 63);  // taught at (100, 60)
    const SearchResult found = shape_search_pct(master, frame, 100, 60, 30, 20, 10);
    EXPECT_EQ(found.found, (PixelPoint{105, 63}));
    EXPECT_NEAR(found.score, 100.0, 1e-3);

    // Margin 0: the fixed-position score at the taught corner.
    const SearchResult fixed = shape_search_pct(master, frame, 100, 60, 30, 20, 0);
    EXPECT_EQ(fixed.found, (PixelPoint{100, 60}));
    EXPECT_DOUBLE_EQ(fixed.score, shape_similarity_pct(master, crop_frame(frame, 100, 60, 30, 20)));
    // Too far for the margin: the best place in the window only.
    EXPECT_LT(shape_search_pct(master, frame, 100, 60, 30, 20, 3).score, 60.0);
}

TEST(VisionShapeSearch, FlatMastersEdgesAndInvertedPatterns)
{
    // Deviation 7.9 (< 8): no search, whatever the margin.
    BgrFrame flat(20, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const int v = (x + y) % 2 == 0 ? 120 : 136;  // deviation 8
            test::set_pixel(flat, x, y, {v, v, v});
        }
    }
    BgrFrame flatter = flat.clone();
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const int v = (x + y) % 2 == 0 ? 120 : 135;  // deviation 7.5
            test::set_pixel(flatter, x, y, {v, v, v});
        }
    }
    BgrFrame frame = noise(200, 150, 4);
    paste(frame, flatter, 60, 40);
    for (const int margin : {0, 5, 50}) {
        const SearchResult r = shape_search_pct(flatter, frame, 50, 30, 20, 20, margin);
        EXPECT_EQ(r.found, (PixelPoint{50, 30})) << margin;
        EXPECT_DOUBLE_EQ(r.score, shape_similarity_pct(flatter, crop_frame(frame, 50, 30, 20, 20))) << margin;
    }
    // Deviation 8 searches.
    paste(frame, flat, 60, 40);
    EXPECT_EQ(shape_search_pct(flat, frame, 50, 30, 20, 20, 15).found, (PixelPoint{60, 40}));

    // The window, cut by the frame's edge, no longer holds the master.
    const BgrFrame master = noise(30, 30, 12);
    EXPECT_EQ(shape_search_pct(master, frame, 190, 140, 30, 30, 5).score, 0.0);
    EXPECT_EQ(shape_search_pct(master, frame, 190, 140, 30, 30, 5).found, (PixelPoint{190, 140}));
    EXPECT_EQ(shape_search_pct(BgrFrame(), frame, 1, 2, 3, 4, 5).found, (PixelPoint{1, 2}));

    // A window holding only the inverted pattern scores 0 at its best place.
    BgrFrame inverted = master.clone();
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 90; ++x)
            inverted.row(y)[x] = static_cast<std::uint8_t>(255 - inverted.row(y)[x]);
    }
    const SearchResult r = shape_search_pct(master, inverted, 0, 0, 30, 30, 4);
    EXPECT_EQ(r.score, 0.0);
    EXPECT_EQ(r.found, (PixelPoint{0, 0}));
}

TEST(VisionBoxDistance, CentresAndTheirDistance)
{
    EXPECT_EQ(box_center({10, 20, 5, 5}), (std::pair<double, double>{12.5, 22.5}));
    EXPECT_DOUBLE_EQ(distance_between_boxes_px({0, 0, 10, 10}, {30, 40, 10, 10}), 50.0);
    EXPECT_DOUBLE_EQ(distance_between_boxes_px({0, 0, 10, 10}, {0, 0, 30, 30}), std::hypot(10.0, 10.0));
    const std::vector<float> a{0, 255, 10};
    const std::vector<float> b{255, 0, 10};
    EXPECT_DOUBLE_EQ(mad_score(a, a), 100.0);
    EXPECT_NEAR(mad_score(a, b), 100.0 * (1.0 - 170.0 / 255.0), 1e-12);
    EXPECT_DOUBLE_EQ(mad_score(std::vector<float>{0, 0}, std::vector<float>{255, 255}), 0.0);
}

}  // namespace
}  // namespace hmi::vision
