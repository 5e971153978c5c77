/*
 * Tests the driver base class through a small subclass that opens its polling, notification and
 * error members. Poll cycles feed the connection status, the failure count and the stall check;
 * notifications walk the subscriber lists; the poll thread ties these to start, stop and
 * replacement. Where elapsed time matters, a manual clock stands in for the real one, so limits
 * are hit exactly and nothing waits them out. Tests with a poll thread line up with it through
 * promises, condition variables or the count of sleepers before they look at what it wrote.
 */
#include "comms/kit/base_driver.h"
#include "comms/kit/tcp_link.h"

#include "core/error_log.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <future>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace hmi::comms;
using hmi::Dict;
using hmi::ManualClock;
using hmi::Value;

// Lets the checks compare Qt text with plain string literals and print it readably when they fail.
std::string s(const QString& q)
{
    return q.toStdString();
}

// The device side is a stub: connect and write_tag succeed without doing anything, and reads go to
// on_read. The using declarations make base members callable from a test, so one poll cycle or one
// notification can be fed in without a device or a thread.
class TestDriver : public BaseDriver {
public:
    explicit TestDriver(std::shared_ptr<const hmi::Clock> clock = {})
        : BaseDriver(QStringLiteral("TestDriver"), std::move(clock))
    {
    }
    bool connect(const Settings&) override { return true; }
    // Goes through stop_polling to _stop_poll_thread with its default wait and drops the result. A
    // test that has to know the thread is gone calls _stop_poll_thread itself, with a wait, and
    // checks the answer.
    void disconnect() override { stop_polling(); }
    Value read_tag(const QString& tag) override { return on_read ? on_read(tag) : Value(); }
    WriteAck write_tag(const QString&, const Value&) override { return WriteAck::sent(); }
    void start_polling(const QStringList&, int) override {}
    void stop_polling() override { _stop_poll_thread(); }

    using BaseDriver::_note_poll_cycle;
    using BaseDriver::_notify;
    using BaseDriver::_notify_any_case;
    using BaseDriver::_set_last_error;
    using BaseDriver::_start_poll_thread;
    using BaseDriver::_start_polling_schedule;
    using BaseDriver::_stop_poll_thread;
    using BaseDriver::_subscriber_slot;

    // Left unset, read_tag returns an empty Value, which read_tags takes as a failed read.
    std::function<Value(const QString&)> on_read;
};

// --- the connection-status debounce --------------------------------------------

TEST(BaseDriver, DebounceReportsOnceOnTheSixthFailureAndOnceOnRecovery)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<TestDriver>(clock);
    // What the listener saw while it ran: the reported value, the driver's own state and the
    // failure count at that moment.
    struct Call {
        bool value;
        bool seen_state;
        int count;
    };
    std::vector<Call> calls;
    // The getters are called from inside the callback, so the driver has to answer them there,
    // with the new state already in place. d is captured by reference; a shared_ptr copy in a
    // callback that the driver holds would keep the driver alive for good.
    d->set_connection_status_callback(
        [&](bool c) { calls.push_back({c, d->is_connected(), d->consecutive_failed_cycles()}); });

    EXPECT_TRUE(d->is_connected());  // a new driver counts as connected
    EXPECT_FALSE(d->has_answered());

    // Five failures and a success: nothing reported, the count is back to 0.
    for (int i = 0; i < 5; ++i)
        d->_note_poll_cycle(false);
    EXPECT_EQ(d->consecutive_failed_cycles(), 5);
    d->_note_poll_cycle(true);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);
    EXPECT_TRUE(d->has_answered());

    // Six in a row: exactly one report, on the sixth, after the state changed.
    for (int i = 1; i <= 8; ++i) {
        d->_note_poll_cycle(false);
        // Failures 1 to 5 leave the list empty, the 6th adds one entry, and the 7th and 8th add
        // none.
        EXPECT_EQ(calls.size(), i < 6 ? 0u : 1u) << "failure " << i;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].value);
    EXPECT_FALSE(calls[0].seen_state);
    // The callback saw 6, yet the count is 8 after the loop: it runs on past the threshold instead
    // of stopping there.
    EXPECT_EQ(calls[0].count, 6);
    EXPECT_EQ(d->consecutive_failed_cycles(), 8);
    EXPECT_FALSE(d->is_connected());
    EXPECT_TRUE(d->has_answered());  // never reset

    // The first success reports once; later ones report nothing.
    d->_note_poll_cycle(true);
    d->_note_poll_cycle(true);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].value);
    EXPECT_TRUE(calls[1].seen_state);
    EXPECT_TRUE(d->is_connected());
}

