#include "comms/modbus/modbus_client.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace hmi::comms {

namespace {

QString errno_text(int err)
{
    return QString::fromLocal8Bit(modbus_strerror(err));
}

bool is_exception(int err) noexcept
{
    return err >= EMBXILFUN && err <= EMBXGTAR;
}

// The kind of a request that failed with this errno.
DriverErrorKind errno_kind(int err) noexcept
{
    switch (err) {
    case ETIMEDOUT: return DriverErrorKind::Timeout;
    case EMBBADCRC:
    case EMBBADDATA:
    case EMBBADEXC:
    case EMBMDATA:
    case EMBBADSLAVE: return DriverErrorKind::Protocol;
    default: return DriverErrorKind::TransportLost;
    }
}

// A reply that does not answer its request.
[[noreturn]] void mismatch(const QString& text)
{
    throw ModbusRequestError(DriverErrorKind::Protocol, text);
}

int be16(const std::uint8_t* p) noexcept
{
    return (p[0] << 8) | p[1];
}

// An exception response's outcome: codes 01 to 0B are answers; anything else
// does not answer the request.
ModbusResponse exception_response(int code)
{
    if (code < MODBUS_EXCEPTION_ILLEGAL_FUNCTION || code >= MODBUS_EXCEPTION_MAX)
        mismatch(errno_text(EMBBADEXC));
    ModbusResponse r;
    r.exception_code = code;
    r.text = QStringLiteral("Modbus exception %1: %2").arg(code).arg(errno_text(MODBUS_ENOBASE + code));
    return r;
}

// Checks the MBAP header of a TCP reply of `length` bytes (header included)
// against the request: transaction id 0 (what libmodbus's raw call sends),
// protocol id 0, a length field that counts exactly the bytes after it, the
// unit asked for. Returns the function code of the reply.
int check_mbap(const std::uint8_t* rsp, int length, int unit)
{
    constexpr int header = 7;
    if (length < header + 2)
        mismatch(QStringLiteral("reply of %1 bytes is too short").arg(length));
    if (be16(rsp) != 0)
        mismatch(QStringLiteral("reply to transaction %1 while 0 was sent").arg(be16(rsp)));
    if (be16(rsp + 2) != 0)
        mismatch(QStringLiteral("reply with protocol id %1 is not Modbus").arg(be16(rsp + 2)));
    if (be16(rsp + 4) != length - 6)
        mismatch(QStringLiteral("reply's MBAP length %1 does not match its %2 bytes").arg(be16(rsp + 4)).arg(length - 6));
    if (rsp[6] != unit)
        mismatch(QStringLiteral("reply from unit %1 while unit %2 was asked").arg(rsp[6]).arg(unit));
    return rsp[7];
}

void set_timeout(modbus_t* ctx, std::chrono::milliseconds timeout)
{
    const auto ms = std::max<std::int64_t>(timeout.count(), 1);
    modbus_set_response_timeout(ctx, std::uint32_t(ms / 1000), std::uint32_t((ms % 1000) * 1000));
}

}  // namespace

// --- construction -------------------------------------------------------------

ModbusClient::ModbusClient(modbus_t* ctx, bool tcp) : ctx_(ctx), tcp_(tcp)
{
    // No retries and no automatic reconnect inside libmodbus: with link
    // recovery on, it would loop on a dead link for ever.
    modbus_set_error_recovery(ctx_, MODBUS_ERROR_RECOVERY_NONE);
}

std::shared_ptr<ModbusClient> ModbusClient::tcp(const QString& host, int port, std::chrono::milliseconds timeout)
{
    const QByteArray node = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (node.isEmpty())
        throw ModbusRequestError(DriverErrorKind::BadAddress, "no host given");
    modbus_t* ctx = modbus_new_tcp_pi(node.constData(), service.constData());
    if (!ctx)
        throw ModbusRequestError(DriverErrorKind::Other, "cannot create a TCP client: " + errno_text(errno));
    set_timeout(ctx, timeout);
    // No time-out between two bytes: the response time-out then bounds the
    // whole reply, so a server that trickles its bytes is cut off with it.
    modbus_set_byte_timeout(ctx, 0, 0);
    return std::shared_ptr<ModbusClient>(new ModbusClient(ctx, true));
}

