// An OPC UA server that refuses Reads of more than one node
// (BadEncodingLimitsExceeded) and answers each node alone after a delay,
// polled by the driver as a Data Exchange device is:
//   slow   - the time from the start of polling to the first value a tag
//            gets, to every tag's first value, the refused Reads in all, and
//            the time a disconnect takes while a Read is under way;
//   failing - every Read refused after the delay: the time until the device
//            is shown down, and the values handed on (none);
//   initial - the one-shot initial read (read_tags) instead of the polling:
//            the time to the first value handed to a subscriber, and the
//            time read_tags takes (at most its budget) and what it returns.
//
//   drop    - the client alone, a server that takes 8 nodes a Read and then
//            3, with a node it refuses even alone among the tags: the Reads
//            a cycle takes before and after the drop, and the size the Reads
//            settle at;
//   spoil   - the client alone, a server that takes 8 nodes a Read and a node
//            that spoils every Read of several nodes it is in: the Reads a
//            cycle takes, and how long a cycle (each tag's age) takes at the
//            delay a Read;
//   rise    - the client alone, a server that takes 8 nodes a Read, then 3,
//            then any number: the Reads a cycle and how long a cycle takes
//            at each, and the cycles the Reads take to grow back;
//   random  - the client alone, a server that refuses a tenth of all Reads
//            by chance (taking any number of nodes, then 8): the Reads a
//            cycle against the unrefused count, the Reads of one node and
//            the values failed; then the driver polling such a server every
//            100 ms: the lines error.log takes a minute;
//   pair    - the client alone, a server that takes 12 nodes a Read and two
//            nodes that spoil a Read only together: the Reads a cycle.
//   starts  - the driver started again and again against a server that takes
//            8 nodes a Read and answers each after a delay (a link of that
//            round trip), the initial read beside the polling as in Run
//            mode, all on one CPU (a small panel, or a busy machine): the
//            refused Reads of each start until the initial read has returned
//            and the polling has read every tag 5 times; with 2 initial
//            reads, a second one at once on a thread of its own (one left
//            running past its deadline as the next connect reads again);
//   late    - the driver polling a server that answers Reads of more than 8
//            nodes only after 3 s, beyond the 2 s time-out, and smaller ones
//            at once: the time to every tag's first value, the Reads timed
//            out, whether the device was shown down, then the cycles until
//            one Read a cycle once the server answers at once;
//   one     - the client alone, a server that refuses every Read of more
//            than one node: the share of Reads refused, for a list of 40
//            tags and of 3 (after a Read of all was answered).
//
//   opcua_refused_batch_bench [slow|failing|initial] [tags, default 1000] [delay ms, default 300]
//   opcua_refused_batch_bench drop [tags, default 40]
//   opcua_refused_batch_bench spoil [tags, default 200] [delay ms, default 20]
//   opcua_refused_batch_bench rise [tags, default 40] [delay ms, default 20]
//   opcua_refused_batch_bench random [tags, default 40] [driver seconds, default 20]
//   opcua_refused_batch_bench pair [tags, default 60]
//   opcua_refused_batch_bench starts [starts, default 100] [tags, default 40] [delay ms, default 1]
//                             [initial reads, default 1]
//   opcua_refused_batch_bench late [tags, default 40]
//   opcua_refused_batch_bench one [cycles, default 1000]
#include "comms/opcua/opcua_client.h"
#include "comms/opcua/opcua_driver.h"

#include "core/error_log.h"
#include "support/opcua_scripted_server.h"

#include <QFile>
#include <QTemporaryDir>

#include <sched.h>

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
using hmi::comms::ua::testing::holding;
using hmi::comms::ua::testing::ScriptedServer;
using Steady = std::chrono::steady_clock;

