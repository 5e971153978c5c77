// Logix polling: poll cycles per second of ABDriver over N DINT tags against
// the tests' Logix server on loopback, beside a bare loop that sends the
// same packets (whole frames encoded once, the same Multiple Service Packets
// per cycle) over a plain TcpLink to the same server in the same run and
// decodes nothing. The driver polls on the real clock with no pause between
// cycles.
//
// Both use the connection size the driver negotiated, and take turns in
// eleven short slices; the figures are the medians.
//
//   logix_poll_bench [seconds per measurement, default 3] [--no-peer] [tag counts, default 10,100,1000]
//
// Goal: the driver within 1.2x of the bare loop's time per cycle. Pin the
// run to a few CPUs (taskset -c 2-5) on a loaded machine. Also printed: the
// CPU time the polling thread spends per cycle, all of it and in user space,
// which tells the client's own work from the waits for the server. The npm
// client st-ethernet-ip's readTagGroup of the same tags is printed beside
// them as another client's figure.
#include "bench_timing.h"
#include "comms/enip/enip_codec.h"
#include "comms/kit/tcp_link.h"
#include "comms/logix/ab_driver.h"
#include "support/logix_peer.h"

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace hmi;
using namespace hmi::comms;
using namespace hmi::comms::enip;
using Steady = std::chrono::steady_clock;

namespace {

double g_seconds = 3.0;

class BackToBackClock final : public Clock {
public:
    time_point now() const override { return Steady::now(); }
    bool sleep_until(StopSignal& signal, time_point) const override { return !signal.stopped(); }
};

QStringList tag_names(int n)
{
    QStringList tags;
    for (int i = 0; i < n; ++i)
        tags << QStringLiteral("Tag_%1").arg(i);
    return tags;
}

// The packets of one cycle as the client packs them for DINT tags within a
// connection of `connection_size` bytes.
std::vector<QByteArray> cycle_packets(const QStringList& tags, int connection_size)
{
    std::vector<QByteArray> out;
    std::vector<QByteArray> parts;
    int req = 0, rep = 0;
    const int budget = connection_size - 10;
    auto flush = [&] {
        if (parts.size() == 1)
            out.push_back(parts[0]);
        else if (!parts.empty())
            out.push_back(encode_request(MultipleServicePacket, logical_path(0x02, 1), encode_multiple_data(parts)));
        parts.clear();
        req = rep = 0;
    };
    for (const QString& t : tags) {
        QByteArray path;
        symbolic_path(t, &path);
        QByteArray count;
        put_u16(count, 1);
        const QByteArray r = encode_request(ReadTag, path, count);
        if (!parts.empty() && (req + r.size() + 2 > budget || rep + 12 > budget))
            flush();
        parts.push_back(r);
        req += int(r.size()) + 2;
        rep += 12;
    }
    flush();
    return out;
}

// A session and connection of its own over a plain TcpLink, and the whole
// frames of one cycle encoded once; a cycle sends them and reads each reply
// into one buffer without decoding it.
class BareLoop {
public:
    BareLoop(const test::LogixPeer& peer, const QStringList& tags, int connection_size)
    {
        QString error;
        if (link_.open(QStringLiteral("127.0.0.1"), peer.port(), std::chrono::seconds(2), &error) != TcpLink::Status::Ok) {
            std::fprintf(stderr, "bare: %s\n", qPrintable(error));
            std::exit(1);
        }
        Header h;
        h.command = RegisterSession;
        h.session = exchange(encode_frame(h, register_session_data())).session;
        ForwardOpenParams p;
        p.to_connection_id = 1;
        p.path = backplane_port_segment(0) + logical_path(0x02, 1);
        p.connection_size = std::uint16_t(connection_size);
        p.large = connection_size > 511;
        h.command = SendRRData;
        const QByteArray open = encode_request(p.large ? LargeForwardOpen : ForwardOpen, logical_path(0x06, 1),
                                               encode_forward_open_data(p));
        exchange(encode_frame(h, encode_send_data(10, {{ItemNullAddress, {}}, {ItemUnconnectedData, open}})));
        std::vector<CpfItem> items;
        decode_send_data(QByteArrayView(buffer_).sliced(kHeaderSize), &items);
        Reply r;
        decode_reply(items.at(1).data, &r);
        ForwardOpenReply rep;
        if (r.general_status != 0 || decode_forward_open_reply(r.data, &rep)) {
            std::fprintf(stderr, "bare: forward open of %d refused\n", connection_size);
            std::exit(1);
        }
        QByteArray addr;
        put_u32(addr, rep.ot_connection_id);
        h.command = SendUnitData;
        std::uint16_t seq = 0;
        for (const QByteArray& packet : cycle_packets(tags, connection_size)) {
            QByteArray payload;
            put_u16(payload, ++seq);
            frames_.push_back(encode_frame(h, encode_send_data(0, {{ItemConnectedAddress, addr}, {ItemConnectedData, payload + packet}})));
        }
    }
    std::size_t frames() const { return frames_.size(); }
    void cycle()
    {
        for (const QByteArray& f : frames_)
            exchange(f);
    }

private:
    Header exchange(const QByteArray& frame)
    {
        const auto deadline = Steady::now() + std::chrono::seconds(2);
        link_.send_all(frame.constData(), std::size_t(frame.size()), deadline, nullptr);
        buffer_.resize(kHeaderSize);
        link_.recv_exact(buffer_.data(), kHeaderSize, deadline, nullptr);
        Header rh;
        decode_header(buffer_, &rh);
        buffer_.resize(qsizetype(kHeaderSize) + rh.length);
        link_.recv_exact(buffer_.data() + kHeaderSize, rh.length, deadline, nullptr);
        return rh;
    }

