// The client against servers that misbehave: results past what a statement
// may hold, and logins and statements that would never end. Each ends its
// statement with the reason and the connection's name, and the next
// statement runs: on the same connection where the server ended the refused
// statement as asked, else on a new login. Results of honest size, as wide
// as panels ask for, are served whole.
#include "features/sql/core/odbc_link.h"
#include "features/sql/core/sql_client.h"
#include "support/tds_responder.h"
#include "support/test_support.h"
#include "sql_job_wait.h"

#include <gtest/gtest.h>

#include <functional>

using hmi::Dict;
using hmi::Value;
using hmi::logic::stdlib::PendingQuery;
using hmi::logic::stdlib::SqlOutcome;
using hmi::sql::SqlClient;
using hmi::test::TdsResponder;
using OK = SqlOutcome::Kind;

namespace {

constexpr int kHangGuardMs = hmi::test::HANG_GUARD_MS;

SqlOutcome wait(const std::shared_ptr<PendingQuery>& q)
{
    return hmi::test::wait_outcome(q, kHangGuardMs);
}

// The deadlines are short only where the test needs one to pass; the other
// is long, so that an honest login or statement on a busy machine never
// meets it.
Dict conn(const TdsResponder& r, std::int64_t login_timeout_s = 120, std::int64_t timeout_s = 120)
{
    Dict d;
    d.set(QStringLiteral("server"), Value(QStringLiteral("127.0.0.1")));
    d.set(QStringLiteral("port"), Value(std::int64_t(r.port())));
    d.set(QStringLiteral("user"), Value(QStringLiteral("hmi")));
    d.set(QStringLiteral("password"), Value(QStringLiteral("pw")));
    d.set(QStringLiteral("login_timeout_s"), Value(login_timeout_s));
    d.set(QStringLiteral("timeout_s"), Value(timeout_s));
    return d;
}

TdsResponder::Reply one_int(qint64 v)
{
    return hmi::test::one_int_reply(v);
}

TdsResponder::Reply int_columns(int columns, int rows)
{
    TdsResponder::Reply wide;
    for (int c = 0; c < columns; ++c)
        wide.columns.push_back({QStringLiteral("c%1").arg(c), TdsResponder::Type::Int});
    wide.rows.assign(size_t(rows), TdsResponder::Row(size_t(columns), QVariant(qint64(7))));
    return wide;
}

}  // namespace

TEST(SqlHostileServer, AResultOfHonestSizeIsServedWholeOnOneLogin)
{
    // The row cap of wide number rows, and a long text cell: what a panel
    // asks of a server every day.
    TdsResponder r;
    r.on(QStringLiteral("SELECT w30"), int_columns(30, 10000));
    r.on(QStringLiteral("SELECT w100"), int_columns(100, 10000));
    TdsResponder::Reply long_text, long_binary;
    long_text.big_cell_bytes = hmi::sql::kMaxCellChars * 2;  // UTF-16: exactly the bound
    long_binary.big_cell_bytes = hmi::sql::kMaxCellBytes;
    long_binary.big_cell_binary = true;
    // As many characters beyond U+FFFF (two UTF-16 units each, split
    // between the driver's chunks): a character is a character.
    TdsResponder::Reply long_faces;
    long_faces.big_cell_text = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600
    long_faces.big_cell_bytes = hmi::sql::kMaxCellChars * 4;
    r.on(QStringLiteral("SELECT text"), long_text);
    r.on(QStringLiteral("SELECT faces"), long_faces);
    r.on(QStringLiteral("SELECT binary"), long_binary);
    SqlClient client;
    client.configure(Value(Dict{{"MES", Value(conn(r))}}));
    for (const int columns : {30, 100}) {
        SCOPED_TRACE(columns);
        const SqlOutcome o =
            wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT w%1").arg(columns), {}, true));
        ASSERT_EQ(o.kind, OK::Result) << o.message.toStdString();
        ASSERT_EQ(o.result.rows.size(), 10000u);
        EXPECT_EQ(o.result.rows.back().size(), size_t(columns));
        EXPECT_EQ(o.result.rows.back().back().integer, 7);
    }
    const SqlOutcome text = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT text"), {}, true));
    ASSERT_EQ(text.kind, OK::Result) << text.message.toStdString();
    EXPECT_EQ(text.result.rows.at(0).at(0).text.size(), hmi::sql::kMaxCellChars);
    const SqlOutcome faces = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT faces"), {}, true));
    ASSERT_EQ(faces.kind, OK::Result) << faces.message.toStdString();
    EXPECT_TRUE(faces.result.rows.at(0).at(0).text == long_faces.big_cell_text.repeated(hmi::sql::kMaxCellChars));
    const SqlOutcome binary = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT binary"), {}, true));
    ASSERT_EQ(binary.kind, OK::Result) << binary.message.toStdString();
    EXPECT_EQ(binary.result.rows.at(0).at(0).bytes.size(), hmi::sql::kMaxCellBytes);
    EXPECT_EQ(r.logins().size(), 1u);
}

