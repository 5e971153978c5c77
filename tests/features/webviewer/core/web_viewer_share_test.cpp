// Peers that hold what the viewer shares: one client address holding many
// half-sent request heads or many WebSocket places, many WebSocket clients
// that never read while large values are published or that send as fast as
// they can, and requests whose answers are never read. Each source address
// is one of loopback's (127.0.0.x).
#include "features/webviewer/core/web_viewer_server.h"

#include "support/half_heads.h"
#include "support/heap_peak.h"
#include "support/tcp_table.h"
#include "support/test_support.h"
#include "viewer_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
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

// Whether the viewer has ended the connection: what it sent before is read
// and dropped, and then the end is there.
bool ended_by_viewer(int fd)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0)
            return true;
        if (got < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

// The head of the answer on `fd`, read byte by byte so that nothing after
// it is taken.
QByteArray answer_head(int fd)
{
    QByteArray head;
    while (!head.endsWith("\r\n\r\n")) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, test::HANG_GUARD_MS) <= 0 || ::recv(fd, &c, 1, 0) != 1)
            break;
        head.append(c);
    }
    return head;
}

// The status of the answer to a WebSocket handshake sent from `source`, the
// connection left open (its fd in `fd`); only the answer's head is read.
int websocket_from(const QByteArray& source, int port, int* fd)
{
    *fd = connect_from(source, port);
    if (*fd < 0 || !send_all(*fd, HANDSHAKE))
        return 0;
    const QByteArray head = answer_head(*fd);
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

// While there is room, browsers behind one address (a NAT, a proxy) are all
// taken, whatever the share; once every place is taken, a newcomer from an
// address within its share takes a place of the address holding the most,
// and one at its share is refused.
TEST(WebViewerShare, OneAddressTakesFreePlacesAndGivesThemUpWhenFull)
{
    std::vector<int> fds;
    const auto open_from = [&](const QByteArray& source, int port) {
        int fd = -1;
        const int status = websocket_from(source, port, &fd);
        fds.push_back(fd);
        return status;
    };
    {
        TagWebViewerService service;
        ASSERT_TRUE(service.start(Dict(), 0, LOOPBACK));
        int upgraded = 0;
        for (int i = 0; i < 60; ++i)
            upgraded += open_from("127.0.0.2", service.port()) == 101 ? 1 : 0;
        EXPECT_EQ(upgraded, 60);
        EXPECT_TRUE(test::wait_until([&] { return service.client_count() == 60; }));
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    fds.clear();

    WebViewerLimits limits;
    limits.max_clients = 6;
    limits.max_clients_per_address = 2;
    TagWebViewerService service(limits);
    ASSERT_TRUE(service.start(Dict(), 0, LOOPBACK));
    const int port = service.port();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(open_from("127.0.0.2", port), 101) << i;
    ASSERT_TRUE(test::wait_until([&] { return service.client_count() == 6; }));
    // Full: 127.0.0.2 holds past its share and gives way to newcomers of
    // other addresses up to their share; its own newcomers are refused.
    EXPECT_EQ(open_from("127.0.0.2", port), 503);
    ViewerClient newcomer(port);
    EXPECT_TRUE(newcomer.wait_messages(1));
    EXPECT_EQ(open_from("127.0.0.1", port), 101);
    EXPECT_EQ(open_from("127.0.0.1", port), 503);
    EXPECT_EQ(open_from("127.0.0.3", port), 101);
    EXPECT_EQ(open_from("127.0.0.3", port), 101);
    EXPECT_EQ(service.client_count(), 6);
    EXPECT_TRUE(newcomer.connected());
    // The places given up were those 127.0.0.2 held past its share.
    const auto ended = [&] { return std::count_if(fds.begin(), fds.begin() + 6, ended_by_viewer); };
    EXPECT_TRUE(test::wait_until([&] { return ended() >= 4; }));
    EXPECT_EQ(ended(), 4);
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

// Every place taken, each address at its share: a client that has taken
// nothing for a while (a tablet that sleeps, closed only much later) gives
// way to a newcomer that would else be refused, of another address or of
// its own (the tablet's page coming back); one that takes what it is sent
// does not.
TEST(WebViewerShare, ASleepingClientGivesWayToANewcomerWhenEveryPlaceIsTaken)
{
    WebViewerLimits limits;
    limits.max_clients = 4;
    limits.max_clients_per_address = 1;
    limits.max_lag = std::chrono::milliseconds(250);
    TagWebViewerService service(limits);
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QString(2 << 20, QLatin1Char('x')))}}, 0, LOOPBACK));
    const int port = service.port();
    ViewerClient reader(port);
    ASSERT_TRUE(reader.wait_messages(1));
    // Each reads its handshake's answer and no more of its snapshot.
    const auto sleeper = [&](const QByteArray& source) {
        const int fd = connect_from(source, port, 4096);
        if (fd < 0 || !send_all(fd, HANDSHAKE))
            return -1;
        const QByteArray head = answer_head(fd);
        if (head.startsWith("HTTP/1.1 101"))
            return fd;
        ::close(fd);
        return -2 - head.mid(9, 3).toInt();
    };
    std::vector<int> sleepers;
    for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        sleepers.push_back(sleeper(source));
        ASSERT_GE(sleepers.back(), 0) << source;
    }
    ASSERT_TRUE(test::wait_until([&] { return service.client_count() == 4; }));
    // Twice max_lag and more without taking anything, the reader served.
    const auto in_a_second = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    test::wait_until([&] { return std::chrono::steady_clock::now() >= in_a_second; });
    const int newcomer = sleeper("127.0.0.5");
    EXPECT_GE(newcomer, 0) << "refused: " << -2 - newcomer;
    const auto ended = [&] { return std::count_if(sleepers.begin(), sleepers.end(), ended_by_viewer); };
    EXPECT_TRUE(test::wait_until([&] { return ended() == 1; }));
    // The newcomer sleeps in turn; its page comes back from its address.
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    test::wait_until([&] { return std::chrono::steady_clock::now() >= later; });
    const int back = sleeper("127.0.0.5");
    EXPECT_GE(back, 0) << "refused: " << -2 - back;
    if (newcomer >= 0) {
        EXPECT_TRUE(test::wait_until([&] { return ended_by_viewer(newcomer); }));
    }
    EXPECT_EQ(ended(), 1);
    EXPECT_TRUE(reader.connected());
    EXPECT_EQ(service.client_count(), 4);
    for (int fd : sleepers)
        ::close(fd);
    for (int fd : {newcomer, back})
        if (fd >= 0)
            ::close(fd);
}

