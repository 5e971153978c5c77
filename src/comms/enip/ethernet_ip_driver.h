// EtherNetIPDriver: generic EtherNet/IP adapters (I/O blocks, drives) by
// explicit messaging on their Assembly objects (class 4, attribute 3) and
// their Identity object (class 1: Vendor ID for liveness, Status word for
// faults), over one CipSession per device.
//
// Connect settings: "host" (optionally ":port" and a route),
// "input_instance" (100), "input_size", "output_instance", "output_size",
// "config_instance", "config_size", "watchdog_ms" (0) and
// "refresh_outputs". Tags are "EI:" addresses (eip_address.h).
//
// The Output and Configuration assemblies are only ever sent whole: the
// driver keeps a copy of each (read back at connect, or zeros), write_tag
// changes the copy and asks the kit's writer thread for a send; writes that
// arrive while a send is under way leave together in the next one.
//
// Self-repair: a request that fails at the socket drops the session and the
// next poll cycle opens one new session (once per run of failed cycles). The
// Output copy is re-sent every 0.5 s while refresh is on, and a silence
// longer than the adapter's own watchdog replaces the session, since such an
// adapter latches a fault that only a new session clears. The Identity
// Status word is read every 2 s; a fault that appears during a working
// session is reported as a fault onset (DeviceStatusReporter), which the
// manager answers with request_reconnect. A heartbeat line goes to the log
// once a minute.
//
// Threads: the poll thread (the kit's scheduler) and the writer thread take
// turns on the session under one lock; callers' read_tag of an Input tag
// does too. disconnect never closes a socket under a stuck request: after 3 s
// it shuts the socket down and the request's own thread closes it.
#pragma once

#include "comms/enip/cip_session.h"
#include "comms/enip/eip_address.h"
#include "comms/kit/base_driver.h"
#include "comms/kit/driver_capabilities.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace hmi {
class Logger;
}

namespace hmi::comms {

class DriverRegistry;
class OrderedWriter;

// Registers the Data Exchange protocol "ethernet_ip".
void register_ethernet_ip_driver(DriverRegistry& registry);

// Whether an Identity Status word shows a fault: any of the fault bits 8 to
// 11, or the extended device status (bits 4 to 7) 2 or 5.
bool status_faulted(int status) noexcept;
// "0x0560 (extended status 6; minor recoverable fault, major recoverable fault)".
QString describe_status(int status);

class EtherNetIPDriver : public BaseDriver, public DeviceStatusReporter, public ReconnectRequestable {
public:
    static constexpr double SOCKET_TIMEOUT_S = 2.0;
    static constexpr double REOPEN_CONNECT_TIMEOUT_S = 1.0;
    static constexpr double OUTPUT_REFRESH_S = 0.5;
    static constexpr double HEARTBEAT_S = 60.0;
    static constexpr double STATUS_CHECK_S = 2.0;
    static constexpr double DISCONNECT_LOCK_WAIT_S = 3.0;
    static constexpr int MAX_QUEUED_WRITES = 16;

    static constexpr std::uint16_t ASSEMBLY_CLASS = 0x04;
    static constexpr std::uint16_t ASSEMBLY_DATA_ATTR = 3;
    static constexpr std::uint16_t IDENTITY_CLASS = 0x01;
    static constexpr std::uint16_t IDENTITY_VENDOR_ID_ATTR = 1;
    static constexpr std::uint16_t IDENTITY_STATUS_ATTR = 5;

    explicit EtherNetIPDriver(std::shared_ptr<const Clock> clock = {});
    ~EtherNetIPDriver() override;

    // Throws only for a "watchdog_ms" that is not a whole number.
    bool connect(const Settings& settings) override;
    void disconnect() override;
    Value read_tag(const QString& tag) override;
    WriteAck write_tag(const QString& tag, const Value& value) override;
    using BaseDriver::start_polling;
    void start_polling(const QStringList& tags, int interval_ms) override;
    void stop_polling() override;

