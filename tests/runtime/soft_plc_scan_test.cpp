// The soft PLC of a session in Run mode: the STARTUP gate, SHUTDOWN once per
// stay in Run mode, the power-action halt, the disabled engine's views, the
// routes of system-routine writes, I/O simulation, and a real scan against a
// loopback Modbus server.
#include "runtime/soft_plc_scan.h"

#include "comms/kit/device_tags.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "logic/engine/engine.h"
#include "project/project_document.h"
#include "project/soft_plc_retention_db.h"
#include "runtime/internal_tags.h"
#include "runtime/live_logic.h"
#include "runtime/project_databases.h"
#include "runtime/project_session.h"

#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;

Value tag(const QString& name, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{u"name"_s, Value(name)}, {u"data_type"_s, Value(u"INT"_s)}};
    for (const auto& [k, v] : more)
        d.set(k, v);
    return Value(d);
}
Value internal_tag(const QString& name)
{
    return tag(name, {{u"internal"_s, Value(true)}});
}

// A tag of the Modbus device "dev1" at `address`.
Value device_tag(const QString& name, const QString& address)
{
    return tag(name, {{u"device_id"_s, Value(u"dev1"_s)}, {u"plc_address"_s, Value(address)}});
}

// The Modbus TCP device "dev1" ("Line 1") on a loopback port.
Value loopback_device(int port)
{
    return Value(Dict{{u"device_id"_s, Value(u"dev1"_s)},
                      {u"name"_s, Value(u"Line 1"_s)},
                      {u"protocol"_s, Value(u"modbus_tcp"_s)},
                      {u"enabled"_s, Value(true)},
                      {u"connection"_s,
                       Value(Dict{{u"host"_s, Value(u"127.0.0.1"_s)}, {u"port"_s, Value(port)}})}});
}

Value routine(const QString& name, const QString& source, std::vector<std::pair<QString, QString>> bindings,
              bool is_main = false, const QString& role = {})
{
    Dict b;
    for (const auto& [var, t] : bindings)
        b.set(var, Value(t));
    Dict r{{u"routine_id"_s, Value(name)}, {u"name"_s, Value(name)},      {u"source"_s, Value(source)},
           {u"is_main"_s, Value(is_main)}, {u"var_bindings"_s, Value(b)}, {u"enabled"_s, Value(true)}};
    if (!role.isEmpty())
        r.set(u"system_role"_s, Value(role));
    return Value(r);
}

// A project whose Main counts scans into Count, whose STARTUP writes 7 to
// Started and whose SHUTDOWN writes 9 to Down; all three tags internal.
ProjectDocument counting_project()
{
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", List{internal_tag(u"Count"_s), internal_tag(u"Started"_s), internal_tag(u"Down"_s)});
    doc.set(u"logic_routines",
            List{routine(u"Main"_s, u"VAR_IN_OUT N : INT; END_VAR N := N + 1;"_s, {{u"N"_s, u"Count"_s}}, true),
                 routine(u"Boot"_s, u"VAR_OUTPUT S : INT; END_VAR S := 7;"_s, {{u"S"_s, u"Started"_s}}, false,
                         u"startup"_s),
                 routine(u"Halt"_s, u"VAR_OUTPUT D : INT; END_VAR D := 9;"_s, {{u"D"_s, u"Down"_s}}, false,
                         u"shutdown"_s)});
    doc.set(u"logic_scan_ms", Value(20));
    return doc;
}

