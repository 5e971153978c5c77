/*
 * Turns tag reads, writes and poll cycles into text commands on one TCP link and decoded replies.
 * Reads, polls and queued writes all end in transact(), which makes one exchange on link_ and
 * throws on failure; read_command() decodes its text, and the callers apply the tag's output
 * suffix. read_tag() runs on the caller's thread, the poll lambda on the poll run and writes on
 * the writer, so the link is what they share. Both background users must be stopped before the
 * link is closed or destroyed.
 */
#include "comms/raw/pfeiffer_asi35_driver.h"

#include "comms/kit/driver_registry.h"
#include "comms/raw/pfeiffer_codec.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace hmi::comms {

using namespace pfeiffer;

namespace {

QString what_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

PfeifferASI35Driver::PfeifferASI35Driver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("PfeifferASI35Driver"), std::move(clock))
{
}

PfeifferASI35Driver::~PfeifferASI35Driver()
{
    // The poll lambda holds a bare `this` and the writer sends through link_, so both end here
    // while the members still exist.
    _stop_poll_thread();
    writer_.stop();
}

bool PfeifferASI35Driver::is_open() const
{
    return link_.is_open();
}

bool PfeifferASI35Driver::connect(const Settings& settings)
{
    DriverError failure;
    if (link_.open(settings, 2101, &failure)) {
        // A long time-out set by the user is no stall while a request waits it out.
        _set_request_deadline_s(std::chrono::duration<double>(link_.timeout()).count());
        return true;
    }
    _set_last_error(failure.kind, failure.text);
    return false;
}

void PfeifferASI35Driver::disconnect()
{
    // The poll run and the writer go first because both send through link_; closing it under them
    // would fail a command still in flight.
    _stop_poll_thread();
    writer_.stop();
    link_.close();
}

QString PfeifferASI35Driver::transact(const QString& command)
{
    // Checked before the link is touched, so a bad address costs no connection. toLatin1() below
    // would otherwise send a byte above 0x7F or put a substitute in place of the character.
    for (QChar c : command)
        if (c.unicode() > 0x7F)
            throw DriverFailure(DriverErrorKind::BadAddress,
                                QStringLiteral("command '%1' has a character outside ASCII").arg(command));
    // The lambda gives back the value bytes and the acknowledgement, if one came. Sending and
    // receiving the value share one deadline, so a device that trickles bytes cannot stretch the
    // request.
    const auto [value, ack] = link_.exchange([&](raw::RedialingLink& l, TcpLink::Clock::time_point deadline) {
        QString error;
        TcpLink& link = l.link();
        const QByteArray frame = command.toLatin1() + '\r';
        l.check(link.send_all(frame.constData(), std::size_t(frame.size()), deadline, &error), error);
        char first = 0;
        l.check(link.recv_exact(&first, 1, deadline, &error), error);
        // A bare acknowledgement has no CR after it, so it must be recognised before the loop that
        // waits for one. The value stays empty.
        if (first == ACK || first == NAK)
            return std::pair<QByteArray, std::optional<char>>{QByteArray(), first};
        QByteArray buf(1, first);
        char chunk[256];
        while (!buf.contains('\r')) {
            // Tested only while no CR has arrived: a CR as byte 8192 still passes, 8192 bytes
            // without one fail.
            if (buf.size() >= MAX_REPLY_BYTES)
                l.fail(DriverErrorKind::Protocol,
                       QStringLiteral("ASI35: reply longer than %1 bytes without CR").arg(MAX_REPLY_BYTES));
            std::size_t got = 0;
            // Asks for no more than the room left, so buf never grows past the limit: with 8100
            // bytes held, at most 92 are requested.
            l.check(link.recv_some(chunk, std::min<std::size_t>(sizeof chunk, std::size_t(MAX_REPLY_BYTES - buf.size())),
                                   &got, deadline, &error),
                    error);
            buf.append(chunk, qsizetype(got));
        }
        const qsizetype cr = buf.indexOf('\r');
        std::optional<char> ack_byte;
        // For "132-12R", CR, 0x06 the CR is at index 7 and the acknowledgement at index 8. When
        // the CR is the last byte received, the acknowledgement is still on its way.
        if (cr + 1 < buf.size()) {
            ack_byte = buf[cr + 1];  // anything after it is dropped
        } else {
            char late = 0;
            // This wait has its own deadline and can run past the request's; stop_polling() allows
            // for that. A byte that fails to come is no error: ack_byte stays empty and the value
            // is kept.
            const auto ack_deadline = TcpLink::Clock::now() + std::chrono::milliseconds(LATE_ACK_MS);
            if (link.recv_exact(&late, 1, ack_deadline, nullptr) == TcpLink::Status::Ok)
                ack_byte = late;
        }
        return std::pair<QByteArray, std::optional<char>>{buf.left(cr), ack_byte};
    });
    // An empty optional never equals NAK, so a missing acknowledgement passes, as does a byte
    // other than NAK. The throw comes after the exchange has returned, so a refusal is reported as
    // Refused and not as a lost link.
    if (ack == NAK)
        throw DriverFailure(DriverErrorKind::Refused, QStringLiteral("device rejected command '%1' (NK)").arg(command));
    return ascii_text(value);
}

Value PfeifferASI35Driver::read_command(const QString& command)
{
    const QString text = transact(command);
    // An empty text, as after a bare ACK, becomes null rather than an empty string, and polling
    // then skips the tag.
    return text.isEmpty() ? Value() : decode_value(text);
}

