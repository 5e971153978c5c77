/*
 * Drives the raw serial driver through a pty whose far end a scripted device answers on a thread
 * of its own, so real descriptors, locks and time-outs are at work. The tests go from pure parsing
 * through single transactions, port locking, queued writes, polling and streaming to disconnecting
 * during a hand-out. Most start the device, connect a driver with shared settings and then read,
 * write or subscribe. Since device, poll and writer threads run beside the test, results are
 * waited for under a deadline before they are checked. Where the passing of time is itself tested,
 * a manual clock is advanced instead.
 */
#include "comms/ascii/ascii_text.h"
#include "comms/ascii/raw_serial_driver.h"
#include "comms/builtin_drivers.h"
#include "comms/kit/driver_registry.h"
#include "comms/modbus/modbus_client.h"
#include "core/clock.h"
#include "core/pycompat.h"

#include "../raw/heard.h"
#include "pty_device.h"
#include "support/held_subscriber.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hmi::comms {
namespace {

using test::Heard;
using test::PtyDevice;

// The time-out is passed as a Value, not a double, so that its type reaches the driver: error
// texts quote it as given, 0.2 as "0.2s" and the whole number 1 as "1s". The short default keeps
// tests with a silent device quick.
Settings serial_settings(const QString& port, const char* terminator = "CR", const char* mode = "request_response",
                         Value timeout = Value(0.2))
{
    Settings s;
    s.set(QStringLiteral("port"), port);
    s.set(QStringLiteral("timeout"), std::move(timeout));
    s.set(QStringLiteral("terminator"), QString::fromLatin1(terminator));
    s.set(QStringLiteral("mode"), QString::fromLatin1(mode));
    return s;
}

bool wait_until(const std::function<bool()>& done, int ms = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // wait of 0. It runs on the calling thread over and over, so it must be cheap and free of side
    // effects that matter.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(RawSerialDriver, SplitsAddressesAndDecodesReplies)
{
    // The prefix matches in either case but only at the very start: " SER:ID" with its leading
    // blank comes back whole, as does an address with no prefix.
    EXPECT_EQ(RawSerialDriver::split_tag(QStringLiteral("ser:ID?")), QStringLiteral("ID?"));
    EXPECT_EQ(RawSerialDriver::split_tag(QStringLiteral(" SER:ID")), QStringLiteral(" SER:ID"));
    EXPECT_EQ(RawSerialDriver::split_tag(QStringLiteral("PRINT")), QStringLiteral("PRINT"));
    using P = std::pair<QString, QString>;
    // The suffix is found from the last colon and returned in upper case with its colon, so
    // "a:b:Lines" keeps "a:b" as the command. Without a suffix the second part is empty.
    EXPECT_EQ(RawSerialDriver::split_output_suffix(QStringLiteral("Wt:str")), P(QStringLiteral("Wt"), QStringLiteral(":STR")));
    EXPECT_EQ(RawSerialDriver::split_output_suffix(QStringLiteral("a:b:Lines")), P(QStringLiteral("a:b"), QStringLiteral(":LINES")));
    EXPECT_EQ(RawSerialDriver::split_output_suffix(QStringLiteral("RX")), P(QStringLiteral("RX"), QString()));

    // Numbers follow Python's rules: surrounding white space, leading zeros and digit underscores
    // are accepted, and "1e3" is a float although it is whole. Text that is only partly a number,
    // such as "12 V", stays a string. The literal "\x1c" "5" is split because the hex escape would
    // otherwise take the 5 as a further digit.
    const struct { const char* text; Value expected; } cases[] = {
        {"  42  ", Value(42)}, {"007", Value(7)}, {"1_000", Value(1000)}, {"4.20", Value(4.2)}, {"1e3", Value(1000.0)},
        {"-inf", Value(-INFINITY)}, {"OK", Value("OK")}, {"12 V", Value("12 V")}, {"", Value("")},
        {"\x1c" "5\x1f", Value(5)},
    };
    for (const auto& c : cases) {
        const Value v = decode_serial_value(QString::fromLatin1(c.text));
        // The type is compared apart from the value, so that 1000 and 1000.0 are told apart
        // whatever the equality of values makes of them.
        EXPECT_EQ(v.type(), c.expected.type()) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
    // NaN differs from itself, so it cannot stand in the table, which compares by equality.
    EXPECT_TRUE(std::isnan(decode_serial_value(QStringLiteral("NaN")).as_float()));
}

TEST(AsciiText, ALineIsStrippedAsBytesExactlyAsItsDecodedText)
{
    // Bytes past ASCII decode to U+FFFD, which is no whitespace, even where
    // the Latin-1 character (0xA0, 0x85) would be.
    const QByteArray cases[] = {"", " \t\r\n", "SCAN-1", "  42  ", "\x1c" "5\x1f", "\xa0" "X\xa0", "\x85",
                                " caf\xe9 ", "\x0b\x0c" "A B\x1d\x1e"};
    // The expected text takes the long way, decoding first and stripping after. For the bytes A0
    // 58 A0 it keeps three characters, U+FFFD, X, U+FFFD; stripping by Latin-1 rules would leave
    // only the X.
    for (const QByteArray& raw : cases) {
        EXPECT_EQ(ascii::strip_decode(raw), py_strip(decode_ascii_replace(raw))) << raw.toHex().constData();
    }
}

TEST(RawSerialDriver, TransactsOneLineRepliesOverAPty)
{
    PtyDevice dev;
    dev.serve([](const QByteArray& c) -> QByteArray {
        if (c == "W")
            return " 42 \r\n";  // CR LF while the driver ends lines at CR
        if (c == "N")
            return "caf\xe9\r";
        // An empty answer makes the device write nothing, so any other command meets silence and
        // the read ends by its time-out.
        return {};
    });
    auto d = std::make_shared<RawSerialDriver>();
    ASSERT_TRUE(d->connect(serial_settings(dev.port()))) << d->last_error().toStdString();
    // The line ends at the CR, leaving " 42 ", which is stripped and decoded to the integer 42.
    // The LF behind it stays over for the next read to deal with.
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:W")), Value(42));
    // The stray LF is discarded before the next command, not read as its reply.
    const Value text = d->read_tag(QStringLiteral("ser:W:str"));
    EXPECT_TRUE(text.is_string());
    EXPECT_EQ(text, Value("42"));
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:N")), Value(QStringLiteral("caf\uFFFD")));
    // The device is silent to "rx", so this text can only be the last reply, kept by the driver.
    // The name is matched without regard to case.
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:rx")), Value(QStringLiteral("caf\uFFFD")));
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:Rx_Count")), Value(0));  // reads do not count
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:LINK")), Value(true));

    // A silent device: the time-out quoted as the setting was given.
    EXPECT_TRUE(d->read_tag(QStringLiteral("SER:QUIET")).is_null());
    EXPECT_EQ(d->last_error(), QStringLiteral("read SER:QUIET: no response within 0.2s"));
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::Timeout);
    // A command must be ASCII. One that cannot be encoded fails the read with Python's message for
    // it, not with a time-out.
    EXPECT_TRUE(d->read_tag(QStringLiteral("SER:\u00e9")).is_null());
    EXPECT_EQ(d->last_error(), QStringLiteral("read SER:\u00e9: 'ascii' codec can't encode character '\\xe9' in "
                                              "position 0: ordinal not in range(128)"));
    d->disconnect();
    EXPECT_TRUE(d->read_tag(QStringLiteral("SER:W")).is_null());
    const std::vector<QByteArray> sent = dev.commands();
    // W twice and N were answered, so they are surely recorded by now. QUIET had no reply to wait
    // for, hence a lower bound and not an exact count; the check also guards the index below.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "W");
}

TEST(RawSerialDriver, CrlfDeviceEndingWithCrOnlyTimesOutAndLateInputIsDiscarded)
{
    // The device cuts commands at its own terminator, so it must be given the one the driver is
    // set to; otherwise it would never see a whole command.
    PtyDevice dev("\r\n");
    // "1\r" holds only half of the CR LF the driver waits for, so A's reply never completes,
    // though bytes did arrive. B's reply is ended properly.
    dev.serve([](const QByteArray& c) -> QByteArray { return c == "A" ? "1\r" : "2\r\n"; });
    auto d = std::make_shared<RawSerialDriver>();
    ASSERT_TRUE(d->connect(serial_settings(dev.port(), "CRLF", "request_response", Value(1))));
    // Timeout given as the whole number 1: quoted as "1s".
    EXPECT_TRUE(d->read_tag(QStringLiteral("SER:A")).is_null());
    EXPECT_EQ(d->last_error(), QStringLiteral("read SER:A: no response within 1s"));
    // Input that came unasked is not taken for the next reply.
    ASSERT_TRUE(dev.push("stale\r\n"));
    // push returned only once the seven stale bytes were seen in the port's input, so they lie
    // there before B is sent. Had they been taken as the reply, the value would be "stale" and not
    // 2.
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:B")), Value(2));
}

TEST(RawSerialDriver, LinesRepliesAreJoinedWithLineFeeds)
{
    // With LINES a reply may hold several lines and needs no final terminator. M gives an empty
    // line, A, B, an empty line and the unended C: the empty ones are dropped and C is kept,
    // making "A\nB\nC".
    PtyDevice dev("\r\n");
    dev.serve([](const QByteArray& c) -> QByteArray {
        if (c == "M")
            return "\r\nA\r\nB\r\n\r\nC";
        if (c == "T")
            return "A\r\nB\r\n";
        return {};
    });
    auto d = std::make_shared<RawSerialDriver>();
    ASSERT_TRUE(d->connect(serial_settings(dev.port(), "CRLF")));
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:M:LINES")), Value("A\nB\nC"));
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:T:lines")), Value("A\nB"));
    // Silence is a valid answer here: a LINES read gives empty text and sets no error, where a
    // plain read would give null and a time-out.
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:Q:LINES")), Value(""));
    EXPECT_TRUE(d->last_error().isEmpty()) << d->last_error().toStdString();
}

TEST(RawSerialDriver, OverlongRepliesFailTheTransaction)
{
    PtyDevice dev;
    // The reply has no CR at all and is ten bytes over the limit, so the transaction has to end by
    // length. The error text spells the limit out as 8192, so changing the constant means changing
    // the text here too.
    dev.serve([](const QByteArray&) { return QByteArray(RawSerialDriver::MAX_LINE_BYTES + 10, 'x'); });
    auto d = std::make_shared<RawSerialDriver>();
    ASSERT_TRUE(d->connect(serial_settings(dev.port())));
    EXPECT_TRUE(d->read_tag(QStringLiteral("SER:BIG")).is_null());
    EXPECT_EQ(d->last_error(), QStringLiteral("read SER:BIG: reply longer than 8192 bytes without the terminator"));
}

TEST(RawSerialDriver, TheSecondOpenOfALockedPortIsRefused)
{
    PtyDevice dev;
    auto a = std::make_shared<RawSerialDriver>();
    auto b = std::make_shared<RawSerialDriver>();
    ASSERT_TRUE(a->connect(serial_settings(dev.port())));
    EXPECT_FALSE(b->connect(serial_settings(dev.port())));
    EXPECT_EQ(b->last_error(), QStringLiteral("connect: could not open port %1: the port is in use by another program")
                                   .arg(dev.port()));
    // Disconnecting has to release the lock, or the second driver could not take the port over.
    a->disconnect();
    EXPECT_TRUE(b->connect(serial_settings(dev.port())));

    // The Modbus RTU client takes the same lock.
    ModbusRtuParams rtu;
    rtu.device = dev.port();
    auto client = ModbusClient::rtu(rtu, std::chrono::milliseconds(200));
    QString why;
    EXPECT_FALSE(client->open(&why));
    EXPECT_EQ(why, QStringLiteral("Device or resource busy"));
    b->disconnect();
    // The lock is now tried the other way round: the Modbus client holds the port and the raw
    // driver is refused.
    EXPECT_TRUE(client->open(&why)) << why.toStdString();
    EXPECT_FALSE(b->connect(serial_settings(dev.port())));
    client->close();

    auto c = std::make_shared<RawSerialDriver>();
    Settings bad = serial_settings(dev.port());
    // The port was freed just above, so this refusal comes from the parity setting and not from
    // the lock.
    bad.set(QStringLiteral("parity"), QStringLiteral("X"));
    EXPECT_FALSE(c->connect(bad));
    EXPECT_EQ(c->last_error(), QStringLiteral("connect: Invalid parity: 'X'"));
    for (const char* parity : {"M", "S", "E", "O"}) {
        auto m = std::make_shared<RawSerialDriver>();
        // A pty of its own for each parity, so no port or lock is carried over from one round to
        // the next. Only the success of connect is checked, with 1.5 stop bits as well.
        PtyDevice other;
        Settings s = serial_settings(other.port());
        s.set(QStringLiteral("parity"), QString::fromLatin1(parity));
        s.set(QStringLiteral("stopbits"), 1.5);
        EXPECT_TRUE(m->connect(s)) << parity << " " << m->last_error().toStdString();
    }
}

TEST(RawSerialDriver, WritesSendTemplatesAndTheLatestPendingCommandWins)
{
    // The gate holds back the device's answer to A, which keeps the writer busy while further
    // writes pile up behind it. These three are declared before the device because its thread uses
    // them until its destructor has joined it.
    std::mutex gate_mutex;
    std::condition_variable gate_cv;
    bool open_gate = false;
    PtyDevice dev;
    dev.serve([&](const QByteArray& c) -> QByteArray {
        if (c == "A") {
            std::unique_lock lk(gate_mutex);
            gate_cv.wait(lk, [&] { return open_gate; });
        }
        // Two CRs and an LF come before "second", which has no terminator. The published text must
        // drop the blank line and the LF and still contain the unended last line.
        return "ok " + c + "\r\r\nsecond";
    });
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<RawSerialDriver>(clock);
    Heard heard;
    heard.listen(*d, {QStringLiteral("ser:rx"), QStringLiteral("SER:RX_COUNT")});
    ASSERT_TRUE(d->connect(serial_settings(dev.port())));

    EXPECT_FALSE(d->write_tag(QStringLiteral("SER:rx_count"), 1).taken());
    EXPECT_TRUE(d->write_tag(QStringLiteral("SER:TX"), QStringLiteral("   ")).taken());  // nothing to send
    // The first {} takes the 5; the second asks for a value at index 1, which does not exist, so
    // the write is refused with Python's formatting message.
    EXPECT_FALSE(d->write_tag(QStringLiteral("SER:{}{}"), 5).taken());
    EXPECT_TRUE(d->last_error().startsWith(QStringLiteral("write SER:{}{}: Replacement index 1")));

    ASSERT_TRUE(d->write_tag(QStringLiteral("SER:A"), 1).taken());
    // A must have reached the device before B is written. While still pending, A itself would be
    // the command replaced, and the error below would name it instead of B.
    ASSERT_TRUE(dev.wait_commands(1));
    d->write_tag(QStringLiteral("SER:B"), 1);
    // One command can be pending at a time: C pushes B out, and the loss is reported.
    d->write_tag(QStringLiteral("SER:C"), 1);
    EXPECT_EQ(d->last_error(), QStringLiteral("write 'B' replaced by 'C' before it could be sent -- commands are "
                                              "arriving faster than the device answers (is the trigger "
                                              "edge-detected?)"));
    d->write_tag(QStringLiteral("SER:D"), 1);  // within the cool-down: lost without a report
    EXPECT_TRUE(d->last_error().startsWith(QStringLiteral("write 'B'")));
    // Past the cool-down a replacement is reported again. D had silently replaced C, so D is the
    // one now named. The float 500.0 is written as Python would, giving "SP500.0".
    clock->advance_seconds(2.0);
    d->write_tag(QStringLiteral("SER:SP{}"), 500.0);
    EXPECT_TRUE(d->last_error().startsWith(QStringLiteral("write 'D' replaced by 'SP500.0'")));
    {
        std::lock_guard lk(gate_mutex);
        open_gate = true;
    }
    gate_cv.notify_all();
    ASSERT_TRUE(d->wait_writes_done(5000));
    const std::vector<QByteArray> sent = dev.commands();
    // Of the five commands only A, already under way, and the last pending one reach the device;
    // B, C and D are never sent.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], "SP500.0");
    // The write's whole reply, both lines, published once per write.
    ASSERT_TRUE(heard.wait(QStringLiteral("SER:RX_COUNT"), 2));
    // Nothing is polled here, so no starting 0 is announced: the two counts are 1 for A and 2 for
    // SP500.0.
    EXPECT_EQ(heard.of(QStringLiteral("ser:rx")).back(), Value("ok SP500.0\nsecond"));
    EXPECT_EQ(heard.of(QStringLiteral("SER:RX_COUNT")).back(), Value(2));
}

TEST(RawSerialDriver, PollingMakesOneTransactionPerCommandAndKeepsTheLinkOnSilence)
{
    PtyDevice dev;
    dev.serve([](const QByteArray& c) -> QByteArray { return c == "W" ? "42\r" : QByteArray(); });
    auto d = std::make_shared<RawSerialDriver>();
    Heard heard;
    // SER:W and SER:W:STR share the command W, so one reply serves both, decoded as the integer 42
    // for one and kept as the text "42" for the other.
    const QStringList tags{QStringLiteral("SER:W"), QStringLiteral("SER:W:STR"), QStringLiteral("SER:RX_COUNT"),
                           QStringLiteral("SER:LINK"), QStringLiteral("SER:TX")};
    heard.listen(*d, tags);
    ASSERT_TRUE(d->connect(serial_settings(dev.port())));
    d->start_polling(tags, 50);
    ASSERT_TRUE(heard.wait(QStringLiteral("SER:W:STR"), 2));
    d->stop_polling();
    EXPECT_EQ(heard.of(QStringLiteral("SER:W")).front(), Value(42));
    EXPECT_EQ(heard.of(QStringLiteral("SER:W:STR")).front(), Value("42"));
    // start_polling announced the count 0, then each cycle's one transaction counts once.
    const auto counts = heard.of(QStringLiteral("SER:RX_COUNT"));
    ASSERT_GE(counts.size(), 2u);
    EXPECT_EQ(counts[0], Value(0));
    // A count of 2 here would mean that W had been sent once for each of its two tags.
    EXPECT_EQ(counts[1], Value(1));
    EXPECT_TRUE(heard.of(QStringLiteral("SER:TX")).empty());

    // A silent command fails the cycle but leaves the link up.
    auto q = std::make_shared<RawSerialDriver>();
    PtyDevice quiet;
    quiet.serve([](const QByteArray&) { return QByteArray(); });
    Heard qh;
    qh.listen(*q, {QStringLiteral("SER:LINK"), QStringLiteral("SER:Q")});
    ASSERT_TRUE(q->connect(serial_settings(quiet.port(), "CR", "request_response", Value(0.05))));
    q->start_polling({QStringLiteral("SER:Q"), QStringLiteral("SER:LINK")}, 10);
    // Two failed cycles in a row show that polling goes on after a time-out. The 0.05 s time-out
    // keeps this short.
    ASSERT_TRUE(wait_until([&] { return q->consecutive_failed_cycles() >= 2; }));
    q->stop_polling();
    EXPECT_EQ(q->last_error(), QStringLiteral("poll (SER:Q): no response within 0.05s"));
    for (const Value& v : qh.of(QStringLiteral("SER:LINK")))
        EXPECT_EQ(v, Value(true));
    // A failed read publishes nothing for its tag, not even a null.
    EXPECT_TRUE(qh.of(QStringLiteral("SER:Q")).empty());

    // An unplugged port fails every cycle, although SER:RX still holds text.
    auto u = std::make_shared<RawSerialDriver>();
    PtyDevice gone;
    gone.serve([](const QByteArray&) { return QByteArray("1\r"); });
    Heard uh;
    uh.listen(*u, {QStringLiteral("SER:RX"), QStringLiteral("SER:LINK")});
    ASSERT_TRUE(u->connect(serial_settings(gone.port())));
    const QStringList polled{QStringLiteral("SER:X"), QStringLiteral("SER:RX"), QStringLiteral("SER:LINK")};
    u->start_polling(polled, 10);
    // The text has to be held before the port goes, since the point is that a readable SER:RX must
    // not make a cycle count as good.
    ASSERT_TRUE(uh.wait(QStringLiteral("SER:RX"), 1));
    // Joining the device's thread first means no more commands are answered; closing the master
    // then turns silence into a fault, which is reported as a lost transport and not as a
    // time-out.
    gone.stop();
    gone.unplug();
    ASSERT_TRUE(wait_until([&] { return u->consecutive_failed_cycles() >= 2; }));
    u->stop_polling();
    EXPECT_EQ(u->last_error_kind(), DriverErrorKind::TransportLost);
    EXPECT_EQ(uh.of(QStringLiteral("SER:LINK")).back(), Value(false));
}

TEST(RawSerialDriver, AReplyTrickledWithoutItsEndIsNoProgressButASlowLinesLongReplyIs)
{
    // Each byte comes well within the time-out, which restarts with every
    // byte; the reply does not end. Bytes are no answer: once the stall time
    // has passed without a request answered or failed, the loop is stalled;
    // the stall time allows for the largest reply at the line's speed, so a
    // slow line's long reply still arriving is not.
    struct Case {
        int baud;
        double wait_s;  // from the request's start until its last bytes; 0: past the stall time
        bool stalled;
    };
    // 8 KB, the largest reply, take about 4.5 minutes at 300 baud.
    for (const Case c : {Case{9600, 0, true}, Case{300, 60.0, false}}) {
        SCOPED_TRACE(c.baud);
        PtyDevice dev;
        dev.serve([](const QByteArray&) { return QByteArray(); });  // the reply is trickled below
        auto clock = std::make_shared<ManualClock>();
        auto d = std::make_shared<RawSerialDriver>(clock);
        Settings s = serial_settings(dev.port(), "CR", "request_response", Value(5.0));
        s.set(QStringLiteral("baudrate"), c.baud);
        ASSERT_TRUE(d->connect(s));
        d->start_polling({QStringLiteral("SER:W")}, 50);
        // The request must be under way before the clock is moved, so that the whole advance
        // counts as time spent waiting for its reply.
        ASSERT_TRUE(dev.wait_commands(1));
        EXPECT_FALSE(d->poll_stalled());
        // A wait of 0 stands for the driver's own limit plus one second. At 300 baud, 8192 bytes
        // of ten bits each take about 273 s, so 60 s is still within what the largest reply may
        // need.
        clock->advance_seconds(c.wait_s > 0 ? c.wait_s : d->poll_stall_after_s() + 1);
        for (const char* byte : {"4", "2"}) {
            // The push does not wait to see the byte queued, because the polling thread may read
            // it before it can be seen there.
            ASSERT_TRUE(dev.push(byte, false));
            dev.wait_input_read();  // not always seen: the check below holds either way
        }
        EXPECT_EQ(d->poll_stalled(), c.stalled);
        // The reply's end answers the request: progress again.
        ASSERT_TRUE(dev.push("\r", false));
        // The CR completes "42". The stalled case must recover too: the loop was only waiting, and
        // one answered request clears the state.
        ASSERT_TRUE(wait_until([&] { return !d->poll_stalled(); }));
        d->stop_polling();
    }
}

TEST(RawSerialDriver, StreamingPublishesEachLineAndAnUnpluggedPortFaults)
{
    PtyDevice dev;
    dev.serve([](const QByteArray&) { return QByteArray(); });
    auto d = std::make_shared<RawSerialDriver>();
    Heard heard;
    heard.listen(*d, {QStringLiteral("SER:RX"), QStringLiteral("SER:RX_COUNT"), QStringLiteral("SER:LINK")});
    ASSERT_TRUE(d->connect(serial_settings(dev.port(), "CR", "streaming")));
    d->start_polling({QStringLiteral("SER:RX"), QStringLiteral("SER:ID")}, 1000);
    EXPECT_TRUE(d->poll_thread_alive());
    // The LF after the CR becomes the start of the next line, which arrives as "\nSCA" and "N-1\r"
    // and is stripped to "SCAN-1" again.
    ASSERT_TRUE(dev.push("SCAN-1\r\n", false));
    ASSERT_TRUE(dev.push("SCA", false));
    ASSERT_TRUE(dev.push("N-1\r", false));  // a line in pieces, the same text again
    ASSERT_TRUE(heard.wait(QStringLiteral("SER:RX_COUNT"), 3));  // 0 announced, then 1 and 2
    // Equal lines are published one by one: two scans of the same code are two events, so a
    // repeated value must not be suppressed.
    EXPECT_EQ(heard.of(QStringLiteral("SER:RX")), (std::vector<Value>{Value("SCAN-1"), Value("SCAN-1")}));
    EXPECT_EQ(heard.of(QStringLiteral("SER:RX_COUNT")).back(), Value(2));
    EXPECT_EQ(d->read_tag(QStringLiteral("SER:ID")), Value("SCAN-1"));  // nothing is sent in streaming
    EXPECT_TRUE(d->write_tag(QStringLiteral("SER:TX"), 42).taken());
    ASSERT_TRUE(dev.wait_commands(1));
    // "42" being the first command the device got proves that neither polling nor reading SER:ID
    // sent anything. It also shows that writes still work in streaming mode.
    EXPECT_EQ(dev.commands()[0], "42");

    dev.unplug();
    ASSERT_TRUE(wait_until([&] { return d->read_tag(QStringLiteral("SER:LINK")) == Value(false); }));
    EXPECT_TRUE(d->last_error().startsWith(QStringLiteral("read: "))) << d->last_error().toStdString();
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::TransportLost);
    ASSERT_TRUE(wait_until([&] { return d->consecutive_failed_cycles() >= 1; }));
    EXPECT_EQ(heard.of(QStringLiteral("SER:LINK")).back(), Value(false));
    d->disconnect();
    // disconnect does not join the streaming reader, so the end of its thread is waited for and
    // not expected at once.
    EXPECT_TRUE(wait_until([&] { return !d->poll_thread_alive(); }));
}

TEST(RawSerialDriver, IsRegisteredWithItsSettings)
{
    DriverRegistry r;
    register_builtin_drivers(r);
    const DriverEntry* e = r.find(u"raw_serial");
    ASSERT_TRUE(e);
    auto drv = e->make(Clock::steady());
    EXPECT_EQ(drv->class_name(), QStringLiteral("RawSerialDriver"));
    // An empty dictionary makes the schema fill in its defaults. The time-out is the float 1.0,
    // which matters because error texts quote it as given.
    const Settings s = e->schema.settings_for(Dict());
    EXPECT_EQ(s.get(u"port"), Value("COM1"));
    EXPECT_EQ(s.get(u"timeout"), Value(1.0));
    EXPECT_EQ(s.get(u"mode"), Value("request_response"));
}

}  // namespace
}  // namespace hmi::comms