TEST(SqlHostileServer, AResultPastItsBoundsIsRefusedWithTheReasonAndNothingKept)
{
    TdsResponder::Reply text_past, faces_past, halves_past, binary_past, huge, endless;
    text_past.big_cell_bytes = (hmi::sql::kMaxCellChars + 1) * 2;
    faces_past.big_cell_text = QString::fromUtf8("\xF0\x9F\x98\x80");
    faces_past.big_cell_bytes = (hmi::sql::kMaxCellChars + 1) * 4;
    halves_past.big_cell_text = QString(QChar(0xDC00));  // second halves of pairs, each on its own
    halves_past.big_cell_bytes = (hmi::sql::kMaxCellChars + 1) * 2;
    binary_past.big_cell_bytes = hmi::sql::kMaxCellBytes + 1;
    binary_past.big_cell_binary = true;
    huge.big_cell_bytes = std::int64_t(256) << 20;
    endless.endless = true;
    const QString over_reply = QStringLiteral(
        "MES: the server sent more than the result may hold (a text cell of at most 1,048,576 characters, a binary "
        "cell of at most 1,048,576 bytes, 256 MB of rows in memory); nothing of it is kept");
    // Where the server ends the refused statement as asked, the connection
    // stays; where it cannot have (it was cut off mid-cell), the next
    // statement logs in anew.
    const struct {
        const char* name;
        TdsResponder::Reply reply;
        QString message;
        std::size_t logins;
    } cases[] = {
        {"a text cell one character past", text_past,
         QStringLiteral("MES: a text cell of the result is over 1,048,576 characters; nothing of the result is kept"),
         1},
        {"a text cell one character beyond U+FFFF past", faces_past,
         QStringLiteral("MES: a text cell of the result is over 1,048,576 characters; nothing of the result is kept"),
         1},
        {"a text cell of units out of pairs one past", halves_past,
         QStringLiteral("MES: a text cell of the result is over 1,048,576 characters; nothing of the result is kept"),
         1},
        {"a binary cell one byte past", binary_past,
         QStringLiteral("MES: a binary cell of the result is over 1,048,576 bytes; nothing of the result is kept"), 1},
        // 3,000,000 cells of 112 bytes each as the result keeps them.
        {"10,000 rows of 300 cells", int_columns(300, 10000),
         QStringLiteral("MES: the result is over 256 MB in memory; nothing of it is kept"), 1},
        {"a 256 MB cell", huge, over_reply, 2},
        {"a cell that never ends", endless, over_reply, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TdsResponder r;
        r.on(QStringLiteral("SELECT v FROM big"), c.reply);
        r.on(QStringLiteral("SELECT 2"), one_int(2));
        SqlClient client;
        client.configure(Value(Dict{{"MES", Value(conn(r))}}));
        const SqlOutcome o = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT v FROM big"), {}, true));
        EXPECT_EQ(o.kind, OK::SqlError);
        EXPECT_EQ(o.message.toStdString(), c.message.toStdString());
        EXPECT_TRUE(o.result.rows.empty());
        // What the server could push at the client before it was cut off,
        // the socket buffers (the relay's receive window and the server's
        // send buffer, a few MB each) included: the client never held more
        // than one cell's bound on the wire past the read-ahead.
        EXPECT_LT(r.big_cell_bytes_sent(),
                  hmi::sql::kMaxCellWireBytes + hmi::sql::kReadAheadBytes + (std::int64_t(16) << 20));

        const SqlOutcome next = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT 2"), {}, true));
        ASSERT_EQ(next.kind, OK::Result) << next.message.toStdString();
        EXPECT_EQ(next.result.rows[0][0].integer, 2);
        EXPECT_EQ(r.logins().size(), c.logins);
    }
}

TEST(SqlHostileServer, ALoginOrStatementPastItsDeadlineEndsNamingTheConnectionAndTheNextRunsOnANewOne)
{
    // Each hostile answer would take a minute or more; the deadline that
    // ends it is 5 s.
    TdsResponder::Reply trickled = one_int(5);
    trickled.trickle_ms = 1000;
    TdsResponder::Reply deaf = one_int(5);
    deaf.hold = true;
    deaf.ignore_attention = true;
    // A cell past its bound, after which the cancel is never acknowledged:
    // the refusal still ends at the statement's deadline.
    TdsResponder::Reply deaf_after_refusal;
    deaf_after_refusal.big_cell_bytes = (hmi::sql::kMaxCellChars + 1) * 2;
    deaf_after_refusal.never_end_after_cell = true;
    const QString late_statement = QStringLiteral("MES: the statement did not finish within its 5 s time-out");
    const struct {
        const char* name;
        std::function<void(TdsResponder&)> hostile;
        std::int64_t login_timeout_s, timeout_s;
        QString message;
    } cases[] = {
        {"a trickled cell", [&](TdsResponder& r) { r.on(QStringLiteral("SELECT v"), trickled); }, 120, 5,
         late_statement},
        {"a server that ignores the cancel", [&](TdsResponder& r) { r.on(QStringLiteral("SELECT v"), deaf); }, 120, 5,
         late_statement},
        {"a server that ignores the cancel after a refused cell",
         [&](TdsResponder& r) { r.on(QStringLiteral("SELECT v"), deaf_after_refusal); }, 120, 5,
         QStringLiteral("MES: a text cell of the result is over 1,048,576 characters; nothing of the result is kept")},
        {"a trickled login reply",
         [](TdsResponder& r) {
             r.on(QStringLiteral("SELECT v"), one_int(5));
             r.set_login_trickle_ms(1000);
         },
         5, 120, QStringLiteral("MES: the login did not finish within its 5 s time-out")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TdsResponder r, honest;
        c.hostile(r);
        r.on(QStringLiteral("SELECT 2"), one_int(2));
        honest.on(QStringLiteral("SELECT 3"), one_int(3));
        SqlClient client;
        client.configure(
            Value(Dict{{"MES", Value(conn(r, c.login_timeout_s, c.timeout_s))}, {"ERP", Value(conn(honest))}}));

        auto stuck = client.submit(QStringLiteral("MES"), QStringLiteral("SELECT v"), {}, true);
        const SqlOutcome other = wait(client.submit(QStringLiteral("ERP"), QStringLiteral("SELECT 3"), {}, true));
        ASSERT_EQ(other.kind, OK::Result) << other.message.toStdString();
        EXPECT_EQ(other.result.rows[0][0].integer, 3);

        const SqlOutcome o = wait(stuck);
        EXPECT_EQ(o.kind, OK::SqlError);
        EXPECT_EQ(o.message.toStdString(), c.message.toStdString());
        // The next statement runs on a new connection (an honest login now,
        // where the login was the fault).
        r.set_login_trickle_ms(0);
        const SqlOutcome next = wait(client.submit(QStringLiteral("MES"), QStringLiteral("SELECT 2"), {}, true));
        ASSERT_EQ(next.kind, OK::Result) << next.message.toStdString();
        EXPECT_EQ(next.result.rows[0][0].integer, 2);
        EXPECT_EQ(r.logins().size(), 2u);
    }
}
