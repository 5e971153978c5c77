// The SQL cell and row jobs inside a real session (internal tags) against
// our own TDS responder through the real client: trigger edges, statements
// and parameters as they arrive, values written back, the acknowledge and
// error handshake and the status messages.
#include "features/sql/core/sql_cell_service.h"
#include "logic/engine/engine.h"
#include "project/project_document.h"
#include "support/tds_responder.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using hmi::test::TdsResponder;

// Tests drive the service by writing tags: a row id first, then a trigger. The service sends its
// statement through the client to the responder, and the outcome is read from cached tag values,
// the recorded status messages and the responder's statement list. The fixture owns the responder,
// the message list and the session, while the session owns the service. A test that runs a second
// job must clear the messages first, because settling needs at least one message and an old one
// would satisfy it.
struct Said {
    QString text;
    int ms;
};

class RecordingFeedback : public SqlCellFeedback {
public:
    // Keeps a reference, so the vector has to outlive the session, which owns the service and
    // through it this object.
    explicit RecordingFeedback(std::vector<Said>& said) : said_(said) {}
    void status(const QString& text, int ms) override { said_.push_back({text, ms}); }

private:
    std::vector<Said>& said_;
};

Value tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

// The responder matches on exact text, so these constants pin what the service generates:
// dbo.Orders is quoted part by part as [dbo].[Orders], and the values stand as numbered
// parameters.
const QString kSelect = QStringLiteral("SELECT TOP 1 [Qty] FROM [dbo].[Orders] WHERE [OrderID] = @P1");
// In a write the new value is @P1 and the key @P2, while in a read the key is @P1.
const QString kUpdate = QStringLiteral("UPDATE [dbo].[Orders] SET [Qty] = @P1 WHERE [OrderID] = @P2");
// The column list follows the order of the mappings, here Qty and then Temp.
const QString kRowSelect = QStringLiteral("SELECT TOP 1 [Qty], [Temp] FROM [dbo].[Orders] WHERE [OrderID] = @P1");

class SqlCellServiceTest : public ::testing::Test {
protected:
    // Builds a project with a single connection and a single entry, then starts a session on it.
    // The entry is complete by then, so a test edits its Dict before calling this. To open a
    // second time in one test, drop service_ and session_ first.
    void open(Dict entry, std::int64_t timeout_s = 10)
    {
        ProjectDocument doc = blank_project(List());
        doc.set(u"tags", List{tag("RowId", "STRING"), tag("Qty", "INT"), tag("Temp", "REAL"), tag("Text", "STRING"),
                              tag("ReadTrig", "BOOL"), tag("WriteTrig", "BOOL"), tag("RAck", "BOOL"),
                              tag("WAck", "BOOL"), tag("Err", "BOOL")});
        Dict mes{{"server", Value("127.0.0.1")},
                 {"port", Value(std::int64_t(responder_.port()))},
                 {"user", Value("hmi")},
                 {"password", Value("pw")},
                 {"timeout_s", Value(timeout_s)}};
        doc.set(u"sql_connections", Dict{{"MES", Value(mes)}});
        doc.set(u"sql_cell_access", List{Value(entry)});
        session_ = std::make_unique<ProjectSession>(std::move(doc), ProjectSessionOptions{});
        // The session takes ownership through the unique_ptr; service_ only borrows the object and
        // dangles once the session is gone.
        service_ = &session_->attach(std::make_unique<SqlCellService>(*session_, std::make_unique<RecordingFeedback>(said_)));
        // Comes after the attach, since it is the service that tells which tags it watches.
        session_->router().mark_relevant(service_->watched_tags());
    }
    // An entry with every tag of the handshake filled in. It sets no mode and so reads and writes
    // a single column; tests of row access set the mode to "row" themselves.
    static Dict orders()
    {
        Dict e = sql_cell_access::new_entry(Value(1), QStringLiteral("Orders"));
        e.set(QStringLiteral("connection"), Value("MES"));
        e.set(QStringLiteral("table"), Value("dbo.Orders"));
        e.set(QStringLiteral("key_column"), Value("OrderID"));
        e.set(QStringLiteral("column"), Value("Qty"));
        e.set(QStringLiteral("row_id_tag"), Value("RowId"));
        e.set(QStringLiteral("value_tag"), Value("Qty"));
        e.set(QStringLiteral("read_trigger_tag"), Value("ReadTrig"));
        e.set(QStringLiteral("write_trigger_tag"), Value("WriteTrig"));
        e.set(QStringLiteral("read_ack_tag"), Value("RAck"));
        e.set(QStringLiteral("write_ack_tag"), Value("WAck"));
        e.set(QStringLiteral("error_tag"), Value("Err"));
        return e;
    }
    void write(const char* t, const Value& v) { session_->write_tag(QString::fromLatin1(t), v); }
    Value cached(const char* t) { return session_->router().cached_value(QString::fromLatin1(t)); }
    QString last_said() const { return said_.empty() ? QString() : said_.back().text; }
    // Needs both conditions: a count of zero alone would also fit a job that has not begun, and
    // the message shows that one has reported its end. The argument only bounds a hang.
    bool settle(std::chrono::milliseconds hang_guard = std::chrono::seconds(10))
    {
        return test::wait_until([this] { return service_->outstanding() == 0 && !said_.empty(); }, hang_guard);
    }

