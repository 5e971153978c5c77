// The web viewer's delivery: values per second delivered to 1, 20 and 100
// WebSocket clients on loopback, beside a bare QWebSocketServer on a thread
// of its own sending the same pre-encoded messages to the same number of
// clients, in the same run (goal: at least 0.9 of the bare rate); and the
// cost of writing one update message and of one publish with 0 and 20
// clients connected. The bare server is handed its messages as the viewer
// hands over its updates, in batches with one wake of its loop each; beside
// it, for comparison with earlier figures, the bare server handed one
// queued call per message.
//
// One client takes 20-40 ms a round, short enough for one descheduled
// thread on a shared machine to halve or double a single ratio: that case
// runs in alternating rounds (viewer, bare, viewer, ...) and reports each
// ratio and their median, and the CPU time the viewer's own thread spends
// on each value delivered (steadier than a rate on a loaded machine).
//
// With "tags", only the case of 1,000 tags, each published in turn, to 20
// and to 150 clients: the CPU the viewer's thread spends per value
// delivered, the median of the given rounds.
//
//   web_viewer_bench [rounds of the one-client case, default 9]
//   web_viewer_bench tags [rounds, default 5]
#include "bench_timing.h"
#include "features/webviewer/core/web_viewer_server.h"
#include "features/webviewer/core/wire_json.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutex>
#include <QThread>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using hmi::Dict;
using hmi::Value;
using hmi::bench::seconds_since;
using hmi::comms::TagWebViewerService;

constexpr int kValues = 20000;

// Clients on a thread of their own, counting the messages they receive.
class ClientPool : public QObject {
public:
    std::atomic<long> received{0};
    std::atomic<int> open{0};
    void connect_all(int port, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            QObject::connect(socket, &QWebSocket::connected, this, [this] { ++open; });
            QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString&) { ++received; });
            socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        }
    }
    void close_all()
    {
        for (QWebSocket* s : findChildren<QWebSocket*>())
            delete s;
    }
};

// A bare server: every client gets each pre-encoded message. Handed over
// either one queued call per message, or as the viewer hands over its
// updates: appended to a locked list, the loop woken once for each batch,
// the frames flushed every kFlushEvery messages of a batch.
class BareServer : public QObject {
public:
    static constexpr std::size_t kFlushEvery = 1024;
    QMutex mutex;
    std::vector<QString> outbox;  // guarded by mutex
    QWebSocketServer server{QStringLiteral("bare"), QWebSocketServer::NonSecureMode, this};
    std::vector<QWebSocket*> clients;
    std::atomic<int> port{0};
    void begin()
    {
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        QObject::connect(&server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* c = server.nextPendingConnection())
                clients.push_back(c);
        });
    }
    void send(const QString& text)
    {
        for (QWebSocket* c : clients)
            c->sendTextMessage(text);
    }
    // From the publishing thread.
    void post(const QString& text)
    {
        QMutexLocker lock(&mutex);
        const bool wake = outbox.empty();
        outbox.push_back(text);
        if (wake)
            QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
    }
    void drain()
    {
        std::vector<QString> batch;
        {
            QMutexLocker lock(&mutex);
            batch.swap(outbox);
        }
        std::size_t sent = 0;
        for (const QString& text : batch) {
            send(text);
            if (++sent % kFlushEvery == 0 && sent < batch.size())
                for (QWebSocket* c : clients)
                    c->flush();
        }
    }
};

template <typename Fn>
void on_thread(QObject* object, Fn fn)
{
    QMetaObject::invokeMethod(object, fn, Qt::BlockingQueuedConnection);
}

bool wait_for(const std::function<bool()>& done)
{
    const auto t0 = hmi::bench::Clock::now();
    while (!done()) {
        if (seconds_since(t0) > 20) {
            std::fprintf(stderr, "gave up waiting\n");
            return false;
        }
        QThread::yieldCurrentThread();
    }
    return true;
}

// The clients of the pool all read on one thread and fall behind in a burst
// as no tablet would: the backlog and lag limits are lifted here; and they
// all come from one address, at once, which may hold every place.
hmi::comms::WebViewerLimits bench_limits()
{
    hmi::comms::WebViewerLimits limits;
    limits.max_backlog = qint64(1) << 30;
    limits.max_lag = std::chrono::hours(1);
    limits.max_clients_per_address = limits.max_clients;
    limits.max_pending_per_address = limits.max_pending_requests;
    return limits;
}

