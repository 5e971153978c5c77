// A relay of our own on 127.0.0.1 between the video library and an RTSP
// camera, so that what the camera says on its RTSP connection is read here
// first. The library reads an RTSP message's body whole into memory by its
// declared Content-Length, with no bound, and follows a redirect to any host
// by itself; the relay drops the stream at a line that declares a
// Content-Length larger than max_part_bytes, before the library sees the line,
// and makes a redirect come back through it (up to 5, to rtsp:// or rtsps://
// only). Everything else passes unchanged, both ways: the library's requests,
// the camera's answers, RTP and RTCP interleaved on the connection (at most
// 64 KiB a frame by their framing). An rtsps:// camera is reached over TLS
// (CameraLink), the library speaking plain RTSP to the relay.
#pragma once

#include "vision/capture_sources.h"
#include "vision/opencv/camera_link.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hmi::vision {

class RtspRelay {
public:
    // `camera`: the rtsp:// or rtsps:// address; `open_ms` bounds each
    // connection to it, `read_ms` each send either way.
    RtspRelay(QString camera, int open_ms, int read_ms, const StreamLimits& limits);
    ~RtspRelay();
    RtspRelay(const RtspRelay&) = delete;
    RtspRelay& operator=(const RtspRelay&) = delete;

    // Listens on a free port of 127.0.0.1 and serves the library's
    // connections there, one at a time; false with `error` when it cannot,
    // or once shutdown() came.
    bool start(QString* error);
    // The address the library opens: the camera's, at the relay.
    QString library_url() const;
    // Ends every connection and joins the relay's thread.
    void stop();
    // Ends every connection and wait at once, and every start after it;
    // safe from any thread.
    void shutdown();
    // Why the relay dropped the stream; empty when it did not.
    QString error() const;

private:
    void run();
    // One connection of the library, to `target`; false when the relay ends.
    bool serve(int client, const QString& target);
    // What the camera sent, on its way to the library; false (with the
    // reason set) when the stream is dropped.
    bool pass_camera_bytes(const char* data, std::size_t n, QByteArray& out, const QString& target);
    bool end_of_line(QByteArray& out, const QString& target);
    void fail(const QString& why);
    QString relay_url(const QString& target) const;

    const QString camera_;
    const int open_ms_;
    const int read_ms_;
    const StreamLimits limits_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> shut_{false};
    mutable std::mutex mutex_;  // guards error_, client_fd_ and the camera's shutdown
    QString error_;
    int client_fd_ = -1;
    CameraLink camera_link_;
    // The line of the camera's being read: its bytes but '\r' (as the
    // library keeps them, at most 4095), and its raw bytes while held
    // back until it is known whether it is a Location line.
    QByteArray line_;
    QByteArray held_;
    bool holding_ = true;
    QString next_target_;  // where the last redirect sent the library
    int redirects_ = 0;
};

}  // namespace hmi::vision
