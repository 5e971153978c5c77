// A server on loopback that speaks just enough OPC UA, with our own codec, for
// our client to connect (HEL/ACK, OpenSecureChannel, GetEndpoints,
// CreateSession, ActivateSession, CloseSession), and answers every Read with
// the values a function of the test gives: a peer that can answer what no
// honest server would, for the client's tests and benchmarks. One connection
// at a time, on a thread of its own. Header-only, so the benchmarks use it as
// the tests do.
#pragma once

#include "comms/opcua/opcua_messages.h"
#include "comms/opcua/opcua_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

namespace hmi::comms::ua::testing {

class ScriptedServer {
public:
    // The results of one Read, in the order of its nodes.
    using ReadAnswer = std::function<std::vector<DataValue>(const ReadRequest&)>;

    explicit ScriptedServer(ReadAnswer answer) : answer_(std::move(answer))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("the scripted OPC UA server cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1/").arg(port_); }
    // Read requests answered so far.
    int reads() const { return reads_.load(); }

private:
    // Waits for `fd` to be readable; false once stopping.
    bool wait_readable(int fd)
    {
        while (!stop_.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    bool read_exactly(int fd, char* out, qsizetype n)
    {
        while (n > 0) {
            if (!wait_readable(fd))
                return false;
            const ssize_t got = ::recv(fd, out, std::size_t(n), 0);
            if (got <= 0)
                return false;
            out += got;
            n -= got;
        }
        return true;
    }

    static void send_all(int fd, const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += n;
        }
    }

    void run()
    {
        while (wait_readable(listen_)) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            try {
                serve(fd);
            } catch (const std::exception&) {
                // A client that leaves mid-message ends only its connection.
            }
            ::close(fd);
        }
    }

    void serve(int fd)
    {
        std::uint32_t sequence = 1;
        ChunkAssembler assembler(0, 0);
        for (;;) {
            QByteArray message(MESSAGE_HEADER_SIZE, '\0');
            if (!read_exactly(fd, message.data(), MESSAGE_HEADER_SIZE))
                return;
            const MessageHeader h = decode_message_header(message);
            message.resize(h.size);
            if (!read_exactly(fd, message.data() + MESSAGE_HEADER_SIZE, h.size - MESSAGE_HEADER_SIZE))
                return;
            if (h.type == MessageType::Hello) {
                send_all(fd, encode_transport_message(AcknowledgeMessage{0, 65536, 65536, 0, 0}));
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
            for (const QByteArray& c : encode_secure_chunks(head, answer, &sequence, 65536, 0, 0))
                send_all(fd, c);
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
        CreateSessionResponse r;
        r.response_header = header_for(request.request_header);
        r.session_id = NodeId::make_numeric(1, 1);
        r.authentication_token = NodeId::make_numeric(2, 1);
        r.revised_session_timeout = request.requested_session_timeout;
        return encode_message(r);
    }

    QByteArray answer_to(const ActivateSessionRequest& request)
    {
        ActivateSessionResponse r;
        r.response_header = header_for(request.request_header);
        return encode_message(r);
    }

    QByteArray answer_to(const CloseSessionRequest& request)
    {
        CloseSessionResponse r;
        r.response_header = header_for(request.request_header);
        return encode_message(r);
    }

    QByteArray answer_to(const ReadRequest& request)
    {
        ReadResponse r;
        r.response_header = header_for(request.request_header);
        r.results = answer_(request);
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

    ReadAnswer answer_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0};
    std::thread thread_;
};

}  // namespace hmi::comms::ua::testing
