// Peers of the camera tests and the capture benchmark:
//  - MjpegServer: a multipart MJPEG stream over HTTP on 127.0.0.1, every
//    frame a flat grey whose level stamps its index (see frame_level), so a
//    reader can tell which frames it got. Stopping it drops every client;
//    starting it again on the same port serves new ones.
//  - write_mjpg_clip: a clip file (MJPG in AVI) of numbered frames, written
//    with OpenCV's VideoWriter.
#pragma once

#include "vision/bgr_frame.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace hmi::test {

// The grey level frame `index` carries, and back (JPEG keeps it within a few
// levels; levels step by 8).
inline int frame_level(int index) { return 16 + (index % 28) * 8; }
inline int frame_index_of_level(int level) { return (level - 16 + 4) / 8; }
vision::BgrFrame numbered_frame(int index, int width, int height);

class MjpegServer {
public:
    MjpegServer() = default;
    ~MjpegServer();
    MjpegServer(const MjpegServer&) = delete;
    MjpegServer& operator=(const MjpegServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free one); false when it cannot.
    bool start(int port = 0, int width = 64, int height = 48);
    // Closes the listener and every client; joins the server's thread.
    void stop();
    int port() const { return port_; }
    QString url() const;
    int frames_sent() const { return sent_.load(); }
    int clients() const { return clients_.load(); }

private:
    void serve();

    int port_ = 0;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int width_ = 64;
    int height_ = 48;
    std::atomic<int> sent_{0};
    std::atomic<int> clients_{0};
    std::thread thread_;
};

// The accept loop the hostile cameras and the TLS front share: a listener
// on 127.0.0.1 at a free port, and a thread that hands each connection, one
// at a time, to the function given to start() and shuts it down when that
// returns. Sends on a connection give up after 100 ms (and so do receives,
// when asked), so that the function sees a stop.
class OneAtATimeServer {
public:
    OneAtATimeServer() = default;
    ~OneAtATimeServer();
    OneAtATimeServer(const OneAtATimeServer&) = delete;
    OneAtATimeServer& operator=(const OneAtATimeServer&) = delete;

    // Listens on a new port of `host` (a loopback address); false when it
    // cannot.
    bool start(std::function<void(int client)> answer, bool receive_timeout = false,
               const QByteArray& host = "127.0.0.1");
    // Joins the thread and closes the listener; the port stays readable.
    void stop();
    bool stopping() const { return stop_.load(); }
    int port() const { return port_; }
    // Accepted since construction, across restarts.
    int connections() const { return connections_.load(); }

    // Sends all of `data`, waiting out a full send buffer; false when the
    // client goes or the server stops first.
    bool send_until_stopped(int client, const char* data, std::size_t n) const;
    bool send_until_stopped(int client, const QByteArray& data) const
    {
        return send_until_stopped(client, data.constData(), std::size_t(data.size()));
    }

private:
    void serve();

    std::function<void(int)> answer_;
    bool receive_timeout_ = false;
    int port_ = 0;
    int listen_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A camera that turns hostile: to each client, `good_frames` ordinary parts
// and then one part with the head `part_head` (the lines after the
// separator, blank line included) followed by `body`, and then, when
// `endless`, filler bytes for as long as the client reads (at most 1 GB).
// The stream declares the boundary "frame" whatever separator it sends.
class HostileMjpegServer {
public:
    struct Script {
        int good_frames = 1;
        QByteArray part_head;
        QByteArray body;
        bool endless = false;
        // "user:password": a request without them in Basic form is
        // answered 401.
        QByteArray basic_auth{};
        // The first this many connections get `first_answer` (a whole
        // answer) and are closed.
        int refuse_first = 0;
        QByteArray first_answer = "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such stream\r\n";
        // The separator line the parts are sent with, and whether the good
        // parts declare their length.
        QByteArray separator = "--frame";
        bool lengths = true;
        // Not `endless`: the connection then stays open, silent, until the
        // client closes it (a camera that stalls in the middle of a part).
        bool hold = false;
    };
    HostileMjpegServer() = default;
    ~HostileMjpegServer();
    HostileMjpegServer(const HostileMjpegServer&) = delete;
    HostileMjpegServer& operator=(const HostileMjpegServer&) = delete;

