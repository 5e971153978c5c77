/*
 * Talks to a device on a serial line in one of two modes. In request_response mode a read, a poll
 * cycle or a queued write sends a command and waits for its reply while holding lock_, so
 * exchanges do not interleave. In streaming mode a reader thread publishes lines as they arrive
 * and a write only sends. Both modes collect bytes in read_line_result, and polled, written and
 * streamed replies reach subscribers through publish_rx. Where lock_ and ser_mutex_ are both
 * needed, lock_ is taken first.
 */
#include "comms/ascii/raw_serial_driver.h"

#include "comms/ascii/ascii_text.h"
#include "comms/kit/driver_registry.h"
#include "core/pycompat.h"

#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <vector>

namespace hmi::comms {

namespace {

const QString RX_TAG = QStringLiteral("SER:RX");
const QString RX_COUNT_TAG = QStringLiteral("SER:RX_COUNT");
const QString LINK_TAG = QStringLiteral("SER:LINK");
const QString STR_SUFFIX = QStringLiteral(":STR");
const QString LINES_SUFFIX = QStringLiteral(":LINES");

bool is_read_only(const QString& upper)
{
    return upper == u"RX" || upper == u"RX_COUNT" || upper == u"LINK";
}

// TX counts as a pseudo tag so that polling it does not send the text "TX" to the device as a
// command.
bool is_pseudo(const QString& upper)
{
    return is_read_only(upper) || upper == u"TX";
}

QString what_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// A number setting as the serial library takes it: numbers as they are,
// texts that read as numbers; nullopt for anything else.
std::optional<double> number_setting(const Value& v)
{
    // A bool counts as 1.0 or 0.0, and the text "1.5" gives 1.5. The nullopt result lets connect
    // report the setting by name.
    if (v.is_bool())
        return v.as_bool() ? 1.0 : 0.0;
    if (v.is_int())
        return double(v.as_int());
    if (v.is_float())
        return v.as_float();
    if (v.is_string())
        return parse_py_float(v.as_string());
    return std::nullopt;
}

}  // namespace

// The integer reading is tried before the float one, so "12" becomes an int and "12.5" a float.
// Text that neither parser accepts comes back stripped.
Value decode_serial_value(const QString& text)
{
    const QString t = py_strip(text);
    bool overflow = false;
    if (const auto i = parse_py_int(t, &overflow))
        return Value(static_cast<long long>(*i));
    if (const auto f = parse_py_float(t))
        return Value(*f);
    return Value(t);
}

RawSerialDriver::RawSerialDriver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("RawSerialDriver"), std::move(clock))
{
}

RawSerialDriver::~RawSerialDriver()
{
    reader_.stop();
    writer_.stop();
    if (ser_)
        ser_->close();
}

// Both "SER:RX" and "ser:RX" give "RX"; a tag without the prefix is returned whole. The rest keeps
// its case, since it may be a command for the device.
QString RawSerialDriver::split_tag(const QString& tag)
{
    if (tag.startsWith(QLatin1String("SER:"), Qt::CaseInsensitive))
        return tag.mid(4);
    return tag;
}

// "Temp:str" gives {"Temp", ":STR"}: the command keeps its case, while the suffix comes back in
// its constant form, so callers can compare it directly with STR_SUFFIX or LINES_SUFFIX.
std::pair<QString, QString> RawSerialDriver::split_output_suffix(const QString& mnemonic)
{
    const QString upper = mnemonic.toUpper();
    for (const QString& suffix : {STR_SUFFIX, LINES_SUFFIX})
        if (upper.endsWith(suffix))
            return {mnemonic.left(mnemonic.size() - suffix.size()), suffix};
    return {mnemonic, QString()};
}

// Returns a shared copy, so the line object outlives a disconnect that happens while a caller is
// still using it. Callers must test for null, which means that there is no open port.
std::shared_ptr<SerialLine> RawSerialDriver::port() const
{
    std::lock_guard lock(ser_mutex_);
    return ser_;
}

