// The window's SQL commands: closing a dialog without an edit changes
// nothing; changed connections reach the session's client; changed entries
// forget every trigger memory, so the next value that is on reads again.
#include "features/sql/core/sql_cell_service.h"
#include "features/sql/ui/sql_cell_access_dialog.h"
#include "features/sql/ui/sql_connections_dialog.h"
#include "project/sql_cell_access.h"
#include "shell/window_fixture.h"
#include "support/dialog_answer.h"
#include "sql_test_peer.h"
#include "support/tds_responder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QListWidget>

namespace hmi::test {
namespace {

using sql_ui::SqlCellAccessDialog;
using sql_ui::SqlConnectionsDialog;

// The responder finds its reply and its count by the query text, so this must match what the
// client builds from the entry in project(): table, key column and value column go in by name,
// while the row id travels as the parameter @P1.
const QString kSelect = QStringLiteral("SELECT TOP 1 [Qty] FROM [dbo].[Orders] WHERE [OrderID] = @P1");

// The responder is a member, so it listens before project() asks for its port and it outlives the
// window, which is a local of the test body.
class SqlCommandsTest : public WindowTest {
protected:
    ProjectDocument project()
    {
        // The tags come first in the document and carry the same names the entry refers to below.
        // A typing slip in RowId, Qty or ReadTrig would leave the entry pointing at nothing.
        ProjectDocument doc = blank_project(List());
        auto tag = [](const char* name, const char* type) {
            return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
        };
        doc.set(u"tags", List{tag("RowId", "STRING"), tag("Qty", "INT"), tag("ReadTrig", "BOOL")});
        Dict mes{{"server", Value("127.0.0.1")},
                 {"port", Value(std::int64_t(responder_.port()))},
                 {"user", Value("hmi")},
                 {"password", Value("pw")}};
        doc.set(u"sql_connections", Dict{{"MES", Value(mes)}});
        // Starts from the defaults of a new entry with id 1 and overwrites just the fields a read
        // needs.
        Dict e = sql_cell_access::new_entry(Value(1), QStringLiteral("Orders"));
        e.set(QStringLiteral("connection"), Value("MES"));
        e.set(QStringLiteral("table"), Value("dbo.Orders"));
        e.set(QStringLiteral("key_column"), Value("OrderID"));
        e.set(QStringLiteral("column"), Value("Qty"));
        e.set(QStringLiteral("row_id_tag"), Value("RowId"));
        e.set(QStringLiteral("value_tag"), Value("Qty"));
        e.set(QStringLiteral("read_trigger_tag"), Value("ReadTrig"));
        doc.set(u"sql_cell_access", List{Value(e)});
        return doc;
    }
    TdsResponder responder_;
};

TEST_F(SqlCommandsTest, ClosingWithoutAnEditChangesNothing)
{
    std::unique_ptr<MainWindow> w = shown_window_on(project());
    ASSERT_FALSE(w->_unsaved);
    // Answers are queued before the action is triggered, because the dialog is handled while
    // trigger() runs. One dialog is accepted and the other rejected: neither way of closing may
    // count as an edit.
    prompter_.answer(on_dialog<SqlConnectionsDialog>([](SqlConnectionsDialog& d) { d.accept(); }));
    w->_act_sql_connections->trigger();
    prompter_.answer(on_dialog<SqlCellAccessDialog>([](SqlCellAccessDialog& d) { d.reject(); }));
    w->_act_sql_cell_access->trigger();
    EXPECT_FALSE(w->_unsaved);
    // The client knew MES from loading the project, and still does after both dialogs closed.
    EXPECT_EQ(w->session().part<SqlCellService>()->client().connection_names(), QStringList{"MES"});
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

TEST_F(SqlCommandsTest, ARenamedConnectionReachesTheClientAndTheEntries)
{
    std::unique_ptr<MainWindow> w = shown_window_on(project());
    // The three answers are used up in the order they are asked for: the dialog itself, then the
    // new name that _rename() asks for, then the box that reports the updated entries.
    // mismatches() shows whether that order held.
    prompter_.answer(on_dialog<SqlConnectionsDialog>([](SqlConnectionsDialog& d) { d._rename(); }));
    prompter_.answer(QStringLiteral("PLANT"));
    prompter_.answer(QMessageBox::Ok);
    w->_act_sql_connections->trigger();
    EXPECT_TRUE(w->_unsaved);
    EXPECT_EQ(w->session().part<SqlCellService>()->client().connection_names(), QStringList{"PLANT"});
    // The entry was stored with MES; the rename has to rewrite it in the document too, or it would
    // name a connection the client no longer has.
    EXPECT_EQ(str(w->session().document().list(u"sql_cell_access")[0], u"connection"), QStringLiteral("PLANT"));
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

TEST_F(SqlCommandsTest, AnEntryEditInEditModeMarksUnsavedAndSubscribesNothing)
{
    std::unique_ptr<MainWindow> w = shown_window_on(project());
    prompter_.answer(on_dialog<SqlCellAccessDialog>([](SqlCellAccessDialog& d) {
        // Setting the text is the whole edit: the form writes it to the entry without a button
        // being pressed.
        d._tag_edits.at(QStringLiteral("row_id_tag"))->setText(QStringLiteral("NewId"));
    }));
    w->_act_sql_cell_access->trigger();
    EXPECT_TRUE(w->_unsaved);
    // Outside run mode the document takes the new tag name, but the router does not start to
    // follow it.
    EXPECT_FALSE(w->session().router().is_relevant(QStringLiteral("NewId")));
}

TEST_F(SqlCommandsTest, AnEntryEditInRunModeForgetsTheTriggerMemory)
{
    // One row with one integer column: the 7 that must arrive in the tag Qty.
    TdsResponder::Reply qty;
    qty.columns = {{QStringLiteral("Qty"), TdsResponder::Type::Int}};
    qty.rows = {{qint64(7)}};
    responder_.on(kSelect, qty);
    std::unique_ptr<MainWindow> w = shown_window_on(project());
    w->_set_current_file(dir_.filePath(QStringLiteral("Line.hmi")));
    w->_act_edit->setChecked(true);
    ProjectSession& s = w->session();
    // The row id is written before the trigger, since the read that ReadTrig starts takes its key
    // from this tag.
    s.write_tag(QStringLiteral("RowId"), Value(QStringLiteral("1042")));
    s.write_tag(QStringLiteral("ReadTrig"), Value(true));
    // Two waits, because the responder counts the query when it arrives, while the value reaches
    // the tag cache only after the reply has travelled back.
    ASSERT_TRUE(wait_until([&] { return responder_.count(kSelect) == 1; }));
    ASSERT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("Qty")) == Value(std::int64_t(7)); }));
    // Staying on is no edge.
    s.write_tag(QStringLiteral("ReadTrig"), Value(true));
    // A second read would show up here as an outstanding request, so there is no need to wait for
    // something that should not happen.
    EXPECT_EQ(s.part<SqlCellService>()->outstanding(), 0);

