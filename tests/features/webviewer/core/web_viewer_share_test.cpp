// Peers that hold what the viewer shares: one client address holding many
// half-sent request heads or many WebSocket places, and many WebSocket
// clients that never read while large values are published. Each source
// address is one of loopback's (127.0.0.x).
#include "features/webviewer/core/web_viewer_server.h"

#include "support/half_heads.h"
#include "support/test_support.h"
#include "viewer_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace hmi::comms {
namespace {

using test::connect_from;
using test::HalfHeads;
using test::ViewerClient;

const QString LOOPBACK = QStringLiteral("127.0.0.1");

bool send_all(int fd, const QByteArray& bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

const QByteArray HANDSHAKE = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

// The status of the answer to a WebSocket handshake sent from `source`, the
// connection left open (its fd in `fd`); only the answer's head is read.
int websocket_from(const QByteArray& source, int port, int* fd)
{
    *fd = connect_from(source, port);
    if (*fd < 0 || !send_all(*fd, HANDSHAKE))
        return 0;
    QByteArray head;
    while (!head.endsWith("\r\n\r\n")) {
        pollfd p{*fd, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, test::HANG_GUARD_MS) <= 0 || ::recv(*fd, &c, 1, 0) != 1)
            break;
        head.append(c);
    }
    const QList<QByteArray> status = head.split(' ');
    return status.size() > 1 ? status[1].toInt() : 0;
}

// One address holds 300 half-sent heads and opens them again as they are
// dropped: browsers of another address still get their pages and their
// WebSocket, and a client connected before keeps its updates.
TEST(WebViewerShare, HalfHeadsOfOneAddressKeepNoBrowserOut)
{
    TagWebViewerService service;
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("n"), Value(0)}}, 0, LOOPBACK));
    const int port = service.port();
    ViewerClient before(port);
    ASSERT_TRUE(before.wait_messages(1));

    HalfHeads flood(port, "127.0.0.2", 300);
    // The viewer is full: it ends what the flood holds past its room.
    ASSERT_TRUE(test::wait_until([&] { return flood.dropped >= 100; }));
    int answered = 0;
    for (int i = 0; i < 20; ++i)
        answered += test::http_get(port, "/tags").status == 200 ? 1 : 0;
    EXPECT_EQ(answered, 20);
    ViewerClient during(port);
    EXPECT_TRUE(during.wait_messages(1));
    service.publish(QStringLiteral("n"), Value(1));
    EXPECT_TRUE(before.wait_messages(2));
    EXPECT_TRUE(during.wait_messages(2));
}

