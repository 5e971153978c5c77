#include "comms/device_io_manager.h"

#include "comms/kit/driver_capabilities.h"
#include "comms/kit/unsupported_protocol_driver.h"
#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace hmi::comms {

namespace {

QString exception_message()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// "<type>: <message>" of the exception being handled.
QString exception_kind_and_message()
{
    return describe_current_exception().section(u'\n', 0, 0);
}

// Why a connect of a closed manager fails.
constexpr const char* CLOSED_TEXT = "the project is closing";

template <class Map, class K>
auto value_or(const Map& m, const K& key, typename Map::mapped_type def)
{
    auto it = m.constFind(key);
    return it == m.constEnd() ? def : *it;
}

}  // namespace

// Status callbacks of drivers may run while the manager goes away: they check
// this under its shared lock, and the destructor clears it under the exclusive one.
struct DeviceIOManager::Lifetime {
    std::shared_mutex mutex;
    bool alive = true;
};

DeviceIOManager::DeviceIOManager(std::shared_ptr<const DriverRegistry> registry, std::shared_ptr<const Clock> clock)
    : registry_(std::move(registry)),
      clock_(clock ? std::move(clock) : Clock::steady()),
      log_(get_logger(u"comms.DeviceIOManager")),
      lifetime_(std::make_shared<Lifetime>()),
      _modules(std::make_shared<Table>())
{
    if (!registry_)
        throw std::invalid_argument("DeviceIOManager needs a driver registry");
}

// One device's connect on its own thread. The thread sets `done` under the
// manager's state lock and this job's lock; a pass that stops waiting sets
// `orphaned` under this job's lock, so exactly one of them hands the result on.
struct DeviceIOManager::ConnectJob {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool orphaned = false;
    std::optional<ConnectResult> result;  // nullopt: healthy already, nothing was done
};

DeviceIOManager::~DeviceIOManager()
{
    // The connects running on their own threads use the manager: each is
    // told to stop (close) and waited for.
    close();
    {
        std::unique_lock lk(state_mutex_);
        _jobs_cv.wait(lk, [this] { return _job_threads == 0; });
    }
    {
        std::unique_lock lk(lifetime_->mutex);
        lifetime_->alive = false;
    }
    std::vector<std::shared_ptr<BaseDriver>> drivers;
    {
        std::lock_guard lk(state_mutex_);
        for (auto& [id, d] : _drivers)
            drivers.push_back(std::move(d));
        _drivers.clear();
    }
    for (auto& d : drivers) {
        try {
            d->disconnect();
        } catch (...) {
            log_.warning("disconnect at shutdown failed: %s", exception_message());
        }
    }
}

// --- device table -------------------------------------------------------------

std::shared_ptr<std::recursive_mutex> DeviceIOManager::_lock_for(const QString& device_id)
{
    std::lock_guard lk(_device_locks_guard);
    auto& lock = _device_locks[device_id];
    if (!lock)
        lock = std::make_shared<std::recursive_mutex>();
    return lock;
}

std::shared_ptr<const DeviceIOManager::Table> DeviceIOManager::table() const
{
    std::lock_guard lk(state_mutex_);
    return _modules;
}

std::optional<Dict> DeviceIOManager::module(const QString& device_id) const
{
    const auto t = table();
    auto it = t->index.constFind(device_id);
    if (it == t->index.constEnd())
        return std::nullopt;
    return t->rows[*it].second;
}

QString DeviceIOManager::device_name(const QString& device_id) const
{
    if (auto m = module(device_id))
        if (const Value* name = m->find(u"name"))
            return name->to_text();
    return device_id;
}

void DeviceIOManager::configure(const List& modules)
{
    auto next = std::make_shared<Table>();
    QStringList ids;
    for (const Value& v : modules) {
        const Dict rec = v.is_dict() ? v.as_dict() : Dict();
        const Value* id = rec.find(u"device_id");
        if (!id)
            throw std::invalid_argument("a Data Exchange device record has no device_id");
        const QString key = id->to_text();
        ids.append(key);
        auto it = next->index.constFind(key);
        if (it == next->index.constEnd()) {
            next->index.insert(key, next->rows.size());
            next->rows.emplace_back(key, rec);
        } else {
            next->rows[*it].second = rec;  // first position, last record
        }
    }
    QStringList gone;
    {
        std::lock_guard lk(state_mutex_);
        for (const auto& [id, d] : _drivers)
            if (!ids.contains(id))
                gone.append(id);
    }
    for (const QString& id : gone)
        disconnect_one(id);
    std::lock_guard lk(state_mutex_);
    _modules = std::move(next);
}

