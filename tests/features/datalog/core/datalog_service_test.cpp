// The data log service inside a real session (internal tags, real SQLite
// files): the Log / Get Data / cell triggers with their acknowledges, the
// Database File Tag switch, the Run-mode entry and exit, and the push.
#include "features/datalog/core/datalog_service.h"

#include "core/app_paths.h"
#include "project/project_document.h"
#include "runtime/project_databases.h"
#include "runtime/session_connections.h"

#include "comms/opcua/opcua_client.h"
#include "comms/opcua/opcua_server.h"
#include "core/database_writer.h"
#include "core/error_log.h"
#include "support/sqlite_lock_holder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <unistd.h>

namespace {

using namespace hmi;

struct Said {
    QString text;
    int ms;
};

class RecordingFeedback : public DataLogFeedback {
public:
    explicit RecordingFeedback(std::vector<Said>& said, std::vector<Said>& warned) : said_(said), warned_(warned) {}
    void status(const QString& text, int ms) override { said_.push_back({text, ms}); }
    void warning(const QString& title, const QString& text) override { warned_.push_back({title + ": " + text, 0}); }

private:
    std::vector<Said>& said_;
    std::vector<Said>& warned_;
};

class RecordingViewers : public DataLogViewers {
public:
    bool raise(const Dict&) override { return false; }
    void open(const Dict&, const QString& path) override { events.append("open " + path); }
    void refresh(const Dict& entry) override { events.append("refresh " + entry.get(u"name").to_text()); }
    void close(const Dict& entry) override { events.append("close " + entry.get(u"name").to_text()); }
    void close_all() override { events.append(QStringLiteral("close all")); }
    QStringList events;
};

Value tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

Dict batch_log()
{
    return Dict{{"data_log_id", Value(1)},
                {"name", Value("Batch")},
                {"enabled", Value(true)},
                {"tags", Value(List{Value("BatchNo"), Value("Temp"), Value("Label")})},
                {"tag_decimals", Value(Dict{{"Temp", Value(2)}})},
                {"tag_descriptions", Value(Dict{{"Label", Value("Product Name")}})},
                {"unique_tag", Value("BatchNo")},
                {"log_trigger_tag", Value("LogTrig")},
                {"get_data_trigger_tag", Value("GetTrig")},
                {"retrieve_trigger_tag", Value("ReportTrig")},
                {"write_ack_tag", Value(" WAck ")},
                {"read_ack_tag", Value("RAck")},
                {"db_file_tag", Value("DbFile")},
                {"cell_id_tag", Value("RowId")},
                {"cell_column_tag", Value("Col")},
                {"cell_value_tag", Value("CellVal")},
                {"cell_read_trigger_tag", Value("ReadTrig")},
                {"cell_write_trigger_tag", Value("WriteTrig")}};
}

class DataLogServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        saved_local_ = qgetenv("LOCALAPPDATA");
        qputenv("LOCALAPPDATA", tmp_.filePath(QStringLiteral("local")).toUtf8());
    }
    void TearDown() override
    {
        session_.reset();
        qputenv("LOCALAPPDATA", saved_local_);
    }
    void open(List logs, bool saved = true)
    {
        ProjectDocument doc = blank_project(List());
        doc.set(u"tags", List{tag("BatchNo", "STRING"), tag("Temp", "REAL"), tag("Label", "STRING"),
                              tag("LogTrig", "BOOL"), tag("GetTrig", "BOOL"), tag("ReportTrig", "BOOL"),
                              tag("WAck", "BOOL"), tag("RAck", "BOOL"), tag("DbFile", "STRING"),
                              tag("RowId", "STRING"), tag("Col", "STRING"), tag("CellVal", "REAL"),
                              tag("CellText", "STRING"), tag("ReadTrig", "BOOL"), tag("WriteTrig", "BOOL"),
                              tag("Ack3", "BOOL")});
        doc.set(u"data_logging_configs", std::move(logs));
        ProjectSessionOptions options;
        if (saved)
            options.file_path = tmp_.filePath(QStringLiteral("Plant.hmi"));
        session_ = std::make_unique<ProjectSession>(std::move(doc), std::move(options));
        service_ = &session_->attach(std::make_unique<DataLogService>(
            *session_, std::make_unique<RecordingFeedback>(said_, warned_), &viewers_));
        // What the subscriptions would do: the trigger tags' received values
        // go on to the services.
        session_->router().mark_relevant(service_->watched_tags());
    }
    Dict entry(int i = 0) { return session_->document().list(u"data_logging_configs")[i].as_dict(); }
    void write(const char* tag, const Value& v) { session_->write_tag(QString::fromLatin1(tag), v); }
    Value cached(const char* tag) { return session_->router().cached_value(QString::fromLatin1(tag)); }
    QString last_said() const { return said_.empty() ? QString() : said_.back().text; }
    QString file(const QString& name) const { return QDir(tmp_.path()).filePath(name); }
    // The rows queued so far have landed and their outcomes are delivered.
    void settle()
    {
        ASSERT_TRUE(session_->databases().flush(hmi::test::HANG_GUARD));
        QCoreApplication::processEvents();
    }
    void pulse(const char* trigger)
    {
        write(trigger, Value(true));
        write(trigger, Value(false));
    }

    QTemporaryDir tmp_;
    QByteArray saved_local_;
    std::vector<Said> said_;
    std::vector<Said> warned_;
    RecordingViewers viewers_;
    std::unique_ptr<ProjectSession> session_;
    DataLogService* service_ = nullptr;
};

TEST_F(DataLogServiceTest, ALogEdgeStoresOneRowAndTheAcknowledgeFollowsTheTrigger)
{
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    const QString path = file(QStringLiteral("Plant_Batch_datalog.db"));
    ASSERT_EQ(service_->resolved_path(entry()), path);
    EXPECT_TRUE(QFile::exists(path));

    write("BatchNo", Value("B1"));
    write("Temp", Value(3.14159));
    write("LogTrig", Value(true));
    settle();
    EXPECT_EQ(last_said(), QStringLiteral("Data Log \"Batch\" logged"));
    EXPECT_EQ(said_.back().ms, 1500);
    EXPECT_EQ(cached("WAck"), Value(true));
    // A trigger staying on is one edge.
    write("LogTrig", Value(true));
    std::vector<LogRow> rows = service_->store().fetch_rows(path, -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"Temp"), Value("3.14"));
    EXPECT_EQ(rows[0].get(u"BatchNo"), Value("B1"));
    // A tag without a value is logged empty.
    EXPECT_EQ(rows[0].get(u"Label"), Value(""));

    write("LogTrig", Value(false));
    EXPECT_EQ(cached("WAck"), Value(false));

    // Leaving Run mode closes the viewers, then the files.
    session_->stop_run_logic();
    EXPECT_EQ(viewers_.events.back(), QStringLiteral("close all"));
    EXPECT_FALSE(service_->store().is_open(path));
    EXPECT_EQ(service_->resolved_path(entry()), QString());
}

TEST_F(DataLogServiceTest, EdgesActOnTheTextRuleAndFallsClearEvenAfterAFailedRise)
{
    Dict log = batch_log();
    log.set("tags", Value(List()));  // no tags: never opened
    open(List{Value(log)});
    session_->begin_run_mode();
    EXPECT_EQ(service_->resolved_path(entry()), QString());
    write("WAck", Value(true));
    // The Log rise finds no open file: nothing, and the edge is spent.
    session_->router().receive(QStringLiteral("LogTrig"), Value("On"));
    EXPECT_TRUE(said_.empty());
    EXPECT_EQ(cached("WAck"), Value(true));
    session_->router().receive(QStringLiteral("LogTrig"), Value(" 1"));
    EXPECT_EQ(cached("WAck"), Value(false));
}