// 150 clients that never read, large values published one at a time and
// three at once: what the viewer holds for its clients stays within a small
// bound for each client beside a few copies of the values, not a copy for
// every client; a client that reads gets every update published one at a
// time, and of the three the newest, in order.
TEST(WebViewerShare, ClientsThatDoNotReadHoldLittleOfTheirOwn)
{
    // The reader gets every update however long the values take here;
    // the sleepers fall behind by their backlog alone, and stay.
    WebViewerLimits limits;
    limits.max_lag = test::HANG_GUARD;
    TagWebViewerService service(limits);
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
    // A value replaced before the reader began to take it may be skipped:
    // it is given the newest.
    const auto last_of = [](const QString& message) { return message.section(QLatin1Char('"'), -2, -2).right(1); };
    ASSERT_TRUE(test::wait_until([&] {
        sample();
        return last_of(reader.messages().last()) == QString::number(published - 1);
    }));
    EXPECT_LE(peak, BOUND) << "peak held " << peak;
    const qint64 held_at_end = service.held_bytes();
    EXPECT_LE(held_at_end, BOUND) << "held at the end " << held_at_end;
    ASSERT_GE(reader.messages().size(), 1 + 4);
    for (int i = 1; i < reader.messages().size(); ++i) {
        const QString& message = reader.messages()[i];
        EXPECT_GT(message.size(), VALUE);
        if (i <= 3)
            EXPECT_EQ(last_of(message), QString::number(i - 1)) << i;
        else
            EXPECT_GT(last_of(message), last_of(reader.messages()[i - 1])) << i;
    }
    EXPECT_TRUE(reader.connected());
    for (int fd : sleepers)
        ::close(fd);
}

// Three browsers on slow links (about 40 KB/s each) beside 2,000 tags that
// all change 5 times a second: what they cost the viewer follows what they
// are sent, so a reader beside them that keeps up gets every update, in
// order and fresh, and the slow ones end with every tag's last value.
TEST(WebViewerShare, SlowClientsBesideManyTagsCostAFastReaderNothing)
{
    using Clock = std::chrono::steady_clock;
    constexpr int TAGS = 2000;
    constexpr int ROUNDS = 15;
    TagWebViewerService service;
    const auto tag = [](int t) { return QStringLiteral("t%1").arg(t); };
    Dict initial;
    for (int t = 0; t < TAGS; ++t)
        initial.set(tag(t), Value(-1));
    ASSERT_TRUE(service.start(initial, 0, LOOPBACK));
    const int port = service.port();
    // An update as {"type": "update", "tag": "t<tag>", "value": <round>}.
    const auto read_update = [](const QByteArray& message, int* t, int* round) {
        const qsizetype at = message.indexOf("\"tag\": \"t");
        const qsizetype value = message.indexOf("\"value\": ");
        if (at < 0 || value < 0)
            return false;
        *t = message.mid(at + 9, message.indexOf('"', at + 9) - at - 9).toInt();
        *round = message.mid(value + 9, message.indexOf('}', value) - value - 9).toInt();
        return true;
    };

    struct Slow {
        std::vector<std::atomic<int>> last = std::vector<std::atomic<int>>(TAGS);
        std::atomic<int> older{0};
        std::unique_ptr<test::PacedReader> reader;
    };
    std::vector<std::unique_ptr<Slow>> slow;
    for (int i = 0; i < 3; ++i) {
        auto s = std::make_unique<Slow>();
        for (auto& v : s->last)
            v = -1;
        Slow* own = s.get();
        s->reader = std::make_unique<test::PacedReader>(
            port, 400,
            [own, &read_update](const QByteArray& message) {
                int t = 0, round = 0;
                if (!read_update(message, &t, &round))
                    return;
                own->older += round <= own->last[std::size_t(t)] ? 1 : 0;
                own->last[std::size_t(t)] = round;
            },
            "127.0.0." + QByteArray::number(3 + i));
        ASSERT_TRUE(s->reader->upgraded());
        slow.push_back(std::move(s));
    }

    std::vector<std::atomic<qint64>> round_at(ROUNDS);  // when each round began, ms
    const Clock::time_point t0 = Clock::now();
    const auto ms = [t0] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(); };
    std::atomic<long> given{0};       // updates, in publish order
    std::atomic<long> misplaced{0};   // updates out of that order
    std::atomic<qint64> oldest{0};    // ms from a round's start to one of its updates
    test::PacedReader fast(
        port, 0,
        [&](const QByteArray& message) {
            int t = 0, round = 0;
            if (!read_update(message, &t, &round))
                return;
            const long expected = given;
            misplaced += (round * TAGS + t == expected) ? 0 : 1;
            oldest = std::max<qint64>(oldest, ms() - round_at[std::size_t(round)]);
            ++given;
        },
        "127.0.0.2", 0);
    ASSERT_TRUE(fast.upgraded());
    ASSERT_TRUE(test::wait_until([&] { return service.client_count() == 4; }));

    for (int r = 0; r < ROUNDS; ++r) {
        round_at[std::size_t(r)] = ms();
        for (int t = 0; t < TAGS; ++t)
            service.publish(tag(t), Value(r));
        const qint64 next = (r + 1) * 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, next - ms())));
    }
    EXPECT_TRUE(test::wait_until([&] { return given == long(ROUNDS) * TAGS || fast.ended(); }))
        << given << " updates given";
    EXPECT_EQ(given, long(ROUNDS) * TAGS);
    EXPECT_EQ(misplaced, 0);
    EXPECT_FALSE(fast.ended());
    EXPECT_LT(oldest, 1000) << "an update given " << oldest << " ms after its round began";
    for (const auto& s : slow) {
        const auto has_last = [&] {
            return std::all_of(s->last.begin(), s->last.end(),
                               [](const std::atomic<int>& v) { return v == ROUNDS - 1; });
        };
        EXPECT_TRUE(test::wait_until([&] { return has_last() || s->reader->ended(); }));
        EXPECT_TRUE(has_last());
        EXPECT_FALSE(s->reader->ended());
        EXPECT_EQ(s->older, 0);
    }
}

