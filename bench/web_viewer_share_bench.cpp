// What peers that hold the web viewer's shared room cost others, on
// loopback with the viewer's own limits. Run one kind per process: the
// memory figures are the process's.
//   heads    - 127.0.0.2 holds 300 half-sent request heads and opens each
//              again as soon as the viewer drops it; one GET of "/tags"
//              from 127.0.0.1 every second for the given seconds: the
//              GETs answered.
//   sleepers - 150 WebSocket clients from 127.0.0.2-11 that never read
//              (receive buffers of 4 KiB) and one that reads, an 8 MB STRING
//              published every 0.5 s for the given seconds: the peak (VmHWM)
//              and the resident size 2 s after the last value (VmRSS), the
//              most the viewer's own accounting held, and whether the
//              reader got every value.
//   control  - the same values with the reader alone.
//
//   web_viewer_share_bench [heads|sleepers|control, default sleepers] [seconds, default 20]
#include "bench_memory.h"
#include "features/webviewer/core/web_viewer_server.h"
#include "support/half_heads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QWebSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using hmi::Dict;
using hmi::Value;
using hmi::comms::TagWebViewerService;

bool wait_until(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// One GET of "/tags"; true when answered 200 within 10 s.
bool get_answered(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    });
    wait_until([&] { return closed; }, 10000);
    return received.startsWith("HTTP/1.1 200");
}

int heads(int seconds)
{
    TagWebViewerService service;
    if (!service.start(Dict{{QStringLiteral("n"), Value(0)}}, 0, QStringLiteral("127.0.0.1")))
        return 1;
    const int port = service.port();
    std::optional<hmi::test::HalfHeads> flood(std::in_place, port, "127.0.0.2", 300);
    QThread::msleep(2000);
    int answered = 0;
    for (int i = 0; i < seconds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        answered += get_answered(port) ? 1 : 0;
        const auto spent = std::chrono::steady_clock::now() - t0;
        if (spent < std::chrono::seconds(1))
            std::this_thread::sleep_for(std::chrono::seconds(1) - spent);
    }
    const long dropped = flood->dropped;
    flood.reset();
    std::printf("heads: %d of %d GETs from another address answered in %d s (the flood's connections dropped by "
                "the viewer: %ld)\n",
                answered, seconds, seconds, dropped);
    return 0;
}

int values(bool sleepers, int seconds)
{
    constexpr int SLEEPERS = 150;
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    TagWebViewerService service;
    if (!service.start(Dict{{QStringLiteral("big"), Value(QStringLiteral("small"))}}, 0, QStringLiteral("127.0.0.1")))
        return 1;
    const int port = service.port();
    std::vector<int> fds;
    if (sleepers) {
        const QByteArray handshake =
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        for (int i = 0; i < SLEEPERS; ++i) {
            const QByteArray source = "127.0.0." + QByteArray::number(2 + i % 10);
            const int fd = hmi::test::connect_from(source, port, 4096);
            if (fd < 0)
                return 1;
            ::send(fd, handshake.constData(), size_t(handshake.size()), MSG_NOSIGNAL);
            fds.push_back(fd);
        }
    }
    QWebSocket reader;
    long received = 0;
    QObject::connect(&reader, &QWebSocket::textMessageReceived, [&](const QString&) { ++received; });
    reader.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    if (!wait_until([&] { return received == 1 && service.client_count() == (sleepers ? SLEEPERS : 0) + 1; },
                    20000))
        return 1;
    hmi::bench::reset_peak();
    const long before_kb = hmi::bench::status_kb("VmRSS:");
    qint64 held_peak = 0;
    const int count = seconds * 2;
    for (int i = 0; i < count; ++i) {
        service.publish(QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('a' + i % 26))));
        const auto t0 = std::chrono::steady_clock::now();
        wait_until(
            [&] {
                held_peak = std::max(held_peak, service.held_bytes());
                return std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(500);
            },
            1000);
    }
    wait_until([&] { return received == 1 + count; }, 20000);
    wait_until([] { return false; }, 2000);
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    const long held_kb = hmi::bench::status_kb("VmRSS:");
    std::printf("%s: %d values of 8 MB in %d s; resident before %ld MB, peak %ld MB, 2 s after the last %ld MB; "
                "the viewer's own count held at most %lld MB, %lld MB at the end; the reader got %ld of %d values\n",
                sleepers ? "sleepers" : "control", count, seconds, before_kb / 1024, peak_kb / 1024, held_kb / 1024,
                static_cast<long long>(held_peak >> 20), static_cast<long long>(service.held_bytes() >> 20),
                received - 1, count);
    for (int fd : fds)
        ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* kind = argc > 1 ? argv[1] : "sleepers";
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (std::strcmp(kind, "heads") == 0)
        return heads(seconds);
    if (std::strcmp(kind, "sleepers") == 0 || std::strcmp(kind, "control") == 0)
        return values(std::strcmp(kind, "sleepers") == 0, seconds);
    std::fprintf(stderr, "usage: web_viewer_share_bench [heads|sleepers|control] [seconds]\n");
    return 2;
}