TEST_F(DataLogServiceTest, GetDataRecallsTheRowOfTheKey)
{
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    write("BatchNo", Value("B7"));
    write("Temp", Value(20.5));
    write("Label", Value("Syrup"));
    pulse("LogTrig");
    write("Temp", Value(0.0));
    write("Label", Value("other"));

    write("GetTrig", Value(true));
    EXPECT_EQ(last_said(), QStringLiteral("Data Log \"Batch\" retrieved"));
    EXPECT_EQ(cached("Temp"), Value(20.5));
    EXPECT_EQ(cached("Label"), Value("Syrup"));
    EXPECT_EQ(cached("RAck"), Value(true));
    write("GetTrig", Value(false));
    EXPECT_EQ(cached("RAck"), Value(false));

    write("BatchNo", Value("nope"));
    write("GetTrig", Value(true));
    EXPECT_EQ(last_said(), QStringLiteral("Get Data: no record found for BatchNo = \"nope\""));
    EXPECT_EQ(cached("RAck"), Value(false));
}

TEST_F(DataLogServiceTest, TheSameTagAsLogAndGetDataLogsThenRecalls)
{
    Dict log = batch_log();
    log.set("get_data_trigger_tag", Value("LogTrig"));
    open(List{Value(log)});
    session_->begin_run_mode();
    write("BatchNo", Value("B1"));
    write("Temp", Value(1.0));
    write("LogTrig", Value(true));
    ASSERT_GE(said_.size(), 2u);
    EXPECT_EQ(said_[said_.size() - 2].text, QStringLiteral("Data Log \"Batch\" logged"));
    EXPECT_EQ(said_.back().text, QStringLiteral("Data Log \"Batch\" retrieved"));
    EXPECT_EQ(cached("Temp"), Value(1.0));
}

TEST_F(DataLogServiceTest, CellAccessResolvesColumnsAndRefusesReadOnlyOnes)
{
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    write("BatchNo", Value("B1"));
    write("Temp", Value(7.25));
    pulse("LogTrig");
    settle();  // the table and the row are there
    const Dict e = entry();
    const QString path = service_->resolved_path(e);

    const std::pair<Value, const char*> columns[] = {
        {Value("Temp"), "Temp"},
        {Value("temp"), "Temp"},
        {Value(" product name "), "Label"},
        {Value(QStringLiteral("LOGGED_AT") + QChar(0) + QChar(0)), "logged_at"},
        {Value("BatchNo"), "BatchNo"},
        {Value("id"), ""},
        {Value(3), ""},
        {Value(), ""},
    };
    for (const auto& [raw, column] : columns) {
        SCOPED_TRACE(raw.repr().toStdString());
        EXPECT_EQ(service_->resolve_cell_column(e, path, raw), QString::fromLatin1(column));
    }

    // Read: the value lands in the Value Tag and the acknowledge is set one
    // event-loop turn later.
    write("RowId", Value("B1"));
    write("Col", Value("temp"));
    write("ReadTrig", Value(true));
    EXPECT_NE(cached("RAck"), Value(true));
    ASSERT_TRUE(test::wait_until([&] { return cached("RAck") == Value(true); }));
    EXPECT_EQ(cached("CellVal"), Value(7.25));
    EXPECT_EQ(last_said(), QStringLiteral("Read Cell: Temp @ B1 = \"7.25\""));
    write("ReadTrig", Value(false));
    EXPECT_EQ(cached("RAck"), Value(false));

    // A trigger that falls before its queued operation ran: false at the
    // fall, and the operation still acknowledges when it succeeds.
    write("ReadTrig", Value(true));
    write("ReadTrig", Value(false));
    EXPECT_EQ(cached("RAck"), Value(false));
    ASSERT_TRUE(test::wait_until([&] { return cached("RAck") == Value(true); }));

    // The Report trigger opens the viewer of the active log.
    write("ReportTrig", Value(true));
    EXPECT_EQ(viewers_.events.back(), QStringLiteral("open ") + path);

    // Write with decimals; logged_at and the key are read-only.
    // A write is queued behind the rows on the file's writer thread; its
    // outcome follows the commit.
    write("CellVal", Value(2.5));
    EXPECT_TRUE(service_->perform_cell_op(e, false));
    settle();
    EXPECT_EQ(service_->store().fetch_cell(path, QStringLiteral("BatchNo"), Value("B1"), QStringLiteral("Temp")).second,
              Value("2.50"));
    EXPECT_EQ(viewers_.events.back(), QStringLiteral("refresh Batch"));
    EXPECT_EQ(last_said(), QStringLiteral("Write Cell: Temp @ B1 = \"2.50\""));
    EXPECT_NE(cached("WAck"), Value(true));  // no acknowledge outside the trigger
    write("CellVal", Value(3.0));
    write("WriteTrig", Value(true));
    ASSERT_TRUE(test::wait_until([&] { return cached("WAck") == Value(true); }));
    EXPECT_EQ(service_->store().fetch_cell(path, QStringLiteral("BatchNo"), Value("B1"), QStringLiteral("Temp")).second,
              Value("3.00"));
    write("WriteTrig", Value(false));
    EXPECT_EQ(cached("WAck"), Value(false));
    for (const char* ro : {"logged_at", "BatchNo"}) {
        write("Col", Value(ro));
        EXPECT_FALSE(service_->perform_cell_op(e, false));
        EXPECT_EQ(last_said(), QStringLiteral("Write Cell: \"%1\" is read-only").arg(QString::fromLatin1(ro)));
    }
    write("Col", Value("Temp"));
    write("RowId", Value("B9"));
    EXPECT_TRUE(service_->perform_cell_op(e, false));
    settle();
    EXPECT_EQ(last_said(), QStringLiteral("Write Cell: no record found for BatchNo = \"B9\""));
    write("RowId", Value("   "));
    EXPECT_FALSE(service_->perform_cell_op(e, true));
    EXPECT_EQ(last_said(), QStringLiteral("Read Cell: \"RowId\" has no Row ID value"));
    write("RowId", Value("B1"));
    write("Col", Value("3"));
    EXPECT_FALSE(service_->perform_cell_op(e, true));
    EXPECT_EQ(last_said(), QStringLiteral("Read Cell: no column \"3\" in Data Log \"Batch\""));
}

TEST_F(DataLogServiceTest, EmptyCellsReadAsZeroOrEmptyAndAreNotRecalled)
{
    Dict log = batch_log();
    open(List{Value(log)});
    session_->begin_run_mode();
    const QString path = service_->resolved_path(entry());
    write("BatchNo", Value("B1"));
    write("Label", Value("kept"));
    pulse("LogTrig");
    // A column added later: NULL in the old row.
    Dict e = entry();
    e.set("tags", Value(List{Value("BatchNo"), Value("Temp"), Value("Label"), Value("CellText")}));
    service_->store().open_database(path, {QStringLiteral("BatchNo"), QStringLiteral("Temp"), QStringLiteral("Label"),
                                           QStringLiteral("CellText")},
                                    QStringLiteral("BatchNo"));
    write("CellText", Value("before"));
    write("GetTrig", Value(true));
    EXPECT_EQ(cached("CellText"), Value("before"));  // NULL: not written
    EXPECT_EQ(cached("Label"), Value("kept"));

    write("RowId", Value("B1"));
    write("Col", Value("Temp"));  // logged empty
    EXPECT_TRUE(service_->perform_cell_op(e, true)) << last_said().toStdString();
    EXPECT_EQ(cached("CellVal"), Value(0.0));
    e.set("cell_value_tag", Value("CellText"));
    write("Col", Value("CellText"));  // NULL
    EXPECT_TRUE(service_->perform_cell_op(e, true));
    EXPECT_EQ(cached("CellText"), Value(""));
    EXPECT_EQ(last_said(), QStringLiteral("Read Cell: CellText @ B1 = \"\""));
}

