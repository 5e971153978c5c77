/*
 * Feeds synthetic frames and hand-built configuration records to a VisionPipeline, then compares
 * the result record and the tag writes that reach a recording host. Frames are painted pixel by
 * pixel, drawn with Qt or made by barcode tools, and taught pictures are crops or whole frames
 * encoded into the record as text. Most runs are forced, so the frame interval plays no part
 * outside the gate test. Several tests reuse one pipeline on purpose, because counter, last result
 * and log state carry over from run to run; table-driven cases take a fresh one each. Write order
 * is part of what is checked, so reordering features breaks tests.
 */
#include "vision/vision_pipeline.h"

#include "core/pycompat.h"
#include "project/graphics_widget_records.h"
#include "vision/colour.h"
#include "vision/image_codec.h"
#include "vision_test_support.h"

#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace hmi::vision {
namespace {

using test::fill_rect;
using test::solid;

// Channels stand in blue, green, red order, which is why RED has its 255 last.
constexpr test::Bgr WHITE{255, 255, 255};
constexpr test::Bgr RED{0, 0, 255};
constexpr test::Bgr BLUE{255, 0, 0};
constexpr test::Bgr BLACK{0, 0, 0};

// Records every write and log line in order.
class RecordingHost : public VisionHost {
public:
    // Repeated writes to one tag are all kept, so tests can count processed frames by the size of
    // the list.
    void write_tag(const QString& tag, const Value& value) override { writes.emplace_back(tag, value); }
    // Both lists grow together, so logs[i] and details[i] belong to the same report.
    void log_error(const QString& message, const QString& detail) override
    {
        logs << message;
        details << detail;
    }
    QStringList tags() const
    {
        QStringList t;
        for (const auto& [tag, value] : writes)
            t << tag;
        return t;
    }
    // Searches from the back, so the latest of several writes to a tag wins; a tag that was not
    // written gives a default-constructed Value.
    Value last(const QString& tag) const
    {
        for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
            if (it->first == tag)
                return it->second;
        }
        return {};
    }
    std::vector<std::pair<QString, Value>> writes;
    QStringList logs;
    QStringList details;
};

Value record(std::initializer_list<Dict::Entry> entries)
{
    return Value(Dict(entries));
}

// JPEG is lossy, so a taught picture can differ slightly from the pixels it was cut from. Shape
// and symbol tests therefore compare through thresholds or against each other, not for an exact
// score.
QString taught(const BgrFrame& frame)
{
    return encode_picture(encode_jpeg(frame).value());
}

// Three red squares of 20 px on white, at (10, 10), (50, 10), (90, 10).
BgrFrame three_squares()
{
    BgrFrame f = solid(160, 60, WHITE);
    for (int x : {10, 50, 90})
        fill_rect(f, x, 10, 20, 20, RED);
    return f;
}

// Member order matters: members are initialised as declared, and the pipeline is built from host
// and clock, so both must come first. It is also destroyed before them.
struct Pipeline {
    RecordingHost host;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    VisionPipeline pipeline{host, clock};
};

