/*
 * Checks how vision results are laid over a camera picture, from mapped rectangles through readout
 * text to painted pixels. The mapping and the text lines are compared directly, without painting.
 * The paint tests draw an overlay on a black image through one helper and find its shapes again by
 * exact colour with another. A result is passed by pointer, and a null one stands for the time
 * before any analysis.
 */
#include "widgets/types/camera_overlay.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace hmi::widgets {
namespace {

using vision::CodeReading;
using vision::PixelBox;
using vision::VisionResult;

// The overlay painted on a black picture of w x h.
QImage painted(const OverlayRegions& regions, const VisionResult* result, const OverlayMapping& m, int w = 200,
               int h = 160)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the fill is what makes whole images comparable and
    // colour searches reliable.
    image.fill(Qt::black);
    QPainter p(&image);
    draw_vision_overlay(p, regions, result, m);
    p.end();
    return image;
}

// The bounding rectangle of the pixels of exactly `colour`.
QRect extent_of(const QImage& image, const QColor& colour)
{
    // Stays a null rectangle when no pixel has the colour, which the tests use to show that a
    // shape was not drawn.
    QRect r;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // An RGB32 pixel reads back with alpha 255, as does rgb(), so whole values compare. A
            // blended or antialiased edge pixel does not count.
            if (image.pixel(x, y) == colour.rgb())
                r = r.isNull() ? QRect(x, y, 1, 1) : r.united(QRect(x, y, 1, 1));
        }
    }
    return r;
}

