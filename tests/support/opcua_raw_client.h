// A client of our OPC UA server on a plain loopback socket, spoken with our
// own codec, for tests and benchmarks that play hostile or hurried clients:
// it can speak from a chosen loopback address, send without reading, and
// leave at any point of a conversation.
#pragma once

#include "comms/opcua/opcua_messages.h"
#include "comms/opcua/opcua_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>
#include <variant>
#include <vector>

namespace hmi::comms::ua::testing {

// Polls `pred` every few milliseconds until it holds or `deadline` passed.
template <class Pred>
bool raw_wait(Pred&& pred, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One client connection on a non-blocking socket. The handshake and the
// session calls wait for their answer (with a deadline); queue() and push()
// send requests without reading anything.
class RawClient {
public:
    // `receive_buffer`: the socket's receive buffer in bytes, 0 for the
    // system's; a small one keeps the answers in the server. `from`: the
    // loopback address the client speaks from (127.0.0.2, ...), empty for
    // the system's choice.
    explicit RawClient(std::uint16_t port, int receive_buffer = 0, const char* from = nullptr)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            // The port is chosen at connect(), by the whole address pair:
            // a client that dials again and again from one address does
            // not run out of ports held by its closed connections.
            const int yes = 1;
            ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
            if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
                throw std::runtime_error("bind to the source address failed");
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect failed");
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // The socket, to wait on with poll(); -1 once closed.
    int handle() const noexcept { return fd_; }

    // Sends a Hello and reads nothing: the server's answer waits unread.
    void send_hello()
    {
        send_now(encode_transport_message(HelloMessage{0, 65536, 65536, 0, 0, QStringLiteral("opc.tcp://127.0.0.1/")}));
    }

    // HEL/ACK and OpenSecureChannel.
    void open_channel()
    {
        if (const auto refusal = try_open_channel())
            throw std::runtime_error("no Acknowledge: " + refusal->reason.toStdString());
    }

    // The same: nothing once the channel is open, the server's ERR when it
    // refuses the connection.
    std::optional<ErrorMessage> try_open_channel()
    {
        send_hello();
        const QByteArray ack = receive_chunk();
        if (ack.startsWith("ERRF")) {
            Reader r(QByteArrayView(ack).sliced(MESSAGE_HEADER_SIZE));
            ErrorMessage e;
            decode(r, e);
            return e;
        }
        if (!ack.startsWith("ACKF"))
            throw std::runtime_error("no Acknowledge");
        open_secure_channel(SecurityTokenRequestType::Issue);
        return std::nullopt;
    }

    // Asks for a new token on the open channel.
    void renew_channel() { open_secure_channel(SecurityTokenRequestType::Renew); }

    // Ends the channel as a client does that leaves: CloseSecureChannel,
    // then the socket's close, with no answer waited for.
    void close_channel()
    {
        CloseSecureChannelRequest r;
        send_now(frame(encode_message(r), MessageType::Close));
        close();
    }

    // A request's chunks, numbered in turn.
    std::vector<QByteArray> frame_chunks(QByteArrayView body, MessageType type = MessageType::Message)
    {
        SecureChunk head;
        head.type = type;
        head.channel_id = channel_;
        head.token_id = token_;
        head.request_id = next_request_++;
        return encode_secure_chunks(head, body, &next_sequence_, 65536, 0, 0);
    }

    // The same, back to back.
    QByteArray frame(QByteArrayView body, MessageType type = MessageType::Message)
    {
        QByteArray out;
        for (const QByteArray& c : frame_chunks(body, type))
            out += c;
        return out;
    }

    // The next intermediate chunk, of `body_bytes` zeros, of the one message
    // this client sends and never finishes.
    QByteArray unfinished_chunk(qsizetype body_bytes)
    {
        if (unfinished_request_ == 0)
            unfinished_request_ = next_request_++;
        SecureChunk head;
        head.type = MessageType::Message;
        head.channel_id = channel_;
        head.token_id = token_;
        head.request_id = unfinished_request_;
        const QByteArray body(body_bytes, '\0');
        QByteArray chunk = encode_secure_chunks(head, body, &next_sequence_, 65536, 0, 0).at(0);
        chunk[3] = 'C';
        return chunk;
    }

    // The server's ERR once it has arrived, read without waiting. Throws
    // when the server closed the connection without one.
    std::optional<ErrorMessage> poll_error()
    {
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0)
            in_.append(buf, n);
        const bool ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        if (!in_.startsWith("ERRF") || in_.size() < MESSAGE_HEADER_SIZE ||
            in_.size() < qsizetype(decode_message_header(QByteArrayView(in_).first(MESSAGE_HEADER_SIZE)).size)) {
            if (ended)
                throw std::runtime_error("connection closed");
            return std::nullopt;
        }
        Reader r(QByteArrayView(in_).sliced(MESSAGE_HEADER_SIZE));
        ErrorMessage e;
        decode(r, e);
        return e;
    }

    // Sends one request and returns the body of its answer. With a
    // `pause`, its chunks go one by one that long apart, as over a link
    // that does not send at loopback speed.
    QByteArray call(QByteArrayView body, std::chrono::microseconds pause = {})
    {
        if (pause.count() <= 0) {
            send_now(frame(body));
        } else {
            const std::vector<QByteArray> chunks = frame_chunks(body);
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(pause);
                send_now(chunks[i]);
            }
        }
        return receive_body();
    }

