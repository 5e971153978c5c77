#include "twin/pump_health.h"

#include <algorithm>
#include <cmath>

namespace hmi {

namespace {

bool all_finite(const std::vector<double>& xs)
{
    return std::all_of(xs.begin(), xs.end(), [](double x) { return std::isfinite(x); });
}

// The largest rise of a fitted line across its xs, relative to the largest
// |y|, that counts as none. Rounding alone leaves a flat series a slope of
// some 1e-30 of either sign (its mean is not exact), whose inverse would be
// taken for a real time constant; a real trend rises many orders above it.
constexpr double FLAT_RELATIVE_RISE = 1e-12;

// Ordinary least-squares slope of ys against xs, on centred sums; no value
// when the xs coincide or the sums overflow. A line that rises across the
// xs by no more than FLAT_RELATIVE_RISE of the largest |y| is flat: its
// slope is exactly 0.
std::optional<double> ols_slope(const std::vector<double>& xs, const std::vector<double>& ys)
{
    const auto n = static_cast<double>(xs.size());
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i];
        my += ys[i];
    }
    mx /= n;
    my /= n;
    double sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double dx = xs[i] - mx;
        sxx += dx * dx;
        sxy += dx * (ys[i] - my);
    }
    if (!(sxx > 0.0) || !std::isfinite(sxx) || !std::isfinite(sxy))
        return std::nullopt;
    const double slope = sxy / sxx;
    if (!std::isfinite(slope))
        return std::nullopt;
    const auto [x_min, x_max] = std::minmax_element(xs.begin(), xs.end());
    double y_max = 0.0;
    for (const double y : ys)
        y_max = std::max(y_max, std::abs(y));
    if (std::abs(slope) * (*x_max - *x_min) <= FLAT_RELATIVE_RISE * y_max)
        return 0.0;
    return slope;
}

// A curve that cannot be fitted or resampled: too short, ragged, or holding
// a reading that is not a finite number (which would spoil every later mean
// of a running baseline).
bool unusable_series(const std::vector<double>& times, const std::vector<double>& values, std::size_t min_samples)
{
    return times.size() < min_samples || times.size() != values.size() || !all_finite(times) || !all_finite(values);
}

}  // namespace

std::optional<double> fit_tau(const std::vector<double>& times, const std::vector<double>& pressures,
                              double p_ultimate)
{
    if (unusable_series(times, pressures, 4) || !std::isfinite(p_ultimate))
        return std::nullopt;
    std::vector<double> log_excess;
    log_excess.reserve(pressures.size());
    for (const double p : pressures)
        log_excess.push_back(std::log(std::max(p - p_ultimate, 1e-6)));
    const auto slope = ols_slope(times, log_excess);
    if (!slope || *slope >= 0.0)
        return std::nullopt;
    return -1.0 / *slope;
}

std::optional<double> zscore(std::optional<double> value, std::optional<double> baseline_mean,
                             std::optional<double> baseline_std)
{
    if (!value || !baseline_mean || !baseline_std || *baseline_std <= 0.0)
        return std::nullopt;
    return (*value - *baseline_mean) / *baseline_std;
}

