// A listening TCP socket on every local IPv4 interface (0.0.0.0), for
// drivers whose devices dial in. SO_REUSEADDR lets a port be listened on
// again at once past TIME_WAIT; SO_REUSEPORT is never set, so a second
// listener on the same port is refused while this one is open.
//
// accept() waits a bounded time; close() may be called from any thread: a
// wait in progress returns Closed at once and the port is free when close()
// returns.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <mutex>

namespace hmi::comms {

class TcpListener {
public:
    enum class Accept { Connection, TimedOut, Closed, Failed };

    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds 0.0.0.0:port and listens; false with the system's text.
    bool open(std::uint16_t port, int backlog, QString* error);
    // Waits up to `wait` for one connection: *fd and *peer_ip (dotted) on
    // Connection, *error on Failed.
    Accept accept(std::chrono::milliseconds wait, int* fd, QString* peer_ip, QString* error);
    void close() noexcept;

private:
    std::mutex io_mutex_;  // held by accept while it waits, and by close
    int fd_ = -1;
    int wake_fd_ = -1;
    bool closed_ = false;
};

}  // namespace hmi::comms
