/*
 * Exchanges terminator-delimited ASCII lines with a device over TCP and turns what arrives into
 * tag notifications. A client driver dials the device itself; a server driver registers with a
 * listener shared by port, which matches a caller's IP to a driver. Both ways end in
 * attach_peer(), which installs the socket and starts a reader that splits, publishes and then
 * stores the lines. Writes become command text and go down that same socket or, with a command
 * port set, into a queue whose worker opens a second connection on demand and feeds replies back
 * as CMD_RX. The driver's flag reading_ must be true before a socket is attached, and clearing it
 * is the first step of every shutdown.
 */
#include "comms/ascii/ascii_tcp_driver.h"

#include "comms/ascii/ascii_text.h"
#include "comms/kit/driver_registry.h"
#include "comms/kit/tcp_listener.h"
#include "core/pycompat.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include <unistd.h>

namespace hmi::comms {

namespace {

// These full names are for notifications; read_tag() and write_tag() compare names with the prefix
// cut off and upper-cased, so a new tag needs an entry in both forms.
const QString RX_TAG = QStringLiteral("ATCP:RX");
const QString RX_COUNT_TAG = QStringLiteral("ATCP:RX_COUNT");
const QString LINK_TAG = QStringLiteral("ATCP:LINK");
const QString CMD_RX_TAG = QStringLiteral("ATCP:CMD_RX");
// A peer that vanishes without closing is noticed after about 8 s: 5 s of silence, then 3
// unanswered probes 1 s apart. Without this a quiet dead link would look the same as a device with
// nothing to say.
constexpr int KEEPALIVE_IDLE_S = 5;
constexpr int KEEPALIVE_INTERVAL_S = 1;
constexpr int KEEPALIVE_COUNT = 3;
constexpr int LISTEN_BACKLOG = 16;
// A rejected dial-in is logged at most this often per peer address.
constexpr double REJECT_LOG_EVERY_S = 60.0;

// Rounds to the nearest millisecond, so a wait below half a millisecond becomes 0.
std::chrono::milliseconds ms_of(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0)));
}

// These spellings share one meaning: as a server's host they accept a caller from any IP, and with
// a command port they are refused because they give nothing to dial.
bool is_any_host(const QString& host)
{
    return host.isEmpty() || host == u"0.0.0.0" || host == u"*";
}

// Expects the name without prefix and already upper-cased; "rx" would not match.
bool is_read_only(const QString& upper)
{
    return upper == u"RX" || upper == u"RX_COUNT" || upper == u"LINK" || upper == u"CMD_RX";
}

// int(value) of a connect setting; throws with the conversion's own text.
int int_setting(const Value& v, const char* what)
{
    // A blank setting is 0 and not an error, which for command_port means that no command channel
    // is made.
    if (v.is_null() || (v.is_string() && v.as_string().isEmpty()))
        return 0;
    // The range also protects the later casts to a 16-bit port, where 65536 would silently turn
    // into 0.
    const auto n = py_int(v);
    if (!n || *n < 0 || *n > 65535)
        throw std::invalid_argument(
            QStringLiteral("invalid literal for int() with base 10: %1 (%2)").arg(py_repr(v), QLatin1String(what))
                .toStdString());
    return int(*n);
}

}  // namespace

// --- the shared listener ------------------------------------------------------------

