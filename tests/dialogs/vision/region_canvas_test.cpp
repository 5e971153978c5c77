// The two frame canvases: the letterbox offset, pixmap-local marks that are
// never clamped, drags in every direction, the click cycle, and what each
// paints.
#include "teach_fixture.h"

#include <QPixmap>

namespace hmi::test {
namespace {

// Drives RoiCanvas and TwoPointCanvas with synthetic mouse events and checks both the geometry
// they report and the pixels they paint. The path under test runs from a widget position, less
// pixmap_offset(), to the pixmap-local mark that region_rect() or points() hands back. A canvas is
// sized and given a picture first, because the offset depends on both. Some tests send raw widget
// positions so the offset arithmetic itself is exercised; others use the fixture's helpers, which
// add the offset for them.
QPixmap picture(int w, int h)
{
    QPixmap p(w, h);
    p.fill(Qt::gray);
    return p;
}

TEST(RegionCanvasTest, TheOffsetCentresThePixmapInTheWholeWidget)
{
    struct Case {
        QSize widget, pixmap;
        QPoint offset;
    };
    // Half the spare space goes before the picture, rounded down: 641 - 480 leaves 161, so x is
    // 80, and 643 - 640 leaves 3, so x is 1. The odd widths pin that rounding.
    const Case cases[] = {{{641, 400}, {480, 360}, {80, 20}},
                          {{641, 480}, {640, 480}, {0, 0}},
                          {{643, 480}, {640, 480}, {1, 0}},
                          {{480, 360}, {700, 500}, {0, 0}}};  // larger than the widget: never negative
    for (const Case& c : cases) {
        RoiCanvas roi;
        TwoPointCanvas two;
        roi.resize(c.widget);
        two.resize(c.widget);
        roi.set_frame_pixmap(picture(c.pixmap.width(), c.pixmap.height()));
        two.set_frame_pixmap(picture(c.pixmap.width(), c.pixmap.height()));
        EXPECT_EQ(roi.pixmap_offset(), c.offset) << c.widget.width() << "x" << c.widget.height();
        EXPECT_EQ(two.pixmap_offset(), c.offset);
    }
}

TEST(RegionCanvasTest, AResizeAfterThePictureMovesTheOffsetAndTheDragFollows)
{
    RoiCanvas canvas;
    canvas.resize(480, 360);
    canvas.set_frame_pixmap(picture(480, 360));
    // No new picture follows this resize, so the offset has to come from the current widget size;
    // one remembered from set_frame_pixmap() would still be (0, 0).
    canvas.resize(640, 480);  // the same picture now sits at (80, 60)
    EXPECT_EQ(canvas.pixmap_offset(), QPoint(80, 60));
    QTest::mousePress(&canvas, Qt::LeftButton, {}, {90, 80});
    QTest::mouseMove(&canvas, {129, 109});
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, {129, 109});
    ASSERT_TRUE(canvas.region_rect());
    // QRect counts both corners. Less the offset, the drag runs from (10, 20) to (49, 49), which
    // is 40 by 30 and not 39 by 29.
    EXPECT_EQ(*canvas.region_rect(), QRect(10, 20, 40, 30));
}

TEST(RegionCanvasTest, DragsGivePositiveRectanglesInPixmapPixelsWithoutClamping)
{
    // The rows hold raw widget pixels. "From the margin" goes from (10, 5) to (90, 30); less (80,
    // 20) that is (-70, -15) to (10, 10), so 81 by 26 with both corners counted. The negative
    // corner is kept as it is.
    struct Case {
        const char* what;
        QPoint from, to;  // widget pixels
        QRect rect;       // pixmap-local
    };
    // A 641 x 400 canvas showing 480 x 360: the picture starts at (80, 20).
    const Case cases[] = {
        {"down-right", {100, 50}, {139, 79}, {20, 30, 40, 30}},
        {"up-left", {139, 79}, {100, 50}, {20, 30, 40, 30}},
        {"up-right", {100, 79}, {139, 50}, {20, 30, 40, 30}},
        {"down-left", {139, 50}, {100, 79}, {20, 30, 40, 30}},
        {"a click", {100, 50}, {100, 50}, {20, 30, 1, 1}},
        {"from the margin", {10, 5}, {90, 30}, {-70, -15, 81, 26}},
        {"past the widget", {600, 300}, {700, 450}, {520, 280, 101, 151}},
    };
    for (const Case& c : cases) {
        RoiCanvas canvas;
        canvas.resize(641, 400);
        canvas.set_frame_pixmap(picture(480, 360));
        QTest::mousePress(&canvas, Qt::LeftButton, {}, c.from);
        QTest::mouseMove(&canvas, c.to);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, c.to);
        ASSERT_TRUE(canvas.region_rect()) << c.what;
        EXPECT_EQ(*canvas.region_rect(), c.rect) << c.what;
        // After the release, moves change nothing.
        QTest::mouseMove(&canvas, {300, 300});
        EXPECT_EQ(*canvas.region_rect(), c.rect) << c.what;
    }
}

