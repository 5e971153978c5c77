// The print watch, the monitor, the registry and the command-line writes on
// a scripted driver with an injected waiter: every wait is recorded and ends
// at once, and the test stops the worker after a set number of waits. Labels
// go to a printer listener on loopback.

#include "features/label_print/core/engine/plc_watch.h"

#include "core/json.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/label_logix_driver.h"
#include "features/label_print/core/engine/label_melsec_driver.h"
#include "features/label_print/core/engine/label_spec.h"
#include "features/label_print/core/engine/s7_label_driver.h"
#include "features/label_print/core/engine/zpl.h"
#include "support/printer_listener.h"
#include "support/test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using test::PrinterListener;
using test::RefusedPort;

// What the scripted driver does and saw. The trigger's readings are taken
// in order (the last one repeats); other addresses read from `values`.
struct Script {
    // Guards the rest of the struct once a worker thread runs, because the worker uses it through
    // the driver while the test reads it. Tests seed the fields without the lock, which holds only
    // because they do so before the start.
    std::mutex mutex;
    // Must hold at least one value before "TRIG" is read, since the read takes front() without
    // asking whether there is one.
    std::deque<Value> trigger;
    QHash<QString, Value> values;
    QStringList log;            // connect, disconnect, read A, write A=V
    // Counts down by one with each refused connect, so 1 fails a single time, and 1000 outlasts
    // the passes of any test here.
    int failing_connects = 0;   // the next connects that fail
    bool connect_throws = false;
    // Counted from zero over the writes of all drivers that share this script; -1 matches no
    // write.
    int failing_write = -1;     // the index of the write that throws
    int writes = 0;
    QStringList types;          // plc_type each driver was made for
    // A read of "SLOW" waits while `hold`, as a slow link or printer does.
    std::condition_variable changed;
    // The test sets and clears `hold`; the driver sets `held` once the read has begun, which tells
    // the test that the worker is stuck in the middle of a pass.
    bool hold = false;
    bool held = false;
};

// Keeps no script state of its own: drivers made one after another share the Script, so the log
// and the write count run on across reconnects, restarts and separate calls.
class ScriptedDriver : public PLCDriver {
public:
    ScriptedDriver(std::shared_ptr<Script> s, const Dict& settings)
        : PLCDriver(settings.get(u"host").to_text(), 0), s_(std::move(s))
    {
    }
    bool connect() override
    {
        std::lock_guard lock(s_->mutex);
        s_->log << u"connect"_s;
        // Throws before the countdown and before touching `connected_`, which tells a driver that
        // blows up apart from one that reports a failed connect by returning false.
        if (s_->connect_throws)
            throw std::runtime_error("driver blew up");
        if (s_->failing_connects > 0) {
            --s_->failing_connects;
            // The text the watch, the monitor and the one-off write are expected to pass on as the
            // reason.
            error_ = u"PLC unreachable"_s;
            connected_ = false;
            return false;
        }
        connected_ = true;
        return true;
    }
    void disconnect() override
    {
        std::lock_guard lock(s_->mutex);
        s_->log << u"disconnect"_s;
        connected_ = false;
    }
    Value read_tag(const QString& address, const QString& data_type) override
    {
        // A unique_lock, because the wait below has to give the mutex up; with it held throughout,
        // the test could neither see `held` nor clear `hold`.
        std::unique_lock lock(s_->mutex);
        // Logged before the value is looked up, so a read that goes on to throw is in the log too.
        s_->log << u"read %1 %2"_s.arg(address, data_type);
        // After the hold this falls through to the lookup in `values`, so "SLOW" needs an entry
        // there as well.
        if (address == u"SLOW") {
            s_->held = true;
            s_->changed.notify_all();
            s_->changed.wait(lock, [this] { return !s_->hold; });
        }
        if (address == u"TRIG") {
            const Value v = s_->trigger.front();
            // The last reading stays in the queue: {true, false} reads as true, false, false and
            // so on, and a single true is a trigger that never drops.
            if (s_->trigger.size() > 1)
                s_->trigger.pop_front();
            return v;
        }
        // An address that was not scripted stands for a tag the PLC does not have; the message is
        // what the error checks look for.
        if (!s_->values.contains(address))
            throw RuntimeError(u"no tag "_s + address);
        return s_->values.value(address);
    }
    bool write_tag(const QString& address, const Value& value, const QString& data_type) override
    {
        std::lock_guard lock(s_->mutex);
        // The count goes up even when the write is refused, so only one write fails. With
        // failing_write = 1 the first write compares 0 and passes, the second compares 1 and
        // throws, the third compares 2 and passes. A refused write is not logged.
        if (s_->writes++ == s_->failing_write)
            throw RuntimeError(u"write refused"_s);
        s_->log << u"write %1=%2 %3"_s.arg(address, value.to_text(), data_type);
        return true;
    }

private:
    std::shared_ptr<Script> s_;
};

// The injected surroundings: scripted drivers, a recording waiter that
// stops its worker after `stop_after` waits, a fixed clock and a scripted HMI.
struct Rig {
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::mutex mutex;
    // Filled by the worker under `mutex`; the tests read it without the lock, after the worker has
    // finished.
    std::vector<double> waits;
    // Has to be set before the start. With 4, the fourth wait is recorded and then asks for the
    // stop, so a worker that waits once per pass makes four passes.
    std::size_t stop_after = 4;
    // Empty until run() fills it. A test that calls start() itself gets a waiter that records and
    // returns but does not stop anything.
    std::function<void()> stop;
    bool hmi_up = false;
    bool hmi_answers = true;
    bool hmi_assigned = false;

