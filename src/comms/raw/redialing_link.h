// The client connection of a request/response text or byte protocol whose
// answers carry no request identifier: one exchange at a time under its
// lock, each bounded by the connection's time-out. After an exchange that
// failed on the wire the connection is dropped (after a time-out always,
// after any failure when `drop_on_any_failure`), and the next exchange dials
// again first, so a late answer is never read as the next request's.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/kit/driver_error.h"
#include "comms/kit/tcp_link.h"

#include <QString>

#include <chrono>
#include <mutex>

namespace hmi::comms::raw {

// A failure on the wire under an exchange.
struct LinkLost : DriverFailure {
    using DriverFailure::DriverFailure;
};

class RedialingLink {
public:
    RedialingLink(QString closed_text, bool drop_on_any_failure)
        : closed_text_(std::move(closed_text)), drop_on_any_failure_(drop_on_any_failure) {}

    // Reads "host", "port" and "timeout" (seconds) and connects. False with
    // the failure ("connect: ...") when it cannot.
    bool open(const Settings& settings, int default_port, DriverError* failure);
    // Wakes an exchange blocked on the device, waits for it and closes.
    void close();
    bool is_open() const;
    std::chrono::milliseconds timeout() const;

    // Runs body(link, deadline) under the lock, the link dialled again
    // first when it was dropped. Throws DriverFailure ("not connected").
    template <typename Body>
    auto exchange(Body&& body)
    {
        std::lock_guard lk(mutex_);
        begin_locked();
        return body(*this, TcpLink::Clock::now() + timeout_);
    }

    // For the body: the link, and a check of each step's status that drops
    // the link where needed and throws LinkLost.
    TcpLink& link() noexcept { return link_; }
    void check(TcpLink::Status s, const QString& error);
    [[noreturn]] void fail(DriverErrorKind kind, const QString& text);

private:
    void begin_locked();

    const QString closed_text_;
    const bool drop_on_any_failure_;
    mutable std::mutex mutex_;  // one exchange at a time; guards the fields below
    TcpLink link_;
    bool open_ = false;
    bool dropped_ = false;
    QString host_;
    std::uint16_t port_ = 0;
    std::chrono::milliseconds timeout_{2000};
    QString timeout_text_ = QStringLiteral("2.0");
};

}  // namespace hmi::comms::raw