// A project whose disabled Modbus device "Line 1" has the BOOL tag DevIn,
// which the routine IO_Mapping copies to the internal tag In; the internal
// tags `internal` besides, and Main with this source and these bindings.
ProjectDocument sim_mapping_project(const QStringList& internal, const QString& main_source,
                                    std::vector<std::pair<QString, QString>> main_bindings)
{
    ProjectDocument doc = blank_project(List());
    List tags{tag(u"DevIn"_s, {{u"device_id"_s, Value(u"dev1"_s)}, {u"data_type"_s, Value(u"BOOL"_s)}}),
              internal_tag(u"In"_s)};
    for (const QString& name : internal)
        tags.append(internal_tag(name));
    doc.set(u"tags", tags);
    doc.set(u"device_io_modules",
            List{Value(Dict{{u"device_id"_s, Value(u"dev1"_s)}, {u"name"_s, Value(u"Line 1"_s)},
                            {u"protocol"_s, Value(u"modbus_tcp"_s)}, {u"enabled"_s, Value(false)}})});
    doc.set(u"logic_routines",
            List{routine(u"IO_Mapping"_s,
                         u"VAR_INPUT DevIn : BOOL; END_VAR VAR_OUTPUT In : BOOL; END_VAR\nIn := DevIn;\n"_s,
                         {{u"DevIn"_s, u"DevIn"_s}, {u"In"_s, u"In"_s}}),
                 routine(u"Main"_s, main_source, std::move(main_bindings), true)});
    return doc;
}

struct Panel {
    explicit Panel(ProjectDocument doc)
        : clock(std::make_shared<ManualClock>()),
          session(std::move(doc), ProjectSessionOptions{clock, {}, {}, std::chrono::milliseconds(5000)})
    {
    }
    Value cached(const QString& t) const { return session.tag_cache().value(t); }
    SoftPlcScan& scan() { return session.soft_plc(); }

    std::shared_ptr<ManualClock> clock;
    ProjectSession session;
};

TEST(SoftPlcScan, StartupWaitsForTheDevicesThenRunsOnceRightBeforeTheFirstScan)
{
    // The connect-all holds the first scan only until the deadline; an
    // initial read holds it with no time limit.
    for (const bool by_read : {false, true}) {
        SCOPED_TRACE(by_read ? "initial read" : "connect-all");
        Panel p(counting_project());
        bool busy = true;
        SoftPlcScan::Hooks hooks;
        hooks.devices_connecting = [&] { return busy && !by_read; };
        hooks.initial_read_running = [&] { return busy && by_read; };
        p.scan().set_hooks(hooks);
        EXPECT_EQ(p.scan().enter_run_mode(), QStringList{});
        EXPECT_TRUE(p.session.logic_timer()->isActive());
        EXPECT_EQ(p.session.logic_timer()->interval(), 20);

        p.session._on_logic_tick();
        p.clock->advance_seconds(STARTUP_DEVICE_WAIT_S - 0.1);
        p.session._on_logic_tick();
        EXPECT_EQ(p.cached(u"Started"_s), Value()) << "held: no STARTUP, no scan";
        EXPECT_EQ(p.cached(u"Count"_s), Value());

        p.clock->advance_seconds(0.2);
        p.session._on_logic_tick();
        if (by_read) {
            EXPECT_EQ(p.cached(u"Count"_s), Value()) << "an initial read holds past the deadline";
            busy = false;
            p.session._on_logic_tick();
        }
        EXPECT_EQ(p.cached(u"Started"_s), Value(7));
        EXPECT_EQ(p.cached(u"Count"_s), Value(1)) << "the first scan follows STARTUP in the same tick";
        busy = true;
        p.session._on_logic_tick();
        EXPECT_EQ(p.cached(u"Count"_s), Value(2)) << "the gate applies to the first scan only";
    }
}