double viewer_rate(ClientPool& pool, int clients, double* cpu_ns_per_value = nullptr)
{
    TagWebViewerService service(bench_limits());
    service.start(Dict(), 0, QStringLiteral("127.0.0.1"));
    pool.received = 0;
    pool.open = 0;
    const int port = service.port();
    on_thread(&pool, [&pool, port, clients] { pool.connect_all(port, clients); });
    wait_for([&] { return pool.received == clients; });  // every snapshot
    const double cpu0 = hmi::bench::thread_cpu_seconds("TagWebViewerSer");
    const auto t0 = hmi::bench::Clock::now();
    for (int i = 0; i < kValues; ++i)
        service.publish(QStringLiteral("Line1.Flow"), Value(i * 0.5));
    wait_for([&] { return pool.received == long(clients) * (kValues + 1); });
    const double s = seconds_since(t0);
    if (cpu_ns_per_value)
        *cpu_ns_per_value =
            (hmi::bench::thread_cpu_seconds("TagWebViewerSer") - cpu0) * 1e9 / (double(kValues) * clients);
    on_thread(&pool, [&pool] { pool.close_all(); });
    return double(kValues) * clients / s;
}

// Values of 1,000 tags, each published in turn, delivered to `clients`
// clients: the CPU the viewer's thread spends per value delivered, in ns.
double many_tags_cpu_ns(ClientPool& pool, int clients, double* rate = nullptr)
{
    constexpr int kTags = 1000;
    std::vector<QString> names;
    Dict initial;
    for (int t = 0; t < kTags; ++t) {
        names.push_back(QStringLiteral("Line%1.Flow").arg(t));
        initial.set(names.back(), Value(0.0));
    }
    TagWebViewerService service(bench_limits());
    service.start(initial, 0, QStringLiteral("127.0.0.1"));
    pool.received = 0;
    pool.open = 0;
    const int port = service.port();
    on_thread(&pool, [&pool, port, clients] { pool.connect_all(port, clients); });
    wait_for([&] { return pool.received == clients; });  // every snapshot
    // The thread of the round before is gone from the system's list by now.
    QThread::msleep(100);
    const double cpu0 = hmi::bench::thread_cpu_seconds("TagWebViewerSer");
    const auto t0 = hmi::bench::Clock::now();
    for (int i = 0; i < kValues; ++i)
        service.publish(names[std::size_t(i % kTags)], Value(i * 0.5));
    wait_for([&] { return pool.received == long(clients) * (kValues + 1); });
    const double s = seconds_since(t0);
    const double cpu = hmi::bench::thread_cpu_seconds("TagWebViewerSer") - cpu0;
    on_thread(&pool, [&pool] { pool.close_all(); });
    if (rate)
        *rate = double(kValues) * clients / s;
    return cpu * 1e9 / (double(kValues) * clients);
}

enum class Handover { PerMessage, Batched };

