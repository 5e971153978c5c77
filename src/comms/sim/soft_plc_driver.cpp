#include "comms/sim/soft_plc_driver.h"

#include "project/soft_plc_retention_db.h"

#include <vector>

namespace hmi::comms {

SoftPlcDriver::SoftPlcDriver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("SoftPlcDriver"), std::move(clock))
{
}

SoftPlcDriver::~SoftPlcDriver() = default;

bool SoftPlcDriver::connect(const Settings& /*settings*/)
{
    _open_notifications();
    _set_connected(true, false);
    return true;
}

void SoftPlcDriver::disconnect()
{
    stop_polling();
    _stop_retention_flush();
    _set_connected(false, false);
    _close_notifications();
}

Value SoftPlcDriver::stored(const QString& tag) const
{
    std::lock_guard lk(values_mutex_);
    auto it = values_.constFind(tag);
    return it == values_.constEnd() ? Value(0) : *it;
}

Value SoftPlcDriver::read_tag(const QString& tag)
{
    return stored(tag);
}

WriteAck SoftPlcDriver::write_tag(const QString& tag, const Value& value)
{
    {
        std::lock_guard lk(values_mutex_);
        values_.insert(tag, value);
    }
    {
        // The notification below delivers the fresh value; the poll loop must
        // not deliver it again.
        std::lock_guard lk(announce_mutex_);
        pending_announce_.remove(tag);
    }
    {
        // Marked after storing: a flush sees the mark with the new value, or
        // finds the mark at its next run.
        std::lock_guard lk(dirty_mutex_);
        if (retentive_tags_.contains(tag))
            dirty_retentive_.insert(tag);
    }
    _notify(tag, value);
    return WriteAck::sent();
}

void SoftPlcDriver::subscribe(const QString& tag, ValueCallback callback)
{
    BaseDriver::subscribe(tag, std::move(callback));
    std::lock_guard lk(announce_mutex_);
    pending_announce_.insert(tag);
}

void SoftPlcDriver::start_polling(const QStringList& tags, int interval_ms)
{
    stop_polling();
    PollSchedule schedule;
    schedule.interval_s = interval_ms / 1000.0;
    _start_polling_schedule(schedule, announce_cycle(tags));
}

void SoftPlcDriver::stop_polling()
{
    _stop_poll_thread(std::chrono::seconds(2));
}

PollCycle SoftPlcDriver::announce_cycle(const QStringList& tags)
{
    struct RunState {
        QStringList tags;
        std::vector<SubscriberSlot> subscribers;
        std::vector<qsizetype> due;
    };
    auto st = std::make_shared<RunState>();
    st->tags = tags;
    st->subscribers.reserve(size_t(tags.size()));
    for (const QString& tag : tags)
        st->subscribers.push_back(_subscriber_slot(tag));
    st->due.reserve(size_t(tags.size()));

    return [this, st](PollRun&) {
        st->due.clear();
        {
            std::lock_guard lk(announce_mutex_);
            if (!pending_announce_.isEmpty()) {
                for (qsizetype i = 0; i < st->tags.size(); ++i)
                    if (pending_announce_.remove(st->tags[i]))
                        st->due.push_back(i);
            }
        }
        for (qsizetype i : st->due)
            _notify(st->subscribers[size_t(i)], stored(st->tags[i]));
        // The store is in memory: every tick is a successful cycle, also with
        // nothing to announce.
        return CycleOutcome::tried(true);
    };
}

void SoftPlcDriver::preload_retentive_values(const Dict& values)
{
    std::lock_guard lk(values_mutex_);
    for (const auto& [address, value] : values)
        values_.insert(address, value);
}

void SoftPlcDriver::set_retention_saver(RetentionSaver saver)
{
    std::lock_guard lk(flush_mutex_);
    saver_ = std::move(saver);
}

void SoftPlcDriver::set_retentive_tags(const QStringList& tag_addresses, const QString& db_path)
{
    bool start = false;
    {
        std::lock_guard lk(dirty_mutex_);
        retentive_tags_ = QSet<QString>(tag_addresses.begin(), tag_addresses.end());
        retention_db_path_ = db_path;
        start = !retentive_tags_.isEmpty();
    }
    if (start && !_flush_thread.running()) {
        auto self = weak_from_this().lock();
        if (!self)
            throw std::logic_error("a driver must be owned by std::shared_ptr before it keeps values");
        _flush_thread.start(std::move(self), clock_ptr(), [this](PollRun& run) { flush_loop(run); },
                            [this](const QString& text) { _set_last_error(DriverErrorKind::Other, QStringLiteral("retention: ") + text); });
    }
}

void SoftPlcDriver::flush_loop(PollRun& run)
{
    while (run.sleep_for_seconds(RETENTION_FLUSH_INTERVAL_S)) {
        // A failed save leaves its values marked, so the next period retries
        // them; the thread keeps running. Only changes of state are logged.
        try {
            flush_retention_now();
        } catch (const std::exception&) {
        }
    }
}

void SoftPlcDriver::flush_retention_now()
{
    // Flushes run one at a time, each from its snapshot to the end of its
    // save; writers only ever wait for the short snapshot.
    std::lock_guard flush_lock(flush_mutex_);
    QString path;
    Dict snapshot;
    {
        std::lock_guard lk(dirty_mutex_);
        path = retention_db_path_;
        if (path.isEmpty() || dirty_retentive_.isEmpty())
            return;
        std::lock_guard vk(values_mutex_);
        for (const QString& address : std::as_const(dirty_retentive_))
            snapshot.set(address, values_.value(address));
        dirty_retentive_.clear();
    }
    try {
        if (saver_)
            saver_(path, snapshot);
        else
            save_values(path, snapshot);
    } catch (const std::exception& e) {
        {
            std::lock_guard lk(dirty_mutex_);
            for (const auto& entry : snapshot)
                dirty_retentive_.insert(entry.first);
        }
        const QString text = QString::fromUtf8(e.what());
        // Remembered only once written: a line the log held back is said again.
        const bool said = (flush_failing_ && text == last_flush_error_)
                          || _set_last_error(DriverErrorKind::Other, QStringLiteral("retention save: ") + text);
        flush_failing_ = true;
        last_flush_error_ = said ? text : QString();
        throw;
    }
    if (flush_failing_) {
        flush_failing_ = false;
        last_flush_error_.clear();
        _log_info(QStringLiteral("retention save: values saved again"));
    }
}

void SoftPlcDriver::_stop_retention_flush()
{
    _flush_thread.stop(std::chrono::seconds(2));
    flush_retention_now();
    std::lock_guard lk(dirty_mutex_);
    retentive_tags_.clear();
    retention_db_path_.clear();
}

}  // namespace hmi::comms
