// The project session under QCoreApplication only: what it owns, its receive
// path from real drivers (the simulator and a loopback Modbus server) into
// the tag cache, and a close that ends every thread it started.
#include "runtime/project_session.h"

#include "comms/sim/simulator.h"
#include "core/database.h"
#include "core/database_writer.h"
#include "core/error_log.h"
#include "core/value.h"
#include "project/project_document.h"
#include "project/soft_plc_retention_db.h"
#include "runtime/internal_tags.h"
#include "runtime/project_databases.h"

#include "support/modbus_peer.h"
#include "support/sqlite_lock_holder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::ProjectSession;
using hmi::Value;
using hmi::test::wait_until;

Dict modbus_device(const QString& id, int port)
{
    return Dict{{QStringLiteral("device_id"), id},
                {QStringLiteral("name"), QStringLiteral("Line ") + id},
                {QStringLiteral("protocol"), QStringLiteral("modbus_tcp")},
                {QStringLiteral("enabled"), true},
                {QStringLiteral("connection"),
                 Dict{{QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), port}}}};
}

TEST(ProjectSession, RunsWithoutAGuiApplication)
{
    // The whole runtime library is usable from a headless process.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
}

TEST(ProjectSession, OwnsTheDocumentAndOnlyTheSystemDataTimerRuns)
{
    hmi::ProjectDocument doc = hmi::blank_project(List());
    const List screens = doc.screens();
    ProjectSession session(std::move(doc));
    EXPECT_TRUE(session.document().screens().same_object(screens));
    EXPECT_FALSE(session.main_driver());
    EXPECT_TRUE(session.tag_cache().empty());

    struct Row {
        QTimer* timer;
        const char* name;
        int interval;
        bool single_shot;
        bool active;
    };
    const Row rows[] = {
        {session.system_data_timer(), "_system_data_timer", 50, false, true},
        {session.trend_timer(), "_trend_timer", 0, false, false},
        {session.xy_chart_timer(), "_xy_chart_timer", 0, false, false},
        {session.device_io_watchdog_timer(), "_device_io_watchdog_timer", 0, false, false},
        {session.sql_cell_timer(), "_sql_cell_timer", 50, false, false},
        {session.internal_flush_timer(), "_internal_flush_timer", 1500, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.timer->objectName(), QString::fromLatin1(r.name));
        EXPECT_EQ(r.timer->parent(), &session);
        EXPECT_EQ(r.timer->interval(), r.interval);
        EXPECT_EQ(r.timer->isSingleShot(), r.single_shot);
        EXPECT_EQ(r.timer->isActive(), r.active);
    }
    EXPECT_EQ(session.findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size(), std::size(rows));
    // The scan's own timer, not a QTimer: it keeps its periods on a grid.
    EXPECT_EQ(session.logic_timer()->objectName(), u"_logic_timer");
    EXPECT_EQ(session.logic_timer()->parent(), &session);
    EXPECT_FALSE(session.logic_timer()->isActive());

    // A power action stops the scan for good.
    session.logic_timer()->start(50);
    session.halt_logic_for_power_action();
    EXPECT_TRUE(session.power_action_halted());
    EXPECT_FALSE(session.logic_timer()->isActive());
}

TEST(ProjectSession, TheAiLedgerFollowsTheSessionsFile)
{
    hmi::ProjectSessionOptions options;
    options.file_path.emplace(QStringLiteral("/p/Line1.hmi"));
    ProjectSession session(hmi::blank_project(List()), std::move(options));
    EXPECT_EQ(session.usage_ledger().project(), QStringLiteral("/p/Line1.hmi"));
    session.set_file_path(std::nullopt);
    EXPECT_FALSE(session.file_path());
    EXPECT_FALSE(session.usage_ledger().project());
}

