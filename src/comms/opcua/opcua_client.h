// OPC UA client: one connection (TCP link, secure channel with SecurityPolicy
// None, anonymous session) to one endpoint, with blocking Read and Write of
// node attributes.
//
// Thread-safe: calls from several threads are serialised, one request at a
// time (a long Read is one request after another, and another thread's call
// may come between two of them); interrupt() and disconnect() may be called
// from any thread and never wait for a call that waits on the server.
// Every failure throws ua::Error whose text never holds a user name or
// password written in the endpoint URL.
#pragma once

#include "comms/opcua/opcua_secure_channel.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace hmi::comms::ua {

// An "opc.tcp://host:port/path" URL, parsed.
struct EndpointUrl {
    QString host;
    std::uint16_t port = 4840;
    // The URL without any user name or password: what is sent to the server
    // and what texts may show.
    QString url;
    bool had_credentials = false;

    // nullopt with *error set when the text is not an opc.tcp URL; the error
    // text never repeats the URL.
    static std::optional<EndpointUrl> parse(const QString& text, QString* error = nullptr);
};

struct ClientSettings {
    QString url;
    // Every request's answer is awaited this long; connect waits this long
    // for each of its steps (the TCP connect, Hello, OpenSecureChannel,
    // GetEndpoints, CreateSession, ActivateSession: each its own time), and a
    // token renewal before a request has its own time as well.
    std::chrono::milliseconds request_timeout{2000};
    std::uint32_t requested_token_lifetime_ms = 3'600'000;
    double requested_session_timeout_ms = 3'600'000.0;
    // Larger Read and Write requests are split. A server that refuses a
    // Write as too large (BadTooManyOperations) makes the client halve this
    // for Writes; Reads learn the server's size up to this (the client's
    // read sizing rules).
    std::size_t max_nodes_per_request = 1000;
    TransportLimits transport;
    DecodeLimits decode;
};

// What one Read request of read_part gave.
struct ReadPart {
    // One DataValue for each of the first values.size() nodes asked, in
    // order: empty when the server refused the request as a whole and fewer
    // nodes are asked next time.
    std::vector<DataValue> values;
    // The server refused reading one node alone as a whole (not with a status
    // of the node in its answer): values holds that node, the refusal as its
    // status.
    bool refused = false;
};

class Client {
public:
    explicit Client(ClientSettings settings);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Opens link, secure channel and session (dropping any earlier ones).
    void connect();
    // Connects unless already connected (several threads may ask at once;
    // one connects); reconnects when the connection sat idle so long that the
    // server has dropped token or session. Throws like connect().
    void ensure_connected();
    // Closes session and secure channel, then the link. Never fails and
    // never waits for another thread's call: a call under way is ended at
    // once (it fails), and its thread closes the connection as it leaves.
    // Until the next connect(), ensure_connected() fails instead of
    // connecting again.
    void disconnect() noexcept;
    // Ends any call in progress at once, from any thread, and with it the
    // connection; a later connect() starts afresh.
    void interrupt() noexcept;

    // Who reads through the client. Each loop keeps its own Read size and
    // its own search for a refused Read's fault, so that two loops sharing
    // the connection (the polling and the one-shot initial read, which run
    // at once) never reset each other's: Main for the polling and plain
    // calls, Initial for the initial read, Aside for short reads between
    // them (a write's look at its node). A loop is also the thread's that
    // reads through it: two threads never share one (two initial reads at
    // once, a poll thread that is ending beside the one that replaced it,
    // two writes). A loop's first Read starts from what another loop has
    // settled on, if any.
    enum class ReadLoop : std::uint8_t { Main, Initial, Aside };

    // One Read request for the first nodes of `nodes`: as many as the server
    // is known to take in one Read (the rules beside loops_ below say how
    // that is learned). A refused Read gives no values (the next call asks
    // again, in smaller parts), and so does a Read that timed out and made
    // the Reads smaller (the client has connected again); a node refused
    // alone gives its refusal as its status. Throws Error of kind Transport
    // when the connection failed.
    ReadPart read_part(std::span<const ReadValueId> nodes, ReadLoop loop = ReadLoop::Main);
    // One DataValue per node, in order: read_part until every node is read.
    std::vector<DataValue> read(std::span<const ReadValueId> nodes, ReadLoop loop = ReadLoop::Main);
    // Nodes the next Read of the loop of this kind that read last, of any
    // thread, asks (diagnostics).
    std::size_t read_batch(ReadLoop loop = ReadLoop::Main) const;
    // One status per write, in order.
    std::vector<StatusCode> write(std::span<const WriteValue> writes);

