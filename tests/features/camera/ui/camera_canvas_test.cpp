// A camera on the real canvas of a session with the camera feature's host:
// leaving its screen detaches it, loading the screen again hands the same
// live camera back, and a layout of another screen built meanwhile deletes
// nothing of it.
#include "camera_fixture.h"

#include "widgets/base/canvas.h"
#include "widgets/types/widget_types.h"

#include <QPointer>

namespace hmi::test {

namespace {

Dict layout_of(const List& widgets)
{
    Dict d;
    d.set(QStringLiteral("widgets"), Value(widgets));
    return d;
}

}  // namespace

TEST(CameraOnCanvas, ASessionsCameraComesBackThroughTheCanvasThreeTimesAndSelectsOnce)
{
    widgets::register_widget_types();
    auto script = std::make_shared<ScriptedVideoScript>();
    script->frames = {solid_frame(8, 6, 1, 1, 1)};
    script->loop = true;
    widgets::set_camera_source_factory(
        [script](const QString&, const QString&) { return std::make_unique<ScriptedVideoSource>(script); });
    {
        ProjectSession session(blank_project(List()));
        session.attach<CameraHostPart>(std::make_unique<CameraHostService>(session));
        CameraHost* host = session.part<CameraHostPart>();
        session.tag_cache().set(QStringLiteral("KEEP"), Value(true));
        widgets::Canvas canvas;
        canvas.set_store_session(&session);
        canvas.resize(800, 600);
        canvas.show();

        Dict cam = usb_record(QStringLiteral("aaaabbbbccccddddeeeeffff00001111"), QStringLiteral("KEEP"));
        cam.set(QStringLiteral("type"), Value(QStringLiteral("CameraWidget")));
        const Dict with_camera = layout_of(List{Value(cam)});
        const Dict without = layout_of(List());

        canvas.load_dict(with_camera);
        canvas.set_edit_mode(false);
        auto* w = canvas.findChild<CameraWidget*>();
        ASSERT_NE(w, nullptr);
        w->receive_tag(QStringLiteral("KEEP"), Value(true));
        ASSERT_TRUE(wait_until([&] { return w->status() == u"live"; }));
        const QPointer<CameraWidget> live = w;
        for (int i = 0; i < 3; ++i) {
            canvas.load_dict(without);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(live.isNull()) << i;
            ASSERT_EQ(host->detached().size(), 1u) << i;
            canvas.load_dict(with_camera);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_EQ(canvas.findChild<CameraWidget*>(), live.data()) << i;
            EXPECT_TRUE(host->detached().empty()) << i;
        }
        EXPECT_EQ(script->opens_tried(), 1);  // never reopened
        EXPECT_EQ(live->status(), u"live");

        // Edited again: one selection per click, not one per round trip.
        canvas.set_edit_mode(true);
        int selections = 0;
        QObject::connect(&canvas, &widgets::Canvas::widget_selected, [&](widgets::HMIWidget* s) {
            if (s == live.data())
                ++selections;
        });
        emit live->selected_changed(live.data());
        EXPECT_EQ(selections, 1);
    }
    wait_until([] { return CaptureThread::live_count() == 0; });
    widgets::set_camera_source_factory(nullptr);
}

}  // namespace hmi::test