TEST(SoftPlcScan, ShutdownRunsOnceFromWhicheverExitComesFirst)
{
    QTemporaryDir dir;
    Panel p(counting_project());
    p.session.set_file_path(dir.filePath(u"line.hmi"_s));
    p.scan().enter_run_mode();
    p.session._on_logic_tick();
    ASSERT_EQ(p.cached(u"Count"_s), Value(1));

    p.scan().leave_run_mode();
    EXPECT_EQ(p.cached(u"Down"_s), Value(9));
    // What SHUTDOWN wrote to a retentive internal tag is saved at once (to
    // the file's writer thread, which lands it).
    ASSERT_TRUE(p.session.databases().flush(hmi::test::HANG_GUARD));
    EXPECT_EQ(load_values(p.session.internal_tags().db_path()).get(u"Down"), Value(u"9"_s));
    EXPECT_FALSE(p.session.logic_timer()->isActive());
    EXPECT_FALSE(p.session.engine().is_loaded());
    // Closing the window afterwards runs nothing again.
    p.session.write_tag(u"Down"_s, Value(0));
    p.session._run_logic_shutdown_routine();
    EXPECT_EQ(p.cached(u"Down"_s), Value(0));

    // Leaving before STARTUP ran: SHUTDOWN still runs, STARTUP never does.
    p.session.write_tag(u"Started"_s, Value(0));
    p.scan().enter_run_mode();
    p.session._run_logic_shutdown_routine();
    EXPECT_EQ(p.cached(u"Down"_s), Value(9));
    EXPECT_FALSE(p.scan().startup_pending());
    p.session._on_logic_tick();
    EXPECT_EQ(p.cached(u"Started"_s), Value(0));
}

TEST(SoftPlcScan, APowerActionHaltStopsTheScanUntilRunModeIsEnteredAgain)
{
    Panel p(counting_project());
    p.scan().enter_run_mode();
    p.session._on_logic_tick();
    p.session.halt_logic_for_power_action();
    EXPECT_FALSE(p.session.logic_timer()->isActive());
    // A timeout already queued does nothing.
    p.session._on_logic_tick();
    EXPECT_EQ(p.cached(u"Count"_s), Value(1));
    p.scan().enter_run_mode();
    EXPECT_FALSE(p.session.power_action_halted());
    p.session._on_logic_tick();
    EXPECT_EQ(p.cached(u"Count"_s), Value(2));
}

TEST(SoftPlcScan, ADisabledEngineRunsNothingAndTheViewsShowTheTagCache)
{
    ProjectDocument doc = counting_project();
    doc.set(u"logic_engine_enabled", Value(false));
    Panel p(std::move(doc));
    int refreshes = 0;
    std::shared_ptr<const LiveLogicState> shown;
    p.scan().enter_run_mode();
    p.session.write_tag(u"Count"_s, Value(41));
    p.session._on_logic_tick();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(p.session.live_logic().latest()) << "no view listens: nothing is built";

    LiveLogicSubscription view = p.session.live_logic().subscribe([&](const auto& state) {
        ++refreshes;
        shown = state;
    });
    p.session._on_logic_tick();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(p.cached(u"Count"_s), Value(41)) << "the engine did not run";
    ASSERT_TRUE(shown);
    ASSERT_NE(shown->values.find(u"N"), nullptr);
    EXPECT_EQ(logic::tag_value_of(*shown->values.find(u"N")), Value(41));
    EXPECT_EQ(logic::tag_value_of(*shown->values.find(u"S")), Value()) << "a tag never received has no value";
    EXPECT_EQ(shown->scan_ms, 0.0);
    EXPECT_TRUE(shown->errors.empty());

    // Switched on in the same stay in Run mode: STARTUP first, then scans.
    p.session.document().set(u"logic_engine_enabled", Value(true));
    p.session._on_logic_tick();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(p.cached(u"Started"_s), Value(7));
    EXPECT_EQ(p.cached(u"Count"_s), Value(42));
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(logic::tag_value_of(*shown->values.find(u"N")), Value(42)) << "the engine's own snapshot";
}

