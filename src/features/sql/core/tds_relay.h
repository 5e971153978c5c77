// The one way the SQL Server driver reaches its server: a relay of our own
// on a loopback port that the driver connects to, which connects to the
// server itself and passes the bytes both ways through fixed buffers.
//
// The driver reads a cell whole and gives each read its own time-out, so a
// server that trickles, never ends a cell or ignores a cancel would hold the
// driver (and its memory) for as long as it likes. The relay holds the
// limits the driver lacks: one deadline for a whole login or statement, and
// a budget of bytes from the server while the rows are read. Past either it
// closes both sockets, so the driver's waiting read ends at once, and tells
// why.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hmi::sql {

class TdsRelay {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to `server` (its instance's port when `port` is 0 and it
    // names one as "host\instance", else 1433) and listens for the driver on
    // 127.0.0.1; the login's phase is armed from here (see arm()). Where
    // the server refuses, the driver's connect to port() is refused too.
    // Throws OdbcError, with `late` past the deadline.
    TdsRelay(const QString& server, int port, Clock::time_point deadline, std::int64_t budget, const QString& late,
             const QString& too_much);
    ~TdsRelay();
    TdsRelay(const TdsRelay&) = delete;
    TdsRelay& operator=(const TdsRelay&) = delete;

    // Where the driver connects.
    std::uint16_t port() const noexcept { return listen_port_; }
    // The server's port it connected to (or tried).
    int server_port() const noexcept { return server_port_; }

    // Starts a phase: at `deadline` the relay closes with `late`; with
    // `budget` >= 0, more bytes than that from the server close it with
    // `too_much`.
    void arm(Clock::time_point deadline, std::int64_t budget, const QString& late, const QString& too_much);
    // Lets the server send `more` bytes past those received so far in this
    // phase (with a budget set).
    void allow_more(std::int64_t more);
    // Keeps the deadline and drops the budget (what follows is read and
    // thrown away, not held).
    void lift_budget();
    // Ends the phase: no deadline, no budget.
    void disarm();
    // Closes both sockets now with `reason`.
    void abort(const QString& reason);
    // Why the relay closed; empty while it is open (or after a plain close).
    QString fault() const;

private:
    void loop();
    void wake();
    void close_with(const QString& reason);

    int listen_fd_ = -1;
    int server_fd_ = -1;
    int client_fd_ = -1;
    int wake_fd_ = -1;
    std::uint16_t listen_port_ = 0;
    int server_port_ = 0;

    mutable std::mutex mutex_;
    bool armed_ = false;
    Clock::time_point deadline_{};
    std::int64_t budget_ = -1;
    std::int64_t received_ = 0;
    QString late_, too_much_, fault_;
    bool closed_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace hmi::sql
