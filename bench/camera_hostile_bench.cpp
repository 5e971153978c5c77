// The peak memory of the process while one hostile network camera is opened
// and read three times (as the widget retries it): an https:// MJPEG camera
// with a self-signed certificate whose part declares 2,000,000,000 bytes and
// then streams 1 GB, or an rtsp:// camera whose DESCRIBE answer declares as
// much and streams 1 GB, or ("rtsp-endless") an rtsp:// camera whose one
// H.264 picture never ends: 1 GB of FU-A fragments without the marker bit,
// or ("rtsp-h264-refs") an rtsp:// camera of a valid H.264 stream of
// 4096 x 4096 pictures that keeps 16 reference pictures (30 pictures), or
// ("rtsp-h264") the same keeping one, which is read.
// Or ("hide-FORM-WHAT", "-tls" at the end for rtsps://) an rtsp:// camera
// with a user and password that hides a message inside what a reader that
// reads otherwise than the video library would pass on: FORM "first" (a
// Content-Length on the answer's first line), "nul" (a line that starts
// with NUL), "dollar" (a header line "$: x") or "dname" ("$a!!: x"), the
// hidden lines at the end of the answer's body, WHAT "302" (a redirect to
// 127.0.0.3, which answers DESCRIBE
// with a 2 GB body and streams 1 GB of it), "2gb" (an answer declaring
// 2,000,000,000 bytes, 1 GB of it sent) or "rtp" (interleaved RTP); the
// connections 127.0.0.3 got are printed too.
// Run one kind per process ("https", "rtsp", "rtsp-endless",
// "rtsp-h264-refs", "rtsp-h264" or a hidden one): the figure is the
// process's high-water mark (VmHWM), before and after.
#include "support/camera_peers.h"
#include "vision/capture_sources.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

long high_water_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace hmi;
    const std::string kind = argc > 1 ? argv[1] : "https";
    test::HostileMjpegServer mjpeg;
    test::HostileRtspServer rtsp;
    test::TlsFront tls;
    test::RtspJpegCamera endless;
    test::HidingRtspCamera hiding;
    test::HostileRtspServer elsewhere;
    QString url;
    if (kind == "https") {
        if (!mjpeg.start({1, "Content-Type: image/jpeg\r\nContent-Length: 2000000000\r\n\r\n", {}, true}) ||
            !tls.start(mjpeg.port()))
            return 1;
        url = QStringLiteral("https://127.0.0.1:%1/video.mjpg").arg(tls.port());
    } else if (kind == "rtsp-h264-refs" || kind == "rtsp-h264") {
        if (!endless.start(30, test::RtspJpegCamera::Kind::H264, 4096, 4096, 0, kind == "rtsp-h264" ? 1 : 16))
            return 1;
        url = endless.url();
    } else if (kind == "rtsp-endless") {
        if (!endless.start(1, test::RtspJpegCamera::Kind::EndlessH264))
            return 1;
        url = endless.url();
    } else if (kind.rfind("hide-", 0) == 0) {
        using Hidden = test::HidingRtspCamera::Hidden;
        const bool tls_camera = kind.size() > 4 && kind.compare(kind.size() - 4, 4, "-tls") == 0;
        using Form = test::HidingRtspCamera::Form;
        const Form form = kind.find("-nul") != std::string::npos      ? Form::NulLine
                          : kind.find("-dollar") != std::string::npos ? Form::Dollar
                          : kind.find("-dname") != std::string::npos  ? Form::DollarName
                                                                      : Form::FirstLine;
        const Hidden hidden = kind.find("-302") != std::string::npos   ? Hidden::Redirect
                              : kind.find("-2gb") != std::string::npos ? Hidden::Huge
                                                                       : Hidden::Rtp;
        if (!elsewhere.start("Content-Type: application/sdp\r\nContent-Length: 2000000000\r\n", std::int64_t(1) << 30,
                             {}, "127.0.0.3") ||
            !hiding.start(form, hidden, elsewhere.url().toLatin1(), std::int64_t(1) << 30) || !tls.start(hiding.port()))
            return 1;
        url = tls_camera ? QStringLiteral("rtsps://admin:s3cret@127.0.0.1:%1/stream").arg(tls.port())
                         : hiding.url(QStringLiteral("admin:s3cret"));
    } else {
        if (!rtsp.start("Content-Type: application/sdp\r\nContent-Length: 2000000000\r\n", std::int64_t(1) << 30))
            return 1;
        url = rtsp.url();
    }
    const long before = high_water_kb();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::unique_ptr<vision::CaptureSource> source = vision::network_source(url, 5000, 5000);
        if (source->open())
            while (source->read()) {
            }
        std::printf("attempt %d: %s\n", attempt + 1, source->error().toStdString().c_str());
    }
    std::printf("%s camera: peak RSS %ld MB before it, %ld MB after three opens\n", kind.c_str(), before / 1024,
                high_water_kb() / 1024);
    if (kind.rfind("hide-", 0) == 0)
        std::printf("connections to 127.0.0.3: %d\n", elsewhere.connections());
    return 0;
}
