/*
 * Turns saved twin records into a scanner map, then follows two on/off phases per twin, evacuation
 * and hold, from cached tag values. The scans keep no state; what lasts between ticks is one cycle
 * record and one hold record per widget id in TwinTracker. A phase opens on the tick that first
 * sees its tag on, gathers samples while the tag stays on, and goes to a finaliser on the first
 * tick that sees it off.
 */
#include "features/background/core/twin_tracking.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "runtime/project_databases.h"
#include "runtime/tag_value_cache.h"

#include <QSet>

#include <exception>
#include <stdexcept>

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"tornelo");
}

// The keys of a twin record that name tags the twin reads.
constexpr QStringView TWIN_TAG_KEYS[] = {
    u"evac_tag",       u"pressure_tag",           u"pumpdown_pressure_tag", u"current_tag",
    u"temp_tag",       u"hold_tag",               u"part_pressure_tag",     u"cycle_type_tag",
    u"p_ultimate_tag", u"baseline_activated_tag", u"pumpdown_baseline_activated_tag",
};

// An unconfigured tag and a tag without a cached value both give null, so callers need only one
// check.
const Value* cached(const TagValueCache& cache, const QString& tag)
{
    return tag.isEmpty() ? nullptr : cache.find(tag);
}

// Appends unless the buffer is full; the first refusal of a phase warns.
template <class T>
void append_capped(std::vector<T>& buffer, T item, bool& capped, bool& warned, const QString& wid, const char* phase)
{
    // The test comes before the push: the 36000th item is stored and the 36001st refused. Two
    // buffers of one record share the flags, yet each is measured by its own size.
    if (buffer.size() >= TWIN_BUFFER_CAP) {
        if (!warned)
            warned = log().warning("Digital Twin %s: %s still on after %d samples; further samples are dropped", wid,
                                   phase, int(TWIN_BUFFER_CAP));
        capped = true;
        return;
    }
    buffer.push_back(std::move(item));
}

// An error derived from std::exception ends here as a log line, so the tick goes on to the twin's
// other phase and to the next twin.
template <class F>
void guarded(const QString& wid, const char* what, F&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        log().error("Digital Twin %s: %s failed: %s", wid, what, QString::fromUtf8(e.what()));
    }
}

}  // namespace

bool is_twin_type(const Value& type)
{
    return type.is_string() && (type.as_string() == TWIN_PUMP_HEALTH_TYPE || type.as_string() == TWIN_LEAK_TEST_TYPE);
}

QString twin_text(const Dict& cfg, QStringView key)
{
    const Value v = cfg.get(key);
    return v.is_null() ? QString() : v.to_text();
}

TwinScannerMap scan_digital_twins(const WidgetWalk::Records& records)
{
    TwinScannerMap map;
    for (const Dict& record : records) {
        // Looked up in place: a scan passes by thousands of other records.
        const Value* type = record.find(u"type");
        if (!type || !is_twin_type(*type))
            continue;
        const QString id = twin_text(record, u"widget_id");
        // An incomplete record is passed over before the index is touched, so it cannot displace
        // an earlier complete record with the same id.
        if (id.isEmpty() || twin_text(record, u"pressure_tag").isEmpty() || twin_text(record, u"evac_tag").isEmpty())
            continue;
        // The index holds positions in `twins`, and a replacement keeps the position. Records A,
        // B, A give two twins: the second A at 0 and B at 1.
        const auto it = map.index.constFind(id);
        if (it != map.index.cend()) {
            map.twins[*it].second = record;
        } else {
            map.index.insert(id, map.twins.size());
            map.twins.emplace_back(id, record);
        }
    }
    // Runs once all records are read, so the tags come from the record that won each id. One push
    // per twin keeps tick_tags[i] paired with twins[i], which the tick relies on.
    for (const auto& [id, cfg] : map.twins) {
        TwinTickTags t;
        t.evac = twin_text(cfg, u"evac_tag");
        t.pressure = twin_text(cfg, u"pressure_tag");
        t.pumpdown_pressure = twin_text(cfg, u"pumpdown_pressure_tag");
        // The fallback is never empty, as the scan has already required a pressure tag.
        if (t.pumpdown_pressure.isEmpty())
            t.pumpdown_pressure = t.pressure;
        t.current = twin_text(cfg, u"current_tag");
        t.temp = twin_text(cfg, u"temp_tag");
        t.hold = twin_text(cfg, u"hold_tag");
        t.part_pressure = twin_text(cfg, u"part_pressure_tag");
        t.leak_test = cfg.get(u"type") == Value(TWIN_LEAK_TEST_TYPE);
        map.tick_tags.push_back(std::move(t));
    }
    // This covers more than the tick's sampled tags: cycle_type_tag, for one, is read when a hold
    // ends and needs a cached value then.
    for (const auto& twin : map.twins)
        for (QStringView key : TWIN_TAG_KEYS)
            if (QString tag = twin_text(twin.second, key); !tag.isEmpty())
                map.tags.append(std::move(tag));
    return map;
}

