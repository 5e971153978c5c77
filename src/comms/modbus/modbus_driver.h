// ModbusDriver: Modbus TCP and RTU devices, one register or bit per address.
//
// Addresses are a kind, a colon and a number: "HR:40001" (holding register
// 0), "IR:30001" (input register 0), "CO:1" (coil 0), "DI:1" (discrete input
// 0). Values are carried raw: a register as the unsigned 16-bit number the
// device holds, a coil or discrete input as a bool; no data type, scaling or
// word order is applied. An address with an unknown kind is ignored; one
// whose number can never name a register (HR:1 is register -40000) is refused
// before anything is sent.
//
// Connect settings: "mode" ("tcp", anything else is RTU), "host" ("127.0.0.1"),
// "port" (502), "serial_port" ("COM1"), "baudrate" (9600), "parity" ("N"),
// "stopbits" (1), "bytesize" (8), "unit_id" (1).
//
// Polling reads each kind (function 03, 04, 01 or 02) in the fewest requests
// the protocol allows: each spans at most 125 registers or 2000 bits from the
// lowest address not yet read, gaps included, so 126 registers take two
// requests and 2000 take sixteen. A span answered with exception 01, 02 or 03
// (the device may serve a part of it) is read again in its runs of adjacent
// addresses, and a failing run address by address, so one bad register in a
// gap costs only itself; any other exception (busy, device failure, a gateway
// without an answer) ends that kind's reads for the cycle. Values are
// notified per kind in the order of the address list. Coils are read at most
// every 5 s. While cycles fail the pause grows: min(interval * 2^min(n, 5), 10 s).
//
// Sharing: drivers on one TCP host and port, or one serial port (one per unit
// id), share one open client, counted in a process-wide registry and closed by
// the last to disconnect, and one poll thread (ModbusPoller) that runs their
// poll cycles in turn; their requests also take turns through one lock of the
// endpoint, so a read_tag or a write of one never interleaves with another's.
//
// Writes (function 06 for HR, 05 for CO) never wait for the network: write_tag
// checks the link, the address and the value at once and answers a refusal
// then (a value outside 0..65535 or not a whole number is also recorded as the
// last error; an input register, a discrete input or an unknown kind is
// refused without a record), and queues the request on the driver's ordered
// writer (one thread, writes in the order they came), which records a failure
// on the wire as the last error.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/modbus/modbus_client.h"
#include "comms/modbus/modbus_poller.h"

#include <QHash>
#include <QLatin1StringView>

#include <array>
#include <optional>
#include <tuple>
#include <vector>
#include <utility>

namespace hmi::comms {

class DriverRegistry;
class OrderedWriter;

// Registers the Data Exchange protocols and main-connection types
// "modbus_rtu" and "modbus_tcp", with their connect settings.
void register_modbus_drivers(DriverRegistry& registry);

// Process-wide sharing of Modbus endpoints: a lock per TCP host and port or
// serial port, and the open serial client of each port with the number of
// drivers that hold it. A test may give its drivers a registry of their own.
class ModbusRegistry {
public:
    // The registry every driver uses unless it is given another.
    static std::shared_ptr<ModbusRegistry> process();

    // The request lock of a connection key, created on first use, never removed.
    std::shared_ptr<std::mutex> _get_shared_lock(const QString& key);
    // Held while a driver adopts or opens the serial client of a key, so two
    // simultaneous connects to one port share one client.
    std::shared_ptr<std::mutex> connect_lock(const QString& key);

    // The registered client of `key` when it is open, with its count raised by
    // one; null otherwise.
    std::shared_ptr<ModbusClient> adopt(const QString& key);
    // Registers `client` under `key` (replacing a stale entry) and raises the count.
    void register_client(const QString& key, std::shared_ptr<ModbusClient> client);
    // Lowers the count; at 0 removes both entries and returns true (the
    // caller then closes its client).
    bool release(const QString& key);

    int refcount(const QString& key) const;
    std::shared_ptr<ModbusClient> client(const QString& key) const;

    // The poll thread of a connection key for drivers on `clock`, made on
    // first use and shared while any driver holds it.
    std::shared_ptr<ModbusPoller> poller(const QString& key, const std::shared_ptr<const Clock>& clock);

private:
    std::mutex _locks_guard;  // guards _shared_locks and connect_locks_
    QHash<QString, std::shared_ptr<std::mutex>> _shared_locks;
    QHash<QString, std::shared_ptr<std::mutex>> connect_locks_;

    mutable std::mutex _clients_guard;  // guards _shared_clients and _shared_client_refcount
    QHash<QString, std::shared_ptr<ModbusClient>> _shared_clients;
    QHash<QString, int> _shared_client_refcount;

    std::mutex pollers_guard_;  // guards pollers_
    std::vector<std::tuple<QString, const Clock*, std::weak_ptr<ModbusPoller>>> pollers_;
};

// A tag address that does not parse; what() is ready to show.
class ModbusAddressError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class ModbusDriver : public BaseDriver {
public:
    enum class Kind : std::uint8_t { HR, IR, CO, DI };
    struct KindInfo {
        QLatin1StringView name;
        std::int64_t base;  // the number of protocol address 0
        int max_count;      // largest count per request
        ModbusTable table;
    };
    static const std::array<KindInfo, 4> KIND_INFO;

