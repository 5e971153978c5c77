#include "features/webviewer/core/web_viewer_server.h"

#include "core/json.h"
#include "support/test_support.h"
#include "viewer_client.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace hmi::comms {
namespace {

using test::http_get;
using test::http_request;
using test::ViewerClient;

const QString LOOPBACK = QStringLiteral("127.0.0.1");

class WebViewerServer : public ::testing::Test {
protected:
    bool start(const Dict& values, const Dict& screens = Dict())
    {
        return service->start(values, 0, LOOPBACK, screens);
    }
    int port() const { return service->port(); }

    WebViewerLimits limits;
    std::unique_ptr<TagWebViewerService> service = std::make_unique<TagWebViewerService>();
};

TEST_F(WebViewerServer, HttpRoutesAnswerCompactUtf8Json)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(start(Dict{{QStringLiteral("a"), Value(1)},
                           {QStringLiteral("Füll"), Value(QStringLiteral("é"))},
                           {QStringLiteral("x"), Value(nan)},
                           {QStringLiteral("l"), Value(List{Value(1.5), Value(-HUGE_VAL)})}},
                      Dict{{QStringLiteral("3"), Value(Dict{{QStringLiteral("name"), Value(QStringLiteral("Haupt"))}})}}));
    const test::HttpAnswer tags = http_get(port(), "/tags");
    EXPECT_EQ(tags.status, 200);
    EXPECT_TRUE(tags.head.contains("Content-Type: application/json"));
    EXPECT_EQ(tags.body, QString::fromUtf8(R"({"a":1,"Füll":"é","x":"nan","l":[1.5,"-inf"]})").toUtf8());
    EXPECT_EQ(http_get(port(), "/screens").body, QByteArray(R"({"3":{"name":"Haupt"}})"));
    const test::HttpAnswer page = http_get(port(), "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.head.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(page.body.startsWith("<!DOCTYPE html>"));

    service->stop();
    ASSERT_TRUE(start(Dict()));
    EXPECT_EQ(http_get(port(), "/tags").body, QByteArray("{}"));
    EXPECT_EQ(http_get(port(), "/screens").body, QByteArray("{}"));
}

// Sends each request as it stands and expects its status; for 101 only the
// handshake answer is read (the connection stays open).
struct Case {
    QByteArray request;
    int status;
};

void expect_statuses(int port, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        if (c.status == 101) {
            QTcpSocket socket;
            socket.connectToHost(LOOPBACK, quint16(port));
            ASSERT_TRUE(test::wait_until([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
            socket.write(c.request + "\r\n");
            ASSERT_TRUE(test::wait_until([&] { return socket.bytesAvailable() > 12; })) << c.request.constData();
            EXPECT_TRUE(socket.readAll().startsWith("HTTP/1.1 101")) << c.request.constData();
            continue;
        }
        EXPECT_EQ(http_request(port, c.request + "\r\n").status, c.status) << c.request.constData();
    }
}

const QByteArray UPGRADE = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

// Only the four routes exist; nothing is served from files; a WebSocket is
// accepted on "/ws" alone and only from its own site or from a client that
// is not a browser.
TEST_F(WebViewerServer, RoutesMethodsAndOrigins)
{
    ASSERT_TRUE(start(Dict()));
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port()) + "\r\n";
    const QByteArray& upgrade = UPGRADE;
    const QByteArray self = "Origin: http://127.0.0.1:" + QByteArray::number(port()) + "\r\n";
    const std::vector<Case> cases = {
        {"GET /index.html HTTP/1.1\r\n" + host, 404},
        {"GET /../x HTTP/1.1\r\n" + host, 404},
        {"GET /%2e%2e/etc/passwd HTTP/1.1\r\n" + host, 404},
        {"GET //tags HTTP/1.1\r\n" + host, 404},
        {"GET /tags?x=1 HTTP/1.1\r\n" + host, 200},
        {"POST /tags HTTP/1.1\r\n" + host + "Content-Length: 0\r\n", 405},
        {"PUT / HTTP/1.1\r\n" + host, 405},
        {"GET /ws HTTP/1.1\r\n" + host, 426},
        {"POST /ws HTTP/1.1\r\n" + host + upgrade, 405},
        {"GET /ws/x HTTP/1.1\r\n" + host + upgrade, 404},
        {"GET /screens/ws HTTP/1.1\r\n" + host + upgrade, 404},
        {"GET /ws HTTP/1.1\r\n" + host + upgrade + "Origin: http://evil.example\r\n", 403},
        {"GET /ws HTTP/1.1\r\n" + host + upgrade + "Origin: null\r\n", 403},
        {"GET /ws HTTP/1.1\r\n" + host + upgrade + "Origin: http://127.0.0.1:1\r\n", 403},
        {"GET /ws HTTP/1.1\r\n" + host + upgrade + self + self, 400},
        {"GET /ws HTTP/1.1\r\n" + host + upgrade + self, 101},
        {"GET /ws HTTP/1.1\r\n" + host + upgrade, 101},
        {"garbage\r\n", 400},
        // Lines ended by a bare LF are answered at once, not left to the
        // request deadline.
        {"GET /tags HTTP/1.1\nHost: 127.0.0.1\n\n", 400},
        {"GET /tags HTTP/1.1\r\nHost: 127.0.0.1\n\r\n", 400},
        {"GET /ws HTTP/1.1\n" + host + upgrade, 400},
    };
    expect_statuses(port(), cases);
    ViewerClient refused(port(), QStringLiteral("http://evil.example"));
    EXPECT_FALSE(refused.wait_connected());
    ViewerClient own_site(port(), QStringLiteral("http://127.0.0.1:%1").arg(port()));
    EXPECT_TRUE(own_site.wait_connected());
}

// The handshake's headers as clients and proxies may send them: names in
// any case, header lists, one list split over two lines; a key that is not
// one, or two keys, or a version other than 13, are refused.
TEST_F(WebViewerServer, HandshakeHeadersAsSent)
{
    ASSERT_TRUE(start(Dict()));
    const QByteArray head = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const QByteArray version = "Sec-WebSocket-Version: 13\r\n";
    const QByteArray upgrade = "Upgrade: websocket\r\n";
    const std::vector<Case> cases = {
        {head + "upgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\nsec-websocket-version: 13\r\n"
                "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
         101},
        {head + upgrade + "Connection: Upgrade\r\nConnection: keep-alive\r\n" + version + key, 101},
        {head + upgrade + "Connection: keep-alive\r\nConnection: Upgrade\r\n" + version + key, 101},
        {head + upgrade + "Connection: keep-alive\r\n" + version + key, 400},
        {head + upgrade + "Connection: Upgrade\r\n" + version, 400},
        {head + upgrade + "Connection: Upgrade\r\n" + version + "Sec-WebSocket-Key: c2hvcnQ=\r\n", 400},
        {head + upgrade + "Connection: Upgrade\r\n" + version + "Sec-WebSocket-Key: not a key at all!!!!!!\r\n", 400},
        {head + upgrade + "Connection: Upgrade\r\n" + version + key + "Sec-WebSocket-Key: AQIDBAUGBwgJCgsMDQ4PEA==\r\n",
         400},
        {head + upgrade + "Connection: Upgrade\r\n" + key, 426},
        {head + upgrade + "Connection: Upgrade\r\nSec-WebSocket-Version: 8\r\n" + key, 426},
        {head + upgrade + "Connection: Upgrade\r\n" + version + "Sec-WebSocket-Version: 8\r\n" + key, 426},
    };
    expect_statuses(port(), cases);
}

// A page whose name has been pointed at the panel (DNS rebinding) sends its
// own name as Host and Origin: it gets neither the tags nor a WebSocket.
// The viewer answers to its addresses, to "localhost" over loopback and to
// the names it was given.
TEST_F(WebViewerServer, AnswersOnlyToItsOwnAddressesAndNames)
{
    ASSERT_TRUE(service->start(Dict(), 0, LOOPBACK, Dict(),
                               QStringList{QStringLiteral("Panel.Example."), QStringLiteral("bücher.example")}));
    const QByteArray p = QByteArray::number(port());
    const auto named = [&](const QByteArray& name) {
        return "Host: " + name + ":" + p + "\r\n" + UPGRADE + "Origin: http://" + name + ":" + p + "\r\n";
    };
    const std::vector<Case> cases = {
        {"GET /ws HTTP/1.1\r\n" + named("rebound.example"), 403},
        {"GET /tags HTTP/1.1\r\nHost: rebound.example:" + p + "\r\n", 403},
        {"GET / HTTP/1.1\r\nHost: rebound.example\r\n", 403},
        // An address of another machine, even one on loopback's network.
        {"GET /ws HTTP/1.1\r\n" + named("127.0.0.2"), 403},
        {"GET /tags HTTP/1.1\r\nHost: 192.0.2.1:" + p + "\r\n", 403},
        // A Host that names no host at all.
        {"GET /tags HTTP/1.1\r\nHost: \r\n", 400},
        {"GET /tags HTTP/1.1\r\nHost: user@127.0.0.1\r\n", 400},
        // Its own site by another name: the Origin must name the viewer too.
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + UPGRADE + "Origin: http://rebound.example:" + p +
             "\r\n", 403},
        {"GET /tags HTTP/1.1\r\nHost: localhost:" + p + "\r\n", 200},
        {"GET /tags HTTP/1.1\r\nHost: panel.example:" + p + "\r\n", 200},
        {"GET /tags HTTP/1.1\r\n", 200},
        {"GET /ws HTTP/1.1\r\n" + named("localhost"), 101},
        {"GET /ws HTTP/1.1\r\n" + named("PANEL.example"), 101},
        {"GET /ws HTTP/1.1\r\n" + named("xn--bcher-kva.example"), 101},
        {"GET /ws HTTP/1.1\r\n" + named("127.0.0.1"), 101},
    };
    expect_statuses(port(), cases);
    // Qt's client sending a browser's Origin: the viewer's address and
    // localhost are taken, a name the viewer was not given is not.
    ViewerClient by_address(port(), QStringLiteral("http://127.0.0.1:%1").arg(port()));
    EXPECT_TRUE(by_address.wait_connected());
    ViewerClient by_localhost(port(), QStringLiteral("http://localhost:%1").arg(port()));
    EXPECT_TRUE(by_localhost.wait_connected());
    ViewerClient rebound(port(), QStringLiteral("http://rebound.example:%1").arg(port()));
    EXPECT_FALSE(rebound.wait_connected());
}

TEST_F(WebViewerServer, MessagesAreByteExact)
{
    ASSERT_TRUE(start(Dict{{QStringLiteral("Füll"), Value(QStringLiteral("€ \U0001F600"))},
                           {QStringLiteral("n"), Value(std::numeric_limits<double>::quiet_NaN())}}));
    ViewerClient client(port());
    ASSERT_TRUE(client.wait_messages(1));
    EXPECT_EQ(client.messages()[0],
              QStringLiteral(R"({"type": "snapshot", "tags": {"F\u00fcll": "\u20ac \ud83d\ude00", "n": "nan"}})"));
    service->publish(QStringLiteral("ä"), Value(HUGE_VAL));
    service->publish(QStringLiteral("m"), Value(Dict{{QStringLiteral("k"), Value(List{Value(-HUGE_VAL), Value(true)})}}));
    service->publish(QStringLiteral("i"), Value(7));
    // The update is sent later, from the service's thread: it carries the
    // list as published, not as the caller goes on to edit it.
    List edited{Value(1)};
    service->publish(QStringLiteral("l"), Value(edited));
    edited.append(Value(2));
    ASSERT_TRUE(client.wait_messages(5));
    EXPECT_EQ(client.messages()[1], QStringLiteral(R"({"type": "update", "tag": "\u00e4", "value": "inf"})"));
    EXPECT_EQ(client.messages()[2], QStringLiteral(R"({"type": "update", "tag": "m", "value": {"k": ["-inf", true]}})"));
    EXPECT_EQ(client.messages()[3], QStringLiteral(R"({"type": "update", "tag": "i", "value": 7})"));
    EXPECT_EQ(client.messages()[4], QStringLiteral(R"({"type": "update", "tag": "l", "value": [1]})"));
    // The value is stored as received; only its wire form is a text.
    EXPECT_EQ(http_get(port(), "/tags").body,
              QString::fromUtf8(R"({"Füll":"€ 😀","n":"nan","ä":"inf","m":{"k":["-inf",true]},"i":7,"l":[1]})").toUtf8());
}

// Clients join while another thread publishes: each gets the snapshot
// first, then every later value of the counter, in order, none missing.
TEST_F(WebViewerServer, TwentyClientsSeeSnapshotThenEveryUpdateInOrder)
{
    // Every update in order however long the clients take for the burst.
    limits.max_lag = test::HANG_GUARD;
    service = std::make_unique<TagWebViewerService>(limits);
    ASSERT_TRUE(start(Dict{{QStringLiteral("n"), Value(-1)}}));
    constexpr int VALUES = 3000;
    std::atomic<bool> go{false};
    std::thread publisher([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < VALUES; ++i)
            service->publish(QStringLiteral("n"), Value(i));
    });
    std::vector<std::unique_ptr<ViewerClient>> clients;
    for (int c = 0; c < 20; ++c) {
        clients.push_back(std::make_unique<ViewerClient>(port()));
        if (c == 3)
            go = true;
        QCoreApplication::processEvents();
    }
    publisher.join();
    for (auto& client : clients) {
        ASSERT_TRUE(test::wait_until([&] {
            return !client->messages().isEmpty() && client->messages().last().contains(QStringLiteral(": %1}").arg(VALUES - 1));
        }));
        const QStringList& got = client->messages();
        const Value snapshot = json_parse(got[0]);
        ASSERT_EQ(snapshot.as_dict().get(u"type"), Value(QStringLiteral("snapshot")));
        std::int64_t last = snapshot.as_dict().get(u"tags").as_dict().get(u"n").as_int();
        for (qsizetype i = 1; i < got.size(); ++i) {
            const Dict update = json_parse(got[i]).as_dict();
            ASSERT_EQ(update.get(u"type"), Value(QStringLiteral("update")));
            const std::int64_t v = update.get(u"value").as_int();
            ASSERT_EQ(v, last + 1);
            last = v;
        }
        EXPECT_EQ(last, VALUES - 1);
    }
}

