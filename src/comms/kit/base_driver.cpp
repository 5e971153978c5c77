#include "comms/kit/base_driver.h"

#include "core/error_log.h"
#include "core/pycompat.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace hmi::comms {

void driver_console_line(const QString& prefix, const QString& text)
{
    const QByteArray line = '[' + prefix.toUtf8() + QByteArrayLiteral("] ") + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

// --- PollRun / LoopThread ---------------------------------------------------

PollRun::PollRun(std::shared_ptr<const Clock> clock, std::uint64_t generation)
    : clock_(clock ? std::move(clock) : Clock::steady()), generation_(generation)
{
}

LoopThread::~LoopThread()
{
    if (auto run = current())
        run->stop();
}

std::shared_ptr<PollRun> LoopThread::current() const
{
    std::lock_guard lk(mutex_);
    return run_;
}

void LoopThread::start(std::shared_ptr<void> keep_alive, std::shared_ptr<const Clock> clock, Body body,
                       ErrorSink on_error)
{
    std::shared_ptr<PollRun> run;
    {
        std::lock_guard lk(mutex_);
        if (run_)
            run_->stop();
        run = std::make_shared<PollRun>(std::move(clock), ++generation_);
        run_ = run;
    }
    auto finish = [](PollRun& r) {
        {
            std::lock_guard lk(r.done_mutex_);
            r.done_ = true;
        }
        r.done_cv_.notify_all();
    };
    try {
        std::thread([keep = std::move(keep_alive), run, body = std::move(body), on_error = std::move(on_error),
                     finish]() mutable {
            {
                std::lock_guard lk(run->done_mutex_);
                run->thread_id_ = std::this_thread::get_id();
            }
            try {
                body(*run);
            } catch (...) {
                QString text = exception_message(std::current_exception());
                if (on_error) {
                    try {
                        on_error(text);
                    } catch (...) {
                    }
                }
            }
            body = nullptr;
            on_error = nullptr;
            finish(*run);
            keep.reset();  // may destroy the driver, on this thread
        }).detach();
    } catch (...) {
        run->stop();
        finish(*run);
        throw;
    }
}

bool LoopThread::stop(std::chrono::milliseconds wait_for)
{
    auto run = current();
    if (!run)
        return true;
    run->stop();
    std::unique_lock lk(run->done_mutex_);
    if (wait_for > std::chrono::milliseconds::zero() && run->thread_id_ != std::this_thread::get_id())
        run->done_cv_.wait_for(lk, wait_for, [&] { return run->done_; });
    return run->done_;
}

bool LoopThread::wait(std::chrono::milliseconds wait_for) const
{
    auto run = current();
    if (!run)
        return true;
    std::unique_lock lk(run->done_mutex_);
    if (run->thread_id_ != std::this_thread::get_id())
        run->done_cv_.wait_for(lk, wait_for, [&] { return run->done_; });
    return run->done_;
}

bool LoopThread::running() const
{
    auto run = current();
    return run && run->running();
}

bool LoopThread::alive() const
{
    auto run = current();
    if (!run)
        return false;
    std::lock_guard lk(run->done_mutex_);
    return !run->done_;
}

// --- BaseDriver -------------------------------------------------------------

BaseDriver::BaseDriver(QString class_name, std::shared_ptr<const Clock> clock)
    : class_name_(std::move(class_name)),
      logger_(&get_logger(QString(QStringLiteral("comms.") + class_name_))),
      clock_(clock ? std::move(clock) : Clock::steady())
{
}

BaseDriver::~BaseDriver() = default;

bool BaseDriver::has_answered() const
{
    return answered_.load(std::memory_order_acquire);
}

std::shared_ptr<SubscriberSlot::Entry>& BaseDriver::entry_locked(const QString& tag)
{
    auto& entry = subs_[tag];
    if (!entry) {
        entry = std::make_shared<SubscriberSlot::Entry>();
        entry->address = tag;
        entry->match_key = tag.trimmed().toUpper();
    }
    return entry;
}

void BaseDriver::subscribe(const QString& tag, ValueCallback callback)
{
    std::lock_guard lk(subs_mutex_);
    const auto& entry = entry_locked(tag);
    if (entry->append(std::move(callback)) == 1) {
        subs_order_.push_back(entry);
        subs_count_.store(subs_order_.size(), std::memory_order_release);
    }
}

std::size_t SubscriberSlot::Entry::append(ValueCallback callback)
{
    const std::size_t n = count.load(std::memory_order_relaxed);
    if (n > 0 && n % CHUNK == 0) {
        tail->next = std::make_unique<Chunk>();
        tail = tail->next.get();
    }
    tail->items[n % CHUNK] = std::move(callback);
    count.store(n + 1, std::memory_order_release);
    return n + 1;
}

SubscriberSlot BaseDriver::_subscriber_slot(const QString& tag)
{
    std::lock_guard lk(subs_mutex_);
    return SubscriberSlot(entry_locked(tag));
}

void BaseDriver::call_subscribers(SubscriberSlot::Entry& entry, const Value& value)
{
    std::lock_guard gate(gate_mutex_);
    call_subscribers_gated(entry, value);
}

void BaseDriver::call_subscribers_gated(SubscriberSlot::Entry& entry, const Value& value)
{
    if (!gate_open_.load(std::memory_order_acquire))
        return;  // disconnected: the subscribers may be gone
    const std::size_t n = entry.count.load(std::memory_order_acquire);
    const SubscriberSlot::Entry::Chunk* chunk = &entry.head;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && i % SubscriberSlot::Entry::CHUNK == 0)
            chunk = chunk->next.get();
        const ValueCallback& cb = chunk->items[i % SubscriberSlot::Entry::CHUNK];
        // Each subscriber under its own catch: one broken listener must not
        // starve the others or fail the poll cycle.
        try {
            cb(value);
        } catch (...) {
            if (!entry.failure_logged.load(std::memory_order_relaxed)
                && _log_warning(QStringLiteral("subscriber of %1 failed: %2")
                                    .arg(entry.address, exception_message(std::current_exception()))))
                entry.failure_logged.store(true, std::memory_order_relaxed);
        }
    }
}