// One state per scan, the same one for every listener; none while the scan
// is held or nobody listens; a listener that fails does not stop the others.
TEST(SoftPlcScan, EachScanPublishesOneStateThatEveryListenerShares)
{
    Panel p(counting_project());
    bool held = true;
    SoftPlcScan::Hooks hooks;
    hooks.initial_read_running = [&] { return held; };
    p.scan().set_hooks(hooks);
    LiveLogicFeed& feed = p.session.live_logic();
    // The views hear a scan after its tick, from the event loop.
    const auto tick = [&] {
        p.session._on_logic_tick();
        QCoreApplication::sendPostedEvents();
    };
    std::vector<std::shared_ptr<const LiveLogicState>> first;
    std::vector<std::shared_ptr<const LiveLogicState>> second;
    LiveLogicSubscription failing = feed.subscribe([](const auto&) { throw std::runtime_error("broken view"); });
    LiveLogicSubscription a = feed.subscribe([&](const auto& state) { first.push_back(state); });
    LiveLogicSubscription b = feed.subscribe([&](const auto& state) { second.push_back(state); });
    p.scan().enter_run_mode();
    tick();
    EXPECT_TRUE(first.empty()) << "a held scan publishes nothing";

    held = false;
    for (int i = 0; i < 3; ++i) {
        p.clock->advance_seconds(0.02);
        tick();
    }
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(first[i], second[i]) << "the listeners share one state";
        EXPECT_EQ(first[i]->scan, i + 1);
        EXPECT_EQ(logic::tag_value_of(*first[i]->values.find(u"N")), Value(std::int64_t(i) + 1));
    }
    EXPECT_NEAR(first[2]->time_s - first[1]->time_s, 0.02, 1e-9);
    EXPECT_EQ(feed.latest(), first.back());

    // The state a view opens with is made at once, outside the scans.
    p.session.write_tag(u"Count"_s, Value(10));
    const std::shared_ptr<const LiveLogicState> now = feed.current();
    EXPECT_EQ(now->scan, 0u);
    EXPECT_EQ(logic::tag_value_of(*now->values.find(u"N")), Value(3)) << "the engine's values, not the tag's";

    failing.reset();
    a.reset();
    b.reset();
    first.clear();
    second.clear();
    // A state no view kept is brought up to date in place by the next scan.
    std::vector<std::pair<const LiveLogicState*, Value>> heard;
    LiveLogicSubscription glance = feed.subscribe([&](const auto& state) {
        heard.emplace_back(state.get(), logic::tag_value_of(*state->values.find(u"N")));
    });
    tick();
    tick();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, heard[1].first);
    EXPECT_EQ(heard[1].second.as_int(), heard[0].second.as_int() + 1);
    const std::shared_ptr<const LiveLogicState> last = feed.latest();
    glance.reset();
    EXPECT_FALSE(feed.wanted());
    tick();
    EXPECT_EQ(feed.latest(), last) << "nobody listens: no state is made";
    EXPECT_EQ(last->scan, 5u);
}

TEST(SoftPlcScan, TheViewsRefreshAfterTheTickOnceForTheLatestScanAndYieldToTheNext)
{
    Panel p(counting_project());  // a 20 ms scan
    int refreshes = 0;
    Value shown_count;
    Clock::duration refresh_cost{};
    LiveLogicSubscription view = p.session.live_logic().subscribe([&](const auto& state) {
        ++refreshes;
        shown_count = logic::tag_value_of(*state->values.find(u"N"));
        p.clock->advance(refresh_cost);
    });
    p.scan().enter_run_mode();

    // Two scans end before the event loop gets its turn: the ticks refresh
    // nothing themselves, and one refresh shows the second scan.
    p.session._on_logic_tick();
    p.session._on_logic_tick();
    EXPECT_EQ(p.cached(u"Count"_s), Value(2));
    EXPECT_EQ(refreshes, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(shown_count, Value(2));

    // A refresh that took 30 ms cannot end before the next 20 ms scan: the
    // next one waits for room, but not for more than a tenth of a second.
    refresh_cost = std::chrono::milliseconds(30);
    p.session._on_logic_tick();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshes, 2);
    p.session._on_logic_tick();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshes, 2) << "it would have held the next scan";
    p.clock->advance(std::chrono::milliseconds(100));
    p.session._on_logic_tick();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(shown_count, Value(5));

    // A refresh still queued when Run mode ends does not show the emptied
    // engine.
    refresh_cost = {};
    p.clock->advance(std::chrono::milliseconds(100));
    p.session._on_logic_tick();
    p.scan().leave_run_mode();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshes, 3);
}

