// Capture: the state machine over a scripted source with a recorded clock,
// embedded clips through OpenCV, a real MJPEG stream on loopback and a
// listener that never answers.
#include "camera_fixture.h"

#include "core/error_log.h"
#include "support/camera_peers.h"
#include "support/heap_peak.h"
#include "support/modbus_peer.h"
#include "vision/capture_sources.h"
#include "vision/image_codec.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace hmi::test {

namespace {

Dict network(const QString& url)
{
    Dict d;
    d.set(QStringLiteral("network_url"), Value(url));
    return d;
}

// What this process writes to standard output and standard error (both
// descriptors, whoever writes) while the object lives, kept in a file.
class ConsoleCapture {
public:
    ConsoleCapture() : path_(dir_.filePath(QStringLiteral("console")))
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const int fd = ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        saved_[0] = ::dup(1);
        saved_[1] = ::dup(2);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~ConsoleCapture() { finish(); }
    QByteArray finish()
    {
        if (saved_[0] >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(saved_[0], 1);
            ::dup2(saved_[1], 2);
            ::close(saved_[0]);
            ::close(saved_[1]);
            saved_[0] = saved_[1] = -1;
        }
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QString path_;
    int saved_[2] = {-1, -1};
};

QString clip_base64(int frames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.avi"));
    if (!write_mjpg_clip(path, frames, 64, 48))
        return {};
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll().toBase64());
}

}  // namespace

TEST_F(CameraTest, ANetworkCameraThatNeverOpensIsRetriedWithGrowingWaits)
{
    script->never_open = true;
    record_waits();
    CameraWidget* w = camera(network(QStringLiteral("RTSP://cam.local/live")));
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return waits.taken().size() >= 8; }));
    const std::vector<double> got = waits.taken();
    const std::vector<double> expected = {1.0, 1.5, 2.25, 3.375, 5.0625, 7.59375, 10.0, 10.0};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(got[i], expected[i]) << i;
    // A capital scheme is a stream.
    EXPECT_EQ(kinds, QStringList{QStringLiteral("network:RTSP://cam.local/live")});
    ASSERT_TRUE(wait_until([&] { return w->status() == u"error"; }));
    w->set_edit_mode(true);
    EXPECT_EQ(w->status(), u"idle");
}

TEST_F(CameraTest, TheModeSwitchActsOnlyOnAChangeAndABlankSourceIsAnErrorWithoutAThread)
{
    CameraWidget* w = camera(network(QStringLiteral("   ")));
    w->set_edit_mode(false);
    EXPECT_EQ(w->status(), u"error");
    EXPECT_EQ(CaptureThread::live_count(), 0);
    EXPECT_TRUE(kinds.isEmpty());

    script->frames = {solid_frame(8, 6, 1, 2, 3)};
    script->loop = true;
    CameraWidget* v = camera(network(QStringLiteral("http://127.0.0.1:1/x")));
    v->set_edit_mode(false);
    v->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return v->frames_shown() > 0; }));
    EXPECT_EQ(kinds.size(), 1);
    EXPECT_EQ(v->status(), u"live");
    v->set_edit_mode(true);
    v->set_edit_mode(true);
    EXPECT_EQ(v->status(), u"idle");
    EXPECT_TRUE(v->pixmap().isNull());
}

TEST_F(CameraTest, AStreamThatDropsIsReopenedAfterOneSecond)
{
    script->frames = {solid_frame(8, 6, 1, 2, 3)};  // one frame, then the read fails
    record_waits();
    CaptureThread::set_frame_pause(0.0);
    CameraWidget* w = camera(network(QStringLiteral("https://cam/x")));
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return waits.taken().size() >= 4; }));
    const std::vector<double> got = waits.taken();
    // frame pause, the drop's 1.0 s, then (no frame left) failed reads back
    // off like opens.
    EXPECT_DOUBLE_EQ(got[1], 1.0);
    EXPECT_EQ(script->opens_tried() >= 2, true);
}

TEST_F(CameraTest, AFileThatOpensButNeverReadsBacksOffInsteadOfSpinning)
{
    record_waits();
    CameraWidget* w = camera(network(QStringLiteral("/media/clip.avi")));
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return waits.taken().size() >= 3; }));
    const std::vector<double> got = waits.taken();
    EXPECT_DOUBLE_EQ(got[0], 1.0);
    EXPECT_DOUBLE_EQ(got[1], 1.5);
    EXPECT_DOUBLE_EQ(got[2], 2.25);
    EXPECT_EQ(kinds, QStringList{QStringLiteral("file:/media/clip.avi")});
}

TEST_F(CameraTest, AUsbCameraOpensOnItsThreadAndTheGuiTickTakesTheNewestFrame)
{
    script->fail_opens = 1;
    script->frames = {solid_frame(8, 6, 9, 9, 9)};
    script->loop = true;
    std::vector<double> seen;
    record_waits();
    Dict rec = usb_record(QStringLiteral("u1"));
    rec.set(QStringLiteral("usb_index"), Value(0));
    CameraWidget* w = camera(rec);
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return w->frames_shown() > 0 && w->_last_usb_frame.has_value(); }));
    EXPECT_EQ(kinds, QStringList{QStringLiteral("usb:0")});
    EXPECT_EQ(w->status(), u"live");
    EXPECT_DOUBLE_EQ(waits.taken().front(), 1.0);  // the failed first open
    EXPECT_EQ(w->_last_usb_frame->width(), 8);
}

// A run that ends by itself deletes its thread: the widget's ticks and its
// stop then find no thread instead of a freed one.
TEST_F(CameraTest, ACaptureRunThatRaisesLeavesTheWidgetWithoutAThread)
{
    script->throw_on_open = true;
    for (const bool usb : {true, false}) {
        CameraWidget* w = camera(usb ? usb_record(QStringLiteral("t1")) : network(QStringLiteral("rtsp://127.0.0.1:9/x")));
        w->set_edit_mode(false);
        ASSERT_TRUE(wait_until([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return w->status() == u"error" && CaptureThread::live_count() == 0;
        }));
        CameraWidgetProbe::usb_tick(*w);
        CameraWidgetProbe::take_frame(*w);
        EXPECT_EQ(w->status(), u"error");
        w->set_edit_mode(true);
        EXPECT_EQ(w->status(), u"idle");
        delete w;
    }
}

// Statuses the old thread queued before the stop reach the widget after it:
// they do not undo its "idle".
TEST_F(CameraTest, AStatusQueuedByAStoppedThreadLeavesTheCameraIdle)
{
    script->never_open = true;
    record_waits();
    CameraWidget* w = camera(network(QStringLiteral("rtsp://127.0.0.1:9/x")));
    w->set_edit_mode(false);
    // Not processing events: the thread's statuses stay queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (script->opens_tried() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(script->opens_tried(), 3);
    w->set_edit_mode(true);
    EXPECT_EQ(w->status(), u"idle");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w->status(), u"idle");
}

