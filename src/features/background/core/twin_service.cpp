/*
 * Follows the project's twins during Run mode and turns each finished phase into stored history,
 * an entry for the widgets and output tag writes. Run entry subscribes the tick, clears the state
 * of the last run and opens the database files; each tick then hands the scanner map, the tag
 * cache and the opened paths to the tracker, which gets this service as its finalisers. A
 * finaliser fits the samples, scores them against the stored baseline, saves rows and curves, and
 * updates the entry. An empty database path means no history: store calls are skipped while the
 * analysis goes on.
 */
#include "features/background/core/twin_service.h"

#include "core/error_log.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "twin/pump_health.h"

#include <QStringList>

#include <chrono>
#include <cmath>
#include <exception>
#include <numeric>

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"tornelo");
}

Value opt_value(const std::optional<double>& v)
{
    return v ? Value(*v) : Value();
}

// Texts give none even when they read as a number; only numbers and booleans convert.
std::optional<double> opt_double(const Value& v)
{
    return v.is_number() || v.is_bool() ? v.to_double() : std::nullopt;
}

List number_list(const std::vector<double>& values)
{
    List out;
    for (double v : values)
        out.append(Value(v));
    return out;
}

// An item that is no number becomes 0.0 instead of being dropped, so the others keep their
// positions and the length stays comparable with that of a sibling list.
std::vector<double> double_list(const Value& v)
{
    std::vector<double> out;
    if (!v.is_list())
        return out;
    for (const Value& item : v.as_list())
        out.push_back(item.to_double().value_or(0.0));
    return out;
}

// Element i of both vectors comes from sample i, the paired form the fitting and resampling
// functions take.
std::pair<std::vector<double>, std::vector<double>> split(const TwinSamples& samples)
{
    std::pair<std::vector<double>, std::vector<double>> out;
    out.first.reserve(samples.size());
    out.second.reserve(samples.size());
    for (const TwinSample& s : samples) {
        out.first.push_back(s.elapsed);
        out.second.push_back(s.value);
    }
    return out;
}

// A feature the baseline lacks gives none for mean and deviation alike, the same result as an
// empty baseline.
std::pair<std::optional<double>, std::optional<double>> feature(const std::vector<TwinFeatureStats>& baseline,
                                                                QStringView name)
{
    for (const TwinFeatureStats& f : baseline)
        if (f.feature == name)
            return {f.mean, f.std};
    return {std::nullopt, std::nullopt};
}

QString curve_kind(bool is_calibration)
{
    return is_calibration ? QStringLiteral("latest_calibration") : QStringLiteral("latest_test");
}

// Rebuilds the running state saved by accumulate_twin_curve_baseline. Anything but a record gives
// none, and so do mean and m2 of different lengths, since the two are read point by point as
// pairs. A missing count reads as 0.
std::optional<CurveBaseline> baseline_from(const std::optional<Value>& stored)
{
    if (!stored || !stored->is_dict())
        return std::nullopt;
    const Dict& d = stored->as_dict();
    CurveBaseline state;
    state.n = std::int64_t(d.get(u"n").to_double().value_or(0.0));
    state.mean = double_list(d.get(u"mean"));
    state.m2 = double_list(d.get(u"m2"));
    if (state.m2.size() != state.mean.size())
        return std::nullopt;
    return state;
}

}  // namespace

TwinService& TwinService::attach_to(ProjectSession& session, std::unique_ptr<TwinFeedback> feedback)
{
    return static_cast<TwinService&>(
        session.attach<TwinHostPart>(std::make_unique<TwinService>(session, std::move(feedback))));
}

TwinService::TwinService(ProjectSession& session, std::unique_ptr<TwinFeedback> feedback)
    : session_(session), feedback_(std::move(feedback))
{
    write_ = [this](const QString& tag, const Value& value, WriteOrigin origin) {
        session_.router().write(tag, value, origin);
    };
    // The source captures this service, so detach has to clear it before the service goes away.
    session.connections().subscriptions().set_source(SubscriptionSource::TwinTags,
                                                     [this] { return scanner_map()->tags; });
}

TwinService::~TwinService() = default;

void TwinService::detach(ProjectSession& session)
{
    session.connections().subscriptions().set_source(SubscriptionSource::TwinTags, {});
    // The tick ends before the files close, so no tick finds the store closed under it.
    tick_.reset();
    store_.close_database();
}