TEST(SoftPlcScan, SystemRoutineWritesAreLoggedWithTheirRoutes)
{
    QTemporaryDir logs;
    detail::reset_logging_for_tests();
    setup_logging(logs.path(), u"test"_s);

    ProjectDocument doc = counting_project();
    List tags = doc.tags();
    tags.append(tag(u"Word"_s, {{u"device_id"_s, Value(u"dev1"_s)}, {u"plc_address"_s, Value(u"HR:40001"_s)}}));
    tags.append(tag(u"Word.B3"_s, {{u"bit_of_tag"_s, Value(u"Word"_s)},
                                   {u"bit_index"_s, Value(3)},
                                   {u"data_type"_s, Value(u"BOOL"_s)}}));
    tags.append(tag(u"Speed"_s, {{u"plc_address"_s, Value(u"HR:1"_s)}}));
    doc.set(u"tags", tags);
    doc.set(u"device_io_modules", List{Value(Dict{{u"device_id"_s, Value(u"dev1"_s)},
                                                  {u"protocol"_s, Value(u"modbus_tcp"_s)}})});
    doc.set(u"logic_routines",
            List{routine(u"Boot"_s, u"VAR_OUTPUT S : INT; B : BOOL; R : REAL; END_VAR S := 7; B := TRUE; R := 1.5;"_s,
                         {{u"S"_s, u"Started"_s}, {u"B"_s, u"Word.B3"_s}, {u"R"_s, u"Speed"_s}}, false,
                         u"startup"_s),
                 routine(u"Halt"_s, u"VAR x : INT; END_VAR x := 1;"_s, {}, false, u"shutdown"_s)});
    Panel p(std::move(doc));
    p.session.tags_changed();

    struct Row {
        QString tag;
        QString route;
    } rows[] = {
        {u"Count"_s, u"internal"_s},
        {u"Speed"_s, u"DROPPED: main PLC not connected"_s},
        {u"Word.B3"_s, u"DROPPED: device dev1 not connected"_s},  // its source word's route
    };
    for (const Row& r : rows)
        EXPECT_EQ(p.scan().route_text(r.tag, Value(1)), r.route) << qPrintable(r.tag);

    p.scan().enter_run_mode();
    p.session._on_logic_tick();
    p.scan().leave_run_mode();
    detail::reset_logging_for_tests();
    const QString log = QString::fromUtf8(test::read_file(logs.filePath(u"error.log"_s)));
    EXPECT_TRUE(log.contains(u"STARTUP routine ran: wrote Started=7 (internal); Word.B3=True (DROPPED: device dev1 "
                             u"not connected); Speed=1.5 (DROPPED: main PLC not connected)"_s))
        << qPrintable(log);
    EXPECT_TRUE(log.contains(u"SHUTDOWN routine ran: wrote no bound tags"_s)) << qPrintable(log);
    // A dropped write still went on to the write path, which kept the value.
    EXPECT_TRUE(p.session.tag_cache().contains(u"Speed"_s));
}