// A source that answers at once is paced to one frame a period, each read
// followed by a pause: the pause does not count as the next frame's time.
TEST_F(CameraTest, AUsbSourceThatAnswersAtOnceIsPausedAfterEveryFrame)
{
    script->frames = {solid_frame(8, 6, 9, 9, 9)};
    script->loop = true;
    CaptureThread::set_frame_pause(0.02);
    auto pauses = std::make_shared<std::atomic<int>>(0);
    CaptureThread::set_wait_hook([pauses](CaptureThread& t, double s) {
        ++*pauses;
        return t.wait_stop(s);
    });
    CameraWidget* w = camera(usb_record(QStringLiteral("p1")));
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return script->reads_tried() >= 21; }));
    w->set_edit_mode(true);
    const int reads = script->reads_tried();
    // A loaded machine may run a read late now and then (no pause after it).
    EXPECT_GE(pauses->load(), reads * 4 / 5) << reads << " reads";
}

TEST_F(CameraTest, AUsbCameraWithAClosedKeepRunningGateStaysIdleAndOpensNothing)
{
    CameraWidget* w = camera(usb_record(QStringLiteral("u2"), QStringLiteral("KEEP")));
    w->set_edit_mode(false);
    EXPECT_EQ(w->status(), u"idle");
    EXPECT_TRUE(kinds.isEmpty());
    // The cache decides first: a camera just built sees the tag on.
    session.tag_cache().set(QStringLiteral("KEEP"), Value(QStringLiteral("0")));
    w->set_edit_mode(true);
    w->set_edit_mode(false);
    EXPECT_EQ(kinds.size(), 1);
}

TEST_F(CameraTest, AnEmbeddedClipPlaysInALoopFromOneFileWrittenOnceAndDeletedWithTheWidget)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    widgets::set_camera_source_factory(nullptr);
    CaptureThread::set_frame_pause(0.0);
    Dict rec;
    rec.set(QStringLiteral("source_type"), Value(QStringLiteral("Video File")));
    rec.set(QStringLiteral("video_data"), Value(clip_base64(5)));
    rec.set(QStringLiteral("video_name"), Value(QStringLiteral("line.avi")));
    CameraWidget* w = camera(rec);
    w->set_edit_mode(false);
    // More pictures than the clip holds: it started again from its first.
    ASSERT_TRUE(wait_until([&] { return w->frames_shown() > 12; }));
    const QString path = w->tmp_path();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(u"hmi_cam_"));
    EXPECT_TRUE(path.endsWith(u".avi"));
    const QDateTime written = QFileInfo(path).lastModified();
    w->set_edit_mode(true);
    EXPECT_TRUE(QFileInfo::exists(path));  // kept across a stop
    w->set_edit_mode(false);
    EXPECT_EQ(w->tmp_path(), path);
    EXPECT_EQ(QFileInfo(path).lastModified(), written);
    delete w;
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(CameraTest, AClipNameWithoutExtensionGivesAnMp4FileAndABadClipIsAnError)
{
    CameraWidget* w = camera();
    w->source_type = QStringLiteral("Video File");
    w->video_data = QStringLiteral("AAAA");
    w->video_name = QStringLiteral("clip");
    w->set_edit_mode(false);
    EXPECT_TRUE(w->tmp_path().endsWith(u".mp4"));
    w->set_edit_mode(true);
    w->clear_video();
    EXPECT_TRUE(w->tmp_path().isEmpty());
    w->video_data = QStringLiteral("AAA");  // bad padding
    w->set_edit_mode(false);
    EXPECT_EQ(w->status(), u"error");
    EXPECT_TRUE(w->tmp_path().isEmpty());
}

TEST_F(CameraTest, AnMjpegStreamArrivesGoesToErrorWhenItsServerStopsAndReconnects)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    widgets::set_camera_source_factory(nullptr);
    MjpegServer server;
    ASSERT_TRUE(server.start());
    CameraWidget* w = camera(network(server.url()));
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return w->frames_shown() >= 3; }, hmi::test::HANG_GUARD));
    EXPECT_EQ(w->status(), u"live");
    const int port = server.port();
    server.stop();
    ASSERT_TRUE(wait_until([&] { return w->status() == u"error"; }, hmi::test::HANG_GUARD));
    const int before = w->frames_shown();
    ASSERT_TRUE(server.start(port));
    ASSERT_TRUE(wait_until([&] { return w->frames_shown() > before + 2; }, hmi::test::HANG_GUARD));
    EXPECT_EQ(w->status(), u"live");
}

// A camera that sends more than one may hold is dropped with the reason in
// the log and the status "error", and reopened as after any other failure.
TEST_F(CameraTest, AStreamPastItsBoundIsDroppedAndReopened)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    widgets::set_camera_source_factory(nullptr);
    HostileMjpegServer server;
    ASSERT_TRUE(server.start({1, "Content-Type: image/jpeg\r\nContent-Length: 2147483647\r\n\r\n", {}, true}));
    CameraWidget* w = camera(network(server.url()));
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return w->frames_shown() >= 1; }, hmi::test::HANG_GUARD));
    ASSERT_TRUE(wait_until([&] { return server.connections() >= 2; }, hmi::test::HANG_GUARD));
    EXPECT_GE(w->frames_shown(), 1);
}

// A camera of the largest pictures (4096 x 4096) holds one picture for the
// screen at a time: the one shown before goes before its successor is made,
// and the capture keeps no frame or picture once it has handed it on.
TEST_F(CameraTest, ACameraOfTheLargestPicturesHoldsOnePictureForTheScreen)
{
    script->frames = {solid_frame(4096, 4096, 10, 20, 30), solid_frame(4096, 4096, 30, 20, 10)};
    script->loop = true;
    // The capture pauses after each frame until the test lets it on (the
    // count outlives the test: the thread may still ask while it ends).
    auto permits = std::make_shared<std::atomic<int>>(0);
    CaptureThread::set_wait_hook([permits](CaptureThread& t, double) {
        while (permits->load() == 0 && !t.stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (permits->load() > 0)
            --*permits;
        return t.stopping();
    });
    CameraWidget* w = camera(network(QStringLiteral("https://cam/x")));
    const std::size_t before = heap_in_use();
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return w->frames_shown() >= 1; }));
    ASSERT_EQ(w->pixmap().width(), 4096);
    // The next frame: its picture (48 MB) is made, handed on and made the
    // screen's (64 MB, four bytes a pixel) in place of the first.
    std::size_t peak_mb = 0;
    {
        HeapPeak peak;
        *permits = 1;
        ASSERT_TRUE(wait_until([&] { return w->frames_shown() >= 2; }));
        ASSERT_EQ(w->pixmap().width(), 4096);
        peak_mb = peak.above_start() >> 20;
    }
    const std::size_t held_mb = (heap_in_use() - before) >> 20;
    // The new picture is 48 MB above the start at most: the new screen
    // picture made before the old one goes adds 16 MB or more to it, and
    // the capture keeping its own copy through its pause leaves 48 MB more
    // held than the screen's picture.
    EXPECT_LT(peak_mb, 56u) << held_mb;
    EXPECT_LT(held_mb, 80u) << peak_mb;
    *permits = 1000;
}