namespace {

double seconds_since(Steady::time_point t)
{
    return std::chrono::duration<double>(Steady::now() - t).count();
}

template <class Pred>
bool wait_for(Pred done, std::chrono::seconds limit)
{
    const auto until = Steady::now() + limit;
    while (!done()) {
        if (Steady::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

namespace {

// The client alone against a server of `count` nodes, N<count/2> refused
// (alone or in Reads of several); Reads and time of a cycle, averaged over
// `cycles` cycles after `settle` cycles.
int client_cycles(bool spoil, int count, int delay_ms)
{
    ScriptedServer::Values values;
    std::vector<ua::ReadValueId> nodes;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("N%1").arg(i);
        values.emplace(name, holding(ua::Variant::of(i + 0.5)));
        nodes.push_back({ua::NodeId::make_string(name, 1), ua::ATTRIBUTE_VALUE, {}, {}});
    }
    const QString bad = QStringLiteral("N%1").arg(count / 2);
    ScriptedServer server(values);
    if (spoil)
        server.refuse_batches_with(bad, ua::status::BadInternalError);
    else
        server.refuse_reads_of(bad, ua::status::BadInternalError);
    server.refuse_reads_over(8, ua::status::BadTooManyOperations);
    server.answer_reads_after(std::chrono::milliseconds(delay_ms));
    ua::ClientSettings settings;
    settings.url = server.url();
    ua::Client client(settings);
    client.connect();
    const auto measure = [&](const char* what, int settle, int cycles) {
        for (int i = 0; i < settle; ++i)
            client.read(nodes);
        const int reads = server.reads();
        const Steady::time_point started = Steady::now();
        for (int i = 0; i < cycles; ++i)
            client.read(nodes);
        std::printf("%s: %d tags, %.1f Reads a cycle, %.3f s a cycle (%d ms a Read), Reads of %zu nodes\n", what,
                    count, double(server.reads() - reads) / cycles, seconds_since(started) / cycles, delay_ms,
                    client.read_batch());
    };
    if (spoil) {
        measure("spoil", 20, 10);
        return 0;
    }
    measure("drop: limit 8", 10, 10);
    server.refuse_reads_over(3, ua::status::BadTooManyOperations);
    const int reads = server.reads();
    const Steady::time_point dropped = Steady::now();
    for (int i = 0; i < 10; ++i)
        client.read(nodes);
    std::printf("drop: the 10 cycles after the drop: %d Reads, %d of one node, in %.2f s\n", server.reads() - reads,
                [&] {
                    const std::vector<std::size_t> sizes = server.read_sizes();
                    return int(std::count(sizes.end() - (server.reads() - reads), sizes.end(), std::size_t(1)));
                }(),
                seconds_since(dropped));
    measure("drop: limit 3", 0, 10);
    return 0;
}

// `count` Double nodes N0, N1, ... and their ReadValueIds.
struct BenchNodes {
    explicit BenchNodes(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("N%1").arg(i);
            values.emplace(name, holding(ua::Variant::of(i + 0.5)));
            ids.push_back({ua::NodeId::make_string(name, 1), ua::ATTRIBUTE_VALUE, {}, {}});
        }
    }
    ScriptedServer::Values values;
    std::vector<ua::ReadValueId> ids;
};

// Reads and values failed over `cycles` cycles of the client.
struct Cycles {
    int reads = 0;
    int alone = 0;
    int failed = 0;
    double seconds = 0;
};

Cycles run_cycles(ua::Client& client, ScriptedServer& server, const BenchNodes& nodes, int cycles)
{
    Cycles c;
    const std::size_t before = server.read_sizes().size();
    const Steady::time_point started = Steady::now();
    for (int i = 0; i < cycles; ++i) {
        for (const ua::DataValue& dv : client.read(nodes.ids))
            c.failed += dv.value ? 0 : 1;
    }
    c.seconds = seconds_since(started);
    const std::vector<std::size_t> sizes = server.read_sizes();
    c.reads = int(sizes.size() - before);
    c.alone = int(std::count(sizes.begin() + std::ptrdiff_t(before), sizes.end(), std::size_t(1)));
    return c;
}

int rise(int count, int delay_ms)
{
    BenchNodes nodes(count);
    ScriptedServer server(nodes.values);
    server.refuse_reads_over(8, ua::status::BadTooManyOperations);
    server.answer_reads_after(std::chrono::milliseconds(delay_ms));
    ua::ClientSettings settings;
    settings.url = server.url();
    ua::Client client(settings);
    client.connect();
    const auto measure = [&](const char* what) {
        const Cycles c = run_cycles(client, server, nodes, 10);
        std::printf("rise: %s: %d tags, %.1f Reads a cycle, %.3f s a cycle (%d ms a Read), Reads of %zu nodes\n", what,
                    count, c.reads / 10.0, c.seconds / 10, delay_ms, client.read_batch());
    };
    run_cycles(client, server, nodes, 10);
    measure("limit 8");
    server.refuse_reads_over(3, ua::status::BadTooManyOperations);
    run_cycles(client, server, nodes, 15);
    measure("limit 3");
    server.refuse_reads_over(0, ua::status::BadTooManyOperations);
    const Steady::time_point rose = Steady::now();
    int cycles = 0;
    int reads = 0;
    while (cycles < 300) {
        const Cycles c = run_cycles(client, server, nodes, 1);
        ++cycles;
        if ((reads = c.reads) == 1)
            break;
    }
    std::printf("rise: no limit: %s one Read a cycle after %d cycles, %.2f s\n", reads == 1 ? "" : "NOT", cycles,
                seconds_since(rose));
    measure("no limit");
    return 0;
}

int random_refusals(int count, int driver_seconds)
{
    for (const std::size_t limit : {std::size_t(0), std::size_t(8)}) {
        BenchNodes nodes(count);
        ScriptedServer server(nodes.values);
        server.refuse_reads_over(limit, ua::status::BadTooManyOperations);
        ua::ClientSettings settings;
        settings.url = server.url();
        ua::Client client(settings);
        client.connect();
        run_cycles(client, server, nodes, 10);
        const Cycles plain = run_cycles(client, server, nodes, 20);
        server.refuse_reads_at_random(10, ua::status::BadTooManyOperations);
        const int cycles = 1000;
        const Cycles c = run_cycles(client, server, nodes, cycles);
        std::printf("random: limit %zu, %d tags, 10%% of Reads refused: %.2f Reads a cycle (unrefused %.2f), %d of %d "
                    "Reads of one node, %d of %d values failed\n",
                    limit, count, double(c.reads) / cycles, plain.reads / 20.0, c.alone, c.reads, c.failed,
                    cycles * count);
    }
    QTemporaryDir logs;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("bench"));
    BenchNodes nodes(count);
    ScriptedServer server(nodes.values);
    QStringList tags;
    for (int i = 0; i < count; ++i)
        tags << QStringLiteral("ns=1;s=N%1").arg(i);
    auto driver = std::make_shared<OpcUaDriver>();
    Dict settings;
    settings.set(QStringLiteral("url"), Value(server.url()));
    if (!driver->connect(settings)) {
        std::printf("connect failed: %s\n", qUtf8Printable(driver->last_error()));
        return 1;
    }
    std::atomic<long long> values_seen{0};
    for (const QString& t : tags)
        driver->subscribe(t, [&](const Value&) { ++values_seen; });
    server.refuse_reads_at_random(10, ua::status::BadTooManyOperations);
    const Steady::time_point started = Steady::now();
    driver->start_polling(tags, 100);
    std::this_thread::sleep_for(std::chrono::seconds(driver_seconds));
    driver->disconnect();
    const double took = seconds_since(started);
    hmi::detail::reset_logging_for_tests();
    QFile log(logs.filePath(QStringLiteral("error.log")));
    int lines = 0;
    if (log.open(QIODevice::ReadOnly)) {
        while (!log.atEnd())
            lines += log.readLine().contains("[tornelo.comms.OpcUaDriver]") ? 1 : 0;
    }
    std::printf("random: the driver polling %d tags every 100 ms for %.0f s: %d Reads, %lld values, %.1f lines a "
                "minute in error.log\n",
                count, took, server.reads(), values_seen.load(), lines * 60.0 / took);
    return 0;
}

int pair(int count)
{
    BenchNodes nodes(count);
    ScriptedServer server(nodes.values);
    server.refuse_reads_over(12, ua::status::BadTooManyOperations);
    server.refuse_reads_of_both(QStringLiteral("N%1").arg(count / 2 - 2), QStringLiteral("N%1").arg(count / 2 + 1),
                                ua::status::BadInternalError);
    ua::ClientSettings settings;
    settings.url = server.url();
    ua::Client client(settings);
    client.connect();
    run_cycles(client, server, nodes, 20);
    const Cycles c = run_cycles(client, server, nodes, 100);
    std::printf("pair: %d tags, limit 12, two nodes that spoil a Read together: %.2f Reads a cycle (ideal %d), "
                "%d values failed\n",
                count, c.reads / 100.0, (count + 11) / 12, c.failed);
    return 0;
}

// A driver connected to `server`, polling nothing yet, that counts the
// values each of the server's `count` nodes N0, N1, ... is given.
struct CountingDriver {
    CountingDriver(const ScriptedServer& server, int count) : seen(static_cast<std::size_t>(count))
    {
        for (int i = 0; i < count; ++i)
            tags << QStringLiteral("ns=1;s=N%1").arg(i);
        Dict settings;
        settings.set(QStringLiteral("url"), Value(server.url()));
        connected = driver->connect(settings);
        if (!connected) {
            std::printf("connect failed: %s\n", qUtf8Printable(driver->last_error()));
            return;
        }
        for (int i = 0; i < count; ++i)
            driver->subscribe(tags[i], [this, i](const Value&) { ++seen[std::size_t(i)]; });
    }
    // Whether every node was given at least `times` values.
    bool every(int times) const
    {
        return std::all_of(seen.begin(), seen.end(), [times](const std::atomic<int>& n) { return n.load() >= times; });
    }

    QStringList tags;
    std::shared_ptr<OpcUaDriver> driver = std::make_shared<OpcUaDriver>();
    std::vector<std::atomic<int>> seen;
    bool connected = false;
};

// Keeps this thread, and the threads it starts from now on, to the CPU it
// runs on; false when it cannot.
bool keep_to_one_cpu()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

int starts(int runs, int count, int delay_ms, int initial_reads)
{
    // The two loops on one CPU take the client's lock in turns: the one
    // that lets it go wakes the other, which takes the CPU and the lock
    // before the first can take them back. On several CPUs the first mostly
    // takes the lock back at once, and the loops rarely alternate; a shared
    // Read size goes wrong only when they do.
    if (!keep_to_one_cpu())
        std::printf("starts: could not keep to one CPU\n");
    std::vector<int> refused;
    double slowest = 0;
    for (int run = 0; run < runs; ++run) {
        BenchNodes nodes(count);
        ScriptedServer server(nodes.values);
        server.refuse_reads_over(8, ua::status::BadTooManyOperations);
        server.answer_reads_after(std::chrono::milliseconds(delay_ms));
        CountingDriver d(server, count);
        if (!d.connected)
            return 1;
        const Steady::time_point started = Steady::now();
        d.driver->start_polling(d.tags, 100);
        Dict other;
        std::thread second;
        if (initial_reads > 1)
            second = std::thread([&] { other = d.driver->read_tags(d.tags); });
        const Dict got = d.driver->read_tags(d.tags);
        if (second.joinable())
            second.join();
        const bool polled = wait_for([&] { return d.every(5); }, std::chrono::seconds(120));
        slowest = std::max(slowest, seconds_since(started));
        d.driver->disconnect();
        if (initial_reads > 1 && other.size() != count)
            std::printf("start %d: %lld of %d tags read by the second initial read\n", run,
                        static_cast<long long>(other.size()), count);
        if (!polled || got.size() != count)
            std::printf("start %d: %lld of %d tags read at first, %s\n", run, static_cast<long long>(got.size()),
                        count, polled ? "polled" : "NOT polled 5 times in 120 s");
        refused.push_back(server.refused_reads());
    }
    std::sort(refused.begin(), refused.end());
    const auto over = std::count_if(refused.begin(), refused.end(), [](int n) { return n > 20; });
    std::printf("starts: %d starts on one CPU, %d initial read(s), %d tags, limit 8, %d ms a Read: refused Reads "
                "a start until the initial read and 5 polls: min %d, median %d, max %d; %lld starts with more than "
                "20; slowest start %.2f s\n",
                runs, initial_reads, count, delay_ms, refused.front(), refused[refused.size() / 2], refused.back(),
                static_cast<long long>(over), slowest);
    return 0;
}

int late(int count)
{
    BenchNodes nodes(count);
    ScriptedServer server(nodes.values);
    server.answer_reads_over_after(8, std::chrono::seconds(3));
    CountingDriver d(server, count);
    if (!d.connected)
        return 1;
    std::atomic<bool> down{false};
    d.driver->set_connection_status_callback([&](bool up) {
        if (!up)
            down = true;
    });
    const Steady::time_point started = Steady::now();
    d.driver->start_polling(d.tags, 1000);
    const bool all = wait_for([&] { return d.every(1); }, std::chrono::seconds(120));
    const double first = seconds_since(started);
    const int timed_out = server.abandoned_reads();
    wait_for([&] { return seconds_since(started) >= 60; }, std::chrono::seconds(61));
    std::printf("late: %d tags, Reads of more than 8 answered after 3 s: every tag %s after %.1f s (%d Reads timed "
                "out); in 60 s %d Reads timed out, %d Reads, %s shown down\n",
                count, all ? "read" : "NOT read", first, timed_out, server.abandoned_reads(), server.reads(),
                down.load() ? "" : "never");
    d.driver->disconnect();

    // The client alone: the cycles until one Read a cycle once the server
    // answers large Reads at once again.
    BenchNodes again(count);
    ScriptedServer fast(again.values);
    fast.answer_reads_over_after(8, std::chrono::seconds(3));
    ua::ClientSettings cs;
    cs.url = fast.url();
    ua::Client client(cs);
    client.connect();
    run_cycles(client, fast, again, 30);
    fast.answer_reads_over_after(0, std::chrono::milliseconds(0));
    int cycles = 0;
    while (cycles < 500 && run_cycles(client, fast, again, 1).reads != 1)
        ++cycles;
    std::printf("late: answered at once again: one Read a cycle after %d cycles\n", cycles + 1);
    return 0;
}

int one(int cycles)
{
    for (const int count : {40, 3}) {
        BenchNodes nodes(count);
        ScriptedServer server(nodes.values);
        ua::ClientSettings settings;
        settings.url = server.url();
        ua::Client client(settings);
        client.connect();
        if (count < 40)
            run_cycles(client, server, nodes, 5);
        server.refuse_reads_over(1, ua::status::BadTooManyOperations);
        run_cycles(client, server, nodes, 5);
        const int refused = server.refused_reads();
        const Cycles c = run_cycles(client, server, nodes, cycles);
        std::printf("one: %d tags, Reads of one node only: %d of %d Reads refused (%.2f %%), %d values failed\n",
                    count, server.refused_reads() - refused, c.reads,
                    100.0 * (server.refused_reads() - refused) / c.reads, c.failed);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "starts") == 0)
        return starts(argc > 2 ? std::atoi(argv[2]) : 100, argc > 3 ? std::atoi(argv[3]) : 40,
                      argc > 4 ? std::atoi(argv[4]) : 1, argc > 5 ? std::atoi(argv[5]) : 1);
    if (argc > 1 && std::strcmp(argv[1], "late") == 0)
        return late(argc > 2 ? std::atoi(argv[2]) : 40);
    if (argc > 1 && std::strcmp(argv[1], "one") == 0)
        return one(argc > 2 ? std::atoi(argv[2]) : 1000);
    if (argc > 1 && std::strcmp(argv[1], "rise") == 0)
        return rise(argc > 2 ? std::atoi(argv[2]) : 40, argc > 3 ? std::atoi(argv[3]) : 20);
    if (argc > 1 && std::strcmp(argv[1], "random") == 0)
        return random_refusals(argc > 2 ? std::atoi(argv[2]) : 40, argc > 3 ? std::atoi(argv[3]) : 20);
    if (argc > 1 && std::strcmp(argv[1], "pair") == 0)
        return pair(argc > 2 ? std::atoi(argv[2]) : 60);
    if (argc > 1 && (std::strcmp(argv[1], "drop") == 0 || std::strcmp(argv[1], "spoil") == 0)) {
        const bool spoil = std::strcmp(argv[1], "spoil") == 0;
        return client_cycles(spoil, argc > 2 ? std::atoi(argv[2]) : (spoil ? 200 : 40),
                             argc > 3 ? std::atoi(argv[3]) : (spoil ? 20 : 0));
    }
    const bool failing = argc > 1 && std::strcmp(argv[1], "failing") == 0;
    const bool initial = argc > 1 && std::strcmp(argv[1], "initial") == 0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int delay_ms = argc > 3 ? std::atoi(argv[3]) : 300;
    ScriptedServer::Values values;
    QStringList tags;
    for (int i = 0; i < count; ++i) {
        values.emplace(QStringLiteral("N%1").arg(i), holding(ua::Variant::of(i + 0.5)));
        tags << QStringLiteral("ns=1;s=N%1").arg(i);
    }
    ScriptedServer server(values);
    if (failing)
        server.refuse_every_read(ua::status::BadInternalError);
    else
        server.refuse_reads_over(1, ua::status::BadEncodingLimitsExceeded);
    server.answer_reads_after(std::chrono::milliseconds(delay_ms));

    auto driver = std::make_shared<OpcUaDriver>();
    Dict settings;
    settings.set(QStringLiteral("url"), Value(server.url()));
    if (!driver->connect(settings)) {
        std::printf("connect failed: %s\n", qUtf8Printable(driver->last_error()));
        return 1;
    }
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
    std::atomic<int> tags_seen{0};
    std::atomic<long long> values_seen{0};
    std::atomic<bool> down{false};
    for (int i = 0; i < count; ++i)
        driver->subscribe(tags[i], [&, i](const Value&) {
            ++values_seen;
            if (seen[std::size_t(i)]++ == 0)
                ++tags_seen;
        });
    driver->set_connection_status_callback([&](bool up) {
        if (!up)
            down = true;
    });
    const Steady::time_point started = Steady::now();
    if (initial) {
        std::atomic<double> first{-1.0};
        std::atomic<bool> returned{false};
        std::thread watch([&] {
            wait_for([&] { return tags_seen.load() > 0 || returned.load(); }, std::chrono::seconds(600));
            first = seconds_since(started);
        });
        const Dict got = driver->read_tags(tags);
        const double took = seconds_since(started);
        returned = true;
        watch.join();
        std::printf("initial: %d tags, %d ms a node: first value handed on after %.2f s; read_tags returned %lld "
                    "values after %.1f s\n",
                    count, delay_ms, first.load(), static_cast<long long>(got.size()), took);
        driver->disconnect();
        return 0;
    }
    driver->start_polling(tags, 1000);
    if (failing) {
        const bool shown = wait_for([&] { return down.load(); }, std::chrono::seconds(600));
        std::printf("failing: %d tags, %d ms a Read: shown down %s after %.1f s, %lld values, %d Reads\n", count,
                    delay_ms, shown ? "" : "NOT", seconds_since(started), values_seen.load(), server.reads());
    } else {
        wait_for([&] { return tags_seen.load() > 0; }, std::chrono::seconds(600));
        const double first = seconds_since(started);
        const int refused = server.refused_reads();
        wait_for([&] { return tags_seen.load() == count; }, std::chrono::seconds(3600));
        const double all = seconds_since(started);
        std::printf("slow: %d tags, %d ms a node: first value after %.2f s (%d Reads refused), every tag after %.1f s; "
                    "%d Reads refused in all\n",
                    count, delay_ms, first, refused, all, server.refused_reads());
    }
    wait_for([&] { return server.reads_under_way() == 1; }, std::chrono::seconds(30));
    const Steady::time_point stopping = Steady::now();
    driver->disconnect();
    std::printf("disconnect with a Read under way: %.3f s\n", seconds_since(stopping));
    return 0;
}
