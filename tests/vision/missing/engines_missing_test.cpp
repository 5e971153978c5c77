// The vision library built without OpenCV, Tesseract and ZBar: each routine
// that needs an engine names it, and the rest work as in a full build.
#include "vision/code_reading.h"
#include "vision/colour.h"
#include "vision/image_codec.h"
#include "vision/shapes.h"
#include "vision/symbols.h"
#include "vision/text_reading.h"
#include "vision/vision_errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace hmi::vision {
namespace {

// The calls are wrapped in functions so that each runs inside the try block below and not while
// the table is built.
TEST(VisionEnginesMissing, EachRoutineNamesItsEngine)
{
    const BgrFrame frame(16, 12);
    const GrayFrame mask(16, 12);
    const QString red = QStringLiteral("#ff0000");
    // decode_image receives the two bytes that open a JPEG. It has to throw here, because an empty
    // result would tell the caller that the data is no image. TextReader must already throw from
    // its constructor.
    const std::vector<std::tuple<const char*, const char*, std::function<void()>>> cases{
        {"dominant_color_name", "OpenCV", [&] { dominant_color_name(frame); }},
        {"color_mask", "OpenCV", [&] { color_mask(frame, red, 10); }},
        {"color_coverage_pct", "OpenCV", [&] { color_coverage_pct(frame, red, 10); }},
        {"boxes_from_mask", "OpenCV", [&] { boxes_from_mask(mask, 1); }},
        {"count_by_color", "OpenCV", [&] { count_by_color(frame, red, 10, 1); }},
        {"taught_color_coverage_pct", "OpenCV", [&] { taught_color_coverage_pct(frame, {0, 0, 255}, 10); }},
        {"count_by_contrast", "OpenCV", [&] { count_by_contrast(frame, 1); }},
        {"classify_contour_shape", "OpenCV", [&] { classify_contour_shape({{0, 0}, {4, 0}, {4, 4}}); }},
        {"count_by_shape", "OpenCV", [&] { count_by_shape(frame, 1, QStringLiteral("Any")); }},
        {"count_by_symbol", "OpenCV", [&] { count_by_symbol(frame, frame, 50); }},
        {"find_symbol", "OpenCV", [&] { find_symbol(frame, frame, 50); }},
        {"shape_similarity_pct", "OpenCV", [&] { shape_similarity_pct(frame, frame); }},
        {"shape_search_pct", "OpenCV", [&] { shape_search_pct(frame, frame, 0, 0, 4, 4, 2); }},
        {"encode_jpeg", "OpenCV", [&] { encode_jpeg(frame); }},
        {"decode_image", "OpenCV", [&] { decode_image(QByteArray("\xff\xd8")); }},
        {"TextReader", "Tesseract", [&] { TextReader reader; }},
        {"read_codes", "ZBar", [&] { read_codes(frame); }},
    };
    for (const auto& [routine, engine, call] : cases) {
        try {
            call();
            // This failure is not fatal, so the loop goes on and names every routine that ran.
            ADD_FAILURE() << routine << " ran without its engine";
        } catch (const MissingDependency& e) {
            // Both the engine name and the message built from it are checked, for example "OpenCV
            // is not installed". An exception of another type is not caught here and fails the
            // test.
            EXPECT_EQ(e.engine(), engine) << routine;
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("%1 is not installed").arg(engine)) << routine;
        }
    }
}

TEST(VisionEnginesMissing, EngineFreeRoutinesStillWork)
{
    BgrFrame frame(10, 10);
    // The one red pixel is the first of the 2x1 crop taken below. Its average is 255 / 2 = 127.5,
    // which rounds to the even 128.
    frame.pixel(2, 3)[2] = 255;
    EXPECT_EQ(classify_hue(190), "Orange");
    EXPECT_EQ(hex_to_bgr(QStringLiteral("#00ff00")), (ColorTriple{0, 255, 0}));
    EXPECT_EQ(bgr_to_hex({255, 128, 0}), "#0080ff");
    const BgrFrame crop = crop_frame(frame, 2, 3, 2, 1);
    EXPECT_EQ(crop.width(), 2);
    EXPECT_EQ(average_color_bgr(crop), (ColorTriple{0, 0, 128}));
    // The boxes are offset by 30 and 40, which gives 50. Measured between their facing edges, the
    // offsets would be 20 and 30.
    EXPECT_DOUBLE_EQ(distance_between_boxes_px({0, 0, 10, 10}, {30, 40, 10, 10}), 50.0);
    // 20 % would be 0.20, but the threshold does not go below 0.35.
    EXPECT_DOUBLE_EQ(symbol_candidate_threshold(20), 0.35);
    // A row of Tesseract's TSV has twelve columns: level 5 marks a word, and the last two hold the
    // confidence and the text. Here 88 clears the minimum of 60.
    EXPECT_EQ(words_from_tsv(QStringLiteral("5\t1\t1\t1\t1\t1\t3\t4\t5\t6\t88\tOK\n"), 60).text, "OK");
    EXPECT_EQ(SHAPE_KINDS.size(), 5U);
}

}  // namespace
}  // namespace hmi::vision
