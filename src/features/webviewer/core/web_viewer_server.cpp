#include "features/webviewer/core/web_viewer_server.h"

#include "core/error_log.h"
#include "core/http_head.h"
#include "features/webviewer/core/client_frames.h"
#include "features/webviewer/core/wire_json.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace hmi::comms {

namespace {

Logger& log()
{
    return get_logger(u"comms.TagWebViewerService");
}

// A copy of a value that shares no list or map with the caller's: the
// service thread reads it while the caller goes on.
Value own_copy(const Value& v)
{
    return v.is_container() ? v.deep_copy() : v;
}

QByteArray index_html()
{
    QFile page(QStringLiteral(":/webviewer/index.html"));
    if (!page.open(QIODevice::ReadOnly))
        throw std::runtime_error("the viewer page is missing from the build");
    return page.readAll();
}

struct Request {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;  // lower-case names
};

std::optional<Request> parse_head(const QByteArray& head)
{
    const std::optional<HttpHead> parsed = parse_http_head(head);
    if (!parsed)
        return std::nullopt;
    Request r;
    r.method = parsed->method;
    const QByteArray& target = parsed->target;
    r.path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    for (const auto& [name, value] : parsed->headers) {
        const auto seen = r.headers.find(name);
        if (seen == r.headers.end()) {
            r.headers.insert(name, value);
            continue;
        }
        if (name == "origin" || name == "host")
            return std::nullopt;  // two of them: which one to believe?
        // A header sent twice is one list (HTTP allows a list split over
        // lines): "Connection" may name "Upgrade" on either line, and two
        // WebSocket keys or versions make none that is valid.
        *seen += ", " + value;
    }
    return r;
}

// What head_end answers for a head with a line ended by a bare LF.
constexpr qsizetype MALFORMED_HEAD = -2;

// Where the request head ends (the offset of its blank line), -1 while it
// is still arriving, or MALFORMED_HEAD. A line ended by a bare LF is refused
// as soon as it arrives: waiting for a CRLF CRLF that such a client never
// sends would leave it without an answer until the request deadline.
qsizetype head_end(const QByteArray& buffered)
{
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    const qsizetype scanned = end < 0 ? buffered.size() : end;
    for (qsizetype lf = buffered.indexOf('\n'); lf >= 0 && lf < scanned; lf = buffered.indexOf('\n', lf + 1))
        if (lf == 0 || buffered[lf - 1] != '\r')
            return MALFORMED_HEAD;
    return end;
}

int default_port(const QString& scheme)
{
    return scheme == u"https" ? 443 : 80;
}

// A host name as compared: lower case, in its ASCII form (a browser sends an
// international name so, a project may list it either way), without the
// trailing dot of a fully qualified name.
QString host_key(const QString& host)
{
    QString key = host.trimmed().toLower();
    if (key.endsWith(u'.'))
        key.chop(1);
    if (const QByteArray ace = QUrl::toAce(key); !ace.isEmpty())
        key = QString::fromLatin1(ace).toLower();
    return key;
}

// The host and port of a Host header, or nullopt when it is not one.
std::optional<QUrl> host_header(const QByteArray& value)
{
    const QUrl url(QStringLiteral("http://") + QString::fromUtf8(value), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

// Whether `host` names this viewer for a client connected to `local`: one of
// the configured names, an address of this machine, or "localhost" over
// loopback. A name that merely resolves to the panel does not: a page of
// another site whose name has been pointed at the panel sends its own name.
bool names_this_viewer(const QString& host, const QHostAddress& local, const QSet<QString>& names)
{
    const QString key = host_key(host);
    if (names.contains(key))
        return true;
    QHostAddress address;
    if (address.setAddress(key)) {
        if (address.isEqual(local, QHostAddress::ConvertV4MappedToIPv4))
            return true;
        const QList<QHostAddress> own = QNetworkInterface::allAddresses();
        return std::any_of(own.begin(), own.end(), [&](const QHostAddress& a) {
            return address.isEqual(a, QHostAddress::ConvertV4MappedToIPv4);
        });
    }
    return key == u"localhost" && local.isLoopback();
}

// No Origin (a client that is not a browser), or an Origin naming this
// viewer on the port the request was sent to (`host`, the request's Host
// when it has one).
bool origin_allowed(const Request& r, const std::optional<QUrl>& host, const QTcpSocket& socket,
                    const QSet<QString>& names)
{
    const auto origin_it = r.headers.constFind("origin");
    if (origin_it == r.headers.constEnd())
        return true;
    const QUrl origin(QString::fromUtf8(*origin_it), QUrl::StrictMode);
    const QString scheme = origin.scheme().toLower();
    if (!origin.isValid() || (scheme != u"http" && scheme != u"https") || origin.host().isEmpty())
        return false;
    const int port = host ? host->port(default_port(scheme)) : int(socket.localPort());
    return origin.port(default_port(scheme)) == port
           && names_this_viewer(origin.host(), socket.localAddress(), names);
}

bool header_has_token(const Request& r, const QByteArray& name, const QByteArray& token)
{
    for (const QByteArray& part : r.headers.value(name).split(','))
        if (part.trimmed().toLower() == token)
            return true;
    return false;
}

// --- WebSocket framing --------------------------------------------------------
//
// The viewer speaks the WebSocket protocol itself on the sockets it has
// accepted: a message is encoded once, and every client that is sent it
// shares that one copy; a socket is handed a frame of it only as it drains
// (see Worker::pump).

// One message's text as every client gets it, never edited once made.
using Encoded = std::shared_ptr<const QByteArray>;

// Payload bytes per frame of a long message: the sockets are handed one
// whole frame at a time, and a pong or close may go out between two frames.
constexpr qsizetype FRAGMENT = 64 * 1024;
// What a socket may have been handed and not yet sent before it is handed
// the next frame.
constexpr qint64 WRITE_AHEAD = 64 * 1024;
// What the system may hold of a client's stream before it has gone on the
// wire: a slow link's backlog stays here, where newer values can still take
// its place, and a client that does not read holds little of the machine's
// memory.
constexpr int NOT_SENT_AHEAD = 16 * 1024;
// What a socket reads ahead of a WebSocket client's frames: the client is
// read a frame at a time, and what it sends past that waits in the system.
constexpr qint64 CLIENT_READ_AHEAD = 16 * 1024;
// The "/tags" answers of different publishes that may be going out at once:
// a new one that would be one more first makes room (make_room_for_tags_answer).
constexpr int TAGS_ANSWERS = 4;
// Connections taken in one go before the loop serves everything else.
constexpr int ACCEPT_BATCH = 32;
// How long the connection of a request that gave way to a newcomer is kept
// before it is closed.
constexpr std::chrono::milliseconds LINGER{1000};

using Clock = std::chrono::steady_clock;

// What the system still holds of what was written to `socket`, not yet
// acknowledged by the peer; 0 when it cannot say.
qint64 unacknowledged(const QTcpSocket& socket)
{
    int bytes = 0;
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0 || ::ioctl(int(fd), SIOCOUTQ, &bytes) != 0)
        return 0;
    return bytes;
}

// What the system holds of what was written to `socket` that has not yet
// gone on the wire; 0 when it cannot say.
qint64 unsent(const QTcpSocket& socket)
{
    int bytes = 0;
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0 || ::ioctl(int(fd), SIOCOUTQNSD, &bytes) != 0)
        return 0;
    return bytes;
}

// The receive window `socket`'s peer advertises now: it shrinks by what
// arrives there unread. 0 when the system cannot say.
qint64 receive_window(const QTcpSocket& socket)
{
    struct tcp_info info{};
    socklen_t size = sizeof info;
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0 || ::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < socklen_t(offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd))
        return 0;
    return info.tcpi_snd_wnd;
}

// Has the system take what is written to `socket` only while it holds
// less than NOT_SENT_AHEAD of it not yet on the wire.
void hold_little_unsent(const QTcpSocket& socket)
{
    ::setsockopt(int(socket.socketDescriptor()), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &NOT_SENT_AHEAD,
                 sizeof NOT_SENT_AHEAD);
}

// Ends a connection the viewer gives up on at once, with what the system
// still holds unsent to it thrown away: closed the ordinary way, the system
// would keep trying to deliver it to a client that does not read, its send
// buffer (megabytes on a fast link) held long after the viewer let the
// connection go, beyond every bound the viewer keeps.
void abort_now(QAbstractSocket* socket)
{
    if (const qintptr fd = socket->socketDescriptor(); fd >= 0) {
        const linger discard{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &discard, sizeof discard);
    }
    socket->abort();
}

enum Opcode : char { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

void append_frame_head(QByteArray& out, int opcode, bool fin, qint64 length)
{
    out.append(char((fin ? 0x80 : 0) | opcode));
    if (length < 126) {
        out.append(char(length));
    } else if (length <= 0xFFFF) {
        out.append(char(126));
        out.append(char(length >> 8));
        out.append(char(length & 0xFF));
    } else {
        out.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((length >> shift) & 0xFF));
    }
}

QByteArray control_frame(int opcode, const QByteArray& payload)
{
    QByteArray out;
    append_frame_head(out, opcode, true, payload.size());
    return out + payload;
}

// The Sec-WebSocket-Accept for a client's key.
QByteArray accept_key(const QByteArray& key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

// The client address that a place is counted for: an IPv4 address, or the
// /64 network of an IPv6 one (one host commonly holds a whole /64).
QString address_key(const QHostAddress& peer)
{
    bool v4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&v4);
    if (v4)
        return QString::number(ipv4);
    const Q_IPV6ADDR v6 = peer.toIPv6Address();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(v6.c), 8).toHex());
}

}  // namespace

