#include "support/camera_peers.h"

#include "vision/image_codec.h"

#include <QList>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <string>

namespace hmi::test {

vision::BgrFrame numbered_frame(int index, int width, int height)
{
    vision::BgrFrame f(width, height);
    const auto level = static_cast<std::uint8_t>(frame_level(index));
    for (int y = 0; y < height; ++y)
        std::memset(f.row(y), level, static_cast<std::size_t>(width) * 3);
    return f;
}

namespace {

// A socket listening on `host`:`port` (a loopback address, 127.0.0.1 by
// default; port 0: a free one), and the port; -1 when it cannot.
int listen_on_loopback(int port, int* bound, const char* host = "127.0.0.1")
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host, &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
        ::close(fd);
        return -1;
    }
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *bound = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

MjpegServer::~MjpegServer() { stop(); }

QString MjpegServer::url() const { return QStringLiteral("http://127.0.0.1:%1/stream.mjpg").arg(port_); }

bool MjpegServer::start(int port, int width, int height)
{
    stop();
    width_ = width;
    height_ = height;
    listen_fd_ = listen_on_loopback(port, &port_);
    if (listen_fd_ < 0)
        return false;
    if (::pipe(wake_) != 0)
        return false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void MjpegServer::stop()
{
    if (thread_.joinable()) {
        const char c = 'x';
        (void)!::write(wake_[1], &c, 1);
        thread_.join();
    }
    for (int& fd : wake_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    listen_fd_ = -1;
    clients_ = 0;
}

namespace {

bool send_all(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        data += k;
        n -= std::size_t(k);
    }
    return true;
}

}  // namespace

OneAtATimeServer::~OneAtATimeServer() { stop(); }

bool OneAtATimeServer::start(std::function<void(int)> answer, bool receive_timeout, const QByteArray& host)
{
    stop();
    answer_ = std::move(answer);
    receive_timeout_ = receive_timeout;
    listen_fd_ = listen_on_loopback(0, &port_, host.constData());
    if (listen_fd_ < 0)
        return false;
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void OneAtATimeServer::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    listen_fd_ = -1;
}

void OneAtATimeServer::serve()
{
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int c = ::accept(listen_fd_, nullptr, nullptr);
        if (c < 0)
            continue;
        ++connections_;
        timeval timeout{0, 100000};
        ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (receive_timeout_)
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        answer_(c);
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
    }
}

bool OneAtATimeServer::send_until_stopped(int c, const char* data, std::size_t n) const
{
    while (n > 0 && !stop_) {
        const ssize_t k = ::send(c, data, n, MSG_NOSIGNAL);
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (k <= 0)
            return false;
        data += k;
        n -= std::size_t(k);
    }
    return n == 0;
}

void MjpegServer::serve()
{
    std::vector<int> clients;
    int index = 0;
    for (;;) {
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        // A frame about every 10 ms to every client.
        if (::poll(fds.data(), fds.size(), 10) < 0)
            break;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept(listen_fd_, nullptr, nullptr);
            if (c >= 0) {
                // The request is read and ignored: every path is the stream.
                char buf[2048];
                pollfd r{c, POLLIN, 0};
                if (::poll(&r, 1, 1000) > 0)
                    (void)!::recv(c, buf, sizeof buf, 0);
                const char* head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                                   "Cache-Control: no-cache\r\n\r\n";
                if (send_all(c, head, std::strlen(head))) {
                    clients.push_back(c);
                    ++clients_;
                } else {
                    ::close(c);
                }
            }
        }
        if (clients.empty())
            continue;
        const std::optional<QByteArray> jpeg = vision::encode_jpeg(numbered_frame(index, width_, height_));
        if (!jpeg)
            continue;
        const std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 std::to_string(jpeg->size()) + "\r\n\r\n";
        for (auto it = clients.begin(); it != clients.end();) {
            if (send_all(*it, part.data(), part.size()) && send_all(*it, jpeg->constData(), std::size_t(jpeg->size())) &&
                send_all(*it, "\r\n", 2)) {
                ++it;
            } else {
                ::close(*it);
                it = clients.erase(it);
                --clients_;
            }
        }
        ++index;
        ++sent_;
    }
    for (const int c : clients) {
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
    }
}

HostileMjpegServer::~HostileMjpegServer() { stop(); }

QString HostileMjpegServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/video.mjpg").arg(server_.port());
}