TEST_F(DataLogServiceTest, TheDatabaseFileTagSwitchesFilesAndIgnoresItsEcho)
{
    Dict other = batch_log();
    other.set("data_log_id", Value(2));
    other.set("name", Value("Other"));
    other.set("db_path", Value("shared.db"));
    for (const char* k : {"log_trigger_tag", "get_data_trigger_tag", "db_file_tag", "cell_read_trigger_tag",
                          "cell_write_trigger_tag", "retrieve_trigger_tag"})
        other.set(QString::fromLatin1(k), Value(""));
    open(List{Value(batch_log()), Value(other)});
    session_->begin_run_mode();
    settle();  // the tables are made
    const QString first = file(QStringLiteral("Plant_Batch_datalog.db"));
    ASSERT_EQ(service_->resolved_path(entry()), first);

    // The push's echo: the file in use, as the push writes it.
    session_->router().receive(QStringLiteral("DbFile"), Value("Plant_Batch_datalog"));
    EXPECT_TRUE(said_.empty());

    session_->router().receive(QStringLiteral("DbFile"), Value(QStringLiteral("line2") + QChar(0)));
    EXPECT_EQ(service_->resolved_path(entry()), file(QStringLiteral("line2.db")));
    settle();  // the new file's table is made
    EXPECT_EQ(last_said(), QStringLiteral("Data Log \"Batch\" now logging to \"line2.db\""));
    EXPECT_EQ(said_.back().ms, 3000);
    EXPECT_EQ(viewers_.events.back(), QStringLiteral("close Batch"));
    EXPECT_FALSE(service_->store().is_open(first));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("line2.db"))));

    // A file another log uses is shared and stays open while one uses it.
    session_->router().receive(QStringLiteral("DbFile"), Value("shared.db"));
    session_->router().receive(QStringLiteral("DbFile"), Value("third"));
    settle();
    EXPECT_TRUE(service_->store().is_open(file(QStringLiteral("shared.db"))));

    // A failed switch keeps the file and the path.
    const QString before = service_->resolved_path(entry());
    QFile junk(file(QStringLiteral("junk.db")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const qsizetype closes = viewers_.events.size();
    for (const char* bad : {"junk.db", "Plant.hmi/x.db"}) {
        SCOPED_TRACE(bad);
        QFile(file(QStringLiteral("Plant.hmi"))).open(QIODevice::WriteOnly);
        session_->router().receive(QStringLiteral("DbFile"), Value(bad));
        settle();  // a file that opened fails on its table
        EXPECT_EQ(service_->resolved_path(entry()), before);
        EXPECT_EQ(last_said(), QStringLiteral("Data Log \"Batch\": cannot open \"%1\" — still logging to the previous file")
                                   .arg(QString::fromLatin1(bad)));
        EXPECT_EQ(said_.back().ms, 6000);
    }
    EXPECT_EQ(viewers_.events.size(), closes);
    EXPECT_FALSE(service_->store().is_open(file(QStringLiteral("junk.db"))));
    write("BatchNo", Value("B1"));
    pulse("LogTrig");
    settle();
    EXPECT_EQ(service_->store().fetch_rows(before).size(), 1u);
}

// A file the log leaves is let go whole once its rows have landed, so going
// back to it opens it afresh: the rows go to the file of that name, not to
// the one the operator moved away meanwhile.
TEST_F(DataLogServiceTest, AFileLeftClosesAndGoingBackOpensItAfresh)
{
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    const QString first = service_->resolved_path(entry());
    write("BatchNo", Value("B1"));
    pulse("LogTrig");
    settle();
    ASSERT_TRUE(session_->databases().is_open(first));

    session_->router().receive(QStringLiteral("DbFile"), Value("line2"));
    ASSERT_EQ(service_->resolved_path(entry()), file(QStringLiteral("line2.db")));
    settle();  // kept until the new file's table is made
    EXPECT_FALSE(session_->databases().is_open(first));
    EXPECT_FALSE(service_->store().is_open(first));
    ASSERT_TRUE(QFile::rename(first, file(QStringLiteral("archive.db"))));

    session_->router().receive(QStringLiteral("DbFile"), Value("Plant_Batch_datalog"));
    ASSERT_EQ(service_->resolved_path(entry()), first);
    write("BatchNo", Value("B2"));
    pulse("LogTrig");
    settle();
    write("BatchNo", Value("B1"));
    write("GetTrig", Value(true));
    EXPECT_EQ(last_said(), QStringLiteral("Get Data: no record found for BatchNo = \"B1\""));
    const std::vector<LogRow> rows = service_->store().fetch_rows(first, -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"BatchNo"), Value("B2"));
    session_->stop_run_logic();
    DataLogger archive;
    archive.open_database(file(QStringLiteral("archive.db")));
    EXPECT_EQ(archive.fetch_rows(file(QStringLiteral("archive.db")), -1).size(), 1u);
}

// A file another entry names with other text (here "./") is still in use:
// one entry leaving it does not end the writer the other logs through.
TEST_F(DataLogServiceTest, AFileLeftByOneEntryStaysOpenForAnotherThatNamesItOtherwise)
{
    Dict second = batch_log();
    second.set(QStringLiteral("data_log_id"), Value(2));
    second.set(QStringLiteral("name"), Value("Second"));
    second.set(QStringLiteral("db_path"), Value("./Plant_Batch_datalog.db"));
    second.set(QStringLiteral("db_file_tag"), Value(""));
    second.set(QStringLiteral("log_trigger_tag"), Value("LogTrig2"));
    for (const char* key : {"get_data_trigger_tag", "retrieve_trigger_tag", "write_ack_tag", "read_ack_tag",
                            "cell_read_trigger_tag", "cell_write_trigger_tag"})
        second.set(QString::fromLatin1(key), Value(""));
    open(List{Value(batch_log()), Value(second)});
    session_->begin_run_mode();
    const QString first = service_->resolved_path(entry());
    write("BatchNo", Value("B1"));
    pulse("LogTrig");
    settle();

    session_->router().receive(QStringLiteral("DbFile"), Value("line2"));
    settle();  // the new file's table is made
    EXPECT_TRUE(session_->databases().is_open(first)) << "the second log still writes to it";
    write("BatchNo", Value("B2"));
    pulse("LogTrig2");
    settle();
    EXPECT_EQ(last_said(), QStringLiteral("Data Log \"Second\" logged"));
    session_->stop_run_logic();
    DataLogger reader;
    reader.open_database(first);
    const std::vector<LogRow> rows = reader.fetch_rows(first, -1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].get(u"BatchNo") == Value("B2") || rows[1].get(u"BatchNo") == Value("B2"));
}

// A file left while its rows still wait keeps its writer until they have
// landed, and going back to it meanwhile keeps that one writer.
TEST_F(DataLogServiceTest, AFileLeftWithRowsWaitingClosesOnceTheyLand)
{
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    const QString first = service_->resolved_path(entry());
    // The writer is busy with an earlier write until the gate opens.
    const std::shared_ptr<DatabaseWriter> writer = session_->databases().writer(first);
    std::promise<void> gate;
    struct Opener {
        std::promise<void>& gate;
        ~Opener() { gate.set_value(); }
    };
    auto opener = std::unique_ptr<Opener>(new Opener{gate});
    writer->post([held = gate.get_future().share()](Database&) { held.wait(); });
    write("BatchNo", Value("B1"));
    pulse("LogTrig");

    session_->router().receive(QStringLiteral("DbFile"), Value("line2"));
    EXPECT_TRUE(session_->databases().is_open(first));
    EXPECT_TRUE(service_->store().is_open(first));
    session_->router().receive(QStringLiteral("DbFile"), Value("Plant_Batch_datalog"));
    EXPECT_EQ(session_->databases().writer(first), writer);
    write("BatchNo", Value("B2"));
    pulse("LogTrig");

    // Away again: the file closes once both rows have landed.
    session_->router().receive(QStringLiteral("DbFile"), Value("line2"));
    EXPECT_TRUE(session_->databases().is_open(first));
    opener.reset();
    ASSERT_TRUE(test::wait_until([&] { return !session_->databases().is_open(first); }));
    EXPECT_FALSE(service_->store().is_open(first));
    EXPECT_EQ(writer->pending(), 0u);
    session_->stop_run_logic();
    DataLogger reader;
    reader.open_database(first);
    const std::vector<LogRow> rows = reader.fetch_rows(first, -1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].get(u"BatchNo"), Value("B1"));
    EXPECT_EQ(rows[0].get(u"BatchNo"), Value("B2"));
}