// A client that stops reading (a sleeping tablet) is closed once it falls
// behind; the others get every message.
TEST_F(WebViewerServer, StalledClientIsDroppedOthersUnaffected)
{
    WebViewerLimits small;
    small.max_backlog = 256 * 1024;
    // The stalled client's backlog of one tag shrinks to its latest value;
    // it is closed once it has taken nothing for this long.
    small.max_lag = std::chrono::seconds(5);
    small.stall_timeout = std::chrono::seconds(10);
    service = std::make_unique<TagWebViewerService>(small);
    ASSERT_TRUE(start(Dict()));
    ViewerClient healthy(port());
    ASSERT_TRUE(healthy.wait_messages(1));

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int tiny = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const QByteArray handshake = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    ASSERT_EQ(::send(fd, handshake.constData(), size_t(handshake.size()), 0), handshake.size());
    ASSERT_TRUE(test::wait_until([&] { return service->client_count() == 2; }));

    // 12 MB, more than the kernel buffers, in batches the healthy client
    // reads before the next one.
    const QString big(4000, QLatin1Char('x'));
    constexpr int MESSAGES = 3000;
    for (int i = 0; i < MESSAGES; ++i) {
        service->publish(QStringLiteral("t"), Value(big + QString::number(i)));
        if (i % 40 == 39) {
            ASSERT_TRUE(healthy.wait_messages(i + 2));
        }
    }
    ASSERT_TRUE(healthy.wait_messages(MESSAGES + 1));
    EXPECT_TRUE(healthy.messages().last().contains(QStringLiteral("x%1\"").arg(MESSAGES - 1)));
    EXPECT_TRUE(test::wait_until([&] { return service->client_count() == 1; }));
    EXPECT_TRUE(healthy.connected());
    ::close(fd);
}