namespace ascii_tcp {

// reject_mutex guards only last_reject_log, which holds the time each rejected address was last
// logged.
struct Listener::Impl {
    TcpListener socket;
    LoopThread thread;
    std::mutex reject_mutex;
    QHash<QString, Clock::time_point> last_reject_log;
};

namespace {

// Guards by_port(). It is taken before a listener's own lock_, and the two must keep that order to
// avoid a deadlock.
std::mutex& registry_lock()
{
    static std::mutex m;
    return m;
}

// Touch this map only with registry_lock() held. It owns the listeners, while a listener holds its
// drivers weakly, so a listening port does not keep a driver alive.
std::map<int, std::shared_ptr<Listener>>& by_port()
{
    static std::map<int, std::shared_ptr<Listener>> m;
    return m;
}

}  // namespace

Listener::Listener(int port) : port_(port), impl_(std::make_unique<Impl>())
{
}

Listener::~Listener() = default;

// The caller holds lock_. The result is for comparing identity only, since it does not keep the
// driver alive. An absent key and a destroyed driver both give nullptr, so the key of a dead
// driver can be taken over.
const AsciiTcpDriver* Listener::owner_of(const QString& key) const
{
    const auto it = drivers_.constFind(key);
    if (it == drivers_.constEnd())
        return nullptr;
    return it->lock().get();
}

// Needs the listener to be owned by a shared_ptr already, because the thread gets
// shared_from_this(); that is why this is not done in the constructor. A port that cannot be
// opened throws before a thread starts.
void Listener::open()
{
    QString error;
    if (!impl_->socket.open(std::uint16_t(port_), LISTEN_BACKLOG, &error))
        throw std::runtime_error(error.toStdString());
    impl_->thread.start(shared_from_this(), Clock::steady(), [this](PollRun& run) { accept_loop(run); });
}

// The accept thread is stopped first, so that the socket is not closed under its feet.
void Listener::close()
{
    impl_->thread.stop();
    impl_->socket.close();
}

bool Listener::accept_thread_alive() const
{
    return impl_->thread.alive();
}

// Devices with different IPs share one listener on a port, and each IP has one driver. Any-host
// spellings all become the empty key, so a second device using another of them on the same port is
// still a conflict.
std::shared_ptr<Listener> Listener::register_driver(int port, const QString& device_ip,
                                                    const std::shared_ptr<AsciiTcpDriver>& driver)
{
    const QString key = is_any_host(device_ip) ? QString() : device_ip;
    std::lock_guard reg(registry_lock());
    auto& slot = by_port()[port];
    if (!slot) {
        auto fresh = std::shared_ptr<Listener>(new Listener(port));
        try {
            fresh->open();
        } catch (...) {
            // by_port()[port] has already created an empty slot. It must not stay, because
            // unregister_driver() uses the listener it finds without a null test.
            by_port().erase(port);
            throw;
        }
        slot = fresh;
    }
    std::lock_guard lk(slot->lock_);
    const AsciiTcpDriver* holder = slot->owner_of(key);
    // The same driver may register again; only a different, living holder is a conflict.
    if (holder && holder != driver.get())
        throw std::runtime_error(QStringLiteral("port %1 is already used by another device for %2 -- give each "
                                                "device its own Host / IP")
                                     .arg(port)
                                     .arg(key.isEmpty() ? QStringLiteral("any source IP") : key)
                                     .toStdString());
    slot->drivers_.insert(key, driver);
    return slot;
}

// Does nothing for a port that has no listener, and closes the port when its last driver leaves.
void Listener::unregister_driver(int port, const AsciiTcpDriver* driver)
{
    std::lock_guard reg(registry_lock());
    const auto it = by_port().find(port);
    if (it == by_port().end())
        return;
    // This copy keeps the listener alive after the map entry is erased, until close() has
    // finished.
    const std::shared_ptr<Listener> l = it->second;
    bool empty = false;
    {
        std::lock_guard lk(l->lock_);
        for (auto d = l->drivers_.begin(); d != l->drivers_.end();) {
            // When the driver's destructor calls this, its weak pointer has already expired and
            // can't be compared, so expired entries are removed as well as the matching one.
            const auto held = d->lock();
            d = (!held || held.get() == driver) ? l->drivers_.erase(d) : std::next(d);
        }
        empty = l->drivers_.isEmpty();
    }
    if (empty) {
        by_port().erase(it);
        // Runs after lock_ is released, which the accept loop may still need, but with the
        // registry still locked, so that a new registration can't try to bind the port before the
        // old socket is closed.
        l->close();
    }
}

// Each pass waits at most RECV_WAKE_S for a caller, so a stop request is noticed and the drivers'
// alive stamps stay fresh even when nobody dials in.
void Listener::accept_loop(PollRun& run)
{
    while (run.running()) {
        int fd = -1;
        QString peer_ip, error;
        const auto got = impl_->socket.accept(ms_of(AsciiTcpDriver::RECV_WAKE_S), &fd, &peer_ip, &error);
        if (got == TcpListener::Accept::Closed)
            return;
        std::vector<std::shared_ptr<AsciiTcpDriver>> drivers;
        std::shared_ptr<AsciiTcpDriver> chosen;
        QStringList known;
        {
            // Strong references are collected under the lock and used after it is released, so the
            // calls into the drivers run without holding up registration.
            std::lock_guard lk(lock_);
            for (auto it = drivers_.cbegin(); it != drivers_.cend(); ++it) {
                if (auto d = it->lock())
                    drivers.push_back(std::move(d));
                known << it.key();
            }
            if (got == TcpListener::Accept::Connection) {
                // A driver set up for exactly this IP wins over the one that takes any source; the
                // order of the two lookups decides that.
                chosen = drivers_.value(peer_ip).lock();
                if (!chosen)
                    chosen = drivers_.value(QString()).lock();
            }
        }
        if (got == TcpListener::Accept::TimedOut) {
            for (const auto& d : drivers)
                d->stamp_alive();
            continue;
        }
        if (got == TcpListener::Accept::Failed) {
            // The port goes on accepting (out of descriptors, a reset before
            // the accept); the pause keeps a persistent failure from spinning.
            for (const auto& d : drivers)
                d->record_error(DriverErrorKind::TransportLost,
                                QStringLiteral("accept on port %1: %2").arg(port_).arg(error));
            run.sleep_for_seconds(AsciiTcpDriver::RECV_WAKE_S);
            continue;
        }
        if (chosen) {
            auto link = std::make_shared<TcpLink>();
            // From here the link owns the descriptor; only the rejected path below closes it by
            // hand.
            link->adopt(fd);
            chosen->attach_peer(std::move(link));
            continue;
        }
        const QString msg = QStringLiteral("rejected connection on port %1 from %2 -- no device configured for "
                                           "that IP (expecting %3)")
                                .arg(port_)
                                .arg(peer_ip, known.join(QStringLiteral(", ")));
        bool log = false;
        {
            std::lock_guard lk(impl_->reject_mutex);
            const Clock::time_point now = Clock::steady()->now();
            const auto last = impl_->last_reject_log.constFind(peer_ip);
            // A device that redials every 5 s is logged at 0 s and again at 60 s; the 11 attempts
            // between only refresh the stored error.
            log = last == impl_->last_reject_log.constEnd() || Clock::steady()->seconds_since(*last) >= REJECT_LOG_EVERY_S;
            if (log)
                impl_->last_reject_log.insert(peer_ip, now);
        }
        for (const auto& d : drivers) {
            if (log)
                d->record_error(DriverErrorKind::Refused, msg);
            else
                d->_store_last_error(DriverErrorKind::Refused, msg);
        }
        ::close(fd);  // without reading from it
    }
}

// --- the command channel ------------------------------------------------------------

struct CommandChannel::State {
    // Held weakly, so that the worker thread, which keeps this state alive, does not also keep the
    // driver alive.
    std::weak_ptr<AsciiTcpDriver> driver;
    QString host;
    int port = 0;
    double timeout_s = MIN_CONNECT_TIMEOUT_S;
    std::atomic<bool> running{true};
    // Guards the queue. running is atomic for the worker's quick tests, but it is cleared under
    // this mutex so that it changes together with the queue.
    mutable std::mutex queue_mutex;
    std::condition_variable queue_cv;
    std::deque<Command> queue;
    // Mirrors whether sock is set, so that other threads can ask without touching the worker's
    // pointer.
    std::atomic<bool> open{false};
    std::unique_ptr<TcpLink> sock;  // the worker's
    QByteArray buf;                  // the worker's
    LoopThread worker;

