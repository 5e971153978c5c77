// A label printer's raw port of our own on 127.0.0.1: it records the bytes of
// each connection (one print job) until the sender closes it. It can read
// slowly, in small paced chunks, so that a sender meets back-pressure, or
// never read at all, through a small receive buffer, so that a sender's
// buffers fill up. (A slow reader keeps the system's receive buffer: a tiny
// one on loopback, far below the segment size, can stall the sender for
// seconds between window updates.) RefusedPort is a loopback port that
// refuses connections.
#pragma once

#include "support/loopback_server.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hmi::test {

class PrinterListener : public LoopbackServer {
public:
    // HangsUp closes each connection at once, leaving the job unread.
    enum class Mode { Reads, SlowReader, NeverReads, HangsUp };

    explicit PrinterListener(Mode mode = Mode::Reads);
    ~PrinterListener() override;

    // The bytes of every connection that has ended, in order.
    std::vector<QByteArray> jobs() const;
    // Waits until n connections have ended; false after `ms`.
    bool wait_for_jobs(int n, int ms) const;

private:
    void serve_connection(int fd) override;

    const Mode mode_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<QByteArray> jobs_;
};

// A loopback port bound but not listening: a connection to it is refused.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    std::uint16_t port() const noexcept { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace hmi::test
