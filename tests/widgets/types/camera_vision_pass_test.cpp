// The vision pass on a running USB camera: scripted frames through the
// camera's capture path, the count written through the camera and drawn over
// the live picture.
#include "widgets/types/camera_vision_pass.h"

#include "support/scripted_video_source.h"
#include "support/test_support.h"
#include "widgets/types/camera_overlay.h"

#include <QImage>

#include <gtest/gtest.h>

namespace hmi::widgets {
namespace {

// Three red squares of 30 px on white.
vision::BgrFrame three_squares()
{
    vision::BgrFrame f = test::solid_frame(320, 240, 255, 255, 255);
    for (int x0 : {40, 140, 240}) {
        for (int y = 100; y < 130; ++y) {
            for (int x = x0; x < x0 + 30; ++x) {
                std::uint8_t* p = f.pixel(x, y);
                p[0] = 0;
                p[1] = 0;
                p[2] = 255;
            }
        }
    }
    return f;
}

TEST(VisionPipelineCamera, CountBoxesAndCountOverTheLivePicture)
{
    install_camera_vision_pass();
    auto script = std::make_shared<test::ScriptedVideoScript>();
    script->frames = {three_squares()};
    script->loop = true;
    set_camera_source_factory(
        [script](const QString&, const QString&) { return std::make_unique<test::ScriptedVideoSource>(script); });

    // On a screen: a camera without a parent counts as one running off screen.
    QWidget screen;
    screen.resize(400, 300);
    auto* owned = new CameraWidget(&screen);
    CameraWidget& camera = *owned;
    camera.source_type = QStringLiteral("USB Camera");
    camera.scale_mode = QStringLiteral("Stretch");
    camera.vision_count_enabled = true;
    camera.vision_interval_frames = Value(1);
    camera.count_tag = QStringLiteral("Parts");
    camera.resize(320, 240);
    std::vector<std::pair<QString, Value>> writes;
    QObject::connect(&camera, &CameraWidget::write_tag, &camera,
                     [&writes](const QString& tag, const Value& v) { writes.emplace_back(tag, v); });
    screen.show();
    camera.set_edit_mode(false);
    ASSERT_TRUE(test::wait_until([&] { return camera._vision_result && camera._vision_result->contains(u"count"); }))
        << camera.status().toStdString();

    EXPECT_EQ(camera._vision_result->get(u"count"), Value(3));
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), (std::pair<QString, Value>{"Parts", Value(3)}));
    const vision::VisionResult* result = camera_vision_pass().result_of(camera);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(vision_readout_lines(*result), QStringList{"Count: 3"});

    // What the operator sees: a green box around each square and the readout.
    const QImage shot = camera.grab().toImage();
    const auto [sx, sy] = camera.shown_scale();
    const QPoint at = camera.shown_at();
    const OverlayMapping m{at.x(), at.y(), sx, sy};
    for (int x0 : {40, 140, 240}) {
        const QRect box = m.box(x0, 100, 30, 30);
        EXPECT_EQ(shot.pixelColor(box.left(), box.center().y()), QColor("#39d353")) << x0;
        EXPECT_EQ(shot.pixelColor(box.center().x(), box.top()), QColor("#39d353")) << x0;
    }
    const QColor readout = shot.pixelColor(at.x() + 6, at.y() + 6);
    EXPECT_LT(readout.red(), 140) << "the dark readout box over the white picture";

    camera.set_edit_mode(true);
    EXPECT_FALSE(camera._vision_result);
    EXPECT_EQ(camera_vision_pass().result_of(camera), nullptr);
    set_camera_source_factory(nullptr);
}

// Frames the interval skips leave the camera's result record as it was; only
// a new result builds a new one, and the gate clears it.
TEST(VisionPipelineCamera, OnlyANewResultRebuildsTheCamerasResultRecord)
{
    CameraWidget camera;
    camera.source_type = QStringLiteral("USB Camera");
    camera.vision_color_enabled = true;
    camera.vision_interval_frames = Value(3);
    const vision::BgrFrame frame = three_squares();
    CameraVisionPass& pass = camera_vision_pass();
    std::vector<const void*> records;
    for (int i = 1; i <= 7; ++i) {
        pass.run_vision(camera, frame, false);
        records.push_back(camera._vision_result ? camera._vision_result->identity() : nullptr);
    }
    EXPECT_EQ(records[0], nullptr);
    EXPECT_EQ(records[1], nullptr);
    ASSERT_NE(records[2], nullptr);
    EXPECT_EQ(records[3], records[2]);
    EXPECT_EQ(records[4], records[2]);
    ASSERT_NE(records[5], nullptr);
    EXPECT_NE(records[5], records[2]);
    EXPECT_EQ(records[6], records[5]);
    camera.vision_color_enabled = false;
    pass.run_vision(camera, frame, false);
    EXPECT_FALSE(camera._vision_result.has_value());
    EXPECT_EQ(pass.result_of(camera), nullptr);
    // A trigger analyses at once, the gate open again.
    camera.vision_color_enabled = true;
    pass.run_vision(camera, frame, true);
    EXPECT_TRUE(camera._vision_result.has_value());
}

}  // namespace
}  // namespace hmi::widgets
