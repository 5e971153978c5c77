/*
 * Runs the client end of an OPC UA connection over a borrowed link. open() first has hello() agree
 * buffer sizes and reset the per-connection state, then open_or_renew() obtains a channel and
 * token. Later service calls go through exchange(), which splits a body into chunks, sends them
 * and reads chunks back through receive_message() until the answer is complete. The channel id,
 * token ids and sequence numbers are shared by all these steps, so one exchange must finish before
 * the next begins. A protocol violation ends in fail(), which closes the link before throwing; an
 * answer aborted by the server throws but leaves the channel open.
 */
#include "comms/opcua/opcua_secure_channel.h"

#include <cstring>

namespace hmi::comms::ua {

namespace {

constexpr std::uint32_t PROTOCOL_VERSION = 0;

QString describe(StatusCode s, const QString& reason)
{
    return reason.isEmpty() ? s.name() : QStringLiteral("%1 (%2)").arg(s.name(), reason);
}

}  // namespace

SecureChannel::SecureChannel(TcpLink& link, ChannelSettings settings)
    : link_(link), settings_(std::move(settings))
{
}

// Closes first and throws second, so a caller that catches the error already finds is_open() false
// and cannot go on reading a stream whose position or state is in doubt.
void SecureChannel::fail(StatusCode status, const QString& text)
{
    abandon();
    throw Error(Error::Kind::Transport, status, text);
}

void SecureChannel::abandon() noexcept
{
    open_ = false;
    link_.close();
}

// Reads one whole chunk in two steps: the fixed-size header, which tells the total size, then the
// rest. The returned bytes include the header, so callers either slice it off or decode the chunk
// from its start.
QByteArray SecureChannel::receive_message(Deadline deadline)
{
    char head[MESSAGE_HEADER_SIZE];
    link_.receive(head, MESSAGE_HEADER_SIZE, deadline);
    MessageHeader h;
    try {
        h = decode_message_header(QByteArrayView(head, MESSAGE_HEADER_SIZE));
    } catch (const DecodeError& e) {
        fail(status::BadTcpMessageTypeInvalid, QString::fromStdString(e.what()));
    }
    // We told the server the largest chunk we take; an ERR may come before
    // that was agreed, and is small.
    const std::uint32_t limit = settings_.local.receive_buffer_size;
    // Checked before the allocation, so the size claimed by the peer cannot make the buffer larger
    // than our own receive limit.
    if (h.size > limit)
        fail(status::BadTcpMessageTooLarge,
             QStringLiteral("server sent a chunk of %1 bytes, more than the agreed %2")
                 .arg(h.size)
                 .arg(limit));
    // h.size counts the header too, hence the copy of the header bytes to the front and the
    // subtraction in the second read.
    QByteArray message(static_cast<qsizetype>(h.size), Qt::Uninitialized);
    std::memcpy(message.data(), head, MESSAGE_HEADER_SIZE);
    link_.receive(message.data() + MESSAGE_HEADER_SIZE, h.size - MESSAGE_HEADER_SIZE, deadline);
    // Handled here so that an ERR ends the handshake and a running exchange alike; neither caller
    // ever sees one as a message.
    if (h.type == MessageType::Error) {
        ErrorMessage err;
        try {
            Reader r(QByteArrayView(message).sliced(MESSAGE_HEADER_SIZE), settings_.decode);
            decode(r, err);
        } catch (const DecodeError&) {
            // An ERR that cannot be decoded still ends the connection, only with a general status
            // in place of the server's own.
            err.error = status::BadCommunicationError;
        }
        fail(err.error, QStringLiteral("server ended the connection: %1")
                            .arg(describe(err.error, err.reason.left(256))));
    }
    return message;
}

void SecureChannel::open(const QString& endpoint_url, Deadline deadline)
{
    hello(endpoint_url, deadline);
    open_or_renew(SecurityTokenRequestType::Issue, deadline);
}

// With 5 s per step, a handshake that takes 4 s still leaves the full 5 s for opening the channel;
// a single 5 s deadline would leave 1 s.
void SecureChannel::open(const QString& endpoint_url, std::chrono::milliseconds per_step)
{
    hello(endpoint_url, Clock::now() + per_step);
    open_or_renew(SecurityTokenRequestType::Issue, Clock::now() + per_step);
}

// Must run before open_or_renew(): it fills peer_, which exchange() uses to size its chunks.
// Request ids, request handles and the renewal count are not reset and run on across connections.
void SecureChannel::hello(const QString& endpoint_url, Deadline deadline)
{
    open_ = false;
    // With no last number stored, the first chunk of the new connection may carry any sequence
    // number; later ones must follow on from it.
    last_received_sequence_.reset();
    next_sequence_number_ = 1;
    // Zero marks the channel id as not yet known, which lets exchange() accept the id the server
    // assigns in its first Open answer.
    channel_id_ = 0;
    token_id_ = previous_token_id_ = 0;

    HelloMessage hello;
    hello.protocol_version = PROTOCOL_VERSION;
    hello.receive_buffer_size = settings_.local.receive_buffer_size;
    hello.send_buffer_size = settings_.local.send_buffer_size;
    hello.max_message_size = settings_.local.max_message_size;
    hello.max_chunk_count = settings_.local.max_chunk_count;
    hello.endpoint_url = endpoint_url;
    link_.send(encode_transport_message(hello), deadline);

    const QByteArray reply = receive_message(deadline);
    const MessageHeader h = decode_message_header(QByteArrayView(reply).first(MESSAGE_HEADER_SIZE));
    if (h.type != MessageType::Acknowledge)
        fail(status::BadTcpMessageTypeInvalid, QStringLiteral("server did not acknowledge the connection"));
    AcknowledgeMessage ack;
    try {
        ack = decode_from_bytes<AcknowledgeMessage>(QByteArrayView(reply).sliced(MESSAGE_HEADER_SIZE),
                                                    settings_.decode);
    } catch (const DecodeError& e) {
        fail(status::BadDecodingError, QString::fromStdString(e.what()));
    }
    // The server's receive buffer bounds our chunks, its send buffer must fit
    // ours; both are at least 8192 bytes.
    if (ack.receive_buffer_size < MIN_BUFFER_SIZE || ack.send_buffer_size < MIN_BUFFER_SIZE)
        fail(status::BadConnectionRejected, QStringLiteral("server offered buffers below 8192 bytes"));
    if (ack.send_buffer_size > settings_.local.receive_buffer_size)
        fail(status::BadConnectionRejected, QStringLiteral("server chunks larger than we accept"));
    // Named from our side: what the server can receive limits what we send. If we offer 65536 and
    // the server receives at most 8192, our chunks stay within 8192.
    peer_.send_buffer_size = std::min(ack.receive_buffer_size, settings_.local.send_buffer_size);
    peer_.receive_buffer_size = std::min(ack.send_buffer_size, settings_.local.receive_buffer_size);
    peer_.max_message_size = ack.max_message_size;
    peer_.max_chunk_count = ack.max_chunk_count;
}

void SecureChannel::renew(Deadline deadline)
{
    open_or_renew(SecurityTokenRequestType::Renew, deadline);
    // Reached only when the renewal succeeded, as a failed one throws.
    ++renewals_;
}

// Issue and Renew share this path. The members for channel, token and times change only after the
// answer has passed every check.
void SecureChannel::open_or_renew(SecurityTokenRequestType kind, Deadline deadline)
{
    OpenSecureChannelRequest req;
    req.request_header.timestamp = DateTime::now();
    req.request_header.request_handle = ++request_handle_;
    // A deadline already past gives a negative difference; unclamped, -5 ms would become
    // 4294967291 in the unsigned field.
    req.request_header.timeout_hint = static_cast<std::uint32_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - Clock::now())
                                      .count()));
    req.client_protocol_version = PROTOCOL_VERSION;
    req.request_type = kind;
    req.security_mode = MessageSecurityMode::None;
    req.client_nonce = QByteArray("");
    req.requested_lifetime = settings_.requested_lifetime_ms;

    const QByteArray reply = exchange(MessageType::Open, encode_message(req), deadline);
    OpenSecureChannelResponse resp;
    try {
        Reader r(reply, settings_.decode);
        const std::uint32_t type = decode_message_type(r);
        // A refusal may arrive as a ServiceFault instead of the expected response type, so the
        // type id is read before choosing what to decode.
        if (type == ServiceFault::ENCODING_ID) {
            ServiceFault fault;
            decode(r, fault);
            fail(fault.response_header.service_result,
                 QStringLiteral("server refused the secure channel: %1")
                     .arg(fault.response_header.service_result.name()));
        }
        if (type != OpenSecureChannelResponse::ENCODING_ID)
            r.fail("unexpected answer to OpenSecureChannel");
        decode(r, resp);
    } catch (const DecodeError& e) {
        fail(status::BadDecodingError, QString::fromStdString(e.what()));
    }
    const StatusCode result = resp.response_header.service_result;
    if (result.is_bad())
        fail(result, QStringLiteral("server refused the secure channel: %1").arg(result.name()));
    // A renewal must keep its channel, so the comparison has to happen before channel_id_ is
    // overwritten below. On Issue any id but zero is taken.
    if (resp.security_token.channel_id == 0 ||
        (kind == SecurityTokenRequestType::Renew && resp.security_token.channel_id != channel_id_))
        fail(status::BadSecureChannelIdInvalid, QStringLiteral("server answered for another secure channel"));

    // Saved before token_id_ is replaced, because answers may still carry the old token just after
    // a renewal. After tokens 5, 6 and 7 in turn, 6 and 7 are accepted and 5 no longer is. On the
    // first Issue this stores 0, meaning no previous token.
    previous_token_id_ = token_id_;
    channel_id_ = resp.security_token.channel_id;
    token_id_ = resp.security_token.token_id;
    // A revised lifetime of 0 falls back to the one requested, which avoids a token that counts as
    // expired at once.
    lifetime_ms_ = resp.security_token.revised_lifetime != 0 ? resp.security_token.revised_lifetime
                                                             : settings_.requested_lifetime_ms;
    // Renew at three quarters of the lifetime, well before the server drops
    // the token (it keeps it a quarter longer than the lifetime).
    const auto now = Clock::now();
    // A lifetime of 3600000 ms gives a renewal after 2700000 ms. The product is formed in 64 bits,
    // since times 3 overflows 32 bits for lifetimes above 1431655765 ms.
    renew_at_ = now + std::chrono::milliseconds(std::uint64_t(lifetime_ms_) * 3 / 4);
    expires_at_ = now + std::chrono::milliseconds(lifetime_ms_);
    open_ = true;
}