struct TagWebViewerService::Shared {
    QMutex mutex;                 // guards the fields below it
    Dict snapshot;                // tag -> value as received (copies)
    QByteArray screens_json;      // "/screens", encoded when started
    QString start_error;
    Worker* worker = nullptr;     // the live loop's worker, else null
    std::uint64_t published = 0;  // publishes handed to the loop
    // Updates not yet broadcast, with their publish numbers; the loop is
    // woken once for each batch, and encodes them there: the publisher's
    // thread only hands them over.
    struct Update {
        QString tag;
        Value value;  // a container is the service's own copy, never edited
    };
    std::vector<Update> outbox;
    // When the first update of the outbox was published: the batch is dated
    // by it (toward old, by the little the worker takes to wake), so that a
    // publish reads no clock of its own.
    std::chrono::steady_clock::time_point outbox_at;
    std::atomic<bool> running{false};
    std::atomic<int> port{0};
    std::atomic<int> clients{0};

    std::mutex ready_mutex;
    std::condition_variable ready_cv;
    bool ready = false;

    void set_ready()
    {
        {
            std::lock_guard<std::mutex> lock(ready_mutex);
            ready = true;
        }
        ready_cv.notify_all();
    }
};

// Lives on the service thread: the listening socket, the HTTP front, the
// WebSocket clients and the broadcasts.
class TagWebViewerService::Worker : public QObject {
public:
    Worker(std::shared_ptr<Shared> shared, const WebViewerLimits& limits, QString host, int port,
           const QStringList& host_names)
        : shared_(std::move(shared)), limits_(limits), host_(std::move(host)), port_(port)
    {
        for (const QString& name : host_names)
            if (const QString key = host_key(name); !key.isEmpty())
                host_names_.insert(key);
    }

    void begin()
    {
        QString error;
        QHostAddress address;
        if (host_ == u"0.0.0.0")
            address = QHostAddress(QHostAddress::AnyIPv4);
        else if (!address.setAddress(host_))
            error = QStringLiteral("not an address to listen on: ") + host_;
        if (error.isEmpty()) {
            tcp_ = new QTcpServer(this);
            tcp_->setMaxPendingConnections(limits_.max_pending_requests);
            if (!tcp_->listen(address, quint16(port_)))
                error = QStringLiteral("could not start on %1:%2 (port already in use?)").arg(host_).arg(port_);
        }
        if (!error.isEmpty()) {
            {
                QMutexLocker lock(&shared_->mutex);
                shared_->start_error = error;
            }
            log().warning("start failed: %s", error);
            shared_->running = false;
            shared_->set_ready();
            thread()->quit();
            return;
        }
        connect(tcp_, &QTcpServer::newConnection, this, [this] { take_requests(); });
        auto* lag_check = new QTimer(this);
        connect(lag_check, &QTimer::timeout, this, [this] {
            close_stalled();
            // Answers that stopped being read at pace make room only when
            // room is asked for: requests waiting ask again.
            serve_waiting();
        });
        lag_check->start(std::max(std::chrono::milliseconds(50), std::min(limits_.max_lag, limits_.stall_timeout) / 4));
        {
            // The values from here on come through the outbox.
            QMutexLocker lock(&shared_->mutex);
            for (const auto& [name, value] : shared_->snapshot) {
                slot_of_.insert(name, add_slot(name));
                slots_.back().value = value;
            }
            shared_->worker = this;
        }
        shared_->port = int(tcp_->serverPort());
        shared_->running = true;
        shared_->set_ready();
    }

    // Ends listening and every connection.
    void shut_down()
    {
        if (tcp_)
            tcp_->close();
        for (const std::unique_ptr<Client>& client : clients_) {
            client->socket->disconnect(this);
            abort_now(client->socket);
            delete client->socket;
        }
        clients_.clear();
        ended_.clear();
        slots_.clear();
        slot_of_.clear();
        shared_->clients = 0;
        for (auto it = requests_.begin(); it != requests_.end(); ++it) {
            it.key()->disconnect(this);
            abort_now(it.key());
            delete it.key();
        }
        requests_.clear();
        waiting_.clear();
        for (const auto& [at, socket] : lingering_) {
            abort_now(socket);
            delete socket;
        }
        lingering_.clear();
        pending_by_address_.clear();
        tags_ = QByteArray();
        delete tcp_;
        tcp_ = nullptr;
    }

    // Hands every update waiting in the outbox to the clients, in publish
    // order: each becomes its tag's latest value, and is sent to each
    // client as its model below says.
    void drain()
    {
        // The two lists trade places, so that neither grows anew each batch.
        {
            QMutexLocker lock(&shared_->mutex);
            batch_.swap(shared_->outbox);
            batch_at_ = shared_->outbox_at;
        }
        const Clock::time_point now = Clock::now();
        for (const std::unique_ptr<Client>& client : clients_) {
            client->stalled = false;
            client->lag_known = false;
        }
        for (Shared::Update& update : batch_) {
            auto found = slot_of_.constFind(update.tag);
            if (found == slot_of_.constEnd())
                found = slot_of_.insert(update.tag, add_slot(update.tag));
            Slot& slot = slots_[std::size_t(*found)];
            slot.value = std::move(update.value);
            ++slot.version;
            // The form made last stays the newest kept until a newer one is
            // made: a small one none takes is made again when needed (the
            // form it replaced stays the replaced one), a large one is kept,
            // given to clients coming to the tag until a newer one is made.
            if (slot.text && slot.text.use_count() == 1 && slot.text->size() <= FRAGMENT)
                slot.text.reset();
            broadcast(*found, now);
        }
        batch_.clear();
    }

    // The model, one rule each:
    // - every tag's latest value is held once (slots_), its update message
    //   made once when first needed and shared by every client sent it;
    //   the newest form of each tag is kept;
    // - a client is handed one message at a time, a frame at a time as its
    //   socket drains (pump);
    // - a client that keeps up is handed each update, in publish order,
    //   queued behind the message it is being handed while what waits
    //   past the next is within max_backlog and was published within
    //   max_lag; of a tag that has had a large value, every update (of
    //   whatever size) is queued as the tag alone, and the client is given
    //   the newest form when it comes to it (form_for), so that it holds
    //   at most the one large form going out to it; every form of such a
    //   tag a client is given is noted as given to it, so that a later
    //   entry gives it nothing when it has the latest: one kind of entry
    //   per tag, never a form twice nor one older than it had;
    // - past that it has fallen behind: it holds only which tags it has
    //   not yet been sent (marks, oldest first), and is sent each one's
    //   latest value when it comes to it, until nothing is left and it
    //   keeps up again; a newcomer starts so, with every tag marked, and
    //   its snapshot is written a tag at a time from the latest values;
    // - a client is never sent one form twice, nor waits for room: the
    //   superseded forms of large values that clients still take (but the
    //   newest of each tag and the one it replaced) hold at most
    //   max_superseded, and where a newer one would pass it, room is taken
    //   back from the clients that hold them (take_back_room);
    // - a client is closed only when it takes nothing for long
    //   (close_stalled), gives way to a newcomer (make_room_for_client), or
    //   to a newer large value (take_back_room).
    // Every value a client is sent is thus as new as any it was sent
    // before, whenever it came, and as new as any client was sent.
    void broadcast(int tag, Clock::time_point now)
    {
        Slot& slot = slots_[std::size_t(tag)];
        bool encoded = false;
        const auto message = [&]() -> const QByteArray& {
            if (!encoded) {
                encoded_.resize(0);
                webviewer::append_update_message(encoded_, slot.name, slot.value);
                encoded_tag_ = tag;
                if (encoded_.size() > FRAGMENT)
                    slot.ever_large = true;
                // Framed whole only where it may be written straight (a
                // frame of its own): a large one is handed out from its form.
                framed_.resize(0);
                if (encoded_.size() <= FRAGMENT) {
                    append_frame_head(framed_, Text, true, encoded_.size());
                    framed_.append(encoded_);
                }
                encoded = true;
            }
            return encoded_;
        };
        // A write may end a client, and with it its entry: the loop goes
        // over a copy (an ended client is deleted only later, by the loop).
        targets_.clear();
        for (const std::unique_ptr<Client>& client : clients_)
            targets_.push_back(client.get());
        for (Client* client : targets_) {
            if (client->closing)
                continue;
            if (client->behind) {
                // A tag its snapshot has yet to reach goes out with it.
                if (!(client->snapshot && tag >= client->cursor))
                    mark(*client, tag);
                pump(*client);
                continue;
            }
            // One with nothing waiting and room in its socket is handed
            // the update straight, as pump would; the form is kept as the
            // tag's latest, so that a page coming (back) is given this
            // value, not an older form.
            if (!client->sending && client->queue.empty() && client->socket->bytesToWrite() < WRITE_AHEAD
                && message().size() <= FRAGMENT) {
                if (!is_current(slot)) {
                    // A large form it supersedes may still be taken.
                    if (passes_bound(tag))
                        take_back_room(tag);
                    keep_form(tag, std::make_shared<const QByteArray>(encoded_));
                }
                write(*client, framed_.constData(), framed_.size());
                note_given(*client, tag, slot.version);
                if (!client->closing)
                    handed(*client, batch_at_);
                continue;
            }
            // How far behind in time it is changes only as it takes what
            // it was handed: asked once a batch.
            if (!client->lag_known) {
                client->lagging = lag(*client, now) > limits_.max_lag;
                client->lag_known = true;
            }
            const qint64 past_next =
                client->queued - (client->queue.empty() ? 0 : queued_size(client->queue.front().text));
            if (client->lagging || past_next > limits_.max_backlog) {
                fall_behind(*client);
                mark(*client, tag);
            } else if (message().size() > FRAGMENT || slot.ever_large) {
                // Its form is chosen when the client comes to it: the
                // newest then.
                client->queue.push_back({nullptr, tag, batch_at_});
                client->queued += queued_size(nullptr);
            } else {
                // A tag that never had a large value: every update goes
                // out as it was, in order, its one form shared.
                if (!is_current(slot))
                    keep_form(tag, std::make_shared<const QByteArray>(encoded_));
                client->queued += queued_size(slot.text);
                client->queue.push_back({slot.text, tag, batch_at_});
            }
            pump(*client);
        }
        // A large value's text is kept only in its form, where clients hold
        // it and it is counted, not a second time here.
        encoded_tag_ = -1;
        if (encoded_.capacity() > 2 * FRAGMENT)
            encoded_ = QByteArray();
    }