namespace hmi::comms {
namespace {

// Neither the streaming reader nor the writer is joined: a line being handed
// out must not reach a subscriber once disconnect has returned.
TEST(RawSerialDriver, NothingIsHandedOutOnceDisconnectHasReturned)
{
    for (const char* mode : {"streaming", "request_response"}) {
        SCOPED_TRACE(mode);
        // The view compares the characters; comparing the two char pointers directly would compare
        // addresses.
        const bool streaming = QByteArrayView(mode) == "streaming";
        PtyDevice dev;
        // In streaming the line is pushed unasked, so commands get no answer. In the other mode
        // the "ok" reply to the write is what gets published, from the writer's thread.
        dev.serve([&](const QByteArray&) { return streaming ? QByteArray() : QByteArray("ok\r"); });
        auto d = std::make_shared<RawSerialDriver>();
        ASSERT_TRUE(d->connect(serial_settings(dev.port(), "CR", mode)));
        test::HeldSubscriber probe;
        d->subscribe(QStringLiteral("SER:RX"), probe.holder());
        d->subscribe(QStringLiteral("SER:RX_COUNT"), probe.counter());
        d->subscribe(QStringLiteral("SER:LINK"), probe.counter());
        if (streaming) {
            d->start_polling({QStringLiteral("SER:RX")}, 1000);
            probe.arm();
            ASSERT_TRUE(dev.push("A\r", false));
        } else {
            probe.arm();
            ASSERT_TRUE(d->write_tag(QStringLiteral("SER:TX"), QStringLiteral("A")).taken());  // the reply, on the writer
        }
        ASSERT_TRUE(probe.wait_held());
        // disconnect is called while the subscriber of SER:RX still has the line in hand. The
        // result must be 0 for both threads that hand out values, the streaming reader and the
        // writer.
        EXPECT_EQ(probe.disconnect_while_held(*d), 0);
    }
}

}  // namespace
}  // namespace hmi::comms