// What a client sends has no effect: messages up to the limit are dropped
// unread, a ping is answered, and a message past the limit closes it.
TEST_F(WebViewerServer, ClientMessagesAreReadPingedAndCapped)
{
    ASSERT_TRUE(start(Dict{{QStringLiteral("a"), Value(1)}}));
    ViewerClient client(port());
    ASSERT_TRUE(client.wait_messages(1));
    client.socket().sendTextMessage(QString(int(limits.max_client_message), QLatin1Char('x')));
    client.socket().sendBinaryMessage(QByteArray(100, '\0'));
    bool ponged = false;
    QObject::connect(&client.socket(), &QWebSocket::pong,
                     [&](quint64, const QByteArray& payload) { ponged = payload == "are you there"; });
    client.socket().ping("are you there");
    ASSERT_TRUE(test::wait_until([&] { return ponged; }));
    service->publish(QStringLiteral("a"), Value(2));
    ASSERT_TRUE(client.wait_messages(2));
    EXPECT_EQ(client.messages()[1], QStringLiteral(R"({"type": "update", "tag": "a", "value": 2})"));
    client.socket().sendTextMessage(QString(int(limits.max_client_message) + 1, QLatin1Char('x')));
    EXPECT_TRUE(client.wait_closed());
    EXPECT_EQ(client.socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_TRUE(test::wait_until([&] { return service->client_count() == 0; }));
    // A client that closes gets its close returned.
    ViewerClient leaving(port());
    ASSERT_TRUE(leaving.wait_messages(1));
    leaving.socket().close(QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_TRUE(leaving.wait_closed());
    EXPECT_EQ(leaving.socket().closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_TRUE(test::wait_until([&] { return service->client_count() == 0; }));
}

// A raw WebSocket to the viewer on loopback, its handshake answer read; -1
// when it fails. `after` is sent with the handshake, in the same write; a
// `receive_buffer` of more than 0 is the socket's.
int raw_websocket(int port, const QByteArray& after = QByteArray(), int receive_buffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray handshake = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n" + UPGRADE + "\r\n" + after;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0
        || ::send(fd, handshake.constData(), size_t(handshake.size()), MSG_NOSIGNAL) != handshake.size()) {
        ::close(fd);
        return -1;
    }
    QByteArray head;
    while (!head.endsWith("\r\n\r\n")) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, test::HANG_GUARD_MS) <= 0 || ::recv(fd, &c, 1, 0) != 1 || head.size() > 4096) {
            ::close(fd);
            return -1;
        }
        head.append(c);
    }
    if (!head.startsWith("HTTP/1.1 101 ")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A frame as a client sends it: masked, its length as given (`length`, when
// not -1, in place of the payload's own, sent in the 64-bit form).
QByteArray client_frame(int first_byte, const QByteArray& payload, qint64 length = -1,
                        std::uint64_t wide_length = 0)
{
    QByteArray out;
    out.append(char(first_byte));
    if (wide_length) {
        out.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((wide_length >> shift) & 0xFF));
    } else {
        const qint64 n = length < 0 ? payload.size() : length;
        if (n < 126) {
            out.append(char(0x80 | n));
        } else {
            out.append(char(0x80 | 126));
            out.append(char(n >> 8));
            out.append(char(n & 0xFF));
        }
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    out.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out.append(char(payload[i] ^ mask[i % 4]));
    return out;
}

QByteArray close_payload(int code, const QByteArray& reason = QByteArray())
{
    QByteArray out;
    out.append(char(code >> 8));
    out.append(char(code & 0xFF));
    return out + reason;
}

// What the viewer sent until it ended the connection: the opcodes of its
// frames in order, and the close's code (1005 for a close without one, -1
// for none, 0 for a close whose body is not a code).
struct Ending {
    QList<int> opcodes;
    int close_code = -1;
};

Ending read_until_end(int fd)
{
    Ending ending;
    QByteArray in;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        char buffer[65536];
        if (::poll(&p, 1, test::HANG_GUARD_MS) <= 0)
            return ending;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return ending;
        in.append(buffer, qsizetype(got));
        for (;;) {
            if (in.size() < 2)
                break;
            const auto byte = [&](qsizetype i) { return quint64(quint8(in[i])); };
            qsizetype head = 2;
            quint64 length = byte(1) & 0x7F;
            if (length == 126) {
                if (in.size() < 4)
                    break;
                length = byte(2) << 8 | byte(3);
                head = 4;
            } else if (length == 127) {
                if (in.size() < 10)
                    break;
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = length << 8 | byte(i);
                head = 10;
            }
            if (quint64(in.size()) < head + length)
                break;
            const int opcode = int(byte(0) & 0x0F);
            ending.opcodes.append(opcode);
            if (opcode == 0x8) {
                ending.close_code = length == 0 ? 1005 : length >= 2 ? int(byte(head) << 8 | byte(head + 1)) : 0;
            }
            in.remove(0, head + qsizetype(length));
        }
    }
}

// Frames a hostile or broken client sends: each is refused with the code a
// browser expects, and a close is returned only with a code one may send.
TEST_F(WebViewerServer, HostileFramesAreRefusedWithTheirCode)
{
    ASSERT_TRUE(start(Dict{{QStringLiteral("a"), Value(1)}}));
    const QByteArray ping = client_frame(0x89, "p");
    const QByteArray start_of_message = client_frame(0x01, QByteArray(100, 'x'));
    struct FrameCase {
        const char* what;
        QByteArray sent;
        int code;
    };
    const std::vector<FrameCase> cases = {
        {"unmasked", QByteArray("\x81\x05hello", 7), 1002},
        {"reserved bit", client_frame(0xC1, "x"), 1002},
        {"reserved opcode", client_frame(0x83, "x"), 1002},
        {"reserved control opcode", client_frame(0x8B, "x"), 1002},
        {"long ping", client_frame(0x89, QByteArray(126, 'p')), 1002},
        {"fragmented ping", client_frame(0x09, "p"), 1002},
        {"continuation without a start", client_frame(0x80, "x"), 1002},
        {"a new message inside one", start_of_message + client_frame(0x81, "x"), 1002},
        {"64-bit length with its top bit set", client_frame(0x82, "", -1, 0x8000000000000010ULL), 1002},
        // The length that, added to the message so far, wraps past zero.
        {"continuation length that wraps", start_of_message + client_frame(0x80, "", -1, ~std::uint64_t(0) - 49),
         1002},
        {"message past the cap", client_frame(0x82, "", -1, 1ULL << 40), 1009},
        {"close with a one-byte body", client_frame(0x88, "\x03"), 1002},
        {"close with a code never sent", client_frame(0x88, close_payload(1005)), 1002},
        {"close with a code below the range", client_frame(0x88, close_payload(999)), 1002},
        {"close with an unassigned code", client_frame(0x88, close_payload(2000)), 1002},
        {"close with a code past the range", client_frame(0x88, close_payload(5000)), 1002},
        {"close with a reason not UTF-8", client_frame(0x88, close_payload(1000, "\xff\xfe")), 1007},
        {"close with a valid code and reason", client_frame(0x88, close_payload(1001, "bye")), 1001},
        {"close of an application", client_frame(0x88, close_payload(4000)), 4000},
        {"close without a code", client_frame(0x88, ""), 1005},
        {"text not UTF-8", client_frame(0x81, "\xc3\x28"), 1007},
        {"text ending inside a character", client_frame(0x81, "ok \xe2\x82"), 1007},
        {"text with a surrogate", client_frame(0x81, "\xed\xa0\x80"), 1007},
        {"text with an overlong form", client_frame(0x81, "\xc0\xaf"), 1007},
        {"text with a character split over two frames",
         client_frame(0x01, "\xe2\x82") + client_frame(0x80, "\xac") + client_frame(0x88, close_payload(1000)), 1000},
        {"binary that is not text", client_frame(0x82, "\xff\xfe") + client_frame(0x88, close_payload(1000)), 1000},
        {"ping inside a message", start_of_message + ping + client_frame(0x80, "end") + client_frame(0x88, close_payload(1000)),
         1000},
    };
    for (const FrameCase& c : cases) {
        const int fd = raw_websocket(port());
        ASSERT_GE(fd, 0) << c.what;
        EXPECT_EQ(::send(fd, c.sent.constData(), size_t(c.sent.size()), MSG_NOSIGNAL), c.sent.size()) << c.what;
        // A wrapped length must not leave the viewer waiting for (and
        // holding) what follows.
        if (QByteArray(c.what).contains("wraps"))
            ::send(fd, QByteArray(256 * 1024, 'z').constData(), 256 * 1024, MSG_NOSIGNAL);
        const Ending ending = read_until_end(fd);
        EXPECT_EQ(ending.close_code, c.code) << c.what;
        if (QByteArray(c.what).startsWith("ping inside")) {
            EXPECT_TRUE(ending.opcodes.contains(0xA)) << c.what;
        }
        ::close(fd);
    }
    // Frames sent right behind the handshake are read as frames.
    {
        const int pipelined = raw_websocket(port(), ping + client_frame(0x88, close_payload(1000)));
        ASSERT_GE(pipelined, 0);
        const Ending ending = read_until_end(pipelined);
        EXPECT_TRUE(ending.opcodes.contains(0xA));
        EXPECT_EQ(ending.close_code, 1000);
        ::close(pipelined);
    }
    // A frame split byte by byte is read as one.
    const int fd = raw_websocket(port());
    ASSERT_GE(fd, 0);
    for (const char b : ping + client_frame(0x88, close_payload(1000))) {
        ASSERT_EQ(::send(fd, &b, 1, MSG_NOSIGNAL), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const Ending ending = read_until_end(fd);
    EXPECT_TRUE(ending.opcodes.contains(0xA));
    EXPECT_EQ(ending.close_code, 1000);
    ::close(fd);
    EXPECT_TRUE(test::wait_until([&] { return service->client_count() == 0; }));
}

TEST_F(WebViewerServer, UsedPortFailsWithItsReason)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(LOOPBACK), 0));
    EXPECT_FALSE(service->start(Dict(), holder.serverPort(), LOOPBACK));
    EXPECT_FALSE(service->is_running());
    EXPECT_EQ(service->last_error(),
              QStringLiteral("could not start on 127.0.0.1:%1 (port already in use?)").arg(holder.serverPort()));
    // The next start on a free port works and clears the reason.
    EXPECT_TRUE(start(Dict()));
    EXPECT_EQ(service->last_error(), QString());
}