    // True while link, channel and session are usable (not lapsed while idle).
    bool is_connected() const;
    // The endpoint URL without credentials.
    QString safe_url() const;
    const ClientSettings& settings() const noexcept { return settings_; }

    // Diagnostics of the secure channel.
    std::uint32_t token_id() const;
    int token_renewals() const;
    std::uint32_t token_lifetime_ms() const;

private:
    // Holds the request lock; on leaving it closes the connection when a
    // disconnect() came meanwhile (the caller of disconnect does not wait).
    class Held;
    template <class Response, class Request>
    Response call(Request& request);
    // One Read request for exactly `part`.
    std::vector<DataValue> read_request(std::span<const ReadValueId> part);
    struct ReadState;
    ReadState& loop_state(ReadLoop loop);
    // How many of `nodes` the next Read asks, at most `most`: never past a
    // node set apart, one when the first is read alone.
    static std::size_t read_count(const ReadState& r, std::span<const ReadValueId> nodes, std::size_t most);
    // A Read of `n` nodes answered outside a search.
    void read_answered(ReadState& r, std::size_t n);
    // The search for a refused Read's fault ends.
    void end_hunt(ReadState& r);
    // `size` nodes are known too large; a new smallest is tried again after
    // the first run.
    static void too_large(ReadState& r, std::size_t size);
    // A larger size tried failed: the size tried is known too large, or,
    // when it was the size known too large, waits twice as long.
    static void try_failed(ReadState& r, std::size_t tried, bool retest);
    // Sets the node of `key` apart (alone, or a cut before it).
    static void set_apart(ReadState& r, const QString& key, bool alone);
    // A Read of `n` nodes timed out (rule 7); true when the size changed.
    bool read_timed_out(ReadState& r, std::size_t n);
    void connect_locked();
    // A fresh connection; a failed one leaves everything closed and throws.
    void reconnect_locked();
    // Connected, and neither token nor session can have lapsed while idle.
    bool usable_locked() const;
    void close_locked() noexcept;
    Deadline deadline() const { return Clock::now() + settings_.request_timeout; }

    ClientSettings settings_;
    std::optional<EndpointUrl> endpoint_;
    QString url_error_;

    // Set by disconnect(), cleared by connect(): no connection is opened again
    // on the way.
    std::atomic<bool> closed_{false};
    // Taken around trying the request lock in disconnect() and around
    // releasing it, so that a disconnect either closes the connection itself
    // or leaves the closing to the holder, never neither.
    std::mutex close_mutex_;
    bool close_pending_ = false;  // guarded by close_mutex_

    // Guards everything below. interrupt() does not take it.
    mutable std::mutex mutex_;
    TcpLink link_;
    SecureChannel channel_;
    NodeId authentication_token_;
    bool session_ = false;
    // The server ends a session that sees no request for its timeout.
    std::chrono::milliseconds session_timeout_{0};
    Clock::time_point last_request_{};
    std::uint32_t request_handle_ = 0;
    std::size_t write_batch_;