    // What the clients' unsent messages hold now, each message counted
    // once, with what their sockets have been handed and not yet sent.
    qint64 held_bytes() const
    {
        std::unordered_set<const QByteArray*> seen;
        qint64 held = 0;
        const auto count = [&](const Encoded& text) {
            if (text && seen.insert(text.get()).second)
                held += text->size();
        };
        for (const Slot& slot : slots_)
            count(slot.text);
        for (const std::unique_ptr<Client>& client : clients_) {
            count(client->sending);
            for (const Queued& queued : client->queue)
                count(queued.text);
            held += qint64(client->queue.size() * sizeof(Queued));
            held += client->socket->bytesToWrite();
            held += qint64(client->marks.size() * sizeof(int) + client->marked.size() / 8);
            held += qint64(client->given.size() * sizeof(GivenForm));
        }
        return held;
    }

private:
    // One tag's latest value and its publish number, and the newest form
    // made of it (encoding an update is left until a client needs it) with
    // the publish number of the value that form is of; the form that one
    // replaced, while a client still takes it (the slot does not keep it);
    // and whether the tag ever had a large value (its updates are then
    // queued as the tag alone, and every form of it given is noted).
    struct Slot {
        QString name;
        Value value;
        std::uint64_t version = 1;
        Encoded text;
        std::uint64_t text_version = 0;
        std::weak_ptr<const QByteArray> replaced;
        bool ever_large = false;
    };

    static bool is_current(const Slot& slot) { return slot.text && slot.text_version == slot.version; }

    // Makes `form` (of the latest value) the tag's newest; the newest it
    // replaces becomes the replaced one.
    void keep_form(int tag, Encoded form)
    {
        Slot& slot = slots_[std::size_t(tag)];
        if (slot.text)
            slot.replaced = slot.text;
        slot.text = std::move(form);
        slot.text_version = slot.version;
        if (slot.text->size() > FRAGMENT)
            slot.ever_large = true;
    }

    // The form a newer newest of the slot would move out of the two kept
    // beside the bound: the replaced one, while a client still takes it,
    // when there is a newest to take its place.
    static Encoded displaced(const Slot& slot) { return slot.text ? slot.replaced.lock() : nullptr; }

    int add_slot(const QString& name)
    {
        slots_.push_back({name, Value(), 1, nullptr, 0, {}, false});
        return int(slots_.size()) - 1;
    }

    // An update queued to a client that keeps up; `at`: when it was
    // published. Of a tag that has had a large value only the tag (`text`
    // null): the client is given the newest form when it comes to it. A
    // large form is never queued: the one going out is the client's only.
    struct Queued {
        Encoded text;
        int tag;
        Clock::time_point at;
    };

    // Of a tag that has had a large value, the publish number of the newest
    // form a client was given.
    struct GivenForm {
        int tag;
        std::uint64_t version;
    };

    // What an update queued to a client costs it: its bytes, and for many
    // small updates as much again for the note of each.
    static qint64 queued_size(const Encoded& text) { return (text ? text->size() : 0) + qint64(sizeof(Queued)); }

    // Where a message handed to a client's socket ends in what the socket
    // was handed in all, and when its values were the latest.
    struct Handed {
        qint64 end;
        Clock::time_point at;
    };

    struct Client {
        Client(QTcpSocket* socket_, QString address_, std::uint64_t joined_, qint64 max_message)
            : socket(socket_), address(std::move(address_)), joined(joined_), reader(max_message)
        {
        }
        QTcpSocket* socket;
        QString address;       // as address_key gives it
        std::uint64_t joined;  // the order clients came in
        // The message being handed to the socket, a frame at a time: an
        // update (`sending` from `offset` to `end`), or the snapshot, the
        // tags before `cursor` written, `sending` then the value of the
        // last of them while it is still going out. `at`: when its values
        // were the latest; `frames`: how many of its frames went out.
        Encoded sending;
        qsizetype offset = 0;
        qsizetype end = 0;
        bool snapshot = false;
        int cursor = 0;
        int frames = 0;
        Clock::time_point at;
        // Keeping up: the updates after it, in publish order, and their
        // bytes.
        std::deque<Queued> queue;
        qint64 queued = 0;
        // Fallen behind: the tags it has yet to be sent, oldest first, and
        // of each tag whether it is among them.
        bool behind = false;
        std::deque<int> marks;
        std::vector<bool> marked;
        // Of tags that have had a large value, the newest form it was given
        // of each.
        std::vector<GivenForm> given;
        qint64 written = 0;  // bytes handed to the socket in all
        // Messages handed whole and maybe not yet taken by the peer, oldest
        // first (those handed close together in time share one entry).
        std::deque<Handed> handed;
        QByteArray in;  // what the client sent, not yet read as frames
        webviewer::ClientFrameReader reader;
        bool closing = false;
        bool pumping = false;
        // Whether it is more than max_lag behind, once asked this batch.
        bool lag_known = false;
        bool lagging = false;
        // What its peer had taken when last looked at, and when that last
        // grew (or it had nothing to take).
        qint64 taken = 0;
        Clock::time_point progress_at = Clock::now();
        // A flush handed the system nothing: it is full for this client, and
        // is not asked again until it has taken some (or the next batch).
        bool stalled = false;
        // Of the large form going out to it: its tag, when its socket was
        // handed its first frame and where it begins and ends in what was
        // written.
        int large_tag = -1;
        Clock::time_point large_from;
        qint64 large_begin = 0;
        qint64 large_end = 0;
        // Whether its snapshot has a tag written yet.
        bool snapshot_any = false;
    };

    static void mark(Client& client, int tag)
    {
        if (std::size_t(tag) >= client.marked.size())
            client.marked.resize(std::size_t(tag) + 1, false);
        if (client.marked[std::size_t(tag)])
            return;
        client.marked[std::size_t(tag)] = true;
        client.marks.push_back(tag);
    }

    // The client keeps, of what was queued to it, only which tags it names.
    static void fall_behind(Client& client)
    {
        client.behind = true;
        for (const Queued& queued : client.queue)
            mark(client, queued.tag);
        client.queue.clear();
        client.queued = 0;
    }

    static std::uint64_t given_version(const Client& client, int tag)
    {
        for (const GivenForm& g : client.given)
            if (g.tag == tag)
                return g.version;
        return 0;
    }

    // Notes the form of a tag's value `version` as given to the client;
    // only those of tags that have had a large value are noted, small ones
    // too (a tag never large is queued each update pre-formed, in order).
    void note_given(Client& client, int tag, std::uint64_t version) const
    {
        if (!slots_[std::size_t(tag)].ever_large)
            return;
        for (GivenForm& g : client.given)
            if (g.tag == tag) {
                g.version = version;
                return;
            }
        client.given.push_back({tag, version});
    }

    // What a client coming to a tag is given: a form and whether it is of
    // the latest value, or none (it was given the latest already).
    struct Chosen {
        Encoded text;
        bool latest = false;
        // Whether the client comes back to the tag for the latest value.
        bool waits() const { return text && !latest; }
    };

    // The form of a tag a client coming to it is given, noted as given to
    // it: the latest value's, made once however many clients are given it;
    // none where it was given that already (it takes the next one). A form
    // made makes the newest kept the replaced one, and the one that had
    // replaced before counts against max_superseded while clients are
    // still taking it. Where that would pass the bound, a client past its
    // snapshot that has not yet been given the newest form kept is given
    // that form instead (it costs nothing, and the client then comes back
    // for the latest); else room is taken back from the clients that hold
    // superseded forms (take_back_room) before the new one is made. No client waits for
    // room, and none is given a form twice or one older than any client
    // was given. `encoded`: the latest value's update, when the caller has
    // made it.
    Chosen form_for(Client& client, int tag, const QByteArray* encoded = nullptr)
    {
        Slot& slot = slots_[std::size_t(tag)];
        const std::uint64_t given = given_version(client, tag);
        if (given >= slot.version)
            return {};
        if (is_current(slot)) {
            note_given(client, tag, slot.version);
            return {slot.text, true};
        }
        if (!encoded && encoded_tag_ == tag)
            encoded = &encoded_;
        QByteArray fresh;
        if (passes_bound(tag)) {
            if (!client.snapshot && given < slot.text_version) {
                note_given(client, tag, slot.text_version);
                return {slot.text, false};
            }
            take_back_room(tag);
        }
        if (!encoded) {
            webviewer::append_update_message(fresh, slot.name, slot.value);
            encoded = &fresh;
        }
        keep_form(tag, encoded == &fresh ? std::make_shared<const QByteArray>(std::move(fresh))
                                         : std::make_shared<const QByteArray>(*encoded));
        note_given(client, tag, slot.version);
        return {slot.text, true};
    }