// The widget goes while its thread is still blocked in the open: nothing
// waits for it, and it ends by itself at the open's timeout.
TEST_F(CameraTest, DeletingACameraWhoseThreadHangsOnASilentListenerNeitherWaitsNorCrashes)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    SilentTcpPeer peer;
    ASSERT_TRUE(peer.start());
    widgets::set_camera_source_factory([](const QString&, const QString& target) {
        return std::unique_ptr<vision::VideoSource>(vision::network_source(target, 1500, 1500));
    });
    CameraWidget* w = camera(network(QStringLiteral("http://127.0.0.1:%1/video").arg(peer.port())));
    w->set_edit_mode(false);
    ASSERT_TRUE(wait_until([&] { return peer.connections() >= 1; }));
    EXPECT_EQ(CaptureThread::live_count(), 1);
    delete w;
    ASSERT_TRUE(wait_until([] { return CaptureThread::live_count() == 0; }, hmi::test::HANG_GUARD));
}

// The application's end stops every capture thread and waits for each,
// whether it is blocked in a read of its stream or decoding a frame, and
// whether its widget went before (stopped, not waited for) or goes after.
TEST_F(CameraTest, StopAllJoinsEveryCaptureThreadInTheMiddleOfItsReadsAndDecodes)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    widgets::set_camera_source_factory(nullptr);
    CaptureThread::set_frame_pause(0.0);
    MjpegServer server;
    ASSERT_TRUE(server.start(0, 640, 480));
    std::minstd_rand random(7);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<CameraWidget*> cameras;
        for (int i = 0; i < 3; ++i) {
            cameras.push_back(camera(network(server.url())));
            cameras.back()->set_edit_mode(false);
        }
        ASSERT_TRUE(wait_until([&] {
            return std::all_of(cameras.begin(), cameras.end(), [](CameraWidget* w) { return w->frames_shown() > 0; });
        }, hmi::test::HANG_GUARD));
        // Somewhere in a read or a decode.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        const bool widgets_first = round % 2 == 0;
        if (widgets_first)
            qDeleteAll(cameras);
        CaptureThread::stop_all();
        EXPECT_EQ(CaptureThread::live_count(), 0);
        if (!widgets_first)
            qDeleteAll(cameras);
    }
}

}  // namespace hmi::test

namespace hmi::test {

// No camera is attached here: the open goes through Video4Linux and fails
// with a reason, without DirectShow outside Windows.
TEST(CameraSources, AUsbCameraOpensThroughV4l2AndFailsWithoutADevice)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
#ifndef Q_OS_WIN
    EXPECT_EQ(vision::usb_backend_name(), u"V4L2");
#endif
    const std::unique_ptr<vision::CaptureSource> usb = vision::usb_source(63);
    EXPECT_FALSE(usb->open());
    EXPECT_FALSE(usb->error().isEmpty());
    EXPECT_FALSE(usb->read().has_value());
}

// A scheme is read in any letter case, as the address field takes it: an
// RTSP:// or HTTPS:// camera is reached as its rtsp:// or https:// form is
// (here a listener that accepts and never answers, so the open fails at its
// time-out after the connection).
TEST(CameraSources, AStreamSchemeInCapitalsReachesTheCamera)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    for (const char* scheme : {"rtsp", "RTSP", "Rtsps", "https", "HTTPS"}) {
        SCOPED_TRACE(scheme);
        SilentTcpPeer peer;
        ASSERT_TRUE(peer.start());
        const QString url = QStringLiteral("%1://127.0.0.1:%2/stream").arg(QLatin1StringView(scheme)).arg(peer.port());
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 1500, 1500);
        EXPECT_FALSE(source->open());
        EXPECT_EQ(peer.connections(), 1);
    }
}

// What one network camera makes the process hold stays under its bound:
// a part declaring 2 GB and sending on, a part without a length that never
// ends, and a frame claiming 8000 x 8000 pixels each fail the read after a
// good frame, with the reason, and nothing near their size is held.
TEST(CameraSources, AnMjpegStreamHoldsNoMoreThanItsBounds)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    const vision::StreamLimits limits;
    struct Case {
        const char* what;
        HostileMjpegServer::Script script;
        QString reason;
        std::size_t bound;  // heap bytes above the start while the part is read
    };
    const std::vector<Case> cases{
        {"a part of 2 GB", {1, "Content-Type: image/jpeg\r\nContent-Length: 2147483647\r\n\r\n", {}, true},
         QStringLiteral("a part of 2147483647 bytes is larger than the limit of %1 bytes").arg(limits.max_part_bytes),
         4u << 20},
        {"a part without a length that never ends", {1, "Content-Type: image/jpeg\r\n\r\n", {}, true},
         QStringLiteral("a part is larger than the limit of %1 bytes").arg(limits.max_part_bytes),
         std::size_t(limits.max_part_bytes) * 2 + (4u << 20)},
        {"a frame of 8000 x 8000 pixels",
         {1, "Content-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg_claiming(64, 48, 8000, 8000).size()) +
                 "\r\n\r\n",
          jpeg_claiming(64, 48, 8000, 8000), false},
         QStringLiteral("a frame of 8000 x 8000 pixels is larger than the limit of %1 pixels").arg(limits.max_frame_pixels),
         4u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostileMjpegServer server;
        ASSERT_TRUE(server.start(c.script));
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(server.url(), 5000, 5000);
        ASSERT_TRUE(source->open()) << source->error().toStdString();
        const std::optional<vision::BgrFrame> good = source->read();
        ASSERT_TRUE(good.has_value()) << source->error().toStdString();
        EXPECT_EQ(good->width(), 64);
        HeapPeak peak;
        EXPECT_FALSE(source->read().has_value());
        EXPECT_EQ(source->error(), c.reason);
        EXPECT_LT(peak.above_start(), c.bound) << peak.above_start() / 1024 << " KB";
        source->close();
    }
}

// A camera behind Basic authentication is asked again with the URL's user
// and password once it asks for them, and read within the same bounds.
TEST(CameraSources, AnMjpegCameraAskingForBasicCredentialsGetsTheUrls)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    HostileMjpegServer server;
    ASSERT_TRUE(server.start({2, "Content-Type: image/jpeg\r\nContent-Length: 99999999\r\n\r\n", {}, false, "op:s3cr%t"}));
    const QString url = server.url().replace(QStringLiteral("http://"), QStringLiteral("http://op:s3cr%25t@"));
    const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 5000, 5000);
    ASSERT_TRUE(source->open()) << source->error().toStdString();
    EXPECT_EQ(server.connections(), 2);
    EXPECT_TRUE(source->read().has_value()) << source->error().toStdString();
    EXPECT_TRUE(source->read().has_value());
    EXPECT_FALSE(source->read().has_value());
    EXPECT_TRUE(source->error().startsWith(QStringLiteral("a part of 99999999 bytes is larger"))) << source->error().toStdString();
}

