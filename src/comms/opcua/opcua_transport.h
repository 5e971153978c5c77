// OPC UA TCP framing: the connection handshake messages (HEL, ACK, ERR) and
// the secure-channel chunks (OPN, MSG, CLO) that carry service messages, split
// and reassembled within the sizes both sides agreed on.
//
// Like the codec underneath, this layer only turns bytes into structures and
// back; the socket lives in opcua_socket.h, the channel logic in
// opcua_secure_channel.h.
#pragma once

#include "comms/opcua/opcua_binary.h"

#include <QString>

#include <limits>
#include <stdexcept>
#include <vector>

namespace hmi::comms::ua {

// A failure of the stack, with the status code that describes it.
//  - Transport: the connection is unusable (refused, closed, timed out, the
//    peer broke the protocol); every later request needs a new connection.
//  - Service: the server answered, and refused this request; the connection
//    is fine.
class Error : public std::runtime_error {
public:
    enum class Kind { Transport, Service };
    Error(Kind kind, StatusCode status, const QString& text)
        : std::runtime_error(text.toStdString()), kind_(kind), status_(status)
    {
    }
    Kind kind() const noexcept { return kind_; }
    StatusCode status() const noexcept { return status_; }
    bool is_transport() const noexcept { return kind_ == Kind::Transport; }

private:
    Kind kind_;
    StatusCode status_;
};

enum class MessageType : std::uint8_t { Hello, Acknowledge, Error, ReverseHello, Open, Message, Close };

inline constexpr qsizetype MESSAGE_HEADER_SIZE = 8;
// The smallest buffer a peer may offer.
inline constexpr std::uint32_t MIN_BUFFER_SIZE = 8192;

struct MessageHeader {
    MessageType type = MessageType::Hello;
    char chunk_type = 'F';     // 'F' final, 'C' intermediate, 'A' abort
    std::uint32_t size = 0;    // the whole message, header included
};

// Decodes the eight header bytes; DecodeError for an unknown message or chunk
// type, or a size below the header's own.
MessageHeader decode_message_header(QByteArrayView bytes);

struct HelloMessage {
    std::uint32_t protocol_version = 0;
    std::uint32_t receive_buffer_size = 0;
    std::uint32_t send_buffer_size = 0;
    std::uint32_t max_message_size = 0;
    std::uint32_t max_chunk_count = 0;
    QString endpoint_url;
    HMI_UA_FIELDS(protocol_version, receive_buffer_size, send_buffer_size, max_message_size,
                  max_chunk_count, endpoint_url)
    bool operator==(const HelloMessage&) const = default;
};

struct AcknowledgeMessage {
    std::uint32_t protocol_version = 0;
    std::uint32_t receive_buffer_size = 0;
    std::uint32_t send_buffer_size = 0;
    std::uint32_t max_message_size = 0;
    std::uint32_t max_chunk_count = 0;
    HMI_UA_FIELDS(protocol_version, receive_buffer_size, send_buffer_size, max_message_size,
                  max_chunk_count)
    bool operator==(const AcknowledgeMessage&) const = default;
};

struct ErrorMessage {
    StatusCode error;
    QString reason;
    HMI_UA_FIELDS(error, reason)
    bool operator==(const ErrorMessage&) const = default;
};

// Whole HEL/ACK/ERR messages, header included.
QByteArray encode_transport_message(const HelloMessage& m);
QByteArray encode_transport_message(const AcknowledgeMessage& m);
QByteArray encode_transport_message(const ErrorMessage& m);

// The sizes one side of a connection offers (in its HEL or ACK) or that both
// agreed on. 0 for max_message_size or max_chunk_count means "no limit".
struct TransportLimits {
    std::uint32_t receive_buffer_size = 65536;
    std::uint32_t send_buffer_size = 65536;
    std::uint32_t max_message_size = 16 * 1024 * 1024;
    std::uint32_t max_chunk_count = 4096;
};

struct AsymmetricSecurityHeader {
    QByteArray security_policy_uri;
    QByteArray sender_certificate;
    QByteArray receiver_certificate_thumbprint;
    HMI_UA_FIELDS(security_policy_uri, sender_certificate, receiver_certificate_thumbprint)
    bool operator==(const AsymmetricSecurityHeader&) const = default;
};

// One chunk of a secure-channel message (SecurityPolicy None: no signature,
// no padding).
struct SecureChunk {
    MessageType type = MessageType::Message;  // Open, Message or Close
    char chunk_type = 'F';
    std::uint32_t channel_id = 0;
    AsymmetricSecurityHeader asymmetric;  // Open only
    std::uint32_t token_id = 0;           // Message and Close only
    std::uint32_t sequence_number = 0;
    std::uint32_t request_id = 0;
    QByteArrayView body;                  // into the decoded bytes
};

// Decodes one whole chunk (header included).
SecureChunk decode_secure_chunk(QByteArrayView bytes, const DecodeLimits& limits = {});

// Bytes of a chunk around its body: header, channel id, security header and
// sequence header.
qsizetype secure_chunk_overhead(const SecureChunk& head);

// Splits a message body into chunks of at most max_chunk_size bytes, using
// `head` for every field but the body, chunk type and sequence number;
// *next_sequence_number is used and advanced once per chunk. Throws Error
// when the body needs more than max_chunk_count chunks or exceeds
// max_message_size (0: no limit for either).
std::vector<QByteArray> encode_secure_chunks(const SecureChunk& head, QByteArrayView body,
                                             std::uint32_t* next_sequence_number,
                                             std::uint32_t max_chunk_size,
                                             std::uint32_t max_message_size,
                                             std::uint32_t max_chunk_count);

// The sequence number that may follow `last` (wrapping after 4294966271 to a
// number below 1024).
bool is_next_sequence_number(std::uint32_t last, std::uint32_t next) noexcept;

// Collects the bodies of one message's chunks within the agreed limits.
// They are kept in pieces that are filled before the next is begun, so that
// what a message holds in memory is what it received, a piece's slack aside
// (at most PIECE bytes), and no piece is copied while the message grows;
// take() joins them once.
class ChunkAssembler {
public:
    // What a piece is given when a chunk begins one: small chunks share it.
    static constexpr std::size_t PIECE = 64 * 1024;

    ChunkAssembler(std::uint32_t max_message_size, std::uint32_t max_chunk_count)
        : max_message_size_(max_message_size), max_chunk_count_(max_chunk_count)
    {
    }
    // Adds a 'C' or 'F' chunk; true once the final chunk completed the
    // message. Throws Error (Transport) past a limit. The pieces never take
    // more than `room` bytes together; a body that does not fit in that is
    // refused with BadTcpNotEnoughResources (see fits()).
    bool add(const SecureChunk& chunk, std::size_t room = std::numeric_limits<std::size_t>::max());
    // Whether `bytes` more fit in at most `room` bytes.
    bool fits(qsizetype bytes, std::size_t room) const noexcept { return size_ + std::size_t(bytes) <= room; }
    // The body bytes received so far: what the pieces take, but for the
    // slack of the last one.
    std::size_t size() const noexcept { return size_; }
    // No chunk of a message is waiting for the rest.
    bool empty() const noexcept { return chunks_ == 0; }
    QByteArray take();
    void reset();

private:
    std::uint32_t max_message_size_;
    std::uint32_t max_chunk_count_;
    std::uint32_t chunks_ = 0;
    std::size_t size_ = 0;
    std::vector<QByteArray> pieces_;
};

}  // namespace hmi::comms::ua