    // CreateSession: the authentication token, or the refusal's status.
    std::variant<NodeId, StatusCode> create_session(double timeout_ms = 600'000)
    {
        CreateSessionRequest r;
        r.session_name = QStringLiteral("raw");
        r.requested_session_timeout = timeout_ms;
        const QByteArray reply = call(encode_message(r));
        if (const StatusCode s = result_of(reply); s.is_bad())
            return s;
        return decode_message<CreateSessionResponse>(reply).authentication_token;
    }

    StatusCode activate(const NodeId& token)
    {
        ActivateSessionRequest r;
        r.request_header.authentication_token = token;
        r.user_identity_token = make_extension_object(AnonymousIdentityToken{QStringLiteral("anonymous")});
        return result_of(call(encode_message(r)));
    }

    StatusCode close_session(const NodeId& token)
    {
        CloseSessionRequest r;
        r.request_header.authentication_token = token;
        return result_of(call(encode_message(r)));
    }

    NodeId new_session()
    {
        auto created = create_session();
        if (!std::holds_alternative<NodeId>(created))
            throw std::runtime_error("session refused");
        const NodeId token = std::get<NodeId>(created);
        if (activate(token).is_bad())
            throw std::runtime_error("activation refused");
        return token;
    }

    // --- without reading -----------------------------------------------------

    void queue(const QByteArray& bytes) { unsent_ += bytes; }

    // Sends what the socket takes now; true once nothing queued is left.
    bool push()
    {
        while (!unsent_.isEmpty()) {
            const ssize_t n = ::send(fd_, unsent_.constData(), unsent_.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                broken_ = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
                return false;
            }
            unsent_.remove(0, n);
        }
        return true;
    }

    // The next whole answer that has arrived, read without waiting; empty
    // when none has yet. Throws when the server closed the connection.
    QByteArray poll_body()
    {
        for (;;) {
            if (auto body = take_body(); !body.isEmpty())
                return body;
            char buf[65536];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                in_.append(buf, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                throw std::runtime_error("connection closed");
            return {};
        }
    }

    // True once the server has ended the connection: what it sent before is
    // read and dropped.
    bool closed_by_peer()
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0)
                continue;
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }

    static StatusCode result_of(QByteArrayView body)
    {
        Reader r(body);
        decode_message_type(r);
        ResponseHeader h;
        decode(r, h);
        return h.service_result;
    }

private:
    void open_secure_channel(SecurityTokenRequestType type)
    {
        OpenSecureChannelRequest open;
        open.request_type = type;
        open.security_mode = MessageSecurityMode::None;
        open.requested_lifetime = 600'000;
        SecureChunk head;
        head.type = MessageType::Open;
        head.channel_id = channel_;
        head.asymmetric.security_policy_uri = SECURITY_POLICY_NONE.toUtf8();
        head.request_id = next_request_++;
        for (const QByteArray& c : encode_secure_chunks(head, encode_message(open), &next_sequence_, 65536, 0, 0))
            send_now(c);
        const QByteArray reply = receive_chunk();
        const auto resp = decode_message<OpenSecureChannelResponse>(decode_secure_chunk(reply).body);
        channel_ = resp.security_token.channel_id;
        token_ = resp.security_token.token_id;
    }

    void send_now(const QByteArray& bytes)
    {
        queue(bytes);
        if (!raw_wait([this] { return push() || broken_; }, std::chrono::seconds(10)))
            throw std::runtime_error("send timed out");
        if (broken_)
            throw std::runtime_error("connection closed while sending: " + closing_reason());
    }