    QString label() const { return host + u':' + QString::number(port); }
    // Once the driver is gone, errors are dropped silently.
    void set_error(DriverErrorKind kind, const QString& m) const
    {
        if (auto d = driver.lock())
            d->record_error(kind, m);
    }
    std::optional<Command> take(double wait_s);
    void work(PollRun& run);
    bool send(PollRun& run, const QByteArray& payload, const QString& label);
    bool connect(PollRun& run);
    void drain();
    void disconnect();
};

CommandChannel::CommandChannel(const std::shared_ptr<AsciiTcpDriver>& driver, QString host, int port, double timeout_s)
    : st_(std::make_shared<State>())
{
    st_->driver = driver;
    st_->host = std::move(host);
    st_->port = port;
    st_->timeout_s = std::max(timeout_s, MIN_CONNECT_TIMEOUT_S);
    auto st = st_;
    // Started last: the worker reads driver, host, port and timeout_s without a lock, so they must
    // be set before it runs.
    st_->worker.start(st_, Clock::steady(), [st](PollRun& run) { st->work(run); });
}

CommandChannel::~CommandChannel()
{
    close();
}

QString CommandChannel::label() const
{
    return st_->label();
}

bool CommandChannel::is_open() const
{
    return st_->open.load();
}

bool CommandChannel::worker_alive() const
{
    return st_->worker.alive();
}

// Only queues, so the caller never waits for the network; a failure on the way to the device shows
// up later as the driver's error. With QUEUE_MAX commands waiting, the new one is dropped and the
// older ones keep their places.
void CommandChannel::send(QByteArray payload, const QString& hold, const QString& label)
{
    {
        std::lock_guard lk(st_->queue_mutex);
        // Tested under the same mutex close() holds while it clears the queue, so no command can
        // slip in behind the clearing.
        if (!st_->running.load())
            return;  // never written after close
        if (int(st_->queue.size()) < QUEUE_MAX) {
            st_->queue.push_back({std::move(payload), hold, label});
            st_->queue_cv.notify_all();
            return;
        }
    }
    // The queue lock is already released here, so recording the error does not block the worker.
    st_->set_error(DriverErrorKind::Timeout,
                   QStringLiteral("command port %1: %2 commands already waiting -- dropped (is the device reachable?)")
                       .arg(st_->label())
                       .arg(QUEUE_MAX));
}

// Commands still waiting are discarded, not sent. The destructor calls this again after an
// explicit close.
void CommandChannel::close()
{
    {
        std::lock_guard lk(st_->queue_mutex);
        // Changed under the mutex, so that a worker between testing its condition and going to
        // sleep can't miss the wake-up.
        st_->running.store(false);
        st_->queue.clear();
        st_->queue_cv.notify_all();
    }
    st_->worker.stop();
}

// Gives nothing on a timeout and also when the channel is closing, even if a command were still
// queued.
std::optional<CommandChannel::Command> CommandChannel::State::take(double wait_s)
{
    std::unique_lock lk(queue_mutex);
    queue_cv.wait_for(lk, ms_of(wait_s), [this] { return !queue.empty() || !running.load(); });
    if (queue.empty() || !running.load())
        return std::nullopt;
    Command c = std::move(queue.front());
    queue.pop_front();
    return c;
}

// One thread does everything with the socket: it sends, collects replies and decides when to let
// the connection go. The device is therefore dialed only when there is something to send.
void CommandChannel::State::work(PollRun& run)
{
    constexpr double never = std::numeric_limits<double>::infinity();
    // Infinity means that no release is planned, as the clock can never reach it.
    double release_at = never;  // steady seconds
    const auto now_s = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    while (running.load() && run.running()) {
        // With a connection open the wait is TICK_S, because replies and the release time are
        // looked at only between waits.
        if (auto c = take(sock ? TICK_S : AsciiTcpDriver::RECV_WAKE_S)) {
            if (send(run, c->payload, c->label)) {
                // A latching command cancels an earlier release time and keeps the connection
                // until a later command sets one. A releasing command leaves REPLY_WAIT_S for the
                // answer, and others leave IDLE_RELEASE_S.
                if (c->hold == HOLD_LATCH)
                    release_at = never;
                else
                    release_at = now_s() + (c->hold == HOLD_RELEASE ? REPLY_WAIT_S : IDLE_RELEASE_S);
            }
        }
        if (sock) {
            drain();
            // sock is tested again because drain() may just have dropped it.
            if (sock && now_s() >= release_at) {
                disconnect();
                release_at = never;
            }
        }
    }
    // Closed on the worker's own thread, the only one that uses sock and buf.
    disconnect();
}

// The device may have closed a held connection unnoticed, which shows only on sending. The first
// failure is therefore silent and leads to a fresh connection; only the second is reported. A
// failed connect() has already reported its own reason.
bool CommandChannel::State::send(PollRun& run, const QByteArray& payload, const QString& label)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!sock && !connect(run))
            return false;
        QString error;
        const auto st = sock->send_all(payload.constData(), std::size_t(payload.size()),
                                       TcpLink::Clock::now() + ms_of(AsciiTcpDriver::RECV_WAKE_S), &error);
        if (st == TcpLink::Status::Ok) {
            if (auto d = driver.lock())
                d->log_info(QStringLiteral("command port %1: sent %2").arg(this->label(), py_repr_string(label)));
            return true;
        }
        disconnect();
        if (attempt == 1)
            set_error(DriverErrorKind::TransportLost, QStringLiteral("command port %1 send: %2").arg(this->label(), error));
    }
    return false;
}