    // The superseded forms of large values that clients are still taking
    // (`also`, a form about to be superseded, counted among them), each
    // once, and the clients taking each. Of each tag the newest form and
    // the one it replaced are kept beside the bound: a client that keeps
    // up may still be finishing the one before the newest.
    struct Taken {
        const QByteArray* form;
        qint64 size;
        std::vector<Client*> by;
    };
    struct Superseded {
        std::vector<Taken> forms;
        qint64 bytes = 0;
    };
    Superseded superseded_taken(const Encoded& also)
    {
        Superseded out;
        for (const std::unique_ptr<Client>& client : clients_) {
            const Encoded& form = client->sending;
            if (client->closing || !form || form->size() <= FRAGMENT || client->large_tag < 0)
                continue;
            const Slot& slot = slots_[std::size_t(client->large_tag)];
            if (form != also && (form == slot.text || form == slot.replaced.lock()))
                continue;
            const auto it = std::find_if(out.forms.begin(), out.forms.end(),
                                         [&](const Taken& t) { return t.form == form.get(); });
            if (it != out.forms.end()) {
                it->by.push_back(client.get());
                continue;
            }
            out.forms.push_back({form.get(), form->size(), {client.get()}});
            out.bytes += form->size();
        }
        return out;
    }

    // Whether a newer form of `tag` would pass max_superseded: the form it
    // would move out of the two kept beside the bound is large and still
    // taken (the slot alone does not keep it), and what clients take of
    // superseded forms would then be past the bound.
    bool passes_bound(int tag)
    {
        const Encoded out = displaced(slots_[std::size_t(tag)]);
        return out && out->size() > FRAGMENT && superseded_taken(out).bytes > limits_.max_superseded;
    }

    // Makes room within max_superseded for a newer form of `tag`, the rule
    // the viewer keeps for every share: each superseded form that clients
    // are still taking is charged whole to every client address whose
    // clients take it (sharing makes a crowd no lighter than a reader
    // alone), and counted once in the bound; an address's share of the
    // bound is the bound over the addresses charged. The address furthest
    // beyond its share gives way; of addresses as far beyond (within a
    // frame's bytes: forms of one value differ by a few), the client that
    // would hold its form longest (most left to take of it at the pace it
    // has taken it so far; none taken yet, the longest) is closed first.
    // And so on, no more than the bound needs: a close frees a shared form
    // only once every client taking it is gone, so a round may close
    // several clients of a crowd to free one. A client whose address is
    // within its share is never closed for room: while what is taken passes
    // the bound, some address is beyond its share. A client taking the
    // newest form of a tag, or the one that newest replaced, is charged
    // nothing.
    void take_back_room(int tag)
    {
        const Clock::time_point now = Clock::now();
        for (;;) {
            const Encoded out = displaced(slots_[std::size_t(tag)]);
            if (!out || out->size() <= FRAGMENT)
                return;
            const Superseded taken = superseded_taken(out);
            if (taken.bytes <= limits_.max_superseded)
                return;
            QHash<QString, qint64> charge;
            for (const Taken& form : taken.forms) {
                QSet<QString> addresses;
                for (const Client* client : form.by)
                    addresses.insert(client->address);
                for (const QString& address : addresses)
                    charge[address] += form.size;
            }
            const qint64 share = limits_.max_superseded / qint64(charge.size());
            qint64 furthest = 0;
            for (auto it = charge.begin(); it != charge.end(); ++it)
                furthest = std::max(furthest, it.value() - share);
            if (furthest <= 0)
                return;
            Client* longest = nullptr;
            double longest_left = 0;
            qint64 longest_bytes = 0;
            for (const Taken& form : taken.forms)
                for (Client* client : form.by) {
                    const qint64 beyond = charge.value(client->address) - share;
                    if (beyond <= 0 || beyond < furthest - FRAGMENT)
                        continue;
                    const qint64 done = taken_bytes(*client);
                    const qint64 left = std::max<qint64>(1, client->large_end - done);
                    const double seconds = std::chrono::duration<double>(now - client->large_from).count();
                    const double pace = seconds > 0 ? double(std::max<qint64>(0, done - client->large_begin)) / seconds : 0;
                    const double time_left = pace > 0 ? double(left) / pace : std::numeric_limits<double>::infinity();
                    if (!longest || time_left > longest_left
                        || (time_left == longest_left
                            && (left > longest_bytes || (left == longest_bytes && client->joined > longest->joined)))) {
                        longest = client;
                        longest_left = time_left;
                        longest_bytes = left;
                    }
                }
            if (!longest)
                return;
            drop(longest);
        }
    }

    // What a client has left to be sent, in messages: the one of the
    // clients of an address that gives way first has the most.
    qsizetype backlog(const Client& client) const
    {
        const qsizetype snapshot = client.snapshot ? qsizetype(slots_.size()) - client.cursor : 0;
        return qsizetype(client.queue.size() + client.marks.size()) + snapshot + (client.sending ? 1 : 0);
    }

    // How long ago the values of the oldest message a client has not yet
    // taken were the latest: counted to the peer's acknowledgement, so
    // what the socket and the system hold for it counts too. Zero when it
    // has taken everything.
    Clock::duration lag(Client& client, Clock::time_point now) const
    {
        // Asking the system is left until the answer could matter.
        if (!client.handed.empty() && now - client.handed.front().at > limits_.max_lag / 2) {
            const qint64 taken = taken_bytes(client);
            while (!client.handed.empty() && client.handed.front().end <= taken)
                client.handed.pop_front();
        }
        if (!client.handed.empty())
            return now - client.handed.front().at;
        if (client.sending || client.snapshot)
            return now - client.at;
        if (!client.queue.empty())
            return now - client.queue.front().at;
        return Clock::duration::zero();
    }

    // Closes the clients that have taken nothing of what they were sent for
    // stall_timeout (a tablet that sleeps). One that keeps taking is not
    // closed however slowly it does (a slow link taking a large snapshot or
    // value): coming back would bring it the same again. What its system
    // acknowledged is all the viewer sees of what it took, and a receiver
    // reading slowly through a large buffer acknowledges nothing for many
    // seconds on end, until much of its buffer is free again (what the
    // system accepted from the viewer stands still with it).
    void close_stalled()
    {
        const Clock::time_point now = Clock::now();
        targets_.clear();
        for (const std::unique_ptr<Client>& client : clients_)
            if (!client->closing && !note_progress(*client, now) && now - client->progress_at > limits_.stall_timeout)
                targets_.push_back(client.get());
        for (Client* client : targets_)
            drop(client);
    }

    // Whether a client took some of what it was sent since last asked, or
    // has taken everything: its progress_at is then `now`.
    static bool note_progress(Client& client, Clock::time_point now)
    {
        const qint64 taken = taken_bytes(client);
        if (taken <= client.taken && (taken < client.written || has_more(client)))
            return false;
        client.taken = std::max(taken, client.taken);
        client.progress_at = now;
        return true;
    }

    // What a client's peer has taken of what it was handed in all: what
    // its system acknowledged.
    static qint64 taken_bytes(const Client& client)
    {
        return client.written - client.socket->bytesToWrite() - unacknowledged(*client.socket);
    }

    // Notes that a large form of tag `tag`, `size` bytes, goes out to a
    // client from here on.
    static void handing_large(Client& client, int tag, qsizetype size)
    {
        client.large_tag = tag;
        client.large_from = Clock::now();
        client.large_begin = client.written;
        client.large_end = client.written + size;
    }

    static bool has_more(const Client& client)
    {
        return client.sending || client.snapshot || !client.queue.empty() || !client.marks.empty();
    }

    // Notes that a message whose values were the latest `at` was handed
    // whole to a client's socket. Messages handed within a short while
    // share one entry, dated by the first: it errs by that little toward
    // late.
    void handed(Client& client, Clock::time_point at) const
    {
        if (!client.handed.empty() && at - client.handed.back().at < limits_.max_lag / 8)
            client.handed.back().end = client.written;
        else
            client.handed.push_back({client.written, at});
    }

    void write(Client& client, const char* data, qint64 size)
    {
        client.written += size;
        client.socket->write(data, size);
    }

    // Hands the socket the next frames of the client's messages, one whole
    // frame at a time, while it holds less than WRITE_AHEAD unsent: what a
    // client that does not read makes the socket hold stays about that
    // much, whatever the size of the messages.
    void pump(Client& client)
    {
        if (client.pumping || client.closing)
            return;
        client.pumping = true;
        QTcpSocket* socket = client.socket;
        while (!client.closing && (client.sending || client.snapshot || next_message(client))) {
            if (socket->bytesToWrite() >= WRITE_AHEAD) {
                if (!client.stalled) {
                    const qint64 before = socket->bytesToWrite();
                    socket->flush();
                    client.stalled = !client.closing && socket->bytesToWrite() >= before;
                }
                if (client.closing || socket->bytesToWrite() >= WRITE_AHEAD)
                    break;
            }
            write_frame(client);
        }
        client.pumping = false;
    }