TEST(BaseDriver, DebounceWithoutOrWithAReplacedListener)
{
    auto d = std::make_shared<TestDriver>(std::make_shared<ManualClock>());
    for (int i = 0; i < 6; ++i)
        d->_note_poll_cycle(false);
    EXPECT_FALSE(d->is_connected());  // the state changes with nobody listening

    int first = 0, second = 0;
    d->set_connection_status_callback([&](bool) { ++first; });
    // Setting a callback replaces the previous one and does not report the current state: the
    // driver is disconnected here, and first still ends at 0.
    d->set_connection_status_callback([&](bool) { ++second; });
    // One success is enough to leave the disconnected state; only the way into it takes six
    // cycles.
    d->_note_poll_cycle(true);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // A failing listener is logged; the state still changes.
    d->set_connection_status_callback([](bool) { throw std::runtime_error("listener bug"); });
    // The success above set the count back to 0, so the listener throws on the sixth failure of
    // this loop, and the exception must not reach the poll loop that notes the cycle.
    for (int i = 0; i < 6; ++i)
        EXPECT_NO_THROW(d->_note_poll_cycle(false));
    EXPECT_FALSE(d->is_connected());
}

// Any driver on the kit's scheduler: a cycle that stops finishing counts as
// stalled after POLL_STALL_S, or twice the loop's longest pause when that is
// longer; a stopped loop never does.
TEST(BaseDriver, APollLoopThatStopsFinishingCyclesIsStalled)
{
    struct Case {
        double interval_s;
        double quiet_s;  // seconds after which a held cycle is stalled
    };
    // With a 30 s interval the limit is twice the pause, 60 s; with 0.5 s the fixed limit of 20 s
    // is the longer one.
    for (const Case c : {Case{0.5, 20.0}, Case{30.0, 60.0}}) {
        SCOPED_TRACE(c.interval_s);
        auto clock = std::make_shared<ManualClock>();
        auto d = std::make_shared<TestDriver>(clock);
        // Guards cycles and hold, which the test and the poll thread share.
        std::mutex m;
        std::condition_variable cv;
        int cycles = 0;
        bool hold = false;
        PollSchedule schedule;
        schedule.interval_s = c.interval_s;
        schedule.max_backoff_s = MAX_POLL_BACKOFF_S;
        // The first cycle finds hold false and finishes at clock 0. A held cycle waits on cv,
        // which releases m, so the test can still lock it to read cycles or clear hold.
        d->_start_polling_schedule(schedule, [&](PollRun&) {
            std::unique_lock lk(m);
            ++cycles;
            cv.notify_all();
            cv.wait(lk, [&] { return !hold; });
            return CycleOutcome::tried(true);
        });
        // Asleep between two cycles, however long the interval: not stalled.
        ASSERT_TRUE(clock->wait_for_sleepers(1));
        // 0.45 s or 27 s into the pause: time spent asleep between cycles is normal.
        clock->advance_seconds(c.interval_s * 0.9);
        EXPECT_FALSE(d->poll_stalled());
        {
            std::lock_guard lk(m);
            // Set while the loop is asleep. Done after the clock reaches the interval, the second
            // cycle could slip through and finish before it is held.
            hold = true;
        }
        clock->advance_seconds(c.interval_s * 0.1);  // the next cycle starts and is held
        {
            std::unique_lock lk(m);
            // Makes sure the second cycle has begun before the clock moves on; otherwise the
            // thread might still be asleep when the stall is checked.
            ASSERT_TRUE(cv.wait_for(lk, std::chrono::minutes(2), [&] { return cycles >= 2; }));
        }
        // Brings the clock to exactly quiet_s since the first cycle finished, such as 0.5 + 19.5 =
        // 20 s or 30 + 30 = 60 s. The limit itself is not yet a stall; half a second more is.
        clock->advance_seconds(c.quiet_s - c.interval_s);
        EXPECT_FALSE(d->poll_stalled());
        clock->advance_seconds(0.5);
        EXPECT_TRUE(d->poll_stalled());
        // The cycle is still held here, so the stop has to return although the thread has not
        // ended. From then on the loop counts as stopped, and its unfinished cycle is no stall.
        d->stop_polling();
        EXPECT_FALSE(d->poll_stalled());
        {
            std::lock_guard lk(m);
            hold = false;
        }
        cv.notify_all();
        // The cycle refers to locals of this loop's body, so the thread must be gone before the
        // next case destroys them.
        EXPECT_TRUE(d->_stop_poll_thread(std::chrono::minutes(2)));
    }
}