TEST(SoftPlcScan, SimulatedDevicesFeedTheLogicTheValuesSetOnTheirInputs)
{
    Panel p(sim_mapping_project({u"Other"_s, u"Seen"_s},
                                u"VAR_OUTPUT Seen : BOOL; END_VAR CALL IO_Mapping; Seen := In;"_s,
                                {{u"Seen"_s, u"Seen"_s}}));
    bool sim = false;
    SoftPlcScan::Hooks hooks;
    hooks.sim_devices = [&] { return sim; };
    p.scan().set_hooks(hooks);
    const QString connected = comms::sanitize_device_prefix(u"Line 1"_s) + u".Connected"_s;
    p.session.tag_cache().set(u"DevIn"_s, Value(false));
    p.session.tag_cache().set(connected, Value(false));
    p.session.write_tag(u"In"_s, Value(true));

    EXPECT_EQ(p.scan().read_tag(u"DevIn"_s), Value(false)) << "no simulation: the cache";
    sim = true;
    EXPECT_EQ(p.scan().read_tag(u"DevIn"_s), Value(true)) << "the input it feeds";
    EXPECT_EQ(p.scan().read_tag(connected), Value(true)) << "a disabled device counts as connected too";
    EXPECT_EQ(p.scan().read_tag(u"Other"_s), Value()) << "a tag that feeds nothing reads normally";

    // The mapping copies the user's value back, so every routine sees it.
    p.scan().enter_run_mode();
    p.session._on_logic_tick();
    p.session._on_logic_tick();
    EXPECT_EQ(p.cached(u"Seen"_s), Value(true));
    EXPECT_EQ(p.cached(u"In"_s), Value(true));

    // A new binding of the mapping rebuilds the sources on the next read.
    EXPECT_FALSE(p.scan().sim_device_sources().contains(u"Other"_s));
    List routines = p.session.document().logic_routines();
    Dict mapping = routines[0].as_dict();
    mapping.set(u"source"_s, Value(u"In := DevIn;\nSeen := Other;\n"_s));
    Dict bindings = mapping.get(u"var_bindings").as_dict();
    bindings.set(u"Other"_s, Value(u"Other"_s));
    bindings.set(u"Seen"_s, Value(u"Seen"_s));
    List tags = p.session.document().tags();
    tags.append(tag(u"Other"_s, {{u"device_id"_s, Value(u"dev1"_s)}}));
    EXPECT_TRUE(p.scan().sim_device_sources().contains(u"Other"_s));
}

// The input feeds' fault is said once per change of the project, but
// only once its line is written: one that error.log held back (every kind
// it keeps apart in use here) is said at a later read.
TEST(SoftPlcScan, AFeedFaultTheLogHeldBackIsSaidAtALaterRead)
{
    QTemporaryDir logs;
    detail::reset_logging_for_tests();
    setup_logging(logs.path(), u"test"_s);
    ProjectDocument doc = sim_mapping_project({u"Scaled"_s}, u"CALL IO_Mapping;"_s, {});
    List routines = doc.logic_routines();
    Dict mapping = routines[0].as_dict();
    mapping.set(u"auto_analog_scale_source"_s,
                Value(Dict{{u"inputs"_s, Value(List{Value(Dict{{u"scaled_tag"_s, Value(u"Scaled"_s)},
                                                                {u"raw_tag"_s, Value(u"In"_s)},
                                                                {u"raw_min"_s, Value(u"low"_s)}})})}}));
    routines[0] = Value(mapping);
    doc.set(u"logic_routines", routines);
    Panel p(std::move(doc));
    for (std::size_t site = 0; site <= LOG_MAX_KEYS / LOG_NEW_LINES_BURST + 1; ++site)
        for (int i = 0; i < LOG_NEW_LINES_BURST; ++i)
            get_logger(QStringLiteral("filler.%1").arg(site)).warning("line %d", i);
    for (int i = 0; i < 2 * LOG_BURST_RECORDS; ++i)
        get_logger(QStringLiteral("filler.extra.%1").arg(i)).warning("extra");
    const QString path = logs.filePath(u"error.log"_s);
    const QString said = u"] I/O simulation: the input feeds cannot be worked out: could not convert string to float"_s;
    EXPECT_FALSE(p.scan().sim_device_sources().contains(u"Scaled"_s));
    EXPECT_FALSE(QString::fromUtf8(test::read_file(path)).contains(said));
    std::this_thread::sleep_for(std::chrono::seconds(LOG_REFILL_SECONDS) + std::chrono::milliseconds(200));
    p.scan().sim_device_sources();
    p.scan().sim_device_sources();
    detail::reset_logging_for_tests();
    EXPECT_EQ(QString::fromUtf8(test::read_file(path)).count(said), 1);
}