// One pipeline runs through the whole test, so the frame numbers add up: nine runs in the loop, a
// tenth that is skipped, a forced one, then 11 and 12. Inserting an unforced run anywhere shifts
// every later expectation.
TEST(VisionPipelineGate, NothingEnabledIntervalAndForcedRuns)
{
    Pipeline p;
    const BgrFrame frame = three_squares();
    // Nothing enabled, or the teach feature without programs: no record, no count.
    for (const Value& rec : {record({}), record({{"teach_enabled", true}, {"teach_programs", List()}})}) {
        // Forcing does not get past the gate: with no feature to evaluate, the forced run leaves
        // no result either.
        p.pipeline.run(frame, rec, false);
        p.pipeline.run(frame, rec, true);
        EXPECT_EQ(p.pipeline.result(), nullptr);
        EXPECT_EQ(p.pipeline.frame_no(), 0);
    }

    // The count tag is written once per processed frame, which makes the growth of the write list
    // the sign that a frame was not skipped.
    const Value rec = record({{"vision_count_enabled", true}, {"vision_interval_frames", 3}, {"count_tag", "n"}});
    std::vector<int> processed;
    for (int i = 1; i <= 9; ++i) {
        const std::size_t before = p.host.writes.size();
        p.pipeline.run(frame, rec);
        if (p.host.writes.size() > before)
            processed.push_back(i);
    }
    EXPECT_EQ(processed, (std::vector<int>{3, 6, 9}));
    // The pointers are compared, not the contents: a skipped frame must leave the very same
    // record, while a processed one must put a new record in its place even though frame and
    // configuration are unchanged.
    const auto kept = p.pipeline.result();
    ASSERT_NE(kept, nullptr);
    p.pipeline.run(frame, rec);  // frame 10, skipped: the record stays
    EXPECT_EQ(p.pipeline.result(), kept);

    // A forced run processes at once and leaves the counter alone.
    p.pipeline.run(frame, rec, true);
    EXPECT_NE(p.pipeline.result(), kept);
    // Nine runs in the loop and the skipped tenth make 10. This check shows that the forced run
    // was not counted; the single write expected below would also appear if it had been.
    EXPECT_EQ(p.pipeline.frame_no(), 10);
    p.host.writes.clear();
    p.pipeline.run(frame, rec);  // 11
    p.pipeline.run(frame, rec);  // 12
    // With interval 3, frame 11 is skipped and frame 12 is processed.
    EXPECT_EQ(p.host.writes.size(), 1U);

    // An interval below 1 processes every frame; a reset starts counting again.
    p.pipeline.reset();
    EXPECT_EQ(p.pipeline.result(), nullptr);
    p.host.writes.clear();
    const Value every = record({{"vision_count_enabled", true}, {"vision_interval_frames", -2}, {"count_tag", "n"}});
    p.pipeline.run(frame, every);
    p.pipeline.run(frame, every);
    // Both frames are processed, where an interval of 3 would have skipped them after the reset.
    EXPECT_EQ(p.host.writes.size(), 2U);
    EXPECT_EQ(p.pipeline.frame_no(), 2);
}

TEST(VisionPipelineColour, KeysWritesAndRounding)
{
    Pipeline p;
    // One red pixel in 400: 0.25 %, written as 0.2 (half to even on the exact value).
    BgrFrame frame = solid(20, 20, BLUE);
    test::set_pixel(frame, 3, 3, RED);
    // No target colour is given, so the default applies, and the coverage of 0.25 for a single red
    // pixel shows that it is red. The empty name tag means that the name is evaluated but not
    // written.
    const Value rec = record({{"vision_color_enabled", true},
                              {"color_match_threshold", 0.25},
                              {"color_coverage_tag", "cov"},
                              {"color_match_tag", "hit"},
                              {"color_name_tag", ""}});
    p.pipeline.run(frame, rec, true);
    const auto r = p.pipeline.result();
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->coverage.value(), 0.25);
    EXPECT_TRUE(r->match.value());  // equal to the threshold
    // The name describes the frame, of which 399 of 400 pixels are blue, and not the colour being
    // searched for.
    EXPECT_EQ(r->color_name.value(), "Blue");
    // Features that are not enabled leave their fields unset instead of filling them with zeros.
    EXPECT_FALSE(r->count || r->count_error || r->teach_regions);
    EXPECT_EQ(p.host.tags(), (QStringList{"cov", "hit"}));
    // Rounding happens on the way to the tag; the result record keeps the exact 0.25, and the
    // match is decided on that. Rounding half up would have written 0.3.
    EXPECT_EQ(p.host.last("cov"), Value(0.2));
    EXPECT_EQ(p.host.last("hit").type(), Value::Type::Bool);
}

