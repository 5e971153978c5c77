// Modbus peers for tests and benchmarks, all on loopback or a pty pair:
//
//  - ModbusTcpTestServer: libmodbus's own server API on 127.0.0.1, on a
//    thread of its own, serving several connections, logging every request;
//    it can stop (closing every connection) and start again on the same port.
//  - SerialPtyPair: two linked pseudo-terminals from socat, a serial line
//    without hardware.
//  - ModbusRtuTestResponder: a small RTU responder on one end of such a line,
//    serving several unit ids with a table each (its framing written apart
//    from libmodbus, so the two check each other).
//  - SilentTcpPeer: a device that hangs: it accepts on 127.0.0.1, takes
//    whatever is sent and never answers.
#pragma once

#include <QProcess>
#include <QString>

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct _modbus;
struct _modbus_mapping_t;

namespace hmi::test {

enum class MbTable { Coils, DiscreteInputs, Holding, Input };

// One request as the peer received it.
struct MbRequest {
    int unit;
    int function;
    int address;
    int quantity;  // the count of a read, the value of a single write
};

class ModbusTcpTestServer {
public:
    // Tables of `registers` holding and input registers and `bits` coils and
    // discrete inputs, all from address 0.
    explicit ModbusTcpTestServer(int registers = 2100, int bits = 2100);
    ~ModbusTcpTestServer();
    ModbusTcpTestServer(const ModbusTcpTestServer&) = delete;
    ModbusTcpTestServer& operator=(const ModbusTcpTestServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: the port of an earlier start, else a
    // free one). False when it cannot listen.
    bool start(int port = 0);
    // Closes the listener and every connection; the tables stay.
    void stop();
    int port() const { return port_; }

    void set(MbTable table, int address, int value);
    int get(MbTable table, int address) const;
    // Requests that touch this address of the table get this exception
    // (default 02, illegal data address); the lowest refused address decides.
    void refuse(MbTable table, int address, int exception_code = 2);
    // Forgets every refusal.
    void clear_refusals();
    // Requests for this unit id are taken and logged, never answered: a
    // unit behind a gateway that has gone dead.
    void silence_unit(int unit);

    std::vector<MbRequest> requests() const;
    void clear_requests();
    // Called on the server's thread with each request before it is answered,
    // as a device that takes its time (the hook sleeps, or moves a test's
    // clock); empty: answered at once.
    void set_before_answer(std::function<void(const MbRequest&)> hook);

private:
    void serve(int listen_fd, int wake_fd);
    void handle(const std::uint8_t* query, int length);

    _modbus* ctx_ = nullptr;
    _modbus_mapping_t* map_ = nullptr;
    mutable std::mutex mutex_;  // guards map_, refused_, requests_
    std::map<std::pair<int, int>, int> refused_;  // (table, address) -> exception code
    std::vector<MbRequest> requests_;
    std::set<int> silent_units_;  // guarded by mutex_
    std::function<void(const MbRequest&)> before_answer_;  // guarded by mutex_
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

class SilentTcpPeer {
public:
    SilentTcpPeer() = default;
    ~SilentTcpPeer();
    SilentTcpPeer(const SilentTcpPeer&) = delete;
    SilentTcpPeer& operator=(const SilentTcpPeer&) = delete;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool start();
    int port() const { return port_; }
    // Connections accepted and bytes received so far.
    int connections() const { return connections_.load(); }
    long bytes_received() const { return bytes_.load(); }

private:
    void serve(int listen_fd);

    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> connections_{0};
    std::atomic<long> bytes_{0};
    std::thread thread_;
};

// A pair of linked pseudo-terminals (socat). Skips are the caller's: check ok().
class SerialPtyPair {
public:
    SerialPtyPair();
    ~SerialPtyPair();
    bool ok() const { return !a_.isEmpty() && !b_.isEmpty(); }
    const QString& a() const { return a_; }
    const QString& b() const { return b_; }
    const QString& error() const { return error_; }

private:
    QProcess socat_;
    QString a_, b_, error_;
};

class ModbusRtuTestResponder {
public:
    ModbusRtuTestResponder() = default;
    ~ModbusRtuTestResponder();

    // Serves these unit ids (64 registers and 64 bits of each table each).
    void add_unit(int unit);
    bool start(const QString& device);
    void stop();

    void set(int unit, MbTable table, int address, int value);
    int get(int unit, MbTable table, int address) const;
    std::vector<MbRequest> requests() const;
    // A vendor command register outside the tables: function 03 reads a
    // unit's own id there, function 06 gives the unit a new id (answered
    // from the old one). -1 (the default): none.
    void set_address_register(int address);
    bool serves(int unit) const;
    // Called on the responder's thread with each request before it is
    // answered (a slow line or device); empty: answered at once.
    void set_before_answer(std::function<void(const MbRequest&)> hook);

private:
    struct Unit {
        std::map<MbTable, std::vector<int>> tables;
    };
    void serve();
    void answer(const std::uint8_t* frame);

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;  // guards units_ and requests_
    std::map<int, Unit> units_;
    std::vector<MbRequest> requests_;
    std::set<int> silent_units_;  // guarded by mutex_
    std::function<void(const MbRequest&)> before_answer_;  // guarded by mutex_
    int address_register_ = -1;
    std::thread thread_;
};

}  // namespace hmi::test