    bool start(Script script);
    void stop();
    int port() const { return server_.port(); }
    QString url() const;
    int connections() const { return server_.connections(); }

private:
    void feed(int client);

    Script script_;
    OneAtATimeServer server_;
};

// TLS in front of a plain peer on 127.0.0.1: each connection, one at a
// time, is answered with a self-signed certificate (made once, for
// "127.0.0.1") and relayed both ways to 127.0.0.1:`backend_port`. Put in
// front of HostileMjpegServer it is a hostile https:// camera, in front of
// HostileRtspServer a hostile rtsps:// one.
class TlsFront {
public:
    TlsFront() = default;
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    bool start(int backend_port);
    // The peer of the connections from now on (a peer that must name the
    // front's port before it starts).
    void set_backend_port(int port) { backend_port_.store(port); }
    void stop();
    int port() const { return server_.port(); }
    int connections() const { return server_.connections(); }

private:
    void relay(int client);

    std::atomic<int> backend_port_{0};
    OneAtATimeServer server_;
};

// An RTSP camera that turns hostile: it answers OPTIONS, and DESCRIBE with
// the header lines `describe_headers` (each ending in CRLF, the blank line
// not included), then `filler_bytes` bytes of filler, and then stays silent
// until the client goes. With `redirect_to`, DESCRIBE is answered
// "302 Moved" with that Location instead. It listens on `host`, another
// loopback address than 127.0.0.1 if need be (a host of its own).
class HostileRtspServer {
public:
    HostileRtspServer() = default;
    ~HostileRtspServer();
    HostileRtspServer(const HostileRtspServer&) = delete;
    HostileRtspServer& operator=(const HostileRtspServer&) = delete;

    bool start(QByteArray describe_headers, std::int64_t filler_bytes, QByteArray redirect_to = {},
               QByteArray host = "127.0.0.1");
    void stop();
    int port() const { return server_.port(); }
    QString url() const;
    int connections() const { return server_.connections(); }

private:
    void answer(int client);

    QByteArray describe_headers_;
    std::int64_t filler_bytes_ = 0;
    QByteArray redirect_to_;
    QByteArray host_ = "127.0.0.1";
    OneAtATimeServer server_;
};

// An RTSP camera that hides a message from a reader that reads its answers
// otherwise than the video library: it answers OPTIONS with
//  - Form::FirstLine: "Content-Length: N" as the first line, a blank line
//    and N bytes, which the library reads as a request of the camera's
//    (answered, then skipped) followed by a message of those bytes;
//  - Form::NulLine: "200 OK", a line that starts with a NUL byte (where the
//    library ends the answer's head), then "Content-Length: N", a blank
//    line and N bytes, which the library reads the same way as the answer
//    to its next request;
//  - Form::Dollar, Form::DollarName: an answer with a header line "$: x"
//    (or "$a!!: x"), which the library reads as an interleaved packet of
//    the length its next bytes give (8312 or 8481) and skips, so that it
//    reads the end of the answer's body as more header lines of the same
//    answer: a 302 whose Location is only there, a 200 that declares
//    2,000,000,000 bytes there (followed by `huge_bytes` of answers the
//    client never asked for, 64 KB each), or a 200 whose body then holds RTP;
// and then stays silent until the client goes. The N bytes hold a message
// the library acts on: a 302 to `redirect_to`, a 200 declaring a body of
// 2,000,000,000 bytes (followed by `huge_bytes` of it), or 16 interleaved
// RTP packets of 4000 bytes.
class HidingRtspCamera {
public:
    enum class Form { FirstLine, NulLine, Dollar, DollarName };
    enum class Hidden { Redirect, Huge, Rtp };
    HidingRtspCamera() = default;
    ~HidingRtspCamera();
    HidingRtspCamera(const HidingRtspCamera&) = delete;
    HidingRtspCamera& operator=(const HidingRtspCamera&) = delete;