// Only a refusal is tried again, REFUSED_RETRIES times after the first attempt with a pause
// between, since another program may be about to release the port. A timeout or other error ends
// the attempt at once.
bool CommandChannel::State::connect(PollRun& run)
{
    for (int attempt = 0; attempt <= REFUSED_RETRIES; ++attempt) {
        if (!running.load())
            return false;
        auto link = std::make_unique<TcpLink>();
        QString error;
        const auto st = link->open(host, std::uint16_t(port), ms_of(timeout_s), &error);
        if (st == TcpLink::Status::Ok) {
            sock = std::move(link);
            open.store(true);
            // Leftovers of an earlier connection must not become the start of this one's first
            // reply.
            buf.clear();
            return true;
        }
        if (link->open_errno() == ECONNREFUSED) {
            if (attempt < REFUSED_RETRIES) {
                run.sleep_for_seconds(REFUSED_RETRY_S);
                continue;
            }
            set_error(DriverErrorKind::Refused,
                      QStringLiteral("command port %1: refused -- the device's command port only accepts one "
                                     "connection and another program (a second HMI/Runtime, the Dev Tool, or a "
                                     "vendor tool) is holding it -- close that program; power-cycle the device if "
                                     "none is running")
                          .arg(label()));
            return false;
        }
        if (st == TcpLink::Status::TimedOut) {
            set_error(DriverErrorKind::Timeout,
                      QStringLiteral("command port %1: no answer within %2s -- device off, wrong IP, or blocked by "
                                     "the network/firewall")
                          .arg(label(), format_fixed(timeout_s, 0)));
            return false;
        }
        set_error(DriverErrorKind::TransportLost, QStringLiteral("command port %1: %2").arg(label(), error));
        return false;
    }
    return false;
}

// Takes what has already arrived without waiting: the receive deadline is the present moment, so
// an empty socket returns at once.
void CommandChannel::State::drain()
{
    const auto d = driver.lock();
    // Without a driver the terminator is unknown, and the replies are cut but go nowhere.
    const QByteArray term = d ? d->term_bytes() : QByteArrayLiteral("\r");
    char chunk[4096];
    while (sock) {
        std::size_t got = 0;
        QString error;
        const auto st = sock->recv_some(chunk, sizeof chunk, &got, TcpLink::Clock::now(), &error);
        if (st == TcpLink::Status::TimedOut)
            return;  // nothing waiting
        if (st != TcpLink::Status::Ok || got == 0) {
            disconnect();  // the device closed its end, or the receive failed
            return;
        }
        buf.append(chunk, qsizetype(got));
        qsizetype at;
        // With CR as terminator, "OK" CR "ER" publishes "OK" and keeps "ER" for the next receive.
        while ((at = buf.indexOf(term)) >= 0) {
            const QByteArray line = buf.left(at);
            buf.remove(0, at + term.size());
            if (d)
                d->publish_cmd_reply(line);
        }
        // Measured after the complete lines are removed, so only an unfinished reply counts toward
        // the limit.
        if (buf.size() > MAX_BUFFER_BYTES) {
            // A device that never ends its reply: the connection is released.
            set_error(DriverErrorKind::Protocol,
                      QStringLiteral("command port %1: reply longer than %2 bytes without the terminator -- released")
                          .arg(label())
                          .arg(MAX_BUFFER_BYTES));
            // Cleared before disconnect(), which would otherwise publish the overlong remainder as
            // a reply.
            buf.clear();
            disconnect();
            return;
        }
    }
}

// A device may answer and close without a terminator, so a remainder that isn't blank is published
// as the final reply. Calling this with no connection is harmless.
void CommandChannel::State::disconnect()
{
    // Moving the link out first leaves sock empty for the rest of the worker's loop.
    std::unique_ptr<TcpLink> s = std::move(sock);
    open.store(false);
    if (!s)
        return;
    bool blank = true;
    for (const char c : buf)
        blank = blank && (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
    if (!blank)
        if (auto d = driver.lock())
            d->publish_cmd_reply(buf);
    buf.clear();
    s->shutdown();
    s->close();
}

}  // namespace ascii_tcp

// --- the driver ---------------------------------------------------------------------

AsciiTcpDriver::AsciiTcpDriver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("AsciiTcpDriver"), std::move(clock))
{
}

// Does the cleanup for a driver that was never disconnected. The socket is shut before the reader
// is stopped, so that a receive in progress wakes instead of waiting out its deadline.
AsciiTcpDriver::~AsciiTcpDriver()
{
    reading_.store(false);
    if (cmd_)
        cmd_->close();
    if (listen_port_)
        ascii_tcp::Listener::unregister_driver(*listen_port_, this);
    close_socket(sock_);
    reader_.stop();
}

