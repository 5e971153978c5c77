// The driver wrapper against our own TDS responder: the real FreeTDS client
// logs in, runs a batch and a parameterised statement and reads every column
// type back as the SQL blocks see it.
#include "features/sql/core/odbc_link.h"
#include "support/tds_responder.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

using hmi::logic::stdlib::SqlValue;
using hmi::sql::ConnectSettings;
using hmi::sql::OdbcConnection;
using hmi::sql::OdbcError;
using hmi::test::TdsResponder;
using K = SqlValue::Kind;

namespace {

// Settings that fit the given responder, with its port taken at run time. The password contains a
// semicolon and a closing brace, characters with a meaning in ODBC connection strings, so a login
// succeeds only if the quoting preserves them.
ConnectSettings settings_for(const TdsResponder& r)
{
    ConnectSettings s;
    s.server = QStringLiteral("127.0.0.1");
    s.port = r.port();
    s.user = QStringLiteral("hmi");
    s.password = QStringLiteral("s3cr;et}");
    s.database = QStringLiteral("Plant");
    s.login_timeout_s = 2;
    return s;
}

}  // namespace

TEST(OdbcLink, LogsInAndReadsEveryColumnKind)
{
    TdsResponder r;
    r.set_credentials(QStringLiteral("hmi"), QStringLiteral("s3cr;et}"));
    TdsResponder::Reply reply;
    using T = TdsResponder::Type;
    // The two numbers on the decimal column are its precision and scale. The last column is an
    // integer like the first, but carries a null.
    reply.columns = {{QStringLiteral("i"), T::Int},       {QStringLiteral("b"), T::Bit},
                     {QStringLiteral("f"), T::Float},     {QStringLiteral("d"), T::Decimal, 10, 2},
                     {QStringLiteral("m"), T::Money},     {QStringLiteral("s"), T::NVarChar},
                     {QStringLiteral("dt"), T::Date},     {QStringLiteral("tm"), T::Time},
                     {QStringLiteral("ts"), T::DateTime2}, {QStringLiteral("tz"), T::DateTimeOffset},
                     {QStringLiteral("g"), T::Guid},      {QStringLiteral("n"), T::Int}};
    const QUuid guid = QUuid::fromString(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    // The values stand in column order, and the last, an invalid QVariant, is sent as null.
    reply.rows = {{qint64(1042), true, 21.5, QStringLiteral("12.50"), QStringLiteral("-3.2500"),
                   QStringLiteral("Grüße"), QDate(2024, 3, 9), QTime(13, 5, 7, 250),
                   QDateTime(QDate(2024, 3, 9), QTime(13, 5, 7, 125)),
                   QDateTime(QDate(2024, 3, 9), QTime(13, 5, 7), Qt::OffsetFromUTC, 3600), guid,
                   QVariant()}};
    r.on(QStringLiteral("SELECT * FROM kinds"), reply);

    OdbcConnection c(settings_for(r));
    // The constructor itself logs in, so the login is recorded before a statement runs.
    ASSERT_EQ(r.logins().size(), 1u);
    EXPECT_EQ(r.logins()[0].app, QStringLiteral("Tornelo HMI"));
    EXPECT_EQ(r.logins()[0].database, QStringLiteral("Plant"));

    const auto res = c.execute(QStringLiteral("SELECT * FROM kinds"), {}, true);
    ASSERT_EQ(res.columns.size(), 12);
    EXPECT_EQ(res.columns[0], QStringLiteral("i"));
    ASSERT_EQ(res.rows.size(), 1u);
    EXPECT_EQ(res.rowcount, 1);
    const auto& row = res.rows[0];
    EXPECT_EQ(row[0].kind, K::Int);
    EXPECT_EQ(row[0].integer, 1042);
    EXPECT_EQ(row[1].kind, K::Bool);
    EXPECT_TRUE(row[1].boolean);
    EXPECT_EQ(row[2].kind, K::Real);
    EXPECT_DOUBLE_EQ(row[2].real, 21.5);
    EXPECT_EQ(row[3].kind, K::Decimal);
    // Decimals arrive as text, which keeps the trailing zero of "12.50" that a floating-point
    // value would lose.
    EXPECT_EQ(row[3].text, QStringLiteral("12.50"));
    EXPECT_EQ(row[4].kind, K::Decimal);
    // Money is compared by value, leaving the number of decimal places open.
    EXPECT_EQ(row[4].text.toDouble(), -3.25);
    EXPECT_EQ(row[5].kind, K::Text);
    EXPECT_EQ(row[5].text, QStringLiteral("Grüße"));
    EXPECT_EQ(row[6].kind, K::Date);
    EXPECT_EQ(row[6].when.year, 2024);
    EXPECT_EQ(row[6].when.day, 9);
    EXPECT_EQ(row[7].kind, K::Time);
    EXPECT_EQ(row[7].when.hour, 13);
    // The responder's 250 milliseconds become 250000 microseconds.
    EXPECT_EQ(row[7].when.microsecond, 250000);
    EXPECT_EQ(row[8].kind, K::DateTime);
    EXPECT_EQ(row[8].when.second, 7);
    EXPECT_EQ(row[8].when.microsecond, 125000);
    // A plain date-time must have no offset at all, which differs from an offset of zero.
    EXPECT_FALSE(row[8].when.utc_offset.has_value());
    EXPECT_EQ(row[9].kind, K::DateTime);
    // The hour stays local: 13 with an offset of 3600 seconds, not 12 in UTC.
    EXPECT_EQ(row[9].when.hour, 13);
    EXPECT_EQ(row[9].when.utc_offset, 3600);
    EXPECT_EQ(row[10].kind, K::Other);
    // The case of the hexadecimal digits is left open, so both sides are raised to upper case.
    EXPECT_EQ(row[10].text.toUpper(), guid.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(row[11].kind, K::Null);
}

TEST(OdbcLink, ParametersTravelTypedAsRpcParameters)
{
    TdsResponder r;
    TdsResponder::Reply done;
    done.rowcount = 1;
    // The text expected on the wire, with each question mark replaced by a numbered parameter in
    // order. The reply is registered under it.
    const QString sent = QStringLiteral("UPDATE [t] SET [a] = @P1, [b] = @P2, [c] = @P3, [d] = @P4 WHERE [k] = @P5");
    r.on(sent, done);
    OdbcConnection c(settings_for(r));
    const auto res = c.execute(QStringLiteral("UPDATE [t] SET [a] = ?, [b] = ?, [c] = ?, [d] = ? WHERE [k] = ?"),
                               {SqlValue::from_bool(true), SqlValue::from_int(-7), SqlValue::from_real(2.5),
                                SqlValue::null(), SqlValue::from_text(QStringLiteral("'; DROP TABLE x --"))},
                               false);
    EXPECT_EQ(res.rowcount, 1);
    EXPECT_TRUE(res.columns.isEmpty());
    const auto st = r.statements().back();
    // The values travel beside the statement, not within it. The quote and comment marks in the
    // last one therefore arrive as plain text.
    ASSERT_TRUE(st.rpc);
    EXPECT_EQ(st.text, sent);
    ASSERT_EQ(st.params.size(), 5u);
    // Each value keeps its type, and null arrives as an invalid QVariant rather than as an empty
    // text or zero.
    EXPECT_EQ(st.params[0].value, QVariant(true));
    EXPECT_EQ(st.params[1].value.toLongLong(), -7);
    EXPECT_EQ(st.params[2].value.toDouble(), 2.5);
    EXPECT_FALSE(st.params[3].value.isValid());
    EXPECT_EQ(st.params[4].value.toString(), QStringLiteral("'; DROP TABLE x --"));
}

TEST(OdbcLink, ServerErrorsAndRefusedLoginsCarryTheirNumbers)
{
    TdsResponder r;
    // Differs from the password in settings_for, so the first login is refused and the later one,
    // with the setting corrected, is accepted.
    r.set_credentials(QStringLiteral("hmi"), QStringLiteral("right"));
    ConnectSettings s = settings_for(r);
    try {
        OdbcConnection c(s);
        FAIL() << "logged in with a wrong password";
    } catch (const OdbcError& e) {
        // The server's own number comes through, which lets a caller tell a refused login from a
        // server that never answered.
        EXPECT_EQ(e.number(), 18456);
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Login failed for user 'hmi'"))) << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(s.password));
    }
    s.password = QStringLiteral("right");
    TdsResponder::Reply bad;
    bad.error_number = 208;
    bad.error_message = QStringLiteral("Invalid object name 'nope'.");
    r.on(QStringLiteral("SELECT * FROM nope"), bad);
    OdbcConnection c(s);
    try {
        c.execute(QStringLiteral("SELECT * FROM nope"), {}, true);
        FAIL();
    } catch (const OdbcError& e) {
        EXPECT_EQ(e.number(), 208);
        // Exactly the server's message, without the prefixes an ODBC driver puts before it.
        EXPECT_EQ(e.text(), QStringLiteral("Invalid object name 'nope'."));
    }
}

TEST(OdbcLink, TheDriverConnectsOnlyToTheRelay)
{
    // The server is on another loopback address than the relay's: a driver
    // that went to the server's address itself would find nothing there.
    TdsResponder r("127.0.0.2");
    TdsResponder::Reply two;
    two.columns = {{QStringLiteral("v"), TdsResponder::Type::Int}};
    two.rows = {{qint64(2)}};
    r.on(QStringLiteral("SELECT 2"), two);
    ConnectSettings s = settings_for(r);
    // The address has to match the one the responder was started on, overriding the default from
    // settings_for.
    s.server = QStringLiteral("127.0.0.2");
    OdbcConnection c(s);
    EXPECT_EQ(c.execute(QStringLiteral("SELECT 2"), {}, true).rows.at(0).at(0).integer, 2);
    // Passing through the relay must not cause a second login at the server.
    EXPECT_EQ(r.logins().size(), 1u);
}

TEST(OdbcLink, RefusedPortGivesTheReason)
{
    ConnectSettings s;
    s.server = QStringLiteral("127.0.0.1");
    // Nothing listens on this port, so no server can supply an error number and -1 takes its
    // place.
    s.port = TdsResponder::closed_port();
    s.login_timeout_s = 2;
    try {
        OdbcConnection c(s);
        FAIL();
    } catch (const OdbcError& e) {
        // The text is checked only by its beginning, since more detail may follow the reason.
        EXPECT_EQ(e.number(), -1);
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Unable to connect: Adaptive Server is unavailable")))
            << e.text().toStdString();
    }
}

TEST(OdbcLink, ASettingThatWouldEndItsBracesIsRefusedWithoutShowingIt)
{
    ConnectSettings s;
    // A closing brace directly followed by a semicolon would end the quoted value and start a new
    // keyword. The password in settings_for has both characters in the other order and is
    // accepted. No connection is needed here, as building the string already throws.
    s.password = QStringLiteral("ab};DRIVER=evil");
    try {
        (void)s.connection_string(true);
        FAIL();
    } catch (const OdbcError& e) {
        // The message names the setting and the forbidden characters, not the value.
        EXPECT_EQ(e.text(), QStringLiteral("the password setting cannot hold \"};\""));
    }
    s.password = QStringLiteral("pw");
    // With false, the string is built without the password. The search includes the closing brace,
    // so it looks for the end of a quoted value and not for letters that a keyword might contain.
    EXPECT_FALSE(s.connection_string(false).contains(QStringLiteral("pw}")));
}

TEST(OdbcLink, AnUnloadableDriverIsTheNotInstalledError)
{
    ConnectSettings s;
    // No library exists at this path, so the failure comes before any server is contacted. It
    // carries its own flag because the number -1 is shared with other connection failures.
    s.driver = QStringLiteral("/nonexistent/libtdsodbc.so");
    try {
        OdbcConnection c(s);
        FAIL();
    } catch (const OdbcError& e) {
        EXPECT_TRUE(e.not_installed());
        EXPECT_EQ(e.number(), -1);
    }
}

TEST(OdbcLink, AFailedLoginSaysWhyRatherThanThatTheConnectionFailed)
{
    // Without a login name the driver tries integrated authentication,
    // which this machine has none of.
    TdsResponder r;
    ConnectSettings s = settings_for(r);
    s.user.clear();
    try {
        OdbcConnection c(s);
        FAIL();
    } catch (const OdbcError& e) {
        // The driver's general closing message must not hide the more specific reason reported
        // with it. As no server error is involved, the number stays -1.
        EXPECT_NE(e.text(), QStringLiteral("Unable to connect to data source"));
        EXPECT_EQ(e.number(), -1);
    }
}
