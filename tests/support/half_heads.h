// What the web viewer's share test and bench share: a blocking connection
// to a loopback port from a given loopback address, one address's
// connections that each hold a request head they never finish, and a reader
// of a WebSocket connection at a given pace.
#pragma once

#include "features/webviewer/core/client_frames.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace hmi::test {

// A blocking TCP connection to 127.0.0.1:`port` from `source`, with a
// receive buffer of `receive_buffer` bytes when one is given; -1 when it
// fails.
inline int connect_from(const QByteArray& source, int port, int receive_buffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.constData(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// `count` connections from `source`, each holding a GET "/tags" head it
// never finishes, each opened again as soon as the viewer drops it.
class HalfHeads {
public:
    HalfHeads(int port, QByteArray source, int count)
        : thread_([this, port, source = std::move(source), count] { run(port, source, count); })
    {
    }
    ~HalfHeads()
    {
        stop_ = true;
        thread_.join();
    }
    HalfHeads(const HalfHeads&) = delete;
    HalfHeads& operator=(const HalfHeads&) = delete;
    std::atomic<long> dropped{0};  // connections the viewer ended

private:
    void run(int port, const QByteArray& source, int count)
    {
        static constexpr char HEAD[] = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Still-Coming: ";
        std::vector<pollfd> fds;
        while (!stop_) {
            while (int(fds.size()) < count && !stop_) {
                const int fd = connect_from(source, port);
                if (fd < 0)
                    break;
                ::send(fd, HEAD, sizeof HEAD - 1, MSG_NOSIGNAL);
                fds.push_back({fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (auto it = fds.begin(); it != fds.end();) {
                char buffer[512];
                if (it->revents && ::recv(it->fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
                    ::close(it->fd);
                    it = fds.erase(it);
                    ++dropped;
                } else {
                    ++it;
                }
            }
        }
        for (const pollfd& p : fds)
            ::close(p.fd);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it runs on the members above
};

// Reads `fd` until its peer ends it or nothing comes for `timeout_ms`, in
// pieces of at most `piece` bytes; `after(taken)`, where given, runs after
// each piece with the bytes taken so far (a reader that paces itself
// sleeps there).
inline QByteArray read_until_closed(int fd, int timeout_ms, std::size_t piece = 65536,
                                    const std::function<void(qsizetype)>& after = {})
{
    QByteArray in;
    std::vector<char> buffer(piece);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0)
            break;
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        in.append(buffer.data(), qsizetype(got));
        if (after)
            after(in.size());
    }
    return in;
}

// Takes the whole WebSocket frames the viewer sent from `in`, from `at` on,
// and removes what it took: the text of each whole message (its frames
// joined in `message`) goes to `on_message`. False at a close frame.
inline bool take_viewer_frames(QByteArray& in, qsizetype at, QByteArray& message,
                               const std::function<void(const QByteArray&)>& on_message)
{
    for (;;) {
        const auto byte = [&](qsizetype i) { return quint64(quint8(in[at + i])); };
        const webviewer::FrameHead frame = webviewer::frame_head(in, at);
        if (frame.size == 0)
            break;
        const qsizetype h = frame.size;
        const quint64 length = frame.length;
        if (quint64(in.size() - at) < h + length)
            break;
        const int opcode = int(byte(0) & 0x0F);
        if (opcode == 0x8)
            return false;
        if (opcode == 0x1 || opcode == 0x0) {
            message.append(in.constData() + at + h, qsizetype(length));
            if (byte(0) & 0x80) {
                on_message(message);
                message.clear();
            }
        }
        at += h + qsizetype(length);
    }
    in.remove(0, at);
    return true;
}

// Reads the viewer's frames (unmasked, a long message in pieces) on `fd`
// until `stop` or the connection's end: at most `pace` bytes each 10 ms on
// average (0: as fast as they come; below 0: none, a reader that pauses; a
// thread that slept long catches up by up to 200 ms of its pace, as a
// link's buffers would), the pace read anew as it changes, each whole text
// message handed to `on_message`. With `skip_http_head`, the answer to the
// handshake is read past first. True when the viewer ended the connection.
inline bool read_viewer_messages(int fd, const std::atomic<int>& pace, const std::atomic<bool>& stop,
                                 bool skip_http_head, const std::function<void(const QByteArray&)>& on_message)
{
    QByteArray in;
    QByteArray message;
    bool head = !skip_http_head;
    std::vector<char> buffer(256 * 1024);
    using Clock = std::chrono::steady_clock;
    Clock::time_point origin = Clock::now();
    long long taken = 0;
    int per_10ms = pace;
    while (!stop) {
        if (pace != per_10ms) {
            per_10ms = pace;
            origin = Clock::now();
            taken = 0;
        }
        if (per_10ms < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t got =
            ::recv(fd, buffer.data(), per_10ms > 0 ? std::min(buffer.size(), std::size_t(per_10ms)) : buffer.size(), 0);
        if (got <= 0)
            return true;
        taken += got;
        in.append(buffer.data(), qsizetype(got));
        qsizetype at = 0;
        if (!head) {
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            at = end + 4;
            head = true;
        }
        if (!take_viewer_frames(in, at, message, on_message))
            return true;
        if (per_10ms > 0) {
            // When the bytes taken so far are due at this pace.
            Clock::time_point due = origin + std::chrono::microseconds(taken * 10000 / per_10ms);
            const Clock::time_point now = Clock::now();
            if (now - due > std::chrono::milliseconds(200)) {
                origin += now - due - std::chrono::milliseconds(200);
                due = now - std::chrono::milliseconds(200);
            }
            std::this_thread::sleep_until(due);
        }
    }
    return false;
}

// As above, at a pace that does not change.
inline bool read_viewer_messages(int fd, int per_10ms, const std::atomic<bool>& stop, bool skip_http_head,
                                 const std::function<void(const QByteArray&)>& on_message)
{
    const std::atomic<int> pace{per_10ms};
    return read_viewer_messages(fd, pace, stop, skip_http_head, on_message);
}

}  // namespace hmi::test
