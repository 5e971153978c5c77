// A peer floods an ASCII TCP device in server mode (any host) while a named
// device on another port sends one line every 100 ms, both into one project
// session on this thread with a listener of its received batches, as the
// panel runs them.
//
//   ascii_flood_bench short|four|long [seconds, default 20]
//
// short: one connection sending "x" CR lines as fast as it can; four: four
// such connections at once (each reconnects when the device takes a newer
// one); long: one connection sending 64 KB lines. One case per process, so
// that the peak memory is that case's: run it in a network namespace of its
// own (unshare -rn; it brings up the loopback itself) or on a machine whose
// ports 9004 and 9005 are free.
//
// Prints the resident memory before, its peak (VmHWM), the memory 3 s after
// the flood stopped, the lines of the other device that reached the tag
// cache during the flood and by 5 s after it, and the stop: SIGTERM raised
// 2 s into a second flood, the time until the event loop took it and until
// the session was closed (under the flood).
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/tag_inbox.h"
#include "runtime/tag_subscriptions.h"
#include "support/ascii_flood_project.h"

#include <QCoreApplication>
#include <QFile>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using hmi::Value;
using Steady = std::chrono::steady_clock;

long status_kb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sends `block` over and over on a connection of its own, dialling again
// when the device drops it, until stopped.
void flood(const QByteArray& block, const std::atomic<bool>& stop, std::atomic<long long>& sent)
{
    int fd = -1;
    qsizetype at = 0;
    while (!stop) {
        if (fd < 0 && (fd = hmi::test::dial_loopback("127.0.0.1", 9004)) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const ssize_t n = ::send(fd, block.constData() + at, std::size_t(block.size() - at), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            at = (at + n) % block.size();
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ::close(fd);
            fd = -1;
            at = 0;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    if (fd >= 0)
        ::close(fd);
}

// What the session's receive queue held at most, where the session tells.
template <class Session>
void print_inbox(const Session& s)
{
    if constexpr (requires { s.inbox().peak(QString()); }) {
        const auto lane = s.inbox().peak(QStringLiteral("flood"));
        const auto all = s.inbox().peak();
        std::printf("  receive queue, most held: flooded device %zu items %.1f MB, all %zu items %.1f MB\n",
                    lane.items, double(lane.bytes) / 1e6, all.items, double(all.bytes) / 1e6);
    }
}

void serve_for(double seconds)
{
    const auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    while (Steady::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray which = argc > 1 ? QByteArray(argv[1]) : QByteArray("short");
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    if (which != "short" && which != "four" && which != "long") {
        std::fprintf(stderr, "usage: ascii_flood_bench short|four|long [seconds]\n");
        return 2;
    }
    hmi::test::bring_up_loopback();
    QCoreApplication app(argc, argv);
    Steady::time_point raised{}, taken{};
    if (!hmi::test::take_sigterm_on_event_loop([&] {
            taken = Steady::now();
            QCoreApplication::quit();
        }))
        return 1;

    auto session = std::make_unique<hmi::ProjectSession>(hmi::test::ascii_flood_project(""));
    if (!session->devices().connect_all().empty()) {
        std::fprintf(stderr, "a device did not connect (ports 9004, 9005 in use?)\n");
        return 1;
    }
    session->connections().subscriptions().subscribe_tags({});
    // A listener of the received batches, as the window is.
    std::size_t heard = 0;
    QObject::connect(session.get(), &hmi::ProjectSession::tag_values_received,
                     [&heard](const hmi::TagUpdates& batch) { heard += std::size_t(batch.size()); });
    const auto count_of = [&](const char* name) {
        const Value v = session->tag_cache().value(QString::fromLatin1(name));
        return v.is_int() ? v.as_int() : 0;
    };
    const long rss_before = status_kb("VmRSS:");

    // The other device: a line every 100 ms, on its own clock.
    std::atomic<bool> stop_other{false};
    std::atomic<int> other_sent{0};
    std::thread other([&] {
        int fd = hmi::test::dial_loopback("127.0.0.1", 9005);
        while (!stop_other && fd >= 0) {
            const QByteArray line = "o" + QByteArray::number(other_sent + 1) + '\r';
            if (::send(fd, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL) == line.size())
                ++other_sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (fd >= 0)
            ::close(fd);
    });

    const QByteArray block = which == "long" ? QByteArray(65536, 'y') + '\r' : QByteArray(65536, 'x').replace("xx", "x\r");
    std::atomic<bool> stop_flood{false};
    std::atomic<long long> flood_sent{0};
    std::vector<std::thread> peers;
    for (int i = 0; i < (which == "four" ? 4 : 1); ++i)
        peers.emplace_back([&] { flood(block, stop_flood, flood_sent); });

    serve_for(seconds);
    const int other_sent_during = other_sent.load();
    const long long other_seen_during = count_of("Other.Count");
    const long long flood_seen_during = count_of("Flood.Count");
    const long long flood_bytes = flood_sent.load();
    const auto stop_peers = [&] {
        stop_flood = true;
        for (auto& p : peers)
            p.join();
        peers.clear();
    };
    // After the flood: what the other device sends in the next 5 s.
    stop_peers();
    serve_for(3.0);
    const long rss_after = status_kb("VmRSS:");
    serve_for(2.0);
    const int other_sent_total = other_sent.load();
    const long long other_seen_total = count_of("Other.Count");
    print_inbox(*session);
    // The stop arrives during a flood again, 2 s into it.
    stop_flood = false;
    for (int i = 0; i < (which == "four" ? 4 : 1); ++i)
        peers.emplace_back([&] { flood(block, stop_flood, flood_sent); });
    serve_for(2.0);
    raised = Steady::now();
    ::raise(SIGTERM);
    QCoreApplication::exec();
    const Steady::time_point loop_took = taken;
    session.reset();
    const Steady::time_point closed = Steady::now();
    stop_peers();
    stop_other = true;
    other.join();

    const auto ms = [](Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("ascii_flood_bench %s, %.0f s of flood (%.1f MB sent, %lld lines counted by then)\n", which.constData(),
                seconds, double(flood_bytes) / 1e6, flood_seen_during);
    std::printf("  memory: %.0f MB before, peak %.0f MB, %.0f MB 3 s after the flood stopped\n", double(rss_before) / 1024,
                double(status_kb("VmHWM:")) / 1024, double(rss_after) / 1024);
    std::printf("  other device: %lld of %d lines during the flood, %lld of %d by 5 s after it\n", other_seen_during,
                other_sent_during, other_seen_total, other_sent_total);
    std::printf("  SIGTERM during a flood: taken by the event loop after %.0f ms; session closed %.0f ms after that\n",
                ms(loop_took - raised), ms(closed - loop_took));
    return 0;
}
