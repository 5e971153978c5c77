#include "comms/logix/ab_driver.h"

#include "comms/kit/driver_registry.h"
#include "comms/kit/ordered_writer.h"
#include "core/pycompat.h"
#include "core/record.h"

#include <QHash>


namespace hmi::comms {

using logix::LogixClient;
using logix::TagReply;

namespace {

void console_line(const QString& text)
{
    driver_console_line(QStringLiteral("AB"), text);
}

bool is_connection_status(const QString& status)
{
    return status == u"Connection failure" || status == u"Connection lost";
}

bool is_connection_kind(DriverErrorKind kind)
{
    return kind == DriverErrorKind::TransportLost || kind == DriverErrorKind::Timeout;
}

}  // namespace

ABDriver::ABDriver(std::shared_ptr<const Clock> clock) : BaseDriver(QStringLiteral("ABDriver"), std::move(clock)) {}

ABDriver::~ABDriver()
{
    stop_writer();
    if (const auto c = client())
        c->shutdown();
}

std::shared_ptr<LogixClient> ABDriver::client() const
{
    std::lock_guard lock(mutex_);
    return client_;
}

QSet<QString> ABDriver::bad_tags() const
{
    std::lock_guard lock(mutex_);
    return bad_tags_;
}

QSet<QString> ABDriver::solo_tags() const
{
    std::lock_guard lock(mutex_);
    return solo_tags_;
}

bool ABDriver::connect(const Settings& settings)
{
    LogixClient::Options o;
    o.host = str(settings, u"host", QStringLiteral("192.168.1.1")).trimmed();
    o.port = std::uint16_t(std::clamp<std::int64_t>(integer(settings, u"port", enip::kPort), 1, 65535));
    // "host:port" names another port (not for IPv6 literals, which hold colons of their own).
    if (o.host.count(u':') == 1) {
        bool ok = false;
        const int port = o.host.section(u':', 1).toInt(&ok);
        if (ok && port > 0 && port < 65536) {
            o.port = std::uint16_t(port);
            o.host = o.host.section(u':', 0, 0);
        }
    }
    o.slot = int(std::clamp<std::int64_t>(integer(settings, u"slot", 0), 0, 255));
    o.timeout = std::chrono::milliseconds(TIMEOUT_MS);
    auto fresh = std::make_shared<LogixClient>(o);
    std::shared_ptr<LogixClient> old;
    stop_writer();
    {
        std::lock_guard lock(mutex_);
        bad_tags_.clear();
        solo_tags_.clear();
        ++exclusions_version_;
        old = std::exchange(client_, fresh);
        writes_ = std::make_shared<OrderedWriter>(MAX_QUEUED_WRITES);
    }
    if (old)
        old->shutdown();
    try {
        const QString status = fresh->open();
        if (status != u"Success") {
            record(DriverErrorKind::Refused, QStringLiteral("connect: ") + status);
            return false;
        }
    } catch (const DriverFailure& e) {
        const QString text = QString::fromUtf8(e.what());
        console_line(QStringLiteral("connect error: ") + text);
        record(e.kind(), QStringLiteral("connect: ") + text);
        return false;
    }
    return true;
}

void ABDriver::disconnect()
{
    std::shared_ptr<LogixClient> old;
    {
        std::lock_guard lock(mutex_);
        old = client_;
    }
    // Wake a request of the poll thread first, so that stopping does not
    // wait out its time-out; the socket is closed only once it is free.
    _stop_poll_thread();
    if (old)
        old->shutdown();
    stop_polling();
    stop_writer();
    {
        std::lock_guard lock(mutex_);
        if (client_ == old)
            client_.reset();
    }
    if (old)
        old->close();
}

Value ABDriver::decode_value(const TagReply& reply)
{
    if (!reply.is_raw)
        return reply.value;
    const qsizetype nul = reply.raw.indexOf('\0');
    return Value(decode_utf8_replace(nul < 0 ? QByteArrayView(reply.raw) : QByteArrayView(reply.raw).first(nul)));
}

Value ABDriver::read_tag(const QString& tag)
{
    const auto c = client();
    if (!c)
        return {};
    try {
        const TagReply r = c->read(tag);
        if (r.ok())
            return decode_value(r);
        record(is_connection_status(r.status) ? DriverErrorKind::TransportLost : DriverErrorKind::Refused,
               QStringLiteral("read %1: %2").arg(tag, r.status));
    } catch (const DriverFailure& e) {
        const QString text = QString::fromUtf8(e.what());
        console_line(QStringLiteral("read_tag %1: %2").arg(tag, text));
        record(e.kind(), QStringLiteral("read %1: %2").arg(tag, text));
    }
    return {};
}

WriteAck ABDriver::write_tag(const QString& tag, const Value& value)
{
    std::shared_ptr<LogixClient> c;
    std::shared_ptr<OrderedWriter> wq;
    {
        std::lock_guard lock(mutex_);
        c = client_;
        wq = writes_;
    }
    if (!c || !wq)
        return WriteAck::not_connected(QStringLiteral("not connected"));
    // A write goes out over the connection it was queued for; the writer
    // reaches the driver only while it sends, to record a failure.
    try {
        queue_write(*wq, weak_from_this(), [c, tag, value](BaseDriver& self) {
            static_cast<ABDriver&>(self).execute_write(*c, tag, value);
        });
    } catch (const WriteNotQueued&) {
        return WriteAck::not_connected(QStringLiteral("not connected"));
    } catch (const DriverFailure& e) {
        const QString text = QStringLiteral("write %1: %2").arg(tag, QString::fromUtf8(e.what()));
        record(e.kind(), text);
        return WriteAck::refused(text);
    }
    return WriteAck::sent();
}

void ABDriver::execute_write(LogixClient& c, const QString& tag, const Value& value)
{
    QString failure;
    DriverErrorKind kind = DriverErrorKind::Refused;
    try {
        const QString status = c.write(tag, value);
        if (status != u"Success")
            failure = status;
        if (is_connection_status(status))
            kind = DriverErrorKind::TransportLost;
    } catch (const DriverFailure& e) {
        failure = QString::fromUtf8(e.what());
        kind = e.kind();
        console_line(QStringLiteral("write_tag %1: %2").arg(tag, failure));
    }
    if (!failure.isEmpty())
        record(kind, QStringLiteral("write %1: %2").arg(tag, failure));
}

void ABDriver::stop_writer()
{
    std::shared_ptr<OrderedWriter> wq;
    {
        std::lock_guard lock(mutex_);
        wq = writes_;
    }
    if (wq)
        wq->stop();
}

Dict ABDriver::read_tags(const QStringList& tags)
{
    Dict result;
    const auto c = client();
    if (!c)
        return result;
    const double budget = initial_read_budget_s();
    const auto deadline = Clock::add(clock().now(), Clock::from_seconds(budget));
    for (qsizetype at = 0; at < tags.size(); at += INITIAL_READ_CHUNK) {
        if (clock().now() > deadline) {
            record(DriverErrorKind::Timeout, QStringLiteral("initial read: stopped after %1s, %2 tag(s) not read")
                                                 .arg(format_fixed(budget, 0))
                                                 .arg(tags.size() - at));
            break;
        }
        const QStringList chunk = tags.mid(at, INITIAL_READ_CHUNK);
        try {
            for (const TagReply& r : c->read(chunk))
                if (r.ok())
                    result.set(r.tag, decode_value(r));
        } catch (const DriverFailure&) {
            // One unreadable tag costs only itself.
            for (const QString& tag : chunk) {
                try {
                    const TagReply r = c->read(tag);
                    if (r.ok())
                        result.set(tag, decode_value(r));
                } catch (const DriverFailure&) {
                }
            }
        }
    }
    return result;
}

void ABDriver::start_polling(const QStringList& tags, int interval_ms)
{
    stop_polling();
    PollSchedule schedule;
    schedule.interval_s = interval_ms / 1000.0;
    schedule.max_backoff_s = MAX_POLL_BACKOFF_S;
    schedule.has_addresses = !tags.isEmpty();
    _start_polling_schedule(schedule, poll_cycle(tags));
}

void ABDriver::stop_polling()
{
    if (!_stop_poll_thread(std::chrono::milliseconds(STOP_POLLING_JOIN_MS)))
        record(DriverErrorKind::Other,
               QStringLiteral("stop_polling: poll thread still running after %1s -- disconnect() is closing the socket "
                              "out from under it anyway; a following reconnect may briefly overlap with its last "
                              "in-flight request")
                   .arg(STOP_POLLING_JOIN_MS / 1000));
}

PollCycle ABDriver::poll_cycle(const QStringList& tags)
{
    // What a cycle needs is worked out once and again only when the
    // exclusions change: the batch (the same list each cycle, so the client
    // keeps its packets), the subscribers of each batch tag, and the replies,
    // whose entries are reused.
    struct CyclePlan {
        QHash<QString, SubscriberSlot> subscribers;  // resolved once; later subscriptions show through them
        std::uint64_t version = ~std::uint64_t(0);
        QStringList batch, singles;
        std::vector<SubscriberSlot> batch_slots;
        std::vector<TagReply> replies;
    };
    auto plan = std::make_shared<CyclePlan>();
    for (const QString& t : tags)
        plan->subscribers.insert(t, _subscriber_slot(t));
    return [this, tags, plan](PollRun& run) -> CycleOutcome {
        const auto c = client();
        if (!c)
            return CycleOutcome::finish();
        CyclePlan& p = *plan;
        {
            std::unique_lock lock(mutex_);
            if (p.version != exclusions_version_) {
                const QSet<QString> bad = bad_tags_;
                const QSet<QString> solo = solo_tags_;
                p.version = exclusions_version_;
                lock.unlock();
                p.batch.clear();
                p.singles.clear();
                p.batch_slots.clear();
                for (const QString& t : tags) {
                    if (bad.contains(t))
                        continue;
                    if (solo.contains(t)) {
                        p.singles << t;
                    } else {
                        p.batch << t;
                        p.batch_slots.push_back(p.subscribers.value(t));
                    }
                }
            }
        }
        bool any = false;
        auto deliver = [&](const TagReply& r, const SubscriberSlot& slot) {
            _notify(slot, decode_value(r));
            any = true;
        };
        auto exclude = [&](const QString& t, const QString& why) {
            {
                std::lock_guard lock(mutex_);
                bad_tags_.insert(t);
                solo_tags_.remove(t);
                ++exclusions_version_;
            }
            record(DriverErrorKind::BadAddress, QStringLiteral("bad tag, excluding from further polls: %1: %2").arg(t, why));
        };
        auto mark_solo = [&](const TagReply& r) {
            if (!r.is_raw)
                return;
            std::lock_guard lock(mutex_);
            solo_tags_.insert(r.tag);
            ++exclusions_version_;
        };
        // Reads tags one at a time; false once the connection failed (the
        // rest stay polled) or the run was stopped.
        auto one_by_one = [&](const QStringList& list) {
            for (const QString& t : list) {
                if (!run.running())
                    return false;
                try {
                    TagReply r = c->read(t);
                    r.tag = t;
                    if (r.ok()) {
                        mark_solo(r);
                        deliver(r, p.subscribers.value(t));
                    } else if (is_connection_status(r.status)) {
                        record(DriverErrorKind::TransportLost,
                               QStringLiteral("tag read failed, connection issue -- not excluding: %1: %2").arg(t, r.status));
                        return false;
                    } else {
                        exclude(t, r.status);
                    }
                } catch (const DriverFailure& e) {
                    if (!run.running())
                        return false;
                    const QString text = QString::fromUtf8(e.what());
                    if (is_connection_kind(e.kind())) {
                        record(e.kind(),
                               QStringLiteral("tag read failed, connection issue -- not excluding: %1: %2").arg(t, text));
                        return false;
                    }
                    exclude(t, text);
                }
            }
            return true;
        };

        bool go_on = true;
        if (!p.batch.isEmpty()) {
            try {
                c->read(p.batch, p.replies);
                for (std::size_t i = 0; i < p.replies.size(); ++i) {
                    const TagReply& r = p.replies[i];
                    if (!r.ok())
                        continue;  // asked for again next cycle
                    mark_solo(r);
                    deliver(r, p.batch_slots[i]);
                }
            } catch (const DriverFailure& e) {
                if (!run.running())
                    return CycleOutcome::finish();
                record(e.kind(), QStringLiteral("poll cycle: %1 -- isolating bad tag(s)").arg(QString::fromUtf8(e.what())));
                // The batch as it was this cycle, whatever the isolation changes.
                const QStringList batch = p.batch;
                go_on = one_by_one(batch);
            }
        }
        if (go_on && run.running()) {
            const QStringList singles = p.singles;
            one_by_one(singles);
        }
        if (!run.running())
            return CycleOutcome::finish();
        if (tags.isEmpty())
            return CycleOutcome::idle();
        return CycleOutcome::tried(any);
    };
}

void register_enip_drivers(DriverRegistry& registry)
{
    DriverEntry e{QStringLiteral("ab_plc"), driver_factory<ABDriver>(),
                  {{{QStringLiteral("host"), QStringLiteral("host"), Value("192.168.1.1")},
                    {QStringLiteral("slot"), QStringLiteral("slot"), Value(0)}},
                   {}}};
    e.main_connection = true;
    e.initial_read = true;
    registry.add(std::move(e));
}

}  // namespace hmi::comms