// Runs a table of counting setups, each expecting either a count with its boxes or an error text,
// but not both.
TEST(VisionPipelineCount, MethodsRegionsAndErrors)
{
    const BgrFrame squares = three_squares();
    BgrFrame dark = solid(200, 80, WHITE);
    fill_rect(dark, 20, 20, 30, 30, BLACK);
    fill_rect(dark, 120, 20, 30, 30, BLACK);
    const QString not_an_image = encode_picture("plain bytes");
    // A count of nullopt marks a case that must end with an error text. An empty boxes list means
    // that positions are not compared, not that no boxes are expected.
    struct Case {
        const char* name;
        BgrFrame frame;
        Value rec;
        std::optional<std::int64_t> count;
        QString error;
        std::vector<PixelBox> boxes;
    };
    // Adds a case's keys to a common base. The minimum area of 50 lies well below the parts to be
    // counted: the red squares have 400 px and the black ones 900.
    const auto counting = [](std::initializer_list<Dict::Entry> extra) {
        Dict d{{"vision_count_enabled", true}, {"count_tag", "n"}, {"count_min_area", 50}};
        for (const auto& [k, v] : extra)
            d.set(k, v);
        return Value(d);
    };
    // Boxes are reported in frame coordinates. The region at (40, 5) sees the second square at
    // (10, 5) in its crop, and adding the origin gives (50, 10). The region from x = -20 with
    // width 55 is clipped to 0..34 and holds the first square; adding -20 instead of the clipped
    // origin 0 would put its box at x = -10. The region wholly outside also lacks a symbol, yet
    // must report the empty region, so that check comes first. An undecodable symbol counts 0 and
    // is no error.
    const std::vector<Case> cases{
        {"by colour, whole frame", squares, counting({}), 3, {}, {}},
        {"by colour in a region shifted by its origin", squares,
         counting({{"count_roi_x", 40}, {"count_roi_y", 5}, {"count_roi_w", 200}, {"count_roi_h", 40}}), 2, {},
         {{50, 10, 20, 20}, {90, 10, 20, 20}}},
        // The crop starts at the frame's edge, and so do its boxes.
        {"a region left of the frame", squares,
         counting({{"count_roi_x", -20}, {"count_roi_y", -5}, {"count_roi_w", 55}, {"count_roi_h", 50}}), 1, {},
         {{10, 10, 20, 20}}},
        {"a region wholly outside", squares,
         counting({{"count_roi_x", 500}, {"count_roi_w", 10}, {"count_roi_h", 10}, {"count_source", "By Symbol"}}),
         std::nullopt, QStringLiteral("Count region is empty -- reset it (Count Region\u2026)"), {}},
        {"no symbol taught", squares, counting({{"count_source", "By Symbol"}}), std::nullopt,
         QStringLiteral("No symbol taught yet -- click \"Teach Symbol\u2026\""), {}},
        {"a symbol that is no image", squares,
         counting({{"count_source", "By Symbol"}, {"count_symbol_image", not_an_image}}), 0, {}, {}},
        {"an unknown method counts by contrast", dark, counting({{"count_source", "by contrast"}}), 2, {}, {}},
        {"by symbol", squares,
         counting({{"count_source", "By Symbol"}, {"count_symbol_image", taught(crop_frame(squares, 5, 5, 30, 30))}}),
         3, {}, {}},
    };
    for (const Case& c : cases) {
        // A new pipeline for each case keeps writes and results of the case before out of the
        // checks.
        Pipeline p;
        p.pipeline.run(c.frame, c.rec, true);
        const auto r = p.pipeline.result();
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->count, c.count) << c.name;
        // Boxes go with the count: present, though maybe empty, after a successful count, and
        // unset after an error.
        EXPECT_EQ(r->boxes.has_value(), c.count.has_value()) << c.name;
        EXPECT_EQ(r->count_error.value_or(QString()), c.error) << c.name;
        if (c.count) {
            ASSERT_EQ(p.host.writes.size(), 1U) << c.name;
            EXPECT_EQ(p.host.last("n"), Value(*c.count)) << c.name;
            EXPECT_EQ(static_cast<std::int64_t>(r->boxes->size()), *c.count) << c.name;
        } else {
            // An error writes nothing to the count tag, not even 0, so it cannot be mistaken for
            // an empty scene.
            EXPECT_TRUE(p.host.writes.empty()) << c.name;
        }
        if (!c.boxes.empty()) {
            std::vector<PixelBox> got = r->boxes.value();
            // The order in which boxes are found is not part of the contract here, so they are
            // sorted by x, the order used in the expected lists.
            std::sort(got.begin(), got.end(), [](const PixelBox& a, const PixelBox& b) { return a.x < b.x; });
            EXPECT_EQ(got, c.boxes) << c.name;
        }
    }
}

// Two discs and one square of the same 60 px size: a count of 2 shows that the square was left out
// because of its form, not its size.
TEST(VisionPipelineCount, ByShapeKeepsTheChosenForm)
{
    QImage image(260, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read; a QPainter still active on
        // the image would be in the way of the conversion.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the shapes consist of the fill alone and keep their nominal size.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRect(20, 20, 60, 60));
        painter.drawRect(QRect(110, 20, 60, 60));
        painter.drawEllipse(QRect(190, 20, 60, 60));
    }
    Pipeline p;
    p.pipeline.run(test::from_image(image),
                   record({{"vision_count_enabled", true}, {"count_source", "By Shape"}, {"count_shape", "Circle"}}),
                   true);
    EXPECT_EQ(p.pipeline.result()->count, 2);
}