// An http:// camera is read by the bounded reader alone, whatever it
// answers: an answer that is not an MJPEG stream fails the open with what
// the camera said (it is tried again later) and is never handed to FFmpeg,
// which would open the address again and hold whatever the second answer
// brings. A redirect is followed, to another http:// address only.
TEST(CameraSources, AnHttpCameraNeverReachesAnUnboundedReader)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    const vision::StreamLimits limits;
    const QByteArray huge = jpeg_claiming(64, 48, 8000, 8000);
    struct Case {
        const char* what;
        HostileMjpegServer::Script script;
        QString refusal;  // the first open's failure
        QString reason;   // the read's failure after the second open
    };
    HostileMjpegServer::Script part_of_2gb{1, "Content-Type: image/jpeg\r\nContent-Length: 2147483647\r\n\r\n", {}, true};
    part_of_2gb.refuse_first = 1;
    HostileMjpegServer::Script frame_of_8000{
        1, "Content-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(huge.size()) + "\r\n\r\n", huge};
    frame_of_8000.refuse_first = 1;
    HostileMjpegServer::Script not_a_stream = part_of_2gb;
    not_a_stream.first_answer = "HTTP/1.0 200 OK\r\nContent-Type: video/mp4\r\n\r\n" + QByteArray(100000, 'x');
    HostileMjpegServer::Script to_rtsp = part_of_2gb;
    to_rtsp.first_answer = "HTTP/1.0 302 Found\r\nLocation: rtsp://127.0.0.1:1/x\r\n\r\n";
    const std::vector<Case> cases{
        {"404, then a part of 2 GB", part_of_2gb, QStringLiteral("the camera answered 404 Not Found"),
         QStringLiteral("a part of 2147483647 bytes is larger than the limit of %1 bytes").arg(limits.max_part_bytes)},
        {"404, then a frame of 8000 x 8000 pixels", frame_of_8000, QStringLiteral("the camera answered 404 Not Found"),
         QStringLiteral("a frame of 8000 x 8000 pixels is larger than the limit of %1 pixels").arg(limits.max_frame_pixels)},
        {"another stream format", not_a_stream,
         QStringLiteral("the camera's answer is not an MJPEG stream (Content-Type 'video/mp4')"),
         QStringLiteral("a part of 2147483647 bytes is larger than the limit of %1 bytes").arg(limits.max_part_bytes)},
        {"a redirect to rtsp://", to_rtsp,
         QStringLiteral("the camera redirects to an address that is not http:// or https://"),
         QStringLiteral("a part of 2147483647 bytes is larger than the limit of %1 bytes").arg(limits.max_part_bytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostileMjpegServer server;
        ASSERT_TRUE(server.start(c.script));
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(server.url(), 5000, 5000);
        HeapPeak peak;
        EXPECT_FALSE(source->open());
        EXPECT_EQ(source->error(), c.refusal);
        EXPECT_EQ(server.connections(), 1);  // nothing opened the address again
        ASSERT_TRUE(source->open()) << source->error().toStdString();
        ASSERT_TRUE(source->read().has_value()) << source->error().toStdString();
        EXPECT_FALSE(source->read().has_value());
        EXPECT_EQ(source->error(), c.reason);
        // A guard against the camera's 1.5 GB, far above what one frame of
        // 64 x 48 pixels and the reader's buffers take.
        const std::size_t held = peak.above_start();
        RecordProperty(std::string("peak_kb_") + std::to_string(&c - cases.data()), int(held / 1024));
        EXPECT_LT(held, std::size_t(limits.max_part_bytes) * 2) << held / 1024 << " KB";
    }
}

// An https:// camera (here with a self-signed certificate, which is taken)
// is read by the same bounded reader as an http:// one, over TLS: a part
// declaring 2 GB and sending on, a part without a length that never ends,
// and either of them behind a redirect to http:// each fail the read after a
// good frame with the reason, holding nothing near their size; an answer
// that is not an MJPEG stream fails the open.
TEST(CameraSources, AnHttpsCameraIsReadWithinTheBoundsOfAnHttpOne)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    const vision::StreamLimits limits;
    const HostileMjpegServer::Script part_of_2gb{1, "Content-Type: image/jpeg\r\nContent-Length: 2000000000\r\n\r\n",
                                                 {}, true};
    const HostileMjpegServer::Script endless_part{1, "Content-Type: image/jpeg\r\n\r\n", {}, true};
    const QString too_large =
        QStringLiteral("a part of 2000000000 bytes is larger than the limit of %1 bytes").arg(limits.max_part_bytes);
    const QString no_end = QStringLiteral("a part is larger than the limit of %1 bytes").arg(limits.max_part_bytes);
    struct Case {
        const char* what;
        HostileMjpegServer::Script script;
        bool redirect_to_http;  // the https:// camera sends the reader to an http:// one with the script
        QString reason;
        std::size_t bound;  // heap bytes above the start
    };
    const std::vector<Case> cases{
        {"a part of 2 GB", part_of_2gb, false, too_large, 4u << 20},
        {"a part without a length that never ends", endless_part, false, no_end,
         std::size_t(limits.max_part_bytes) * 2 + (4u << 20)},
        {"a 302 to http://, then a part of 2 GB", part_of_2gb, true, too_large, 4u << 20},
        {"a 302 to http://, then a part that never ends", endless_part, true, no_end,
         std::size_t(limits.max_part_bytes) * 2 + (4u << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostileMjpegServer plain;
        HostileMjpegServer behind_tls;
        ASSERT_TRUE(plain.start(c.script));
        HostileMjpegServer::Script redirect = c.script;
        redirect.refuse_first = 1;
        redirect.first_answer = "HTTP/1.0 302 Found\r\nLocation: " + plain.url().toLatin1() + "\r\n\r\n";
        ASSERT_TRUE(behind_tls.start(c.redirect_to_http ? redirect : c.script));
        TlsFront tls;
        ASSERT_TRUE(tls.start(behind_tls.port()));
        const QString url = QStringLiteral("https://127.0.0.1:%1/video.mjpg").arg(tls.port());
        HeapPeak peak;
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 5000, 5000);
        ASSERT_TRUE(source->open()) << source->error().toStdString();
        EXPECT_EQ(plain.connections(), c.redirect_to_http ? 1 : 0);
        const std::optional<vision::BgrFrame> good = source->read();
        ASSERT_TRUE(good.has_value()) << source->error().toStdString();
        EXPECT_EQ(good->width(), 64);
        EXPECT_FALSE(source->read().has_value());
        EXPECT_EQ(source->error(), c.reason);
        const std::size_t held = peak.above_start();
        RecordProperty(std::string("https_peak_kb_") + std::to_string(&c - cases.data()), int(held / 1024));
        EXPECT_LT(held, c.bound) << held / 1024 << " KB";
        source->close();
    }

    HostileMjpegServer mp4;
    HostileMjpegServer::Script not_a_stream = part_of_2gb;
    not_a_stream.refuse_first = 1;
    not_a_stream.first_answer = "HTTP/1.0 200 OK\r\nContent-Type: video/mp4\r\n\r\n" + QByteArray(100000, 'x');
    ASSERT_TRUE(mp4.start(not_a_stream));
    TlsFront tls;
    ASSERT_TRUE(tls.start(mp4.port()));
    const std::unique_ptr<vision::CaptureSource> source =
        vision::network_source(QStringLiteral("https://127.0.0.1:%1/video.mp4").arg(tls.port()), 5000, 5000);
    EXPECT_FALSE(source->open());
    EXPECT_EQ(source->error(), u"the camera's answer is not an MJPEG stream (Content-Type 'video/mp4')");
    EXPECT_EQ(tls.connections(), 1);  // nothing opened the address again
}

// An rtsp:// or rtsps:// camera whose DESCRIBE answer declares a body of
// 2 GB and sends on (as the camera itself, after a redirect, or with a
// length the video library would read as 2 GB) fails the open with the
// reason before the library holds that body.
TEST(CameraSources, AnRtspCameraDeclaringAHugeDescriptionFailsTheOpenHoldingNothingOfIt)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    const vision::StreamLimits limits;
    const QString too_large =
        QStringLiteral("an RTSP message of 2000000000 bytes is larger than the limit of %1 bytes").arg(limits.max_part_bytes);
    const QByteArray huge = "Content-Type: application/sdp\r\nContent-Length: 2000000000\r\n";
    struct Case {
        const char* what;
        QByteArray headers;
        bool tls;
        bool redirect;  // the camera first sends the library to another one
        QString reason;
    };
    const std::vector<Case> cases{
        {"rtsp://", huge, false, false, too_large},
        {"rtsps://", huge, true, false, too_large},
        {"rtsp://, after a 302", huge, false, true, too_large},
        {"a length below INT_MIN", "Content-Type: application/sdp\r\nContent-Length: -2147483650\r\n", false, false,
         QStringLiteral("an RTSP message declares the length -2147483650")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostileRtspServer hostile;
        ASSERT_TRUE(hostile.start(c.headers, std::int64_t(64) << 20));
        HostileRtspServer redirecting;
        ASSERT_TRUE(redirecting.start({}, 0, hostile.url().toLatin1()));
        TlsFront tls;
        ASSERT_TRUE(tls.start(hostile.port()));
        const QString url = c.tls        ? QStringLiteral("rtsps://127.0.0.1:%1/stream").arg(tls.port())
                            : c.redirect ? redirecting.url()
                                         : hostile.url();
        HeapPeak peak;
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 4000, 4000);
        EXPECT_FALSE(source->open());
        EXPECT_EQ(source->error().toStdString(), c.reason.toStdString());
        EXPECT_EQ(hostile.connections(), 1);
        const std::size_t held = peak.above_start();
        RecordProperty(std::string("rtsp_peak_kb_") + std::to_string(&c - cases.data()), int(held / 1024));
        // Far under the 2 GB: the library's own contexts, no body.
        EXPECT_LT(held, std::size_t(limits.max_part_bytes)) << held / 1024 << " KB";
    }
}

// A camera address's user and password go to the camera's own host only,
// and from an rtsps:// camera over TLS only: a redirect elsewhere, or to
// plain rtsp:// on the same host and port, fails the open, and the other
// host or the plain connection is never reached.
TEST(CameraSources, AnRtspRedirectToAnotherHostIsNotSentTheUserAndPassword)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    HostileRtspServer elsewhere;
    ASSERT_TRUE(elsewhere.start({}, 0));
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "rtsps:// to rtsp:// on the same host and port" : "rtsp:// to another host");
        HostileRtspServer redirecting;
        TlsFront front;
        ASSERT_TRUE(front.start(0));  // its port first: the redirect names it
        // "localhost" names another host than the 127.0.0.1 of the address.
        const QByteArray to = tls ? QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(front.port()).toLatin1()
                                  : QStringLiteral("rtsp://localhost:%1/stream").arg(elsewhere.port()).toLatin1();
        ASSERT_TRUE(redirecting.start({}, 0, to));
        front.set_backend_port(redirecting.port());
        const QString url = tls ? QStringLiteral("rtsps://admin:secret@127.0.0.1:%1/stream").arg(front.port())
                                : QStringLiteral("rtsp://admin:secret@127.0.0.1:%1/stream").arg(redirecting.port());
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 4000, 4000);
        EXPECT_FALSE(source->open());
        EXPECT_EQ(source->error().toStdString(),
                  tls ? "the camera redirects from rtsps:// to rtsp://, which would send the address's user and "
                        "password in the clear"
                      : "the camera redirects to another host, which would be sent the address's user and password");
        EXPECT_FALSE(source->error().contains(QStringLiteral("secret")));
        EXPECT_EQ(elsewhere.connections(), 0);
        EXPECT_EQ(front.connections(), tls ? 1 : 0);
    }
}

