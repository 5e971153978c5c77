/*
 * Draws shapes and contours with known geometry and checks how they are classified and counted.
 * The contour helpers feed the classifier directly; the fixture paints five shapes into one frame,
 * which then runs through the shape count and the contrast count. The expected boxes follow from
 * the drawing coordinates, so moving a shape in the scene means recomputing its box. The last
 * tests tie the "Any" count to the contrast count and check what inverting does.
 */
#include "vision/shapes.h"
#include "vision_test_support.h"

#include <QPainter>
#include <QPolygon>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace hmi::vision {
namespace {

// Starts at -90 degrees, which is the topmost point because y grows downward. Corners are rounded
// to whole pixels, so sides differ slightly in length.
Contour regular_polygon(int n, double radius, double cx, double cy)
{
    Contour c;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n - std::numbers::pi / 2;
        c.push_back({static_cast<int>(std::lround(cx + radius * std::cos(a))),
                     static_cast<int>(std::lround(cy + radius * std::sin(a)))});
    }
    return c;
}

Contour star(double outer, double inner, double cx, double cy)
{
    Contour c;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart alternate between the two radii, which gives five tips and
        // five notches, the first tip at the top.
        const double r = i % 2 == 0 ? outer : inner;
        const double a = std::numbers::pi * i / 5 - std::numbers::pi / 2;
        c.push_back({static_cast<int>(std::lround(cx + r * std::cos(a))),
                     static_cast<int>(std::lround(cy + r * std::sin(a)))});
    }
    return c;
}

Contour rectangle(int w, int h)
{
    // The bounding box of these corners is w x h pixels.
    return {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
}

TEST(VisionShapeClassifier, VertexCountThenAspectThenCircularity)
{
    // With a height of 100, a square reaches from 85 to 118 wide; 84 and 119 are already
    // rectangles. Past four corners roundness decides: 4·pi·area / perimeter² is about 0.86 for
    // the pentagon and about 0.27 for the star. A single point, points on one line and an empty
    // contour all end as "Polygon".
    const std::vector<std::pair<Contour, const char*>> cases{
        {{{5, 5}}, "Polygon"},
        {{{0, 0}, {5, 0}, {10, 0}}, "Polygon"},
        {{}, "Polygon"},
        // A sliver approximates to two vertices: at most three is a triangle.
        {{{0, 0}, {100, 1}, {0, 2}}, "Triangle"},
        {regular_polygon(3, 50, 60, 60), "Triangle"},
        {rectangle(85, 100), "Square"},
        {rectangle(118, 100), "Square"},
        {rectangle(84, 100), "Rectangle"},
        {rectangle(119, 100), "Rectangle"},
        {rectangle(100, 100), "Square"},
        {regular_polygon(5, 60, 80, 80), "Circle"},
        {regular_polygon(6, 60, 80, 80), "Circle"},
        {regular_polygon(40, 60, 80, 80), "Circle"},
        {star(60, 23, 80, 80), "Polygon"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(classify_contour_shape(cases[i].first), cases[i].second) << "case " << i;
}

class VisionShapeCount : public ::testing::Test {
protected:
    // Dark shapes on white, drawn without antialiasing.
    static BgrFrame scene()
    {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        // An outline would widen the filled shapes, and the 100 x 100 square would no longer match
        // its expected box.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPoint(90, 90), 50, 50);                                        // circle
        p.drawPolygon(QPolygon({QPoint(250, 40), QPoint(320, 150), QPoint(180, 150)}));  // triangle
        p.drawRect(400, 40, 100, 100);                                                // square
        p.drawRect(40, 250, 200, 80);                                                 // rectangle
        QPolygon star_points;
        for (const PixelPoint& pt : star(80, 30, 420, 330))
            star_points << QPoint(pt.x, pt.y);
        p.drawPolygon(star_points);  // polygon
        p.end();
        return test::from_image(image);
    }
};

TEST_F(VisionShapeCount, EachKindFindsItsOwnBlob)
{
    const BgrFrame frame = scene();
    // The star's box comes from its rounded tips: radius 80 around (420, 330) puts the top at y
    // 250, the lowest tips at 395 and the side tips at x 344 and 496, hence 153 x 146.
    const std::vector<std::pair<const char*, PixelBox>> expected{
        {"Circle", {40, 40, 101, 101}}, {"Triangle", {180, 40, 141, 111}}, {"Square", {400, 40, 100, 100}},
        {"Rectangle", {40, 250, 200, 80}}, {"Polygon", {344, 250, 153, 146}}};
    for (const auto& [kind, box] : expected) {
        const std::vector<PixelBox> boxes = count_by_shape(frame, 100, QString::fromLatin1(kind));
        ASSERT_EQ(boxes.size(), 1U) << kind;
        // Inside the drawn shape's bounds (the blur and the opening trim
        // sharp tips) and covering most of it.
        const PixelBox& b = boxes[0];
        EXPECT_GE(b.x, box.x - 1) << kind;
        EXPECT_GE(b.y, box.y - 1) << kind;
        EXPECT_LE(b.x + b.w, box.x + box.w + 1) << kind;
        EXPECT_LE(b.y + b.h, box.y + box.h + 1) << kind;
        // At least 80 % of the drawn size, in whole numbers: the star's width of 153 needs 123
        // pixels or more.
        EXPECT_GE(b.w * 10, box.w * 8) << kind;
        EXPECT_GE(b.h * 10, box.h * 8) << kind;
    }
    EXPECT_EQ(count_by_shape(frame, 100, QStringLiteral("Any")).size(), 5U);
    // Kind names are case-sensitive, and an unknown kind counts nothing instead of falling back to
    // "Any".
    EXPECT_TRUE(count_by_shape(frame, 100, QStringLiteral("circle")).empty());
    EXPECT_TRUE(count_by_shape(frame, 100, QStringLiteral("Hexagon")).empty());
}

TEST_F(VisionShapeCount, AnyIsTheContrastCountInItsOrder)
{
    const BgrFrame frame = scene();
    // Comparing whole vectors also pins the order of the boxes, for both polarities and with no
    // area limit at all.
    for (const bool invert : {false, true}) {
        for (const int min_area : {0, 100, 5000})
            EXPECT_EQ(count_by_shape(frame, min_area, QStringLiteral("Any"), invert),
                      count_by_contrast(frame, min_area, invert))
                << invert << " " << min_area;
    }
}

TEST(VisionContrastCount, InvertCountsTheBackgroundInstead)
{
    const BgrFrame frame = test::solid(200, 150, {255, 255, 255});
    test::fill_rect(frame, 60, 40, 50, 50, {20, 20, 20});
    const std::vector<PixelBox> dark = count_by_contrast(frame, 10);
    ASSERT_EQ(dark.size(), 1U);
    EXPECT_NEAR(dark[0].x, 60, 1);
    EXPECT_NEAR(dark[0].w, 50, 2);
    // Inverted, the white surround is the one blob. It encloses the dark square, so its box is the
    // whole frame.
    EXPECT_EQ(count_by_contrast(frame, 10, true), (std::vector<PixelBox>{{0, 0, 200, 150}}));
    // An area above every blob's counts nothing.
    EXPECT_TRUE(count_by_contrast(frame, 10000).empty());
    // An empty frame is an error here, not a count of zero.
    EXPECT_THROW(count_by_contrast(BgrFrame(), 10), std::exception);
}

}  // namespace
}  // namespace hmi::vision