TEST(RegionCanvasTest, OnlyALeftPressOnAShownPictureStartsARectangle)
{
    RoiCanvas canvas;
    canvas.resize(480, 360);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, {50, 50});  // no picture yet
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, {50, 50});
    EXPECT_FALSE(canvas.region_rect());
    canvas.set_frame_pixmap(picture(480, 360));
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(&canvas, b, {}, {50, 50});
        QTest::mouseRelease(&canvas, b, {}, {50, 50});
    }
    EXPECT_FALSE(canvas.region_rect());
    canvas.set_initial_rect({5, 5, 20, 20});
    drag_rect(&canvas, 100, 100, 10, 10);  // a new drag replaces the pre-seeded one
    EXPECT_EQ(*canvas.region_rect(), QRect(100, 100, 10, 10));
    canvas.set_committed_regions({{QStringLiteral("A"), {1, 2, 3, 4}}});
    // The rectangle being drawn and the named regions are separate state: this empties the first
    // and must leave the second alone.
    canvas.clear_drag();
    EXPECT_FALSE(canvas.region_rect());
    EXPECT_EQ(canvas.committed_regions().size(), 1);  // committed regions stay
}

TEST(RegionCanvasTest, CommittedRegionsAreLabelledAndTheDragIsDrawnOverThem)
{
    RoiCanvas canvas;
    canvas.resize(641, 400);
    // Black keeps the picture itself from supplying either overlay colour.
    QPixmap black(480, 360);
    black.fill(Qt::black);
    canvas.set_frame_pixmap(black);
    canvas.set_committed_regions({{QStringLiteral("Region 1"), {40, 60, 100, 80}}});
    canvas.set_initial_rect({300, 200, 60, 40});
    // grab() renders the whole widget, margins included, so each sample below has to add the
    // pixmap offset.
    const QImage img = canvas.grab().toImage();
    const QPoint off = canvas.pixmap_offset();
    EXPECT_EQ(img.pixelColor(off + QPoint(40, 100)), QColor(0x39, 0xd3, 0x53));  // the outline's left edge
    // The label sits just above the outline, inside the picture's margin rows.
    bool label = false;
    // The outline's top row is 60, so rows 44 to 58 lie above it and a match there comes from the
    // label. One matching pixel is enough, since the glyph shapes depend on the font.
    for (int y = off.y() + 44; y < off.y() + 59; ++y) {
        for (int x = off.x() + 42; x < off.x() + 100; ++x)
            label = label || img.pixelColor(x, y) == QColor(0x39, 0xd3, 0x53);
    }
    EXPECT_TRUE(label);
    // A dashed line has gaps, so the sample must land on a dash; three pixels below the corner it
    // does.
    EXPECT_EQ(img.pixelColor(off + QPoint(300, 203)), QColor(0xf0, 0xa0, 0x20));  // the dashed drag
    canvas.set_committed_regions({});
    EXPECT_NE(canvas.grab().toImage().pixelColor(off + QPoint(40, 100)), QColor(0x39, 0xd3, 0x53));
}

TEST(RegionCanvasTest, TwoPointClicksCycleThroughPairs)
{
    TwoPointCanvas canvas;
    canvas.resize(641, 400);
    canvas.set_frame_pixmap(picture(480, 360));
    QTest::mouseClick(&canvas, Qt::RightButton, {}, {100, 100});
    EXPECT_FALSE(canvas.point_a());
    click(&canvas, {10, 20});
    // One click sets point A, but points() stays empty until the pair is complete.
    EXPECT_FALSE(canvas.points());
    click(&canvas, {30, 40});
    ASSERT_TRUE(canvas.points());
    EXPECT_EQ(canvas.points()->first, QPoint(10, 20));
    EXPECT_EQ(canvas.points()->second, QPoint(30, 40));
    click(&canvas, {-5, 7});  // a third click starts a new pair, in the margin too
    EXPECT_FALSE(canvas.points());
    EXPECT_EQ(canvas.point_a(), QPoint(-5, 7));
    click(&canvas, {50, 60});
    const QImage img = canvas.grab().toImage();
    // The second point is (50, 60), so this pixel, four to the right, misses the centre and tests
    // the horizontal arm.
    EXPECT_EQ(img.pixelColor(canvas.pixmap_offset() + QPoint(54, 60)), QColor(0xf0, 0xa0, 0x20));  // a cross arm
    canvas.clear_points();
    EXPECT_FALSE(canvas.point_a());
    EXPECT_FALSE(canvas.points());
}

}  // namespace
}  // namespace hmi::test