bool HostileMjpegServer::start(Script script)
{
    stop();
    script_ = std::move(script);
    return server_.start([this](int c) { feed(c); });
}

void HostileMjpegServer::stop() { server_.stop(); }

void HostileMjpegServer::feed(int c)
{
    char request[2048];
    pollfd r{c, POLLIN, 0};
    ssize_t got = 0;
    if (::poll(&r, 1, 1000) > 0)
        got = ::recv(c, request, sizeof request, 0);
    const auto put = [&](const char* data, std::size_t n) { return server_.send_until_stopped(c, data, n); };
    if (server_.connections() <= script_.refuse_first) {
        (void)put(script_.first_answer.constData(), std::size_t(script_.first_answer.size()));
        return;
    }
    if (!script_.basic_auth.isEmpty() &&
        !QByteArray(request, got > 0 ? qsizetype(got) : 0).contains("Authorization: Basic " + script_.basic_auth.toBase64())) {
        const char* refusal = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
        (void)put(refusal, std::strlen(refusal));
        return;
    }
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
    if (!put(head.data(), head.size()))
        return;
    for (int i = 0; i < script_.good_frames; ++i) {
        const std::optional<QByteArray> jpeg = vision::encode_jpeg(numbered_frame(i, 64, 48));
        const std::string part = script_.separator.toStdString() + "\r\nContent-Type: image/jpeg\r\n" +
                                 (script_.lengths ? "Content-Length: " + std::to_string(jpeg->size()) + "\r\n" : "") +
                                 "\r\n";
        if (!put(part.data(), part.size()) || !put(jpeg->constData(), std::size_t(jpeg->size())) || !put("\r\n", 2))
            return;
    }
    const QByteArray hostile = script_.separator + "\r\n" + script_.part_head + script_.body;
    if (!put(hostile.constData(), std::size_t(hostile.size())))
        return;
    if (!script_.endless) {
        // Until the client goes (or the server stops).
        char sink[4096];
        while (script_.hold && !server_.stopping()) {
            pollfd h{c, POLLIN, 0};
            if (::poll(&h, 1, 20) > 0 && ::recv(c, sink, sizeof sink, 0) <= 0)
                break;
        }
        return;
    }
    const std::string filler(65536, 'x');
    for (std::int64_t sent = 0; sent < (std::int64_t(1) << 30) && !server_.stopping();
         sent += std::int64_t(filler.size()))
        if (!put(filler.data(), filler.size()))
            return;
}

namespace {

// A key and a self-signed certificate for 127.0.0.1, made once.
SSL_CTX* tls_server_context()
{
    static SSL_CTX* const ctx = [] {
        SSL_CTX* c = SSL_CTX_new(TLS_server_method());
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        SSL_CTX_use_certificate(c, cert);
        SSL_CTX_use_PrivateKey(c, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        return c;
    }();
    return ctx;
}

int connect_loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

}  // namespace

TlsFront::~TlsFront() { stop(); }

bool TlsFront::start(int backend_port)
{
    stop();
    backend_port_.store(backend_port);
    if (!tls_server_context())
        return false;
    // OpenSSL writes to the socket itself (an alert, a session ticket),
    // and a client that has gone must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // The handshake reads as well as writes, and must see a stop too.
    return server_.start([this](int c) { relay(c); }, /*receive_timeout=*/true);
}

void TlsFront::stop() { server_.stop(); }

void TlsFront::relay(int c)
{
    SSL* ssl = SSL_new(tls_server_context());
    SSL_set_fd(ssl, c);
    int accepted = 0;
    for (int tries = 0; tries < 50 && !server_.stopping(); ++tries) {
        accepted = SSL_accept(ssl);
        const int e = accepted == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, accepted);
        if (accepted == 1 || (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE))
            break;
    }
    const int backend = accepted == 1 ? connect_loopback(backend_port_.load()) : -1;
    char buf[16384];
    while (backend >= 0 && !server_.stopping()) {
        pollfd p[2] = {{c, POLLIN, 0}, {backend, POLLIN, 0}};
        if (SSL_pending(ssl) == 0 && ::poll(p, 2, 20) <= 0)
            continue;
        if (SSL_pending(ssl) > 0 || p[0].revents) {
            const int n = SSL_read(ssl, buf, int(sizeof buf));
            if (n <= 0) {
                const int e = SSL_get_error(ssl, n);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                    continue;
                break;
            }
            if (!send_all(backend, buf, std::size_t(n)))
                break;
        }
        if (p[1].revents) {
            const ssize_t n = ::recv(backend, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            int w = 0;
            while (!server_.stopping()) {
                w = SSL_write(ssl, buf, int(n));
                const int e = w > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, w);
                if (w > 0 || (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ))
                    break;
            }
            if (w <= 0)
                break;
        }
    }
    if (backend >= 0)
        ::close(backend);
    SSL_free(ssl);
}