std::pair<std::shared_ptr<BaseDriver>, Settings> DeviceIOManager::_build_driver(const Dict& module) const
{
    const DriverEntry* entry = registry_->find(str(Value(module), u"protocol"));
    if (!entry || !entry->data_exchange)
        return {nullptr, Settings()};
    Settings settings = entry->schema.settings_for(module);
    return {entry->make(clock_), std::move(settings)};
}

// --- connection lifecycle -------------------------------------------------------

ConnectResult DeviceIOManager::connect_one(const QString& device_id)
{
    std::lock_guard lk(*_lock_for(device_id));
    return _connect_one_locked(device_id);
}

ConnectResult DeviceIOManager::_connect_one_locked(const QString& device_id)
{
    if (closed_.load())
        return ConnectResult{false, QString::fromLatin1(CLOSED_TEXT)};
    const auto rec = module(device_id);
    if (!rec || rec->empty())
        return {false, QStringLiteral("Unknown device")};
    auto fail = [&](DriverErrorKind kind, const QString& text) {
        std::lock_guard lk(state_mutex_);
        _last_connect_error.insert(device_id, DriverError{kind, text});
        return ConnectResult{false, text};
    };
    const QString protocol = str(Value(*rec), u"protocol");
    if (!registry_->is_data_exchange_protocol(protocol))
        return fail(DriverErrorKind::Unsupported, UnsupportedProtocolDriver::refusal(protocol));

    disconnect_one(device_id);

    auto [driver, settings] = _build_driver(*rec);
    if (!driver)
        return fail(DriverErrorKind::Unsupported, QStringLiteral("Unknown protocol '%1'").arg(protocol));
    {
        std::lock_guard lk(state_mutex_);
        if (closed_.load())  // closed since the check above
            return ConnectResult{false, QString::fromLatin1(CLOSED_TEXT)};
        _connecting.emplace_back(device_id, driver);
    }
    BaseDriver::ValueShapes shapes;
    {
        std::lock_guard lk(state_mutex_);
        shapes = _value_shapes.value(device_id);
    }
    if (!shapes.isEmpty())
        driver->expect_value_shapes(shapes);
    bool ok = false;
    bool closed = false;
    std::optional<DriverError> thrown;
    try {
        ok = driver->connect(settings);
    } catch (...) {
        thrown = DriverError{current_exception_kind(), exception_message()};
    }
    {
        std::lock_guard lk(state_mutex_);
        // A structured binding cannot be captured by every compiler: compare
        // with a plain copy of the pointer.
        const auto* const connecting = driver.get();
        std::erase_if(_connecting, [connecting](const auto& e) { return e.second.get() == connecting; });
        closed = closed_.load();
    }
    if (closed) {
        // Closed while it connected: nobody owns what it connected.
        driver->disconnect();
        return ConnectResult{false, QString::fromLatin1(CLOSED_TEXT)};
    }
    if (thrown)
        return fail(thrown->kind, thrown->text);
    if (!ok) {
        DriverError why = driver->last_failure();
        if (why.text.isEmpty())
            why = DriverError{DriverErrorKind::TransportLost, QStringLiteral("Could not connect. Check settings and device.")};
        return fail(why.kind, why.text);
    }
    {
        std::lock_guard lk(state_mutex_);
        _last_connect_error.remove(device_id);
        auto it = std::find_if(_drivers.begin(), _drivers.end(), [&](const auto& e) { return e.first == device_id; });
        if (it != _drivers.end())
            it->second = driver;
        else
            _drivers.emplace_back(device_id, driver);
        _subscribed.insert(device_id, {});
        _connection_status.insert(device_id, true);
    }
    install_callbacks(device_id, driver);
    return {true, QString()};
}