class VisionPipelineDistance : public ::testing::Test {
protected:
    // Symbol A (a cross) centred at (100, 100), symbol B (a ring of squares)
    // at (200, 100): 100 px apart.
    void SetUp() override
    {
        frame_ = solid(320, 200, WHITE);
        // The bars are 30 x 6 from (85, 97) and 6 x 30 from (97, 85), so both are centred on (100,
        // 100). The ring spans 185..214 with an 18 px hole and a 6 px dot, all centred on x = 200.
        fill_rect(frame_, 85, 97, 30, 6, BLACK);
        fill_rect(frame_, 97, 85, 6, 30, BLACK);
        fill_rect(frame_, 185, 85, 30, 30, BLACK);
        fill_rect(frame_, 191, 91, 18, 18, WHITE);
        fill_rect(frame_, 197, 97, 6, 6, BLACK);
        // Both crops are 40 x 40 with the symbol in the middle and 5 px of white around it. The
        // distance runs between box centres, so equal placement in the crops keeps it at 100 px.
        a_ = taught(crop_frame(frame_, 80, 80, 40, 40));
        b_ = taught(crop_frame(frame_, 180, 80, 40, 40));
    }
    // An empty string for a or b stands for a symbol that was not taught, and a scale of 0 for a
    // missing calibration.
    Value rec(const QString& a, const QString& b, double mm_per_px) const
    {
        return record({{"vision_distance_enabled", true},
                       {"distance_symbol_a_image", a},
                       {"distance_symbol_b_image", b},
                       {"distance_mm_per_px", mm_per_px},
                       {"distance_tag", "mm"}});
    }
    BgrFrame frame_;
    QString a_;
    QString b_;
};

TEST_F(VisionPipelineDistance, MeasuresAndNamesWhatIsMissing)
{
    Pipeline p;
    p.pipeline.run(frame_, rec(a_, b_, 0.123456), true);
    auto r = p.pipeline.result();
    ASSERT_TRUE(r->distance_mm) << r->distance_error.value_or("").toStdString();
    // 100 px times 0.123456 mm gives 12.3456 mm. The record keeps that value, while the tag
    // checked below gets it rounded to two decimals, 12.35.
    EXPECT_NEAR(r->distance_mm.value(), 12.3456, 1e-9);
    EXPECT_EQ(r->distance_box_a, (PixelBox{80, 80, 40, 40}));
    EXPECT_EQ(r->distance_box_b, (PixelBox{180, 80, 40, 40}));
    EXPECT_EQ(p.host.last("mm"), Value(12.35));

    // Symbol A covered up: only A is missing.
    BgrFrame covered = frame_.clone();
    // Painting on a clone leaves frame_ whole for the other cases. The white square covers the
    // full area of the taught crop, so nothing of the cross remains to be matched.
    fill_rect(covered, 80, 80, 40, 40, WHITE);
    struct Case {
        BgrFrame frame;
        Value rec;
        QString error;
    };
    // Each case breaks one condition and keeps the others intact, so the text can come from that
    // condition alone. In the second, both symbols are taught and visible, and just the scale is
    // 0.
    const std::vector<Case> cases{
        {frame_, rec(a_, "", 0.5), QStringLiteral("Teach both Symbol A and Symbol B first")},
        {frame_, rec(a_, b_, 0.0), QStringLiteral("Not calibrated -- click \"Calibrate Distance\u2026\"")},
        {covered, rec(a_, b_, 0.5), QStringLiteral("Symbol A not found in frame")},
        {solid(320, 200, WHITE), rec(a_, b_, 0.5), QStringLiteral("Symbol A and Symbol B not found in frame")},
    };
    for (const Case& c : cases) {
        Pipeline q;
        q.pipeline.run(c.frame, c.rec, true);
        r = q.pipeline.result();
        EXPECT_EQ(r->distance_error.value_or(""), c.error);
        // There is no partial result: the box of A stays unset even in the uncalibrated case,
        // where A is plainly in the frame.
        EXPECT_FALSE(r->distance_mm || r->distance_box_a);
        EXPECT_TRUE(q.host.writes.empty());
    }
}