    // Takes up the client's next message: the next update queued (of a
    // large value, the newest form, or none where it was given that), else
    // the latest value of the tag marked first. A client given a form not
    // of the latest value comes back to the tag after it. False when there
    // is none: a client that had fallen behind then keeps up again.
    bool next_message(Client& client)
    {
        Encoded text;
        int tag = -1;
        while (!text && !client.queue.empty()) {
            Queued next = std::move(client.queue.front());
            client.queue.pop_front();
            client.queued -= queued_size(next.text);
            client.at = next.at;
            tag = next.tag;
            if (next.text) {
                text = std::move(next.text);
                break;
            }
            const Chosen chosen = form_for(client, tag);
            if (chosen.waits()) {
                client.queue.push_back({nullptr, tag, Clock::now()});
                client.queued += queued_size(nullptr);
            }
            text = chosen.text;
        }
        if (!text && client.queue.empty()) {
            while (!text && !client.marks.empty()) {
                tag = client.marks.front();
                client.marks.pop_front();
                client.marked[std::size_t(tag)] = false;
                const Chosen chosen = form_for(client, tag);
                text = chosen.text;
                if (chosen.waits())
                    mark(client, tag);
            }
            client.at = Clock::now();
        }
        if (!text) {
            client.behind = false;
            if (client.marked.size() > 64)
                client.marked = std::vector<bool>();
            return false;
        }
        client.end = text->size();
        if (text->size() > FRAGMENT)
            handing_large(client, tag, text->size());
        client.sending = std::move(text);
        client.offset = 0;
        client.frames = 0;
        return true;
    }

    // Hands the socket the next frame of the client's message.
    void write_frame(Client& client)
    {
        const int opcode = client.frames++ == 0 ? Text : Continuation;
        bool last = false;
        const char* data = nullptr;
        qsizetype size = 0;
        if (client.snapshot) {
            piece_.resize(0);
            last = snapshot_piece(client, piece_);
            data = piece_.constData();
            size = piece_.size();
        } else {
            // A large form's pace is judged from when its first frame is
            // handed to the socket, not from when the client took it up
            // behind the frames of the message before, which its socket may
            // still have held: that wait is the viewer's, not the client's.
            if (client.offset == 0 && client.end > FRAGMENT && client.large_tag >= 0)
                handing_large(client, client.large_tag, client.end);
            size = std::min(FRAGMENT, client.end - client.offset);
            data = client.sending->constData() + client.offset;
            client.offset += size;
            last = client.offset == client.end;
        }
        // A short frame is handed over in one write, a long one in two.
        head_.resize(0);
        append_frame_head(head_, opcode, last, size);
        if (size <= 4096) {
            head_.append(data, size);
            write(client, head_.constData(), head_.size());
        } else {
            write(client, head_.constData(), head_.size());
            if (!client.closing)
                write(client, data, size);
        }
        if (!last || client.closing)
            return;
        client.sending.reset();
        client.snapshot = false;
        handed(client, client.at);
    }

    // The next piece of a client's snapshot, at most about FRAGMENT: the
    // tags from its cursor on, each written with its latest value as the
    // piece reaches it. True when the piece ends the snapshot.
    bool snapshot_piece(Client& client, QByteArray& out)
    {
        if (client.frames == 1)
            out.append(webviewer::SNAPSHOT_HEAD);
        while (out.size() < FRAGMENT) {
            if (client.sending) {
                const qsizetype n = std::min(FRAGMENT - out.size(), client.end - client.offset);
                out.append(client.sending->constData() + client.offset, n);
                client.offset += n;
                if (client.offset == client.end)
                    client.sending.reset();
                continue;
            }
            if (std::size_t(client.cursor) == slots_.size()) {
                out.append(webviewer::SNAPSHOT_TAIL);
                return true;
            }
            // A newcomer is given the latest value of every tag (it was
            // given none).
            const int tag = client.cursor++;
            const Encoded text = form_for(client, tag).text;
            if (!text)
                continue;
            if (std::exchange(client.snapshot_any, true))
                out.append(", ");
            if (text->size() > FRAGMENT)
                handing_large(client, tag, text->size() + out.size());
            const webviewer::UpdateParts parts = webviewer::update_parts(*text);
            out.append(text->constData() + parts.tag_begin, parts.tag_end - parts.tag_begin);
            out.append(": ");
            client.sending = text;
            client.offset = parts.value_begin;
            client.end = parts.value_end;
        }
        return false;
    }

    // A copy of the snapshot, taken under the lock and encoded by the caller
    // after it; `published`: the publishes it holds.
    Dict snapshot_copy(std::uint64_t* published = nullptr)
    {
        Dict tags;
        QMutexLocker lock(&shared_->mutex);
        tags.reserve(shared_->snapshot.size());
        for (const auto& entry : shared_->snapshot)
            tags.set(entry.first, entry.second);
        if (published)
            *published = shared_->published;
        return tags;
    }

    // --- requests ------------------------------------------------------------
    //
    // While there is room every request is taken, whatever its address
    // holds (browsers behind one NAT or proxy reconnect together). Each
    // client address has a share of the requests whose head is still
    // arriving (or whose answer is still going out) that counts once every
    // place is taken: then a newcomer past its share takes the place of its
    // own address's oldest, and one within it the oldest of the addresses
    // that hold the most. One address, or a few, holding many half-sent
    // heads, cannot keep a browser of another out.

    struct Pending {
        QString address;
        std::uint64_t since = 0;
        // The answer going out, handed to the socket as it drains, and how
        // much of it was handed; for "/tags", the publishes it holds.
        QByteArray answer;
        qsizetype answered = 0;
        bool sending = false;
        std::optional<std::uint64_t> tags_at;
        // The answer's head, written before it, and the client's receive
        // window when the answer began to go out.
        qint64 head_bytes = 0;
        qint64 window = 0;
        // What its pace is judged on (see look_at_pace): when the request
        // was last looked at, what of its answer the system had been handed
        // then, and the time so far in which its client held some of what
        // the system was handed.
        Clock::time_point looked_at;
        qint64 handed_then = 0;
        Clock::duration holding{};
        QTimer* deadline = nullptr;  // the socket's
        bool waiting = false;        // for room for a "/tags" answer
        bool handed = false;         // whole to the socket, its stream not yet ended
    };

