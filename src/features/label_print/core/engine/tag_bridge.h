// The label tag bridge: a small HTTP/1.0 server on 127.0.0.1 through which
// the label designer, a process of its own, lists, reads and writes this
// HMI's tags, has them kept live, reads the label print's status and hands
// a label project over.
//
// Every request must carry the header X-Bridge-Token with the bridge's token
// (32 lower-case hex digits from 16 bytes of the system's secure random
// source), compared in constant time before anything else is looked at.
// Replies are one-line JSON objects; errors carry {"detail": TEXT}.
//
// The bridge knows nothing of the window: everything comes through the
// callables its owner hands over. They run on the bridge's own thread, one
// request at a time; the reading ones read the owner's data under its lock,
// the changing ones (write, subscribe, assign_label) only queue the work for
// the GUI thread and return. stop() returns only once no request can still
// call one of them.
#pragma once

#include "core/value.h"
#include "features/label_print/core/label_print.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace hmi::label {

// The JSON-safe form of one tag value: a real that is not finite as "nan",
// "inf" or "-inf"; null, truth values, integers, finite reals and texts as
// they are; a list or a map as its text form ("[1, 2, 3]").
Value jsonable(const Value& value);

// The token's length in hex digits.
inline constexpr int BRIDGE_TOKEN_DIGITS = 32;
// A fresh token: 16 bytes of the system's secure random source as hex.
QString make_bridge_token();

struct BridgeLimits {
    // Largest request head, and the largest POST body taken.
    int max_head = 16384;
    qint64 max_body = 4 * 1024 * 1024;
    // How long a whole request may take to arrive.
    std::chrono::milliseconds read_deadline{10000};
    // Most connections held at once. One more closes the oldest connection
    // that has not shown the token (its head not yet read, or refused, or
    // already answered); when every one held has, the new one waits in the
    // system's queue until one of them is answered.
    int max_connections = 64;
    // Most bytes of request bodies held at once, all connections together:
    // a body that does not fit waits, unread, until others are answered
    // (its client's sends wait meanwhile), within its read deadline.
    qint64 max_bodies = 16 * 1024 * 1024;
};

// One request as it came: the method, the raw target, the headers (names in
// lower case) and, for POST, the body read by its Content-Length.
struct BridgeRequest {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

struct BridgeReply {
    int status = 200;
    QByteArray body;  // JSON, ASCII
};

// Whether the request carries `token` in X-Bridge-Token.
bool bridge_authorized(const BridgeRequest& request, const QString& token);
// The answer to an authorized GET or POST (do_GET / do_POST): dispatch by the
// exact target, the callables asked anew. `done` is called once: at once, or
// for a write once the owner's write path has answered it (on whichever
// thread that answer comes).
using BridgeDone = std::function<void(BridgeReply reply)>;
void answer_bridge_request(const BridgeRequest& request, const BridgeCallables& callables, BridgeDone done);
// A whole HTTP/1.0 reply: status line, Server, Date, Content-Type
// application/json and Content-Length, then the body.
QByteArray frame_bridge_reply(int status, const QByteArray& body);
// The one-line JSON of a reply body.
QByteArray bridge_json(const Dict& body);

// The bridge server.
class TagBridgeServer : public LabelTagBridge {
public:
    explicit TagBridgeServer(BridgeCallables callables, BridgeLimits limits = {});
    ~TagBridgeServer() override;  // stops
    TagBridgeServer(const TagBridgeServer&) = delete;
    TagBridgeServer& operator=(const TagBridgeServer&) = delete;

    // Listens on 127.0.0.1 at a port the system picks; true when it runs
    // (already or now), once a start under way has bound or failed. A
    // failure is logged ("start failed: ...").
    bool start() override;
    // The same start, the bind and `on_serving` on the serving thread: the
    // caller only starts that thread.
    void start_in_background(std::function<void()> on_serving) override;
    // Closes the listening socket and every connection, and returns once the
    // serving thread has ended: no callable runs after it.
    void stop() override;
    // "http://127.0.0.1:PORT" while serving, else empty; any thread.
    QString url() const override;
    QString token() const override { return token_; }
    // On the serving thread, in the order given; inline when not running.
    void post(std::function<void()> task) override;
    bool is_running() const { return port_.load() != 0; }
    int port() const { return port_.load(); }

private:
    class Worker;
    const std::shared_ptr<const BridgeCallables> callables_;
    const BridgeLimits limits_;
    const QString token_;
    // The thread and its worker, made and dropped on the owner's thread.
    void launch(std::function<void()> on_serving);

    class QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
    // Set on the serving thread once it listens, cleared by stop().
    std::atomic<int> port_{0};
};

}  // namespace hmi::label
