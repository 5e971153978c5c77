#include "features/label_print/core/engine/tag_bridge.h"

#include "core/error_log.h"
#include "core/http_head.h"
#include "core/json.h"
#include "core/pycompat.h"

#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace hmi::label {

namespace {

#ifdef Q_OS_WIN
constexpr int SHUT_WRITE = SD_SEND;
#else
constexpr int SHUT_WRITE = SHUT_WR;
#endif

Logger& log()
{
    return get_logger(u"comms.LabelTagBridge");
}

QString error_text(const std::exception& e)
{
    if (const auto* json = dynamic_cast<const JsonError*>(&e))
        return QString::fromUtf8(json->what());
    return QString::fromUtf8(e.what());
}

BridgeReply reply(int status, const Dict& body)
{
    return BridgeReply{status, bridge_json(body)};
}

BridgeReply detail(int status, const QString& text)
{
    return reply(status, Dict{{"detail", Value(text)}});
}

BridgeReply not_found()
{
    return detail(404, QStringLiteral("not found"));
}

// A member taken as text: a text as it is, anything else by its text form.
QString text_member(const Value& v)
{
    return v.is_string() ? v.as_string() : v.to_text();
}

// The members of a POST body; a body that is not an object has none to give.
Dict members(const Value& body)
{
    if (!body.is_dict())
        throw std::runtime_error(QStringLiteral("the request body is not a JSON object").toStdString());
    return body.as_dict();
}

BridgeReply get_request(const QByteArray& path, const BridgeCallables& c)
{
    if (path == "/ping")
        return reply(200, Dict{{"ok", Value(true)}, {"project", Value(c.project_name())}});
    if (path == "/tags") {
        List tags;
        for (const Value& record : c.list_tags()) {
            if (!record.is_dict())
                throw std::runtime_error("a tag record is not a map");
            Dict copy;
            for (const auto& [key, value] : record.as_dict())
                copy.set(key, key == u"value" ? jsonable(value) : value);
            if (!copy.contains(u"value"))
                copy.set(QStringLiteral("value"), Value());
            tags.append(Value(copy));
        }
        return reply(200, Dict{{"project", Value(c.project_name())}, {"tags", Value(tags)}});
    }
    if (path == "/label-project" && c.label_status) {
        Dict out{{"project", Value(c.project_name())}};
        for (const auto& [key, value] : c.label_status())
            out.set(key, value);
        return reply(200, out);
    }
    return not_found();
}

BridgeReply read_request(const Value& body, const BridgeCallables& c)
{
    const Value names = members(body).get(u"names", Value(List()));
    // Only an array lists names: a text would be read letter by letter.
    if (!names.is_list())
        throw std::runtime_error("\"names\" is not an array");
    Dict values;
    List unknown;
    for (const Value& entry : names.as_list()) {
        const QString name = text_member(entry);
        if (const std::optional<Value> value = c.read(name))
            values.set(name, jsonable(*value));
        else
            unknown.append(Value(name));
    }
    if (!values.empty())
        c.subscribe(values.keys());
    if (!unknown.empty() && values.empty())
        return detail(404, QStringLiteral("Unknown HMI tag '") + unknown[0].as_string() + QLatin1Char('\''));
    return reply(200, Dict{{"values", Value(values)}, {"unknown", Value(unknown)}});
}

// Answered with the write path's verdict: a value it refuses (out of the
// tag's range, of another type) is told to the writer, not only logged.
void write_request(const Value& body, const BridgeCallables& c, const BridgeDone& done)
{
    const Dict m = members(body);
    const QString name = text_member(m.get(u"name", Value(QString())));
    if (!c.read(name))
        throw NotFoundError(name);
    c.write(name, m.get(u"value"), [done](const std::optional<QString>& refusal) {
        if (refusal)
            done(detail(500, refusal->isEmpty() ? QStringLiteral("the write was refused") : *refusal));
        else
            done(reply(200, Dict{{"ok", Value(true)}}));
    });
}

BridgeReply label_project_request(const Value& body, const BridgeCallables& c)
{
    const Dict m = members(body);
    if (m.get(u"remove").truthy()) {
        c.assign_label(Value());
        return reply(200, Dict{{"ok", Value(true)}});
    }
    const Value project = m.get(u"project");
    if (!project.is_dict() || !project.as_dict().get(u"plc").truthy() ||
        !project.as_dict().get(u"connection").truthy())
        return detail(400, QStringLiteral("label needs a print trigger and a printer connection"));
    const Value name = m.get(u"name");
    c.assign_label(Value(Dict{{"name", Value(name.truthy() ? text_member(name) : QString())}, {"project", project}}));
    return reply(200, Dict{{"ok", Value(true)}});
}

void post_request(const BridgeRequest& request, const BridgeCallables& c, const BridgeDone& done)
{
    const Value body = request.body.isEmpty() ? Value(Dict()) : json_parse(request.body);
    const QByteArray& path = request.target;
    if (path == "/read")
        done(read_request(body, c));
    else if (path == "/write")
        write_request(body, c, done);
    else if (path == "/label-project" && c.assign_label)
        done(label_project_request(body, c));
    else
        done(not_found());
}

const char* reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Unknown";
    }
}