    // The first whole message of `in_`, removed from it; empty when it has
    // not all arrived.
    QByteArray take_chunk()
    {
        if (in_.size() < MESSAGE_HEADER_SIZE)
            return {};
        const MessageHeader h = decode_message_header(QByteArrayView(in_).first(MESSAGE_HEADER_SIZE));
        if (in_.size() < qsizetype(h.size))
            return {};
        QByteArray m = in_.left(h.size);
        in_.remove(0, h.size);
        return m;
    }

    QByteArray take_body()
    {
        for (;;) {
            const QByteArray chunk = take_chunk();
            if (chunk.isEmpty())
                return {};
            if (chunk.startsWith("ERRF")) {
                Reader r(QByteArrayView(chunk).sliced(MESSAGE_HEADER_SIZE));
                ErrorMessage e;
                decode(r, e);
                throw std::runtime_error("ERR " + e.error.name().toStdString() + ": " + e.reason.toStdString());
            }
            if (assembler_.add(decode_secure_chunk(chunk)))
                return assembler_.take();
        }
    }

    QByteArray receive_chunk()
    {
        QByteArray m;
        const bool got = raw_wait([&] {
            m = take_chunk();
            if (!m.isEmpty())
                return true;
            char buf[65536];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0)
                throw std::runtime_error("connection closed");
            if (n > 0)
                in_.append(buf, n);
            return false;
        });
        if (!got)
            throw std::runtime_error("no answer");
        return m;
    }

    QByteArray receive_body()
    {
        QByteArray body;
        if (!raw_wait([&] { return !(body = poll_body()).isEmpty(); }))
            throw std::runtime_error("no answer");
        return body;
    }

    // The server's ERR, when it sent one before it closed the connection.
    std::string closing_reason()
    {
        try {
            if (const auto e = poll_error())
                return e->reason.toStdString();
        } catch (const std::exception&) {
        }
        return "no ERR";
    }

    int fd_ = -1;
    bool broken_ = false;  // a send failed: the connection is gone
    std::uint32_t channel_ = 0;
    std::uint32_t token_ = 0;
    std::uint32_t next_sequence_ = 1;
    std::uint32_t next_request_ = 1;
    std::uint32_t unfinished_request_ = 0;
    QByteArray in_;
    QByteArray unsent_;
    ChunkAssembler assembler_{0, 0};
};

// A Read of about `bytes` bytes, of nodes that do not exist, so that it
// comes in several chunks; with its number of items.
inline std::pair<QByteArray, std::size_t> large_read(const NodeId& token, qsizetype bytes)
{
    ReadRequest r;
    r.request_header.authentication_token = token;
    const QString name(100, QLatin1Char('n'));
    QByteArray body;
    while ((body = encode_message(r)).size() < bytes)
        for (int i = 0; i < 100; ++i)
            r.nodes_to_read.push_back(ReadValueId{NodeId::make_string(name, 1), ATTRIBUTE_VALUE, {}, {}});
    return {body, r.nodes_to_read.size()};
}

