#include "features/sql/core/tds_relay.h"

#include "features/sql/core/odbc_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace hmi::sql {

namespace {

constexpr int kDefaultPort = 1433;
constexpr int kBrowserPort = 1434;
constexpr int kServerWindowBytes = 1 << 20;

int ms_until(TdsRelay::Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TdsRelay::Clock::now());
    return int(std::clamp<std::int64_t>(left.count() + 1, 0, 24 * 3600 * 1000));
}

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The addresses of `host` for a stream or a datagram socket to `port`.
addrinfo* resolve(const QString& host, int port, int socktype)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socktype;
    addrinfo* list = nullptr;
    const QByteArray h = host.toUtf8();
    const QByteArray p = QByteArray::number(port);
    if (::getaddrinfo(h.constData(), p.constData(), &hints, &list) != 0)
        return nullptr;
    return list;
}

// A connected TCP socket to the first address that answers, or -1 (refused
// or unreachable everywhere); throws `late` past the deadline.
int connect_stream(const QString& host, int port, TdsRelay::Clock::time_point deadline, const QString& late)
{
    addrinfo* list = resolve(host, port, SOCK_STREAM);
    int fd = -1;
    bool timed_out = false;
    for (addrinfo* a = list; a && fd < 0 && !timed_out; a = a->ai_next) {
        int s = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0)
            continue;
        // A fixed receive window (set before the connect, which fixes its
        // scale): what the server has sent and the relay not yet taken stays
        // within it, whatever the system lets a socket grow to.
        const int window = kServerWindowBytes;
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            close_fd(s);
            continue;
        }
        pollfd p{s, POLLOUT, 0};
        int r = 0;
        do {
            r = ::poll(&p, 1, ms_until(deadline));
        } while (r < 0 && errno == EINTR);
        int err = 0;
        socklen_t len = sizeof err;
        if (r == 0) {
            timed_out = true;
            close_fd(s);
        } else if (r < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close_fd(s);
        } else {
            fd = s;
        }
    }
    if (list)
        ::freeaddrinfo(list);
    if (timed_out)
        throw OdbcError(late, -1);
    if (fd >= 0) {
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    return fd;
}

// The TCP port of a named instance, asked of the host's SQL Server Browser;
// 0 when it does not say.
int instance_port(const QString& host, const QString& instance, TdsRelay::Clock::time_point deadline,
                  const QString& late)
{
    addrinfo* list = resolve(host, kBrowserPort, SOCK_DGRAM);
    if (!list)
        return 0;
    int port = 0;
    int s = ::socket(list->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connected, so only the host's own answer is read.
    if (s >= 0 && ::connect(s, list->ai_addr, list->ai_addrlen) == 0) {
        const QByteArray ask = QByteArray(1, '\x04') + instance.toLocal8Bit().left(32) + QByteArray(1, '\0');
        if (::send(s, ask.constData(), size_t(ask.size()), 0) == ask.size()) {
            pollfd p{s, POLLIN, 0};
            const int r = ::poll(&p, 1, ms_until(deadline));
            if (r == 0) {
                close_fd(s);
                ::freeaddrinfo(list);
                throw OdbcError(late, -1);
            }
            std::array<char, 4096> reply{};
            const ssize_t n = r > 0 ? ::recv(s, reply.data(), reply.size(), 0) : -1;
            if (n > 3 && reply[0] == '\x05') {
                // "ServerName;H;InstanceName;I;IsClustered;No;Version;v;tcp;1433;;"
                const QStringList parts = QString::fromLatin1(reply.data() + 3, int(n - 3)).split(u';');
                for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
                    if (parts[i].compare(u"tcp", Qt::CaseInsensitive) == 0) {
                        bool ok = false;
                        const int v = parts[i + 1].toInt(&ok);
                        if (ok && v > 0 && v < 65536)
                            port = v;
                        break;
                    }
                }
            }
        }
    }
    close_fd(s);
    ::freeaddrinfo(list);
    return port;
}

}  // namespace

