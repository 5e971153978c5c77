/*
 * Accepts clients on a loopback port from one background thread, passing each socket to
 * serve_connection() and closing it when that call returns. The read helpers poll in 50 ms slices,
 * so a subclass built on them notices stop() without any wake-up descriptor.
 */
#include "support/loopback_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace hmi::test {

LoopbackServer::LoopbackServer()
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The zeroed port makes bind() take a free one; getsockname() below reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0)
        throw std::runtime_error("loopback server: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

LoopbackServer::~LoopbackServer()
{
    stop();
    ::close(listen_fd_);
}

void LoopbackServer::start()
{
    thread_ = std::thread([this] { serve(); });
}

void LoopbackServer::stop()
{
    // The flag must be set before the join, since it is what ends the loops. The joinable() test
    // lets a second call, or one without start(), pass.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void LoopbackServer::serve()
{
    while (!stop_) {
        pollfd pf{listen_fd_, POLLIN, 0};
        if (::poll(&pf, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        serve_connection(fd);
        ::close(fd);
    }
}

bool LoopbackServer::wait_readable(int fd)
{
    for (;;) {
        pollfd pfs[2]{{fd, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        const int r = ::poll(pfs, 2, 50);
        if (stop_)
            return false;
        if (r <= 0)
            continue;
        // Input on the current connection is looked at first, so bytes already sent are still
        // served when a new client is waiting.
        if (pfs[0].revents & (POLLIN | POLLHUP | POLLERR))
            return true;
        if (pfs[1].revents & POLLIN)
            return false;
    }
}

bool LoopbackServer::read_exact(int fd, char* p, int n)
{
    while (n > 0) {
        // Only fd is polled here, so a new client does not cut off a message that is half read.
        pollfd pf{fd, POLLIN, 0};
        const int r = ::poll(&pf, 1, 50);
        if (stop_)
            return false;
        if (r <= 0)
            continue;
        const ssize_t got = ::recv(fd, p, std::size_t(n), 0);
        if (got <= 0)
            return false;
        p += got;
        n -= int(got);
    }
    return true;
}

bool LoopbackServer::read_line(int fd, QByteArray* line)
{
    line->clear();
    char c = 0;
    while (read_exact(fd, &c, 1)) {
        line->append(c);
        if (c == '\r')
            return true;
    }
    return false;
}

bool LoopbackServer::send_bytes(int fd, const QByteArray& bytes)
{
    return bytes.isEmpty() || ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) >= 0;
}

}  // namespace hmi::test
