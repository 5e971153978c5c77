#include "features/webviewer/core/web_viewer_server.h"

#include "core/error_log.h"
#include "core/http_head.h"
#include "features/webviewer/core/wire_json.h"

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
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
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
        if (r.headers.contains(name) && (name == "origin" || name == "host"))
            return std::nullopt;  // two of them: which one to believe?
        r.headers.insert(name, value);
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
        std::uint64_t number;
    };
    std::vector<Update> outbox;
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
        ws_ = new QWebSocketServer(QStringLiteral("Tornelo"), QWebSocketServer::NonSecureMode, this);
        connect(ws_, &QWebSocketServer::newConnection, this, [this] { take_clients(); });
        connect(tcp_, &QTcpServer::newConnection, this, [this] { take_requests(); });
        {
            QMutexLocker lock(&shared_->mutex);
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
        for (const Client& client : clients_) {
            client.socket->disconnect(this);
            client.socket->abort();
            delete client.socket;
        }
        clients_.clear();
        shared_->clients = 0;
        for (QTcpSocket* socket : std::as_const(requests_)) {
            socket->disconnect(this);
            socket->abort();
            delete socket;
        }
        requests_.clear();
        delete ws_;
        ws_ = nullptr;
        delete tcp_;
        tcp_ = nullptr;
    }

    // Sends every update waiting in the outbox, in publish order. A socket
    // hands its frames to the system only when the loop next runs: a batch
    // of thousands would reach a client in one burst at its end, so the
    // frames are flushed every kFlushEvery messages while the rest are
    // framed.
    void drain()
    {
        // The two lists trade places, so that neither grows anew each batch.
        {
            QMutexLocker lock(&shared_->mutex);
            batch_.swap(shared_->outbox);
        }
        // A socket's backlog grows only by what this loop writes to it until
        // the loop runs again: it is read once for the batch, and again for
        // a client only once what was written since may have taken it past
        // the limit.
        for (Client& client : clients_)
            client.backlog_bound = client.socket->bytesToWrite();
        std::size_t framed = 0;
        for (const Shared::Update& update : batch_) {
            broadcast(update);
            if (++framed % kFlushEvery == 0 && framed < batch_.size())
                flush_clients();
        }
        batch_.clear();
    }

    // A failed write may end a client, and with it its entry, while the
    // flush runs: the flush goes over a copy (an ended socket is deleted
    // only later, by the loop).
    void flush_clients()
    {
        const std::vector<Client> clients = clients_;
        for (const Client& client : clients)
            client.socket->flush();
    }

    // An update to every client whose snapshot was taken before its
    // publish (the others have the value already); encoded only when one is.
    void broadcast(const Shared::Update& update)
    {
        bool encoded = false;
        std::vector<QWebSocket*> dead;
        for (Client& client : clients_) {
            if (client.snapshot_at >= update.number)
                continue;
            if (client.backlog_bound > limits_.max_backlog) {
                client.backlog_bound = client.socket->bytesToWrite();
                if (client.backlog_bound > limits_.max_backlog) {
                    dead.push_back(client.socket);
                    continue;
                }
            }
            if (!encoded) {
                // Written into buffers kept from one update to the next: a
                // socket frames a copy of the text and keeps none of it.
                encoded_.resize(0);
                webviewer::append_update_message(encoded_, update.tag, update.value);
                text_.resize(0);
                text_.append(QLatin1StringView(encoded_));
                encoded = true;
            }
            client.socket->sendTextMessage(text_);
            client.backlog_bound += frame_bound(text_.size());
        }
        for (QWebSocket* client : dead)
            drop(client);
    }

