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
//   senders  - 40 WebSocket clients from 127.0.0.2-21 send masked 4,096-byte
//              binary frames as fast as they can for the given seconds, then
//              stay idle; a reader is sent a small update every 0.5 s: the
//              peak (VmHWM), the resident size 2 s after they stop, and the
//              updates the reader got.
//   idle     - the same 40 clients, idle: the control of senders.
//   tags     - an 8 MB STRING tag; 256 connections from 127.0.0.2-5 ask for
//              "/tags" and never read the answer (receive buffers of 4 KiB),
//              held for the given seconds; then a reader asks for it: the
//              peak, the resident size while they hold it, and whether the
//              reader got the whole answer.
//   tags-control - the same tag and reader, without the 256.
//   tags-paced - honest readers of "/tags" beside requests never read
//              (receive buffers of 4 KiB), for the given seconds each: an
//              8 MB tag published 4 times a second, one address asking every
//              0.3 s, a reader on another asking again and again at 3 MB/s;
//              then a 4 MB tag published twice a second, requests asking once
//              per publish from four addresses, and then from one, three
//              readers at 1 MB/s; then that with no requests never read: the
//              readers' answers that came whole (readers' receive buffers of
//              128 KiB).
//   slow     - a client reading 200 KB/s while updates of the given size
//              (KB, default 100) are published 4 times a second for the
//              given seconds; it reconnects 2 s after a close, as the page
//              does: for each update it gets, how many publishes behind the
//              newest it is and how long ago it was published.
//
//   large    - a 2 MB tag published twice a second beside a small one
//              changing ten times a second; readers at 2 MB/s (127.0.0.2)
//              and at 64 KB/s (127.0.0.3), each coming back 2 s after a
//              close as the page does, for the given seconds: for each, its
//              connects, closes, snapshots, and the values it got after one.
//   slow-many - 100 readers at 8 KB/s from 127.0.0.2-5 come one every
//              0.1 s while an 8 MB tag changes twice a second, then the
//              given seconds more: the most the viewer's own count held,
//              the peak (VmHWM), and the readers closed.
//   tags-hostile - an honest reader of "/tags" at 1 MB/s (1.25 times the
//              pace an 8 MB answer needs in 10 s; receive buffer 32 KiB)
//              beside hostiles of 4, 5 and 8 addresses, each asking right
//              after a publish of its own (4 a second) and reading at 1.1
//              times that pace (receive buffers 256 KiB); then three honest
//              readers of one address at 600 KB/s beside a 4 MB tag changing
//              20 times a second and five addresses each opening a GET every
//              50 ms they never read: the answers that came whole, the
//              given seconds each.
//
//   thin     - the given number of tags (default 2000) each published the
//              given times a second (default 10), clients reading 40 KB/s
//              (default 3) from 127.0.0.3 on, and a reader that keeps up
//              from 127.0.0.2: the service thread's CPU time, the updates
//              the reader got, how long after their publish, and how often
//              the slow clients were closed.
//   fast-beside - 100 readers at 8 KB/s from 127.0.0.2-5 come one every
//              0.5 s beside an 8 MB tag changing twice a second and a reader
//              that keeps up (127.0.0.9), then the given seconds more: the most
//              the viewer's own count held, the peak (VmHWM), the slow
//              readers closed, and what the fast reader was given.
//   fast-late - the same readers come one every 0.1 s first, and the fast
//              one after them, once the forms they hold reached their bound.
//   fast-second - as fast-beside, and a second reader that keeps up
//              (127.0.0.10) comes once the slow ones have: also how long it
//              took to be given its first value, and one as new as the value
//              current when it came.
//   fast-settled - as fast-second, but the tag holds 70 KB values while
//              the slow readers come (each takes its first slowly), 8 MB ones
//              after, and the second fast reader comes 15 s later.
//   fast-mixed - 100 readers at 8 KB/s from 127.0.0.2-5 come one every
//              0.5 s beside a 2 MB tag changing twice a second and an 8 MB
//              one changing every 5 s, and a reader that keeps up: the same,
//              for the 8 MB tag, and how often it did not yet have a value
//              when the next came.
//
//   frozen   - an 8 MB tag published twice a second, three readers at
//              8 KB/s from 127.0.0.2 (receive buffers of 4 KiB) coming 0.6 s
//              apart, and readers at full speed: one keeping up from the
//              start (127.0.0.9), a newcomer at 10 s (127.0.0.10), one that
//              stops reading for 3 s at 5 s (127.0.0.11), and a page that
//              closes at 12 s and comes back 2 s later (127.0.0.12), every
//              reader coming back 2 s after a close as the page does, for
//              the given seconds: for each at full speed, how long after
//              joining, its pause or coming back it had the value latest
//              then, and its worst staleness (how long the newest value it
//              had was not the latest published); the most the viewer's own
//              count held, the peak (VmHWM), and each reader's closes.
//   crawl-after - an honest reader at full speed (127.0.0.9) beside three
//              of 127.0.0.3 (receive buffers of 32 KiB) that keep up and
//              then read on at 2 KB/s from 3 s, 3.6 s and 4.2 s, a tag of
//              8,000,000 bytes published twice a second, then one of 8 MiB
//              (the three forms the crawlers hold and a new one pass the
//              default bound of 32 MiB), for the given seconds each: the
//              same figures, and the honest reader's staleness at the end.
//   churn    - 100 readers at 8 KB/s from 127.0.0.2-5 (receive buffers of 4
//              KiB) come one every 0.5 s beside an 8 MB tag published twice
//              a second and a reader at full speed (127.0.0.9), each coming
//              back 2 s after a close, for the given seconds from the start
//              (default 80): their closes in all, by address and per reader
//              (fewest, median, most), the snapshots and values they were
//              given, the fast reader's staleness, the most the viewer's own
//              count held, and the peak (VmHWM) of the viewer and the fast
//              reader (the 100 read in a process of their own).
//   churn-brisk - the same with the readers at 160-590 KB/s, spread evenly
//              (receive buffers of 64 KiB): also the slowest one closed.
//
//   steady   - readers at 30 KB/s through a receive buffer of 128 KiB
//              (127.0.0.2) and of 512 KiB (127.0.0.3), and at 20 KB/s through
//              128 KiB (127.0.0.4), beside a 2 MB tag published twice a
//              second and a small one changing ten times a second, each
//              coming back 2 s after a close, for the given seconds: for
//              each, its connects, closes, snapshots, and the values it got
//              after one.
//   tags-crowd - 256 connections from 127.0.0.2-5 (64 each, every request
//              place) ask for "/tags" with an 8 MB STRING tag and never read,
//              each dialled again as soon as the viewer ends it; a GET of
//              "/tags" from 127.0.0.6 once a second, read as it comes, for
//              the given seconds, in the given number of runs (default 20):
//              the answers that came whole in each run, the worst run, the
//              most the system held unsent on the viewer's connections, and
//              the most TCP memory the machine held (every process's).
//   tags-busy - the same beside a small tag changing ten times a second (so
//              that nearly every request needs an answer of its own), with
//              16 connections of 127.0.0.2 and then the 256: the answers
//              that came whole, in each run and in all.
//
//   memory-30 - a 30 MB STRING tag published once a second beside 50
//              readers at 8, 64 and 600 KB/s in turn (receive buffers of 4,
//              64 and 64 KiB) from 127.0.0.2-11, one every 0.1 s, in a
//              process of their own, for the given seconds (default 60):
//              the most the viewer's own count held (sampled every 0.1 s)
//              against the bound it states, the peak (VmHWM), and the
//              resident size at the end and 2 s after the readers left.
//   memory-30-control - the same values without readers.
//   memory-20 - as memory-30 with 20 tags of 2 MiB each published twice a
//              second beside 100 readers; memory-20-control without them.
//   crowd-share - 12 readers at 1 KB/s of 12 addresses (127.0.0.20-31,
//              receive buffers of 4 KiB) opened in three groups of four half
//              a second apart, so that each group shares one form of a tag
//              published twice a second, beside an honest reader at 200 KB/s
//              alone on 127.0.0.40 (receive buffer 128 KiB) and a reader
//              keeping up alone on 127.0.0.41, values of 8 MiB
//              and then of 8,000,000 bytes, for the given seconds each
//              (default 90): the closes of the honest reader and of the
//              crowd, how long the honest one waited for a value and how
//              stale it was, and how many clients each round of taking room
//              back closed (the closes the readers saw within 10 ms of one
//              another).
//   fast-crowd - a reader at full speed alone on 127.0.0.9 beside 256 readers
//              at 8 KB/s of 128 addresses (127.0.1.1-128), one every 0.1 s,
//              an 8 MB tag twice a second, places for them all, for the given
//              seconds (default 60): the same figures.
//
//   web_viewer_share_bench [heads|sleepers|control|senders|idle|tags|tags-control|tags-paced|slow|thin|large|
//                           slow-many|tags-hostile|steady|tags-crowd|tags-busy|fast-beside|fast-late|fast-second|
//                           fast-settled|fast-mixed|frozen|crawl-after|churn|churn-brisk|memory-30|
//                           memory-30-control|memory-20|memory-20-control|crowd-share|fast-crowd,
//                           default sleepers]
//                          [seconds, default 20; churn, churn-brisk: 80; memory-*, fast-crowd: 60;
//                           crowd-share: 90]
//                          [slow: KB per update, default 100]
//                          [tags-crowd, tags-busy: runs, default 20]
//                          [thin: tags, default 2000] [thin: slow clients, default 3]
//                          [thin: publishes of each tag a second, default 10]
#include "bench_memory.h"
#include "bench_timing.h"
#include "features/webviewer/core/web_viewer_server.h"
#include "support/half_heads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QWebSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
    const double cpu_before = hmi::bench::thread_cpu_seconds("TagWebViewerSer");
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
    const double cpu = hmi::bench::thread_cpu_seconds("TagWebViewerSer") - cpu_before;
    flood.reset();
    std::printf("heads: %d of %d GETs from another address answered in %d s (the flood's connections dropped by "
                "the viewer: %ld; the service thread's CPU: %.2f s)\n",
                answered, seconds, seconds, dropped, cpu);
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

const QByteArray HANDSHAKE = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

bool send_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

