// Wide results of honest size: 10,000 rows (the row cap) of 26, 30 and 100
// INT columns, 10,000 rows of 20 INT and 10 NVARCHAR columns of 300
// characters, and one text cell of 921,600 characters, each read twice
// through the client from our own TDS responder on loopback. For each: the
// time, the peak resident size above the start and the outcome.
// Then what a cell of the result really costs in memory (mallinfo2's heap
// in use, for 10,000 rows of 100 INT cells built as the client builds
// them) beside the client's count of it.
//
//   sql_wide_result_bench
#include "bench_memory.h"
#include "features/sql/core/odbc_link.h"
#include "features/sql/core/sql_client.h"
#include "support/tds_responder.h"

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;
using hmi::logic::stdlib::SqlOutcome;
using hmi::logic::stdlib::SqlRow;
using hmi::logic::stdlib::SqlValue;
using hmi::test::TdsResponder;

TdsResponder::Reply ints(int columns, int rows, int texts = 0, int chars = 0)
{
    TdsResponder::Reply r;
    for (int c = 0; c < columns; ++c)
        r.columns.push_back({QStringLiteral("c%1").arg(c), TdsResponder::Type::Int});
    for (int c = 0; c < texts; ++c)
        r.columns.push_back({QStringLiteral("t%1").arg(c), TdsResponder::Type::NVarChar});
    TdsResponder::Row row(size_t(columns), QVariant(qint64(123456)));
    for (int c = 0; c < texts; ++c)
        row.push_back(QVariant(QString(chars, QLatin1Char('a' + c % 26))));
    r.rows.assign(size_t(rows), row);
    return r;
}

// The client's count of what a result keeps.
double counted(const std::vector<SqlRow>& rows)
{
    double n = 0;
    for (const SqlRow& row : rows) {
        n += double(hmi::sql::row_kept_bytes(row.size()));
        for (const SqlValue& v : row)
            n += double(hmi::sql::kept_bytes(v));
    }
    return n;
}

void real_cost()
{
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    std::vector<SqlRow> rows;
    for (int i = 0; i < 10000; ++i) {
        SqlRow row;
        row.reserve(100);
        for (int c = 0; c < 100; ++c)
            row.push_back(SqlValue::from_int(i + c));
        rows.push_back(std::move(row));
    }
    const double used = double(mallinfo2().uordblks - before);
    std::printf("10,000 rows x 100 INT cells: heap in use %.1f MB, %.1f bytes a cell (sizeof(SqlValue) %zu); "
                "the client counts %.1f MB\n",
                used / 1048576.0, used / 1e6, sizeof(SqlValue), counted(rows) / 1048576.0);
    std::vector<SqlRow> texts;
    malloc_trim(0);
    const std::size_t before_t = mallinfo2().uordblks;
    for (int i = 0; i < 10000; ++i) {
        SqlRow row;
        row.reserve(10);
        for (int c = 0; c < 10; ++c)
            row.push_back(SqlValue::from_text(QString(300, QLatin1Char('a'))));
        texts.push_back(std::move(row));
    }
    const double used_t = double(mallinfo2().uordblks - before_t);
    std::printf("10,000 rows x 10 text cells of 300 characters: heap in use %.1f MB, %.1f bytes a cell; the client "
                "counts %.1f MB\n",
                used_t / 1048576.0, used_t / 1e5, counted(texts) / 1048576.0);
}

// The responder serves from a process of its own, so that its memory is not
// in the figures; each case runs in a fresh child, whose peak resident size
// above its start is the client's alone.
int serve(int port_pipe)
{
    TdsResponder r;
    r.on(QStringLiteral("W26"), ints(26, 10000));
    r.on(QStringLiteral("W30"), ints(30, 10000));
    r.on(QStringLiteral("W100"), ints(100, 10000));
    r.on(QStringLiteral("MIXED"), ints(20, 10000, 10, 300));
    TdsResponder::Reply long_text;
    long_text.big_cell_bytes = 921600 * 2;
    r.on(QStringLiteral("LONG"), long_text);
    const std::uint16_t port = r.port();
    if (::write(port_pipe, &port, sizeof port) != ssize_t(sizeof port))
        return 1;
    ::close(port_pipe);
    for (;;)
        ::pause();
}

void one_case(std::uint16_t port, const char* label, const QString& statement)
{
    // Logins are counted by the server's process: here, a second statement
    // after the first tells whether the connection stayed.
    hmi::sql::SqlClient client;
    hmi::Dict mes{{"server", hmi::Value("127.0.0.1")},
                  {"port", hmi::Value(std::int64_t(port))},
                  {"user", hmi::Value("bench")},
                  {"timeout_s", hmi::Value(std::int64_t(60))}};
    client.configure(hmi::Value(hmi::Dict{{"MES", hmi::Value(mes)}}));
    malloc_trim(0);
    const long before = hmi::bench::status_kb("VmRSS:");
    hmi::bench::reset_peak();
    for (int round = 0; round < 2; ++round) {
        const auto t0 = Steady::now();
        auto job = client.submit(QStringLiteral("MES"), statement, {}, true);
        while (!job->done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const SqlOutcome o = job->take_outcome();
        const double secs = std::chrono::duration<double>(Steady::now() - t0).count();
        const long peak = hmi::bench::status_kb("VmHWM:");
        std::printf("%-38s %6.2f s, peak +%6.1f MB: %s\n", label, secs, (peak - before) / 1024.0,
                    o.kind == SqlOutcome::Kind::Result ? qPrintable(QStringLiteral("%1 rows").arg(o.result.rows.size()))
                                                       : qPrintable(o.message));
        std::fflush(stdout);
    }
}

}  // namespace

int main()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(fds[0]);
        return serve(fds[1]);
    }
    ::close(fds[1]);
    std::uint16_t port = 0;
    if (::read(fds[0], &port, sizeof port) != ssize_t(sizeof port))
        return 1;
    const struct {
        const char* label;
        const char* statement;
    } cases[] = {
        {"10,000 rows x 26 INT", "W26"},
        {"10,000 rows x 30 INT", "W30"},
        {"10,000 rows x 100 INT", "W100"},
        {"10,000 rows x 20 INT + 10 x 300 chars", "MIXED"},
        {"one text cell of 921,600 chars", "LONG"},
    };
    for (const auto& c : cases) {
        const pid_t child = ::fork();
        if (child == 0) {
            one_case(port, c.label, QString::fromLatin1(c.statement));
            std::fflush(stdout);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    real_cost();
    return 0;
}