    // The waiter and the HMI callbacks keep a pointer to this Rig, so it must outlive whatever
    // uses the environment; the tests declare the Rig before the watch, monitor or registry. The
    // driver factory holds its own reference to the script instead.
    WatchEnv env()
    {
        WatchEnv e;
        e.make_driver = [s = script](const QString& type, const Dict& settings) {
            {
                std::lock_guard lock(s->mutex);
                s->types << type;
            }
            return std::make_unique<ScriptedDriver>(s, settings);
        };
        e.wait = [this](const std::stop_token& st, double seconds) {
            // Copied out under the lock and called after it is released, so the stop never runs
            // with this mutex held.
            std::function<void()> stopper;
            {
                std::lock_guard lock(mutex);
                waits.push_back(seconds);
                if (waits.size() >= stop_after)
                    stopper = stop;
            }
            if (stopper)
                stopper();
            // True means the wait ended by a stop, false that the time is up. The stop may have
            // been asked for just above, in which case the worker learns of it from this same
            // wait.
            return st.stop_requested();
        };
        // Microseconds since 1970 in UTC: 1714566605 s is 2024-05-01 12:30:05, and the remaining
        // 250 µs show up as .000250 in the trigger time.
        e.now_us = [] { return std::int64_t{1714566605000250}; };
        e.hmi_available = [this] { return hmi_up; };
        e.hmi_label_project = [this] {
            // Stands for an HMI that is known to be there but gives no answer, which the watch
            // must not take for "assigned".
            if (!hmi_answers)
                throw RuntimeError(u"HMI bridge not reachable"_s);
            return Dict{{"assigned", Value(hmi_assigned)}};
        };
        return e;
    }
    // Serves Watch and Monitor alike, as both have start, stop and wait_finished. A failed ASSERT
    // here leaves only this function; the calling test goes on with its own checks.
    template <class W>
    void run(W& w)
    {
        // Set before the start, because the worker can reach its first wait at once and would then
        // find no stop to call.
        stop = [&w] { w.stop(); };
        w.start();
        ASSERT_TRUE(w.wait_finished(20s));
    }
    QStringList log()
    {
        std::lock_guard lock(script->mutex);
        return script->log;
    }
};

// The spaces inside "{{ weight }}" must not matter, and "{{missing}}" has no tag behind it, so it
// must reach the label unchanged.
Dict spec()
{
    return json_parse(uR"({"width_mm": 50, "height_mm": 30, "elements": [
        {"type": "text", "x_mm": 2, "y_mm": 2, "text": "Lot {{lot}}"},
        {"type": "text", "x_mm": 2, "y_mm": 10, "text": "{{ weight }} kg {{missing}}"}]})"_s)
        .as_dict();
}

Dict printer_at(std::uint16_t port)
{
    return Dict{{"mode", Value("network")}, {"host", Value("127.0.0.1")}, {"port", Value(int(port))}};
}

// A null host leaves the key out altogether, which is a different case from an empty host text.
Dict plc(const char* host = "10.0.0.1")
{
    Dict d{{"plc_type", Value("siemens")}};
    if (host)
        d.set(u"host"_s, Value(host));
    return d;
}

// The second tag names no data_type on purpose, so that the default is used for it.
List data_tags()
{
    return List{Value(Dict{{"name", Value("lot")}, {"address", Value("LOT")}, {"data_type", Value("string")}}),
                Value(Dict{{"name", Value("weight")}, {"address", Value("KG")}})};
}

// Runs the same fill and generate functions as the watch, so it proves which row was printed and
// that the bytes arrived whole, not that the ZPL is right. Tests that care about the content look
// for literal text as well.
QByteArray expected_zpl(const Dict& row)
{
    return generate_zpl(Value(fill_spec(Value(spec()), Value(row)))).toUtf8();
}

// The manual's worked example of a label project file is one the watch
// takes, and it prints what the manual says.
TEST(LabelWatch, TheManualsLabelProjectExampleBuildsAWatchAndItsLabel)
{
    const QString manual =
        QString::fromUtf8(test::read_file(QStringLiteral(TORNELO_SOURCE_DIR "/docs/manual/16-more-tools.md")));
    // The search for the JSON block starts at this heading, so blocks in earlier sections of the
    // manual do not matter. Renaming the heading in the manual fails the test.
    const qsizetype section = manual.indexOf(u"### 16.7 The label project file"_s);
    ASSERT_GE(section, 0);
    const qsizetype open = manual.indexOf(u"```json\n"_s, section);
    ASSERT_GE(open, 0);
    // Skips the opening fence: three backticks, "json" and the newline are 8 characters.
    const qsizetype from = open + 8;
    const qsizetype close = manual.indexOf(u"\n```"_s, from);
    ASSERT_GT(close, from);
    const Value project = json_parse(manual.mid(from, close - from).toUtf8());
    ASSERT_TRUE(project.is_dict());
    const std::unique_ptr<Watch> w = watch_from_project(project.as_dict());
    EXPECT_EQ(w->poll_ms(), 300);
    // The keys are the placeholder names the manual's example uses. The number 12345 has to come
    // out as plain digits in the label.
    const Dict label = fill_spec(project.as_dict().get(u"spec"),
                                 Value(Dict{{"Greeting", Value("Hello")}, {"Serial", Value(12345)}}));
    const QString zpl = generate(u"zebra"_s, Value(label));
    EXPECT_TRUE(zpl.contains(u"^FDHello^FS"_s)) << zpl.toStdString();
    EXPECT_TRUE(zpl.contains(u"12345"_s)) << zpl.toStdString();
    // ^PQ is ZPL's print quantity, so the example asks for two copies.
    EXPECT_TRUE(zpl.contains(u"^PQ2\n"_s)) << zpl.toStdString();
}

