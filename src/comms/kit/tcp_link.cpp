#include "comms/kit/tcp_link.h"

#include "comms/kit/base_driver.h"

#include <QByteArray>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hmi::comms {

namespace {

QString errno_text(int e)
{
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* s = strerror_r(e, buf, sizeof buf);
    return QString::fromLocal8Bit(s);
}

void set_error(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

int remaining_ms(TcpLink::Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - TcpLink::Clock::now());
    if (left.count() <= 0)
        return 0;
    // Round up so a sub-millisecond remainder still waits instead of spinning.
    return static_cast<int>(std::min<long long>(left.count() + 1, 24LL * 3600 * 1000));
}

}  // namespace

TcpLink::~TcpLink()
{
    close();
}

void TcpLink::close() noexcept
{
    std::lock_guard lock(fd_mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TcpLink::shutdown() noexcept
{
    std::lock_guard lock(fd_mutex_);
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void TcpLink::adopt(int fd) noexcept
{
    close();
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::lock_guard lock(fd_mutex_);
    fd_ = fd;
}

void TcpLink::enable_keepalive(int idle_s, int interval_s, int count) noexcept
{
    const int one = 1;
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0)
        return;
    if (::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) != 0)
        return;
    if (::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) != 0)
        return;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

TcpLink::Status TcpLink::wait_for(short events, Clock::time_point deadline, QString* error)
{
    for (;;) {
        pollfd p{fd_, events, 0};
        const int ms = remaining_ms(deadline);
        const int r = ::poll(&p, 1, ms);
        if (r > 0)
            return Status::Ok;  // readiness or an error condition: the next call tells which
        if (r == 0) {
            set_error(error, QStringLiteral("timed out"));
            return Status::TimedOut;
        }
        if (errno == EINTR)
            continue;
        set_error(error, errno_text(errno));
        return Status::Failed;
    }
}

TcpLink::Status TcpLink::open(const QString& host, std::uint16_t port,
                              std::chrono::milliseconds timeout, QString* error)
{
    close();
    open_errno_ = 0;
    const auto deadline = Clock::now() + timeout;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const QByteArray host_bytes = host.trimmed().toUtf8();
    const QByteArray port_text = QByteArray::number(port);
    const int gai = ::getaddrinfo(host_bytes.constData(), port_text.constData(), &hints, &found);
    if (gai != 0 || !found) {
        set_error(error, QStringLiteral("cannot resolve host '%1': %2")
                             .arg(host, QString::fromLocal8Bit(::gai_strerror(gai))));
        return Status::Failed;
    }

    Status status = Status::Failed;
    QString last_error = QStringLiteral("no address to connect to");
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                ai->ai_protocol);
        if (fd < 0) {
            last_error = errno_text(errno);
            continue;
        }
        {
            std::lock_guard lock(fd_mutex_);
            fd_ = fd;
        }
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            status = wait_for(POLLOUT, deadline, &last_error);
            if (status == Status::Ok) {
                int so_error = 0;
                socklen_t len = sizeof so_error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0)
                    so_error = errno;
                if (so_error != 0) {
                    open_errno_ = so_error;
                    last_error = errno_text(so_error);
                    status = Status::Failed;
                }
            }
        } else if (rc != 0) {
            open_errno_ = errno;
            last_error = errno_text(errno);
            status = Status::Failed;
        } else {
            status = Status::Ok;
        }
        if (status == Status::Ok) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            break;
        }
        close();
        if (status == Status::TimedOut)
            break;  // the time budget covers every address together
    }
    ::freeaddrinfo(found);
    if (status != Status::Ok)
        set_error(error, last_error);
    return status;
}

TcpLink::Status TcpLink::send_all(const void* data, std::size_t n, Clock::time_point deadline,
                                  QString* error)
{
    if (fd_ < 0) {
        set_error(error, QStringLiteral("not connected"));
        return Status::Closed;
    }
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Status s = wait_for(POLLOUT, deadline, error);
            if (s != Status::Ok)
                return s;
            continue;
        }
        const int e = errno;
        set_error(error, errno_text(e));
        return (e == EPIPE || e == ECONNRESET) ? Status::Closed : Status::Failed;
    }
    return Status::Ok;
}

TcpLink::Status TcpLink::recv_exact(void* data, std::size_t n, Clock::time_point deadline,
                                    QString* error)
{
    // Every receive that ends, with bytes or without, is a request of the
    // device answered or failed: the progress of the poll cycle it belongs to.
    const auto progress = qScopeGuard([] { BaseDriver::note_request_done(); });
    if (fd_ < 0) {
        set_error(error, QStringLiteral("not connected"));
        return Status::Closed;
    }
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::recv(fd_, p, n, 0);
        if (r > 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0) {
            set_error(error, QStringLiteral("connection closed by the peer"));
            return Status::Closed;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const Status s = wait_for(POLLIN, deadline, error);
            if (s != Status::Ok)
                return s;
            continue;
        }
        const int e = errno;
        set_error(error, errno_text(e));
        return e == ECONNRESET ? Status::Closed : Status::Failed;
    }
    return Status::Ok;
}

TcpLink::Status TcpLink::recv_some(void* data, std::size_t max, std::size_t* got, Clock::time_point deadline,
                                   QString* error)
{
    const auto progress = qScopeGuard([] { BaseDriver::note_request_done(); });
    *got = 0;
    if (fd_ < 0) {
        set_error(error, QStringLiteral("not connected"));
        return Status::Closed;
    }
    for (;;) {
        const ssize_t r = ::recv(fd_, data, max, 0);
        if (r > 0) {
            *got = std::size_t(r);
            return Status::Ok;
        }
        if (r == 0) {
            set_error(error, QStringLiteral("connection closed by the peer"));
            return Status::Closed;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const Status s = wait_for(POLLIN, deadline, error);
            if (s != Status::Ok)
                return s;
            continue;
        }
        const int e = errno;
        set_error(error, errno_text(e));
        return e == ECONNRESET ? Status::Closed : Status::Failed;
    }
}

}  // namespace hmi::comms