void DeviceIOManager::install_callbacks(const QString& device_id, const std::shared_ptr<BaseDriver>& driver)
{
    // The callbacks know their driver by address only: holding it would keep
    // it alive through its own callback.
    const BaseDriver* identity = driver.get();
    std::weak_ptr<Lifetime> life = lifetime_;
    driver->set_connection_status_callback([this, life, device_id, identity](bool connected) {
        auto l = life.lock();
        if (!l)
            return;
        std::shared_lock lk(l->mutex);
        if (l->alive)
            _on_driver_status(device_id, identity, connected);
    });
    if (auto* reporter = dynamic_cast<DeviceStatusReporter*>(driver.get())) {
        reporter->set_device_status_callback([this, life, device_id, identity](int status, bool fault_onset) {
            auto l = life.lock();
            if (!l)
                return;
            std::shared_lock lk(l->mutex);
            if (l->alive)
                _on_device_status(device_id, identity, status, fault_onset);
        });
    }
}

void DeviceIOManager::disconnect_one(const QString& device_id)
{
    std::lock_guard lk(*_lock_for(device_id));
    std::shared_ptr<BaseDriver> driver;
    {
        std::lock_guard sl(state_mutex_);
        auto it = std::find_if(_drivers.begin(), _drivers.end(), [&](const auto& e) { return e.first == device_id; });
        if (it != _drivers.end()) {
            driver = std::move(it->second);
            _drivers.erase(it);
        }
        _device_status.remove(device_id);
        _subscribed.remove(device_id);
        _connection_status.remove(device_id);
    }
    if (driver)
        driver->disconnect();
}

void DeviceIOManager::disconnect_all()
{
    QStringList ids;
    {
        std::lock_guard lk(state_mutex_);
        for (const auto& [id, d] : _drivers)
            ids.append(id);
    }
    for (const QString& id : ids)
        disconnect_one(id);
}

void DeviceIOManager::close()
{
    std::vector<std::shared_ptr<BaseDriver>> connecting;
    {
        std::lock_guard lk(state_mutex_);
        closed_.store(true);
        for (const auto& [id, d] : _connecting)
            connecting.push_back(d);
    }
    for (const auto& d : connecting) {
        try {
            d->disconnect();
        } catch (...) {
            log_.warning("stopping a connect at close failed: %s", exception_message());
        }
    }
    disconnect_all();
}

Dict DeviceIOManager::connect_all()
{
    Dict errors;
    QStringList due;
    const auto t = table();
    for (const auto& [id, rec] : t->rows) {
        if (closed_.load())
            break;
        if (!flag(Value(rec), u"enabled", true))
            continue;
        try {
            if (!is_actually_connected(id))
                due << id;
        } catch (...) {
            const QString text = exception_kind_and_message();
            {
                std::lock_guard lk(state_mutex_);
                _last_connect_error.insert(id, DriverError{current_exception_kind(), text});
            }
            log_.warning("%s: connect failed: %s", device_name(id), text);
            errors.set(id, text);
        }
    }
    for (const auto& [id, r] : run_connects(due))
        if (!r.ok)
            errors.set(id, r.error);
    return errors;
}

void DeviceIOManager::set_pass_wait(std::optional<std::chrono::milliseconds> wait)
{
    std::lock_guard lk(state_mutex_);
    _pass_wait = wait;
}

void DeviceIOManager::set_connect_listener(std::function<void(const QString&)> listener)
{
    std::lock_guard lk(_listener_mutex);
    _connect_listener = std::move(listener);
}