// The prefix matches in any case, but the rest keeps its own, because it may be the command text
// itself: "atcp:Mute" gives "Mute".
QString AsciiTcpDriver::mnemonic(const QString& tag)
{
    if (tag.startsWith(QLatin1String("ATCP:"), Qt::CaseInsensitive))
        return tag.mid(5);
    return tag;
}

QByteArray AsciiTcpDriver::term_bytes() const
{
    return ascii::terminator_bytes(terminator_);
}

// Hands out a shared owner, so a socket in use by the caller outlives its replacement by another
// connection.
std::shared_ptr<TcpLink> AsciiTcpDriver::current_sock() const
{
    std::lock_guard lk(peer_lock_);
    return sock_;
}

void AsciiTcpDriver::close_socket(const std::shared_ptr<TcpLink>& sock)
{
    // The shutdown wakes its reader; the descriptor closes with the last owner.
    if (sock)
        sock->shutdown();
}

// True means different things by mode: a client has reached the device, while a server has only
// opened its port and may still have no device. LINK tells whether one is there.
bool AsciiTcpDriver::connect(const Settings& s)
{
    _open_notifications();
    terminator_ = ascii::terminator_name(s.get(u"terminator", Value("CR")));
    const Value mode = s.get(u"mode", Value("client"));
    // Any value other than exactly "server" makes a client.
    server_ = mode.is_string() && mode.as_string() == u"server";
    const QString host = py_strip(py_str(s.get(u"host", Value("192.168.1.1"))));
    const Value port_setting = s.get(u"port", Value(9004));
    int port = 0, command_port = 0;
    double timeout_s = 2.0;
    try {
        port = int_setting(port_setting, "port");
        command_port = int_setting(s.get(u"command_port", Value(0)), "command_port");
        const Value t = s.get(u"timeout", Value(2.0));
        // Unlike the ports, a timeout text that can't be parsed is no error and falls back to 2.0.
        timeout_s = t.is_int() ? double(t.as_int()) : t.is_float() ? t.as_float() : parse_py_float(py_str(t)).value_or(2.0);
    } catch (const std::exception& e) {
        _set_last_error(DriverErrorKind::BadAddress, QString::fromUtf8(e.what()));
        return false;
    }
    // In server mode the host only says who may call in and can be open, but the command channel
    // has to dial it.
    if (command_port != 0 && is_any_host(host)) {
        _set_last_error(DriverErrorKind::BadAddress, QStringLiteral("Command Port needs the device's real IP in Device IP"));
        return false;
    }
    // Must come before the listener or the dialing: attach_peer() closes any socket it gets while
    // this is false, and a device may call in as soon as the driver is registered.
    reading_.store(true);
    _set_connected(true, false);
    _set_consecutive_failed_cycles(0);
    stamp_alive();
    auto self = std::static_pointer_cast<AsciiTcpDriver>(shared_from_this());
    if (server_) {
        try {
            listener_ = ascii_tcp::Listener::register_driver(port, host, self);
        } catch (const std::exception& e) {
            reading_.store(false);
            _set_last_error(DriverErrorKind::TransportLost,
                            QStringLiteral("listen on port %1: %2").arg(py_str(port_setting), QString::fromUtf8(e.what())));
            return false;
        }
        // Set only after a successful registration, because the shutdown paths take it as the sign
        // that there is something to unregister.
        listen_port_ = port;
    } else {
        auto link = std::make_shared<TcpLink>();
        QString error;
        if (link->open(host, std::uint16_t(port), ms_of(timeout_s), &error) != TcpLink::Status::Ok) {
            reading_.store(false);
            _set_last_error(DriverErrorKind::TransportLost,
                            QStringLiteral("connect %1:%2: %3").arg(host, py_str(port_setting), error));
            return false;
        }
        attach_peer(std::move(link));
    }
    // An unreachable command port does not fail the connect, since the channel dials only when its
    // first command arrives.
    if (command_port != 0) {
        std::lock_guard lk(cmd_mutex_);
        cmd_ = std::make_shared<ascii_tcp::CommandChannel>(self, host, command_port, timeout_s);
    }
    return true;
}

void AsciiTcpDriver::disconnect()
{
    // Before peer_lock_ is taken below, so that attach_peer() either sees false and closes its
    // socket or has already stored one that this method picks up.
    reading_.store(false);
    // First, not last: this disconnect hands out nothing of its own, and a
    // line being handed out must be done before the socket goes.
    _close_notifications();
    std::shared_ptr<ascii_tcp::CommandChannel> cmd;
    {
        std::lock_guard lk(cmd_mutex_);
        // Moved out under the lock and closed after it, so write_tag() is not blocked while the
        // worker stops.
        cmd = std::move(cmd_);
    }
    if (cmd)
        cmd->close();
    if (listen_port_) {
        ascii_tcp::Listener::unregister_driver(*listen_port_, this);
        listen_port_.reset();
    }
    std::shared_ptr<TcpLink> sock;
    {
        std::lock_guard lk(peer_lock_);
        // With sock_ empty, the reader's peer_lost() finds another value than its own and reports
        // no loss for a wanted shutdown.
        sock = std::move(sock_);
    }
    close_socket(sock);
}