TEST(LabelWatch, PrintsOncePerRisingEdgeWithTheExactBytes)
{
    PrinterListener printer;
    Rig rig;
    // Pass 1 is on and armed, so it prints; pass 2 is still on and does not; pass 3 is off and
    // arms again; pass 4 is on and prints. That makes two labels in four passes.
    rig.script->trigger = {Value(true), Value(true), Value(false), Value("0")};  // "0" is on: plain truth
    rig.script->values = {{u"LOT"_s, Value("A7")}, {u"KG"_s, Value(12)}};
    Watch w(u"w1"_s, plc(), Dict{{"address", Value("TRIG")}}, data_tags(), u"zebra"_s, spec(), printer_at(printer.port()),
            300, {}, false, rig.env());
    rig.run(w);

    // The listener takes the jobs in on its own side, so the test waits for them to be complete
    // before it compares bytes.
    ASSERT_TRUE(printer.wait_for_jobs(2, 10000));
    const QByteArray want = expected_zpl(Dict{{"lot", Value("A7")}, {"weight", Value(12)}});
    EXPECT_NE(want.indexOf("Lot A7"), -1);
    EXPECT_NE(want.indexOf("12 kg {{missing}}"), -1);
    EXPECT_EQ(printer.jobs(), (std::vector<QByteArray>{want, want}));
    const Dict st = w.status();
    EXPECT_EQ(st.get(u"print_count"), Value(2));
    // The last reading was on, so the watch ends disarmed; another off reading would be needed
    // before the next label.
    EXPECT_EQ(st.get(u"armed"), Value(false));
    EXPECT_EQ(st.get(u"running"), Value(false));
    EXPECT_EQ(st.get(u"last_error"), Value());
    EXPECT_EQ(st.get(u"last_trigger_time"), Value("2024-05-01T12:30:05.000250+00:00"));
    // The poll time of 300 ms in seconds, once per pass, whether or not the pass printed.
    EXPECT_EQ(rig.waits, (std::vector<double>{0.3, 0.3, 0.3, 0.3}));
    const QStringList log = rig.log();
    EXPECT_EQ(log.front(), u"connect"_s);
    EXPECT_EQ(log.back(), u"disconnect"_s);
    EXPECT_TRUE(log.contains(u"read TRIG bool"_s));
    EXPECT_TRUE(log.contains(u"read LOT string"_s));
    EXPECT_TRUE(log.contains(u"read KG int"_s));  // "int" when a tag names no type
}

TEST(LabelWatch, AFailedPrintIsNotRetriedUntilTheTriggerDropsAndRises)
{
    RefusedPort refused;
    Rig rig;
    // On in all three passes. The first one tries the print and uses up the edge although it
    // fails; trying again in passes 2 and 3 could put out a late or double label once the printer
    // is back.
    rig.script->trigger = {Value(1), Value(1), Value(1)};
    Watch w(u"w"_s, plc(), Dict{{"address", Value("TRIG")}}, {}, u"tsc"_s, spec(), printer_at(refused.port()), 300, {},
            false, rig.env());
    rig.stop_after = 3;
    rig.run(w);
    const Dict st = w.status();
    EXPECT_EQ(st.get(u"print_count"), Value(0));
    EXPECT_EQ(st.get(u"armed"), Value(false));
    // Only the start of the message is compared; what stands inside the bracket is left open.
    EXPECT_TRUE(st.get(u"last_error").to_text().startsWith(u"Could not reach 127.0.0.1:%1 ("_s.arg(refused.port())))
        << st.get(u"last_error");
}