TEST_F(WebViewerServer, RestartDisconnectsAndServesTheNewValues)
{
    ASSERT_TRUE(start(Dict{{QStringLiteral("a"), Value(1)}}));
    ViewerClient first(port());
    ASSERT_TRUE(first.wait_messages(1));
    first.socket().sendTextMessage(QStringLiteral("ignored"));
    ASSERT_TRUE(start(Dict{{QStringLiteral("b"), Value(2)}}));
    EXPECT_TRUE(first.wait_closed());
    ViewerClient second(port());
    ASSERT_TRUE(second.wait_messages(1));
    EXPECT_EQ(second.messages()[0], QStringLiteral(R"({"type": "snapshot", "tags": {"b": 2}})"));

    // Stopped: values are stored, nothing is sent; a second stop keeps them.
    service->stop();
    EXPECT_FALSE(service->is_running());
    EXPECT_TRUE(second.wait_closed());
    service->publish(QStringLiteral("c"), Value(3));
    service->stop();
    EXPECT_EQ(service->port(), 0);
}

// A browser that comes (back) after a publish gets a snapshot that holds
// it: never an older snapshot with the update behind it, which a page that
// showed the value before would show older for a while.
TEST_F(WebViewerServer, NewcomerAfterAPublishHasItInItsSnapshot)
{
    ASSERT_TRUE(start(Dict{{QStringLiteral("a"), Value(0)}}));
    ViewerClient first(port());
    ASSERT_TRUE(first.wait_messages(1));
    service->publish(QStringLiteral("a"), Value(1));
    ASSERT_TRUE(first.wait_messages(2));
    ViewerClient back(port());
    ASSERT_TRUE(back.wait_messages(1));
    EXPECT_EQ(back.messages()[0].toStdString(), R"({"type": "snapshot", "tags": {"a": 1}})");
}