    // Without this check the same question after the dialog would prove nothing.
    ASSERT_FALSE(s.router().is_relevant(QStringLiteral("NewId")));
    // The order matters: the name is set while the existing entry is still selected, then _add()
    // moves the form to a new entry, which gets NewId. Row 0 is selected again at the end.
    prompter_.answer(on_dialog<SqlCellAccessDialog>([](SqlCellAccessDialog& d) {
        d._name->setText(QStringLiteral("Orders 2"));
        d._add();
        d._tag_edits.at(QStringLiteral("row_id_tag"))->setText(QStringLiteral("NewId"));
        d._list->setCurrentRow(0);
    }));
    w->_act_sql_cell_access->trigger();
    // Subscribed again: the new entry's tags reach the run-time checks.
    EXPECT_TRUE(s.router().is_relevant(QStringLiteral("NewId")));
    EXPECT_TRUE(w->_unsaved);
    EXPECT_EQ(str(s.document().list(u"sql_cell_access")[0], u"name"), QStringLiteral("Orders 2"));
    // The same value that is on now counts as a rising edge.
    s.write_tag(QStringLiteral("ReadTrig"), Value(true));
    // ReadTrig was on the whole time, so a count of 2 can only come from the memory having been
    // forgotten.
    EXPECT_TRUE(wait_until([&] { return responder_.count(kSelect) == 2; }));
    w->_act_edit->setChecked(false);
}

