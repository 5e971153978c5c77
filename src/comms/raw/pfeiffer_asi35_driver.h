// PfeifferASI35Driver: Pfeiffer ASI 35 (and other 3G) leak detectors, their
// RS-232 ASCII command set reached over TCP through the unit's Ethernet
// board, the system as client (pfeiffer_codec.h for addresses and values).
//
// Connect settings: "host" (127.0.0.1), "port" (2101), "timeout" in seconds
// (2.0), bounding the connect and each command's reply.
//
// A command is the command text and CR; the reply is the value, CR and an
// acknowledgement byte (0x06 accepted, 0x15 rejected), or the bare byte.
// An acknowledgement that has not come with the value is awaited 0.3 s.
// One command is on the wire at a time. A reply is at most
// 8,192 bytes; a longer one, or none within the time-out, drops the
// connection, which is reopened for the next command, so a late reply is
// never read as the next one's.
//
// Each poll cycle sends each distinct command once, in list order; a lost
// connection ends the cycle. Writes never wait for the network: they go in
// order to the driver's writer thread.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/kit/ordered_writer.h"
#include "comms/raw/redialing_link.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

namespace hmi::comms {

class DriverRegistry;

// Registers the Data Exchange protocol "pfeiffer_asi35".
void register_pfeiffer_driver(DriverRegistry& registry);

class PfeifferASI35Driver : public BaseDriver {
public:
    static constexpr double MAX_POLL_BACKOFF_S = hmi::comms::MAX_POLL_BACKOFF_S;
    static constexpr int MAX_REPLY_BYTES = 8192;
    static constexpr int LATE_ACK_MS = 300;
    static constexpr int MAX_QUEUED_WRITES = 256;

    explicit PfeifferASI35Driver(std::shared_ptr<const Clock> clock = {});
    ~PfeifferASI35Driver() override;

    bool connect(const Settings& settings) override;
    void disconnect() override;
    Value read_tag(const QString& tag) override;
    WriteAck write_tag(const QString& tag, const Value& value) override;
    using BaseDriver::start_polling;
    void start_polling(const QStringList& tags, int interval_ms) override;
    // Ends the poll run, waiting for its command in flight (up to the time-out).
    void stop_polling() override;

    // Waits up to `ms` until every queued write was sent and answered.
    bool wait_writes_done(int ms) const { return writer_.wait_idle(ms); }

private:
    bool is_open() const;
    // Sends the command and returns the reply's value text. Throws
    // DriverFailure; a failure on the wire as raw::LinkLost.
    QString transact(const QString& command);
    Value read_command(const QString& command);

    raw::RedialingLink link_{QStringLiteral("ASI35: connection closed by device"), true};

    OrderedWriter writer_{MAX_QUEUED_WRITES};
};

}  // namespace hmi::comms