// A client on a slow link (reading about 50 KB/s while 200 KB/s of updates
// of four tags are published) is sent the latest values in place of its
// backlog: no update it is given was published much longer ago than the
// bound, and it ends with every tag's last value or is closed. A reader
// that keeps up beside it gets every update, in order.
// A reader that keeps up with large updates that come in bursts (100 KB
// each, five at once, four bursts a second) is given every one, in order:
// neither the lag nor the byte bound thins it.
TEST_F(WebViewerServer, ReaderKeepingUpWithLargeBurstsGetsEveryUpdate)
{
    using Clock = std::chrono::steady_clock;
    service = std::make_unique<TagWebViewerService>(limits);
    ASSERT_TRUE(start(Dict()));
    ViewerClient reader(port());
    ASSERT_TRUE(reader.wait_messages(1));
    constexpr int BURSTS = 12;
    constexpr int PER_BURST = 5;
    const QString filler(100 * 1024, QLatin1Char('v'));
    const auto t0 = Clock::now();
    for (int b = 0; b < BURSTS; ++b) {
        for (int k = 0; k < PER_BURST; ++k) {
            const int i = b * PER_BURST + k;
            service->publish(QStringLiteral("t%1").arg(i % 2), Value(filler + QLatin1Char('#') + QString::number(i)));
        }
        const auto next = t0 + std::chrono::milliseconds(250) * (b + 1);
        test::wait_until([&] { return Clock::now() >= next; });
    }
    ASSERT_TRUE(reader.wait_messages(1 + BURSTS * PER_BURST)) << reader.messages().size() - 1 << " updates given";
    for (int i = 0; i < BURSTS * PER_BURST; ++i)
        EXPECT_TRUE(reader.messages()[i + 1].endsWith(QStringLiteral("#%1\"}").arg(i))) << i;
    EXPECT_TRUE(reader.connected());
}