// A value written after Run mode starts and before the first scan (also
// while the devices hold that scan) is what the first scan sees: the
// simulated input the mapping passes back, and a tag a routine counts on.
TEST(SoftPlcScan, AWriteBeforeTheFirstScanIsWhatItSees)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "first scan held" : "first scan due");
        Panel p(sim_mapping_project({u"Seen"_s, u"Count"_s},
                                    u"VAR_OUTPUT Seen : BOOL; END_VAR VAR_IN_OUT N : INT; END_VAR\n"
                                    u"CALL IO_Mapping; Seen := In; N := N + 1;"_s,
                                    {{u"Seen"_s, u"Seen"_s}, {u"N"_s, u"Count"_s}}));
        bool busy = held;
        SoftPlcScan::Hooks hooks;
        hooks.sim_devices = [] { return true; };
        hooks.devices_connecting = [&] { return busy; };
        p.scan().set_hooks(hooks);
        p.session.begin_run_mode();
        p.session.start_run_logic();

        EXPECT_TRUE(p.session.write_tag(u"In"_s, Value(true), WriteOrigin::Operator).ok());
        EXPECT_TRUE(p.session.write_tag(u"Count"_s, Value(100), WriteOrigin::Operator).ok());
        p.session._on_logic_tick();
        if (held) {
            EXPECT_EQ(p.cached(u"Count"_s), Value(100)) << "no scan yet";
            EXPECT_EQ(p.cached(u"In"_s), Value(true));
            busy = false;
            p.session._on_logic_tick();
        }
        EXPECT_EQ(p.cached(u"In"_s), Value(true));
        EXPECT_EQ(p.cached(u"Seen"_s), Value(true));
        EXPECT_EQ(p.cached(u"Count"_s), Value(101));
        p.session._on_logic_tick();
        EXPECT_EQ(p.cached(u"In"_s), Value(true));
        EXPECT_EQ(p.cached(u"Count"_s), Value(102));
    }
}

// A real device: the scan reads an input register polled from a loopback
// Modbus server and writes its output back to it, only when it changes.
TEST(SoftPlcScan, ScansAgainstALoopbackModbusDevice)
{
    test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(test::MbTable::Holding, 0, 5);

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", List{device_tag(u"In1"_s, u"HR:40001"_s), device_tag(u"Out1"_s, u"HR:40011"_s),
                          internal_tag(u"Scans"_s)});
    doc.set(u"device_io_modules", List{loopback_device(server.port())});
    doc.set(u"logic_routines",
            List{routine(u"Main"_s,
                         u"VAR_INPUT A : INT; END_VAR VAR_OUTPUT Y : INT; END_VAR VAR_IN_OUT N : INT; END_VAR\n"
                         u"Y := A * 2; N := N + 1;"_s,
                         {{u"A"_s, u"In1"_s}, {u"Y"_s, u"Out1"_s}, {u"N"_s, u"Scans"_s}}, true)});
    doc.set(u"logic_scan_ms", Value(10));
    ProjectSession session(std::move(doc));
    session.tags_changed();
    session.devices_changed();
    ASSERT_TRUE(session.devices().connect_all().empty());
    session.devices().subscribe_and_poll(u"dev1"_s, {{u"In1"_s, u"HR:40001"_s}}, session.tag_receiver(), 10);
    ASSERT_TRUE(test::wait_until([&] { return session.tag_cache().value(u"In1"_s) == Value(5); }));

    ASSERT_EQ(session.soft_plc().enter_run_mode(), QStringList{});
    ASSERT_TRUE(test::wait_until([&] { return server.get(test::MbTable::Holding, 10) == 10; }));
    server.set(test::MbTable::Holding, 0, 21);
    ASSERT_TRUE(test::wait_until([&] { return server.get(test::MbTable::Holding, 10) == 42; }));
    // Several more scans change nothing: no further writes.
    const Value scans = session.tag_cache().value(u"Scans"_s);
    ASSERT_TRUE(test::wait_until([&] { return session.tag_cache().value(u"Scans"_s).as_int() > scans.as_int() + 5; }));
    session.soft_plc().leave_run_mode();
    int writes = 0;
    for (const test::MbRequest& r : server.requests()) {
        if (r.function == 6 || r.function == 16) {
            ++writes;
            EXPECT_EQ(r.function, 6);
            EXPECT_EQ(r.address, 10) << "only the output's register is written";
        }
    }
    EXPECT_EQ(writes, 2);
}