QByteArray RawSerialDriver::term_bytes() const
{
    return ascii::terminator_bytes(terminator_);
}

void RawSerialDriver::set_link(bool up)
{
    // The exchange makes the test and the change one step, so a repeated call with the same state
    // sends no notification. The poll and reader loops rely on this when they call it after each
    // good read.
    if (link_.exchange(up) != up)
        _notify_any_case(LINK_TAG, up);
}

bool RawSerialDriver::connect(const Settings& s)
{
    // Comes first because set_link below already sends a notification.
    _open_notifications();
    terminator_ = ascii::terminator_name(s.get(u"terminator", Value("CR")));
    const Value mode = s.get(u"mode", Value("request_response"));
    streaming_.store(mode.is_string() && mode.as_string() == u"streaming");

    SerialLine::Options o;
    o.port = py_str(s.get(u"port", Value("COM1")));
    QString error;
    const Value timeout = s.get(u"timeout", Value(1.0));
    const auto baud = py_int(s.get(u"baudrate", Value(9600)));
    const auto stopbits = number_setting(s.get(u"stopbits", Value(1)));
    const auto bytesize = py_int(s.get(u"bytesize", Value(8)));
    const auto timeout_s = number_setting(timeout);
    // Only the first setting that fails to convert is reported, and the port is not opened then.
    if (!baud)
        error = QStringLiteral("Invalid baud rate: %1").arg(py_repr(s.get(u"baudrate")));
    else if (!stopbits)
        error = QStringLiteral("Invalid stop bit specification: %1").arg(py_repr(s.get(u"stopbits")));
    else if (!bytesize)
        error = QStringLiteral("Invalid char len: %1").arg(py_repr(s.get(u"bytesize")));
    else if (!timeout_s)
        error = QStringLiteral("Invalid timeout: %1").arg(py_repr(timeout));
    if (error.isEmpty()) {
        // The setting is 64 bits wide; limiting it first keeps the narrowing to int from wrapping
        // round to some other rate.
        o.baudrate = int(std::min<std::int64_t>(*baud, std::numeric_limits<int>::max()));
        o.parity = py_str(s.get(u"parity", Value("N")));
        o.stopbits = *stopbits;
        o.bytesize = int(std::clamp<std::int64_t>(*bytesize, -1, 64));
        // A time-out given as the text "2" is quoted as "2.0", since it passes through float_repr.
        o.timeout_s = *timeout_s;
        // The time-out is quoted as the setting was given: 1.0 stays "1.0", 2 stays "2".
        timeout_text_ = timeout.is_string() ? float_repr(*timeout_s) : py_str(timeout);
        auto line = std::make_shared<SerialLine>();
        if (line->open(o, &error)) {
            {
                // The line is stored only after it has opened, so port() does not hand out one
                // that failed to open.
                std::lock_guard lock(ser_mutex_);
                ser_ = std::move(line);
            }
            rx_count_.store(0);
            set_link(true);
            // The longest an honest request takes: the largest reply at the
            // line's speed, then the read time-out that ends it. A slow line's
            // long reply is no stall; a reply trickled slower than the line
            // runs, never ending, is.
            const bool parity_bit = o.parity.compare(u"N", Qt::CaseInsensitive) != 0;
            // One start bit, the data bits, an optional parity bit and the stop bits. With 8 data
            // bits, no parity and 1 stop bit that is 1 + 8 + 0 + 1 = 10 bits, so a byte at 9600
            // baud takes about 1.04 ms. The lower limits on data bits, stop bits and baud rate
            // keep odd settings from shrinking the deadline or dividing by zero.
            const double bits_per_char = 1 + std::max(o.bytesize, 5) + (parity_bit ? 1 : 0) + std::max(o.stopbits, 1.0);
            _set_request_deadline_s(o.timeout_s + MAX_LINE_BYTES * bits_per_char / std::max(o.baudrate, 1));
            return true;
        }
    }
    {
        std::lock_guard lock(ser_mutex_);
        ser_.reset();
    }
    _set_last_error(DriverErrorKind::TransportLost, QStringLiteral("connect: ") + error);
    return false;
}

