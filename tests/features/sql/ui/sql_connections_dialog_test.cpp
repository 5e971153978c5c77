// The SQL Connections dialog: its edits land in the project's map as the
// form writes them, names are checked, a rename follows into the SQL cell
// entries, and Test Connection asks our TDS responder in the background.
#include "features/sql/ui/sql_connections_dialog.h"

#include "dialogs/prompter.h"
#include "sql_test_peer.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using sql_ui::SqlConnectionsDialog;

// Must equal the dialog's query to the letter, since the responder looks up replies and counts by
// this text.
constexpr char kTestQuery[] =
    "SELECT @@SERVERNAME, DB_NAME(), CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(64))";

// Dialogs are opened directly, without a window: a recording prompter answers the boxes and a real
// client runs the queries. Both are members, so they outlive a dialog held in the test body, which
// keeps using them.
class SqlConnectionsDialogTest : public ::testing::Test {
protected:
    // The map and the list are passed by value, yet the copies share their contents. That is why
    // the tests can read the dialog's edits from their own conns and cells.
    std::unique_ptr<SqlConnectionsDialog> open(Dict conns, List cells = List())
    {
        return std::make_unique<SqlConnectionsDialog>(conns, cells, client_probe(client_), prompter_);
    }
    widgets::RecordingPrompter prompter_;
    sql::SqlClient client_;
};

// Holds only what the connections dialog needs from a cell entry: the name it lists on delete and
// the connection it follows on rename.
Dict entry(const char* name, const char* connection)
{
    return Dict{{"cell_id", Value(1)}, {"name", Value(name)}, {"connection", Value(connection)}};
}

TEST_F(SqlConnectionsDialogTest, FillingWritesNothingAndEachFieldRewritesTheRecord)
{
    // The timeout of 900 lies above what the field can show. Filling the form clamps it to 300,
    // and if that change were taken for an edit, just opening the dialog would alter the project.
    Dict mes{{"server", Value("sqlhost")}, {"port", Value(1500)}, {"database", Value("Prod")},
             {"user", Value("hmi")}, {"password", Value("pw")}, {"timeout_s", Value(900)},
             {"login_timeout_s", Value(5)}};
    Dict conns{{"MES", Value(mes)}};
    auto d = open(conns);
    EXPECT_FALSE(d->changed);
    EXPECT_EQ(d->_form_box->title(), QStringLiteral("Connection: MES"));
    EXPECT_EQ(d->_timeout->value(), 300);  // shown clamped, not stored
    EXPECT_EQ(conns.get(u"MES").as_dict().get(u"timeout_s"), Value(900));
    EXPECT_EQ(d->_password->echoMode(), QLineEdit::Password);

    // Spaces can be part of a password, so they are kept; the user name is trimmed, "  op  "
    // becoming "op".
    d->_password->setText(QStringLiteral(" s p "));
    d->_user->setText(QStringLiteral("  op  "));
    EXPECT_TRUE(d->changed);
    Dict rec = conns.get(u"MES").as_dict();
    // An edit rebuilds the record in the form's own order, so port moves behind login_timeout_s
    // although it came second in the original map.
    EXPECT_EQ(rec.keys(), (QStringList{"server", "database", "timeout_s", "login_timeout_s", "port", "user",
                                       "password"}));
    EXPECT_EQ(rec.get(u"password"), Value(" s p "));
    EXPECT_EQ(rec.get(u"user"), Value("op"));

    // Port 0 stands for the default and is stored by leaving the key out. Index 1 is Windows
    // authentication, which likewise drops user and password instead of storing them blank.
    d->_port->setValue(0);
    d->_auth->setCurrentIndex(1);
    rec = conns.get(u"MES").as_dict();
    EXPECT_FALSE(rec.contains(u"port"));
    EXPECT_FALSE(rec.contains(u"user"));
    EXPECT_FALSE(rec.contains(u"password"));
    EXPECT_EQ(rec.get(u"windows_auth"), Value(true));
    EXPECT_FALSE(d->_user->isEnabled());
    // The disabled fields kept their text, so switching back restores the login, spaces included,
    // and removes windows_auth rather than setting it to false.
    d->_auth->setCurrentIndex(0);
    rec = conns.get(u"MES").as_dict();
    EXPECT_FALSE(rec.contains(u"windows_auth"));
    EXPECT_EQ(rec.get(u"password"), Value(" s p "));
}

