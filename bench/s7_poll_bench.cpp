// S7 polling: REAL tags per second that SiemensDriver delivers to its
// subscribers from a real S7 server on loopback (node-snap7's S7Server, the
// tests' peer), beside node-snap7's own client reading the same tags from the
// same server in the same run:
//   node-snap7 multi-var  ReadMultiVars, one item per tag, 20 items per call;
//   node-snap7 block      DBRead of the byte range the tags cover;
//   S7Client block        our client's db_read of that range, no driver.
// Every reader decodes every value. The driver polls on the real clock with no
// pause between cycles (its interval sleeps return at once).
//
//   s7_poll_bench [seconds per measurement, default 3] [tags, default 1000] [stride, default 4]
//
// Tag i is the REAL at byte i * stride of DB1: with the default stride the
// tags are contiguous (the driver reads them as block items); with stride 8
// no two adjoin, and the driver reads across the 4-byte gaps (it sends as
// many requests as the block read); from stride 28 on, the gaps are wider
// than it reads across and it sends 20 items per request, as ReadMultiVars.
// "S7Client one item per tag" is that last plan, on any stride.
#include "comms/s7/s7_client.h"
#include "comms/s7/siemens_driver.h"
#include "comms/s7/s7_peer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace hmi;
using namespace hmi::comms;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kDb = 1;
double g_seconds = 3.0;
int g_tags = 1000;
int g_stride = 4;
int range_bytes()
{
    return (g_tags - 1) * g_stride + 4;
}

class BackToBackClock final : public Clock {
public:
    time_point now() const override { return Steady::now(); }
    bool sleep_until(StopSignal& signal, time_point) const override { return !signal.stopped(); }
};

QStringList tag_addresses()
{
    QStringList tags;
    for (int i = 0; i < g_tags; ++i)
        tags << QStringLiteral("DB%1.%2.REAL").arg(kDb).arg(i * g_stride);
    return tags;
}