TEST(ProjectSession, ADeviceEntryWithoutAnIdIsRefusedBeforeAnythingStarts)
{
    for (const Value& bad : {Value(Dict{{QStringLiteral("protocol"), QStringLiteral("modbus_tcp")}}), Value(7)}) {
        SCOPED_TRACE(bad.repr().toStdString());
        hmi::ProjectDocument doc = hmi::blank_project(List());
        doc.set(u"device_io_modules", List{bad});
        try {
            ProjectSession session(std::move(doc));
            ADD_FAILURE() << "accepted";
        } catch (const hmi::ProjectFileError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Invalid project file: a Data Exchange device record has no device_id"));
        }
    }
}

TEST(ProjectSession, RunModeIsRefusedWhileTheSecuritySettingsCannotBeRead)
{
    hmi::ProjectDocument doc = hmi::blank_project(List());
    EXPECT_FALSE(ProjectSession(doc).run_mode_refusal());
    doc.set(u"security", List{Value(1)});
    const std::optional<QString> refusal = ProjectSession(doc).run_mode_refusal();
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->startsWith(QStringLiteral("Run mode cannot start: ")));
}

// Parts attached by features are detached last-first when the session closes.
struct RecordingPart : hmi::SessionPart {
    RecordingPart(std::vector<int>& log, int id) : log(log), id(id) {}
    void detach(ProjectSession& session) override
    {
        // The session's services are still there while a part detaches.
        EXPECT_NO_THROW(session.devices().any_connected());
        log.push_back(id);
    }
    std::vector<int>& log;
    int id;
};
struct OtherPart : RecordingPart {
    using RecordingPart::RecordingPart;
};

TEST(ProjectSession, PartsAreOnePerTypeAndDetachLastFirst)
{
    std::vector<int> log;
    {
        ProjectSession session(hmi::blank_project(List()));
        RecordingPart& first = session.attach(std::make_unique<RecordingPart>(log, 1));
        session.attach(std::make_unique<OtherPart>(log, 2));
        EXPECT_EQ(session.part<RecordingPart>(), &first);
        EXPECT_NE(session.part<OtherPart>(), nullptr);
        EXPECT_THROW(session.attach(std::make_unique<RecordingPart>(log, 3)), std::logic_error);
    }
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

TEST(ProjectSession, ClosingLandsRetainedValuesThatWaitedForALockedFile)
{
    QTemporaryDir dir;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(dir.path(), QStringLiteral("test"));
    hmi::ProjectSessionOptions options;
    options.file_path = dir.filePath(QStringLiteral("Line.hmi"));
    const QString path = dir.filePath(QStringLiteral("Line_internal_retain.db"));
    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"tags", List{Value(Dict{{"name", Value("Memo")}, {"internal", Value(true)}, {"data_type", Value("INT")}})});
    auto session = std::make_unique<ProjectSession>(std::move(doc), std::move(options));
    ASSERT_EQ(session->internal_tags().db_path(), path);

    // Another program holds the file: the flush hands the value to the
    // writer thread and returns.
    auto other = std::make_unique<hmi::test::SqliteLockHolder>(path, hmi::test::SqliteLockHolder::Lock::Reserved);
    session->write_tag(QStringLiteral("Memo"), Value(4));
    ASSERT_EQ(session->internal_tags().dirty().size(), 1);
    session->_flush_internal_retention();
    EXPECT_TRUE(session->internal_tags().dirty().isEmpty());
    std::shared_ptr<hmi::DatabaseWriter> writer = session->databases().writer(path);
    ASSERT_TRUE(wait_until([&] { return !writer->last_error().isEmpty(); }));
    writer.reset();

    // It lets go while the session closes (or just before): the value lands.
    std::thread release([&] { other.reset(); });
    session.reset();
    release.join();
    auto db = hmi::Database::open(path);
    EXPECT_EQ(hmi::load_values(*db).get(u"Memo"), Value("4"));
    hmi::Database::close(path);
    // The failed try was logged as the store's own failure.
    const QString log = QString::fromUtf8(hmi::test::read_file(dir.filePath(QStringLiteral("error.log"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Internal tag retention save failed (%1): Line_internal_retain.db: "
                                            "database is locked")
                                 .arg(path)))
        << log.toStdString();
    hmi::detail::reset_logging_for_tests();
}

TEST(ProjectSession, ValuesFromAnyThreadReachTheCacheOnTheSessionsThreadInBatches)
{
    ProjectSession session(hmi::blank_project(List()));
    std::vector<hmi::TagUpdates> batches;
    QThread* seen_on = nullptr;
    QObject::connect(&session, &ProjectSession::tag_values_received, [&](const hmi::TagUpdates& u) {
        // The cache holds the batch before anyone hears of it.
        for (const hmi::TagUpdate& t : u)
            EXPECT_TRUE(session.tag_cache().contains(t.tag));
        batches.push_back(u);
        seen_on = QThread::currentThread();
    });

    const hmi::comms::TagValueCallback receive = session.tag_receiver();
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            receive(QStringLiteral("Count"), Value(i));
        receive(QStringLiteral("Flag"), Value(true));
    });
    worker.join();
    EXPECT_TRUE(batches.empty());  // queued, not run on the worker
    ASSERT_TRUE(wait_until([&] { return session.tag_cache().contains(QStringLiteral("Flag")); }));
    EXPECT_EQ(seen_on, QThread::currentThread());
    // Everything pushed before the delivery ran came in one batch, in order.
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 101);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(batches[0][i].value, Value(i));
    EXPECT_EQ(session.tag_cache().value(QStringLiteral("Count")), Value(99));
}

