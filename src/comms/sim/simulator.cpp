#include "comms/sim/simulator.h"

#include "comms/kit/driver_registry.h"
#include "comms/sim/soft_plc_driver.h"

#include "core/pycompat.h"

#include <QSet>

#include <cmath>
#include <numbers>

namespace hmi::comms {

namespace {

const QString kDefaultPattern = QStringLiteral("sim:random:0:100");

}  // namespace

// A pattern text parsed once; the pattern loop keeps these per text so that a
// tick does no parsing.
struct SimulatorDriver::CompiledPattern {
    enum class Kind { Zero, Sine, Random, Bool, Invalid } kind = Kind::Zero;
    double a = 0, b = 0, c = 0;  // sine: min, max, period; random: min, max; bool: freq
    QString error;               // Invalid: why

    static CompiledPattern compile(const QString& pattern)
    {
        CompiledPattern p;
        const QStringList fields = pattern.toLower().split(u':');
        if (fields.size() < 2)
            return p;
        const QString& kind = fields[1];
        auto number = [&](int i, const char* what, double& out) {
            auto v = parse_py_float(fields[i]);
            if (!v) {
                p.kind = Kind::Invalid;
                p.error = QStringLiteral("pattern %1: %2 '%3' is not a number")
                              .arg(pattern, QLatin1String(what), fields[i]);
                return false;
            }
            out = *v;
            return true;
        };
        if (kind == u"sine" && fields.size() >= 5) {
            if (!number(2, "min", p.a) || !number(3, "max", p.b) || !number(4, "period", p.c))
                return p;
            if (p.c == 0) {
                p.kind = Kind::Invalid;
                p.error = QStringLiteral("pattern %1: the period must not be 0").arg(pattern);
                return p;
            }
            p.kind = Kind::Sine;
        } else if (kind == u"random" && fields.size() >= 4) {
            if (!number(2, "min", p.a) || !number(3, "max", p.b))
                return p;
            p.kind = Kind::Random;
        } else if (kind == u"bool" && fields.size() >= 3) {
            if (!number(2, "freq", p.c))
                return p;
            if (p.c == 0 || std::isnan(p.c)) {
                p.kind = Kind::Invalid;
                p.error = QStringLiteral("pattern %1: the frequency must be a non-zero number").arg(pattern);
                return p;
            }
            p.kind = Kind::Bool;
        }
        return p;
    }
};

SimulatorDriver::SimulatorDriver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("SimulatorDriver"), std::move(clock)),
      t0_(this->clock().now().time_since_epoch().count()),
      rng_(std::random_device{}())
{
}

SimulatorDriver::~SimulatorDriver() = default;

void SimulatorDriver::set_tag_map(const QHash<QString, QString>& mapping)
{
    std::lock_guard lk(map_mutex_);
    tag_map_ = mapping;
}

bool SimulatorDriver::connect(const Settings& /*settings*/)
{
    _open_notifications();
    t0_.store(clock().now().time_since_epoch().count(), std::memory_order_release);
    std::lock_guard lk(values_mutex_);
    values_.clear();
    return true;
}

void SimulatorDriver::disconnect()
{
    _stop_poll_thread(std::chrono::seconds(1));
    _close_notifications();
}

bool SimulatorDriver::is_automatic(const QString& tag) const
{
    if (tag.startsWith(QLatin1String("sim:"), Qt::CaseInsensitive))
        return true;
    std::lock_guard lk(map_mutex_);
    return tag_map_.contains(tag);
}

QString SimulatorDriver::resolve(const QString& tag) const
{
    if (tag.startsWith(QLatin1String("sim:"), Qt::CaseInsensitive))
        return tag;
    std::lock_guard lk(map_mutex_);
    return tag_map_.value(tag, kDefaultPattern);
}

double SimulatorDriver::seconds_since_origin() const
{
    return clock().seconds_since(Clock::time_point(Clock::duration(t0_.load(std::memory_order_acquire))));
}

Value SimulatorDriver::evaluate(const QString& pattern, double t)
{
    return evaluate(CompiledPattern::compile(pattern), pattern, t);
}

Value SimulatorDriver::evaluate(const CompiledPattern& p, const QString& pattern, double t)
{
    switch (p.kind) {
    case CompiledPattern::Kind::Zero:
        return Value(0);
    case CompiledPattern::Kind::Invalid:
        throw PatternError(p.error.toStdString());
    case CompiledPattern::Kind::Sine: {
        const double phase = 2 * std::numbers::pi * t / p.c;
        if (std::isinf(phase))
            throw PatternError(QStringLiteral("pattern %1: the period is too small").arg(pattern).toStdString());
        return Value(p.a + (p.b - p.a) * (0.5 + 0.5 * std::sin(phase)));
    }
    case CompiledPattern::Kind::Random: {
        double r;
        {
            std::lock_guard lk(random_mutex_);
            r = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
        }
        return Value(p.a + (p.b - p.a) * r);
    }
    case CompiledPattern::Kind::Bool: {
        auto k = float_to_int(t / p.c);
        if (!k)
            throw PatternError(QStringLiteral("pattern %1: the frequency is out of range").arg(pattern).toStdString());
        return Value((*k & 1) == 0);
    }
    }
    return Value(0);
}