    // How the size of a Read is learned, one rule each:
    //  1. A Read refused as a whole at a size the server has answered before
    //     is asked again at once, as it was: one refusal says nothing.
    //  2. Refused again, or at a size never answered, it is read in halves,
    //     a refused part halved again (the search). A part whose nodes are
    //     all answered in smaller Reads is asked once more at its size on
    //     the nodes after it: answered, its nodes spoil a Read together, and
    //     it is read in two from then on (a cut before the first node of its
    //     second half); refused, the size is too large.
    //  3. A node refused alone (twice, as rule 1 says) is read alone from
    //     then on and carries the refusal as its status.
    //  4. When the search ends, the refused parts that hold no node refused
    //     alone and no cut tell the size: too large when rule 2 showed it,
    //     when no Read that large was ever answered, or when two different
    //     Reads are refused with none that large answered between; the Reads
    //     then keep to the largest size answered in the search. Else the
    //     size stays, and the same Read refused in a later search is cut in
    //     two.
    //  5. After 8 Reads answered a larger size is tried: twice the size
    //     while none is known too large, else halfway to the smallest too
    //     large; that one itself after 64 Reads answered, twice as many each
    //     time it is refused again, up to 1024: a limit that rises is
    //     followed back up. A larger size refused brings the size before it
    //     back, and is known too large.
    //  6. A node read alone, or a cut, goes back among the others after 16
    //     answers of its own; set apart again before as many Reads were
    //     answered as it waited, after twice as many as the time before, up
    //     to 1024.
    //  7. A Read of several nodes whose answer does not come within the
    //     request time-out (the connection is lost with it) teaches as a
    //     refusal does: at a size answered before it is asked again once,
    //     as it was; timed out again before any answer, or at a size never
    //     answered, the Reads ask half as many nodes and the size is known
    //     too large (rule 5 grows them back). A larger size tried that times
    //     out brings the size before it back. When the size changed, the
    //     client connects again at once.
    static constexpr int READ_TRY_LARGER_AFTER = 8;
    static constexpr int READ_RETEST_FIRST = 64;
    static constexpr int READ_RETEST_MOST = 1024;
    static constexpr int READ_APART_RETRY_AFTER = 16;
    // What one loop has learned of the Read size, and its search.
    struct ReadState {
        // Nodes a Read asks outside a search; the largest Read ever
        // answered; the smallest size taken as too large (0: none known).
        std::size_t batch = 0;
        std::size_t proven = 0;
        std::size_t too_large = 0;
        // Answers since the size last changed, and the run a try of the
        // size known too large waits for.
        int streak = 0;
        int retest_after = READ_RETEST_FIRST;
        // A larger size is tried: the size before it (0: none), and whether
        // it is the size known too large.
        std::size_t try_from = 0;
        bool retest = false;
        // A Read of several nodes timed out with no answer since (rule 7).
        bool timed_out = false;
        // A search that ended on a node refused alone before it answered
        // anything: the next nodes are read alone until one is answered (a
        // server that refuses every Read is asked one node at a time), then
        // this size comes back.
        std::size_t regrow_to = 0;
        // The latest refused Read that rule 4 left unjudged: its first node,
        // its size, and whether a Read that large was answered since.
        struct Strike {
            ReadValueId first;
            std::size_t count = 0;
            bool size_answered = false;
        };
        std::optional<Strike> strike;
        // Nodes set apart, by key: read alone, or a cut before them (no
        // Read goes on into them; one may begin there). With the answers
        // each has had since, as the first node of its Read.
        struct Apart {
            bool alone = false;
            int answers = 0;
            int after = READ_APART_RETRY_AFTER;  // the answers before it goes back
        };
        QHash<QString, Apart> apart;
        // Nodes that went back among the others (rule 6): the answers they
        // waited for the last time they were apart, and `answers` then.
        struct Returned {
            int after = 0;
            std::uint64_t at = 0;
        };
        QHash<QString, Returned> returned;
        // Reads answered in all.
        std::uint64_t answers = 0;
        // A refused part of a search: where it begins among the search's
        // nodes, and how many nodes.
        struct Part {
            std::size_t at = 0;
            std::size_t count = 0;
        };
        // The search for a refused Read's fault. Its Reads go through its
        // nodes, within the innermost refused part not yet read through.
        struct Hunt {
            std::vector<ReadValueId> nodes;
            std::size_t read = 0;
            // The size before it; when it began with a larger size tried,
            // that size (its first refused part) and the size before it.
            std::size_t from = 0;
            std::size_t tried = 0;
            bool retest = false;            // the size tried was the one known too large
            std::size_t size = 0;           // nodes its next Read asks
            std::size_t answered = 0;       // the largest Read answered in it
            std::size_t too_large = 0;      // a size refused again on other nodes (rule 2)
            std::vector<Part> open;         // refused, not yet read through; outermost first
            std::vector<Part> closed;       // refused and read through, no spoiling nodes found
            // The next Read asks this part's size again (rule 2).
            std::optional<Part> again;
            bool found = false;             // a node refused alone, or a cut, ended it
        };
        std::optional<Hunt> hunt;
    };
    // A loop: its kind, the thread that reads through it, and when it last
    // read (in loop_uses_).
    struct Loop {
        ReadLoop kind = ReadLoop::Main;
        std::thread::id thread;
        std::uint64_t used = 0;
        ReadState state;
    };
    // Loops kept: past this, the one unused longest is forgotten (a thread
    // that reads once, as a write does, leaves its loop behind).
    static constexpr std::size_t READ_LOOPS_KEPT = 16;
    std::vector<std::unique_ptr<Loop>> loops_;
    std::uint64_t loop_uses_ = 0;
};

}  // namespace hmi::comms::ua