int senders(bool send, int seconds)
{
    constexpr int CLIENTS = 40;
    TagWebViewerService service;
    if (!service.start(Dict{{QStringLiteral("n"), Value(0)}}, 0, QStringLiteral("127.0.0.1")))
        return 1;
    const int port = service.port();
    std::vector<int> fds;
    for (int i = 0; i < CLIENTS; ++i) {
        const int fd = hmi::test::connect_from("127.0.0." + QByteArray::number(2 + i % 20), port);
        if (fd < 0 || !send_all(fd, HANDSHAKE.constData(), std::size_t(HANDSHAKE.size())))
            return 1;
        fds.push_back(fd);
    }
    QWebSocket reader;
    long received = 0;
    QObject::connect(&reader, &QWebSocket::textMessageReceived, [&](const QString&) { ++received; });
    reader.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    if (!wait_until([&] { return received == 1 && service.client_count() == CLIENTS + 1; }, 20000))
        return 1;
    QByteArray frames;
    for (int f = 0; f < 64; ++f) {
        frames.append("\x82\xfe\x10\x00\x5a\xa5\x3c\xc3", 8);
        frames.append(QByteArray(4096, char(f)));
    }
    hmi::bench::reset_peak();
    const long before_kb = hmi::bench::status_kb("VmRSS:");
    std::atomic<bool> stop{false};
    std::atomic<long long> sent{0};
    std::vector<std::thread> threads;
    if (send)
        for (int fd : fds)
            threads.emplace_back([&, fd] {
                // Whatever the viewer does not take waits in the system: a
                // sender blocked then is not counted as sending more.
                while (!stop && send_all(fd, frames.constData(), std::size_t(frames.size())))
                    sent += frames.size();
            });
    const int count = seconds * 2;
    for (int i = 0; i < count; ++i) {
        service.publish(QStringLiteral("n"), Value(i + 1));
        wait_until([] { return false; }, 500);
    }
    stop = true;
    for (int fd : fds)
        ::shutdown(fd, SHUT_WR);  // ends a send blocked on a full socket
    for (std::thread& t : threads)
        t.join();
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    wait_until([] { return false; }, 2000);
    const long held_kb = hmi::bench::status_kb("VmRSS:");
    std::printf("%s: %d clients%s for %d s; resident before %ld MB, peak %ld MB, 2 s after %ld MB; "
                "the reader got %ld of %d updates\n",
                send ? "senders" : "idle", CLIENTS, send ? " sending 4 KiB frames" : " idle", seconds,
                before_kb / 1024, peak_kb / 1024, held_kb / 1024, received - 1, count);
    if (send)
        std::printf("senders: %lld MB handed to the system by the clients\n", sent.load() >> 20);
    for (int fd : fds)
        ::close(fd);
    return 0;
}

int tags(bool hold, int seconds)
{
    constexpr int ASKERS = 256;
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    TagWebViewerService service;
    if (!service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, QLatin1Char('x')))}}, 0,
                       QStringLiteral("127.0.0.1")))
        return 1;
    const int port = service.port();
    hmi::bench::reset_peak();
    const long before_kb = hmi::bench::status_kb("VmRSS:");
    std::vector<int> fds;
    if (hold) {
        const QByteArray get = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int i = 0; i < ASKERS; ++i) {
            const int fd = hmi::test::connect_from("127.0.0." + QByteArray::number(2 + i % 4), port, 4096);
            if (fd < 0 || !send_all(fd, get.constData(), std::size_t(get.size())))
                return 1;
            fds.push_back(fd);
        }
        for (int fd : fds) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20000);
        }
        wait_until([] { return false; }, seconds * 1000);
    }
    const long holding_kb = hmi::bench::status_kb("VmRSS:");
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::connected,
                     [&] { socket.write("GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    wait_until([&] { return closed; }, 20000);
    const qsizetype body = received.size() - (received.indexOf("\r\n\r\n") + 4);
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    std::printf("%s: an 8 MB tag, %d requests never reading their answer; resident before %ld MB, peak %ld MB, "
                "while they hold %ld MB; a reader got %lld bytes of the answer (%s)\n",
                hold ? "tags" : "tags-control", hold ? ASKERS : 0, before_kb / 1024, peak_kb / 1024,
                holding_kb / 1024, static_cast<long long>(body),
                received.startsWith("HTTP/1.1 200") && body == VALUE + 10 ? "whole" : "NOT whole");
    for (int fd : fds)
        ::close(fd);
    return 0;
}

// GETs of "/tags" from `source` one after another until `done`, each
// answer read at `per_second`: the answers that came whole, of those asked.
void read_tags_at_pace(int port, const QByteArray& source, qint64 per_second, const std::atomic<bool>& done,
                       std::atomic<int>& whole, std::atomic<int>& asked)
{
    constexpr qint64 PIECE = 16 * 1024;
    const auto every = std::chrono::microseconds(PIECE * 1000000 / per_second);
    while (!done) {
        // A receive buffer a link across a network fills, not the
        // megabytes loopback grows one to: the answer goes out as it is read.
        const int fd = hmi::test::connect_from(source, port, 128 * 1024);
        const QByteArray get = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (fd < 0 || !send_all(fd, get.constData(), std::size_t(get.size())))
            return;
        auto next = std::chrono::steady_clock::now();
        const QByteArray in = hmi::test::read_until_closed(fd, 20000, PIECE, [&](qsizetype) {
            next += every;
            std::this_thread::sleep_until(next);
        });
        ::close(fd);
        const qsizetype end = in.indexOf("\r\n\r\n");
        const qsizetype at = in.indexOf("Content-Length: ");
        if (done && end < 0)
            break;
        ++asked;
        if (end > 0 && at > 0 && at < end && in.startsWith("HTTP/1.1 200")
            && in.mid(at + 16, in.indexOf('\r', at) - at - 16).toLongLong() == in.size() - end - 4)
            ++whole;
    }
}

struct PacedScenario {
    const char* name;
    qsizetype value;
    int publish_ms;
    int askers;  // addresses of the requests never read, 0: none
    int ask_ms;  // how often one is opened (0: once per publish from each address)
    int readers;
    qint64 per_second;  // each reader's pace
};

void tags_paced_one(const PacedScenario& s, int seconds)
{
    TagWebViewerService service;
    if (!service.start(Dict{{QStringLiteral("big"), Value(QString(s.value, QLatin1Char('a')))}}, 0,
                       QStringLiteral("127.0.0.1")))
        return;
    const int port = service.port();
    std::atomic<bool> done{false};
    std::atomic<int> whole{0}, asked{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < s.readers; ++r)
        readers.emplace_back([&, r] {
            read_tags_at_pace(port, "127.0.0." + QByteArray::number(20 + r), s.per_second, done, whole, asked);
        });
    std::vector<int> unread;
    const QByteArray get = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto ask = [&](int address) {
        const int fd = hmi::test::connect_from("127.0.0." + QByteArray::number(2 + address), port, 4096);
        if (fd >= 0 && send_all(fd, get.constData(), std::size_t(get.size())))
            unread.push_back(fd);
        else if (fd >= 0)
            ::close(fd);
    };
    const auto t0 = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    };
    long long next_publish = 0, next_ask = 0;
    int published = 0, asked_unread = 0;
    while (since() < seconds * 1000LL) {
        const long long now = since();
        if (now >= next_publish) {
            ++published;
            service.publish(QStringLiteral("big"), Value(QString(s.value, QLatin1Char(char('a' + published % 26)))));
            next_publish += s.publish_ms;
            if (s.askers > 0 && s.ask_ms == 0)
                for (int a = 0; a < s.askers; ++a, ++asked_unread)
                    ask(a);
        }
        if (s.askers > 0 && s.ask_ms > 0 && now >= next_ask) {
            ask(asked_unread++ % s.askers);
            next_ask += s.ask_ms;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done = true;
    for (std::thread& t : readers)
        t.join();
    std::printf("tags-paced: %s: %d of %d answers whole (%d requests never read)\n", s.name, whole.load(), asked.load(),
                asked_unread);
    for (int fd : unread)
        ::close(fd);
}

int tags_paced(int seconds)
{
    const PacedScenario scenarios[] = {
        {"8 MB 4/s, one address asking every 0.3 s, a reader at 3 MB/s", 8 << 20, 250, 1, 300, 1, 3 << 20},
        {"8 MB 4/s, no requests never read, a reader at 3 MB/s", 8 << 20, 250, 0, 0, 1, 3 << 20},
        {"4 MB 2/s, four addresses asking once per publish, 3 readers at 1 MB/s", 4 << 20, 500, 4, 0, 3, 1 << 20},
        {"4 MB 2/s, one address asking once per publish, 3 readers at 1 MB/s", 4 << 20, 500, 1, 0, 3, 1 << 20},
        {"4 MB 2/s, no requests never read, 3 readers at 1 MB/s", 4 << 20, 500, 0, 0, 3, 1 << 20},
    };
    for (const PacedScenario& s : scenarios)
        tags_paced_one(s, seconds);
    return 0;
}

int slow(int seconds, int kb)
{
    using Clock = std::chrono::steady_clock;
    TagWebViewerService service;
    if (!service.start(Dict{{QStringLiteral("v"), Value(QStringLiteral("start"))}}, 0, QStringLiteral("127.0.0.1")))
        return 1;
    const int port = service.port();
    const int count = seconds * 4;
    std::vector<std::atomic<long long>> published_at(std::size_t(count) + 1);
    std::atomic<int> newest{-1};
    const Clock::time_point t0 = Clock::now();
    const auto ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(); };
    std::atomic<bool> done{false};
    std::vector<int> behind;
    std::vector<long long> ages;
    int closes = 0;
    std::thread reader([&] {
        while (!done) {
            const int fd = hmi::test::connect_from("127.0.0.2", port);
            if (fd < 0 || !send_all(fd, HANDSHAKE.constData(), std::size_t(HANDSHAKE.size())))
                return;
            QByteArray in;
            bool head = false;
            for (;;) {
                const auto round = Clock::now();
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 200) <= 0) {
                    if (done)
                        break;
                    continue;
                }
                char buffer[2048];
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    ++closes;
                    break;
                }
                in.append(buffer, qsizetype(got));
                if (!head) {
                    const qsizetype end = in.indexOf("\r\n\r\n");
                    if (end < 0)
                        continue;
                    in.remove(0, end + 4);
                    head = true;
                }
                // Messages end with a final frame; the index follows '#'.
                while (in.size() >= 2) {
                    qsizetype h = 2;
                    quint64 length = quint8(in[1]) & 0x7F;
                    if (length == 126) {
                        if (in.size() < 4)
                            break;
                        length = quint64(quint8(in[2])) << 8 | quint8(in[3]);
                        h = 4;
                    } else if (length == 127) {
                        if (in.size() < 10)
                            break;
                        length = 0;
                        for (int i = 2; i < 10; ++i)
                            length = length << 8 | quint8(in[i]);
                        h = 10;
                    }
                    if (quint64(in.size()) < h + length)
                        break;
                    const bool fin = quint8(in[0]) & 0x80;
                    if (fin) {
                        const qsizetype end = h + qsizetype(length);
                        const qsizetype mark = in.lastIndexOf('#', end);
                        if (mark >= h && in.indexOf("update", 0) >= 0) {
                            const int i = in.mid(mark + 1, in.indexOf('"', mark) - mark - 1).toInt();
                            if (i >= 0 && i <= count) {
                                behind.push_back(newest - i);
                                ages.push_back(ms() - published_at[std::size_t(i)]);
                            }
                        }
                    }
                    in.remove(0, h + qsizetype(length));
                }
                // 2 KB each 10 ms: 200 KB/s.
                std::this_thread::sleep_until(round + std::chrono::milliseconds(10));
            }
            ::close(fd);
            if (!done)
                std::this_thread::sleep_for(std::chrono::seconds(2));
        }
    });
    const QString filler(kb * 1000, QLatin1Char('v'));
    for (int i = 0; i < count; ++i) {
        published_at[std::size_t(i)] = ms();
        newest = i;
        service.publish(QStringLiteral("v"), Value(filler + QLatin1Char('#') + QString::number(i)));
        wait_until([&] { return ms() >= (i + 1) * 250; }, 1000);
    }
    done = true;
    reader.join();
    long long sum_behind = 0, sum_age = 0, max_age = 0;
    int max_behind = 0;
    for (std::size_t k = 0; k < behind.size(); ++k) {
        sum_behind += behind[k];
        sum_age += ages[k];
        max_behind = std::max(max_behind, behind[k]);
        max_age = std::max(max_age, ages[k]);
    }
    const double n = behind.empty() ? 1.0 : double(behind.size());
    std::printf("slow: %d KB updates 4 a second for %d s to a client reading 200 KB/s: it got %zu of %d; "
                "behind the newest by %.1f publishes on average, %d at most; published %.2f s before on average, "
                "%.2f s at most; closed %d times\n",
                kb, seconds, behind.size(), count, double(sum_behind) / n, max_behind, double(sum_age) / n / 1000.0,
                double(max_age) / 1000.0, closes);
    return 0;
}