TEST_F(SqlConnectionsDialogTest, AnEmptyMapShowsTheDefaultsDisabledAndAddProposesNames)
{
    Dict conns;
    auto d = open(conns);
    // With no connection there is no record to write to, so the form is locked and shows the
    // defaults.
    EXPECT_FALSE(d->_form_box->isEnabled());
    EXPECT_EQ(d->_form_box->title(), QStringLiteral("Connection"));
    EXPECT_EQ(d->_port->text(), QStringLiteral("Default (1433)"));
    EXPECT_EQ(d->_auth->currentText(), QStringLiteral("SQL Server login"));
    EXPECT_EQ(d->_timeout->value(), 10);
    EXPECT_EQ(d->_login_timeout->value(), 5);

    // The name is trimmed before it is checked and stored: "  MES " becomes the key "MES".
    prompter_.answer(QStringLiteral("  MES "));
    d->_add();
    EXPECT_EQ(conns.keys(), QStringList{"MES"});
    EXPECT_EQ(conns.get(u"MES"), Value(sql_ui::default_connection()));
    EXPECT_TRUE(d->changed);
    EXPECT_EQ(d->_list->currentItem()->text(), QStringLiteral("MES"));

    // A second connection is needed so that one is left after the delete below and its name can
    // clash.
    prompter_.answer(QStringLiteral("SQL2"));
    d->_add();
    // MES and SQL2: delete MES, and the proposal SQL2 is refused as taken.
    d->_list->setCurrentRow(0);
    prompter_.answer(QMessageBox::Yes);
    d->_delete();
    prompter_.answer(QStringLiteral("SQL2"));
    d->_add();
    EXPECT_EQ(conns.keys(), QStringList{"SQL2"});
    // The refusal is the last box shown, and the map still has the one key.
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("A connection named \"SQL2\" already exists."));
    prompter_.answer(QStringLiteral("Line'1"));
    d->_add();
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("The name can't contain a ' character (logic refers to it as a 'quoted' string)."));
    EXPECT_EQ(conns.keys(), QStringList{"SQL2"});
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

TEST_F(SqlConnectionsDialogTest, RenameKeepsThePlaceAndFollowsIntoTheEntriesDeleteListsTheUsers)
{
    // Three connections, with the renamed one in the middle: a rename done as remove and append
    // would give A, Z, PLANT and be noticed.
    Dict conns{{"A", Value(Dict{{"server", Value("a")}})},
               {"MES", Value(Dict{{"server", Value("m")}})},
               {"Z", Value(Dict{{"server", Value("z")}})}};
    // Two entries use MES and one uses A, so the test sees both that users follow the rename and
    // that others are left alone.
    List cells{Value(entry("Orders", "MES")), Value(entry("Other", "A")), Value(entry("Qty", "MES"))};
    auto d = open(conns, cells);
    d->_list->setCurrentRow(1);
    // The own name changes nothing and shows no box.
    prompter_.answer(QStringLiteral("MES"));
    d->_rename();
    EXPECT_FALSE(d->changed);
    // Counted after the rename to the own name, so the difference of 2 below covers just the name
    // prompt and the notice about logic.
    const auto calls_before = prompter_.calls().size();
    prompter_.answer(QStringLiteral("PLANT"));
    d->_rename();
    EXPECT_EQ(conns.keys(), (QStringList{"A", "PLANT", "Z"}));
    EXPECT_EQ(conns.get(u"PLANT").as_dict().get(u"server"), Value("m"));
    EXPECT_EQ(cells[0].as_dict().get(u"connection"), Value("PLANT"));
    EXPECT_EQ(cells[1].as_dict().get(u"connection"), Value("A"));
    EXPECT_EQ(cells[2].as_dict().get(u"connection"), Value("PLANT"));
    ASSERT_EQ(prompter_.calls().size(), calls_before + 2);
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("SQL Cell Access entries were updated. Logic that uses Conn := 'MES' must be changed "
                             "to 'PLANT' by hand."));
    EXPECT_EQ(d->_list->currentItem()->text(), QStringLiteral("PLANT"));

    // The question names the entries that use the connection; answering No leaves all three
    // connections in place.
    prompter_.answer(QMessageBox::No);
    d->_delete();
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("Delete SQL connection \"PLANT\"?\n\nUsed by SQL Cell Access: Orders, Qty"));
    EXPECT_EQ(conns.size(), 3);
    // Deleting does not touch the entries: they go on naming PLANT, unlike after a rename. The
    // selection moves to the row above, from index 1 to A.
    prompter_.answer(QMessageBox::Yes);
    d->_delete();
    EXPECT_EQ(conns.keys(), (QStringList{"A", "Z"}));
    EXPECT_EQ(cells[0].as_dict().get(u"connection"), Value("PLANT"));
    EXPECT_EQ(d->_list->currentItem()->text(), QStringLiteral("A"));
}

