// The printer transport against a printer port of our own on loopback (a
// recording, a slow-reading and a never-reading one, and a refusing port),
// the checks of a connection record, the connection test, and the spooler
// path's call order against a fake spooler.
#include "features/label_print/core/engine/printer_transport.h"

#include "core/json.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "support/printer_listener.h"

#include <QAbstractSocket>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::PrinterListener;
using test::RefusedPort;

Value json(const QString& text)
{
    return json_parse(QStringView(text));
}

// The port is a Value and not a number because a record may carry it as a number, a text, a truth
// value or null; the port table below sends each of these through here.
Value network(const QString& host, const Value& port)
{
    return Dict{{"mode", "network"}, {"host", host}, {"port", port}};
}

// The message of the PrinterError that `f` throws, or what it threw instead.
template <typename F>
QString printer_error(F&& f)
{
    try {
        f();
    } catch (const PrinterError& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        // The prefix keeps the kinds of error apart in one text: a SpoolerError saying "Access is
        // denied." comes out as "other: Access is denied.", so a row that expects a bare message
        // also proves that it came in a PrinterError.
        return u"other: "_s + QString::fromUtf8(e.what());
    }
    // Returned and not reported as a failure, so that a table can hold success as one more
    // expected text, as the spooler rows with no failing call do.
    return u"<nothing thrown>"_s;
}