TEST_F(DataLogServiceTest, RowsWaitForAFileAnotherProgramHoldsAndLandInOrder)
{
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    settle();  // the table is made
    const QString path = service_->resolved_path(entry());
    auto other = std::make_unique<test::SqliteLockHolder>(path, test::SqliteLockHolder::Lock::Exclusive);
    ASSERT_TRUE(other->holding());

    write("BatchNo", Value("B1"));
    write("Temp", Value(1.0));
    pulse("LogTrig");  // falls before its row could land
    write("BatchNo", Value("B2"));
    write("Temp", Value(2.0));
    write("LogTrig", Value(true));
    // The writer found the lock and keeps the rows; nothing failed and
    // nothing was acknowledged.
    const std::shared_ptr<DatabaseWriter> writer = session_->databases().writer(path);
    ASSERT_TRUE(test::wait_until([&] { return writer->last_error().contains(QStringLiteral("locked")); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(cached("WAck"), Value(false));
    for (const Said& s : said_)
        EXPECT_FALSE(s.text.contains(QStringLiteral("failed"))) << s.text.toStdString();
    // A read meanwhile says why it cannot answer, at once.
    write("GetTrig", Value(true));
    EXPECT_EQ(last_said(), QStringLiteral("Get Data: read failed — Plant_Batch_datalog.db: the rows logged before are "
                                          "still waiting for the file"));
    EXPECT_EQ(cached("RAck"), Value(false));

    other->release();
    // The acknowledge follows the commit of the row of the rise still on.
    ASSERT_TRUE(test::wait_until([&] { return cached("WAck") == Value(true); }));
    const std::vector<LogRow> rows = service_->store().fetch_rows(path, -1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].get(u"BatchNo"), Value("B1"));
    EXPECT_EQ(rows[1].get(u"Temp"), Value("1.00"));
    EXPECT_EQ(rows[0].get(u"BatchNo"), Value("B2"));
    EXPECT_EQ(last_said(), QStringLiteral("Data Log \"Batch\" logged"));

    // Leaving Run mode lets a row queued behind a lock land first.
    write("LogTrig", Value(false));
    other = std::make_unique<test::SqliteLockHolder>(path, test::SqliteLockHolder::Lock::Reserved);
    write("BatchNo", Value("B3"));
    write("LogTrig", Value(true));
    ASSERT_TRUE(test::wait_until([&] { return !writer->last_error().isEmpty(); }));
    other->release();
    session_->stop_run_logic();
    DataLogger reader;
    reader.open_database(path);
    EXPECT_EQ(reader.fetch_rows(path, -1).size(), 3u);
}

// What a Database File Tag value may name: a bare file in the project's
// folder that is none of the project's own files.
TEST_F(DataLogServiceTest, ADatabaseFileTagNamesOnlyABareFileInTheProjectFolder)
{
    QTemporaryDir logs;
    detail::reset_logging_for_tests();
    setup_logging(logs.path(), QStringLiteral("test"));
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    const QString first = service_->resolved_path(entry());
    const QString outside = QDir(tmp_.path()).filePath(QStringLiteral("outside/evil.db"));
    // Up and back into the project's folder: refused all the same.
    const QString up = QStringLiteral("../") + QFileInfo(tmp_.path()).fileName() + QStringLiteral("/escaped");
    const QString values[] = {outside, up, QStringLiteral("Plant_internal_retain"), QStringLiteral("Plant_Batch_recipe.db"),
                              QStringLiteral("sub/x"), up};
    for (const QString& v : values) {
        SCOPED_TRACE(v.toStdString());
        session_->router().receive(QStringLiteral("DbFile"), Value(v));
        EXPECT_EQ(service_->resolved_path(entry()), first);
        EXPECT_TRUE(last_said().startsWith(QStringLiteral("Data Log \"Batch\": cannot open \"")));
        EXPECT_TRUE(last_said().endsWith(QStringLiteral("still logging to the previous file")));
    }
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("escaped.db"))));
    EXPECT_FALSE(test::read_file(file(QStringLiteral("Plant_internal_retain.db"))).contains("log_entries"));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("sub"))));

    // A network writer changes it only where the project exposes it.
    for (const WriteOrigin origin : {WriteOrigin::LabelBridge, WriteOrigin::WebViewer, WriteOrigin::OpcUa})
        EXPECT_EQ(session_->write_tag(QStringLiteral("DbFile"), Value("line3"), origin).status, WriteStatus::Refused);
    EXPECT_EQ(service_->resolved_path(entry()), first);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("line3.db"))));

    session_->router().receive(QStringLiteral("DbFile"), Value("line2"));
    EXPECT_EQ(service_->resolved_path(entry()), file(QStringLiteral("line2.db")));
    const QString text = QString::fromUtf8(test::read_file(QDir(logs.path()).filePath(QStringLiteral("error.log"))));
    detail::reset_logging_for_tests();
    // Each refused value once while it stays (a repeat after another is
    // logged again).
    EXPECT_EQ(text.count(QStringLiteral("Database File Tag -> ")), 6) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Write to 'DbFile' refused")), 1) << text.toStdString();
}

// A log configured with a file elsewhere: the push loads its full path into
// the Database File Tag, and that echo is the file in use, not a refusal.
TEST_F(DataLogServiceTest, TheEchoOfAConfiguredFileElsewhereChangesNothing)
{
    Dict log = batch_log();
    const QString elsewhere = QDir(tmp_.path()).filePath(QStringLiteral("elsewhere/abs.db"));
    log.set("db_path", Value(elsewhere));
    open(List{Value(log)});
    session_->begin_run_mode();
    ASSERT_EQ(service_->resolved_path(entry()), elsewhere);
    service_->handshake_tags_due(*session_, true);
    EXPECT_EQ(cached("DbFile"), Value(elsewhere));
    EXPECT_EQ(service_->resolved_path(entry()), elsewhere);
    EXPECT_TRUE(said_.empty()) << last_said().toStdString();
}

// A client of the OPC UA server on loopback writes an exposed Database File
// Tag: only a bare file in the project's folder is taken.
TEST_F(DataLogServiceTest, AnOpcUaClientCannotPointALogOutsideTheProject)
{
    open(List{Value(batch_log())});
    session_->set_opcua_server_config(
        Dict{{"enabled", Value(false)}, {"port", Value(0)}, {"tags", Value(List{Value("DbFile")})}});
    session_->begin_run_mode();
    const QString first = service_->resolved_path(entry());
    session_->opcua_server().set_bind_address(QStringLiteral("127.0.0.1"));
    std::vector<comms::OpcUaServerService::ExposedTag> exposed{
        session_->connections().opcua_exposed_tag(QStringLiteral("DbFile"))};
    ASSERT_TRUE(session_->opcua_server().start(exposed, 0)) << session_->opcua_server().last_error().toStdString();

    comms::ua::ClientSettings settings;
    settings.url = QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(session_->opcua_server().port());
    comms::ua::Client client(settings);
    client.connect();
    // The client's answer waits for the write path, which runs on this
    // thread: the client writes from another one.
    const auto write = [&](const QString& text) {
        comms::ua::WriteValue w;
        w.node_id = comms::ua::NodeId::make_string(QStringLiteral("DbFile"), 2);
        w.value.value = comms::ua::Variant::of(text);
        auto answer = std::async(std::launch::async,
                                 [&client, w] { return client.write(std::vector<comms::ua::WriteValue>{w}); });
        ASSERT_TRUE(
            test::wait_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        answer.get();
    };
    const QString outside = QDir(tmp_.path()).filePath(QStringLiteral("outside/evil.db"));
    write(outside);
    write(QStringLiteral("../") + QFileInfo(tmp_.path()).fileName() + QStringLiteral("/escaped"));
    write(QStringLiteral("Plant_internal_retain"));
    // The client's writes reach the write path in order: once the good one
    // has switched the log, the others have been refused.
    write(QStringLiteral("line2"));
    ASSERT_TRUE(test::wait_until([&] { return service_->resolved_path(entry()) == file(QStringLiteral("line2.db")); }));
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("escaped.db"))));
    EXPECT_FALSE(test::read_file(file(QStringLiteral("Plant_internal_retain.db"))).contains("log_entries"));
    EXPECT_NE(first, file(QStringLiteral("line2.db")));
    client.disconnect();
    session_->opcua_server().stop();
}