// The newest connection wins. A device that restarts and dials in again replaces its old
// connection, which may still look alive.
void AsciiTcpDriver::attach_peer(std::shared_ptr<TcpLink> sock)
{
    sock->enable_keepalive(KEEPALIVE_IDLE_S, KEEPALIVE_INTERVAL_S, KEEPALIVE_COUNT);
    std::shared_ptr<TcpLink> old;
    {
        std::lock_guard lk(peer_lock_);
        if (!reading_.load()) {
            sock->close();
            return;
        }
        old = std::exchange(sock_, sock);
        // Started while peer_lock_ is held: the reader's first check calls current_sock(), which
        // waits for the lock and then sees the new socket.
        reader_.start(shared_from_this(), clock_ptr(), [this, sock](PollRun& run) { reader_loop(run, sock); });
    }
    close_socket(old);  // its reader ends without a loss: its run was replaced
    // Outside peer_lock_, because set_link() takes link_lock_ first and peer_lock_ inside it.
    set_link(sock, true);
}

// Serves one connection until it is lost, replaced or stopped. Each pass receives one block, hands
// out its complete lines and keeps the unfinished rest for the next.
void AsciiTcpDriver::reader_loop(PollRun& run, const std::shared_ptr<TcpLink>& sock)
{
    const QByteArray term = term_bytes();
    QByteArray buf;
    QString line_text;  // the latest line's text, its buffer reused while nothing holds it
    char chunk[4096];
    const auto wanted = [&] { return run.running() && reading_.load() && current_sock() == sock; };
    while (wanted()) {
        // A receiver that is behind stops the reading here: the bytes wait
        // in the socket, and the peer's own window slows it down.
        if (!_wait_for_room(wanted))
            return;
        std::size_t got = 0;
        QString error;
        const auto st = sock->recv_some(chunk, sizeof chunk, &got, TcpLink::Clock::now() + ms_of(RECV_WAKE_S), &error);
        if (st == TcpLink::Status::TimedOut) {
            stamp_alive();
            continue;
        }
        if (st != TcpLink::Status::Ok) {
            // A receive that fails because this side stopped the reading is not a loss.
            if (reading_.load() && run.running())
                peer_lost(sock, error == u"connection closed by the peer" ? QStringLiteral("device closed the connection")
                                                                          : QStringLiteral("read: ") + error);
            return;
        }
        stamp_alive();
        buf.append(chunk, qsizetype(got));
        // Every complete line of the block, then one removal of what they
        // used; the publishing lock, the notification gate and the text lock
        // are taken once for the block, not once for each of its lines. The
        // latest line and its count are stored for other threads together at
        // the block's end; a subscriber reading RX or RX_COUNT on this thread
        // meanwhile gets the line being handed out, and only a line something
        // asks for is made text.
        qsizetype from = 0, at;
        {
            std::lock_guard lk(publish_mutex_);
            // The reader of a connection that was just replaced may still
            // hand out its last block beside the new one's reader: each
            // block waits for room in turn, so together they hold no more
            // than one block past the share. (A stopped driver hands out
            // nothing more.)
            if (!_wait_for_room([&] { return run.running() && reading_.load(); }))
                return;
            NotifyBatch batch(*this);
            // Only a publisher writes the count, under publish_mutex_.
            BlockLine latest(line_text);
            // Counting goes on from the stored total in a private copy; settle() writes it back
            // once for the block.
            latest.count = rx_count_;
            const HandingOut handing_out(this, &latest);
            // With CR as terminator, "A" CR "B" CR "C" publishes "A" at 0 and "B" at 2; from ends
            // at 4, and "C" waits for its terminator.
            while ((at = buf.indexOf(term, from)) >= 0) {
                publish(batch, latest, QByteArrayView(buf).sliced(from, at - from));
                from = at + term.size();
            }
            // A peer that never sends the terminator can't grow the buffer without end: the long
            // remainder is handed out as a line, and what follows starts a new one.
            if (buf.size() - from > MAX_LINE_BYTES) {
                publish(batch, latest, QByteArrayView(buf).sliced(from));
                from = buf.size();
            }
            settle(latest);
            // Only after settle(), because latest.raw points into buf until then.
            buf.remove(0, from);
        }
    }
}

void AsciiTcpDriver::set_link(const std::shared_ptr<TcpLink>& sock, bool up)
{
    // The thread that accepted a connection may come here only after the
    // connection's reader has already seen it lost: its LINK up would then
    // stand for a connection that is gone.
    std::lock_guard order(link_lock_);
    // Only for a link going up. For one going down, peer_lost() has already emptied sock_, so this
    // test would not fit.
    if (up) {
        std::lock_guard lk(peer_lock_);
        if (sock_ != sock)
            return;
    }
    // Only a change is told, so a connection that replaces another while LINK is up makes no
    // notification.
    if (link_.exchange(up) == up)
        return;
    // While paused the new state is still kept in link_, and start_polling() tells it later.
    if (!paused_.load())
        _notify_any_case(LINK_TAG, up);
}

void AsciiTcpDriver::peer_lost(const std::shared_ptr<TcpLink>& sock, const QString& message)
{
    {
        std::lock_guard lk(peer_lock_);
        // Someone has already replaced or removed this connection, so its end must not pull LINK
        // down.
        if (sock_ != sock)
            return;
        sock_.reset();
    }
    close_socket(sock);
    set_link(sock, false);
    _set_last_error(DriverErrorKind::TransportLost, message);
    // A server goes on listening and stays connected with LINK down; a client has nothing left.
    if (!server_)
        _set_connected(false, true);
}

// Decodes at most once per line, however many ask. The reference holds only until the next line,
// which reuses the text.
const QString& AsciiTcpDriver::BlockLine::decoded()
{
    if (!made) {
        ascii::decode_ascii_replace_into(text, raw);
        made = true;
    }
    return text;
}