Value SimulatorDriver::evaluate_now(const QString& pattern)
{
    return evaluate(pattern, seconds_since_origin());
}

Value SimulatorDriver::stored(const QString& tag) const
{
    std::lock_guard lk(values_mutex_);
    auto it = values_.constFind(tag);
    return it == values_.constEnd() ? Value(0) : *it;
}

Value SimulatorDriver::read_tag(const QString& tag)
{
    if (!is_automatic(tag))
        return stored(tag);
    try {
        return evaluate_now(resolve(tag));
    } catch (const PatternError& e) {
        _set_last_error(DriverErrorKind::BadAddress, QStringLiteral("read %1: %2").arg(tag, QString::fromUtf8(e.what())));
        return Value();
    }
}

WriteAck SimulatorDriver::write_tag(const QString& tag, const Value& value)
{
    {
        std::lock_guard lk(values_mutex_);
        values_.insert(tag, value);
    }
    _notify(tag, value);
    return WriteAck::sent();
}

void SimulatorDriver::subscribe(const QString& tag, ValueCallback callback)
{
    ValueCallback first = callback;
    BaseDriver::subscribe(tag, std::move(callback));
    try {
        first(stored(tag));
    } catch (const std::exception& e) {
        _log_warning(QStringLiteral("subscriber of %1 failed: %2").arg(tag, QString::fromUtf8(e.what())));
    } catch (...) {
        _log_warning(QStringLiteral("subscriber of %1 failed").arg(tag));
    }
}

void SimulatorDriver::start_polling(const QStringList& tags, int interval_ms)
{
    _stop_poll_thread(std::chrono::seconds(1));
    QStringList automatic;
    {
        std::lock_guard lk(values_mutex_);
        for (const QString& tag : tags)
            if (!values_.contains(tag))
                values_.insert(tag, Value(0));
    }
    for (const QString& tag : tags)
        if (is_automatic(tag))
            automatic.append(tag);
    if (automatic.isEmpty())
        return;
    PollSchedule schedule;
    schedule.interval_s = interval_ms / 1000.0;
    schedule.has_addresses = false;
    _start_polling_schedule(schedule, pattern_cycle(automatic));
}

void SimulatorDriver::stop_polling()
{
    _stop_poll_thread();
}

PollCycle SimulatorDriver::pattern_cycle(const QStringList& tags)
{
    // Resolved once per run: the subscribers of each tag and the parsed form
    // of each pattern text (patterns are still resolved per tick, so a new
    // tag map takes effect).
    struct RunState {
        QStringList tags;
        std::vector<SubscriberSlot> subscribers;
        QHash<QString, CompiledPattern> compiled;
        QSet<QString> refused;  // reported once per run
    };
    auto st = std::make_shared<RunState>();
    st->tags = tags;
    st->subscribers.reserve(std::size_t(tags.size()));
    for (const QString& tag : tags)
        st->subscribers.push_back(_subscriber_slot(tag));

    return [this, st](PollRun&) {
        const double t = seconds_since_origin();
        for (qsizetype i = 0; i < st->tags.size(); ++i) {
            const QString& tag = st->tags[i];
            const QString pattern = resolve(tag);
            auto it = st->compiled.constFind(pattern);
            if (it == st->compiled.constEnd())
                it = st->compiled.insert(pattern, CompiledPattern::compile(pattern));
            Value value;
            try {
                value = evaluate(*it, pattern, t);
            } catch (const PatternError& e) {
                // A bad pattern is refused for its own tag; the other tags run on.
                if (!st->refused.contains(tag)
                    && _set_last_error(DriverErrorKind::BadAddress,
                                       QStringLiteral("read %1: %2").arg(tag, QString::fromUtf8(e.what()))))
                    st->refused.insert(tag);
                continue;
            }
            {
                std::lock_guard lk(values_mutex_);
                values_.insert(tag, value);
            }
            _notify(st->subscribers[size_t(i)], value);
        }
        // Simulated values cannot fail: the simulator never feeds the debounce
        // and so always counts as connected.
        return CycleOutcome::idle();
    };
}

QString _sim_pattern_for(const QString& data_type)
{
    const QString t = data_type.trimmed().toUpper();
    if (t == u"BOOL")
        return QStringLiteral("sim:bool:3");
    if (t == u"REAL" || t == u"LREAL" || t == u"FLOAT")
        return QStringLiteral("sim:sine:0:100:10");
    static const QSet<QString> integers{QStringLiteral("INT"),  QStringLiteral("DINT"),  QStringLiteral("SINT"),
                                        QStringLiteral("LINT"), QStringLiteral("UINT"),  QStringLiteral("UDINT"),
                                        QStringLiteral("USINT"), QStringLiteral("ULINT")};
    if (integers.contains(t))
        return QStringLiteral("sim:sine:0:1000:15");
    return kDefaultPattern;
}

void register_sim_drivers(DriverRegistry& registry)
{
    DriverEntry sim{QStringLiteral("simulator"), driver_factory<SimulatorDriver>(), {}};
    sim.data_exchange = false;
    registry.add(std::move(sim));
    DriverEntry plc{QStringLiteral("soft_plc"), driver_factory<SoftPlcDriver>(), {}};
    plc.data_exchange = false;
    registry.add(std::move(plc));
}

}  // namespace hmi::comms