// A device that has delivered no value (its initial read failed, nothing
// polled since): the registers the routine only reads are never written,
// while what it computes is.
TEST(SoftPlcScan, RegistersWithoutAValueAreNotWrittenBack)
{
    test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(test::MbTable::Holding, 0, 1200);
    server.set(test::MbTable::Holding, 1, 34);

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", List{device_tag(u"Lo"_s, u"HR:40001"_s), device_tag(u"Hi"_s, u"HR:40002"_s),
                          internal_tag(u"Sum"_s), internal_tag(u"Scans"_s)});
    doc.set(u"device_io_modules", List{loopback_device(server.port())});
    doc.set(u"logic_routines",
            List{routine(u"Main"_s,
                         u"VAR_IN_OUT Lo : INT; Hi : INT; N : INT; END_VAR VAR_OUTPUT S : INT; END_VAR\n"
                         u"S := Lo + Hi; N := N + 1;"_s,
                         {{u"Lo"_s, u"Lo"_s}, {u"Hi"_s, u"Hi"_s}, {u"S"_s, u"Sum"_s}, {u"N"_s, u"Scans"_s}}, true)});
    doc.set(u"logic_scan_ms", Value(10));
    ProjectSession session(std::move(doc));
    session.tags_changed();
    session.devices_changed();
    ASSERT_TRUE(session.devices().connect_all().empty());
    ASSERT_FALSE(session.tag_cache().contains(u"Lo"_s));

    ASSERT_EQ(session.soft_plc().enter_run_mode(), QStringList{});
    ASSERT_TRUE(test::wait_until([&] {
        const Value scans = session.tag_cache().value(u"Scans"_s);
        return scans.is_int() && scans.as_int() >= 5;
    }));
    EXPECT_EQ(session.tag_cache().value(u"Sum"_s), Value(0));
    session.soft_plc().leave_run_mode();
    for (const test::MbRequest& r : server.requests())
        EXPECT_TRUE(r.function != 6 && r.function != 16) << "wrote register " << r.address;
    EXPECT_EQ(server.get(test::MbTable::Holding, 0), 1200);
    EXPECT_EQ(server.get(test::MbTable::Holding, 1), 34);
}

// A routine that does not compile is in error.log when Run mode starts.
TEST(SoftPlcScan, LoadProblemsAreLoggedAtRunEntry)
{
    QTemporaryDir logs;
    detail::reset_logging_for_tests();
    setup_logging(logs.path(), u"test"_s);
    ProjectDocument doc = blank_project(List());
    doc.set(u"logic_routines", List{routine(u"Main"_s, u"x := ;"_s, {}, true)});
    Panel p(std::move(doc));
    const QStringList problems = p.scan().enter_run_mode();
    p.scan().leave_run_mode();
    detail::reset_logging_for_tests();
    ASSERT_EQ(problems.size(), 1);
    const QString log = QString::fromUtf8(test::read_file(logs.filePath(u"error.log"_s)));
    EXPECT_TRUE(log.contains(u"Logic load problem: "_s + problems.front())) << qPrintable(log);
}

}  // namespace
}  // namespace hmi
