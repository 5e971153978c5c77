// ABDriver: Allen-Bradley Logix controllers (ControlLogix, CompactLogix),
// tags by symbolic name ("Motor.Speed", "Recipe[3].Name", "Program:Main.X",
// and "Status.5" for one bit of an integer tag) over EtherNet/IP with
// LogixClient.
//
// Connect settings: "host" (default "192.168.1.1", optionally "host:port"),
// "slot" (0), "port" (44818). connect() opens the session and reads the
// controller's clock as a probe.
//
// A poll cycle reads every polled tag in one batched call; a tag whose value
// came back as a raw byte buffer (a text member of a structure) is read alone
// after the batch from then on. When the batched call fails, the batch is
// read tag by tag to find the bad one: a tag the controller refuses is
// excluded from polling until the next connect ("bad tag, excluding from
// further polls: "); a connection-level failure is recorded ("tag read
// failed, connection issue -- not excluding: ") and ends the search, the
// rest of the batch staying polled, so a silent controller costs one
// time-out per cycle and not one per tag.
//
// Writes never wait for the network: write_tag queues the write on the
// driver's ordered writer (one thread, writes in the order they came), which
// records a failure as "write <tag>: <why>". Writes queued beyond
// MAX_QUEUED_WRITES are refused (a silent controller costs a time-out each).
//
// The initial read_tags asks for at most 50 tags per call and starts no new
// call after INITIAL_READ_BUDGET_S.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/logix/logix_client.h"

#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

namespace hmi::comms {

class DriverRegistry;
class OrderedWriter;

// Registers the Data Exchange protocol and main-connection type "ab_plc",
// read once after connecting.
void register_enip_drivers(DriverRegistry& registry);

class ABDriver : public BaseDriver {
public:
    static constexpr int TIMEOUT_MS = 2000;
    static constexpr int INITIAL_READ_CHUNK = 50;
    static constexpr int STOP_POLLING_JOIN_MS = 15000;
    static constexpr int MAX_QUEUED_WRITES = 256;

    explicit ABDriver(std::shared_ptr<const Clock> clock = {});
    ~ABDriver() override;

    using BaseDriver::start_polling;
    bool connect(const Settings& settings) override;
    void disconnect() override;
    Value read_tag(const QString& tag) override;
    WriteAck write_tag(const QString& tag, const Value& value) override;
    Dict read_tags(const QStringList& tags) override;
    void start_polling(const QStringList& tags, int interval_ms) override;
    int default_poll_interval_ms() const override { return 500; }
    void stop_polling() override;

    // The value a subscriber is given: a raw byte buffer as text up to its
    // first NUL (invalid UTF-8 as U+FFFD), anything else as it came.
    static Value decode_value(const logix::TagReply& reply);

    // Tags excluded from polling on this connection, and tags read alone.
    QSet<QString> bad_tags() const;
    QSet<QString> solo_tags() const;

private:
    std::shared_ptr<logix::LogixClient> client() const;
    PollCycle poll_cycle(const QStringList& tags);
    void execute_write(logix::LogixClient& c, const QString& tag, const Value& value);
    void stop_writer();
    void record(DriverErrorKind kind, const QString& text) { _set_last_error(kind, text); }

    mutable std::mutex mutex_;  // guards the fields below
    std::shared_ptr<logix::LogixClient> client_;
    std::shared_ptr<OrderedWriter> writes_;
    QSet<QString> bad_tags_;
    QSet<QString> solo_tags_;
    std::uint64_t exclusions_version_ = 0;  // changes with either set
};

}  // namespace hmi::comms