private:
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

    void take_requests()
    {
        while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
            if (qsizetype(requests_.size()) >= limits_.max_pending_requests) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            requests_.insert(socket);
            auto* deadline = new QTimer(socket);
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
            deadline->start(limits_.request_timeout);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_request(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                requests_.remove(socket);
                socket->deleteLater();
            });
        }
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
            if (request->method != "GET")
                answer(socket, 405, "Method Not Allowed", "Allow: GET\r\n");
            else if (!header_has_token(*request, "upgrade", "websocket"))
                answer(socket, 426, "Upgrade Required", "Upgrade: websocket\r\n");
            else if (!origin_allowed(*request, host, *socket, host_names_))
                answer(socket, 403, "Forbidden");
            else if (qsizetype(clients_.size()) >= limits_.max_clients)
                answer(socket, 503, "Service Unavailable");
            else
                hand_over(socket);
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
        try {
            if (path == "/") {
                body = index_html();
                type = "text/html; charset=utf-8";
            } else if (path == "/tags") {
                body = webviewer::http_json(Value(snapshot_copy()));
            } else {
                QMutexLocker lock(&shared_->mutex);
                body = shared_->screens_json;
            }
        } catch (const std::exception&) {
            answer(socket, 500, "Internal Server Error");
            return;
        }
        answer(socket, 200, "OK", QByteArray(), type, body);
    }

    void answer(QTcpSocket* socket, int status, const char* reason, const QByteArray& extra = QByteArray(),
                const QByteArray& type = "text/plain; charset=utf-8", QByteArray body = QByteArray())
    {
        if (body.isEmpty() && status != 200)
            body = QByteArray::number(status) + ' ' + reason + '\n';
        socket->disconnect(this, nullptr);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            requests_.remove(socket);
            socket->deleteLater();
        });
        socket->readAll();
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + type
                         + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra
                         + "Connection: close\r\n\r\n";
        out += body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    void hand_over(QTcpSocket* socket)
    {
        requests_.remove(socket);
        socket->disconnect(this, nullptr);
        for (QTimer* timer : socket->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            delete timer;
        // The handshake is still unread: the WebSocket server reads it.
        ws_->handleConnection(socket);
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
    }

    void take_clients()
    {
        while (QWebSocket* client = ws_->nextPendingConnection()) {
            if (qsizetype(clients_.size()) >= limits_.max_clients) {
                client->abort();
                client->deleteLater();
                continue;
            }
            client->setParent(this);
            client->setMaxAllowedIncomingFrameSize(quint64(limits_.max_client_message));
            client->setMaxAllowedIncomingMessageSize(quint64(limits_.max_client_message));
            connect(client, &QWebSocket::disconnected, this, [this, client] { drop(client); });
            // Whatever a client sends is read and has no effect.
            std::uint64_t snapshot_at = 0;
            const Dict tags = snapshot_copy(&snapshot_at);
            clients_.push_back(Client{client, snapshot_at});
            shared_->clients = int(clients_.size());
            client->sendTextMessage(QString::fromLatin1(webviewer::snapshot_message(tags)));
        }
    }

    void drop(QWebSocket* client)
    {
        const auto it =
            std::find_if(clients_.begin(), clients_.end(), [client](const Client& c) { return c.socket == client; });
        if (it == clients_.end())
            return;
        clients_.erase(it);
        shared_->clients = int(clients_.size());
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }

    static constexpr std::size_t kFlushEvery = 1024;

    std::shared_ptr<Shared> shared_;
    const WebViewerLimits limits_;
    const QString host_;
    const int port_;
    QSet<QString> host_names_;  // as host_key gives them
    QTcpServer* tcp_ = nullptr;
    QWebSocketServer* ws_ = nullptr;
    struct Client {
        QWebSocket* socket;
        std::uint64_t snapshot_at;  // the publishes its snapshot holds
        // At least the socket's bytes to write, within a batch (drain).
        qint64 backlog_bound = 0;
    };
    // At least the bytes the frames of a text of `chars` characters take:
    // three bytes of UTF-8 for each (the updates are ASCII), a frame header
    // and one more for each fragment a long text is split into.
    static qint64 frame_bound(qsizetype chars) { return 3 * qint64(chars) + 14 * (2 + qint64(chars) / 4096); }
    std::vector<Client> clients_;
    QSet<QTcpSocket*> requests_;
    std::vector<Shared::Update> batch_;  // the batch being sent
    QByteArray encoded_;                 // the update being sent, encoded
    QString text_;                       // and as the text of its frames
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
    shared_->outbox.push_back({tag_name, stored, ++shared_->published});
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

}  // namespace hmi::comms
