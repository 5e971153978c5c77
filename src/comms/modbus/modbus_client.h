// ModbusClient: one Modbus TCP or RTU link over libmodbus, shareable between
// threads, with the checks that libmodbus leaves to its caller.
//
// libmodbus takes addresses and values as int and wraps them into 16 bits on
// the wire (register -40000 goes out as 25536), so every request here refuses
// an address, count, value or unit id outside the protocol's range before
// anything is sent. The unit id is set under the client's own lock right
// before each request, so drivers of several units can share one serial link.
//
// Outcomes of a request:
//   - an answer: ModbusResponse (an exception response is an answer too: its
//     code and text are in the response);
//   - no answer: ModbusRequestError (refused before sending, no link, time-out,
//     an answer that does not match its request), with its kind.
//
// Every answer is checked against its request before anything of it is used.
// Over a serial line libmodbus does it (unit, function, byte count, CRC).
// Over TCP libmodbus 3.1 checks neither the MBAP header nor the unit id of an
// answer, so the client frames TCP requests itself through libmodbus's raw
// calls and checks the whole reply: transaction id, protocol id 0, an MBAP
// length equal to the bytes that follow it, the unit id and function asked
// for, the byte count of a read, the echo of a write. A reply that fails a
// check fails its request (a protocol error) and the link is reopened, since
// the stream can no longer be trusted.
//
// A TCP link that failed (reset, time-out, garbled answer) is closed and
// reopened at the next request, so a device that restarts is answered again
// without a new client; a request never retries by itself. A serial link stays
// open after a time-out (the input is flushed); an I/O error of the port marks
// it lost (is_open() false).
#pragma once

#include "comms/kit/driver_error.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

struct _modbus;

namespace hmi::comms {

// A request that got no answer; what() is ready to show.
class ModbusRequestError : public DriverFailure {
public:
    using DriverFailure::DriverFailure;
};

// The four data tables of a Modbus device.
enum class ModbusTable : std::uint8_t { Coils, DiscreteInputs, HoldingRegisters, InputRegisters };

struct ModbusResponse {
    int exception_code = 0;                // 0: a normal answer
    QString text;                          // the exception's text
    std::vector<std::uint16_t> registers;  // read of holding or input registers
    std::vector<std::uint8_t> bits;        // read of coils or discrete inputs: 0 or 1 each

    bool is_error() const noexcept { return exception_code != 0; }
    // The kind of an exception response: 01 unsupported function, 02 and 03
    // a bad address or count, 0A no path through the gateway, 0B no answer
    // from behind it, any other code a refusal.
    DriverErrorKind kind() const noexcept { return exception_kind(exception_code); }
    static DriverErrorKind exception_kind(int code) noexcept;
};

struct ModbusRtuParams {
    QString device;   // serial port name or path
    int baudrate = 9600;
    QString parity = QStringLiteral("N");  // "N", "E" or "O"
    int data_bits = 8;
    int stop_bits = 1;
};

class ModbusClient {
public:
    static constexpr std::int64_t MAX_ADDRESS = 65535;
    static constexpr std::int64_t MAX_VALUE = 65535;
    static constexpr int MAX_READ_REGISTERS = 125;
    static constexpr int MAX_READ_BITS = 2000;

    // Unopened clients. Throw ModbusRequestError for parameters libmodbus
    // refuses (an empty host or port name, an unknown parity).
    static std::shared_ptr<ModbusClient> tcp(const QString& host, int port, std::chrono::milliseconds timeout);
    static std::shared_ptr<ModbusClient> rtu(const ModbusRtuParams& params, std::chrono::milliseconds timeout);

    ~ModbusClient();
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    bool is_tcp() const noexcept { return tcp_; }

    // Opens the link (TCP: within the time-out). False with the reason in
    // *error when it cannot.
    bool open(QString* error = nullptr);
    // Opened, not closed since, and (serial) not lost.
    bool is_open() const noexcept;
    // Closes the link; later requests fail. Never waits: a TCP request in
    // flight ends at once (its socket is shut down under it) and fails; a
    // serial one finishes first (within its time-out); then the link closes.
    void close();

    // One read of `count` items from `address`. Throws ModbusRequestError.
    ModbusResponse read(ModbusTable table, int unit, std::int64_t address, std::int64_t count);
    // Function 06. Throws ModbusRequestError (also for a value outside 0..65535).
    ModbusResponse write_register(int unit, std::int64_t address, std::int64_t value);
    // Function 05.
    ModbusResponse write_coil(int unit, std::int64_t address, bool on);

    // The largest count of one read of the table (125 registers, 2000 bits).
    static int max_count(ModbusTable table) noexcept;

private:
    ModbusClient(_modbus* ctx, bool tcp);
    class Request;
    // Function 01 to 04 over TCP: one raw request, the whole reply checked.
    ModbusResponse read_tcp(Request& req, int unit, int function, int address, int count);
    // Function 05 or 06 over TCP, the reply checked to echo the request.
    ModbusResponse write_tcp(Request& req, int unit, int function, int address, int value);
    // libmodbus's connect and close, keeping note of the socket for close().
    bool connect_locked() noexcept;
    void close_socket_locked() noexcept;
    void close_locked() noexcept;
    void after_failure_locked(int err) noexcept;
    void close_if_asked() noexcept;

    _modbus* const ctx_;
    const bool tcp_;
    std::mutex io_mutex_;  // held around every use of ctx_
    std::atomic<bool> opened_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> broken_{false};  // TCP: reopen before the next request; serial: the port is lost
    // The open TCP socket (-1: none). Set and cleared under both locks, so
    // that close() may shut it down holding fd_mutex_ alone without it being
    // closed (and its number reused) meanwhile.
    std::mutex fd_mutex_;
    int fd_ = -1;
};

// Why an endpoint cannot be reached, for the text of a failed connect; empty
// when the probe succeeds. TCP: " -- host:port: <Kind>: <reason>" after one
// plain connection attempt within `timeout`; serial: " -- <Kind>: <reason>"
// after opening and configuring the port once.
QString probe_tcp_endpoint(const QString& host, int port, std::chrono::milliseconds timeout);
QString probe_serial_port(const ModbusRtuParams& params);

}  // namespace hmi::comms
