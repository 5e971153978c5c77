// A server on loopback that speaks just enough OPC UA, with our own codec, for
// our client to connect (HEL/ACK, OpenSecureChannel, GetEndpoints,
// CreateSession, ActivateSession, CloseSession), and answers every Read with
// the values the test gives by node name: a peer that can answer what no
// honest server would, for the client's tests and benchmarks. One connection
// at a time, on a thread of its own.
#pragma once

#include "comms/opcua/opcua_messages.h"
#include "comms/opcua/opcua_transport.h"
#include "support/loopback_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <stdexcept>
#include <variant>
#include <vector>

namespace hmi::comms::ua::testing {

// A Variant array of `outer` arrays of 1,000 Booleans: about 1 KB on the wire
// for each inner array, and 112 KB once decoded, where every element is a
// Scalar. The inner arrays share one box, so the sender holds only the
// wire bytes.
inline Variant nested_booleans(int outer)
{
    const Variant inner = Variant::array_of(BuiltinType::Boolean, std::vector<Scalar>(1000, Scalar(true)));
    return Variant::array_of(BuiltinType::Variant,
                             std::vector<Scalar>(std::size_t(outer), Scalar(Box<Variant>(inner))));
}

// A DataValue that holds `v`, without status or timestamps.
inline DataValue holding(Variant v)
{
    DataValue d;
    d.value = std::move(v);
    return d;
}

class ScriptedServer : public hmi::test::LoopbackServer {
public:
    // Each node's value, by the string identifier of its NodeId; a Read of
    // any other node answers it BadNodeIdUnknown.
    using Values = std::map<QString, DataValue>;

    explicit ScriptedServer(Values values) : values_(std::move(values)) { start(); }
    ~ScriptedServer() override { stop(); }

    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1/").arg(port()); }
    // Read requests answered so far (refused ones included).
    int reads() const { return reads_.load(); }
    // GetEndpoints, CreateSession, ActivateSession and CloseSession requests
    // that came so far.
    int session_calls() const { return session_calls_.load(); }
    // Read requests refused as a whole so far.
    int refused_reads() const { return refused_reads_.load(); }
    // Read requests that came and are not answered yet.
    int reads_under_way() const { return reads_asked_.load() - reads_.load(); }