TEST_F(WebViewerServer, SlowReaderIsGivenCurrentValuesOthersEveryUpdate)
{
    using Clock = std::chrono::steady_clock;
    limits.max_lag = std::chrono::milliseconds(2000);
    service = std::make_unique<TagWebViewerService>(limits);
    constexpr int TAGS = 4;
    constexpr int UPDATES = 200;
    const auto tag = [](int i) { return QStringLiteral("t%1").arg(i % TAGS); };
    Dict initial;
    for (int t = 0; t < TAGS; ++t)
        initial.set(tag(t), Value(QStringLiteral("start")));
    ASSERT_TRUE(start(initial));
    ViewerClient keeping_up(port());
    ASSERT_TRUE(keeping_up.wait_messages(1));
    const int slow = raw_websocket(port(), QByteArray(), 4096);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(test::wait_until([&] { return service->client_count() == 2; }));

    std::vector<std::atomic<qint64>> published_at(UPDATES);
    const auto since_start = [t0 = Clock::now()] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    };
    std::atomic<qint64> oldest_given{0};  // ms between publish and arrival, the most seen
    std::atomic<int> given{0};
    std::atomic<int> out_of_order{0};  // an update given after a later one of its tag
    std::atomic<bool> closed{false};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<int> last(TAGS, -1);
        QByteArray in;
        const auto have_all = [&] {
            for (int t = 0; t < TAGS; ++t)
                if (last[std::size_t(t)] != UPDATES - TAGS + t)
                    return false;
            return true;
        };
        while (!have_all()) {
            pollfd p{slow, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                if (done && ::poll(&p, 1, test::HANG_GUARD_MS) <= 0)
                    return;
                continue;
            }
            char buffer[512];
            const ssize_t got = ::recv(slow, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed = true;
                return;
            }
            in.append(buffer, qsizetype(got));
            // Our own frames: unmasked, one frame a message at this size.
            while (in.size() >= 2) {
                qsizetype head = 2;
                qsizetype length = quint8(in[1]) & 0x7F;
                if (length == 126) {
                    if (in.size() < 4)
                        break;
                    length = qsizetype(quint8(in[2])) << 8 | quint8(in[3]);
                    head = 4;
                }
                if (in.size() < head + length)
                    break;
                const QByteArray message = in.mid(head, length);
                const int opcode = quint8(in[0]) & 0x0F;
                in.remove(0, head + length);
                if (opcode == 0x8) {
                    closed = true;
                    return;
                }
                const qsizetype mark = message.indexOf('#');
                if (opcode != 0x1 || mark < 0)
                    continue;  // the snapshot
                const int i = message.mid(mark + 1, message.indexOf('"', mark) - mark - 1).toInt();
                const qint64 age = since_start() - published_at[std::size_t(i)];
                oldest_given = std::max<qint64>(oldest_given, age);
                if (i <= last[std::size_t(i % TAGS)])
                    ++out_of_order;
                last[std::size_t(i % TAGS)] = i;
                ++given;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // 512 bytes each 10 ms
        }
    });
    const QString filler(4000, QLatin1Char('v'));
    for (int i = 0; i < UPDATES; ++i) {
        published_at[std::size_t(i)] = since_start();
        service->publish(tag(i), Value(filler + QLatin1Char('#') + QString::number(i)));
        const qint64 next = (i + 1) * 20;  // 50 a second
        test::wait_until([&] { return since_start() >= next; });
    }
    done = true;
    EXPECT_TRUE(keeping_up.wait_messages(1 + UPDATES));
    reader.join();
    ::close(slow);
    for (int i = 0; i < UPDATES && i + 1 < keeping_up.messages().size(); ++i)
        EXPECT_TRUE(keeping_up.messages()[i + 1].endsWith(QStringLiteral("#%1\"}").arg(i))) << i;
    EXPECT_TRUE(keeping_up.connected());
    // The bound and twice it, what the sockets on either side hold at that
    // rate, and room to spare.
    EXPECT_LE(oldest_given, 10000) << "an update given " << oldest_given << " ms after its publish";
    EXPECT_GT(given, 0);
    EXPECT_EQ(out_of_order, 0);
    EXPECT_TRUE(closed || given < UPDATES) << "the slow reader was given every update";
}

