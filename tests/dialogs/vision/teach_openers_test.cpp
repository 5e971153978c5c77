// The camera's teach openers: each runs its dialog through the prompter,
// stores only an accepted result, deletes the dialog afterwards, and drops
// the result of a dialog whose camera was deleted while it ran.
#include "teach_fixture.h"

#include "dialogs/vision/pick_dialogs.h"
#include "dialogs/vision/teach_dialog.h"
#include "dialogs/vision/view_master_dialog.h"
#include "support/fake_canvas.h"
#include "widgets/types/camera_teach_tools.h"
#include "widgets/types/camera_vision_pass.h"

#include <QComboBox>
#include <QPointer>
#include <QTimer>

namespace hmi::test {
namespace {

using widgets::CameraWidget;
using widgets::RecordingPrompter;

// Checks what a real CameraWidget keeps after a teach dialog closes. Most tests queue an answer on
// the prompter and then emit on_feed_button; the opener runs its dialog inside that emit, the
// answer works the dialog's canvas and handlers, and the result code decides whether the camera's
// fields change. The answer therefore has to be queued before the signal, and the camera can be
// inspected as soon as the emit returns. Many answers size the canvas to 640 by 480, equal to the
// camera's frame, so preview and frame pixels are the same there.
Dict named(const QString& name)
{
    Dict p;
    p.set(QStringLiteral("name"), Value(name));
    return p;
}

class TeachOpenersTest : public ::testing::Test {
protected:
    TeachOpenersTest()
    {
        camera = canvas.add(new CameraWidget());
        // The frame is planted directly, so the dialogs have a picture without a running video
        // source.
        camera->_last_usb_frame = two_tone_frame(640, 480);
    }
    // Leaves no dialog factory set for the test that follows.
    ~TeachOpenersTest() override { widgets::set_teach_dialog_factory(nullptr); }

    // Answers the next dialog with `act` and the code it then has; records
    // the dialog so the test can see it deleted.
    template <class D>
    void answer(std::function<void(D&)> act)
    {
        // The action runs later, inside the opener, so it copies `act`; answer() has returned by
        // then. Its return value is what the opener sees as the dialog's outcome, so an action
        // that accepts nothing counts as a cancel.
        canvas.prompts.answer(RecordingPrompter::DialogAction([this, act](QDialog* d) {
            last_dialog = d;
            auto* dialog = qobject_cast<D*>(d);
            // A dialog of the wrong kind is reported as a failure and `act` is skipped, so the run
            // goes on instead of using a null pointer.
            EXPECT_NE(dialog, nullptr) << d->metaObject()->className();
            if (dialog)
                act(*dialog);
            return d->result();
        }));
    }
    // Symbols built this way are 8 pixels wide, which lets a test tell them from a newly taught
    // crop by width alone.
    static QString symbol_text(std::uint8_t shade)
    {
        return encode_picture(*vision::encode_jpeg(solid_frame(8, 8, shade, shade, shade)));
    }