bool is_ascii(const QByteArray& bytes)
{
    for (const char ch : bytes)
        if (static_cast<unsigned char>(ch) > 0x7f)
            return false;
    return true;
}

// What the head of a request says, or why it cannot be served.
struct Head {
    BridgeRequest request;
    bool ascii = true;  // every header name and value is ASCII
};

std::optional<Head> parse_head(const QByteArray& bytes)
{
    const std::optional<HttpHead> parsed = parse_http_head(bytes);
    if (!parsed)
        return std::nullopt;
    Head head;
    head.request.method = parsed->method;
    head.request.target = parsed->target;
    for (const auto& [name, value] : parsed->headers) {
        if (!is_ascii(name) || !is_ascii(value))
            head.ascii = false;
        if (!head.request.headers.contains(name))  // the first one counts
            head.request.headers.insert(name, value);
    }
    return head;
}

// The body length a POST declares: none or empty is 0; nullopt with
// `error` for one that is no whole number, negative or beyond the cap.
std::optional<qint64> content_length(const BridgeRequest& request, qint64 cap, QString* error)
{
    const QByteArray raw = request.headers.value("content-length").trimmed();
    if (raw.isEmpty())
        return 0;
    bool ok = false;
    const qint64 length = raw.toLongLong(&ok);
    if (!ok) {
        *error = QStringLiteral("invalid literal for int() with base 10: ") + py_repr_string(QString::fromLatin1(raw));
        return std::nullopt;
    }
    if (length < 0) {
        *error = QStringLiteral("negative Content-Length");
        return std::nullopt;
    }
    if (length > cap) {
        *error = QStringLiteral("request body too large (limit %1 bytes)").arg(cap);
        return std::nullopt;
    }
    return length;
}

QByteArray plain_page(int status)
{
    const QByteArray text = QByteArray::number(status) + ' ' + reason_phrase(status) + '\n';
    return "HTTP/1.0 " + QByteArray::number(status) + ' ' + reason_phrase(status) +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size()) + "\r\n\r\n" + text;
}

}  // namespace