std::shared_ptr<ModbusClient> ModbusClient::rtu(const ModbusRtuParams& p, std::chrono::milliseconds timeout)
{
    const QByteArray device = p.device.toLocal8Bit();
    if (device.isEmpty())
        throw ModbusRequestError(DriverErrorKind::BadAddress, "no serial port given");
    if (p.parity.size() != 1 || !QStringLiteral("NEO").contains(p.parity[0]))
        throw ModbusRequestError(DriverErrorKind::Unsupported,
                                 QStringLiteral("parity '%1' is not one of N, E and O").arg(p.parity));
    modbus_t* ctx = modbus_new_rtu(device.constData(), p.baudrate, char(p.parity[0].unicode()), p.data_bits,
                                   p.stop_bits);
    if (!ctx)
        throw ModbusRequestError(DriverErrorKind::Other, "cannot create a serial client: " + errno_text(errno));
    set_timeout(ctx, timeout);
    return std::shared_ptr<ModbusClient>(new ModbusClient(ctx, false));
}

ModbusClient::~ModbusClient()
{
    close_locked();
    modbus_free(ctx_);
}

// --- link ---------------------------------------------------------------------

bool ModbusClient::open(QString* error)
{
    std::lock_guard lk(io_mutex_);
    if (closed_.load()) {
        if (error)
            *error = QStringLiteral("the client was closed");
        return false;
    }
    close_socket_locked();
    if (!connect_locked()) {
        if (error)
            *error = errno_text(errno);
        opened_.store(false);
        return false;
    }
    if (closed_.load()) {
        // close() came while it connected: what it opened is not wanted.
        close_socket_locked();
        if (error)
            *error = QStringLiteral("the client was closed");
        opened_.store(false);
        return false;
    }
    broken_.store(false);
    opened_.store(true);
    return true;
}

bool ModbusClient::connect_locked() noexcept
{
    if (modbus_connect(ctx_) == -1)
        return false;
    if (!tcp_ && ::flock(modbus_get_socket(ctx_), LOCK_EX | LOCK_NB) != 0) {
        // The advisory lock the serial drivers take on their port: a port
        // another driver or program holds is refused, not shared.
        modbus_close(ctx_);
        errno = EBUSY;
        return false;
    }
    if (tcp_) {
        std::lock_guard lk(fd_mutex_);
        fd_ = modbus_get_socket(ctx_);
    }
    return true;
}

void ModbusClient::close_socket_locked() noexcept
{
    {
        std::lock_guard lk(fd_mutex_);
        fd_ = -1;
    }
    modbus_close(ctx_);
}

bool ModbusClient::is_open() const noexcept
{
    return opened_.load() && !closed_.load() && (tcp_ || !broken_.load());
}

void ModbusClient::close_locked() noexcept
{
    close_socket_locked();
    opened_.store(false);
}

void ModbusClient::close()
{
    closed_.store(true);
    if (tcp_) {
        // A request in flight waits in libmodbus for its answer, up to the
        // time-out: shut down, its socket wakes it with the link ended.
        std::lock_guard lk(fd_mutex_);
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
    }
    close_if_asked();
}

void ModbusClient::close_if_asked() noexcept
{
    // Whoever holds the lock when close() is asked closes the link on its way
    // out (here): close() itself never waits for a request in flight.
    if (!closed_.load())
        return;
    std::unique_lock lk(io_mutex_, std::try_to_lock);
    if (lk.owns_lock())
        close_locked();
}

void ModbusClient::after_failure_locked(int err) noexcept
{
    if (tcp_) {
        // The stream may hold a late or partial answer: start afresh next time.
        broken_.store(true);
        close_socket_locked();
        return;
    }
    if (err == EIO || err == EBADF || err == ENXIO || err == ENODEV) {
        broken_.store(true);
        return;
    }
    modbus_flush(ctx_);
}

