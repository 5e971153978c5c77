/*
 * Polls byte ranges of a device's buffer over one TCP link and writes tags through a queue. Reads
 * and writes both end in exchange(), which sends one request and takes the matching form of reply.
 * Polling reads the CB tags once at the start of a run, then fetches all PB tags as one span each
 * cycle and cuts the tags out of it. Writes are checked on the caller's thread and sent by the
 * writer, so their later failures appear only in the last error. The poll run and the writer must
 * stop before the link closes.
 */
#include "comms/raw/raw_tcp_driver.h"

#include "comms/kit/driver_registry.h"
#include "comms/kit/ordered_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace hmi::comms {

using raw::RawTcpAddress;

namespace {

QString what_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

// A write checked and converted, waiting for the writer thread. A bit
// address is encoded there, after its byte has been read.
struct RawTcpDriver::PendingWrite {
    QString tag;
    RawTcpAddress address;
    // A bit write needs the value itself on the writer thread, because its payload depends on the
    // byte read there.
    Value value;
    QByteArray payload;  // addresses without a bit
};

RawTcpDriver::RawTcpDriver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("RawTcpDriver"), std::move(clock))
{
}

RawTcpDriver::~RawTcpDriver()
{
    // The poll lambda holds a bare `this` and queued writes use link_, so both end before the
    // members are destroyed.
    _stop_poll_thread();
    writer_.stop();
}

bool RawTcpDriver::is_open() const
{
    return link_.is_open();
}

bool RawTcpDriver::connect(const Settings& settings)
{
    _open_notifications();
    DriverError failure;
    // The same port number stands in the registry entry below; the two must change together.
    if (link_.open(settings, 9000, &failure)) {
        // A long time-out set by the user is no stall while a request waits it out.
        _set_request_deadline_s(std::chrono::duration<double>(link_.timeout()).count());
        return true;
    }
    _set_last_error(failure.kind, failure.text);
    return false;
}

void RawTcpDriver::disconnect()
{
    // Those who use the link stop first, then the link closes; notifications close last, when the
    // poll run has been told to end.
    _stop_poll_thread();
    writer_.stop();
    link_.close();
    _close_notifications();
}

// `counted` picks the form of the reply: two length bytes and a payload for a read, a single byte
// for a write. It must match the request, or bytes are left unread on the link or awaited in vain.
QByteArray RawTcpDriver::exchange(const QByteArray& request, bool counted)
{
    return link_.exchange([&](raw::RedialingLink& l, TcpLink::Clock::time_point deadline) {
        QString error;
        l.check(l.link().send_all(request.constData(), std::size_t(request.size()), deadline, &error), error);
        if (!counted) {
            char ack = 0;
            l.check(l.link().recv_exact(&ack, 1, deadline, &error), error);
            return QByteArray(1, ack);
        }
        unsigned char head[2];
        l.check(l.link().recv_exact(head, 2, deadline, &error), error);
        // The head bytes 01 04 mean 260. Two bytes cap the payload at 65535, which bounds the
        // allocation. The count is the device's own and is not compared with the length asked for.
        const int n = (head[0] << 8) | head[1];
        QByteArray payload(n, '\0');
        if (n > 0)
            l.check(l.link().recv_exact(payload.data(), std::size_t(n), deadline, &error), error);
        return payload;
    });
}

QByteArray RawTcpDriver::read_span(qint64 offset, qint64 length)
{
    // Building the request checks both numbers, so an address out of range throws before the link
    // is used.
    return exchange(raw::raw_tcp_read_request(offset, length), true);
}

Value RawTcpDriver::read_tag(const QString& tag)
{
    if (!is_open())
        return {};
    try {
        const RawTcpAddress a = raw::parse_raw_tcp_tag(tag);
        return raw::raw_tcp_decode(a.dtype, read_span(a.offset, a.length), a.bit);
    } catch (const std::exception& e) {
        _set_last_error(current_exception_kind(), QStringLiteral("read %1: %2").arg(tag, what_text(e)));
        return {};
    }
}

