// A TCP server of our own on 127.0.0.1 at a free port, serving one
// connection at a time on its own thread, for the peers of driver tests.
// A subclass answers one connection in serve_connection(), which returns
// when the client closes it, when a new client connects (a driver that
// dials again), or when stopping() turns true.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>

namespace hmi::test {

class LoopbackServer {
public:
    LoopbackServer();
    virtual ~LoopbackServer();  // a subclass calls stop() in its own destructor
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    int connections() const noexcept { return connections_.load(); }

protected:
    // Starts the accept thread; the subclass's constructor calls it last.
    void start();
    void stop();
    bool stopping() const noexcept { return stop_.load(); }
    virtual void serve_connection(int fd) = 0;

    // Waits for input on fd; false when the connection should be left
    // (stopping, or a new client waits).
    bool wait_readable(int fd);
    // Reads exactly n bytes; false when the connection ended or stopping.
    bool read_exact(int fd, char* p, int n);
    // Reads up to and including CR; false as read_exact.
    bool read_line(int fd, QByteArray* line);
    bool send_bytes(int fd, const QByteArray& bytes);

private:
    void serve();
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace hmi::test
