#include "runtime/soft_plc_scan.h"

#include "comms/device_io_manager.h"
#include "comms/kit/device_tags.h"
#include "core/error_log.h"
#include "project/project_document.h"
#include "runtime/scan_timer.h"
#include "runtime/tag_routes.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"logic");
}

const QString IO_MAPPING_ROUTINE = QStringLiteral("IO_Mapping");

// How long the views' refresh may wait for room between two scans: they
// still follow the scan at a rate the eye takes for live.
constexpr std::chrono::milliseconds VIEWS_MAX_WAIT{100};

}  // namespace

// The scans' tag access: reads as the logic sees them, writes through the
// session's write path.
class SoftPlcScan::ScanIo : public logic::TagIo {
public:
    explicit ScanIo(SoftPlcScan& scan) : scan_(scan) {}
    Value read_tag(const QString& tag) override { return scan_.read_tag(tag); }
    void write_tag(const QString& tag, const Value& value) override
    {
        scan_.session_.write_tag(tag, value, WriteOrigin::Logic);
    }

protected:
    SoftPlcScan& scan_;
};

// A system routine's tag access: every write is also noted, with where it
// goes, for the routine's log line.
class SoftPlcScan::RecordingIo final : public ScanIo {
public:
    using ScanIo::ScanIo;
    void write_tag(const QString& tag, const Value& value) override
    {
        entries << tag + u'=' + value.repr() + QStringLiteral(" (") + scan_.route_text(tag, value) + u')';
        ScanIo::write_tag(tag, value);
    }
    QStringList entries;
};

// The project does not change inside a pass, so the simulated sources are
// checked once at its start rather than at every read.
class SoftPlcScan::PassSources {
public:
    explicit PassSources(SoftPlcScan& scan) : scan_(scan)
    {
        if (scan_.sim_devices())
            scan_.sim_device_sources();
        scan_.in_pass_ = true;
    }
    ~PassSources() { scan_.in_pass_ = false; }
    PassSources(const PassSources&) = delete;
    PassSources& operator=(const PassSources&) = delete;

private:
    SoftPlcScan& scan_;
};

SoftPlcScan::SoftPlcScan(SessionAccess& session, RetentionFlush& retention, std::shared_ptr<const Clock> clock)
    : session_(session), retention_(retention), clock_(clock ? std::move(clock) : Clock::steady()), views_context_(std::make_unique<QObject>())
{
    live_.set_source([this](LiveLogicState& state) { fill_snapshot(state); });
}

double SoftPlcScan::now_s() const
{
    return std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
}

bool SoftPlcScan::engine_enabled() const
{
    return session_.document().logic_engine_enabled();
}

int SoftPlcScan::scan_interval_ms() const
{
    const double ms = session_.document().logic_scan_ms();
    if (!std::isfinite(ms) || ms < 1.0)
        return 1;
    return ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(std::lround(ms));
}

// ---------------------------------------------------------------------------
// Run mode

QStringList SoftPlcScan::enter_run_mode()
{
    ProjectDocument& doc = session_.document();
    const QStringList errors =
        session_.engine().load(doc.logic_routines(), doc.logic_udt_defs(), doc.list(u"logic_function_blocks"));
    // What does not compile does not run: each problem goes to error.log.
    for (const QString& e : errors)
        log().error("Logic load problem: %s", e);
    startup_pending_ = true;
    startup_deadline_s_ = now_s() + STARTUP_DEVICE_WAIT_S;
    shutdown_pending_ = true;
    session_.set_power_action_halted(false);
    // The timer runs whether or not the engine is enabled: the tick decides.
    session_.logic_timer()->start(scan_interval_ms());
    return errors;
}

void SoftPlcScan::leave_run_mode()
{
    run_shutdown_once();
    retention_._flush_internal_retention();
    session_.logic_timer()->stop();
    session_.engine().stop();
}

bool SoftPlcScan::startup_gate_holds() const
{
    if (hooks_.devices_connecting && hooks_.devices_connecting() && now_s() < startup_deadline_s_)
        return true;
    return hooks_.initial_read_running && hooks_.initial_read_running();
}

void SoftPlcScan::tick()
{
    // A power action has stopped the scan until Run mode is entered again.
    if (session_.power_action_halted())
        return;
    const bool enabled = engine_enabled();
    if (enabled) {
        if (startup_pending_) {
            // A held tick refreshes nothing either.
            if (startup_gate_holds())
                return;
            startup_pending_ = false;
            if (session_.engine().has_startup())
                run_system_routine("STARTUP", &logic::LogicEngine::run_startup);
            else
                log().info("STARTUP routine not run: disabled or failed to compile");
        }
        ScanIo io(*this);
        const PassSources pass(*this);
        session_.engine().tick(io);
    }
    if (live_.wanted())
        queue_views_refresh();
}