void SecureChannel::require_open() const
{
    if (!is_open())
        throw Error(Error::Kind::Transport, status::BadSecureChannelClosed,
                    QStringLiteral("secure channel is not open"));
}

QByteArray SecureChannel::request(QByteArrayView body, Deadline deadline)
{
    require_open();
    // Renewal happens only when a request comes along, not on a timer, so an idle channel can pass
    // its expiry. Here the renewal and the request share one deadline.
    if (Clock::now() >= renew_at_)
        renew(deadline);
    return exchange(MessageType::Message, body, deadline);
}

QByteArray SecureChannel::request(QByteArrayView body, std::chrono::milliseconds per_step)
{
    require_open();
    if (Clock::now() >= renew_at_)
        renew(Clock::now() + per_step);
    return exchange(MessageType::Message, body, Clock::now() + per_step);
}

void SecureChannel::post(QByteArrayView body, Deadline deadline)
{
    require_open();
    // An answer that does arrive stays unread on the link; a later exchange() would meet it first
    // and fail the channel, which is why only a close should follow.
    exchange(MessageType::Message, body, deadline, false);
}

// One round trip: every chunk of the request carries the same request id, and each chunk received
// must match it before its body is used.
QByteArray SecureChannel::exchange(MessageType type, QByteArrayView body, Deadline deadline, bool await_answer)
{
    SecureChunk head;
    head.type = type;
    head.channel_id = channel_id_;
    head.token_id = token_id_;
    if (type == MessageType::Open)
        head.asymmetric.security_policy_uri = SECURITY_POLICY_NONE.toUtf8();
    head.request_id = next_request_id_++;
    // Id 0 is skipped on wrap-around: after 4294967295 the next request uses 1.
    if (next_request_id_ == 0)
        next_request_id_ = 1;

    // The whole message is encoded before the first send, so an encoding error leaves nothing half
    // sent. The call advances next_sequence_number_ through the pointer, and the limits are the
    // server's.
    const std::vector<QByteArray> chunks =
        encode_secure_chunks(head, body, &next_sequence_number_, peer_.send_buffer_size,
                             peer_.max_message_size, peer_.max_chunk_count);
    for (const QByteArray& c : chunks)
        link_.send(c, deadline);
    if (type == MessageType::Close || !await_answer)
        return {};

    // Answers are held to our own limits, not the server's, and each exchange starts with an empty
    // assembler.
    ChunkAssembler assembler(settings_.local.max_message_size, settings_.local.max_chunk_count);
    for (;;) {
        const QByteArray message = receive_message(deadline);
        SecureChunk c;
        try {
            c = decode_secure_chunk(message, settings_.decode);
        } catch (const DecodeError& e) {
            fail(status::BadDecodingError, QString::fromStdString(e.what()));
        }
        if (c.type != type)
            fail(status::BadTcpMessageTypeInvalid, QStringLiteral("server answered with another message type"));
        // Only the first Open has no id to compare with; a renewal already knows its channel and
        // is checked like any message.
        if (type != MessageType::Open || channel_id_ != 0) {
            if (c.channel_id != channel_id_)
                fail(status::BadTcpSecureChannelUnknown, QStringLiteral("server answered on another secure channel"));
        }
        // Open answers are exempt, as they are what brings a new token.
        if (type == MessageType::Message && c.token_id != token_id_ &&
            (previous_token_id_ == 0 || c.token_id != previous_token_id_))
            fail(status::BadSecureChannelTokenUnknown, QStringLiteral("server used an unknown security token"));
        if (last_received_sequence_ && !is_next_sequence_number(*last_received_sequence_, c.sequence_number))
            fail(status::BadSequenceNumberInvalid, QStringLiteral("server sequence numbers out of order"));
        // Recorded before the abort case below, so that the next answer is still in sequence after
        // an aborted one.
        last_received_sequence_ = c.sequence_number;
        if (c.request_id != head.request_id)
            fail(status::BadUnknownResponse, QStringLiteral("server answered another request"));
        if (c.chunk_type == 'A') {
            // The server gave up on this response; the channel stays usable.
            ErrorMessage err;
            try {
                err = decode_from_bytes<ErrorMessage>(c.body, settings_.decode);
            } catch (const DecodeError&) {
                err.error = status::BadCommunicationError;
            }
            // Thrown directly instead of through fail(), which would close a link that can still
            // serve the next request.
            throw Error(Error::Kind::Service, err.error,
                        QStringLiteral("server aborted the response: %1")
                            .arg(describe(err.error, err.reason.left(256))));
        }
        if (assembler.add(c))
            return assembler.take();
    }
}

// Sends the close request only while the channel is open and its token valid; the link is closed
// in every case, and errors from the attempt are swallowed because nothing may leave a noexcept
// method.
void SecureChannel::close(Deadline deadline) noexcept
{
    if (is_open() && !token_expired()) {
        try {
            CloseSecureChannelRequest req;
            req.request_header.timestamp = DateTime::now();
            req.request_header.request_handle = ++request_handle_;
            exchange(MessageType::Close, encode_message(req), deadline);
        } catch (...) {
            // The link closes all the same.
        }
    }
    abandon();
}

}  // namespace hmi::comms::ua