    // Members are destroyed in reverse order, so the session goes first, with the service and its
    // client, while the message list and the responder they use still exist. Keep session_
    // declared after both.
    TdsResponder responder_;
    std::vector<Said> said_;
    std::unique_ptr<ProjectSession> session_;
    SqlCellService* service_ = nullptr;
};

// One row with one Int column; an invalid QVariant makes the cell NULL.
TdsResponder::Reply qty(const QVariant& v)
{
    TdsResponder::Reply r;
    r.columns = {{QStringLiteral("Qty"), TdsResponder::Type::Int}};
    r.rows = {{v}};
    return r;
}

}  // namespace

TEST_F(SqlCellServiceTest, ARisingReadTriggerFillsTheValueTagAndAcknowledges)
{
    responder_.on(kSelect, qty(qint64(7)));
    open(orders());
    write("RowId", Value(QStringLiteral("1042")));
    // Raised beforehand, so that finding it false later proves a successful read clears it.
    write("Err", Value(true));
    write("ReadTrig", Value(true));
    ASSERT_TRUE(settle());
    EXPECT_EQ(last_said(), QStringLiteral("SQL Read: Qty @ 1042 = \"7\""));
    // Successes are shown for 2 seconds, failures for 6.
    EXPECT_EQ(said_.back().ms, 2000);
    EXPECT_EQ(cached("Qty"), Value(std::int64_t(7)));
    EXPECT_EQ(cached("RAck"), Value(true));
    EXPECT_EQ(cached("Err"), Value(false));
    const auto st = responder_.statements().back();
    EXPECT_EQ(st.text, kSelect);
    ASSERT_EQ(st.params.size(), 1u);
    // The key is sent as the row id tag holds it: RowId is a STRING tag, so the server gets the
    // text 1042.
    EXPECT_EQ(st.params[0].value.toString(), QStringLiteral("1042"));

    // Staying on starts nothing; the fall clears the acknowledge.
    write("ReadTrig", Value(true));
    EXPECT_EQ(responder_.count(kSelect), 1);
    write("ReadTrig", Value(false));
    EXPECT_EQ(cached("RAck"), Value(false));
}

TEST_F(SqlCellServiceTest, AHostileRowIdTravelsAsAParameter)
{
    responder_.on(kSelect, qty(QVariant()));
    open(orders());
    write("RowId", Value(QStringLiteral("'; DROP TABLE x --")));
    write("ReadTrig", Value(true));
    ASSERT_TRUE(settle());
    const auto st = responder_.statements().back();
    // The text is the same as for an ordinary key, so the quote in the row id never became part of
    // the statement.
    EXPECT_EQ(st.text, kSelect);
    ASSERT_EQ(st.params.size(), 1u);
    EXPECT_EQ(st.params[0].value.toString(), QStringLiteral("'; DROP TABLE x --"));
    // A NULL read into an INT tag writes 0.
    EXPECT_EQ(cached("Qty"), Value(std::int64_t(0)));
}