    // Takes the connections accepted, a batch each time the loop runs: the
    // listening socket accepts for as long as connections keep coming, and a
    // client that reconnects as fast as its requests give way (once every
    // place is taken) would otherwise keep the loop from everything else:
    // the requests' heads, the sockets' deletion, the WebSocket clients.
    // Past a batch it accepts no more until the loop has run; what comes
    // meanwhile waits in the system.
    void take_requests()
    {
        while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
            if (taken_++ == 0)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        taken_ = 0;
                        if (!tcp_)
                            return;
                        tcp_->setMaxPendingConnections(limits_.max_pending_requests);
                        tcp_->resumeAccepting();
                    },
                    Qt::QueuedConnection);
            // The listening socket's round ends once this one is taken.
            if (taken_ == ACCEPT_BATCH)
                tcp_->setMaxPendingConnections(0);
            // Owned here from now on: a socket ended is deleted at the cost
            // of its own, whatever the number of others under way.
            socket->setParent(nullptr);
            const QString address = address_key(socket->peerAddress());
            if (QTcpSocket* old = request_to_give_way(address))
                give_way(old);
            auto* deadline = new QTimer(socket);
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, this, [this, socket] { deadline_passed(socket); });
            deadline->start(limits_.request_timeout);
            Pending pending;
            pending.address = address;
            pending.since = next_since_++;
            pending.deadline = deadline;
            requests_.insert(socket, std::move(pending));
            ++pending_by_address_[address];
            // A head is read whole before it is answered; what a client
            // sends past it waits in the system.
            socket->setReadBufferSize(limits_.max_request_head + 4);
            // And the system takes an answer only as it goes out: its send
            // buffer would otherwise grow to megabytes for a client that
            // does not read, a few hundred of them holding the machine's
            // TCP memory to its limit, where the system resets what was
            // closed with bytes still unsent (an honest answer handed
            // whole).
            hold_little_unsent(*socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_request(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                forget_request(socket);
                delete_later(socket);
            });
        }
    }

    // The pending request that gives way to a newcomer from `address`, or
    // null when there is room.
    QTcpSocket* request_to_give_way(const QString& address) const
    {
        if (qsizetype(requests_.size()) < limits_.max_pending_requests)
            return nullptr;
        if (pending_by_address_.value(address) >= std::max(1, limits_.max_pending_per_address))
            return oldest_request(address);
        // The addresses that hold the most, the newcomer counted: of their
        // requests, the oldest. Among addresses that hold as many, a lone
        // request just come in is thus the last to give way.
        int most = pending_by_address_.value(address) + 1;
        for (auto it = pending_by_address_.begin(); it != pending_by_address_.end(); ++it)
            most = std::max(most, it.value() + (it.key() == address ? 1 : 0));
        QTcpSocket* oldest = nullptr;
        std::uint64_t since = 0;
        for (auto it = requests_.begin(); it != requests_.end(); ++it) {
            const int held = pending_by_address_.value(it->address) + (it->address == address ? 1 : 0);
            if (held == most && (!oldest || it->since < since)) {
                oldest = it.key();
                since = it->since;
            }
        }
        return oldest;
    }

    QTcpSocket* oldest_request(const QString& address) const
    {
        QTcpSocket* oldest = nullptr;
        std::uint64_t since = 0;
        for (auto it = requests_.begin(); it != requests_.end(); ++it)
            if (it->address == address && (!oldest || it->since < since)) {
                oldest = it.key();
                since = it->since;
            }
        return oldest;
    }

    void forget_request(QTcpSocket* socket)
    {
        const auto it = requests_.find(socket);
        if (it == requests_.end())
            return;
        const auto count = pending_by_address_.find(it->address);
        if (count != pending_by_address_.end() && --*count <= 0)
            pending_by_address_.erase(count);
        Pending pending = std::move(*it);
        requests_.erase(it);
        if (pending.waiting)
            std::erase(waiting_, socket);
        release_answer(pending);
    }

    // A request that gives way to a newcomer frees its place at once, but
    // its connection is closed only LINGER later (a bounded number wait so):
    // a client that opens a new connection as soon as one closes (a flood
    // of half-sent heads) then comes back at that pace, not as fast as the
    // loop can take connections.
    void give_way(QTcpSocket* socket)
    {
        forget_request(socket);
        socket->disconnect(this);
        for (QTimer* timer : socket->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            delete timer;
        lingering_.push_back({Clock::now() + LINGER, socket});
        if (qsizetype(lingering_.size()) > limits_.max_pending_requests) {
            end_lingering(lingering_.front().second);
            lingering_.pop_front();
        }
        if (!linger_timer_) {
            linger_timer_ = new QTimer(this);
            linger_timer_->setSingleShot(true);
            connect(linger_timer_, &QTimer::timeout, this, [this] { close_lingering(); });
        }
        if (!linger_timer_->isActive())
            linger_timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(LINGER));
    }

    void close_lingering()
    {
        const Clock::time_point now = Clock::now();
        while (!lingering_.empty() && lingering_.front().first <= now) {
            end_lingering(lingering_.front().second);
            lingering_.pop_front();
        }
        if (!lingering_.empty())
            linger_timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(lingering_.front().first - now)
                                 + std::chrono::milliseconds(1));
    }

    static void end_lingering(QTcpSocket* socket)
    {
        abort_now(socket);
        socket->deleteLater();
    }

    void close_request(QTcpSocket* socket)
    {
        forget_request(socket);
        socket->disconnect(this);
        abort_now(socket);
        delete_later(socket);
    }

    // Deletes a request's socket once the loop runs again, and its deadline
    // now: many ended at once (a client reconnecting as fast as its requests
    // give way) leave no timers behind for the loop to go through.
    static void delete_later(QTcpSocket* socket)
    {
        for (QTimer* timer : socket->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            delete timer;
        socket->deleteLater();
    }

    void read_request(QTcpSocket* socket)
    {
        const QByteArray buffered = socket->peek(limits_.max_request_head + 4);
        const qsizetype end = head_end(buffered);
        if (end == MALFORMED_HEAD) {
            answer(socket, 400, "Bad Request");
            return;
        }
        if (end < 0) {
            if (buffered.size() >= limits_.max_request_head)
                answer(socket, 431, "Request Header Fields Too Large");
            return;
        }
        const std::optional<Request> request = parse_head(buffered.left(end));
        if (!request) {
            answer(socket, 400, "Bad Request");
            return;
        }
        std::optional<QUrl> host;
        if (const auto host_it = request->headers.constFind("host"); host_it != request->headers.constEnd()) {
            host = host_header(*host_it);
            if (!host) {
                answer(socket, 400, "Bad Request");
                return;
            }
            if (!names_this_viewer(host->host(), socket->localAddress(), host_names_)) {
                answer(socket, 403, "Forbidden", QByteArray(), "text/plain; charset=utf-8",
                       "403 Forbidden\nThis web viewer does not answer to that name: use the panel's address, "
                       "or add the name to allowed_hosts in the project's web_viewer settings.\n");
                return;
            }
        }
        const QByteArray& path = request->path;
        if (path == "/ws") {
            const QByteArray key = request->headers.value("sec-websocket-key").trimmed();
            if (request->method != "GET")
                answer(socket, 405, "Method Not Allowed", "Allow: GET\r\n");
            else if (!header_has_token(*request, "upgrade", "websocket"))
                answer(socket, 426, "Upgrade Required", "Upgrade: websocket\r\n");
            else if (request->headers.value("sec-websocket-version").trimmed() != "13")
                answer(socket, 426, "Upgrade Required", "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n");
            else if (!header_has_token(*request, "connection", "upgrade")
                     || QByteArray::fromBase64(key, QByteArray::AbortOnBase64DecodingErrors).size() != 16)
                answer(socket, 400, "Bad Request");
            else if (!origin_allowed(*request, host, *socket, host_names_))
                answer(socket, 403, "Forbidden");
            else if (!make_room_for_client(address_key(socket->peerAddress())))
                answer(socket, 503, "Service Unavailable");
            else
                upgrade(socket, end + 4, key);
            return;
        }
        if (path != "/" && path != "/tags" && path != "/screens") {
            answer(socket, 404, "Not Found");
            return;
        }
        if (request->method != "GET") {
            answer(socket, 405, "Method Not Allowed", "Allow: GET\r\n");
            return;
        }
        QByteArray body;
        QByteArray type = "application/json";
        std::optional<std::uint64_t> tags_at;
        try {
            if (path == "/") {
                if (page_.isNull())
                    page_ = index_html();
                body = page_;
                type = "text/html; charset=utf-8";
            } else if (path == "/tags") {
                std::uint64_t at = 0;
                std::optional<QByteArray> tags = tags_answer(&at);
                if (!tags) {
                    wait_for_tags(socket);
                    return;
                }
                answer_waiting(*tags, at);
                body = std::move(*tags);
                tags_at = at;
            } else {
                QMutexLocker lock(&shared_->mutex);
                body = shared_->screens_json;
            }
        } catch (const std::exception&) {
            answer(socket, 500, "Internal Server Error");
            return;
        }
        answer(socket, 200, "OK", QByteArray(), type, body, tags_at);
    }

    // The "/tags" answer for the values now, and the publishes it holds:
    // the one made last when nothing was published since (clients asking
    // between two publishes share it), else a new one, once there is room
    // for it (see make_room_for_tags_answer); nullopt when there is none.
    std::optional<QByteArray> tags_answer(std::uint64_t* at)
    {
        {
            QMutexLocker lock(&shared_->mutex);
            if (!tags_.isNull() && tags_at_ == shared_->published) {
                *at = tags_at_;
                return tags_;
            }
        }
        if (!make_room_for_tags_answer())
            return std::nullopt;
        std::uint64_t published = 0;
        tags_ = webviewer::http_json(Value(snapshot_copy(&published)));
        if (limits_.after_making_tags_answer)
            limits_.after_making_tags_answer();
        tags_at_ = published;
        *at = published;
        return tags_;
    }

    // What a request's client has taken of its answer: what its system
    // acknowledged, less what waits there unread (its receive window has
    // shrunk by that since the answer began), so that what the buffers of
    // a client that does not read took is not counted.
    qint64 taken(QTcpSocket* socket, const Pending& pending) const
    {
        const qint64 acknowledged =
            pending.head_bytes + pending.answered - socket->bytesToWrite() - unacknowledged(*socket);
        const qint64 unread = std::max<qint64>(0, pending.window - receive_window(*socket));
        return acknowledged - std::min(acknowledged, unread);
    }

    // What of a request's answer (its head counted) the system has been
    // handed: what left the socket's own buffer.
    static qint64 handed(QTcpSocket* socket, const Pending& pending)
    {
        return pending.head_bytes + pending.answered - socket->bytesToWrite();
    }

    // Looks at a "/tags" request now (each time its socket hands the system
    // more, and each time its pace is judged): the time since it was last
    // looked at counts toward its pace when its client still holds some of
    // what the system had been handed by then: the system still holds that
    // unsent, or the client has not taken it, a piece allowed (what the
    // count of what it took may lag by). Time in which the client had taken
    // all it was handed is the viewer's, however long its own loop kept it
    // from handing more; the client's starts only with what it was handed.
    // Returns what the client has taken.
    qint64 look_at_pace(QTcpSocket* socket, Pending& pending, Clock::time_point now)
    {
        const qint64 handed_now = handed(socket, pending);
        const qint64 took = taken(socket, pending);
        if (unsent(*socket) > handed_now - pending.handed_then || took + WRITE_AHEAD < pending.handed_then)
            pending.holding += now - pending.looked_at;
        pending.looked_at = now;
        pending.handed_then = handed_now;
        return took;
    }

    // Whether a request's client takes its answer at a pace that has it
    // whole within request_timeout: what it took over the time it held
    // something the system was handed for it, allowed a piece.
    bool taken_at_pace(QTcpSocket* socket, Pending& pending, Clock::time_point now)
    {
        const qint64 took = look_at_pace(socket, pending, now);
        const qint64 total = pending.head_bytes + pending.answer.size();
        const double holding = std::chrono::duration<double>(pending.holding).count();
        const double allowed = std::chrono::duration<double>(limits_.request_timeout).count();
        return double(took + WRITE_AHEAD) * allowed >= double(total) * holding;
    }

    // Makes room for a "/tags" answer of one more publish while answers of
    // as many other publishes as may are going out: those none of whose
    // requests takes them at pace end (the oldest first). An answer read at
    // pace is never ended for another: false when every one is.
    bool make_room_for_tags_answer()
    {
        for (;;) {
            // The publishes of the answers going out, oldest first, and
            // the requests getting each.
            std::map<std::uint64_t, std::vector<QTcpSocket*>> answers;
            for (auto it = requests_.begin(); it != requests_.end(); ++it)
                if (it->tags_at)
                    answers[*it->tags_at].push_back(it.key());
            if (int(answers.size()) < TAGS_ANSWERS)
                return true;
            const Clock::time_point now = Clock::now();
            const auto unread = std::find_if(answers.begin(), answers.end(), [&](const auto& answer) {
                return std::none_of(answer.second.begin(), answer.second.end(),
                                    [&](QTcpSocket* s) { return taken_at_pace(s, requests_[s], now); });
            });
            if (unread == answers.end())
                return false;
            for (QTcpSocket* s : unread->second)
                close_request(s);
        }
    }

    // A "/tags" request for which there is no room waits: once an answer
    // of the values then is going out (made as room comes, or for another
    // request), every request waiting is sent it together. One still
    // waiting at request_timeout is answered 503 with a Retry-After.
    void wait_for_tags(QTcpSocket* socket)
    {
        const auto it = requests_.find(socket);
        if (it == requests_.end())
            return;
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        it->waiting = true;
        waiting_.push_back(socket);
        if (it->deadline)
            it->deadline->start(limits_.request_timeout);
    }

    // Sends the requests waiting for "/tags" the answer of the values now,
    // when there is room for it.
    void serve_waiting()
    {
        serve_queued_ = false;
        if (waiting_.empty())
            return;
        std::uint64_t at = 0;
        if (const std::optional<QByteArray> tags = tags_answer(&at))
            answer_waiting(*tags, at);
    }

    // Every request waiting for "/tags" is sent `tags`, the answer of the
    // values of `at`, as it is going out for another.
    void answer_waiting(const QByteArray& tags, std::uint64_t at)
    {
        const std::vector<QTcpSocket*> served = std::move(waiting_);
        waiting_.clear();
        for (QTcpSocket* socket : served)
            answer(socket, 200, "OK", QByteArray(), "application/json", tags, at);
    }

    // serve_waiting once the loop runs again: room comes as requests end,
    // while the code ending them may still be going over them.
    void serve_waiting_later()
    {
        if (serve_queued_ || waiting_.empty())
            return;
        serve_queued_ = true;
        QMetaObject::invokeMethod(this, [this] { serve_waiting(); }, Qt::QueuedConnection);
    }

    void deadline_passed(QTcpSocket* socket)
    {
        const auto it = requests_.find(socket);
        if (it != requests_.end() && it->waiting)
            answer(socket, 503, "Service Unavailable", "Retry-After: 1\r\n");
        else
            abort_now(socket);
    }

    // Answers a request; the answer is handed to the socket as it drains,
    // so that a client that does not read it holds little of its own.
    void answer(QTcpSocket* socket, int status, const char* reason, const QByteArray& extra = QByteArray(),
                const QByteArray& type = "text/plain; charset=utf-8", QByteArray body = QByteArray(),
                std::optional<std::uint64_t> tags_at = std::nullopt)
    {
        if (body.isEmpty() && status != 200)
            body = QByteArray::number(status) + ' ' + reason + '\n';
        socket->disconnect(this, nullptr);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            forget_request(socket);
            delete_later(socket);
        });
        // What the client sends from here on is not read.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
        socket->skip(socket->bytesAvailable());
        const auto it = requests_.find(socket);
        if (it == requests_.end()) {
            abort_now(socket);
            return;
        }
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + type
                                + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra
                                + "Connection: close\r\n\r\n";
        it->answer = body;
        it->answered = 0;
        it->sending = true;
        it->tags_at = tags_at;
        it->head_bytes = head.size();
        it->window = receive_window(*socket);
        it->looked_at = Clock::now();
        it->handed_then = 0;
        it->holding = {};
        // A request given its answer has request_timeout to take it, however
        // long its head took or it waited.
        if (it->waiting) {
            it->waiting = false;
            std::erase(waiting_, socket);
        }
        if (it->deadline)
            it->deadline->start(limits_.request_timeout);
        socket->write(head);
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { send_answer(socket); });
        send_answer(socket);
    }

    // Hands the socket the next pieces of its answer while it holds less
    // than WRITE_AHEAD unsent, and ends the stream once the whole answer is
    // with the system.
    void send_answer(QTcpSocket* socket)
    {
        const auto it = requests_.find(socket);
        if (it == requests_.end())
            return;
        if (it->sending) {
            if (it->tags_at)
                look_at_pace(socket, *it, Clock::now());
            while (it->answered < it->answer.size() && socket->bytesToWrite() < WRITE_AHEAD) {
                const qsizetype n = std::min(FRAGMENT, it->answer.size() - it->answered);
                socket->write(it->answer.constData() + it->answered, n);
                it->answered += n;
            }
            if (it->answered < it->answer.size())
                return;
            it->sending = false;
            it->handed = true;
            release_answer(*it);
        }
        if (!it->handed || socket->bytesToWrite() > 0)
            return;
        // The whole answer is with the system: its end follows it, and the
        // connection ends when the client closes it, or request_timeout
        // later (what the system still holds of it is the client's to read
        // by then). Closed here, it would be left to the system with bytes
        // unsent, which it resets when its TCP memory runs short.
        it->handed = false;
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        if (it->deadline)
            it->deadline->start(limits_.request_timeout);
    }

    // Lets go of a request's answer, and of the shared "/tags" answer when
    // no other request is sending it.
    void release_answer(Pending& pending)
    {
        const std::optional<std::uint64_t> at = pending.tags_at;
        pending.answer = QByteArray();
        pending.tags_at.reset();
        if (!at)
            return;
        for (const Pending& other : requests_)
            if (other.tags_at == at)
                return;
        if (*at == tags_at_)
            tags_ = QByteArray();
        serve_waiting_later();  // there is room for one more
    }

    // --- WebSocket clients -------------------------------------------------

    // Whether a newcomer from `address` may become a client: always while
    // there is room (browsers behind one NAT or proxy share its address);
    // when every place is taken, one from an address within its share in
    // the place of a client of the address that holds the most, when that
    // is more than the newcomer's would then hold (of those, the one
    // furthest behind, then the oldest, gives way). A client whose close is
    // still going out holds its place too (else an address that closes and
    // comes back without reading would hold sockets without end), and is
    // the first to give way: of the newcomer's own address when that is at
    // its share, of any when it is within. One that has taken nothing of
    // what it has to take for twice max_lag (a tablet that sleeps, closed
    // only at stall_timeout) gives way where else the newcomer would be
    // refused, the one longest so first: of the newcomer's own address
    // when that is at its share, of any when it is within.
    bool make_room_for_client(const QString& address)
    {
        const int share = std::max(1, limits_.max_clients_per_address);
        const Clock::time_point now = Clock::now();
        const bool full = qsizetype(clients_.size()) >= limits_.max_clients;
        QHash<QString, int> held;
        qsizetype all = 0;
        Client* own_closing = nullptr;
        Client* any_closing = nullptr;
        Client* own_stalled = nullptr;
        Client* any_stalled = nullptr;
        for (const std::unique_ptr<Client>& client : clients_) {
            ++all;
            ++held[client->address];
            if (client->closing) {
                any_closing = any_closing ? any_closing : client.get();
                if (client->address == address && !own_closing)
                    own_closing = client.get();
            } else if (full && !note_progress(*client, now) && now - client->progress_at > 2 * limits_.max_lag) {
                if (!any_stalled || client->progress_at < any_stalled->progress_at)
                    any_stalled = client.get();
                if (client->address == address && (!own_stalled || client->progress_at < own_stalled->progress_at))
                    own_stalled = client.get();
            }
        }
        if (all < limits_.max_clients)
            return true;
        const int own = held.value(address);
        if (own >= share) {
            Client* gives_way = own_closing ? own_closing : own_stalled;
            if (!gives_way)
                return false;
            drop(gives_way);
            return true;
        }
        if (any_closing) {
            drop(any_closing);
            return true;
        }
        QString heaviest;
        int most = 0;
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it.value() > most) {
                heaviest = it.key();
                most = it.value();
            }
        if (most <= own + 1) {
            if (!any_stalled)
                return false;
            drop(any_stalled);
            return true;
        }
        Client* gives_way = nullptr;
        for (const std::unique_ptr<Client>& client : clients_) {
            if (client->address != heaviest)
                continue;
            if (!gives_way || backlog(*client) > backlog(*gives_way)
                || (backlog(*client) == backlog(*gives_way) && client->joined < gives_way->joined))
                gives_way = client.get();
        }
        drop(gives_way);
        return true;
    }

    // Answers the handshake (the head's `head_size` bytes, still unread),
    // and sends the new client its snapshot.
    void upgrade(QTcpSocket* socket, qsizetype head_size, const QByteArray& key)
    {
        forget_request(socket);
        socket->disconnect(this, nullptr);
        for (QTimer* timer : socket->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            delete timer;
        socket->skip(head_size);
        // Read a frame at a time; and the system sends what it was handed
        // before it is handed more, so that a client on a slow link has its
        // backlog here, where newer values can still take its place.
        socket->setReadBufferSize(CLIENT_READ_AHEAD);
        hold_little_unsent(*socket);
        const QByteArray switching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Accept: "
                                     + accept_key(key) + "\r\n\r\n";
        socket->write(switching);
        auto owned = std::make_unique<Client>(socket, address_key(socket->peerAddress()), next_since_++,
                                              limits_.max_client_message);
        Client* client = owned.get();
        client->written = switching.size();
        // Its snapshot is every tag, each written with its latest value as
        // it is reached.
        client->behind = true;
        client->snapshot = true;
        client->at = Clock::now();
        clients_.push_back(std::move(owned));
        shared_->clients = int(clients_.size());
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { read_client(*client); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, client] {
            client->stalled = false;
            pump(*client);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] { drop(client); });
        pump(*client);
        if (!client->closing && socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
    }

    // Reads what a client sent: its messages are dropped unread, a ping
    // answered and a close returned. A frame or message past
    // max_client_message, or one the protocol does not allow, closes it.
    // It is read no more than a frame ahead of what was read as frames
    // (the longest a client may send is its head, mask and payload): what
    // the client holds here stays that, however much and however fast it
    // sends.
    void read_client(Client& client)
    {
        const qint64 frame_room = limits_.max_client_message + 14;
        while (!client.closing) {
            const QByteArray got = client.socket->read(std::max<qint64>(1, frame_room - client.in.size()));
            if (got.isEmpty())
                return;
            client.in += got;
            read_frames(client);
        }
    }

    void read_frames(Client& client)
    {
        client.reader.read(client.in, [this, &client](const webviewer::ClientFrameReader::Event& event) {
            switch (event.kind) {
            case webviewer::ClientFrameReader::Event::Ping:
                // A client that sends pings and does not read makes the
                // socket hold no more: a pong may answer only the latest.
                if (client.socket->bytesToWrite() < 2 * WRITE_AHEAD) {
                    const QByteArray pong = control_frame(Pong, event.payload);
                    write(client, pong.constData(), pong.size());
                }
                break;
            case webviewer::ClientFrameReader::Event::Close:
                close_client(client, event.payload);
                break;
            case webviewer::ClientFrameReader::Event::Fail:
                fail(client, event.code);
                break;
            }
            return !client.closing;
        });
    }

    void fail(Client& client, quint16 code)
    {
        QByteArray payload;
        payload.append(char(code >> 8));
        payload.append(char(code & 0xFF));
        close_client(client, payload);
    }

    // Sends a close and ends the connection once it is out, or at the
    // request deadline when the client does not take it.
    void close_client(Client& client, const QByteArray& code)
    {
        client.closing = true;
        forget_messages(client);
        client.in = QByteArray();
        QTcpSocket* socket = client.socket;
        const QByteArray close = control_frame(Close, code);
        write(client, close.constData(), close.size());
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] { abort_now(socket); });
        deadline->start(limits_.request_timeout);
        socket->disconnectFromHost();
    }

    void drop(Client* client)
    {
        const auto it = std::find_if(clients_.begin(), clients_.end(),
                                     [client](const std::unique_ptr<Client>& c) { return c.get() == client; });
        if (it == clients_.end())
            return;
        // Kept until the loop runs again: a pump or read may be under way.
        if (ended_.empty())
            QMetaObject::invokeMethod(this, [this] { ended_.clear(); }, Qt::QueuedConnection);
        ended_.push_back(std::move(*it));
        clients_.erase(it);
        shared_->clients = int(clients_.size());
        client->closing = true;
        forget_messages(*client);
        client->socket->disconnect(this);
        abort_now(client->socket);
        client->socket->deleteLater();
    }

    static void forget_messages(Client& client)
    {
        client.sending.reset();
        client.snapshot = false;
        client.queue.clear();
        client.queued = 0;
        client.marks.clear();
        client.marked = std::vector<bool>();
        client.given = std::vector<GivenForm>();
    }

    std::shared_ptr<Shared> shared_;
    const WebViewerLimits limits_;
    const QString host_;
    const int port_;
    QSet<QString> host_names_;  // as host_key gives them
    QTcpServer* tcp_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<Client>> ended_;  // dropped, deleted when the loop runs again
    std::vector<Client*> targets_;                // the clients of the update being queued
    std::vector<Slot> slots_;                     // every tag's latest value, in the snapshot's order
    QHash<QString, int> slot_of_;                 // tag -> its place in slots_
    int encoded_tag_ = -1;                        // the tag encoded_ is the latest value of, while broadcast
    QHash<QTcpSocket*, Pending> requests_;
    QHash<QString, int> pending_by_address_;
    std::uint64_t next_since_ = 0;
    int taken_ = 0;                      // connections taken since the loop last ran
    std::vector<Shared::Update> batch_;  // the batch being sent
    Clock::time_point batch_at_;         // and when its first was published
    QByteArray encoded_;                 // the update being sent, encoded
    QByteArray framed_;                  // and as its one frame, when it fits in one
    QByteArray head_;                    // a frame's head being written
    QByteArray piece_;                   // a piece of a snapshot being written
    QByteArray page_;                    // "/", read when first asked
    // The "/tags" answer made last and the publishes it holds, while a
    // request is sending it.
    QByteArray tags_;
    std::uint64_t tags_at_ = 0;
    std::vector<QTcpSocket*> waiting_;  // "/tags" requests waiting for room, oldest first
    // Connections of requests that gave way, with when each is closed.
    std::deque<std::pair<Clock::time_point, QTcpSocket*>> lingering_;
    QTimer* linger_timer_ = nullptr;
    bool serve_queued_ = false;
};