// Browsers that never read come in one by one while a small tag changes
// beside a large one: they share the snapshot the first is still taking
// (with the updates since) in place of a copy each.
TEST(WebViewerShare, NewcomersShareASnapshotAnotherStillTakes)
{
    constexpr qsizetype VALUE = 2 * 1024 * 1024;
    TagWebViewerService service;
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('x')))},
                                   {QStringLiteral("n"), Value(0)}},
                              0, LOOPBACK));
    const int port = service.port();
    constexpr int SLEEPERS = 30;
    std::vector<int> fds;
    for (int i = 0; i < SLEEPERS; ++i) {
        service.publish(QStringLiteral("n"), Value(i + 1));
        const int fd = connect_from("127.0.0." + QByteArray::number(2 + i % 10), port, 4096);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        ASSERT_TRUE(send_all(fd, HANDSHAKE));
        ASSERT_TRUE(test::wait_until([&] { return service.client_count() == i + 1; }));
    }
    // A few copies of the snapshot, and what each client's socket may be
    // handed ahead with room to spare.
    EXPECT_LE(service.held_bytes(), 3 * VALUE + SLEEPERS * 192 * 1024);
    for (int fd : fds)
        ::close(fd);
}

// 100 readers at 8 KB/s from four addresses come one after another while
// an 8 MB tag changes twice a second: each takes its snapshot far longer
// than a value lasts, and what the viewer holds for them stays within the
// value's form, the forms of older values that max_superseded allows, and
// what each socket is handed ahead: not a snapshot for each. Room for a
// newer value is taken back from those that hold older ones.
TEST(WebViewerShare, SlowReadersBesideALargeValueHoldAFewFormsOfIt)
{
    WebViewerLimits limits;
    limits.max_superseded = 16 << 20;
    TagWebViewerService service(limits);
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    const auto value = [](int version) { return Value(QString(VALUE, QLatin1Char(char('a' + version % 26)))); };
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), value(0)}, {QStringLiteral("n"), Value(0)}}, 0, LOOPBACK));
    const int port = service.port();
    constexpr int READERS = 100;
    std::vector<std::unique_ptr<test::PacedReader>> readers;
    qint64 peak = 0;
    int published = 0;
    for (int i = 0; i < READERS; ++i) {
        readers.push_back(std::make_unique<test::PacedReader>(
            port, 80, [](const QByteArray&) {}, "127.0.0." + QByteArray::number(2 + i % 4), 4096));
        ASSERT_TRUE(readers.back()->upgraded()) << i;
        if (i % 5 == 4)
            service.publish(QStringLiteral("big"), value(++published));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peak = std::max(peak, service.held_bytes());
    }
    for (int i = 0; i < 20; ++i) {
        service.publish(QStringLiteral("big"), value(++published));
        service.publish(QStringLiteral("n"), Value(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        peak = std::max(peak, service.held_bytes());
    }
    // The newest form of the value and the one it replaced, the bound on
    // the forms of older ones, and for each client its socket's
    // 64 KiB ahead and a frame, with room to spare. (Updates are shorter
    // than the value's 8 MB: each character is one byte.)
    constexpr qint64 BOUND = 2 * (VALUE + 64) + (16 << 20) + READERS * 192 * 1024;
    EXPECT_LE(peak, BOUND) << "peak held " << peak;
}

// A client that sends its close and then reads nothing holds its socket and
// what was handed to it until the close goes out: one address that closes
// and comes back again and again holds no more sockets than the table has
// places.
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
        EXPECT_LE(service.client_count(), limits.max_clients) << i;
    }
    EXPECT_GT(upgraded, limits.max_clients);
    EXPECT_LE(service.held_bytes(), (8 << 20) + limits.max_clients * 192 * 1024);
    // Other addresses still get their places.
    ViewerClient other(port);
    EXPECT_TRUE(other.wait_messages(1));
    for (int fd : fds)
        ::close(fd);
}