HostileRtspServer::~HostileRtspServer() { stop(); }

QString HostileRtspServer::url() const
{
    return QStringLiteral("rtsp://%1:%2/stream").arg(QString::fromLatin1(host_)).arg(server_.port());
}

bool HostileRtspServer::start(QByteArray describe_headers, std::int64_t filler_bytes, QByteArray redirect_to,
                              QByteArray host)
{
    stop();
    describe_headers_ = std::move(describe_headers);
    filler_bytes_ = filler_bytes;
    redirect_to_ = std::move(redirect_to);
    host_ = std::move(host);
    return server_.start([this](int c) { answer(c); }, false, host_);
}

void HostileRtspServer::stop() { server_.stop(); }

namespace {

// The head of the client's next request (up to its blank line) on `c`, the
// bytes after it left in `pending`; false when the client goes or the
// server stops first.
bool next_request(const OneAtATimeServer& server, int c, QByteArray& pending, QByteArray* request)
{
    char buf[4096];
    while (!server.stopping()) {
        if (const qsizetype end = pending.indexOf("\r\n\r\n"); end >= 0) {
            *request = pending.left(end);
            pending.remove(0, end + 4);
            return true;
        }
        pollfd r{c, POLLIN, 0};
        if (::poll(&r, 1, 20) <= 0)
            continue;
        const ssize_t got = ::recv(c, buf, sizeof buf, 0);
        if (got <= 0)
            return false;
        pending.append(buf, qsizetype(got));
    }
    return false;
}

// `count` interleaved RTP packets on channel 0, `size` bytes each.
QByteArray rtp_packets(int count, int size)
{
    QByteArray packets;
    for (int i = 0; i < count; ++i) {
        QByteArray rtp(size, char(0xAA));
        rtp[0] = char(0x80);
        rtp[1] = char(96);
        packets += QByteArray("$") + char(0) + char(rtp.size() >> 8) + char(rtp.size() & 0xFF) + rtp;
    }
    return packets;
}

}  // namespace

void HostileRtspServer::answer(int c)
{
    const auto put = [&](const char* data, std::size_t n) { return server_.send_until_stopped(c, data, n); };
    QByteArray pending;
    QByteArray request;
    while (next_request(server_, c, pending, &request)) {
        QByteArray cseq = "0";
        for (const QByteArray& line : request.split('\n'))
            if (line.toLower().startsWith("cseq:"))
                cseq = line.mid(5).trimmed();
        QByteArray reply;
        if (request.startsWith("OPTIONS")) {
            reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
        } else if (request.startsWith("DESCRIBE") && !redirect_to_.isEmpty()) {
            reply = "RTSP/1.0 302 Moved\r\nCSeq: " + cseq + "\r\nLocation: " + redirect_to_ + "\r\n\r\n";
        } else if (request.startsWith("DESCRIBE")) {
            reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n" + describe_headers_ + "\r\n";
            if (!put(reply.constData(), std::size_t(reply.size())))
                return;
            const std::string filler(65536, 'v');
            for (std::int64_t sent = 0; sent < filler_bytes_ && !server_.stopping();
                 sent += std::int64_t(filler.size()))
                if (!put(filler.data(), std::size_t(std::min<std::int64_t>(filler_bytes_ - sent, 65536))))
                    return;
            continue;  // then silent, until the client goes
        } else {
            reply = "RTSP/1.0 454 Session Not Found\r\nCSeq: " + cseq + "\r\n\r\n";
        }
        if (!put(reply.constData(), std::size_t(reply.size())))
            return;
    }
}

HidingRtspCamera::~HidingRtspCamera() { stop(); }

