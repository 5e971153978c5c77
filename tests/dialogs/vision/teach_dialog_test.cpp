// The live mirror and the Teach Program dialog: one pull at construction,
// the timer stopped however the dialog ends, the live and frozen states, the
// warning chain, the truncating conversions, the region rows, and Save with
// its JPEG and both records' keys in order.
#include "teach_fixture.h"

#include "dialogs/vision/pick_dialogs.h"
#include "dialogs/vision/teach_dialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>

namespace hmi::test {
namespace {

using widgets::LiveTeachDialog;
using widgets::TeachDialog;

// Takes TeachDialog through its states by calling its handlers directly: live mirroring, a
// captured master on which regions are drawn and added, then Save or a return to live.
// pull_live_frame() stands in for a timer tick, so the tests decide when a frame arrives and need
// no waiting. FakeTeachCamera supplies the frame and its number, and the mirror uses that number
// to tell a new frame from one already shown. Regions are drawn in preview pixels and stored in
// frame pixels, while the canvas shows the stored ones converted back. The first test also covers
// the timer that the single-mark dialogs share through LiveTeachDialog.
class TeachDialogTest : public ::testing::Test {
protected:
    // Tests that need another scale replace this frame before they build a dialog.
    TeachDialogTest() { camera.frame = two_tone_frame(960, 720); }
    // The dialog with its canvas at 480 x 360 (the picture fits at 0.5).
    std::unique_ptr<TeachDialog> dialog()
    {
        auto d = std::make_unique<TeachDialog>(&camera, prompts);
        d->_canvas->resize(480, 360);
        // The constructor has already pulled once at its own canvas size; this second pull fits
        // the same frame to the new size.
        d->pull_live_frame();
        return d;
    }
    FakeTeachCamera camera;
    widgets::RecordingPrompter prompts;
};

TEST_F(TeachDialogTest, TheMirrorPullsOnceAtOnceAndStopsHoweverTheDialogEnds)
{
    using Make = std::function<std::unique_ptr<LiveTeachDialog>()>;
    // The makers return the base type, so one loop can reach live_timer() and frame() for each
    // dialog kind.
    const Make makers[] = {
        [this] { return std::make_unique<TeachDialog>(&camera, prompts); },
        [this] { return std::make_unique<widgets::OcrRegionDialog>(&camera, std::nullopt, prompts); },
        [this] { return std::make_unique<widgets::CountRegionDialog>(&camera, std::nullopt, prompts); },
        [this] { return std::make_unique<widgets::SymbolTemplateDialog>(&camera, prompts); },
        [this] { return std::make_unique<widgets::DistanceCalibrationDialog>(&camera, prompts); },
    };
    // Escape and close() come in through Qt's event handling and not through a direct accept() or
    // reject(), so a stop hooked to a button alone would miss them.
    const std::function<void(QDialog&)> endings[] = {
        [](QDialog& d) { d.accept(); },
        [](QDialog& d) { d.reject(); },
        [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](QDialog& d) { d.close(); },
    };
    for (const Make& make : makers) {
        for (const auto& end : endings) {
            // The openings share one camera and one prompter, so anything a finished dialog leaves
            // behind meets the next one.
            for (int opening = 0; opening < 10; ++opening) {
                std::unique_ptr<LiveTeachDialog> d = make();
                EXPECT_EQ(d->live_timer()->interval(), 150);
                ASSERT_TRUE(d->frame());  // the frame the camera held shows at once
                d->show();
                // Checked before the ending as well, since a timer that had never started would
                // pass the check that follows it.
                ASSERT_TRUE(d->live_timer()->isActive()) << d->windowTitle().toStdString();
                end(*d);
                EXPECT_FALSE(d->live_timer()->isActive()) << d->windowTitle().toStdString();
            }
        }
    }
}

TEST_F(TeachDialogTest, WithoutAFrameTheDialogStaysLiveAndTheFirstTickShowsOne)
{
    camera.frame.reset();
    TeachDialog d(&camera, prompts);
    EXPECT_FALSE(d.frame());
    // Capture has nothing to freeze here, so it must warn and stay live; a frozen dialog without a
    // frame would ignore the ticks that could bring one.
    d._on_capture();
    EXPECT_FALSE(d.is_frozen());
    // frame_no is left at 0 on purpose: a dialog that has shown no frame must take the first one
    // even though the number has not moved.
    camera.frame = two_tone_frame(64, 48);
    d.pull_live_frame();
    ASSERT_TRUE(d.frame());
    EXPECT_EQ(d.frame()->width(), 64);
    EXPECT_EQ(boxes(prompts), QStringList{u"Teach Program|No live frame yet -- wait a moment and try again."_s});
}

TEST_F(TeachDialogTest, TheWarningChainRunsInOrderAndChangesNothing)
{
    auto d = dialog();
    EXPECT_EQ(d->_e_prog_name->text(), u"Program 1");
    d->_on_add_region();  // live
    d->_on_save();
    d->_on_capture();
    d->_on_add_region();  // no rectangle
    // Both sides need at least 4 preview pixels, so 40 high does not make up for 3 wide.
    drag_rect(d->_canvas, 10, 10, 3, 40);
    d->_on_add_region();  // 3 wide
    d->_on_save();        // no regions
    drag_rect(d->_canvas, 10, 10, 4, 4);
    d->_on_add_region();  // 4 x 4 passes
    // The name is trimmed before it is tested, so blanks count as no name. The region is already
    // in place, which leaves the name as the one thing that can stop Save.
    d->_e_prog_name->setText(QStringLiteral("   "));
    d->_on_save();
    EXPECT_FALSE(d->result_program);
    // 0 is QDialog::Rejected and also the starting value, so this shows that none of the calls
    // accepted the dialog.
    EXPECT_EQ(d->result(), 0);
    EXPECT_EQ(boxes(prompts), (QStringList{
                                  u"Teach Program|Click Capture Master first."_s,
                                  u"Teach Program|Click Capture Master first."_s,
                                  u"Teach Program|Drag a rectangle on the image first."_s,
                                  u"Teach Program|Drag a rectangle on the image first."_s,
                                  u"Teach Program|Add at least one region first."_s,
                                  u"Teach Program|Enter a program name."_s,
                              }));
    EXPECT_EQ(d->regions().size(), 1);
}

TEST_F(TeachDialogTest, ConversionsTruncateBothWays)
{
    struct Case {
        int frame_w, frame_h;
        QRect drawn;
        QRect stored;
        QRect shown;  // the committed outline, back in preview pixels
    };
    // At 0.75, 10 / 0.75 is 13.33, stored as 13, and 13 * 0.75 is 9.75, shown as 9; the size goes
    // from 40 to 53 to 39. Rounding either way would give 10 and 40 again. At 0.5 the numbers are
    // whole and the trip is exact.
    const Case cases[] = {
        {960, 720, {10, 21, 41, 33}, {20, 42, 82, 66}, {10, 21, 41, 33}},
        {640, 480, {10, 10, 40, 40}, {13, 13, 53, 53}, {9, 9, 39, 39}},  // scale 0.75
    };
    for (const Case& c : cases) {
        camera.frame = two_tone_frame(c.frame_w, c.frame_h);
        auto d = dialog();
        d->_on_capture();
        drag_rect(d->_canvas, c.drawn.x(), c.drawn.y(), c.drawn.width(), c.drawn.height());
        d->_on_add_region();
        ASSERT_EQ(d->regions().size(), 1);
        const Dict r = d->regions()[0].as_dict();
        EXPECT_EQ(QRect(int(r.get(u"x").as_int()), int(r.get(u"y").as_int()), int(r.get(u"w").as_int()),
                        int(r.get(u"h").as_int())),
                  c.stored)
            << c.frame_w;
        // The committed outline is derived from the stored region, so it can sit a pixel off what
        // was drawn.
        EXPECT_EQ(d->_canvas->committed_regions().at(0).second, c.shown);
        // Adding consumes the drag, so a second press of the button cannot add the same rectangle
        // again.
        EXPECT_FALSE(d->_canvas->region_rect());
    }
}

TEST_F(TeachDialogTest, ARectangleThatMapsToNoFramePixelIsEmpty)
{
    camera.frame = two_tone_frame(48, 36);  // shown ten times larger
    auto d = dialog();
    d->_on_capture();
    // 5 / 10 truncates to 0 frame pixels, although 5 passes the minimum size.
    drag_rect(d->_canvas, 10, 10, 5, 5);
    d->_on_add_region();
    drag_rect(d->_canvas, 470, 10, 100, 30);  // reaches past the right edge: kept as drawn
    d->_on_add_region();
    EXPECT_EQ(boxes(prompts), QStringList{u"Teach Program|That region is empty -- try again."_s});
    ASSERT_EQ(d->regions().size(), 1);
    const Dict r = d->regions()[0].as_dict();
    EXPECT_EQ(r.get(u"x").as_int(), 47);
    // x is 470 / 10 = 47 and the width 100 / 10 = 10, so the region runs to column 56 while the
    // frame ends at column 47.
    EXPECT_EQ(r.get(u"w").as_int(), 10);
    // The single column inside lies in the right half of the two-tone frame, so the sampled colour
    // is that half's BGR value with nothing mixed in from outside.
    EXPECT_EQ(r.get(u"color_bgr"), Value(List{Value(200), Value(100), Value(50)}));  // the part inside
}

TEST_F(TeachDialogTest, RowsShowSizeModeThresholdAndMargin)
{
    struct Case {
        double threshold;
        int margin;
        const char* detect;
        const char16_t* row;
    };
    // Halves round to the even neighbour: 72.5 gives 72 and 73.5 gives 74. A margin of 0 leaves
    // its part out of the row, and -0.4 keeps its sign as -0.
    const Case cases[] = {{72.5, 15, "Shape", u"Region 2: 120\u00d780px, Shape, \u226572%, \u00b115px"},
                          {73.5, 0, "Color", u"Region 2: 120\u00d780px, Color, \u226574%"},
                          {60.0, 3, "Color", u"Region 2: 120\u00d780px, Color, \u226560%, \u00b13px"},
                          {-0.4, 0, "Color", u"Region 2: 120\u00d780px, Color, \u2265-0%"}};
    for (const Case& c : cases) {
        Dict r;
        r.set(QStringLiteral("name"), Value(QStringLiteral("Region 2")));
        r.set(QStringLiteral("w"), Value(120));
        r.set(QStringLiteral("h"), Value(80));
        r.set(QStringLiteral("detect"), Value(c.detect));
        r.set(QStringLiteral("match_threshold"), Value(c.threshold));
        r.set(QStringLiteral("search_margin"), Value(c.margin));
        EXPECT_EQ(widgets::teach_region_row_text(r), QString::fromUtf16(c.row));
    }
}

TEST_F(TeachDialogTest, AddRemoveAndBackToLiveKeepTheirFields)
{
    auto d = dialog();
    d->_on_capture();
    d->_cb_detect->setCurrentText(QStringLiteral("Shape"));
    d->_s_threshold->setValue(72.5);
    d->_s_search_margin->setValue(15);
    d->_e_score_tag->setText(QStringLiteral("  Score1 "));
    // An empty name falls back to the next numbered one, seen below as "Region 1" in the row.
    d->_e_name->setText(QString());
    drag_rect(d->_canvas, 10, 10, 60, 40);
    d->_on_add_region();
    EXPECT_EQ(d->_list_regions->item(0)->text(), u"Region 1: 120\u00d780px, Shape, \u226572%, \u00b115px");
    EXPECT_EQ(d->_e_name->text(), u"Region 2");
    // The margin goes back to 0 after an add while the detect mode is carried over to the next
    // region.
    EXPECT_EQ(d->_s_search_margin->value(), 0);
    EXPECT_EQ(d->_cb_detect->currentText(), u"Shape");
    EXPECT_EQ(d->regions()[0].as_dict().get(u"score_tag"), Value(QStringLiteral("Score1")));
    d->_on_remove_region();  // no current row: nothing
    EXPECT_EQ(d->regions().size(), 1);
    // Removal works on the list's current row, so the test has to select one; adding a region does
    // not select it.
    d->_list_regions->setCurrentRow(0);
    d->_on_remove_region();
    EXPECT_TRUE(d->regions().empty());
    // A region is put back so that the return to live has something to discard. It must go from
    // the records, the canvas and the list together, or they would disagree about what is taught.
    drag_rect(d->_canvas, 10, 10, 60, 40);
    d->_on_add_region();
    d->_on_back_to_live();
    EXPECT_FALSE(d->is_frozen());
    EXPECT_TRUE(d->regions().empty());
    EXPECT_TRUE(d->_canvas->committed_regions().isEmpty());
    EXPECT_EQ(d->_list_regions->count(), 0);
    EXPECT_TRUE(d->_btn_capture->isEnabled());
    EXPECT_FALSE(d->_btn_live->isEnabled());
}

TEST_F(TeachDialogTest, TheMasterStaysAsPulledWhileNewFramesArrive)
{
    auto d = dialog();
    d->_on_capture();
    const int pictures = d->_canvas->pictures_set();
    camera.frame = solid_frame(960, 720, 1, 2, 3);
    // The number is raised so that the frozen state is what holds the picture still; with an
    // unchanged number the pull could have been skipped for that reason instead.
    ++camera.frame_no;
    d->pull_live_frame();
    EXPECT_EQ(d->_canvas->pictures_set(), pictures);  // frozen: the tick does nothing
    // 10 is the blue value of the two-tone frame's left half, so the master still holds the
    // captured pixels and not the new frame's 1.
    EXPECT_EQ(d->frame()->pixel(0, 0)[0], 10);
    d->_on_back_to_live();
    d->pull_live_frame();
    EXPECT_EQ(d->frame()->pixel(0, 0)[0], 1);
}

TEST_F(TeachDialogTest, TheMirrorFollowsASourceThatRefillsOneBuffer)
{
    auto d = dialog();
    // The address is kept to prove later that the source reused its buffer.
    const std::uint8_t* buffer = camera.frame->data();
    const int pictures = d->_canvas->pictures_set();
    // Frame pixels are stored blue first, so the values 1, 2, 3 written below appear as qRgb(3, 2,
    // 1). The check here makes sure the old picture does not already look like that.
    EXPECT_NE(d->_canvas->pixmap().toImage().pixel(10, 10), qRgb(3, 2, 1));
    // The next frame lands in the same pixels.
    for (int y = 0; y < camera.frame->height(); ++y) {
        for (int x = 0; x < camera.frame->width(); ++x) {
            std::uint8_t* p = camera.frame->pixel(x, y);
            p[0] = 1;
            p[1] = 2;
            p[2] = 3;
        }
    }
    ++camera.frame_no;
    d->pull_live_frame();
    // Without this the test could pass for the wrong reason: with the same address, a redraw can
    // only be put down to the changed frame number.
    ASSERT_EQ(camera.frame->data(), buffer);
    EXPECT_EQ(d->_canvas->pictures_set(), pictures + 1);
    EXPECT_EQ(d->_canvas->pixmap().toImage().pixel(10, 10), qRgb(3, 2, 1));
    d->pull_live_frame();  // no new frame: nothing redrawn
    EXPECT_EQ(d->_canvas->pictures_set(), pictures + 1);
}

TEST_F(TeachDialogTest, SaveWritesTheJpegMasterAndBothRecordsKeysInOrder)
{
    // The programs go in before the dialog is built, because the suggested name is the count plus
    // one; their content does not matter, so empty records will do.
    camera.programs.append(Value(Dict()));
    camera.programs.append(Value(Dict()));
    auto d = dialog();
    EXPECT_EQ(d->_e_prog_name->text(), u"Program 3");
    d->_on_capture();
    drag_rect(d->_canvas, 10, 21, 41, 33);
    d->_on_add_region();
    // The blanks around these three texts must be gone from the saved record.
    d->_e_prog_name->setText(QStringLiteral("  Line A "));
    d->_e_result_tag->setText(QStringLiteral(" Ok "));
    d->_e_prog_score_tag->setText(QStringLiteral("Score "));
    d->_on_save();
    ASSERT_TRUE(d->result_program);
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    const Dict& p = *d->result_program;
    // Comparing lists checks the order too, not just which keys are present.
    EXPECT_EQ(p.keys(), (QStringList{u"name"_s, u"master_image"_s, u"regions"_s, u"result_tag"_s, u"score_tag"_s}));
    EXPECT_EQ(p.get(u"name"), Value(QStringLiteral("Line A")));
    EXPECT_EQ(p.get(u"result_tag"), Value(QStringLiteral("Ok")));
    EXPECT_EQ(p.get(u"score_tag"), Value(QStringLiteral("Score")));
    const Dict region = p.get(u"regions").as_list()[0].as_dict();
    EXPECT_EQ(region.keys(),
              (QStringList{u"name"_s, u"x"_s, u"y"_s, u"w"_s, u"h"_s, u"detect"_s, u"color_bgr"_s, u"tolerance"_s,
                           u"match_threshold"_s, u"score_tag"_s, u"match_tag"_s, u"search_margin"_s}));
    const std::optional<QByteArray> jpeg = decode_picture(p.get(u"master_image").as_string());
    ASSERT_TRUE(jpeg);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_TRUE(jpeg->startsWith("\xff\xd8"));
    const std::optional<vision::BgrFrame> master = vision::decode_image(*jpeg);
    ASSERT_TRUE(master);
    // The master has the frame's full size, not the 480 by 360 of the preview, so the regions'
    // frame coordinates fit it directly.
    EXPECT_EQ(master->width(), 960);
    EXPECT_EQ(master->height(), 720);
    EXPECT_FALSE(d->live_timer()->isActive());
}

}  // namespace
}  // namespace hmi::test