TEST_F(DataLogServiceTest, AWriteCellWaitsForAFileAnotherProgramHolds)
{
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    const QString path = service_->resolved_path(entry());
    write("BatchNo", Value("B1"));
    pulse("LogTrig");
    settle();
    write("RowId", Value("B1"));
    write("Col", Value("Temp"));
    // Held exclusively, not even the columns can be read: said, not thrown.
    auto other = std::make_unique<test::SqliteLockHolder>(path, test::SqliteLockHolder::Lock::Exclusive);
    write("WriteTrig", Value(true));
    ASSERT_TRUE(test::wait_until([&] { return last_said().contains(QStringLiteral("locked")); }));
    EXPECT_TRUE(last_said().startsWith(QStringLiteral("Write Cell: database error — "))) << last_said().toStdString();
    write("WriteTrig", Value(false));
    other->release();
    said_.clear();
    // Held by another writer: the write waits for it.
    other = std::make_unique<test::SqliteLockHolder>(path, test::SqliteLockHolder::Lock::Reserved);
    ASSERT_TRUE(other->holding());
    write("Col", Value("Temp"));
    write("CellVal", Value(9.5));
    write("WriteTrig", Value(true));
    const std::shared_ptr<DatabaseWriter> writer = session_->databases().writer(path);
    ASSERT_TRUE(test::wait_until([&] { return writer->last_error().contains(QStringLiteral("locked")); }));
    QCoreApplication::processEvents();
    for (const Said& s : said_)
        EXPECT_FALSE(s.text.contains(QStringLiteral("error"))) << s.text.toStdString();
    EXPECT_NE(cached("WAck"), Value(true));
    other->release();
    ASSERT_TRUE(test::wait_until([&] { return cached("WAck") == Value(true); }));
    EXPECT_EQ(service_->store().fetch_cell(path, QStringLiteral("BatchNo"), Value("B1"), QStringLiteral("Temp")).second,
              Value("9.50"));
}

// The trigger falls while its write waits for the file: the write still
// lands, but its acknowledge, already cleared by the fall, stays off.
TEST_F(DataLogServiceTest, AWriteCellWhoseTriggerFellBeforeItsCommitIsNotAcknowledged)
{
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    const QString path = service_->resolved_path(entry());
    write("BatchNo", Value("B1"));
    pulse("LogTrig");
    settle();
    write("RowId", Value("B1"));
    write("Col", Value("Temp"));
    write("CellVal", Value(7.25));
    auto other = std::make_unique<test::SqliteLockHolder>(path, test::SqliteLockHolder::Lock::Reserved);
    ASSERT_TRUE(other->holding());
    write("WriteTrig", Value(true));
    const std::shared_ptr<DatabaseWriter> writer = session_->databases().writer(path);
    ASSERT_TRUE(test::wait_until([&] { return writer->last_error().contains(QStringLiteral("locked")); }));
    write("WriteTrig", Value(false));
    other->release();
    ASSERT_TRUE(test::wait_until([&] {
        return service_->store().fetch_cell(path, QStringLiteral("BatchNo"), Value("B1"), QStringLiteral("Temp")).second
               == Value("7.25");
    }));
    ASSERT_TRUE(test::wait_until([&] { return last_said().startsWith(QStringLiteral("Write Cell: Temp")); }));
    EXPECT_NE(cached("WAck"), Value(true));
}

TEST_F(DataLogServiceTest, AHandEditedDecimalsCountIsReadAsSixAndLoggedOnce)
{
    QTemporaryDir logs;
    detail::reset_logging_for_tests();
    setup_logging(logs.path(), QStringLiteral("test"));
    Dict log = batch_log();
    log.set("tag_decimals", Value(Dict{{"Temp", Value(2000000000)}}));
    open(List{Value(log)});
    session_->begin_run_mode();
    write("Temp", Value(3.14159));
    for (const char* key : {"B1", "B2"}) {
        write("BatchNo", Value(key));
        pulse("LogTrig");
    }
    settle();
    const std::vector<LogRow> rows = service_->store().fetch_rows(service_->resolved_path(entry()), -1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].get(u"Temp"), Value("3.141590"));
    const QString text = QString::fromUtf8(test::read_file(QDir(logs.path()).filePath(QStringLiteral("error.log"))));
    detail::reset_logging_for_tests();
    EXPECT_EQ(text.count(QStringLiteral("2000000000 decimal places for Temp are logged as 6")), 1) << text.toStdString();
    for (const char* digits : {"7", "99999999999"})
        EXPECT_EQ(with_decimals(Value(0.5), Value(digits)), Value("0.500000")) << digits;
    EXPECT_EQ(with_decimals(Value(0.5), Value(-1)), Value(0.5));
}

TEST_F(DataLogServiceTest, RunEntryReportsWhatCannotOpen)
{
    Dict broken = batch_log();
    broken.set("name", Value("Broken"));
    broken.set("db_path", Value("blocker/x.db"));
    Dict nameless = batch_log();
    nameless.remove(u"name");
    nameless.set("db_path", Value("blocker/y.db"));
    QFile(file(QStringLiteral("blocker"))).open(QIODevice::WriteOnly);
    open(List{Value(broken), Value(nameless)});
    session_->begin_run_mode();
    ASSERT_EQ(warned_.size(), 2u);
    EXPECT_TRUE(warned_[0].text.startsWith(QStringLiteral("Data Logging: Broken: Cannot open data log database at \"")))
        << warned_[0].text.toStdString();
    EXPECT_TRUE(warned_[1].text.startsWith(QStringLiteral("Data Logging: Data Log: Cannot open")));
    EXPECT_EQ(service_->resolved_path(entry()), QString());
}