TEST(VisionOverlayMapping, TruncatesTowardZeroAndKeepsOnePixel)
{
    struct Case {
        OverlayMapping m;
        PixelBox box;
        QRect expected;
    };
    // Position is offset plus scaled coordinate, and size is scaled on its own: -40 + 10 * 1.5 =
    // -25, with width 4 * 1.5 = 6. In the second case 1 * 0.4 would truncate to 0 and is held at
    // 1.
    const std::vector<Case> cases{
        {{0, 0, 0.5, 0.5}, {20, 10, 100, 50}, QRect(10, 5, 50, 25)},
        {{0, 0, 0.4, 0.4}, {10, 10, 1, 1}, QRect(4, 4, 1, 1)},
        {{0, 0, 2.0, 1.0}, {10, 10, 5, 5}, QRect(20, 10, 10, 5)},
        {{-40, 0, 1.5, 1.5}, {10, 0, 4, 4}, QRect(-25, 0, 6, 6)},
        // -3 + 0.5 = -2.5 truncates to -2, not -3.
        {{-3, 0, 0.5, 0.5}, {1, 0, 2, 2}, QRect(-2, 0, 1, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m.box(c.box), c.expected);
}

TEST(VisionOverlayReadout, LinesInFixedOrder)
{
    // The fields are set in the reverse of the expected line order. The 41 characters are one over
    // the text limit, so 40 and an ellipsis remain, and of three codes two are named and the rest
    // counted.
    VisionResult r;
    r.barcodes = std::vector<CodeReading>{{"QRCODE", "A1", {}}, {"CODE128", "B2", {}}, {"EAN13", "C3", {}}};
    r.ocr_text = QString(41, u'x');
    r.ocr_match = false;
    r.teach_regions = List{Value(Dict{{"x", 0}})};
    r.teach_overall_score = 60.5;
    r.teach_overall_match = false;
    r.coverage = 12.6;
    r.match = false;
    r.distance_mm = 12.346;
    r.count = 3;
    // 12.6 shows as 13 but the half in 60.5 goes to the even 60; the distance keeps two decimals.
    EXPECT_EQ(vision_readout_lines(r),
              (QStringList{"Count: 3", "Distance: 12.35 mm", ": 13% \u2717", "Teach []: 60% \u2717",
                           "OCR: " + QString(40, u'x') + "\u2026  \u2717",
                           "Codes (3): QRCODE:A1, CODE128:B2 (+1 more)"}));

    // With an error and no value, the message takes the value's place behind the label, and codes
    // then use the label "Barcode".
    VisionResult errors;
    errors.count_error = "Count region is empty -- reset it (Count Region\u2026)";
    errors.distance_error = "Symbol A not found in frame";
    errors.ocr_error = "Tesseract not installed";
    errors.barcode_error = "ZBar not installed";
    EXPECT_EQ(vision_readout_lines(errors),
              (QStringList{"Count: Count region is empty -- reset it (Count Region\u2026)",
                           "Distance: Symbol A not found in frame", "OCR: Tesseract not installed",
                           "Barcode: ZBar not installed"}));

    // Zero and an empty code list are results and get their lines, while unset fields get none. An
    // empty error text does not displace the count, and exactly 40 characters are not shortened.
    VisionResult empty_values;
    empty_values.count = 0;
    empty_values.ocr_text = QString(40, u'y');
    empty_values.barcodes = std::vector<CodeReading>{};
    empty_values.count_error = "";
    EXPECT_EQ(vision_readout_lines(empty_values),
              (QStringList{"Count: 0", "OCR: " + QString(40, u'y'), "Codes: none"}));
    // Empty text that was read still gives a line, and the failed match is marked on it.
    VisionResult blank;
    blank.ocr_text = "";
    blank.ocr_match = false;
    EXPECT_EQ(vision_readout_lines(blank), QStringList{"OCR: (no text)  \u2717"});
}

TEST(VisionOverlayPaint, RegionOutlinesAloneBeforeAnyResult)
{
    OverlayRegions g;
    g.ocr_enabled = true;
    g.ocr_x = 20;
    g.ocr_y = 10;
    g.ocr_w = 100;
    g.ocr_h = 50;
    g.count_enabled = true;
    g.count_w = 0;  // no count outline
    g.count_h = 40;
    const QImage image = painted(g, nullptr, {0, 0, 0.5, 0.5});
    EXPECT_EQ(extent_of(image, QColor("#b06cff")), QRect(9, 4, 52, 27));  // the 2 px pen around (10, 5, 50, 25)
    EXPECT_TRUE(extent_of(image, QColor("#ffd23f")).isNull());
    // An empty result draws nothing more, no readout box either.
    const VisionResult none;
    EXPECT_EQ(painted(g, &none, {0, 0, 0.5, 0.5}), image);
}

TEST(VisionOverlayPaint, BoxesDistanceTeachAndReadout)
{
    // The mapping below is one to one, so painted positions equal these numbers. The shapes are
    // kept apart because an overlap would change the extent found for a colour.
    VisionResult r;
    r.boxes = std::vector<PixelBox>{{100, 100, 20, 20}};
    r.count = 1;
    r.distance_box_a = PixelBox{10, 120, 10, 10};
    r.distance_box_b = PixelBox{150, 120, 10, 10};
    r.distance_mm = 12.346;
    r.teach_regions = List{Value(Dict{{"x", 60}, {"y", 60}, {"w", 10}, {"h", 10}, {"match", true},
                                      {"found_x", 70}, {"found_y", 64}})};
    r.teach_overall_score = 100.0;
    r.teach_overall_match = true;
    const QImage image = painted({}, &r, {0, 0, 1.0, 1.0});
    EXPECT_EQ(extent_of(image, QColor("#39d353")), QRect(99, 99, 22, 22));
    // Both symbol boxes and the line between their centres.
    const QRect pink = extent_of(image, QColor("#ff6bd6"));
    EXPECT_EQ(pink.left(), 9);
    EXPECT_EQ(pink.right(), 160);
    // The centres are (15, 125) and (155, 125), so x 85 is halfway along the line and far from
    // both boxes.
    EXPECT_EQ(image.pixel(85, 125), QColor("#ff6bd6").rgb());
    // Only at the found position.
    EXPECT_EQ(extent_of(image, QColor("#f0a020")), QRect(69, 63, 12, 12));
    // The readout box starts 4 px inside the picture's corner, dark translucent.
    const QRgb corner = image.pixel(5, 5);
    EXPECT_EQ(qRed(corner), 0);
    EXPECT_EQ(image.pixel(2, 2), QColor(Qt::black).rgb());

    // Without distance_mm the symbol boxes stay off, even when present.
    r.distance_mm.reset();
    r.distance_error = "Not calibrated";
    EXPECT_TRUE(extent_of(painted({}, &r, {0, 0, 1.0, 1.0}), QColor("#ff6bd6")).isNull());
}

TEST(VisionOverlayPaint, UnmatchedTeachRegionIsDashed)
{
    VisionResult r;
    r.teach_regions = List{Value(Dict{{"x", 20}, {"y", 100}, {"w", 120}, {"h", 40}})};
    r.teach_overall_score = 0.0;
    r.teach_overall_match = false;
    const QImage image = painted({}, &r, {0, 0, 1.0, 1.0});
    int gaps = 0;
    // Row 140 is the lower edge, 100 + 40. The scan stays inside the corners at x 20 and 140, and
    // a solid line would leave no gaps.
    for (int x = 22; x < 138; ++x)
        gaps += image.pixel(x, 140) != QColor("#f0a020").rgb() ? 1 : 0;
    EXPECT_GT(gaps, 10);
}

}  // namespace
}  // namespace hmi::widgets