std::optional<double> fused_index(const std::vector<std::optional<double>>& z_values)
{
    double sum = 0.0;
    int count = 0;
    for (const auto& z : z_values) {
        if (z) {
            sum += *z;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

std::pair<QStringList, QString> label_alarm(std::optional<double> z_tau, std::optional<double> z_current,
                                            std::optional<double> z_temp, double alarm_sigma)
{
    QStringList flagged;
    const auto flag = [&](std::optional<double> z, const char* name) {
        if (z && *z >= alarm_sigma)
            flagged.append(QString::fromLatin1(name));
    };
    flag(z_tau, "Tau");
    flag(z_current, "Current");
    flag(z_temp, "Temp");
    QString hint;
    if (flagged.size() >= 2)
        hint = QStringLiteral("correlated rise — pump wear suspected");
    else if (flagged == QStringList{QStringLiteral("Tau")})
        hint = QStringLiteral("possible external cause (leak/fixture/part) — check before servicing the pump");
    else if (flagged.size() == 1)
        hint = QStringLiteral("isolated signal — investigate before drawing conclusions");
    return {flagged, hint};
}

std::optional<double> fit_linear_rate(const std::vector<double>& times, const std::vector<double>& values)
{
    if (unusable_series(times, values, 2))
        return std::nullopt;
    return ols_slope(times, values);
}

std::optional<std::vector<double>> resample_fractional(const std::vector<double>& times,
                                                       const std::vector<double>& values, int n_bins)
{
    if (unusable_series(times, values, 2) || n_bins < 1)
        return std::nullopt;
    const double t_first = times.front();
    const double t_last = times.back();
    if (t_last <= t_first)
        return std::nullopt;
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(n_bins));
    for (int k = 0; k < n_bins; ++k) {
        const double f = n_bins == 1 ? 0.0 : static_cast<double>(k) / (n_bins - 1);
        const double s = t_first + f * (t_last - t_first);
        if (s <= times.front()) {
            out.push_back(values.front());
            continue;
        }
        if (s >= times.back()) {
            out.push_back(values.back());
            continue;
        }
        // First sample after s; the one before it is at or before s.
        const auto j = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), s) - times.begin());
        const std::size_t i = j - 1;
        const double span = times[j] - times[i];
        out.push_back(span > 0.0 ? values[i] + (values[j] - values[i]) * (s - times[i]) / span : values[i]);
    }
    return out;
}

CurveBaseline update_running_baseline(const std::optional<CurveBaseline>& state,
                                      const std::vector<double>& new_values)
{
    const std::size_t points = new_values.size();
    CurveBaseline next;
    if (state && state->mean.size() == points) {
        next = *state;
        // A record whose deviations are short of its means is none that this
        // function wrote; pad rather than read past its end.
        next.m2.resize(points, 0.0);
    } else {
        next.mean.assign(points, 0.0);
        next.m2.assign(points, 0.0);
    }
    next.n += 1;
    const auto n = static_cast<double>(next.n);
    for (std::size_t i = 0; i < points; ++i) {
        const double x = new_values[i];
        const double delta = x - next.mean[i];
        next.mean[i] += delta / n;
        next.m2[i] += delta * (x - next.mean[i]);
    }
    return next;
}

CurveBand baseline_curve_band(const std::optional<CurveBaseline>& state)
{
    if (!state || state->n < 2)
        return {};
    const auto n = static_cast<double>(state->n);
    std::vector<double> sd;
    sd.reserve(state->mean.size());
    for (std::size_t i = 0; i < state->mean.size(); ++i)
        sd.push_back(std::sqrt((i < state->m2.size() ? state->m2[i] : 0.0) / n));
    return {state->mean, std::move(sd)};
}

std::optional<double> calibration_factor(double certified_leak_rate, std::optional<double> measured_slope)
{
    if (!measured_slope || !(std::abs(*measured_slope) >= 1e-9))
        return std::nullopt;
    return certified_leak_rate / std::abs(*measured_slope);
}

std::optional<double> leak_rate_estimate(std::optional<double> measured_slope, std::optional<double> cal_factor)
{
    if (!measured_slope || !cal_factor)
        return std::nullopt;
    return std::abs(*measured_slope) * *cal_factor;
}

std::optional<double> forecast_cycles_to_target(const std::vector<double>& recent_values, double target)
{
    const std::size_t count = recent_values.size();
    if (count < 5 || !all_finite(recent_values) || std::isnan(target))
        return std::nullopt;
    const auto n = static_cast<double>(count);
    double mean = 0.0;
    for (const double v : recent_values)
        mean += v;
    mean /= n;
    double ss = 0.0;
    for (const double v : recent_values)
        ss += (v - mean) * (v - mean);
    const double sd = std::sqrt(ss / n);
    if (!(sd >= 1e-9))
        return std::nullopt;
    std::vector<double> positions(count);
    for (std::size_t i = 0; i < count; ++i)
        positions[i] = static_cast<double>(i);
    const auto slope = ols_slope(positions, recent_values);
    if (!slope || *slope <= 0.0 || *slope * (n - 1.0) < 0.1 * sd)
        return std::nullopt;
    const double last = recent_values.back();
    if (last >= target)
        return std::nullopt;
    return (target - last) / *slope;
}

}  // namespace hmi