TEST(VisionPipelineOcr, ReadsMatchesAndRegion)
{
    if (!TORNELO_TEST_HAS_TESSERACT)
        GTEST_SKIP() << "this build has no Tesseract";
    // The text starts at (220, 80), and the region used below begins 20 px to the left of it and
    // above it.
    const BgrFrame frame = test::rendered_text(640, 200, 220, 80);
    struct Case {
        Value match;
        std::optional<bool> expected;
    };
    // The match is a case-insensitive search for part of the text, so "ok 4" is found in "OK 42A".
    // The blank at the end of "OK 42A " is not trimmed, hence no match. An empty match text means
    // that no comparison is made: the field stays unset and the match tag is not written.
    for (const Case& c : std::vector<Case>{{"ok 4", true}, {"OK 42A ", false}, {"", std::nullopt}}) {
        Pipeline p;
        p.pipeline.run(frame,
                       record({{"vision_ocr_enabled", true},
                               {"ocr_roi_x", 200},
                               {"ocr_roi_y", 60},
                               {"ocr_roi_w", 320},
                               {"ocr_roi_h", 100},
                               {"ocr_match_text", c.match},
                               {"ocr_text_tag", "text"},
                               {"ocr_match_tag", "found"}}),
                       true);
        const auto r = p.pipeline.result();
        EXPECT_EQ(r->ocr_text.value_or("?"), "OK 42A") << r->ocr_error.value_or("").toStdString();
        EXPECT_EQ(r->ocr_match, c.expected);
        EXPECT_EQ(p.host.tags(), c.expected ? QStringList({"text", "found"}) : QStringList({"text"}));
    }
    // A region off the frame reads nothing.
    Pipeline p;
    p.pipeline.run(frame,
                   record({{"vision_ocr_enabled", true},
                           {"ocr_roi_x", 900},
                           {"ocr_roi_w", 10},
                           {"ocr_roi_h", 10},
                           {"ocr_text_tag", "text"}}),
                   true);
    // The region starts at x = 900 in a frame 640 px wide. It is reported as an error, and the
    // text tag is left alone instead of being set to an empty string.
    EXPECT_EQ(p.pipeline.result()->ocr_error, QStringLiteral("OCR region is empty -- reset it (OCR Region\u2026)"));
    EXPECT_TRUE(p.host.writes.empty());
}

