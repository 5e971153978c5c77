// Notifications per second that an independent client's subscription (npm
// node-opcua-client) gets for 1,000 monitored items whose values change
// every 10 ms, from
//   ours       - OpcUaServerService, fed by update_tag for every tag;
//   node-opcua - npm node-opcua-server changing its own nodes (the baseline),
// in the same run with the same client.
//
//   opcua_subscribe_bench [seconds per measurement, default 5]
#include "comms/opcua/opcua_server.h"

#include "support/opcua_peer.h"

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace hmi;

namespace {

constexpr int NODES = 1000;
constexpr auto CHANGE_EVERY = std::chrono::milliseconds(10);

double client_rate(const QString& npm_dir, const QString& url, const QString& prefix, double seconds)
{
    QProcess p;
    p.start(QStringLiteral("node"), {QStringLiteral(TORNELO_SOURCE_DIR "/bench/opcua_subscribe_baseline.mjs"), npm_dir,
                                     url, prefix, QString::number(NODES), QString::number(seconds)});
    if (!p.waitForFinished(static_cast<int>(seconds * 1000) + 60'000))
        return 0;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("notifications_per_second "))
            return line.mid(25).toDouble();
    }
    std::fprintf(stderr, "client failed: %s\n", p.readAllStandardError().right(400).constData());
    return 0;
}

double ours(const QString& npm_dir, double seconds)
{
    comms::OpcUaServerService service(
        [](const QString&, const Value&, const comms::OpcUaServerService::WriteReply& reply) {
            reply(comms::OpcUaServerService::WriteVerdict::NotWritable);
        });
    service.set_bind_address(QStringLiteral("127.0.0.1"));
    std::vector<comms::OpcUaServerService::ExposedTag> tags;
    QStringList names;
    for (int i = 0; i < NODES; ++i) {
        names << QStringLiteral("Bench.%1").arg(i);
        tags.push_back({names.back(), Value(i * 0.5), comms::OpcUaServerService::Holds::Real, false});
    }
    if (!service.start(tags, 0)) {
        std::fprintf(stderr, "our server: %s\n", qPrintable(service.last_error()));
        return 0;
    }
    // The project side: every tag gets a new value every 10 ms, as a poll
    // of 1,000 tags would deliver them.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        long tick = 0;
        auto next = std::chrono::steady_clock::now();
        while (feeding.load()) {
            ++tick;
            for (int i = 0; i < NODES; ++i)
                service.update_tag(names[i], Value(double(tick) + i * 0.5));
            next += CHANGE_EVERY;
            std::this_thread::sleep_until(next);
        }
    });
    const double rate = client_rate(npm_dir, QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(service.port()),
                                    QStringLiteral("ns=2;s=Bench."), seconds);
    feeding = false;
    feeder.join();
    service.stop();
    return rate;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    hmi::test::OpcUaPeer peer;
    if (!peer.start(NODES, 0, int(CHANGE_EVERY.count()))) {
        std::fprintf(stderr, "no OPC UA server: %s\n", qPrintable(peer.why()));
        return 1;
    }
    std::printf("%d monitored items changing every %lld ms, %.0f s each\n", NODES,
                static_cast<long long>(CHANGE_EVERY.count()), seconds);
    const double base = client_rate(peer.npm_dir(), peer.url(), QStringLiteral("ns=1;s=Bench."), seconds);
    peer.stop();
    const double own = ours(peer.npm_dir(), seconds);
    std::printf("%-30s %12.0f notifications/s\n", "node-opcua-server (baseline)", base);
    std::printf("%-30s %12.0f notifications/s  (%.2fx)\n", "OpcUaServerService", own, base > 0 ? own / base : 0.0);
    return 0;
}