TEST(LabelWatch, ErrorsOfAPassLandInLastError)
{
    PrinterListener printer;
    const struct {
        // Printer types are matched by exact case, so "ZEBRA" is not "zebra".
        const char* printer_type;
        List tags;
        const char* error;
    } cases[] = {
        {"ZEBRA", {}, "Unknown printer_type 'ZEBRA'"},
        {"zebra", List{Value(Dict{{"address", Value("LOT")}})}, "missing key 'name'"},
        {"zebra", List{Value(Dict{{"name", Value("x")}, {"address", Value("NOPE")}})}, "no tag NOPE"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.script->trigger = {Value(true)};
        // Two passes, so the error must still be there after a pass that follows the failed one.
        rig.stop_after = 2;
        Watch w(u"w"_s, plc(), Dict{{"address", Value("TRIG")}}, c.tags, QString::fromUtf8(c.printer_type), spec(),
                printer_at(printer.port()), 300, {}, false, rig.env());
        rig.run(w);
        EXPECT_EQ(w.status().get(u"last_error"), Value(c.error)) << c.error;
        EXPECT_EQ(w.status().get(u"print_count"), Value(0));
    }
    // Each of the three errors comes up before anything is sent, so the shared listener has seen
    // no job.
    EXPECT_TRUE(printer.jobs().empty());
}

TEST(LabelWatch, StandsAsideWhenTheRunningHmiPrintsTheLabel)
{
    PrinterListener printer;
    const struct {
        // Only all three together make the watch stand aside. Any doubt about the HMI leads to a
        // print here, since a missing label would otherwise go unnoticed.
        bool up, answers, assigned;
        int deferred, printed;
    } cases[] = {
        {true, true, true, 1, 0},    // the HMI prints it
        {true, false, true, 0, 1},   // the HMI cannot be asked: print here
        {true, true, false, 0, 1},   // the HMI has no label
        {false, true, true, 0, 1},   // no HMI known
    };
    // One listener serves all the cases, so the expected number of jobs adds up over the loop: 0,
    // 1, 2, 3.
    int jobs = 0;
    for (const auto& c : cases) {
        Rig rig;
        rig.hmi_up = c.up;
        rig.hmi_answers = c.answers;
        rig.hmi_assigned = c.assigned;
        rig.script->trigger = {Value(true)};
        rig.stop_after = 2;
        Watch w(u"w"_s, plc(), Dict{{"address", Value("TRIG")}}, {}, u"zebra"_s, spec(), printer_at(printer.port()),
                300, {}, true, rig.env());
        rig.run(w);
        jobs += c.printed;
        ASSERT_TRUE(printer.wait_for_jobs(jobs, 10000));
        EXPECT_EQ(w.status().get(u"deferred_count"), Value(c.deferred));
        EXPECT_EQ(w.status().get(u"print_count"), Value(c.printed));
        // Standing aside uses up the edge just as a print does; otherwise the same trigger would
        // be deferred again in the next pass.
        EXPECT_EQ(w.status().get(u"armed"), Value(false));
    }
    EXPECT_EQ(printer.jobs().size(), 3u);
}

TEST(LabelWatch, BacksOffWhileThePlcIsUnreachable)
{
    Rig rig;
    // More failures than the ten connects of this test, so the link never comes up. The printer
    // port is never used either.
    rig.script->failing_connects = 1000;
    rig.stop_after = 9;
    Watch w(u"w"_s, plc(), Dict{{"address", Value("TRIG")}}, {}, u"zebra"_s, spec(), printer_at(9), 300, {}, false,
            rig.env());
    rig.run(w);
    // The first pass retries the failed first connection at once.
    EXPECT_EQ(rig.waits, (std::vector<double>{0.6, 1.2, 2.4, 4.8, 9.6, 19.2, 30, 30, 30}));
    EXPECT_EQ(w.status().get(u"last_error"), Value("PLC unreachable"));
    const QStringList log = rig.log();
    // One connect before the loop and one in each of the nine passes.
    EXPECT_EQ(log.count(u"connect"_s), 10);
    EXPECT_EQ(log.back(), u"disconnect"_s);
    // 0.3 doubled 2000 times is beyond what a double can hold; the result must still be the 30 s
    // cap and not infinity.
    EXPECT_EQ(backoff_seconds(0.3, 2000), 30.0);
    EXPECT_EQ(backoff_seconds(0.2, 7), 25.6);
    EXPECT_EQ(backoff_seconds(1.0, 4), 16.0);
}

TEST(LabelWatch, StopDuringABackOffEndsAtOnceAndDisconnects)
{
    Rig rig;
    rig.script->failing_connects = 1000;
    rig.stop_after = 1000;
    // A copy of the environment, so one member can be replaced while the scripted driver and the
    // rest stay. The recording waiter is out of use here, and with it `stop_after`.
    WatchEnv env = rig.env();
    env.wait = &wait_on_stop;  // the real wait
    Watch w(u"w"_s, plc(), Dict{{"address", Value("TRIG")}}, {}, u"zebra"_s, spec(), printer_at(9), 100000, {}, false,
            env);
    w.start();
    // The second connect has failed: the thread is in its 30 s back-off.
    ASSERT_TRUE(test::wait_until([&] { return rig.log().count(u"connect"_s) >= 2; }));
    w.stop();
    // One second is far less than the back-off, so only the stop can have ended the thread. The
    // connect is logged shortly before the wait begins, so the stop may also come just ahead of it
    // and must work then too.
    EXPECT_TRUE(w.wait_finished(1s));
    EXPECT_EQ(rig.log().back(), u"disconnect"_s);
    EXPECT_EQ(w.status().get(u"running"), Value(false));
}

TEST(LabelWatch, AStopDuringAPassStartsNoPrintAndAStartWaitsForTheLastThread)
{
    PrinterListener printer;
    Rig rig;
    // Keeps the recording waiter from ending the worker; the stop has to come from the test while
    // the read is held.
    rig.stop_after = 1000;
    rig.script->trigger = {Value(true)};
    rig.script->values.insert(u"SLOW"_s, Value("7"));
    rig.script->hold = true;
    Watch w(u"w"_s, plc(), Dict{{"address", Value("TRIG")}},
            List{Value(Dict{{"name", Value("lot")}, {"address", Value("SLOW")}})}, u"zebra"_s, spec(),
            printer_at(printer.port()), 300, List{Value("DB1,STRING0")}, false, rig.env());
    w.start();
    {
        std::unique_lock lock(rig.script->mutex);
        // Waits until the worker is inside the read of the data tag. The trigger has been read as
        // on by then, so a print is due as soon as the read returns.
        ASSERT_TRUE(rig.script->changed.wait_for(lock, 10s, [&] { return rig.script->held; }));
    }
    w.stop();
    // The stopped thread is still in its pass: a start does nothing.
    w.start();
    // The status turns to not running with the stop itself, before the thread has ended, so it
    // cannot be used to tell that the thread is gone; wait_finished does that.
    EXPECT_EQ(w.status().get(u"running"), Value(false));
    {
        std::lock_guard lock(rig.script->mutex);
        // Lets the read return a good value, so the stop is the only reason left for not printing.
        rig.script->hold = false;
        rig.script->changed.notify_all();
    }
    ASSERT_TRUE(w.wait_finished(10s));
    EXPECT_TRUE(printer.jobs().empty());
    const QStringList log = rig.log();
    // The command-line write belongs to the same print and must be left out with it.
    EXPECT_EQ(log.filter(u"write"_s), QStringList());
    EXPECT_EQ(log.count(u"connect"_s), 1);  // one thread, one driver
    EXPECT_EQ(w.status().get(u"print_count"), Value(0));
    // Once it has ended, a start runs again.
    w.start();
    // The hold is off now and the waits return at once, so this second run goes round until the
    // stop below. The print and connect counts were checked before it for that reason.
    EXPECT_EQ(w.status().get(u"running"), Value(true));
    w.stop();
    EXPECT_TRUE(w.wait_finished(10s));
}

TEST(LabelWatch, AHugeWaitStillEndsOnlyByTheStop)
{
    // Values such as 1e300 or infinity do not fit a clock's integer duration; converting them
    // directly could overflow and give a wait that is over at once.
    for (const double seconds : {1e300, std::numeric_limits<double>::infinity(), 1e7 + 1}) {
        std::stop_source source;
        std::atomic<bool> by_stop{false};
        std::atomic<bool> waiting{false};
        std::thread t([&] {
            // Set just before the wait, so the stop may arrive before or during it. Both must
            // report an end by the stop.
            waiting = true;
            by_stop = wait_on_stop(source.get_token(), seconds);
        });
        ASSERT_TRUE(test::wait_until([&] { return waiting.load(); }));
        source.request_stop();
        t.join();
        EXPECT_TRUE(by_stop.load()) << seconds;
    }
}

TEST(LabelWatch, RefusesToRunWithoutHostTriggerOrKnownType)
{
    const struct {
        Dict plc;
        Dict trigger;
        // Makes connect() throw a plain std::runtime_error, which must end the run with its text
        // as the error and not escape from the worker thread.
        bool throws;
        const char* error;
    } cases[] = {
        {plc(nullptr), Dict{{"address", Value("TRIG")}}, false, "PLC host is not set \u2014 nothing to connect to"},
        {Dict{{"plc_type", Value("hmi")}, {"host", Value("")}}, Dict{{"address", Value("TRIG")}}, false,
         "PLC host is not set \u2014 nothing to connect to"},
        {plc(), Dict{}, false, "Trigger tag address is not set \u2014 nothing to watch"},
        {Dict{{"host", Value("h")}}, Dict{{"address", Value("TRIG")}}, false, "missing key 'plc_type'"},
        {plc(), Dict{{"address", Value("TRIG")}}, true, "driver blew up"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.script->connect_throws = c.throws;
        Watch w(u"w"_s, c.plc, c.trigger, {}, u"zebra"_s, spec(), printer_at(9), 300, {}, false, rig.env());
        rig.run(w);
        const Dict st = w.status();
        EXPECT_EQ(st.get(u"running"), Value(false)) << c.error;
        EXPECT_EQ(st.get(u"last_error"), Value(c.error));
        // The run ends before its first wait, so it is not retried. The rig's stop is never
        // called; the worker finishes by itself.
        EXPECT_TRUE(rig.waits.empty());
    }
    // An unknown type, through the engine's own factory.
    Watch w(u"w"_s, Dict{{"plc_type", Value("modbus")}, {"host", Value("h")}}, Dict{{"address", Value("T")}}, {},
            u"zebra"_s, spec(), printer_at(9), 300);
    // Nothing calls stop here: the unknown type alone must end the thread, before any connection
    // to the host is tried.
    w.start();
    ASSERT_TRUE(w.wait_finished(10s));
    EXPECT_EQ(w.status().get(u"last_error"), Value("Unknown PLC type: modbus"));
}

TEST(LabelWatch, StatusBeforeStartAndThePollFloor)
{
    Watch w(u"w"_s, plc(), Dict{{"address", Value("T")}}, {}, u"zebra"_s, spec(), printer_at(9), 50);
    // Compared as JSON text to pin the order of the keys as well. `armed` starts as true, so a
    // trigger that is already on at the first pass prints a label.
    EXPECT_EQ(json_dump(Value(w.status()), -1),
              R"({"running": false, "armed": true, "print_count": 0, "last_trigger_time": null, )"
              R"("last_error": null, "deferred_count": 0})");
    // 50 ms is raised to the floor, which is 100 ms for a watch and 200 ms for a monitor; a value
    // above the floor is kept as it is.
    EXPECT_EQ(w.poll_ms(), 100);
    EXPECT_EQ(Monitor(u"m"_s, plc(), {}, 50).poll_ms(), 200);
    EXPECT_EQ(Monitor(u"m"_s, plc(), {}, 1000).poll_ms(), 1000);
}

TEST(LabelWatch, DataTagsOfTheSameNameTakeTheLaterValue)
{
    PrinterListener printer;
    Rig rig;
    rig.script->trigger = {Value(true)};
    rig.script->values = {{u"A"_s, Value("first")}, {u"B"_s, Value("second")}};
    rig.stop_after = 1;
    // The row is filled in the order of the list, so the value read from B replaces the one from
    // A. Other orders of reading would change the label.
    const List tags{Value(Dict{{"name", Value("lot")}, {"address", Value("A")}}),
                    Value(Dict{{"name", Value("lot")}, {"address", Value("B")}})};
    Watch w(u"w"_s, plc(), Dict{{"address", Value("TRIG")}}, tags, u"honeywell_zpl"_s, spec(),
            printer_at(printer.port()), 300, {}, false, rig.env());
    rig.run(w);
    ASSERT_TRUE(printer.wait_for_jobs(1, 10000));
    // Also shows that "honeywell_zpl" gives the same bytes as the plain ZPL generator.
    EXPECT_EQ(printer.jobs().front(), expected_zpl(Dict{{"lot", Value("second")}}));
}

TEST(LabelWatch, FromProjectTakesDefaultsAndRefusesIncompleteProjects)
{
    // Has no poll_ms, so the first checks see the default. The later cases each change a copy of
    // it.
    const Dict good = json_parse(uR"({"plc": {"connection": {"plc_type": "hmi", "host": "hmi"},
        "trigger": {"address": "Go"}}, "connection": {"mode": "network", "host": "127.0.0.1"},
        "printer_type": "zebra", "spec": {"width_mm": 10, "height_mm": 10}})"_s)
                          .as_dict();
    EXPECT_EQ(watch_from_project(good)->poll_ms(), 300);
    // A poll time of 0 counts as not given and falls back to 300, whereas 250 in the next line is
    // taken as it is.
    EXPECT_EQ(watch_from_project(good, u"x"_s, 0.0)->poll_ms(), 300);
    EXPECT_EQ(watch_from_project(good, u"x"_s, 250.0)->poll_ms(), 250);
    EXPECT_EQ(watch_from_project(good)->id(), u"watch"_s);
    // A deep copy, because the next line changes the nested "plc" dict, and `good` is used again
    // below.
    Dict with_poll = good.deep_copy();
    with_poll.get(u"plc").as_dict().set(u"poll_ms"_s, Value(50));
    // The project's own 50 ms is taken and then raised to the watch's floor of 100.
    EXPECT_EQ(watch_from_project(with_poll)->poll_ms(), 100);

    const struct {
        // The key to leave out; "plc." in front means a key inside the nested "plc" dict.
        const char* drop;
        const char* message;
    } cases[] = {
        {"plc", "Project has no PLC/print-trigger configuration \u2014 nothing to watch"},
        {"connection", "Project has no printer connection configured \u2014 nothing to print to"},
        {"printer_type", "missing key 'printer_type'"},
        {"spec", "missing key 'spec'"},
        {"plc.trigger", "missing key 'trigger'"},
        {"plc.connection", "missing key 'connection'"},
    };
    for (const auto& c : cases) {
        Dict p = good.deep_copy();
        const QString drop = QString::fromUtf8(c.drop);
        // The prefix is four characters long, so mid(4) turns "plc.trigger" into "trigger".
        if (drop.startsWith(u"plc."))
            p.get(u"plc").as_dict().remove(drop.mid(4));
        else
            p.remove(drop);
        try {
            (void)watch_from_project(p);
            ADD_FAILURE() << c.drop;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(LabelWatch, CommandLinesFollowThePrint)
{
    PrinterListener printer;
    Rig rig;
    rig.script->trigger = {Value(true)};
    rig.stop_after = 1;
    const Dict tspl_spec = spec();
    // The blank address in the middle takes up no line: S1 gets the first line of the label and S2
    // the second.
    Watch w(u"w"_s, plc(), Dict{{"address", Value("TRIG")}}, {}, u"tsc"_s, tspl_spec, printer_at(printer.port()), 300,
            List{Value("S1"), Value(""), Value("S2")}, false, rig.env());
    rig.run(w);
    ASSERT_TRUE(printer.wait_for_jobs(1, 10000));
    // TSPL lines end in CR LF. The bytes the printer received are split again here, so the writes
    // are compared with what was really sent.
    const QStringList lines = QString::fromUtf8(printer.jobs().front()).split(u"\r\n"_s);
    const QStringList log = rig.log();
    EXPECT_TRUE(log.contains(u"write S1=%1 string"_s.arg(lines[0]))) << lines[0].toStdString();
    EXPECT_TRUE(log.contains(u"write S2=%1 string"_s.arg(lines[1])));
    EXPECT_EQ(w.status().get(u"print_count"), Value(1));

    // A failed write leaves the label printed, uncounted, with the error.
    Rig failing;
    failing.script->trigger = {Value(true)};
    // The write to S2 is refused. The label has gone out by then, because the command lines are
    // written after the print.
    failing.script->failing_write = 1;
    failing.stop_after = 1;
    Watch w2(u"w"_s, plc(), Dict{{"address", Value("TRIG")}}, {}, u"tsc"_s, tspl_spec, printer_at(printer.port()), 300,
             List{Value("S1"), Value("S2")}, false, failing.env());
    failing.run(w2);
    // The second job on the same listener: the label arrived although its pass ended with an
    // error.
    ASSERT_TRUE(printer.wait_for_jobs(2, 10000));
    EXPECT_EQ(w2.status().get(u"print_count"), Value(0));
    EXPECT_EQ(w2.status().get(u"last_error"), Value("write refused"));
}

// ---------------------------------------------------------------- command lines

TEST(LabelCommandLines, WriteEachLineToTheNextNonBlankAddress)
{
    const struct {
        const char16_t* commands;
        List addresses;
        QStringList writes;
        // The number of addresses written, then the number of lines in the commands. They differ
        // when the lists are of unequal length: three addresses for two lines give {3, 2}, the
        // last one written as empty text.
        std::pair<int, int> result;
    } cases[] = {
        {u"A\nB\n", List{Value("t1"), Value(""), Value("t2"), Value("t3")},
         {u"write t1=A string"_s, u"write t2=B string"_s, u"write t3= string"_s}, {3, 2}},
        {u"A\nB\nC", List{Value("t1")}, {u"write t1=A string"_s}, {1, 3}},
        {u"", List{Value("t1"), Value(), Value("t2")}, {u"write t1= string"_s, u"write t2= string"_s}, {2, 0}},
        {u"A\nB", List{Value(""), Value()}, {}, {0, 2}},
        {u"A\n\nB", List{Value("t1"), Value("t2"), Value("t3")},
         {u"write t1=A string"_s, u"write t2= string"_s, u"write t3=B string"_s}, {3, 3}},
        {u"\n", List{Value("t1"), Value(" ")}, {u"write t1= string"_s, u"write  = string"_s}, {2, 1}},
        {u"A\r\nB\rC", List{Value("t1"), Value("t2"), Value("t3")},
         {u"write t1=A string"_s, u"write t2=B string"_s, u"write t3=C string"_s}, {3, 3}},
    };
    for (const auto& c : cases) {
        // A fresh script for each case. Everything runs on this one thread, so the log is read
        // without the lock.
        auto s = std::make_shared<Script>();
        ScriptedDriver d(s, Dict{});
        ASSERT_TRUE(d.connect());
        // A newline at the end adds no line, while an empty line in the middle counts. Null and
        // empty addresses are passed over without using a line, but a single space is an address.
        // Addresses left over after the last line are written as empty text.
        EXPECT_EQ(write_command_lines(d, c.addresses, QStringView(c.commands)), c.result);
        QStringList writes = s->log;
        writes.removeAll(u"connect"_s);
        EXPECT_EQ(writes, c.writes) << QString::fromUtf16(c.commands).toStdString();
    }
}

TEST(LabelCommandLines, OneOffWriteConnectsWritesAndDisconnects)
{
    Rig rig;
    const Dict config{{"plc_type", Value("siemens")}, {"host", Value("h")}};
    const List addresses{Value("t1"), Value("t2")};
    const Dict r = write_command_lines_oneoff(config, addresses, u"A\nB\nC", rig.env());
    EXPECT_EQ(json_dump(Value(r), -1), R"({"lines_written": 2, "total_lines": 3})");
    // The caller's config must keep its plc_type, even though the type is handed to the factory
    // apart from the settings.
    EXPECT_TRUE(config.contains(u"plc_type"));
    EXPECT_EQ(rig.script->types, QStringList{u"siemens"_s});
    EXPECT_EQ(rig.log().back(), u"disconnect"_s);

    // Failing on the second write: disconnected, the first write stays.
    rig.script->log.clear();
    // The script's count runs on from the call above: two writes are done, so the next call's
    // writes have the indexes 2 and 3, and 3 is refused.
    rig.script->failing_write = rig.script->writes + 1;
    EXPECT_THROW(write_command_lines_oneoff(config, addresses, u"A\nB", rig.env()), RuntimeError);
    EXPECT_EQ(rig.log(), (QStringList{u"connect"_s, u"write t1=A string"_s, u"disconnect"_s}));

    // No connection: the driver's reason, nothing disconnected.
    rig.script->log.clear();
    rig.script->failing_connects = 1;
    try {
        (void)write_command_lines_oneoff(config, addresses, u"A", rig.env());
        ADD_FAILURE();
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "PLC unreachable");
    }
    // A driver that never connected is not disconnected, unlike in the failed write before.
    EXPECT_EQ(rig.log(), QStringList{u"connect"_s});
    EXPECT_THROW(write_command_lines_oneoff(Dict{{"host", Value("h")}}, addresses, u"A", rig.env()), NotFoundError);
}

// ---------------------------------------------------------------- the monitor

TEST(LabelMonitor, PublishesWholeMapsAndKeepsThemThroughAnOutage)
{
    Rig rig;
    rig.script->values = {{u"A"_s, Value(1)}, {u"B"_s, Value("x")}};
    // The third tag's address is not scripted and the fourth has no address. Each failure is filed
    // under the tag's name in `errors`, the other tags are still read, and `last_error` stays
    // null.
    const List tags{Value(Dict{{"name", Value("a")}, {"address", Value("A")}}),
                    Value(Dict{{"name", Value("b")}, {"address", Value("B")}, {"data_type", Value("string")}}),
                    Value(Dict{{"name", Value("c")}, {"address", Value("C")}}),
                    Value(Dict{{"name", Value("d")}})};
    rig.stop_after = 1;
    Monitor m(u"m"_s, plc(), tags, 200, rig.env());
    rig.run(m);
    Dict st = m.status();
    EXPECT_EQ(json_dump(Value(st), -1), R"({"running": false, "values": {"a": 1, "b": "x"}, )"
                                    R"("errors": {"c": "no tag C", "d": "missing key 'address'"}, "last_error": null})");
    EXPECT_TRUE(rig.log().contains(u"read A int"_s));
    EXPECT_TRUE(rig.log().contains(u"read B string"_s));

    // A record without a name ends every pass: the last good maps stay.
    Rig bad;
    bad.script->values = {{u"A"_s, Value(1)}};
    bad.stop_after = 2;
    Monitor m2(u"m"_s, plc(), List{Value(Dict{{"name", Value("a")}, {"address", Value("A")}}),
                                   Value(Dict{{"address", Value("A")}})},
               200, bad.env());
    bad.run(m2);
    st = m2.status();
    EXPECT_EQ(st.get(u"last_error"), Value("missing key 'name'"));
    // The first tag was read, but its value is not shown: the maps are only published when a pass
    // gets to its end, and none did.
    EXPECT_TRUE(st.get(u"values").as_dict().empty());
    // The link is up, so these errors do not make the waits longer.
    EXPECT_EQ(bad.waits, (std::vector<double>{0.2, 0.2}));
}

// The link drops right after the first pass (the driver notices it with
// the reply in hand): the monitor keeps that pass's values while it backs off.
TEST(LabelMonitor, ValuesOfTheLastPassStayWhileTheLinkIsDown)
{
    Rig rig;
    rig.script->values = {{u"A"_s, Value(7)}};
    rig.stop_after = 3;
    struct Dropping : ScriptedDriver {
        // The base is built first from a copy of the pointer, and only then is it moved into the
        // member; the base's own `s_` is private and out of reach here.
        Dropping(std::shared_ptr<Script> s, const Dict& settings) : ScriptedDriver(s, settings), s_(std::move(s)) {}
        Value read_tag(const QString& a, const QString& t) override
        {
            const Value v = ScriptedDriver::read_tag(a, t);
            connected_ = false;
            // The base's read has already released this mutex. It is not recursive, so taking it
            // around that call would lock the thread up.
            std::lock_guard lock(s_->mutex);
            s_->failing_connects = 1000;
            return v;
        }
        std::shared_ptr<Script> s_;
    };
    WatchEnv env = rig.env();
    env.make_driver = [s = rig.script](const QString&, const Dict& settings) {
        return std::make_unique<Dropping>(s, settings);
    };
    Monitor m(u"m"_s, plc(), List{Value(Dict{{"name", Value("a")}, {"address", Value("A")}})}, 200, env);
    rig.run(m);
    const Dict st = m.status();
    EXPECT_EQ(st.get(u"last_error"), Value("PLC unreachable"));
    EXPECT_EQ(st.get(u"values").as_dict().get(u"a"), Value(7));
    // The good pass waits the plain 0.2 s; the two failed reconnects after it double that to 0.4
    // and 0.8.
    EXPECT_EQ(rig.waits, (std::vector<double>{0.2, 0.4, 0.8}));
}

// ---------------------------------------------------------------- the registry

TEST(LabelWatchRegistry, IdsAreFreshAndKnownOnlyToTheirOwnMap)
{
    Rig rig;
    rig.script->failing_connects = 1000;
    WatchEnv env = rig.env();
    // The real wait keeps the threads in their back-off for as long as the test looks at them, so
    // `running` changes only by a stop.
    env.wait = &wait_on_stop;
    WatchRegistry registry(env);
    const Dict trigger{{"address", Value("TRIG")}};
    const QString a = registry.start_watch(plc(), trigger, {}, u"zebra"_s, spec(), printer_at(9), 100000);
    const QString b = registry.start_watch(plc(), trigger, {}, u"zebra"_s, spec(), printer_at(9), 100000);
    const QString m = registry.start_monitor(plc(), {}, 100000);
    EXPECT_NE(a, b);
    // The form of a random UUID: the third group starts with the version 4, the fourth with 8, 9,
    // a or b.
    const QRegularExpression uuid(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    for (const QString& id : {a, b, m})
        EXPECT_TRUE(uuid.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(registry.get_status(a).get(u"running"), Value(true));
    registry.stop_watch(a);
    // A second stop of the same id is no error, and the stopped watch can still be asked for its
    // status.
    registry.stop_watch(a);
    EXPECT_EQ(registry.get_status(a).get(u"running"), Value(false));
    EXPECT_EQ(registry.get_status(b).get(u"running"), Value(true));
    EXPECT_EQ(registry.get_monitor_status(m).get(u"running"), Value(true));
    registry.stop_monitor(m);

    // Watches and monitors are kept apart, so a monitor's id is as unknown to the watch calls as a
    // made-up one; the loop below checks the other direction.
    for (const QString& unknown : {m, u"nope"_s}) {
        try {
            registry.get_status(unknown);
            ADD_FAILURE();
        } catch (const NotFoundError& e) {
            EXPECT_EQ(e.key(), unknown);
        }
        EXPECT_THROW(registry.stop_watch(unknown), NotFoundError);
    }
    for (const QString& unknown : {a, u"nope"_s}) {
        EXPECT_THROW(registry.get_monitor_status(unknown), NotFoundError);
        EXPECT_THROW(registry.stop_monitor(unknown), NotFoundError);
    }
}

// ---------------------------------------------------------------- the factory

TEST(LabelPlcDriver, FactoryBuildsEachTypeWithItsDefaults)
{
    const struct {
        const char* type;
        // Covers the defaults and the extras: a port that is given replaces the default, while a
        // setting the type has no use for, such as "colour" or a rack for allen_bradley, must not
        // make it fail.
        Dict settings;
        QString host;
        std::int64_t port;
    } cases[] = {
        {"siemens", Dict{{"host", Value("10.0.0.5")}}, u"10.0.0.5"_s, 102},
        {"mitsubishi", Dict{{"host", Value("10.0.0.5")}}, u"10.0.0.5"_s, 5007},
        {"allen_bradley", Dict{{"host", Value("10.0.0.5")}, {"rack", Value("junk")}}, u"10.0.0.5"_s, 44818},
        {"hmi", Dict{}, u"hmi"_s, 0},
        {"siemens", Dict{{"host", Value("h")}, {"port", Value(1102)}, {"colour", Value("red")}}, u"h"_s, 1102},
    };
    for (const auto& c : cases) {
        const auto d = create_driver(QString::fromUtf8(c.type), c.settings);
        EXPECT_EQ(d->host(), c.host) << c.type;
        EXPECT_EQ(d->port(), c.port) << c.type;
        // Building a driver does not connect it, so these hosts need not exist.
        EXPECT_FALSE(d->connected());
        EXPECT_FALSE(d->last_error());
    }
    // The type is matched by exact case, and an empty type is refused with the same message.
    for (const char* bad : {"modbus", "Siemens", ""}) {
        try {
            (void)create_driver(QString::fromUtf8(bad), Dict{{"host", Value("h")}});
            ADD_FAILURE() << bad;
        } catch (const InvalidValueError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown PLC type: ") + bad);
        }
    }
    // Each type builds its own driver; a MELSEC one keeps its series.
    EXPECT_TRUE(dynamic_cast<AllenBradleyDriver*>(create_driver(u"allen_bradley"_s, Dict{{"host", Value("h")}}).get()));
    EXPECT_TRUE(dynamic_cast<SiemensDriver*>(create_driver(u"siemens"_s, Dict{{"host", Value("h")}}).get()));
    const auto melsec = create_driver(u"mitsubishi"_s, Dict{{"host", Value("h")}, {"plc_series", Value("iQ-R")}});
    // An ASSERT, because the static_cast below is only valid once the type is known.
    ASSERT_TRUE(dynamic_cast<MitsubishiDriver*>(melsec.get()));
    EXPECT_EQ(static_cast<MitsubishiDriver*>(melsec.get())->plc_series(), u"iQ-R"_s);
    EXPECT_EQ(json_dump(Value(plc_type_labels()), -1),
              R"x({"allen_bradley": "Allen Bradley (EtherNet/IP)", "siemens": "Siemens S7 (Snap7)", )x"
              R"x("mitsubishi": "Mitsubishi MELSEC", "hmi": "HMI project tags"})x");
}

TEST(LabelPlcDriver, ScopedUseAndPing)
{
    auto s = std::make_shared<Script>();
    ScriptedDriver d(s, Dict{});
    // Used up by the scope's connect, so the first ping further down succeeds.
    s->failing_connects = 1;
    try {
        ScopedConnection scope(d);
        EXPECT_FALSE(scope.driver().connected());  // entered whatever connect gave
        throw RuntimeError(u"inside"_s);
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "inside");
    }
    // The scope disconnects on the way out even though its connect had failed and an exception was
    // passing through.
    EXPECT_EQ(s->log, (QStringList{u"connect"_s, u"disconnect"_s}));
    EXPECT_TRUE(d.ping());  // connects
    EXPECT_TRUE(d.ping());  // no traffic
    // One connect from the scope and one from the first ping; the second ping found the driver
    // connected.
    EXPECT_EQ(s->log.count(u"connect"_s), 2);
}

}  // namespace
}  // namespace hmi::label
