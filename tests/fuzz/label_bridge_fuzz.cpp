// Fuzz target for what the label tag bridge reads from its clients: any
// bytes sent to a real bridge on loopback get one well-formed HTTP reply (or
// a closed connection), never a crash, and every JSON reply is one JSON
// object. "@T" in the input stands for the bridge's token, so requests get
// past the token check into the head, the declared body and the endpoints;
// the owner's write answers on a thread of its own, refusing some values, as
// the window's write path does.
//
// See CMakeLists.txt here for building and running it; every build replays
// corpus/label_bridge.
#include "core/json.h"
#include "features/label_print/core/engine/tag_bridge.h"

#include <QByteArray>
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace hmi;
using namespace hmi::label;

namespace {

[[noreturn]] void broken(const char* what, const QByteArray& reply)
{
    std::fprintf(stderr, "bad bridge reply (%s): %s\n", what, reply.left(400).constData());
    std::abort();
}

BridgeCallables callables()
{
    BridgeCallables c;
    c.list_tags = [] { return List{Value(Dict{{"name", Value("A")}, {"data_type", Value("INT")}, {"value", Value(1)}})}; };
    c.read = [](const QString& name) -> std::optional<Value> {
        if (name != u"A" && name != u"B")
            return std::nullopt;
        return Value(1);
    };
    c.write = [](const QString& name, const Value& value, const WriteAnswer& answer) {
        if (name == u"B")
            throw RuntimeError("Write to 'B' refused: system tags cannot be written by the label designer.");
        std::thread([value, answer] {
            if (value.is_string() || value.is_null() || value.to_double().value_or(0) > 100)
                answer(QStringLiteral("Write to 'A' refused: ") + value.repr() + QStringLiteral(" is not a valid INT value."));
            else
                answer(std::nullopt);
        }).detach();
    };
    c.subscribe = [](const QStringList&) {};
    c.project_name = [] { return QStringLiteral("Fuzz"); };
    c.label_status = [] { return Dict{{"assigned", Value(false)}}; };
    c.assign_label = [](const Value&) {};
    return c;
}

TagBridgeServer& bridge()
{
    static int argc = 1;
    static char name[] = "label_bridge_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    BridgeLimits limits;
    limits.max_head = 2048;
    limits.max_body = 8192;
    limits.read_deadline = std::chrono::milliseconds(2000);
    static TagBridgeServer server(callables(), limits);
    if (!server.is_running() && !server.start()) {
        std::fprintf(stderr, "the bridge did not start\n");
        std::abort();
    }
    return server;
}

// Sends everything, closes the sending side and reads until the bridge closes.
QByteArray exchange(int port, const QByteArray& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        std::abort();
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // libFuzzer's timer signal interrupts a call that blocks: a connect so
    // interrupted goes on in the background, and is waited for.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        if (error == EINTR) {
            pollfd p{fd, POLLOUT, 0};
            while (::poll(&p, 1, 5000) < 0 && errno == EINTR) {
            }
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
        if (error != 0) {
            std::fprintf(stderr, "connect to the bridge: %s\n", std::strerror(error));
            std::abort();
        }
    }
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the bridge answered and stopped reading
        sent += n;
    }
    ::shutdown(fd, SHUT_WR);
    QByteArray reply;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return reply;
}

void check(const QByteArray& reply)
{
    if (reply.isEmpty())
        return;  // reset: a refused head may lose its reply to the client's own unread bytes
    const qsizetype end = reply.indexOf("\r\n\r\n");
    if (!reply.startsWith("HTTP/1.0 ") || end < 0)
        broken("no HTTP head", reply);
    const QByteArray head = reply.left(end);
    const QByteArray body = reply.mid(end + 4);
    const qsizetype at = head.indexOf("Content-Length: ");
    if (at < 0)
        broken("no Content-Length", reply);
    const qsizetype line_end = head.indexOf("\r\n", at);
    const QByteArray length = head.mid(at + 16, line_end < 0 ? -1 : line_end - at - 16);
    if (length.toLongLong() != body.size())
        broken("Content-Length is not the body's", reply);
    if (!head.contains("Content-Type: application/json"))
        return;
    try {
        if (!json_parse(body).is_dict())
            broken("JSON reply is not an object", reply);
    } catch (const std::exception&) {
        broken("JSON reply does not parse", reply);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TagBridgeServer& server = bridge();
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bytes.replace("@T", server.token().toLatin1());
    check(exchange(server.port(), bytes));
    return 0;
}
