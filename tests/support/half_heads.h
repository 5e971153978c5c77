// What the web viewer's share test and bench share: a blocking connection
// to a loopback port from a given loopback address, and one address's
// connections that each hold a request head they never finish.
#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

}  // namespace hmi::test
