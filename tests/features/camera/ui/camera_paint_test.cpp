// Painting: the scale modes' geometry, the status card, the on-feed buttons
// and what a press or double-click on the widget does.
#include "camera_fixture.h"

#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

namespace hmi::test {

namespace {

// The image starts fully transparent, so a pixel the widget does not touch keeps alpha 0, which
// the placeholder check relies on. Callers that drop the result want the side effect: a paint
// refreshes the picture's placement and the button rectangles read afterwards.
QImage paint(CameraWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}

}  // namespace

TEST_F(CameraTest, ScaleModesPlaceThePictureWithFloorDivision)
{
    struct Case {
        const char* mode;
        QSize widget;
        QPoint at;
        double sx, sy;
    };
    // Fit in 320x200 is bound by the height: 640 * 200 / 480 = 266.67, cut to 266, leaving (320 -
    // 266) / 2 = 27 at the left. Both scales come from that whole width, so sy is 266/640 and not
    // 200/480. Fill in 320x205 scales by 0.5 to 320x240, and (205 - 240) / 2 = -17.5 must floor to
    // -18, where truncation would give -17.
    const Case cases[] = {
        {"Fit", {320, 200}, {27, 0}, 266.0 / 640, 266.0 / 640},
        {"Zoom", {320, 200}, {27, 0}, 266.0 / 640, 266.0 / 640},
        {"Stretch", {320, 200}, {0, 0}, 0.5, 200.0 / 480},
        {"Fill", {320, 205}, {0, -18}, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        CameraWidget* w = camera();
        w->scale_mode = QString::fromLatin1(c.mode);
        w->resize(c.widget);
        CameraWidgetProbe::run_mode_quietly(*w);
        QPixmap frame(640, 480);
        frame.fill(Qt::green);
        CameraWidgetProbe::set_pixmap(*w, frame);
        paint(*w);
        EXPECT_EQ(w->shown_at(), c.at) << c.mode;
        EXPECT_DOUBLE_EQ(w->shown_scale().first, c.sx) << c.mode;
        EXPECT_DOUBLE_EQ(w->shown_scale().second, c.sy) << c.mode;
    }
}

TEST_F(CameraTest, WithoutAPictureTheStatusCardFillsTheWidget)
{
    CameraWidget* w = camera();
    CameraWidgetProbe::run_mode_quietly(*w);
    for (const char* status : {"connecting", "error", "missing_dependency"}) {
        CameraWidgetProbe::set_status(*w, QString::fromLatin1(status));
        const QImage img = paint(*w);
        // A pixel this close to the corner has the card's colour only if the card reaches the
        // widget's edges.
        EXPECT_EQ(img.pixelColor(2, 2), QColor(u"#101418")) << status;
        // The text's colour is somewhere in the middle.
        const QColor text(QString::fromLatin1(status) == u"connecting" ? u"#c8d0e0" : u"#ff6b6b");
        // One exact match is enough, since smoothed glyph edges blend with the background; both
        // loops stop at the first hit.
        bool found = false;
        for (int y = 0; y < img.height() && !found; ++y) {
            for (int x = 0; x < img.width() && !found; ++x)
                found = img.pixelColor(x, y) == text;
        }
        EXPECT_TRUE(found) << status;
    }
    // Edit mode: the dashed placeholder, nothing filled.
    CameraWidget* e = camera();
    // A new camera is still in Edit mode. The sample sits at mid-width near the top, inside the
    // dashed border and clear of it.
    EXPECT_EQ(paint(*e).pixelColor(e->width() / 2, 5).alpha(), 0);
}

TEST_F(CameraTest, OnFeedButtonsShowOnlyOnALiveUsbFeedAndStackFlush)
{
    CameraWidget* w = camera(usb_record(QStringLiteral("b1")));
    CameraWidgetProbe::run_mode_quietly(*w);
    CameraWidgetProbe::set_status(*w, QStringLiteral("connecting"));
    paint(*w);
    EXPECT_TRUE(w->_teach_btn_rect.isNull());
    CameraWidgetProbe::set_status(*w, QStringLiteral("live"));
    // Adds the three distance buttons, which are stacked down from the same top row as Teach.
    w->vision_distance_enabled = true;
    paint(*w);
    ASSERT_FALSE(w->_teach_btn_rect.isNull());
    // QRect::right() is the last column inside the rectangle, so width - 8 leaves seven free
    // columns at the edge.
    EXPECT_EQ(w->_teach_btn_rect.right(), w->width() - 8);
    EXPECT_EQ(w->_teach_btn_rect.top(), 6);
    EXPECT_TRUE(w->_view_btn_rect.isNull());
    EXPECT_TRUE(w->_ocr_region_btn_rect.isNull());
    EXPECT_EQ(w->_distance_symbol_a_btn_rect.top(), 6);
    // bottom() is likewise the last row inside, so + 6 leaves five free rows: a button ending at
    // row 25 is followed by one starting at row 31.
    EXPECT_EQ(w->_distance_symbol_b_btn_rect.top(), w->_distance_symbol_a_btn_rect.bottom() + 6);
    EXPECT_EQ(w->_distance_calibrate_btn_rect.top(), w->_distance_symbol_b_btn_rect.bottom() + 6);
    // Even an empty program counts: View appears as soon as the list is not empty.
    w->teach_programs.append(Value(Dict()));
    paint(*w);
    EXPECT_EQ(w->_view_btn_rect.right(), w->_teach_btn_rect.left() - 7);

    QStringList pressed;
    QObject::connect(w, &CameraWidget::on_feed_button, [&](const QString& which) { pressed << which; });
    // The clicks aim at the rectangles the last paint stored, so a paint must come before them.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->_teach_btn_rect.center());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->_distance_calibrate_btn_rect.center());
    EXPECT_EQ(pressed, (QStringList{QStringLiteral("teach"), QStringLiteral("distance_calibrate")}));
    // A network camera never gets them; a stop clears them.
    w->_stop_capture();
    // No paint runs between the stop and this check, so the stop itself has to clear the
    // rectangles.
    EXPECT_TRUE(w->_teach_btn_rect.isNull());
}

TEST_F(CameraTest, SelectVideoEmbedsTheClipWarnsAboutALargeOneAndTakesOneUndoStep)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.avi"));
    {
        // The inner scope closes the file, which flushes it to disk before the widget reads it.
        QFile f(small);
        f.open(QIODevice::WriteOnly);
        f.write("clip");
    }
    CameraWidget* w = camera();
    w->source_type = QStringLiteral("Video File");
    // A double-click on a resize handle, in Run mode, or on another source does nothing.
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(w->width() - 1, w->height() - 1));
    EXPECT_TRUE(canvas.prompts.calls().empty());
    // Answers are queued ahead, because the prompt is answered while the double-click is still
    // being handled.
    canvas.prompts.answer(small);
    QTest::mouseDClick(w, Qt::LeftButton, {}, w->rect().center());
    ASSERT_EQ(canvas.prompts.calls().size(), 1u);
    EXPECT_EQ(canvas.prompts.calls()[0].title, u"Select Video");
    EXPECT_EQ(canvas.prompts.calls()[0].filter, widgets::VIDEO_FILTER.toString());
    // The file's bytes are embedded as base64: the four bytes written above become eight
    // characters, padding included.
    EXPECT_EQ(w->video_data, QStringLiteral("Y2xpcA=="));
    EXPECT_EQ(w->video_name, u"small.avi");
    EXPECT_EQ(canvas.snapshots, 1);
    // Cancelled: unchanged, no undo step.
    canvas.prompts.answer(QString());
    w->browse_video();
    EXPECT_EQ(canvas.snapshots, 1);

    const QString large = dir.filePath(QStringLiteral("large.mp4"));
    {
        QFile f(large);
        f.open(QIODevice::WriteOnly);
        // Sets the length without writing content, one byte past the warning limit.
        f.resize(widgets::WARN_EMBED_BYTES + 1);
    }
    canvas.prompts.answer(large);
    canvas.prompts.answer(QMessageBox::Ok);
    w->browse_video();
    // One call for the first pick, one for the cancelled pick, then two for the large clip: the
    // file choice and the warning, at index 3.
    ASSERT_EQ(canvas.prompts.calls().size(), 4u);
    EXPECT_EQ(canvas.prompts.calls()[3].title, u"Large Video File");
    EXPECT_TRUE(canvas.prompts.calls()[3].text.startsWith(u"This clip is 25.0 MB."));
    EXPECT_EQ(w->video_name, u"large.mp4");
    EXPECT_EQ(canvas.snapshots, 2);
    // A file that cannot be opened returns false and leaves the earlier clip in place.
    EXPECT_FALSE(w->load_video_from_file(dir.filePath(QStringLiteral("missing.avi"))));
    EXPECT_EQ(w->video_name, u"large.mp4");
}

}  // namespace hmi::test