// One request under the lock: refuses a closed link, reopens a failed TCP
// link, sets the unit id; releases the lock (closing the link when close()
// was asked meanwhile) when it goes away.
class ModbusClient::Request {
public:
    Request(ModbusClient& c, int unit) : c_(c), lk_(c.io_mutex_)
    {
        try {
            prepare(unit);
        } catch (...) {
            lk_.unlock();
            c_.close_if_asked();
            throw;
        }
    }
    void prepare(int unit)
    {
        if (c_.closed_.load() || !c_.opened_.load())
            throw ModbusRequestError(DriverErrorKind::TransportLost, "not connected");
        if (c_.tcp_ && c_.broken_.load()) {
            c_.close_socket_locked();
            if (!c_.connect_locked()) {
                const QString why = errno_text(errno);
                c_.close_socket_locked();
                throw ModbusRequestError(DriverErrorKind::TransportLost, "connection lost; reopening it failed: " + why);
            }
            if (c_.closed_.load()) {
                // Closed while it reopened (close() found no socket to shut down).
                c_.close_socket_locked();
                throw ModbusRequestError(DriverErrorKind::TransportLost, "not connected");
            }
            c_.broken_.store(false);
        }
        if (c_.broken_.load())
            throw ModbusRequestError(DriverErrorKind::TransportLost, "the serial port was lost");
        const int max_unit = c_.tcp_ ? 255 : 247;
        if (unit < 0 || unit > max_unit || modbus_set_slave(c_.ctx_, unit) == -1)
            throw ModbusRequestError(DriverErrorKind::BadAddress,
                                     QStringLiteral("unit id %1 is out of range (0..%2)").arg(unit).arg(max_unit));
    }
    ~Request()
    {
        lk_.unlock();
        c_.close_if_asked();
    }
    // The outcome of a libmodbus call that returned -1.
    ModbusResponse fail()
    {
        const int err = errno;
        if (is_exception(err)) {
            ModbusResponse r;
            r.exception_code = err - MODBUS_ENOBASE;
            r.text = QStringLiteral("Modbus exception %1: %2").arg(r.exception_code).arg(errno_text(err));
            return r;
        }
        c_.after_failure_locked(err);
        throw ModbusRequestError(errno_kind(err), errno_text(err));
    }
    modbus_t* ctx() const { return c_.ctx_; }
    // Sends the request PDU (unit, function, two 16-bit fields) through
    // libmodbus's raw call and receives the whole reply into `rsp`
    // (MODBUS_TCP_MAX_ADU_LENGTH bytes). False with errno set when either fails.
    bool exchange_tcp(int unit, int function, int first, int second, std::uint8_t* rsp, int* length)
    {
        const std::uint8_t pdu[6] = {std::uint8_t(unit),       std::uint8_t(function),
                                     std::uint8_t(first >> 8), std::uint8_t(first),
                                     std::uint8_t(second >> 8), std::uint8_t(second)};
        if (modbus_send_raw_request(c_.ctx_, pdu, sizeof pdu) == -1)
            return false;
        *length = modbus_receive_confirmation(c_.ctx_, rsp);
        return *length != -1;
    }
    // Runs a check of a reply that arrived; a reply that fails it leaves the
    // stream out of step, so the link is reopened before the next request.
    template <class Check>
    ModbusResponse checked(Check check)
    {
        try {
            return check();
        } catch (const ModbusRequestError&) {
            c_.after_failure_locked(EMBBADDATA);
            throw;
        }
    }

private:
    ModbusClient& c_;
    std::unique_lock<std::mutex> lk_;
};

// --- requests -----------------------------------------------------------------

namespace {

void check_address(std::int64_t address)
{
    if (address < 0 || address > ModbusClient::MAX_ADDRESS)
        throw ModbusRequestError(DriverErrorKind::BadAddress,
                                 QStringLiteral("address %1 is out of range (0..65535)").arg(address));
}

int function_of(ModbusTable table) noexcept
{
    switch (table) {
    case ModbusTable::Coils: return MODBUS_FC_READ_COILS;
    case ModbusTable::DiscreteInputs: return MODBUS_FC_READ_DISCRETE_INPUTS;
    case ModbusTable::HoldingRegisters: return MODBUS_FC_READ_HOLDING_REGISTERS;
    case ModbusTable::InputRegisters: break;
    }
    return MODBUS_FC_READ_INPUT_REGISTERS;
}

}  // namespace

DriverErrorKind ModbusResponse::exception_kind(int code) noexcept
{
    switch (code) {
    case 0: return DriverErrorKind::None;
    case MODBUS_EXCEPTION_ILLEGAL_FUNCTION: return DriverErrorKind::Unsupported;
    case MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS:
    case MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE: return DriverErrorKind::BadAddress;
    case MODBUS_EXCEPTION_GATEWAY_PATH: return DriverErrorKind::TransportLost;
    case MODBUS_EXCEPTION_GATEWAY_TARGET: return DriverErrorKind::Timeout;
    default: return DriverErrorKind::Refused;
    }
}