List scan_all_twin_widgets(const WidgetWalk::Records& records)
{
    List out;
    QSet<QString> seen;
    for (const Dict& record : records) {
        // Looked up in place: a scan passes by thousands of other records.
        const Value* type = record.find(u"type");
        if (!type || !is_twin_type(*type))
            continue;
        const QString id = twin_text(record, u"widget_id");
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        QString label;
        // The type passed the check above and so is not empty, which means the loop always ends
        // with a label.
        for (QStringView key : {u"label", u"widget_label", u"type"}) {
            label = twin_text(record, key);
            if (!label.isEmpty())
                break;
        }
        out.append(Value(Dict{{QStringLiteral("widget_id"), Value(id)},
                              {QStringLiteral("label"), Value(label)},
                              {QStringLiteral("type"), record.get(u"type")}}));
    }
    return out;
}

QString resolve_digital_twin_db_path(const std::optional<QString>& project_file, const Dict& cfg)
{
    // The rule of the data logs and recipes, with the label as the name.
    Dict entry{{QStringLiteral("db_path"), cfg.get(u"db_path")}};
    if (const Value* label = cfg.find(u"label"))
        entry.set(QStringLiteral("name"), *label);
    return entry_db_path(project_file, entry, QStringLiteral("Digital Twin"), DIGITAL_TWIN_SUFFIX);
}

bool twin_tag_on(const Value* value)
{
    return value && is_on(*value);
}

std::optional<double> twin_sample_value(const Value* value)
{
    return value ? display_number(*value) : std::nullopt;
}

double twin_setting_float(const Dict& cfg, QStringView key, double fallback)
{
    const Value* v = cfg.find(key);
    if (!v)
        return fallback;
    if (const std::optional<double> d = display_number(*v))
        return *d;
    throw std::invalid_argument(
        QStringLiteral("setting %1 = %2 is not a number").arg(key.toString(), v->repr()).toStdString());
}

// The saved setting is consulted only when the live tag is unset, has no value or is not a number,
// so a setting that does not convert throws only then.
double twin_effective_p_ultimate(const Dict& cfg, const TagValueCache& cache)
{
    if (const std::optional<double> live = twin_sample_value(cached(cache, twin_text(cfg, u"p_ultimate_tag"))))
        return *live;
    return twin_setting_float(cfg, u"p_ultimate", 5.0);
}

bool twin_is_calibration_cycle(const Dict& cfg, const TagValueCache& cache)
{
    const QString tag = twin_text(cfg, u"cycle_type_tag");
    return !tag.isEmpty() && twin_tag_on(cache.find(tag));
}

// The default is the reverse of the calibration check: with no tag configured the baseline counts
// as active, while a configured tag without a value counts as off.
bool twin_is_baseline_active(const Dict& cfg, const TagValueCache& cache, QStringView tag_field)
{
    const QString tag = twin_text(cfg, tag_field);
    return tag.isEmpty() || twin_tag_on(cache.find(tag));
}

// --- the tick ----------------------------------------------------------------------------

void TwinTracker::reset()
{
    // Phases in progress are dropped without reaching a finaliser. A tag still on at the next tick
    // then counts as a new rising edge.
    cycles_ = QHash<QString, TwinCycleRecord>();
    holds_ = QHash<QString, TwinHoldRecord>();
}

// Looks up without inserting, so a twin not yet stepped gives null. The pointer leads into the
// hash: do not keep it across a tick or a reset.
const TwinCycleRecord* TwinTracker::cycle(const QString& widget_id) const
{
    const auto it = cycles_.constFind(widget_id);
    return it == cycles_.cend() ? nullptr : &*it;
}

const TwinHoldRecord* TwinTracker::hold(const QString& widget_id) const
{
    const auto it = holds_.constFind(widget_id);
    return it == holds_.cend() ? nullptr : &*it;
}

void TwinTracker::tick(double now, const TwinScannerMap& map, const TagValueCache& cache,
                       const QHash<QString, QString>& paths, TwinFinalisers& finalisers)
{
    for (std::size_t i = 0; i < map.twins.size(); ++i) {
        const auto& [wid, cfg] = map.twins[i];
        // The cycle is stepped before the hold, so when both end on one tick the evacuation is
        // finalised first.
        step_cycle(now, wid, cfg, map.tick_tags[i], cache, paths, finalisers);
        step_hold(now, wid, cfg, map.tick_tags[i], cache, paths, finalisers);
    }
}

