// Internal tags and their retention in a real SQLite file; Initial Value
// seeding of the cache and of the in-memory main drivers; where a project's
// side databases lie.
#include "runtime/internal_tags.h"

#include "comms/sim/simulator.h"
#include "comms/sim/soft_plc_driver.h"
#include "project/soft_plc_retention_db.h"
#include "runtime/initial_values.h"
#include "runtime/project_databases.h"
#include "runtime/tag_router.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace hmi;

Value tag(const char* name, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{"name", Value(name)}};
    for (const auto& [k, v] : more)
        d.set(k, v);
    return Value(d);
}

Value internal(const char* name, const char* type, std::initializer_list<Dict::Entry> more = {})
{
    Value t = tag(name, more);
    t.as_dict().set(QStringLiteral("internal"), Value(true));
    t.as_dict().set(QStringLiteral("data_type"), Value(type));
    return t;
}

class InternalTags : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath(QStringLiteral("Line 1_internal_retain.db"));
    }
    void TearDown() override { close_database(db); }

    QTemporaryDir dir;
    QString db;
    TagRouter router;
};

TEST_F(InternalTags, StartFromTheRetainedValueThenTheInitialValueThenTheDefault)
{
    save_values(db, Dict{{"Count", Value(17)},
                         {"Flag", Value(QString())},
                         {"Num", Value(QString())},
                         {"Text", Value(QString())},
                         {"Gone", Value(3)},
                         {"Plain", Value(99)}});
    router.set_tags(List{
        internal("Count", "INT", {{"initial_value", Value("5")}}),
        internal("Fresh", "INT", {{"initial_value", Value("5")}}),
        internal("Zero", "INT"),
        internal("Flag", "BOOL", {{"initial_value", Value("1")}}),
        internal("Num", "INT", {{"initial_value", Value("8")}}),
        internal("Text", "STRING", {{"initial_value", Value("x")}}),
        internal("Plain", "INT", {{"retentive", Value(false)}, {"initial_value", Value("1")}}),
        internal("OnDevice", "INT", {{"device_id", Value("dev_1")}}),
        tag("PlcTag", {{"data_type", Value("INT")}}),
    });
    router.set_cached(QStringLiteral("Count"), Value(1000));  // replaced by the retained value
    InternalTagRetention retention(router);
    retention.set_db_path(db);
    EXPECT_TRUE(retention.load_internal_tags());

    EXPECT_EQ(router.cached_value(QStringLiteral("Count")), Value(17));
    EXPECT_EQ(router.cached_value(QStringLiteral("Fresh")), Value(5));
    EXPECT_EQ(router.cached_value(QStringLiteral("Zero")), Value(0));
    EXPECT_EQ(router.cached_value(QStringLiteral("Flag")), Value(false));  // "" reads as BOOL false
    EXPECT_EQ(router.cached_value(QStringLiteral("Num")), Value(8));       // "" is no INT
    EXPECT_EQ(router.cached_value(QStringLiteral("Text")), Value(QString()));
    EXPECT_EQ(router.cached_value(QStringLiteral("Plain")), Value(1));     // not retentive
    EXPECT_FALSE(router.has_cached(QStringLiteral("OnDevice")));
    EXPECT_FALSE(router.has_cached(QStringLiteral("PlcTag")));
}