TagWebViewerService::TagWebViewerService(WebViewerLimits limits)
    : shared_(std::make_shared<Shared>()), limits_(limits)
{
}

TagWebViewerService::~TagWebViewerService()
{
    stop();
    reap();
}

bool TagWebViewerService::start(const Dict& initial_values, int port, const QString& host, const Dict& screens,
                                const QStringList& host_names)
{
    if (shared_->running)
        stop();
    reap();
    Dict snapshot;
    snapshot.reserve(initial_values.size());
    for (const auto& entry : initial_values)
        snapshot.set(entry.first, own_copy(entry.second));
    // Encoded here: the screens hold the project's own lists, which the
    // caller's thread may edit while the service thread serves them.
    const QByteArray screens_json = webviewer::http_json(Value(screens));
    {
        QMutexLocker lock(&shared_->mutex);
        shared_->start_error.clear();
        shared_->snapshot = std::move(snapshot);
        shared_->screens_json = screens_json;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->ready_mutex);
        shared_->ready = false;
    }
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("TagWebViewerService"));
    auto* worker = new Worker(shared_, limits_, host, port, host_names);
    worker->moveToThread(thread_);
    QObject::connect(thread_, &QThread::started, worker, [worker] { worker->begin(); });
    QObject::connect(thread_, &QThread::finished, worker, &QObject::deleteLater);
    worker_ = worker;
    thread_->start();
    std::unique_lock<std::mutex> lock(shared_->ready_mutex);
    shared_->ready_cv.wait_for(lock, limits_.start_timeout, [this] { return shared_->ready; });
    return shared_->running;
}