void TwinTracker::step_cycle(double now, const QString& wid, const Dict& cfg, const TwinTickTags& tags,
                             const TagValueCache& cache, const QHash<QString, QString>& paths,
                             TwinFinalisers& finalisers)
{
    // A tag that loses its cached value reads as off and ends a running cycle just as a switch-off
    // does.
    const bool evac_on = twin_tag_on(cached(cache, tags.evac));
    TwinCycleRecord& rec = cycles_[wid];
    if (evac_on && !rec.active) {
        rec.active = true;
        rec.t0 = now;
        rec.samples = TwinSamples();
        rec.current_vals = std::vector<double>();
        rec.capped = false;
        rec.cap_warned = false;
        // A twin without an entry in `paths` gets an empty path. Clearing is skipped then, but the
        // finalisers are still called with that empty path when the phase ends.
        const QString path = paths.value(wid);
        if (!path.isEmpty())
            guarded(wid, "clearing the latest curves", [&] { finalisers.clear_latest_curves(wid, path); });
    }
    if (evac_on) {
        // The opening tick samples too, at elapsed 0.0; with t0 at 50.0, a tick at 50.3 stores
        // 0.3. t0 is set whenever the record is active, so reading it here is valid.
        if (const std::optional<double> p = twin_sample_value(cached(cache, tags.pumpdown_pressure)))
            append_capped(rec.samples, TwinSample{now - *rec.t0, *p}, rec.capped, rec.cap_warned, wid,
                          "Evacuation Active");
        if (!tags.current.isEmpty()) {
            // Current values carry no time, and either reading can be missing on a tick, so
            // positions here need not match those in `samples`.
            if (const std::optional<double> c = twin_sample_value(cached(cache, tags.current)))
                append_capped(rec.current_vals, *c, rec.capped, rec.cap_warned, wid, "Evacuation Active");
        }
        return;
    }
    if (!rec.active)
        return;
    // Cleared before the finaliser runs: if that throws, the phase is still over and is not
    // finalised again on the next tick.
    rec.active = false;
    std::optional<Value> temp_raw;
    // The temperature is read once, on the closing tick, and passed on unconverted; a null value
    // counts as none.
    if (const Value* t = cached(cache, tags.temp); t && !t->is_null())
        temp_raw = *t;
    const QString path = paths.value(wid);
    // The exchange gives the finaliser its own lists and leaves the record empty, so a finished
    // phase does not keep its samples in memory until the next one.
    TwinSamples samples = std::exchange(rec.samples, TwinSamples());
    std::vector<double> current_vals = std::exchange(rec.current_vals, std::vector<double>());
    guarded(wid, "finishing its cycle", [&] {
        if (tags.leak_test)
            finalisers.finalize_leak_pumpdown_cycle(wid, cfg, path, std::move(samples));
        else
            finalisers.finalize_twin_cycle(wid, cfg, path, std::move(samples), std::move(current_vals),
                                           std::move(temp_raw));
    });
}

void TwinTracker::step_hold(double now, const QString& wid, const Dict& cfg, const TwinTickTags& tags,
                            const TagValueCache& cache, const QHash<QString, QString>& paths,
                            TwinFinalisers& finalisers)
{
    // Returns before a record is made, so hold() gives null for a twin never stepped with a hold
    // tag.
    if (tags.hold.isEmpty())
        return;
    const bool hold_on = twin_tag_on(cache.find(tags.hold));
    TwinHoldRecord& rec = holds_[wid];
    if (hold_on && !rec.active) {
        rec.active = true;
        rec.t0 = now;
        rec.chamber_samples = TwinSamples();
        rec.part_samples = TwinSamples();
        rec.capped = false;
        rec.cap_warned = false;
    }
    if (hold_on) {
        // Chamber and part samples of one tick share this time, so the two curves can be matched
        // by it even where one lacks a value.
        const double elapsed = now - *rec.t0;
        if (const std::optional<double> p = twin_sample_value(cached(cache, tags.pressure)))
            append_capped(rec.chamber_samples, TwinSample{elapsed, *p}, rec.capped, rec.cap_warned, wid, "Hold Active");
        if (!tags.part_pressure.isEmpty()) {
            if (const std::optional<double> p = twin_sample_value(cached(cache, tags.part_pressure)))
                append_capped(rec.part_samples, TwinSample{elapsed, *p}, rec.capped, rec.cap_warned, wid, "Hold Active");
        }
        return;
    }
    if (!rec.active)
        return;
    rec.active = false;
    const QString path = paths.value(wid);
    TwinSamples chamber = std::exchange(rec.chamber_samples, TwinSamples());
    TwinSamples part = std::exchange(rec.part_samples, TwinSamples());
    // The calibration tag is read here, so its state on the closing tick decides, not its state
    // when the hold began.
    guarded(wid, "finishing its hold", [&] {
        finalisers.finalize_twin_leak_cycle(wid, cfg, path, std::move(chamber), std::move(part),
                                            twin_is_calibration_cycle(cfg, cache));
    });
}

}  // namespace hmi