int thin(int seconds, int tags, int slow_clients, int rate)
{
    using Clock = std::chrono::steady_clock;
    TagWebViewerService service;
    Dict initial;
    for (int t = 0; t < tags; ++t)
        initial.set(QStringLiteral("t%1").arg(t), Value(-1));
    if (!service.start(initial, 0, QStringLiteral("127.0.0.1")))
        return 1;
    const int port = service.port();
    const int rounds = seconds * rate;
    std::vector<std::atomic<long long>> round_at(std::size_t(rounds) + 1);
    const Clock::time_point t0 = Clock::now();
    const auto ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(); };
    std::atomic<bool> done{false};
    std::atomic<int> slow_closes{0};
    std::vector<std::thread> readers;
    for (int c = 0; c < slow_clients; ++c)
        readers.emplace_back([&, c] {
            while (!done) {
                const int fd = hmi::test::connect_from("127.0.0." + QByteArray::number(3 + c % 250), port, 4096);
                if (fd < 0 || !send_all(fd, HANDSHAKE.constData(), std::size_t(HANDSHAKE.size())))
                    return;
                const bool ended = hmi::test::read_viewer_messages(fd, 400, done, true, [](const QByteArray&) {});
                ::close(fd);
                if (ended && !done) {
                    ++slow_closes;
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                }
            }
        });
    std::vector<long long> ages;  // the fast reader's, read once it has ended
    std::atomic<long> given{0};
    std::atomic<bool> fast_closed{false};
    std::atomic<bool> fast_done{false};
    std::thread fast([&] {
        const int fd = hmi::test::connect_from("127.0.0.2", port);
        if (fd < 0 || !send_all(fd, HANDSHAKE.constData(), std::size_t(HANDSHAKE.size())))
            return;
        fast_closed = hmi::test::read_viewer_messages(fd, 0, fast_done, true, [&](const QByteArray& message) {
            const qsizetype value = message.indexOf("\"value\": ");
            if (!message.startsWith("{\"type\": \"update\"") || value < 0)
                return;
            const int round = message.mid(value + 9, message.indexOf('}', value) - value - 9).toInt();
            if (round >= 0 && round < rounds) {
                ages.push_back(ms() - round_at[std::size_t(round)]);
                ++given;
            }
        });
        ::close(fd);
    });
    wait_until([&] { return service.client_count() == slow_clients + 1; }, 10000);
    const double cpu_before = hmi::bench::thread_cpu_seconds("TagWebViewerSer");
    const Clock::time_point publishing = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        round_at[std::size_t(r)] = ms();
        for (int t = 0; t < tags; ++t)
            service.publish(QStringLiteral("t%1").arg(t), Value(r));
        wait_until([&] { return Clock::now() >= publishing + std::chrono::milliseconds(1000 * (r + 1) / rate); }, 2000);
    }
    const double cpu = hmi::bench::thread_cpu_seconds("TagWebViewerSer") - cpu_before;
    wait_until([&] { return given >= long(rounds) * tags || fast_closed; }, 10000);
    fast_done = true;
    fast.join();
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    std::sort(ages.begin(), ages.end());
    std::printf("thin: %d tags %d times a second for %d s, %d clients at 40 KB/s: service thread CPU %.2f s; "
                "a reader that keeps up got %ld of %ld updates%s, %lld ms after their publish at the median, "
                "%lld ms at most; the slow clients were closed %d times\n",
                tags, rate, seconds, slow_clients, cpu, long(given), long(rounds) * tags,
                fast_closed ? " (closed)" : "", ages.empty() ? 0LL : ages[ages.size() / 2],
                ages.empty() ? 0LL : ages.back(), int(slow_closes));
    return 0;
}
// A WebSocket reader from `source` at `per_10ms` bytes each 10 ms through a
// receive buffer of `receive_buffer`, coming back 2 s after each close
// until `done`: its connects, closes, snapshots and values after one.
struct Comer {
    std::atomic<int> connects{0}, closes{0}, snapshots{0}, values{0};
    std::thread thread;
    void run(int port, const QByteArray& source, int per_10ms, int receive_buffer, const std::atomic<bool>& done)
    {
        thread = std::thread([this, port, source, per_10ms, receive_buffer, &done] {
            while (!done) {
                const int fd = hmi::test::connect_from(source, port, receive_buffer);
                if (fd < 0 || !send_all(fd, HANDSHAKE.constData(), std::size_t(HANDSHAKE.size())))
                    return;
                ++connects;
                const bool ended = hmi::test::read_viewer_messages(fd, per_10ms, done, true, [&](const QByteArray& m) {
                    if (m.startsWith("{\"type\": \"snapshot\""))
                        ++snapshots;
                    else if (snapshots > 0)
                        ++values;
                });
                ::close(fd);
                if (ended && !done) {
                    ++closes;
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                }
            }
        });
    }
};

int large(int seconds)
{
    constexpr qsizetype BIG = 2 * 1000 * 1000;
    TagWebViewerService service;
    if (!service.start(Dict{{QStringLiteral("n"), Value(0)}, {QStringLiteral("big"), Value(QString(BIG, u'a'))}}, 0,
                       QStringLiteral("127.0.0.1")))
        return 1;
    std::atomic<bool> done{false};
    Comer fast, slow;
    fast.run(service.port(), "127.0.0.2", 20000, 64 * 1024, done);
    slow.run(service.port(), "127.0.0.3", 640, 8 * 1024, done);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds); ++i) {
        service.publish(QStringLiteral("n"), Value(i));
        if (i % 5 == 0)
            service.publish(QStringLiteral("big"), Value(QString(BIG, QLatin1Char(char('a' + i / 5 % 26)))));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    done = true;
    fast.thread.join();
    slow.thread.join();
    for (const auto& [name, c] : {std::pair<const char*, Comer*>{"2 MB/s", &fast}, {"64 KB/s", &slow}})
        std::printf("large: a 2 MB tag twice a second, %d s, the reader at %s: %d connects, %d closes, %d snapshots, "
                    "%d values after one\n",
                    seconds, name, c->connects.load(), c->closes.load(), c->snapshots.load(), c->values.load());
    return 0;
}

int slow_many(int seconds)
{
    constexpr int READERS = 100;
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    TagWebViewerService service;
    if (!service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, u'a'))}}, 0, QStringLiteral("127.0.0.1")))
        return 1;
    hmi::bench::reset_peak();
    std::atomic<bool> done{false};
    std::vector<std::unique_ptr<Comer>> readers;
    qint64 held = 0;
    int published = 0;
    const auto tick = [&] {
        if (++published % 5 == 0)
            service.publish(QStringLiteral("big"), Value(QString(VALUE, QLatin1Char(char('a' + published / 5 % 26)))));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held = std::max(held, service.held_bytes());
    };
    for (int i = 0; i < READERS; ++i) {
        readers.push_back(std::make_unique<Comer>());
        readers.back()->run(service.port(), "127.0.0." + QByteArray::number(2 + i % 4), 80, 4096, done);
        tick();
    }
    for (int i = 0; i < seconds * 10; ++i)
        tick();
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    done = true;
    int closes = 0;
    for (auto& r : readers) {
        r->thread.join();
        closes += r->closes;
    }
    std::printf("slow-many: %d readers at 8 KB/s beside an 8 MB tag changing twice a second, %d s after the last "
                "came: the viewer's own count held at most %lld MB; peak resident %ld MB; readers closed %d times\n",
                READERS, seconds, static_cast<long long>(held >> 20), peak_kb / 1024, closes);
    return 0;
}

using Clock = std::chrono::steady_clock;

// "v<n>;" filled to `size` characters: a value whose readers read its
// number back.
Value numbered(long n, qsizetype size)
{
    const QString text = QStringLiteral("v%1;").arg(n);
    return Value(text + QString(size - text.size(), u'x'));
}

// The number of the value of "big" a message carries (`"big": "v<n>;` in a
// snapshot, `"value": "v<n>;` in an update of "big"); -1 for any other.
long big_number(const QByteArray& m)
{
    qsizetype at = -1;
    if (m.startsWith("{\"type\": \"snapshot\"") && (at = m.indexOf("\"big\": \"v")) >= 0)
        at += 9;
    else if (m.startsWith("{\"type\": \"update\", \"tag\": \"big\"") && (at = m.indexOf("\"value\": \"v")) >= 0)
        at += 11;
    else
        return -1;
    return m.mid(at, m.indexOf(';', at) - at).toLong();
}

// The values of "big" a run publishes, numbered from 0 (the one it starts
// with), and when each was published, in ms from the run's start.
class Timeline {
public:
    long long ms() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0_).count();
    }
    long latest() const { return latest_; }
    // Publishes the next value of "big", of `size` characters (none past
    // the values a timeline has room for, some hours' worth).
    void publish(TagWebViewerService& service, qsizetype size)
    {
        const long n = latest_ + 1;
        if (std::size_t(n) >= at_.size())
            return;
        Value value = numbered(n, size);
        at_[std::size_t(n)] = ms();
        latest_ = n;
        service.publish(QStringLiteral("big"), value);
    }
    // How long a reader there since `since_ms` whose newest value is
    // `newest` (-1: none) has lacked the latest: since the one after its
    // newest was published, or since it came.
    long long stale_ms(long newest, long long since_ms) const
    {
        const long latest = latest_;
        if (newest >= latest)
            return 0;
        const long long from = newest < 0 ? since_ms : std::max(since_ms, at_[std::size_t(newest) + 1].load());
        return ms() - from;
    }

private:
    const Clock::time_point t0_ = Clock::now();
    std::vector<std::atomic<long long>> at_ = std::vector<std::atomic<long long>>(std::size_t(1) << 16);
    std::atomic<long> latest_{0};
};

// Starts `service` on loopback with "big" holding value 0, of `size`
// characters, and sets the peak resident size back: true when it runs.
bool start_numbered(TagWebViewerService& service, qsizetype size)
{
    const bool running =
        service.start(Dict{{QStringLiteral("big"), numbered(0, size)}}, 0, QStringLiteral("127.0.0.1"));
    hmi::bench::reset_peak();
    return running;
}