// Any driver whose requests go through the kit's transports: each receive
// that ends is progress of the cycle it belongs to, so a cycle of many slow
// answers is not stalled however long it takes; a request left without an
// answer or a failure past the stall time is.
TEST(BaseDriver, ACycleOfSlowAnswersOverTheKitsTransportIsNotStalled)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<TestDriver>(clock);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    TcpLink link;
    // The link gets one end of the socket pair; the test keeps the other, plays the device on it
    // and closes it at the end.
    link.adopt(fds[0]);
    std::vector<bool> stalled_while_answered;
    bool stalled_while_hanging = false;
    bool done = false;
    PollSchedule schedule;
    schedule.interval_s = 1.0;
    d->_start_polling_schedule(schedule, [&](PollRun&) {
        // Later cycles do nothing, so the recorded list stays at its 30 entries.
        if (done)
            return CycleOutcome::idle();
        for (int i = 0; i < 30; ++i) {  // an answer each 1.5 s: 45 s in all
            clock->advance_seconds(1.5);
            // Asked 1.5 s after the last receive but up to 45 s into the cycle. Were time counted
            // from the start of the cycle, the later entries would turn true.
            stalled_while_answered.push_back(d->poll_stalled());
            const char answer = 'x';
            // The byte is written before the receive, so recv_exact finds it waiting. Its deadline
            // runs on the link's own clock, not on the manual one.
            EXPECT_EQ(::write(fds[1], &answer, 1), 1);
            char got = 0;
            QString error;
            EXPECT_EQ(link.recv_exact(&got, 1, TcpLink::Clock::now() + std::chrono::seconds(10), &error),
                      TcpLink::Status::Ok);
        }
        // No receive ends during this step, so the time since the last one passes the limit by a
        // second.
        clock->advance_seconds(BaseDriver::POLL_STALL_S + 1);  // the next request hangs
        stalled_while_hanging = d->poll_stalled();
        done = true;
        return CycleOutcome::tried(true);
    });
    // Also the point from which the test may read the vector and the flag, which the poll thread
    // wrote without a lock.
    ASSERT_TRUE(clock->wait_for_sleepers(1));  // the cycle is done
    EXPECT_EQ(stalled_while_answered, std::vector<bool>(30, false));
    EXPECT_TRUE(stalled_while_hanging);
    // The hanging request made the driver stalled only until its cycle finished.
    EXPECT_FALSE(d->poll_stalled());
    EXPECT_TRUE(d->_stop_poll_thread(std::chrono::minutes(2)));
    ::close(fds[1]);
}