void RawSerialDriver::disconnect()
{
    stop_polling();
    {
        // Waits for a running exchange to end before the port is closed under it. The streaming
        // reader does not hold lock_ while it reads, so it cannot block this step.
        std::lock_guard lock(lock_);
        std::shared_ptr<SerialLine> line;
        {
            std::lock_guard g(ser_mutex_);
            // Moving the pointer out makes port() return null from here on, so later reads and
            // writes see the driver as not connected.
            line = std::move(ser_);
        }
        if (line)
            line->close();  // a streaming reader waiting on the port wakes with "port closed"
    }
    // Must come before the notifications are closed, or subscribers would not be told that the
    // link went down.
    set_link(false);
    _close_notifications();
}

// Reads byte by byte until the terminator, a time-out or the size limit, and says which of them
// ended the line. With CRLF, the bytes "AB\r\n" return "AB" as Terminated; "AB" followed by
// silence returns "AB" as TimedOut, and the caller decides whether a partial line counts. A port
// failure throws.
RawSerialDriver::LineRead RawSerialDriver::read_line_result(SerialLine& port) const
{
    const QByteArray term = term_bytes();
    QByteArray buf;
    for (;;) {
        char c = 0;
        QString error;
        switch (port.read_byte(&c, &error)) {
        case SerialLine::Read::TimedOut: return {buf, LineEnd::TimedOut};
        case SerialLine::Read::Failed: throw DriverFailure(DriverErrorKind::TransportLost, error);
        case SerialLine::Read::Byte: break;
        }
        buf.append(c);
        // Compares the whole terminator, so with CRLF a lone CR stays in the line as data.
        if (buf.endsWith(term)) {
            buf.chop(term.size());
            return {buf, LineEnd::Terminated};
        }
        if (buf.size() >= MAX_LINE_BYTES)
            return {buf, LineEnd::Overflow};
    }
}

// Accepts a terminated line only: bytes received before a time-out are discarded, and the request
// fails.
QByteArray RawSerialDriver::read_until_terminator(SerialLine& port) const
{
    LineRead r = read_line_result(port);
    if (r.end == LineEnd::Overflow)
        throw DriverFailure(DriverErrorKind::Protocol,
                            QStringLiteral("reply longer than %1 bytes without the terminator").arg(MAX_LINE_BYTES));
    if (r.end == LineEnd::TimedOut)
        throw DriverFailure(DriverErrorKind::Timeout, QStringLiteral("no response within %1s").arg(timeout_text_));
    return std::move(r.bytes);
}

// Collects lines until the device falls silent, because nothing in the reply marks its end. A
// successful call therefore lasts at least one read time-out. Silence from the start gives an
// empty list, not an error, unlike read_until_terminator.
QStringList RawSerialDriver::read_multiline_response(SerialLine& port) const
{
    QStringList lines;
    bool first = true;
    qsizetype total = 0;
    for (;;) {
        const LineRead r = read_line_result(port);
        // The limit covers the whole reply, not just one line, so a device that keeps sending
        // short lines cannot hold the loop forever. Terminators are not counted, as they were cut
        // off already.
        total += r.bytes.size();
        if (r.end == LineEnd::Overflow || total > MAX_LINE_BYTES)
            throw DriverFailure(DriverErrorKind::Protocol,
                                QStringLiteral("reply longer than %1 bytes").arg(MAX_LINE_BYTES));
        if (first) {
            first = false;
            if (r.end == LineEnd::Terminated && r.bytes.isEmpty())
                continue;  // the terminator that opens the first line
        }
        if (!r.bytes.isEmpty())
            lines << ascii::strip_decode(r.bytes);
        if (r.end == LineEnd::TimedOut)
            return lines;
    }
}