TEST(VisionPipelineCodes, FirstCodeFeedsTheTagsAndNoneWritesEmpty)
{
    if (!TORNELO_TEST_HAS_ZBAR)
        GTEST_SKIP() << "this build has no ZBar";
    // The codes are made by outside programs, so the decoder is tested against input it had no
    // part in producing.
    for (const char* tool : {"qrencode", "zint"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    QTemporaryDir dir;
    const QImage a = test::generated_code(dir.path(), "qrencode", {"-s", "4", "LINE-3"});
    const QImage b = test::generated_code(dir.path(), "zint", {"-b", "20", "-d", "PART-0042"});
    // The extra 90 and 60 px leave 30 px of white around and between the codes, the quiet zone
    // that decoders need: 30 + a + 30 + b + 30 across.
    QImage canvas(a.width() + b.width() + 90, std::max(a.height(), b.height()) + 60, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.drawImage(30, 30, a);
        painter.drawImage(a.width() + 60, 30, b);
    }
    const Value rec = record({{"vision_barcode_enabled", true},
                              {"barcode_data_tag", "data"},
                              {"barcode_type_tag", "type"},
                              {"barcode_count_tag", "codes"}});
    Pipeline p;
    p.pipeline.run(test::from_image(canvas), rec, true);
    const auto r = p.pipeline.result();
    ASSERT_EQ(r->barcodes.value().size(), 2U);
    // The number of codes is written first, then data and type of the first code in the result.
    EXPECT_EQ(p.host.tags(), (QStringList{"codes", "data", "type"}));
    EXPECT_EQ(p.host.last("codes"), Value(2));
    // Compared with the front of the result instead of a fixed text, because the order in which
    // the two codes are found is not assumed.
    EXPECT_EQ(p.host.last("data"), Value(r->barcodes->front().data));
    EXPECT_EQ(p.host.last("type"), Value(r->barcodes->front().type));

    p.host.writes.clear();
    // A frame without codes still writes all three tags, which clears the data of the previous
    // run. The list in the record is present but empty, unlike the unset field of a disabled
    // feature.
    p.pipeline.run(solid(200, 100, WHITE), rec, true);
    EXPECT_TRUE(p.pipeline.result()->barcodes.value().empty());
    EXPECT_EQ(p.host.tags(), (QStringList{"codes", "data", "type"}));
    EXPECT_EQ(p.host.last("codes"), Value(0));
    EXPECT_EQ(p.host.last("data"), Value(""));
    EXPECT_EQ(p.host.last("type"), Value(""));
}

TEST(VisionPipelineOrder, WritesFollowTheFeatureOrder)
{
    Pipeline p;
    BgrFrame master = three_squares();
    // The program is its own live frame, and its region has both tags, so every tag of the teach
    // feature gets a write.
    const Value program = Value(Dict{{"name", "P1"},
                                     {"master_image", taught(master)},
                                     {"regions", List{Value(Dict{{"x", 10}, {"y", 10}, {"w", 20}, {"h", 20},
                                                                 {"score_tag", "rs"}, {"match_tag", "rm"}})}},
                                     {"result_tag", "pr"},
                                     {"score_tag", "ps"}});
    // The record names teach first and colour last, while the writes come out the other way round:
    // the order is set by the pipeline and not by the keys.
    const Value rec = record({{"teach_enabled", true},
                              {"teach_programs", List{program}},
                              {"teach_active_program_name_tag", "pn"},
                              {"vision_count_enabled", true},
                              {"count_tag", "n"},
                              {"vision_color_enabled", true},
                              {"color_name_tag", "cn"},
                              {"color_match_tag", "cm"},
                              {"color_coverage_tag", "cc"}});
    p.pipeline.run(master, rec, true);
    // Colour writes coverage, match and name, then comes the count, then for teach the region's
    // score and match, the program's result and score, and the program name at the end.
    EXPECT_EQ(p.host.tags(), (QStringList{"cc", "cm", "cn", "n", "rs", "rm", "pr", "ps", "pn"}));
}

// The teach regions of a master: a red Color region and a Shape region
// around a black part that may move by 10 px.
class VisionPipelineTeach : public ::testing::Test {
protected:
    // The part is a black 30 x 20 block with a white hole off its centre, so shifting part_x moves
    // a pattern and not just an edge. The red cap stays where it is.
    static BgrFrame scene(int part_x)
    {
        BgrFrame f = solid(240, 160, WHITE);
        fill_rect(f, 10, 10, 40, 40, RED);
        fill_rect(f, part_x, 80, 30, 20, BLACK);
        fill_rect(f, part_x + 10, 85, 10, 10, WHITE);
        return f;
    }
    static Value region(std::initializer_list<Dict::Entry> entries) { return Value(Dict(entries)); }
    // No active program index is set, so the default must pick the single program in the list. The
    // region list may be empty or broken; it is passed on unchecked.
    static Value rec_of(const BgrFrame& master, List regions)
    {
        const Value program = Value(Dict{{"name", "Lid"},
                                         {"master_image", taught(master)},
                                         {"regions", regions},
                                         {"result_tag", "ok"},
                                         {"score_tag", "score"}});
        return record({{"teach_enabled", true}, {"teach_programs", List{program}}, {"teach_active_program_name_tag", "prog"}});
    }
};

TEST_F(VisionPipelineTeach, ColourAndShapeRegionsWithAShiftedPart)
{
    const BgrFrame master = scene(100);
    // The Part region begins 5 px outside the part on each side. Its margin of 12 px covers the
    // shift of 8 px used below.
    const List regions{
        region({{"name", "Cap"}, {"x", 10}, {"y", 10}, {"w", 40}, {"h", 40}, {"detect", "Color"},
                {"color_bgr", List{0, 0, 255}}, {"tolerance", 20}, {"match_threshold", 60.0}, {"match_tag", "cap"}}),
        region({{"name", "Part"}, {"x", 95}, {"y", 75}, {"w", 40}, {"h", 30}, {"detect", "Shape"},
                {"search_margin", 12}, {"match_threshold", 80.0}, {"score_tag", "part"}}),
    };
    Pipeline p;
    p.pipeline.run(scene(108), rec_of(master, regions), true);
    const auto r = p.pipeline.result();
    ASSERT_TRUE(r->teach_regions);
    EXPECT_EQ(r->teach_program_name, "Lid");
    const List got = r->teach_regions.value();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].as_dict().get(u"name"), Value("Cap"));
    EXPECT_DOUBLE_EQ(got[0].as_dict().get(u"score").as_float(), 100.0);
    // A Color region is not searched for, so its found position is the taught one.
    EXPECT_EQ(got[0].as_dict().get(u"found_x"), Value(10));
    EXPECT_TRUE(got[1].as_dict().get(u"match").as_bool());
    // The part moved from 100 to 108, so the region taught at x = 95 is found at 103, with y
    // unchanged at 75.
    EXPECT_EQ(got[1].as_dict().get(u"found_x"), Value(103));
    EXPECT_EQ(got[1].as_dict().get(u"found_y"), Value(75));
    EXPECT_TRUE(r->teach_overall_match.value());
    // Each region writes just the tags it has, "cap" as a match and "part" as a score. The
    // program's own tags follow after all regions.
    EXPECT_EQ(p.host.tags(), (QStringList{"cap", "part", "ok", "score", "prog"}));
    // The taught regions themselves are left as they were.
    EXPECT_FALSE(regions[0].as_dict().contains(u"score"));

    // Without a margin the shifted part is compared where it was taught.
    Pipeline q;
    // A deep copy keeps the changed margin out of the dicts held by regions.
    List fixed = regions.deep_copy();
    fixed[1].as_dict().set("search_margin", 0);
    q.pipeline.run(scene(108), rec_of(master, fixed), true);
    const List fixed_got = q.pipeline.result()->teach_regions.value();
    EXPECT_EQ(fixed_got[1].as_dict().get(u"found_x"), Value(95));
    // The window at x = 95 now holds the part 8 px off its taught place. Only the order of the two
    // scores is checked, since the exact values depend on the comparison and on JPEG loss.
    EXPECT_LT(fixed_got[1].as_dict().get(u"score").as_float(),
              got[1].as_dict().get(u"score").as_float());
}

