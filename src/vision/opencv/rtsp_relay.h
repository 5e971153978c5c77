// A relay of our own on 127.0.0.1 between the video library and an RTSP
// camera, so that the library reads only what the relay has read. The
// library reads an RTSP message's body whole into memory by its declared
// Content-Length, with no bound, follows a redirect to any host by itself,
// and assembles a picture from RTP packets for as long as they come; and it
// reads some messages otherwise than a strict reader would (a Content-Length
// on the first line, a head that ends at a line starting with NUL, a line
// starting with '$' taken for a packet). So the relay reads each message of
// the camera's whole by its own rules (RtspMessageReader: a status line
// first, bounded headers, at most one Content-Length within max_part_bytes,
// no NUL, no bare CR and no line starting with '$', the body whole) and
// writes it to the library anew in one plain form of its own: the status
// line, the headers of a closed list the stream needs, each value checked,
// its own Content-Length and the body; and it passes
// each interleaved packet whole once it has checked its channel and length;
// the library's requests to the camera are read and written anew the same
// way. A request of the camera's own (a keepalive) is read by the same
// rules and answered by the relay (200 to OPTIONS and GET_PARAMETER, 501 to
// any other), up to 16 in a row: the library never sees it. Whatever
// breaks those rules drops the stream, with the reason. It
// also drops the stream once the RTP bytes of one picture pass
// max_part_bytes: since the stream's last packet with the marker bit, or
// since the library last gave a packet of the video (an H.264 parser that
// finds no picture's end). A redirect (a 3xx answer) the relay follows
// itself (up to 5, to rtsp:// or rtsps:// only; with a user and password,
// to the address's own host and port, each port with its scheme's default,
// and not from rtsps:// to rtsp://): the library never sees the answer,
// its connection is ended and it opens the next address at the relay
// (take_redirect()). A 3xx without a Location drops the stream. RTP must come interleaved on the
// connection, on the channels a SETUP answer gave: a UDP transport, a 461
// answer to RTP over TCP, or a packet the library would read otherwise than
// the relay (on another channel, shorter than RTP) drops the stream. An
// rtsps:// camera is reached over TLS (CameraLink), the library speaking
// plain RTSP to the relay.
#pragma once

#include "vision/capture_sources.h"
#include "vision/opencv/camera_link.h"
#include "vision/opencv/rtsp_message.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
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
    // Where the library is to open next (the address at the relay) when
    // the camera redirected it and the relay ended its connection for
    // that; empty otherwise. Taken once (any thread).
    QString take_redirect();
    // The library gave a packet of the video: what it holds of the
    // pictures it assembles is counted from here (any thread).
    void note_packet();

private:
    void run();
    // One connection of the library, to `target`; false when the relay ends.
    bool serve(const QString& target);
    // What the camera sent, on its way to the library, and what the
    // library sent, on its way to the camera; false (with the reason set)
    // when the stream is dropped.
    bool pass_camera_bytes(const char* data, std::size_t n, QByteArray& out, const QString& target,
                           std::chrono::steady_clock::time_point deadline);
    bool pass_library_bytes(const char* data, std::size_t n, QByteArray& out);
    // Answers a request of the camera's own on its connection, by `deadline`.
    bool answer_camera(const RtspMessage& request, std::chrono::steady_clock::time_point deadline);
    bool take_answer(RtspMessage& answer, const QString& target);
    bool take_location(const QByteArray& location, const QString& target);
    bool camera_packet(const QByteArray& packet);
    // The stream whose channels `packet` came on; -1, the stream dropped
    // with the reason naming `sender`, when no SETUP answer gave its channel.
    int packet_stream(const QByteArray& packet, const char* sender);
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
    // Each direction, read message by message.
    RtspMessageReader from_camera_;
    RtspMessageReader from_library_;
    // The channels of each stream, as its SETUP answer gave them, and the
    // RTP bytes of its picture under way (since its last marker bit).
    std::vector<std::pair<int, int>> channels_;
    std::vector<std::int64_t> picture_bytes_;
    // RTP bytes passed on since the library last gave a packet.
    std::atomic<std::int64_t> unclaimed_{0};
    // The camera's own requests since its last answer or packet.
    int requests_in_a_row_ = 0;
    QString next_target_;  // where the last redirect sent the library
    int redirects_ = 0;
    bool redirecting_ = false;  // the camera redirected this connection
    QString user_info_;         // "user:password@" as the library would send it
    QString redirect_url_;      // guarded by mutex_
};

// Why the relay does not follow a redirect from `from` to `to`, or empty:
// `to` must be rtsp:// or rtsps://, and when the address has a user and
// password, on the same host and port (an unset port being the scheme's
// own) and not from rtsps:// to rtsp://.
QString redirect_refusal(const QUrl& from, const QUrl& to, bool credentials);

}  // namespace hmi::vision
