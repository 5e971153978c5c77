// TagWebViewerService: the web viewer's server, a read-only live mirror of
// the panel's tags for browsers on the network.
//
// On one port it answers GET "/" (the browser page), "/tags" (every tag's
// last value), "/screens" (the screens description handed to start) and the
// WebSocket "/ws", which opens with a snapshot of every tag and then
// carries one update message per publish, in publish order. Nothing comes
// in from a browser: no route accepts a value and messages from clients are
// read and dropped.
//
// The service knows nothing of widgets or the GUI. Network work runs on a
// thread of its own with its own event loop; start waits for it at most
// START_TIMEOUT, stop at most STOP_TIMEOUT for the shutdown and again for
// the thread. publish may be called from any thread and never waits for the
// network.
//
// Every request must name the viewer itself in its Host (an address of this
// machine it was sent to, "localhost" over loopback, or one of the host
// names given to start), and a WebSocket on "/ws" must come with no Origin
// or an Origin naming the viewer the same way: a page of another site cannot
// read the tags through a visitor's browser, not even once its name has
// been made to point at the panel (DNS rebinding). A client that does
// not read (a sleeping tablet) is closed once its unsent backlog passes
// max_backlog, and reconnects to a fresh snapshot; messages from clients
// and request heads are capped small, and so is the number of clients.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QThread;

namespace hmi::comms {

inline constexpr int WEB_VIEWER_DEFAULT_PORT = 8642;

struct WebViewerLimits {
    std::chrono::milliseconds start_timeout{10000};
    std::chrono::milliseconds stop_timeout{5000};
    // Unsent bytes a WebSocket client may fall behind by before it is closed.
    qint64 max_backlog = 1 << 20;
    int max_clients = 200;
    // Largest message (and frame) a client may send.
    qint64 max_client_message = 4096;
    // Largest HTTP request head, and how long a request may take to arrive.
    int max_request_head = 16384;
    std::chrono::milliseconds request_timeout{10000};
    int max_pending_requests = 256;
};

class TagWebViewerService {
public:
    explicit TagWebViewerService(WebViewerLimits limits = {});
    ~TagWebViewerService();  // stops
    TagWebViewerService(const TagWebViewerService&) = delete;
    TagWebViewerService& operator=(const TagWebViewerService&) = delete;

    // Starts serving on host ("0.0.0.0": every IPv4 interface) and port (0:
    // a free one, see port()), with a copy of `initial_values` as the
    // snapshot and `screens` served at "/screens". `host_names`: the names
    // besides its addresses that browsers may reach the viewer by (compared
    // without regard to case). A running service is
    // stopped first (every client disconnected). True when it runs; else
    // last_error() says why, or is empty when the start is still going on
    // after start_timeout (the service becomes running when it comes up).
    bool start(const Dict& initial_values, int port = WEB_VIEWER_DEFAULT_PORT,
               const QString& host = QStringLiteral("0.0.0.0"), const Dict& screens = Dict(),
               const QStringList& host_names = QStringList());
    // Stops a running service, disconnecting every client and emptying the
    // snapshot. On a stopped service it only clears the running flag.
    void stop();
    // Stores the value as the tag's latest (also while stopped) and, while
    // running, sends it to every client.
    void publish(const QString& tag_name, const Value& value);

    bool is_running() const;
    QString last_error() const;
    // The port listened on while running (the chosen one for port 0), else 0.
    int port() const;
    // The clients connected now (read on any thread).
    int client_count() const;

private:
    struct Shared;
    class Worker;
    void reap();

    std::shared_ptr<Shared> shared_;
    const WebViewerLimits limits_;
    // The current run's thread and worker; the owner's thread only.
    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
};

}  // namespace hmi::comms