TEST(BaseDriver, SecondsSinceLastPollAndLastError)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<TestDriver>(clock);
    // Before the first cycle there is no time to give, which differs from the 0.0 of a cycle noted
    // just now.
    EXPECT_FALSE(d->seconds_since_last_poll());
    EXPECT_EQ(s(d->last_error()), "");
    EXPECT_FALSE(d->poll_stalled());

    // A failed cycle counts as a poll too: the time is about the loop running, not about the
    // device answering.
    d->_note_poll_cycle(false);
    EXPECT_EQ(d->seconds_since_last_poll(), 0.0);
    clock->advance_seconds(2.5);
    EXPECT_EQ(d->seconds_since_last_poll(), 2.5);
    clock->advance_seconds(100);
    // Asking does not restart the time: 2.5 + 100 s since the one cycle.
    EXPECT_EQ(d->seconds_since_last_poll(), 102.5);

    d->_set_last_error(QStringLiteral("read HR:40001: timed out"));
    d->_note_poll_cycle(true);
    EXPECT_EQ(d->seconds_since_last_poll(), 0.0);
    EXPECT_EQ(s(d->last_error()), "read HR:40001: timed out");  // never cleared
}

TEST(BaseDriver, LastErrorIsLoggedAsAWarningOfTheDriversLogger)
{
    QTemporaryDir tmp;
    // Clears logging left by an earlier test, so the messages go to the temporary directory.
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(tmp.path(), QStringLiteral("test"));
    auto d = std::make_shared<TestDriver>();
    // The percent sign has to reach the log as it is; text passed on as a format string would be
    // garbled here.
    d->_set_last_error(QStringLiteral("connect: 100% refused"));
    d->_set_last_error(QStringLiteral("connect: 100% refused"));  // not collapsed
    // Logging lets go of the directory before the log is read and before tmp removes it.
    hmi::detail::reset_logging_for_tests();

    const QString log = QString::fromUtf8(hmi::test::read_file(tmp.filePath(QStringLiteral("error.log"))));
    EXPECT_EQ(log.count(QStringLiteral(" WARNING  [tornelo.comms.TestDriver] connect: 100% refused\n")), 2) << s(log);
}

// --- the initial read ---------------------------------------------------------------

TEST(BaseDriver, ReadTagsKeepsWhatWasReadAndStopsAtTheBudget)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<TestDriver>(clock);
    int reads = 0;
    // 0, false and an empty string are real values and have to be kept; only the empty Value at
    // the end means that the read failed.
    d->on_read = [&](const QString& tag) -> Value {
        ++reads;
        if (tag == u"zero")
            return Value(0);
        if (tag == u"off")
            return Value(false);
        if (tag == u"empty")
            return Value(QString());
        if (tag == u"dup")
            return Value(reads);
        return Value();  // a failed read
    };
    EXPECT_TRUE(d->read_tags({}).empty());
    EXPECT_EQ(reads, 0);

    Dict got = d->read_tags({QStringLiteral("dup"), QStringLiteral("zero"), QStringLiteral("bad"),
                             QStringLiteral("off"), QStringLiteral("empty"), QStringLiteral("dup")});
    EXPECT_EQ(reads, 6);
    // Keys stand in the order of their first read: dup keeps its first place although its value
    // comes from the sixth read.
    EXPECT_EQ(s(got.keys().join(u',')), "dup,zero,off,empty");
    EXPECT_EQ(got.get(u"dup"), Value(6));  // read twice, the later value kept
    // The failed read of "bad" is not recorded by read_tags itself; running out of time, below,
    // is.
    EXPECT_EQ(s(d->last_error()), "");

    // Each read takes a second: 31 reads fit in the 30 s budget (the test is
    // "later than the deadline"), the other 69 are left.
    QStringList many;
    for (int i = 0; i < 100; ++i)
        many << QStringLiteral("t%1").arg(i);
    reads = 0;
    d->on_read = [&](const QString&) {
        ++reads;
        clock->advance_seconds(1.0);
        return Value(1);
    };
    got = d->read_tags(many);
    // Read 31 starts with the clock at exactly 30 s, which is not yet too late. The next would
    // start at 31 s, so 100 - 31 = 69 tags are left.
    EXPECT_EQ(reads, 31);
    EXPECT_EQ(got.size(), 31);
    EXPECT_EQ(s(d->last_error()), "initial read: stopped after 30s, 69 tag(s) not read");
}

