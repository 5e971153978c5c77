/*
 * Provides Modbus peers for tests: a TCP peer that reads but never replies, a TCP server that
 * answers through libmodbus, and a serial responder that builds its RTU frames itself, with a
 * socat pty pair to serve as the line. Each peer runs one thread that blocks without a timeout, so
 * stopping means writing a byte to a pipe the thread also watches, joining it, and only then
 * closing what it used. In both answering peers a mutex guards the tables and the request log
 * shared with the test, while the hook that precedes an answer runs outside it.
 */
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <modbus/modbus.h>

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace hmi::test {

namespace {

MbTable table_of(int function)
{
    switch (function) {
    case 1:
    case 5:
        return MbTable::Coils;
    case 2:
        return MbTable::DiscreteInputs;
    case 4:
        return MbTable::Input;
    default:
        return MbTable::Holding;
    }
}

// How many items a request touches from its address.
int span_of(int function, int quantity)
{
    // Reads carry a count after the address. Functions 5 and 6 carry the value to write there, so
    // writing 500 to a register touches one item, not 500.
    return function >= 1 && function <= 4 ? quantity : 1;
}

// Resetting to -1 makes a second call on the same descriptor do nothing.
void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

// --- silent TCP peer --------------------------------------------------------------

SilentTcpPeer::~SilentTcpPeer()
{
    if (thread_.joinable()) {
        const char c = 'x';
        // The thread's poll() has no timeout, so this byte is what ends it. The pipe may be closed
        // only after the join, as the thread is still polling it until then.
        [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
        thread_.join();
    }
    close_fd(wake_[0]);
    close_fd(wake_[1]);
}

bool SilentTcpPeer::start()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The pipe comes last in the chain, so whichever step fails, the socket is the only descriptor
    // to close.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, fd] { serve(fd); });
    return true;
}

void SilentTcpPeer::serve(int listen_fd)
{
    // Slot 0 is the wake pipe, slot 1 the listening socket, and clients follow from slot 2.
    // Clients are erased only from slot 2 on, so the first two keep their places.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
    char sink[512];
    for (;;) {
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                // The new entry has no events yet, so the loop below passes over it until the next
                // poll().
                fds.push_back({c, POLLIN, 0});
                ++connections_;
            }
        }
        for (std::size_t i = 2; i < fds.size();) {
            if (!fds[i].revents) {
                ++i;
                continue;
            }
            // The data is counted and thrown away, so the client's sends keep succeeding while it
            // waits for a reply. A result of 0 means that the client closed, and it is dropped
            // like a read error.
            const ssize_t n = ::read(fds[i].fd, sink, sizeof sink);
            if (n > 0) {
                bytes_ += n;
                ++i;
                continue;
            }
            ::close(fds[i].fd);
            fds.erase(fds.begin() + std::ptrdiff_t(i));
        }
    }
    // Starts at 1 because the wake pipe belongs to the destructor, while the listening socket was
    // handed over to this thread.
    for (std::size_t i = 1; i < fds.size(); ++i)
        ::close(fds[i].fd);
}

// --- TCP server -----------------------------------------------------------------

ModbusTcpTestServer::ModbusTcpTestServer(int registers, int bits)
{
    map_ = modbus_mapping_new(bits, bits, registers, registers);
}

ModbusTcpTestServer::~ModbusTcpTestServer()
{
    // The thread reads and writes map_ while answering, so it must be gone before the mapping is
    // freed.
    stop();
    modbus_mapping_free(map_);
}

bool ModbusTcpTestServer::start(int port)
{
    stop();
    // Port 0 stands for the port of the previous start, so a server that was stopped comes back
    // where its clients expect it.
    if (port == 0)
        port = port_;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Lets a restart bind the same port while connections of the previous run linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return false;
    }
    port_ = ntohs(addr.sin_port);
    // The context never connects or listens itself; it only decodes and encodes frames on the
    // client sockets that serve() gives it.
    ctx_ = modbus_new_tcp("127.0.0.1", port_);
    if (!ctx_ || ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    thread_ = std::thread([this, fd, wake = wake_[0]] { serve(fd, wake); });
    return true;
}

