// A blocking TCP connection with deadlines, for protocol clients that run on a
// driver's own poll thread (and on the caller's thread for single reads and
// writes). Every wait is bounded: connecting by a time-out, sending and
// receiving by a deadline that the caller computes once per request, so a
// whole reply shares one time budget however it is split into segments.
//
// Not thread-safe: the owner serialises use (one request in flight). The one
// exception is shutdown(), which any thread may call to wake a thread blocked
// in a send or receive; the socket itself is closed only by its owner.
#pragma once

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace hmi::comms {

class TcpLink {
public:
    using Clock = std::chrono::steady_clock;

    enum class Status { Ok, Failed, TimedOut, Closed };

    TcpLink() = default;
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // Resolves host (an IPv4/IPv6 literal or a name) and connects to port,
    // giving up after timeout. Closes any earlier connection first.
    Status open(const QString& host, std::uint16_t port, std::chrono::milliseconds timeout,
                QString* error);
    bool is_open() const noexcept { return fd_ >= 0; }
    // The socket, for a poll that waits on it beside others (a relay);
    // reading and writing still go through the link. -1 when closed.
    int native_handle() const noexcept { return fd_; }
    // The system error number of the last failed open (ECONNREFUSED, ...), 0 when none.
    int open_errno() const noexcept { return open_errno_; }
    // Takes over a connected socket (an accepted connection); closes any
    // earlier one.
    void adopt(int fd) noexcept;
    // TCP keepalive with its idle time, probe interval and probe count, each
    // set where the system has the option; best effort.
    void enable_keepalive(int idle_s, int interval_s, int count) noexcept;
    void close() noexcept;
    // Shuts the connection down in both directions without closing the
    // socket: a send or receive blocked on another thread returns at once
    // (Closed), and so does every later one until the owner closes or
    // reopens the link. Safe from any thread.
    void shutdown() noexcept;

    // Sends all n bytes before the deadline.
    Status send_all(const void* data, std::size_t n, Clock::time_point deadline, QString* error);
    // Receives exactly n bytes before the deadline. Closed: the peer ended the
    // connection (cleanly or by a reset) before n bytes arrived.
    Status recv_exact(void* data, std::size_t n, Clock::time_point deadline, QString* error);

    // Receives at least one and at most `max` bytes before the deadline;
    // *got tells how many. Closed: the peer ended the connection.
    Status recv_some(void* data, std::size_t max, std::size_t* got, Clock::time_point deadline, QString* error);

private:
    // Waits until the socket is ready for `events` (poll flags); Ok, TimedOut or Failed.
    Status wait_for(short events, Clock::time_point deadline, QString* error);

    int fd_ = -1;  // changed only by the owner, under fd_mutex_
    int open_errno_ = 0;
    std::mutex fd_mutex_;
};

}  // namespace hmi::comms
