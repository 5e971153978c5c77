// Teaching on a live USB camera: the on-feed Teach button opens the Teach
// Program dialog, which mirrors the frames the scripted USB source delivers;
// the saved program is stored and becomes the active one.
#include "camera_fixture.h"

#include "dialogs/vision/teach_dialog.h"
#include "support/dialog_answer.h"

#include <QTest>

namespace hmi::test {
namespace {

TEST_F(CameraTest, TheTeachButtonTeachesAProgramOnTheLiveFrames)
{
    script->frames = {solid_frame(320, 240, 40, 80, 160)};
    script->loop = true;
    CameraWidget* w = camera(usb_record(QStringLiteral("t1")));
    w->resize(320, 240);
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return w->status() == u"live" && w->_last_usb_frame.has_value(); }));
    (void)w->grab();  // paints the on-feed buttons
    ASSERT_FALSE(w->_teach_btn_rect.isEmpty());
    int width = 0;
    canvas.prompts.answer(on_dialog<widgets::TeachDialog>([&](widgets::TeachDialog& d) {
        d._canvas->resize(480, 360);  // the picture shows 1.5 times larger
        d.pull_live_frame();
        width = d.frame() ? d.frame()->width() : 0;
        d._on_capture();
        const QPoint off = d._canvas->pixmap_offset();
        QTest::mousePress(d._canvas, Qt::LeftButton, {}, off + QPoint(15, 15));
        QTest::mouseMove(d._canvas, off + QPoint(89, 74));
        QTest::mouseRelease(d._canvas, Qt::LeftButton, {}, off + QPoint(89, 74));
        d._on_add_region();
        d._on_save();
    }));
    QTest::mouseClick(w, Qt::LeftButton, {}, w->_teach_btn_rect.center());
    EXPECT_EQ(width, 320);
    ASSERT_EQ(w->teach_programs.size(), 1);
    const Dict program = w->teach_programs[0].as_dict();
    EXPECT_EQ(program.get(u"name"), Value(QStringLiteral("Program 1")));
    const Dict region = program.get(u"regions").as_list()[0].as_dict();
    EXPECT_EQ(region.get(u"w"), Value(50));
    EXPECT_EQ(region.get(u"color_bgr"), Value(List{Value(40), Value(80), Value(160)}));
    EXPECT_EQ(w->teach_active_program_index, Value(std::int64_t(0)));
    EXPECT_TRUE(w->get_teach_master_frame(0).has_value());
}

}  // namespace
}  // namespace hmi::test