// A camera that hides a message inside what the video library reads
// otherwise than a strict reader (a Content-Length on an answer's first
// line; a line that starts with NUL, where the library ends an answer's
// head; a header line that starts with '$', which the library skips as a
// packet together with what follows it) is refused with the reason, over
// rtsp:// and rtsps://, whatever the message holds: a 302 to another host
// (127.0.0.3) is never followed there with the address's user and
// password, an answer that declares 2 GB is never held, RTP never passes
// unchecked.
TEST(CameraSources, AnRtspCameraThatHidesAMessageFromTheRelayIsRefusedWithTheReason)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    using Form = HidingRtspCamera::Form;
    using Hidden = HidingRtspCamera::Hidden;
    HostileRtspServer elsewhere;
    ASSERT_TRUE(elsewhere.start({}, 0, {}, "127.0.0.3"));
    const vision::StreamLimits limits;
    const std::string first_line = "the camera's RTSP answer does not start with a status line";
    const std::string nul = "the camera's RTSP answer holds a NUL byte";
    const std::string dollar = "the camera's RTSP answer holds a header line that starts with '$'";
    struct Case {
        const char* what;
        Form form;
        Hidden hidden;
        const std::string& reason;
    };
    const std::vector<Case> cases{
        {"a 302 to another host after a Content-Length on the first line", Form::FirstLine, Hidden::Redirect, first_line},
        {"a 2 GB answer after a Content-Length on the first line", Form::FirstLine, Hidden::Huge, first_line},
        {"RTP after a Content-Length on the first line", Form::FirstLine, Hidden::Rtp, first_line},
        {"a 302 to another host after a NUL line", Form::NulLine, Hidden::Redirect, nul},
        {"a 2 GB answer after a NUL line", Form::NulLine, Hidden::Huge, nul},
        {"RTP after a NUL line", Form::NulLine, Hidden::Rtp, nul},
        {"a 302 to another host behind \"$: x\"", Form::Dollar, Hidden::Redirect, dollar},
        {"a 302 to another host behind \"$a!!: x\"", Form::DollarName, Hidden::Redirect, dollar},
        {"a 2 GB answer behind \"$: x\"", Form::Dollar, Hidden::Huge, dollar},
        {"a 2 GB answer behind \"$a!!: x\"", Form::DollarName, Hidden::Huge, dollar},
        {"RTP behind \"$: x\"", Form::Dollar, Hidden::Rtp, dollar},
    };
    for (const Case& c : cases) {
        for (const bool tls : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (tls ? ", rtsps://" : ", rtsp://"));
            HidingRtspCamera camera;
            ASSERT_TRUE(camera.start(c.form, c.hidden, elsewhere.url().toLatin1()));
            TlsFront front;
            ASSERT_TRUE(front.start(camera.port()));
            const QString url = tls ? QStringLiteral("rtsps://admin:s3cret@127.0.0.1:%1/stream").arg(front.port())
                                    : camera.url(QStringLiteral("admin:s3cret"));
            HeapPeak peak;
            {
                const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 4000, 4000);
                if (source->open())
                    while (source->read().has_value()) {
                    }
                EXPECT_EQ(source->error().toStdString(), c.reason);
            }
            const std::size_t held = peak.above_start();
            EXPECT_LT(held, std::size_t(limits.max_part_bytes)) << held / 1024 << " KB";
            EXPECT_EQ(camera.connections(), 1);
            EXPECT_EQ(elsewhere.connections(), 0);
        }
    }
}