TEST_F(InternalTags, WritesAreSavedOnceAfterTheFirstOfABurst)
{
    router.set_tags(List{internal("A", "INT"), internal("B", "REAL"),
                         internal("C", "INT", {{"retentive", Value(false)}})});
    InternalTagRetention retention(router);
    router.set_internal_retention(&retention);
    retention.set_db_path(db);

    EXPECT_EQ(router.write(QStringLiteral("A"), Value(1)).status, WriteStatus::Stored);
    EXPECT_TRUE(retention.flush_scheduled());
    router.write(QStringLiteral("A"), Value(2));
    router.write(QStringLiteral("B"), Value(2.5));
    router.write(QStringLiteral("C"), Value(3));  // not retentive: not queued
    EXPECT_EQ(retention.dirty(), (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_FALSE(QFile::exists(db));

    ASSERT_TRUE(test::wait_until([&] { return !retention.flush_scheduled(); }));
    EXPECT_TRUE(retention.dirty().isEmpty());
    EXPECT_EQ(Value(load_values(db)), Value(Dict{{"A", Value("2")}, {"B", Value("2.5")}}));

    // The next run starts from what was saved.
    TagRouter next;
    next.set_tags(router.routes().tags());
    InternalTagRetention again(next);
    again.set_db_path(db);
    again.load_internal_tags();
    EXPECT_EQ(next.cached_value(QStringLiteral("A")), Value(2));
    EXPECT_EQ(next.cached_value(QStringLiteral("B")), Value(2.5));
}

TEST_F(InternalTags, AFailedSaveKeepsItsValuesForTheNextFlush)
{
    int attempts = 0;
    Dict saved;
    RetentionStore flaky{[](const QString&) { return Dict(); },
                         [&](const QString&, const Dict& values) {
                             if (++attempts == 1)
                                 throw std::runtime_error("database is locked");
                             saved = values;
                         }};
    router.set_tags(List{internal("A", "INT")});
    InternalTagRetention retention(router, flaky);
    router.set_internal_retention(&retention);
    retention.set_db_path(db);
    router.write(QStringLiteral("A"), Value(1));
    retention.flush();
    EXPECT_EQ(retention.dirty(), QSet<QString>{QStringLiteral("A")});
    EXPECT_TRUE(retention.flush_scheduled());  // tried again soon
    router.write(QStringLiteral("A"), Value(2));
    retention.flush();
    EXPECT_EQ(Value(saved), Value(Dict{{"A", Value(2)}}));
    EXPECT_TRUE(retention.dirty().isEmpty());
}

TEST_F(InternalTags, NothingIsReadOrWrittenWithoutAPlaceOrARetentiveTag)
{
    router.set_tags(List{internal("A", "INT", {{"retentive", Value(false)}, {"initial_value", Value(4)}})});
    InternalTagRetention retention(router);
    retention.set_db_path(db);
    EXPECT_TRUE(retention.load_internal_tags());
    EXPECT_EQ(router.cached_value(QStringLiteral("A")), Value(4));
    EXPECT_FALSE(QFile::exists(db));

    // A never-saved project: values live in memory; the flush drops them.
    router.set_tags(List{internal("B", "INT")});
    retention.set_db_path(QString());
    router.set_internal_retention(&retention);
    router.write(QStringLiteral("B"), Value(1));
    retention.flush();
    EXPECT_TRUE(retention.dirty().isEmpty());

    TagRouter empty;
    InternalTagRetention none(empty);
    EXPECT_FALSE(none.load_internal_tags());
}

TEST_F(InternalTags, InitialValuesSeedTheCacheAndTheInMemoryDrivers)
{
    router.set_tags(List{
        tag("Run", {{"data_type", Value("BOOL")}, {"initial_value", Value("   ")}}),
        tag("Empty", {{"data_type", Value("BOOL")}, {"initial_value", Value("")}}),
        tag("Speed", {{"data_type", Value("SINT")}, {"initial_value", Value("12.7")}, {"plc_address", Value("HR:1")}}),
        tag("Bad", {{"data_type", Value("INT")}, {"initial_value", Value("abc")}}),
        tag("Kept", {{"data_type", Value("INT")}, {"initial_value", Value("1")}}),
        tag("Restored", {{"data_type", Value("INT")}, {"initial_value", Value("6")}}),
        tag("Dev", {{"data_type", Value("INT")}, {"initial_value", Value("7")}, {"device_id", Value("dev_1")}}),
        internal("Mem", "INT", {{"initial_value", Value("8")}}),
        tag("Greeting", {{"data_type", Value("STRING")}, {"initial_value", Value(" hi ")}}),
    });
    router.set_cached(QStringLiteral("Kept"), Value(41));
    seed_tag_initial_values(router);
    EXPECT_EQ(router.cached_value(QStringLiteral("Run")), Value(false));
    EXPECT_FALSE(router.has_cached(QStringLiteral("Empty")));
    EXPECT_EQ(router.cached_value(QStringLiteral("Speed")), Value(12));
    EXPECT_FALSE(router.has_cached(QStringLiteral("Bad")));
    EXPECT_EQ(router.cached_value(QStringLiteral("Kept")), Value(41));
    EXPECT_EQ(router.cached_value(QStringLiteral("Dev")), Value(7));
    EXPECT_EQ(router.cached_value(QStringLiteral("Greeting")), Value(" hi "));

    auto soft = std::make_shared<comms::SoftPlcDriver>();
    soft->connect();
    router.set_cached(QStringLiteral("Restored"), Value(60));
    seed_driver_initial_values(router, *soft, {QStringLiteral("Restored")});
    EXPECT_EQ(soft->read_tag(QStringLiteral("HR:1")), Value(12));
    EXPECT_EQ(soft->read_tag(QStringLiteral("Kept")), Value(1));  // the driver's store gets it
    EXPECT_EQ(router.cached_value(QStringLiteral("Kept")), Value(1));
    EXPECT_EQ(soft->read_tag(QStringLiteral("Restored")), Value(0));
    EXPECT_EQ(router.cached_value(QStringLiteral("Restored")), Value(60));
    EXPECT_EQ(soft->read_tag(QStringLiteral("Dev")), Value(0));
    EXPECT_EQ(soft->read_tag(QStringLiteral("Mem")), Value(0));
    soft->disconnect();

    comms::SimulatorDriver sim;
    sim.connect();
    seed_driver_initial_values(router, sim);
    EXPECT_EQ(sim.read_tag(QStringLiteral("Restored")), Value(6));
}

TEST_F(InternalTags, InitialValuesFollowTheRecordsOfATagListUpdate)
{
    // Null gives no Initial Value; a record exchanged in an update gives
    // its own (or none), and an appended one is seeded too.
    const List first{tag("Gone", {{"data_type", Value("INT")}, {"initial_value", Value("3")}}), tag("Late"), tag("None", {{"initial_value", Value()}})};
    router.set_tags(first);
    seed_tag_initial_values(router);
    EXPECT_EQ(router.cached_value(QStringLiteral("Gone")), Value(3));
    EXPECT_FALSE(router.has_cached(QStringLiteral("Late")));
    EXPECT_FALSE(router.has_cached(QStringLiteral("None")));

    List updated{tag("Gone"), tag("Late", {{"data_type", Value("INT")}, {"initial_value", Value("4")}}), first[2],
                 tag("New", {{"data_type", Value("INT")}, {"initial_value", Value("5")}})};
    TagRouter fresh;
    fresh.set_tags(first);
    fresh.update_tags(updated, {0, 1});
    seed_tag_initial_values(fresh);
    EXPECT_FALSE(fresh.has_cached(QStringLiteral("Gone")));
    EXPECT_EQ(fresh.cached_value(QStringLiteral("Late")), Value(4));
    EXPECT_EQ(fresh.cached_value(QStringLiteral("New")), Value(5));
    EXPECT_FALSE(fresh.has_cached(QStringLiteral("None")));
}

TEST(ProjectDatabases, NamedAfterTheProjectBesideIt)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("A.B.hmi"));
    EXPECT_EQ(project_side_db_path(project, INTERNAL_RETAIN_SUFFIX), dir.filePath(QStringLiteral("A.B_internal_retain.db")));
    EXPECT_EQ(project_side_db_path(project, SOFT_PLC_RETAIN_SUFFIX), dir.filePath(QStringLiteral("A.B_soft_plc_retain.db")));
    EXPECT_EQ(project_side_db_path(std::nullopt, INTERNAL_RETAIN_SUFFIX), QString());
    EXPECT_EQ(project_side_db_path(QString(), COMBO_ITEMS_SUFFIX), QString());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral(".tornelo_write_test"))));
}

}  // namespace