// A full table of WebSocket clients makes room for an address that holds
// fewer than the one holding the most; one address gets no more than its
// share.
TEST(WebViewerShare, FullClientTableMakesRoomForAnotherAddress)
{
    WebViewerLimits limits;
    limits.max_clients = 6;
    limits.max_clients_per_address = 4;
    TagWebViewerService service(limits);
    ASSERT_TRUE(service.start(Dict(), 0, LOOPBACK));
    const int port = service.port();
    std::vector<int> fds;
    const auto open_from = [&](const QByteArray& source) {
        int fd = -1;
        const int status = websocket_from(source, port, &fd);
        fds.push_back(fd);
        return status;
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(open_from("127.0.0.2"), 101);
    EXPECT_EQ(open_from("127.0.0.2"), 503);  // past its share
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(open_from("127.0.0.3"), 101);
    ASSERT_TRUE(test::wait_until([&] { return service.client_count() == 6; }));
    // Full: a newcomer from an address holding none takes a place of the
    // address holding the most; the address holding two does not lose one
    // to another that would then hold two.
    ViewerClient newcomer(port);
    EXPECT_TRUE(newcomer.wait_messages(1));
    EXPECT_EQ(service.client_count(), 6);
    EXPECT_EQ(open_from("127.0.0.4"), 101);
    EXPECT_EQ(open_from("127.0.0.4"), 503);
    EXPECT_TRUE(newcomer.connected());
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

// 150 clients that never read, large values published one at a time and
// three at once: what the viewer holds for its clients stays within a small
// bound for each client beside a few copies of the values, not a copy for
// every client; a client that reads gets every update.
TEST(WebViewerShare, ClientsThatDoNotReadHoldLittleOfTheirOwn)
{
    TagWebViewerService service;
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QStringLiteral("small"))}}, 0, LOOPBACK));
    const int port = service.port();
    constexpr int SLEEPERS = 150;
    std::vector<int> sleepers;
    for (int i = 0; i < SLEEPERS; ++i) {
        const int fd = connect_from("127.0.0." + QByteArray::number(2 + i % 10), port, 4096);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, HANDSHAKE));
        sleepers.push_back(fd);
    }
    ViewerClient reader(port);
    ASSERT_TRUE(reader.wait_messages(1));
    ASSERT_TRUE(test::wait_until([&] { return service.client_count() == SLEEPERS + 1; }));

    constexpr qsizetype VALUE = 2 * 1024 * 1024;
    // A client's own: what its socket may be handed ahead (64 KiB) and one
    // frame more, with room to spare; shared: the snapshot and the few
    // messages a client may have queued.
    constexpr qint64 BOUND = (SLEEPERS + 1) * 192 * 1024 + 5 * VALUE;
    qint64 peak = 0;
    const auto sample = [&] {
        peak = std::max(peak, service.held_bytes());
        return true;
    };
    int published = 0;
    const auto publish = [&] {
        service.publish(QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('a' + published % 26))
                                                     + QString::number(published)));
        ++published;
        sample();
    };
    const auto reader_has_all = [&] {
        sample();
        return reader.messages().size() == 1 + published;
    };
    for (int i = 0; i < 3; ++i) {
        publish();
        ASSERT_TRUE(test::wait_until(reader_has_all));
    }
    for (int i = 0; i < 3; ++i)
        publish();
    ASSERT_TRUE(test::wait_until(reader_has_all));
    EXPECT_LE(peak, BOUND) << "peak held " << peak;
    const qint64 held_at_end = service.held_bytes();
    EXPECT_LE(held_at_end, BOUND) << "held at the end " << held_at_end;
    for (int i = 0; i < published; ++i) {
        const QString& message = reader.messages()[1 + i];
        EXPECT_GT(message.size(), VALUE);
        EXPECT_TRUE(message.endsWith(QStringLiteral("%1\"}").arg(i))) << i;
    }
    EXPECT_TRUE(reader.connected());
    for (int fd : sleepers)
        ::close(fd);
}

// A client that sends its close and then reads nothing holds its socket and
// what was handed to it until the close goes out: one address that closes
// and comes back again and again holds no more sockets than its share.
TEST(WebViewerShare, ClientsClosingWithoutReadingKeepToTheirShare)
{
    WebViewerLimits limits;
    limits.max_clients = 8;
    limits.max_clients_per_address = 4;
    // The closes stay unsent for the whole test.
    limits.request_timeout = test::HANG_GUARD;
    TagWebViewerService service(limits);
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QString(8 << 20, QLatin1Char('x')))}}, 0, LOOPBACK));
    const int port = service.port();
    const QByteArray close_frame("\x88\x82\0\0\0\0\x03\xe8", 8);  // masked with zeros: code 1000
    std::vector<int> fds;
    int upgraded = 0;
    for (int i = 0; i < 30; ++i) {
        const int fd = connect_from("127.0.0.2", port, 4096);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        ASSERT_TRUE(send_all(fd, HANDSHAKE + close_frame));
        // The answer's head, when the socket is not yet full: it is not
        // read on.
        pollfd p{fd, POLLIN, 0};
        char head[12] = {};
        if (::poll(&p, 1, test::HANG_GUARD_MS) > 0 && ::recv(fd, head, sizeof head, 0) == sizeof head
            && QByteArray(head, sizeof head).startsWith("HTTP/1.1 101"))
            ++upgraded;
        EXPECT_LE(service.client_count(), limits.max_clients_per_address) << i;
    }
    EXPECT_GT(upgraded, limits.max_clients_per_address);
    EXPECT_LE(service.held_bytes(), (8 << 20) + limits.max_clients_per_address * 192 * 1024);
    // Other addresses still get their places.
    ViewerClient other(port);
    EXPECT_TRUE(other.wait_messages(1));
    for (int fd : fds)
        ::close(fd);
}

}  // namespace
}  // namespace hmi::comms
