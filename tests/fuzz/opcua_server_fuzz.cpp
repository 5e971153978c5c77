// Fuzz target for what the OPC UA server decodes from its clients: any
// request body ends in a request or a clean error, and a decoded request
// re-encodes to bytes that decode to the same encoding again; the framing
// (Hello, secure chunks), the server's lossless conversion and the value a
// client's write hands on never crash. Sequences of requests also go to a
// real server on loopback, with small limits, so that sessions (created,
// activated, closed, left behind with their connection or unactivated),
// connections that end and clients that do not read their answers meet the
// server's own state.
//
// The first byte picks what the rest is decoded as. See CMakeLists.txt here
// for building and running it; every build replays corpus/opcua_server.
#include "comms/opcua/opcua_messages.h"
#include "comms/opcua/opcua_server_stack.h"
#include "comms/opcua/opcua_socket.h"
#include "comms/opcua/opcua_transport.h"
#include "comms/opcua/opcua_value.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace hmi::comms::ua;

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "round trip broken: %s\n", what);
    std::abort();
}

// Small limits, as a server under attack would meet them.
DecodeLimits limits()
{
    DecodeLimits l;
    l.max_string_length = 4096;
    l.max_array_length = 1000;
    l.max_depth = 16;
    return l;
}

void request_round_trip(QByteArrayView bytes)
{
    AnyRequest r;
    try {
        r = decode_request(bytes, limits());
    } catch (const DecodeError&) {
        return;
    }
    const QByteArray once = std::visit([](const auto& m) { return encode_message(m); }, r);
    const QByteArray twice =
        std::visit([](const auto& m) { return encode_message(m); }, decode_request(once, limits()));
    if (once != twice)
        broken("request");
}

// One client of a server of its own. The rest of the input is a list of
// records [op][length: 2 bytes, little-endian][length bytes]; by op % 4:
//  0  a request body, sent on the channel and its answer awaited: when it
//     decodes, its authentication token becomes that of the (op / 4)-th
//     session created so far (none past the last);
//  1  the same, without waiting for the answer;
//  2  the bytes sent as they stand (any framing);
//  3  the connection ends and a new one opens its channel.
// The server's owner answers the writes that reach it (see the handler).
class SessionRun {
public:
    SessionRun() : server(settings())
    {
        const std::uint16_t ns = server.add_namespace(QStringLiteral("urn:fuzz"));
        const NodeId folder = server.add_folder(NodeId::make_numeric(85), ns, QStringLiteral("Tags"));
        server.add_variable(folder, NodeId::make_string(QStringLiteral("A"), ns), QStringLiteral("A"),
                            Variant::of(std::int64_t(1)), true);
        // The client's writes meet every way an owner may answer, in turn:
        // at once, refused, twice, from another thread, never (the write
        // is then answered BadTimeout).
        server.set_write_handler([this](const NodeId&, const Variant&, WriteReply reply) {
            switch (writes++ % 5) {
            case 0: reply(status::Good); break;
            case 1: reply(status::BadOutOfRange); break;
            case 2:
                reply(status::Good);
                reply(status::BadNotWritable);
                break;
            case 3: repliers.emplace_back([reply] { reply(status::Good); }); break;
            case 4: break;
            }
        });
        server.start();
        connect();
    }
    ~SessionRun()
    {
        server.stop();
        for (std::thread& t : repliers)
            t.join();
    }

    void run(QByteArrayView bytes)
    {
        while (bytes.size() >= 3) {
            const std::uint8_t op = static_cast<std::uint8_t>(bytes[0]);
            const qsizetype n = std::min<qsizetype>(
                bytes.size() - 3, static_cast<std::uint8_t>(bytes[1]) | (static_cast<std::uint8_t>(bytes[2]) << 8));
            const QByteArrayView body = bytes.sliced(3, n);
            bytes = bytes.sliced(3 + n);
            switch (op % 4) {
            case 0: request(op / 4, body, true); break;
            case 1: request(op / 4, body, false); break;
            case 2: send(body.toByteArray()); break;
            case 3: connect(); break;
            }
        }
    }

private:
    static ServerSettings settings()
    {
        ServerSettings s;
        s.port = 0;
        s.bind_address = QStringLiteral("127.0.0.1");
        s.max_connections = 4;
        s.max_sessions = 4;
        s.max_sessions_per_connection = 2;
        s.min_session_timeout_ms = 1000;
        s.activation_timeout = std::chrono::milliseconds(50);
        s.max_unsent_output = 16 * 1024;
        s.send_timeout = std::chrono::milliseconds(100);
        s.write_verdict_timeout = std::chrono::milliseconds(50);
        s.max_pending_writes = 2;
        s.decode = limits();
        return s;
    }

    static Deadline soon() { return Clock::now() + std::chrono::milliseconds(200); }

