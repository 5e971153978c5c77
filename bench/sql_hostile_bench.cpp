// What a hostile SQL Server costs the client: the peak resident size while a
// 256 MB cell and a cell that never ends are refused (beside an honest one-row
// statement on the same connection name), and the time and CPU a statement
// costs whose server ignores the cancel, until its deadline ends it. Against
// our own TDS responder on loopback, in this process: its sending thread's
// share is in the CPU figures.
//
//   sql_hostile_bench
#include "bench_memory.h"
#include "features/sql/core/sql_client.h"
#include "support/tds_responder.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;
using hmi::test::TdsResponder;

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void run(hmi::sql::SqlClient& client, const char* label, const QString& statement)
{
    const long before = hmi::bench::status_kb("VmRSS:");
    hmi::bench::reset_peak();
    const double cpu0 = cpu_seconds();
    const auto t0 = Steady::now();
    auto job = client.submit(QStringLiteral("MES"), statement, {}, true);
    while (!job->done())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double secs = std::chrono::duration<double>(Steady::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    const long peak = hmi::bench::status_kb("VmHWM:");
    const auto o = job->outcome();
    std::printf("%-28s RSS before %6.1f MB, peak %6.1f MB (+%5.1f MB), %5.2f s, CPU %5.2f s: %s\n", label,
                before / 1024.0, peak / 1024.0, (peak - before) / 1024.0, secs, cpu,
                o.kind == hmi::logic::stdlib::SqlOutcome::Kind::Result ? "result" : qPrintable(o.message));
}

}  // namespace

int main()
{
    TdsResponder r;
    TdsResponder::Reply one;
    one.columns = {{QStringLiteral("v"), TdsResponder::Type::Int}};
    one.rows = {{qint64(1)}};
    r.on(QStringLiteral("SELECT 1"), one);
    TdsResponder::Reply huge;
    huge.big_cell_bytes = std::int64_t(256) << 20;
    r.on(QStringLiteral("HUGE"), huge);
    TdsResponder::Reply endless;
    endless.endless = true;
    r.on(QStringLiteral("ENDLESS"), endless);
    TdsResponder::Reply deaf = one;
    deaf.hold = true;
    deaf.ignore_attention = true;
    r.on(QStringLiteral("DEAF"), deaf);

    hmi::sql::SqlClient client;
    hmi::Dict mes{{"server", hmi::Value("127.0.0.1")},
                  {"port", hmi::Value(std::int64_t(r.port()))},
                  {"user", hmi::Value("bench")},
                  {"timeout_s", hmi::Value(std::int64_t(2))}};
    client.configure(hmi::Value(hmi::Dict{{"MES", hmi::Value(mes)}}));
    run(client, "honest one-row statement", QStringLiteral("SELECT 1"));
    run(client, "256 MB cell", QStringLiteral("HUGE"));
    run(client, "cell that never ends", QStringLiteral("ENDLESS"));
    run(client, "server ignores the cancel", QStringLiteral("DEAF"));
    run(client, "honest one-row statement", QStringLiteral("SELECT 1"));
    return 0;
}