void BaseDriver::_notify(const QString& tag, const Value& value)
{
    SubscriberSlot::Entry* entry = nullptr;
    {
        std::lock_guard lk(subs_mutex_);
        auto it = subs_.constFind(tag);
        if (it == subs_.constEnd())
            return;
        entry = it->get();  // entries live as long as the driver
    }
    call_subscribers(*entry, value);
}

void BaseDriver::_notify(const SubscriberSlot& slot, const Value& value)
{
    if (slot.entry_)
        call_subscribers(*slot.entry_, value);
}

void BaseDriver::_notify_any_case(const QString& tag, const Value& value)
{
    // Drivers announce their pseudo-tags in upper case already: no copy then.
    bool has_lower = false;
    for (const QChar c : tag)
        has_lower = has_lower || c.isLower();
    const QString key = has_lower ? tag.toUpper() : tag;
    QVarLengthArray<SubscriberSlot::Entry*, 4> matches;
    {
        std::lock_guard lk(subs_mutex_);
        for (const auto& entry : subs_order_)
            if (entry->match_key == key)
                matches.push_back(entry.get());
    }
    for (SubscriberSlot::Entry* entry : matches)
        call_subscribers(*entry, value);
}

void BaseDriver::match_again(AnyCaseTarget& target)
{
    std::lock_guard lk(subs_mutex_);
    target.matches_.clear();
    for (const auto& entry : subs_order_)
        if (entry->match_key == target.key_)
            target.matches_.push_back(entry.get());  // entries live as long as the driver
    target.seen_ = subs_order_.size();
}

void BaseDriver::_notify_any_case(AnyCaseTarget& target, const Value& value)
{
    for (SubscriberSlot::Entry* entry : any_case_matches(target))
        call_subscribers(*entry, value);
}

bool BaseDriver::_set_last_error(DriverErrorKind kind, const QString& message)
{
    _store_last_error(kind, message);
    return _log_warning(message);
}

void BaseDriver::_store_last_error(DriverErrorKind kind, const QString& message)
{
    std::lock_guard lk(error_mutex_);
    last_error_ = DriverError{kind == DriverErrorKind::None ? DriverErrorKind::Other : kind, message};
}

QString BaseDriver::last_error() const
{
    std::lock_guard lk(error_mutex_);
    return last_error_.text;
}

