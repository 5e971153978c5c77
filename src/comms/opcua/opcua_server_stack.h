// The server side of our OPC UA stack: a TCP listener that speaks the same
// binary codec, framing and secure-channel chunks as the client, with
// SecurityPolicy None and anonymous sessions only.
//
// It serves the handshake (HEL/ACK/ERR with negotiated sizes and chunking),
// secure channel Open/Renew/Close, GetEndpoints, Create/Activate/CloseSession,
// Browse, BrowseNext, TranslateBrowsePathsToNodeIds, Read, Write,
// subscriptions with monitored items, Publish and Republish, over a small
// address space: the standard Root, Objects, Types, Views and Server nodes
// and whatever folders and variables the owner adds before start().
// Everything else is answered with BadServiceUnsupported.
//
// Threads: the owner builds the address space and calls start() and stop()
// on its thread; the server then runs on a thread of its own. post() hands
// work to that thread without waiting; the write handler and everything posted
// run there.
//
// Every input from the network is bounded: chunk and message sizes as
// negotiated, each count by the decoder's limits, and caps on connections (in
// all and per client address), sessions (in all, per connection and per
// client address), subscriptions, monitored items, queued Publish requests
// and the operations of one request. At a cap of connections or sessions, in
// all or per client address, a place that holds no activated session gives
// way to the newcomer before it is refused: a connection without one, a
// session not activated or whose connection has gone (a gone one before any
// whose client is still connected); of the address that holds the most places
// in that table, of every kind (the newcomer's own among equals), the one
// longest without an activated session; a connection's only of an address
// that holds at least as many as the newcomer's. At the cap of connections a
// newcomer whose address holds no more than its share of the table takes,
// failing that, a connection that holds an unfinished message from the
// address that holds the most beyond its share. A session taken up on another channel
// counts there, and at that channel's address, as a new one. A session that
// is never activated ends with its connection or at its activation deadline;
// a channel that holds no activated session (none yet, or its last one ended)
// is closed at its own deadline; a connection stops counting against the caps
// once it or its socket is closed, even when the server learns that only as
// it accepts a new one or a new session; a connection whose answers pile up
// unsent is not read until they drain, and is closed when they make no
// progress for a while; a message that comes in chunks may grow only a little
// before its connection holds an activated session, all unfinished messages
// together and those of one client address stay within bounds, where those
// that stopped (silent for seconds), then those that wait or of an address
// beyond its share, give way to one that grows, a client that dials again
// in the place of one that just gave way cannot close the message that took
// its room, and one that gets no chunk for a while is dropped. The
// limits are logged when the server starts, and the first refusal or closing
// of each kind.
#pragma once

#include "comms/opcua/opcua_messages.h"
#include "comms/opcua/opcua_transport.h"

#include <QString>

#include <functional>
#include <memory>