// --- notification -------------------------------------------------------------------

TEST(BaseDriver, NotifyMatchesTheExactTextAnyCaseMatchesTrimmedUpperCase)
{
    auto d = std::make_shared<TestDriver>();
    QStringList heard;
    // who is copied into the listener because the argument is a temporary that is gone by the time
    // a value arrives; heard outlives the listeners and is taken by reference.
    auto listen = [&](const QString& who) { return [&, who](const Value& v) { heard << who + u'=' + v.to_text(); }; };
    d->subscribe(QStringLiteral("HR:40001"), listen(QStringLiteral("exact")));
    d->subscribe(QStringLiteral("hr:40001"), listen(QStringLiteral("lower")));
    d->subscribe(QStringLiteral("SER:Rx_COUNT"), listen(QStringLiteral("mixed")));
    d->subscribe(QStringLiteral(" ser:rx_count"), listen(QStringLiteral("blank")));
    d->subscribe(QStringLiteral("SER:RX"), listen(QStringLiteral("other")));
    auto twice = listen(QStringLiteral("twice"));
    d->subscribe(QStringLiteral("X"), twice);
    d->subscribe(QStringLiteral("X"), twice);

    d->_notify(QStringLiteral("HR:40001"), Value(7));
    // Reaches "SER:Rx_COUNT" and, once its leading blank is trimmed, " ser:rx_count". "SER:RX" is
    // merely a beginning of the target and hears nothing.
    d->_notify_any_case(QStringLiteral("SER:RX_COUNT"), Value(3));
    // The same callable was subscribed twice, so it is called twice; duplicates are not merged.
    d->_notify(QStringLiteral("X"), Value(true));
    d->_notify(QStringLiteral("nobody"), Value(1));
    EXPECT_EQ(s(heard.join(u' ')), "exact=7 mixed=3 blank=3 twice=True twice=True");
}

TEST(BaseDriver, AnAnyCaseTargetFindsAddressesSubscribedAfterItsFirstUse)
{
    auto d = std::make_shared<TestDriver>();
    QStringList heard;
    auto listen = [&](const QString& who) { return [&, who](const Value& v) { heard << who + u'=' + v.to_text(); }; };
    // One target object is used for three notifications. Whatever it remembers from the first,
    // when nobody matched, must not hide addresses that are subscribed later.
    AnyCaseTarget rx(QStringLiteral("SER:RX"));
    d->_notify_any_case(rx, Value(1));  // nobody yet
    d->subscribe(QStringLiteral(" ser:rx"), listen(QStringLiteral("blank")));
    d->_notify_any_case(rx, Value(2));
    d->subscribe(QStringLiteral("SER:RX_COUNT"), listen(QStringLiteral("count")));
    d->subscribe(QStringLiteral("Ser:Rx"), listen(QStringLiteral("mixed")));
    d->subscribe(QStringLiteral(" ser:rx"), listen(QStringLiteral("second")));  // an address already matched
    d->_notify_any_case(rx, Value(3));
    // Listeners are called address by address, in the order the addresses were first subscribed,
    // so "second" is heard before "mixed" although it subscribed later.
    EXPECT_EQ(s(heard.join(u' ')), "blank=2 blank=3 second=3 mixed=3");
}