WriteAck RawTcpDriver::write_tag(const QString& tag, const Value& value)
{
    if (!is_open())
        return WriteAck::not_connected(QStringLiteral("not connected"));
    try {
        // Parsing here lets a malformed tag be refused to the caller at once. The shared pointer
        // keeps the write alive until the queue is done with it.
        auto w = std::make_shared<PendingWrite>(PendingWrite{tag, raw::parse_raw_tcp_tag(tag), value, {}});
        // Without a bit nothing has to be read first, so a value that does not fit is also refused
        // at once instead of on the writer thread.
        if (!w->address.bit) {
            w->payload = raw::raw_tcp_encode(w->address.dtype, w->address.length, value, std::nullopt, {});
            raw::raw_tcp_write_request(w->address.offset, w->payload);  // range check before queueing
        }
        queue_write(writer_, weak_from_this(),
                    [w](BaseDriver& self) { static_cast<RawTcpDriver&>(self).execute_write(*w); });
        return WriteAck::sent();
    } catch (const WriteNotQueued& e) {
        // This handler comes before the general one so that a write the queue did not take answers
        // "not connected" rather than "refused".
        return WriteAck::not_connected(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("write %1: %2").arg(tag, what_text(e));
        _set_last_error(current_exception_kind(), text);
        return WriteAck::refused(text);
    }
}

// Runs on the writer after the caller was told "sent", so it lets no std::exception out and
// records the failure instead.
void RawTcpDriver::execute_write(const PendingWrite& w)
{
    try {
        const RawTcpAddress& a = w.address;
        QByteArray payload = w.payload;
        // A bit write takes two exchanges, a read and a write. As the writer runs its jobs one
        // after another, queued bit writes build on each other: setting bits 0 and 1 of a zero
        // byte writes 01, then reads 01 and writes 03.
        if (a.bit)
            payload = raw::raw_tcp_encode(a.dtype, a.length, w.value, a.bit, read_span(a.offset, a.length));
        const QByteArray ack = exchange(raw::raw_tcp_write_request(a.offset, payload), false);
        // Only 0x00 is a refusal; other bytes count as accepted. The reply to an uncounted
        // exchange is one byte long, so at(0) is valid.
        if (ack.at(0) == '\x00')
            throw DriverFailure(DriverErrorKind::Refused, "the device refused the write (0x00)");
    } catch (const std::exception& e) {
        _set_last_error(current_exception_kind(), QStringLiteral("write %1: %2").arg(w.tag, what_text(e)));
    }
}

bool RawTcpDriver::wait_writes_done(int ms) const
{
    return writer_.wait_idle(ms);
}

void RawTcpDriver::start_polling(const QStringList& tags, int interval_ms)
{
    struct Entry {
        QString tag;
        RawTcpAddress address;
        SubscriberSlot slot;
        raw::RawTcpType type;
    };
    struct RunState {
        std::vector<Entry> pb, cb;
        // The bytes from span_start up to, not including, span_end.
        qint64 span_start = 0, span_end = 0;
        // Belongs to this run's state, so each start_polling() call reads the CB tags anew.
        bool cb_read = false;
    };
    auto st = std::make_shared<RunState>();
    QStringList short_tags;
    for (const QString& tag : tags) {
        RawTcpAddress a;
        try {
            a = raw::parse_raw_tcp_tag(tag);
        } catch (const DriverFailure&) {
            continue;  // an address of another grammar gets no value
        }
        const int size = raw::raw_tcp_fixed_size(a.dtype);
        // Only PB tags are tested, as they share one decoding loop. A CB tag that is too short
        // fails alone in read_tag().
        if (a.kind == u"PB" && size > 0 && a.length < size) {
            // Its bytes could never decode: it would fail every cycle and
            // take the device's good addresses down with it.
            short_tags << tag;
            continue;
        }
        const raw::RawTcpType type = raw::raw_tcp_type(a.dtype);
        (a.kind == u"PB" ? st->pb : st->cb).push_back(Entry{tag, a, _subscriber_slot(tag), type});
    }
    if (!short_tags.isEmpty())
        _set_last_error(DriverErrorKind::BadAddress,
                        QStringLiteral("poll: %1: the length is too short for the data type; not polled")
                            .arg(short_tags.join(QStringLiteral(", "))));
    if (!st->pb.empty()) {
        // Starts at the maximum so that the first offset replaces it. PB:10:4:REAL and PB:20:2:INT
        // give the span 10 to 22: one 12-byte read, gap included, with the INT at index 10 of the
        // buffer.
        st->span_start = std::numeric_limits<qint64>::max();
        for (const Entry& e : st->pb) {
            st->span_start = std::min(st->span_start, e.address.offset);
            // Offset and length may each be the maximum, and their sum would overflow. The end
            // stays at the maximum instead, and the 16-bit check refuses the span when it is read.
            const qint64 end = e.address.length > std::numeric_limits<qint64>::max() - e.address.offset
                                   ? std::numeric_limits<qint64>::max()
                                   : e.address.offset + e.address.length;
            st->span_end = std::max(st->span_end, end);
        }
    }
    PollSchedule schedule;
    schedule.interval_s = std::max(0, interval_ms) / 1000.0;
    schedule.max_backoff_s = MAX_POLL_BACKOFF_S;
    // CB tags do not count, since nothing is left to poll once they have been read.
    schedule.has_addresses = !st->pb.empty();
    _start_polling_schedule(schedule, [this, st](PollRun& run) {
        if (!st->cb_read) {
            // Set before the reads, so a CB tag that fails is not tried again in this run.
            st->cb_read = true;
            for (const Entry& e : st->cb) {
                if (!run.running())
                    return CycleOutcome::idle();
                // read_tag() records its own errors and returns null, so one bad CB tag does not
                // keep the others from being read.
                const Value v = read_tag(e.tag);
                if (!v.is_null())
                    _notify(e.slot, v);
            }
        }
        if (st->pb.empty() || !run.running())
            return CycleOutcome::idle();
        if (!is_open())
            return CycleOutcome::tried(false);
        try {
            const QByteArray buf = read_span(st->span_start, st->span_end - st->span_start);
            // The run may have been stopped during the read; its values are then dropped, not
            // delivered late.
            if (!run.running())
                return CycleOutcome::idle();
            NotifyBatch batch(*this);
            for (const Entry& e : st->pb) {
                const qint64 from = e.address.offset - st->span_start;
                // The device may send fewer bytes than asked for. A tag wholly past the end gets
                // an empty view and one partly past it a shortened view, so sliced() stays inside
                // the buffer.
                const QByteArrayView bytes = from >= buf.size()
                                                 ? QByteArrayView()
                                                 : QByteArrayView(buf).sliced(from, std::min<qint64>(e.address.length, buf.size() - from));
                // A numeric type with a shortened view throws, which leaves the loop and fails the
                // cycle: with 11 bytes instead of 12, the INT at index 10 has one byte of its two.
                // A BOOL with no bytes gives false.
                const Value v = raw::raw_tcp_decode(e.type, e.address.dtype, bytes, e.address.bit);
                if (!v.is_null())
                    batch.notify(e.slot, v);
            }
            return CycleOutcome::tried(true);
        } catch (const std::exception& e) {
            _set_last_error(current_exception_kind(), QStringLiteral("poll: ") + what_text(e));
            return CycleOutcome::tried(false);
        }
    });
}

// The wait is the link's time-out plus half a second, 2.5 s with a 2 s time-out.
void RawTcpDriver::stop_polling()
{
    // Waits for the exchange in flight, so that no value arrives afterwards.
    _stop_poll_thread(link_.timeout() + std::chrono::milliseconds(500));
}

void register_raw_tcp_driver(DriverRegistry& registry)
{
    DriverEntry e{QStringLiteral("raw_tcp"), driver_factory<RawTcpDriver>(),
                  {{{QStringLiteral("host"), QStringLiteral("host"), Value("127.0.0.1")},
                    {QStringLiteral("port"), QStringLiteral("port"), Value(9000)},
                    {QStringLiteral("timeout"), QStringLiteral("timeout_s"), Value(2.0)}},
                   {}}};
    e.main_connection = false;  // a Data Exchange device only
    registry.add(std::move(e));
}

}  // namespace hmi::comms