std::shared_ptr<const TwinScannerMap> TwinService::scanner_map() const
{
    return map_.of(session_.widget_walk());
}

// --- Run mode ----------------------------------------------------------------------------

void TwinService::run_starting(ProjectSession& session)
{
    tick_ = session.subscribe_tick(SessionTick::TwinUpdate, [this] { on_twin_tick(); });
    // Results are cleared here and not at Run exit, so the entries of the last run stay readable
    // until the next one starts.
    tracker_.reset();
    entries_ = QHash<QString, Dict>();
    paths_ = QHash<QString, QString>();
    open_twin_databases();
}

void TwinService::open_twin_databases()
{
    QStringList failures;
    const std::shared_ptr<const TwinScannerMap> map = scanner_map();
    for (const auto& [wid, cfg] : map->twins) {
        const Value* label = cfg.find(u"label");
        // Errors are caught per twin, so one file that fails to open does not keep the remaining
        // twins from theirs.
        try {
            const QString path = resolve_digital_twin_db_path(session_.file_path(), cfg);
            // An unsaved project gives only a passing status message and no line in the warning
            // box. The twin gets no path and runs without history.
            if (path.isEmpty()) {
                feedback_->status(QStringLiteral("Digital Twin \"%1\" disabled: save the project first")
                                      .arg(label && !label->is_null() ? label->to_text() : QString()),
                                  4000);
                continue;
            }
            store_.open_database(path);
            // Reached only after the open succeeded. A path in paths_ therefore stands for an
            // opened file, and a twin whose open threw has none.
            paths_.insert(wid, path);
        } catch (const std::exception& e) {
            const QString shown = label ? label->to_text() : QStringLiteral("Digital Twin");
            log().warning("Digital Twin %s: %s", wid, QString::fromUtf8(e.what()));
            failures.append(shown + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    // One box for all: every file is open before a tick can run while it is
    // shown.
    if (!failures.isEmpty())
        feedback_->warning(QStringLiteral("Digital Twin"), failures.join(QLatin1Char('\n')));
}

void TwinService::run_stopping(ProjectSession&)
{
    tick_.reset();
    store_.close_database();
    // Without paths a baseline reset is refused until Run mode starts again.
    paths_ = QHash<QString, QString>();
}

void TwinService::on_twin_tick()
{
    const double now = std::chrono::duration<double>(session_.clock()->now().time_since_epoch()).count();
    // Held for the whole tick: an output write may rebuild the walk (a screen
    // switch) and with it the map, while the tick still reads its twins.
    const std::shared_ptr<const TwinScannerMap> map = scanner_map();
    tracker_.tick(now, *map, session_.tag_cache(), paths_, *this);
}

// --- TwinHost ----------------------------------------------------------------------------

std::optional<Dict> TwinService::twin_entry(const QString& widget_id) const
{
    // None means no result since Run entry, or an unknown id. After a baseline reset the entry
    // exists but is empty, so a caller must expect its keys to be missing.
    const auto it = entries_.constFind(widget_id);
    return it == entries_.cend() ? std::nullopt : std::optional<Dict>(*it);
}

std::optional<Dict> TwinService::twin_source(const QString& widget_id) const
{
    // The local holder keeps the map alive while `found` points into it; the caller receives a
    // Dict of its own.
    const std::shared_ptr<const TwinScannerMap> map = scanner_map();
    const Dict* found = map->find(widget_id);
    return found ? std::optional<Dict>(*found) : std::nullopt;
}

bool TwinService::reset_twin_baseline(const QString& widget_id, const QString& widget_label)
{
    const QString path = paths_.value(widget_id);
    const QString quoted = QLatin1Char('"') + widget_label + QLatin1Char('"');
    if (path.isEmpty() || !store_.is_open(path)) {
        feedback_->status(quoted + QStringLiteral(" has no active Digital Twin database to reset — start Run mode first."),
                          4000);
        return false;
    }
    // The reset drops the running state and the published band together. If the running state
    // stayed, the next eligible cycle would build on the old mean; if the band stayed, the old one
    // would remain on show until enough new cycles had come in. The latest test and calibration
    // curves are left as they are.
    store_.record_baseline_reset(path, widget_id);
    store_.clear_curves(path, widget_id, QStringLiteral("baseline_running"));
    store_.clear_curves(path, widget_id, QStringLiteral("baseline_frozen"));
    entries_.insert(widget_id, Dict());
    feedback_->status(quoted + QStringLiteral(": baseline reset — rebuilding from the next cycle."), 4000);
    return true;
}

// --- finalisers ---------------------------------------------------------------------------

void TwinService::clear_latest_curves(const QString& widget_id, const QString& db_path)
{
    // Only the test curve goes; the latest calibration curve and the baseline curves stay.
    store_.clear_curves(db_path, widget_id, QStringLiteral("latest_test"));
}

// With a file the stored rows are counted, so a finaliser must insert its row before calling this.
// Without one the count goes up from the entry: a stored 4 gives 5, and a twin with no entry
// starts at 1.
std::int64_t TwinService::next_cycle_count(const QString& db_path, const QString& wid) const
{
    if (!db_path.isEmpty())
        return store_.count_cycles(db_path, wid);
    const auto it = entries_.constFind(wid);
    const std::int64_t previous = it == entries_.cend() ? 0 : it->get(u"cycle_count").to_double().value_or(0.0);
    return previous + 1;
}

TwinService::PumpDownTau TwinService::pump_down_tau(const QString& wid, const Dict& cfg, const QString& db_path,
                                                    const TwinSamples& samples) const
{
    PumpDownTau out;
    if (samples.size() < 4)
        return out;
    const auto [times, pressures] = split(samples);
    out.tau = fit_tau(times, pressures, twin_effective_p_ultimate(cfg, session_.tag_cache()));
    if (!out.tau)
        return out;
    // Reading the baseline before the caller inserts this cycle keeps the cycle from being scored
    // against itself. The caller reuses it for its other signals. Without a file it stays empty,
    // and zscore gets neither mean nor deviation.
    if (!db_path.isEmpty())
        out.baseline = store_.fetch_baseline(db_path, wid);
    const auto stats = feature(out.baseline, u"tau");
    out.z_tau = zscore(out.tau, stats.first, stats.second);
    return out;
}

void TwinService::save_phase_curve(const QString& db_path, const QString& wid, const QString& kind,
                                   const QString& phase, const TwinSamples& samples, bool baseline_active)
{
    const auto [times, values] = split(samples);
    // Samples that cannot be resampled leave both the saved curve and the baseline untouched. The
    // baseline is fed the very curve that is saved, so the two share the same points.
    const std::optional<std::vector<double>> curve = resample_fractional(times, values);
    if (!curve)
        return;
    store_.save_curve(db_path, wid, kind, phase, Dict{{QStringLiteral("values"), Value(number_list(*curve))}});
    if (baseline_active)
        accumulate_twin_curve_baseline(db_path, wid, phase, *curve);
}

// The running state lives in the store and not in memory, so a baseline goes on growing over
// several Run sessions. Each call loads it, adds one curve and saves it back.
void TwinService::accumulate_twin_curve_baseline(const QString& db_path, const QString& wid, const QString& phase,
                                                 const std::vector<double>& curve)
{
    const std::optional<CurveBaseline> loaded =
        baseline_from(store_.load_curve(db_path, wid, QStringLiteral("baseline_running"), phase));
    const CurveBaseline state = update_running_baseline(loaded, curve);
    store_.save_curve(db_path, wid, QStringLiteral("baseline_running"), phase,
                      Dict{{QStringLiteral("n"), Value(state.n)},
                           {QStringLiteral("mean"), Value(number_list(state.mean))},
                           {QStringLiteral("m2"), Value(number_list(state.m2))}});
    // Below the minimum only the running state is saved and no band is published. From then on
    // every further eligible cycle overwrites the band, so it keeps moving while the baseline is
    // active.
    if (state.n < TWIN_CURVE_MIN_CYCLES)
        return;
    const CurveBand band = baseline_curve_band(state);
    if (!band.mean || !band.std)
        return;
    store_.save_curve(db_path, wid, QStringLiteral("baseline_frozen"), phase,
                      Dict{{QStringLiteral("mean"), Value(number_list(*band.mean))},
                           {QStringLiteral("std"), Value(number_list(*band.std))}});
}

// Finishes a pump-down cycle in a fixed order: fit and score, save the curve, insert the row, read
// the history back, store the entry, write the outputs. Without a fitted tau nothing is saved or
// written, and the entry keeps the previous cycle's results.
void TwinService::finalize_twin_cycle(const QString& wid, const Dict& cfg, const QString& db_path,
                                      TwinSamples samples, std::vector<double> current_vals,
                                      std::optional<Value> temp_raw)
{
    const auto [tau, z_tau, baseline] = pump_down_tau(wid, cfg, db_path, samples);
    if (!tau)
        return;
    const TagValueCache& cache = session_.tag_cache();
    const bool is_calibration = twin_is_calibration_cycle(cfg, cache);
    // A calibration cycle never counts toward the baseline, even while the baseline tag is on.
    const bool baseline_active = !is_calibration && twin_is_baseline_active(cfg, cache);
    if (!db_path.isEmpty())
        save_phase_curve(db_path, wid, curve_kind(is_calibration), QStringLiteral("pumpdown"), samples,
                         baseline_active);

    std::optional<double> current_mean;
    // Currents of 2, 3 and 4 give 3. No readings give none, which avoids a division by zero and
    // keeps the signal out of the vote.
    if (!current_vals.empty())
        current_mean = std::accumulate(current_vals.begin(), current_vals.end(), 0.0) / double(current_vals.size());
    const std::optional<double> temp_end = temp_raw ? twin_sample_value(&*temp_raw) : std::nullopt;

    // A missing switch counts as on. Switching a signal off removes only its z-score and so its
    // vote; its measured value is still stored, shown and written to its output tag.
    const bool current_enabled = cfg.get(u"current_enabled", Value(true)).truthy();
    const bool temp_enabled = cfg.get(u"temp_enabled", Value(true)).truthy();
    const double alarm_sigma = twin_setting_float(cfg, u"alarm_sigma", 2.5);
    const double target_sigma = twin_setting_float(cfg, u"forecast_target_sigma", 6.0);

    std::optional<double> z_current;
    if (current_enabled && current_mean) {
        const auto s = feature(baseline, u"current_mean");
        z_current = zscore(current_mean, s.first, s.second);
    }
    std::optional<double> z_temp;
    if (temp_enabled && temp_end) {
        const auto s = feature(baseline, u"temp_end");
        z_temp = zscore(temp_end, s.first, s.second);
    }
    std::vector<std::optional<double>> votes;
    // Only signals with a score vote. With z-scores for tau and temperature but none for the
    // current, the index is formed from two votes, and the missing one does not count as zero.
    for (const auto& z : {z_tau, z_current, z_temp})
        if (z)
            votes.push_back(z);
    const std::optional<double> fused = fused_index(votes);

    std::vector<Dict> recent;
    if (!db_path.isEmpty()) {
        // The insert comes first so that the rows fetched next can include this cycle.
        store_.insert_cycle(db_path, wid, tau, current_mean, temp_end, z_tau, z_current, z_temp, fused,
                            baseline_active);
        recent = store_.fetch_recent(db_path, wid, 20);
    }
    std::vector<double> history;
    // Walks the fetched rows from last to first, which reverses the store's order, and skips rows
    // without a fused index. If 3 of 20 rows lack one, the history has 17 values.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it)
        if (const std::optional<double> f = opt_double(it->get(u"fused_z")))
            history.push_back(*f);
    std::optional<double> forecast;
    // A forecast needs at least five indices and one for the current cycle. A twin without a file
    // has an empty history and so never gets a forecast.
    if (fused && history.size() >= 5)
        forecast = forecast_cycles_to_target(history, target_sigma);
    const auto [flagged, diagnosis] = label_alarm(z_tau, z_current, z_temp, alarm_sigma);

    List flagged_list;
    for (const QString& f : flagged)
        flagged_list.append(Value(f));
    // Starting from a copy keeps keys that this cycle does not set, and the changes reach entries_
    // only with the insert below.
    Dict entry = entries_.value(wid).deep_copy();
    entry.set(QStringLiteral("tau"), Value(*tau));
    entry.set(QStringLiteral("current_mean"), opt_value(current_mean));
    entry.set(QStringLiteral("temp_end"), opt_value(temp_end));
    entry.set(QStringLiteral("z_tau"), opt_value(z_tau));
    entry.set(QStringLiteral("z_current"), opt_value(z_current));
    entry.set(QStringLiteral("z_temp"), opt_value(z_temp));
    entry.set(QStringLiteral("fused_z"), opt_value(fused));
    // The alarm looks at the fused index alone, the limit included: at a sigma of 2.5 an index of
    // 2.5 raises it and 2.4 does not. The flags and the diagnosis come from the separate z-scores
    // instead.
    entry.set(QStringLiteral("alarm"), Value(fused && *fused >= alarm_sigma));
    entry.set(QStringLiteral("flagged_signals"), Value(flagged_list));
    entry.set(QStringLiteral("diagnosis"), Value(diagnosis));
    entry.set(QStringLiteral("forecast_cycles"), opt_value(forecast));
    entry.set(QStringLiteral("history"), Value(number_list(history)));
    entry.set(QStringLiteral("cycle_count"), Value(next_cycle_count(db_path, wid)));
    entries_.insert(wid, entry);

    write_twin_output_tags(cfg, *tau, current_mean, temp_end, z_tau, z_current, z_temp, fused);
}

void TwinService::write_output(const QString& tag, const std::optional<double>& value)
{
    // A result of none writes nothing, so the tag keeps the value it had; it is not set to zero.
    // An empty tag name turns that output off.
    if (!tag.isEmpty() && value)
        write_(tag, Value(*value), WriteOrigin::Logic);
}

void TwinService::write_twin_output_tags(const Dict& cfg, double tau, std::optional<double> current_mean,
                                         std::optional<double> temp_end, std::optional<double> z_tau,
                                         std::optional<double> z_current, std::optional<double> z_temp,
                                         std::optional<double> fused)
{
    write_output(twin_text(cfg, u"tau_out_tag"), tau);
    write_output(twin_text(cfg, u"current_out_tag"), current_mean);
    write_output(twin_text(cfg, u"temp_out_tag"), temp_end);
    write_output(twin_text(cfg, u"z_tau_out_tag"), z_tau);
    write_output(twin_text(cfg, u"z_current_out_tag"), z_current);
    write_output(twin_text(cfg, u"z_temp_out_tag"), z_temp);
    write_output(twin_text(cfg, u"fused_z_out_tag"), fused);
}

// The pump-down of a leak-test twin is judged by tau alone: its row carries no current,
// temperature or fused index, and the entry gets no alarm or forecast. Without a fitted tau
// nothing changes.
void TwinService::finalize_leak_pumpdown_cycle(const QString& wid, const Dict& cfg, const QString& db_path,
                                               TwinSamples samples)
{
    const PumpDownTau down = pump_down_tau(wid, cfg, db_path, samples);
    const std::optional<double>& tau = down.tau;
    const std::optional<double>& z_tau = down.z_tau;
    if (!tau)
        return;
    const TagValueCache& cache = session_.tag_cache();
    const bool is_calibration = twin_is_calibration_cycle(cfg, cache);
    const bool baseline_active =
        !is_calibration && twin_is_baseline_active(cfg, cache, u"pumpdown_baseline_activated_tag");
    if (!db_path.isEmpty()) {
        store_.insert_cycle(db_path, wid, tau, std::nullopt, std::nullopt, z_tau, std::nullopt, std::nullopt,
                            std::nullopt, baseline_active);
        save_phase_curve(db_path, wid, curve_kind(is_calibration), QStringLiteral("pumpdown"), samples,
                         baseline_active);
    }
    // On the leak-test twin the tau output carries z-tau.
    write_output(twin_text(cfg, u"tau_out_tag"), z_tau);
    // Only the two keys below change, so the verdict and leak rates of the last leak phase stay on
    // show.
    Dict entry = entries_.value(wid).deep_copy();
    entry.set(QStringLiteral("z_tau"), opt_value(z_tau));
    entry.set(QStringLiteral("cycle_count"), Value(next_cycle_count(db_path, wid)));
    entries_.insert(wid, entry);
}

// Fits the slopes of chamber and part, then either stores calibration factors or derives leak
// rates and a verdict from the factors stored earlier. The chamber needs at least two samples, or
// the phase is dropped whole; the part signal is optional.
void TwinService::finalize_twin_leak_cycle(const QString& wid, const Dict& cfg, const QString& db_path,
                                           TwinSamples chamber_samples, TwinSamples part_samples,
                                           bool is_calibration)
{
    if (chamber_samples.size() < 2)
        return;
    const TagValueCache& cache = session_.tag_cache();
    const auto [chamber_times, chamber_values] = split(chamber_samples);
    const std::optional<double> chamber_slope = fit_linear_rate(chamber_times, chamber_values);
    std::optional<double> part_slope;
    // With fewer than two part samples the slope stays none: no part curve is saved, and the
    // verdict can rest on the chamber alone.
    if (part_samples.size() >= 2) {
        const auto [part_times, part_values] = split(part_samples);
        part_slope = fit_linear_rate(part_times, part_values);
    }
    if (!db_path.isEmpty()) {
        const bool baseline_active = !is_calibration && twin_is_baseline_active(cfg, cache);
        const QString kind = curve_kind(is_calibration);
        save_phase_curve(db_path, wid, kind, QStringLiteral("chamber_rise"), chamber_samples, baseline_active);
        if (part_slope)
            save_phase_curve(db_path, wid, kind, QStringLiteral("part_drop"), part_samples, baseline_active);
    }
    // A calibration run ends in this branch. It stores the factors and a row with the slopes, but
    // gives no verdict, writes no output and leaves the entry alone. Without a file there is
    // nowhere to keep the factors, so it ends at once.
    if (is_calibration) {
        if (db_path.isEmpty())
            return;
        const double certified = twin_setting_float(cfg, u"calibration_std_leak_rate", 1.0);
        const std::optional<double> cal_chamber = calibration_factor(certified, chamber_slope);
        const std::optional<double> cal_part = part_slope ? calibration_factor(certified, part_slope) : std::nullopt;
        store_.set_calibration(db_path, wid, cal_chamber, cal_part);
        store_.insert_leak_cycle(db_path, wid, chamber_slope, part_slope, std::nullopt, std::nullopt, true,
                                 std::nullopt);
        return;
    }
    // The factors come from an earlier calibration run of the same twin. Without a file the
    // calibration is a default one, since none could be stored.
    const TwinCalibration cal = db_path.isEmpty() ? TwinCalibration{} : store_.get_calibration(db_path, wid);
    const std::optional<double> leak_chamber = leak_rate_estimate(chamber_slope, cal.chamber);
    const std::optional<double> leak_part = leak_rate_estimate(part_slope, cal.part);
    const double reject_limit = twin_setting_float(cfg, u"reject_limit", 1.0);
    // Holds three states: failed, passed and no verdict. At a limit of 1.0, a chamber rate of 0.4
    // with a part rate of 1.2 fails, since one signal over the limit is enough; a rate of exactly
    // 1.0 passes. With only one rate known, that one decides.
    std::optional<bool> failed;
    if (leak_chamber || leak_part)
        failed = (leak_chamber && *leak_chamber > reject_limit) || (leak_part && *leak_part > reject_limit);
    // The row goes in even without a verdict, so the slopes are kept. It stores the pass flag, the
    // inverse of `failed`.
    if (!db_path.isEmpty())
        store_.insert_leak_cycle(db_path, wid, chamber_slope, part_slope, leak_chamber, leak_part, false,
                                 failed ? std::optional<bool>(!*failed) : std::nullopt);
    // Without a verdict the output tags and the entry keep the results of the previous leak phase.
    if (!failed)
        return;
    // The tag receives true for a pass. It is written directly because write_output takes numbers
    // only.
    if (const QString tag = twin_text(cfg, u"pass_fail_out_tag"); !tag.isEmpty())
        write_(tag, Value(!*failed), WriteOrigin::Logic);
    write_output(twin_text(cfg, u"leak_chamber_out_tag"), leak_chamber);
    write_output(twin_text(cfg, u"leak_part_out_tag"), leak_part);
    // Built on the earlier entry, so the z_tau from the pump-down phase stays beside the new
    // verdict.
    Dict entry = entries_.value(wid).deep_copy();
    entry.set(QStringLiteral("pass_fail"), Value(!*failed));
    entry.set(QStringLiteral("leak_chamber"), opt_value(leak_chamber));
    entry.set(QStringLiteral("leak_part"), opt_value(leak_part));
    entry.set(QStringLiteral("cycle_count"), Value(next_cycle_count(db_path, wid)));
    entries_.insert(wid, entry);
}

}  // namespace hmi