// The views' refresh is GUI work (model updates, and the painting they
// cause), often longer than the scan itself. Inside the tick it would hold
// the next one; so it runs after the tick, from the event loop, once for
// however many scans ended before it got its turn, with the latest snapshot.
// While the last refresh took longer than the time left before the next scan
// it waits for the scan after that, up to VIEWS_MAX_WAIT.
void SoftPlcScan::queue_views_refresh()
{
    if (!views_waiting_) {
        views_waiting_ = true;
        views_wanted_since_ = clock_->now();
    }
    if (std::exchange(views_refresh_queued_, true))
        return;
    QMetaObject::invokeMethod(views_context_.get(), [this] { refresh_views_after_tick(); }, Qt::QueuedConnection);
}

void SoftPlcScan::refresh_views_after_tick()
{
    views_refresh_queued_ = false;
    const ScanTimer& timer = *session_.logic_timer();
    // The scan stopped meanwhile (Run mode ended, a power action): the views
    // keep what the last scan showed them.
    if (!timer.isActive() || session_.power_action_halted()) {
        views_waiting_ = false;
        return;
    }
    const Clock::time_point start = clock_->now();
    // (A refresh that cost nothing delays nothing: it never waits.)
    if (views_refresh_cost_ > Clock::duration::zero() && timer.until_deadline() < views_refresh_cost_ &&
        start - views_wanted_since_ < VIEWS_MAX_WAIT)
        return;  // the next tick queues it again
    views_waiting_ = false;
    if (!live_.wanted())
        return;
    live_.publish_scan();
    views_refresh_cost_ = clock_->now() - start;
}

void SoftPlcScan::run_shutdown_once()
{
    if (!shutdown_pending_)
        return;
    shutdown_pending_ = false;
    startup_pending_ = false;
    if (engine_enabled() && session_.engine().has_shutdown())
        run_system_routine("SHUTDOWN", &logic::LogicEngine::run_shutdown);
}

void SoftPlcScan::run_system_routine(const char* label, QStringList (logic::LogicEngine::*run)(logic::TagIo&))
{
    RecordingIo io(*this);
    const PassSources pass(*this);
    const QStringList faults = (session_.engine().*run)(io);
    const QString wrote = io.entries.isEmpty() ? QStringLiteral("no bound tags") : io.entries.join(u"; ");
    log().info("%s routine ran: wrote %s", label, wrote);
    if (!faults.isEmpty())
        log().error("%s routine: %s", label, faults.join(u"; "));
}

QString SoftPlcScan::route_text(const QString& tag, const Value& value) const
{
    (void)value;
    const TagRoutes& routes = session_.router().routes();
    // A bit tag is written as its whole source word: the word's route counts.
    const RoutedTag* entry = routes.find(tag);
    const QString written = entry && entry->is_bit() ? entry->bit_source : tag;
    const std::optional<QString> driver = routes.resolve_tag_driver(written);
    if (!driver)
        return session_.main_driver() ? QStringLiteral("main PLC") : QStringLiteral("DROPPED: main PLC not connected");
    if (*driver == INTERNAL_ROUTE)
        return QStringLiteral("internal");
    if (session_.devices().is_connected(*driver))
        return QStringLiteral("device ") + *driver;
    return QStringLiteral("DROPPED: device ") + *driver + QStringLiteral(" not connected");
}

// ---------------------------------------------------------------------------
// Reads and snapshots

Value SoftPlcScan::read_tag(const QString& tag)
{
    const TagValueCache& cache = session_.tag_cache();
    if (!sim_devices()) {
        const Value* v = cache.find(tag);
        return v ? *v : Value();
    }
    const logic::FeedSourceMap& by_source = in_pass_ ? sim_by_source_ : sim_device_sources();
    if (sim_conn_tags_.contains(tag))
        return Value(true);
    const auto cached = [&cache](const QString& t) {
        const Value* v = cache.find(t);
        return v ? *v : Value();
    };
    if (by_source.contains(tag))
        return logic::source_value(tag, by_source, cached);
    return cached(tag);
}

LiveLogicState SoftPlcScan::current_snapshot() const
{
    LiveLogicState state;
    fill_snapshot(state);
    return state;
}