QString HidingRtspCamera::url(const QString& user_info) const
{
    const QString user = user_info.isEmpty() ? QString() : user_info + u'@';
    return QStringLiteral("rtsp://") + user + QStringLiteral("127.0.0.1:%1/stream").arg(port());
}

bool HidingRtspCamera::start(Form form, Hidden hidden, QByteArray redirect_to, std::int64_t huge_bytes)
{
    stop();
    huge_bytes_ = huge_bytes;
    form_ = form;
    hidden_ = hidden;
    redirect_to_ = std::move(redirect_to);
    return server_.start([this](int c) { answer(c); });
}

void HidingRtspCamera::stop() { server_.stop(); }

void HidingRtspCamera::answer(int c)
{
    QByteArray pending;
    QByteArray request;
    bool answered = false;
    while (next_request(server_, c, pending, &request)) {
        // After the answer that hides a message, silent until the client goes.
        if (answered || !request.startsWith("OPTIONS"))
            continue;
        answered = true;
        int cseq = 0;
        for (const QByteArray& line : request.split('\n'))
            if (line.toLower().startsWith("cseq:"))
                cseq = line.mid(5).trimmed().toInt();
        if (form_ == Form::Dollar || form_ == Form::DollarName) {
            if (!send_dollar_answer(c, cseq))
                return;
            continue;
        }
        // Through a NUL line, the hidden message answers the next request.
        const QByteArray next = QByteArray::number(form_ == Form::NulLine ? cseq + 1 : cseq);
        QByteArray message;
        std::int64_t filler = 0;
        switch (hidden_) {
        case Hidden::Redirect:
            message = "RTSP/1.0 302 Moved\r\nCSeq: " + next + "\r\nLocation: " + redirect_to_ + "\r\n\r\n";
            break;
        case Hidden::Huge:
            message = "RTSP/1.0 200 OK\r\nCSeq: " + next +
                      "\r\nContent-Type: application/sdp\r\nContent-Length: 2000000000\r\n\r\n";
            filler = huge_bytes_;
            break;
        case Hidden::Rtp: message = rtp_packets(16, 4000); break;
        }
        const QByteArray length = "Content-Length: " + QByteArray::number(message.size()) + "\r\n\r\n";
        const QByteArray reply = form_ == Form::FirstLine
                                     ? length
                                     : "RTSP/1.0 200 OK\r\nCSeq: " + QByteArray::number(cseq) +
                                           "\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n" +
                                           QByteArray(1, '\0') + "\r\n" + length;
        if (!server_.send_until_stopped(c, reply + message))
            return;
        const std::string bytes(65536, 'v');
        for (std::int64_t sent = 0; sent < filler && !server_.stopping(); sent += std::int64_t(bytes.size()))
            if (!server_.send_until_stopped(c, bytes.data(), bytes.size()))
                return;
    }
}

bool HidingRtspCamera::send_dollar_answer(int c, int cseq)
{
    // A reader that takes the header line as it is written here reads a
    // '$' at the start of a line as an interleaved packet: the 3 bytes
    // after it are a channel and a length, and that many bytes after them
    // are skipped. The body is padded so that the skip ends where the
    // hidden lines start.
    const QByteArray dollar = form_ == Form::Dollar ? "$: x\r\n" : "$a!!: x\r\n";
    const QByteArray status = hidden_ == Hidden::Redirect ? "302 Moved" : "200 OK";
    const QByteArray first = "RTSP/1.0 " + status + "\r\nCSeq: " + QByteArray::number(cseq) + "\r\n";
    const qsizetype skipped = (qsizetype(std::uint8_t(dollar[2])) << 8) | std::uint8_t(dollar[3]);
    const qsizetype hidden_from = first.size() + 4 + skipped;
    QByteArray hidden;
    switch (hidden_) {
    case Hidden::Redirect: hidden = "Location: " + redirect_to_ + "\r\n\r\n"; break;
    case Hidden::Huge: hidden = "Content-Length: 2000000000\r\n\r\n"; break;
    case Hidden::Rtp: hidden = "\r\n" + rtp_packets(16, 4000); break;
    }
    QByteArray reply;
    for (int digits = 1; digits < 10 && reply.isEmpty(); ++digits) {
        const QByteArray head_start = first + dollar + "Content-Length: ";
        const qsizetype pad = hidden_from - (head_start.size() + digits + 4);
        const QByteArray length = QByteArray::number(pad + hidden.size());
        if (length.size() == digits)
            reply = head_start + length + "\r\n\r\n" + QByteArray(pad, 'v') + hidden;
    }
    if (!server_.send_until_stopped(c, reply))
        return false;
    if (hidden_ != Hidden::Huge)
        return true;
    // What feeds the hidden body: answers of their own, in the plain form.
    const QByteArray body(65536 - 64, 'v');
    const QByteArray unasked =
        "RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    for (std::int64_t sent = 0; sent < huge_bytes_ && !server_.stopping(); sent += unasked.size())
        if (!server_.send_until_stopped(c, unasked))
            return false;
    return true;
}