DriverErrorKind BaseDriver::last_error_kind() const
{
    std::lock_guard lk(error_mutex_);
    return last_error_.kind;
}

DriverError BaseDriver::last_failure() const
{
    std::lock_guard lk(error_mutex_);
    return last_error_;
}

bool BaseDriver::_log_warning(const QString& message) const
{
    // The driver is one device: a flood of one device's failures holds back
    // its own lines, never another device's of the same kind.
    return logger_->warning(LogSubject(this), "%s", message);
}

void BaseDriver::_log_info(const QString& message) const
{
    logger_->info("%s", message);
}

void BaseDriver::set_connection_status_callback(StatusCallback callback)
{
    auto cb = callback ? std::make_shared<const StatusCallback>(std::move(callback)) : nullptr;
    std::lock_guard lk(status_mutex_);
    status_callback_ = std::move(cb);
}

void BaseDriver::set_room_gate(RoomGate gate)
{
    auto g = gate ? std::make_shared<const RoomGate>(std::move(gate)) : nullptr;
    std::lock_guard lk(status_mutex_);
    room_gate_ = std::move(g);
}

std::shared_ptr<const RoomGate> BaseDriver::room_gate() const
{
    std::lock_guard lk(status_mutex_);
    return room_gate_;
}

bool BaseDriver::_has_room() const
{
    const std::shared_ptr<const RoomGate> gate = room_gate();
    return !gate || (*gate)(std::chrono::steady_clock::now());
}

bool BaseDriver::_wait_for_room(const std::function<bool()>& go_on)
{
    const std::shared_ptr<const RoomGate> gate = room_gate();
    if (!gate)
        return true;
    const auto slice = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(ROOM_WAIT_SLICE_S));
    while (!(*gate)(std::chrono::steady_clock::now() + slice)) {
        _set_last_poll_at(clock_->now());
        if (!go_on())
            return false;
    }
    return true;
}

void BaseDriver::_call_status_callback(bool connected)
{
    std::shared_ptr<const StatusCallback> cb;
    {
        std::lock_guard lk(status_mutex_);
        cb = status_callback_;
    }
    if (!cb)
        return;
    std::lock_guard gate(gate_mutex_);
    if (!gate_open_.load(std::memory_order_acquire))
        return;  // disconnected: the listener may be gone
    try {
        (*cb)(connected);
    } catch (...) {
        _log_warning(QStringLiteral("connection status listener failed: %1")
                         .arg(exception_message(std::current_exception())));
    }
}

void BaseDriver::_close_notifications()
{
    gate_open_.store(false, std::memory_order_release);
    std::lock_guard barrier(gate_mutex_);  // one being handed out finishes first
}

void BaseDriver::_set_connected(bool connected, bool notify)
{
    const bool old = connected_.exchange(connected, std::memory_order_acq_rel);
    if (notify && old != connected)
        _call_status_callback(connected);
}

void BaseDriver::_set_last_poll_at(std::optional<Clock::time_point> at)
{
    last_poll_at_.store(at ? at->time_since_epoch().count() : NEVER, std::memory_order_release);
}

std::optional<double> BaseDriver::seconds_since_last_poll() const
{
    const auto at = last_poll_at_.load(std::memory_order_acquire);
    if (at == NEVER)
        return std::nullopt;
    return clock_->seconds_since(Clock::time_point(Clock::duration(at)));
}

void BaseDriver::_watch_poll(const PollSchedule& schedule, bool own_thread)
{
    poll_longest_pause_s_.store(std::max(schedule.interval_s, schedule.max_backoff_s), std::memory_order_release);
    poll_watch_own_thread_.store(own_thread, std::memory_order_release);
    poll_watch_started_.store(clock_->now().time_since_epoch().count(), std::memory_order_release);
    poll_watched_.store(true, std::memory_order_release);
}

double BaseDriver::poll_stall_after_s() const
{
    return std::max({POLL_STALL_S, 2 * poll_longest_pause_s_.load(std::memory_order_acquire),
                     2 * request_deadline_s_.load(std::memory_order_acquire)});
}

namespace {
// The driver whose poll cycle runs on this thread, for note_request_done.
thread_local BaseDriver* t_cycle_driver = nullptr;
}  // namespace

