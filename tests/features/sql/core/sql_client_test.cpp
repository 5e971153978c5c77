// The client's workers against our own TDS responder: one thread per
// connection name, statements of a name in order and names side by side,
// reconnects after failures, reconfiguration, shutdown and the row cap.
#include "features/sql/core/sql_client.h"
#include "support/tds_responder.h"
#include "sql_job_wait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>


using hmi::Dict;
using hmi::Value;
using hmi::logic::stdlib::PendingQuery;
using hmi::logic::stdlib::SqlOutcome;
using hmi::logic::stdlib::SqlValue;
using hmi::sql::SqlClient;
using hmi::test::TdsResponder;
using OK = SqlOutcome::Kind;

namespace {

// Calls the client as its users do: configure takes a record of connection names, submit hands
// back a pending query, and wait blocks until that query has its outcome. The responder answers by
// statement text and records statements and logins, and the login count tells whether a connection
// was kept or replaced. Held replies keep a worker busy for as long as a test needs, so order and
// independence are checked without sleeps. A name must be configured before it is submitted to,
// whereas a probe brings its own settings.
constexpr int kWaitMs = 15000;

SqlOutcome wait(const std::shared_ptr<PendingQuery>& q)
{
    return hmi::test::wait_outcome(q, kWaitMs);
}

// Settings for a login to the responder. The password is a parameter so that a test can make two
// otherwise equal records differ.
Dict conn(const TdsResponder& r, const QString& password = QStringLiteral("pw"))
{
    Dict d;
    d.set(QStringLiteral("server"), Value(QStringLiteral("127.0.0.1")));
    d.set(QStringLiteral("port"), Value(std::int64_t(r.port())));
    d.set(QStringLiteral("user"), Value(QStringLiteral("hmi")));
    d.set(QStringLiteral("password"), Value(password));
    d.set(QStringLiteral("login_timeout_s"), Value(std::int64_t(2)));
    return d;
}

// Builds the shape configure expects: a record keyed by connection name whose values are records
// of settings.
Value connections(std::initializer_list<std::pair<QString, Dict>> entries)
{
    Dict d;
    for (const auto& e : entries)
        d.set(e.first, Value(e.second));
    return Value(d);
}

TdsResponder::Reply one_int(qint64 v)
{
    return hmi::test::one_int_reply(v);
}

// A reply the responder withholds until release() is called. The 0 it carries is not checked by
// any test here.
TdsResponder::Reply held()
{
    TdsResponder::Reply r = one_int(0);
    r.hold = true;
    return r;
}

// Reads the names of this process's threads from Linux's /proc, one directory per thread. The
// kernel keeps at most 15 characters of a name, so a longer connection name would show up cut off.
QStringList thread_names()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // A thread can end between the listing and the open; its file is then gone and the entry
        // is skipped.
        if (f.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(f.readAll()).trimmed());
    }
    return names;
}

}  // namespace

TEST(SqlClient, StatementsOfANameRunInOrderAndNamesRunSideBySide)
{
    TdsResponder r;
    r.on(QStringLiteral("HOLD"), held());
    r.on(QStringLiteral("SELECT 2"), one_int(2));
    r.on(QStringLiteral("SELECT 3"), one_int(3));
    SqlClient client;
    client.configure(connections({{QStringLiteral("MES"), conn(r)}, {QStringLiteral("ERP"), conn(r)}}));

    auto held_job = client.submit(QStringLiteral("MES"), QStringLiteral("HOLD"), {}, true);
    auto after = client.submit(QStringLiteral("MES"), QStringLiteral("SELECT 2"), {}, true);
    auto other = client.submit(QStringLiteral("ERP"), QStringLiteral("SELECT 3"), {}, true);
    // Makes sure MES's worker is really occupied before the checks below; otherwise the second
    // statement might be pending merely because nothing had started.
    ASSERT_TRUE(r.wait_for(QStringLiteral("HOLD"), 1, kWaitMs));

    // ERP answers while MES's first statement is held; MES's second waits its turn.
    const SqlOutcome o = wait(other);
    ASSERT_EQ(o.kind, OK::Result) << o.message.toStdString();
    EXPECT_EQ(o.result.rows[0][0].integer, 3);
    EXPECT_FALSE(after->done());
    // Not only unanswered but not even sent: the second statement waits in the client, not at the
    // server.
    EXPECT_EQ(r.count(QStringLiteral("SELECT 2")), 0);
    EXPECT_TRUE(thread_names().contains(QStringLiteral("sql-MES")));
    EXPECT_TRUE(thread_names().contains(QStringLiteral("sql-ERP")));

    r.release();
    EXPECT_EQ(wait(held_job).kind, OK::Result);
    const SqlOutcome second = wait(after);
    ASSERT_EQ(second.kind, OK::Result);
    EXPECT_EQ(second.result.rows[0][0].integer, 2);
    EXPECT_EQ(r.logins().size(), 2u);  // one login per name, kept between statements
}