void ModbusTcpTestServer::stop()
{
    // Without a running thread there is nothing to undo, which lets start() and the destructor
    // call this unconditionally.
    if (!thread_.joinable())
        return;
    const char c = 'x';
    [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
    thread_.join();
    close_fd(wake_[0]);
    close_fd(wake_[1]);
    // Freed after the join, since the thread receives and replies through this context.
    modbus_free(ctx_);
    ctx_ = nullptr;
}

void ModbusTcpTestServer::serve(int listen_fd, int wake_fd)
{
    std::vector<int> clients;
    std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        // select() overwrites the set with the descriptors that are ready, so it is rebuilt on
        // every pass, along with the highest descriptor.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(wake_fd, &set);
        FD_SET(listen_fd, &set);
        int top = std::max(wake_fd, listen_fd);
        for (int c : clients) {
            FD_SET(c, &set);
            top = std::max(top, c);
        }
        if (::select(top + 1, &set, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (FD_ISSET(wake_fd, &set))
            break;
        if (FD_ISSET(listen_fd, &set)) {
            const int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                clients.push_back(c);
        }
        // A client accepted just above is not in the set that select() returned, so it is first
        // read on the next pass.
        for (auto it = clients.begin(); it != clients.end();) {
            if (!FD_ISSET(*it, &set)) {
                ++it;
                continue;
            }
            // All clients share one context. The reply goes to the socket set here, so each
            // request is handled completely before the next client's turn.
            modbus_set_socket(ctx_, *it);
            const int rc = modbus_receive(ctx_, query);
            if (rc > 0) {
                handle(query, rc);
                ++it;
            } else if (rc == -1) {
                ::close(*it);
                it = clients.erase(it);
            } else {
                // A result of 0 means there is nothing to answer, and the client stays connected.
                ++it;
            }
        }
    }
    for (int c : clients)
        ::close(c);
    ::close(listen_fd);
}

void ModbusTcpTestServer::handle(const std::uint8_t* q, int length)
{
    // The header length counts the unit byte, which is 7 for TCP: the unit is at q[6], the
    // function at q[7], the address at q[8] and q[9], and the quantity at q[10] and q[11], 12
    // bytes in all. Both numbers are sent high byte first, so 0x01 0x2C is 300.
    const int h = modbus_get_header_length(ctx_);
    if (length < h + 5)
        return;
    const MbRequest r{q[h - 1], q[h], (q[h + 1] << 8) | q[h + 2], (q[h + 3] << 8) | q[h + 4]};
    std::function<void(const MbRequest&)> before;
    {
        std::lock_guard lk(mutex_);
        // The hook is copied and then called without the lock, so it can use set() or refuse() to
        // change what this very request will get. The request is not yet in requests() at that
        // moment.
        before = before_answer_;
    }
    if (before)
        before(r);
    std::lock_guard lk(mutex_);
    // Logged before the silence check, so a test can see requests that got no reply.
    requests_.push_back(r);
    if (silent_units_.count(r.unit))
        return;
    const MbTable t = table_of(r.function);
    // One refused item refuses the whole request: with a refusal at 12, a read of 5 items from 10
    // covers 10 to 14 and gets the exception.
    for (int a = r.address; a < r.address + span_of(r.function, r.quantity); ++a) {
        const auto refusal = refused_.find({int(t), a});
        if (refusal != refused_.end()) {
            modbus_reply_exception(ctx_, q, unsigned(refusal->second));
            return;
        }
    }
    // libmodbus applies writes to map_ and sends the reply in this call. The lock is still held,
    // so set() and get() never meet a half-done request.
    modbus_reply(ctx_, q, length, map_);
}

void ModbusTcpTestServer::silence_unit(int unit)
{
    std::lock_guard lk(mutex_);
    silent_units_.insert(unit);
}

void ModbusTcpTestServer::set_before_answer(std::function<void(const MbRequest&)> hook)
{
    std::lock_guard lk(mutex_);
    before_answer_ = std::move(hook);
}

// The address must lie within the sizes given to the constructor, as it is not checked. Registers
// keep 16 bits, so -1 is stored as 65535 and get() returns that.
void ModbusTcpTestServer::set(MbTable table, int address, int value)
{
    std::lock_guard lk(mutex_);
    switch (table) {
    case MbTable::Coils:
        map_->tab_bits[address] = value ? 1 : 0;
        break;
    case MbTable::DiscreteInputs:
        map_->tab_input_bits[address] = value ? 1 : 0;
        break;
    case MbTable::Holding:
        map_->tab_registers[address] = std::uint16_t(value);
        break;
    case MbTable::Input:
        map_->tab_input_registers[address] = std::uint16_t(value);
        break;
    }
}

int ModbusTcpTestServer::get(MbTable table, int address) const
{
    std::lock_guard lk(mutex_);
    switch (table) {
    case MbTable::Coils:
        return map_->tab_bits[address];
    case MbTable::DiscreteInputs:
        return map_->tab_input_bits[address];
    case MbTable::Holding:
        return map_->tab_registers[address];
    case MbTable::Input:
    default:
        return map_->tab_input_registers[address];
    }
}

void ModbusTcpTestServer::refuse(MbTable table, int address, int exception_code)
{
    std::lock_guard lk(mutex_);
    refused_[{int(table), address}] = exception_code;
}

void ModbusTcpTestServer::clear_refusals()
{
    std::lock_guard lk(mutex_);
    refused_.clear();
}

std::vector<MbRequest> ModbusTcpTestServer::requests() const
{
    std::lock_guard lk(mutex_);
    return requests_;
}

void ModbusTcpTestServer::clear_requests()
{
    std::lock_guard lk(mutex_);
    requests_.clear();
}

// --- pty pair -------------------------------------------------------------------

SerialPtyPair::SerialPtyPair()
{
    // socat reports each pty it opens ("... N PTY is /dev/pts/7") and then
    // that it starts transferring.
    socat_.setProcessChannelMode(QProcess::SeparateChannels);
    // waitForReadyRead() watches the current read channel, and the pty names arrive on standard
    // error.
    socat_.setReadChannel(QProcess::StandardError);
    socat_.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                           QStringLiteral("pty,raw,echo=0"), QStringLiteral("pty,raw,echo=0")});
    if (!socat_.waitForStarted(hmi::test::HANG_GUARD_MS)) {
        error_ = QStringLiteral("socat could not be started: ") + socat_.errorString();
        return;
    }
    static const QRegularExpression pty(QStringLiteral("PTY is (\\S+)"));
    QByteArray log;
    QStringList found;
    // Output can arrive in pieces, so the whole log is searched again each time and the list
    // rebuilt; a name that was cut short is replaced by the full one. The transfer line shows that
    // both ends are ready for use.
    while (found.size() < 2 || !log.contains("starting data transfer loop")) {
        if (!socat_.waitForReadyRead(hmi::test::HANG_GUARD_MS)) {
            // On failure both names stay unset and the error text carries whatever socat did
            // print.
            error_ = QStringLiteral("socat reported no ptys: ") + QString::fromLocal8Bit(log);
            return;
        }
        log += socat_.readAllStandardError();
        found.clear();
        for (auto it = pty.globalMatch(QString::fromLocal8Bit(log)); it.hasNext();)
            found.append(it.next().captured(1));
    }
    a_ = found[0];
    b_ = found[1];
}

