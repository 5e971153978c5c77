// Logix polling: poll cycles per second of ABDriver over N DINT tags against
// the tests' Logix server on loopback, beside a bare loop that sends the
// same packets (pre-encoded, the same Multiple Service Packets per cycle)
// over a plain TcpLink to the same server in the same run and decodes
// nothing. The driver polls on the real clock with no pause between cycles.
//
//   logix_poll_bench [seconds per measurement, default 3]
//
// Goal: the driver within 1.2x of the bare loop's time per cycle. The npm
// client st-ethernet-ip's readTagGroup of the same tags is printed beside
// them as another client's figure.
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
#include <thread>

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

double driver_cycles_per_s(const test::LogixPeer& peer, const QStringList& tags, int* packets)
{
    auto d = std::make_shared<ABDriver>(std::make_shared<BackToBackClock>());
    if (!d->connect(Dict{{"host", Value(QStringLiteral("127.0.0.1:%1").arg(peer.port()))}})) {
        std::fprintf(stderr, "driver: %s\n", qPrintable(d->last_error()));
        std::exit(1);
    }
    std::atomic<long> cycles{0};
    d->subscribe(tags.back(), [&](const Value&) { cycles.fetch_add(1); });
    d->start_polling(tags, 0);
    while (cycles.load() < 3)
        std::this_thread::yield();
    const int before_packets = peer.requests();
    const long c0 = cycles.load();
    const auto t0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    const long c1 = cycles.load();
    const auto t1 = Steady::now();
    *packets = int((peer.requests() - before_packets) / std::max<long>(1, c1 - c0));
    d->stop_polling();
    d->disconnect();
    return double(c1 - c0) / std::chrono::duration<double>(t1 - t0).count();
}

// The packets of one cycle as the client packs them for DINT tags.
std::vector<QByteArray> cycle_packets(const QStringList& tags)
{
    std::vector<QByteArray> out;
    std::vector<QByteArray> parts;
    int req = 0, rep = 0;
    const int budget = 504 - 10;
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

double bare_cycles_per_s(const test::LogixPeer& peer, const QStringList& tags)
{
    TcpLink link;
    QString error;
    if (link.open(QStringLiteral("127.0.0.1"), peer.port(), std::chrono::seconds(2), &error) != TcpLink::Status::Ok) {
        std::fprintf(stderr, "bare: %s\n", qPrintable(error));
        std::exit(1);
    }
    auto exchange = [&](const Header& h, const QByteArray& data) {
        const QByteArray f = encode_frame(h, data);
        const auto deadline = Steady::now() + std::chrono::seconds(2);
        link.send_all(f.constData(), std::size_t(f.size()), deadline, nullptr);
        char head[kHeaderSize];
        link.recv_exact(head, kHeaderSize, deadline, nullptr);
        Header rh;
        decode_header(QByteArrayView(head, kHeaderSize), &rh);
        QByteArray body(rh.length, '\0');
        link.recv_exact(body.data(), std::size_t(body.size()), deadline, nullptr);
        return std::make_pair(rh, body);
    };
    Header h;
    h.command = RegisterSession;
    h.session = exchange(h, register_session_data()).first.session;
    ForwardOpenParams p;
    p.to_connection_id = 1;
    p.path = backplane_port_segment(0) + logical_path(0x02, 1);
    h.command = SendRRData;
    const auto fo = exchange(h, encode_send_data(10, {{ItemNullAddress, {}},
                                                      {ItemUnconnectedData, encode_request(ForwardOpen, logical_path(0x06, 1), encode_forward_open_data(p))}}));
    std::vector<CpfItem> items;
    decode_send_data(fo.second, &items);
    Reply r;
    decode_reply(items[1].data, &r);
    ForwardOpenReply rep;
    decode_forward_open_reply(r.data, &rep);
    QByteArray addr;
    put_u32(addr, rep.ot_connection_id);
    h.command = SendUnitData;
    std::vector<QByteArray> frames;
    std::uint16_t seq = 0;
    for (const QByteArray& packet : cycle_packets(tags)) {
        QByteArray payload;
        put_u16(payload, ++seq);
        frames.push_back(encode_send_data(0, {{ItemConnectedAddress, addr}, {ItemConnectedData, payload + packet}}));
    }
    long cycles = 0;
    const auto t0 = Steady::now();
    const auto end = t0 + std::chrono::duration<double>(g_seconds);
    while (Steady::now() < end) {
        for (const QByteArray& f : frames)
            exchange(h, f);
        ++cycles;
    }
    return double(cycles) / std::chrono::duration<double>(Steady::now() - t0).count();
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
    test::LogixPeer peer;
    QString why;
    if (!peer.start(&why)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(why));
        return 1;
    }
    for (int n : {10, 100, 1000}) {
        const QStringList tags = tag_names(n);
        for (int i = 0; i < n; ++i)
            peer.set_dint(tags[i], i);
        int packets = 0;
        const double drv = driver_cycles_per_s(peer, tags, &packets);
        const double bare = bare_cycles_per_s(peer, tags);
        const double st = peer_cycles_per_s(tags);
        std::printf("%5d tags: ABDriver %8.1f cycles/s (%d frames/cycle)   bare loop %8.1f cycles/s (%zu frames/cycle)   ratio %.2fx"
                    "   st-ethernet-ip readTagGroup %s\n",
                    n, drv, packets, bare, cycle_packets(tags).size(), bare / drv,
                    st < 0 ? "unavailable" : qPrintable(QStringLiteral("%1 cycles/s").arg(st, 0, 'f', 1)));
    }
    return 0;
}