namespace hmi::comms::ua {

struct ServerSettings {
    std::uint16_t port = 4840;          // 0: any free port (tests)
    QString path = QStringLiteral("/");  // of the endpoint URL, e.g. "/tornelo/server/"
    QString bind_address;                // IPv4 literal; empty: every interface
    TransportLimits transport;
    DecodeLimits decode;
    // At these caps a connection that holds no activated session gives way
    // to a new one before it is refused; at the cap of all, failing that,
    // one that holds an unfinished message, of the address that holds the
    // most connections beyond its share, gives way to a newcomer of an
    // address within its own.
    std::size_t max_connections = 32;
    // From one client address: a quarter of the table, as for sessions, so
    // that one host cannot take every connection.
    std::size_t max_connections_per_peer = 8;
    // At this cap and the one per client address, a session not activated or
    // whose connection has gone gives way to a new one before it is refused;
    // on one connection a new session past the cap is refused.
    std::size_t max_sessions = 32;
    std::size_t max_sessions_per_connection = 4;
    // From one client address, over all its connections: a quarter of the
    // table, so that one host cannot lock the others out.
    std::size_t max_sessions_per_peer = 8;
    std::size_t max_subscriptions = 64;          // over all sessions
    std::size_t max_monitored_items = 50'000;    // over all subscriptions
    std::size_t max_operations_per_request = 10'000;
    std::size_t max_publish_requests = 16;       // queued per session
    std::size_t max_retransmissions = 32;        // unacknowledged messages per subscription
    std::size_t max_notifications_per_publish = 5'000;
    double min_publishing_interval_ms = 10;
    double min_session_timeout_ms = 10'000;
    double max_session_timeout_ms = 3'600'000;
    std::uint32_t min_token_lifetime_ms = 10'000;
    std::uint32_t max_token_lifetime_ms = 3'600'000;
    // A connection must open its channel within this time.
    std::chrono::milliseconds handshake_timeout{10'000};
    // A channel must hold an activated session within this time of its
    // opening, and again within this time of its last one ending (closed,
    // lapsed, or taken up on another channel), or it is closed: a channel
    // without one would hold its place in the connection table for its
    // token's whole life, renewals included.
    std::chrono::milliseconds session_wait{10'000};
    // A session must be activated within this time of its creation.
    std::chrono::milliseconds activation_timeout{10'000};
    // Messages that come in chunks are held until their final chunk. One
    // on a connection that holds no activated session may grow to this
    // many bytes: what a client sends to get a session (GetEndpoints,
    // FindServers, CreateSession, ActivateSession) is a few kilobytes, tens
    // with certificate chains or an issued token, so this leaves it ample
    // room while 32 such connections hold 8 MB at most. Past it the
    // connection is closed with BadTcpMessageTooLarge.
    std::size_t max_message_without_session = 256 * 1024;
    // All unfinished messages together, over every connection (the bytes
    // each has received; its pieces take no more, but for the last one's
    // slack): room for two of the largest (transport.max_message_size) at
    // once, and a hard cap. When a chunk does not fit, another message
    // gives way (its connection is closed with BadTcpNotEnoughResources):
    // one that has stopped (unfinished_stopped_after), one that has fallen
    // behind its own pace, of an address that holds more than half its
    // share (this bound over the addresses that hold unfinished messages),
    // or one of an address beyond its share while it grows, when the
    // chunk's address holds no more than its own; of those, one that
    // stopped or waits first, the one longest without bytes, then of those
    // that grow the one of the address furthest beyond its share, then the
    // largest. A message that closes another leaves a place for that client
    // dialling again: the first connection its address dials after that
    // takes it, and may not close that message while it is under way (its
    // own give way to it), until its request there is answered; a
    // connection in such a place that closes others leaves places in the
    // message it was closed for too, and a message closed to make room
    // hands its places on to the one that took its room, where they only
    // bar. Nothing else follows an address: the address's other
    // connections, another client's behind the same address (a NAT), make
    // room as any address's would, and places live only while the message
    // that holds them is under way. While a message that has just had its
    // last bytes would give way once seen behind its pace, the chunk that
    // did not fit waits for that, up to half a second, its connection not
    // read meanwhile, and so it does rather than close one that keeps its
    // pace while another has gone longer without a step than it ever did,
    // and longer without bytes than that one.
    // When no other may give way, the connection whose chunk did not fit is
    // closed. So clients that hold messages and never finish them, however
    // small, and dial again when closed, cannot keep out a request within
    // its address's share, even with pauses between its chunks, while no
    // other client of its address holds more than that share.
    // What this cannot promise: the share is an address's, not a client's.
    // Clients behind one address (a NAT, a gateway) share it, and a request
    // is judged by what its address holds in all, so a client beside one of
    // its address that holds more than the share can be refused even for a
    // small request in chunks (200 KB Writes, chunks 5 ms apart, beside such
    // a holder among 16 addresses that want twice the budget: 11-13 of 20
    // through; 200 ms apart: 0 of 9, where a clean address got through). A
    // request beyond its address's share is refused while others within
    // theirs fill the budget at their pace (8 MB Writes beside 16 addresses
    // of 2 MiB holders: 0 of 41), and two such requests of clean addresses
    // beside a full table can close each other's (5 of 69 and 33 of 61).
    // A client gets through with requests of one chunk (never held), large
    // ones within its address's share or split to fit, chunks sent back to
    // back, a new try after a refusal, or an address of its own.
    std::size_t max_unfinished_bytes = 32 * 1024 * 1024;
    // The unfinished messages of one client address, over all its
    // connections: one of the largest, so that every client can still send
    // one, while one host holds at most half the budget. Past it the
    // address's other message longest without bytes gives way.
    std::size_t max_unfinished_bytes_per_peer = 16 * 1024 * 1024;
    // An unfinished message has stopped when none of its bytes came in for
    // this long: far beyond the pause of a client that is sending, however
    // slow its link. (It has fallen behind its pace sooner: not half its
    // largest chunk's worth of bytes for four times its longest wait for
    // that so far, at least 50 ms, and no bytes over eight passes of the
    // server's loop; that counts only beyond half its address's share.)
    std::chrono::milliseconds unfinished_stopped_after{2'000};
    // An unfinished message that gets no chunk for this long is dropped and
    // its connection closed with BadTimeout: a message left half sent would
    // otherwise hold its bytes for as long as its session lasts.
    std::chrono::milliseconds unfinished_timeout{10'000};
    // While more answer bytes than this wait to be sent on a connection, its
    // requests are not read.
    std::size_t max_unsent_output = 256 * 1024;
    // A connection whose waiting answers make no progress for this long is
    // closed.
    std::chrono::milliseconds send_timeout{30'000};
    // How long a client's write waits for the owner's verdict (WriteHandler)
    // before it is answered BadTimeout.
    std::chrono::milliseconds write_verdict_timeout{5'000};
    // Client writes waiting for their verdict, over all connections; a Write
    // request that would go beyond is answered BadTooManyOperations.
    std::size_t max_pending_writes = 10'000;
};

// What the server holds at the end of its last loop pass.
struct ServerLoad {
    std::size_t connections = 0;
    std::size_t sessions = 0;
    std::size_t unsent_bytes = 0;       // answers waiting to be sent, all connections
    std::size_t paused_connections = 0;  // not read while their answers drain
    // Of messages whose final chunk has not come yet, all connections.
    std::size_t unfinished_bytes = 0;
};

// The owner's verdict on one client write. Call it once, from any thread;
// later calls are ignored.
using WriteReply = std::function<void(StatusCode verdict)>;
// Decides the client writes of the variables' Values that the server's own
// checks passed (the node is writable, no IndexRange, the value converted
// without loss to the node's type); called on the server thread with that
// converted value. The server stores nothing itself: the Write is answered
// once every item of it has its verdict (BadTimeout for one that has none in
// time), and an owner that takes a value stores what it keeps with
// set_value before it replies.
using WriteHandler = std::function<void(const NodeId& node, const Variant& value, WriteReply reply)>;

// The value of `v` in built-in type `target` when it converts without loss
// (Int32 5 to Int64, Int64 3 to Double, Double 2.0 to Int64, the number 0 or
// 1 to Boolean); nullopt otherwise. Arrays convert element by element.
std::optional<Variant> convert_losslessly(const Variant& v, BuiltinType target);

class Server {
public:
    explicit Server(ServerSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // --- before start() ----------------------------------------------------
    // Adds a namespace URI and returns its index (2 for the first).
    std::uint16_t add_namespace(const QString& uri);
    // A folder object (FolderType) organized under `parent`, with a numeric
    // NodeId the server assigns in namespace ns.
    NodeId add_folder(const NodeId& parent, std::uint16_t ns, const QString& name);
    // A variable (BaseDataVariableType) under `parent` by HasComponent, whose
    // data type is that of `initial` (an array for an array variant). Throws
    // std::invalid_argument for a null or structured initial value or a
    // NodeId that exists.
    void add_variable(const NodeId& parent, const NodeId& id, const QString& name,
                      const Variant& initial, bool writable);
    // Without a handler the server stores every write that passes its checks.
    void set_write_handler(WriteHandler handler);

    // Binds and listens, then starts the server thread. Throws
    // std::runtime_error whose text names the bind error.
    void start();
    // Closes every connection and ends the thread; waits at most `wait` for
    // it. Safe to call twice, and on a server never started.
    void stop(std::chrono::milliseconds wait = std::chrono::seconds(5)) noexcept;
    bool running() const noexcept;
    // The port listened on (the chosen one when settings.port was 0).
    std::uint16_t port() const noexcept;
    // Thread-safe.
    ServerLoad load() const noexcept;

    // Thread-safe: runs `task` on the server thread soon; dropped when the
    // server is not running.
    void post(std::function<void()> task);

    // --- on the server thread only (or before start()) -----------------------
    // Stores a value into a variable, converted losslessly to its type, and
    // tells the monitored items. BadNodeIdUnknown, BadTypeMismatch.
    StatusCode set_value(const NodeId& id, const Variant& value);
    // Serves no value for a variable until the next set_value: Reads and its
    // monitored items get `why` (a Bad status) without a value, never the
    // last one stored. BadNodeIdUnknown.
    StatusCode set_unavailable(const NodeId& id, StatusCode why);
    // The variable's current value (tests, diagnostics).
    std::optional<Variant> value_of(const NodeId& id) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace hmi::comms::ua