namespace {

// Frame `index` as the payload of one RTP packet of JPEG (the 8-byte JPEG
// header, type 1 for 4:2:0, Q 255 with the two quantisation tables, then
// the scan), or empty when the JPEG is not the baseline kind it carries.
QByteArray rtp_jpeg_payload(int index, int width, int height)
{
    const QByteArray jpeg = vision::encode_jpeg(numbered_frame(index, width, height)).value_or(QByteArray());
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.constData());
    QByteArray tables;
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && p[i] == 0xFF) {
        const unsigned char marker = p[i + 1];
        const int length = (p[i + 2] << 8) | p[i + 3];
        if (marker == 0xDB) {  // one or more 8-bit tables: a byte of id, then 64
            for (qsizetype t = i + 4; t + 65 <= i + 2 + length; t += 65)
                tables.append(jpeg.mid(t + 1, 64));
        } else if (marker == 0xDA) {
            QByteArray scan = jpeg.mid(i + 2 + length);
            if (scan.endsWith("\xFF\xD9"))
                scan.chop(2);
            if (tables.size() != 128)
                return {};
            QByteArray payload;
            payload.append(char(0)).append(3, char(0));  // type-specific, fragment offset 0
            payload.append(char(1)).append(char(255)).append(char(width / 8)).append(char(height / 8));
            payload.append(char(0)).append(char(0)).append(char(0)).append(char(128));
            return payload + tables + scan;
        }
        i += 2 + length;
    }
    return {};
}