// A camera's own requests on the RTSP connection (keepalives and the like)
// are read by the relay's rules and answered by the relay, never by the
// video library: GET_PARAMETER with 200, SET_PARAMETER with 501, each
// once, with its CSeq and Session, and the pictures go on; a body of 15 MB
// is read and not held.
// A request that breaks the rules, and more requests in a row than the
// relay answers, end the stream with the reason.
TEST(CameraSources, AnRtspCameraThatSendsRequestsOfItsOwnIsAnsweredByTheRelay)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    const QByteArray get = "GET_PARAMETER rtsp://127.0.0.1/cam RTSP/1.0\r\nCSeq: 901\r\nSession: 12345678\r\n\r\n";
    const QByteArray set = "SET_PARAMETER rtsp://127.0.0.1/cam RTSP/1.0\r\nCSeq: 902\r\nSession: 12345678\r\n"
                           "Content-Type: text/parameters\r\nContent-Length: 12\r\n\r\nvolume: 50\r\n";
    QByteArray flood;
    for (int i = 0; i < 17; ++i)
        flood += "GET_PARAMETER * RTSP/1.0\r\nCSeq: " + QByteArray::number(1000 + i) + "\r\n\r\n";
    const QByteArray big_body(15 << 20, 'x');
    const QByteArray big = "SET_PARAMETER rtsp://127.0.0.1/cam RTSP/1.0\r\nCSeq: 902\r\nSession: 12345678\r\n"
                           "Content-Length: " + QByteArray::number(big_body.size()) + "\r\n\r\n" + big_body;
    const std::vector<std::string> both{"RTSP/1.0 200 OK\r\nCSeq: 901\r\nSession: 12345678",
                                        "RTSP/1.0 501 Not Implemented\r\nCSeq: 902\r\nSession: 12345678"};
    struct Case {
        const char* what;
        std::vector<std::pair<int, QByteArray>> requests;
        bool tls;
        std::string reason;  // empty: the pictures go on
        std::size_t answers;
    };
    const std::vector<Case> cases{
        {"a GET_PARAMETER and a SET_PARAMETER", {{4, get}, {5, set}}, false, {}, 2},
        {"a GET_PARAMETER and a SET_PARAMETER over rtsps://", {{4, get}, {5, set}}, true, {}, 2},
        {"a GET_PARAMETER and a SET_PARAMETER of 15 MB", {{4, get}, {5, big}}, false, {}, 2},
        {"a request with two lengths",
         {{4, "SET_PARAMETER * RTSP/1.0\r\nCSeq: 903\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx"}},
         false,
         "the camera's RTSP request holds the header Content-Length twice",
         0},
        {"17 requests in a row", {{4, flood}}, false,
         "the camera sent more than 16 RTSP requests in a row, with no answer or packet between them", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtspJpegCamera camera;
        for (const auto& [after, request] : c.requests)
            camera.ask(after, request);
        ASSERT_TRUE(camera.start(24));
        TlsFront front;
        ASSERT_TRUE(front.start(camera.port()));
        const QString url = c.tls ? QStringLiteral("rtsps://127.0.0.1:%1/cam").arg(front.port()) : camera.url();
        HeapPeak peak;
        {
            const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 10000, 10000);
            ASSERT_TRUE(source->open()) << source->error().toStdString();
            int last = -1;
            while (last < 12) {
                const std::optional<vision::BgrFrame> frame = source->read();
                if (!frame)
                    break;
                last = frame_index_of_level(frame->pixel(10, 10)[0]);
            }
            EXPECT_EQ(source->error().toStdString(), c.reason);
            if (c.reason.empty())
                EXPECT_GE(last, 12);
            else
                EXPECT_LT(last, 12);
            // Every answer has reached the camera before the pictures after
            // its request reached the library.
            EXPECT_TRUE(wait_until([&] { return camera.answers().size() >= c.answers; }));
        }
        const std::size_t held = peak.above_start();
        EXPECT_LT(held, std::size_t(4) << 20) << held / 1024 << " KB";
        camera.stop();
        std::vector<std::string> answers;
        for (const QByteArray& a : camera.answers())
            answers.push_back(a.toStdString());
        if (c.answers == 2) {
            EXPECT_EQ(answers, both);
        } else {
            ASSERT_EQ(answers.size(), c.answers);
            for (std::size_t i = 0; i < answers.size(); ++i)
                EXPECT_EQ(answers[i], "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(1000 + i));
        }
        EXPECT_EQ(camera.connections(), 1);
    }
}

// What the relay cannot read by its rules it does not pass on: an answer
// whose head breaks them drops the stream with the reason before the video
// library reads any of it.
TEST(CameraSources, AnRtspAnswerThatBreaksTheRelaysRulesIsRefusedWithTheReason)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    QByteArray many;
    for (int i = 0; i < 64; ++i)
        many += "X-Line-" + QByteArray::number(i) + ": x\r\n";
    const QByteArray long_line = "X-Long: " + QByteArray(4100, 'x') + "\r\n";
    const QByteArray long_head = QByteArray("X-Long: " + QByteArray(4000, 'x') + "\r\n").repeated(5);
    // The DESCRIBE answer, then 128 more, the last one's blank line the
    // camera's own.
    const QByteArray transport = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
    const QByteArray transports =
        transport + QByteArray("\r\nRTSP/1.0 200 OK\r\nCSeq: 9\r\n" + transport).repeated(128);
    struct Case {
        const char* what;
        QByteArray headers;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"a bare CR", "Content-Type: application/sdp\rContent-Length: 10\r\n",
         "the camera's RTSP answer holds a CR that does not end its line"},
        {"two lengths", "Content-Length: 0\r\nContent-Length: 100\r\n",
         "the camera's RTSP answer holds the header Content-Length twice"},
        {"a line that is not a header", "Content-Type application/sdp\r\n",
         "the camera's RTSP answer holds a line that is not a header (\"Name: value\")"},
        {"65 header lines", many, "the camera's RTSP answer has more than 64 header lines"},
        {"a line longer than the library reads", long_line,
         "a line of the camera's RTSP answer is longer than 4095 bytes"},
        {"a head of 20 KB", long_head, "the head of the camera's RTSP answer is longer than 16384 bytes"},
        // Each answer a transport the relay keeps: past one per channel
        // pair, it would hold and search them without end.
        {"129 answers with a transport", transports, "the camera's answers give more than 128 transports"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostileRtspServer hostile;
        ASSERT_TRUE(hostile.start(c.headers, 0));
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(hostile.url(), 4000, 4000);
        EXPECT_FALSE(source->open());
        EXPECT_EQ(source->error().toStdString(), c.reason);
        EXPECT_EQ(hostile.connections(), 1);
    }
}