int ModbusClient::max_count(ModbusTable table) noexcept
{
    return table == ModbusTable::HoldingRegisters || table == ModbusTable::InputRegisters ? MAX_READ_REGISTERS
                                                                                          : MAX_READ_BITS;
}

ModbusResponse ModbusClient::read(ModbusTable table, int unit, std::int64_t address, std::int64_t count)
{
    check_address(address);
    const int max = max_count(table);
    if (count < 1 || count > max)
        throw ModbusRequestError(DriverErrorKind::BadAddress,
                                 QStringLiteral("count %1 is out of range (1..%2)").arg(count).arg(max));
    if (address + count - 1 > MAX_ADDRESS)
        throw ModbusRequestError(DriverErrorKind::BadAddress, QStringLiteral("addresses %1 to %2 run past 65535")
                                                                  .arg(address)
                                                                  .arg(address + count - 1));
    Request req(*this, unit);
    const int a = int(address), n = int(count);
    if (tcp_)
        return read_tcp(req, unit, function_of(table), a, n);
    ModbusResponse r;
    int rc;
    switch (table) {
    case ModbusTable::HoldingRegisters:
        r.registers.resize(std::size_t(n));
        rc = modbus_read_registers(req.ctx(), a, n, r.registers.data());
        break;
    case ModbusTable::InputRegisters:
        r.registers.resize(std::size_t(n));
        rc = modbus_read_input_registers(req.ctx(), a, n, r.registers.data());
        break;
    case ModbusTable::Coils:
        r.bits.resize(std::size_t(n));
        rc = modbus_read_bits(req.ctx(), a, n, r.bits.data());
        break;
    case ModbusTable::DiscreteInputs:
    default:
        r.bits.resize(std::size_t(n));
        rc = modbus_read_input_bits(req.ctx(), a, n, r.bits.data());
        break;
    }
    if (rc == -1)
        return req.fail();
    // libmodbus has checked the count against the request; keep what it says
    // it stored, never more than was asked.
    const std::size_t got = std::size_t(std::clamp(rc, 0, n));
    r.registers.resize(r.registers.empty() ? 0 : got);
    r.bits.resize(r.bits.empty() ? 0 : got);
    return r;
}

ModbusResponse ModbusClient::write_register(int unit, std::int64_t address, std::int64_t value)
{
    check_address(address);
    if (value < 0 || value > MAX_VALUE)
        throw ModbusRequestError(DriverErrorKind::Unsupported,
                                 QStringLiteral("value %1 is out of range (0..65535)").arg(value));
    Request req(*this, unit);
    if (tcp_)
        return write_tcp(req, unit, MODBUS_FC_WRITE_SINGLE_REGISTER, int(address), int(value));
    if (modbus_write_register(req.ctx(), int(address), std::uint16_t(value)) == -1)
        return req.fail();
    return {};
}

ModbusResponse ModbusClient::write_coil(int unit, std::int64_t address, bool on)
{
    check_address(address);
    Request req(*this, unit);
    if (tcp_)
        return write_tcp(req, unit, MODBUS_FC_WRITE_SINGLE_COIL, int(address), on ? 0xFF00 : 0x0000);
    if (modbus_write_bit(req.ctx(), int(address), on ? 1 : 0) == -1)
        return req.fail();
    return {};
}

namespace {

// One TCP transaction: the request PDU (unit, function, two 16-bit fields),
// the reply's MBAP header and function checked, an exception response taken
// as the answer; `body` checks and decodes the rest of a normal reply.
template <class Req, class Body>
ModbusResponse tcp_transaction(Req& req, int unit, int function, int first, int second, Body body)
{
    std::uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
    int length = 0;
    if (!req.exchange_tcp(unit, function, first, second, rsp, &length))
        return req.fail();
    return req.checked([&] {
        const int fc = check_mbap(rsp, length, unit);
        if (fc == (function | 0x80))
            return exception_response(rsp[8]);
        if (fc != function)
            mismatch(QStringLiteral("reply to function %1 while %2 was asked").arg(fc).arg(function));
        return body(rsp, length);
    });
}

}  // namespace

