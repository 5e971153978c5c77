// RawTcpDriver: a device exposing a flat byte buffer over a plain TCP
// connection (a custom gateway), the system as client (raw_tcp_codec.h for
// addresses and frames).
//
// Connect settings: "host" (127.0.0.1), "port" (9000), "timeout" in seconds
// (2.0), bounding the connect and every request's answer.
//
// Each poll cycle reads all PB addresses with one request spanning the
// lowest PB offset to the highest PB end; CB addresses are read once each
// time polling starts. A PB address whose length cannot hold its type is
// named once and left out of the span. One exchange is on the wire at a
// time. After a receive time-out the connection is dropped and
// reopened for the next exchange, so a late answer is never taken for the
// answer to the next request. A device closing the connection is not
// reopened: the manager replaces the driver.
//
// Writes never wait for the network: write_tag checks the address and the
// value, then queues the write to the driver's writer thread, which sends
// writes in order (a bit is read, changed and written back there). A write
// the device answers with 0x00 is recorded as refused.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/kit/ordered_writer.h"
#include "comms/raw/raw_tcp_codec.h"
#include "comms/raw/redialing_link.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

namespace hmi::comms {

class DriverRegistry;

// Registers the Data Exchange protocol "raw_tcp".
void register_raw_tcp_driver(DriverRegistry& registry);

class RawTcpDriver : public BaseDriver {
public:
    static constexpr double MAX_POLL_BACKOFF_S = hmi::comms::MAX_POLL_BACKOFF_S;
    static constexpr int MAX_QUEUED_WRITES = 256;

    explicit RawTcpDriver(std::shared_ptr<const Clock> clock = {});
    ~RawTcpDriver() override;

    bool connect(const Settings& settings) override;
    void disconnect() override;
    Value read_tag(const QString& tag) override;
    WriteAck write_tag(const QString& tag, const Value& value) override;
    using BaseDriver::start_polling;
    void start_polling(const QStringList& tags, int interval_ms) override;
    // Ends the poll run, waiting for its exchange in flight (up to the time-out).
    void stop_polling() override;

    // Waits up to `ms` until every queued write was sent and answered.
    bool wait_writes_done(int ms) const;

private:
    struct PendingWrite;

    bool is_open() const;
    // One exchange: sends `request`, then reads the answer (a count and
    // that many bytes when `counted`, else one byte). Throws DriverFailure.
    QByteArray exchange(const QByteArray& request, bool counted);
    QByteArray read_span(qint64 offset, qint64 length);
    void execute_write(const PendingWrite& w);

    // Dropped after a time-out only: a device that closed the connection
    // is left to the manager, which replaces the driver.
    raw::RedialingLink link_{QStringLiteral("RawTCP: connection closed by device"), false};

    OrderedWriter writer_{MAX_QUEUED_WRITES};
};

}  // namespace hmi::comms
