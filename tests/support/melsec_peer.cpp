/*
 * Accepts clients on one thread and gives each its own session thread, which reads a request
 * frame, has answer() apply it to the memory, and sends the reply as the current mode and delay
 * demand. Test threads and sessions share the memory, settings and request logs under mutex_, and
 * changed_ wakes the waiting calls. The sessions poll stop_, so the destructor can end them even
 * while clients stay connected.
 */
#include "support/melsec_peer.h"

#include <QByteArray>

#include <cstring>

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hmi::test {

using comms::melsec::McRequest;

namespace {

constexpr qint64 DEFAULT_POINTS = 65536;
constexpr quint16 END_OUT_OF_RANGE = 0xC056;

// Throws on unknown device letters, so a mistyped name fails the test instead of reading as zero.
quint8 code_of(const QString& device)
{
    const auto code = comms::melsec::mc_device_code(device);
    if (!code)
        throw std::invalid_argument("no device code for " + device.toStdString());
    return *code;
}

// Waits for the socket to be readable, looking at `stop` every 50 ms.
bool wait_readable(int fd, const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        // A hang-up or socket error also counts as readable; the accept() or recv() that follows
        // reports it.
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

bool read_exact(int fd, char* p, std::size_t n, const std::atomic<bool>& stop)
{
    while (n > 0) {
        if (!wait_readable(fd, stop))
            return false;
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client into
// an error return instead of a SIGPIPE that would end the test program.
void send_all(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return;
        p += r;
        n -= std::size_t(r);
    }
}

}  // namespace

MelsecPeer::MelsecPeer()
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("MelsecPeer: cannot listen on loopback");
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because serve() uses the listening socket from its first step.
    thread_ = std::thread([this] { serve(); });
}

MelsecPeer::~MelsecPeer()
{
    stop_.store(true);
    // serve() joins its sessions before it returns, so after this join no thread uses the socket
    // or the members.
    thread_.join();
    ::close(listen_fd_);
}

void MelsecPeer::serve()
{
    std::vector<std::thread> sessions;
    while (wait_readable(listen_fd_, stop_)) {
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        Mode mode;
        {
            std::lock_guard lk(mutex_);
            ++connections_;
            // The mode is read once per accepted client here, and again for each request in
            // serve_one(). Clients that are closed at once still count in connections_.
            mode = mode_;
            changed_.notify_all();
        }
        if (mode == Mode::AcceptThenClose) {
            ::close(fd);
            continue;
        }
        // Without this, Nagle's algorithm could hold back the second piece of a split reply until
        // the first is acknowledged.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard lk(mutex_);
            ++open_connections_;
        }
        sessions.emplace_back([this, fd] {
            serve_one(fd);
            ::close(fd);
            // The count drops only after the close, so a test that waits for 0 open connections
            // knows the sockets are closed on this side.
            std::lock_guard lk(mutex_);
            --open_connections_;
            changed_.notify_all();
        });
    }
    for (std::thread& t : sessions)
        t.join();
}

void MelsecPeer::serve_one(int fd)
{
    for (;;) {
        char header[comms::melsec::MC_REPLY_HEADER];
        if (!read_exact(fd, header, sizeof header, stop_))
            return;
        // The first bytes are enough to tell the length of the whole frame; the second read then
        // fetches the rest. A header that gives no length ends the connection, as there is no
        // telling where the next request would begin.
        const auto size = comms::melsec::request_frame_size(QByteArrayView(header, sizeof header));
        if (!size || *size < 0)
            return;
        QByteArray frame(*size, '\0');
        std::memcpy(frame.data(), header, sizeof header);
        if (!read_exact(fd, frame.data() + sizeof header, std::size_t(*size) - sizeof header, stop_))
            return;

        Mode mode;
        int delay;
        bool drop = false;
        {
            // Settings are copied under the lock and used after it, so a change applies from the
            // next request and a long delay does not block the test's own calls.
            std::lock_guard lk(mutex_);
            mode = mode_;
            delay = delay_ms_;
            // The countdown is shared by all connections. With 3, two requests are answered and
            // the third closes its connection; the counter then rests at 0, which turns the
            // feature off.
            if (close_after_ > 0 && --close_after_ == 0)
                drop = true;
        }
        if (drop) {
            // A dropped request bypasses answer(), so it is logged here and leaves the memory
            // untouched.
            std::lock_guard lk(mutex_);
            frames_.push_back(frame);
            if (auto r = comms::melsec::decode_request(frame))
                requests_.push_back(*r);
            changed_.notify_all();
            return;
        }
        // This runs before the mode and delay are applied: a write in Silent mode still reaches
        // the memory, and with a delay the new value is visible before the client gets its reply.
        const QByteArray reply = answer(frame);
        if (mode == Mode::Silent)
            continue;
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (mode == Mode::Split && reply.size() > 4) {
            send_all(fd, reply.constData(), 4);
            // A pause lets the first piece leave as a segment of its own.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            send_all(fd, reply.constData() + 4, std::size_t(reply.size()) - 4);
        } else {
            send_all(fd, reply.constData(), std::size_t(reply.size()));
        }
    }
}

QByteArray MelsecPeer::answer(const QByteArray& frame)
{
    std::lock_guard lk(mutex_);
    frames_.push_back(frame);
    const auto req = comms::melsec::decode_request(frame);
    // The lock is held until the return, so woken threads find the request logged and any write
    // already done. An undecodable frame is kept in frames_ only, which can therefore be longer
    // than requests_.
    changed_.notify_all();
    if (!req)
        return comms::melsec::encode_reply(0xC05C, {}, frame);  // wrong request contents
    requests_.push_back(*req);
    // The callback runs with mutex_ held, so it must not call the peer's own methods that lock it;
    // that would deadlock.
    if (end_code_for_)
        if (const quint16 code = end_code_for_(*req))
            return comms::melsec::encode_reply(code, {}, frame);
    const auto sz = sizes_.find(req->device_code);
    const qint64 limit = sz == sizes_.end() ? DEFAULT_POINTS : sz->second;
    // With the default 65536 points, head 65530 and 6 points just fit, while 7 points reach 65537
    // and are refused. The check also keeps the indexing below within the memory.
    if (qint64(req->head) + req->points > limit)
        return comms::melsec::encode_reply(END_OUT_OF_RANGE, {}, frame);
    // Memory is created at first use and filled with zeros, so a device nobody wrote reads as 0.
    std::vector<quint16>& mem = memory_[req->device_code];
    if (mem.size() < std::size_t(limit))
        mem.resize(std::size_t(limit), 0);
    if (req->command == comms::melsec::MC_BATCH_WRITE) {
        // Each point has a 16-bit cell of its own, for bit devices too; a bit is stored as 0 or 1
        // and packed only for the reply.
        for (std::size_t i = 0; i < req->data.size(); ++i)
            mem[req->head + i] = req->is_bit() ? (req->data[i] ? 1 : 0) : req->data[i];
        return comms::melsec::encode_reply(0, {});
    }
    std::vector<quint16> values(mem.begin() + req->head, mem.begin() + req->head + req->points);
    return comms::melsec::encode_reply(0, req->is_bit() ? comms::melsec::bytes_from_bits(values)
                                                        : comms::melsec::bytes_from_words(values));
}

void MelsecPeer::set_word(const QString& device, qint64 number, qint16 value)
{
    std::lock_guard lk(mutex_);
    auto& mem = memory_[code_of(device)];
    // The size set for requests does not bind the test: number 70000 grows the memory to 70001
    // points. The number must not be negative.
    if (mem.size() <= std::size_t(number))
        mem.resize(std::max<std::size_t>(std::size_t(DEFAULT_POINTS), std::size_t(number) + 1), 0);
    mem[std::size_t(number)] = quint16(value);
    changed_.notify_all();
}

qint16 MelsecPeer::word(const QString& device, qint64 number) const
{
    std::lock_guard lk(mutex_);
    const auto it = memory_.find(code_of(device));
    // Looks up without creating, so points that were never stored read as 0.
    if (it == memory_.end() || it->second.size() <= std::size_t(number))
        return 0;
    return qint16(it->second[std::size_t(number)]);
}

void MelsecPeer::set_bit(const QString& device, qint64 number, bool on)
{
    set_word(device, number, on ? 1 : 0);
}

bool MelsecPeer::bit(const QString& device, qint64 number) const
{
    return word(device, number) != 0;
}

void MelsecPeer::set_device_size(const QString& device, qint64 points)
{
    std::lock_guard lk(mutex_);
    // This moves only the limit for requests; values already stored beyond a smaller size stay and
    // can still be read with word().
    sizes_[code_of(device)] = points;
}

void MelsecPeer::set_mode(Mode m)
{
    std::lock_guard lk(mutex_);
    mode_ = m;
}

void MelsecPeer::set_reply_delay_ms(int ms)
{
    std::lock_guard lk(mutex_);
    delay_ms_ = ms;
}

void MelsecPeer::set_end_code_for(std::function<quint16(const McRequest&)> f)
{
    std::lock_guard lk(mutex_);
    end_code_for_ = std::move(f);
}

void MelsecPeer::close_after_requests(int n)
{
    std::lock_guard lk(mutex_);
    close_after_ = n;
}

std::vector<McRequest> MelsecPeer::requests() const
{
    std::lock_guard lk(mutex_);
    return requests_;
}

std::vector<QByteArray> MelsecPeer::request_frames() const
{
    std::lock_guard lk(mutex_);
    return frames_;
}

int MelsecPeer::request_count() const
{
    std::lock_guard lk(mutex_);
    return int(frames_.size());
}

void MelsecPeer::clear_requests()
{
    std::lock_guard lk(mutex_);
    requests_.clear();
    frames_.clear();
}

int MelsecPeer::connections() const
{
    std::lock_guard lk(mutex_);
    return connections_;
}

bool MelsecPeer::wait_for_open_connections(int n, int ms) const
{
    std::unique_lock lk(mutex_);
    // The count must match exactly, so 0 waits for the last session to end.
    return changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return open_connections_ == n; });
}

bool MelsecPeer::wait_for_requests(int n, int ms) const
{
    std::unique_lock lk(mutex_);
    // Counts the frames logged since the last clear_requests(), including undecodable and
    // unanswered ones.
    return changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return int(frames_.size()) >= n; });
}

bool MelsecPeer::wait_for_word(const QString& device, qint64 number, qint16 value, int ms) const
{
    const quint8 code = code_of(device);
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
        const auto it = memory_.find(code);
        return it != memory_.end() && it->second.size() > std::size_t(number) &&
               qint16(it->second[std::size_t(number)]) == value;
    });
}

}  // namespace hmi::test
