// The watcher calls finished jobs back on its own 50 ms timer, in the order
// they were handed over, and never once its owner is gone.
#include "features/sql/ui/sql_dialog_kit.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace hmi::test {
namespace {

using logic::stdlib::PendingQuery;
using logic::stdlib::SqlOutcome;
using logic::stdlib::SqlResult;
using sql_ui::FutureWatcher;

// A job the test finishes by hand. Its flag and outcome are plain fields without a lock, so
// finish() belongs on the thread whose event loop runs the watcher's timer, as in these tests. By
// default it is unfinished; passing true gives a job that is already done when it reaches watch.
class ManualFuture : public PendingQuery {
public:
    explicit ManualFuture(bool done = false, SqlOutcome o = SqlOutcome::success({})) : done_(done), outcome_(o) {}
    bool done() const override { return done_; }
    SqlOutcome outcome() const override { return outcome_; }
    void finish(SqlOutcome o)
    {
        outcome_ = std::move(o);
        done_ = true;
    }

private:
    bool done_;
    SqlOutcome outcome_;
};

TEST(FutureWatcherTest, FinishedJobsAreCalledBackAtTheNextTickInOrderOfSubmission)
{
    QWidget owner;
    FutureWatcher w(&owner);
    QStringList calls;
    // Handed over first but left unfinished, so the three jobs behind it have to be called back
    // without waiting for it.
    auto later = std::make_shared<ManualFuture>();
    w.watch(later, [&](const SqlResult&, const QString& e) { calls << QStringLiteral("later:") + e; });
    w.watch(std::make_shared<ManualFuture>(true, SqlOutcome::sql_error(QStringLiteral("Login failed"))),
            [&](const SqlResult&, const QString& e) { calls << QStringLiteral("b:") + e; });
    SqlResult rows;
    // Gives "c:7": the count fills %1, and %2 stays empty because a success carries no error text.
    rows.rowcount = 7;
    w.watch(std::make_shared<ManualFuture>(true, SqlOutcome::success(rows)),
            [&](const SqlResult& r, const QString& e) { calls << QStringLiteral("c:%1%2").arg(r.rowcount).arg(e); });
    w.watch(std::make_shared<ManualFuture>(true, SqlOutcome::cancelled()),
            [&](const SqlResult&, const QString& e) { calls << QStringLiteral("d:") + e; });
    // Never inside watch, even for a future that has finished already.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(w.timer()->interval(), 50);
    // qWaitFor runs the event loop, without which the timer could not fire. It returns as soon as
    // the third call arrives; 5000 ms is only the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 3; }, 5000));
    // A failure without a message still says what it was.
    EXPECT_EQ(calls, (QStringList{"b:Login failed", "c:7", "d:CancelledError"}));
    // One job is still open, so polling must go on; the timer stops only after the last callback.
    EXPECT_TRUE(w.timer()->isActive());
    later->finish(SqlOutcome::success({}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 4; }, 5000));
    EXPECT_EQ(calls.last(), QStringLiteral("later:"));
    EXPECT_FALSE(w.timer()->isActive());
}

TEST(FutureWatcherTest, ACallbackThatStartsAJobKeepsTheTimerAndOneThatThrowsIsReported)
{
    QWidget owner;
    FutureWatcher w(&owner);
    QLabel status;
    auto second = std::make_shared<ManualFuture>();
    bool second_called = false, after_throw = false;
    // This callback calls watch during a tick, so the watcher must accept a new job while it is
    // working through the finished ones.
    w.watch(std::make_shared<ManualFuture>(true), [&](const SqlResult&, const QString&) {
        w.watch(second, [&](const SqlResult&, const QString&) { second_called = true; });
    });
    // The label is the third argument of watch and receives the exception's text. The next job
    // shows that a throw does not keep later callbacks from running.
    w.watch(
        std::make_shared<ManualFuture>(true),
        [](const SqlResult&, const QString&) { throw std::runtime_error("bad row"); }, &status);
    w.watch(std::make_shared<ManualFuture>(true), [&](const SqlResult&, const QString&) { after_throw = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return after_throw; }, 5000));
    EXPECT_EQ(status.text(), QStringLiteral("Failed: bad row"));
    EXPECT_EQ(status.styleSheet(), QString::fromLatin1(sql_ui::ERR_SS));
    // The three finished jobs are gone, the one that threw included; only the job added from
    // inside a callback is left.
    EXPECT_EQ(w.pending(), 1);
    EXPECT_TRUE(w.timer()->isActive());
    second->finish(SqlOutcome::success({}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second_called; }, 5000));
    EXPECT_FALSE(w.timer()->isActive());
}

TEST(FutureWatcherTest, AJobOfADestroyedOwnerIsNeverCalledBack)
{
    // On the heap, so that it can be deleted while the watcher on the stack lives on.
    auto* owner = new QWidget;
    FutureWatcher w(owner);
    bool called = false;
    w.watch(std::make_shared<ManualFuture>(true), [&](const SqlResult&, const QString&) { called = true; });
    delete owner;
    // Only the owner's timer polls: with it gone the job stays pending.
    EXPECT_EQ(w.timer(), nullptr);
    // Without an owner watch still takes the job, but has no timer to start: it just joins the
    // first one, which makes two pending.
    w.watch(std::make_shared<ManualFuture>(true), [&](const SqlResult&, const QString&) { called = true; });
    EXPECT_EQ(w.pending(), 2);
    EXPECT_FALSE(called);
}

TEST(SqlDialogKitTest, LocalServerNamesThisPcBeforeAnyInstanceOrPort)
{
    // The last name shows that case and outer spaces are ignored; the others carry an instance, a
    // port or an IPv6 address.
    for (const char* s : {"localhost\\SQLEXPRESS", "127.0.0.1,1433", "::1", " LocalHost "})
        EXPECT_TRUE(sql_ui::is_local_server(QString::fromLatin1(s))) << s;
    for (const char* s : {".", "sqlhost", "192.168.1.50\\SQLEXPRESS", "127.0.0.2", ""})
        EXPECT_FALSE(sql_ui::is_local_server(QString::fromLatin1(s))) << s;
}

}  // namespace
}  // namespace hmi::test