Value jsonable(const Value& value)
{
    if (value.is_float()) {
        const double x = value.as_float();
        if (std::isnan(x))
            return Value(QStringLiteral("nan"));
        if (std::isinf(x))
            return Value(x > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
        return value;
    }
    if (value.is_container())
        return Value(py_repr(value));
    return value;
}

QString make_bridge_token()
{
    unsigned char bytes[BRIDGE_TOKEN_DIGITS / 2];
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1)
        throw std::runtime_error("the system's secure random source failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), int(sizeof bytes)).toHex());
}

bool bridge_authorized(const BridgeRequest& request, const QString& token)
{
    const QByteArray given = request.headers.value("x-bridge-token");
    const QByteArray expected = token.toLatin1();
    // The length is no secret (always 32): only the digits are compared in
    // constant time.
    return given.size() == expected.size() && !expected.isEmpty() &&
           CRYPTO_memcmp(given.constData(), expected.constData(), std::size_t(expected.size())) == 0;
}

QByteArray bridge_json(const Dict& body)
{
    return json_dump(Value(body), -1);
}

void answer_bridge_request(const BridgeRequest& request, const BridgeCallables& callables, BridgeDone done)
{
    // Called once, whoever comes first: a callable that answers and then
    // fails is not answered twice.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    const BridgeDone once = [answered, done = std::move(done)](BridgeReply reply) {
        if (!answered->exchange(true))
            done(std::move(reply));
    };
    try {
        if (request.method == "GET")
            once(get_request(request.target, callables));
        else
            post_request(request, callables, once);
    } catch (const NotFoundError& e) {
        once(detail(404, QStringLiteral("Unknown HMI tag ") + py_repr_string(e.key())));
    } catch (const std::exception& e) {
        once(detail(500, error_text(e)));
    }
}