std::vector<std::pair<QString, ConnectResult>> DeviceIOManager::run_connects(const QStringList& device_ids)
{
    // The job's connect: under the device's lock, unless another thread
    // brought the device up meanwhile. One that throws fails its own device.
    auto connect = [this](const QString& id) -> std::optional<ConnectResult> {
        try {
            std::lock_guard lk(*_lock_for(id));
            if (is_actually_connected(id))
                return std::nullopt;
            return connect_one(id);
        } catch (...) {
            const QString text = exception_kind_and_message();
            {
                std::lock_guard lk(state_mutex_);
                _last_connect_error.insert(id, DriverError{current_exception_kind(), text});
            }
            log_.warning("%s: connect failed: %s", device_name(id), text);
            return ConnectResult{false, text};
        }
    };
    std::vector<std::pair<QString, std::shared_ptr<ConnectJob>>> started;
    std::optional<std::chrono::milliseconds> wait;
    for (const QString& id : device_ids) {
        auto job = std::make_shared<ConnectJob>();
        {
            std::lock_guard lk(state_mutex_);
            wait = _pass_wait;
            if (closed_.load() || _jobs.contains(id))
                continue;  // closing, or its connect of an earlier pass still runs
            _jobs.insert(id, job);
            ++_job_threads;
        }
        auto body = [this, id, job, connect] {
            std::optional<ConnectResult> r = connect(id);
            bool late = false;
            {
                std::lock_guard lk(state_mutex_);
                _jobs.remove(id);
                {
                    std::lock_guard jl(job->mutex);
                    job->result = r;
                    job->done = true;
                    late = job->orphaned;
                }
                job->cv.notify_all();
                if (late && r)
                    _late_results.emplace_back(id, *r);
            }
            if (late && r) {
                std::lock_guard ll(_listener_mutex);
                if (_connect_listener) {
                    try {
                        _connect_listener(id);
                    } catch (...) {
                        log_.warning("connect listener failed: %s", exception_message());
                    }
                }
            }
            // The last touch of the manager: its destructor waits for this.
            std::lock_guard lk(state_mutex_);
            --_job_threads;
            _jobs_cv.notify_all();
        };
        try {
            std::thread(body).detach();
        } catch (...) {
            // No thread to be had: this device connects here.
            {
                std::lock_guard lk(state_mutex_);
                --_job_threads;
            }
            std::optional<ConnectResult> r = connect(id);
            std::lock_guard lk(state_mutex_);
            _jobs.remove(id);
            std::lock_guard jl(job->mutex);
            job->result = r;
            job->done = true;
        }
        started.emplace_back(id, std::move(job));
    }
    const auto until = wait ? std::optional(std::chrono::steady_clock::now() + *wait) : std::nullopt;
    std::vector<std::pair<QString, ConnectResult>> results;
    for (const auto& [id, job] : started) {
        std::unique_lock lk(job->mutex);
        const auto done = [j = job.get()] { return j->done; };
        if (until)
            job->cv.wait_until(lk, *until, done);
        else
            job->cv.wait(lk, done);
        if (!job->done)
            job->orphaned = true;  // goes on; the next reconnect pass hands on its end
        else if (job->result)
            results.emplace_back(id, *job->result);
    }
    return results;
}

bool DeviceIOManager::request_reconnect(const QString& device_id, const QString& reason)
{
    std::lock_guard lk(*_lock_for(device_id));
    const auto d = driver(device_id);
    if (!d)
        return false;
    log_.warning("%s: reconnecting -- %s", device_name(device_id), reason);
    // Polling must stop: its next good cycle would report the device healthy
    // again before the watchdog replaced the session.
    if (auto* own = dynamic_cast<ReconnectRequestable*>(d.get()))
        own->request_reconnect();
    else
        d->stop_polling();
    std::lock_guard sl(state_mutex_);
    _connection_status.insert(device_id, false);
    _next_retry_at.remove(device_id);
    _retry_backoff.remove(device_id);
    return true;
}

void DeviceIOManager::_on_driver_status(const QString& device_id, const BaseDriver* driver, bool connected)
{
    std::lock_guard lk(state_mutex_);
    auto it = std::find_if(_drivers.begin(), _drivers.end(), [&](const auto& e) { return e.first == device_id; });
    // A replaced driver may report once more while its poll thread winds down.
    if (it != _drivers.end() && it->second.get() == driver)
        _connection_status.insert(device_id, connected);
}

