#include "support/printer_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace hmi::test {

PrinterListener::PrinterListener(Mode mode) : mode_(mode)
{
    start();
}

PrinterListener::~PrinterListener()
{
    stop();
}

void PrinterListener::serve_connection(int fd)
{
    if (mode_ == Mode::NeverReads) {
        // A small window: the sender's bytes pile up on its side.
        const int small = 16 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    QByteArray job;
    while (mode_ != Mode::HangsUp) {
        if (stopping())
            return;
        // Never reading, only the end of the connection (the sender giving
        // up resets it) is waited for.
        pollfd pf{fd, short(mode_ == Mode::NeverReads ? 0 : POLLIN), 0};
        const int r = ::poll(&pf, 1, 50);
        if (r <= 0)
            continue;
        if (mode_ == Mode::NeverReads)
            break;
        char buf[64 * 1024];
        const std::size_t want = mode_ == Mode::SlowReader ? 16 * 1024 : sizeof buf;
        const ssize_t got = ::recv(fd, buf, want, 0);
        if (got <= 0)
            break;
        job.append(buf, qsizetype(got));
        if (mode_ == Mode::SlowReader) {
            // Paced reading: a printer taking its data at its own speed.
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, 1);
        }
    }
    {
        std::lock_guard lk(mutex_);
        jobs_.push_back(job);
    }
    changed_.notify_all();
}

std::vector<QByteArray> PrinterListener::jobs() const
{
    std::lock_guard lk(mutex_);
    return jobs_;
}

bool PrinterListener::wait_for_jobs(int n, int ms) const
{
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return int(jobs_.size()) >= n; });
}

RefusedPort::RefusedPort()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("refused port: cannot bind");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

RefusedPort::~RefusedPort()
{
    ::close(fd_);
}

}  // namespace hmi::test
