#include "comms/kit/tcp_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hmi::comms {

namespace {

QString errno_text(int e)
{
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(e, buf, sizeof buf));
}

}  // namespace

TcpListener::~TcpListener()
{
    close();
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

bool TcpListener::open(std::uint16_t port, int backlog, QString* error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QStringLiteral("[Errno %1] %2").arg(errno).arg(errno_text(errno));
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
        const int e = errno;
        ::close(fd);
        *error = QStringLiteral("[Errno %1] %2").arg(e).arg(errno_text(e));
        return false;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int e = errno;
        ::close(fd);
        *error = QStringLiteral("[Errno %1] %2").arg(e).arg(errno_text(e));
        return false;
    }
    std::lock_guard lock(io_mutex_);
    fd_ = fd;
    wake_fd_ = wake;
    closed_ = false;
    return true;
}

TcpListener::Accept TcpListener::accept(std::chrono::milliseconds wait, int* fd, QString* peer_ip, QString* error)
{
    std::lock_guard lock(io_mutex_);
    if (closed_ || fd_ < 0)
        return Accept::Closed;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int r = ::poll(p, 2, int(wait.count()));
    if (r < 0) {
        if (errno == EINTR)
            return Accept::TimedOut;
        *error = errno_text(errno);
        return Accept::Failed;
    }
    if (closed_ || p[1].revents)
        return Accept::Closed;
    if (r == 0)
        return Accept::TimedOut;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int c = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (c < 0) {
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
            return Accept::TimedOut;
        *error = errno_text(errno);
        return Accept::Failed;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    *fd = c;
    *peer_ip = QString::fromLatin1(text);
    return Accept::Connection;
}

void TcpListener::close() noexcept
{
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
    std::lock_guard lock(io_mutex_);
    closed_ = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace hmi::comms