double bare_rate(ClientPool& pool, int clients, Handover handover = Handover::Batched)
{
    QThread thread;
    auto* bare = new BareServer;
    bare->moveToThread(&thread);
    thread.start();
    on_thread(bare, [bare] { bare->begin(); });
    pool.received = 0;
    pool.open = 0;
    const int port = bare->port;
    on_thread(&pool, [&pool, port, clients] { pool.connect_all(port, clients); });
    wait_for([&] { return pool.open == clients; });
    wait_for([&] { return int(bare->clients.size()) == clients; });
    std::vector<QString> messages;
    messages.reserve(kValues);
    for (int i = 0; i < kValues; ++i)
        messages.push_back(QString::fromLatin1(hmi::webviewer::update_message(QStringLiteral("Line1.Flow"), Value(i * 0.5))));
    const auto t0 = hmi::bench::Clock::now();
    if (handover == Handover::Batched)
        for (int i = 0; i < kValues; ++i)
            bare->post(messages[std::size_t(i)]);
    else
        for (int i = 0; i < kValues; ++i)
            QMetaObject::invokeMethod(bare, [bare, text = messages[std::size_t(i)]] { bare->send(text); },
                                      Qt::QueuedConnection);
    wait_for([&] { return pool.received == long(clients) * kValues; });
    const double s = seconds_since(t0);
    on_thread(&pool, [&pool] { pool.close_all(); });
    QMetaObject::invokeMethod(bare, [bare] { delete bare; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    return double(kValues) * clients / s;
}

// One update message written, the median of 5 rounds.
double encode_ns()
{
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = hmi::bench::Clock::now();
        for (int i = 0; i < kValues; ++i) {
            QByteArray message = hmi::webviewer::update_message(QStringLiteral("Line1.Flow"), Value(i * 0.5));
            hmi::bench::clobber(message.data());
        }
        rounds.push_back(hmi::bench::ns_since(t0) / kValues);
    }
    return hmi::bench::median(rounds);
}

double publish_ns(ClientPool& pool, int clients)
{
    TagWebViewerService service(bench_limits());
    service.start(Dict(), 0, QStringLiteral("127.0.0.1"));
    pool.received = 0;
    const int port = service.port();
    if (clients)
        on_thread(&pool, [&pool, port, clients] { pool.connect_all(port, clients); });
    wait_for([&] { return pool.received == clients; });
    const auto t0 = hmi::bench::Clock::now();
    for (int i = 0; i < kValues; ++i)
        service.publish(QStringLiteral("Line1.Flow"), Value(i * 0.5));
    const double ns = hmi::bench::ns_since(t0) / kValues;
    wait_for([&] { return pool.received == long(clients) * (kValues + 1); });
    on_thread(&pool, [&pool] { pool.close_all(); });
    return ns;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QThread client_thread;
    ClientPool pool;
    pool.moveToThread(&client_thread);
    client_thread.start();
    std::printf("%d values per run\n", kValues);
    if (argc > 1 && std::strcmp(argv[1], "tags") == 0) {
        const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
        for (int clients : {20, 150}) {
            std::vector<double> cpu, rates;
            for (int round = 0; round < rounds; ++round) {
                double rate = 0;
                cpu.push_back(many_tags_cpu_ns(pool, clients, &rate));
                rates.push_back(rate);
            }
            std::printf("1000 tags, %3d clients: the viewer's thread spends %.0f ns of CPU per value delivered at "
                        "the median of %d rounds (min %.0f, max %.0f); %.0f values/s delivered\n",
                        clients, hmi::bench::median(cpu), rounds, *std::min_element(cpu.begin(), cpu.end()),
                        *std::max_element(cpu.begin(), cpu.end()), hmi::bench::median(rates));
        }
        QMetaObject::invokeMethod(&pool, [&pool] { pool.moveToThread(QCoreApplication::instance()->thread()); },
                                  Qt::BlockingQueuedConnection);
        client_thread.quit();
        client_thread.wait();
        return 0;
    }
    const int single_client_rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    {
        std::vector<double> ratios, per_message, cpu;
        std::printf("  1 client, %d alternating rounds (viewer, batched bare, per-message bare):",
                    single_client_rounds);
        for (int round = 0; round < single_client_rounds; ++round) {
            double cpu_ns = 0;
            const double viewer = viewer_rate(pool, 1, &cpu_ns);
            cpu.push_back(cpu_ns);
            const double bare = bare_rate(pool, 1);
            const double bare_each = bare_rate(pool, 1, Handover::PerMessage);
            ratios.push_back(viewer / bare);
            per_message.push_back(viewer / bare_each);
            std::printf(" %.2f", viewer / bare);
        }
        std::printf("\n  1 client: median ratio %.2f (goal >= 0.9; min %.2f, max %.2f); "
                    "against the per-message bare server %.2f\n",
                    hmi::bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), hmi::bench::median(per_message));
        std::printf("  1 client: the viewer's thread spends %.0f ns of CPU per value at the median\n",
                    hmi::bench::median(cpu));
    }
    for (int clients : {1, 20, 100}) {
        const double viewer = viewer_rate(pool, clients);
        const double bare = bare_rate(pool, clients);
        const double bare_each = bare_rate(pool, clients, Handover::PerMessage);
        std::printf("%3d clients: viewer %10.0f values/s delivered, bare %10.0f values/s, ratio %.2f "
                    "(per-message bare %10.0f values/s, ratio %.2f)\n",
                    clients, viewer, bare, viewer / bare, bare_each, viewer / bare_each);
    }
    std::printf("encode one update: %.0f ns\n", encode_ns());
    for (int clients : {0, 20})
        std::printf("publish with %2d clients: %.0f ns\n", clients, publish_ns(pool, clients));
    QMetaObject::invokeMethod(&pool, [&pool] { pool.moveToThread(QCoreApplication::instance()->thread()); },
                              Qt::BlockingQueuedConnection);
    client_thread.quit();
    client_thread.wait();
    return 0;
}