// A browser on a link far slower than its snapshot (600 KB at about 200
// KB/s: three times what twice max_lag allows), and later as slow for one
// large value: it is not closed for either, it gets the snapshot, the value
// and after each the current values, never a value older than one it has
// shown.
TEST_F(WebViewerServer, SlowLinkGetsALargeSnapshotAndValueThenCurrentValues)
{
    limits.max_lag = std::chrono::milliseconds(1000);
    service = std::make_unique<TagWebViewerService>(limits);
    constexpr qsizetype BIG = 600 * 1000;
    ASSERT_TRUE(start(Dict{{QStringLiteral("big"), Value(QString(BIG, QLatin1Char('a')))},
                           {QStringLiteral("n"), Value(-1)}}));
    std::atomic<int> snapshots{0};
    std::atomic<int> bigs{0};  // the large updates taken whole
    std::atomic<int> shown{-2};  // the last "n" it was given
    std::atomic<int> older{0};   // values of "n" older than one shown before
    test::PacedReader reader(port(), 2000, [&](const QByteArray& message) {
        const Dict got = json_parse(message).as_dict();
        if (got.get(u"type") == Value(QStringLiteral("snapshot"))) {
            ++snapshots;
            shown = int(got.get(u"tags").as_dict().get(u"n").as_int());
        } else if (got.get(u"tag") == Value(QStringLiteral("big"))) {
            bigs += got.get(u"value").as_string().size() == BIG ? 1 : 0;
        } else {
            const int n = int(got.get(u"value").as_int());
            older += n <= shown ? 1 : 0;
            shown = n;
        }
    });
    ASSERT_TRUE(reader.upgraded());
    // "n" counts on, 20 a second, until `done` (or the client's end).
    int n = 0;
    const auto publish_until = [&](const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done() && !reader.ended() && std::chrono::steady_clock::now() < give_up) {
            service->publish(QStringLiteral("n"), Value(n++));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    };
    ASSERT_TRUE(publish_until([&] { return snapshots == 1; })) << "closed before its snapshot: " << reader.ended();
    int current = n - 1;
    EXPECT_TRUE(publish_until([&] { return shown >= current; })) << "closed: " << reader.ended();

    service->publish(QStringLiteral("big"), Value(QString(BIG, QLatin1Char('b'))));
    EXPECT_TRUE(publish_until([&] { return bigs == 1; })) << "closed: " << reader.ended();
    current = n - 1;
    EXPECT_TRUE(publish_until([&] { return shown >= current; })) << "closed: " << reader.ended();

    EXPECT_FALSE(reader.ended());
    EXPECT_EQ(service->client_count(), 1);
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(older, 0);
}

// What a reader of the tags "n" (counting on) and "big" (a large string
// ending in '#' and its version) was sent.
struct TwoTags {
    std::atomic<int> snapshots{0};
    std::atomic<int> n{-1};     // the last "n" shown
    std::atomic<int> big{-1};   // the last version of "big" shown
    std::atomic<int> ns{0};     // updates of "n" after the snapshot
    std::atomic<int> bigs{0};   // updates of "big", whole
    std::atomic<int> older{0};  // values older than one shown before

    void take(const QByteArray& m)
    {
        static const QByteArray n_update = R"({"type": "update", "tag": "n", "value": )";
        static const QByteArray big_update = R"({"type": "update", "tag": "big", "value": ")";
        const auto number_at = [&](qsizetype at) {
            qsizetype end = at;
            while (end < m.size() && m[end] >= '0' && m[end] <= '9')
                ++end;
            return m.mid(at, end - at).toInt();
        };
        const auto version = [&] { return number_at(m.lastIndexOf('#') + 1); };
        if (m.startsWith(R"({"type": "snapshot")")) {
            ++snapshots;
            const int v = number_at(m.indexOf(R"("n": )") + 5);
            const int b = version();
            older += (v < n ? 1 : 0) + (b < big ? 1 : 0);
            n = v;
            big = b;
        } else if (m.startsWith(n_update)) {
            const int v = number_at(n_update.size());
            older += v < n ? 1 : 0;
            n = v;
            ++ns;
        } else if (m.startsWith(big_update)) {
            const int v = version();
            older += v < big ? 1 : 0;
            big = v;
            bigs += m.endsWith("\"}") ? 1 : 0;
        }
    }
};

