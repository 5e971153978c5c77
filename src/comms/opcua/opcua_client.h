// OPC UA client: one connection (TCP link, secure channel with SecurityPolicy
// None, anonymous session) to one endpoint, with blocking Read and Write of
// node attributes.
//
// Thread-safe: calls from several threads are serialised; interrupt() may be
// called from any thread and ends a call that waits on the server at once.
// Every failure throws ua::Error whose text never holds a user name or
// password written in the endpoint URL.
#pragma once

#include "comms/opcua/opcua_secure_channel.h"

#include <QString>

#include <chrono>
#include <mutex>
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
    // for each of its steps.
    std::chrono::milliseconds request_timeout{2000};
    std::uint32_t requested_token_lifetime_ms = 3'600'000;
    double requested_session_timeout_ms = 3'600'000.0;
    // Larger Read and Write requests are split; a server that refuses a
    // request as too large makes the client halve this.
    std::size_t max_nodes_per_request = 1000;
    TransportLimits transport;
    DecodeLimits decode;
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
    // Closes session and secure channel, then the link. Never fails.
    void disconnect() noexcept;
    // Ends any call in progress at once, from any thread, and with it the
    // connection; a later connect() starts afresh.
    void interrupt() noexcept;

    // One DataValue per node, in order. A Read the server refuses as a whole
    // (a service fault other than BadTooManyOperations) is made again node by
    // node, so that a node refused alone carries the fault as its status and
    // the others their values.
    std::vector<DataValue> read(std::span<const ReadValueId> nodes);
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
    template <class Response, class Request>
    Response call(Request& request);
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

    // Guards everything below. interrupt() does not take it.
    mutable std::timed_mutex mutex_;
    TcpLink link_;
    SecureChannel channel_;
    NodeId authentication_token_;
    bool session_ = false;
    // The server ends a session that sees no request for its timeout.
    std::chrono::milliseconds session_timeout_{0};
    Clock::time_point last_request_{};
    std::uint32_t request_handle_ = 0;
    std::size_t batch_size_;
};

}  // namespace hmi::comms::ua
