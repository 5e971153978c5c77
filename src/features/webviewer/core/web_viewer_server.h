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
// been made to point at the panel (DNS rebinding).
//
// Every tag's latest value is held once, shared by every client, and each
// message is encoded once for all the clients it goes to; a socket is
// handed one message at a time, a frame at a time as it drains. A client
// that keeps up is sent every update, in publish order (but of a tag that
// has had a large value, the newest when it comes to it: see
// max_superseded). No client
// waits for room. One that falls behind (see max_backlog and max_lag)
// holds, beside the message it is being sent, only which tags it has yet to
// be sent, and is sent each one's latest value as it comes to it; a
// newcomer's snapshot is every tag so marked, written from the latest
// values. A client is never sent a value older than one it was sent
// before, nor older than any client was sent, nor one message twice. A
// client is closed when it takes nothing for long (a sleeping tablet, see
// stall_timeout), when its place goes to a newcomer (see max_clients), or
// when the room a newer large value needs is taken back from it (see
// max_superseded); never for being slow alone.
// HTTP answers go out as the client takes them, and "/tags" clients asking
// between two publishes share one encoded answer; an answer taken at the
// pace that has it whole within request_timeout (judged on what the system
// was handed of it, from when it was handed) is never ended for another:
// when there is no room for one more, a request waits its turn (see
// max_pending_requests). What clients send is read
// a frame at a time into buffers of a fixed size, request heads are capped
// small, and so is the number of clients. Each client address has a share
// of the requests under way, and one of the clients that decides only when
// every place is taken: what an address holds past its share then gives
// way to a newcomer from another (see WebViewerLimits).
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace hmi::comms {

inline constexpr int WEB_VIEWER_DEFAULT_PORT = 8642;

struct WebViewerLimits {
    std::chrono::milliseconds start_timeout{10000};
    std::chrono::milliseconds stop_timeout{5000};
    // Bytes of updates a WebSocket client may have waiting (with the note
    // of each), past the one it is being sent and the next: past them it
    // has fallen behind, and
    // holds only which tags it has yet to be sent (each is sent its latest
    // value) until it has taken everything. It is never closed for it.
    qint64 max_backlog = 1 << 20;
    // How long ago the oldest update a WebSocket client has not yet taken
    // may have been published (what its socket and the system hold for it
    // counted): past it the client has fallen behind, as past max_backlog.
    // A client that keeps up gets every update.
    std::chrono::milliseconds max_lag{2000};
    // How long a WebSocket client with something to take may take none of
    // it (what its system acknowledged counted) before it is closed: it
    // stopped reading (a tablet that sleeps). One that keeps taking is not,
    // however long its snapshot or a large value takes to reach it over a
    // slow link: a receiver with a large buffer that reads slowly opens its
    // window again only once much of it is free, so what it acknowledges
    // can stand still for many seconds while it reads. A client that lags
    // holds only which tags it has yet to be sent and the message going
    // out: waiting for it costs its place, which a newcomer may take (see
    // max_clients).
    std::chrono::milliseconds stall_timeout{60000};
    // Bytes that the superseded forms of large values (update messages of
    // more than 64 KiB) that clients are still taking may take in all, each
    // form counted once however many clients take it. Beside them the
    // viewer keeps, of each tag, the newest form and the one that newest
    // replaced, the latter only while a client still takes it: a client
    // that keeps up may still be finishing it. A client holds at most one
    // large form, the one going out to it; of a tag that has had a large
    // value, every update (small ones too) is queued to a client as the
    // tag alone, and coming to it the client is given the newest form,
    // made of the latest value when there is none yet, or nothing when it
    // was given the latest already (it takes the next): it is given a
    // tag's values in order, never one twice nor one older than it had.
    // No client waits for room, whatever its pace or how it came. Where
    // making a newer form would pass this bound, a client past its
    // snapshot that has yet to be given the newest form kept is given that
    // one instead (it comes back for the latest after it); else, before
    // the form is made, room is taken back: each superseded form is charged
    // whole to every client address whose clients take it, an address's
    // share is the bound over the addresses charged, and of the address
    // furthest beyond its share the client that would hold its form
    // longest (the most left to take at the pace it has taken it; of
    // addresses as far beyond, within 64 KiB, that client of any of them)
    // is closed (its page shows "reconnecting..." and comes back 2 s later
    // to the newest values); so on until the form fits, no more. A shared
    // form is freed only once every client taking it is gone: a round may
    // close several clients of one crowd. A client whose address is within
    // its share is never closed for room (while what is taken passes the
    // bound, some address is beyond its share), nor is one taking a tag's
    // newest form or the one that newest replaced: a client that has each
    // form whole before the form after the next one is made is never
    // closed for room. What the viewer holds (held_bytes) thus stays within
    // this bound, the newest and the replaced form of each tag with large
    // values, and what each client may hold besides: its socket's
    // write-ahead, its queue of small updates (max_backlog past the next)
    // and its notes.
    qint64 max_superseded = 32 << 20;
    // WebSocket clients in all and from one client address (an IPv4
    // address; of a service started on an IPv6 one, see start, a /64).
    // While there is room every newcomer is taken, whatever its address
    // holds. When every place is taken, a newcomer from an address within
    // its share takes the place of a client of the address that holds the
    // most, when that address holds more than the newcomer's would; else
    // that of the client that has taken nothing for longest, once that is
    // past twice max_lag (of its own address, for a newcomer at its share);
    // else it is answered 503.
    int max_clients = 200;
    int max_clients_per_address = 50;
    // Largest message (and frame) a client may send.
    qint64 max_client_message = 4096;
    // Largest HTTP request head, and how long a request may take to arrive.
    int max_request_head = 16384;
    std::chrono::milliseconds request_timeout{10000};
    // Requests whose head is arriving, that wait, or whose answer is going
    // out, in all and from one client address. While there is room every
    // newcomer is taken, whatever its address holds; when every place is
    // taken, a newcomer past its address's share takes the place of that
    // address's oldest, and one within it the place of the oldest request
    // of the addresses that hold the most (its connection is closed a
    // second later, so that a client that reconnects at once comes back
    // at that pace). "/tags" answers of at most four
    // moments go out at once: a request for a fifth first ends those no
    // client takes at the pace that has them whole within request_timeout.
    // A client's pace is what it took (what its system took in unread not
    // counted) over the time in which it held some of what the viewer had
    // handed the system for it: time in which it had taken all it was
    // handed, the viewer busy elsewhere, is not counted against it. When
    // every one is taken at pace, the request waits, and once there is
    // room every request waiting is sent the answer of the values then,
    // together; one still waiting at request_timeout is answered 503 with
    // a Retry-After. A request given its answer has request_timeout to
    // take it; once the
    // whole answer is with the system the viewer ends its stream, and
    // keeps the connection (and its place) until the client closes it, at
    // most request_timeout more.
    int max_pending_requests = 256;
    int max_pending_per_address = 64;
    // For tests alone, set by no setting or project: run on the service's
    // thread each time it makes a "/tags" answer, standing in for a loop
    // that making large answers slows.
    std::function<void()> after_making_tags_answer;
};

class TagWebViewerService {
public:
    explicit TagWebViewerService(WebViewerLimits limits = {});
    ~TagWebViewerService();  // stops
    TagWebViewerService(const TagWebViewerService&) = delete;
    TagWebViewerService& operator=(const TagWebViewerService&) = delete;

    // Starts serving on host ("0.0.0.0": every IPv4 interface, as the panel
    // does; an IPv6 address serves IPv6 clients, each /64 network counted
    // as one client address) and port (0: a free one, see port()), with a copy of `initial_values` as the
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
    // What the clients' unsent messages hold now, each message counted once
    // however many clients have it queued, with the bytes their sockets have
    // been handed and not yet sent and the newest form of each tag kept
    // (within the bound max_superseded states); 0 while stopped. Owner's thread; waits
    // for the service's thread.
    qint64 held_bytes() const;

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