// 40 clients from ten addresses send masked 4 KiB binary frames as fast as
// they can, then stop: while they send, what the viewer holds of it stays
// within a frame or so for each client, and once they stop it is back near
// what the same clients held idle; a reader beside them gets every update.
TEST(WebViewerShare, ClientsThatSendHoldAFrameEachWhileAndAfter)
{
    TagWebViewerService service;
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("n"), Value(0)}}, 0, LOOPBACK));
    const int port = service.port();
    constexpr int SENDERS = 40;
    std::vector<int> fds;
    for (int i = 0; i < SENDERS; ++i) {
        int fd = -1;
        ASSERT_EQ(websocket_from("127.0.0." + QByteArray::number(2 + i % 10), port, &fd), 101);
        fds.push_back(fd);
    }
    ViewerClient reader(port);
    ASSERT_TRUE(reader.wait_messages(1));
    ASSERT_TRUE(test::wait_until([&] { return service.client_count() == SENDERS + 1; }));

    // 64 frames in one buffer, sent again and again.
    QByteArray frames;
    for (int f = 0; f < 64; ++f) {
        frames.append("\x82\xfe\x10\x00\x5a\xa5\x3c\xc3", 8);
        frames.append(QByteArray(4096, char(f)));
    }
    const std::size_t idle = test::heap_in_use();
    test::HeapPeak peak;
    std::atomic<bool> stop{false};
    std::vector<std::atomic<qint64>> sent(SENDERS);
    std::vector<std::thread> senders;
    for (int i = 0; i < SENDERS; ++i)
        senders.emplace_back([&, i] {
            while (!stop)
                if (send_all(fds[std::size_t(i)], frames))
                    sent[std::size_t(i)] += frames.size();
                else
                    return;
        });
    constexpr int UPDATES = 20;
    for (int u = 1; u <= UPDATES; ++u) {
        service.publish(QStringLiteral("n"), Value(u));
        ASSERT_TRUE(reader.wait_messages(1 + u));
    }
    constexpr qint64 EACH = 4 << 20;
    ASSERT_TRUE(test::wait_until([&] {
        return std::all_of(sent.begin(), sent.end(), [](const std::atomic<qint64>& n) { return n >= EACH; });
    }));
    stop = true;
    for (std::thread& t : senders)
        t.join();
    const std::size_t flood_peak = peak.above_start();
    // A ping behind what each sent: its pong says the viewer has read all.
    const QByteArray ping("\x89\x84\0\0\0\0done", 10);
    for (int fd : fds) {
        ASSERT_TRUE(send_all(fd, ping));
        QByteArray in;
        while (!in.contains(QByteArray("\x8a\x04" "done", 6))) {
            pollfd p{fd, POLLIN, 0};
            char buffer[4096];
            ASSERT_GT(::poll(&p, 1, test::HANG_GUARD_MS), 0);
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            ASSERT_GT(got, 0);
            in.append(buffer, qsizetype(got));
        }
    }
    const std::size_t now = test::heap_in_use();
    const std::size_t after = now > idle ? now - idle : 0;
    // A client's own: what its socket reads ahead (16 KiB) and the frame
    // being read, with room to spare; and a little for the rest.
    constexpr std::size_t BOUND = SENDERS * 64 * 1024 + (8 << 20);
    EXPECT_LE(flood_peak, BOUND) << "peak above idle " << flood_peak;
    EXPECT_LE(after, std::size_t(SENDERS * 16 * 1024 + (4 << 20))) << "held after " << after;
    for (int u = 1; u <= UPDATES; ++u)
        EXPECT_TRUE(reader.messages()[u].endsWith(QStringLiteral(": %1}").arg(u))) << u;
    EXPECT_TRUE(reader.connected());
    EXPECT_EQ(service.client_count(), SENDERS + 1);
    for (int fd : fds)
        ::close(fd);
}

// 64 requests from four addresses for "/tags" with a 4 MB value, their
// answers never read: they share one copy of the answer, and each holds no
// more than a piece of it ahead; a client that reads gets the whole answer.
// As values change, answers of at most a few publishes go out at once:
// those no client takes at the pace they need end.
TEST(WebViewerShare, TagsAnswersNeverReadShareOneCopy)
{
    WebViewerLimits limits;
    // Only the viewer's share ends them; an answer of 4 MB needs 200 KB/s.
    limits.request_timeout = std::chrono::seconds(20);
    TagWebViewerService service(limits);
    constexpr qsizetype VALUE = 4 * 1024 * 1024;
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('x')))}}, 0, LOOPBACK));
    const int port = service.port();
    const auto ask = [&](const QByteArray& source) {
        const int fd = connect_from(source, port, 4096);
        if (fd >= 0 && !send_all(fd, "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    // Answered: the head of the answer has come.
    const auto answered = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, test::HANG_GUARD_MS) > 0;
    };
    const std::size_t idle = test::heap_in_use();
    test::HeapPeak peak;
    std::vector<int> first;
    for (int i = 0; i < 64; ++i) {
        first.push_back(ask("127.0.0." + QByteArray::number(2 + i % 4)));
        ASSERT_GE(first.back(), 0);
    }
    for (int fd : first)
        ASSERT_TRUE(answered(fd));
    const std::size_t held_peak = peak.above_start();
    const std::size_t now = test::heap_in_use();
    const std::size_t held = now > idle ? now - idle : 0;
    // A request's own: what its socket is handed ahead (64 KiB) and one
    // piece more, with room to spare; shared: the answer, and at its peak
    // the room the writer takes while it makes it (for the worst escaping).
    constexpr std::size_t OWN = 64 * 256 * 1024;
    EXPECT_LE(held_peak, OWN + 12 * VALUE) << "peak " << held_peak;
    EXPECT_LE(held, OWN + 2 * VALUE) << "held " << held;
    const test::HttpAnswer whole = test::http_get(port, "/tags");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "{\"big\":\"" + QByteArray(VALUE, 'x') + "\"}");

    // Four publishes later, with answers of each still going out, the
    // first ones, far behind that pace by then, end.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<int> later;
    for (int r = 0; r < 4; ++r) {
        service.publish(QStringLiteral("big"), Value(QString(VALUE, QLatin1Char(char('a' + r)))));
        for (int i = 0; i < 4; ++i) {
            later.push_back(ask("127.0.0.6"));
            ASSERT_GE(later.back(), 0);
            ASSERT_TRUE(answered(later.back()));
        }
    }
    // What comes until the end, read now: the first were cut short, the
    // last get their whole answer.
    const auto until_end = [](int fd) {
        qint64 total = 0;
        char buffer[65536];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, test::HANG_GUARD_MS) <= 0)
                return total;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return total;
            total += got;
        }
    };
    for (int fd : first) {
        const qint64 total = until_end(fd);
        EXPECT_LT(total, VALUE);
    }
    EXPECT_GT(until_end(later.back()), VALUE);
    for (int fd : first)
        ::close(fd);
    for (int fd : later)
        ::close(fd);
}