    // A Read of more than `nodes` nodes is refused as a whole with `status`
    // (0: none is).
    void refuse_reads_over(std::size_t nodes, StatusCode status)
    {
        refusal_ = status.code;
        most_nodes_ = nodes;
    }
    // Every Read that asks the node of this string identifier, alone or
    // among others, is refused as a whole with `status`: a node that spoils
    // every batch it is in.
    void refuse_reads_of(const QString& node, StatusCode status)
    {
        poison_ = node;
        poison_status_ = status.code;
    }
    // Every Read of several nodes that asks the node of this string
    // identifier is refused as a whole with `status`; alone it is answered.
    void refuse_batches_with(const QString& node, StatusCode status)
    {
        batch_poison_ = node;
        batch_poison_status_ = status.code;
    }
    // Every Read that asks both nodes of these string identifiers is refused
    // as a whole with `status`; either one among other nodes is answered:
    // two nodes that spoil a Read only together.
    void refuse_reads_of_both(const QString& a, const QString& b, StatusCode status)
    {
        pair_poison_ = {a, b};
        pair_poison_status_ = status.code;
    }
    // `percent` of the Reads, drawn by chance from a generator of `seed`
    // (the same every run), are refused as a whole with `status`, whatever
    // their size: a server that now and then cannot answer (0: none is).
    void refuse_reads_at_random(int percent, StatusCode status, std::uint32_t seed = 1)
    {
        std::lock_guard lock(random_mutex_);
        random_.seed(seed);
        random_refusal_ = status.code;
        random_percent_ = percent;
    }
    // The number of nodes of each Read that came so far, refused ones
    // included, in order.
    std::vector<std::size_t> read_sizes() const
    {
        std::lock_guard lock(sizes_mutex_);
        return read_sizes_;
    }
    // Every Read is refused as a whole with `status`.
    void refuse_every_read(StatusCode status)
    {
        refusal_ = status.code;
        refuse_all_ = true;
    }
    // Each Read is answered (or refused) this long after it came: a server
    // that reads its nodes slowly.
    void answer_reads_after(std::chrono::milliseconds delay) { read_delay_ms_ = int(delay.count()); }
    // Every message of the client, Hello included, is answered this long after
    // it came: a round trip of that time.
    void answer_everything_after(std::chrono::milliseconds delay) { round_trip_ms_ = int(delay.count()); }
    // GetEndpoints, CreateSession, ActivateSession and CloseSession are
    // answered this long after they came: a server that hangs in a step of
    // the handshake, or in closing.
    void answer_session_calls_after(std::chrono::milliseconds delay) { session_delay_ms_ = int(delay.count()); }
    // A Read of more than `nodes` nodes is answered only when `delay` has
    // passed or its client has left (closed the connection), whichever
    // comes first; smaller ones at once (0: none waits). With a delay longer
    // than the client's request time-out, a server that reads large Reads
    // too slowly: every such Read times out, whatever the machine's speed.
    void answer_reads_over_after(std::size_t nodes, std::chrono::milliseconds delay)
    {
        slow_delay_ms_ = int(delay.count());
        slow_over_ = nodes;
    }
    // Reads whose client left before their answer was sent.
    int abandoned_reads() const { return abandoned_reads_.load(); }
    // Reads after the first `count` are answered only once release_reads()
    // was called (or the server stops).
    void hold_reads_after(int count) { hold_after_ = count; }
    void release_reads() { hold_after_ = -1; }
    // The next `count` Reads are refused as a whole with `status`, whatever
    // their size: a server busy for a while.
    void refuse_next_reads(int count, StatusCode status)
    {
        transient_refusal_ = status.code;
        transient_refusals_ = count;
    }

protected:
    void serve_connection(int fd) override
    {
        try {
            serve(fd);
        } catch (const std::exception&) {
            // A client that leaves mid-message ends only its connection.
        }
    }

private:
    void serve(int fd)
    {
        fd_ = fd;
        std::uint32_t sequence = 1;
        ChunkAssembler assembler(0, 0);
        for (;;) {
            QByteArray message(MESSAGE_HEADER_SIZE, '\0');
            if (!read_exact(fd, message.data(), int(MESSAGE_HEADER_SIZE)))
                return;
            const MessageHeader h = decode_message_header(message);
            message.resize(h.size);
            if (!read_exact(fd, message.data() + MESSAGE_HEADER_SIZE, int(h.size - MESSAGE_HEADER_SIZE)))
                return;
            if (h.type == MessageType::Hello) {
                if (!pause(round_trip_ms_.load()))
                    return;
                send_bytes(fd, encode_transport_message(AcknowledgeMessage{0, 65536, 65536, 0, 0}));
                continue;
            }
            if (h.type == MessageType::Close)
                return;
            const SecureChunk chunk = decode_secure_chunk(message);
            if (!assembler.add(chunk))
                continue;
            const QByteArray body = assembler.take();
            SecureChunk head;
            head.type = chunk.type;
            head.channel_id = CHANNEL;
            head.token_id = TOKEN;
            head.request_id = chunk.request_id;
            QByteArray answer;
            if (chunk.type == MessageType::Open) {
                head.asymmetric.security_policy_uri = SECURITY_POLICY_NONE.toUtf8();
                const auto open = decode_message<OpenSecureChannelRequest>(body);
                OpenSecureChannelResponse r;
                r.response_header = header_for(open.request_header);
                r.security_token = ChannelSecurityToken{CHANNEL, TOKEN, DateTime::now(), open.requested_lifetime};
                r.server_nonce = QByteArray("");
                answer = encode_message(r);
            } else {
                answer = std::visit([this](const auto& request) { return answer_to(request); },
                                    decode_request(body));
            }
            if (!pause(round_trip_ms_.load()))
                return;
            for (const QByteArray& c : encode_secure_chunks(head, answer, &sequence, 65536, 0, 0))
                send_bytes(fd, c);
        }
    }

    static ResponseHeader header_for(const RequestHeader& request)
    {
        ResponseHeader h;
        h.timestamp = DateTime::now();
        h.request_handle = request.request_handle;
        return h;
    }

    QByteArray answer_to(const GetEndpointsRequest& request)
    {
        ++session_calls_;
        pause(session_delay_ms_.load());
        EndpointDescription e;
        e.endpoint_url = url();
        e.security_mode = MessageSecurityMode::None;
        e.security_policy_uri = SECURITY_POLICY_NONE;
        e.transport_profile_uri = TRANSPORT_PROFILE_BINARY;
        e.user_identity_tokens = {UserTokenPolicy{QStringLiteral("anonymous"), UserTokenType::Anonymous, {}, {}, {}}};
        GetEndpointsResponse r;
        r.response_header = header_for(request.request_header);
        r.endpoints = {e};
        return encode_message(r);
    }

    QByteArray answer_to(const CreateSessionRequest& request)
    {
        ++session_calls_;
        pause(session_delay_ms_.load());
        CreateSessionResponse r;
        r.response_header = header_for(request.request_header);
        r.session_id = NodeId::make_numeric(1, 1);
        r.authentication_token = NodeId::make_numeric(2, 1);
        r.revised_session_timeout = request.requested_session_timeout;
        return encode_message(r);
    }

    QByteArray answer_to(const ActivateSessionRequest& request)
    {
        ++session_calls_;
        pause(session_delay_ms_.load());
        ActivateSessionResponse r;
        r.response_header = header_for(request.request_header);
        return encode_message(r);
    }

    QByteArray answer_to(const CloseSessionRequest& request)
    {
        ++session_calls_;
        pause(session_delay_ms_.load());
        CloseSessionResponse r;
        r.response_header = header_for(request.request_header);
        return encode_message(r);
    }

    // Waits `ms`, in slices that see the server stop; false once it stops.
    bool pause(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (stopping())
                return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
        }
        return !stopping();
    }