TEST(BaseDriver, AFailingSubscriberDoesNotStopTheOthers)
{
    auto d = std::make_shared<TestDriver>();
    std::vector<int> heard;
    d->subscribe(QStringLiteral("A"), [&](const Value&) { heard.push_back(1); });
    d->subscribe(QStringLiteral("A"), [&](const Value&) { throw std::runtime_error("listener bug"); });
    // An int is not a std::exception, so a handler for that type alone would let it through.
    d->subscribe(QStringLiteral("A"), [&](const Value&) { throw 42; });
    d->subscribe(QStringLiteral("A"), [&](const Value&) { heard.push_back(4); });
    EXPECT_NO_THROW(d->_notify(QStringLiteral("A"), Value(1)));
    // The path through a resolved slot needs the same protection as the one by address, hence a
    // second round and 1, 4 heard twice.
    EXPECT_NO_THROW(d->_notify(d->_subscriber_slot(QStringLiteral("A")), Value(2)));
    EXPECT_EQ(heard, (std::vector<int>{1, 4, 1, 4}));
    EXPECT_EQ(s(d->last_error()), "");  // a listener's bug is not a device failure
}

TEST(BaseDriver, SubscribingDuringANotificationIsSafe)
{
    auto d = std::make_shared<TestDriver>();
    int late = 0;
    bool added = false;
    const SubscriberSlot slot = d->_subscriber_slot(QStringLiteral("A"));  // resolved before anyone subscribed
    d->subscribe(QStringLiteral("A"), [&](const Value&) {
        if (!added) {
            added = true;
            // Subscribes while the list is being walked. A lock held across the callbacks would
            // block here, and a list that moved its entries would break the walk.
            d->subscribe(QStringLiteral("A"), [&](const Value&) { ++late; });
        }
    });
    d->_notify(slot, Value(1));
    EXPECT_EQ(late, 0);  // joins from the next value on
    d->_notify(slot, Value(2));
    d->_notify(QStringLiteral("A"), Value(3));
    // Once for the value 2 through the slot and once for 3 by address: both reach the same list,
    // even though the slot was taken when it was empty.
    EXPECT_EQ(late, 2);
}

TEST(BaseDriver, SubscriptionsFromAnotherThreadJoinANotifierAsItWalks)
{
    auto d = std::make_shared<TestDriver>();
    const SubscriberSlot slot = d->_subscriber_slot(QStringLiteral("A"));
    constexpr int N = 50;  // many times the list's chunk
    std::array<std::atomic<int>, N> calls{};
    std::atomic<bool> done{false};
    std::thread notifier([&] {
        while (!done.load())
            d->_notify(slot, Value(1));
    });
    // i is captured by value, since the loop changes it while earlier listeners are already being
    // called.
    for (int i = 0; i < N; ++i)
        d->subscribe(QStringLiteral("A"), [&calls, i](const Value&) { ++calls[std::size_t(i)]; });
    // The last subscriber being heard shows that the walk reached the whole list. The check does
    // not end the test on failure, because a thread that is not joined would terminate the
    // program.
    EXPECT_TRUE(hmi::test::wait_until([&] { return calls[N - 1].load() > 0; }));
    done = true;
    notifier.join();
    // Each notification calls a prefix of the list, which only grows: an
    // earlier subscriber has heard at least as often as a later one.
    for (std::size_t i = 1; i < N; ++i)
        EXPECT_GE(calls[i - 1].load(), calls[i].load()) << i;
}

// --- poll threads -------------------------------------------------------------------

TEST(BaseDriver, AStopWakesASleepingPollThreadAtOnce)
{
    auto d = std::make_shared<TestDriver>();  // the real steady clock
    std::promise<void> asleep;
    d->_start_poll_thread([&](PollRun& run) {
        asleep.set_value();
        // sleep_for returns false once the run is stopped, and that is the way out of this loop.
        while (run.sleep_for(std::chrono::hours(1))) {
        }
    });
    // The promise is set just before the sleep, so the stop may come shortly before or during it;
    // either way the loop has to end.
    asleep.get_future().wait();
    EXPECT_TRUE(d->poll_thread_alive());
    // Ended well within the wait: the sleep was interrupted, not waited out.
    EXPECT_TRUE(d->_stop_poll_thread(std::chrono::seconds(30)));
    EXPECT_FALSE(d->poll_thread_alive());
}