// A colour score is the percentage of matching pixels in the region, so the 100 px regions give
// scores that can be counted by hand.
TEST_F(VisionPipelineTeach, ScoresThresholdsAndDefaults)
{
    // A 10 x 10 region with 80 red pixels and one with 41.
    BgrFrame live = solid(100, 40, WHITE);
    fill_rect(live, 0, 0, 10, 8, RED);
    fill_rect(live, 20, 0, 10, 4, RED);
    test::set_pixel(live, 20, 4, RED);
    // Places a 10 x 10 region at the top edge. Keys in extra are set last and would replace the
    // defaults.
    const auto colour = [](int x, std::initializer_list<Dict::Entry> extra) {
        Dict d{{"x", x}, {"y", 0}, {"w", 10}, {"h", 10}};
        for (const auto& [k, v] : extra)
            d.set(k, v);
        return Value(d);
    };
    struct Case {
        const char* name;
        List regions;
        std::vector<double> scores;
        std::vector<bool> matches;
        bool overall;
        double mean;
    };
    // 80 passes the default threshold and 41 fails it; a single failing region makes the program
    // fail, while the mean is still (80 + 41) / 2 = 60.5. An empty program does not pass by
    // default: it reads false with a score of 0. The detect mode is case-sensitive, and "shape"
    // falls back to colour.
    const std::vector<Case> cases{
        {"empty program", List(), {}, {}, false, 0.0},
        {"80 and 41 against 60 (no color_bgr: red)", List{colour(0, {}), colour(20, {})}, {80.0, 41.0},
         {true, false}, false, 60.5},
        {"a score equal to the threshold", List{colour(0, {{"match_threshold", 80.0}})}, {80.0}, {true}, true, 80.0},
        {"lower-case shape is a colour region", List{colour(0, {{"detect", "shape"}})}, {80.0}, {true}, true, 80.0},
        {"a taught blue finds no red", List{colour(0, {{"color_bgr", List{255, 0, 0}}})}, {0.0}, {false}, false, 0.0},
        // Taught on a larger master: the live crop is empty and scores nothing.
        {"a region off the live frame", List{colour(500, {})}, {0.0}, {false}, false, 0.0},
    };
    // The master is plain white, so the scores can come only from the live frame and the target
    // colour. It is 800 px wide to hold the region at x = 500, which lies beyond the live frame's
    // 100 px.
    const BgrFrame master = solid(800, 60, WHITE);
    for (const Case& c : cases) {
        Pipeline p;
        p.pipeline.run(live, rec_of(master, c.regions), true);
        const auto r = p.pipeline.result();
        ASSERT_TRUE(r->teach_regions) << c.name;
        const List got = r->teach_regions.value();
        ASSERT_EQ(static_cast<std::size_t>(got.size()), c.scores.size()) << c.name;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].as_dict().get(u"score").as_float(), c.scores[i], 1e-9) << c.name;
            EXPECT_EQ(got[i].as_dict().get(u"match").as_bool(), c.matches[i]) << c.name;
        }
        // Compares an optional with a bool, so an unset overall match fails the check instead of
        // passing as false.
        EXPECT_EQ(r->teach_overall_match, c.overall) << c.name;
        EXPECT_NEAR(r->teach_overall_score.value(), c.mean, 1e-9) << c.name;
        EXPECT_EQ(p.host.last("ok"), Value(c.overall)) << c.name;
        // The tag gets the mean rounded to one decimal; the record holds the mean itself.
        EXPECT_EQ(p.host.last("score"), Value(round_ndigits(c.mean, 1))) << c.name;
        EXPECT_EQ(p.host.last("prog"), Value("Lid")) << c.name;
        // An empty crop or an empty program is an ordinary outcome and must not show up as a
        // logged failure.
        EXPECT_TRUE(p.host.logs.isEmpty()) << c.name;
    }
}