QByteArray frame_bridge_reply(int status, const QByteArray& body)
{
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'");
    return "HTTP/1.0 " + QByteArray::number(status) + ' ' + reason_phrase(status) +
           "\r\nServer: TorneloLabelBridge/1.0\r\nDate: " + date.toLatin1() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

// The listening socket, taking one connection at a time: the next waits in
// the system's queue (no descriptor of this process) until the one taken is
// held, and each is read from no more than a head's worth until then.
class BridgeListener : public QTcpServer {
public:
    BridgeListener(qint64 head_buffer, QObject* parent) : QTcpServer(parent), head_buffer_(head_buffer)
    {
        setMaxPendingConnections(1);
        // Room in the system's queue for the clients that wait while every
        // connection held has the token: one that finds it full may be reset.
        setListenBacklogSize(256);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setReadBufferSize(head_buffer_);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        addPendingConnection(socket);
    }

private:
    const qint64 head_buffer_;
};

// Lives on the serving thread: the listening socket and the connections.
class TagBridgeServer::Worker : public QObject {
public:
    Worker(std::shared_ptr<const BridgeCallables> callables, const BridgeLimits& limits, QString token)
        : callables_(std::move(callables)), limits_(limits), token_(std::move(token)), door_(std::make_shared<Door>())
    {
        door_->worker = this;
    }

    // Listens; the port, or 0 with `error`.
    int begin(QString* error)
    {
        server_ = new BridgeListener(limits_.max_head + 4, this);
        if (!server_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
            *error = server_->errorString();
            return 0;
        }
        connect(server_, &QTcpServer::newConnection, this, [this] { take(); });
        return int(server_->serverPort());
    }

    void shut_down()
    {
        {
            const std::lock_guard lock(door_->mutex);
            door_->worker = nullptr;
        }
        if (server_)
            server_->close();
        const QList<QTcpSocket*> sockets = held_.keys();
        held_.clear();
        waiting_.clear();
        bodies_ = 0;
        for (QTcpSocket* socket : sockets) {
            socket->disconnect(this);
            socket->abort();
            delete socket;
        }
        delete server_;
        server_ = nullptr;
    }

private:
    struct Pending {
        std::optional<BridgeRequest> request;  // the head, once read
        qint64 length = 0;                     // the body it declares
        bool ended = false;                    // the client sent all it will
    };

    // A connection held, as the bounds see it.
    struct Held {
        quint64 order = 0;       // when it came
        bool answered = false;   // its answer (or refusal) is sent
        bool waiting = false;    // its body waits for room among the bodies
        qint64 body = 0;         // the bytes it holds of the bodies' bound
        std::shared_ptr<Pending> pending;

        // Showed the token (its head was taken) and is not answered yet.
        bool token() const { return pending->request && !answered; }
    };

    void take()
    {
        while (server_ && server_->hasPendingConnections()) {
            // Every connection held has shown the token and is not answered
            // yet: the next waits in the system's queue until one is.
            if (held_.size() >= limits_.max_connections && !make_room())
                return;
            QTcpSocket* socket = server_->nextPendingConnection();
            if (!socket)
                return;
            if (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
                delete socket;  // gone while it waited
                continue;
            }
            // A body is let in only once it has room among the bodies; until
            // then no more than a head's worth is read.
            auto* deadline = new QTimer(socket);
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
            deadline->start(limits_.read_deadline);
            auto pending = std::make_shared<Pending>();
            held_.insert(socket, Held{next_order_++, false, false, 0, pending});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] { read(socket, *pending, false); });
            connect(socket, &QTcpSocket::readChannelFinished, this,
                    [this, socket, pending] { read(socket, *pending, true); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
            // What came while it waited brings no further signal.
            if (socket->bytesAvailable() > 0 || socket->state() != QAbstractSocket::ConnectedState)
                QTimer::singleShot(0, socket, [this, socket, pending] {
                    read(socket, *pending, socket->state() != QAbstractSocket::ConnectedState);
                });
        }
    }

    // A held connection has gone or been answered: a connection waiting in
    // the system's queue may be taken now.
    void room_made()
    {
        if (taking_ || !server_ || !server_->hasPendingConnections())
            return;
        taking_ = true;
        QTimer::singleShot(0, this, [this] {
            taking_ = false;
            take();
        });
    }

    // Closes the oldest connection that has not shown the token; false when
    // every one has.
    bool make_room()
    {
        // A head that has come but not yet been looked at is looked at now:
        // a client with the token that has sent it is not taken for one
        // without. (Reading may close connections: the list is a copy.)
        for (QTcpSocket* socket : held_.keys()) {
            auto it = held_.find(socket);
            if (it == held_.end() || it->answered || it->pending->request ||
                socket->state() != QAbstractSocket::ConnectedState)
                continue;
            socket->waitForReadyRead(0);
            it = held_.find(socket);
            if (it != held_.end() && !it->pending->request && socket->bytesAvailable() > 0) {
                const std::shared_ptr<Pending> pending = it->pending;
                read(socket, *pending, false);
            }
        }
        // One already answered (or refused) goes first, then the one whose
        // head has been longest in coming.
        QTcpSocket* oldest = nullptr;
        std::pair<bool, quint64> rank;
        for (auto it = held_.cbegin(); it != held_.cend(); ++it) {
            const std::pair<bool, quint64> its{!it->answered, it->order};
            if (!it->token() && (!oldest || its < rank)) {
                oldest = it.key();
                rank = its;
            }
        }
        if (!oldest)
            return false;
        oldest->disconnect(this);
        forget(oldest);
        oldest->abort();
        return true;
    }

    void forget(QTcpSocket* socket)
    {
        const auto it = held_.find(socket);
        if (it == held_.end())
            return;
        const qint64 body = it->body;
        held_.erase(it);
        waiting_.removeAll(socket);
        socket->deleteLater();
        give_back(body);
        room_made();
    }

    // Room among the bodies for `bytes` more; given to the bodies waiting,
    // in the order they came, as long as the next one fits.
    void give_back(qint64 bytes)
    {
        bodies_ -= bytes;
        while (!waiting_.isEmpty()) {
            QTcpSocket* socket = waiting_.front();
            Held& held = held_.find(socket).value();  // a connection leaves both at once
            if (bodies_ + held.pending->length > limits_.max_bodies)
                return;
            waiting_.pop_front();
            held.waiting = false;
            admit_body(socket, held);
            // What has come already is looked at from the event loop, not
            // inside whatever handler gave the room back.
            QTimer::singleShot(0, socket, [this, socket, pending = held.pending] { read(socket, *pending, false); });
        }
    }

    void admit_body(QTcpSocket* socket, Held& held)
    {
        held.body = held.pending->length;
        bodies_ += held.body;
        socket->setReadBufferSize(held.body);
    }

    // `ended`: the client sent all it will send.
    void read(QTcpSocket* socket, Pending& pending, bool ended)
    {
        if (!held_.contains(socket))
            return;  // closed for a newer connection
        pending.ended = pending.ended || ended;
        ended = pending.ended;
        if (!pending.request) {
            const QByteArray buffered = socket->peek(limits_.max_head + 4);
            const qsizetype end = buffered.indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffered.size() >= limits_.max_head)
                    send(socket, plain_page(431));
                else if (ended)
                    send(socket, plain_page(400));
                return;
            }
            socket->read(end + 4);
            std::optional<Head> head = parse_head(buffered.left(end));
            if (!head) {
                send(socket, plain_page(400));
                return;
            }
            if (head->request.method != "GET" && head->request.method != "POST") {
                send(socket, plain_page(501));
                return;
            }
            // Checked before anything else, a declared body included: a
            // client without the token learns nothing and sends nothing more.
            if (!head->ascii || !bridge_authorized(head->request, token_)) {
                answer(socket, detail(403, QStringLiteral("bad bridge token")));
                return;
            }
            if (head->request.method == "GET") {
                dispatch(socket, head->request);
                return;
            }
            QString error;
            const std::optional<qint64> length =
                content_length(head->request, std::min(limits_.max_body, limits_.max_bodies), &error);
            if (!length) {
                answer(socket, detail(500, error));
                return;
            }
            pending.request = std::move(head->request);
            pending.length = *length;
            const auto found = held_.find(socket);
            if (found == held_.end())
                return;  // closed for a newer connection
            Held& held = *found;
            if (pending.length > 0) {
                if (bodies_ + pending.length > limits_.max_bodies || !waiting_.isEmpty()) {
                    held.waiting = true;
                    waiting_.push_back(socket);
                    return;
                }
                admit_body(socket, held);
            }
        }
        const auto held = held_.find(socket);
        if (held == held_.end() || held->waiting || (socket->bytesAvailable() < pending.length && !ended))
            return;
        BridgeRequest& request = *pending.request;
        request.body = socket->read(pending.length);
        // A client that closed before its declared body: what came, or {}.
        if (request.body.isEmpty() && pending.length > 0)
            request.body = "{}";
        dispatch(socket, request);
        // The body is taken in (the answer to a write may still be coming).
        request.body.clear();
        if (const auto after = held_.find(socket); after != held_.end())
            give_back(std::exchange(after->body, 0));
    }

    // The request's answer goes out when it is made: at once, or once the
    // owner's write path has answered, from its thread. Nothing more is read
    // meanwhile; the read deadline still bounds the connection, and an
    // answer for a connection gone (or a worker shut down) is dropped.
    void dispatch(QTcpSocket* socket, const BridgeRequest& request)
    {
        socket->disconnect(this);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
        const QPointer<QTcpSocket> target(socket);
        answer_bridge_request(request, *callables_, [door = door_, target](BridgeReply reply) {
            door->deliver([target, reply = std::move(reply)](Worker& worker) {
                if (target)
                    worker.answer(target, reply);
            });
        });
    }

    void answer(QTcpSocket* socket, const BridgeReply& reply) { send(socket, frame_bridge_reply(reply.status, reply.body)); }

    // A reply may go before the body was read (a refusal), while the client
    // is still sending: closing with its input unread would reset the
    // connection and can lose the reply on the client's side. So the write
    // side is shut once the reply is out and the input is taken and dropped
    // until the client closes (or the read deadline aborts).
    void send(QTcpSocket* socket, const QByteArray& bytes)
    {
        // Answered: it gives way to a new connection from now on.
        if (const auto it = held_.find(socket); it != held_.end()) {
            const bool had_token = it->token();
            it->answered = true;
            if (had_token)
                room_made();
        }
        socket->disconnect(this);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
        socket->write(bytes);
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;  // the client has closed: the socket closes once it is written
        connect(socket, &QTcpSocket::readyRead, this, [socket] { socket->skip(socket->bytesAvailable()); });
        connect(socket, &QTcpSocket::bytesWritten, this, [socket] {
            if (socket->bytesToWrite() == 0)
                shut_write_side(socket);
        });
        socket->skip(socket->bytesAvailable());
        socket->flush();
        if (socket->bytesToWrite() == 0)
            shut_write_side(socket);
    }

    static void shut_write_side(QTcpSocket* socket)
    {
        if (socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(socket->socketDescriptor(), SHUT_WRITE);
    }

    // How an answer made on another thread reaches this one: closed by
    // shut_down, after which answers are dropped.
    struct Door {
        std::mutex mutex;
        Worker* worker = nullptr;
        void deliver(std::function<void(Worker&)> task)
        {
            std::unique_lock lock(mutex);
            if (!worker)
                return;
            Worker* const w = worker;
            if (QThread::currentThread() == w->thread()) {
                lock.unlock();  // only this thread shuts it down
                task(*w);
                return;
            }
            QMetaObject::invokeMethod(w, [w, task = std::move(task)] { task(*w); }, Qt::QueuedConnection);
        }
    };

    const std::shared_ptr<const BridgeCallables> callables_;
    const BridgeLimits limits_;
    const QString token_;
    const std::shared_ptr<Door> door_;
    BridgeListener* server_ = nullptr;
    QHash<QTcpSocket*, Held> held_;
    // The connections whose bodies wait for room, in the order they came.
    QList<QTcpSocket*> waiting_;
    qint64 bodies_ = 0;  // the bytes of bodies let in, all connections together
    quint64 next_order_ = 0;
    bool taking_ = false;  // a take() is queued
};

