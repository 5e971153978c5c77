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
#include <mutex>
#include <optional>
#include <span>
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
    // for Writes; Reads learn the server's size as read_part says.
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

    // One Read request for the first nodes of `nodes`: as many as the server
    // is known to take in one Read. A request the server refuses as a whole
    // (any service fault) or whose answer is larger than the decode limits
    // take is read again in smaller parts, halving, until the refused
    // nodes are all read or the fault is found. A node refused even alone,
    // or one whose presence spoils every Read of several nodes (found by
    // reading the pair it is in apart and its neighbour with another node),
    // is read alone from then on and carries its own fault as its status;
    // the other nodes are read at the size that served before, not one size
    // smaller for good. Refused parts that hold none of those nodes tell the
    // server's size: the Reads keep to the largest size answered below it,
    // and after a run of answers try a size between the two, so a limit that
    // drops is found again at its new value. Below a size answered before a
    // run of answers also tries twice as large again (up to that size), so a
    // passing refusal does not shrink the Reads for good; a larger size
    // refused again is not tried again. A node read alone goes back into the
    // batches after a run of answers of its own. Throws Error of kind
    // Transport when the connection failed.
    ReadPart read_part(std::span<const ReadValueId> nodes);
    // One DataValue per node, in order: read_part until every node is read.
    std::vector<DataValue> read(std::span<const ReadValueId> nodes);
    // Nodes asked in the next Read request (diagnostics).
    std::size_t read_batch() const;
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
    // The outcome of a Read of `asked` nodes that are read in batches.
    void read_answered(std::size_t asked);
    // A node refused even alone, or blamed for spoiling the Reads it is in:
    // read alone from now on.
    void read_alone_from_now(const ReadValueId& node);
    bool read_alone(const ReadValueId& node) const;
    // The search for a refused Read's fault ends: found (`explained`) or not.
    void end_hunt(bool explained);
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
    // Read sizes: the next request's, the largest ever answered (twice the
    // size is tried again up to it), the largest answered since the size was
    // last found too large, and the smallest found too large (0: none known).
    std::size_t read_batch_;
    std::size_t read_answered_ = 0;
    std::size_t read_fits_ = 0;
    std::size_t read_too_many_ = 0;
    // Answers in a row outside a search, and what the try of a larger size
    // under way is (none, one between the sizes answered and refused, twice
    // the size up to one answered before, or twice the size with nothing
    // known too large) and the size before it.
    static constexpr int READ_TRY_LARGER_AFTER = 16;
    enum class ReadTry : std::uint8_t { None, Between, Again, Grow };
    int read_streak_ = 0;
    ReadTry read_try_ = ReadTry::None;
    std::size_t read_try_from_ = 0;
    // The search for the fault of a refused Read: its nodes, how many of them
    // are read, the size before it, the largest size answered and the
    // smallest refused in it, and whether it began with a try of a larger
    // size. Reads within it are of its nodes only, halving on refusals.
    struct Hunt {
        std::vector<ReadValueId> nodes;
        std::size_t read = 0;
        std::size_t from = 0;
        std::size_t answered = 0;
        std::size_t refused = 0;
        ReadTry tried = ReadTry::None;
        // The latest Read refused was a pair whose first node is then
        // answered alone: the second is read with the node after it, to tell
        // which of the two spoils the pair.
        bool pair_refused = false;
        std::optional<ReadValueId> pair_first;
        std::optional<ReadValueId> pair_second;
        // That Read was refused too: the second is read alone next.
        bool pair_test_refused = false;
        // The node of the latest Read of one node answered in it.
        std::optional<ReadValueId> last_alone;
    };
    std::optional<Hunt> hunt_;
    // After a node refused alone before any answer, the next nodes are read
    // alone until one is answered (a server that refuses every Read is asked
    // one node at a time), then the size before comes back.
    std::size_t read_regrow_to_ = 0;
    // Nodes read alone, by key, with the answers each has had alone since.
    static constexpr int READ_ALONE_RETRY_AFTER = 16;
    QHash<QString, int> alone_;
    // A node was blamed for spoiling a pair, and no Read of several nodes
    // was answered since: a second such blame means Reads of two are too
    // many.
    bool blamed_since_answer_ = false;
};

}  // namespace hmi::comms::ua