TEST(ProjectSession, AReceiverThatOutlivesItsSessionDropsItsValues)
{
    hmi::comms::TagValueCallback receive;
    {
        ProjectSession session(hmi::blank_project(List()));
        receive = session.tag_receiver();
        receive(QStringLiteral("A"), Value(1));  // queued, never delivered
    }
    receive(QStringLiteral("A"), Value(2));
    QCoreApplication::processEvents();
}

// The "done when": a session opened under QCoreApplication connects
// the simulator (main connection) and a loopback Modbus server (a Data
// Exchange device), receives their values in its tag cache, and its close
// stops every thread it started.
TEST(ProjectSession, ReceivesFromTheSimulatorAndALoopbackModbusServerAndStopsEveryThreadOnClose)
{
    hmi::test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(hmi::test::MbTable::Holding, 0, 1234);
    server.set(hmi::test::MbTable::Holding, 1, 77);

    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"device_io_modules", List{Value(modbus_device(QStringLiteral("dev1"), server.port()))});
    auto session = std::make_unique<ProjectSession>(std::move(doc));
    QPointer<ProjectSession> alive(session.get());

    // Main connection: the simulator, one automatic and one stored tag.
    auto sim = std::make_shared<hmi::comms::SimulatorDriver>();
    ASSERT_TRUE(sim->connect());
    session->set_main_driver(sim);
    session->subscribe_main({{QStringLiteral("Wave"), QStringLiteral("sim:sine:0:100:1")},
                             {QStringLiteral("Setpoint"), QStringLiteral("Setpoint")}},
                            20);
    ASSERT_TRUE(wait_until([&] { return session->tag_cache().contains(QStringLiteral("Wave")); }));
    EXPECT_EQ(session->tag_cache().value(QStringLiteral("Setpoint")), Value(0));
    sim->write_tag(QStringLiteral("Setpoint"), Value(42.5));
    ASSERT_TRUE(wait_until([&] { return session->tag_cache().value(QStringLiteral("Setpoint")) == Value(42.5); }));
    EXPECT_EQ(session->subscribed_tags(), (QSet<QString>{QStringLiteral("Wave"), QStringLiteral("Setpoint")}));

    // A Data Exchange device on a loopback Modbus server.
    hmi::comms::DeviceIOManager& devices = session->devices();
    ASSERT_TRUE(devices.connect_all().empty());
    devices.subscribe_and_poll(QStringLiteral("dev1"),
                               {{QStringLiteral("Level"), QStringLiteral("HR:40001")},
                                {QStringLiteral("Speed"), QStringLiteral("HR:40002")}},
                               session->tag_receiver(), 20);
    ASSERT_TRUE(wait_until([&] {
        return session->tag_cache().value(QStringLiteral("Level")) == Value(1234) &&
               session->tag_cache().value(QStringLiteral("Speed")) == Value(77);
    }));
    server.set(hmi::test::MbTable::Holding, 0, 4321);
    ASSERT_TRUE(wait_until([&] { return session->tag_cache().value(QStringLiteral("Level")) == Value(4321); }));

    const std::shared_ptr<hmi::comms::BaseDriver> device_driver = devices.driver(QStringLiteral("dev1"));
    ASSERT_TRUE(device_driver);
    ASSERT_TRUE(sim->poll_thread_alive());
    ASSERT_TRUE(device_driver->poll_thread_alive());

    // Closing the project is the session's destructor.
    session.reset();
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(sim->poll_thread_alive());
    EXPECT_FALSE(device_driver->poll_thread_alive());
    // Nothing queued by the drivers reaches anything afterwards.
    QCoreApplication::processEvents();
}