// GET "/tags" from `source`, its answer read at a steady `per_second`:
// the status and whether the body came whole (as long as it says, one
// value of a single letter repeated). Its receive buffer is one a link
// across a network would fill, not the megabytes loopback lets it grow
// to (unless `receive_buffer` says otherwise; 0: the system's own): the
// answer goes out while it is read.
struct PacedAnswer {
    int status = 0;
    bool whole = false;
};

PacedAnswer get_tags_at_pace(const QByteArray& source, int port, qint64 per_second, int receive_buffer = 128 * 1024)
{
    PacedAnswer result;
    const int fd = connect_from(source, port, receive_buffer);
    if (fd < 0 || !send_all(fd, "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    constexpr qint64 PIECE = 32 * 1024;
    // When the bytes taken so far are due at that pace.
    const auto start = std::chrono::steady_clock::now();
    const QByteArray in = test::read_until_closed(fd, test::HANG_GUARD_MS, PIECE, [&](qsizetype taken) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(taken * 1000000 / per_second));
    });
    ::close(fd);
    const qsizetype end = in.indexOf("\r\n\r\n");
    const QList<QByteArray> status = in.left(end).split(' ');
    result.status = status.size() > 1 ? status[1].toInt() : 0;
    const qsizetype length_at = in.indexOf("Content-Length: ");
    if (end < 0 || length_at < 0 || length_at > end)
        return result;
    const qsizetype length = in.mid(length_at + 16, in.indexOf('\r', length_at) - length_at - 16).toLongLong();
    const QByteArray body = in.mid(end + 4);
    const QByteArray prefix = "{\"big\":\"";
    const QByteArray value = body.mid(prefix.size(), body.size() - prefix.size() - 2);
    result.whole = body.size() == length && body.startsWith(prefix) && body.endsWith("\"}") && !value.isEmpty()
                   && value.count(value.at(0)) == value.size();
    return result;
}

// An 8 MB tag published four times a second (more than the system holds
// for a connection); another address (or four) opens a GET "/tags" every
// 30 ms and never reads it: an honest reader taking its answers at 4 MB/s
// (a pace with room to spare under a loaded machine) gets each one whole. The unread answers end
// as they fall behind the pace their answer needs, or, given so long that
// they never do in the test, as their address holds more answers than the
// reader's.
TEST(WebViewerShare, TagsAnswersReadAtPaceAreWholeBesideUnreadOnes)
{
    struct Case {
        const char* name;
        int addresses;  // of the requests never read
        std::chrono::milliseconds request_timeout;
    };
    const Case cases[] = {
        {"one address, given an hour", 1, std::chrono::hours(1)},
        {"four addresses, given 30 s", 4, std::chrono::seconds(30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebViewerLimits limits;
        limits.request_timeout = c.request_timeout;
        TagWebViewerService service(limits);
        constexpr qsizetype VALUE = 8 * 1024 * 1024;
        ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('a')))}}, 0, LOOPBACK));
        const int port = service.port();
        std::atomic<bool> done{false};
        std::vector<int> unread;
        std::thread asker([&] {
            for (int i = 0; !done; ++i) {
                const int fd = connect_from("127.0.0." + QByteArray::number(2 + i % c.addresses), port, 4096);
                if (fd >= 0) {
                    send_all(fd, "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                    unread.push_back(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        });
        std::vector<PacedAnswer> answers;
        std::thread reader([&] {
            for (int i = 0; i < 2; ++i)
                answers.push_back(get_tags_at_pace("127.0.0.9", port, 4 << 20));
            done = true;
        });
        const auto guard = std::chrono::steady_clock::now() + test::HANG_GUARD;
        for (int i = 1; !done && std::chrono::steady_clock::now() < guard; ++i) {
            service.publish(QStringLiteral("big"), Value(QString(VALUE, QLatin1Char(char('a' + i % 26)))));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        done = true;
        reader.join();
        asker.join();
        ASSERT_EQ(answers.size(), 2u);
        for (const PacedAnswer& answer : answers) {
            EXPECT_EQ(answer.status, 200);
            EXPECT_TRUE(answer.whole);
        }
        for (int fd : unread)
            ::close(fd);
    }
}

// `readers` honest readers of "/tags" behind one address, each taking its
// answers at 1.25 times the pace the viewer asks, beside others that keep
// every place the answers of different moments may take (`hold`, given the
// port, the publishes so far and `done`), for `seconds` while a value of
// `value` bytes is published every `every`: the answers they got whole, of
// those they asked.
using Holders = std::function<void(int, const std::atomic<int>&, const std::atomic<bool>&)>;

std::pair<int, int> honest_answers_beside(const Holders& hold, int readers, qsizetype value,
                                          std::chrono::milliseconds every, int seconds, int receive_buffer)
{
    WebViewerLimits limits;
    limits.request_timeout = std::chrono::seconds(4);
    const qint64 pace = value / 4;  // per second: an answer within request_timeout
    TagWebViewerService service(limits);
    if (!service.start(Dict{{QStringLiteral("big"), Value(QString(value, QLatin1Char('a')))}}, 0, LOOPBACK))
        return {0, 0};
    const int port = service.port();
    std::atomic<bool> done{false};
    std::atomic<int> published{0};
    std::thread holders([&] { hold(port, published, done); });
    auto answers = std::vector<std::vector<PacedAnswer>>(std::size_t(readers));
    std::vector<std::thread> honest;
    for (int r = 0; r < readers; ++r)
        honest.emplace_back([&, r] {
            while (!done)
                answers[std::size_t(r)].push_back(get_tags_at_pace("127.0.0.40", port, pace * 5 / 4, receive_buffer));
        });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int i = 1; std::chrono::steady_clock::now() < end; ++i) {
        service.publish(QStringLiteral("big"), Value(QString(value, QLatin1Char(char('a' + i % 26)))));
        ++published;
        std::this_thread::sleep_for(every);
    }
    done = true;
    for (std::thread& t : honest)
        t.join();
    holders.join();
    int whole = 0, asked = 0;
    for (const auto& own : answers) {
        asked += int(own.size());
        whole += int(std::count_if(own.begin(), own.end(), [](const PacedAnswer& a) { return a.whole; }));
    }
    return {whole, asked};
}

// Hostiles of five or eight addresses, each asking right after a publish
// of its own and taking the answer at 1.1 times the pace (through receive
// buffers that take in more than the honest reader's), then asking again,
// keep every place with answers of different publishes: the honest reader
// waits its turn at worst, and gets at least 80 % of its answers whole.
TEST(WebViewerShare, TagsAnswersReadAtPaceAreWholeBesidePacedHostiles)
{
    constexpr qsizetype VALUE = 4 * 1024 * 1024;
    for (const int addresses : {5, 8}) {
        SCOPED_TRACE(addresses);
        const auto hostiles = [&](int port, const std::atomic<int>& published, const std::atomic<bool>& done) {
            std::vector<std::thread> threads;
            for (int h = 0; h < addresses; ++h)
                threads.emplace_back([&, h] {
                    while (!done) {
                        // Each its own publishes: no two share an answer.
                        const int seen = published;
                        while (!done && (published == seen || published % addresses != h))
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        get_tags_at_pace("127.0.0." + QByteArray::number(2 + h), port, VALUE / 4 * 11 / 10,
                                         256 * 1024);
                    }
                });
            for (std::thread& t : threads)
                t.join();
        };
        const auto [whole, asked] =
            honest_answers_beside(hostiles, 1, VALUE, std::chrono::milliseconds(100), 12, 32 * 1024);
        EXPECT_GE(asked, 3);
        EXPECT_GE(whole * 5, asked * 4) << whole << " of " << asked << " whole";
    }
}

// A "/tags" answer of 8 MB that its client never reads is given up on at
// the request's deadline: the system holds nothing of it afterwards, where
// an ordinary close would leave its send buffer, megabytes, queued for a
// client that does not read, outside every bound the viewer keeps.
TEST(WebViewerShare, AnAnswerGivenUpOnLeavesNothingQueuedInTheSystem)
{
    WebViewerLimits limits;
    limits.request_timeout = std::chrono::milliseconds(500);
    TagWebViewerService service(limits);
    constexpr qsizetype VALUE = 8 * 1024 * 1024;
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('a')))}}, 0, LOOPBACK));
    const int fd = connect_from("127.0.0.2", service.port(), 16 * 1024);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(test::wait_until([&] {
        const std::optional<test::TcpEnd> end = test::other_end_of(fd);
        return end && end->unsent > 0;
    })) << "the answer never filled the buffers";
    std::optional<test::TcpEnd> end;
    ASSERT_TRUE(test::wait_until([&] {
        end = test::other_end_of(fd);
        return !end || end->state != 1;
    }));
    if (end) {
        EXPECT_EQ(end->unsent, 0) << "state " << end->state;
    }
    ::close(fd);
}