    TcpLink link_;
    std::vector<QByteArray> frames_;
    QByteArray buffer_;
};

struct Figures {
    double driver = 0;  // cycles per second
    double bare = 0;
    double ratio = 0;   // bare rate / driver rate
    double driver_frames = 0;
    std::size_t bare_frames = 0;
    int connection_size = 0;
    // CPU time of the polling thread per cycle, which the waits for the
    // server and for a CPU do not count: all of it, and the part in user space.
    double driver_cpu_us = 0;
    double bare_cpu_us = 0;
    double driver_user_us = 0;
    double bare_user_us = 0;
};

struct CpuTime {
    double total_ns = 0;
    double user_ns = 0;
};

CpuTime thread_cpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {double(t.tv_sec) * 1e9 + double(t.tv_nsec), double(u.ru_utime.tv_sec) * 1e9 + double(u.ru_utime.tv_usec) * 1e3};
}

// On a shared machine the load changes from second to second: the driver and
// the bare loop take turns in short slices, and the figures are the medians.
Figures measure(const test::LogixPeer& peer, const QStringList& tags)
{
    constexpr int kRounds = 11;
    const double slice = g_seconds / kRounds;
    auto d = std::make_shared<ABDriver>(std::make_shared<BackToBackClock>());
    if (!d->connect(Dict{{"host", Value(QStringLiteral("127.0.0.1:%1").arg(peer.port()))}})) {
        std::fprintf(stderr, "driver: %s\n", qPrintable(d->last_error()));
        std::exit(1);
    }
    std::atomic<long> cycles{0};
    // The poll thread reads its own CPU clock when asked, not every cycle.
    std::atomic<bool> sample{false};
    CpuTime sampled_cpu;  // written by the poll thread before it clears `sample`
    std::atomic<long> sampled_cycle{0};
    d->subscribe(tags.back(), [&](const Value&) {
        const long c = cycles.fetch_add(1, std::memory_order_relaxed) + 1;
        if (sample.load(std::memory_order_acquire)) {
            sampled_cpu = thread_cpu();
            sampled_cycle.store(c);
            sample.store(false, std::memory_order_release);
        }
    });
    auto sample_driver = [&] {
        sample.store(true, std::memory_order_release);
        while (sample.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return std::make_pair(sampled_cpu, sampled_cycle.load());
    };
    Figures f;
    // The connection the driver opens on its first request.
    d->start_polling(tags, 0);
    while (cycles.load() < 3)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    d->stop_polling();
    f.connection_size = peer.forward_open_sizes().back();
    BareLoop bare(peer, tags, f.connection_size);
    f.bare_frames = bare.frames();
    std::vector<double> drv, bar, ratios, drv_cpu, bar_cpu, drv_user, bar_user;
    for (int round = 0; round < kRounds; ++round) {
        d->start_polling(tags, 0);
        const long warm = cycles.load() + 3;
        while (cycles.load() < warm)
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // not a spin: the CPUs are the loops'
        const int p0 = peer.requests();
        const long c0 = cycles.load();
        auto t0 = Steady::now();
        const auto cpu0 = sample_driver();
        std::this_thread::sleep_for(std::chrono::duration<double>(slice));
        const auto cpu1 = sample_driver();
        const long c1 = cycles.load();
        const double driver_rate = double(c1 - c0) / std::chrono::duration<double>(Steady::now() - t0).count();
        f.driver_frames = double(peer.requests() - p0) / double(std::max<long>(1, c1 - c0));
        d->stop_polling();
        const double driver_n = double(std::max<long>(1, cpu1.second - cpu0.second));
        drv_cpu.push_back((cpu1.first.total_ns - cpu0.first.total_ns) / 1e3 / driver_n);
        drv_user.push_back((cpu1.first.user_ns - cpu0.first.user_ns) / 1e3 / driver_n);

        long n = 0;
        const CpuTime bare_cpu0 = thread_cpu();
        t0 = Steady::now();
        const auto end = t0 + std::chrono::duration<double>(slice);
        while (Steady::now() < end) {
            bare.cycle();
            ++n;
        }
        const double bare_rate = double(n) / std::chrono::duration<double>(Steady::now() - t0).count();
        const CpuTime bare_cpu1 = thread_cpu();
        bar_cpu.push_back((bare_cpu1.total_ns - bare_cpu0.total_ns) / 1e3 / double(std::max<long>(1, n)));
        bar_user.push_back((bare_cpu1.user_ns - bare_cpu0.user_ns) / 1e3 / double(std::max<long>(1, n)));
        drv.push_back(driver_rate);
        bar.push_back(bare_rate);
        ratios.push_back(bare_rate / driver_rate);
    }
    d->disconnect();
    f.driver = bench::median(drv);
    f.bare = bench::median(bar);
    f.ratio = bench::median(ratios);
    f.driver_cpu_us = bench::median(drv_cpu);
    f.bare_cpu_us = bench::median(bar_cpu);
    f.driver_user_us = bench::median(drv_user);
    f.bare_user_us = bench::median(bar_user);
    return f;
}

// st-ethernet-ip's readTagGroup of the same tags from a server on port
// 44818 of a loopback address of this process; a negative value when the
// client is not installed or fails.
double peer_cycles_per_s(const QStringList& tags)
{
    QProcess install;
    install.start(QStringLiteral(TORNELO_SOURCE_DIR "/scripts/logix-test-peer"), {});
    if (!install.waitForFinished(10 * 60 * 1000) || install.exitCode() != 0)
        return -1;
    const QString folder = QString::fromUtf8(install.readAllStandardOutput()).trimmed();
    const auto pid = static_cast<unsigned>(::getpid());
    const QString host = QStringLiteral("127.45.%1.%2").arg((pid >> 8) % 250 + 1).arg(pid % 250 + 1);
    test::LogixPeer peer;
    QString why;
    if (!peer.start(&why, host, kPort))
        return -1;
    for (int i = 0; i < tags.size(); ++i)
        peer.set_dint(tags[i], i);
    QProcess node;
    node.setWorkingDirectory(folder);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), folder + QStringLiteral("/node_modules"));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {QStringLiteral(TORNELO_SOURCE_DIR "/bench/logix_read_baseline.js"), host,
                                        QString::number(tags.size()), QString::number(g_seconds)});
    if (!node.waitForFinished(int(g_seconds * 1000) + 60000) || node.exitCode() != 0) {
        std::fprintf(stderr, "st-ethernet-ip: %s\n", node.readAllStandardError().right(300).constData());
        return -1;
    }
    return node.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        g_seconds = std::atof(argv[1]);
    const bool with_peer = !(argc > 2 && std::strcmp(argv[2], "--no-peer") == 0);
    test::LogixPeer peer;
    QString why;
    if (!peer.start(&why)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(why));
        return 1;
    }
    std::vector<int> counts{10, 100, 1000};
    if (argc > 3) {
        counts.clear();
        for (const QString& c : QString::fromLatin1(argv[3]).split(u',', Qt::SkipEmptyParts))
            counts.push_back(std::max(1, c.toInt()));
    }
    for (int n : counts) {
        const QStringList tags = tag_names(n);
        for (int i = 0; i < n; ++i)
            peer.set_dint(tags[i], i);
        const Figures f = measure(peer, tags);
        const double st = with_peer ? peer_cycles_per_s(tags) : -1;
        std::printf("%5d tags, connection of %d bytes: ABDriver %8.1f cycles/s (%.1f frames/cycle)   bare loop %8.1f "
                    "cycles/s (%zu frames/cycle)   ratio %.2fx (median of 11 slices)   CPU per cycle %.1f us vs %.1f us"
                    " (user %.1f us vs %.1f us)"
                    "   st-ethernet-ip readTagGroup %s\n",
                    n, f.connection_size, f.driver, f.driver_frames, f.bare, f.bare_frames, f.ratio, f.driver_cpu_us,
                    f.bare_cpu_us, f.driver_user_us, f.bare_user_us,
                    st < 0 ? "unavailable" : qPrintable(QStringLiteral("%1 cycles/s").arg(st, 0, 'f', 1)));
        std::fflush(stdout);
    }
    return 0;
}