    void send(const QByteArray& bytes)
    {
        try {
            link.send(bytes, soon());
        } catch (const Error&) {
            link.close();
        }
    }

    // The next whole message, or empty when none came in time.
    QByteArray receive()
    {
        try {
            char head[MESSAGE_HEADER_SIZE];
            link.receive(head, MESSAGE_HEADER_SIZE, soon());
            const MessageHeader h = decode_message_header(QByteArrayView(head, MESSAGE_HEADER_SIZE));
            if (h.size > 1024 * 1024)
                throw DecodeError("too large");
            QByteArray m(head, MESSAGE_HEADER_SIZE);
            m.resize(h.size);
            link.receive(m.data() + MESSAGE_HEADER_SIZE, h.size - MESSAGE_HEADER_SIZE, soon());
            return m;
        } catch (const Error&) {
        } catch (const DecodeError&) {
        }
        link.close();  // out of step with the server from here
        return {};
    }

    void connect()
    {
        link.close();
        sequence = 1;
        try {
            link.connect(QStringLiteral("127.0.0.1"), server.port(), soon());
        } catch (const Error&) {
            return;
        }
        send(encode_transport_message(HelloMessage{0, 65536, 65536, 0, 0, QStringLiteral("opc.tcp://127.0.0.1/")}));
        if (receive().isEmpty())
            return;
        OpenSecureChannelRequest open;
        open.request_type = SecurityTokenRequestType::Issue;
        open.security_mode = MessageSecurityMode::None;
        open.requested_lifetime = 600'000;
        SecureChunk head;
        head.type = MessageType::Open;
        head.asymmetric.security_policy_uri = SECURITY_POLICY_NONE.toUtf8();
        head.request_id = ++request_id;
        for (const QByteArray& c : encode_secure_chunks(head, encode_message(open), &sequence, 65536, 0, 0))
            send(c);
        const QByteArray reply = receive();
        try {
            const auto r = decode_message<OpenSecureChannelResponse>(decode_secure_chunk(reply, limits()).body);
            channel = r.security_token.channel_id;
            token = r.security_token.token_id;
        } catch (const DecodeError&) {
        }
    }

    void request(std::size_t session, QByteArrayView body, bool await)
    {
        if (!link.is_open())
            return;
        QByteArray bytes = body.toByteArray();
        try {
            AnyRequest r = decode_request(body, limits());
            std::visit(
                [&](auto& m) {
                    m.request_header.authentication_token =
                        session < sessions.size() ? sessions[session] : NodeId();
                    bytes = encode_message(m);
                },
                r);
        } catch (const DecodeError&) {
        }
        SecureChunk head;
        head.type = MessageType::Message;
        head.channel_id = channel;
        head.token_id = token;
        head.request_id = ++request_id;
        try {
            for (const QByteArray& c : encode_secure_chunks(head, bytes, &sequence, 65536, 0, 0))
                send(c);
        } catch (const Error&) {
            return;
        }
        if (!await)
            return;
        // The answer, its chunks put together; a new session's token is kept.
        ChunkAssembler assembler(0, 0);
        for (QByteArray m = receive(); !m.isEmpty(); m = receive()) {
            try {
                if (!assembler.add(decode_secure_chunk(m, limits())))
                    continue;
                const QByteArray answer = assembler.take();
                Reader rd(answer, limits());
                if (decode_message_type(rd) == CreateSessionResponse::ENCODING_ID)
                    sessions.push_back(decode_message<CreateSessionResponse>(answer, limits()).authentication_token);
            } catch (const DecodeError&) {
            } catch (const Error&) {
            }
            return;
        }
    }

    Server server;
    TcpLink link;
    std::uint32_t channel = 0, token = 0, sequence = 1, request_id = 0;
    std::vector<NodeId> sessions;
    std::size_t writes = 0;               // the server thread's own
    std::vector<std::thread> repliers;   // filled on the server thread, joined once it stopped
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 5) {
    case 0: request_round_trip(bytes); break;
    case 1:
        try {
            (void)decode_from_bytes<HelloMessage>(bytes, limits());
        } catch (const DecodeError&) {
        }
        break;
    case 2:
        try {
            const SecureChunk c = decode_secure_chunk(bytes, limits());
            ChunkAssembler a(65536, 16);
            (void)a.add(c);
        } catch (const DecodeError&) {
        } catch (const Error&) {
        }
        break;
    case 3:
        try {
            Variant v;
            Reader r(bytes, limits());
            decode(r, v);
            for (int t = 1; t <= 12; ++t)
                if (std::optional<Variant> c = convert_losslessly(v, static_cast<BuiltinType>(t)))
                    (void)hmi::comms::opcua::to_value(*c, nullptr);  // what a client's write hands on
        } catch (const DecodeError&) {
        }
        break;
    case 4: SessionRun().run(bytes); break;
    }
    return 0;
}