    widgets::test::FakeCanvas canvas;
    CameraWidget* camera = nullptr;
    QPointer<QDialog> last_dialog;
};

TEST_F(TeachOpenersTest, SavingReplacesTheExactNameElseAppendsAndBecomesActive)
{
    camera->teach_programs.append(Value(named(QStringLiteral("Line A"))));
    camera->teach_programs.append(Value(named(QStringLiteral("Line B"))));
    Dict a = named(QStringLiteral("Line A"));
    // The extra key shows that the whole record is swapped, not just matched by name.
    a.set(QStringLiteral("regions"), Value(List()));
    camera->_save_teach_program(a);
    EXPECT_EQ(camera->teach_programs.size(), 2);
    EXPECT_EQ(camera->teach_programs[0].as_dict().keys(), (QStringList{u"name"_s, u"regions"_s}));
    EXPECT_EQ(camera->teach_active_program_index, Value(std::int64_t(0)));
    // The case differs, so this is another program: it is appended at index 2 and becomes the
    // active one.
    camera->_save_teach_program(named(QStringLiteral("line A")));
    EXPECT_EQ(camera->teach_programs.size(), 3);
    EXPECT_EQ(camera->teach_active_program_index, Value(std::int64_t(2)));
}

TEST_F(TeachOpenersTest, TeachingAProgramOnTheFeedStoresItAndMakesItActive)
{
    camera->teach_programs.append(Value(named(QStringLiteral("Line A"))));
    answer<widgets::TeachDialog>([](widgets::TeachDialog& d) {
        // The capture follows a pull at the new canvas size, and the drag follows the capture,
        // because regions are accepted only on a frozen frame.
        d._canvas->resize(640, 480);
        d.pull_live_frame();
        d._on_capture();
        drag_rect(d._canvas, 10, 10, 50, 40);
        d._on_add_region();
        d._on_save();
    });
    emit camera->on_feed_button(QStringLiteral("teach"));
    EXPECT_EQ(canvas.prompts.calls().at(0).title, u"Teach Program");
    EXPECT_TRUE(last_dialog.isNull());  // deleted after exec
    ASSERT_EQ(camera->teach_programs.size(), 2);
    // The dialog proposed this name from the one program already stored, and the test saved it
    // unedited.
    EXPECT_EQ(camera->teach_programs[1].as_dict().get(u"name"), Value(QStringLiteral("Program 2")));
    EXPECT_EQ(camera->teach_active_program_index, Value(std::int64_t(1)));
    // The stored master decodes on its own: no vision pipeline is built for
    // it in Edit mode.
    const std::optional<vision::BgrFrame> master = camera->get_teach_master_frame(1);
    ASSERT_TRUE(master);
    EXPECT_EQ(master->width(), 640);
    EXPECT_EQ(widgets::camera_vision_pass().pipeline_of(*camera), nullptr);

    // A cancelled dialog must neither append a program nor replace one.
    canvas.prompts.answer(RecordingPrompter::Cancel{});
    emit camera->on_feed_button(QStringLiteral("teach"));
    EXPECT_EQ(camera->teach_programs.size(), 2);
}

TEST_F(TeachOpenersTest, TheRegionOpenersWriteTheirFourKeysOnlyWhenAccepted)
{
    camera->ocr_roi_x = Value(5);
    // A width of 0 marks the region as unset, even though x and the height hold other numbers.
    camera->ocr_roi_w = Value(0);
    camera->ocr_roi_h = Value(30);
    camera->count_roi_x = Value(1);
    camera->count_roi_y = Value(2);
    camera->count_roi_w = Value(30);
    camera->count_roi_h = Value(40);
    answer<widgets::CountRegionDialog>([](widgets::CountRegionDialog& d) {
        EXPECT_TRUE(d._canvas->region_rect());  // pre-seeded
        d._on_clear();
        d._on_accept();
    });
    emit camera->on_feed_button(QStringLiteral("count_region"));
    // Clear is an accepted result and is written as four zeros, unlike a cancel, which leaves the
    // old numbers. A key holding no number would not compare equal to 0.0.
    for (const Value* v : {&camera->count_roi_x, &camera->count_roi_y, &camera->count_roi_w, &camera->count_roi_h})
        EXPECT_EQ(v->to_double(), 0.0);
    EXPECT_EQ(camera->ocr_roi_x.to_double(), 5.0);  // the text region stays

    answer<widgets::OcrRegionDialog>([](widgets::OcrRegionDialog& d) {
        EXPECT_FALSE(d._canvas->region_rect());  // width 0: no initial region
        d._canvas->resize(640, 480);
        d.pull_live_frame();
        // The four values differ from one another, so two keys written in the wrong order would be
        // noticed.
        drag_rect(d._canvas, 10, 20, 30, 40);
        d._on_accept();
    });
    emit camera->on_feed_button(QStringLiteral("ocr_region"));
    EXPECT_EQ(camera->ocr_roi_x.to_double(), 10.0);
    EXPECT_EQ(camera->ocr_roi_y.to_double(), 20.0);
    EXPECT_EQ(camera->ocr_roi_w.to_double(), 30.0);
    EXPECT_EQ(camera->ocr_roi_h.to_double(), 40.0);
    canvas.prompts.answer(RecordingPrompter::Cancel{});
    emit camera->on_feed_button(QStringLiteral("ocr_region"));
    EXPECT_EQ(camera->ocr_roi_w.to_double(), 30.0);
}

TEST_F(TeachOpenersTest, TeachingSymbolBReplacesItAndEmptiesOnlyItsCache)
{
    camera->distance_symbol_a_image = symbol_text(10);
    camera->distance_symbol_b_image = symbol_text(20);
    vision::TaughtImages& taught = widgets::camera_vision_pass().taught_images_of(*camera);
    // This is a snapshot of the camera's fields; another is taken after teaching, as this one
    // still holds the old Symbol B.
    const Value record(camera->to_dict());
    ASSERT_TRUE(taught.distance_symbol_frame(record, 'a'));
    ASSERT_TRUE(taught.distance_symbol_frame(record, 'b'));
    // Read after both symbols have been decoded once, so a later increase means that a slot was
    // emptied.
    const int decodes = taught.decodes();
    answer<widgets::SymbolTemplateDialog>([](widgets::SymbolTemplateDialog& d) {
        d._canvas->resize(640, 480);
        d.pull_live_frame();
        drag_rect(d._canvas, 400, 10, 20, 20);
        d._on_accept();
    });
    emit camera->on_feed_button(QStringLiteral("distance_symbol_b"));
    EXPECT_EQ(canvas.prompts.calls().back().title, u"Teach Symbol B");
    EXPECT_EQ(camera->distance_symbol_a_image, symbol_text(10));
    EXPECT_NE(camera->distance_symbol_b_image, symbol_text(20));
    const Value after(camera->to_dict());
    ASSERT_TRUE(taught.distance_symbol_frame(after, 'a'));
    EXPECT_EQ(taught.decodes(), decodes);  // Symbol A's slot was kept
    const std::optional<vision::BgrFrame> b = taught.distance_symbol_frame(after, 'b');
    ASSERT_TRUE(b);
    // The new crop is 20 wide and the old symbol 8, so a stale cache entry would show here.
    EXPECT_EQ(b->width(), 20);
    EXPECT_EQ(taught.decodes(), decodes + 1);

    // The cancel is checked on a different symbol button, which has its own field and its own
    // dialog title.
    const QString count_before = camera->count_symbol_image;
    canvas.prompts.answer(RecordingPrompter::Cancel{});
    emit camera->on_feed_button(QStringLiteral("symbol_teach"));
    EXPECT_EQ(canvas.prompts.calls().back().title, u"Teach Symbol");
    EXPECT_EQ(camera->count_symbol_image, count_before);
}

TEST_F(TeachOpenersTest, CalibrationAndTheViewerStartingAtTheFirstProgram)
{
    answer<widgets::DistanceCalibrationDialog>([](widgets::DistanceCalibrationDialog& d) {
        d._canvas->resize(640, 480);
        d.pull_live_frame();
        click(d._canvas, {5, 10});
        click(d._canvas, {5, 210});
        d._on_accept();
    });
    emit camera->on_feed_button(QStringLiteral("distance_calibrate"));
    // The points are 200 pixels apart at scale 1, and the distance field is left at its default of
    // 10 mm: 10 / 200 is 0.05.
    EXPECT_DOUBLE_EQ(camera->distance_mm_per_px.to_double().value_or(0), 0.05);

    for (const char* n : {"A", "B", "C"})
        camera->teach_programs.append(Value(named(QString::fromLatin1(n))));
    // The active program is the last one, so an opener that started the viewer there would show 2
    // and not 0.
    camera->teach_active_program_index = Value(2);
    // -1 is no valid row here, so an answer that did not run cannot pass for index 0.
    int shown = -1;
    answer<widgets::ViewMasterDialog>(
        [&shown](widgets::ViewMasterDialog& d) { shown = d._cb_program->currentIndex(); });
    emit camera->on_feed_button(QStringLiteral("view"));
    EXPECT_EQ(shown, 0);
}

TEST_F(TeachOpenersTest, ACameraDeletedWhileItsDialogRunsDropsTheResult)
{
    // The camera's screen goes while the dialog is open; the dialog lives in
    // the window and outlives it.
    QPointer<CameraWidget> gone(camera);
    QPointer<widgets::LiveTeachDialog> seen;
    answer<widgets::SymbolTemplateDialog>([&](widgets::SymbolTemplateDialog& d) {
        seen = &d;
        d._canvas->resize(640, 480);
        d.pull_live_frame();
        // Drawn while the camera still exists, so the accept further down has a valid rectangle
        // and the result is dropped because of the camera, not for want of a region.
        drag_rect(d._canvas, 10, 10, 20, 20);
        // From here `camera` dangles; the rest of the test uses the guarded pointer `gone`, which
        // becomes null by itself.
        delete camera;
        d.pull_live_frame();  // a tick after the camera went stops the mirror
        EXPECT_FALSE(d.live_timer()->isActive());
        EXPECT_TRUE(d.camera_lost());
        d._on_accept();
    });
    // The locals captured by reference stay valid, since the action runs and finishes within this
    // emit.
    emit gone->on_feed_button(QStringLiteral("symbol_teach"));
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(seen.isNull());  // deleted after exec all the same
}

}  // namespace
}  // namespace hmi::test