// A "/tags" answer handed whole to the system is not left to it: the
// viewer keeps its end of the connection until the client, having read
// the answer and its end, closes it. (Left to the system with bytes
// unsent, an answer is reset when the machine's TCP memory runs short.)
TEST(WebViewerShare, AnAnswerHandedWholeIsKeptUntilTheClientCloses)
{
    TagWebViewerService service;
    constexpr qsizetype VALUE = 8 * 1024 * 1024;
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('a')))}}, 0, LOOPBACK));
    const int fd = connect_from("127.0.0.2", service.port(), 64 * 1024);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QByteArray in;
    bool ended = false;
    const auto complete = [&] {
        const qsizetype end = in.indexOf("\r\n\r\n");
        return end > 0 && in.size() - end - 4 >= VALUE + 10;
    };
    while (!complete() && !ended) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, test::HANG_GUARD_MS), 0);
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        ended = got <= 0;
        if (got > 0)
            in.append(buffer, qsizetype(got));
    }
    ASSERT_TRUE(complete()) << in.size() << " bytes";
    // The end of the stream follows the answer, the viewer's end open.
    std::optional<test::TcpEnd> end;
    ASSERT_TRUE(test::wait_until([&] {
        end = test::other_end_of(fd);
        return !end || end->state != 1;
    }));
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->orphan) << "state " << end->state << ", " << end->unsent << " unsent";
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    EXPECT_GT(::poll(&p, 1, test::HANG_GUARD_MS), 0);
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
}