void SoftPlcScan::fill_snapshot(LiveLogicState& state) const
{
    if (engine_enabled()) {
        const logic::LogicEngine& engine = session_.engine();
        engine.update_snapshot(state.values);
        state.scan_ms = engine.last_scan_ms();
        state.errors = engine.last_errors();
    } else {
        state.values = live_tag_snapshot();
        state.scan_ms = 0.0;
        state.errors = Dict();
    }
    state.time_s = now_s();
}

logic::LogicSnapshot SoftPlcScan::live_tag_snapshot() const
{
    const TagValueCache& cache = session_.tag_cache();
    std::vector<std::pair<QString, logic::StValue>> entries;
    QHash<QString, std::size_t> index;
    for (const Value& item : session_.document().logic_routines()) {
        if (!item.is_dict())
            continue;
        const Value bindings = item.as_dict().get(u"var_bindings");
        if (!bindings.is_dict())
            continue;
        for (const auto& [var, tag] : bindings.as_dict()) {
            const Value* v = tag.is_string() ? cache.find(tag.as_string()) : nullptr;
            logic::StValue value = logic::st_value_of(v ? *v : Value());
            const auto at = index.constFind(var);
            if (at != index.cend()) {
                entries[*at].second = std::move(value);
            } else {
                index.insert(var, entries.size());
                entries.emplace_back(var, std::move(value));
            }
        }
    }
    return logic::LogicSnapshot(std::move(entries));
}

// ---------------------------------------------------------------------------
// I/O simulation

// Counts and lengths only: one pass over the routines, cheap enough to check
// at every pass and every read outside one, and every edit that can change
// the feeds changes it.
QString SoftPlcScan::sim_fingerprint() const
{
    const ProjectDocument& doc = session_.document();
    QString key;
    for (const Value& item : doc.logic_routines()) {
        if (!item.is_dict())
            continue;
        const Dict rec = item.as_dict();
        const Value name = rec.get(u"name");
        const bool mapping = name.is_string() && name.as_string() == IO_MAPPING_ROUTINE;
        if (!mapping && !rec.get(u"auto_analog_scale_source").truthy())
            continue;
        const Value source = rec.get(u"source");
        const Value bindings = rec.get(u"var_bindings");
        key += rec.get(u"routine_id").repr() + u'/';
        key += QString::number(source.is_string() ? source.as_string().size() : 0) + u'/';
        key += QString::number(bindings.is_dict() ? bindings.as_dict().size() : 0) + u';';
    }
    key += u'|' + QString::number(doc.tags().size()) + u'|' + QString::number(doc.device_io_modules().size());
    return key;
}

bool SoftPlcScan::say_feed_error(const QString& text)
{
    return log().warning("I/O simulation: the input feeds cannot be worked out: %s", text);
}

const logic::FeedSourceMap& SoftPlcScan::sim_device_sources()
{
    QString key = sim_fingerprint();
    if (sim_feeds_key_ && *sim_feeds_key_ == key) {
        // A fault whose line the log held back is said again, not worked out again.
        if (sim_feeds_unsaid_ && say_feed_error(*sim_feeds_unsaid_))
            sim_feeds_unsaid_.reset();
        return sim_by_source_;
    }
    sim_feeds_unsaid_.reset();
    const ProjectDocument& doc = session_.document();
    QSet<QString> device_tags;
    for (const Value& item : doc.tags()) {
        if (!item.is_dict())
            continue;
        const Dict rec = item.as_dict();
        const Value name = rec.get(u"name");
        const Value device = rec.get(u"device_id");
        if (name.truthy() && device.truthy())
            device_tags.insert(name.to_text());
    }
    try {
        sim_by_source_ = logic::sources(logic::input_feeds(doc.logic_routines(), device_tags));
    } catch (const logic::FeedError& e) {
        // A scaling row whose range is no number feeds nothing; the fault is
        // reported once per change of the project, not on every read, and
        // counts as reported once its line is written.
        const QString text = QString::fromUtf8(e.what());
        if (!say_feed_error(text))
            sim_feeds_unsaid_ = text;
        sim_by_source_ = logic::FeedSourceMap();
    }
    sim_conn_tags_.clear();
    for (const Value& item : doc.device_io_modules()) {
        if (!item.is_dict())
            continue;
        const Dict rec = item.as_dict();
        const QString label = rec.contains(u"name") ? rec.get(u"name").to_text() : rec.get(u"device_id").to_text();
        sim_conn_tags_.insert(comms::sanitize_device_prefix(label) + QStringLiteral(".Connected"));
    }
    sim_feeds_key_ = std::move(key);
    return sim_by_source_;
}

const QSet<QString>& SoftPlcScan::sim_connection_tags()
{
    sim_device_sources();
    return sim_conn_tags_;
}

}  // namespace hmi