// Whether `client` gets the whole answer of a large_read(); why not in
// `failure` otherwise.
inline bool answered(RawClient& client, const std::pair<QByteArray, std::size_t>& request, std::string* failure,
                     std::chrono::microseconds pause = {})
{
    try {
        const QByteArray reply = client.call(request.first, pause);
        if (const StatusCode s = RawClient::result_of(reply); s.is_bad()) {
            *failure = "service result " + s.name().toStdString();
            return false;
        }
        const auto results = decode_message<ReadResponse>(reply).results.size();
        if (results != request.second) {
            *failure = std::to_string(results) + " results";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        *failure = e.what();
        return false;
    }
}

// A client that sends one message in chunks of `piece` bytes of body and
// never its final one: `to_send` bytes of it, or less when the server
// closes the connection first.
struct Unfinished {
    Unfinished(std::unique_ptr<RawClient> c, qsizetype bytes, qsizetype piece = 60'000)
        : client(std::move(c)), to_send(bytes), piece(piece)
    {
    }

    std::unique_ptr<RawClient> client;
    qsizetype to_send = 0;
    qsizetype piece = 0;
    qsizetype sent = 0;
    std::optional<ErrorMessage> refusal;
    bool gone = false;  // closed by the server, with or without an ERR

    // Sends what the socket takes now; true once all is sent or the server
    // closed the connection.
    bool step()
    {
        if (gone)
            return true;
        try {
            if ((refusal = client->poll_error()))
                return gone = true;
        } catch (const std::exception&) {
            return gone = true;
        }
        while (client->push() && sent < to_send) {
            client->queue(client->unfinished_chunk(piece));
            sent += piece;
        }
        return sent >= to_send && client->push();
    }
};

// A Write of one ByteString of `bytes` bytes to `node`: a message of a few
// bytes more, in chunks.
inline QByteArray large_write(const NodeId& token, const NodeId& node, qsizetype bytes)
{
    WriteRequest r;
    r.request_header.authentication_token = token;
    WriteValue v;
    v.node_id = node;
    v.value.value = Variant::of(QByteArray(bytes, 'w'));
    r.nodes_to_write.push_back(v);
    return encode_message(r);
}

// The chunks of a framed message (RawClient::frame), one by one.
inline std::vector<QByteArray> split_chunks(const QByteArray& framed)
{
    std::vector<QByteArray> chunks;
    for (qsizetype at = 0; at < framed.size();) {
        const auto size = qsizetype(decode_message_header(QByteArrayView(framed).sliced(at, MESSAGE_HEADER_SIZE)).size);
        chunks.push_back(framed.mid(at, size));
        at += size;
    }
    return chunks;
}

// Whether a client from `from`, on a connection and session of its own,
// has its large_write() of `bytes` bytes to `node` answered Good, its chunks
// sent `pause` apart; why not in `failure` otherwise.
inline bool write_answered(std::uint16_t port, const char* from, const NodeId& node, qsizetype bytes,
                           std::string* failure, std::chrono::microseconds pause = {})
{
    try {
        RawClient c(port, 0, from);
        c.open_channel();
        const NodeId token = c.new_session();
        const QByteArray reply = c.call(large_write(token, node, bytes), pause);
        if (const StatusCode s = RawClient::result_of(reply); s.is_bad()) {
            *failure = "service result " + s.name().toStdString();
            return false;
        }
        const auto results = decode_message<WriteResponse>(reply).results;
        if (results.size() != 1 || results[0].is_bad()) {
            *failure = results.empty() ? "no result" : "result " + results[0].name().toStdString();
            return false;
        }
        c.close_session(token);
        c.close_channel();
        return true;
    } catch (const std::exception& e) {
        *failure = e.what();
        return false;
    }
}

// Hostile clients, each of which opens a channel, activates a session and
// sends `bytes` of one message in chunks of `piece` bytes, never its final
// one, and dials again the same way whenever the server closes it: driven
// from a thread of their own.
class Hoarders {
public:
    struct Slot {
        std::string from;
        qsizetype bytes = 0;
        // How long it waits, once closed, before it dials again; NEVER: it
        // does not.
        std::chrono::milliseconds redial_after{};
    };
    static constexpr std::chrono::milliseconds NEVER = std::chrono::milliseconds::max();

    // With `trickle`, each adds a byte to its message that often once it
    // has sent it all, so that it never counts as stopped.
    Hoarders(std::uint16_t port, std::vector<Slot> crowd, qsizetype piece = 60'000,
             std::chrono::milliseconds trickle = {})
        : port_(port), piece_(piece), trickle_(trickle)
    {
        for (Slot& s : crowd)
            held_.push_back({std::move(s), nullptr});
        thread_ = std::thread([this] { run(); });
    }
    ~Hoarders()
    {
        stop_ = true;
        thread_.join();
    }
    Hoarders(const Hoarders&) = delete;
    Hoarders& operator=(const Hoarders&) = delete;

    // Connections the server closed.
    long closed() const { return closed_.load(); }
    // The bytes they hold now, as far as they know: what the open ones sent.
    qsizetype sent() const { return sent_.load(); }

private:
    struct Held {
        Slot slot;
        std::unique_ptr<Unfinished> u;
        std::chrono::steady_clock::time_point last_byte{};
        std::optional<std::chrono::steady_clock::time_point> closed_at{};
    };

    std::unique_ptr<Unfinished> dial(const Slot& s)
    {
        try {
            auto c = std::make_unique<RawClient>(port_, 0, s.from.c_str());
            c->open_channel();
            c->new_session();
            return std::make_unique<Unfinished>(std::move(c), s.bytes, piece_);
        } catch (const std::exception&) {
            return nullptr;  // refused: tried again
        }
    }

    void run()
    {
        while (!stop_.load()) {
            qsizetype sent = 0;
            for (Held& h : held_) {
                if (h.u) {
                    const bool all_sent = h.u->step();
                    if (!h.u->gone) {
                        const auto now = std::chrono::steady_clock::now();
                        if (trickle_.count() > 0 && all_sent && now - h.last_byte >= trickle_) {
                            h.u->client->queue(h.u->client->unfinished_chunk(1));
                            h.u->client->push();
                            h.last_byte = now;
                        }
                        sent += h.u->sent;
                        continue;
                    }
                    ++closed_;
                    h.u.reset();
                    h.closed_at = std::chrono::steady_clock::now();
                }
                if (h.closed_at && (h.slot.redial_after == NEVER ||
                                    std::chrono::steady_clock::now() - *h.closed_at < h.slot.redial_after))
                    continue;
                h.closed_at.reset();
                h.u = dial(h.slot);
                h.last_byte = std::chrono::steady_clock::now();
            }
            sent_ = sent;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    std::uint16_t port_;
    qsizetype piece_;
    std::chrono::milliseconds trickle_;
    std::vector<Held> held_;
    std::atomic<bool> stop_{false};
    std::atomic<long> closed_{0};
    std::atomic<qsizetype> sent_{0};
    std::thread thread_;
};

// A crowd of `per_address` Hoarders from each of `addresses` addresses
// (127.0.0.2 on), each holding `bytes`.
inline std::vector<Hoarders::Slot> hoarder_crowd(int addresses, int per_address, qsizetype bytes)
{
    std::vector<Hoarders::Slot> crowd;
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < per_address; ++i)
            crowd.push_back({"127.0.0." + std::to_string(2 + a), bytes});
    return crowd;
}

// The client addresses of a crowd: 127.0.0.2-5.
inline constexpr const char* CROWD_ADDRESSES[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};

// From each crowd address, `per_address` connections that each hold an
// activated session.
inline std::vector<std::unique_ptr<RawClient>> activated_sessions(std::uint16_t port, std::size_t per_address)
{
    std::vector<std::unique_ptr<RawClient>> held;
    for (const char* from : CROWD_ADDRESSES) {
        for (std::size_t i = 0; i < per_address; ++i) {
            held.push_back(std::make_unique<RawClient>(port, 0, from));
            held.back()->open_channel();
            held.back()->new_session();
        }
    }
    return held;
}

// How the clients of a Squatters crowd hold their places.
enum class Hold { Nothing, HelloOnly, ChannelOnly };

inline const char* name_of(Hold how)
{
    switch (how) {
    case Hold::Nothing: return "connections that send nothing";
    case Hold::HelloOnly: return "connections that send only a Hello";
    case Hold::ChannelOnly: return "channels left without a session";
    }
    return "";
}

// Clients from the crowd addresses, `per_address` from each, that hold places of
// the server's connection table in one way and dial again the same way,
// from a thread of their own, whenever the server closes one.
class Squatters {
public:
    Squatters(std::uint16_t port, Hold how, std::size_t per_address) : port_(port), how_(how)
    {
        for (const char* from : CROWD_ADDRESSES)
            for (std::size_t i = 0; i < per_address; ++i)
                if (!clients_.emplace_back(Held{from, dial(from)}).client)
                    throw std::runtime_error("a squatter could not connect");
        thread_ = std::thread([this] { run(); });
    }
    ~Squatters()
    {
        stop_ = true;
        thread_.join();
    }
    Squatters(const Squatters&) = delete;
    Squatters& operator=(const Squatters&) = delete;

    long redials() const { return redials_.load(); }

private:
    struct Held {
        const char* from;
        std::unique_ptr<RawClient> client;
    };

    // Null when it could not connect; it is tried again.
    std::unique_ptr<RawClient> dial(const char* from)
    {
        std::unique_ptr<RawClient> c;
        try {
            c = std::make_unique<RawClient>(port_, 0, from);
            if (how_ == Hold::HelloOnly)
                c->send_hello();
            else if (how_ == Hold::ChannelOnly)
                c->open_channel();
        } catch (const std::exception&) {
            // Closed while it dialled: it is seen closed and dials again.
        }
        return c;
    }

    void run()
    {
        while (!stop_.load()) {
            std::vector<pollfd> fds;
            for (const Held& h : clients_)
                fds.push_back({h.client ? h.client->handle() : -1, POLLIN | POLLRDHUP, 0});
            ::poll(fds.data(), fds.size(), 50);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                Held& h = clients_[i];
                if (h.client && (fds[i].revents == 0 || !h.client->closed_by_peer()))
                    continue;
                h.client = dial(h.from);
                ++redials_;
            }
        }
    }

    std::uint16_t port_;
    Hold how_;
    std::vector<Held> clients_;
    std::atomic<bool> stop_{false};
    std::atomic<long> redials_{0};
    std::thread thread_;
};

}  // namespace hmi::comms::ua::testing