TEST(PrinterTransport, FourMegabytesArriveWholeAtASlowReader)
{
    PrinterListener printer(PrinterListener::Mode::SlowReader);
    QString text;
    text.reserve(4 << 20);
    // Every line carries its own number, so a piece lost, doubled or swapped on the way shows in
    // the comparison, which a text of equal lines would hide.
    for (int i = 0; text.size() < (4 << 20); ++i)
        text += u"^FO%1,0^FDline^FS\n"_s.arg(i);
    // The last line appended may overshoot. The cut leaves exactly 4 << 20 = 4194304 characters,
    // and as all of them are ASCII, the same number of UTF-8 bytes, which the size check counts
    // on.
    text.truncate(4 << 20);
    send(network(u"127.0.0.1"_s, printer.port()), text);
    ASSERT_TRUE(printer.wait_for_jobs(1, 20'000));
    const QByteArray got = printer.jobs()[0];
    EXPECT_EQ(got.size(), 4 << 20);
    EXPECT_TRUE(got == text.toUtf8());
}

TEST(PrinterTransport, SendsUtf8AsItStands)
{
    PrinterListener printer;
    const Value conn = network(u" 127.0.0.1 "_s, QString::number(printer.port()));
    send(conn, u"é\r\n\x1b"_s);
    QString lone = u"a?b"_s;
    // Set by index because a literal cannot name a lone surrogate. The question mark it overwrites
    // has nothing to do with the one expected below, which the encoding puts in its place.
    lone[1] = QChar(0xD800);  // a lone surrogate
    send(conn, lone);
    send(conn, u""_s);  // an empty text is sent too: zero bytes
    // Each send makes a job of its own, so the empty text still counts as the third one; the jobs
    // are indexed below and must all be in first.
    ASSERT_TRUE(printer.wait_for_jobs(3, 10'000));
    const auto jobs = printer.jobs();
    EXPECT_EQ(jobs[0], QByteArray("\xC3\xA9\r\n\x1B"));
    EXPECT_EQ(jobs[1], QByteArray("a?b"));
    EXPECT_EQ(jobs[2], QByteArray());
}

TEST(PrinterTransport, PayloadTurnsEachLoneSurrogateIntoOneQuestionMark)
{
    const struct {
        // Listed as single units, since lone surrogates cannot stand in a text literal. In the row
        // with two high units and a low one, the first high has no partner and becomes "?", while
        // the second pairs with the low one into four bytes: a bad unit must not swallow the start
        // of a valid pair.
        QList<char16_t> text;
        QByteArray bytes;
    } rows[] = {
        {{u'a', 0xD83D, u'b'}, "a?b"},                            // a lone high surrogate
        {{u'a', 0xDE00, u'b'}, "a?b"},                            // a lone low one
        {{u'a', 0xD83D}, "a?"},                                   // a high one at the end
        {{0xDE00, 0xD83D, u'b'}, "??b"},                          // low before high: no pair
        {{0xD83D, 0xD83D, 0xDE00}, "?\xF0\x9F\x98\x80"},          // a lone high before a pair
        {{u'x', 0xD83D, 0xDE00, u'y'}, "x\xF0\x9F\x98\x80y"},     // a valid pair: U+1F600
    };
    for (const auto& r : rows) {
        const QString text(reinterpret_cast<const QChar*>(r.text.constData()), r.text.size());
        EXPECT_EQ(printer_payload(text), r.bytes) << r.bytes.toHex().toStdString();
    }
}

TEST(PrinterTransport, RefusedPortNamesTrimmedHostAndPort)
{
    RefusedPort refused;
    const QString expected = u"Could not reach 127.0.0.1:%1 ("_s.arg(refused.port());
    // The plus sign turns each lambda into a plain function pointer; the two lambdas have
    // different types, and the list in the loop needs a single one.
    for (const auto& run : {+[](const Value& c) { send(c, u"^XA^XZ"_s); }, +[](const Value& c) { test_connection(c); }}) {
        try {
            run(network(u"  127.0.0.1\t"_s, refused.port()));
            ADD_FAILURE() << "no error";
        } catch (const PrinterError& e) {
            const QString what = QString::fromUtf8(e.what());
            EXPECT_TRUE(what.startsWith(expected) && what.endsWith(u')')) << what.toStdString();
            // Asserted, because rethrowing an empty exception pointer is undefined. A cause of
            // another type than SocketError would pass the inner handler and fail the test as an
            // uncaught exception.
            ASSERT_TRUE(e.cause());
            try {
                std::rethrow_exception(e.cause());
            } catch (const SocketError& cause) {
                EXPECT_EQ(cause.code(), QAbstractSocket::ConnectionRefusedError);
            }
        }
    }
}

TEST(PrinterTransport, TimesOutAtAPrinterThatNeverReads)
{
    PrinterListener printer(PrinterListener::Mode::NeverReads);
    // 64 MiB is far more than the socket buffers on both sides hold, so the send cannot finish by
    // handing everything to the system and has to run into its time limit.
    const QByteArray big(64 << 20, 'x');
    QElapsedTimer clock;
    clock.start();
    // The inner function is called directly because it takes the time limit as an argument;
    // through send the test would have to wait out the limit set there.
    const QString error = printer_error([&] { _send_network(u"127.0.0.1"_s, printer.port(), big, std::chrono::milliseconds(300)); });
    EXPECT_TRUE(error.startsWith(u"Could not reach 127.0.0.1:%1 ("_s.arg(printer.port()))) << error.toStdString();
    EXPECT_TRUE(error.contains(u"timed out"_s)) << error.toStdString();
    // The connection is dropped on the way out, not left to the printer.
    EXPECT_TRUE(printer.wait_for_jobs(1, 10'000));
}

TEST(PrinterTransport, AJobTheSystemBuffersIsNoSuccessUntilThePrinterHasIt)
{
    // Small enough to sit whole in the sender's socket buffers, too big for
    // what the printer's side takes in unread (its receive queue, at most a
    // few hundred kilobytes): handing the job to the system is no delivery.
    PrinterListener printer(PrinterListener::Mode::NeverReads);
    const QByteArray job(512 << 10, 'x');
    const QString error =
        printer_error([&] { _send_network(u"127.0.0.1"_s, printer.port(), job, std::chrono::milliseconds(300)); });
    EXPECT_TRUE(error.startsWith(u"Could not reach 127.0.0.1:%1 ("_s.arg(printer.port()))) << error.toStdString();
    EXPECT_TRUE(error.contains(u"timed out"_s)) << error.toStdString();
    EXPECT_TRUE(printer.wait_for_jobs(1, 10'000));

    // A printer that hangs up on the unread job fails the send with the
    // reset, as soon as it comes, not at the time-out.
    PrinterListener hangs_up(PrinterListener::Mode::HangsUp);
    // The limit is 3 s here, ten times the one above, to leave room for the reset to arrive first.
    // The missing "timed out" in the message is what tells the two failures apart.
    const QString reset =
        printer_error([&] { _send_network(u"127.0.0.1"_s, hangs_up.port(), job, std::chrono::seconds(3)); });
    EXPECT_TRUE(reset.startsWith(u"Could not reach 127.0.0.1:%1 ("_s.arg(hangs_up.port()))) << reset.toStdString();
    EXPECT_FALSE(reset.contains(u"timed out"_s)) << reset.toStdString();
}

TEST(PrinterTransport, PortsAndRecordChecks)
{
    // Values that count as empty (null, 0, false, "", 0.0) give 9100. The text "0" is not empty,
    // so it is converted and stays 0; the number 9101.7 is cut to 9101 and true becomes 1.
    const struct {
        Value port;
        std::int64_t expected;
    } ports[] = {
        {Value(), 9100}, {0, 9100},       {Value(false), 9100}, {"", 9100},          {0.0, 9100},
        {"9101", 9101},  {" 9101 ", 9101}, {"0", 0},            {9101.7, 9101},      {Value(true), 1},
    };
    for (const auto& p : ports)
        EXPECT_EQ(printer_target(network(u"printer"_s, p.port)).port, p.expected) << p.port;
    EXPECT_EQ(printer_target(json(uR"({"mode": "network", "host": "h"})"_s)).port, DEFAULT_PORT);
    EXPECT_THROW(printer_target(network(u"printer"_s, "abc")), InvalidValueError);
    // A text has to be a whole number: "91.5" is refused, although the number 9101.7 above is
    // accepted and cut.
    EXPECT_THROW(printer_target(network(u"printer"_s, "91.5")), InvalidValueError);

    // The mode is compared exactly, with no trimming or change of case, while host and printer
    // name are trimmed before the check for emptiness. A missing host is told as required, but a
    // host that is null or a printer name that is a number is an error of another kind, hence the
    // "other: " rows.
    const struct {
        QString connection, message;
    } checks[] = {
        {uR"({})"_s, u"Unknown connection mode 'None'"_s},
        {uR"({"mode": null})"_s, u"Unknown connection mode 'None'"_s},
        {uR"({"mode": "Network", "host": "h"})"_s, u"Unknown connection mode 'Network'"_s},
        {uR"({"mode": " network", "host": "h"})"_s, u"Unknown connection mode ' network'"_s},
        {uR"({"mode": 5})"_s, u"Unknown connection mode '5'"_s},
        {uR"({"mode": "network"})"_s, u"Printer IP address is required"_s},
        {uR"({"mode": "network", "host": " \t "})"_s, u"Printer IP address is required"_s},
        // The host is checked before the port is converted.
        {uR"({"mode": "network", "host": "", "port": "abc"})"_s, u"Printer IP address is required"_s},
        {uR"({"mode": "network", "host": null})"_s, u"other: 'host' is not a text: None"_s},
        {uR"({"mode": "windows", "printer_name": "  "})"_s, u"Printer name is required"_s},
        {uR"({"mode": "windows", "host": "h", "port": 1})"_s, u"Printer name is required"_s},
        {uR"({"mode": "windows", "printer_name": 3})"_s, u"other: 'printer_name' is not a text: 3"_s},
    };
    for (const auto& c : checks) {
        EXPECT_EQ(printer_error([&] { send(json(c.connection), u"x"_s); }), c.message) << c.connection.toStdString();
        EXPECT_EQ(printer_error([&] { test_connection(json(c.connection)); }), c.message)
            << c.connection.toStdString();
    }
    // A port of "x" would be refused in network mode; here it goes unnoticed, because the port is
    // not converted for a windows record.
    const PrinterTarget queue = printer_target(json(uR"({"mode": "windows", "printer_name": " Zebra ", "port": "x"})"_s));
    EXPECT_FALSE(queue.network);
    EXPECT_EQ(queue.printer_name, u"Zebra"_s);
}

TEST(PrinterTransport, WithoutASpoolerWindowsPrintingIsUnavailable)
{
    EXPECT_FALSE(HAVE_WINDOWS_SPOOLER);
    EXPECT_TRUE(list_windows_printers().isEmpty());
    const Value queue = json(uR"({"mode": "windows", "printer_name": "Zebra"})"_s);
    for (const QString& e : {printer_error([&] { send(queue, u"x"_s); }), printer_error([&] { test_connection(queue); })})
        EXPECT_TRUE(e.endsWith(u"Windows printing is unavailable"_s)) << e.toStdString();
}

TEST(PrinterTransport, ConnectionTestSendsNoByte)
{
    PrinterListener printer;
    test_connection(json(uR"({"mode": "network", "host": "127.0.0.1", "port": %1, "printer_name": "x"})"_s.arg(
        printer.port())));
    // A connection that ends without a byte is kept as an empty job. Waiting for it proves that
    // the test did connect, and the comparison that it wrote nothing.
    ASSERT_TRUE(printer.wait_for_jobs(1, 10'000));
    EXPECT_EQ(printer.jobs()[0], QByteArray());
}

// A spooler that records its calls, fails the call numbered `fail_at`
// (1: OpenPrinter ... 7: ClosePrinter) and takes at most `take` bytes a write.
class FakeSpooler : public SpoolerApi {
public:
    // The steps are numbered from 1, so the default 0 matches none of them and no call fails.
    int fail_at = 0;
    std::uint32_t take = UINT32_MAX;
    QStringList calls;
    QByteArray written;

    QStringList enum_printers() override
    {
        // Listing shares number 1 with opening, so fail_at = 1 fails whichever of the two a test
        // calls first.
        step(u"enum"_s, 1);
        return {u"Zebra"_s, u"\\\\server\\TSC"_s};
    }
    Handle open_printer(const QString& name) override
    {
        step(u"open "_s + name, 1);
        // The fake hands itself out as the handle, which lets start_doc check that it is given
        // back what the open call returned.
        return this;
    }
    void start_doc(Handle h, const QString& doc, const QString& type) override
    {
        EXPECT_EQ(h, this);
        step(u"start_doc "_s + doc + u' ' + type, 2);
    }
    void start_page(Handle) override { step(u"start_page"_s, 3); }
    std::uint32_t write(Handle, const char* data, std::uint32_t n) override
    {
        step(u"write %1"_s.arg(n), 4);
        const std::uint32_t k = std::min(n, take);
        written.append(data, k);
        return k;
    }
    void end_page(Handle) override { step(u"end_page"_s, 5); }
    void end_doc(Handle) override { step(u"end_doc"_s, 6); }
    void close_printer(Handle) override { step(u"close"_s, 7); }

private:
    void step(const QString& call, int number)
    {
        // Recorded before the throw, so the failing call is the last of its own trace before the
        // clean-up calls: with fail_at = 2 the trace still holds "start_doc Label RAW", followed
        // by "close".
        calls << call;
        if (number == fail_at)
            throw SpoolerError(5, u"Access is denied."_s);
    }
};

TEST(PrinterSpooler, EachFailingCallAndWhatFollows)
{
    // The clean-up matches what was begun. Once the printer is open it is closed in every row;
    // once the document is started it is ended, even when start_page, the write or end_page fails;
    // end_page is called only after a complete write. So failures at 5, 6 and 7 leave the same
    // trace as success.
    const QString all = u"open Zebra|start_doc Label RAW|start_page|write 6|end_page|end_doc|close"_s;
    const struct {
        int fail_at;
        QString calls, error;
        std::uint32_t take = UINT32_MAX;
    } rows[] = {
        {0, all, u"<nothing thrown>"_s},
        {1, u"open Zebra"_s, u"Could not open printer 'Zebra' (Access is denied.)"_s},
        {2, u"open Zebra|start_doc Label RAW|close"_s, u"Failed writing to printer 'Zebra' (Access is denied.)"_s},
        {3, u"open Zebra|start_doc Label RAW|start_page|end_doc|close"_s,
         u"Failed writing to printer 'Zebra' (Access is denied.)"_s},
        {4, u"open Zebra|start_doc Label RAW|start_page|write 6|end_doc|close"_s,
         u"Failed writing to printer 'Zebra' (Access is denied.)"_s},
        {5, all, u"Failed writing to printer 'Zebra' (Access is denied.)"_s},
        {6, all, u"Failed writing to printer 'Zebra' (Access is denied.)"_s},
        // A failing EndDoc after a failed write: the first failure is told.
        {6, u"open Zebra|start_doc Label RAW|start_page|write 6|end_doc|close"_s,
         u"Failed writing to printer 'Zebra' (wrote 0 of 6 bytes)"_s, 0},
        // A failing close reports the spooler's own error.
        {7, all, u"other: Access is denied."_s},
    };
    for (const auto& r : rows) {
        FakeSpooler spooler;
        spooler.fail_at = r.fail_at;
        spooler.take = r.take;
        EXPECT_EQ(printer_error([&] { _send_windows(&spooler, u"Zebra"_s, "^XA^XZ"); }), r.error) << r.fail_at;
        EXPECT_EQ(spooler.calls.join(u'|'), r.calls) << r.fail_at;
    }
    // The failure carries the spooler's error as its cause.
    FakeSpooler spooler;
    spooler.fail_at = 4;
    try {
        _send_windows(&spooler, u"Zebra"_s, "^XA^XZ");
    } catch (const PrinterError& e) {
        try {
            std::rethrow_exception(e.cause());
        } catch (const SpoolerError& cause) {
            EXPECT_EQ(cause.code(), 5u);
        }
    }
}

TEST(PrinterSpooler, ShortWritesGoOnAndAWriteOfNothingFails)
{
    FakeSpooler partial;
    partial.take = 4;
    // Ten bytes at four a call: offered 10, taken 4; offered 6, taken 4; offered 2, taken 2. Each
    // call offers the whole rest, and the bytes joined up must equal the text with nothing sent
    // twice.
    _send_windows(&partial, u"Zebra"_s, "^XA^PQ1^XZ");
    EXPECT_EQ(partial.written, QByteArray("^XA^PQ1^XZ"));
    EXPECT_EQ(partial.calls.join(u'|'),
              u"open Zebra|start_doc Label RAW|start_page|write 10|write 6|write 2|end_page|end_doc|close"_s);

    FakeSpooler stuck;
    // A write that takes nothing must end the loop as a failure, or the same six bytes would be
    // offered without end.
    stuck.take = 0;
    EXPECT_EQ(printer_error([&] { _send_windows(&stuck, u"Zebra"_s, "^XA^XZ"); }),
              u"Failed writing to printer 'Zebra' (wrote 0 of 6 bytes)"_s);
    EXPECT_EQ(stuck.calls.join(u'|'), u"open Zebra|start_doc Label RAW|start_page|write 6|end_doc|close"_s);
}

TEST(PrinterSpooler, ConnectionTestAndListing)
{
    FakeSpooler ok;
    _test_windows(&ok, u"Zebra"_s);
    EXPECT_EQ(ok.calls.join(u'|'), u"open Zebra|close"_s);
    // Here a failing close has the same message as a failing open, unlike in _send_windows, where
    // the close passes on the spooler's own error.
    for (int n : {1, 7}) {
        FakeSpooler failing;
        failing.fail_at = n;
        EXPECT_EQ(printer_error([&] { _test_windows(&failing, u"Zebra"_s); }),
                  u"Could not open printer 'Zebra' (Access is denied.)"_s);
    }
    EXPECT_EQ(printer_error([&] { _test_windows(nullptr, u"Zebra"_s); }).endsWith(u"Windows printing is unavailable"_s),
              true);

    FakeSpooler lister;
    EXPECT_EQ(list_windows_printers(&lister), (QStringList{u"Zebra"_s, u"\\\\server\\TSC"_s}));
    lister.fail_at = 1;
    // The listing lets the spooler's error through as it is and does not turn it into a
    // PrinterError; a null spooler, by contrast, gives an empty list.
    EXPECT_THROW(list_windows_printers(&lister), SpoolerError);
    EXPECT_TRUE(list_windows_printers(nullptr).isEmpty());
}

}  // namespace
}  // namespace hmi::label