// Run entry with thousands of logged tags: each log's table is made in one
// commit, and a log of more tags than a table holds is refused by name
// before its file is made.
TEST_F(DataLogServiceTest, RunEntryMakesBigTablesInOneCommitAndRefusesTooBigOnes)
{
    const auto log_of = [](int id, const char* name, int first, int count) {
        List tags;
        for (int i = first; i < first + count; ++i)
            tags.append(Value(QStringLiteral("Tag_%1").arg(i)));
        Dict log = batch_log();
        log.set("data_log_id", Value(id));
        log.set("name", Value(name));
        log.set("tags", Value(tags));
        log.set("unique_tag", Value(""));
        log.set("db_path", Value(QStringLiteral("%1.db").arg(QString::fromLatin1(name))));
        return Value(log);
    };
    const int most = static_cast<int>(max_data_log_tags());
    open(List{log_of(1, "Line_A", 0, 1500), log_of(2, "Line_B", 1500, 1500), log_of(3, "Huge", 0, most + 1)});
    session_->begin_run_mode();
    settle();  // the tables are made on their writers' threads
    for (const int i : {0, 1}) {
        QFile f(service_->resolved_path(entry(i)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << i;
        // SQLite's file change counter: one write transaction.
        EXPECT_EQ(f.read(28).mid(24).toHex(), QByteArray("00000001")) << i;
    }
    EXPECT_EQ(service_->store().column_names(service_->resolved_path(entry(1))).size(), 1500);
    ASSERT_EQ(warned_.size(), 1u);
    EXPECT_TRUE(warned_[0].text.startsWith(QStringLiteral("Data Logging: Huge: Cannot open data log database at \"")))
        << warned_[0].text.toStdString();
    EXPECT_TRUE(warned_[0].text.endsWith(
        QStringLiteral("\": %1 tags to log, more than the %2 one data log can hold").arg(most + 1).arg(most)))
        << warned_[0].text.toStdString();
    EXPECT_EQ(service_->resolved_path(entry(2)), QString());
    EXPECT_FALSE(QFileInfo::exists(service_->configured_path(entry(2))));
}

// The logs that write to one file share its table: Run entry counts the
// columns the file holds and those of the logs opened on it before, each tag
// once, and refuses a log they leave no room for, by its name, before any
// column is added. columns_beside (the configuration dialog's count) sees
// the same.
TEST_F(DataLogServiceTest, RunEntryCountsTheDistinctColumnsOfEachFile)
{
    const auto names = [](const char* stem, int first, int count) {
        QStringList out;
        for (int i = first; i < first + count; ++i)
            out << QStringLiteral("%1_%2").arg(QString::fromLatin1(stem)).arg(i);
        return out;
    };
    const auto log_of = [](int id, const char* name, const char* path, const QStringList& tags) {
        Dict log = batch_log();
        log.set("data_log_id", Value(id));
        log.set("name", Value(name));
        List listed;
        for (const QString& t : tags)
            listed.append(Value(t));
        log.set("tags", Value(listed));
        log.set("unique_tag", Value(""));
        log.set("db_path", Value(path));
        return Value(log);
    };
    const int most = static_cast<int>(max_data_log_tags());
    // A file that holds 1,000 tag columns already.
    {
        DataLogger earlier;
        earlier.open_database(file(QStringLiteral("held.db")), names("Old", 0, 1000));
    }
    QStringList dupes = names("D", 0, most);
    dupes += names("D", 0, 10);
    open(List{log_of(1, "Line_A", "shared.db", names("Tag", 0, 1500)),
              log_of(2, "Line_B", "shared.db", names("Tag", 1500, 1500)),
              log_of(3, "Line_C", "shared.db", names("Tag", 1000, most - 1000)),
              log_of(4, "Held", "held.db", names("New", 0, most)),
              log_of(5, "Dupes", "dupes.db", dupes)});

    // Before Run mode: what the dialog counts beside each log.
    EXPECT_EQ(service_->columns_beside(entry(0)).size(), 2000);  // Line_B and Line_C: Tag_1000 to Tag_2999
    EXPECT_EQ(service_->columns_beside(entry(3)).size(), 1000);
    EXPECT_TRUE(service_->columns_beside(entry(4)).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("shared.db"))));  // read, never made

    session_->begin_run_mode();
    settle();
    const auto refused = [&](const char* name, int count) {
        return std::any_of(warned_.begin(), warned_.end(), [&](const Said& w) {
            return w.text.startsWith(QStringLiteral("Data Logging: %1: Cannot open data log database at \"")
                                         .arg(QString::fromLatin1(name)))
                   && w.text.endsWith(QStringLiteral("\": %1 tags to log, more than the %2 one data log can hold")
                                          .arg(count)
                                          .arg(most));
        });
    };
    EXPECT_EQ(warned_.size(), 2u);
    EXPECT_TRUE(refused("Line_B", 3000));
    EXPECT_TRUE(refused("Held", 1000 + most));
    EXPECT_EQ(service_->resolved_path(entry(1)), QString());
    EXPECT_EQ(service_->resolved_path(entry(3)), QString());
    // The others have their tables, the shared one full to the last column.
    EXPECT_EQ(service_->store().column_names(service_->resolved_path(entry(2))).size(), most);
    EXPECT_EQ(service_->store().column_names(service_->resolved_path(entry(4))).size(), most);
    EXPECT_EQ(DataLogger::tag_columns_in(file(QStringLiteral("held.db"))).size(), 1000);
    for (const Said& w : warned_)
        EXPECT_FALSE(w.text.contains(QStringLiteral("too many columns"))) << w.text.toStdString();
}

// Logs that write to one file are told apart by the file it is, not by the
// path as written: a link to another log's file, or a path through a linked
// folder, names that log's table, and Run entry refuses the log that leaves
// no room there by its name, before SQLite runs out of columns.
TEST_F(DataLogServiceTest, RunEntryTellsTheFilesApartByTheFileTheyAre)
{
    const auto log_of = [](int id, const char* name, const QString& path, int first, int count) {
        Dict log = batch_log();
        log.set("data_log_id", Value(id));
        log.set("name", Value(name));
        List tags;
        for (int i = first; i < first + count; ++i)
            tags.append(Value(QStringLiteral("Tag_%1").arg(i)));
        log.set("tags", Value(tags));
        log.set("unique_tag", Value(""));
        log.set("db_path", Value(path));
        return Value(log);
    };
    const int most = static_cast<int>(max_data_log_tags());
    ASSERT_TRUE(QDir(tmp_.path()).mkpath(QStringLiteral("deep/inner")));
    // link.db -> real.db (not made yet); up -> deep/inner.
    ASSERT_TRUE(QFile::link(file(QStringLiteral("real.db")), file(QStringLiteral("link.db"))));
    ASSERT_TRUE(QFile::link(file(QStringLiteral("deep/inner")), file(QStringLiteral("up"))));
    open(List{log_of(1, "Real", QStringLiteral("real.db"), 0, 1500),
              log_of(2, "Linked", QStringLiteral("link.db"), 1000, 1500),
              log_of(3, "Deep", file(QStringLiteral("deep/inner/d.db")), 0, 1500),
              log_of(4, "Through", QStringLiteral("./up/d.db"), 1000, 1500)});
    session_->begin_run_mode();
    settle();
    std::vector<QString> refused;
    for (const Said& w : warned_) {
        EXPECT_FALSE(w.text.contains(QStringLiteral("too many columns"))) << w.text.toStdString();
        EXPECT_TRUE(w.text.endsWith(
            QStringLiteral("\": 2500 tags to log, more than the %1 one data log can hold").arg(most)))
            << w.text.toStdString();
        refused.push_back(w.text.section(u':', 1, 1).trimmed());
    }
    EXPECT_EQ(refused, (std::vector<QString>{QStringLiteral("Linked"), QStringLiteral("Through")}));
    EXPECT_EQ(service_->resolved_path(entry(1)), QString());
    EXPECT_EQ(service_->resolved_path(entry(3)), QString());
    EXPECT_EQ(service_->store().column_names(service_->resolved_path(entry(0))).size(), 1500);
    EXPECT_EQ(DataLogger::tag_columns_in(file(QStringLiteral("deep/inner/d.db"))).size(), 1500);
    // The dialog's count beside each log sees the same file: what it holds
    // and the tags of the other log there.
    session_->stop_run_logic();
    EXPECT_EQ(service_->columns_beside(entry(0)).size(), 2500);
    EXPECT_EQ(service_->columns_beside(entry(2)).size(), 2500);
}