TEST_F(SqlConnectionsDialogTest, TheFixedPortPresetWritesServerAndPortAndKeepsTheRest)
{
    // Starts with Windows authentication and a database, the settings a preset could wrongly
    // reset.
    Dict conns{{"MES", Value(Dict{{"server", Value("x")}, {"database", Value("Prod")}, {"windows_auth", Value(true)}})}};
    auto d = open(conns);
    // The answer is the text of the choice to pick; from it the dialog writes server localhost and
    // port 1433.
    prompter_.answer(QStringLiteral("Fixed port 1433 (localhost, port 1433)"));
    d->_btn_local->click();
    const Dict rec = conns.get(u"MES").as_dict();
    EXPECT_EQ(rec.get(u"server"), Value("localhost"));
    EXPECT_EQ(rec.get(u"port"), Value(1433));
    EXPECT_EQ(rec.get(u"database"), Value("Prod"));
    EXPECT_EQ(rec.get(u"windows_auth"), Value(true));
}

TEST_F(SqlConnectionsDialogTest, TestConnectionReportsTheServerInGreenAndNullAsNone)
{
    TdsResponder r;
    // Must agree with the login that responder_conn() puts into the record.
    r.set_credentials(QStringLiteral("hmi"), QStringLiteral("pw"));
    TdsResponder::Reply reply;
    reply.columns = {{"a", TdsResponder::Type::NVarChar}, {"b", TdsResponder::Type::NVarChar},
                     {"c", TdsResponder::Type::NVarChar}};
    // The middle value is a database NULL, which the status line has to show as the word None.
    reply.rows = {{QVariant(QStringLiteral("TESTSRV")), QVariant(), QVariant(QStringLiteral("16.0.1000.6"))}};
    r.on(QString::fromLatin1(kTestQuery), reply);
    Dict conns{{"MES", Value(responder_conn(r))}};
    auto d = open(conns);
    // A blank server is refused before anything is sent, which the count of 0 confirms.
    d->_server->clear();
    d->_btn_test->click();
    EXPECT_EQ(d->_status->text(), QStringLiteral("Enter a Server first."));
    EXPECT_EQ(d->_status->styleSheet(), QString::fromLatin1(sql_ui::ERR_SS));
    EXPECT_EQ(r.count(QString::fromLatin1(kTestQuery)), 0);

    d->_server->setText(QStringLiteral("127.0.0.1"));
    // The next two checks see the state right after the click: the result is delivered through the
    // event loop, which does not run again until settle().
    d->_btn_test->click();
    EXPECT_FALSE(d->_btn_test->isEnabled());
    EXPECT_EQ(d->_status->text(), QStringLiteral("Connecting\u2026"));
    ASSERT_TRUE(settle(d->_watcher));
    EXPECT_TRUE(d->_btn_test->isEnabled());
    EXPECT_EQ(d->_status->text(), QStringLiteral("Connected to TESTSRV, database None (SQL Server 16.0.1000.6)"));
    EXPECT_EQ(d->_status->styleSheet(), QString::fromLatin1(sql_ui::OK_SS));
}