RequestProgressScope::RequestProgressScope(BaseDriver& driver) noexcept : previous_(t_cycle_driver)
{
    t_cycle_driver = &driver;
}

RequestProgressScope::~RequestProgressScope()
{
    t_cycle_driver = previous_;
}

void BaseDriver::note_request_done() noexcept
{
    if (t_cycle_driver)
        t_cycle_driver->_note_progress();
}

void BaseDriver::_note_progress() noexcept
{
    last_progress_at_.store(clock_->now().time_since_epoch().count(), std::memory_order_release);
}

std::optional<double> BaseDriver::seconds_since_progress() const
{
    const auto at = std::max(last_progress_at_.load(std::memory_order_acquire),
                             last_poll_at_.load(std::memory_order_acquire));
    if (at == NEVER)
        return std::nullopt;
    return clock_->seconds_since(Clock::time_point(Clock::duration(at)));
}

bool BaseDriver::poll_stalled() const
{
    if (!poll_watched_.load(std::memory_order_acquire))
        return false;
    if (poll_watch_own_thread_.load(std::memory_order_acquire)) {
        if (!_poll_thread.running())
            return false;  // stopped
        if (!_poll_thread.alive())
            return true;  // ended on its own
    }
    const auto started = Clock::time_point(Clock::duration(poll_watch_started_.load(std::memory_order_acquire)));
    const double since_start = clock_->seconds_since(started);
    // Progress, not finished cycles: a cycle of many slow answers may take
    // far longer than the stall time while every request of it is answered.
    const std::optional<double> since_progress = seconds_since_progress();
    // A loop restarted after a long quiet spell counts from its start.
    return std::min(since_start, since_progress.value_or(since_start)) > poll_stall_after_s();
}

bool BaseDriver::poll_thread_alive() const
{
    return _poll_thread.alive();
}

void BaseDriver::_note_poll_cycle(bool any_tag_succeeded)
{
    _set_last_poll_at(clock_->now());
    if (any_tag_succeeded) {
        answered_.store(true, std::memory_order_release);
        failed_cycles_.store(0, std::memory_order_release);
        bool expected = false;
        // The state changes before the listener runs, so it sees the new state;
        // the exchange makes the change (and its callback) happen once.
        if (connected_.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            _call_status_callback(true);
    } else {
        const int failed = failed_cycles_.fetch_add(1, std::memory_order_acq_rel) + 1;
        bool expected = true;
        if (failed >= DISCONNECT_AFTER_FAILED_CYCLES
            && connected_.compare_exchange_strong(expected, false, std::memory_order_acq_rel))
            _call_status_callback(false);
    }
}

Dict BaseDriver::read_tags(const QStringList& tags)
{
    Dict result;
    const double budget = initial_read_budget_s();
    const auto deadline = Clock::add(clock_->now(), Clock::from_seconds(budget));
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (clock_->now() > deadline) {
            _set_last_error(DriverErrorKind::Timeout, QStringLiteral("initial read: stopped after %1s, %2 tag(s) not read")
                                .arg(format_fixed(budget, 0))
                                .arg(tags.size() - i));
            break;
        }
        Value v = read_tag(tags[i]);
        if (!v.is_null())
            result.set(tags[i], std::move(v));
    }
    return result;
}

void BaseDriver::_start_poll_thread(LoopThread::Body body)
{
    auto self = weak_from_this().lock();
    if (!self)
        throw std::logic_error("a driver must be owned by std::shared_ptr before it polls");
    _poll_thread.start(std::move(self), clock_, std::move(body),
                       [this](const QString& text) { _set_last_error(DriverErrorKind::Other, QStringLiteral("poll loop: ") + text); });
}

void BaseDriver::_start_polling_schedule(const PollSchedule& schedule, PollCycle cycle)
{
    _watch_poll(schedule, true);
    _start_poll_thread([this, schedule, cycle = std::move(cycle)](PollRun& run) {
        PollScheduler::run(*this, run, schedule, cycle);
    });
}

bool BaseDriver::_stop_poll_thread(std::chrono::milliseconds wait)
{
    if (poll_watch_own_thread_.load(std::memory_order_acquire))
        _unwatch_poll();
    return _poll_thread.stop(wait);
}

}  // namespace hmi::comms