    // Whether the client of the connection served has closed it.
    bool client_left() const
    {
        pollfd pf{fd_, POLLIN, 0};
        char c = 0;
        return ::poll(&pf, 1, 0) > 0 && ((pf.revents & (POLLHUP | POLLERR)) ||
                                         ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
    }

    QByteArray answer_to(const ReadRequest& request)
    {
        const int asked = ++reads_asked_;
        while (hold_after_.load() >= 0 && asked > hold_after_.load() && pause(20)) {
        }
        pause(read_delay_ms_.load());
        const std::size_t slow_over = slow_over_.load();
        if (slow_over > 0 && request.nodes_to_read.size() > slow_over) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(slow_delay_ms_.load());
            while (std::chrono::steady_clock::now() < until && !client_left() && pause(10)) {
            }
            if (client_left())
                ++abandoned_reads_;
        }
        const std::size_t most = most_nodes_.load();
        {
            std::lock_guard lock(sizes_mutex_);
            read_sizes_.push_back(request.nodes_to_read.size());
        }
        const bool batch_poisoned = request.nodes_to_read.size() > 1 && !batch_poison_.isEmpty() &&
                                    std::any_of(request.nodes_to_read.begin(), request.nodes_to_read.end(),
                                                [&](const ReadValueId& n) { return n.node_id.string == batch_poison_; });
        const bool transient = transient_refusals_.load() > 0 && transient_refusals_.fetch_sub(1) > 0;
        const auto asks = [&](const QString& node) {
            return std::any_of(request.nodes_to_read.begin(), request.nodes_to_read.end(),
                               [&](const ReadValueId& n) { return n.node_id.string == node; });
        };
        const bool pair_poisoned = !pair_poison_.first.isEmpty() && asks(pair_poison_.first) && asks(pair_poison_.second);
        bool by_chance = false;
        if (random_percent_.load() > 0) {
            std::lock_guard lock(random_mutex_);
            by_chance = int(random_() % 100) < random_percent_.load();
        }
        const bool poisoned = !poison_.isEmpty() && std::any_of(request.nodes_to_read.begin(),
                                                                request.nodes_to_read.end(),
                                                                [&](const ReadValueId& n) { return n.node_id.string == poison_; });
        if (transient || poisoned || batch_poisoned || pair_poisoned || by_chance || refuse_all_.load() ||
            (most > 0 && request.nodes_to_read.size() > most)) {
            ++refused_reads_;
            ++reads_;
            ServiceFault f;
            f.response_header = header_for(request.request_header);
            f.response_header.service_result = StatusCode{transient  ? transient_refusal_.load()
                                                          : poisoned ? poison_status_
                                                          : batch_poisoned ? batch_poison_status_
                                                          : pair_poisoned  ? pair_poison_status_
                                                          : by_chance      ? random_refusal_.load()
                                                                           : refusal_.load()};
            return encode_message(f);
        }
        ReadResponse r;
        r.response_header = header_for(request.request_header);
        for (const ReadValueId& n : request.nodes_to_read) {
            const auto it = values_.find(n.node_id.string);
            if (it != values_.end()) {
                r.results.push_back(it->second);
            } else {
                DataValue unknown;
                unknown.status = status::BadNodeIdUnknown;
                r.results.push_back(unknown);
            }
        }
        ++reads_;
        return encode_message(r);
    }

    template <class Other>
    QByteArray answer_to(const Other& request)
    {
        ServiceFault f;
        f.response_header = header_for(request.request_header);
        f.response_header.service_result = status::BadServiceUnsupported;
        return encode_message(f);
    }

    static constexpr std::uint32_t CHANNEL = 7;
    static constexpr std::uint32_t TOKEN = 1;

    const Values values_;
    std::atomic<int> reads_{0};
    std::atomic<int> reads_asked_{0};
    std::atomic<int> refused_reads_{0};
    std::atomic<std::uint32_t> refusal_{0};
    std::atomic<std::size_t> most_nodes_{0};
    std::atomic<bool> refuse_all_{false};
    std::atomic<int> read_delay_ms_{0};
    std::atomic<int> round_trip_ms_{0};
    std::atomic<int> session_delay_ms_{0};
    std::atomic<int> hold_after_{-1};
    std::atomic<std::size_t> slow_over_{0};
    std::atomic<int> slow_delay_ms_{0};
    std::atomic<int> abandoned_reads_{0};
    int fd_ = -1;  // the connection served, on the server's thread
    // Set before the client connects.
    QString poison_;
    std::uint32_t poison_status_ = 0;
    QString batch_poison_;
    std::uint32_t batch_poison_status_ = 0;
    std::pair<QString, QString> pair_poison_;
    std::uint32_t pair_poison_status_ = 0;
    std::mutex random_mutex_;
    std::mt19937 random_;  // guarded by random_mutex_
    std::atomic<int> random_percent_{0};
    std::atomic<std::uint32_t> random_refusal_{0};
    mutable std::mutex sizes_mutex_;
    std::vector<std::size_t> read_sizes_;
    std::atomic<int> session_calls_{0};
    std::atomic<int> transient_refusals_{0};
    std::atomic<std::uint32_t> transient_refusal_{0};
};

}  // namespace hmi::comms::ua::testing
