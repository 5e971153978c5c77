#include "vision/opencv/rtsp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <QList>

namespace hmi::vision {

namespace {

constexpr int MAX_REDIRECTS = 5;
// A camera's own requests (keepalives) come one at a time between its
// answers and its video; past this many in a row it is not keeping alive.
constexpr int MAX_REQUESTS_IN_A_ROW = 16;
// One stream per pair of the 256 interleaved channels: a camera whose
// answers give more transports than that is not setting up streams, and
// every packet is looked up among them.
constexpr std::size_t MAX_STREAMS = 128;

bool starts_with_ci(const QByteArray& line, const char* prefix)
{
    return line.left(qsizetype(std::strlen(prefix))).compare(prefix, Qt::CaseInsensitive) == 0;
}

// Where the authority of `url` starts (after "://"), where its host does
// (after the user and password, if any) and where it ends.
struct Authority {
    qsizetype from;
    qsizetype host;
    qsizetype end;
};
Authority authority(const QString& url)
{
    const qsizetype from = url.indexOf(u"://") + 3;
    qsizetype end = from;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#')
        ++end;
    const qsizetype at = url.lastIndexOf(u'@', end - 1);
    return {from, at >= from ? at + 1 : from, end};
}

// `url` with its host and port those of the relay and its scheme rtsp://,
// the rest (the user and password, the path) as it was written: the library
// reads them from the text as it always did.
QString at_relay(const QString& url, std::uint16_t port)
{
    const Authority a = authority(url);
    return QStringLiteral("rtsp://") + url.mid(a.from, a.host - a.from) + QStringLiteral("127.0.0.1:%1").arg(port) +
           url.mid(a.end);
}

// The user and password of `url` as written, "@" included; empty without.
QString user_info_text(const QString& url)
{
    const Authority a = authority(url);
    return url.mid(a.from, a.host - a.from);
}

int default_port(const QUrl& url) { return url.scheme().compare(u"rtsps", Qt::CaseInsensitive) == 0 ? 322 : 554; }

}  // namespace

QString redirect_refusal(const QUrl& from, const QUrl& to, bool credentials)
{
    const QString scheme = to.scheme().toLower();
    if ((scheme != u"rtsp" && scheme != u"rtsps") || to.host().isEmpty())
        return QStringLiteral("the camera redirects to an address that is not rtsp:// or rtsps://");
    if (!credentials)
        return {};
    // An unset port is the scheme's own: rtsp:// and rtsps:// on one host
    // without ports are two ports, 554 and 322.
    if (to.host().compare(from.host(), Qt::CaseInsensitive) != 0 ||
        to.port(default_port(to)) != from.port(default_port(from)))
        return QStringLiteral("the camera redirects to another host, which would be sent the address's user and "
                              "password");
    if (scheme == u"rtsp" && from.scheme().toLower() == u"rtsps")
        return QStringLiteral("the camera redirects from rtsps:// to rtsp://, which would send the address's user "
                              "and password in the clear");
    return {};
}

RtspRelay::RtspRelay(QString camera, int open_ms, int read_ms, const StreamLimits& limits)
    : camera_(std::move(camera)),
      open_ms_(open_ms),
      read_ms_(read_ms),
      limits_(limits),
      from_camera_(RtspMessageReader::Role::Answers, QStringLiteral("the camera's RTSP answer"), limits.max_head_bytes,
                   limits.max_part_bytes, QStringLiteral("the camera's RTSP request")),
      from_library_(RtspMessageReader::Role::Requests, QStringLiteral("the video library's RTSP request"),
                    limits.max_head_bytes, limits.max_part_bytes)
{
}

RtspRelay::~RtspRelay() { stop(); }

bool RtspRelay::start(QString* error)
{
    stop();
    {
        std::lock_guard lock(mutex_);
        error_.clear();
    }
    if (shut_.load()) {
        *error = QStringLiteral("the source was stopped");
        return false;
    }
    // Made aside and handed over under the lock: shutdown() on another
    // thread reads the wake pipe meanwhile.
    const int listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int wake[2] = {-1, -1};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    const bool listening =
        listen_fd >= 0 && ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listen_fd, 1) == 0 && ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0 &&
        ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0;
    const int listen_errno = errno;
    {
        std::lock_guard lock(mutex_);
        listen_fd_ = listen_fd;
        wake_[0] = wake[0];
        wake_[1] = wake[1];
    }
    if (!listening) {
        *error = QStringLiteral("the camera's relay cannot listen: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(listen_errno)));
        stop();
        return false;
    }
    port_ = ntohs(addr.sin_port);
    next_target_.clear();
    redirects_ = 0;
    redirecting_ = false;
    user_info_ = user_info_text(camera_);
    {
        std::lock_guard lock(mutex_);
        redirect_url_.clear();
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

QString RtspRelay::relay_url(const QString& target) const { return at_relay(target, port_); }

QString RtspRelay::library_url() const { return relay_url(camera_); }

void RtspRelay::shutdown()
{
    shut_.store(true);
    std::lock_guard lock(mutex_);
    if (wake_[1] >= 0)
        (void)!::write(wake_[1], "x", 1);
    client_.shutdown();
    camera_link_.shutdown();
}

void RtspRelay::stop()
{
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            (void)!::write(wake_[1], "x", 1);
            client_.shutdown();
            camera_link_.shutdown();
        }
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QString RtspRelay::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

QString RtspRelay::take_redirect()
{
    std::lock_guard lock(mutex_);
    return std::exchange(redirect_url_, {});
}

void RtspRelay::fail(const QString& why)
{
    std::lock_guard lock(mutex_);
    if (error_.isEmpty())
        error_ = why;
}

void RtspRelay::run()
{
    QString target = camera_;
    for (int served = 0;; ++served) {
        // Once the library's connection ends, only a redirect brings
        // another: nobody else is served.
        if (served > 0 && next_target_.isEmpty())
            return;
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            continue;
        // A connection after a redirect goes where the camera sent the
        // library.
        if (!next_target_.isEmpty()) {
            target = next_target_;
            next_target_.clear();
        }
        client_.adopt(client);
        const bool go_on = serve(target);
        client_.close();
        camera_link_.close();
        if (!go_on)
            return;
    }
}

bool RtspRelay::serve(const QString& target_text)
{
    const QUrl target(target_text);
    if (shut_.load())
        return false;
    const bool tls = target.scheme().compare(u"rtsps", Qt::CaseInsensitive) == 0;
    QString why;
    if (camera_link_.open(target.host(), std::uint16_t(target.port(tls ? 322 : 554)), tls,
                          std::chrono::milliseconds(open_ms_), &why) != CameraLink::Status::Ok) {
        fail(QStringLiteral("cannot connect: ") + why);
        return false;
    }
    if (shut_.load())
        return false;
    from_camera_.reset();
    from_library_.reset();
    redirecting_ = false;
    channels_.clear();
    picture_bytes_.clear();
    unclaimed_.store(0);
    requests_in_a_row_ = 0;
    char chunk[65536];
    QByteArray out;
    for (;;) {
        const bool pending = camera_link_.has_pending();
        pollfd p[3] = {{client_.native_handle(), POLLIN, 0},
                       {camera_link_.native_handle(), POLLIN, 0},
                       {wake_[0], POLLIN, 0}};
        if (::poll(p, 3, pending ? 0 : -1) < 0 && errno != EINTR)
            return false;
        if (p[2].revents)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(read_ms_);
        if (p[0].revents) {
            std::size_t n = 0;
            const CameraLink::Status s =
                client_.recv_some(chunk, sizeof chunk, &n, std::chrono::steady_clock::now(), nullptr);
            if (s == CameraLink::Status::Closed || s == CameraLink::Status::Failed)
                return true;  // the library closed: it may come again after a redirect
            out.clear();
            if (!pass_library_bytes(chunk, n, out))
                return false;
            if (!out.isEmpty() &&
                camera_link_.send_all(out.constData(), std::size_t(out.size()), deadline, &why) != CameraLink::Status::Ok) {
                fail(QStringLiteral("the camera's connection failed: ") + why);
                return false;
            }
        }
        if (pending || p[1].revents) {
            std::size_t got = 0;
            // Only what has arrived: the library's requests must not wait
            // behind a read of the camera's.
            const CameraLink::Status s =
                camera_link_.recv_some(chunk, sizeof chunk, &got, std::chrono::steady_clock::now(), &why);
            if (s == CameraLink::Status::Closed) {
                fail(QStringLiteral("the camera closed the stream"));
                return false;
            }
            if (s == CameraLink::Status::Failed) {
                fail(QStringLiteral("the camera's connection failed: ") + why);
                return false;
            }
            if (s == CameraLink::Status::Ok) {
                out.clear();
                // A redirect ends the library's connection: it opens the
                // next address at the relay anew.
                if (!pass_camera_bytes(chunk, got, out, target_text, deadline))
                    return redirecting_;
                if (!out.isEmpty() && client_.send_all(out.constData(), std::size_t(out.size()), deadline,
                                                       nullptr) != CameraLink::Status::Ok)
                    return true;
            }
        }
    }
}

bool RtspRelay::pass_camera_bytes(const char* data, std::size_t n, QByteArray& out, const QString& target,
                                  std::chrono::steady_clock::time_point deadline)
{
    const bool ok = from_camera_.feed(
        data, n,
        [&](RtspMessage& answer) {
            if (answer.request)
                return answer_camera(answer, deadline);
            requests_in_a_row_ = 0;
            if (!take_answer(answer, target))
                return false;
            out += answer.written();
            return true;
        },
        [&](const QByteArray& packet) {
            requests_in_a_row_ = 0;
            if (!camera_packet(packet))
                return false;
            out += packet;
            return true;
        });
    if (!ok && !redirecting_)
        fail(from_camera_.error());
    return ok;
}

bool RtspRelay::pass_library_bytes(const char* data, std::size_t n, QByteArray& out)
{
    const bool ok = from_library_.feed(
        data, n,
        [&](RtspMessage& request) {
            out += request.written();
            return true;
        },
        [&](const QByteArray& packet) {
            // Its reports on the stream, on the channels the camera gave.
            if (packet_stream(packet, "the video library") < 0)
                return false;
            out += packet;
            return true;
        });
    if (!ok)
        fail(from_library_.error());
    return ok;
}

bool RtspRelay::answer_camera(const RtspMessage& request, std::chrono::steady_clock::time_point deadline)
{
    // Passed on, the request would be read by the library's rules, not
    // ours, and answered by it: the relay answers it in one plain form
    // instead, and the library never sees it.
    if (++requests_in_a_row_ > MAX_REQUESTS_IN_A_ROW) {
        fail(QStringLiteral("the camera sent more than %1 RTSP requests in a row, with no answer or packet between "
                            "them")
                 .arg(MAX_REQUESTS_IN_A_ROW));
        return false;
    }
    const bool known = request.first == "OPTIONS" || request.first == "GET_PARAMETER";
    QByteArray answer = known ? "RTSP/1.0 200 OK\r\n" : "RTSP/1.0 501 Not Implemented\r\n";
    for (const char* name : {"CSeq", "Session"})
        if (const QByteArray* value = request.header(name))
            answer += QByteArray(name) + ": " + *value + "\r\n";
    answer += "\r\n";
    // Written at once, on this thread, which also writes the library's
    // requests to the camera, each whole: the answer comes between two
    // messages, never inside one, and no answer waits to be written.
    QString why;
    if (camera_link_.send_all(answer.constData(), std::size_t(answer.size()), deadline, &why) !=
        CameraLink::Status::Ok) {
        fail(QStringLiteral("the camera's connection failed: ") + why);
        return false;
    }
    return true;
}

int RtspRelay::packet_stream(const QByteArray& packet, const char* sender)
{
    const int channel = std::uint8_t(packet[1]);
    for (std::size_t stream = 0; stream < channels_.size(); ++stream)
        if (channel >= channels_[stream].first && channel <= channels_[stream].second)
            return int(stream);
    fail(QStringLiteral("%1 sent data on interleaved channel %2, which no SETUP answer gave")
             .arg(QLatin1String(sender))
             .arg(channel));
    return -1;
}

void RtspRelay::note_packet() { unclaimed_.store(0); }

bool RtspRelay::camera_packet(const QByteArray& packet)
{
    const std::size_t length = std::size_t(packet.size()) - 4;
    // The library reads a shorter packet, or one on a channel no SETUP
    // answer gave, as the start of an RTSP message: refused rather than
    // followed.
    if (length < 8) {
        fail(QStringLiteral("the camera sent an interleaved packet of %1 bytes, shorter than RTP allows").arg(length));
        return false;
    }
    const int stream = packet_stream(packet, "the camera");
    if (stream < 0)
        return false;
    const auto* rtp = reinterpret_cast<const std::uint8_t*>(packet.constData()) + 4;
    // RTCP, and what is not RTP version 2, the library does not put into
    // a picture.
    const std::uint8_t type = rtp[1];
    if ((type >= 192 && type <= 195) || (type >= 200 && type <= 210) || (rtp[0] & 0xC0) != 0x80)
        return true;
    // The payload, header and all: a little more than the picture gets.
    const std::int64_t payload = std::int64_t(length);
    if (picture_bytes_.size() < channels_.size())
        picture_bytes_.resize(channels_.size(), 0);
    picture_bytes_[std::size_t(stream)] += payload;
    // What the library assembles ends at the marker bit (JPEG and the
    // like) or where its parser finds the next picture (H.264 and the
    // like), whatever the marker says: both are bounded, the second by
    // what came since the library last gave a packet.
    const std::int64_t unclaimed = unclaimed_.fetch_add(payload) + payload;
    if (picture_bytes_[std::size_t(stream)] > limits_.max_part_bytes || unclaimed > limits_.max_part_bytes) {
        fail(QStringLiteral("a picture of the camera's is larger than the limit of %1 bytes").arg(limits_.max_part_bytes));
        return false;
    }
    if (type & 0x80)
        picture_bytes_[std::size_t(stream)] = 0;
    return true;
}

bool RtspRelay::take_answer(RtspMessage& answer, const QString& target)
{
    // Asked for RTP over TCP only, a camera that refuses it sends over UDP
    // only.
    if (answer.status == 461) {
        fail(QStringLiteral("the camera refuses to send its video over TCP (461 Unsupported Transport); a "
                            "camera that sends its video over UDP only is not read"));
        return false;
    }
    if (const QByteArray* transport = answer.header("transport"); transport && !take_transport(*transport))
        return false;
    // The library would follow a redirect to whatever address it read,
    // and one without an address to a host of its own choosing: it is
    // never given one. The relay follows it itself.
    if (answer.status >= 300 && answer.status < 400) {
        const QByteArray* location = answer.header("location");
        if (!location) {
            fail(QStringLiteral("the camera answers %1 without the address it redirects to").arg(answer.status));
            return false;
        }
        if (take_location(*location, target))
            redirecting_ = true;
        return false;
    }
    return true;
}

bool RtspRelay::take_location(const QByteArray& location_text, const QString& target)
{
    const QString location = QString::fromUtf8(location_text);
    const QUrl resolved = QUrl(target).resolved(QUrl(location));
    const QString next = QUrl(location).isRelative() ? resolved.toString(QUrl::FullyEncoded) : location;
    if (++redirects_ > MAX_REDIRECTS) {
        fail(QStringLiteral("the camera redirects more than %1 times").arg(MAX_REDIRECTS));
        return false;
    }
    // The address's user and password go with every open of the library:
    // only the camera's own scheme, host and port may be sent them.
    if (const QString why = redirect_refusal(QUrl(target), resolved, !QUrl(camera_).userInfo().isEmpty());
        !why.isEmpty()) {
        fail(why);
        return false;
    }
    next_target_ = next;
    // As across a redirect of its own, the library keeps the user and
    // password it had unless the new address names others.
    const QString own = user_info_text(next);
    if (!own.isEmpty())
        user_info_ = own;
    const Authority a = authority(next);
    const QString with_user = own.isEmpty() ? next.left(a.from) + user_info_ + next.mid(a.host) : next;
    std::lock_guard lock(mutex_);
    redirect_url_ = relay_url(with_user);
    return true;
}

bool RtspRelay::take_transport(const QByteArray& value)
{
    // The first transport is the one the library takes. Only RTP on the
    // RTSP connection passes the relay: over UDP it would go around it.
    const QByteArray first = value.split(',').first().trimmed();
    const QList<QByteArray> fields = first.split(';');
    const bool tcp = fields.first().trimmed().toUpper().endsWith("/TCP");
    int from = -1;
    int to = -1;
    for (const QByteArray& field : fields) {
        const QByteArray f = field.trimmed();
        if (!starts_with_ci(f, "interleaved="))
            continue;
        const QList<QByteArray> ends = f.mid(12).split('-');
        bool ok = true;
        from = ends[0].toInt(&ok);
        to = ends.size() > 1 ? ends[1].toInt() : from;
        if (!ok)
            from = -1;
    }
    if (!tcp) {
        fail(QStringLiteral("the camera answers with a transport other than RTP over TCP (%1); a camera that sends "
                            "its video over UDP only is not read")
                 .arg(QString::fromUtf8(first)));
        return false;
    }
    if (from < 0 || from > 255 || to < from || to > 255) {
        // Without them, which channels the library reads is its own
        // choice: every one is counted as this stream's.
        from = 0;
        to = 255;
    }
    if (channels_.size() >= MAX_STREAMS) {
        fail(QStringLiteral("the camera's answers give more than %1 transports").arg(MAX_STREAMS));
        return false;
    }
    channels_.emplace_back(from, to);
    return true;
}

}  // namespace hmi::vision