// One pointer per thread, so read_tag() can tell a subscriber called from within the hand-out from
// any other reader, without a lock.
thread_local const AsciiTcpDriver::HandingOut* AsciiTcpDriver::handing_out_ = nullptr;

// Scopes may nest on a thread; each remembers the one around it and restores it at its end, so
// they must end in reverse order.
AsciiTcpDriver::HandingOut::HandingOut(const AsciiTcpDriver* d, BlockLine* l) : driver(d), line(l), outer(handing_out_)
{
    handing_out_ = this;
}

AsciiTcpDriver::HandingOut::~HandingOut()
{
    handing_out_ = outer;
}

// A line with nothing left after stripping is neither counted nor told, and the line before it
// stays the latest.
void AsciiTcpDriver::publish(NotifyBatch& batch, BlockLine& latest, QByteArrayView raw)
{
    const QByteArrayView kept = ascii::strip_ascii_space(raw);
    if (kept.isEmpty())
        return;
    latest.raw = kept;
    latest.made = false;
    const qint64 n = ++latest.count;
    _set_consecutive_failed_cycles(0);
    // The line has been counted by now, so RX_COUNT and the stored RX keep moving while
    // notifications are paused.
    if (paused_.load())
        return;
    // The values are passed as functions, so a line nobody asks for is never decoded.
    batch.notify_any_case(rx_target_, [&latest] { return Value(latest.decoded()); });
    batch.notify_any_case(rx_count_target_, [n] { return Value(static_cast<long long>(n)); });
}

void AsciiTcpDriver::settle(BlockLine& latest)
{
    // No line was completed in this block, so the stored line and count stay.
    if (latest.raw.isEmpty())
        return;
    // The line moves into place; the one it replaces becomes the reader's
    // buffer (reused when nothing holds it, never freed under the lock).
    latest.decoded();
    const qint64 n = latest.count;
    // Besides letting go of the buffer, an empty raw sends read_tag() on this thread back to the
    // stored values.
    latest.raw = {};
    latest.made = false;
    {
        // The line and its count go out together: a thread reading the count
        // and then the line gets that line or a later one.
        std::lock_guard t(text_mutex_);
        if (latest_rx_)
            std::swap(*latest_rx_, latest.text);
        else
            latest_rx_ = std::exchange(latest.text, QString());
        // Written under both publish_mutex_ and text_mutex_, so holding either one is enough to
        // read it.
        rx_count_ = n;
    }
}

// Runs on the command channel's worker. text_mutex_ is released before the notification, since a
// subscriber may call read_tag(), which takes it.
void AsciiTcpDriver::publish_cmd_reply(const QByteArray& raw)
{
    const QString text = ascii::strip_decode(raw);
    if (text.isEmpty())
        return;
    {
        std::lock_guard t(text_mutex_);
        latest_cmd_rx_ = text;
    }
    if (!paused_.load())
        _notify_any_case(CMD_RX_TAG, text);
}

// Nothing is polled, so the tag list and interval are ignored. Notifications are resumed first and
// the present state told afterwards, so a change in between may be told twice but is not lost.
void AsciiTcpDriver::start_polling(const QStringList&, int)
{
    paused_.store(false);
    {
        // In order with LINK's changes: a value read before one of them
        // must not be told after it.
        std::lock_guard order(link_lock_);
        _notify_any_case(LINK_TAG, link_.load());
    }
    std::optional<QString> rx;
    qint64 count = 0;
    {
        std::lock_guard t(text_mutex_);
        // Copied together under the lock, so the line and count belong to each other, and told
        // after it is released.
        rx = latest_rx_;
        count = rx_count_;
    }
    // Before the first line arrives, neither RX nor RX_COUNT is told.
    if (rx) {
        _notify_any_case(RX_TAG, *rx);
        _notify_any_case(RX_COUNT_TAG, Value(static_cast<long long>(count)));
    }
}

// Only notifications pause; the reader keeps receiving, counting and storing.
void AsciiTcpDriver::stop_polling()
{
    paused_.store(true);
}

bool AsciiTcpDriver::poll_thread_alive() const
{
    // A server is judged by its accept thread, because a reader exists only once a device has
    // dialed in.
    if (server_)
        return listener_ && listener_->accept_thread_alive();
    return reader_.alive();
}

// False is normal between commands, as the channel connects on demand.
bool AsciiTcpDriver::command_port_open() const
{
    std::lock_guard lk(cmd_mutex_);
    return cmd_ && cmd_->is_open();
}

// Null stands for an unknown name and for a text that has not arrived yet, while RX_COUNT starts
// as a number.
Value AsciiTcpDriver::read_tag(const QString& tag)
{
    const QString m = py_strip(mnemonic(tag)).toUpper();
    // The stored values change only at the block's end. In a block with "A" and "B", a subscriber
    // told of "A" reads "A" here, while other threads still read the last line of an earlier
    // block.
    if (handing_out_ && handing_out_->driver == this && !handing_out_->line->raw.isEmpty()) {
        // A subscriber of this block's lines: the line being handed out.
        if (m == u"RX")
            return Value(handing_out_->line->decoded());
        if (m == u"RX_COUNT")
            return Value(static_cast<long long>(handing_out_->line->count));
    }
    std::lock_guard t(text_mutex_);
    if (m == u"RX")
        return latest_rx_ ? Value(*latest_rx_) : Value();
    if (m == u"RX_COUNT")
        return Value(static_cast<long long>(rx_count_));
    if (m == u"LINK")
        return Value(link_.load());
    if (m == u"CMD_RX")
        return latest_cmd_rx_ ? Value(*latest_cmd_rx_) : Value();
    return {};
}

