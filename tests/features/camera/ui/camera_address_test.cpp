// What a camera's text opens: streams the capture can bound and paths to
// files, through the real sources; every other address is refused before
// anything connects, with the reason on the widget and in error.log.
#include "camera_fixture.h"

#include "core/error_log.h"
#include "support/camera_peers.h"
#include "support/modbus_peer.h"
#include "vision/camera_address.h"
#include "vision/capture_sources.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hmi::test {

namespace {

Dict network(const QString& url)
{
    Dict d;
    d.set(QStringLiteral("network_url"), Value(url));
    return d;
}

// error.log of this test in a directory of its own.
class LoggedCameraTest : public CameraTest {
protected:
    LoggedCameraTest()
    {
        detail::reset_logging_for_tests();
        setup_logging(log_dir.path(), QStringLiteral("test"));
    }
    ~LoggedCameraTest() override { detail::reset_logging_for_tests(); }
    QString log_text() const { return QString::fromUtf8(read_file(log_dir.filePath(QStringLiteral("error.log")))); }

    QTemporaryDir log_dir;
};

}  // namespace

TEST(CameraAddress, StreamsAndPathsAreTakenAndEveryOtherSchemeIsRefused)
{
    using Kind = vision::CameraAddress::Kind;
    struct Case {
        const char* text;
        Kind kind;
        const char* target;
    };
    const Case cases[] = {
        {"RTSP://cam.local/live", Kind::Stream, "RTSP://cam.local/live"},
        {"rtsps://cam/x", Kind::Stream, "rtsps://cam/x"},
        {"HTTPS://cam/x", Kind::Stream, "HTTPS://cam/x"},
        {"/media/clip.avi", Kind::File, "/media/clip.avi"},
        {"clips/a:b.avi", Kind::File, "clips/a:b.avi"},
        {"C:\\clips\\a.mp4", Kind::File, "C:\\clips\\a.mp4"},
        {"file:///media/my%20clip.avi", Kind::File, "/media/my clip.avi"},
        {"tcp://127.0.0.1:9", Kind::Refused, ""},
        {"cache:http://127.0.0.1:9/", Kind::Refused, ""},
        {"concat:a.avi|b.avi", Kind::Refused, ""},
        {"subfile,,start,0,end,0,,:/media/clip.avi", Kind::Refused, ""},
        {"rtsp:/cam/x", Kind::Refused, ""},
        {"pipe:0", Kind::Refused, ""},
        {"file:cache:http://127.0.0.1:9/", Kind::Refused, ""},
        {"file:", Kind::Refused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const vision::CameraAddress a = vision::network_camera_address(QString::fromUtf8(c.text));
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.target, QString::fromUtf8(c.target));
        EXPECT_EQ(a.refusal.isEmpty(), c.kind != Kind::Refused) << a.refusal.toStdString();
    }
    // The refusal is shown on the card: it never shows a password the
    // address holds.
    const vision::CameraAddress secret = vision::network_camera_address(QStringLiteral("file://op:s3cret@"));
    EXPECT_EQ(secret.kind, Kind::Refused);
    EXPECT_FALSE(secret.refusal.contains(u"s3cret")) << secret.refusal.toStdString();
    EXPECT_TRUE(vision::clip_path_refusal(QStringLiteral("/tmp/hmi_cam_x.mp4")).isEmpty());
    EXPECT_TRUE(vision::clip_path_refusal(QStringLiteral("D:/clips/a.mp4")).isEmpty());
    EXPECT_FALSE(vision::clip_path_refusal(QStringLiteral("cache:/tmp/a.mp4")).isEmpty());
}