TdsRelay::TdsRelay(const QString& server, int port, Clock::time_point deadline, std::int64_t budget,
                   const QString& late, const QString& too_much)
{
    QString host = server.trimmed();
    const qsizetype slash = host.indexOf(u'\\');
    const QString instance = slash < 0 ? QString() : host.mid(slash + 1);
    if (slash >= 0)
        host = host.left(slash);
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    if (port <= 0 && !instance.isEmpty())
        port = instance_port(host, instance, deadline, late);
    if (port <= 0)
        port = kDefaultPort;
    server_port_ = port;
    server_fd_ = connect_stream(host, port, deadline, late);

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || wake_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (server_fd_ >= 0 && ::listen(listen_fd_, 1) != 0) || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close_fd(listen_fd_);
        close_fd(wake_fd_);
        close_fd(server_fd_);
        throw OdbcError(QStringLiteral("cannot open a loopback port for the driver"), -1);
    }
    listen_port_ = ntohs(addr.sin_port);
    if (server_fd_ < 0)
        return;  // bound but not listening: the driver's connect is refused as the server's was
    armed_ = true;  // the login's limits hold from the start
    deadline_ = deadline;
    budget_ = budget;
    late_ = late;
    too_much_ = too_much;
    thread_ = std::thread([this] { loop(); });
}

TdsRelay::~TdsRelay()
{
    stop_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
    close_fd(client_fd_);
    close_fd(server_fd_);
    close_fd(listen_fd_);
    close_fd(wake_fd_);
}

void TdsRelay::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void TdsRelay::arm(Clock::time_point deadline, std::int64_t budget, const QString& late, const QString& too_much)
{
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        deadline_ = deadline;
        budget_ = budget;
        received_ = 0;
        late_ = late;
        too_much_ = too_much;
    }
    wake();
}

void TdsRelay::allow_more(std::int64_t more)
{
    std::lock_guard lock(mutex_);
    if (budget_ >= 0)
        budget_ = received_ + more;
}

void TdsRelay::lift_budget()
{
    std::lock_guard lock(mutex_);
    budget_ = -1;
}

void TdsRelay::disarm()
{
    // No wake-up: a loop still waiting on the old deadline finds the phase
    // ended when it wakes, and waits without one from then on.
    std::lock_guard lock(mutex_);
    armed_ = false;
    budget_ = -1;
}

void TdsRelay::abort(const QString& reason)
{
    close_with(reason);
}

QString TdsRelay::fault() const
{
    std::lock_guard lock(mutex_);
    return fault_;
}

void TdsRelay::close_with(const QString& reason)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    closed_ = true;
    fault_ = reason;
    // Shut down, not closed: the descriptors stay ours until the destructor,
    // so no other socket can take their numbers while the loop still polls.
    if (client_fd_ >= 0)
        ::shutdown(client_fd_, SHUT_RDWR);
    if (server_fd_ >= 0)
        ::shutdown(server_fd_, SHUT_RDWR);
    ::shutdown(listen_fd_, SHUT_RDWR);
}