TEST_F(SqlCellServiceTest, FailuresGoToTheErrorTagAndTheStatusBar)
{
    TdsResponder::Reply none;
    // The server accepts the update but reports no row touched, which the service has to treat as
    // a failure.
    none.rowcount = 0;
    responder_.on(kUpdate, none);
    // Each case edits a fresh entry, writes its row id and raises one trigger; said is the whole
    // status text expected.
    struct Case {
        const char* name;
        std::function<void(Dict&)> edit;
        Value row_id;
        const char* trigger;
        QString said;
    };
    // Only the first case has a scripted reply; the others expect a message about a missing value
    // or setting. The blank row id is made of spaces around a NUL character, which must count as
    // empty too.
    const Case cases[] = {
        {"write to a missing row", [](Dict&) {}, Value(std::int64_t(1042)), "WriteTrig",
         QStringLiteral("SQL Write \"Orders\": no row with OrderID = \"1042\"")},
        {"blank row id", [](Dict&) {}, Value(QStringLiteral("  \u0000 ")), "ReadTrig",
         QStringLiteral("SQL Read \"Orders\": \"RowId\" has no Row ID value")},
        {"unknown connection", [](Dict& e) { e.set(QStringLiteral("connection"), Value("ERP")); },
         Value(std::int64_t(1)), "ReadTrig",
         QStringLiteral("SQL Read \"Orders\": Unknown SQL connection 'ERP' (not in the project's sql_connections)")},
        {"no table", [](Dict& e) { e.set(QStringLiteral("table"), Value("")); }, Value(std::int64_t(1)), "ReadTrig",
         QStringLiteral("SQL Read \"Orders\": Table, Key Column and Column (or Column Tag value) must all be set")},
        {"row read without mappings", [](Dict& e) { e.set(QStringLiteral("mode"), Value("row")); },
         Value(std::int64_t(1)), "ReadTrig",
         QStringLiteral("SQL Read \"Orders\": Table and Key Column must be set (no columns are mapped for Read)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said_.clear();
        // Cleared before the reset because the session destroys the service it points to.
        service_ = nullptr;
        session_.reset();
        Dict e = orders();
        c.edit(e);
        open(e);
        // Gives the write case a value to send; it has to be in place before the trigger rises.
        write("Qty", Value(std::int64_t(3)));
        write("RowId", c.row_id);
        write(c.trigger, Value(true));
        ASSERT_TRUE(settle());
        EXPECT_EQ(last_said(), c.said);
        EXPECT_EQ(said_.back().ms, 6000);
        EXPECT_EQ(cached("Err"), Value(true));
        // Compared with "not true" because a failed job need not write the acknowledge tags: false
        // and no value at all both pass.
        EXPECT_NE(cached("RAck"), Value(true));
        EXPECT_NE(cached("WAck"), Value(true));
    }
}

TEST_F(SqlCellServiceTest, ARowReadWritesEveryMappedTagAndNullByTagType)
{
    TdsResponder::Reply row;
    row.columns = {{QStringLiteral("Qty"), TdsResponder::Type::Int}, {QStringLiteral("Temp"), TdsResponder::Type::Float}};
    // The second cell is NULL, so the two mapped columns cover a plain value and a NULL in one
    // read.
    row.rows = {{qint64(5), QVariant()}};
    responder_.on(kRowSelect, row);
    Dict e = orders();
    e.set(QStringLiteral("mode"), Value("row"));
    List maps;
    maps.append(Value(sql_cell_access::new_mapping(QStringLiteral("Qty"), QStringLiteral("Qty"))));
    maps.append(Value(sql_cell_access::new_mapping(QStringLiteral("Temp"), QStringLiteral("Temp"))));
    e.set(QStringLiteral("mappings"), Value(maps));
    open(e);
    // Starts at a value other than 0, so the 0.0 below shows that the NULL was written as zero and
    // the tag was not just left alone.
    write("Temp", Value(9.5));
    write("RowId", Value(std::int64_t(0)));  // 0 is a key like any other
    write("ReadTrig", Value(true));
    ASSERT_TRUE(settle());
    // The NULL column is counted as well: two mappings, two columns.
    EXPECT_EQ(last_said(), QStringLiteral("SQL Read: row 0 (2 columns)"));
    EXPECT_EQ(cached("Qty"), Value(std::int64_t(5)));
    EXPECT_EQ(cached("Temp").to_double(), 0.0);
    EXPECT_EQ(cached("RAck"), Value(true));
}

TEST_F(SqlCellServiceTest, TheSessionsSqlBlocksUseItsClientAndTheConnectPushClearsTheHandshake)
{
    open(orders());
    EXPECT_EQ(logic::stdlib::sql_service(session_->engine().library()).get(), &service_->client());
    EXPECT_EQ(service_->client().connection_names(), QStringList{QStringLiteral("MES")});
    // All three start on, so the false values below can only come from the call that follows.
    write("RAck", Value(true));
    write("WAck", Value(true));
    write("Err", Value(true));
    service_->handshake_tags_due(*session_, true);
    EXPECT_EQ(cached("RAck"), Value(false));
    EXPECT_EQ(cached("WAck"), Value(false));
    EXPECT_EQ(cached("Err"), Value(false));
    service_ = nullptr;
    const logic::Library& library = session_->engine().library();
    session_.reset();
    EXPECT_EQ(logic::stdlib::sql_service(library), nullptr);
}

TEST_F(SqlCellServiceTest, AReadWhoseServerTricklesEndsAtTheStatementsDeadlineAndTheNextReadRuns)
{
    // The server sends its answer a byte a second (a minute in all): the
    // read shares the connection's worker, and with it the statement's
    // deadline.
    TdsResponder::Reply slow = qty(qint64(7));
    slow.trickle_ms = 1000;
    responder_.on(kSelect, slow);
    // The second argument becomes the connection's timeout_s, the 5 s named in the expected
    // message.
    open(orders(), 5);
    write("RowId", Value(QStringLiteral("1042")));
    write("ReadTrig", Value(true));
    // The guard is longer than the minute the whole answer would take. If the deadline failed to
    // act, the read would finish and the message check would tell.
    ASSERT_TRUE(settle(std::chrono::minutes(3)));
    EXPECT_EQ(last_said().toStdString(), "SQL Read \"Orders\": MES: the statement did not finish within its 5 s time-out");
    EXPECT_EQ(cached("Err"), Value(true));
    EXPECT_NE(cached("RAck"), Value(true));

    // Replaces the slow reply for the same statement text.
    responder_.on(kSelect, qty(qint64(8)));
    said_.clear();
    // The trigger is still on from the first read, and only a rise starts a job, so it has to fall
    // first.
    write("ReadTrig", Value(false));
    write("ReadTrig", Value(true));
    ASSERT_TRUE(settle(std::chrono::minutes(3)));
    EXPECT_EQ(cached("Qty"), Value(std::int64_t(8)));
    EXPECT_EQ(cached("RAck"), Value(true));
    // The read that timed out cost its connection: one login for it and one for the read after it.
    EXPECT_EQ(responder_.logins().size(), 2u);
}
