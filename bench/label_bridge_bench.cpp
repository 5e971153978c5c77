// The label tag bridge under load: 8 client threads of POST "/read" (50
// names each, from a 5,000-tag view) against the same 8 threads of GET
// "/ping" on one server, in interleaved rounds of one process. "/ping" is
// the bridge's floor (a connection, the token check, a one-line reply);
// "/read" adds the body, the view's lock and 50 look-ups, and the encoding
// of 50 values. Reports requests per second and the 99th percentile of the
// request time for each, the median over the rounds with its spread, and
// their ratio (goal: "/read" within 1.5x of "/ping").
//
// Beside it, the receive path's side of the view: the longest set_value of
// a round alone and while another thread builds the "/tags" records of the
// 5,000-tag view without a pause (the records are built outside the view's
// lock, so a set never waits for a whole build).
//
// With "--bodies [clients]": that many clients (300 by default) with the
// token, at once, each POSTing "/read" with a body of the largest size the
// bridge takes (4 MB), all the same bytes on the clients' side: the
// process's peak resident size above what it held before, how many were
// answered and how many refused at the connection bound.
//   build/release/bin/label_bridge_bench --bodies [clients]
//
// And the GUI thread's side at a Run-mode start: set_tags of a 20,000-tag
// list seen first, and of the new list a connect's merge makes of it (the
// same records at their places, 50 tags added), in alternating rounds.
#include "features/label_print/core/engine/bridge_client.h"
#include "features/label_print/core/engine/tag_bridge.h"
#include "features/label_print/core/label_print.h"

#include "bench_memory.h"
#include "bench_timing.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace hmi;
using namespace hmi::label;
using hmi::bench::Clock;

constexpr int THREADS = 8;
constexpr int TAGS = 5000;
constexpr int NAMES = 50;
constexpr int REQUESTS_PER_THREAD = 150;
constexpr int ROUNDS = 7;
constexpr int SETS = 20000;
constexpr int UNKNOWN = 16000;

struct Round {
    double per_second;
    double p99_ms;
};

Round run(const QString& path, const std::optional<Value>& payload)
{
    std::vector<std::vector<double>> times(THREADS);
    const Clock::time_point t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            times[std::size_t(t)].reserve(REQUESTS_PER_THREAD);
            for (int i = 0; i < REQUESTS_PER_THREAD; ++i) {
                const Clock::time_point r0 = Clock::now();
                (void)bridge_request(path, payload);
                times[std::size_t(t)].push_back(hmi::bench::ms_since(r0));
            }
        });
    for (std::thread& t : threads)
        t.join();
    const double seconds = hmi::bench::seconds_since(t0);
    std::vector<double> all;
    for (const auto& v : times)
        all.insert(all.end(), v.begin(), v.end());
    return {double(all.size()) / seconds, hmi::bench::p99(std::move(all))};
}

// The longest of a round's set_value calls in microseconds, with or without
// a thread building the tag records all along.
double longest_set_value_us(LabelTagView& view, const QStringList& names, bool beside_tag_list)
{
    std::atomic<bool> done{false};
    std::atomic<int> lists{0};
    std::thread lister;
    if (beside_tag_list)
        lister = std::thread([&] {
            while (!done.load()) {
                (void)view.records();
                ++lists;
            }
        });
    // The lister has built at least once: the sets meet it at work.
    while (beside_tag_list && lists.load() == 0)
        std::this_thread::yield();
    std::vector<double> times;
    times.reserve(SETS);
    for (int i = 0; i < SETS; ++i) {
        const Clock::time_point t0 = Clock::now();
        view.set_value(names[i % names.size()], Value(double(i)));
        times.push_back(hmi::bench::ns_since(t0) / 1000.0);
    }
    done = true;
    if (lister.joinable())
        lister.join();
    return *std::max_element(times.begin(), times.end());
}

// One set_tags call, in microseconds.
double set_tags_us(LabelTagView& view, const List& tags)
{
    const auto t0 = hmi::bench::Clock::now();
    view.set_tags(tags);
    return hmi::bench::ns_since(t0) / 1000.0;
}