// Five addresses each opening a request every 50 ms that they never read,
// the value changing 20 times a second: three honest readers behind one
// address get at least 80 % of their answers whole. The askers let go of a
// connection once the viewer has ended it: on loopback what its receive
// buffer took in stays in this machine's kernel while the socket is open,
// where across a network it would be the askers' own memory, and thousands
// of them would push every socket here, the readers' too, into the
// kernel's memory pressure.
TEST(WebViewerShare, TagsAnswersReadAtPaceAreWholeBesideUnreadOnesEvery50Ms)
{
    std::vector<int> unread;
    const auto askers = [&](int port, const std::atomic<int>&, const std::atomic<bool>& done) {
        while (!done) {
            // The system's own receive buffers: what they take in is not
            // read.
            for (int a = 0; a < 5; ++a) {
                const int fd = connect_from("127.0.0." + QByteArray::number(20 + a), port);
                if (fd >= 0) {
                    send_all(fd, "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                    unread.push_back(fd);
                }
            }
            std::erase_if(unread, [](int fd) {
                pollfd p{fd, POLLRDHUP, 0};
                if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR | POLLRDHUP)))
                    return false;
                ::close(fd);
                return true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    const auto [whole, asked] =
        honest_answers_beside(askers, 3, 4 * 1024 * 1024, std::chrono::milliseconds(50), 12, 128 * 1024);
    EXPECT_GE(asked, 3);
    EXPECT_GE(whole * 5, asked * 4) << whole << " of " << asked << " whole";
    for (int fd : unread)
        ::close(fd);
}

// Browsers behind one address reconnecting together, their heads sent as
// they connect or only once all have connected: while there is room, each
// is answered.
TEST(WebViewerShare, BrowsersOfOneAddressConnectingTogetherAreAllAnswered)
{
    constexpr int BROWSERS = 200;
    for (const bool heads_after : {false, true}) {
        SCOPED_TRACE(heads_after ? "heads sent once all have connected" : "heads sent as they connect");
        TagWebViewerService service;
        ASSERT_TRUE(service.start(Dict{{QStringLiteral("n"), Value(0)}}, 0, LOOPBACK));
        std::vector<int> fds;
        for (int i = 0; i < BROWSERS; ++i) {
            fds.push_back(connect_from("127.0.0.2", service.port()));
            ASSERT_GE(fds.back(), 0);
            if (!heads_after) {
                ASSERT_TRUE(send_all(fds.back(), HANDSHAKE));
            }
        }
        if (heads_after) {
            for (int fd : fds)
                ASSERT_TRUE(send_all(fd, HANDSHAKE));
        }
        int upgraded = 0;
        for (int fd : fds) {
            const QByteArray head = answer_head(fd);
            upgraded += head.startsWith("HTTP/1.1 101") ? 1 : 0;
        }
        EXPECT_EQ(upgraded, BROWSERS);
        EXPECT_EQ(service.client_count(), BROWSERS);
        for (int fd : fds)
            ::close(fd);
    }
}

// Every request place taken, each by a different address: a browser's lone
// request, just come in, is not the one that gives way to newcomers of
// other addresses, which end the oldest; its answer comes.
TEST(WebViewerShare, ALoneFreshRequestIsNotEndedWhenAddressesTie)
{
    WebViewerLimits limits;
    limits.max_pending_requests = 8;
    limits.request_timeout = test::HANG_GUARD;
    TagWebViewerService service(limits);
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("n"), Value(0)}}, 0, LOOPBACK));
    const int port = service.port();
    std::vector<int> silent;
    int next_address = 0;
    const auto newcomer = [&] {
        ++next_address;
        silent.push_back(connect_from("127.0.1." + QByteArray::number(next_address % 250 + 1), port));
        return silent.back() >= 0;
    };
    for (int i = 0; i < limits.max_pending_requests; ++i)
        ASSERT_TRUE(newcomer());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const int browser = connect_from("127.0.0.2", port);
        ASSERT_GE(browser, 0);
        for (int i = 0; i < limits.max_pending_requests - 2; ++i)
            ASSERT_TRUE(newcomer());
        ASSERT_TRUE(send_all(browser, "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const QByteArray in = test::read_until_closed(browser, test::HANG_GUARD_MS, 4096);
        ::close(browser);
        EXPECT_TRUE(in.startsWith("HTTP/1.1 200")) << in.left(40).constData();
    }
    for (int fd : silent)
        ::close(fd);
}

// 256 connections from four addresses (every place, each address at its
// share) ask for "/tags" with an 8 MB value and never read, each dialled
// again as soon as the viewer ends it, through receive buffers of the
// system's own size: what the system holds unsent for them stays a piece
// each, not the megabytes its send buffers grow to (256 of those take
// hundreds of megabytes of the machine's TCP memory, and at its limit the
// system resets the connections closed with something still unsent: an
// honest answer handed whole and closed). An honest "/tags" of a fifth
// address, read as it comes, is answered whole at least nine times in ten.
TEST(WebViewerShare, AnHonestTagsAnswerIsWholeBesideACrowdThatNeverReads)
{
    TagWebViewerService service;
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('x')))}}, 0, LOOPBACK));
    const int port = service.port();
    const QByteArray get = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    constexpr int CROWD = 256;
    std::vector<std::atomic<int>> crowd(CROWD);
    for (auto& fd : crowd)
        fd = -1;
    std::atomic<bool> done{false};
    std::atomic<int> dialled{0};
    std::thread asker([&] {
        while (!done) {
            for (int i = 0; i < CROWD && !done; ++i) {
                const int fd = crowd[std::size_t(i)];
                if (fd >= 0) {
                    pollfd p{fd, POLLRDHUP, 0};
                    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR | POLLRDHUP)))
                        continue;
                    crowd[std::size_t(i)] = -1;
                    ::close(fd);
                }
                const int again = connect_from("127.0.0." + QByteArray::number(2 + i % 4), port);
                if (again >= 0 && !send_all(again, get)) {
                    ::close(again);
                    continue;
                }
                crowd[std::size_t(i)] = again;
                ++dialled;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ASSERT_TRUE(test::wait_until([&] { return dialled >= CROWD; }));
    // What the viewer's ends of the crowd's connections hold unsent, once
    // their answers have filled what the system takes.
    qint64 unsent = 0;
    int seen = 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (const auto& fd : crowd) {
        const int own = fd;
        if (own < 0)
            continue;
        if (const std::optional<test::TcpEnd> end = test::other_end_of(own)) {
            unsent += end->unsent;
            ++seen;
        }
    }
    EXPECT_GE(seen, CROWD / 2);
    // What a socket is handed ahead (64 KiB), a segment more, and room to
    // spare.
    EXPECT_LE(unsent, qint64(seen) * 256 * 1024) << seen << " hold " << (unsent >> 20) << " MB unsent";
    constexpr int TRIES = 10;
    int whole = 0;
    for (int t = 0; t < TRIES; ++t) {
        const int fd = connect_from("127.0.0.6", port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, get));
        const QByteArray in = test::read_until_closed(fd, test::HANG_GUARD_MS);
        ::close(fd);
        const qsizetype end = in.indexOf("\r\n\r\n");
        whole += in.startsWith("HTTP/1.1 200") && end > 0 && in.size() - end - 4 == VALUE + 10 ? 1 : 0;
    }
    done = true;
    asker.join();
    EXPECT_GE(whole * 10, TRIES * 9) << whole << " of " << TRIES << " whole";
    for (const auto& fd : crowd)
        if (fd >= 0)
            ::close(fd);
}