void DeviceIOManager::_on_device_status(const QString& device_id, const BaseDriver* driver, int status,
                                        bool fault_onset)
{
    double since = 0, left = 0;
    bool reconnect = false;
    {
        std::lock_guard lk(state_mutex_);
        auto it = std::find_if(_drivers.begin(), _drivers.end(), [&](const auto& e) { return e.first == device_id; });
        if (it == _drivers.end() || it->second.get() != driver)
            return;
        _device_status.insert(device_id, status);
        if (!fault_onset)
            return;
        // A device can fault while still answering on its session; only a new
        // session clears it. Replace the session, but backed off, so a device
        // that keeps faulting cannot cause a reconnect loop.
        const auto now = clock_->now();
        double gap = value_or(_fault_reconnect_gap, device_id, FAULT_RECONNECT_GAP_S);
        auto last = _fault_reconnect_at.constFind(device_id);
        if (last != _fault_reconnect_at.constEnd()) {
            since = std::chrono::duration<double>(now - *last).count();
            if (since > FAULT_RECONNECT_RESET_S)
                gap = FAULT_RECONNECT_GAP_S;
            left = gap - since;
        }
        reconnect = last == _fault_reconnect_at.constEnd() || since >= gap;
        if (reconnect) {
            _fault_reconnect_at.insert(device_id, now);
            _fault_reconnect_gap.insert(device_id, std::min(2 * gap, FAULT_RECONNECT_GAP_MAX_S));
        }
    }
    if (!reconnect) {
        log_.warning("%s: device reported a fault (status 0x%04X) again %.0fs after the last automatic reconnect "
                     "-- not reconnecting again for %.0fs",
                     device_name(device_id), status, since, left);
        return;
    }
    request_reconnect(device_id, QStringLiteral("device reported a fault (status 0x%1)")
                                     .arg(QString::number(status & 0xFFFF, 16).toUpper(), 4, QLatin1Char('0')));
}

// --- queries --------------------------------------------------------------------

std::shared_ptr<BaseDriver> DeviceIOManager::driver(const QString& device_id) const
{
    std::lock_guard lk(state_mutex_);
    for (const auto& [id, d] : _drivers)
        if (id == device_id)
            return d;
    return nullptr;
}

std::optional<int> DeviceIOManager::device_status(const QString& device_id) const
{
    std::lock_guard lk(state_mutex_);
    auto it = _device_status.constFind(device_id);
    if (it == _device_status.constEnd())
        return std::nullopt;
    return *it;
}

QString DeviceIOManager::last_error(const QString& device_id) const
{
    if (const auto d = driver(device_id))
        return d->last_error();
    std::lock_guard lk(state_mutex_);
    return _last_connect_error.value(device_id).text;
}

DriverErrorKind DeviceIOManager::last_error_kind(const QString& device_id) const
{
    if (const auto d = driver(device_id))
        return d->last_error_kind();
    std::lock_guard lk(state_mutex_);
    return _last_connect_error.value(device_id).kind;
}

bool DeviceIOManager::is_connected(const QString& device_id) const
{
    return driver(device_id) != nullptr;
}

bool DeviceIOManager::is_actually_connected(const QString& device_id) const
{
    return is_actually_connected(device_id, driver(device_id));
}

bool DeviceIOManager::is_actually_connected(const QString& device_id, const std::shared_ptr<BaseDriver>& d) const
{
    if (!d)
        return false;
    {
        std::lock_guard lk(state_mutex_);
        if (!value_or(_connection_status, device_id, true))
            return false;
    }
    return !d->poll_stalled();
}

bool DeviceIOManager::has_answered(const QString& device_id) const
{
    const auto d = driver(device_id);
    return d && d->has_answered();
}

bool DeviceIOManager::any_connected() const
{
    std::lock_guard lk(state_mutex_);
    return !_drivers.empty();
}

Dict DeviceIOManager::diagnostics(const QString& device_id) const
{
    Dict r;
    const auto d = driver(device_id);
    if (!d) {
        r.set(QStringLiteral("present"), false);
        r.set(QStringLiteral("healthy"), false);
        r.set(QStringLiteral("poll_thread_alive"), false);
        r.set(QStringLiteral("consecutive_failed_cycles"), 0);
        r.set(QStringLiteral("seconds_since_last_poll"), Value());
        r.set(QStringLiteral("last_error"), last_error(device_id));
        return r;
    }
    r.set(QStringLiteral("present"), true);
    r.set(QStringLiteral("healthy"), is_actually_connected(device_id, d));
    r.set(QStringLiteral("answered"), d->has_answered());
    r.set(QStringLiteral("poll_thread_alive"), d->poll_thread_alive());
    r.set(QStringLiteral("consecutive_failed_cycles"), d->consecutive_failed_cycles());
    const auto since = d->seconds_since_last_poll();
    r.set(QStringLiteral("seconds_since_last_poll"), since ? Value(*since) : Value());
    r.set(QStringLiteral("last_error"), d->last_error());
    return r;
}