    void set_device_status_callback(DeviceStatusCallback callback) override;
    void request_reconnect() override;

    // For tests and diagnostics.
    bool session_open() const;
    std::optional<int> last_status() const;
    double watchdog_s() const noexcept { return watchdog_s_; }
    std::optional<QByteArray> output_copy() const;
    std::optional<QByteArray> config_copy() const;

protected:
    void _note_poll_cycle(bool any_tag_succeeded) override;

private:
    struct PollState;
    std::shared_ptr<enip::CipSession> session() const;
    std::shared_ptr<enip::CipSession> take_session();
    std::shared_ptr<enip::CipSession> open_session(double connect_timeout_s);
    // One request on the session; nullopt when there is none. Throws.
    std::optional<enip::CipReply> cip_request(std::uint8_t service, std::uint16_t cls, std::uint32_t instance,
                                              std::uint16_t attribute, QByteArrayView data, int reply_size);
    std::optional<QByteArray> read_assembly_bytes(int instance, int size);
    bool write_assembly_bytes(int instance, const QByteArray& data);
    bool try_reopen_session();
    void note_reply();
    void replace_session_after_watchdog(double gap);
    void maybe_refresh_outputs();
    void maybe_log_heartbeat(const std::optional<QByteArray>& raw_in);
    void check_device_status();
    bool check_alive();
    CycleOutcome poll_cycle(PollState& st);
    // Asks the writer thread for a pass over the pending assemblies.
    void wake_writer();
    void writer_pass();
    double now_s() const;
    void console(const QString& text) const;

    Logger& log_;

    // The session; the pointer under ptr_mutex_, every request under cip_lock_.
    mutable std::mutex ptr_mutex_;
    std::shared_ptr<enip::CipSession> cip_;
    // Sessions being opened, and whether disconnect() came since the last
    // connect (no open starts then); under ptr_mutex_.
    std::vector<std::shared_ptr<enip::CipSession>> opening_;
    bool stopping_ = false;
    std::timed_mutex cip_lock_;

    // Settings of this connection (written by connect before any thread runs).
    QString host_;
    int input_instance_ = 0, input_size_ = 0;
    int output_instance_ = 0, output_size_ = 0;
    int config_instance_ = 0, config_size_ = 0;
    double watchdog_s_ = 0.0;
    bool refresh_outputs_ = false;

    std::atomic<bool> session_lost_{false};
    std::atomic<bool> reopen_tried_{false};
    std::atomic<bool> writing_{false};

    // The assembly copies; a field write and a snapshot never interleave.
    mutable std::mutex cache_mutex_;
    std::optional<QByteArray> out_cache_;
    std::optional<QByteArray> cfg_cache_;
    bool out_zero_seeded_ = false;  // read-back failed and nothing was written since
    std::atomic<bool> cfg_written_{false};
    std::atomic<bool> pending_out_{false};
    std::atomic<bool> pending_cfg_{false};
    std::atomic<bool> writer_asked_{false};
    std::mutex writer_mutex_;  // guards writer_ (the pointer)
    std::shared_ptr<OrderedWriter> writer_;

    // Times in seconds of the driver's clock; 0.0 means never.
    std::atomic<double> last_out_write_at_{0.0};
    std::atomic<double> last_reply_at_{0.0};
    std::atomic<double> watchdog_gap_{-1.0};  // < 0: no trip pending

    // Heartbeat counters.
    double hb_at_ = 0.0;
    int hb_ok_ = 0, hb_fail_ = 0, hb_in_changes_ = 0;
    std::atomic<int> hb_writes_ok_{0}, hb_writes_fail_{0};
    std::optional<QByteArray> hb_last_in_;
    std::atomic<double> hb_max_gap_{0.0};

    // Device status.
    mutable std::mutex status_mutex_;
    std::shared_ptr<const DeviceStatusCallback> device_status_callback_;
    std::optional<int> last_status_;
    double next_status_check_at_ = 0.0;
    bool status_unsupported_ = false;
};

}  // namespace hmi::comms
