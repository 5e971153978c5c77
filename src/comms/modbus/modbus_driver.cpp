#include "comms/modbus/modbus_driver.h"

#include "core/error_log.h"

#include "comms/kit/driver_registry.h"
#include "comms/kit/ordered_writer.h"

#include "core/pycompat.h"

#include <QScopeGuard>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <thread>

namespace hmi::comms {

namespace {

// The failure lines the driver also prints, for a console watching it run.
void print_line(const QString& text)
{
    QByteArray line = text.toUtf8();
    line += '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

QString what_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

DriverErrorKind failure_kind(const std::exception& e)
{
    if (const auto* f = dynamic_cast<const DriverFailure*>(&e))
        return f->kind();
    if (dynamic_cast<const ModbusAddressError*>(&e))
        return DriverErrorKind::BadAddress;
    return DriverErrorKind::Other;
}

std::int64_t whole_setting(const Value& v, const char* what)
{
    if (auto n = py_int(v))
        return *n;
    throw ModbusRequestError(DriverErrorKind::Other,
                             QStringLiteral("%1 %2 is not a whole number").arg(QLatin1String(what), log_quote(v)));
}

int as_int(std::int64_t n)
{
    return int(std::clamp<std::int64_t>(n, INT_MIN, INT_MAX));
}

Value setting(const Settings& s, QStringView key, const Value& def)
{
    const Value* v = s.find(key);
    return v ? *v : def;
}

}  // namespace

// --- registry -----------------------------------------------------------------

std::shared_ptr<ModbusRegistry> ModbusRegistry::process()
{
    static const auto registry = std::make_shared<ModbusRegistry>();
    return registry;
}

std::shared_ptr<std::mutex> ModbusRegistry::_get_shared_lock(const QString& key)
{
    std::lock_guard lk(_locks_guard);
    auto& lock = _shared_locks[key];
    if (!lock)
        lock = std::make_shared<std::mutex>();
    return lock;
}

std::shared_ptr<std::mutex> ModbusRegistry::connect_lock(const QString& key)
{
    std::lock_guard lk(_locks_guard);
    auto& lock = connect_locks_[key];
    if (!lock)
        lock = std::make_shared<std::mutex>();
    return lock;
}

std::shared_ptr<ModbusClient> ModbusRegistry::adopt(const QString& key)
{
    std::lock_guard lk(_clients_guard);
    auto it = _shared_clients.constFind(key);
    if (it == _shared_clients.constEnd() || !(*it)->is_open())
        return nullptr;
    _shared_client_refcount[key] = _shared_client_refcount.value(key, 0) + 1;
    return *it;
}

void ModbusRegistry::register_client(const QString& key, std::shared_ptr<ModbusClient> client)
{
    std::lock_guard lk(_clients_guard);
    _shared_clients.insert(key, std::move(client));
    _shared_client_refcount[key] = _shared_client_refcount.value(key, 0) + 1;
}

bool ModbusRegistry::release(const QString& key)
{
    std::lock_guard lk(_clients_guard);
    const int remaining = _shared_client_refcount.value(key, 1) - 1;
    if (remaining <= 0) {
        _shared_client_refcount.remove(key);
        _shared_clients.remove(key);
        return true;
    }
    _shared_client_refcount.insert(key, remaining);
    return false;
}

int ModbusRegistry::refcount(const QString& key) const
{
    std::lock_guard lk(_clients_guard);
    return _shared_client_refcount.value(key, 0);
}

std::shared_ptr<ModbusClient> ModbusRegistry::client(const QString& key) const
{
    std::lock_guard lk(_clients_guard);
    return _shared_clients.value(key);
}

std::shared_ptr<ModbusPoller> ModbusRegistry::poller(const QString& key, const std::shared_ptr<const Clock>& clock)
{
    std::lock_guard lk(pollers_guard_);
    std::erase_if(pollers_, [](const auto& entry) { return std::get<2>(entry).expired(); });
    for (const auto& [k, c, weak] : pollers_)
        if (k == key && c == clock.get())
            if (auto p = weak.lock())
                return p;
    auto p = std::make_shared<ModbusPoller>(clock);
    pollers_.emplace_back(key, clock.get(), p);
    return p;
}

// --- addresses ----------------------------------------------------------------

const std::array<ModbusDriver::KindInfo, 4> ModbusDriver::KIND_INFO{{
    {QLatin1StringView("HR"), 40001, ModbusClient::MAX_READ_REGISTERS, ModbusTable::HoldingRegisters},
    {QLatin1StringView("IR"), 30001, ModbusClient::MAX_READ_REGISTERS, ModbusTable::InputRegisters},
    {QLatin1StringView("CO"), 1, ModbusClient::MAX_READ_BITS, ModbusTable::Coils},
    {QLatin1StringView("DI"), 1, ModbusClient::MAX_READ_BITS, ModbusTable::DiscreteInputs},
}};

std::pair<QString, std::int64_t> ModbusDriver::_parse_tag(const QString& tag)
{
    const QStringList parts = tag.split(u':');
    if (parts.size() != 2)
        throw ModbusAddressError(("Invalid tag format: " + tag).toStdString());
    bool overflow = false;
    const auto number = parse_py_int(parts[1], &overflow);
    if (!number)
        throw ModbusAddressError(
            (overflow ? QStringLiteral("number %1 is out of range") : QStringLiteral("%1 is not a whole number"))
                .arg(py_repr_string(parts[1]))
                .toStdString());
    return {parts[0].toUpper(), *number};
}

std::optional<ModbusDriver::Kind> ModbusDriver::kind_of(const QString& kind) noexcept
{
    for (std::size_t i = 0; i < KIND_INFO.size(); ++i)
        if (kind == KIND_INFO[i].name)
            return Kind(i);
    return std::nullopt;
}

std::int64_t ModbusDriver::_raw_addr(Kind kind, std::int64_t number) noexcept
{
    const std::int64_t base = KIND_INFO[std::size_t(kind)].base;
    // Saturate instead of overflowing; anything this far out is refused anyway.
    if (number < std::numeric_limits<std::int64_t>::min() + base)
        return std::numeric_limits<std::int64_t>::min();
    return number - base;
}

QString ModbusDriver::tcp_key(const QString& host, std::int64_t port)
{
    return QStringLiteral("tcp|%1|%2").arg(host.trimmed().toLower()).arg(port);
}

QString ModbusDriver::rtu_key(const QString& serial_port)
{
    return QStringLiteral("rtu|") + serial_port.trimmed().toUpper();
}

struct ModbusDriver::Address {
    Kind kind;
    std::int64_t raw;
};

std::optional<ModbusDriver::Address> ModbusDriver::resolve(const QString& tag)
{
    const auto [kind_text, number] = _parse_tag(tag);
    const auto kind = kind_of(kind_text);
    if (!kind)
        return std::nullopt;
    const std::int64_t raw = _raw_addr(*kind, number);
    // Refused here, before any request: libmodbus would wrap it into 16 bits.
    if (raw < 0 || raw > ModbusClient::MAX_ADDRESS)
        throw ModbusAddressError(QStringLiteral("%1 is protocol address %2, outside 0..65535")
                                     .arg(KIND_INFO[std::size_t(*kind)].name)
                                     .arg(raw)
                                     .toStdString());
    return Address{*kind, raw};
}

// --- construction, connect, disconnect -----------------------------------------

struct ModbusDriver::PendingWrite {
    QString tag;
    Kind kind;
    std::int64_t raw;
    std::int64_t value;
};

ModbusDriver::ModbusDriver(std::shared_ptr<const Clock> clock, std::shared_ptr<ModbusRegistry> registry)
    : BaseDriver(QStringLiteral("ModbusDriver"), std::move(clock)),
      registry_(registry ? std::move(registry) : ModbusRegistry::process()),
      writes_(std::make_shared<OrderedWriter>(MAX_QUEUED_WRITES))
{
}

ModbusDriver::~ModbusDriver()
{
    stop_polling();
    stop_writer();
}

QString ModbusDriver::client_key() const
{
    std::lock_guard lk(link_mutex_);
    return client_key_;
}

std::shared_ptr<ModbusClient> ModbusDriver::client() const
{
    std::lock_guard lk(link_mutex_);
    return client_;
}

std::shared_ptr<ModbusPoller> ModbusDriver::poller() const
{
    std::lock_guard lk(link_mutex_);
    return poller_;
}

ModbusDriver::Link ModbusDriver::link() const
{
    std::lock_guard lk(link_mutex_);
    return {client_, client_lock_, poller_};
}

bool ModbusDriver::connect(const Settings& settings)
{
    _open_notifications();
    const Value unit = setting(settings, u"unit_id", Value(1));
    const auto unit_number = py_int(unit);
    if (!unit_number) {
        _set_last_error(DriverErrorKind::Other, QStringLiteral("connect: unit id %1 is not a whole number").arg(log_quote(unit)));
        return false;
    }
    unit_id_.store(as_int(*unit_number));

    const bool tcp = setting(settings, u"mode", Value("tcp")) == Value("tcp");
    const QString host = setting(settings, u"host", Value("127.0.0.1")).to_text();
    const Value port_value = setting(settings, u"port", Value(502));
    ModbusRtuParams rtu;
    rtu.device = setting(settings, u"serial_port", Value("COM1")).to_text();
    std::int64_t port = 0;
    QString key;
    if (tcp) {
        const auto p = py_int(port_value);
        if (!p)
            throw std::invalid_argument(
                QStringLiteral("port %1 is not a whole number").arg(log_quote(port_value)).toStdString());
        port = *p;
        key = tcp_key(host, port);
    } else {
        key = rtu_key(rtu.device);
    }

    release_client();
    {
        std::lock_guard lk(link_mutex_);
        client_lock_ = registry_->_get_shared_lock(key);
        poller_ = registry_->poller(key, clock_ptr());
        // Writes queued for an earlier connection are not sent over this one.
        auto fresh = std::make_shared<OrderedWriter>(MAX_QUEUED_WRITES);
        std::swap(fresh, writes_);
        fresh->stop();
    }

    // One connect at a time per endpoint, so that simultaneous connects of
    // drivers on one line or one host and port end up sharing one client.
    std::unique_lock connecting(*registry_->connect_lock(key));
    if (auto shared = registry_->adopt(key)) {
        std::lock_guard lk(link_mutex_);
        client_ = std::move(shared);
        client_key_ = key;
        return true;
    }

    try {
        std::shared_ptr<ModbusClient> client;
        if (tcp) {
            client = ModbusClient::tcp(host, as_int(port), REQUEST_TIMEOUT);
        } else {
            rtu.baudrate = as_int(whole_setting(setting(settings, u"baudrate", Value(9600)), "baud rate"));
            rtu.parity = setting(settings, u"parity", Value("N")).to_text();
            rtu.stop_bits = as_int(whole_setting(setting(settings, u"stopbits", Value(1)), "stop bits"));
            rtu.data_bits = as_int(whole_setting(setting(settings, u"bytesize", Value(8)), "byte size"));
            client = ModbusClient::rtu(rtu, REQUEST_TIMEOUT);
        }
        {
            std::lock_guard lk(link_mutex_);
            client_ = client;
            client_key_.clear();
        }
        if (!client->open()) {
            const QString detail =
                tcp ? probe_tcp_endpoint(host, as_int(port), TCP_PROBE_TIMEOUT) : probe_serial_port(rtu);
            _set_last_error(DriverErrorKind::TransportLost, QStringLiteral("connect: could not open connection") + detail);
            return false;
        }
        registry_->register_client(key, client);
        std::lock_guard lk(link_mutex_);
        client_key_ = key;
        return true;
    } catch (const std::exception& e) {
        print_line(QStringLiteral("[Modbus] connect error: ") + what_text(e));
        _set_last_error(failure_kind(e), QStringLiteral("connect: ") + what_text(e));
        return false;
    }
}

void ModbusDriver::disconnect()
{
    stop_polling();
    stop_writer();
    {
        std::lock_guard lk(link_mutex_);
        poller_.reset();
    }
    release_client();
    _close_notifications();
}

void ModbusDriver::release_client()
{
    std::shared_ptr<ModbusClient> client;
    QString key;
    {
        std::lock_guard lk(link_mutex_);
        client = std::move(client_);
        client_ = nullptr;
        key = std::exchange(client_key_, QString());
    }
    if (!client)
        return;
    // A shared client stays open while other drivers hold it.
    if (key.isEmpty() || registry_->release(key))
        client->close();
}

// --- reads --------------------------------------------------------------------

// --- polling ------------------------------------------------------------------

// One request of a kind: the raws [begin, end) from lo, count items, gaps included.
struct ModbusDriver::PollSpan {
    std::size_t begin, end;
    std::int64_t lo, count;
    std::vector<std::size_t> entries;  // into the kind's entries, those this span reads, in list order
};

// What a poll run reads, worked out once when the run starts.
struct ModbusDriver::KindPlan {
    Kind kind;
    const KindInfo* info;
    struct Entry {
        QString tag;
        std::size_t index;  // into raws
        SubscriberSlot slot;
    };
    std::vector<Entry> entries;     // one per distinct address text, in list order
    std::vector<std::int64_t> raws; // distinct protocol addresses, ascending
    std::vector<QString> raw_tags;  // the first address text of each raw (for messages)
    std::vector<PollSpan> spans;    // the fewest requests that cover every raw
    std::vector<std::optional<std::uint16_t>> got;  // per raw, this cycle
};

struct ModbusDriver::PollPlan {
    QStringList refusals;  // recorded every cycle, as long as the address is polled
    std::vector<KindPlan> kinds;  // in the order of each kind's first address
};

ModbusDriver::PollPlan ModbusDriver::plan(const QStringList& tags)
{
    PollPlan p;
    QHash<QString, bool> seen;
    for (const QString& tag : tags) {
        std::optional<Address> a;
        try {
            a = resolve(tag);
        } catch (const std::exception& e) {
            p.refusals.append(QStringLiteral("read %1: %2").arg(tag, what_text(e)));
            continue;
        }
        if (!a || seen.contains(tag))
            continue;  // unknown kind; or the same text again (one notification reaches all its callbacks)
        seen.insert(tag, true);
        auto it = std::find_if(p.kinds.begin(), p.kinds.end(), [&](const KindPlan& k) { return k.kind == a->kind; });
        if (it == p.kinds.end()) {
            p.kinds.push_back(KindPlan{a->kind, &KIND_INFO[std::size_t(a->kind)], {}, {}, {}, {}, {}});
            it = std::prev(p.kinds.end());
        }
        it->entries.push_back({tag, 0, _subscriber_slot(tag)});
        it->raws.push_back(a->raw);
    }
    for (KindPlan& k : p.kinds) {
        std::vector<std::int64_t> raws_in_order = k.raws;
        std::sort(k.raws.begin(), k.raws.end());
        k.raws.erase(std::unique(k.raws.begin(), k.raws.end()), k.raws.end());
        k.raw_tags.resize(k.raws.size());
        for (std::size_t e = 0; e < k.entries.size(); ++e) {
            auto& entry = k.entries[e];
            entry.index = std::size_t(std::lower_bound(k.raws.begin(), k.raws.end(), raws_in_order[e]) - k.raws.begin());
            if (k.raw_tags[entry.index].isEmpty())
                k.raw_tags[entry.index] = entry.tag;
        }
        // Each request starts at the lowest address not yet covered and takes
        // every address within the protocol's largest count from it: the
        // fewest requests that cover them all.
        for (std::size_t i = 0; i < k.raws.size();) {
            const std::int64_t lo = k.raws[i];
            std::size_t j = i + 1;
            while (j < k.raws.size() && k.raws[j] - lo < k.info->max_count)
                ++j;
            k.spans.push_back({i, j, lo, k.raws[j - 1] - lo + 1, {}});
            i = j;
        }
        for (std::size_t e = 0; e < k.entries.size(); ++e) {
            const std::size_t index = k.entries[e].index;
            const auto span = std::partition_point(k.spans.begin(), k.spans.end(),
                                                   [index](const PollSpan& sp) { return sp.end <= index; });
            span->entries.push_back(e);
        }
        k.got.resize(k.raws.size());
    }
    return p;
}

double ModbusDriver::poll_pause_s(double interval_s, int failed_cycles) noexcept
{
    return comms::poll_pause_s(interval_s, failed_cycles, MAX_POLL_BACKOFF_S);
}

bool ModbusDriver::due_for_slow_read(Kind kind)
{
    if (kind != Kind::CO)
        return true;
    const auto now = clock().now();
    const auto last = last_slow_read_at_.load();
    if (last != NEVER && now - Clock::time_point(Clock::duration(last)) < Clock::from_seconds(SLOW_KIND_INTERVAL_S))
        return false;
    // Stamped before the read, so a failed coil read also waits its turn.
    last_slow_read_at_.store(now.time_since_epoch().count());
    return true;
}

ModbusResponse ModbusDriver::read_one(const Link& link, const KindPlan& kp, std::int64_t address,
                                                     std::int64_t count)
{
    if (!link.client)
        throw ModbusRequestError(DriverErrorKind::TransportLost, "not connected");
    // Answered or failed, the request is progress: a device that answers each
    // of many spans slowly is alive however long its cycle takes.
    const auto progressed = qScopeGuard([&] {
        _note_progress();
        if (link.poller)
            link.poller->note_progress();
    });
    std::lock_guard lk(*link.lock);
    return link.client->read(kp.info->table, unit_id(), address, count);
}

bool ModbusDriver::retries_smaller_reads(const ModbusResponse& r) noexcept
{
    // Illegal function, address or value: the device may serve a part of the
    // span. Any other exception (busy, device failure, a gateway without an
    // answer) would answer every smaller read the same way, each costing a
    // round trip that the other unit ids behind a gateway wait for.
    return r.exception_code >= 1 && r.exception_code <= 3;
}

bool ModbusDriver::read_span(const Link& link, KindPlan& kp, const PollSpan& span)
{
    auto take = [&](const ModbusResponse& r, std::size_t begin, std::size_t end, std::int64_t from) {
        for (std::size_t i = begin; i < end; ++i) {
            const auto at = std::size_t(kp.raws[i] - from);
            if (!r.registers.empty()) {
                if (at < r.registers.size())
                    kp.got[i] = r.registers[at];
            } else if (at < r.bits.size()) {
                kp.got[i] = r.bits[at];
            }
        }
    };
    // One address alone; false when its exception rules out further reads.
    auto single = [&](std::size_t i) {
        const auto r = read_one(link, kp, kp.raws[i], 1);
        if (!r.is_error()) {
            take(r, i, i + 1, kp.raws[i]);
            return true;
        }
        _set_last_error(r.kind(), QStringLiteral("read %1: %2").arg(kp.raw_tags[i], r.text));
        return retries_smaller_reads(r);
    };

    const auto r = read_one(link, kp, span.lo, span.count);
    if (!r.is_error()) {
        take(r, span.begin, span.end, span.lo);
        return true;
    }
    _set_last_error(r.kind(), QStringLiteral("read %1 [%2:%3]: %4")
                                  .arg(kp.info->name)
                                  .arg(span.lo)
                                  .arg(span.lo + span.count)
                                  .arg(r.text));
    if (!retries_smaller_reads(r))
        return false;
    if (span.end - span.begin == 1)
        return true;  // a lone address was the span itself
    // One refused register must not blank the whole span: read its runs of
    // adjacent addresses, and a refused run address by address.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = span.begin; i < span.end;) {
        std::size_t j = i + 1;
        while (j < span.end && kp.raws[j] == kp.raws[j - 1] + 1)
            ++j;
        runs.emplace_back(i, j);
        i = j;
    }
    for (const auto& [begin, end] : runs) {
        if (end - begin == 1) {
            if (!single(begin))
                return false;
            continue;
        }
        if (runs.size() > 1) {  // one run is the span just refused
            const auto rr = read_one(link, kp, kp.raws[begin], kp.raws[end - 1] - kp.raws[begin] + 1);
            if (!rr.is_error()) {
                take(rr, begin, end, kp.raws[begin]);
                continue;
            }
            if (!retries_smaller_reads(rr)) {
                _set_last_error(rr.kind(), QStringLiteral("read %1 [%2:%3]: %4")
                                               .arg(kp.info->name)
                                               .arg(kp.raws[begin])
                                               .arg(kp.raws[end - 1] + 1)
                                               .arg(rr.text));
                return false;
            }
        }
        for (std::size_t i = begin; i < end; ++i)
            if (!single(i))
                return false;
    }
    return true;
}

bool ModbusDriver::read_kind(const PollRun& run, const Link& link, KindPlan& kp)
{
    std::fill(kp.got.begin(), kp.got.end(), std::nullopt);
    const bool registers = kp.kind == Kind::HR || kp.kind == Kind::IR;
    bool any = false;
    for (const PollSpan& span : kp.spans) {
        if (!run.running())
            break;  // stopped or replaced: its successor reads the rest
        // An exception that rules out smaller reads costs the rest of the
        // kind for this cycle; what was read before it is still delivered.
        const bool go_on = read_span(link, kp, span);
        if (!run.running())
            break;  // stopped while the span was read: a stopped run tells nothing more
        // Each span's values reach their tags as it is read: a slow device's
        // long cycle hands on what it has read without waiting for its end.
        NotifyBatch batch(*this);
        for (const std::size_t e : span.entries) {
            const auto& entry = kp.entries[e];
            const auto& v = kp.got[entry.index];
            if (!v)
                continue;
            batch.notify(entry.slot, registers ? Value(std::int64_t(*v)) : Value(*v != 0));
            any = true;
        }
        if (!go_on)
            break;
    }
    return any;
}

void ModbusDriver::start_polling(const QStringList& tags, int interval_ms)
{
    if (interval_ms <= 0)
        interval_ms = MIN_POLL_INTERVAL_MS;
    auto p = std::make_shared<PollPlan>(plan(tags));
    PollSchedule schedule;
    schedule.interval_s = interval_ms / 1000.0;
    schedule.has_addresses = !tags.isEmpty();
    PollCycle cycle = [this, p](PollRun& run) {
        for (const QString& refusal : p->refusals)
            _set_last_error(DriverErrorKind::BadAddress, refusal);
        const Link l = link();
        bool attempted = false, succeeded = false;
        for (KindPlan& kp : p->kinds) {
            if (!run.running())
                return CycleOutcome::idle();
            if (!due_for_slow_read(kp.kind))
                continue;
            attempted = true;
            if (read_kind(run, l, kp))
                succeeded = true;
        }
        return attempted ? CycleOutcome::tried(succeeded) : CycleOutcome::idle();
    };

    std::shared_ptr<ModbusPoller> endpoint = poller();
    if (!endpoint) {
        // Not connected: a loop of its own records why each cycle fails.
        stop_polling();
        _start_polling_schedule(schedule, std::move(cycle));
        return;
    }
    _stop_poll_thread();
    // The poller holds the driver while it runs this step, so `this` lives.
    auto step = [this, schedule, cycle = std::move(cycle)](PollRun& run) -> std::optional<double> {
        try {
            return PollScheduler::cycle(*this, run, schedule, cycle);
        } catch (...) {
            // What escapes the scheduler's own catch ends the run, as it ends a poll thread.
            _set_last_error(DriverErrorKind::Other, QStringLiteral("poll loop: unknown error"));
            return std::nullopt;
        }
    };
    std::shared_ptr<ModbusPoller> old_poller;
    std::shared_ptr<ModbusPoller::Member> old_run;
    {
        std::lock_guard lk(link_mutex_);
        old_poller = std::exchange(run_poller_, endpoint);
        old_run = std::exchange(run_, nullptr);
    }
    if (old_poller)
        old_poller->stop(old_run);
    // The run is recorded under the lock it is started under: its first
    // cycle may run at once on the poller, and a driver whose last owner
    // goes away in that cycle must find the run to stop it.
    _watch_poll(schedule, false);
    std::lock_guard lk(link_mutex_);
    run_ = endpoint->start(weak_from_this(), std::move(step));
}

void ModbusDriver::stop_polling()
{
    std::shared_ptr<ModbusPoller> p;
    std::shared_ptr<ModbusPoller::Member> r;
    {
        std::lock_guard lk(link_mutex_);
        p = run_poller_;
        r = run_;
    }
    // The run is kept, stopped, so poll_thread_alive sees its last cycle end.
    if (p)
        p->stop(r);
    _unwatch_poll();
    _stop_poll_thread();
}

bool ModbusDriver::poll_thread_alive() const
{
    std::shared_ptr<ModbusPoller> p;
    std::shared_ptr<ModbusPoller::Member> r;
    {
        std::lock_guard lk(link_mutex_);
        p = run_poller_;
        r = run_;
    }
    return (p && p->alive(r)) || BaseDriver::poll_thread_alive();
}

bool ModbusDriver::poll_stalled() const
{
    if (!BaseDriver::poll_stalled())
        return false;
    std::shared_ptr<ModbusPoller> p;
    std::shared_ptr<ModbusPoller::Member> r;
    {
        std::lock_guard lk(link_mutex_);
        p = run_poller_;
        r = run_;
    }
    if (!p || !r || !p->alive(r))
        return true;
    const std::optional<double> since = p->seconds_since_progress();
    return !since || *since > poll_stall_after_s();
}

Value ModbusDriver::read_tag(const QString& tag)
{
    const Link l = link();
    if (!l.client)
        return Value();
    try {
        const auto a = resolve(tag);
        if (!a)
            return Value();
        const KindInfo& info = KIND_INFO[std::size_t(a->kind)];
        ModbusResponse r;
        {
            std::lock_guard lk(*l.lock);
            r = l.client->read(info.table, unit_id(), a->raw, 1);
        }
        if (r.is_error()) {
            _set_last_error(r.kind(), QStringLiteral("read %1: %2").arg(tag, r.text));
            return Value();
        }
        if (!r.registers.empty())
            return Value(std::int64_t(r.registers[0]));
        if (!r.bits.empty())
            return Value(r.bits[0] != 0);
        return Value();
    } catch (const std::exception& e) {
        print_line(QStringLiteral("[Modbus] read_tag %1: %2").arg(tag, what_text(e)));
        _set_last_error(failure_kind(e), QStringLiteral("read %1: %2").arg(tag, what_text(e)));
        return Value();
    }
}

// --- writes -------------------------------------------------------------------

bool ModbusDriver::carries_unsigned_words(const QString& tag) const
{
    try {
        const auto a = resolve(tag);
        return a && (a->kind == Kind::HR || a->kind == Kind::IR);
    } catch (const std::exception&) {
        return false;
    }
}

WriteAck ModbusDriver::write_tag(const QString& tag, const Value& value)
{
    std::shared_ptr<OrderedWriter> wq;
    {
        std::lock_guard lk(link_mutex_);
        if (!client_ || !client_->is_open())
            return WriteAck::not_connected(QStringLiteral("not connected"));
        wq = writes_;
    }
    try {
        const auto a = resolve(tag);
        // Nothing is recorded for these: they were never meant to be written.
        if (!a)
            return WriteAck::refused(QStringLiteral("%1 is not a Modbus address").arg(tag));
        if (a->kind != Kind::HR && a->kind != Kind::CO)
            return WriteAck::refused(QStringLiteral("%1 is read only").arg(tag));
        PendingWrite w{tag, a->kind, a->raw, 0};
        if (a->kind == Kind::HR) {
            const auto n = py_int(value);
            if (!n)
                throw ModbusRequestError(DriverErrorKind::Unsupported,
                                         QStringLiteral("%1 is not a whole number").arg(log_quote(value)));
            if (*n < 0 || *n > ModbusClient::MAX_VALUE)
                throw ModbusRequestError(DriverErrorKind::Unsupported,
                                         QStringLiteral("value %1 is out of range (0..65535)").arg(*n));
            w.value = *n;
        } else {
            w.value = value.truthy() ? 1 : 0;
        }
        // The writer holds the driver only while it sends a write, so an idle
        // writer never keeps a dropped driver alive.
        switch (wq->push(weak_from_this(), [w = std::move(w)](BaseDriver& self) {
            static_cast<ModbusDriver&>(self).execute_write(w);
        })) {
        case OrderedWriter::Queued::Ok:
            break;
        case OrderedWriter::Queued::Stopped:
            return WriteAck::not_connected(QStringLiteral("not connected"));
        case OrderedWriter::Queued::Full:
            throw ModbusRequestError(DriverErrorKind::Other,
                                     QStringLiteral("not sent: %1 writes are already waiting").arg(MAX_QUEUED_WRITES));
        case OrderedWriter::Queued::NoThread:
            throw ModbusRequestError(DriverErrorKind::Other, QStringLiteral("not sent: the writer thread cannot start"));
        }
        return WriteAck::sent();
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("write %1: %2").arg(tag, what_text(e));
        print_line(QStringLiteral("[Modbus] write_tag %1: %2").arg(tag, what_text(e)));
        _set_last_error(failure_kind(e), text);
        return WriteAck::refused(text);
    }
}

void ModbusDriver::execute_write(const PendingWrite& w)
{
    const Link l = link();
    if (!l.client)
        return;  // disconnected meanwhile
    try {
        ModbusResponse r;
        {
            std::lock_guard lk(*l.lock);
            r = w.kind == Kind::HR ? l.client->write_register(unit_id(), w.raw, w.value)
                                   : l.client->write_coil(unit_id(), w.raw, w.value != 0);
        }
        if (r.is_error())
            _set_last_error(r.kind(), QStringLiteral("write %1: %2").arg(w.tag, r.text));
    } catch (const std::exception& e) {
        print_line(QStringLiteral("[Modbus] write_tag %1: %2").arg(w.tag, what_text(e)));
        _set_last_error(failure_kind(e), QStringLiteral("write %1: %2").arg(w.tag, what_text(e)));
    }
}

void ModbusDriver::stop_writer()
{
    std::shared_ptr<OrderedWriter> wq;
    {
        std::lock_guard lk(link_mutex_);
        wq = writes_;
    }
    wq->stop();
}

// --- registration ---------------------------------------------------------------

void register_modbus_drivers(DriverRegistry& registry)
{
    registry.add(DriverEntry{QStringLiteral("modbus_rtu"), driver_factory<ModbusDriver>(),
                             {{{QStringLiteral("mode"), QString(), Value("rtu")},
                               {QStringLiteral("serial_port"), QStringLiteral("serial_port"), Value("COM1")},
                               {QStringLiteral("baudrate"), QStringLiteral("baudrate"), Value(9600)},
                               {QStringLiteral("unit_id"), QStringLiteral("unit_id"), Value(1)},
                               {QStringLiteral("parity"), QStringLiteral("parity"), Value("N")},
                               {QStringLiteral("stopbits"), QStringLiteral("stopbits"), Value(1)},
                               {QStringLiteral("bytesize"), QStringLiteral("bytesize"), Value(8)}},
                              {}}});
    registry.add(DriverEntry{QStringLiteral("modbus_tcp"), driver_factory<ModbusDriver>(),
                             {{{QStringLiteral("mode"), QString(), Value("tcp")},
                               {QStringLiteral("host"), QStringLiteral("host"), Value("127.0.0.1")},
                               {QStringLiteral("port"), QStringLiteral("port"), Value(502)},
                               {QStringLiteral("unit_id"), QStringLiteral("unit_id"), Value(1)}},
                              {}}});
}

}  // namespace hmi::comms