// --- reconnect watchdog -----------------------------------------------------------

Dict DeviceIOManager::retry_disconnected()
{
    Dict result;
    const auto now = clock_->now();
    std::vector<std::pair<QString, ConnectResult>> late;
    {
        std::lock_guard lk(state_mutex_);
        late.swap(_late_results);
    }
    QStringList due;
    const auto t = table();
    for (const auto& [id, rec] : t->rows) {
        if (closed_.load())
            break;
        if (!flag(Value(rec), u"enabled", true))
            continue;
        const QString name = device_name(id);
        // Every device gets its turn, whatever an earlier one threw.
        try {
            const auto d = driver(id);
            if (is_actually_connected(id, d)) {
                std::lock_guard lk(state_mutex_);
                _retry_backoff.remove(id);
                _next_retry_at.remove(id);
                continue;
            }
            {
                std::lock_guard lk(state_mutex_);
                if (_jobs.contains(id))
                    continue;  // its connect still runs, on its own thread
                auto next = _next_retry_at.constFind(id);
                if (next != _next_retry_at.constEnd() && now < *next)
                    continue;
            }
            if (d && d->poll_stalled()) {
                // Stalled means no request answered or failed, not a long cycle.
                const auto ago = [](std::optional<double> since) {
                    return since ? format_fixed(*since, 0) + QStringLiteral("s ago") : QStringLiteral("never");
                };
                QString err = d->last_error();
                if (err.isEmpty())
                    err = QStringLiteral("none");
                log_.warning("%s: poll loop stopped responding (last request answered or failed: %s, last finished "
                             "cycle: %s) -- marking disconnected and reconnecting. Last driver error: %s",
                             name, ago(d->seconds_since_progress()), ago(d->seconds_since_last_poll()), err);
            } else if (d && d->consecutive_failed_cycles() > 0) {
                QString err = d->last_error();
                if (err.isEmpty())
                    err = QStringLiteral("none");
                log_.warning("%s: not answering (%d failed poll cycles in a row) -- reconnecting. Last driver error: %s",
                             name, d->consecutive_failed_cycles(), err);
            }
            due << id;
        } catch (...) {
            log_.warning("%s: reconnect pass failed: %s", name, exception_kind_and_message());
        }
    }
    std::vector<std::pair<QString, ConnectResult>> done = run_connects(due);
    late.insert(late.end(), done.begin(), done.end());
    for (const auto& [id, r] : late)
        if (note_reconnect(id, r, now))
            result.set(id, true);
    return result;
}

bool DeviceIOManager::note_reconnect(const QString& device_id, const ConnectResult& r, Clock::time_point now)
{
    if (!r.ok)
        log_.warning("%s: reconnect attempt failed: %s", device_name(device_id), r.error);
    std::lock_guard lk(state_mutex_);
    if (r.ok) {
        _retry_backoff.remove(device_id);
        _next_retry_at.remove(device_id);
        return true;
    }
    auto last = _retry_backoff.constFind(device_id);
    const double backoff =
        next_retry_backoff_s(last == _retry_backoff.constEnd() ? std::nullopt : std::optional<double>(*last));
    _retry_backoff.insert(device_id, backoff);
    _next_retry_at.insert(device_id, Clock::add(now, Clock::from_seconds(backoff)));
    return false;
}

// --- subscriptions and polling ------------------------------------------------------

void DeviceIOManager::set_value_shapes(const QString& device_id, const BaseDriver::ValueShapes& elements_by_address)
{
    {
        std::lock_guard lk(state_mutex_);
        BaseDriver::ValueShapes& kept = _value_shapes[device_id];
        for (auto it = elements_by_address.cbegin(); it != elements_by_address.cend(); ++it)
            kept.insert(it.key(), it.value());
    }
    if (const auto d = driver(device_id))
        d->expect_value_shapes(elements_by_address);
}