// A hard link is the file it names under another name: the log written
// through it shares the other log's table, and Run entry refuses it by its
// name, before SQLite runs out of columns. A copy of the file is a file of
// its own.
TEST_F(DataLogServiceTest, RunEntryCountsALogWrittenThroughAHardLinkWithTheFileItNames)
{
    const auto log_of = [](int id, const char* name, const QString& path, int first) {
        Dict log = batch_log();
        log.set("data_log_id", Value(id));
        log.set("name", Value(name));
        List tags;
        for (int i = first; i < first + 1500; ++i)
            tags.append(Value(QStringLiteral("Tag_%1").arg(i)));
        log.set("tags", Value(tags));
        log.set("unique_tag", Value(""));
        log.set("db_path", Value(path));
        return Value(log);
    };
    {
        QFile made(file(QStringLiteral("one.db")));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::link(QFile::encodeName(file(QStringLiteral("one.db"))).constData(),
                     QFile::encodeName(file(QStringLiteral("other name.db"))).constData()),
              0);
    ASSERT_TRUE(QFile::copy(file(QStringLiteral("one.db")), file(QStringLiteral("copy.db"))));
    open(List{log_of(1, "One", QStringLiteral("one.db"), 0), log_of(2, "Other", QStringLiteral("other name.db"), 1000),
              log_of(3, "Copy", QStringLiteral("copy.db"), 1000)});
    session_->begin_run_mode();
    settle();
    std::vector<QString> refused;
    for (const Said& w : warned_) {
        EXPECT_FALSE(w.text.contains(QStringLiteral("too many columns"))) << w.text.toStdString();
        refused.push_back(w.text.section(u':', 1, 1).trimmed());
    }
    EXPECT_EQ(refused, std::vector<QString>{QStringLiteral("Other")});
    EXPECT_EQ(service_->resolved_path(entry(1)), QString());
    EXPECT_EQ(DataLogger::tag_columns_in(file(QStringLiteral("one.db"))).size(), 1500);
    EXPECT_EQ(DataLogger::tag_columns_in(file(QStringLiteral("copy.db"))).size(), 1500);
    session_->stop_run_logic();
    EXPECT_EQ(service_->columns_beside(entry(0)).size(), 2500);
    EXPECT_EQ(service_->columns_beside(entry(2)).size(), 1500);
}

// Run entry leaves a log's table change to the file's writer thread: with
// another program holding the file, Run mode starts at once without a
// warning, the columns come once the lock is gone and a row logged meanwhile
// lands after them. A table change that fails is reported by the log's name,
// as a failed open is, and the log then logs nothing.
TEST_F(DataLogServiceTest, RunEntryChangesTheTablesOnTheWritersThread)
{
    Dict held = batch_log();
    held.set("db_path", Value("held.db"));
    Dict keyed = batch_log();
    keyed.set("data_log_id", Value(2));
    keyed.set("name", Value("Keyed"));
    keyed.set("db_path", Value("keyed.db"));
    keyed.set("log_trigger_tag", Value("Ack3"));
    keyed.set("get_data_trigger_tag", Value(""));
    keyed.set("db_file_tag", Value(""));
    keyed.set("write_ack_tag", Value(""));
    keyed.set("cell_write_trigger_tag", Value(""));
    keyed.set("cell_read_trigger_tag", Value(""));
    {
        // Files made before: one table with a tag only, one whose unique tag
        // already holds a value twice.
        DataLogger before;
        before.open_database(file(QStringLiteral("held.db")), QStringList{QStringLiteral("BatchNo")});
        before.open_database(file(QStringLiteral("keyed.db")), QStringList{QStringLiteral("BatchNo")});
        for (int i = 0; i < 2; ++i)
            before.log_values(file(QStringLiteral("keyed.db")), Dict{{"BatchNo", Value("same")}});
    }
    open(List{Value(held), Value(keyed)});
    auto other = std::make_unique<test::SqliteLockHolder>(file(QStringLiteral("held.db")),
                                                          test::SqliteLockHolder::Lock::Reserved);
    ASSERT_TRUE(other->holding());

    session_->begin_run_mode();
    const QString path = service_->resolved_path(entry(0));
    ASSERT_EQ(path, file(QStringLiteral("held.db")));
    const std::shared_ptr<DatabaseWriter> writer = session_->databases().writer(path);
    ASSERT_TRUE(test::wait_until([&] { return writer->last_error().contains(QStringLiteral("locked")); }));
    EXPECT_EQ(service_->store().column_names(path), QStringList{QStringLiteral("BatchNo")});
    write("BatchNo", Value("B1"));
    write("Temp", Value(1.5));
    write("LogTrig", Value(true));
    // A Write Cell meanwhile waits for the columns it names, not for the
    // table it finds now.
    write("RowId", Value("B1"));
    write("Col", Value("Temp"));
    write("CellVal", Value(2.0));
    write("WriteTrig", Value(true));
    ASSERT_TRUE(test::wait_until([&] { return last_said().startsWith(QStringLiteral("Write Cell")); }));
    EXPECT_EQ(last_said(), QStringLiteral("Write Cell: database error — held.db: the rows logged before are still "
                                          "waiting for the file"));

    // The failed change comes back by the event loop.
    ASSERT_TRUE(test::wait_until([&] { return !warned_.empty(); }));
    ASSERT_EQ(warned_.size(), 1u);
    EXPECT_EQ(warned_[0].text, QStringLiteral("Data Logging: Keyed: Cannot mark \"BatchNo\" as the unique key — "
                                              "duplicate values already exist for it in the log."));
    EXPECT_EQ(service_->resolved_path(entry(1)), QString());
    EXPECT_EQ(service_->resolved_path(entry(0)), path);

    other->release();
    ASSERT_TRUE(test::wait_until([&] { return cached("WAck") == Value(true); }));
    EXPECT_EQ(service_->store().column_names(path),
              (QStringList{QStringLiteral("BatchNo"), QStringLiteral("Temp"), QStringLiteral("Label")}));
    const std::vector<LogRow> rows = service_->store().fetch_rows(path, -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"Temp"), Value("1.50"));
    EXPECT_EQ(warned_.size(), 1u);
}