ModbusResponse ModbusClient::read_tcp(Request& req, int unit, int function, int address, int count)
{
    return tcp_transaction(req, unit, function, address, count, [&](const std::uint8_t* rsp, int length) {
        const bool registers = function == MODBUS_FC_READ_HOLDING_REGISTERS || function == MODBUS_FC_READ_INPUT_REGISTERS;
        const int expected = registers ? 2 * count : (count + 7) / 8;
        if (rsp[8] != expected || length != 9 + expected)
            mismatch(QStringLiteral("reply carries %1 bytes while %2 were asked").arg(rsp[8]).arg(expected));
        ModbusResponse r;
        const std::uint8_t* data = rsp + 9;
        if (registers) {
            r.registers.resize(std::size_t(count));
            for (int i = 0; i < count; ++i)
                r.registers[std::size_t(i)] = std::uint16_t(be16(data + 2 * i));
        } else {
            r.bits.resize(std::size_t(count));
            for (int i = 0; i < count; ++i)
                r.bits[std::size_t(i)] = (data[i / 8] >> (i % 8)) & 1;
        }
        return r;
    });
}

ModbusResponse ModbusClient::write_tcp(Request& req, int unit, int function, int address, int value)
{
    return tcp_transaction(req, unit, function, address, value, [&](const std::uint8_t* rsp, int length) {
        // A single write is answered by its echo; as libmodbus does, only the
        // address is held to it (devices differ in how they echo a value).
        if (length != 12 || be16(rsp + 8) != address)
            mismatch(QStringLiteral("reply does not echo the write to address %1").arg(address));
        return ModbusResponse{};
    });
}

// --- probes -------------------------------------------------------------------

QString probe_tcp_endpoint(const QString& host, int port, std::chrono::milliseconds timeout)
{
    const QString where = QStringLiteral(" -- %1:%2: ").arg(host).arg(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai = getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (gai != 0)
        return where + QStringLiteral("HostNotFoundError: ") + QString::fromLocal8Bit(gai_strerror(gai));
    int last_err = 0;
    bool timed_out = false;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_err = errno;
            continue;
        }
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        int err = rc == 0 ? 0 : errno;
        if (rc != 0 && err == EINPROGRESS) {
            pollfd pfd{fd, POLLOUT, 0};
            rc = ::poll(&pfd, 1, int(timeout.count()));
            if (rc == 0) {
                timed_out = true;
                err = ETIMEDOUT;
            } else {
                socklen_t len = sizeof err;
                if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            }
        }
        ::close(fd);
        if (err == 0) {
            freeaddrinfo(found);
            return {};
        }
        last_err = err;
    }
    freeaddrinfo(found);
    if (timed_out && last_err == ETIMEDOUT)
        return where + QStringLiteral("SocketTimeoutError: timed out");
    if (last_err == ECONNREFUSED)
        return where + QStringLiteral("ConnectionRefusedError: ") + QString::fromLocal8Bit(std::strerror(last_err));
    return where + QStringLiteral("NetworkError: ") + QString::fromLocal8Bit(std::strerror(last_err));
}

namespace {

bool baud_constant(int baud, speed_t* out)
{
    static const std::pair<int, speed_t> table[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    };
    for (const auto& [b, s] : table)
        if (b == baud) {
            *out = s;
            return true;
        }
    return false;
}

}  // namespace

QString probe_serial_port(const ModbusRtuParams& p)
{
    const QString where = QStringLiteral(" -- ");
    const int fd = ::open(p.device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        const char* kind = err == ENOENT || err == ENODEV || err == ENXIO ? "DeviceNotFoundError"
                           : err == EACCES || err == EPERM               ? "PermissionError"
                           : err == EBUSY                                ? "DeviceBusyError"
                                                                         : "OpenError";
        return where + QLatin1String(kind) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    }
    QString result;
    termios tio{};
    speed_t speed{};
    if (::tcgetattr(fd, &tio) != 0)
        result = where + QStringLiteral("UnsupportedOperationError: ") + QString::fromLocal8Bit(std::strerror(errno));
    else if (!baud_constant(p.baudrate, &speed))
        result = where + QStringLiteral("UnsupportedOperationError: baud rate %1 is not supported").arg(p.baudrate);
    else if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0)
        result = where + QStringLiteral("UnsupportedOperationError: ") + QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return result;
}

}  // namespace hmi::comms