// A camera's password reaches neither the console nor error.log: the video
// library names the address it follows at each redirect, the user and
// password in it, and what it logs goes through the logger, which takes
// them out.
TEST(CameraSources, AnRtspCamerasPasswordIsWrittenNeitherToTheConsoleNorToTheLog)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    const QByteArray password = "Pw-7f3xq";
    QTemporaryDir logs;
    detail::reset_logging_for_tests();
    setup_logging(logs.path(), QStringLiteral("test"));
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "rtsps://" : "rtsp://");
        HostileRtspServer redirecting;
        ASSERT_TRUE(redirecting.start({}, 0, "/h1"));  // a relative Location, to the same camera
        TlsFront front;
        ASSERT_TRUE(front.start(redirecting.port()));
        const QString url = QStringLiteral("%1://cam:%2@127.0.0.1:%3/stream")
                                .arg(tls ? u"rtsps" : u"rtsp", QString::fromLatin1(password))
                                .arg(tls ? front.port() : redirecting.port());
        ConsoleCapture console;
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 10000, 10000);
        EXPECT_FALSE(source->open());
        const QByteArray written = console.finish();
        EXPECT_EQ(source->error().toStdString(), "the camera redirects more than 5 times");
        EXPECT_FALSE(written.contains(password)) << written.toStdString();
    }
    QFile log(QDir(logs.path()).filePath(QStringLiteral("error.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    detail::reset_logging_for_tests();
    EXPECT_FALSE(logged.contains(password)) << logged.toStdString();
}

// What an H.264 camera's decoder holds is bounded in all, the pictures it
// keeps to refer to with the one it decodes: a stream within the bound gives
// its frames, one that keeps more is refused with the reason before the
// decoder holds any of it.
TEST(CameraSources, AnRtspH264StreamIsDecodedWithinTheBoundOfItsPictures)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    const vision::StreamLimits limits;
    struct Case {
        const char* what;
        int width;
        int height;
        int refs;
        std::string reason;  // empty: the frames arrive
    };
    const std::vector<Case> cases{
        {"1920 x 1088, 16 reference pictures", 1920, 1088, 16, {}},
        {"4096 x 4096, 1 reference picture", 4096, 4096, 1, {}},
        {"4096 x 4096, 16 reference pictures", 4096, 4096, 16,
         "the camera's video keeps up to 17 pictures of 4096 x 4096 (427819008 bytes), more than the limit of "
         "67108864 bytes of pictures for its decoder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int FRAMES = 24;
        RtspJpegCamera camera;
        // The last picture is given once the next one begins.
        ASSERT_TRUE(camera.start(FRAMES + 1, RtspJpegCamera::Kind::H264, c.width, c.height, 0, c.refs));
        HeapPeak peak;
        {
            const std::unique_ptr<vision::CaptureSource> source = vision::network_source(camera.url(), 10000, 10000);
            ASSERT_TRUE(source->open()) << source->error().toStdString();
            int frames = 0;
            for (; frames < FRAMES; ++frames) {
                const std::optional<vision::BgrFrame> frame = source->read();
                if (!frame)
                    break;
                EXPECT_EQ(frame->width(), c.width);
                EXPECT_EQ(frame->height(), c.height);
            }
            if (c.reason.empty()) {
                EXPECT_EQ(frames, FRAMES) << source->error().toStdString();
            } else {
                EXPECT_EQ(frames, 0);
                EXPECT_EQ(source->error().toStdString(), c.reason);
            }
        }
        const std::size_t held = peak.above_start();
        RecordProperty(std::string("h264_peak_kb_") + std::to_string(&c - cases.data()), int(held / 1024));
        if (!c.reason.empty()) {
            EXPECT_LT(held, std::size_t(limits.max_decoder_bytes) / 4) << held / 1024 << " KB";
        }
        EXPECT_EQ(camera.connections(), 1);
    }
}

// An RTSP camera that works gives its frames through the relay, over rtsp://
// and (TLS with a self-signed certificate) rtsps://, interleaved on the
// RTSP connection; a read that waits on a silent camera ends at once on a
// stop, long before its time-out.
TEST(CameraSources, AnRtspCameraGivesItsFramesThroughTheRelayAndStopsAtOnce)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "rtsps://" : "rtsp://");
        RtspJpegCamera camera;
        ASSERT_TRUE(camera.start(40));
        TlsFront front;
        ASSERT_TRUE(front.start(camera.port()));
        const QString url = tls ? QStringLiteral("rtsps://127.0.0.1:%1/cam").arg(front.port()) : camera.url();
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 10000, 60000);
        ASSERT_TRUE(source->open()) << source->error().toStdString();
        int last = -1;
        for (int i = 0; i < 3; ++i) {
            const std::optional<vision::BgrFrame> frame = source->read();
            ASSERT_TRUE(frame.has_value()) << i << ": " << source->error().toStdString();
            EXPECT_EQ(frame->width(), 64);
            EXPECT_EQ(frame->height(), 48);
            const int index = frame_index_of_level(frame->pixel(10, 10)[0]);
            EXPECT_GT(index, last);
            last = index;
        }
        EXPECT_EQ(camera.connections(), 1);
        // The camera falls silent after its 40 frames: a stop from another
        // thread ends the read that waits for the next one.
        std::thread stopper([&] {
            while (camera.frames_sent() < 40)
                std::this_thread::yield();
            source->interrupt();
        });
        const auto started = std::chrono::steady_clock::now();
        while (source->read().has_value()) {
        }
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    }
}

// An RTSP picture that never ends (RTP fragments without the marker bit
// that ends a picture, or an H.264 slice whose fragments never end, marked
// or not) drops the stream with the reason once it passes max_part_bytes,
// over rtsp:// and rtsps://, the process holding no more than about that
// limit of it.
TEST(CameraSources, AnRtspPictureThatNeverEndsIsDroppedAtItsByteLimit)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    vision::StreamLimits limits;
    limits.max_part_bytes = std::int64_t(2) << 20;
    struct Case {
        const char* what;
        RtspJpegCamera::Kind kind;
        bool tls;
    };
    const std::vector<Case> cases{
        {"JPEG fragments without the marker bit", RtspJpegCamera::Kind::EndlessJpeg, false},
        {"H.264 fragments without the marker bit", RtspJpegCamera::Kind::EndlessH264, false},
        {"H.264 fragments of one slice, each marked", RtspJpegCamera::Kind::EndlessH264Marked, false},
        {"H.264 fragments over rtsps://", RtspJpegCamera::Kind::EndlessH264, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtspJpegCamera camera;
        ASSERT_TRUE(camera.start(1, c.kind, 64, 48, std::int64_t(64) << 20));
        TlsFront front;
        ASSERT_TRUE(front.start(camera.port()));
        const QString url = c.tls ? QStringLiteral("rtsps://127.0.0.1:%1/cam").arg(front.port()) : camera.url();
        HeapPeak peak;
        {
            const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 10000, 5000, limits);
            if (source->open())
                while (source->read().has_value()) {
                }
            EXPECT_EQ(source->error().toStdString(), "a picture of the camera's is larger than the limit of 2097152 bytes");
        }
        const std::size_t held = peak.above_start();
        EXPECT_LT(held, std::size_t(3 * limits.max_part_bytes)) << held / 1024 << " KB";
        EXPECT_EQ(camera.connections(), 1);
    }
}