// A Database File Tag switch leaves the new file's table to that file's
// writer thread, as Run entry does: with another program holding the file a
// table of 1501 columns is to be made in, the switch returns at once
// (the file left stays open meanwhile), the columns come once the lock is
// gone and a row logged meanwhile lands after them in the new file. A table
// change that fails is reported as a failed open is, the row logged while it
// was under way is refused, and the log goes on logging to the file it left.
TEST_F(DataLogServiceTest, TheDatabaseFileTagSwitchChangesTheTableOnTheWritersThread)
{
    List tags{Value("BatchNo")};
    for (int i = 0; i < 1500; ++i)
        tags.append(Value(QStringLiteral("Tag_%1").arg(i)));
    Dict log = batch_log();
    log.set("tags", Value(tags));
    const QString held = file(QStringLiteral("held.db"));
    const QString dups = file(QStringLiteral("dups.db"));
    {
        // A table whose unique tag already holds a value twice.
        DataLogger before;
        before.open_database(dups, entry_tags(log));
        for (int i = 0; i < 2; ++i)
            before.log_values(dups, Dict{{"BatchNo", Value("same")}});
    }
    open(List{Value(log)});
    session_->begin_run_mode();
    settle();
    const QString first = service_->resolved_path(entry());
    ASSERT_TRUE(service_->store().is_open(first));
    auto other = std::make_unique<test::SqliteLockHolder>(held, test::SqliteLockHolder::Lock::Reserved);
    ASSERT_TRUE(other->holding());
    said_.clear();

    session_->router().receive(QStringLiteral("DbFile"), Value("held"));
    ASSERT_EQ(service_->resolved_path(entry()), held);
    const std::shared_ptr<DatabaseWriter> writer = session_->databases().writer(held);
    ASSERT_TRUE(test::wait_until([&] { return writer->last_error().contains(QStringLiteral("locked")); }));
    EXPECT_EQ(service_->store().column_names(held), QStringList());
    EXPECT_TRUE(said_.empty()) << said_.front().text.toStdString();
    EXPECT_TRUE(service_->store().is_open(first));
    write("BatchNo", Value("B1"));
    write("LogTrig", Value(true));

    other->release();
    ASSERT_TRUE(test::wait_until([&] { return cached("WAck") == Value(true); }));
    EXPECT_EQ(service_->store().column_names(held).size(), 1501);
    std::vector<LogRow> rows = service_->store().fetch_rows(held, -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"BatchNo"), Value("B1"));
    ASSERT_EQ(said_.size(), 2u);
    EXPECT_EQ(said_[0].text, QStringLiteral("Data Log \"Batch\" now logging to \"held.db\""));
    EXPECT_EQ(said_[1].text, QStringLiteral("Data Log \"Batch\" logged"));
    EXPECT_EQ(viewers_.events.back(), QStringLiteral("close Batch"));
    settle();
    EXPECT_FALSE(service_->store().is_open(first));

    write("LogTrig", Value(false));
    said_.clear();
    session_->router().receive(QStringLiteral("DbFile"), Value("dups"));
    write("BatchNo", Value("same"));
    write("LogTrig", Value(true));
    // A Write Cell meanwhile waits for the table change and then writes to
    // the file the log is back on.
    write("RowId", Value("B1"));
    write("Col", Value("Tag_7"));
    write("CellVal", Value(2.5));
    EXPECT_TRUE(service_->perform_cell_op(entry(), false));
    settle();
    EXPECT_EQ(service_->resolved_path(entry()), held);
    ASSERT_EQ(said_.size(), 3u);
    EXPECT_EQ(said_[0].text,
              QStringLiteral("Data Log \"Batch\": cannot open \"dups.db\" — still logging to the previous file"));
    EXPECT_EQ(said_[0].ms, 6000);
    EXPECT_TRUE(said_[1].text.startsWith(QStringLiteral("Data Log \"Batch\": write failed — dups.db: ")))
        << said_[1].text.toStdString();
    EXPECT_EQ(said_[2].text, QStringLiteral("Write Cell: Tag_7 @ B1 = \"2.5\""));
    EXPECT_EQ(service_->store().fetch_cell(held, QStringLiteral("BatchNo"), Value("B1"), QStringLiteral("Tag_7")),
              std::make_pair(true, Value("2.5")));
    EXPECT_EQ(cached("WAck"), Value(false));
    EXPECT_FALSE(service_->store().is_open(dups));
    write("LogTrig", Value(false));
    write("BatchNo", Value("B2"));
    write("LogTrig", Value(true));
    settle();
    EXPECT_EQ(last_said(), QStringLiteral("Data Log \"Batch\" logged"));
    EXPECT_EQ(service_->store().fetch_rows(held, -1).size(), 2u);
    DataLogger reader;
    reader.open_file(dups, {});
    EXPECT_EQ(reader.fetch_rows(dups, -1).size(), 2u);
}

// A row logged at Run entry before the table change comes back is written
// after it. Where that change failed on the unique index (the unique tag
// already holds a value twice), the table it leaves has its new columns but
// no unique index; the row, an upsert by the unique tag, is refused by
// SQLite without one, so it does not land there as a third row of the key,
// and its failure is reported beside the warning.
TEST_F(DataLogServiceTest, ARowBehindAFailedTableChangeDoesNotLandInTheTableItLeft)
{
    Dict keyed = batch_log();
    keyed.set("db_path", Value("keyed.db"));
    const QString path = file(QStringLiteral("keyed.db"));
    {
        DataLogger before;
        before.open_database(path, QStringList{QStringLiteral("BatchNo")});
        for (int i = 0; i < 2; ++i)
            before.log_values(path, Dict{{"BatchNo", Value("same")}});
    }
    open(List{Value(keyed)});
    session_->begin_run_mode();
    ASSERT_EQ(service_->resolved_path(entry()), path);
    write("BatchNo", Value("same"));
    write("LogTrig", Value(true));
    settle();
    ASSERT_EQ(warned_.size(), 1u);
    EXPECT_EQ(warned_[0].text, QStringLiteral("Data Logging: Batch: Cannot mark \"BatchNo\" as the unique key — "
                                              "duplicate values already exist for it in the log."));
    ASSERT_EQ(said_.size(), 1u);
    EXPECT_TRUE(said_[0].text.startsWith(QStringLiteral("Data Log \"Batch\": write failed — keyed.db: ")))
        << said_[0].text.toStdString();
    EXPECT_NE(cached("WAck"), Value(true));
    EXPECT_EQ(service_->resolved_path(entry()), QString());

    DataLogger reader;
    reader.open_file(path, {});
    EXPECT_EQ(reader.column_names(path),
              (QStringList{QStringLiteral("BatchNo"), QStringLiteral("Temp"), QStringLiteral("Label")}));
    EXPECT_EQ(reader.fetch_rows(path, -1).size(), 2u);
}

TEST_F(DataLogServiceTest, AProjectNeverSavedHasNoDerivedFile)
{
    open(List{Value(batch_log())}, false);
    session_->begin_run_mode();
    ASSERT_EQ(said_.size(), 1u);
    EXPECT_EQ(said_[0].text, QStringLiteral("Data Log \"Batch\" disabled: save the project first"));
    EXPECT_EQ(said_[0].ms, 4000);
    write("ReportTrig", Value(true));
    EXPECT_EQ(last_said(), QStringLiteral("Data Log \"Batch\" is not active — start Run mode (with the log Enabled) to "
                                          "view its data."));
}

TEST_F(DataLogServiceTest, StateFollowsTheEntryRecordNotItsId)
{
    open(List{Value(batch_log())});
    session_->begin_run_mode();
    write("LogTrig", Value(true));
    // The entry is deleted and a new one takes its id.
    Dict fresh = batch_log();
    session_->document().set(u"data_logging_configs", List{Value(fresh)});
    EXPECT_EQ(service_->resolved_path(entry()), QString());
    const std::size_t before = said_.size();
    write("LogTrig", Value(false));
    write("LogTrig", Value(true));
    // Inactive: the rise logs nothing into the deleted entry's file.
    EXPECT_EQ(said_.size(), before);
}

TEST_F(DataLogServiceTest, ThePushLoadsFileTagsAndClearsAcknowledgesOfEnabledLogs)
{
    Dict off = batch_log();
    off.set("enabled", Value(false));
    off.set("write_ack_tag", Value("CellText"));
    Dict unopened = batch_log();
    unopened.set("tags", Value(List()));
    unopened.set("db_file_tag", Value("Label"));
    unopened.set("write_ack_tag", Value("Ack3"));
    open(List{Value(batch_log()), Value(off), Value(unopened)});
    session_->begin_run_mode();
    for (const char* t : {"WAck", "RAck", "Ack3"})
        write(t, Value(true));
    write("CellText", Value("untouched"));
    write("Label", Value("untouched"));

    // The device pass owns none of these internal tags.
    service_->handshake_tags_due(*session_, false);
    EXPECT_EQ(cached("WAck"), Value(true));
    struct Order : TagSink {
        void update_tag(const QString& tag, const Value&) override { tags.append(tag); }
        QStringList tags;
    } order;
    session_->router().set_sink(SinkRole::WebViewer, &order);
    service_->handshake_tags_due(*session_, true);
    session_->router().set_sink(SinkRole::WebViewer, nullptr);
    // Entries in list order, each in key order; a log without a file gets
    // no Database File Tag write.
    EXPECT_EQ(order.tags, (QStringList{QStringLiteral("DbFile"), QStringLiteral("WAck"), QStringLiteral("RAck"),
                                       QStringLiteral("Ack3"), QStringLiteral("RAck")}));
    EXPECT_EQ(cached("DbFile"), Value("Plant_Batch_datalog.db"));
    EXPECT_EQ(cached("WAck"), Value(false));
    EXPECT_EQ(cached("RAck"), Value(false));
    EXPECT_EQ(cached("Ack3"), Value(false));
    EXPECT_EQ(cached("CellText"), Value("untouched"));
    EXPECT_EQ(cached("Label"), Value("untouched"));
    // Its echo changed nothing.
    EXPECT_EQ(service_->resolved_path(entry()), file(QStringLiteral("Plant_Batch_datalog.db")));
    EXPECT_TRUE(said_.empty());
}

}  // namespace