// Readers at 2 MB/s and at 64 KB/s beside a 2 MB value published twice a
// second and a small tag changing ten times a second: each gets its
// snapshot (the slow one in about half a minute) and then values, never
// one older than it was sent before, and neither is closed while it takes
// what it is sent.
TEST_F(WebViewerServer, ReadersBesideALargeValueChangingTwiceASecondAreServed)
{
    constexpr qsizetype BIG = 2 * 1000 * 1000;
    const auto big = [&](int version) {
        return Value(QString(BIG, QLatin1Char(char('a' + version % 26))) + QLatin1Char('#') + QString::number(version));
    };
    ASSERT_TRUE(start(Dict{{QStringLiteral("n"), Value(0)}, {QStringLiteral("big"), big(0)}}));
    TwoTags fast_seen, slow_seen;
    test::PacedReader fast(port(), 20000, [&](const QByteArray& m) { fast_seen.take(m); }, "127.0.0.2", 64 * 1024);
    test::PacedReader slow(port(), 640, [&](const QByteArray& m) { slow_seen.take(m); }, "127.0.0.3", 8 * 1024);
    ASSERT_TRUE(fast.upgraded());
    ASSERT_TRUE(slow.upgraded());
    const auto served = [&] {
        return fast_seen.snapshots == 1 && fast_seen.bigs >= 3 && fast_seen.ns >= 10 && slow_seen.snapshots == 1
               && slow_seen.ns >= 1;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    int n = 0;
    for (int i = 1; !served() && !fast.ended() && !slow.ended() && std::chrono::steady_clock::now() < give_up; ++i) {
        service->publish(QStringLiteral("n"), Value(++n));
        if (i % 5 == 0)
            service->publish(QStringLiteral("big"), big(i / 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served()) << "fast: " << fast_seen.snapshots << " snapshots, " << fast_seen.bigs << " large values, "
                          << fast_seen.ns << " small; slow: " << slow_seen.snapshots << " snapshots, " << slow_seen.ns
                          << " small values";
    EXPECT_FALSE(fast.ended());
    EXPECT_FALSE(slow.ended());
    EXPECT_EQ(service->client_count(), 2);
    EXPECT_EQ(fast_seen.older, 0);
    EXPECT_EQ(slow_seen.older, 0);
}

// Readers that keep reading at 20-30 KB/s through receive buffers of 128
// and 512 KB, beside a 300 KB value published twice a second and a small
// tag changing ten times a second: their systems acknowledge nothing for
// seconds on end while they read (a window opens again only once much of
// the buffer is free), and each is still never closed: it gets its
// snapshot and then values, none older than it was sent before.
TEST_F(WebViewerServer, SteadyReadersThroughLargeBuffersAreNeverClosed)
{
    constexpr qsizetype BIG = 300 * 1000;
    const auto big = [&](int version) {
        return Value(QString(BIG, QLatin1Char(char('a' + version % 26))) + QLatin1Char('#') + QString::number(version));
    };
    ASSERT_TRUE(start(Dict{{QStringLiteral("n"), Value(0)}, {QStringLiteral("big"), big(0)}}));
    struct Case {
        int per_10ms;
        int receive_buffer;
    };
    const Case cases[] = {{300, 128 * 1024}, {300, 512 * 1024}, {200, 128 * 1024}};
    std::vector<std::unique_ptr<TwoTags>> seen;
    std::vector<std::unique_ptr<test::PacedReader>> readers;
    for (const Case& c : cases) {
        seen.push_back(std::make_unique<TwoTags>());
        TwoTags* own = seen.back().get();
        readers.push_back(std::make_unique<test::PacedReader>(
            port(), c.per_10ms, [own](const QByteArray& m) { own->take(m); },
            "127.0.0." + QByteArray::number(2 + int(readers.size())), c.receive_buffer));
        ASSERT_TRUE(readers.back()->upgraded());
    }
    const auto served = [&] {
        return std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s->snapshots == 1 && s->ns >= 2; });
    };
    const auto ended = [&] {
        return std::any_of(readers.begin(), readers.end(), [](const auto& r) { return r->ended(); });
    };
    // Long enough for each to fill its buffer and wait on it several times.
    const auto t0 = std::chrono::steady_clock::now();
    const auto give_up = t0 + std::chrono::seconds(100);
    int n = 0;
    for (int i = 1; !ended() && std::chrono::steady_clock::now() < give_up
                    && (!served() || std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30));
         ++i) {
        service->publish(QStringLiteral("n"), Value(++n));
        if (i % 5 == 0)
            service->publish(QStringLiteral("big"), big(i / 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::size_t r = 0; r < readers.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_FALSE(readers[r]->ended());
        EXPECT_EQ(seen[r]->snapshots, 1);
        EXPECT_GE(seen[r]->ns, 2);
        EXPECT_EQ(seen[r]->older, 0);
    }
    EXPECT_EQ(service->client_count(), 3);
}

// A page that comes back after its connection dropped, while another
// browser still takes a large snapshot, is sent values as new as those it
// showed before, never older.
TEST_F(WebViewerServer, AReturningPageIsNeverSentValuesOlderThanItShowed)
{
    constexpr qsizetype BIG = 2 * 1000 * 1000;
    ASSERT_TRUE(start(Dict{{QStringLiteral("big"), Value(QString(BIG, QLatin1Char('a')) + QStringLiteral("#0"))},
                           {QStringLiteral("n"), Value(0)}}));
    // 16 KB/s: it takes the snapshot for the whole test.
    TwoTags other_seen;
    test::PacedReader other(port(), 160, [&](const QByteArray& m) { other_seen.take(m); }, "127.0.0.2", 8 * 1024);
    ASSERT_TRUE(other.upgraded());
    int n = 0;
    for (int visit = 0; visit < 4; ++visit) {
        SCOPED_TRACE(visit);
        TwoTags seen;
        seen.n = n;  // what the page showed before
        ViewerClient page(port());
        ASSERT_TRUE(page.wait_messages(1));
        for (int k = 0; k < 3; ++k) {
            service->publish(QStringLiteral("n"), Value(++n));
            ASSERT_TRUE(page.wait_messages(2 + k));
        }
        for (const QString& message : page.messages())
            seen.take(message.toUtf8());
        EXPECT_EQ(seen.older, 0);
        EXPECT_EQ(seen.n, n);
    }
    EXPECT_EQ(other_seen.snapshots, 0);
    EXPECT_FALSE(other.ended());
}

}  // namespace
}  // namespace hmi::comms