TEST(ProjectSession, DisconnectingTheMainConnectionForgetsItsSubscriptions)
{
    ProjectSession session(hmi::blank_project(List()));
    auto sim = std::make_shared<hmi::comms::SimulatorDriver>();
    ASSERT_TRUE(sim->connect());
    session.set_main_driver(sim);
    session.subscribe_main({{QStringLiteral("Wave"), QStringLiteral("sim:sine:0:100:1")}}, 20);
    ASSERT_TRUE(wait_until([&] { return sim->poll_thread_alive(); }));
    session.disconnect_main();
    EXPECT_FALSE(session.main_driver());
    EXPECT_TRUE(session.subscribed_tags().isEmpty());
    ASSERT_TRUE(wait_until([&] { return !sim->poll_thread_alive(); }));
}

}  // namespace

namespace {

// A main driver that keeps what it was told its addresses hold.
struct ShapeRecordingDriver : hmi::comms::SimulatorDriver {
    void expect_value_shapes(const ValueShapes& elements_by_address) override
    {
        std::lock_guard lock(mutex);
        for (auto it = elements_by_address.cbegin(); it != elements_by_address.cend(); ++it)
            shapes.insert(it.key(), it.value());
    }
    qsizetype shape(const QString& address)
    {
        std::lock_guard lock(mutex);
        return shapes.value(address, -2);
    }
    std::mutex mutex;
    ValueShapes shapes;
};

Value real_tag(const char* name, const char* address, int array_dim)
{
    Dict t{{"name", Value(name)}, {"data_type", Value("REAL")}, {"plc_address", Value(address)}};
    if (array_dim > 1)
        t.set(QStringLiteral("array_dim"), Value(array_dim));
    return Value(t);
}

// A tag edited while connected (a REAL made an array of 10, and back) reads
// values of its new shape: the driver is told again what it holds.
TEST(ProjectSessionShapes, ATagWhoseTypeChangesIsReadInItsNewShape)
{
    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"tags", List{real_tag("Level", "ns=1;s=Level", 1)});
    ProjectSession session(std::move(doc));
    auto driver = std::make_shared<ShapeRecordingDriver>();
    ASSERT_TRUE(driver->connect());
    session.set_main_driver(driver);
    const QString address = QStringLiteral("ns=1;s=Level");
    session.subscribe_main({{QStringLiteral("Level"), address}}, 1000);
    EXPECT_EQ(driver->shape(address), 0);

    session.document().set(u"tags", List{real_tag("Level", "ns=1;s=Level", 10)});
    session.tags_changed();
    EXPECT_EQ(driver->shape(address), 10);
    session.document().set(u"tags", List{real_tag("Level", "ns=1;s=Level", 1)});
    session.tags_changed();
    EXPECT_EQ(driver->shape(address), 0);
    session.disconnect_main();
}

}  // namespace