TEST(BaseDriver, StoppingFromThePollThreadItselfDoesNotWaitForItself)
{
    // A status listener on the poll thread may disconnect the driver.
    auto d = std::make_shared<TestDriver>();
    std::promise<bool> ended;
    d->_start_poll_thread([&](PollRun& run) {
        // Waiting would hold this thread up for the whole hour, since it cannot end while it waits
        // for itself.
        ended.set_value(d->_stop_poll_thread(std::chrono::hours(1)));
        EXPECT_FALSE(run.running());
    });
    EXPECT_FALSE(ended.get_future().get());  // returned at once: the thread was still running
    // A second stop, from outside, does wait until the thread has ended; until then it may still
    // use d and ended.
    EXPECT_TRUE(d->_stop_poll_thread(std::chrono::seconds(30)));
}

TEST(BaseDriver, AReplacedRunMakesNoFurtherCycle)
{
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<TestDriver>(clock);
    QStringList heard;
    std::mutex heard_mutex;
    d->subscribe(QStringLiteral("T"), [&](const Value& v) {
        std::lock_guard lk(heard_mutex);
        heard << v.to_text();
    });
    std::promise<void> in_cycle, release;
    auto released = release.get_future().share();
    d->_start_poll_thread([&, released](PollRun& run) {
        // The first run is caught in the middle of a slow request.
        in_cycle.set_value();
        released.wait();
        while (run.running()) {
            d->_notify(QStringLiteral("T"), Value("old"));
            run.sleep_for_seconds(1);
        }
    });
    in_cycle.get_future().wait();
    // Replaces the run while its thread is blocked in released.wait(), so starting must not depend
    // on the old thread ending first.
    d->_start_poll_thread([&](PollRun& run) {
        while (run.running()) {
            d->_notify(QStringLiteral("T"), Value("new"));
            run.sleep_for_seconds(1);
        }
    });
    // Released only after the replacement: the old loop then finds running() false at its first
    // check and never sends "old".
    release.set_value();
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance_seconds(1);
    // The second sleeper count shows that the new run has made its second cycle, one at clock 0
    // and one at 1 s.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_TRUE(d->_stop_poll_thread(std::chrono::seconds(10)));
    std::lock_guard lk(heard_mutex);
    EXPECT_EQ(s(heard.join(u',')), "new,new");
}

TEST(BaseDriver, APollThreadKeepsItsDriverAliveUntilItEnds)
{
    auto d = std::make_shared<TestDriver>();
    std::weak_ptr<TestDriver> weak = d;
    std::promise<void> started, finish;
    auto finishing = finish.get_future().share();
    // This callback does not hold d, so the reference that keeps the driver alive is the thread's
    // own.
    d->_start_poll_thread([&, finishing](PollRun&) {
        started.set_value();
        finishing.wait();
    });
    started.get_future().wait();
    d.reset();  // the owner lets go while the thread runs
    EXPECT_FALSE(weak.expired());
    finish.set_value();
    // With d gone there is no driver left to call _stop_poll_thread on, so the end of the thread
    // shows only in the weak pointer expiring.
    EXPECT_TRUE(hmi::test::wait_until([&] { return weak.expired(); }));
}

TEST(BaseDriver, AnErrorEscapingThePollLoopIsRecorded)
{
    auto d = std::make_shared<TestDriver>();
    // An exception that leaves a thread's function terminates the program, so the loop's wrapper
    // has to catch it.
    d->_start_poll_thread([](PollRun&) { throw std::runtime_error("socket gone"); });
    // last_error is read straight after this, so the error has to be recorded before the thread
    // counts as ended.
    ASSERT_TRUE(hmi::test::wait_until([&] { return !d->poll_thread_alive(); }));
    EXPECT_EQ(s(d->last_error()), "poll loop: socket gone");
}

}  // namespace