TEST_F(SqlConnectionsDialogTest, AFailedTestAddsTheLocalAdviceOnlyForThisPcAndNeverShowsThePassword)
{
    // The responder expects a different password than the record holds, so the connection is made
    // but the login fails.
    TdsResponder r;
    r.set_credentials(QStringLiteral("hmi"), QStringLiteral("right"));
    Dict cfg = responder_conn(r);
    cfg.set(QStringLiteral("password"), Value(QStringLiteral("wrong-s3cret")));
    Dict conns{{"MES", Value(cfg)}};
    auto d = open(conns);
    d->_btn_test->click();
    ASSERT_TRUE(settle(d->_watcher));
    const QString text = d->_status->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed: "))) << text.toStdString();
    // The hint follows the error after a blank line, as the server in the record counts as this
    // PC.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n") + QString::fromUtf16(sql_ui::LOCAL_SETUP_HINT)));
    // Searches for a fragment, so a shortened copy of the password in the message would be found
    // as well.
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(d->_status->styleSheet(), QString::fromLatin1(sql_ui::ERR_SS));

    // Another loopback address is not "this PC" by its name.
    d->_server->setText(QStringLiteral("127.0.0.2"));
    // Nothing listens on this port, so this time the failure comes from connecting, not from the
    // login.
    d->_port->setValue(TdsResponder::closed_port());
    d->_btn_test->click();
    ASSERT_TRUE(settle(d->_watcher));
    EXPECT_TRUE(d->_status->text().startsWith(QStringLiteral("Failed: ")));
    EXPECT_FALSE(d->_status->text().contains(QStringLiteral("For SQL Server on this PC")));
}

TEST_F(SqlConnectionsDialogTest, ATestStillRunningWhenTheDialogIsDeletedCallsNothingBack)
{
    // A held reply keeps the query unanswered until release(), which gives the test time to delete
    // the dialog in between.
    TdsResponder r;
    TdsResponder::Reply held;
    held.columns = {{"a", TdsResponder::Type::NVarChar}};
    held.rows = {{QVariant(QStringLiteral("S"))}};
    held.hold = true;
    r.on(QString::fromLatin1(kTestQuery), held);
    // The probe keeps its own share of the job, so the test can still follow it once the dialog is
    // gone.
    std::shared_ptr<logic::stdlib::PendingQuery> job;
    sql_ui::ProbeFn probe = [&](const Dict& cfg, const QString& q, std::vector<logic::stdlib::SqlValue> p) {
        job = client_.probe(cfg, q, std::move(p));
        return job;
    };
    Dict conns{{"MES", Value(responder_conn(r))}};
    // Created with new so that the test decides when the dialog dies, in the middle of the query.
    auto* d = new SqlConnectionsDialog(conns, List(), probe, prompter_);
    d->_btn_test->click();
    // Waits until the query has reached the responder; deleting earlier could miss the case of a
    // job under way.
    ASSERT_TRUE(r.wait_for(QString::fromLatin1(kTestQuery), 1, kSqlWaitMs));
    delete d;
    // Released only after the delete, or the dialog might still have received the result itself.
    r.release();
    // A watcher of its own sees the job finish: by then the deleted
    // dialog's timer would have fired too, had it survived.
    QObject owner;
    sql_ui::FutureWatcher other(&owner);
    bool seen = false;
    other.watch(job, [&](const logic::stdlib::SqlResult&, const QString&) { seen = true; });
    // The wait runs the event loop, where a leftover callback into the deleted dialog would also
    // have its chance to run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }, kSqlWaitMs));
}

}  // namespace
}  // namespace hmi::test