SerialPtyPair::~SerialPtyPair()
{
    if (socat_.state() != QProcess::NotRunning) {
        socat_.kill();
        // Waits for the exit, so the QProcess is not destroyed while its process still runs.
        socat_.waitForFinished(10000);
    }
}

// --- RTU responder ----------------------------------------------------------------

namespace {

// The Modbus RTU checksum, worked out bit by bit with the lowest bit first. On the line its low
// byte goes before its high byte, unlike the other 16-bit fields.
std::uint16_t crc16(const std::uint8_t* p, std::size_t n)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

constexpr int kUnitSize = 64;

}  // namespace

ModbusRtuTestResponder::~ModbusRtuTestResponder()
{
    stop();
}

void ModbusRtuTestResponder::add_unit(int unit)
{
    std::lock_guard lk(mutex_);
    Unit& u = units_[unit];
    // Adding a unit that already exists sets all its tables back to zeros.
    for (MbTable t : {MbTable::Coils, MbTable::DiscreteInputs, MbTable::Holding, MbTable::Input})
        u.tables[t].assign(kUnitSize, 0);
}

bool ModbusRtuTestResponder::start(const QString& device)
{
    fd_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    // Raw mode stops the terminal layer from echoing, translating or line-buffering bytes, which
    // would corrupt binary frames.
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        return false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void ModbusRtuTestResponder::stop()
{
    if (thread_.joinable()) {
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
        thread_.join();
    }
    // Done even when no thread ran, so the device is also closed after a start() that opened it
    // but then failed.
    close_fd(wake_[0]);
    close_fd(wake_[1]);
    close_fd(fd_);
}

void ModbusRtuTestResponder::serve()
{
    // Kept across reads, because a request may arrive in several pieces or together with the next
    // one.
    std::vector<std::uint8_t> buf;
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        std::uint8_t chunk[256];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0)
            continue;
        buf.insert(buf.end(), chunk, chunk + n);
        // Every request this responder serves (functions 01 to 06) is 8 bytes;
        // on a bad CRC drop one byte and look again.
        while (buf.size() >= 8) {
            // The CRC covers the first 6 bytes and follows them low byte first. If 3 stray bytes
            // precede a frame, 11 bytes are buffered, and three are dropped before the check
            // succeeds.
            if (crc16(buf.data(), 6) != (buf[6] | (buf[7] << 8))) {
                buf.erase(buf.begin());
                continue;
            }
            answer(buf.data());
            buf.erase(buf.begin(), buf.begin() + 8);
        }
    }
}