TagBridgeServer::TagBridgeServer(BridgeCallables callables, BridgeLimits limits)
    : callables_(std::make_shared<const BridgeCallables>(std::move(callables))),
      limits_(limits),
      token_(make_bridge_token())
{
}

TagBridgeServer::~TagBridgeServer()
{
    stop();
}

void TagBridgeServer::launch(std::function<void()> on_serving)
{
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("LabelTagBridge"));
    auto* worker = new Worker(callables_, limits_, token_);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    thread_ = thread;
    worker_ = worker;
    // The first call the thread takes: whatever is posted later finds the
    // server listening, or not there at all.
    QMetaObject::invokeMethod(
        worker,
        [this, worker, on_serving = std::move(on_serving)] {
            QString error;
            const int port = worker->begin(&error);
            if (port == 0) {
                worker->shut_down();
                log().warning("start failed: %s", error);
                return;
            }
            port_.store(port);
            if (on_serving)
                on_serving();
        },
        Qt::QueuedConnection);
}

void TagBridgeServer::start_in_background(std::function<void()> on_serving)
{
    if (!thread_) {
        launch(std::move(on_serving));
        return;
    }
    // Started before: told once it serves, if it does.
    if (on_serving)
        post([this, on_serving = std::move(on_serving)] {
            if (port_.load() != 0)
                on_serving();
        });
}

bool TagBridgeServer::start()
{
    if (!thread_)
        launch({});
    // Returns once the bind, queued first, has run.
    QMetaObject::invokeMethod(worker_, [] {}, Qt::BlockingQueuedConnection);
    if (port_.load() != 0)
        return true;
    // Failed: the thread goes, and a later start tries again.
    stop();
    return false;
}

void TagBridgeServer::stop()
{
    if (!thread_)
        return;
    Worker* worker = worker_;
    QMetaObject::invokeMethod(worker, [worker] { worker->shut_down(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    // The callables run only on this thread: once it has ended, none runs
    // again. They never wait for the GUI thread, so this wait ends.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    worker_ = nullptr;
    port_.store(0);
}

void TagBridgeServer::post(std::function<void()> task)
{
    // Queued behind what was posted before; stop() sends its own call
    // behind them all and waits for it.
    if (!worker_) {
        task();
        return;
    }
    QMetaObject::invokeMethod(worker_, std::move(task), Qt::QueuedConnection);
}

QString TagBridgeServer::url() const
{
    const int port = port_.load();
    return port != 0 ? QStringLiteral("http://127.0.0.1:%1").arg(port) : QString();
}

}  // namespace hmi::label
