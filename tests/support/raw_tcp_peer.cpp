#include "support/raw_tcp_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace hmi::test {

namespace {

// Reads exactly n bytes; false when the connection ended or the peer stops.
bool read_exact(int fd, char* p, int n, const std::atomic<bool>& stop)
{
    while (n > 0) {
        pollfd pf{fd, POLLIN, 0};
        const int r = ::poll(&pf, 1, 50);
        if (stop)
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

int be16(const char* p)
{
    return (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
}

}  // namespace

RawTcpPeer::RawTcpPeer() : memory_(65536, '\0')
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0)
        throw std::runtime_error("raw TCP peer: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RawTcpPeer::~RawTcpPeer()
{
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
}

void RawTcpPeer::serve()
{
    while (!stop_) {
        pollfd pf{listen_fd_, POLLIN, 0};
        if (::poll(&pf, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard lk(mutex_);
            ++connections_;
        }
        changed_.notify_all();
        serve_one(fd);
        ::close(fd);
    }
}

void RawTcpPeer::serve_one(int fd)
{
    // A new connection from the client replaces this one (the driver drops
    // its connection after a time-out and dials again).
    for (;;) {
        char cmd[5];
        pollfd pfs[2]{{fd, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        const int r = ::poll(pfs, 2, 50);
        if (stop_)
            return;
        if (r <= 0)
            continue;
        if ((pfs[1].revents & POLLIN) && !(pfs[0].revents & POLLIN))
            return;
        if (!read_exact(fd, cmd, 5, stop_))
            return;
        const int offset = be16(cmd + 1), n = be16(cmd + 3);
        QByteArray frame(cmd, 5);
        QByteArray payload;
        if (cmd[0] == 'W') {
            payload.resize(n);
            if (n > 0 && !read_exact(fd, payload.data(), n, stop_))
                return;
            frame += payload;
        }
        QByteArray answer;
        {
            std::lock_guard lk(mutex_);
            requests_.push_back(frame);
            if (swallow_ > 0) {
                --swallow_;
            } else if (cmd[0] == 'W') {
                for (int i = 0; i < n && offset + i < memory_.size(); ++i)
                    memory_[offset + i] = payload[i];
                answer = QByteArray(1, ack_);
            } else {
                QByteArray data = memory_.mid(offset, n);
                if (read_limit_ >= 0)
                    data.truncate(read_limit_);
                answer.append(char(data.size() >> 8)).append(char(data.size() & 0xFF)).append(data);
            }
        }
        changed_.notify_all();
        if (!answer.isEmpty() && ::send(fd, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL) < 0)
            return;
    }
}

void RawTcpPeer::set_bytes(int offset, const QByteArray& bytes)
{
    std::lock_guard lk(mutex_);
    memory_.replace(offset, bytes.size(), bytes);
}

QByteArray RawTcpPeer::bytes(int offset, int n) const
{
    std::lock_guard lk(mutex_);
    return memory_.mid(offset, n);
}

void RawTcpPeer::set_write_ack(char ack)
{
    std::lock_guard lk(mutex_);
    ack_ = ack;
}

void RawTcpPeer::swallow_requests(int n)
{
    std::lock_guard lk(mutex_);
    swallow_ = n;
}

void RawTcpPeer::set_read_limit(int n)
{
    std::lock_guard lk(mutex_);
    read_limit_ = n;
}

std::vector<QByteArray> RawTcpPeer::requests() const
{
    std::lock_guard lk(mutex_);
    return requests_;
}

void RawTcpPeer::clear_requests()
{
    std::lock_guard lk(mutex_);
    requests_.clear();
}

int RawTcpPeer::connections() const
{
    std::lock_guard lk(mutex_);
    return connections_;
}

bool RawTcpPeer::wait_for_requests(int n, int ms) const
{
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return int(requests_.size()) >= n; });
}

}  // namespace hmi::test
