// SiemensDriver: S7-300/400/1200/1500 controllers over ISO-on-TCP (port 102),
// single values inside data blocks addressed as DB<n>.<byte_offset>.<TYPE>[.<bit>]
// ("DB1.0.REAL", "DB2.4.BOOL.3") with TYPE one of REAL, INT, DINT, BOOL.
//
// Connect settings: "host" (default "192.168.1.1"), "rack" (0), "slot" (1).
// read_tag is one request; a poll cycle reads its addresses with
// multi-variable reads: the addresses of one data block whose bytes adjoin,
// overlap or are separated by a small gap (poll_gap_limit) are one item, the
// gap's bytes read and ignored, and as many items go in one request as
// request and reply fit in the negotiated PDU (at most 20). Each address keeps its own value or error: an item the
// controller refuses gives its address "poll cycle (<address>): <why>" (an
// item of several addresses is read again address by address first), and a
// request that fails as a whole gives each of its addresses that text. There
// is no cache. A BOOL write is one single-bit write, so bits the controller
// changes meanwhile are never overwritten. The connection status follows the poll cycles (BaseDriver),
// not connect(). The driver does not reconnect by itself: after a lost
// connection every request fails at once until connect() is called again
// (the owners build a fresh driver or call connect).
//
// Threads: the poll thread, read_tag and write_tag share one S7Client, whose
// lock keeps one request in flight. The client is held by shared_ptr, so a
// connect() that replaces it or a disconnect() never frees it under a request.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/s7/s7_address.h"
#include "comms/s7/s7_client.h"

#include <QString>

#include <memory>
#include <mutex>

namespace hmi::comms {

class DriverRegistry;

// Registers the Data Exchange protocol and main-connection type "siemens",
// read once after connecting.
void register_s7_drivers(DriverRegistry& registry);

class SiemensDriver : public BaseDriver {
public:
    // The longest pause between two poll cycles while cycles fail.
    static constexpr double MAX_POLL_BACKOFF_S = hmi::comms::MAX_POLL_BACKOFF_S;
    // Receive, send and connect time-out of every request.
    static constexpr int TIMEOUT_MS = 2000;

    explicit SiemensDriver(std::shared_ptr<const Clock> clock = {});
    ~SiemensDriver() override;

    bool connect(const Settings& settings) override;
    void disconnect() override;
    Value read_tag(const QString& tag) override;
    WriteAck write_tag(const QString& tag, const Value& value) override;
    void start_polling(const QStringList& tags, int interval_ms = 500) override;
    // Ends the poll run, waiting up to 2 s for its thread.
    void stop_polling() override;

    // The pause after a cycle, given the failed cycles in a row.
    static double poll_pause_s(double interval_s, int failed_cycles);
    // The items of each request a poll cycle sends for these addresses within
    // a negotiated PDU of `pdu_length` bytes, in sending order.
    static std::vector<std::vector<s7::Item>> poll_requests(const QStringList& addresses, int pdu_length);
    // The widest gap, in bytes, between two addresses of one data block that
    // a poll cycle reads across rather than starting another item: gap bytes
    // read in vain cost less than the item they save.
    static int poll_gap_limit(int pdu_length);

private:
    struct Outcome {
        Value value;      // null: no value (not served, or an error)
        QString error;    // empty: no error
        DriverErrorKind kind = DriverErrorKind::None;
        bool link_lost = false;
    };
    // Reads one address, interpreted beforehand (the poll loop does so once per run).
    static Outcome read_s7(S7Client& client, const S7AddressParse& parsed);
    static Outcome write_s7(S7Client& client, const QString& tag, const Value& value);
    std::shared_ptr<S7Client> client() const;
    struct ReadPlan;
    // The requests that read these addresses within a PDU of `pdu_length`.
    static ReadPlan make_plan(const std::vector<S7AddressParse>& addresses, int pdu_length);
    // One poll cycle over these addresses.
    PollCycle poll_cycle(const QStringList& tags);
    // Sends a cycle's planned requests, filling the state's values and
    // errors; false when the run was stopped or replaced meanwhile.
    template <class State>
    bool read_planned(PollRun& run, S7Client& client, State& st, const ReadPlan& plan);

    mutable std::mutex client_mutex_;  // guards client_ (the handle, not its requests)
    std::shared_ptr<S7Client> client_;
};

}  // namespace hmi::comms