// A picture larger than max_frame_pixels is refused before it is decoded,
// with its size in the reason.
TEST(CameraSources, AnRtspPictureOfMorePixelsThanTheLimitIsRefused)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    vision::StreamLimits limits;
    limits.max_frame_pixels = 1000000;
    RtspJpegCamera camera;
    ASSERT_TRUE(camera.start(3, RtspJpegCamera::Kind::Jpeg, 1600, 1200));
    const std::unique_ptr<vision::CaptureSource> source = vision::network_source(camera.url(), 10000, 10000, limits);
    ASSERT_TRUE(source->open()) << source->error().toStdString();
    EXPECT_FALSE(source->read().has_value());
    EXPECT_EQ(source->error().toStdString(), "a frame of 1600 x 1200 pixels is larger than the limit of 1000000 pixels");
}

// RTP over UDP would pass by the relay, and with it every bound: a camera
// that sends only so, and an address that asks for it, are refused with
// the reason.
TEST(CameraSources, AnRtspCameraThatSendsOverUdpOnlyIsRefusedWithTheReason)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    const std::string udp_only = "; a camera that sends its video over UDP only is not read";
    struct Case {
        const char* what;
        RtspJpegCamera::Kind kind;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"461 to RTP over TCP", RtspJpegCamera::Kind::UdpOnly,
         "the camera refuses to send its video over TCP (461 Unsupported Transport)" + udp_only},
        {"a UDP answer to RTP over TCP", RtspJpegCamera::Kind::UdpAnswer,
         "the camera answers with a transport other than RTP over TCP "
         "(RTP/AVP;unicast;client_port=5000-5001;server_port=6000-6001)" + udp_only},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtspJpegCamera camera;
        ASSERT_TRUE(camera.start(3, c.kind));
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(camera.url(), 10000, 10000);
        EXPECT_FALSE(source->open());
        EXPECT_EQ(source->error().toStdString(), c.reason);
        EXPECT_EQ(camera.connections(), 1);
    }
    SilentTcpPeer peer;
    ASSERT_TRUE(peer.start());
    for (const char* option : {"udp", "multicast"}) {
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(
            QStringLiteral("rtsp://127.0.0.1:%1/cam?%2").arg(peer.port()).arg(QLatin1String(option)), 1500, 1500);
        EXPECT_FALSE(source->open());
        EXPECT_EQ(source->error().toStdString(),
                  std::string("RTSP over UDP (the \"") + option +
                      "\" option) is not read: open the camera's rtsp:// address without it");
    }
    EXPECT_EQ(peer.connections(), 0);
}

// RTSP tunnelled over HTTP is refused with the reason, connecting to nothing.
TEST(CameraSources, AnRtspAddressAskingForAnHttpTunnelIsRefusedWithTheReason)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    SilentTcpPeer peer;
    ASSERT_TRUE(peer.start());
    const std::unique_ptr<vision::CaptureSource> source =
        vision::network_source(QStringLiteral("rtsp://127.0.0.1:%1/cam?http").arg(peer.port()), 1500, 1500);
    EXPECT_FALSE(source->open());
    EXPECT_EQ(source->error().toStdString(),
              "RTSP tunnelled over HTTP (the \"http\" option) is not read: open the camera's rtsp:// address without it");
    EXPECT_EQ(peer.connections(), 0);
}

// A redirect to another http:// address is followed by the same reader.
TEST(CameraSources, AnHttpCameraThatRedirectsIsReadAtTheNewAddress)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    HostileMjpegServer::Script script{2, "Content-Type: image/jpeg\r\n\r\n", {}, false};
    script.refuse_first = 1;
    script.first_answer = "HTTP/1.0 302 Found\r\nLocation: /elsewhere.mjpg\r\n\r\n";
    HostileMjpegServer server;
    ASSERT_TRUE(server.start(script));
    const std::unique_ptr<vision::CaptureSource> source = vision::network_source(server.url(), 5000, 5000);
    ASSERT_TRUE(source->open()) << source->error().toStdString();
    EXPECT_EQ(server.connections(), 2);
    EXPECT_TRUE(source->read().has_value()) << source->error().toStdString();
}

// A camera that declares one boundary and separates its parts with another,
// without lengths, gives its frames: a line that starts with "--" and is
// followed by a part head ends a part.
TEST(CameraSources, AnMjpegStreamWhoseSeparatorIsNotTheDeclaredBoundaryGivesItsFrames)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    HostileMjpegServer::Script script{3, "Content-Type: image/jpeg\r\n\r\n",
                                      vision::encode_jpeg(numbered_frame(3, 64, 48)).value_or(QByteArray()), false};
    script.separator = "--myboundary";
    script.lengths = false;
    HostileMjpegServer server;
    ASSERT_TRUE(server.start(script));
    const std::unique_ptr<vision::CaptureSource> source = vision::network_source(server.url(), 5000, 5000);
    ASSERT_TRUE(source->open()) << source->error().toStdString();
    for (int i = 0; i < 3; ++i) {
        const std::optional<vision::BgrFrame> frame = source->read();
        ASSERT_TRUE(frame.has_value()) << i << ": " << source->error().toStdString();
        EXPECT_EQ(frame->width(), 64);
        EXPECT_EQ(frame_index_of_level(frame->pixel(10, 10)[0]), i);
    }
    // The last part ends only with the stream.
    EXPECT_FALSE(source->read().has_value());
    EXPECT_EQ(source->error(), u"the camera closed the stream");
}

// A frame handed out stays as it was read while the source reads on: the
// GUI thread analyses it while the next one is decoded.
TEST(CameraSources, AFrameHandedOutIsNotRewrittenByTheNextRead)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.avi"));
    ASSERT_TRUE(write_mjpg_clip(path, 3, 64, 48));
    const std::unique_ptr<vision::CaptureSource> clip = vision::file_source(path);
    ASSERT_TRUE(clip->open());
    const std::optional<vision::BgrFrame> first = clip->read();
    ASSERT_TRUE(first.has_value());
    const int level = first->pixel(10, 10)[0];
    EXPECT_EQ(frame_index_of_level(level), 0);
    const std::optional<vision::BgrFrame> second = clip->read();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(frame_index_of_level(second->pixel(10, 10)[0]), 1);
    EXPECT_EQ(first->pixel(10, 10)[0], level);
    EXPECT_NE(first->data(), second->data());
}

}  // namespace hmi::test
