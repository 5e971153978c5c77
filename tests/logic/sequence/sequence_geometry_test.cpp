// Diagram geometry: sizes at the zoom bounds, the zoom chain, stored and
// widget coordinates with halves to even, bend points and arrowheads.
#include "logic/sequence/sequence_geometry.h"

#include <gtest/gtest.h>

namespace hmi::logic::sequence {
namespace {

TEST(SequenceGeometry, SizesFollowTheZoomWithTheirFloors)
{
    // At 0.4 the floors take over: the height 80 * 0.4 = 32 is raised to 36 and the handle 10.4 to
    // 14, while the width 68 is kept. Card fonts stay fractional; handle fonts are whole points.
    const struct {
        double zoom;
        QSize card;
        int handle, handle_pt;
        double name_pt, desc_pt;
    } cases[] = {
        {0.4, {68, 36}, 14, 5, 5.0, 5.0},
        {1.0, {170, 80}, 26, 8, 9.0, 8.0},
        {1.15, {195, 92}, 30, 9, 10.35, 9.2},
        {2.5, {425, 200}, 65, 20, 22.5, 20.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(card_size(c.zoom), c.card) << c.zoom;
        EXPECT_EQ(handle_size(c.zoom), c.handle) << c.zoom;
        EXPECT_EQ(handle_font_pt(c.zoom), c.handle_pt) << c.zoom;
        EXPECT_DOUBLE_EQ(card_font_pt(CARD_FONT_NUM_NAME_PT, c.zoom), c.name_pt) << c.zoom;
        EXPECT_DOUBLE_EQ(card_font_pt(CARD_FONT_DESC_TIME_PT, c.zoom), c.desc_pt) << c.zoom;
    }
}

TEST(SequenceGeometry, ZoomChainMultipliesStepByStep)
{
    double z = 1.0;
    std::vector<int> labels;
    // Ends once zoom_change returns nothing: the step from 231% would pass the limit and is
    // clamped to 2.5, and from there no change is left.
    while (const std::optional<double> next = zoom_change(z, z * ZOOM_WHEEL_FACTOR)) {
        z = *next;
        labels.push_back(zoom_percent(z));
    }
    EXPECT_EQ(labels, (std::vector<int>{115, 132, 152, 175, 201, 231, 250}));
    EXPECT_DOUBLE_EQ(z, 2.5);
    // A change of 0.005 is too small to count as a new zoom.
    EXPECT_FALSE(zoom_change(1.0, 1.005));
    EXPECT_EQ(zoom_change(1.0, 5.0), 2.5);
    EXPECT_EQ(zoom_change(1.0, 0.1), 0.4);
    z = 1.0;
    for (int i = 0; i < 7; ++i)
        z = zoom_change(z, z / ZOOM_WHEEL_FACTOR).value_or(z);
    EXPECT_DOUBLE_EQ(z, 0.4);
}

TEST(SequenceGeometry, CoordinatesRoundHalvesToEven)
{
    // 5 / 2 = 2.5 goes to 2 and 7 / 2 = 3.5 goes to 4.
    EXPECT_EQ(to_stored(5, 2.0), 2);
    EXPECT_EQ(to_stored(7, 2.0), 4);
    EXPECT_EQ(to_stored(301, 2.0), 150);
    EXPECT_EQ(to_stored(151, 2.0), 76);
    EXPECT_EQ(to_stored(100, 0.4), 250);
    // A zoom of 0 leaves the coordinate undivided.
    EXPECT_EQ(to_stored(9, 0.0), 9);
    EXPECT_EQ(to_widget(5, 2.5), 12);
    EXPECT_EQ(to_widget(250, 1.15), 288);
    EXPECT_EQ(to_widget(13, 1.5), 20);
    EXPECT_EQ(to_widget(15, 1.5), 22);
    EXPECT_EQ(midpoint({84, 39}, {384, 239}), QPoint(234, 139));
    // Midpoints round down instead: 139.5 gives 139, where halves to even would give 140, and -1.5
    // below gives -2.
    EXPECT_EQ(midpoint({84, 39}, {385, 240}), QPoint(234, 139));
    EXPECT_EQ(midpoint({-3, 0}, {0, 0}), QPoint(-2, 0));
    EXPECT_EQ(centered_top_left({100, 50}, {26, 26}), QPoint(87, 37));
}

TEST(SequenceGeometry, ArrowheadPoints)
{
    using Head = std::array<QPoint, 3>;
    // The tip comes first, then the two back corners, here 7 behind it and 3 to either side. Their
    // order is part of the result.
    EXPECT_EQ(arrowhead_points({0, 0}, {100, 0}), (Head{QPoint(100, 0), QPoint(93, 3), QPoint(93, -3)}));
    EXPECT_EQ(arrowhead_points({0, 0}, {0, 100}), (Head{QPoint(0, 100), QPoint(-3, 93), QPoint(3, 93)}));
    EXPECT_EQ(arrowhead_points({100, 100}, {0, 0}), (Head{QPoint(0, 0), QPoint(8, 3), QPoint(3, 8)}));
    // A zero-length last segment points right.
    EXPECT_EQ(arrowhead_points({5, 5}, {5, 5}), (Head{QPoint(5, 5), QPoint(-2, 8), QPoint(-2, 2)}));
}

}  // namespace
}  // namespace hmi::logic::sequence