Value PfeifferASI35Driver::read_tag(const QString& tag)
{
    if (!is_open())
        return {};
    try {
        OutputSuffix suffix = OutputSuffix::None;
        // The namespace must be spelled out: inside the class the plain name finds the member,
        // which sends a command instead of building one.
        const QString command = pfeiffer::read_command(tag, &suffix);
        return apply_output_suffix(read_command(command), suffix);
    } catch (const std::exception& e) {
        _set_last_error(current_exception_kind(), QStringLiteral("read %1: %2").arg(tag, what_text(e)));
        return {};
    }
}

WriteAck PfeifferASI35Driver::write_tag(const QString& tag, const Value& value)
{
    if (!is_open())
        return WriteAck::not_connected(QStringLiteral("not connected"));
    try {
        // Built before queueing, so a Request address is refused to the caller at once. A
        // rejection by the device comes later and shows only in the last error.
        const QString command = write_command(tag, value);
        // The closure owns copies of tag and command, since the caller's references may be gone
        // when the writer runs it.
        queue_write(writer_, weak_from_this(), [tag, command](BaseDriver& self) {
            auto& d = static_cast<PfeifferASI35Driver&>(self);
            // The caller already has its answer by now, so a failure is caught here and recorded;
            // the reply's value is dropped.
            try {
                d.transact(command);
            } catch (const std::exception& e) {
                d._set_last_error(current_exception_kind(), QStringLiteral("write %1: %2").arg(tag, what_text(e)));
            }
        });
        // Means queued, not accepted by the device.
        return WriteAck::sent();
    } catch (const WriteNotQueued& e) {
        return WriteAck::not_connected(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("write %1: %2").arg(tag, what_text(e));
        _set_last_error(current_exception_kind(), text);
        return WriteAck::refused(text);
    }
}

void PfeifferASI35Driver::start_polling(const QStringList& tags, int interval_ms)
{
    struct Entry {
        QString tag;
        QString command;
        OutputSuffix suffix;
        SubscriberSlot slot;
    };
    auto entries = std::make_shared<std::vector<Entry>>();
    // Commands are built once, before the run starts; a tag given twice gets two entries.
    for (const QString& tag : tags) {
        OutputSuffix suffix = OutputSuffix::None;
        const QString command = pfeiffer::read_command(tag, &suffix);
        entries->push_back(Entry{tag, command, suffix, _subscriber_slot(tag)});
    }
    PollSchedule schedule;
    // A negative interval counts as 0; 1500 ms gives 1.5 s.
    schedule.interval_s = std::max(0, interval_ms) / 1000.0;
    schedule.max_backoff_s = MAX_POLL_BACKOFF_S;
    schedule.has_addresses = !entries->empty();
    _start_polling_schedule(schedule, [this, entries](PollRun& run) {
        if (entries->empty())
            return CycleOutcome::idle();
        bool any = false;
        // Holds values before the suffix is applied, so "ASI:LE" and "ASI:LE:EXP" share one "?LE":
        // a reply of 132-12R gives 1.32e-10 to the first and -10 to the second. A null from a bare
        // ACK is cached too.
        QHash<QString, Value> cache;  // command to decoded value, this cycle only
        for (const Entry& e : *entries) {
            if (!run.running())
                break;
            Value value;
            try {
                if (const auto it = cache.constFind(e.command); it != cache.constEnd()) {
                    value = *it;
                } else {
                    value = read_command(e.command);
                    cache.insert(e.command, value);
                }
                value = apply_output_suffix(value, e.suffix);
            } catch (const raw::LinkLost& f) {
                // The remaining commands would meet the same lost link, so the cycle ends; values
                // already notified still count in `any`.
                _set_last_error(f.kind(), QStringLiteral("poll (%1): %2").arg(e.tag, what_text(f)));
                break;
            } catch (const std::exception& f) {
                // A refused or unreadable command says nothing about the next one, so only this
                // tag is skipped.
                _set_last_error(current_exception_kind(), QStringLiteral("poll (%1): %2").arg(e.tag, what_text(f)));
                continue;
            }
            if (!value.is_null()) {
                _notify(e.slot, value);
                any = true;
            }
        }
        // One delivered value is enough to report true for the cycle.
        return CycleOutcome::tried(any);
    });
}

void PfeifferASI35Driver::stop_polling()
{
    // Covers the longest command: the time-out, the separate wait for a late acknowledgement and
    // half a second to spare, 2.8 s with a 2 s time-out.
    _stop_poll_thread(link_.timeout() + std::chrono::milliseconds(LATE_ACK_MS + 500));
}

void register_pfeiffer_driver(DriverRegistry& registry)
{
    // The port number also stands in connect(); the two must change together.
    DriverEntry e{QStringLiteral("pfeiffer_asi35"), driver_factory<PfeifferASI35Driver>(),
                  {{{QStringLiteral("host"), QStringLiteral("host"), Value("127.0.0.1")},
                    {QStringLiteral("port"), QStringLiteral("port"), Value(2101)},
                    {QStringLiteral("timeout"), QStringLiteral("timeout_s"), Value(2.0)}},
                   {}}};
    e.main_connection = false;  // a Data Exchange device only
    registry.add(std::move(e));
}

}  // namespace hmi::comms
