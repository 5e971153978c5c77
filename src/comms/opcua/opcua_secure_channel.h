// The client side of an OPC UA secure channel with SecurityPolicy None, over
// one TcpLink: the HEL/ACK handshake, opening the channel, renewing its
// security token before it expires, request/response exchange in chunks
// within the negotiated sizes, and closing.
//
// Not thread-safe: the owner (ua::Client) serialises every call.
#pragma once

#include "comms/opcua/opcua_messages.h"
#include "comms/opcua/opcua_socket.h"

namespace hmi::comms::ua {

struct ChannelSettings {
    TransportLimits local;                     // what we offer the server
    std::uint32_t requested_lifetime_ms = 3'600'000;
    DecodeLimits decode;
};

class SecureChannel {
public:
    SecureChannel(TcpLink& link, ChannelSettings settings);

    // HEL/ACK, then OpenSecureChannel (Issue), both by one deadline. Throws
    // Error.
    void open(const QString& endpoint_url, Deadline deadline);
    // The same, each of the two awaited up to `per_step` from its own start,
    // so that a link whose round trip is well inside that time opens.
    void open(const QString& endpoint_url, std::chrono::milliseconds per_step);
    // Sends one encoded service message and returns the response body (type id
    // and fields). Renews the token first when it is due. Throws Error: of kind
    // Transport when the channel is unusable afterwards.
    QByteArray request(QByteArrayView body, Deadline deadline);
    // The same, a renewal and the request each awaited up to `per_step`.
    QByteArray request(QByteArrayView body, std::chrono::milliseconds per_step);
    // Sends one encoded service message whose answer nobody awaits (the
    // channel is closed next): no renewal first, and an answer that comes is
    // never read. Throws Error.
    void post(QByteArrayView body, Deadline deadline);
    // OpenSecureChannel (Renew) on the open channel.
    void renew(Deadline deadline);
    // CloseSecureChannel (no answer is expected), then closes the link.
    void close(Deadline deadline) noexcept;

    bool is_open() const noexcept { return open_ && link_.is_open(); }
    // The token ran out unrenewed (the channel sat idle): the server has
    // dropped the channel by now.
    bool token_expired() const noexcept { return Clock::now() >= expires_at_; }
    // Marks the channel unusable (after a transport failure).
    void abandon() noexcept;

    std::uint32_t channel_id() const noexcept { return channel_id_; }
    std::uint32_t token_id() const noexcept { return token_id_; }
    std::uint32_t revised_lifetime_ms() const noexcept { return lifetime_ms_; }
    int renewals() const noexcept { return renewals_; }
    // What both sides agreed on in HEL/ACK.
    const TransportLimits& negotiated() const noexcept { return peer_; }

private:
    // Sends `body` as chunks of `type` and returns the assembled response
    // (none for a Close, or when `await_answer` is false).
    // Throws where the channel is not open.
    void require_open() const;
    QByteArray exchange(MessageType type, QByteArrayView body, Deadline deadline, bool await_answer = true);
    QByteArray receive_message(Deadline deadline);
    // HEL/ACK.
    void hello(const QString& endpoint_url, Deadline deadline);
    void open_or_renew(SecurityTokenRequestType kind, Deadline deadline);
    [[noreturn]] void fail(StatusCode status, const QString& text);

    TcpLink& link_;
    ChannelSettings settings_;
    TransportLimits peer_;  // send_buffer_size etc. as agreed
    bool open_ = false;
    std::uint32_t channel_id_ = 0;
    std::uint32_t token_id_ = 0;
    std::uint32_t previous_token_id_ = 0;
    std::uint32_t lifetime_ms_ = 0;
    Clock::time_point renew_at_{};
    Clock::time_point expires_at_{};
    std::uint32_t next_sequence_number_ = 1;
    std::uint32_t next_request_id_ = 1;
    std::optional<std::uint32_t> last_received_sequence_;
    std::uint32_t request_handle_ = 0;
    int renewals_ = 0;
};

}  // namespace hmi::comms::ua
