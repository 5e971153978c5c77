/*
 * Checks symbol counting, finding the best symbol place, shape scoring and the search around a
 * taught position, all on generated pixels. Seeded noise stands in for symbols because it matches
 * only itself, and pasting it at known places fixes the boxes to expect. The expected scores come
 * from simple brightness and deviation sums. Frames are drawn on through const references, so a
 * test that needs a changed copy clones first.
 */
#include "vision/colour.h"
#include "vision/symbols.h"
#include "vision_test_support.h"

#include <gtest/gtest.h>

namespace hmi::vision {
namespace {

using test::fill_rect;
using test::solid;

// A patch of noise that correlates with nothing but itself.
BgrFrame noise(int w, int h, std::uint32_t seed)
{
    // A linear congruential generator whose unsigned arithmetic wraps, so a seed gives the same
    // pixels on each run and platform. The top byte is taken because the low bits of such a
    // generator repeat after short periods.
    BgrFrame f(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * 3; ++x) {
            seed = seed * 1664525U + 1013904223U;
            f.row(y)[x] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
    return f;
}

// Writes into the pixels of a const frame and does not clip: the patch must lie wholly inside the
// target. It copies row by row, three bytes a pixel.
void paste(const BgrFrame& into, const BgrFrame& patch, int x, int y)
{
    for (int yy = 0; yy < patch.height(); ++yy)
        std::memcpy(into.pixel(x, y + yy), patch.row(yy), static_cast<std::size_t>(patch.width()) * 3);
}

TEST(VisionSymbolCount, ThresholdHasTheCandidateFloor)
{
    // The percentage becomes a fraction held between 0.35 and 1: 20 gives 0.35 instead of 0.2, and
    // 150 gives 1.0.
    const std::vector<std::pair<double, double>> cases{{20, 0.35}, {0, 0.35}, {-5, 0.35}, {150, 1.0}, {80, 0.8}};
    for (const auto& [pct, threshold] : cases)
        EXPECT_DOUBLE_EQ(symbol_candidate_threshold(pct), threshold) << pct;
}

TEST(VisionSymbolCount, SuppressionAboveThirtyPercentOfTheSymbolsArea)
{
    struct Case {
        const char* name;
        // Must already be ordered from the highest score down, since an earlier candidate
        // suppresses the later ones.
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
    // A shift of 7 shares 3 x 10 = 30 pixels, which is not above the limit, while a shift of 6
    // shares 40 and drops the weaker box. In the chain the box at 12 overlaps only the dropped one
    // at 6, so it stays. The diagonal pairs share 30 and 36 pixels.
    for (const Case& c : cases)
        EXPECT_EQ(suppress_overlapping(c.sorted, 10, 10), c.kept) << c.name;
}

TEST(VisionSymbolCount, CountsEveryInstanceStrongestFirst)
{
    const BgrFrame symbol = noise(24, 16, 7);
    const BgrFrame frame = noise(640, 480, 99);
    paste(frame, symbol, 300, 60);
    paste(frame, symbol, 40, 200);
    paste(frame, symbol, 500, 400);
    // Equal scores: the upper row first, then the left one.
    EXPECT_EQ(count_by_symbol(frame, symbol, 80),
              (std::vector<PixelBox>{{300, 60, 24, 16}, {40, 200, 24, 16}, {500, 400, 24, 16}}));
    // A weaker copy comes after the exact ones.
    BgrFrame dimmed = symbol.clone();
    // Zeroes 11 of the 72 bytes in each row, which weakens the match without destroying it.
    for (int y = 0; y < dimmed.height(); ++y) {
        for (int x = 0; x < dimmed.width() * 3; x += 7)
            dimmed.row(y)[x] = 0;
    }
    // Placed above all the exact copies, so it would come first if the order were by row; coming
    // last shows that the score decides before the position.
    paste(frame, dimmed, 100, 20);
    const std::vector<PixelBox> boxes = count_by_symbol(frame, symbol, 50);
    ASSERT_EQ(boxes.size(), 4U);
    EXPECT_EQ(boxes.back(), (PixelBox{100, 20, 24, 16}));
}

TEST(VisionSymbolCount, EmptyAndOversizedSymbols)
{
    const BgrFrame frame = noise(40, 30, 1);
    // A symbol as large as the frame has exactly one position and is still found.
    EXPECT_EQ(count_by_symbol(frame, frame, 90), (std::vector<PixelBox>{{0, 0, 40, 30}}));
    // One pixel too wide or too tall leaves no position. The limit of 0 makes sure that the size,
    // not the score, is what empties the result.
    EXPECT_TRUE(count_by_symbol(frame, noise(41, 30, 2), 0).empty());
    EXPECT_TRUE(count_by_symbol(frame, BgrFrame(), 0).empty());
    EXPECT_TRUE(count_by_symbol(BgrFrame(), frame, 0).empty());
    EXPECT_FALSE(find_symbol(frame, noise(40, 31, 2), 0));
    EXPECT_FALSE(find_symbol(frame, BgrFrame(), 0));
}

TEST(VisionFindSymbol, BestPlaceWithoutTheFloor)
{
    const BgrFrame symbol = noise(20, 20, 5);
    const BgrFrame frame = noise(200, 100, 6);
    paste(frame, symbol, 130, 45);
    const std::optional<SymbolMatch> m = find_symbol(frame, symbol, 90);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->box, (PixelBox{130, 45, 20, 20}));
    // The correlation is computed in floating point, so even an exact copy is compared with a
    // tolerance.
    EXPECT_NEAR(m->match_pct, 100.0, 1e-3);

    // One position whose correlation is -1: no value even at 0 %.
    BgrFrame inverted = symbol.clone();
    for (int y = 0; y < inverted.height(); ++y) {
        for (int x = 0; x < inverted.width() * 3; ++x)
            inverted.row(y)[x] = static_cast<std::uint8_t>(255 - inverted.row(y)[x]);
    }
    EXPECT_FALSE(find_symbol(inverted, symbol, 0));
    // A limit below zero does not let a negative correlation through either.
    EXPECT_FALSE(find_symbol(inverted, symbol, -50));
    // At 0 % the best place of unrelated noise is still returned when it correlates at all.
    const std::optional<SymbolMatch> weak = find_symbol(noise(200, 100, 8), symbol, 0);
    ASSERT_TRUE(weak);
    EXPECT_GE(weak->match_pct, 0.0);
    // Below the 35 % floor that counting applies, so the place is returned only because finding
    // has no such floor.
    EXPECT_LT(weak->match_pct, 35.0);
    // The limit is inclusive: the score itself still passes, and 0.01 more refuses it.
    // Regenerating the noise from seed 8 gives the same frame, hence the same score.
    EXPECT_TRUE(find_symbol(noise(200, 100, 8), symbol, weak->match_pct));
    EXPECT_FALSE(find_symbol(noise(200, 100, 8), symbol, weak->match_pct + 0.01));
}

TEST(VisionShapeScore, BrightnessAndStructure)
{
    const BgrFrame detailed = noise(30, 20, 3);
    EXPECT_DOUBLE_EQ(shape_similarity_pct(detailed, detailed), 100.0);
    // Two even areas of equal brightness match fully, although their sizes differ and neither has
    // any structure.
    EXPECT_DOUBLE_EQ(shape_similarity_pct(solid(10, 10, {90, 90, 90}), solid(12, 7, {90, 90, 90})), 100.0);
    EXPECT_DOUBLE_EQ(shape_similarity_pct(solid(10, 10, {0, 0, 0}), solid(10, 10, {255, 255, 255})), 0.0);
    // An empty picture on either side scores 0 and does not throw.
    EXPECT_EQ(shape_similarity_pct(BgrFrame(), detailed), 0.0);
    EXPECT_EQ(shape_similarity_pct(detailed, BgrFrame()), 0.0);

    // Master: deviation 20; test: deviation 1, so structure 5.
    BgrFrame master(20, 20);
    BgrFrame flat(20, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Both checkerboards average 100 and alternate in step, so brightness and pattern
            // agree and only the contrast differs: 1 / 20 is 5 %.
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
    // The edge lies at half the width in both pictures, so it lines up again once they have the
    // same size.
    BgrFrame big(40, 40);
    fill_rect(big, 0, 0, 20, 40, {30, 30, 30});
    fill_rect(big, 20, 0, 20, 40, {220, 220, 220});
    EXPECT_GT(shape_similarity_pct(blocks, big), 90.0);
}

TEST(VisionShapeSearch, FindsTheMasterWithinTheMargin)
{
    const BgrFrame master = noise(30, 20, 11);
    const BgrFrame frame = solid(320, 240, {128, 128, 128});
    paste(frame, master, 105, 63);  // taught at (100, 60)
    // The pattern lies 5 right and 3 below its taught corner, within the margin of 10. A margin of
    // 3 cannot reach the shift of 5.
    const SearchResult found = shape_search_pct(master, frame, 100, 60, 30, 20, 10);
    EXPECT_EQ(found.found, (PixelPoint{105, 63}));
    EXPECT_NEAR(found.score, 100.0, 1e-3);

    // Margin 0: the fixed-position score at the taught corner.
    const SearchResult fixed = shape_search_pct(master, frame, 100, 60, 30, 20, 0);
    // The taught corner comes back whatever is there, with the score of that very crop.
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
    // A clone has pixels of its own, so the pattern just drawn stays intact for the search further
    // down.
    BgrFrame flatter = flat.clone();
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const int v = (x + y) % 2 == 0 ? 120 : 135;  // deviation 7.5
            test::set_pixel(flatter, x, y, {v, v, v});
        }
    }
    const BgrFrame frame = noise(200, 150, 4);
    paste(frame, flatter, 60, 40);
    // The pattern lies 10 pixels off in both directions, so a margin of 50 could reach it. The
    // result staying at (50, 30) shows that the flat master stops the search.
    for (const int margin : {0, 5, 50}) {
        const SearchResult r = shape_search_pct(flatter, frame, 50, 30, 20, 20, margin);
        EXPECT_EQ(r.found, (PixelPoint{50, 30})) << margin;
        EXPECT_DOUBLE_EQ(r.score, shape_similarity_pct(flatter, crop_frame(frame, 50, 30, 20, 20))) << margin;
    }
    // Deviation 8 searches.
    paste(frame, flat, 60, 40);
    // One grey level more contrast than the previous pattern, pasted over it, and the search moves
    // to it.
    EXPECT_EQ(shape_search_pct(flat, frame, 50, 30, 20, 20, 15).found, (PixelPoint{60, 40}));

    // The window, cut by the frame's edge, no longer holds the master.
    const BgrFrame master = noise(30, 30, 12);
    // The 200 x 150 frame leaves only 15 x 15 pixels from (185, 135) on, too few for a 30 x 30
    // master. The score is 0 and the taught corner is returned.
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
    // The correlation is negative here, and the score stops at 0 instead of going below it.
    EXPECT_EQ(r.score, 0.0);
    EXPECT_EQ(r.found, (PixelPoint{0, 0}));
}

TEST(VisionBoxDistance, CentresAndTheirDistance)
{
    // Centres are not rounded: 10 + 5 / 2 is 12.5.
    EXPECT_EQ(box_center({10, 20, 5, 5}), (std::pair<double, double>{12.5, 22.5}));
    EXPECT_DOUBLE_EQ(distance_between_boxes_px({0, 0, 10, 10}, {30, 40, 10, 10}), 50.0);
    // Both boxes share a corner, yet their centres are (5, 5) and (15, 15): the distance is
    // between centres, not corners.
    EXPECT_DOUBLE_EQ(distance_between_boxes_px({0, 0, 10, 10}, {0, 0, 30, 30}), std::hypot(10.0, 10.0));
    const std::vector<float> a{0, 255, 10};
    const std::vector<float> b{255, 0, 10};
    EXPECT_DOUBLE_EQ(mad_score(a, a), 100.0);
    // The differences 255, 255 and 0 average 170, and that share of 255 is taken off 100 %.
    EXPECT_NEAR(mad_score(a, b), 100.0 * (1.0 - 170.0 / 255.0), 1e-12);
    EXPECT_DOUBLE_EQ(mad_score(std::vector<float>{0, 0}, std::vector<float>{255, 255}), 0.0);
}

}  // namespace
}  // namespace hmi::vision