// When the viewer ended readers' connections, in ms of a run: the closes
// of one round of taking room back, which the viewer makes at once, each
// with a reset, reach their readers together.
class CloseLog {
public:
    void note(long long ms)
    {
        const std::lock_guard lock(mutex_);
        times_.push_back(ms);
    }
    // The closes in rounds: one within `gap_ms` of the one before is of
    // its round (the readers see a reset within a few ms).
    std::vector<int> rounds(long long gap_ms = 10)
    {
        std::vector<long long> times;
        {
            const std::lock_guard lock(mutex_);
            times = times_;
        }
        std::sort(times.begin(), times.end());
        std::vector<int> out;
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (i == 0 || times[i] - times[i - 1] > gap_ms)
                out.push_back(0);
            ++out.back();
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<long long> times_;
};

// "N rounds, a of 1, b of 2, ...": how many of `rounds` closed how many
// clients.
QByteArray round_sizes(const std::vector<int>& rounds)
{
    std::map<int, int> by_size;
    for (int n : rounds)
        ++by_size[n];
    QByteArray out = QByteArray::number(qsizetype(rounds.size())) + " rounds";
    for (const auto& [size, count] : by_size)
        out += ", " + QByteArray::number(count) + " of " + QByteArray::number(size);
    return out;
}

// A page's reader of "big", its values numbered: from `source` through a
// receive buffer of `receive_buffer` bytes (0: the system's own) at
// `per_second` bytes a second (0: as fast as loopback), coming back 2 s
// after each close as the page does, until `done`. It comes at `join_ms` of
// the run; steered through the run, it may once stop reading for 3 s
// (`pause_ms`), once close its connection itself (`leave_ms`), and read at
// `crawl_per_second` from `crawl_ms` on. What it was given, and how long
// after each connect and after its pause it had the value latest then.
class Page {
public:
    struct Plan {
        QByteArray source;
        long long join_ms = 0;
        qint64 per_second = 0;
        int receive_buffer = 0;
        long long pause_ms = -1;
        long long leave_ms = -1;
        long long crawl_ms = -1;
        qint64 crawl_per_second = 2000;
        CloseLog* close_log = nullptr;  // where the viewer's closes are noted
    };
    // A connect, or the end of the pause: when, the value latest then, and
    // when the page was given its first value after it and the first as
    // new as that (-1: never).
    struct Moment {
        bool pause;
        long long at_ms;
        long wanted;
        long long first_ms = -1, current_ms = -1;
    };