    bool start(Form form, Hidden hidden, QByteArray redirect_to = {}, std::int64_t huge_bytes = std::int64_t(64) << 20);
    void stop();
    int port() const { return server_.port(); }
    // Its address, with "user:password" when given.
    QString url(const QString& user_info = {}) const;
    int connections() const { return server_.connections(); }

private:
    void answer(int client);
    bool send_dollar_answer(int client, int cseq);

    Form form_ = Form::FirstLine;
    Hidden hidden_ = Hidden::Redirect;
    QByteArray redirect_to_;
    std::int64_t huge_bytes_ = 0;
    OneAtATimeServer server_;
};

// An RTSP camera: as Kind::Jpeg it works, its one stream JPEG over RTP
// (`width` x `height` numbered frames, one RTP packet each), sent
// interleaved on the RTSP connection (a SETUP for UDP is refused, as by
// cameras that send over TCP only); after `frames` frames it stays silent
// until the client goes. The other kinds send otherwise:
//  - EndlessJpeg: one JPEG picture whose RTP packets (60000 bytes of scan
//    each, fragment offsets in order) never set the marker bit;
//  - EndlessH264: an H.264 stream whose one slice is sent as FU-A fragments
//    that never end, without the marker bit; EndlessH264Marked: the same
//    with the marker bit on every packet;
//  - H264: a valid H.264 stream instead (flat grey pictures, Baseline, its
//    parameter sets in the stream) that keeps `refs` reference pictures:
//    an IDR picture, then P pictures that each become a reference;
//  - UdpOnly: a SETUP for TCP is refused (461), as by cameras that send
//    over UDP only; UdpAnswer: a SETUP for TCP is answered with a UDP
//    transport.
// The endless kinds send at most `endless_bytes` and then stay silent.
// Requests of the camera's own (ask()) go out after the frames they name,
// and the next frame only once each has had an answer (or the client
// goes); what comes back that starts with a status line is kept, head by
// head (answers()).
class RtspJpegCamera {
public:
    enum class Kind { Jpeg, EndlessJpeg, EndlessH264, EndlessH264Marked, H264, UdpOnly, UdpAnswer };
    RtspJpegCamera() = default;
    ~RtspJpegCamera();
    RtspJpegCamera(const RtspJpegCamera&) = delete;
    RtspJpegCamera& operator=(const RtspJpegCamera&) = delete;

    bool start(int frames, Kind kind = Kind::Jpeg, int width = 64, int height = 48,
               std::int64_t endless_bytes = std::int64_t(1) << 30, int refs = 16);
    void stop();
    int port() const { return server_.port(); }
    QString url() const;
    int connections() const { return server_.connections(); }
    int frames_sent() const { return sent_.load(); }
    // Before start(): after frame `after` has gone, the bytes `request`
    // are sent as they are (one request or many).
    void ask(int after, QByteArray request) { requests_.emplace_back(after, std::move(request)); }
    // The heads of the answers the client sent (up to the blank line).
    std::vector<QByteArray> answers() const;

private:
    void answer(int client);
    bool send_endless(int client);

    int frames_ = 0;
    Kind kind_ = Kind::Jpeg;
    int width_ = 64;
    int height_ = 48;
    std::int64_t endless_bytes_ = 0;
    int refs_ = 16;
    std::atomic<int> sent_{0};
    std::vector<std::pair<int, QByteArray>> requests_;
    mutable std::mutex mutex_;  // guards answers_
    std::vector<QByteArray> answers_;
    OneAtATimeServer server_;
};

// A small JPEG of `width` x `height` whose frame header then claims
// `claimed_width` x `claimed_height`.
QByteArray jpeg_claiming(int width, int height, int claimed_width, int claimed_height);

// Writes `count` numbered frames of `width` x `height` at `fps`; false when
// the writer cannot.
bool write_mjpg_clip(const QString& path, int count, int width, int height, double fps = 30.0);

}  // namespace hmi::test