void merge_rows()
{
    constexpr int kStartTags = 20000, kAdded = 50, kRounds = 21;
    List tags;
    for (int i = 0; i < kStartTags; ++i)
        tags.append(Value(Dict{{"name", Value(QStringLiteral("Tag%1").arg(i))},
                               {"data_type", Value(i % 3 ? "INT" : "BOOL")},
                               {"description", Value(QStringLiteral("tag %1").arg(i))}}));
    List merged;
    for (const Value& t : tags)
        merged.append(t);
    for (int i = 0; i < kAdded; ++i)
        merged.append(Value(Dict{{"name", Value(QStringLiteral("_Sim%1").arg(i))}, {"data_type", Value("INT")}}));
    std::vector<double> first, after_merge, ratio;
    for (int r = 0; r < kRounds; ++r) {
        LabelTagView view;
        first.push_back(set_tags_us(view, tags));
        after_merge.push_back(set_tags_us(view, merged));
        ratio.push_back(after_merge.back() / first.back());
    }
    hmi::bench::print_spread("set_tags, 20,000 tags seen first", first, "us");
    hmi::bench::print_spread("set_tags, the list merged at a connect", after_merge, "us");
    hmi::bench::print_spread("merged / first ratio", ratio, "x");
}

int bodies_bench(int clients)
{
    BridgeCallables c;
    c.list_tags = [] { return List(); };
    c.read = [](const QString&) { return std::optional<Value>(Value(1)); };
    c.write = [](const QString&, const Value&, const WriteAnswer& answer) { answer(std::nullopt); };
    c.subscribe = [](const QStringList&) {};
    c.project_name = [] { return QStringLiteral("Bench"); };
    const BridgeLimits limits;
    TagBridgeServer bridge(c, limits);
    if (!bridge.start())
        return 1;
    QByteArray body = R"({"names": ["A"]})";
    body += QByteArray(limits.max_body - body.size(), ' ');
    const QByteArray head = "POST /read HTTP/1.0\r\nX-Bridge-Token: " + bridge.token().toLatin1() +
                            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    bench::reset_peak();
    const long before = bench::status_kb("VmRSS:");
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(quint16(bridge.port()));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            timeval wait{30, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                        ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
            for (qsizetype at = 0; sent && at < body.size();) {
                const ssize_t n = ::send(fd, body.constData() + at, size_t(body.size() - at), MSG_NOSIGNAL);
                sent = n > 0;
                at += n;
            }
            QByteArray got;
            char buffer[4096];
            for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                got.append(buffer, qsizetype(n));
            ::close(fd);
            (got.startsWith("HTTP/1.0 200 OK") ? answered : refused)++;
        });
    for (std::thread& t : threads)
        t.join();
    const double ms = bench::ms_since(t0);
    std::printf("%d clients with the token, %.0f MB bodies each, at once: %d answered, %d refused, in %.0f ms\n",
                clients, double(body.size()) / (1 << 20), answered.load(), refused.load(), ms);
    std::printf("peak resident above the start: %.1f MB (bodies bound %.0f MB, %d connections)\n",
                double(bench::status_kb("VmHWM:") - before) / 1024, double(limits.max_bodies) / (1 << 20),
                limits.max_connections);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--bodies")
        return bodies_bench(argc > 2 ? std::atoi(argv[2]) : 300);
    merge_rows();
    if (argc > 1 && QByteArray(argv[1]) == "--set-tags")
        return 0;
    auto view = std::make_shared<LabelTagView>();
    List tags;
    QStringList names;
    for (int i = 0; i < TAGS; ++i)
        tags.append(Value(Dict{{"name", Value(QStringLiteral("Tag_%1").arg(i))}, {"data_type", Value("REAL")}}));
    view->set_tags(tags);
    for (int i = 0; i < TAGS; i += TAGS / NAMES) {
        const QString name = QStringLiteral("Tag_%1").arg(i);
        names << name;
        view->add_label_tags({name});
        view->set_value(name, Value(i * 0.5));
    }
    BridgeCallables c;
    c.list_tags = [view] { return bridge_tag_records(*view); };
    c.read = [view](const QString& name) { return view->find(name, nullptr); };
    c.write = [](const QString&, const Value&, const WriteAnswer& answer) { answer(std::nullopt); };
    c.subscribe = [](const QStringList&) {};
    c.project_name = [] { return QStringLiteral("Bench"); };
    TagBridgeServer bridge(c);
    if (!bridge.start()) {
        std::fprintf(stderr, "the bridge did not start\n");
        return 1;
    }
    qputenv(ENV_URL, bridge.url().toUtf8());
    qputenv(ENV_TOKEN, bridge.token().toUtf8());
    List list;
    for (const QString& n : names)
        list.append(Value(n));
    const Value payload(Dict{{"names", Value(list)}});

    run(QStringLiteral("/ping"), std::nullopt);  // warm-up
    std::vector<double> read_rate, read_p99, ping_rate, ping_p99, rate_ratio, p99_ratio;
    std::vector<double> set_alone, set_beside, set_ratio;
    for (int r = 0; r < ROUNDS; ++r) {
        set_alone.push_back(longest_set_value_us(*view, names, false));
        set_beside.push_back(longest_set_value_us(*view, names, true));
        set_ratio.push_back(set_beside.back() / set_alone.back());
        const Round read = run(QStringLiteral("/read"), payload);
        const Round ping = run(QStringLiteral("/ping"), std::nullopt);
        read_rate.push_back(read.per_second);
        read_p99.push_back(read.p99_ms);
        ping_rate.push_back(ping.per_second);
        ping_p99.push_back(ping.p99_ms);
        rate_ratio.push_back(ping.per_second / read.per_second);
        p99_ratio.push_back(read.p99_ms / ping.p99_ms);
    }
    const auto show = hmi::bench::print_spread;
    std::printf("%d threads x %d requests per round, %d rounds, %d-tag view, %d names per read\n", THREADS,
                REQUESTS_PER_THREAD, ROUNDS, TAGS, NAMES);
    show("POST /read", read_rate, "req/s");
    show("GET /ping", ping_rate, "req/s");
    show("POST /read p99", read_p99, "ms");
    show("GET /ping p99", ping_p99, "ms");
    show("ping/read throughput ratio", rate_ratio, "x");
    show("read/ping p99 ratio", p99_ratio, "x");
    show("longest set_value alone", set_alone, "us");
    show("longest set_value by /tags", set_beside, "us");
    show("by /tags / alone ratio", set_ratio, "x");

    // A /read of many names the view does not know, against as many it
    // knows: each name is one look-up, known or not.
    List unknown_names, known_names;
    for (int i = 0; i < UNKNOWN; ++i) {
        unknown_names.append(Value(QStringLiteral("Nope_%1").arg(i)));
        known_names.append(Value(QStringLiteral("Tag_%1").arg(i % TAGS)));
    }
    std::vector<double> unknown_ms, known_ms, lookup_ratio;
    for (int r = 0; r < ROUNDS; ++r) {
        Clock::time_point t0 = Clock::now();
        (void)bridge_request(QStringLiteral("/read"), Value(Dict{{"names", Value(known_names)}}));
        known_ms.push_back(hmi::bench::ms_since(t0));
        t0 = Clock::now();
        try {
            (void)bridge_request(QStringLiteral("/read"), Value(Dict{{"names", Value(unknown_names)}}));
        } catch (const LookupError&) {
            // none known: the bridge's 404
        }
        unknown_ms.push_back(hmi::bench::ms_since(t0));
        lookup_ratio.push_back(unknown_ms.back() / known_ms.back());
    }
    std::printf("/read of %d names\n", UNKNOWN);
    show("all known", known_ms, "ms");
    show("none known", unknown_ms, "ms");
    show("none known / all known ratio", lookup_ratio, "x");
    bridge.stop();
    return 0;
}