void TdsRelay::loop()
{
    // One buffer each way; a side is read only when its buffer is empty, so
    // what the relay holds never grows.
    struct Pipe {
        std::array<char, 64 * 1024> buf{};
        std::size_t at = 0, end = 0;
        bool eof = false;
        bool empty() const { return at == end; }
    };
    Pipe up, down;  // driver to server, server to driver
    int client = -1;
    for (;;) {
        Clock::time_point deadline{};
        bool armed = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || stop_)
                break;
            armed = armed_;
            deadline = deadline_;
        }
        if (armed && Clock::now() >= deadline) {
            QString late;
            {
                std::lock_guard lock(mutex_);
                late = late_;
            }
            close_with(late);
            break;
        }
        std::array<pollfd, 3> p{};
        p[0] = {wake_fd_, POLLIN, 0};
        nfds_t n = 1;
        if (client < 0) {
            p[n++] = {listen_fd_, POLLIN, 0};
        } else {
            const short c = short((up.empty() && !up.eof ? POLLIN : 0) | (!down.empty() ? POLLOUT : 0));
            const short s = short((down.empty() && !down.eof ? POLLIN : 0) | (!up.empty() ? POLLOUT : 0));
            p[n++] = {client, c, 0};
            p[n++] = {server_fd_, s, 0};
        }
        const int r = ::poll(p.data(), n, armed ? ms_until(deadline) : -1);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        if (p[0].revents) {
            std::uint64_t v = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &v, sizeof v);
        }
        if (client < 0) {
            if (p[1].revents) {
                const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c >= 0) {
                    const int yes = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                    std::lock_guard lock(mutex_);
                    client_fd_ = client = c;
                    // One driver connection only: nothing else is let in.
                    ::shutdown(listen_fd_, SHUT_RDWR);
                }
            }
            continue;
        }
        const short crev = p[1].revents;
        const short srev = p[2].revents;
        // A socket in error or hung up is reported whatever was asked: where
        // it cannot be read now (its way's buffer is still full, or it has
        // ended already) it would be reported again at once, so it ends the
        // relay here, after what can be passed on without waiting.
        const bool unreadable_server = !(down.empty() && !down.eof);
        const bool unreadable_client = !(up.empty() && !up.eof);
        if (((srev & (POLLERR | POLLHUP)) && unreadable_server) ||
            ((crev & (POLLERR | POLLHUP)) && unreadable_client)) {
            if (!down.empty())
                (void)::send(client, down.buf.data() + down.at, down.end - down.at, MSG_NOSIGNAL);
            break;
        }
        if ((srev & (POLLIN | POLLHUP | POLLERR)) && down.empty() && !down.eof) {
            const ssize_t got = ::recv(server_fd_, down.buf.data(), down.buf.size(), 0);
            if (got > 0) {
                down.at = 0;
                down.end = std::size_t(got);
                QString over;
                {
                    std::lock_guard lock(mutex_);
                    if (budget_ >= 0) {
                        received_ += got;
                        if (received_ > budget_)
                            over = too_much_;
                    }
                }
                if (!over.isEmpty()) {
                    close_with(over);
                    break;
                }
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                down.eof = true;
            }
        }
        if ((crev & (POLLIN | POLLHUP | POLLERR)) && up.empty() && !up.eof) {
            const ssize_t got = ::recv(client, up.buf.data(), up.buf.size(), 0);
            if (got > 0) {
                up.at = 0;
                up.end = std::size_t(got);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                up.eof = true;
            }
        }
        auto flush = [](Pipe& pipe, int fd) {
            while (!pipe.empty()) {
                const ssize_t put = ::send(fd, pipe.buf.data() + pipe.at, pipe.end - pipe.at, MSG_NOSIGNAL);
                if (put > 0) {
                    pipe.at += std::size_t(put);
                } else {
                    if (put < 0 && (errno == EAGAIN || errno == EINTR))
                        return true;
                    return false;
                }
            }
            pipe.at = pipe.end = 0;
            return true;
        };
        if (!flush(down, client) || !flush(up, server_fd_))
            break;
        // A side that has ended, once all it sent is passed on, ends the other.
        if ((down.eof && down.empty()) || (up.eof && up.empty()))
            break;
    }
    // A plain end (the server or the driver went away, or the relay is
    // destroyed): the other side sees its socket end too, and no reason is
    // given but the driver's own.
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (client_fd_ >= 0)
        ::shutdown(client_fd_, SHUT_RDWR);
    ::shutdown(server_fd_, SHUT_RDWR);
    ::shutdown(listen_fd_, SHUT_RDWR);
}

}  // namespace hmi::sql
