#include "support/raw_tcp_peer.h"

namespace hmi::test {

namespace {

int be16(const char* p)
{
    return (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
}

}  // namespace

RawTcpPeer::RawTcpPeer() : memory_(65536, '\0')
{
    start();
}

RawTcpPeer::~RawTcpPeer()
{
    stop();
}

void RawTcpPeer::serve_connection(int fd)
{
    // A new connection from the client replaces this one (the driver drops
    // its connection after a time-out and dials again).
    for (;;) {
        char cmd[5];
        if (!wait_readable(fd) || !read_exact(fd, cmd, 5))
            return;
        const int offset = be16(cmd + 1), n = be16(cmd + 3);
        QByteArray frame(cmd, 5);
        QByteArray payload;
        if (cmd[0] == 'W') {
            payload.resize(n);
            if (n > 0 && !read_exact(fd, payload.data(), n))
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
        if (!send_bytes(fd, answer))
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

bool RawTcpPeer::wait_for_requests(int n, int ms) const
{
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return int(requests_.size()) >= n; });
}

}  // namespace hmi::test