void RawSerialDriver::send_command(SerialLine& port, const QString& command) const
{
    // Encoding comes before the write, so a command with a character outside ASCII throws before a
    // byte is sent.
    QByteArray bytes = ascii::encode_strict(command) + term_bytes();
    QString error;
    if (!port.write_all(bytes, &error))
        throw DriverFailure(DriverErrorKind::TransportLost, error);
}

QString RawSerialDriver::transact(const QString& command)
{
    QByteArray reply;
    {
        // Held from the discard to the last byte of the reply; otherwise another thread could send
        // its command in between and take this reply.
        std::lock_guard lock(lock_);
        const auto p = port();
        if (!p)
            throw DriverFailure(DriverErrorKind::TransportLost, "port closed");
        // A late reply to an earlier command must not become this one's.
        p->discard_input();
        send_command(*p, command);
        reply = read_until_terminator(*p);
    }
    return ascii::strip_decode(reply);
}

QString RawSerialDriver::transact_multiline(const QString& command)
{
    QStringList lines;
    {
        std::lock_guard lock(lock_);
        const auto p = port();
        if (!p)
            throw DriverFailure(DriverErrorKind::TransportLost, "port closed");
        // As in transact, old input is dropped first so that it does not appear as the first lines
        // of this reply.
        p->discard_input();
        send_command(*p, command);
        lines = read_multiline_response(*p);
    }
    return lines.join(u'\n');
}

std::optional<QString> RawSerialDriver::latest_rx() const
{
    std::lock_guard lock(rx_mutex_);
    return latest_rx_;
}

void RawSerialDriver::store_latest_rx(const QString& text)
{
    std::lock_guard lock(rx_mutex_);
    latest_rx_ = text;
}

// Stores a line, counts it and tells subscribers. An empty text is ignored, so a written command
// that gets no answer leaves RX and RX_COUNT unchanged.
void RawSerialDriver::publish_rx(const QString& text)
{
    if (text.isEmpty())
        return;
    // Poll, writer and reader threads can all publish. Holding this over both notifications keeps
    // each line next to its own count, in rising order.
    std::lock_guard lock(publish_mutex_);
    store_latest_rx(text);
    const qint64 n = rx_count_.fetch_add(1) + 1;
    _notify_any_case(rx_target_, text);
    _notify_any_case(rx_count_target_, Value(static_cast<long long>(n)));
}

Value RawSerialDriver::read_tag(const QString& tag)
{
    if (!port())
        return {};
    const QString mnemonic = split_tag(tag);
    const QString upper = mnemonic.toUpper();
    if (upper == u"RX_COUNT")
        return Value(static_cast<long long>(rx_count_.load()));
    if (upper == u"LINK")
        return Value(link_.load());
    // While streaming, the reader thread owns the input, so any other tag returns the latest line
    // instead of sending a request that would compete for the bytes.
    if (upper == u"RX" || streaming()) {
        const auto rx = latest_rx();
        return rx ? Value(*rx) : Value();
    }
    try {
        const auto [command, suffix] = split_output_suffix(mnemonic);
        if (suffix == LINES_SUFFIX) {
            const QString text = transact_multiline(command);
            store_latest_rx(text);
            return Value(text);
        }
        const QString text = transact(command);
        // Updates the stored line without a notification or a count: the caller gets the value
        // directly.
        store_latest_rx(text);
        return suffix == STR_SUFFIX ? Value(text) : decode_serial_value(text);
    } catch (const std::exception& e) {
        _set_last_error(current_exception_kind(), QStringLiteral("read %1: %2").arg(tag, what_text(e)));
        return {};
    }
}