    static constexpr double SLOW_KIND_INTERVAL_S = 5.0;  // coils are read at most this often
    static constexpr double MAX_POLL_BACKOFF_S = hmi::comms::MAX_POLL_BACKOFF_S;
    static constexpr int MIN_POLL_INTERVAL_MS = 50;      // an interval of 0 or less polls at this
    static constexpr std::chrono::milliseconds REQUEST_TIMEOUT{2000};
    static constexpr std::chrono::milliseconds TCP_PROBE_TIMEOUT{2000};
    // Writes queued beyond this many are refused (a silent device costs 2 s each).
    static constexpr int MAX_QUEUED_WRITES = 256;

    explicit ModbusDriver(std::shared_ptr<const Clock> clock = {}, std::shared_ptr<ModbusRegistry> registry = {});
    ~ModbusDriver() override;

    // Throws std::invalid_argument only for a TCP port that is not a whole
    // number; every other failure is recorded and answers false.
    bool connect(const Settings& settings) override;
    // Stops polling (without waiting) and the writer, releases the client.
    void disconnect() override;
    Value read_tag(const QString& tag) override;
    WriteAck write_tag(const QString& tag, const Value& value) override;
    // Holding and input registers.
    bool carries_unsigned_words(const QString& tag) const override;
    void start_polling(const QStringList& tags, int interval_ms) override;
    using BaseDriver::start_polling;
    // Ends the poll run at once; a cycle in progress ends after its current request.
    void stop_polling() override;
    // Whether a poll run of this driver still has a cycle in progress or to come.
    bool poll_thread_alive() const override;
    // Stalled as any driver is, except that a run waiting for its turn on its
    // endpoint's shared thread is not while that thread's requests are
    // answered or fail: the devices behind one gateway wait for each other.
    bool poll_stalled() const override;

    // (kind upper-cased, number). Throws ModbusAddressError for an address
    // that is not exactly two parts or whose number is not a whole number.
    static std::pair<QString, std::int64_t> _parse_tag(const QString& tag);
    // The kind of a parsed kind text; nullopt for an unknown kind.
    static std::optional<Kind> kind_of(const QString& kind) noexcept;
    // The protocol address: number minus the kind's base.
    static std::int64_t _raw_addr(Kind kind, std::int64_t number) noexcept;
    // The connection key of a TCP endpoint or a serial port.
    static QString tcp_key(const QString& host, std::int64_t port);
    static QString rtu_key(const QString& serial_port);

    int unit_id() const noexcept { return unit_id_.load(); }
    // The registry key of the shared client held; empty when none.
    QString client_key() const;
    std::shared_ptr<ModbusClient> client() const;
    const std::shared_ptr<ModbusRegistry>& registry() const noexcept { return registry_; }
    // The endpoint's poll thread while connected; null otherwise.
    std::shared_ptr<ModbusPoller> poller() const;

    // The pause after a cycle, given the failed cycles in a row.
    static double poll_pause_s(double interval_s, int failed_cycles) noexcept;

private:
    struct Address;
    struct PollPlan;
    struct KindPlan;
    struct PollSpan;
    struct PendingWrite;

    // The client and its request lock, taken together, and the endpoint's
    // poll thread (told of each poll request's end).
    struct Link {
        std::shared_ptr<ModbusClient> client;
        std::shared_ptr<std::mutex> lock;
        std::shared_ptr<ModbusPoller> poller;
    };
    Link link() const;

    // Parses and checks one address: nullopt for an unknown kind; throws
    // ModbusAddressError for a malformed one or one out of the protocol's range.
    static std::optional<Address> resolve(const QString& tag);

    PollPlan plan(const QStringList& tags);
    bool due_for_slow_read(Kind kind);
    // Reads one kind, notifying each span's values as soon as it is read;
    // returns whether any value was notified.
    bool read_kind(const PollRun& run, const Link& link, KindPlan& kp);
    // Reads one request's span into the plan's values; false when an
    // exception rules out reading the rest of the kind this cycle.
    bool read_span(const Link& link, KindPlan& kp, const PollSpan& span);
    // Whether an exception response leaves smaller reads worth a try.
    static bool retries_smaller_reads(const ModbusResponse& r) noexcept;
    ModbusResponse read_one(const Link& link, const KindPlan& kp, std::int64_t address, std::int64_t count);
    void execute_write(const PendingWrite& w);
    // Gives up the client held (a connect again counts once), closing it
    // when no other driver holds it.
    void release_client();
    void stop_writer();

    const std::shared_ptr<ModbusRegistry> registry_;
    std::atomic<int> unit_id_{1};

    mutable std::mutex link_mutex_;  // guards client_, client_lock_, client_key_
    std::shared_ptr<ModbusClient> client_;
    std::shared_ptr<std::mutex> client_lock_ = std::make_shared<std::mutex>();
    QString client_key_;  // empty: none
    std::shared_ptr<ModbusPoller> poller_;  // while connected
    // The current poll run and the poller it runs on.
    std::shared_ptr<ModbusPoller> run_poller_;
    std::shared_ptr<ModbusPoller::Member> run_;

    // Coils: when last found due (NEVER: never); used by the poll threads only.
    static constexpr Clock::duration::rep NEVER = std::numeric_limits<Clock::duration::rep>::min();
    std::atomic<Clock::duration::rep> last_slow_read_at_{NEVER};

    std::shared_ptr<OrderedWriter> writes_;
};

}  // namespace hmi::comms