// Two ways to have nothing to evaluate: a program without a master image, and an active index of 4
// in a list of one.
TEST_F(VisionPipelineTeach, NoActiveProgramOrMasterAddsNothing)
{
    for (const Value& rec :
         {record({{"teach_enabled", true}, {"teach_programs", List{Value(Dict{{"name", "x"}})}},
                  {"teach_active_program_name_tag", "prog"}}),
          record({{"teach_enabled", true}, {"teach_active_program_index", 4},
                  {"teach_programs", List{Value(Dict{{"name", "x"}, {"master_image", taught(scene(10))}})}},
                  {"teach_active_program_name_tag", "prog"}})}) {
        Pipeline p;
        p.pipeline.run(scene(10), rec, true);
        // The feature is enabled and has programs, so a record is made, but it stays empty. That
        // differs from the null result of a pipeline with nothing to do.
        ASSERT_NE(p.pipeline.result(), nullptr);
        EXPECT_TRUE(p.pipeline.result()->empty());
        EXPECT_TRUE(p.host.writes.empty());
    }
}

TEST_F(VisionPipelineTeach, AFailedRunClearsTheResultAndLogsSparingly)
{
    // A region without its height fails the run after the colour feature wrote.
    const List broken{Value(Dict{{"x", 1}, {"y", 1}, {"w", 5}})};
    Value rec = rec_of(scene(10), broken);
    rec.as_dict().set("vision_color_enabled", true);
    rec.as_dict().set("color_name_tag", "cn");
    Pipeline p;
    // A good run comes first, so that there is an earlier teach result which the failing run has
    // to remove.
    p.pipeline.run(scene(10), rec_of(scene(10), List()), true);
    ASSERT_TRUE(p.pipeline.result()->teach_regions);
    p.host.writes.clear();

    p.pipeline.run(scene(10), rec, true);
    // The earlier pass does not stay: nothing was evaluated, the result reads false.
    ASSERT_NE(p.pipeline.result(), nullptr);
    // The whole record is dropped, including the colour values, although the colour feature had
    // finished and written its name tag before the failure.
    EXPECT_TRUE(p.pipeline.result()->empty());
    // After the failure the program's result tag is written as false, so it does not keep an
    // earlier pass. The score and program name tags get no write.
    EXPECT_EQ(p.host.tags(), (QStringList{"cn", "ok"}));
    EXPECT_EQ(p.host.last("ok"), Value(false));
    ASSERT_EQ(p.host.logs, QStringList{"CameraWidget: vision processing raised"});
    // The detail names the missing key, which leads to the faulty region entry.
    EXPECT_TRUE(p.host.details[0].contains("'h'")) << p.host.details[0].toStdString();

    // The same failure on every frame: no line within the minute, then one with the count.
    for (int i = 0; i < 5; ++i)
        p.pipeline.run(scene(10), rec, true);
    EXPECT_EQ(p.host.logs.size(), 1);
    // Moves the manual clock past the one-minute limit without any waiting.
    p.clock->advance(std::chrono::seconds(61));
    p.pipeline.run(scene(10), rec, true);
    ASSERT_EQ(p.host.logs.size(), 2);
    // The five silent repeats are counted; the failure that triggers this line is not among them.
    EXPECT_EQ(p.host.logs[1], "CameraWidget: vision processing raised (5 more times since the last report)");
}

TEST(VisionPipelineErrors, FeaturesGoOnAfterAnErrorText)
{
    // Counting and distance fail with their texts; the colour keys are still there.
    Pipeline p;
    // An error text is not a failed run: no symbol is taught for counting or distance, yet the
    // record survives with both texts and the colour values side by side.
    p.pipeline.run(three_squares(),
                   record({{"vision_color_enabled", true},
                           {"vision_count_enabled", true},
                           {"count_source", "By Symbol"},
                           {"vision_distance_enabled", true}}),
                   true);
    const auto r = p.pipeline.result();
    EXPECT_TRUE(r->coverage && r->count_error && r->distance_error);
    EXPECT_FALSE(r->boxes || r->distance_mm);
}

}  // namespace
}  // namespace hmi::vision