// In request_response mode "sent" means accepted: the command goes to a writer thread, and a later
// failure shows up only as the last error. In streaming mode the command is written before the
// call returns.
WriteAck RawSerialDriver::write_tag(const QString& tag, const Value& value)
{
    const auto p = port();
    if (!p)
        return WriteAck::not_connected(QStringLiteral("not connected"));
    const QString mnemonic = py_strip(split_tag(tag));
    const QString upper = mnemonic.toUpper();
    if (is_read_only(upper))
        return WriteAck::refused(QStringLiteral("%1 is read-only").arg(tag));
    try {
        QString command;
        if (upper == u"TX")
            command = py_str(value);
        else if (mnemonic.contains(QLatin1String("{}")))
            command = brace_format(mnemonic, value);
        else
            command = mnemonic;
        // The strip is for this test only; a TX text with spaces at its ends is sent with them.
        if (py_strip(command).isEmpty())
            return WriteAck::sent();  // an empty command is never sent
        if (streaming()) {
            std::lock_guard lock(lock_);
            send_command(*p, command);
            return WriteAck::sent();
        }
        {
            // One command runs and at most one waits. If A is being sent and B waits, a new C
            // takes B's place and is sent after A. The caller is not held up by a slow device.
            std::lock_guard lock(write_state_lock_);
            if (write_busy_) {
                const std::optional<QString> replaced = std::exchange(pending_write_, command);
                if (replaced && *replaced != command)
                    report_replaced_write(*replaced, command);
                return WriteAck::sent();
            }
            // Set under the lock before the thread exists, so a second write arriving now fills
            // the slot instead of starting another writer.
            write_busy_ = true;
        }
        // Called after write_state_lock_ is released, because the failure path of start_writer
        // takes that same lock.
        start_writer(command);
        return WriteAck::sent();
    } catch (const std::exception& e) {
        const DriverErrorKind kind = current_exception_kind();
        const QString text = QStringLiteral("write %1: %2").arg(tag, what_text(e));
        _set_last_error(kind, text);
        return kind == DriverErrorKind::TransportLost ? WriteAck::not_connected(text) : WriteAck::refused(text);
    }
}

void RawSerialDriver::start_writer(const QString& command)
{
    try {
        writer_.start(shared_from_this(), clock_ptr(), [this, command](PollRun&) { write_worker(command); });
    } catch (...) {
        // No thread will ever empty the slot: later writes must not wait for one.
        std::lock_guard lock(write_state_lock_);
        write_busy_ = false;
        pending_write_.reset();
        write_idle_.notify_all();
        throw;
    }
}

void RawSerialDriver::write_worker(QString command)
{
    for (;;) {
        // Runs without write_state_lock_, so new writes can fill the slot during the exchange.
        write_and_readback(command);
        std::lock_guard lock(write_state_lock_);
        // Finding the slot empty and clearing the busy flag happen under one lock. Were they
        // apart, a command stored in between would wait with no thread left to send it.
        if (!pending_write_) {
            write_busy_ = false;
            write_idle_.notify_all();
            return;
        }
        command = *std::exchange(pending_write_, std::nullopt);
    }
}

// Catches its errors here so that one failed command does not end the worker before it has sent
// the waiting one.
void RawSerialDriver::write_and_readback(const QString& command)
{
    try {
        publish_rx(transact_multiline(command));
    } catch (const std::exception& e) {
        _set_last_error(current_exception_kind(), QStringLiteral("write (%1): %2").arg(command, what_text(e)));
    }
}

// The caller holds write_state_lock_, which also guards the time of the last report. Reports
// within the cooldown are skipped, so a burst of writes does not flood the last error.
void RawSerialDriver::report_replaced_write(const QString& replaced, const QString& command)
{
    const Clock::time_point now = clock().now();
    if (last_write_drop_report_at_ && clock().seconds_since(*last_write_drop_report_at_) < WRITE_DROP_REPORT_COOLDOWN_S)
        return;
    last_write_drop_report_at_ = now;
    _set_last_error(DriverErrorKind::Other,
                    QStringLiteral("write %1 replaced by %2 before it could be sent -- commands are arriving faster "
                                   "than the device answers (is the trigger edge-detected?)")
                        .arg(py_repr_string(replaced), py_repr_string(command)));
}