void TagWebViewerService::stop()
{
    if (!shared_->running || !thread_) {
        shared_->running = false;
        return;
    }
    {
        // No broadcast is submitted from here on.
        QMutexLocker lock(&shared_->mutex);
        shared_->worker = nullptr;
        shared_->outbox.clear();
    }
    QString error;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker,
        [worker, done] {
            worker->shut_down();
            done->set_value();
        },
        Qt::QueuedConnection);
    if (finished.wait_for(limits_.stop_timeout) != std::future_status::ready)
        log().warning("stop() error: %s", error);
    thread_->quit();
    if (thread_->wait(QDeadlineTimer(limits_.stop_timeout))) {
        delete thread_;
    } else {
        log().warning("stop() error: the service thread did not end");
        thread_->setParent(nullptr);  // left to end on its own
    }
    thread_ = nullptr;
    worker_ = nullptr;
    {
        QMutexLocker lock(&shared_->mutex);
        shared_->snapshot = Dict();
        shared_->screens_json = "{}";
    }
    shared_->port = 0;
    shared_->running = false;
}

void TagWebViewerService::reap()
{
    // A run that failed to start (its thread quits by itself), or one whose
    // start outlasted start_timeout.
    if (!thread_)
        return;
    thread_->quit();
    const bool ended = thread_->wait(QDeadlineTimer(limits_.stop_timeout));
    {
        // A start that came up after start() stopped waiting left its worker
        // reachable: no publish may reach it once its thread has ended.
        QMutexLocker lock(&shared_->mutex);
        shared_->worker = nullptr;
        shared_->outbox.clear();
    }
    if (ended)
        delete thread_;
    thread_ = nullptr;
    worker_ = nullptr;
    shared_->running = false;
    shared_->port = 0;
}

void TagWebViewerService::publish(const QString& tag_name, const Value& value)
{
    // The snapshot and the update share the one copy: neither edits it.
    const Value stored = own_copy(value);
    QMutexLocker lock(&shared_->mutex);
    shared_->snapshot.set(tag_name, stored);
    Worker* worker = shared_->worker;
    if (!shared_->running || !worker)
        return;
    const bool wake = shared_->outbox.empty();
    if (wake)
        shared_->outbox_at = std::chrono::steady_clock::now();
    ++shared_->published;
    shared_->outbox.push_back({tag_name, stored});
    if (wake)
        QMetaObject::invokeMethod(worker, [worker] { worker->drain(); }, Qt::QueuedConnection);
}

bool TagWebViewerService::is_running() const
{
    return shared_->running;
}

QString TagWebViewerService::last_error() const
{
    QMutexLocker lock(&shared_->mutex);
    return shared_->start_error;
}

int TagWebViewerService::port() const
{
    return shared_->port;
}

int TagWebViewerService::client_count() const
{
    return shared_->clients;
}

qint64 TagWebViewerService::held_bytes() const
{
    if (!shared_->running || !worker_)
        return 0;
    qint64 held = 0;
    Worker* worker = worker_;
    QMetaObject::invokeMethod(worker, [worker, &held] { held = worker->held_bytes(); }, Qt::BlockingQueuedConnection);
    return held;
}

}  // namespace hmi::comms
