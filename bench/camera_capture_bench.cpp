// The camera's capture path: frames per second from a 640x480 clip through
// the capture thread to the widget's picture, beside a bare loop of
// VideoCapture::read and a QImage of each frame (goal: within 1.2x), and
// the GUI thread's longest stall when capture starts, stops and waits on a
// source that never answers. Rounds interleave; medians and the spread.
//
//   taskset -c 2-4 build/release/bin/camera_capture_bench
#include "bench_timing.h"
#include "support/camera_peers.h"
#include "support/modbus_peer.h"
#include "widgets/types/camera_capture.h"
#include "widgets/types/camera_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/videoio.hpp>

#include <cstdio>
#include <cstring>

using namespace hmi;
using hmi::widgets::CameraWidget;
using hmi::widgets::CaptureThread;

namespace {

constexpr double ROUND_S = 2.0;

// Runs the event loop for `seconds`, the longest gap between two turns of a
// 1 ms timer (the GUI thread's longest stall) in milliseconds.
double pump(double seconds)
{
    QElapsedTimer since;
    since.start();
    double longest = 0.0;
    QElapsedTimer total;
    total.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
        since.restart();
    });
    tick.start(1);
    while (total.elapsed() < qint64(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return longest;
}

// `shown`: the widget is on screen and paints every picture it takes (an
// offscreen window repaints at once, without a display's refresh limit).
double widget_fps(const QString& clip_b64, bool shown)
{
    CameraWidget w;
    w.resize(640, 480);
    w.source_type = QStringLiteral("Video File");
    w.video_name = QStringLiteral("bench.avi");
    w.video_data = clip_b64;
    if (shown)
        w.show();
    w.set_edit_mode(false);
    // The first picture: the file is open and decoding.
    while (w.frames_shown() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const int first = w.frames_shown();
    const auto t0 = bench::Clock::now();
    pump(ROUND_S);
    const double fps = (w.frames_shown() - first) / bench::seconds_since(t0);
    w.set_edit_mode(true);
    return fps;
}

double bare_fps(const QString& path)
{
    cv::VideoCapture cap(path.toStdString());
    cv::Mat m;
    int frames = 0;
    const auto t0 = bench::Clock::now();
    while (bench::seconds_since(t0) < ROUND_S) {
        if (!cap.read(m)) {
            cap.set(cv::CAP_PROP_POS_FRAMES, 0);
            continue;
        }
        QImage img(m.cols, m.rows, QImage::Format_BGR888);
        for (int y = 0; y < m.rows; ++y)
            std::memcpy(img.scanLine(y), m.ptr(y), std::size_t(m.cols) * 3);
        bench::clobber(img.bits());
        ++frames;
    }
    return frames / bench::seconds_since(t0);
}

struct Stalls {
    double start_ms, stop_ms, silent_ms;
};

Stalls silent_source_stalls(int port)
{
    CameraWidget w;
    w.network_url = QStringLiteral("http://127.0.0.1:%1/video").arg(port);
    auto t0 = bench::Clock::now();
    w.set_edit_mode(false);
    const double start = bench::ms_since(t0);
    const double silent = pump(1.0);
    t0 = bench::Clock::now();
    w.set_edit_mode(true);
    const double stop = bench::ms_since(t0);
    return {start, stop, silent};
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.avi"));
    if (!test::write_mjpg_clip(path, 300, 640, 480)) {
        std::fprintf(stderr, "cannot write the clip\n");
        return 1;
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QString b64 = QString::fromLatin1(f.readAll().toBase64());
    // Throughput is measured without the widget's 1/30 s pause.
    CaptureThread::set_frame_pause(0.0);

    test::SilentTcpPeer silent;
    if (!silent.start())
        return 1;

    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<double> widget, painted, bare, ratio, start, stop, stall;
    for (int r = 0; r < rounds; ++r) {
        const double b = bare_fps(path);
        const double wf = widget_fps(b64, false);
        bare.push_back(b);
        widget.push_back(wf);
        ratio.push_back(b / wf);
        painted.push_back(widget_fps(b64, true));
        CaptureThread::set_frame_pause(1.0 / 30.0);
        const Stalls s = silent_source_stalls(silent.port());
        CaptureThread::set_frame_pause(0.0);
        start.push_back(s.start_ms);
        stop.push_back(s.stop_ms);
        stall.push_back(s.silent_ms);
    }
    const auto line = bench::print_spread;
    line("bare read + QImage, 640x480 clip", bare, "fps");
    line("capture thread to the picture, 640x480 clip", widget, "fps");
    line("bare / widget (goal <= 1.2)", ratio, "x");
    line("the same, shown and painting every picture", painted, "fps");
    line("GUI: start on a silent source", start, "ms");
    line("GUI: longest stall while it hangs (1 s)", stall, "ms");
    line("GUI: stop while the open hangs", stop, "ms");
    // The hung opens end at their timeout; the process waits for none.
    return 0;
}
