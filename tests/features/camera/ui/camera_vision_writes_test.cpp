// The vision pass's results leave through the camera host with the logic
// origin, on screen and for a camera running without its screen.
#include "camera_fixture.h"

#include "runtime/tag_router.h"
#include "widgets/types/camera_vision_pass.h"

namespace hmi::test {
namespace {

// Two red squares of 20 px on white.
vision::BgrFrame two_squares()
{
    vision::BgrFrame f = solid_frame(160, 120, 255, 255, 255);
    for (int x0 : {20, 100}) {
        for (int y = 40; y < 60; ++y) {
            for (int x = x0; x < x0 + 20; ++x) {
                std::uint8_t* p = f.pixel(x, y);
                // Pixels are stored blue, green, red, so zeroing the first two bytes and filling
                // the third gives pure red.
                p[0] = 0;
                p[1] = 0;
                p[2] = 255;
            }
        }
    }
    return f;
}

// Builds on the fixture's USB record and turns on counting, with the result going to the tag
// "Parts". The optional keep_tag is passed straight through and is what the detached case below
// uses.
Dict counting_record(const QString& id, const QString& keep_tag = QString())
{
    Dict rec = usb_record(id, keep_tag);
    rec.set(QStringLiteral("type"), Value(QStringLiteral("CameraWidget")));
    rec.set(QStringLiteral("vision_count_enabled"), Value(true));
    // Each square covers 20 x 20 = 400 pixels, far above this minimum, so both should be counted.
    rec.set(QStringLiteral("count_min_area"), Value(50));
    rec.set(QStringLiteral("vision_interval_frames"), Value(1));
    rec.set(QStringLiteral("count_tag"), Value(QStringLiteral("Parts")));
    return rec;
}

class CameraVisionWritesTest : public CameraTest {
protected:
    CameraVisionWritesTest()
    {
        // One frame repeated without end lets both cameras in the test see the same picture,
        // however long the waits take.
        script->frames = {two_squares()};
        script->loop = true;
        widgets::install_camera_vision_pass();
    }
    // Polled by wait_until, because the count arrives some time after the camera starts. It looks
    // for the tag alone; value and origin are checked afterwards.
    bool wrote_parts() const
    {
        for (const auto& w : host.writes) {
            if (w.tag == u"Parts")
                return true;
        }
        return false;
    }
};

TEST_F(CameraVisionWritesTest, OnScreenAndDetachedWritesGoThroughTheHost)
{
    CameraWidget* on_screen = camera(counting_record(QStringLiteral("c1")));
    on_screen->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return wrote_parts(); }));
    EXPECT_EQ(host.writes.front().value, Value(2));
    EXPECT_EQ(host.writes.front().origin, WriteOrigin::Logic);
    // Both cameras write the same tag. The first goes back to edit mode before the list is
    // cleared, since a later write from it would satisfy the second wait.
    on_screen->set_edit_mode(true);

    host.writes.clear();
    // The keep tag is already true when the second camera is started without a screen.
    session.tag_cache().set(QStringLiteral("KEEP"), Value(true));
    HostedCamera* cold = host.cold_start(counting_record(QStringLiteral("c2"), QStringLiteral("KEEP")));
    ASSERT_NE(cold, nullptr);
    ASSERT_TRUE(wait_until([&] { return wrote_parts(); }));
    EXPECT_EQ(host.writes.front().value, Value(2));
    EXPECT_EQ(host.writes.front().origin, WriteOrigin::Logic);
    auto* w = static_cast<CameraWidget*>(cold->camera_object());
    // The pass keeps a result per widget; this one must exist before its count is read on the next
    // line.
    ASSERT_NE(widgets::camera_vision_pass().result_of(*w), nullptr);
    EXPECT_EQ(widgets::camera_vision_pass().result_of(*w)->count, 2);
}

}  // namespace
}  // namespace hmi::test
