#include "support/ascii_line_peer.h"

#include <poll.h>
#include <sys/socket.h>

namespace hmi::test {

AsciiLinePeer::AsciiLinePeer()
{
    start();
}

AsciiLinePeer::~AsciiLinePeer()
{
    stop();
}

void AsciiLinePeer::push(const QByteArray& bytes)
{
    std::lock_guard lk(mutex_);
    outgoing_ += bytes;
}

std::vector<QByteArray> AsciiLinePeer::received() const
{
    std::lock_guard lk(mutex_);
    return received_;
}

bool AsciiLinePeer::wait_for_lines(std::size_t n, int ms) const
{
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return received_.size() >= n; });
}

void AsciiLinePeer::serve_connection(int fd)
{
    QByteArray in;
    while (!stopping()) {
        QByteArray out;
        {
            std::lock_guard lk(mutex_);
            out.swap(outgoing_);
        }
        if (!out.isEmpty() && !send_bytes(fd, out))
            return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        char buf[1024];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        in.append(buf, n);
        qsizetype at;
        while ((at = in.indexOf('\r')) >= 0) {
            {
                std::lock_guard lk(mutex_);
                received_.push_back(in.left(at));
            }
            in.remove(0, at + 1);
            changed_.notify_all();
        }
    }
}

}  // namespace hmi::test
