// A relay of our own on 127.0.0.1 between the video library and an RTSP
// camera, so that what the camera sends on its RTSP connection is read here
// first. The library reads an RTSP message's body whole into memory by its
// declared Content-Length, with no bound, follows a redirect to any host by
// itself, and assembles a picture from RTP packets for as long as they come;
// the relay drops the stream, with the reason, at a line that declares a
// Content-Length larger than max_part_bytes (before the library sees the
// line), and once the RTP bytes of one picture pass max_part_bytes: since
// the stream's last packet with the marker bit, or since the library last
// gave a packet of the video (an H.264 parser that finds no picture's end).
// A redirect comes back through it (up to 5, to rtsp:// or rtsps:// only).
// RTP must come interleaved on the connection, on the channels a SETUP
// answer gave: a UDP transport, a 461 answer to RTP over TCP, or a packet
// the library would read otherwise than the relay (on another channel,
// shorter than RTP, inside an answer) drops the stream. The rest passes
// unchanged, both ways. An rtsps:// camera is reached over TLS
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
#include <utility>
#include <vector>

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
    // The library gave a packet of the video: what it holds of the
    // pictures it assembles is counted from here (any thread).
    void note_packet();

private:
    void run();
    // One connection of the library, to `target`; false when the relay ends.
    bool serve(const QString& target);
    // What the camera sent, on its way to the library; false (with the
    // reason set) when the stream is dropped.
    bool pass_camera_bytes(const char* data, std::size_t n, QByteArray& out, const QString& target);
    bool end_of_line(QByteArray& out, const QString& target);
    bool end_of_packet();
    std::size_t packet_length() const;
    bool take_transport(const QByteArray& value);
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
    mutable std::mutex mutex_;  // guards error_, and the listening socket and the wake pipe as they change
    QString error_;
    // The library's connection and the camera's; any thread may shut
    // either down, only the relay's thread opens and closes them.
    comms::TcpLink client_;
    CameraLink camera_link_;
    // The line of the camera's being read: its bytes but '\r' (as the
    // library keeps them, at most 4095), and its raw bytes while held
    // back until it is known whether it is a Location line.
    QByteArray line_;
    QByteArray held_;
    bool holding_ = true;
    // Where the camera's bytes are: in a message's lines, its body, or an
    // interleaved packet (`packet_`, held whole: at most 64 KiB).
    enum class In { Line, Body, Packet };
    In in_ = In::Line;
    int header_lines_ = 0;
    std::int64_t content_length_ = 0;
    std::int64_t body_left_ = 0;
    QByteArray packet_;
    // The channels of each stream, as its SETUP answer gave them, and the
    // RTP bytes of its picture under way (since its last marker bit).
    std::vector<std::pair<int, int>> channels_;
    std::vector<std::int64_t> picture_bytes_;
    // RTP bytes passed on since the library last gave a packet.
    std::atomic<std::int64_t> unclaimed_{0};
    QString next_target_;  // where the last redirect sent the library
    int redirects_ = 0;
};

}  // namespace hmi::vision