TEST(SqlClient, AFailureDropsTheConnectionAndTheNextStatementLogsInAgain)
{
    TdsResponder r;
    TdsResponder::Reply missing;
    missing.error_number = 208;
    missing.error_message = QStringLiteral("Invalid object name 'nope'.");
    r.on(QStringLiteral("SELECT * FROM nope"), missing);
    // An error without a number, which the client has to report as -1.
    TdsResponder::Reply numberless;
    numberless.error_message = QStringLiteral("Something without a number.");
    r.on(QStringLiteral("RAISE"), numberless);
    r.on(QStringLiteral("SELECT 2"), one_int(2));
    SqlClient client;
    client.configure(connections({{QStringLiteral("MES"), conn(r)}}));

    const SqlOutcome bad = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT * FROM nope"), {}, true));
    EXPECT_EQ(bad.kind, OK::SqlError);
    // The connection's name is put before the server's own text, so a message tells which
    // connection failed.
    EXPECT_EQ(bad.message, QStringLiteral("MES: Invalid object name 'nope'."));
    EXPECT_EQ(bad.number, 208);
    const SqlOutcome zero = wait(client.submit(QStringLiteral("MES"), QStringLiteral("RAISE"), {}, false));
    EXPECT_EQ(zero.message, QStringLiteral("MES: Something without a number."));
    EXPECT_EQ(zero.number, -1);
    EXPECT_EQ(wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT 2"), {}, true)).kind, OK::Result);
    // Three statements, three logins: each of the two errors cost its connection, and SELECT 2
    // needed a third.
    EXPECT_EQ(r.logins().size(), 3u);
}

TEST(SqlClient, ConfigureKeepsUnchangedWorkersAndReplacesChangedOnes)
{
    TdsResponder r;
    r.on(QStringLiteral("SELECT 2"), one_int(2));
    SqlClient client;
    client.configure(connections({{QStringLiteral("A"), conn(r)}, {QStringLiteral("B"), conn(r)}}));
    EXPECT_EQ(client.connection_names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_EQ(wait(client.submit(QStringLiteral("A"), QStringLiteral("SELECT 2"), {}, true)).kind, OK::Result);
    ASSERT_EQ(wait(client.submit(QStringLiteral("B"), QStringLiteral("SELECT 2"), {}, true)).kind, OK::Result);
    ASSERT_EQ(r.logins().size(), 2u);

    // A is configured exactly as before, while B differs only in its password, which is enough to
    // replace its worker.
    client.configure(connections({{QStringLiteral("A"), conn(r)}, {QStringLiteral("B"), conn(r, QStringLiteral("new"))}}));
    ASSERT_EQ(wait(client.submit(QStringLiteral("A"), QStringLiteral("SELECT 2"), {}, true)).kind, OK::Result);
    ASSERT_EQ(wait(client.submit(QStringLiteral("B"), QStringLiteral("SELECT 2"), {}, true)).kind, OK::Result);
    const auto logins = r.logins();
    ASSERT_EQ(logins.size(), 3u);  // A kept its connection, B logged in anew
    EXPECT_EQ(logins.back().password, QStringLiteral("new"));

    // A removed name, or a value that is not a record, is unknown.
    Dict d;
    // The name is present but holds text instead of settings, and it must be treated like a name
    // that is absent.
    d.set(QStringLiteral("A"), Value(QStringLiteral("not a record")));
    client.configure(Value(d));
    // Submitting to an unknown name still returns a query to wait on, and the error arrives as its
    // outcome.
    const SqlOutcome gone = wait(client.submit(QStringLiteral("A"), QStringLiteral("SELECT 2"), {}, true));
    EXPECT_EQ(gone.kind, OK::SqlError);
    EXPECT_EQ(gone.message, QStringLiteral("Unknown SQL connection 'A' (not in the project's sql_connections)"));
    EXPECT_EQ(gone.number, -1);
    // A null configuration means no connections.
    client.configure(Value());
    EXPECT_TRUE(client.connection_names().isEmpty());
}

TEST(SqlClient, ShutdownCancelsQueuedStatementsAndStopsTheRunningOne)
{
    TdsResponder r;
    r.on(QStringLiteral("HOLD"), held());
    r.on(QStringLiteral("SELECT 2"), one_int(2));
    SqlClient client;
    client.configure(connections({{QStringLiteral("MES"), conn(r)}}));
    auto running = client.submit(QStringLiteral("MES"), QStringLiteral("HOLD"), {}, true);
    auto q1 = client.submit(QStringLiteral("MES"), QStringLiteral("SELECT 2"), {}, true);
    auto q2 = client.submit(QStringLiteral("MES"), QStringLiteral("SELECT 2"), {}, true);
    // The first statement must be running at the server, not queued, or shutdown could cancel it
    // like the two behind it.
    ASSERT_TRUE(r.wait_for(QStringLiteral("HOLD"), 1, kWaitMs));

    client.shutdown();
    // Checked without waiting: the queued statements must already be finished when shutdown
    // returns, so nobody is left waiting for them.
    ASSERT_TRUE(q1->done());
    ASSERT_TRUE(q2->done());
    EXPECT_EQ(q1->outcome().kind, OK::Cancelled);
    EXPECT_EQ(q2->outcome().kind, OK::Cancelled);
    // The held statement is interrupted by an attention, not left to its time-out.
    EXPECT_TRUE(r.wait_for_attention(1, kWaitMs));
    // How the interrupted statement ends is left open; it must only reach an outcome other than
    // Failed.
    EXPECT_NE(wait(running).kind, OK::Failed);
    EXPECT_EQ(r.count(QStringLiteral("SELECT 2")), 0);

    // The configuration stays: a later statement starts a fresh worker.
    EXPECT_EQ(wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT 2"), {}, true)).kind, OK::Result);
    // The first login served the held statement, the second the worker started after the shutdown.
    EXPECT_EQ(r.logins().size(), 2u);
}

TEST(SqlClient, AtMostTenThousandRowsAndTheConnectionStaysUsable)
{
    TdsResponder r;
    TdsResponder::Reply many;
    many.columns = {{QStringLiteral("n"), TdsResponder::Type::Int}};
    // The values equal the row index, 0 to 24999, so the last row kept shows where reading
    // stopped.
    for (int i = 0; i < 25000; ++i)
        many.rows.push_back({qint64(i)});
    r.on(QStringLiteral("SELECT n FROM big"), many);
    r.on(QStringLiteral("SELECT 2"), one_int(2));
    SqlClient client;
    client.configure(connections({{QStringLiteral("MES"), conn(r)}}));
    const SqlOutcome o = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT n FROM big"), {}, true));
    ASSERT_EQ(o.kind, OK::Result) << o.message.toStdString();
    EXPECT_EQ(o.result.rows.size(), 10000u);
    // The count is that of the rows kept, not of the 25,000 the server had. With rows 0 to 9999
    // kept, the last value is 9999.
    EXPECT_EQ(o.result.rowcount, 10000);
    EXPECT_EQ(o.result.rows.back()[0].integer, 9999);
    const SqlOutcome next = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT 2"), {}, true));
    ASSERT_EQ(next.kind, OK::Result) << next.message.toStdString();
    EXPECT_EQ(next.result.rows[0][0].integer, 2);
    // Still the first login: the 15,000 rows beyond the cap must not cost the connection or spill
    // into the next statement's result.
    EXPECT_EQ(r.logins().size(), 1u);

    // Without fetch the rows are not read at all.
    const SqlOutcome unread = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT n FROM big"), {}, false));
    ASSERT_EQ(unread.kind, OK::Result);
    EXPECT_TRUE(unread.result.rows.empty());
    EXPECT_TRUE(unread.result.columns.isEmpty());
}

TEST(SqlClient, ADeadServerCostsItsLoginTimeOutOnItsOwnWorkerOnly)
{
    TdsResponder dead;
    dead.set_black_hole(true);
    TdsResponder alive;
    alive.on(QStringLiteral("SELECT 2"), one_int(2));
    Dict refused = conn(alive);
    // A port on which nothing listens, so this connection is refused instead of left without an
    // answer.
    refused.set(QStringLiteral("port"), Value(std::int64_t(TdsResponder::closed_port())));
    Dict quick = conn(dead, QStringLiteral("topsecret"));
    quick.set(QStringLiteral("login_timeout_s"), Value(0.2));  // rounded up to 1 s
    // The worker kept waiting is given a time-out far beyond what an honest
    // login and statement take on a loaded machine, so the answer to Live
    // is never raced against it.
    Dict stalled = conn(dead);
    stalled.set(QStringLiteral("login_timeout_s"), Value(std::int64_t(8)));
    SqlClient client;
    client.configure(connections({{QStringLiteral("Dead"), quick},
                                  {QStringLiteral("Stalled"), stalled},
                                  {QStringLiteral("Live"), conn(alive)},
                                  {QStringLiteral("Refused"), refused}}));

    // Submitted before the statement to Live, so a client that shared one worker between names
    // would keep Live waiting behind it.
    auto stuck = client.submit(QStringLiteral("Stalled"), QStringLiteral("SELECT 2"), {}, true);
    auto timing_out = client.submit(QStringLiteral("Dead"), QStringLiteral("SELECT 2"), {}, true);
    EXPECT_EQ(wait(client.submit(QStringLiteral("Live"), QStringLiteral("SELECT 2"), {}, true)).kind, OK::Result);
    EXPECT_FALSE(stuck->done());

    const SqlOutcome timed_out = wait(timing_out);
    EXPECT_EQ(timed_out.kind, OK::SqlError);
    EXPECT_TRUE(timed_out.message.startsWith(QStringLiteral("Dead: "))) << timed_out.message.toStdString();
    // The password is a distinctive word so that this search means something: a login error must
    // not carry it into a message.
    EXPECT_FALSE(timed_out.message.contains(QStringLiteral("topsecret")));
    EXPECT_EQ(timed_out.number, -1);

    const SqlOutcome no = wait(client.submit(QStringLiteral("Refused"), QStringLiteral("SELECT 2"), {}, true));
    EXPECT_EQ(no.message,
              QStringLiteral("Refused: Unable to connect: Adaptive Server is unavailable or does not exist"));
    EXPECT_EQ(no.number, -1);
    // Ends at its own 8 s time-out, which has to stay below the 15 s that wait allows.
    EXPECT_EQ(wait(stuck).kind, OK::SqlError);
}

TEST(SqlClient, AProbeRunsOnAWorkerOfItsOwnAndTellsItsName)
{
    TdsResponder r;
    // With credentials set the responder checks the login, which the wrong password below relies
    // on.
    r.set_credentials(QStringLiteral("hmi"), QStringLiteral("pw"));
    r.on(QStringLiteral("SELECT 2"), one_int(2));
    SqlClient client;
    // Nothing has been configured: the probe gets its settings directly, and "Connection test"
    // takes the place of a connection name in its messages.
    const SqlOutcome ok = wait(client.probe(conn(r), QStringLiteral("SELECT 2")));
    EXPECT_EQ(ok.kind, OK::Result);
    const SqlOutcome refused = wait(client.probe(conn(r, QStringLiteral("wrong-pw")), QStringLiteral("SELECT 2")));
    EXPECT_EQ(refused.message, QStringLiteral("Connection test: Login failed for user 'hmi'."));
    // SQL Server's number for a failed login, passed through unchanged.
    EXPECT_EQ(refused.number, 18456);
    // Probes leave no trace among the configured names.
    EXPECT_TRUE(client.connection_names().isEmpty());

    Dict bad_port = conn(r);
    // Starts with digits on purpose: a conversion that stopped at the first bad character would
    // accept it as port 14.
    bad_port.set(QStringLiteral("port"), Value(QStringLiteral("14x")));
    EXPECT_EQ(wait(client.probe(bad_port, QStringLiteral("SELECT 2"))).message,
              QStringLiteral("Connection test: invalid port '14x'"));
}