    explicit Page(Plan p) : plan(std::move(p)) {}
    ~Page() { join(); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    void start(int port, const Timeline& timeline, const std::atomic<bool>& done)
    {
        pace_ = int(plan.per_second / 100);
        thread_ = std::thread([this, port, &timeline, &done] {
            while (!done && timeline.ms() < plan.join_ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            last_value_ms_ = timeline.ms();
            while (!done) {
                const int fd = hmi::test::connect_from(plan.source, port, plan.receive_buffer);
                if (fd < 0 || !send_all(fd, HANDSHAKE.constData(), std::size_t(HANDSHAKE.size()))) {
                    if (fd >= 0)
                        ::close(fd);
                    return;
                }
                ++connects;
                note({false, timeline.ms(), timeline.latest()});
                std::vector<long> seen;  // this connection's
                long newest_here = -1;
                // The viewer ends a connection with a reset, seen here at
                // once, not only once what came before it has been read.
                std::atomic<bool> watching{true};
                std::thread watcher;
                if (plan.close_log)
                    watcher = std::thread([&] {
                        while (watching) {
                            pollfd p{fd, 0, 0};
                            if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLHUP | POLLERR))) {
                                plan.close_log->note(timeline.ms());
                                return;
                            }
                        }
                    });
                const bool ended = hmi::test::read_viewer_messages(fd, pace_, hang_up_, true, [&](const QByteArray& m) {
                    const long n = big_number(m);
                    if (n < 0)
                        return;
                    const long long now_ms = timeline.ms();
                    longest_wait_ms_ = std::max(longest_wait_ms_.load(), now_ms - last_value_ms_);
                    last_value_ms_ = now_ms;
                    again += std::find(seen.begin(), seen.end(), n) != seen.end() ? 1 : 0;
                    older += n < newest_here ? 1 : 0;
                    seen.push_back(n);
                    newest_here = std::max(newest_here, n);
                    ++given;
                    bytes += m.size();
                    newest = std::max(newest.load(), n);
                    const std::lock_guard lock(moments_mutex_);
                    for (Moment& moment : moments) {
                        if (moment.first_ms < 0)
                            moment.first_ms = now_ms;
                        if (moment.current_ms < 0 && n >= moment.wanted)
                            moment.current_ms = now_ms;
                    }
                });
                watching = false;
                if (watcher.joinable())
                    watcher.join();
                ::close(fd);
                if (ended)
                    ++closes;
                else if (!done)
                    hang_up_ = false;  // it left
                for (int i = 0; i < 200 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // Its pace, its pause and its leaving at `now_ms` of the run.
    void steer(long long now_ms, const Timeline& timeline)
    {
        const bool pausing = plan.pause_ms >= 0 && now_ms >= plan.pause_ms && now_ms < plan.pause_ms + 3000;
        const qint64 per_second =
            plan.crawl_ms >= 0 && now_ms >= plan.crawl_ms ? plan.crawl_per_second : plan.per_second;
        const int pace = pausing ? -1 : int(per_second / 100);
        if (pace_ < 0 && pace >= 0)
            note({true, now_ms, timeline.latest()});
        pace_ = pace;
        if (plan.leave_ms >= 0 && !left_ && now_ms >= plan.leave_ms) {
            left_ = true;
            hang_up_ = true;
        }
    }
    // Once the run's `done` is set.
    void join()
    {
        hang_up_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    Plan plan;  // set before start
    std::atomic<long> newest{-1}, given{0}, again{0}, older{0};
    std::atomic<long long> bytes{0};
    // The longest it went without a new value of "big", connected or not,
    // from when it came to `now_ms` of the run (the wait going on then
    // counted).
    long long longest_wait_ms(long long now_ms) const
    {
        return std::max(longest_wait_ms_.load(), last_value_ms_ < 0 ? 0 : now_ms - last_value_ms_);
    }
    std::atomic<int> connects{0}, closes{0};  // closes: the viewer's
    std::vector<Moment> moments;              // the reader's until it is joined
    long long worst_stale_ms = 0;             // the run's driver's

private:
    void note(const Moment& moment)
    {
        const std::lock_guard lock(moments_mutex_);
        moments.push_back(moment);
    }

    std::atomic<long long> last_value_ms_{-1}, longest_wait_ms_{0};
    std::atomic<int> pace_{0};  // bytes each 10 ms, 0: at once, -1: none
    std::atomic<bool> hang_up_{false};
    bool left_ = false;
    std::mutex moments_mutex_;
    std::thread thread_;  // last: it runs on the members above
};

// A run of `seconds` from the timeline's start: a value of "big" of `size`
// characters every 0.5 s, `each_tick(ms)` every 10 ms for the run's own
// comings and goings, each page steered and its staleness sampled then,
// and held_bytes() every 0.1 s: the most held.
qint64 drive(TagWebViewerService& service, Timeline& timeline, int seconds, qsizetype size,
             const std::vector<Page*>& pages, const std::function<void(long long)>& each_tick = nullptr)
{
    qint64 held = 0;
    long long next_publish = 500, next_held = 0;
    for (long long now = timeline.ms(); now < seconds * 1000LL; now = timeline.ms()) {
        if (each_tick)
            each_tick(now);
        if (now >= next_publish) {
            timeline.publish(service, size);
            next_publish += 500;
        }
        for (Page* page : pages) {
            page->steer(now, timeline);
            if (now >= page->plan.join_ms)
                page->worst_stale_ms =
                    std::max(page->worst_stale_ms, timeline.stale_ms(page->newest, page->plan.join_ms));
        }
        if (now >= next_held) {
            held = std::max(held, service.held_bytes());
            next_held += 100;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return held;
}

// How long after a moment the page had the value latest then, in seconds
// ("never" when it did not).
QByteArray after(const Page::Moment& moment)
{
    return moment.current_ms < 0 ? QByteArray("never")
                                 : QByteArray::number(double(moment.current_ms - moment.at_ms) / 1000.0, 'f', 2) + " s";
}

// How long after its `n`th connect (from 0), or after its pause, the page
// had the value latest then ("never" when it did not, or there was none).
QByteArray after(const Page& page, bool pause, std::size_t n = 0)
{
    for (const Page::Moment& m : page.moments)
        if (m.pause == pause && (pause || n-- == 0))
            return after(m);
    return "never";
}

// One line of what a page was given: its connects, the viewer's closes,
// how long after each connect and its pause it had the value latest then,
// its worst staleness and its values.
void print_page(const char* kind, const char* name, const Page& page, const Timeline& timeline)
{
    QByteArray moments;
    for (std::size_t i = 0; i < page.moments.size(); ++i) {
        const Page::Moment& m = page.moments[i];
        moments += (i > 0 ? ", " : "") + after(m)
                   + (m.pause ? " after its pause" : i == 0 ? " after joining" : " after coming back");
    }
    std::printf("%s: %s (%s): %d connects, closed %d times by the viewer; time to the latest %s; "
                "worst staleness %.2f s; "
                "given %ld values (%lld MB), %ld a second time, %ld older than one before; its newest %ld of %ld\n",
                kind, name, page.plan.source.constData(), page.connects.load(), page.closes.load(),
                moments.isEmpty() ? "(never connected)" : moments.constData(), double(page.worst_stale_ms) / 1000.0,
                page.given.load(), static_cast<long long>(page.bytes >> 20), page.again.load(), page.older.load(),
                page.newest.load(), timeline.latest());
}

// A reader that keeps up (127.0.0.9) beside 100 readers at 8 KB/s from
// 127.0.0.2-5 and an 8 MB tag changing twice a second. Late: the slow
// readers come one every 0.1 s first and the fast one after them, once the
// forms they hold have reached their bound; else the fast one is there from
// the start and the slow ones come one every 0.5 s (Second: then a second
// fast one; Settled: the tag holds 70 KB values while they come, which each
// takes slowly, then 8 MB ones, and the second fast one comes 15 s later).
// Then the given seconds more.
enum class FastMode { Beside, Late, Second, Settled };

int fast_beside_slow(int seconds, FastMode mode)
{
    constexpr int READERS = 100;
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    bool small_first = mode == FastMode::Settled;
    const auto size = [&] { return small_first ? 70 * 1000 : VALUE; };
    TagWebViewerService service;
    if (!start_numbered(service, size()))
        return 1;
    std::atomic<bool> done{false};
    Timeline timeline;
    Page fast({.source = "127.0.0.9"}), second({.source = "127.0.0.10"});
    const auto come = [&](Page& page) {
        page.plan.join_ms = timeline.ms();
        page.start(service.port(), timeline, done);
    };
    const bool late = mode == FastMode::Late;
    if (!late)
        come(fast);
    std::vector<std::unique_ptr<Comer>> readers;
    qint64 held = 0;
    int ticks = 0;
    const int every = late ? 1 : 5;  // ticks of 0.1 s between two slow readers
    const auto tick = [&] {
        if (++ticks % 5 == 0)
            timeline.publish(service, size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held = std::max(held, service.held_bytes());
    };
    for (int i = 0; i < READERS; ++i) {
        readers.push_back(std::make_unique<Comer>());
        readers.back()->run(service.port(), "127.0.0." + QByteArray::number(2 + i % 4), 80, 4096, done);
        for (int t = 0; t < every; ++t)
            tick();
    }
    if (mode == FastMode::Settled) {
        small_first = false;
        for (int t = 0; t < 150; ++t)
            tick();
    }
    if (late)
        come(fast);
    else if (mode == FastMode::Second || mode == FastMode::Settled)
        come(second);
    for (int i = 0; i < seconds * 10; ++i)
        tick();
    // Whether it has the value current now, a few seconds after the last.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long published = timeline.latest();
    const bool current_at_end = fast.newest == published;
    const bool second_current = second.newest == published;
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    done = true;
    fast.join();
    second.join();
    int closes = 0;
    for (auto& r : readers) {
        r->thread.join();
        closes += r->closes;
    }
    const char* name = mode == FastMode::Late      ? "fast-late"
                       : mode == FastMode::Second  ? "fast-second"
                       : mode == FastMode::Settled ? "fast-settled"
                                                   : "fast-beside";
    std::printf("%s: %d readers at 8 KB/s %s, an 8 MB tag twice a second, %d s after: the viewer's own count held at "
                "most %lld MB; peak resident %ld MB; slow readers closed %d times; the fast reader was given %ld values "
                "(%lld MB), %ld of them a second time, the newest %ld of %ld%s\n",
                name, READERS,
                late ? "one every 0.1 s, then a fast reader" : "one every 0.5 s beside a fast reader", seconds,
                static_cast<long long>(held >> 20), peak_kb / 1024, closes, fast.given.load(),
                static_cast<long long>(fast.bytes >> 20), fast.again.load(), fast.newest.load(), published,
                current_at_end ? " (current)" : "");
    if (mode == FastMode::Second || mode == FastMode::Settled) {
        const Page::Moment joined = second.moments.empty() ? Page::Moment{} : second.moments.front();
        const auto since = [&](long long ms) { return ms < 0 ? -1L : long(ms - second.plan.join_ms); };
        std::printf("%s: a second fast reader joining then was given %ld values, %ld of them a second time, "
                    "its first after %ld ms, one as new as the value current when it came after %ld ms (-1: never), "
                    "the newest %ld of %ld%s\n",
                    name, second.given.load(), second.again.load(), since(joined.first_ms), since(joined.current_ms),
                    second.newest.load(), published, second_current ? " (current)" : "");
    }
    return 0;
}

// 100 readers at 8 KB/s from 127.0.0.2-5 come one every 0.5 s beside a 2 MB
// tag changing twice a second and an 8 MB one changing every 5 s, and a
// reader that keeps up: what the forms of the smaller value they pin leave
// of the 8 MB one to the reader that keeps up.
int fast_mixed(int seconds)
{
    constexpr int READERS = 100;
    constexpr qsizetype SMALLER = 2 * 1000 * 1000, LARGER = 8 * 1000 * 1000;
    TagWebViewerService service;
    // "a" comes first in every reader's first values.
    if (!service.start(Dict{{QStringLiteral("a"), numbered(0, SMALLER)}, {QStringLiteral("big"), numbered(0, LARGER)}},
                       0, QStringLiteral("127.0.0.1")))
        return 1;
    hmi::bench::reset_peak();
    std::atomic<bool> done{false};
    int smaller = 0;
    Timeline timeline;
    Page fast({.source = "127.0.0.9"});
    fast.start(service.port(), timeline, done);
    std::vector<std::unique_ptr<Comer>> readers;
    qint64 held = 0;
    int ticks = 0;
    // How often, at a change of the 8 MB tag, the fast reader did not yet
    // have the one before.
    int behind = 0;
    const auto tick = [&] {
        ++ticks;
        if (ticks % 5 == 0)
            service.publish(QStringLiteral("a"), numbered(++smaller, SMALLER));
        if (ticks % 50 == 0) {
            behind += fast.newest < timeline.latest() ? 1 : 0;
            timeline.publish(service, LARGER);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held = std::max(held, service.held_bytes());
    };
    for (int i = 0; i < READERS; ++i) {
        readers.push_back(std::make_unique<Comer>());
        readers.back()->run(service.port(), "127.0.0." + QByteArray::number(2 + i % 4), 80, 4096, done);
        for (int t = 0; t < 5; ++t)
            tick();
    }
    for (int i = 0; i < seconds * 10; ++i)
        tick();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long published = timeline.latest();
    const bool current = fast.newest == published;
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    done = true;
    fast.join();
    int closes = 0;
    for (auto& r : readers) {
        r->thread.join();
        closes += r->closes;
    }
    std::printf("fast-mixed: %d readers at 8 KB/s one every 0.5 s beside a 2 MB tag twice a second, an 8 MB one "
                "every 5 s and a fast reader, %d s after: the viewer's own count held at most %lld MB; peak resident "
                "%ld MB; slow readers closed %d times; the fast reader was given %ld values of the 8 MB tag, %ld of "
                "them a second time, the newest %ld of %ld%s, and at %d of its changes did not yet have the one "
                "before\n",
                READERS, seconds, static_cast<long long>(held >> 20), peak_kb / 1024, closes, fast.given.load(),
                fast.again.load(), fast.newest.load(), published, current ? " (current)" : "", behind);
    return 0;
}

// Readers at full speed beside three readers at 8 KB/s of one address
// (127.0.0.2) that come 0.6 s apart, an 8 MB tag twice a second: one there
// from the start, a newcomer at 10 s, one that stops reading for 3 s at
// 5 s, and a page that closes at 12 s and comes back 2 s later.
int frozen(int seconds)
{
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    TagWebViewerService service;
    if (!start_numbered(service, VALUE))
        return 1;
    std::atomic<bool> done{false};
    Timeline timeline;
    Page keeper({.source = "127.0.0.9"}), newcomer({.source = "127.0.0.10", .join_ms = 10000}),
        pauser({.source = "127.0.0.11", .pause_ms = 5000}), page({.source = "127.0.0.12", .leave_ms = 12000});
    const std::vector<Page*> pages{&keeper, &newcomer, &pauser, &page};
    for (Page* p : pages)
        p->start(service.port(), timeline, done);
    Comer slow[3];
    int came = 0;
    const qint64 held = drive(service, timeline, seconds, VALUE, pages, [&](long long now) {
        if (came < 3 && now >= 600LL * (came + 1))
            slow[came++].run(service.port(), "127.0.0.2", 80, 4096, done);
    });
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    done = true;
    for (Page* p : pages)
        p->join();
    for (Comer& c : slow)
        if (c.thread.joinable())
            c.thread.join();
    print_page("frozen", "the reader keeping up", keeper, timeline);
    print_page("frozen", "the newcomer at 10 s", newcomer, timeline);
    print_page("frozen", "the reader pausing 3 s at 5 s", pauser, timeline);
    print_page("frozen", "the page closing at 12 s", page, timeline);
    std::printf("frozen: an 8 MB tag twice a second for %d s, three readers at 8 KB/s of one address: time to the "
                "latest at full speed: the newcomer's after joining %s, the paused reader's after its pause %s, the "
                "page's after coming back %s; worst staleness %.2f / %.2f / %.2f / %.2f s (keeping up, newcomer, "
                "paused, page); the viewer's own count held at most %lld MB; peak resident %ld MB; closed by the "
                "viewer: the four at full speed %d, %d, %d, %d times, the slow three %d, %d, %d times\n",
                seconds, after(newcomer, false).constData(), after(pauser, true).constData(),
                after(page, false, 1).constData(),
                double(keeper.worst_stale_ms) / 1000.0, double(newcomer.worst_stale_ms) / 1000.0,
                double(pauser.worst_stale_ms) / 1000.0, double(page.worst_stale_ms) / 1000.0,
                static_cast<long long>(held >> 20), peak_kb / 1024, keeper.closes.load(), newcomer.closes.load(),
                pauser.closes.load(), page.closes.load(), slow[0].closes.load(), slow[1].closes.load(),
                slow[2].closes.load());
    return 0;
}

// An honest reader at full speed (127.0.0.9) beside three of one address
// (127.0.0.3, receive buffers of 32 KiB) that keep up and then, at 3 s,
// 3.6 s and 4.2 s, read on at 2 KB/s, a tag of `value` characters twice a
// second.
void crawl_after(int seconds, qsizetype value)
{
    TagWebViewerService service;
    if (!start_numbered(service, value))
        return;
    std::atomic<bool> done{false};
    Timeline timeline;
    Page honest({.source = "127.0.0.9"});
    std::vector<std::unique_ptr<Page>> crawlers;
    std::vector<Page*> pages{&honest};
    for (int c = 0; c < 3; ++c) {
        crawlers.push_back(std::make_unique<Page>(
            Page::Plan{.source = "127.0.0.3", .receive_buffer = 32 * 1024, .crawl_ms = 3000 + 600 * c}));
        pages.push_back(crawlers.back().get());
    }
    for (Page* p : pages)
        p->start(service.port(), timeline, done);
    const qint64 held = drive(service, timeline, seconds, value, pages);
    const long long stale_at_end = timeline.stale_ms(honest.newest, 0);
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    done = true;
    for (Page* p : pages)
        p->join();
    print_page("crawl-after", "the honest reader", honest, timeline);
    for (auto& c : crawlers)
        print_page("crawl-after", "a crawler", *c, timeline);
    std::printf("crawl-after: a tag of %lld bytes twice a second for %d s, three readers of one address keeping up, "
                "then at 2 KB/s: the honest reader at full speed: time to the latest after joining %s, worst "
                "staleness %.2f s, stale %.2f s at the end, given %ld values, %ld a second time; the viewer's own "
                "count held at most %lld MB; peak resident %ld MB; closed by the viewer: the honest reader %d times, "
                "the crawlers %d, %d, %d times\n",
                static_cast<long long>(value), seconds,
                after(honest, false).constData(),
                double(honest.worst_stale_ms) / 1000.0, double(stale_at_end) / 1000.0, honest.given.load(),
                honest.again.load(), static_cast<long long>(held >> 20), peak_kb / 1024, honest.closes.load(),
                crawlers[0]->closes.load(), crawlers[1]->closes.load(), crawlers[2]->closes.load());
    std::fflush(stdout);
}

// What one of the churning readers went through.
struct Churned {
    int closes = 0, snapshots = 0, values = 0;
};

// The churning readers, in a process of their own (what they hold of the
// 8 MB values they read would otherwise be most of the peak measured):
// reader i comes from 127.0.0.(2 + i % 4) at 0.5 s (i + 1) after the port
// comes through `port_in`, at `per_10ms(i)` through a receive buffer of
// `receive_buffer`; at `seconds` what each went through goes back through
// `counts_out`.
[[noreturn]] void churn_readers(int port_in, int counts_out, int seconds, int readers, int receive_buffer,
                                const std::function<int(int)>& per_10ms)
{
    int port = 0;
    if (::read(port_in, &port, sizeof port) != sizeof port)
        ::_exit(1);
    std::atomic<bool> done{false};
    std::vector<std::unique_ptr<Comer>> comers;
    const Clock::time_point t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::seconds(seconds)) {
        while (int(comers.size()) < readers
               && Clock::now() - t0 >= std::chrono::milliseconds(500 * (comers.size() + 1))) {
            const int i = int(comers.size());
            comers.push_back(std::make_unique<Comer>());
            comers.back()->run(port, "127.0.0." + QByteArray::number(2 + i % 4), per_10ms(i), receive_buffer, done);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    std::vector<Churned> counts;
    for (auto& c : comers) {
        c->thread.join();
        counts.push_back({c->closes, c->snapshots, c->values});
    }
    const char* data = reinterpret_cast<const char*>(counts.data());
    for (std::size_t left = counts.size() * sizeof(Churned); left > 0;) {
        const ssize_t n = ::write(counts_out, data, left);
        if (n <= 0)
            ::_exit(1);
        data += n;
        left -= std::size_t(n);
    }
    ::_exit(0);
}

// 100 readers from 127.0.0.2-5, one every 0.5 s, at 8 KB/s through receive
// buffers of 4 KiB (brisk: at 160-590 KB/s, spread evenly, through 64 KiB),
// each coming back 2 s after a close, beside an 8 MB tag twice a second and
// a reader at full speed (127.0.0.9), for the given seconds from the first.
int churn(int seconds, bool brisk)
{
    constexpr int READERS = 100;
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    const char* kind = brisk ? "churn-brisk" : "churn";
    const auto per_10ms = [brisk](int i) { return brisk ? 1600 + 4300 * i / (READERS - 1) : 80; };
    // Forked before the viewer's thread runs: the child has but one.
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        churn_readers(to_child[0], from_child[1], seconds, READERS, brisk ? 64 * 1024 : 4096, per_10ms);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    TagWebViewerService service;
    const int port = start_numbered(service, VALUE) ? service.port() : 0;
    const bool told = ::write(to_child[1], &port, sizeof port) == sizeof port;
    ::close(to_child[1]);
    if (port == 0 || !told) {
        ::waitpid(child, nullptr, 0);
        return 1;
    }
    std::atomic<bool> done{false};
    Timeline timeline;
    Page fast({.source = "127.0.0.9"});
    fast.start(port, timeline, done);
    const qint64 held = drive(service, timeline, seconds, VALUE, {&fast});
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    done = true;
    fast.join();
    QByteArray got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(from_child[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, qsizetype(n));
    ::close(from_child[0]);
    ::waitpid(child, nullptr, 0);
    std::vector<Churned> counts(std::size_t(got.size()) / sizeof(Churned));
    std::memcpy(counts.data(), got.constData(), counts.size() * sizeof(Churned));
    std::vector<int> closes;
    int by_address[4] = {};
    int total = 0, closed = 0, slowest_closed = -1, snapshots = 0, values = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const int n = counts[i].closes;
        closes.push_back(n);
        by_address[i % 4] += n;
        total += n;
        closed += n > 0 ? 1 : 0;
        snapshots += counts[i].snapshots;
        values += counts[i].values;
        if (n > 0 && slowest_closed < 0)
            slowest_closed = int(i);
    }
    std::sort(closes.begin(), closes.end());
    print_page(kind, "the reader at full speed", fast, timeline);
    if (brisk && slowest_closed >= 0)
        std::printf("%s: the slowest reader closed was at %d KB/s\n", kind, per_10ms(slowest_closed) / 10);
    std::printf("%s: %zu readers at %s of 4 addresses one every 0.5 s beside an 8 MB tag twice a second, %d s: closed "
                "%d times in all (%d, %d, %d, %d by address), %d readers closed at least once, each %d / %d / %d "
                "times (fewest / median / most), given %d snapshots and %d values after one; the reader at full speed: "
                "time to the latest after joining %s, worst staleness %.2f s, closed %d times; the viewer's own count "
                "held at most %lld MB; peak resident (the viewer and the reader at full speed) %ld MB\n",
                kind, counts.size(), brisk ? "160-590 KB/s" : "8 KB/s", seconds, total, by_address[0], by_address[1],
                by_address[2], by_address[3], closed, closes.empty() ? 0 : closes.front(),
                closes.empty() ? 0 : closes[closes.size() / 2], closes.empty() ? 0 : closes.back(), snapshots, values,
                after(fast, false).constData(), double(fast.worst_stale_ms) / 1000.0, fast.closes.load(),
                static_cast<long long>(held >> 20), peak_kb / 1024);
    return 0;
}

// GETs of "/tags" from `source` until `done`, each read at `per_second`
// through a receive buffer of `receive_buffer`; each counted in `whole`
// when it came whole, in `asked` in all. `ask_when`: whether to ask now,
// given the publishes so far (null: at once).
void tags_reader(int port, const QByteArray& source, qint64 per_second, int receive_buffer,
                 const std::atomic<bool>& done, std::atomic<int>& whole, std::atomic<int>& asked,
                 const std::function<bool()>& ask_when = nullptr)
{
    const QByteArray get = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    while (!done) {
        while (ask_when && !done && !ask_when())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int fd = hmi::test::connect_from(source, port, receive_buffer);
        if (fd < 0 || !send_all(fd, get.constData(), std::size_t(get.size())))
            return;
        const auto start = std::chrono::steady_clock::now();
        const QByteArray in = hmi::test::read_until_closed(fd, 20000, 32 * 1024, [&](qsizetype taken) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(taken * 1000000 / per_second));
        });
        ::close(fd);
        const qsizetype end = in.indexOf("\r\n\r\n");
        const qsizetype at = in.indexOf("Content-Length: ");
        if (done && end < 0)
            break;
        ++asked;
        if (end > 0 && at > 0 && at < end && in.startsWith("HTTP/1.1 200")
            && in.mid(at + 16, in.indexOf('\r', at) - at - 16).toLongLong() == in.size() - end - 4)
            ++whole;
    }
}

int tags_hostile(int seconds)
{
    for (const int addresses : {4, 5, 8}) {
        constexpr qsizetype VALUE = 8 * 1000 * 1000;
        TagWebViewerService service;
        if (!service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, u'a'))}}, 0, QStringLiteral("127.0.0.1")))
            return 1;
        const int port = service.port();
        std::atomic<bool> done{false};
        std::atomic<int> published{0};
        std::atomic<int> whole{0}, asked{0}, hostile_whole{0}, hostile_asked{0};
        std::vector<std::thread> threads;
        for (int h = 0; h < addresses; ++h)
            threads.emplace_back([&, h] {
                int seen = -1;
                tags_reader(port, "127.0.0." + QByteArray::number(2 + h), VALUE / 10 * 11 / 10, 256 * 1024, done,
                            hostile_whole, hostile_asked, [&, h] {
                                const int now = published;
                                if (now == seen || now % addresses != h)
                                    return false;
                                seen = now;
                                return true;
                            });
            });
        threads.emplace_back(
            [&] { tags_reader(port, "127.0.0.40", VALUE / 10 * 5 / 4, 32 * 1024, done, whole, asked); });
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
            ++published;
            service.publish(QStringLiteral("big"), Value(QString(VALUE, QLatin1Char(char('a' + published % 26)))));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        done = true;
        for (std::thread& t : threads)
            t.join();
        std::printf("tags-hostile: 8 MB, hostiles of %d addresses at 1.1 times the pace: the honest reader at 1.25 "
                    "times got %d of %d answers whole (the hostiles %d of %d)\n",
                    addresses, whole.load(), asked.load(), hostile_whole.load(), hostile_asked.load());
    }
    {
        constexpr qsizetype VALUE = 4 * 1000 * 1000;
        TagWebViewerService service;
        if (!service.start(Dict{{QStringLiteral("big"), Value(QString(VALUE, u'a'))}}, 0, QStringLiteral("127.0.0.1")))
            return 1;
        const int port = service.port();
        std::atomic<bool> done{false};
        std::atomic<int> whole{0}, asked{0};
        std::vector<std::thread> threads;
        for (int r = 0; r < 3; ++r)
            threads.emplace_back(
                [&] { tags_reader(port, "127.0.0.40", 600 * 1000, 128 * 1024, done, whole, asked); });
        std::vector<int> unread;
        const QByteArray get = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds); ++i) {
            service.publish(QStringLiteral("big"), Value(QString(VALUE, QLatin1Char(char('a' + i % 26)))));
            for (int a = 0; a < 5; ++a) {
                const int fd = hmi::test::connect_from("127.0.0." + QByteArray::number(20 + a), port);
                if (fd >= 0 && send_all(fd, get.constData(), std::size_t(get.size())))
                    unread.push_back(fd);
                else if (fd >= 0)
                    ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        done = true;
        for (std::thread& t : threads)
            t.join();
        std::printf("tags-hostile: 4 MB 20 times a second, five addresses each asking every 50 ms and never reading: "
                    "three readers of one address at 600 KB/s got %d of %d answers whole\n",
                    whole.load(), asked.load());
        for (int fd : unread)
            ::close(fd);
    }
    return 0;
}

// Readers that keep reading at a steady pace well below what a 2 MB tag
// published twice a second needs, through receive buffers larger than a
// few segments, beside a small tag changing ten times a second, each
// coming back 2 s after a close: for each, its connects, closes,
// snapshots and values after one.
int steady(int seconds)
{
    constexpr qsizetype BIG = 2 * 1000 * 1000;
    TagWebViewerService service;
    if (!service.start(Dict{{QStringLiteral("n"), Value(0)}, {QStringLiteral("big"), Value(QString(BIG, u'a'))}}, 0,
                       QStringLiteral("127.0.0.1")))
        return 1;
    struct Reader {
        const char* name;
        int per_10ms;
        int receive_buffer;
        Comer comer;
    };
    Reader readers[] = {
        {"30 KB/s, 128 KB buffer", 300, 128 * 1024, {}},
        {"30 KB/s, 512 KB buffer", 300, 512 * 1024, {}},
        {"20 KB/s, 128 KB buffer", 200, 128 * 1024, {}},
    };
    std::atomic<bool> done{false};
    for (int r = 0; r < 3; ++r)
        readers[r].comer.run(service.port(), "127.0.0." + QByteArray::number(2 + r), readers[r].per_10ms,
                             readers[r].receive_buffer, done);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds); ++i) {
        service.publish(QStringLiteral("n"), Value(i));
        if (i % 5 == 0)
            service.publish(QStringLiteral("big"), Value(QString(BIG, QLatin1Char(char('a' + i / 5 % 26)))));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    done = true;
    for (Reader& r : readers) {
        r.comer.thread.join();
        std::printf("steady: a 2 MB tag twice a second, %d s, the reader at %s: %d connects, %d closes, "
                    "%d snapshots, %d values after one\n",
                    seconds, r.name, r.comer.connects.load(), r.comer.closes.load(), r.comer.snapshots.load(),
                    r.comer.values.load());
    }
    return 0;
}

// The machine's TCP memory now (every socket's, this process's or not),
// in KB; 0 when the system does not say.
long tcp_memory_kb()
{
    QFile stat(QStringLiteral("/proc/net/sockstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : stat.readAll().split('\n')) {
        const QList<QByteArray> field = line.simplified().split(' ');
        const qsizetype at = field.indexOf("mem");
        if (field.value(0) == "TCP:" && at > 0 && at + 1 < field.size())
            return field[at + 1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024);
    }
    return 0;
}

// What the system holds unsent on the connections of the viewer listening
// on `port` (their ends on the viewer's side), in KB.
long unsent_kb(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray own = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    qint64 unsent = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> field = line.simplified().split(' ');
        if (field.size() > 4 && field[1].endsWith(own) && field[3] != "0A")
            unsent += field[4].split(':').value(0).toLongLong(nullptr, 16);
    }
    return long(unsent / 1024);
}

struct CrowdRun {
    int whole = 0;
    int asked = 0;
    long tcp_peak_kb = 0;
    long unsent_peak_kb = 0;
};

// One run of tags-crowd: `askers` connections from 127.0.0.2 on (of
// `addresses`) ask for "/tags" and never read, each dialled again as soon
// as the viewer ends it, beside an 8 MB STRING tag (and, when `busy`, a
// small one published ten times a second); a GET of "/tags" from 127.0.0.6
// once a second, read as it comes: the answers that came whole, of those
// asked, and the most TCP memory the machine held meanwhile.
CrowdRun crowd_run(int seconds, int askers = 256, int addresses = 4, bool busy = false)
{
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    TagWebViewerService service;
    Dict values{{QStringLiteral("big"), Value(QString(VALUE, u'x'))}};
    if (busy)
        values.set(QStringLiteral("n"), Value(0));
    if (!service.start(values, 0, QStringLiteral("127.0.0.1")))
        return {};
    const int port = service.port();
    const QByteArray get = "GET /tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::atomic<bool> done{false};
    CrowdRun run;
    std::thread ticker([&] {
        for (int i = 1; busy && !done; ++i) {
            service.publish(QStringLiteral("n"), Value(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::thread crowd([&] {
        std::vector<int> fds(std::size_t(askers), -1);
        const auto dial = [&](int i) {
            const int fd = hmi::test::connect_from("127.0.0." + QByteArray::number(2 + i % addresses), port);
            if (fd >= 0 && !send_all(fd, get.constData(), std::size_t(get.size()))) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        while (!done) {
            for (int i = 0; i < askers; ++i) {
                int& fd = fds[std::size_t(i)];
                if (fd >= 0) {
                    pollfd p{fd, POLLRDHUP, 0};
                    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR | POLLRDHUP)))
                        continue;
                    ::close(fd);
                }
                fd = dial(i);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    });
    const auto t0 = std::chrono::steady_clock::now();
    for (int t = 1; t <= seconds; ++t) {
        std::this_thread::sleep_until(t0 + std::chrono::seconds(t));
        run.tcp_peak_kb = std::max(run.tcp_peak_kb, tcp_memory_kb());
        run.unsent_peak_kb = std::max(run.unsent_peak_kb, unsent_kb(port));
        ++run.asked;
        const int fd = hmi::test::connect_from("127.0.0.6", port);
        if (fd < 0 || !send_all(fd, get.constData(), std::size_t(get.size()))) {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        const QByteArray in = hmi::test::read_until_closed(fd, 20000);
        ::close(fd);
        const qsizetype end = in.indexOf("\r\n\r\n");
        const qsizetype length_at = in.indexOf("Content-Length: ");
        const qsizetype length =
            length_at < 0 ? -1 : in.mid(length_at + 16, in.indexOf('\r', length_at) - length_at - 16).toLongLong();
        run.whole += in.startsWith("HTTP/1.1 200") && end > 0 && length >= VALUE + 10 && in.size() - end - 4 == length;
    }
    done = true;
    crowd.join();
    ticker.join();
    return run;
}

int tags_busy(int seconds, int runs)
{
    struct Crowd {
        int askers;
        int addresses;
    };
    for (const Crowd c : {Crowd{16, 1}, Crowd{256, 4}}) {
        int whole = 0, asked = 0;
        for (int r = 0; r < runs; ++r) {
            const CrowdRun run = crowd_run(seconds, c.askers, c.addresses, true);
            whole += run.whole;
            asked += run.asked;
            std::printf("tags-busy: %d of %d addresses, run %d: %d of %d answers whole\n", c.askers, c.addresses, r + 1,
                        run.whole, run.asked);
            std::fflush(stdout);
        }
        std::printf("tags-busy: an 8 MB tag beside one changing ten times a second, %d connections of %d addresses "
                    "asking and never reading, %d runs of %d s: %d of %d honest answers whole\n",
                    c.askers, c.addresses, runs, seconds, whole, asked);
    }
    return 0;
}

int tags_crowd(int seconds, int runs)
{
    int worst = 100;
    long tcp_peak_kb = 0, unsent_peak_kb = 0;
    for (int r = 0; r < runs; ++r) {
        const CrowdRun run = crowd_run(seconds);
        const int percent = run.asked > 0 ? run.whole * 100 / run.asked : 0;
        worst = std::min(worst, percent);
        tcp_peak_kb = std::max(tcp_peak_kb, run.tcp_peak_kb);
        unsent_peak_kb = std::max(unsent_peak_kb, run.unsent_peak_kb);
        std::printf("tags-crowd: run %d: %d of %d answers whole; the system held unsent for the viewer at most %ld MB, "
                    "the machine's TCP memory at most %ld MB\n",
                    r + 1, run.whole, run.asked, run.unsent_peak_kb / 1024, run.tcp_peak_kb / 1024);
        std::fflush(stdout);
    }
    std::printf("tags-crowd: an 8 MB tag, 256 connections of 4 addresses asking and never reading, %d runs of %d s: "
                "the worst run had %d %% of the honest answers whole; the system held unsent for the viewer at most "
                "%ld MB, the machine's TCP memory (every process's) at most %ld MB\n",
                runs, seconds, worst, unsent_peak_kb / 1024, tcp_peak_kb / 1024);
    return 0;
}

// A reader of the viewer's WebSocket that takes bytes at a pace and reads
// nothing in them (it holds no message, whatever their size): from
// `source` through a receive buffer of `receive_buffer` bytes, `per_10ms`
// bytes each 10 ms, coming at `join_ms` of the run and back 2 s after each
// close as the page does, until `done`. Each close of the viewer's (a
// reset, seen at once) is noted in `log` where one is given.
struct RawReader {
    std::atomic<int> connects{0}, closes{0};
    std::thread thread;
    ~RawReader()
    {
        if (thread.joinable())
            thread.join();
    }
    void run(int port, QByteArray source, int per_10ms, int receive_buffer, long long join_ms, const Timeline& timeline,
             CloseLog* log, const std::atomic<bool>& done)
    {
        thread = std::thread([=, this, &timeline, &done] {
            while (!done && timeline.ms() < join_ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::vector<char> buffer(std::size_t(std::max(per_10ms, 1)));
            while (!done) {
                const int fd = hmi::test::connect_from(source, port, receive_buffer);
                if (fd < 0 || !send_all(fd, HANDSHAKE.constData(), std::size_t(HANDSHAKE.size()))) {
                    if (fd >= 0)
                        ::close(fd);
                    return;
                }
                ++connects;
                bool closed = false;
                Clock::time_point origin = Clock::now();
                long long taken = 0;
                while (!done) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 100) <= 0)
                        continue;
                    if (p.revents & (POLLHUP | POLLERR)) {
                        closed = true;
                        break;
                    }
                    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                        closed = true;
                        break;
                    }
                    if (got < 0)
                        continue;
                    taken += got;
                    // As a link's buffers would, a thread that slept long
                    // catches up by up to 200 ms of its pace.
                    Clock::time_point due = origin + std::chrono::microseconds(taken * 10000 / per_10ms);
                    const Clock::time_point now = Clock::now();
                    if (now - due > std::chrono::milliseconds(200)) {
                        origin += now - due - std::chrono::milliseconds(200);
                        due = now - std::chrono::milliseconds(200);
                    }
                    // Waits for its pace watching for the viewer's reset,
                    // so that the moment of a close is seen at once.
                    pollfd hup{fd, 0, 0};
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
                    if (left > 0 && ::poll(&hup, 1, int(left)) > 0 && (hup.revents & (POLLHUP | POLLERR))) {
                        closed = true;
                        break;
                    }
                }
                ::close(fd);
                if (!closed)
                    break;
                ++closes;
                if (log)
                    log->note(timeline.ms());
                for (int i = 0; i < 200 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
};

// What each client may hold besides the large forms, as the bound tests
// count it: its socket's 64 KiB ahead, a frame and its notes, with room to
// spare.
constexpr qint64 PER_CLIENT = 192 * 1024;

// The bound the viewer states for what it holds, of large tags of `forms`
// bytes (their update messages) in all and `clients` clients:
// max_superseded, the newest and the replaced form of each large tag, and
// what each client may hold.
qint64 stated_bound(qint64 forms, int clients)
{
    return hmi::comms::WebViewerLimits{}.max_superseded + 2 * forms + clients * PER_CLIENT;
}

// The memory mixes: `tags` tags of `size` characters, each published every
// `publish_ms` (one after another, spread over it), beside `readers`
// readers at 8, 64 and 600 KB/s in turn, from 127.0.0.2-11 in turn, one
// every 0.1 s from the start, in a process of their own.
struct MemoryMix {
    const char* kind;
    const char* what;
    int tags;
    qsizetype size;
    int publish_ms;
    int readers;
};

[[noreturn]] void memory_readers(int port_in, int counts_out, int seconds, int readers)
{
    int port = 0;
    if (::read(port_in, &port, sizeof port) != sizeof port)
        ::_exit(1);
    std::atomic<bool> done{false};
    const Timeline timeline;
    std::vector<std::unique_ptr<RawReader>> comers;
    for (int i = 0; i < readers; ++i) {
        static constexpr int PACE[] = {80, 640, 6000};  // bytes each 10 ms
        comers.push_back(std::make_unique<RawReader>());
        comers.back()->run(port, "127.0.0." + QByteArray::number(2 + i % 10), PACE[i % 3],
                           i % 3 == 0 ? 4096 : 64 * 1024, 100LL * i, timeline, nullptr, done);
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    done = true;
    int counts[2] = {0, 0};
    for (auto& c : comers) {
        c->thread.join();
        counts[0] += c->connects;
        counts[1] += c->closes;
    }
    ::_exit(::write(counts_out, counts, sizeof counts) == sizeof counts ? 0 : 1);
}

int memory(int seconds, const MemoryMix& mix, bool control)
{
    const int readers = control ? 0 : mix.readers;
    // Forked before the viewer's thread runs: the child has but one.
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0)
        return 1;
    const pid_t child = readers > 0 ? ::fork() : 0;
    if (child < 0)
        return 1;
    if (readers > 0 && child == 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        memory_readers(to_child[0], from_child[1], seconds, readers);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    const auto name = [](int t) { return QStringLiteral("big%1").arg(t); };
    Dict initial;
    for (int t = 0; t < mix.tags; ++t)
        initial.set(name(t), Value(QString(mix.size, QLatin1Char('a'))));
    TagWebViewerService service;
    const int port = service.start(initial, 0, QStringLiteral("127.0.0.1")) ? service.port() : 0;
    initial = Dict();
    hmi::bench::reset_peak();
    const long before_kb = hmi::bench::status_kb("VmRSS:");
    const bool told = readers == 0 || ::write(to_child[1], &port, sizeof port) == sizeof port;
    ::close(to_child[1]);
    if (port == 0 || !told) {
        if (readers > 0)
            ::waitpid(child, nullptr, 0);
        return 1;
    }
    qint64 held = 0;
    int most_clients = 0;
    const Clock::time_point t0 = Clock::now();
    const auto ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(); };
    std::vector<long long> next(std::size_t(mix.tags));
    for (int t = 0; t < mix.tags; ++t)
        next[std::size_t(t)] = mix.publish_ms + (long long)mix.publish_ms * t / mix.tags;
    std::vector<int> published(std::size_t(mix.tags), 0);
    long long next_held = 0;
    for (long long now = ms(); now < seconds * 1000LL; now = ms()) {
        for (int t = 0; t < mix.tags; ++t)
            if (now >= next[std::size_t(t)]) {
                const int n = ++published[std::size_t(t)];
                service.publish(name(t), Value(QString(mix.size, QLatin1Char(char('a' + n % 26)))));
                next[std::size_t(t)] += mix.publish_ms;
            }
        if (now >= next_held) {
            held = std::max(held, service.held_bytes());
            most_clients = std::max(most_clients, service.client_count());
            next_held += 100;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    const long end_kb = hmi::bench::status_kb("VmRSS:");
    int counts[2] = {0, 0};
    if (readers > 0) {
        if (::read(from_child[0], counts, sizeof counts) != sizeof counts)
            counts[0] = counts[1] = -1;
        ::waitpid(child, nullptr, 0);
    }
    ::close(from_child[0]);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after_kb = hmi::bench::status_kb("VmRSS:");
    // Each form is the value's update message: its text and a few bytes.
    const qint64 bound = stated_bound(qint64(mix.tags) * (mix.size + 64), std::max(readers, most_clients));
    std::printf("%s: %s beside %d readers%s, %d s: the viewer's own count held at most %.1f MB (sampled every 0.1 s; "
                "at most %d clients), the stated bound %.1f MB (%s); resident before %ld MB, peak %ld MB (%+ld MB), "
                "%ld MB at the end, %ld MB 2 s after the readers left; readers: %d connects, %d closes\n",
                control ? "control" : mix.kind, mix.what, readers,
                readers > 0 ? " at 8/64/600 KB/s of 10 addresses" : "", seconds, double(held) / 1e6, most_clients,
                double(bound) / 1e6, held <= bound ? "within" : "PASSED", before_kb / 1024, peak_kb / 1024,
                (peak_kb - before_kb) / 1024, end_kb / 1024, after_kb / 1024, counts[0], counts[1]);
    return 0;
}

// The line of the crowd kinds that says how many clients each round of
// taking room back closed.
void print_rounds(const char* kind, CloseLog& log)
{
    std::printf("%s: the viewer's closes in rounds (closes within 10 ms of the one before counted as one round): %s\n",
                kind, round_sizes(log.rounds()).constData());
}

// Twelve readers at 1 KB/s of 12 addresses (127.0.0.20-31, receive buffers
// of 4 KiB), opened in three groups of four half a second apart, each
// group so sharing one form of a tag of `value` characters published twice
// a second, beside an honest reader at 200 KB/s alone on 127.0.0.40
// (receive buffer 128 KiB) from 2 s and a reader keeping up alone on
// 127.0.0.41, for the given seconds.
void crowd_share(int seconds, qsizetype value)
{
    TagWebViewerService service;
    if (!start_numbered(service, value))
        return;
    std::atomic<bool> done{false};
    Timeline timeline;
    CloseLog log;
    Page honest({.source = "127.0.0.40",
                 .join_ms = 2000,
                 .per_second = 200 * 1000,
                 .receive_buffer = 128 * 1024,
                 .close_log = &log});
    std::vector<std::unique_ptr<RawReader>> crowd;
    for (int i = 0; i < 12; ++i) {
        crowd.push_back(std::make_unique<RawReader>());
        crowd.back()->run(service.port(), "127.0.0." + QByteArray::number(20 + i), 10, 4096, 250 + 500LL * (i / 4),
                          timeline, &log, done);
    }
    // A page that keeps up makes each new form as the value changes.
    Page keeper({.source = "127.0.0.41", .close_log = &log});
    honest.start(service.port(), timeline, done);
    keeper.start(service.port(), timeline, done);
    const qint64 held = drive(service, timeline, seconds, value, {&honest, &keeper});
    const long long ended_ms = timeline.ms();
    done = true;
    honest.join();
    keeper.join();
    int crowd_closes = 0;
    for (auto& c : crowd) {
        c->thread.join();
        crowd_closes += c->closes;
    }
    print_page("crowd-share", "the honest reader at 200 KB/s", honest, timeline);
    print_page("crowd-share", "the reader keeping up", keeper, timeline);
    const qint64 bound = stated_bound(value + 64, 14);
    std::printf("crowd-share: a tag of %lld bytes twice a second for %d s, 12 readers at 1 KB/s of 12 addresses in "
                "three groups sharing a form each: the honest reader at 200 KB/s alone on its address was closed %d "
                "times, went at most %.1f s without a new value (its transfer time %.1f s), worst staleness %.1f s, given %ld "
                "values (%ld twice, %ld older); the reader keeping up was closed %d times, worst staleness %.2f s; the "
                "crowd was closed %d times; the viewer's own count held at most %.1f MB, the stated bound %.1f MB\n",
                static_cast<long long>(value), seconds, honest.closes.load(),
                double(honest.longest_wait_ms(ended_ms)) / 1000.0, double(value) / 200000.0,
                double(honest.worst_stale_ms) / 1000.0, honest.given.load(), honest.again.load(), honest.older.load(),
                keeper.closes.load(), double(keeper.worst_stale_ms) / 1000.0, crowd_closes, double(held) / 1e6,
                double(bound) / 1e6);
    print_rounds("crowd-share", log);
    std::fflush(stdout);
}

// A reader at full speed alone on 127.0.0.9 beside 256 readers at 8 KB/s
// (receive buffers of 4 KiB) of 128 addresses (127.0.1.1-128, two each),
// one every 0.1 s from the start, an 8 MB tag twice a second, the viewer's
// own limits but for places for them all (so that each close is one for
// room), for the given seconds.
int fast_crowd(int seconds)
{
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    hmi::comms::WebViewerLimits limits;
    limits.max_clients = 300;
    TagWebViewerService service(limits);
    if (!start_numbered(service, VALUE))
        return 1;
    std::atomic<bool> done{false};
    Timeline timeline;
    CloseLog log;
    Page fast({.source = "127.0.0.9", .close_log = &log});
    fast.start(service.port(), timeline, done);
    std::vector<std::unique_ptr<RawReader>> crowd;
    for (int i = 0; i < 256; ++i) {
        crowd.push_back(std::make_unique<RawReader>());
        crowd.back()->run(service.port(), "127.0.1." + QByteArray::number(1 + i % 128), 80, 4096, 100LL * i, timeline,
                          &log, done);
    }
    const qint64 held = drive(service, timeline, seconds, VALUE, {&fast});
    const long long ended_ms = timeline.ms();
    const long peak_kb = hmi::bench::status_kb("VmHWM:");
    done = true;
    fast.join();
    int crowd_closes = 0;
    for (auto& c : crowd) {
        c->thread.join();
        crowd_closes += c->closes;
    }
    print_page("fast-crowd", "the reader at full speed", fast, timeline);
    std::printf("fast-crowd: an 8 MB tag twice a second for %d s, 256 readers at 8 KB/s of 128 addresses: the reader "
                "at full speed alone on its address was closed %d times, went at most %.2f s without a new value, worst "
                "staleness %.2f s; the crowd was closed %d times; the viewer's own count "
                "held at most %.1f MB, the stated bound %.1f MB; peak resident %ld MB\n",
                seconds, fast.closes.load(), double(fast.longest_wait_ms(ended_ms)) / 1000.0,
                double(fast.worst_stale_ms) / 1000.0, crowd_closes, double(held) / 1e6,
                double(stated_bound(VALUE + 64, 257)) / 1e6, peak_kb / 1024);
    print_rounds("fast-crowd", log);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* kind = argc > 1 ? argv[1] : "sleepers";
    const bool churning = std::strcmp(kind, "churn") == 0 || std::strcmp(kind, "churn-brisk") == 0;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : churning ? 80 : 20;
    if (std::strcmp(kind, "heads") == 0)
        return heads(seconds);
    if (std::strcmp(kind, "sleepers") == 0 || std::strcmp(kind, "control") == 0)
        return values(std::strcmp(kind, "sleepers") == 0, seconds);
    if (std::strcmp(kind, "senders") == 0 || std::strcmp(kind, "idle") == 0)
        return senders(std::strcmp(kind, "senders") == 0, seconds);
    if (std::strcmp(kind, "tags") == 0 || std::strcmp(kind, "tags-control") == 0)
        return tags(std::strcmp(kind, "tags") == 0, seconds);
    if (std::strcmp(kind, "tags-paced") == 0)
        return tags_paced(seconds);
    if (std::strcmp(kind, "slow") == 0)
        return slow(seconds, argc > 3 ? std::max(1, std::atoi(argv[3])) : 100);
    if (std::strcmp(kind, "large") == 0)
        return large(seconds);
    if (std::strcmp(kind, "slow-many") == 0)
        return slow_many(seconds);
    if (std::strcmp(kind, "tags-hostile") == 0)
        return tags_hostile(seconds);
    if (std::strcmp(kind, "steady") == 0)
        return steady(seconds);
    if (std::strcmp(kind, "tags-crowd") == 0)
        return tags_crowd(seconds, argc > 3 ? std::max(1, std::atoi(argv[3])) : 20);
    if (std::strcmp(kind, "tags-busy") == 0)
        return tags_busy(seconds, argc > 3 ? std::max(1, std::atoi(argv[3])) : 20);
    if (std::strcmp(kind, "fast-beside") == 0)
        return fast_beside_slow(seconds, FastMode::Beside);
    if (std::strcmp(kind, "fast-late") == 0)
        return fast_beside_slow(seconds, FastMode::Late);
    if (std::strcmp(kind, "fast-second") == 0)
        return fast_beside_slow(seconds, FastMode::Second);
    if (std::strcmp(kind, "fast-settled") == 0)
        return fast_beside_slow(seconds, FastMode::Settled);
    if (std::strcmp(kind, "fast-mixed") == 0)
        return fast_mixed(seconds);
    if (std::strcmp(kind, "frozen") == 0)
        return frozen(seconds);
    if (std::strcmp(kind, "crawl-after") == 0)
    {
        // 8 MiB: the three forms the crawlers hold and a new one pass the
        // default bound of 32 MiB; 8,000,000 bytes: they fit it.
        for (const qsizetype value : {qsizetype(8 * 1000 * 1000), qsizetype(8) << 20})
            crawl_after(seconds, value);
        return 0;
    }
    if (churning)
        return churn(seconds, std::strcmp(kind, "churn-brisk") == 0);
    static constexpr MemoryMix MIXES[] = {
        {"memory-30", "a 30 MB tag once a second", 1, 30 * 1000 * 1000, 1000, 50},
        {"memory-20", "20 tags of 2 MiB twice a second", 20, 2 << 20, 500, 100},
    };
    for (const MemoryMix& mix : MIXES) {
        const QByteArray control = QByteArray(mix.kind) + "-control";
        if (std::strcmp(kind, mix.kind) == 0 || control == kind)
            return memory(argc > 2 ? seconds : 60, mix, control == kind);
    }
    if (std::strcmp(kind, "crowd-share") == 0) {
        // 8 MiB: three shared forms, the honest reader's and a new one pass
        // the default bound of 32 MiB, as 8,000,000 bytes do not.
        for (const qsizetype value : {qsizetype(8) << 20, qsizetype(8 * 1000 * 1000)})
            crowd_share(argc > 2 ? seconds : 90, value);
        return 0;
    }
    if (std::strcmp(kind, "fast-crowd") == 0)
        return fast_crowd(argc > 2 ? seconds : 60);

    if (std::strcmp(kind, "thin") == 0)
        return thin(seconds, argc > 3 ? std::max(1, std::atoi(argv[3])) : 2000,
                    argc > 4 ? std::max(0, std::atoi(argv[4])) : 3, argc > 5 ? std::max(1, std::atoi(argv[5])) : 10);
    std::fprintf(stderr,
                 "usage: web_viewer_share_bench [heads|sleepers|control|senders|idle|tags|tags-control|tags-paced|slow|"
                 "thin|large|slow-many|tags-hostile|steady|tags-crowd|fast-beside|fast-late|fast-second|fast-settled|fast-mixed|"
                 "frozen|crawl-after|churn|churn-brisk|memory-30|memory-30-control|memory-20|memory-20-control|crowd-share|"
                 "fast-crowd] "
                 "[seconds] [KB | tags] [slow clients] [rate]\n");
    return 2;
}