// Returns false if a writer is still busy after `ms` milliseconds. The slot needs no check of its
// own, since the flag stays set while a command waits.
bool RawSerialDriver::wait_writes_done(int ms) const
{
    std::unique_lock lock(write_state_lock_);
    return write_idle_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !write_busy_; });
}

void RawSerialDriver::start_polling(const QStringList& tags, int interval_ms)
{
    stop_polling();
    // Subscribers get the current state at once, without waiting for the next change or line.
    _notify_any_case(LINK_TAG, link_.load());
    _notify_any_case(RX_COUNT_TAG, Value(static_cast<long long>(rx_count_.load())));
    if (const auto rx = latest_rx())
        _notify_any_case(RX_TAG, *rx);

    if (streaming()) {
        reader_.start(shared_from_this(), clock_ptr(), [this](PollRun& run) { reader_loop(run); },
                      [this](const QString& m) { _set_last_error(QStringLiteral("read: ") + m); });
        return;
    }
    struct Command {
        QString tag, command;
        bool lines, text;
        SubscriberSlot slot;
    };
    struct Pseudo {
        QString kind;
        SubscriberSlot slot;
    };
    struct RunState {
        std::vector<Command> commands;
        std::vector<Pseudo> pseudo;
    };
    // The tags are parsed and their subscriber slots looked up once, here. The poll callback
    // shares ownership of the result, so it outlives this call.
    auto st = std::make_shared<RunState>();
    for (const QString& tag : tags) {
        const QString mnemonic = split_tag(tag);
        const QString upper = mnemonic.toUpper();
        if (is_pseudo(upper)) {
            st->pseudo.push_back({upper, _subscriber_slot(tag)});
            continue;
        }
        const auto [command, suffix] = split_output_suffix(mnemonic);
        st->commands.push_back({tag, command, suffix == LINES_SUFFIX, !suffix.isEmpty(), _subscriber_slot(tag)});
    }
    PollSchedule schedule;
    // An interval of 250 ms becomes 0.25 s; a negative one counts as 0.
    schedule.interval_s = std::max(0, interval_ms) / 1000.0;
    schedule.max_backoff_s = MAX_POLL_BACKOFF_S;
    schedule.has_addresses = !tags.isEmpty();
    _start_polling_schedule(schedule, [this, st](PollRun& run) {
        bool any_success = false;
        bool broken = false;
        bool port_fault = false;
        // Lives for one cycle. "M" and "M:STR" share one request: a reply "12" reaches the first
        // as a number and the second as text, and RX_COUNT rises by one. "M:LINES" has a separate
        // key because its reply is read in another way.
        QHash<QPair<QString, bool>, QString> cache;
        for (const Command& c : st->commands) {
            if (!run.running() || broken)
                break;
            const QPair<QString, bool> key{c.command, c.lines};
            Value value;
            try {
                QString text;
                if (const auto it = cache.constFind(key); it != cache.constEnd()) {
                    text = *it;
                } else {
                    // The reply's end (or its time-out) is the request's
                    // progress; a byte is not: a device trickling a reply
                    // that never ends restarts the per-byte time-out for as
                    // long as the reply may grow.
                    {
                        // The guard also runs when the request throws, so a failed request counts
                        // as progress too.
                        const auto progressed = qScopeGuard([this] { _note_progress(); });
                        text = c.lines ? transact_multiline(c.command) : transact(c.command);
                    }
                    cache.insert(key, text);
                    publish_rx(text);
                }
                value = c.text ? Value(text) : decode_serial_value(text);
            } catch (const std::exception& e) {
                const DriverErrorKind kind = current_exception_kind();
                _set_last_error(kind, QStringLiteral("poll (%1): %2").arg(c.tag, what_text(e)));
                // Ends the commands of this cycle, so a silent device costs one time-out and not
                // one for each tag.
                broken = true;
                // A time-out means that the device did not answer, while the port itself still
                // works, so LINK stays as it is.
                if (kind != DriverErrorKind::Timeout)
                    set_link(false);
                port_fault = port_fault || kind == DriverErrorKind::TransportLost;
                continue;
            }
            set_link(true);
            _notify(c.slot, value);
            any_success = true;
        }
        // Handled after the commands, so RX and RX_COUNT already reflect the replies of this
        // cycle.
        for (const Pseudo& p : st->pseudo) {
            if (p.kind == u"RX") {
                if (const auto rx = latest_rx()) {
                    _notify(p.slot, *rx);
                    any_success = true;
                }
            } else if (p.kind == u"RX_COUNT") {
                // Neither the count nor LINK marks the cycle as a success, as both can be read
                // without an answer from the device.
                _notify(p.slot, Value(static_cast<long long>(rx_count_.load())));
            } else if (p.kind == u"LINK") {
                _notify(p.slot, link_.load());
            }
        }
        // A stored line is no sign of life from a port that just faulted.
        if (port_fault)
            any_success = false;
        if (st->commands.empty() && st->pseudo.empty())
            return CycleOutcome::idle();
        return CycleOutcome::tried(any_success);
    });
}