// The viewer's loop slowed: the first answers it makes for "/tags" each
// take it 200 ms more (as making many large ones does on a slow machine),
// and a tag changes every 5 ms, so that each request needs an answer of its
// own. An honest GET "/tags" of an 8 MB value, read as it comes, is asked
// just before a crowd that never reads (16 connections of one address;
// 256 of four): it is answered whole every time. While the viewer makes
// the crowd's answers it hands the honest one little, and what it did not
// hand is not the client's to be behind on.
TEST(WebViewerShare, AnHonestTagsAnswerIsWholeWhileTheViewerIsSlowToHandIt)
{
    struct Case {
        const char* name;
        int crowd;
        int addresses;
        int receive_buffer;  // of the crowd's connections; 0: the system's own
    };
    const Case cases[] = {
        {"16 of one address", 16, 1, 0},
        {"256 of four addresses", 256, 4, 4096},
    };
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    constexpr int ROUNDS = 3;
    const QByteArray get = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // How many answers to come are slowed; the service's own copy of
        // the hook holds it.
        const auto slowed = std::make_shared<std::atomic<int>>(0);
        WebViewerLimits limits;
        limits.after_making_tags_answer = [slowed] {
            if (slowed->fetch_sub(1) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        TagWebViewerService service(limits);
        ASSERT_TRUE(service.start(
            Dict{{QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('x')))}, {QStringLiteral("n"), Value(0)}}, 0,
            LOOPBACK));
        const int port = service.port();
        struct Publisher {
            std::atomic<bool> done{false};
            std::thread thread;
            ~Publisher()
            {
                done = true;
                thread.join();
            }
        } publisher;
        publisher.thread = std::thread([&] {
            for (int i = 1; !publisher.done; ++i) {
                service.publish(QStringLiteral("n"), Value(i));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        for (int round = 0; round < ROUNDS; ++round) {
            SCOPED_TRACE(round);
            // The honest answer's own, the first three of the crowd's and
            // two more.
            *slowed = 6;
            const int honest = connect_from("127.0.0.9", port);
            ASSERT_GE(honest, 0);
            ASSERT_TRUE(send_all(honest, get));
            std::atomic<bool> begun{false};
            QByteArray in;
            std::thread reader([&] {
                in = test::read_until_closed(honest, test::HANG_GUARD_MS, 65536, [&](qsizetype) { begun = true; });
            });
            // The crowd comes once the honest answer has begun to arrive.
            EXPECT_TRUE(test::wait_until([&] { return begun.load(); }));
            std::vector<int> crowd;
            for (int i = 0; i < c.crowd; ++i) {
                const int fd = connect_from("127.0.0." + QByteArray::number(2 + i % c.addresses), port,
                                            c.receive_buffer);
                if (fd >= 0 && !send_all(fd, get)) {
                    ::close(fd);
                    continue;
                }
                if (fd >= 0)
                    crowd.push_back(fd);
            }
            reader.join();
            ::close(honest);
            const qsizetype end = in.indexOf("\r\n\r\n");
            const qsizetype length_at = in.indexOf("Content-Length: ");
            const qsizetype length =
                length_at < 0 ? -1 : in.mid(length_at + 16, in.indexOf('\r', length_at) - length_at - 16).toLongLong();
            EXPECT_TRUE(in.startsWith("HTTP/1.1 200")) << in.left(40).constData();
            EXPECT_TRUE(end > 0 && length > VALUE && in.size() - end - 4 == length)
                << in.size() << " bytes, " << length << " in the body";
            for (int fd : crowd)
                ::close(fd);
        }
    }
}

// Four requests for "/tags", each asked after a publish of its own so that
// they hold answers of four moments, never read theirs, through receive
// buffers of 4 KiB or of the system's own size: once the system holds what
// it took of each, they are behind the pace their answers need however
// little that is, and make room for a fifth, whose client gets its answer
// whole long before the request deadline would have ended them.
TEST(WebViewerShare, RequestsThatNeverReadMakeRoomForAFifthAnswer)
{
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    const QByteArray get = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const int receive_buffer : {4096, 0}) {
        SCOPED_TRACE(receive_buffer);
        WebViewerLimits limits;
        limits.request_timeout = std::chrono::minutes(1);
        TagWebViewerService service(limits);
        ASSERT_TRUE(service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('a')))}}, 0, LOOPBACK));
        const int port = service.port();
        std::vector<int> unread;
        for (int i = 0; i < 4; ++i) {
            service.publish(QStringLiteral("big"), Value(QString(VALUE, QLatin1Char(char('b' + i)))));
            const int fd = connect_from("127.0.0." + QByteArray::number(2 + i), port, receive_buffer);
            ASSERT_GE(fd, 0);
            unread.push_back(fd);
            ASSERT_TRUE(send_all(fd, get));
            pollfd p{fd, POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, test::HANG_GUARD_MS), 0);
        }
        service.publish(QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('z'))));
        const int fd = connect_from("127.0.0.9", port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, get));
        // Half the request deadline without a byte: still waiting for room.
        const QByteArray in = test::read_until_closed(fd, 30000);
        ::close(fd);
        const qsizetype end = in.indexOf("\r\n\r\n");
        EXPECT_TRUE(in.startsWith("HTTP/1.1 200")) << in.left(40).constData();
        const QByteArray body = end < 0 ? QByteArray() : in.mid(end + 4);
        EXPECT_TRUE(body == "{\"big\":\"" + QByteArray(VALUE, 'z') + "\"}") << in.size() << " bytes";
        for (int u : unread)
            ::close(u);
    }
}

}  // namespace
}  // namespace hmi::comms