double driver_rate()
{
    auto d = std::make_shared<SiemensDriver>(std::make_shared<BackToBackClock>());
    if (!d->connect(Dict{{QStringLiteral("host"), Value(test::S7Peer::host())},
                         {QStringLiteral("rack"), Value(0)},
                         {QStringLiteral("slot"), Value(1)}})) {
        std::fprintf(stderr, "driver: %s\n", qPrintable(d->last_error()));
        return 0;
    }
    std::atomic<long long> n{0};
    const QStringList tags = tag_addresses();
    for (const QString& t : tags)
        d->subscribe(t, [&n](const Value&) { n.fetch_add(1, std::memory_order_relaxed); });
    d->start_polling(tags, 100);
    const auto warm_deadline = Steady::now() + std::chrono::seconds(30);
    while (n.load() < 2LL * g_tags && Steady::now() < warm_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long long n0 = n.load();
    const auto start = Steady::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    const long long n1 = n.load();
    const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
    d->disconnect();
    if (!d->last_error().isEmpty())
        std::fprintf(stderr, "driver's last error: %s\n", qPrintable(d->last_error()));
    return double(n1 - n0) / elapsed;
}

float real_at(const uchar* p)
{
    const quint32 bits = qFromBigEndian<quint32>(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Tags per second of our client, reading every tag once per call of
// `cycle`, which adds the values it decoded to `sink`; 0 on a failure.
template <class Cycle>
double client_rate(Cycle cycle)
{
    S7Client client;
    if (!client.connect(test::S7Peer::host(), 0, 1).ok())
        return 0;
    long long tags = 0;
    double sink = 0;
    const auto start = Steady::now();
    const auto end = start + std::chrono::duration<double>(g_seconds);
    while (Steady::now() < end) {
        if (!cycle(client, &sink))
            return 0;
        tags += g_tags;
    }
    if (sink < 0)
        std::fputs("", stderr);
    return double(tags) / std::chrono::duration<double>(Steady::now() - start).count();
}

double client_block_rate()
{
    QByteArray bytes;
    return client_rate([&](S7Client& client, double* sink) {
        if (!client.db_read(kDb, 0, range_bytes(), &bytes).ok())
            return false;
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        for (int i = 0; i < g_tags; ++i)
            *sink += real_at(p + g_stride * i);
        return true;
    });
}

// Our client reading one 4-byte item per tag, 20 items to a request: the
// requests a poll cycle sent for tags with gaps between them before it read
// across small gaps.
double client_item_per_tag_rate()
{
    std::vector<s7::Item> items;
    std::vector<s7::ItemResult> results;
    return client_rate([&](S7Client& client, double* sink) {
        for (int first = 0; first < g_tags; first += s7::kMaxReadItems) {
            items.clear();
            for (int i = first; i < std::min(g_tags, first + s7::kMaxReadItems); ++i)
                items.push_back(s7::Item{kDb, i * g_stride, 0, s7::Transport::DWord, 1});
            if (!client.read_items(items, &results).ok())
                return false;
            for (const auto& r : results)
                *sink += real_at(reinterpret_cast<const uchar*>(r.bytes.constData()));
        }
        return true;
    });
}

struct NodeFigures {
    double multivar = 0, block = 0;
};

NodeFigures node_snap7_rates(const QString& npm_dir)
{
    NodeFigures f;
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), npm_dir + QStringLiteral("/node_modules"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("node"), {QStringLiteral(TORNELO_SOURCE_DIR "/bench/s7_read_baseline.js"),
                                     test::S7Peer::host(), QString::number(kDb), QString::number(g_tags),
                                     QString::number(g_seconds), QString::number(g_stride)});
    if (!p.waitForFinished(static_cast<int>(g_seconds * 2000) + 60'000))
        return f;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("multivar_per_second "))
            f.multivar = line.mid(20).toDouble();
        else if (line.startsWith("block_per_second "))
            f.block = line.mid(17).toDouble();
    }
    if (f.multivar == 0 || f.block == 0)
        std::fprintf(stderr, "node-snap7 baseline: %s\n", p.readAllStandardError().right(400).constData());
    return f;
}

QString peer_npm_dir()
{
    QProcess p;
    p.start(QStringLiteral(TORNELO_SOURCE_DIR "/scripts/s7-test-peer"), {});
    p.waitForFinished(10 * 60 * 1000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        g_seconds = std::max(0.2, std::atof(argv[1]));
    if (argc > 2)
        g_tags = std::max(1, std::atoi(argv[2]));
    if (argc > 3)
        g_stride = std::max(4, std::atoi(argv[3]));
    test::S7Peer peer;
    QString why;
    if (peer.start({{kDb, range_bytes()}}, &why) != test::S7Peer::Start::Running) {
        std::fprintf(stderr, "no S7 server: %s\n", qPrintable(why));
        return 1;
    }
    // Distinct values, so a decoding slip would show in the sums.
    QByteArray bytes(range_bytes(), '\0');
    for (int i = 0; i < g_tags; ++i) {
        const float f = 0.5f * float(i);
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        qToBigEndian(bits, reinterpret_cast<uchar*>(bytes.data()) + g_stride * i);
    }
    peer.set(kDb, 0, bytes);
    const QString npm_dir = peer_npm_dir();

    std::printf("reading %d REAL tags %d bytes apart in DB%d from %s:102, %.1f s each\n", g_tags, g_stride, kDb,
                qPrintable(test::S7Peer::host()), g_seconds);
    const NodeFigures node = node_snap7_rates(npm_dir);
    const double block = client_block_rate();
    const double per_tag = client_item_per_tag_rate();
    const double driver = driver_rate();
    const double best = std::max(node.multivar, node.block);
    auto ratio = [&](double v) { return best > 0 ? v / best : 0.0; };
    std::printf("%-34s %12.0f tags/s  (%.2fx best node-snap7)\n", "node-snap7 ReadMultiVars (20/call)",
                node.multivar, ratio(node.multivar));
    std::printf("%-34s %12.0f tags/s  (%.2fx)\n", "node-snap7 DBRead block", node.block, ratio(node.block));
    std::printf("%-34s %12.0f tags/s  (%.2fx)\n", "S7Client db_read block", block, ratio(block));
    std::printf("%-34s %12.0f tags/s  (%.2fx)\n", "S7Client one item per tag (20/req)", per_tag, ratio(per_tag));
    std::printf("%-34s %12.0f tags/s  (%.2fx)\n", "SiemensDriver poll loop", driver, ratio(driver));
    if (driver > 0)
        std::printf("S7Client block / SiemensDriver %.2f (target 1.5 or less)\n", block / driver);
    return 0;
}