// Numbers are normalized before formatting: the text "7.0" becomes the float 7.0 and then the
// integer 7, while "7.5" stays a float and "abc" stays text. Both a null value and a failed format
// give nothing, but only the failure sets the last error.
std::optional<QString> AsciiTcpDriver::format_command(const QString& m, const Value& value)
{
    if (value.is_null())
        return std::nullopt;
    Value v = value;
    if (v.is_string()) {
        const QString t = py_strip(v.as_string());
        // Integer first, because a text such as "12" would also parse as a float.
        if (const auto i = parse_py_int(t))
            v = Value(static_cast<long long>(*i));
        else if (const auto f = parse_py_float(t))
            v = Value(*f);
    }
    if (v.is_float()) {
        const double f = v.as_float();
        if (std::isfinite(f) && f == std::trunc(f))
            if (const auto i = float_to_int(f))
                v = Value(static_cast<long long>(*i));
    }
    try {
        return brace_format(m, v);
    } catch (const BraceFormatError& e) {
        _set_last_error(DriverErrorKind::BadAddress, QStringLiteral("write %1: can't format value %2 (%3) -- not sent")
                                                         .arg(py_repr_string(m), py_repr(v), QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

// The tag name itself is the command: TX sends the value as text, a name with braces is a
// template, one with a bar holds an on and an off command, and any other is sent as it stands on a
// true value.
WriteAck AsciiTcpDriver::write_tag(const QString& tag, const Value& value)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{[^{}]*\\}"));
    const QString m = py_strip(mnemonic(tag));
    const QString upper = m.toUpper();
    if (is_read_only(upper))
        return WriteAck::refused(QStringLiteral("%1 is read-only").arg(tag));
    QString command;
    if (upper == u"TX") {
        // TX is tested before the template and pair forms, and the value's own braces or bars are
        // sent unchanged.
        command = py_str(value);
    } else if (placeholder.match(m).hasMatch()) {
        const auto filled = format_command(m, value);
        // A null value sends nothing and still counts as done; a format failure is refused with
        // the error just stored.
        if (!filled)
            return value.is_null() ? WriteAck::sent() : WriteAck::refused(last_error());
        command = *filled;
    } else if (const qsizetype bar = m.indexOf(u'|'); bar >= 0) {
        // "PWR ON|PWR OFF" sends "PWR ON" for a true value and "PWR OFF" for a false one.
        command = py_strip(value.truthy() ? m.left(bar) : m.mid(bar + 1));
    } else {
        if (!value.truthy())
            return WriteAck::sent();  // a button's release fires nothing
        command = m;
    }
    // Lets one half of a pair be empty: "MUTE|" sends nothing on a false value.
    if (command.isEmpty())
        return WriteAck::sent();
    const QByteArray payload = ascii::encode_replacing(command) + term_bytes();
    std::shared_ptr<ascii_tcp::CommandChannel> cmd;
    {
        std::lock_guard lk(cmd_mutex_);
        cmd = cmd_;
    }
    if (cmd) {
        const bool pair = m.contains(u'|');
        // The on half of a pair keeps the command connection open and the off half lets it go soon
        // after; single commands use the idle time.
        const QString hold = pair ? (value.truthy() ? HOLD_LATCH : HOLD_RELEASE) : HOLD_IDLE;
        cmd->send(payload, hold, command);
        // Here sent means queued; a later failure appears only in the driver's last error.
        return WriteAck::sent();
    }
    const auto sock = current_sock();
    if (!sock) {
        if (server_) {
            const QString text = QStringLiteral("write %1 skipped -- device not connected in").arg(py_repr_string(command));
            _set_last_error(DriverErrorKind::TransportLost, text);
            return WriteAck::not_connected(text);
        }
        return WriteAck::not_connected(QStringLiteral("not connected"));
    }
    // Keeps the bytes of two writers from mixing within a line.
    std::lock_guard lk(send_lock_);
    QString error;
    if (sock->send_all(payload.constData(), std::size_t(payload.size()), TcpLink::Clock::now() + ms_of(RECV_WAKE_S),
                       &error) != TcpLink::Status::Ok) {
        _set_last_error(DriverErrorKind::TransportLost,
                        QStringLiteral("write %1: %2").arg(py_repr_string(command), error));
        return WriteAck::not_connected(last_error());
    }
    return WriteAck::sent();
}

void register_ascii_tcp_driver(DriverRegistry& registry)
{
    const auto spec = [](const char* setting, const char* key, Value value) {
        return SettingSpec{QString::fromLatin1(setting), QString::fromLatin1(key), std::move(value)};
    };
    // The defaults repeat the fallbacks in connect(), so a change to one needs the same change in
    // the other.
    DriverEntry e{QStringLiteral("ascii_tcp"), driver_factory<AsciiTcpDriver>(),
                  {{spec("host", "host", Value("192.168.1.1")), spec("port", "port", Value(9004)),
                    spec("timeout", "timeout_s", Value(2.0)), spec("terminator", "terminator", Value("CR")),
                    spec("mode", "mode", Value("client")), spec("command_port", "command_port", Value(0))},
                   {}}};
    e.main_connection = false;  // a Data Exchange device only
    registry.add(std::move(e));
}

}  // namespace hmi::comms
