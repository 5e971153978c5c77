#include "comms/sim/soft_plc_driver.h"

#include "project/soft_plc_retention_db.h"
#include "support/held_subscriber.h"
#include "support/sqlite_fault_vfs.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <string>

namespace {

using namespace hmi::comms;
using hmi::Dict;
using hmi::ManualClock;
using hmi::Value;

std::string s(const QString& q)
{
    return q.toStdString();
}

struct Heard {
    std::mutex mutex;
    QStringList values;
    ValueCallback callback(const QString& who)
    {
        return [this, who](const Value& v) {
            std::lock_guard lk(mutex);
            values << who + u'=' + v.repr();
        };
    }
    std::string take()
    {
        std::lock_guard lk(mutex);
        std::string out = values.join(u' ').toStdString();
        values.clear();
        return out;
    }
};

std::map<std::string, std::string> saved(const QString& path)
{
    std::map<std::string, std::string> rows;
    if (!QFileInfo::exists(path))
        return rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT tag_address, value FROM retentive_values", -1, &q, nullptr) == SQLITE_OK) {
        while (sqlite3_step(q) == SQLITE_ROW)
            rows[reinterpret_cast<const char*>(sqlite3_column_text(q, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return rows;
}

class SoftPlcTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        try {
            plc->disconnect();
        } catch (const std::exception&) {
        }
        EXPECT_FALSE(plc->poll_thread_alive());
        hmi::close_database(db_path);
    }
    // One poll tick: advance by the interval and wait until the loop sleeps again.
    void tick(double seconds = 0.5, int sleepers = 1)
    {
        clock->advance_seconds(seconds);
        ASSERT_TRUE(clock->wait_for_sleepers(sleepers));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<SoftPlcDriver> plc = std::make_shared<SoftPlcDriver>(clock);
    QTemporaryDir tmp;
    QString db_path = tmp.filePath(QStringLiteral("Line_soft_plc_retain.db"));
    Heard heard;
};

TEST_F(SoftPlcTest, StoreReadsWritesAndConnectKeepsValues)
{
    EXPECT_EQ(plc->read_tag(QStringLiteral("Never")), Value(0));
    plc->write_tag(QStringLiteral("A"), Value(1.5));
    EXPECT_TRUE(plc->connect());
    EXPECT_EQ(plc->read_tag(QStringLiteral("A")), Value(1.5));
    plc->preload_retentive_values(Dict{{QStringLiteral("B"), Value("kept")}});
    EXPECT_EQ(plc->read_tag(QStringLiteral("B")), Value("kept"));
    plc->disconnect();
    EXPECT_FALSE(plc->is_connected());
    EXPECT_EQ(plc->read_tag(QStringLiteral("A")), Value(1.5));
}

TEST_F(SoftPlcTest, SubscribersHearTheCurrentValueOnceAtTheNextTickInPolledOrder)
{
    plc->connect();
    plc->write_tag(QStringLiteral("A"), Value(1));
    plc->write_tag(QStringLiteral("B"), Value(2));
    plc->subscribe(QStringLiteral("A"), heard.callback(QStringLiteral("a1")));
    plc->subscribe(QStringLiteral("B"), heard.callback(QStringLiteral("b")));
    plc->subscribe(QStringLiteral("C"), heard.callback(QStringLiteral("c")));
    plc->subscribe(QStringLiteral("Unpolled"), heard.callback(QStringLiteral("u")));
    EXPECT_EQ(heard.take(), "");  // nothing at once

    plc->start_polling({QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("A")}, 500);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(heard.take(), "c=0 b=2 a1=1");  // the polled order, each once
    EXPECT_EQ(plc->seconds_since_last_poll(), 0.0);
    EXPECT_TRUE(plc->has_answered());

    tick();
    EXPECT_EQ(heard.take(), "");  // unchanged values are not sent again

    // A later subscriber: every subscriber of that address hears it again.
    plc->subscribe(QStringLiteral("A"), heard.callback(QStringLiteral("a2")));
    tick();
    EXPECT_EQ(heard.take(), "a1=1 a2=1");

    // A write between subscribe and the tick is delivered at the write only.
    plc->subscribe(QStringLiteral("B"), heard.callback(QStringLiteral("b2")));
    plc->write_tag(QStringLiteral("B"), Value(true));
    EXPECT_EQ(heard.take(), "b=True b2=True");
    tick();
    EXPECT_EQ(heard.take(), "");

    // An address subscribed but not polled waits until a write.
    plc->write_tag(QStringLiteral("Unpolled"), Value(9));
    EXPECT_EQ(heard.take(), "u=9");
}

TEST_F(SoftPlcTest, AnEmptyPollListStillCountsSuccessfulCycles)
{
    plc->start_polling({});
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance_seconds(0.3);
    EXPECT_NEAR(*plc->seconds_since_last_poll(), 0.3, 1e-9);
    tick(0.2);
    EXPECT_EQ(plc->seconds_since_last_poll(), 0.0);
    EXPECT_TRUE(plc->is_connected());
}

TEST_F(SoftPlcTest, AStopWhileThePollThreadSleepsReturnsAtOnce)
{
    auto steady = std::make_shared<SoftPlcDriver>();  // the real clock
    steady->start_polling({QStringLiteral("A")}, 3600 * 1000);
    ASSERT_TRUE(hmi::test::wait_until([&] { return steady->seconds_since_last_poll().has_value(); }));
    steady->stop_polling();  // waits at most 2 s; the thread must already be gone
    EXPECT_FALSE(steady->poll_thread_alive());
    steady->disconnect();
}

TEST_F(SoftPlcTest, RetentiveWritesAreSavedAtTheEndOfTheFlushPeriod)
{
    plc->connect();
    plc->flush_retention_now();  // not armed: nothing happens
    plc->preload_retentive_values(Dict{{QStringLiteral("R1"), Value(5)}});
    plc->set_retentive_tags({QStringLiteral("R1"), QStringLiteral("R2")}, db_path);
    plc->flush_retention_now();  // nothing written since: opens nothing
    EXPECT_FALSE(QFileInfo::exists(db_path));
    ASSERT_TRUE(clock->wait_for_sleepers(1));  // the flush thread

    plc->write_tag(QStringLiteral("R1"), Value(1));
    plc->write_tag(QStringLiteral("R1"), Value(2));
    plc->write_tag(QStringLiteral("R1"), Value(3.25));
    plc->write_tag(QStringLiteral("Plain"), Value(7));
    tick(1.0);
    EXPECT_TRUE(saved(db_path).empty());  // the period is not over yet
    tick(0.5);
    EXPECT_EQ(saved(db_path), (std::map<std::string, std::string>{{"R1", "3.25"}}));

    // disconnect saves what is pending and disarms retention.
    plc->write_tag(QStringLiteral("R2"), Value(false));
    plc->disconnect();
    EXPECT_EQ(saved(db_path), (std::map<std::string, std::string>{{"R1", "3.25"}, {"R2", "False"}}));
    EXPECT_FALSE(plc->retention_flush_running());
    plc->write_tag(QStringLiteral("R2"), Value(true));
    plc->flush_retention_now();
    EXPECT_EQ(saved(db_path)["R2"], "False");
}

TEST_F(SoftPlcTest, AFailedSaveKeepsTheValuesAndIsRetried)
{
    hmi::test::SqliteFaultVfs vfs;
    plc->connect();
    plc->set_retentive_tags({QStringLiteral("R")}, db_path);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    plc->write_tag(QStringLiteral("R"), Value(10));

    vfs.fail_all_writes(true);
    tick(1.5);  // the flush thread's save fails
    EXPECT_TRUE(vfs.fired());
    EXPECT_TRUE(plc->retention_flush_running());
    EXPECT_EQ(s(plc->last_error()).rfind("retention save: ", 0), 0u) << s(plc->last_error());
    EXPECT_THROW(plc->flush_retention_now(), hmi::DatabaseError);  // an explicit flush reports it

    plc->write_tag(QStringLiteral("R"), Value(11));
    vfs.fail_all_writes(false);
    tick(1.5);  // retried by the next period with the latest value
    hmi::close_database(db_path);
    EXPECT_EQ(saved(db_path), (std::map<std::string, std::string>{{"R", "11"}}));

    plc->disconnect();
    hmi::close_database(db_path);  // before the fault VFS goes away
}


// The poll thread is not joined: a tick being handed out when disconnect gives
// up waiting must not reach a subscriber after it returned.
TEST_F(SoftPlcTest, NothingIsHandedOutOnceDisconnectHasReturned)
{
    plc->connect();
    plc->write_tag(QStringLiteral("A"), Value(1));
    plc->write_tag(QStringLiteral("B"), Value(2));
    hmi::test::HeldSubscriber probe;
    plc->subscribe(QStringLiteral("A"), probe.holder());
    plc->subscribe(QStringLiteral("B"), probe.counter());
    probe.arm();
    plc->start_polling({QStringLiteral("A"), QStringLiteral("B")}, 500);
    ASSERT_TRUE(probe.wait_held());
    // disconnect waits 2 s for the poll thread, then gives up on it.
    EXPECT_EQ(probe.disconnect_while_held(*plc, std::chrono::milliseconds(2500)), 0);
}

}  // namespace