// A user adds a connection, tests it, then loads the tables in a new entry
// and picks one.
TEST_F(SqlCommandsTest, AddTestAndPickATable)
{
    // The login is checked against these, so the user and password typed into the form below must
    // be the same.
    responder_.set_credentials(QStringLiteral("hmi"), QStringLiteral("pw"));
    TdsResponder::Reply info;
    info.columns = {{"a", TdsResponder::Type::NVarChar}, {"b", TdsResponder::Type::NVarChar},
                    {"c", TdsResponder::Type::NVarChar}};
    // The values are used by position: server name, database, version. They come back in the
    // status text as "Connected to TESTSRV, database Plant (SQL Server 16.0.1000.6)".
    info.rows = {{QStringLiteral("TESTSRV"), QStringLiteral("Plant"), QStringLiteral("16.0.1000.6")}};
    responder_.on(QStringLiteral("SELECT @@SERVERNAME, DB_NAME(), CAST(SERVERPROPERTY('ProductVersion') AS "
                                 "nvarchar(64))"),
                  info);
    TdsResponder::Reply tables;
    tables.columns = {{"s", TdsResponder::Type::NVarChar}, {"t", TdsResponder::Type::NVarChar}};
    tables.rows = {{QStringLiteral("dbo"), QStringLiteral("Orders")}};
    responder_.on(QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY "
                                 "TABLE_SCHEMA, TABLE_NAME"),
                  tables);
    ProjectDocument doc = blank_project(List());
    std::unique_ptr<MainWindow> w = shown_window_on(doc);
    const quint16 port = responder_.port();
    QString status;
    prompter_.answer(on_dialog<SqlConnectionsDialog>([&](SqlConnectionsDialog& d) {
        d._add();
        d._server->setText(QStringLiteral("127.0.0.1"));
        d._port->setValue(port);
        d._auth->setCurrentIndex(0);
        d._user->setText(QStringLiteral("hmi"));
        d._password->setText(QStringLiteral("pw"));
        d._btn_test->click();
        // The test runs in the background, so the status is final only once the watcher is idle.
        // EXPECT is used because a failed ASSERT would return from the lambda before accept().
        EXPECT_TRUE(settle(d._watcher));
        status = d._status->text();
        EXPECT_EQ(d._status->styleSheet(), QString::fromLatin1(sql_ui::OK_SS));
        d.accept();
    }));
    // Asked for by _add() inside the dialog, hence queued after the dialog's own answer.
    prompter_.answer(QStringLiteral("MES"));
    w->_act_sql_connections->trigger();
    EXPECT_EQ(status, QStringLiteral("Connected to TESTSRV, database Plant (SQL Server 16.0.1000.6)"));
    EXPECT_EQ(w->session().part<SqlCellService>()->client().connection_names(), QStringList{"MES"});

    // The connection is not chosen here; the new entry takes MES, which the first dialog has just
    // added.
    prompter_.answer(on_dialog<SqlCellAccessDialog>([](SqlCellAccessDialog& d) {
        d._add();
        d._btn_tables->click();
        EXPECT_TRUE(settle(d._watcher));
        // Closes the list, should loading have opened it, before a row is picked from code.
        d._table->hidePopup();
        EXPECT_EQ(d._db_status->text(), QStringLiteral("1 tables -- pick one from the Table list."));
        // The single row, schema dbo and table Orders, is stored joined as "dbo.Orders".
        d._table->setCurrentIndex(0);
        d.accept();
    }));
    w->_act_sql_cell_access->trigger();
    const List entries = w->session().document().list(u"sql_cell_access");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(str(entries[0], u"connection"), QStringLiteral("MES"));
    EXPECT_EQ(str(entries[0], u"table"), QStringLiteral("dbo.Orders"));
    EXPECT_TRUE(w->_unsaved);
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

}  // namespace
}  // namespace hmi::test
