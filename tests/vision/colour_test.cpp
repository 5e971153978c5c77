/*
 * Pins down the colour rules at their exact edges: colour text, hue names, dominant colour, colour
 * masks and coverage, taught colours, blob boxes, crops and averages. The frames are small
 * synthetic ones, painted flat or with rectangles by the shared test helpers, so that expected
 * results can be worked out by hand. Colour triples run blue, green, red, while the text form runs
 * red first. Hues use OpenCV's 8-bit scale of 0 to 179, where 0 is red, 60 green and 120 blue.
 */
#include "vision/colour.h"
#include "vision/vision_errors.h"
#include "vision_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hmi::vision {
namespace {

using test::Bgr;
using test::colour_of_hue;
using test::fill_rect;
using test::solid;

TEST(VisionColourText, ReadsSixDigitsAndFallsBackToRed)
{
    const ColorTriple green{0, 255, 0};
    const ColorTriple red{0, 0, 255};
    // Leading hash signs are dropped, even two of them. Text that does not then have six
    // characters falls back to red, so the short form #0f0 is not expanded to green. The
    // mixed-case entry has three different components and would show a swapped channel order.
    const std::vector<std::pair<std::optional<QString>, ColorTriple>> cases{
        {QStringLiteral("#00ff00"), green},   {QStringLiteral("00FF00"), green},
        {QStringLiteral("##00ff00"), green},  {std::nullopt, red},
        {QString(), red},                     {QStringLiteral("#0f0"), red},
        {QStringLiteral("#00ff00ff"), red},   {QStringLiteral("#1a2B3c"), ColorTriple{0x3c, 0x2b, 0x1a}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(hex_to_bgr(text), expected) << text.value_or(QStringLiteral("<none>")).toStdString();
    // The fallback covers a wrong length only: six characters that are not all digits throw.
    EXPECT_THROW(hex_to_bgr(QStringLiteral("#gg0000")), InvalidColorText);
    // A sign or blank is not a hexadecimal digit either.
    EXPECT_THROW(hex_to_bgr(QStringLiteral("#-10000")), InvalidColorText);
}

TEST(VisionColourText, WritesLowerCaseRgbOfTruncatedComponents)
{
    EXPECT_EQ(bgr_to_hex({255, 128, 0}), "#0080ff");
    EXPECT_EQ(bgr_to_hex({0, 0, 255}), "#ff0000");
    // Blue 15.9 becomes 15, written 0f at the end, and red 10.99 becomes 10, written 0a at the
    // front. Rounding would give 10 and 0b.
    EXPECT_EQ(bgr_to_hex({15.9, 0.5, 10.99}), "#0a000f");
}

TEST(VisionHue, NamesTheBandsAndReducesModulo180)
{
    // Neighbouring pairs mark the first hue of a band: 9 is still Red and 10 is already Orange.
    // Hues off the scale wrap around, so -1 counts as 179, 180 as 0 and 190 as 10. NaN must also
    // end in a name, Red, instead of failing.
    const std::vector<std::pair<double, const char*>> cases{
        {9, "Red"},        {10, "Orange"},  {21, "Orange"},        {22, "Yellow"},  {44, "Yellow-Green"},
        {45, "Green"},     {77, "Green"},   {78, "Cyan"},          {127, "Blue"},   {128, "Purple"},
        {144, "Purple"},   {145, "Magenta"}, {159, "Magenta"},     {160, "Pink"},   {171, "Pink"},
        {172, "Red"},      {179, "Red"},    {180, "Red"},          {-1, "Red"},     {190, "Orange"},
        {10.5, "Orange"},  {32.9, "Yellow"}, {std::nan(""), "Red"},
    };
    for (const auto& [hue, name] : cases)
        EXPECT_EQ(classify_hue(hue), name) << hue;
}

TEST(VisionDominantColor, NamesFlatFramesByValue)
{
    // Grays are split by value at thirds of 255: up to 84 is Black, 85 to 170 is Gray, and 171
    // upwards is White.
    const std::vector<std::pair<Bgr, const char*>> cases{
        {{0, 0, 0}, "Black"},      {{255, 255, 255}, "White"}, {{84, 84, 84}, "Black"},
        {{85, 85, 85}, "Gray"},    {{170, 170, 170}, "Gray"},  {{171, 171, 171}, "White"},
    };
    for (const auto& [colour, name] : cases)
        EXPECT_EQ(dominant_color_name(solid(8, 8, colour)), name) << colour[0];
}

TEST(VisionDominantColor, TheMostFrequentSingleHueWins)
{
    BgrFrame frame = solid(20, 20, {0, 0, 0});
    test::set_pixel(frame, 3, 4, {255, 0, 0});
    // The other 399 pixels are black and fall below the default floors, so one colourful pixel
    // decides the name.
    EXPECT_EQ(dominant_color_name(frame), "Blue");

    // 30 % at hue 0, 70 % spread over hues 100-127: the band of blues holds
    // more pixels, but no single blue hue beats red's.
    BgrFrame spread(100, 10);
    fill_rect(spread, 0, 0, 30, 10, colour_of_hue(0));
    // The 70 columns cycle through 28 hues, so hues 100 to 113 get three columns and 114 to 127
    // get two. That is at most 30 pixels for one blue hue against 300 for red.
    for (int x = 30; x < 100; ++x)
        fill_rect(spread, x, 0, 1, 10, colour_of_hue(100 + (x - 30) % 28));
    EXPECT_EQ(dominant_color_name(spread), "Red");

    // Equal counts: the lower hue decides.
    BgrFrame tie(20, 10);
    // Hue 120 is painted first and on the left, so a tie settled by position would answer Blue.
    fill_rect(tie, 0, 0, 10, 10, colour_of_hue(120));
    fill_rect(tie, 10, 0, 10, 10, colour_of_hue(60));
    EXPECT_EQ(dominant_color_name(tie), "Green");

    // With no floors every pixel counts: black has hue 0.
    EXPECT_EQ(dominant_color_name(solid(4, 4, {0, 0, 0}), 0, 0), "Red");
}

TEST(VisionColorMask, WindowAroundTheTargetHue)
{
    struct Case {
        const char* target;
        double tolerance;
        int hue;
        bool set;
    };
    // The tolerance is a percentage of 90, the largest distance between two hues on a circle of
    // 180. For red, 10 % gives 9 with both ends included: hue 9 matches and 10 does not, and
    // across the wrap 171 matches and 170 does not. At 100 % green reaches 60 + 90 = 150. A
    // negative tolerance acts like 0 and still accepts the exact hue.
    const std::vector<Case> cases{
        {"#ff0000", 10, 0, true},    {"#ff0000", 10, 9, true},     {"#ff0000", 10, 171, true},
        {"#ff0000", 10, 179, true},  {"#ff0000", 10, 10, false},   {"#ff0000", 10, 170, false},
        // 70 % of 90 is just under 63 in double precision.
        {"#ff0000", 70, 62, true},   {"#ff0000", 70, 63, false},
        {"#00ff00", 0, 60, true},    {"#00ff00", 0, 61, false},
        {"#00ff00", 100, 150, true}, {"#00ff00", 150, 150, true},  {"#00ff00", -5, 61, false},
        {"#00ff00", -5, 60, true},
        // Black and white have hue 0 and match like red.
        {"#000000", 0, 0, true},     {"#ffffff", 0, 0, true},      {"#ffffff", 0, 1, false},
    };
    for (const Case& c : cases) {
        const BgrFrame frame = solid(3, 2, colour_of_hue(c.hue));
        const GrayFrame mask = color_mask(frame, QString::fromLatin1(c.target), c.tolerance);
        // Width and height differ so that swapped dimensions would show.
        ASSERT_EQ(mask.width(), 3);
        ASSERT_EQ(mask.height(), 2);
        EXPECT_EQ(*mask.pixel(1, 1), c.set ? 255 : 0) << c.target << " " << c.tolerance << " hue " << c.hue;
    }
}

TEST(VisionColorMask, OnlyColourfulPixelsAndCoverage)
{
    // Saturation 39 or value 39 never counts, not even at 100 %; 40 does.
    const std::vector<std::pair<Bgr, bool>> cases{
        {{216, 216, 255}, false}, {{215, 215, 255}, true}, {{0, 0, 39}, false}, {{0, 0, 40}, true}};
    for (const auto& [colour, set] : cases) {
        const auto hsv = test::hsv_of(colour);
        // Guards the table itself: a colour that did not land on 39 or 40 would no longer test the
        // floor. For example, {216, 216, 255} has saturation 255 * 39 / 255 = 39.
        ASSERT_TRUE(hsv[1] == 39 || hsv[1] == 40 || hsv[2] == 39 || hsv[2] == 40);
        EXPECT_EQ(color_coverage_pct(solid(2, 2, colour), QStringLiteral("#ff0000"), 100), set ? 100.0 : 0.0)
            << colour[0] << "," << colour[1] << "," << colour[2];
    }
    BgrFrame frame = solid(10, 10, {255, 255, 255});
    fill_rect(frame, 0, 0, 10, 3, colour_of_hue(120));
    // Three of ten rows are blue, which is 30 of 100 pixels. The white rest has no saturation and
    // counts for no target.
    EXPECT_DOUBLE_EQ(color_coverage_pct(frame, QStringLiteral("#0000ff"), 5), 30.0);
    EXPECT_EQ(color_coverage_pct(frame, QStringLiteral("#00ff00"), 5), 0.0);
}

TEST(VisionColorMask, EmptyFrameFailsWithOpenCvsError)
{
    const BgrFrame empty;
    const QString red = QStringLiteral("#ff0000");
    EXPECT_THROW(dominant_color_name(empty), std::exception);
    EXPECT_THROW(color_coverage_pct(empty, red, 10), std::exception);
    EXPECT_THROW(count_by_color(empty, red, 10, 1), std::exception);
    EXPECT_THROW(taught_color_coverage_pct(empty, {0, 0, 255}, 10), std::exception);
    // Not ours: OpenCV's own error reaches the caller.
    try {
        color_mask(empty, red, 10);
        FAIL();
    } catch (const MissingDependency&) {
        // This handler has to stand before the general one, since handlers are tried in order and
        // the first that fits is taken.
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("empty"), std::string::npos) << e.what();
    }
}

TEST(VisionTaughtColor, HueSaturationAndValueWindows)
{
    const Bgr taught_red{40, 40, 220};  // hue 0, saturation ~209, value 220
    const auto taught = test::hsv_of(taught_red);
    const std::array<double, 3> target{40, 40, 220};
    // Tolerance 0 still accepts the taught colour itself.
    EXPECT_EQ(taught_color_coverage_pct(solid(3, 3, taught_red), target, 0), 100.0);
    // 100 % takes every pixel of any frame.
    EXPECT_EQ(taught_color_coverage_pct(solid(3, 3, {10, 200, 30}), target, 100), 100.0);
    // At 20 % the saturation window is 67: find reds 67 and 68 below the taught saturation.
    std::optional<Bgr> at67;
    std::optional<Bgr> at68;
    // With blue equal to green and red above both, the hue is 0. The search tries such reds
    // because saturation is rounded to 8 bits, and it stays within 20 of the taught value so that
    // only saturation decides the two checks below. Later hits replace earlier ones, and any hit
    // serves.
    for (int r = 200; r <= 240; ++r) {
        for (int g = 0; g < r; ++g) {
            const Bgr c{g, g, r};
            const auto hsv = test::hsv_of(c);
            if (hsv[0] != 0 || std::abs(hsv[2] - taught[2]) > 20)
                continue;
            if (taught[1] - hsv[1] == 67)
                at67 = c;
            if (taught[1] - hsv[1] == 68)
                at68 = c;
        }
    }
    ASSERT_TRUE(at67 && at68);
    // The window includes its end: 67 below the taught saturation passes and 68 does not.
    EXPECT_EQ(taught_color_coverage_pct(solid(2, 2, *at67), target, 20), 100.0);
    EXPECT_EQ(taught_color_coverage_pct(solid(2, 2, *at68), target, 20), 0.0);
    // Grey is judged like any colour: value 140 against a taught grey of 128.
    EXPECT_EQ(taught_color_coverage_pct(solid(2, 2, {140, 140, 140}), {128, 128, 128}, 0), 100.0);
    // The taught 128.9 is truncated to 128, which leaves 149 a distance of 21 and outside the
    // window. Rounded to 129, the distance would be 20.
    EXPECT_EQ(taught_color_coverage_pct(solid(2, 2, {149, 149, 149}), {128.9, 128.9, 128.9}, 0), 0.0);
    // The plain mask takes a pale red at tolerance 20; the taught rule does not.
    const Bgr pale{175, 175, 255};
    // The pale red has hue 0 and saturation 80, above the floor of 40, which is enough for the
    // plain mask. The taught red has saturation 255, and the difference of 175 is far beyond the
    // window of 67.
    EXPECT_EQ(color_coverage_pct(solid(2, 2, pale), QStringLiteral("#ff0000"), 20), 100.0);
    EXPECT_EQ(taught_color_coverage_pct(solid(2, 2, pale), {0, 0, 255}, 20), 0.0);
}

TEST(VisionBlobBoxes, OpeningClosingAndArea)
{
    struct Case {
        const char* name;
        std::vector<PixelBox> blobs;
        int min_area;
        std::vector<PixelBox> expected;
    };
    // The opening removes specks narrower than three pixels, and the closing then bridges small
    // gaps. The area is that of the contour, which runs through pixel centres, so a 3x3 square
    // measures 2 * 2 = 4 and passes a minimum of 4 but not 5. In the gap case columns 30 to 33 are
    // filled, giving one box from 10 to 53, 44 wide.
    const std::vector<Case> cases{
        {"2x2 speck", {{10, 10, 2, 2}}, 0, {}},
        {"3x3 at area 4", {{10, 12, 3, 3}}, 4, {{10, 12, 3, 3}}},
        {"3x3 under area 5", {{10, 12, 3, 3}}, 5, {}},
        {"gap of 4 columns closes", {{10, 10, 20, 20}, {34, 10, 20, 20}}, 1, {{10, 10, 44, 20}}},
        {"empty", {}, 0, {}},
    };
    for (const Case& c : cases) {
        const GrayFrame mask = test::solid_mask(80, 60, 0);
        // The const covers the frame object and not its pixels, so the rectangles are still
        // written into the mask.
        for (const PixelBox& b : c.blobs)
            fill_rect(mask, b.x, b.y, b.w, b.h, 255);
        EXPECT_EQ(boxes_from_mask(mask, c.min_area), c.expected) << c.name;
    }
    // A gap of 5 columns stays open: two boxes.
    const GrayFrame two = test::solid_mask(80, 60, 0);
    fill_rect(two, 10, 10, 20, 20, 255);
    fill_rect(two, 35, 10, 20, 20, 255);
    std::vector<PixelBox> boxes = boxes_from_mask(two, 1);
    // Sorted by x, so the check does not depend on the order in which contours are found.
    std::sort(boxes.begin(), boxes.end(), [](const PixelBox& a, const PixelBox& b) { return a.x < b.x; });
    EXPECT_EQ(boxes, (std::vector<PixelBox>{{10, 10, 20, 20}, {35, 10, 20, 20}}));
}

TEST(VisionBlobBoxes, ARingHidesTheBlobInItsHole)
{
    const GrayFrame mask = test::solid_mask(100, 100, 0);
    fill_rect(mask, 10, 10, 60, 60, 255);
    fill_rect(mask, 20, 20, 40, 40, 0);
    fill_rect(mask, 35, 35, 10, 10, 255);
    // Only outermost contours count: the 10x10 blob lies within the ring's outline and gets no box
    // of its own.
    EXPECT_EQ(boxes_from_mask(mask, 1), (std::vector<PixelBox>{{10, 10, 60, 60}}));
}

TEST(VisionBlobBoxes, CountsByTargetColour)
{
    BgrFrame frame = solid(120, 80, {255, 255, 255});
    fill_rect(frame, 10, 10, 15, 15, colour_of_hue(60));
    fill_rect(frame, 60, 30, 20, 10, colour_of_hue(60));
    fill_rect(frame, 90, 50, 20, 20, colour_of_hue(0));
    // At 10 % the window is 9 hues either side of 60, so the red block at hue 0 stays out. The
    // contour areas, 14 * 14 = 196 and 19 * 9 = 171, both exceed the minimum of 10.
    std::vector<PixelBox> green = count_by_color(frame, QStringLiteral("#00ff00"), 10, 10);
    std::sort(green.begin(), green.end(), [](const PixelBox& a, const PixelBox& b) { return a.x < b.x; });
    EXPECT_EQ(green, (std::vector<PixelBox>{{10, 10, 15, 15}, {60, 30, 20, 10}}));
    EXPECT_TRUE(count_by_color(frame, QStringLiteral("#0000ff"), 10, 10).empty());
}

TEST(VisionCrop, ClampsTruncatesAfterTheSumAndSharesPixels)
{
    const BgrFrame frame(640, 480);
    struct Case {
        double x, y, w, h;
        int x0, y0, cw, ch;
    };
    // Each edge is cut to the frame, so a start at -10 with width 50 ends at 40 and loses its
    // first ten columns. The right edge is truncated after adding: 10.7 + 5.6 = 16.3 gives 16, and
    // 16 - 10 leaves 6 columns, where truncating the width alone would leave 5. A crop outside the
    // frame, or with no positive size, is empty.
    const std::vector<Case> cases{
        {-10, -10, 50, 50, 0, 0, 40, 40}, {630, 0, 50, 10, 630, 0, 10, 10}, {700, 0, 10, 10, 0, 0, 0, 0},
        {10, 10, 0, 10, 0, 0, 0, 0},      {10, 10, -5, 10, 0, 0, 0, 0},     {10.7, 0, 5.6, 1, 10, 0, 6, 1},
        {0, 470, 10, 50, 0, 470, 10, 10},
    };
    for (const Case& c : cases) {
        const BgrFrame crop = crop_frame(frame, c.x, c.y, c.w, c.h);
        EXPECT_EQ(crop.width(), c.cw) << c.x << "," << c.w;
        EXPECT_EQ(crop.height(), c.ch) << c.y << "," << c.h;
        if (c.cw > 0) {
            // Equal addresses prove that the crop is a view into the frame and starts at the right
            // pixel.
            EXPECT_EQ(crop.data(), frame.pixel(c.x0, c.y0));
        }
    }
    // A change through the crop shows in the frame, and the crop keeps the pixels alive.
    BgrFrame crop;
    {
        const BgrFrame owner = solid(20, 20, {1, 2, 3});
        crop = crop_frame(owner, 5, 5, 4, 4);
        test::set_pixel(crop, 0, 0, {9, 9, 9});
        EXPECT_EQ(owner.pixel(5, 5)[0], 9);
    }
    // The owner is out of scope by now, and this pixel was not overwritten, so it still holds the
    // original red of 3.
    EXPECT_EQ(crop.pixel(1, 1)[2], 3);
}

TEST(VisionCrop, AverageColourRoundsHalfToEven)
{
    // An empty frame averages to black and does not throw.
    EXPECT_EQ(average_color_bgr(BgrFrame()), (ColorTriple{0, 0, 0}));
    BgrFrame half(2, 1);
    // The second pixel is left as created and counts as black, which halves the sum.
    test::set_pixel(half, 0, 0, {0, 0, 255});
    EXPECT_EQ(average_color_bgr(half), (ColorTriple{0, 0, 128}));  // 127.5
    BgrFrame low(2, 1);
    test::set_pixel(low, 0, 0, {0, 0, 253});
    EXPECT_EQ(average_color_bgr(low), (ColorTriple{0, 0, 126}));  // 126.5
    const BgrFrame frame = solid(10, 10, {10, 20, 30});
    fill_rect(frame, 2, 2, 3, 3, {200, 200, 200});
    // Only the crop's nine pixels count; the mean blue of the whole frame would be about 27.
    EXPECT_EQ(average_color_bgr(crop_frame(frame, 2, 2, 3, 3)), (ColorTriple{200, 200, 200}));
}

}  // namespace
}  // namespace hmi::vision
