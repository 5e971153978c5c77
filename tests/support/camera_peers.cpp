#include "support/camera_peers.h"

#include "vision/image_codec.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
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

// A socket listening on 127.0.0.1:`port` (0: a free one), and the port; -1
// when it cannot.
int listen_on_loopback(int port, int* bound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

QString HostileMjpegServer::url() const { return QStringLiteral("http://127.0.0.1:%1/video.mjpg").arg(port_); }

bool HostileMjpegServer::start(Script script)
{
    stop();
    script_ = std::move(script);
    listen_fd_ = listen_on_loopback(0, &port_);
    if (listen_fd_ < 0)
        return false;
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void HostileMjpegServer::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    listen_fd_ = -1;
}

void HostileMjpegServer::serve()
{
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int c = ::accept(listen_fd_, nullptr, nullptr);
        if (c < 0)
            continue;
        ++connections_;
        // Sends give up after a while, so that a stop is seen.
        timeval timeout{0, 100000};
        ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        feed(c);
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
    }
}

void HostileMjpegServer::feed(int c)
{
    char request[2048];
    pollfd r{c, POLLIN, 0};
    ssize_t got = 0;
    if (::poll(&r, 1, 1000) > 0)
        got = ::recv(c, request, sizeof request, 0);
    const auto put = [&](const char* data, std::size_t n) {
        while (n > 0 && !stop_) {
            const ssize_t k = ::send(c, data, n, MSG_NOSIGNAL);
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (k <= 0)
                return false;
            data += k;
            n -= std::size_t(k);
        }
        return n == 0;
    };
    if (connections_.load() <= script_.refuse_first) {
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
        while (script_.hold && !stop_) {
            pollfd h{c, POLLIN, 0};
            if (::poll(&h, 1, 20) > 0 && ::recv(c, sink, sizeof sink, 0) <= 0)
                break;
        }
        return;
    }
    const std::string filler(65536, 'x');
    for (std::int64_t sent = 0; sent < (std::int64_t(1) << 30) && !stop_; sent += std::int64_t(filler.size()))
        if (!put(filler.data(), filler.size()))
            return;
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