// The bits of an H.264 NAL unit's payload, written first bit first.
class H264Bits {
public:
    void bit(bool one)
    {
        if (used_ == 0)
            bytes_.append('\0');
        if (one)
            bytes_[bytes_.size() - 1] = char(uchar(bytes_.back()) | (0x80 >> used_));
        used_ = (used_ + 1) % 8;
    }
    void bits(std::uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void ue(std::uint32_t value)  // Exp-Golomb
    {
        const std::uint64_t code = std::uint64_t(value) + 1;
        int length = 0;
        while ((code >> (length + 1)) != 0)
            ++length;
        bits(0, length);
        bits(code, length + 1);
    }
    void se(int value) { ue(value > 0 ? std::uint32_t(2 * value - 1) : std::uint32_t(-2 * value)); }
    // The payload's stop bit, and the NAL unit with its header byte and the
    // bytes that keep a start code out of it.
    QByteArray nal(int header)
    {
        bit(true);
        while (used_ != 0)
            bit(false);
        QByteArray out(1, char(header));
        int zeros = 0;
        for (const char c : bytes_) {
            if (zeros == 2 && uchar(c) <= 3) {
                out.append(char(3));
                zeros = 0;
            }
            out.append(c);
            zeros = c == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    QByteArray bytes_;
    int used_ = 0;
};

// The NAL units of picture `index` of a Baseline H.264 stream of `width` x
// `height` (multiples of 16) that keeps `refs` reference pictures: for
// picture 0 the parameter sets and an IDR picture of flat grey (every
// macroblock DC-predicted, without residual), after it P pictures whose
// macroblocks are all skipped, each a reference picture in turn.
QList<QByteArray> h264_picture(int index, int width, int height, int refs)
{
    QList<QByteArray> units;
    const int macroblocks = (width / 16) * (height / 16);
    if (index == 0) {
        H264Bits sps;
        sps.bits(66, 8);  // Baseline
        sps.bits(0, 8);
        sps.bits(52, 8);  // level 5.2
        sps.ue(0);
        sps.ue(4);  // 256 frame numbers
        sps.ue(2);  // picture order from the frame number
        sps.ue(std::uint32_t(refs));
        sps.bit(false);
        sps.ue(std::uint32_t(width / 16 - 1));
        sps.ue(std::uint32_t(height / 16 - 1));
        sps.bit(true);   // frames only
        sps.bit(true);   // direct 8x8 inference
        sps.bit(false);  // no cropping
        sps.bit(true);   // VUI: only the bitstream restriction, as cameras send it
        for (int i = 0; i < 8; ++i)
            sps.bit(false);
        sps.bit(true);
        sps.bit(true);
        sps.ue(0);
        sps.ue(0);
        sps.ue(16);
        sps.ue(16);
        sps.ue(0);  // no reordering
        sps.ue(std::uint32_t(refs));
        units << sps.nal(0x67);
        H264Bits pps;
        pps.ue(0);
        pps.ue(0);
        pps.bit(false);  // CAVLC
        pps.bit(false);
        pps.ue(0);
        pps.ue(0);
        pps.ue(0);
        pps.bit(false);
        pps.bits(0, 2);
        pps.se(0);
        pps.se(0);
        pps.se(0);
        pps.bit(true);  // deblocking control in the slices
        pps.bit(false);
        pps.bit(false);
        units << pps.nal(0x68);
        H264Bits idr;
        idr.ue(0);
        idr.ue(7);  // I
        idr.ue(0);
        idr.bits(0, 8);  // frame number
        idr.ue(0);       // IDR id
        idr.bit(false);
        idr.bit(false);
        idr.se(0);
        idr.ue(1);  // no deblocking
        for (int i = 0; i < macroblocks; ++i) {
            idr.ue(3);  // I_16x16, DC prediction, nothing coded
            idr.ue(0);  // chroma DC prediction
            idr.se(0);
            idr.bit(true);  // no DC coefficients
        }
        units << idr.nal(0x65);
        return units;
    }
    H264Bits p;
    p.ue(0);
    p.ue(5);  // P
    p.ue(0);
    p.bits(std::uint64_t(index % 256), 8);
    p.bit(false);
    p.bit(false);
    p.bit(false);  // sliding window
    p.se(0);
    p.ue(1);
    p.ue(std::uint32_t(macroblocks));  // every macroblock skipped
    units << p.nal(0x41);
    return units;
}

// The interleaved RTP packets (channel 0, payload type 96) of one picture's
// NAL units: each whole in one packet, or in FU-A fragments when larger;
// the marker bit on the picture's last packet.
QByteArray rtp_h264_packets(const QList<QByteArray>& units, std::uint32_t stamp, std::uint16_t& sequence)
{
    constexpr qsizetype MOST = 60000;
    QByteArray out;
    const auto packet = [&](const QByteArray& payload, bool marker) {
        QByteArray rtp;
        rtp.append(char(0x80)).append(char((marker ? 0x80 : 0) | 96));
        rtp.append(char(sequence >> 8)).append(char(sequence & 0xFF));
        ++sequence;
        for (int shift = 24; shift >= 0; shift -= 8)
            rtp.append(char((stamp >> shift) & 0xFF));
        rtp.append("\x12\x34\x56\x78", 4);
        rtp += payload;
        out.append('$').append(char(0)).append(char(rtp.size() >> 8)).append(char(rtp.size() & 0xFF));
        out += rtp;
    };
    for (qsizetype u = 0; u < units.size(); ++u) {
        const QByteArray& unit = units[u];
        const bool last = u + 1 == units.size();
        if (unit.size() <= MOST) {
            packet(unit, last);
            continue;
        }
        for (qsizetype at = 1; at < unit.size(); at += MOST) {
            const bool first = at == 1;
            const bool end = at + MOST >= unit.size();
            QByteArray fragment;
            fragment.append(char((unit[0] & 0xE0) | 28));
            fragment.append(char((first ? 0x80 : 0) | (end ? 0x40 : 0) | (unit[0] & 0x1F)));
            fragment += unit.mid(at, MOST);
            packet(fragment, last && end);
        }
    }
    return out;
}

}  // namespace

RtspJpegCamera::~RtspJpegCamera() { stop(); }

QString RtspJpegCamera::url() const { return QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(server_.port()); }

bool RtspJpegCamera::start(int frames, Kind kind, int width, int height, std::int64_t endless_bytes, int refs)
{
    stop();
    frames_ = frames;
    refs_ = refs;
    kind_ = kind;
    width_ = width;
    height_ = height;
    endless_bytes_ = endless_bytes;
    sent_ = 0;
    {
        std::lock_guard lock(mutex_);
        answers_.clear();
    }
    return server_.start([this](int c) { answer(c); });
}

void RtspJpegCamera::stop() { server_.stop(); }

std::vector<QByteArray> RtspJpegCamera::answers() const
{
    std::lock_guard lock(mutex_);
    return answers_;
}

void RtspJpegCamera::answer(int c)
{
    const auto put = [&](const QByteArray& data) {
        return send_all(c, data.constData(), std::size_t(data.size()));
    };
    QByteArray pending;
    char buf[4096];
    bool playing = false;
    int index = 0;
    std::uint16_t sequence = 0;
    qsizetype asked = 0;
    qsizetype answered = 0;
    while (!server_.stopping()) {
        pollfd r{c, POLLIN, 0};
        if (::poll(&r, 1, 10) > 0) {
            const ssize_t got = ::recv(c, buf, sizeof buf, 0);
            if (got <= 0)
                return;
            pending.append(buf, qsizetype(got));
        }
        // Interleaved RTCP from the client is skipped.
        while (pending.startsWith('$') && pending.size() >= 4) {
            const qsizetype n = 4 + ((uchar(pending[2]) << 8) | uchar(pending[3]));
            if (pending.size() < n)
                break;
            pending.remove(0, n);
        }
        // Answers to its own requests are kept, all that have come.
        for (qsizetype end = pending.indexOf("\r\n\r\n"); end >= 0 && pending.startsWith("RTSP/");
             end = pending.indexOf("\r\n\r\n")) {
            std::lock_guard lock(mutex_);
            answers_.push_back(pending.left(end));
            ++answered;
            pending.remove(0, end + 4);
        }
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end >= 0 && !pending.startsWith('$')) {
            const QByteArray request = pending.left(end);
            pending.remove(0, end + 4);
            QByteArray cseq = "0";
            QByteArray transport;
            for (const QByteArray& line : request.split('\n')) {
                if (line.toLower().startsWith("cseq:"))
                    cseq = line.mid(5).trimmed();
                if (line.toLower().startsWith("transport:"))
                    transport = line.mid(10).trimmed();
            }
            const QByteArray ok = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
            bool sent = true;
            if (request.startsWith("OPTIONS")) {
                sent = put(ok + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n");
            } else if (request.startsWith("DESCRIBE")) {
                const bool h264 = kind_ == Kind::EndlessH264 || kind_ == Kind::EndlessH264Marked || kind_ == Kind::H264;
                const QByteArray media = h264 ? "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                                "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n"
                                              : "m=video 0 RTP/AVP 26\r\na=control:track1\r\n";
                const QByteArray sdp =
                    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n" + media;
                sent = put(ok + "Content-Type: application/sdp\r\nContent-Length: " + QByteArray::number(sdp.size()) +
                           "\r\n\r\n" + sdp);
            } else if (request.startsWith("SETUP") && (kind_ == Kind::UdpAnswer ||
                                                       (kind_ == Kind::UdpOnly && !transport.contains("TCP")))) {
                sent = put(ok + "Session: 12345678\r\nTransport: RTP/AVP;unicast;client_port=5000-5001;"
                                "server_port=6000-6001\r\n\r\n");
            } else if (request.startsWith("SETUP") && (transport.contains("TCP") == (kind_ == Kind::UdpOnly))) {
                sent = put("RTSP/1.0 461 Unsupported Transport\r\nCSeq: " + cseq + "\r\n\r\n");
            } else if (request.startsWith("SETUP")) {
                sent = put(ok + "Session: 12345678\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
            } else if (request.startsWith("PLAY")) {
                sent = put(ok + "Session: 12345678\r\n\r\n");
                playing = true;
            } else {
                sent = put(ok + "Session: 12345678\r\n\r\n");
            }
            if (!sent)
                return;
        }
        if (!playing || index >= frames_ || answered < asked)
            continue;
        if (kind_ == Kind::EndlessJpeg || kind_ == Kind::EndlessH264 || kind_ == Kind::EndlessH264Marked) {
            if (!send_endless(c))
                return;
            index = frames_;
            continue;
        }
        if (kind_ == Kind::H264) {
            const QByteArray packets = rtp_h264_packets(h264_picture(index, width_, height_, refs_),
                                                        std::uint32_t(index) * 3000, sequence);
            if (!server_.send_until_stopped(c, packets))
                return;
            ++index;
            ++sent_;
            continue;
        }
        const QByteArray payload = rtp_jpeg_payload(index, width_, height_);
        QByteArray rtp;
        const std::uint32_t stamp = std::uint32_t(index) * 3000;
        rtp.append(char(0x80)).append(char(0x80 | 26));  // marker: the frame's last packet
        rtp.append(char(index >> 8)).append(char(index & 0xFF));
        for (int shift = 24; shift >= 0; shift -= 8)
            rtp.append(char((stamp >> shift) & 0xFF));
        rtp.append("\x12\x34\x56\x78", 4);
        rtp += payload;
        QByteArray frame;
        frame.append('$').append(char(0)).append(char(rtp.size() >> 8)).append(char(rtp.size() & 0xFF));
        if (payload.isEmpty() || !put(frame + rtp))
            return;
        for (const auto& [after, request] : requests_)
            if (after == index) {
                if (!server_.send_until_stopped(c, request.constData(), std::size_t(request.size())))
                    return;
                asked += request.count(" RTSP/1.0\r\n");
            }
        ++index;
        ++sent_;
    }
}

bool RtspJpegCamera::send_endless(int c)
{
    // Waits out a client that reads slowly: only its going ends the stream.
    const auto put = [&](const QByteArray& data) { return server_.send_until_stopped(c, data); };
    const bool h264 = kind_ != Kind::EndlessJpeg;
    const QByteArray scan(60000, char(0xAA));  // no start code, no JPEG marker
    std::uint32_t offset = 0;
    std::uint16_t sequence = 0;
    for (std::int64_t total = 0; total < endless_bytes_ && !server_.stopping(); total += scan.size(), ++sequence) {
        QByteArray payload;
        if (h264) {
            // FU-A of an IDR slice: the first fragment starts it, none ends it.
            payload.append(char(0x7C)).append(char(sequence == 0 ? 0x85 : 0x05));
        } else {
            payload.append(char(0));
            payload.append(char((offset >> 16) & 0xFF)).append(char((offset >> 8) & 0xFF)).append(char(offset & 0xFF));
            payload.append(char(1)).append(char(255)).append(char(width_ / 8)).append(char(height_ / 8));
            if (offset == 0)  // the quantisation tables, in the first packet only
                payload.append(char(0)).append(char(0)).append(char(0)).append(char(128)).append(QByteArray(128, char(1)));
        }
        payload += scan;
        offset = (offset + std::uint32_t(scan.size())) & 0xFFFFFF;
        const bool marker = kind_ == Kind::EndlessH264Marked;
        QByteArray rtp;
        rtp.append(char(0x80)).append(char((marker ? 0x80 : 0) | (h264 ? 96 : 26)));
        rtp.append(char(sequence >> 8)).append(char(sequence & 0xFF));
        rtp.append("\0\0\0\0", 4).append("\x12\x34\x56\x78", 4);
        rtp += payload;
        QByteArray frame;
        frame.append('$').append(char(0)).append(char(rtp.size() >> 8)).append(char(rtp.size() & 0xFF));
        if (!put(frame + rtp))
            return false;
    }
    sent_ = frames_;
    return true;
}

QByteArray jpeg_claiming(int width, int height, int claimed_width, int claimed_height)
{
    QByteArray jpeg = vision::encode_jpeg(numbered_frame(0, width, height)).value_or(QByteArray());
    for (qsizetype i = 2; i + 8 < jpeg.size(); ++i) {
        const auto m = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
            jpeg[i + 5] = char(claimed_height >> 8);
            jpeg[i + 6] = char(claimed_height & 0xFF);
            jpeg[i + 7] = char(claimed_width >> 8);
            jpeg[i + 8] = char(claimed_width & 0xFF);
            break;
        }
    }
    return jpeg;
}

bool write_mjpg_clip(const QString& path, int count, int width, int height, double fps)
{
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                           cv::Size(width, height));
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < count; ++i) {
        const vision::BgrFrame f = numbered_frame(i, width, height);
        const cv::Mat m(height, width, CV_8UC3, const_cast<std::uint8_t*>(f.data()), std::size_t(f.stride()));
        writer.write(m);
    }
    writer.release();
    return true;
}

}  // namespace hmi::test
