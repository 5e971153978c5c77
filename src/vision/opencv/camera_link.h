// A connection to a network camera, plain TCP or TLS over it, with the
// deadlines of comms::TcpLink. TLS runs over memory buffers between the
// library and the link, so every wait is still the link's own (bounded by a
// deadline, ended at once by shutdown()) and what is held is one TLS record
// and one received chunk. The camera's certificate is not verified: cameras
// commonly serve a self-signed one, and a camera address is taken as the
// operator gave it, as it always was (the host's name still goes out for
// servers that pick a certificate by it).
//
// Not thread-safe, but for shutdown(), as TcpLink.
#pragma once

#include "comms/kit/tcp_link.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

namespace hmi::vision {

class CameraLink {
public:
    using Clock = comms::TcpLink::Clock;
    using Status = comms::TcpLink::Status;

    CameraLink() = default;
    ~CameraLink();
    CameraLink(const CameraLink&) = delete;
    CameraLink& operator=(const CameraLink&) = delete;

    // Connects, and with `tls` makes the TLS handshake, within `timeout`;
    // closes any earlier connection first.
    Status open(const QString& host, std::uint16_t port, bool tls, std::chrono::milliseconds timeout, QString* error);
    void close() noexcept;
    // As TcpLink::shutdown: a wait on another thread returns at once.
    void shutdown() noexcept { link_.shutdown(); }

    Status send_all(const void* data, std::size_t n, Clock::time_point deadline, QString* error);
    // At least one and at most `max` bytes before the deadline. A deadline
    // already past takes only what has arrived (TimedOut when nothing has).
    Status recv_some(void* data, std::size_t max, std::size_t* got, Clock::time_point deadline, QString* error);
    // The socket, to poll beside others; and whether bytes already taken
    // from it wait to be read (then a poll would not wake for them).
    int native_handle() const noexcept { return link_.native_handle(); }
    bool has_pending() const noexcept;

private:
    // Sends what TLS has written; receives a chunk for TLS to read.
    Status flush(Clock::time_point deadline, QString* error);
    Status feed(Clock::time_point deadline, QString* error);
    Status tls_failed(const char* what, QString* error);

    comms::TcpLink link_;
    ssl_ctx_st* ctx_ = nullptr;
    ssl_st* ssl_ = nullptr;
    bio_st* in_ = nullptr;   // received, for TLS to read (owned by ssl_)
    bio_st* out_ = nullptr;  // written by TLS, to send (owned by ssl_)
};

}  // namespace hmi::vision