void ModbusRtuTestResponder::set_before_answer(std::function<void(const MbRequest&)> hook)
{
    std::lock_guard lk(mutex_);
    before_answer_ = std::move(hook);
}

// Expects the 8 bytes of a frame whose CRC has been checked. The reply starts with the same unit
// and function; the branches below add to it or replace it.
void ModbusRtuTestResponder::answer(const std::uint8_t* f)
{
    const MbRequest r{f[0], f[1], (f[2] << 8) | f[3], (f[4] << 8) | f[5]};
    std::vector<std::uint8_t> out{f[0], f[1]};
    std::function<void(const MbRequest&)> before;
    {
        std::lock_guard lk(mutex_);
        before = before_answer_;
    }
    if (before)
        before(r);
    {
        std::lock_guard lk(mutex_);
        requests_.push_back(r);
        auto unit = units_.find(r.unit);
        if (unit == units_.end() || r.function < 1 || r.function > 6)
            return;  // not ours: a real device on a shared line stays silent
        // The address register is handled before the range check, so it may lie beyond the 64
        // items of a unit. A negative address_register_ turns it off.
        if (address_register_ >= 0 && r.address == address_register_ && (r.function == 3 || r.function == 6)) {
            if (r.function == 3) {
                out.push_back(std::uint8_t(r.quantity * 2));
                for (int i = 0; i < r.quantity; ++i) {
                    out.push_back(0);
                    // Each register read gives the unit's own number, with a high byte of 0.
                    out.push_back(std::uint8_t(r.unit));
                }
            } else {
                // The tables are moved out before erase() destroys their entry. If unit 1 is told
                // to become 7, its values are then found under 7, but this reply still echoes unit
                // 1 as in the request.
                Unit moved = std::move(unit->second);
                units_.erase(unit);
                units_[r.quantity] = std::move(moved);
                out.assign(f, f + 6);
            }
            const std::uint16_t crc = crc16(out.data(), out.size());
            out.push_back(std::uint8_t(crc & 0xFF));
            out.push_back(std::uint8_t(crc >> 8));
            [[maybe_unused]] auto n = ::write(fd_, out.data(), out.size());
            return;
        }
        std::vector<int>& t = unit->second.tables[table_of(r.function)];
        const int span = span_of(r.function, r.quantity);
        // Items 60 to 63 can be read with a quantity of 4; a quantity of 5 reaches 65 and is
        // refused, as is a read of 0 items. The limit also keeps the byte counts below within one
        // byte, at most 128.
        if (r.address + span > kUnitSize || span < 1) {
            // The top bit of the function marks an exception, so 3 becomes 0x83.
            out[1] |= 0x80;
            out.push_back(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        } else if (r.function == 1 || r.function == 2) {
            // Ten bits take two bytes. The lowest bit of the first byte is the first item, items 8
            // and 9 are the two lowest bits of the second, and the rest stay 0.
            out.push_back(std::uint8_t((r.quantity + 7) / 8));
            for (int byte = 0; byte < (r.quantity + 7) / 8; ++byte) {
                std::uint8_t v = 0;
                for (int b = 0; b < 8 && byte * 8 + b < r.quantity; ++b)
                    v |= std::uint8_t((t[std::size_t(r.address + byte * 8 + b)] ? 1 : 0) << b);
                out.push_back(v);
            }
        } else if (r.function == 3 || r.function == 4) {
            out.push_back(std::uint8_t(r.quantity * 2));
            for (int i = 0; i < r.quantity; ++i) {
                const int v = t[std::size_t(r.address + i)];
                // High byte first: 300 is sent as 0x01 0x2C.
                out.push_back(std::uint8_t(v >> 8));
                out.push_back(std::uint8_t(v));
            }
        } else {
            // For function 5 the field is 0xFF00 for on, and other values store 0; for function 6
            // it is the register value itself. Both are confirmed by echoing the request's first 6
            // bytes, to which the CRC is added below.
            t[std::size_t(r.address)] = r.function == 5 ? (r.quantity == 0xFF00 ? 1 : 0) : r.quantity;
            out.assign(f, f + 6);
        }
    }
    const std::uint16_t crc = crc16(out.data(), out.size());
    out.push_back(std::uint8_t(crc & 0xFF));
    out.push_back(std::uint8_t(crc >> 8));
    [[maybe_unused]] auto n = ::write(fd_, out.data(), out.size());
}

void ModbusRtuTestResponder::set(int unit, MbTable table, int address, int value)
{
    std::lock_guard lk(mutex_);
    // The unit must have been added with add_unit(). Otherwise its table is empty and at() throws,
    // as it does for an address outside 0 to 63.
    units_[unit].tables[table].at(std::size_t(address)) = value;
}

int ModbusRtuTestResponder::get(int unit, MbTable table, int address) const
{
    std::lock_guard lk(mutex_);
    return units_.at(unit).tables.at(table).at(std::size_t(address));
}

void ModbusRtuTestResponder::set_address_register(int address)
{
    std::lock_guard lk(mutex_);
    address_register_ = address;
}

bool ModbusRtuTestResponder::serves(int unit) const
{
    std::lock_guard lk(mutex_);
    // After a write to the address register this is true for the new number and false for the old
    // one.
    return units_.count(unit) != 0;
}

std::vector<MbRequest> ModbusRtuTestResponder::requests() const
{
    std::lock_guard lk(mutex_);
    return requests_;
}

}  // namespace hmi::test
