// The single-mark dialogs: the two region pickers (clear, the 4-pixel rule,
// the pre-seeded region, a region on no frame pixel), the symbol picker (the
// crop as a JPEG in Base64, its warnings under its own title) and the
// distance calibration.
#include "teach_fixture.h"

#include "dialogs/vision/pick_dialogs.h"

#include <QDoubleSpinBox>

#include <memory>

namespace hmi::test {
namespace {

using widgets::CountRegionDialog;
using widgets::DistanceCalibrationDialog;
using widgets::OcrRegionDialog;
using widgets::SymbolTemplateDialog;

// Runs the single-mark dialogs without an event loop: a test draws on the canvas, calls the accept
// or clear handler directly, and reads the dialog's result field and the prompter's record. What
// is drawn is in preview pixels and what comes back is in frame pixels, so the expected numbers
// depend on the display scale, which follows from the frame size and the canvas size given to
// open(). The camera and prompter are fixture members shared by the dialogs of a test, so recorded
// warnings add up from one dialog to the next.
class SymbolPickerTest : public ::testing::Test {
protected:
    // A dialog whose canvas is `canvas_w` x `canvas_h`, showing the camera's
    // frame scaled to fit.
    template <class D, class... Args>
    std::unique_ptr<D> open(int canvas_w, int canvas_h, Args&&... args)
    {
        auto d = std::make_unique<D>(&camera, std::forward<Args>(args)...);
        // The resize must come before the pull: the scale is worked out when the picture is
        // fitted, and without a fresh pull it would still belong to the canvas size the dialog was
        // built with.
        d->_canvas->resize(canvas_w, canvas_h);
        d->pull_live_frame();
        return d;
    }
    FakeTeachCamera camera;
    widgets::RecordingPrompter prompts;
};

TEST_F(SymbolPickerTest, RegionResultsTable)
{
    camera.frame = two_tone_frame(1280, 720);  // on 480 x 360: scale 0.375, offset (0, 45)
    struct Case {
        const char* what;
        std::function<void(OcrRegionDialog&)> act;
        bool accepted;
        std::optional<vision::PixelBox> result;
        const char16_t* warning;
    };
    // Positions and sizes are divided by the scale and truncated towards zero: 100 / 0.375 is
    // 266.67, giving 266, and -20 / 0.375 is -53.33, giving -53. A region partly off the frame
    // keeps its negative corner. The last row covers frame rows -106 to -25, which touch no pixel,
    // so it is refused.
    const Case cases[] = {
        {"a drag", [](OcrRegionDialog& d) { drag_rect(d._canvas, 100, 55, 40, 30); }, true,
         vision::PixelBox{266, 146, 106, 80}, nullptr},
        {"clear", [](OcrRegionDialog& d) { d._on_clear(); }, true, std::nullopt, nullptr},
        {"clear, then a drag", [](OcrRegionDialog& d) {
             d._on_clear();
             drag_rect(d._canvas, 100, 55, 40, 30);
         },
         true, std::nullopt, nullptr},
        {"no rectangle", [](OcrRegionDialog&) {}, false, std::nullopt,
         u"Drag a rectangle on the image first (or Clear for the whole frame)."},
        {"3 high", [](OcrRegionDialog& d) { drag_rect(d._canvas, 100, 55, 40, 3); }, false, std::nullopt,
         u"Drag a rectangle on the image first (or Clear for the whole frame)."},
        {"4 x 4", [](OcrRegionDialog& d) { drag_rect(d._canvas, 100, 55, 4, 4); }, true,
         vision::PixelBox{266, 146, 10, 10}, nullptr},
        {"from the margin", [](OcrRegionDialog& d) { drag(d._canvas, {10, -20}, {49, 19}); }, true,
         vision::PixelBox{26, -53, 106, 106}, nullptr},
        {"wholly in the margin", [](OcrRegionDialog& d) { drag(d._canvas, {10, -40}, {49, -10}); }, false,
         std::nullopt, u"That region is empty -- try again."},
    };
    for (const Case& c : cases) {
        auto d = open<OcrRegionDialog>(480, 360, std::nullopt, prompts);
        ASSERT_EQ(d->display_scale(), 0.375);
        // The prompter is shared by the rows, so a row's warning is counted from here.
        const qsizetype calls = prompts.calls().size();
        c.act(*d);
        // This also runs after the rows that clear, so the acceptance made by Clear has to survive
        // a later accept, with or without a rectangle on the canvas.
        d->_on_accept();
        EXPECT_EQ(d->result() == QDialog::Accepted, c.accepted) << c.what;
        // An empty result_rect stands for the whole frame after Clear but also for a refusal; the
        // result code checked above tells the two apart.
        EXPECT_EQ(d->result_rect, c.result) << c.what;
        if (c.warning) {
            ASSERT_EQ(prompts.calls().size(), calls + 1) << c.what;
            EXPECT_EQ(prompts.calls().back().title, u"Select OCR Region");
            EXPECT_EQ(prompts.calls().back().text, QString::fromUtf16(c.warning)) << c.what;
        }
    }
}

TEST_F(SymbolPickerTest, AnUntouchedPreSeedComesBackUnchangedAtAnyScale)
{
    camera.frame = two_tone_frame(1280, 720);
    const vision::PixelBox region{266, 146, 106, 80};
    auto at_first_scale = open<CountRegionDialog>(480, 360, region, prompts);
    // Seeding truncates as well: 266 * 0.375 is 99.75, giving 99. Converting that back gives 264,
    // so an untouched seed has to return the original box instead of going through the preview.
    EXPECT_EQ(*at_first_scale->_canvas->region_rect(), QRect(99, 54, 39, 30));
    at_first_scale->_on_accept();
    EXPECT_EQ(at_first_scale->result_rect, region);  // not 264, 144, 104, 80

    // The second dialog is refitted before it is accepted, so the seed must be placed again from
    // the frame box: 266 * 0.5 is 133, while rescaling the truncated 99 would give 132.
    auto d = open<CountRegionDialog>(480, 360, region, prompts);
    // The laid-out canvas shows the picture at another scale: the seed follows.
    d->_canvas->resize(640, 480);
    d->pull_live_frame();
    EXPECT_EQ(d->display_scale(), 0.5);
    EXPECT_EQ(*d->_canvas->region_rect(), QRect(133, 73, 53, 40));
    d->_on_accept();
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    EXPECT_EQ(d->result_rect, region);

    // A drag replaces the seed, which then stays where it was dragged.
    auto e = open<CountRegionDialog>(480, 360, region, prompts);
    drag_rect(e->_canvas, 100, 55, 40, 30);
    e->_canvas->resize(640, 480);
    e->pull_live_frame();
    // A dragged rectangle is kept in preview pixels through the refit, then converted at the scale
    // in force on accept: 100 / 0.5 is 200.
    EXPECT_EQ(*e->_canvas->region_rect(), QRect(100, 55, 40, 30));
    e->_on_accept();
    EXPECT_EQ(e->result_rect, (vision::PixelBox{200, 110, 80, 60}));
}

TEST_F(SymbolPickerTest, AtAScaleAboveFourASmallRectangleIsEmpty)
{
    camera.frame = two_tone_frame(80, 60);  // on 480 x 360: scale 6
    auto region = open<CountRegionDialog>(480, 360, std::nullopt, prompts);
    // Four preview pixels pass the minimum size check, but 4 / 6 truncates to 0 frame pixels, so
    // the later emptiness check has to catch it.
    drag_rect(region->_canvas, 10, 10, 4, 4);
    region->_on_accept();
    auto symbol = open<SymbolTemplateDialog>(480, 360, prompts, nullptr, QStringLiteral("Teach Symbol B"),
                                             QStringLiteral("hint"));
    drag_rect(symbol->_canvas, 10, 10, 4, 4);
    symbol->_on_accept();
    EXPECT_EQ(boxes(prompts), (QStringList{u"Select Count Region|That region is empty -- try again."_s,
                                           u"Teach Symbol B|That region is empty -- try again."_s}));
    EXPECT_FALSE(region->result_rect);
    EXPECT_FALSE(symbol->result_symbol_b64);
}

TEST_F(SymbolPickerTest, TheSymbolIsTheClampedCropAsAJpeg)
{
    camera.frame = two_tone_frame(1280, 720);  // on 640 x 360: scale 0.5
    struct Case {
        QRect drawn;
        int w, h;
    };
    // The second rectangle maps to (1200, 600) with size 200 by 200, and the 1280 by 720 frame
    // leaves 80 by 120 of it. Only the crop is cut to the frame, as the region pickers keep theirs
    // whole.
    const Case cases[] = {{{10, 20, 41, 33}, 82, 66}, {{600, 300, 100, 100}, 80, 120}};
    for (const Case& c : cases) {
        auto d = open<SymbolTemplateDialog>(640, 360, prompts);
        EXPECT_EQ(d->windowTitle(), u"Teach Symbol");
        drag_rect(d->_canvas, c.drawn.x(), c.drawn.y(), c.drawn.width(), c.drawn.height());
        d->_on_accept();
        ASSERT_TRUE(d->result_symbol_b64);
        // Decoding the stored text again tests the whole chain of crop, JPEG and Base64. JPEG is
        // lossy, so sizes are compared and not pixels.
        const std::optional<vision::BgrFrame> crop = vision::decode_image(*decode_picture(*d->result_symbol_b64));
        ASSERT_TRUE(crop);
        EXPECT_EQ(crop->width(), c.w);
        EXPECT_EQ(crop->height(), c.h);
    }
    camera.frame.reset();
    auto none = open<SymbolTemplateDialog>(640, 360, prompts, nullptr, QStringLiteral("Teach Symbol A"),
                                           QStringLiteral("hint"));
    none->_on_accept();
    EXPECT_EQ(boxes(prompts), QStringList{u"Teach Symbol A|Drag a rectangle around the symbol first."_s});
}

TEST_F(SymbolPickerTest, CalibrationDividesTheMillimetresByTheFramePixels)
{
    camera.frame = two_tone_frame(1280, 720);  // on 640 x 360: scale 0.5
    auto d = open<DistanceCalibrationDialog>(640, 360, prompts);
    EXPECT_EQ(d->_s_mm->value(), 10.0);
    d->_on_accept();  // no points
    click(d->_canvas, {100, 50});
    d->_on_accept();  // one point
    // The refused accepts leave point A in place, so this click completes the pair with a distance
    // of zero and draws a different warning.
    click(d->_canvas, {100, 50});
    d->_on_accept();  // the same point twice
    // With a pair already complete, this click starts a new one; no clear is needed in between.
    click(d->_canvas, {100, 50});
    click(d->_canvas, {400, 450});
    d->_s_mm->setValue(25.0);
    d->_on_accept();
    EXPECT_EQ(boxes(prompts),
              (QStringList{u"Calibrate Distance|Click two points on the image first (a known distance apart)."_s,
                           u"Calibrate Distance|Click two points on the image first (a known distance apart)."_s,
                           u"Calibrate Distance|Those two points are too close together -- click two points "
                           "further apart."_s}));
    ASSERT_TRUE(d->result_mm_per_px);
    // The points are 300 and 400 apart, so 500 preview pixels, or 1000 frame pixels at scale 0.5;
    // 25 mm / 1000 is 0.025.
    EXPECT_DOUBLE_EQ(*d->result_mm_per_px, 0.025);
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
}

}  // namespace
}  // namespace hmi::test