// The library's own protocols against a loopback peer that accepts and
// never answers: none connects, the widget says why, error.log has one line
// for each, and the stop is held by none of them.
TEST_F(LoggedCameraTest, ANetworkCameraOnAnotherSchemeIsRefusedAndConnectsToNothing)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    widgets::set_camera_source_factory(nullptr);
    std::optional<SilentTcpPeer> peer(std::in_place);
    ASSERT_TRUE(peer->start());
    const QString at = QStringLiteral("127.0.0.1:%1").arg(peer->port());
    const QStringList urls = {
        QStringLiteral("tcp://") + at,
        QStringLiteral("cache:http://") + at + u'/',
        QStringLiteral("TCP://") + at,
        QStringLiteral("subfile,,start,0,end,0,,:http://") + at + u'/',
        QStringLiteral("  concat:http://%1/a|http://%1/b").arg(at),
    };
    std::vector<CameraWidget*> cameras;
    for (const QString& url : urls) {
        cameras.push_back(camera(network(url)));
        cameras.back()->set_edit_mode(false);
    }
    // Long enough for a first open and its retry.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500 && peer->connections() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(peer->connections(), 0);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(urls[qsizetype(i)].toStdString());
        EXPECT_EQ(cameras[i]->status(), u"error");
        EXPECT_TRUE(cameras[i]->status_text().startsWith(u"Address refused\n")) << cameras[i]->status_text().toStdString();
        EXPECT_TRUE(cameras[i]->status_text().contains(u"is not an address a Network Camera opens"));
    }
    EXPECT_TRUE(cameras[1]->status_text().contains(u"\"cache:\""));
    const QString log = log_text();
    EXPECT_EQ(log.count(QStringLiteral("CameraWidget: source '")), urls.size()) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR    [tornelo] CameraWidget: source 'tcp://%1' refused: \"tcp:\" is not an "
                                            "address a Network Camera opens")
                                 .arg(at)))
        << log.toStdString();

    // The stop ends by itself; a capture blocked on the peer would end only
    // when the peer goes.
    std::atomic<bool> stopped{false};
    std::atomic<bool> had_to_drop_the_peer{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !stopped.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!stopped.load()) {
            had_to_drop_the_peer = true;
            peer.reset();
        }
    });
    CaptureThread::stop_all();
    stopped = true;
    watchdog.join();
    EXPECT_FALSE(had_to_drop_the_peer.load());
    EXPECT_EQ(CaptureThread::live_count(), 0);

    // Back to Edit mode and Run again: refused again, and the card is
    // cleared in between.
    cameras[0]->set_edit_mode(true);
    EXPECT_EQ(cameras[0]->status_text(), u"No Signal");
}

// A path that is not a regular file is not opened: a FIFO would hold the
// reading thread (and the stop) until something wrote to it.
TEST_F(CameraTest, AFileSourceOpensOnlyARegularFile)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    widgets::set_camera_source_factory(nullptr);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("clip.avi"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    CameraWidget* w = camera(network(fifo));
    w->set_edit_mode(false);
    const bool failed = wait_until([&] { return w->status() == u"error"; }, hmi::test::HANG_GUARD);
    // A writer opens without waiting only when a reader holds the FIFO.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const int why = errno;
    w->set_edit_mode(true);
    if (writer >= 0)
        ::close(writer);
    EXPECT_TRUE(failed);
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(why, ENXIO);
    EXPECT_EQ(w->status_text(), u"No Signal");

    // A clip named by a file: URL plays.
    const QString clip = dir.filePath(QStringLiteral("a clip.avi"));
    ASSERT_TRUE(write_mjpg_clip(clip, 3, 64, 48));
    CameraWidget* played = camera(network(QUrl::fromLocalFile(clip).toString(QUrl::FullyEncoded)));
    played->set_edit_mode(false);
    EXPECT_TRUE(wait_until([&] { return played->frames_shown() >= 2; }, hmi::test::HANG_GUARD));
    played->set_edit_mode(true);
}

// Cameras side by side on a file that is no video: each open goes through
// the library's readers and fails, and none of them may take the name for a
// tethered camera's, which loses memory at every try and, tried from two
// threads at once, frees what the other still uses.
TEST_F(LoggedCameraTest, CamerasOnAFileThatIsNoVideoFailTheirOpensSideBySide)
{
    if (!vision::capture_available())
        GTEST_SKIP() << "built without OpenCV";
    widgets::set_camera_source_factory(nullptr);
    CaptureThread::set_wait_hook([](CaptureThread& t, double) { return t.wait_stop(0.02); });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.avi"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are notes, not a clip\n");
    file.close();
    std::vector<CameraWidget*> cameras;
    for (int i = 0; i < 12; ++i) {
        cameras.push_back(camera(network(path)));
        cameras.back()->set_edit_mode(false);
    }
    EXPECT_TRUE(wait_until([&] { return log_text().count(QStringLiteral("CameraWidget: opening VideoCapture(")) >= 200; },
                           std::chrono::seconds(60)));
    for (CameraWidget* w : cameras)
        EXPECT_NE(w->status(), u"live");
    CaptureThread::stop_all();
}

}  // namespace hmi::test
