// SQL client throughput: 1,000 parameterised single-row reads submitted to
// one named connection and polled from the caller's thread until all are
// done (as the SQL cell jobs do), against our own TDS responder on loopback;
// beside the same 1,000 reads run back to back on one raw ODBC statement
// handle through the same driver, in the same run. Both figures include the
// responder's share, which is the same for both.
//
//   sql_client_bench [rounds, default 3]
#include "features/sql/core/odbc_link.h"
#include "features/sql/core/sql_client.h"
#include "support/tds_responder.h"

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;
using hmi::test::TdsResponder;
constexpr int kReads = 1000;
const QString kQuery = QStringLiteral("SELECT TOP 1 [Qty] FROM [dbo].[Orders] WHERE [OrderID] = ?");

double client_rate(const TdsResponder& r)
{
    hmi::sql::SqlClient client;
    hmi::Dict mes{{"server", hmi::Value("127.0.0.1")},
                  {"port", hmi::Value(std::int64_t(r.port()))},
                  {"user", hmi::Value("bench")}};
    client.configure(hmi::Value(hmi::Dict{{"MES", hmi::Value(mes)}}));
    // The login is not part of the figure.
    auto first = client.submit(QStringLiteral("MES"), kQuery, {hmi::logic::stdlib::SqlValue::from_int(0)}, true);
    while (!first->done())
        std::this_thread::yield();
    const auto t0 = Steady::now();
    std::vector<std::shared_ptr<hmi::logic::stdlib::PendingQuery>> jobs;
    jobs.reserve(kReads);
    for (int i = 0; i < kReads; ++i)
        jobs.push_back(client.submit(QStringLiteral("MES"), kQuery, {hmi::logic::stdlib::SqlValue::from_int(i)}, true));
    size_t next = 0;
    while (next < jobs.size()) {
        while (next < jobs.size() && jobs[next]->done()) {
            if (jobs[next]->outcome().kind != hmi::logic::stdlib::SqlOutcome::Kind::Result) {
                std::fprintf(stderr, "read failed: %s\n", qPrintable(jobs[next]->outcome().message));
                std::exit(1);
            }
            ++next;
        }
        std::this_thread::yield();
    }
    return kReads / std::chrono::duration<double>(Steady::now() - t0).count();
}

double raw_rate(const TdsResponder& r)
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    hmi::sql::ConnectSettings s;
    s.server = QStringLiteral("127.0.0.1");
    s.port = r.port();
    s.user = QStringLiteral("bench");
    const QString cs = s.connection_string(true);
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(cs.utf16())),
                                         SQLSMALLINT(cs.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        std::fprintf(stderr, "raw connect failed\n");
        std::exit(1);
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    std::int64_t key = 0;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &key, 0, nullptr);
    const auto t0 = Steady::now();
    for (int i = 0; i < kReads; ++i) {
        key = i;
        if (!SQL_SUCCEEDED(SQLExecDirectW(st, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(kQuery.utf16())),
                                          SQLINTEGER(kQuery.size())))) {
            std::fprintf(stderr, "raw read failed\n");
            std::exit(1);
        }
        std::int64_t v = 0;
        SQLLEN ind = 0;
        // Read to the end of the result as the client does: closing a
        // cursor with tokens unread costs the driver a cancel round trip.
        while (SQL_SUCCEEDED(SQLFetch(st)))
            SQLGetData(st, 1, SQL_C_SBIGINT, &v, sizeof v, &ind);
        SQLFreeStmt(st, SQL_CLOSE);
    }
    const double rate = kReads / std::chrono::duration<double>(Steady::now() - t0).count();
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rate;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    TdsResponder r;
    TdsResponder::Reply row;
    row.columns = {{QStringLiteral("Qty"), TdsResponder::Type::Int}};
    row.rows = {{qint64(7)}};
    r.on(QStringLiteral("SELECT TOP 1 [Qty] FROM [dbo].[Orders] WHERE [OrderID] = @P1"), row);
    for (int i = 0; i < rounds; ++i) {
        const double raw = raw_rate(r);
        const double client = client_rate(r);
        std::printf("round %d: client %.0f statements/s, raw ODBC handle %.0f statements/s, ratio %.2f\n", i + 1,
                    client, raw, client / raw);
    }
    return 0;
}