void RawSerialDriver::reader_loop(PollRun& run)
{
    // A restarted reader waits for the old one to leave its line read, so
    // that no line is split between the two.
    std::lock_guard run_lock(reader_run_mutex_);
    while (run.running()) {
        // No wait for room here, unlike the TCP reader: a serial line has no
        // window to slow its sender, so a reader held back would let the
        // port's buffer overrun and lose bytes unsaid; the line's own speed
        // bounds what it hands on.
        const auto p = port();
        if (!p)
            return;
        try {
            LineRead r = read_line_result(*p);
            if (r.end == LineEnd::TimedOut) {
                set_link(true);  // a quiet device is still linked; a partial line is dropped
                continue;
            }
            set_link(true);
            // A line that reaches MAX_LINE_BYTES is published as it stands, and the bytes after it
            // begin the next one.
            publish_rx(ascii::strip_decode(r.bytes));
            _note_poll_cycle(true);
        } catch (const std::exception& e) {
            if (!run.running())
                return;  // the port was closed by disconnect
            _set_last_error(current_exception_kind(), QStringLiteral("read: ") + what_text(e));
            set_link(false);
            _note_poll_cycle(false);
            // Keeps a port that fails at once on each read from turning this loop into a busy one.
            run.sleep_for_seconds(0.5);
        }
    }
}

// Stops both kinds of thread whatever the mode, since connect may have changed the mode since
// polling began.
void RawSerialDriver::stop_polling()
{
    _stop_poll_thread();
    reader_.stop();
}

bool RawSerialDriver::poll_thread_alive() const
{
    return streaming() ? reader_.alive() : BaseDriver::poll_thread_alive();
}

void register_raw_serial_driver(DriverRegistry& registry)
{
    // The first name is the one connect looks up in its settings; the defaults repeat those that
    // connect falls back on, so the two lists must be changed together.
    const auto spec = [](const char* setting, const char* key, Value value) {
        return SettingSpec{QString::fromLatin1(setting), QString::fromLatin1(key), std::move(value)};
    };
    DriverEntry e{QStringLiteral("raw_serial"), driver_factory<RawSerialDriver>(),
                  {{spec("port", "serial_port", Value("COM1")), spec("baudrate", "baudrate", Value(9600)),
                    spec("parity", "parity", Value("N")), spec("stopbits", "stopbits", Value(1)),
                    spec("bytesize", "bytesize", Value(8)), spec("timeout", "timeout_s", Value(1.0)),
                    spec("terminator", "terminator", Value("CR")),
                    spec("mode", "mode", Value("request_response"))},
                   {}}};
    e.main_connection = false;  // a Data Exchange device only
    registry.add(std::move(e));
}

}  // namespace hmi::comms
