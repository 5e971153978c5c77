/*
 * Runs a project's logic one scan at a time against an in-memory tag store. The constructor
 * refuses logic that does not compile, seeds the store and loads the engine; enter() then installs
 * the clock, without which tick() and elapsed_ms() throw. During a scan the engine's writes go
 * into the store, while its reads consult the forced and derived values first, so a write by the
 * logic never ends a force. Each completed change of the forces rebuilds the derived values from
 * the feeds.
 */
#include "ai_workspace/sim_runner.h"

#include "core/pycompat.h"
#include "core/record.h"

#include <QSet>

#include <cmath>
#include <stdexcept>

namespace hmi::ai_workspace {

namespace {

constexpr int SHOWN_COMPILE_ERRORS = 6;

// float(value): a number as it is, a text through the float reader.
std::optional<double> as_number(const Value& v)
{
    // Null and empty text both count as 0, while text the float reader cannot read gives no
    // number, leaving the choice of a fallback to the caller.
    if (v.is_null())
        return 0.0;
    if (v.is_bool() || v.is_number())
        return v.to_double();
    const QString text = py_str(v);
    if (text.isEmpty())
        return 0.0;
    return parse_py_float(text);
}

}  // namespace

Value sim_seed_value(const QString& data_type, const Value& initial_value)
{
    // Only "1" and "true", in upper or lower case, start a BOOL as true; "on" or 2 starts it as
    // false.
    if (data_type == u"BOOL") {
        const QString text = initial_value.is_null() ? QString() : py_str(initial_value).toLower();
        return Value(text == u"1" || text == u"true");
    }
    if (data_type == u"STRING")
        return initial_value.is_null() ? Value(QString()) : initial_value;
    const std::optional<double> number = as_number(initial_value);
    if (data_type == u"REAL" || data_type == u"LREAL")
        return Value(number.value_or(0.0));
    // A whole-number tag whose initial value is infinite or NaN ("inf",
    // "1e400") has no whole number to start from: it starts at 0 like any
    // other value that cannot be read.
    if (!number)
        return Value(0);
    return Value(float_to_int(*number).value_or(0));
}

SimRunner::SimRunner(const Workspace& ws, bool devices_online) : ws_(ws), devices_online_(devices_online)
{
    const QStringList errors = ws.compile_errors();
    if (!errors.isEmpty())
        throw ToolError(QStringLiteral("Logic does not compile: ") + errors.mid(0, SHOWN_COMPILE_ERRORS).join(u" | "));
    for (const Value& t : list_of(ws.p, u"tags")) {
        // A tag with a device id gets no store entry, so read() can reach its final empty Value
        // for it until something is forced, derived or written.
        if (!str(t, u"device_id").isEmpty() || !t.is_dict())
            continue;
        store_.insert(str(t, u"name"), sim_seed_value(str(t, u"data_type"), t.as_dict().get(u"initial_value")));
    }
    // Only the names are kept here; read() answers them from devices_online_ as long as the store
    // has no entry of that name.
    for (const auto& [prefix, device] : ws.device_prefixes())
        dev_conn_.insert(prefix + QStringLiteral(".Connected"));
    feeds_ = input_feeds(ws);
    eng_.load(list_of(ws.p, u"logic_routines"), list_of(ws.p, u"logic_udt_defs"),
              list_of(ws.p, u"logic_function_blocks"));
}

SimRunner::~SimRunner()
{
    leave();
}

logic::InputFeedMap SimRunner::input_feeds(const Workspace& ws)
{
    QSet<QString> device_tags;
    for (const Value& t : list_of(ws.p, u"tags")) {
        if (!str(t, u"device_id").isEmpty())
            device_tags.insert(str(t, u"name"));
    }
    try {
        return logic::input_feeds(list_of(ws.p, u"logic_routines"), device_tags);
    } catch (const logic::FeedError& e) {
        throw std::invalid_argument(e.what());
    }
}

void SimRunner::enter()
{
    // The clock must exist before STARTUP runs, because reading the flasher asks for the elapsed
    // time. Entering again starts a new clock at 0 ms but keeps the store and the forces.
    clock_.emplace();
    stopped_ = false;
    try {
        eng_.run_startup(*this);
    } catch (...) {
        clock_.reset();
        throw;
    }
}

void SimRunner::leave()
{
    clock_.reset();
}

std::int64_t SimRunner::elapsed_ms() const
{
    if (!clock_)
        throw std::logic_error("the simulation runner is not entered");
    return clock_->elapsed_ms();
}

Value SimRunner::read(const QString& tag) const
{
    // Derived values come only from forces, so without a force both look-ups can be skipped.
    if (!forced_.isEmpty()) {
        const auto f = forced_.constFind(tag);
        if (f != forced_.constEnd())
            return *f;
        const auto d = derived_.constFind(tag);
        if (d != derived_.constEnd())
            return *d;
    }
    // True for 0 to 499 ms, false for 500 to 999 ms, true again at 1000 ms. This comes before the
    // store, so a stored value of that name is not seen.
    if (tag == FLASHER)
        return Value((elapsed_ms() / 500) % 2 == 0);
    const auto s = store_.constFind(tag);
    if (s != store_.constEnd())
        return *s;
    if (dev_conn_.contains(tag))
        return Value(devices_online_);
    return Value();
}

void SimRunner::write(const QString& tag, const Value& value)
{
    store_.insert(tag, value);
}

void SimRunner::set(const Dict& values)
{
    // Nothing forced, nothing for the derived values to follow.
    if (values.empty())
        return;
    for (const auto& [name, value] : values) {
        if (!ws_.tag_exists(name))
            throw ToolError(QStringLiteral("no tag ") + name);
        // The store takes the forced value too, so a released tag keeps it unless the logic has
        // written the tag meanwhile. Forcing a tag again changes its value but not its place in
        // the order.
        store_.insert(name, value);
        if (!forced_.contains(name))
            forced_order_.append(name);
        forced_.insert(name, value);
    }
    refresh_derived();
}

void SimRunner::release(const QStringList& tags)
{
    for (const QString& tag : tags) {
        if (forced_.remove(tag))
            forced_order_.removeOne(tag);
    }
    refresh_derived();
}

void SimRunner::refresh_derived()
{
    // Starting from nothing removes what released forces had derived. Where two forces lead back
    // to the same source tag, the later one in the order wins.
    derived_.clear();
    for (const QString& name : forced_order_) {
        QString tag = name;
        Value value = forced_.value(name);
        QSet<QString> visited;
        // Follows the feeds backwards: if Level is a plain copy of Raw, forcing Level to 7 makes
        // Raw read 7, and the walk goes on from Raw. The visited set ends it when feeds form a
        // circle.
        while (!visited.contains(tag)) {
            const logic::FeedLink* link = feeds_.find(tag);
            if (!link)
                break;
            visited.insert(tag);
            try {
                value = link->inverse.apply(value);
            } catch (const logic::FeedError&) {
                // A value that cannot be converted back ends this chain only; what it derived so
                // far stays.
                break;
            }
            derived_.insert(link->tag, value);
            tag = link->tag;
        }
    }
}

bool SimRunner::should_stop()
{
    // The answer is latched: after the first true the check is not asked again until enter()
    // clears it.
    if (!stopped_ && stop_check_ && stop_check_())
        stopped_ = true;
    return stopped_;
}

void SimRunner::tick(double ms)
{
    if (!clock_)
        throw std::logic_error("the simulation runner is not entered");
    // Time moves before the scan, so the logic sees the new time; the clock counts in seconds, so
    // 50 ms is passed as 0.05.
    clock_->advance(ms / 1000.0);
    eng_.tick(*this);
}

void SimRunner::scan(std::int64_t n, std::int64_t wait_ms)
{
    if (wait_ms != 0 && n < 1)
        throw std::invalid_argument("scans must be at least 1 when wait_ms is given");
    // Four scans with a wait of 1000 ms take 250 ms each. The division is done in double, so 100
    // ms over three scans loses no fraction.
    const double per = wait_ms != 0 ? static_cast<double>(wait_ms) / static_cast<double>(n) : double(SCAN_MS);
    for (std::int64_t i = 0; i < n; ++i) {
        if (should_stop())
            return;
        tick(per);
    }
}

std::pair<bool, std::int64_t> SimRunner::run_until(const std::function<bool()>& cond, std::int64_t max_ms,
                                                   const std::function<void(SimRunner&)>& each)
{
    const std::int64_t t0 = elapsed_ms();
    // The limit is tested before a scan and the condition after it. With max_ms 120 the default
    // scans end at 50, 100 and 150 ms, so the time returned can exceed the limit; with max_ms 0 no
    // scan runs and the condition is not asked.
    while (elapsed_ms() - t0 < max_ms) {
        if (should_stop())
            break;
        if (each)
            each(*this);
        tick();
        if (cond())
            return {true, elapsed_ms() - t0};
    }
    return {false, elapsed_ms() - t0};
}

Dict SimRunner::faults() const
{
    Dict out;
    for (const auto& [key, text] : eng_.last_errors()) {
        if (!text.is_null() && !(text.is_string() && text.as_string().isEmpty()))
            out.set(key, text);
    }
    return out;
}

}  // namespace hmi::ai_workspace