void DeviceIOManager::subscribe_and_poll(const QString& device_id, const TagAddresses& addresses_by_tag,
                                         const TagValueCallback& on_value, int interval_ms, const RoomGate& room)
{
    const auto d = driver(device_id);
    if (!d)
        return;
    if (room)
        d->set_room_gate(room);
    std::vector<const std::pair<QString, QString>*> fresh;
    QStringList addresses;
    addresses.reserve(qsizetype(addresses_by_tag.size()));
    {
        std::lock_guard lk(state_mutex_);
        // The set belongs to this driver: leave it alone if the driver was replaced meanwhile.
        auto it = std::find_if(_drivers.begin(), _drivers.end(), [&](const auto& e) { return e.first == device_id; });
        if (it == _drivers.end() || it->second != d)
            return;
        QSet<QString>& done = _subscribed[device_id];
        for (const auto& entry : addresses_by_tag) {
            addresses.append(entry.second);
            if (!done.contains(entry.first)) {
                done.insert(entry.first);
                fresh.push_back(&entry);
            }
        }
        _poll_addresses.insert(device_id, addresses);
        _poll_intervals.insert(device_id, interval_ms);
    }
    for (const auto* entry : fresh) {
        // Each tag its own callback: several tags on one address each get its values.
        d->subscribe(entry->second, [on_value, tag = entry->first](const Value& v) { on_value(tag, v); });
    }
    _apply_poll_state(device_id);
}

void DeviceIOManager::_apply_poll_state(const QString& device_id)
{
    const auto d = driver(device_id);
    if (!d)
        return;
    QStringList addresses;
    int interval = DEFAULT_POLL_INTERVAL_MS;
    {
        std::lock_guard lk(state_mutex_);
        if (value_or(_poll_paused, device_id, false)) {
            addresses.clear();
            interval = -1;
        } else {
            addresses = _poll_addresses.value(device_id);
            interval = value_or(_poll_intervals, device_id, DEFAULT_POLL_INTERVAL_MS);
        }
    }
    if (interval == -1) {
        // Paused: polling stops, the link stays open, so resuming is immediate.
        d->stop_polling();
        return;
    }
    if (addresses.isEmpty())
        return;
    d->start_polling(addresses, interval);
}

void DeviceIOManager::set_polling_paused(const QString& device_id, bool paused)
{
    {
        std::lock_guard lk(state_mutex_);
        if (value_or(_poll_paused, device_id, false) == paused)
            return;
        _poll_paused.insert(device_id, paused);
    }
    _apply_poll_state(device_id);
}

int DeviceIOManager::poll_interval_ms(const QString& device_id) const
{
    const auto rec = module(device_id);
    if (!rec || rec->empty())
        return DEFAULT_POLL_INTERVAL_MS;
    const Value* v = rec->find(u"poll_interval_ms");
    if (!v)
        return DEFAULT_POLL_INTERVAL_MS;
    const std::optional<std::int64_t> ms = py_int(*v);
    if (!ms)
        return DEFAULT_POLL_INTERVAL_MS;
    // 0 or less would poll without pause.
    if (*ms <= 0)
        return MIN_POLL_INTERVAL_MS;
    return int(std::min<std::int64_t>(*ms, std::numeric_limits<int>::max()));
}

Dict DeviceIOManager::initial_read(const QString& device_id, const QStringList& addresses)
{
    const auto d = driver(device_id);
    if (!d || closed_.load())
        return Dict();
    const auto rec = module(device_id);
    if (!rec || !registry_->is_initial_read_protocol(str(Value(*rec), u"protocol")))
        return Dict();
    return d->read_tags(addresses);
}

WriteAck DeviceIOManager::write_tag(const QString& device_id, const QString& address, const Value& value)
{
    if (const auto d = driver(device_id))
        return d->write_tag(address, value);
    return WriteAck::not_connected(QStringLiteral("not connected"));
}

}  // namespace hmi::comms
