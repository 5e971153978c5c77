// The numerical model of the digital twins: one vacuum pump-down cycle of a
// pump-health twin and one vacuum-decay hold of a leak-test twin. Stateless
// functions; no value means too little data or a result that would mean
// nothing, never an error.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

// The running per-point statistics of one learned curve (Welford): only this
// is kept, never the curves folded into it.
struct CurveBaseline {
    std::int64_t n = 0;
    std::vector<double> mean;
    std::vector<double> m2;

    bool operator==(const CurveBaseline&) const = default;
};

// Per-point means and population standard deviations, or both empty.
struct CurveBand {
    std::optional<std::vector<double>> mean;
    std::optional<std::vector<double>> std;
};

constexpr int kDefaultResampleBins = 30;

// Time constant of p = p_ultimate + (p0 - p_ultimate) exp(-t / tau), fitted
// on ln(p - p_ultimate) with the excess clipped at 1e-6.
std::optional<double> fit_tau(const std::vector<double>& times, const std::vector<double>& pressures,
                              double p_ultimate);

std::optional<double> zscore(std::optional<double> value, std::optional<double> baseline_mean,
                             std::optional<double> baseline_std);

// Mean of the z-scores that have a value.
std::optional<double> fused_index(const std::vector<std::optional<double>>& z_values);

// The signals at or above alarm_sigma ("Tau", "Current", "Temp" in that
// order) and the hint their pattern gives.
std::pair<QStringList, QString> label_alarm(std::optional<double> z_tau, std::optional<double> z_current,
                                            std::optional<double> z_temp, double alarm_sigma);

// Least-squares slope of values against times, in value units per second.
std::optional<double> fit_linear_rate(const std::vector<double>& times, const std::vector<double>& values);

// The curve at n_bins evenly spaced fractions of its own duration, both ends
// included, by linear interpolation.
std::optional<std::vector<double>> resample_fractional(const std::vector<double>& times,
                                                       const std::vector<double>& values,
                                                       int n_bins = kDefaultResampleBins);

// Folds one curve into the baseline; a missing baseline or one of another
// point count starts again from this curve.
CurveBaseline update_running_baseline(const std::optional<CurveBaseline>& state,
                                      const std::vector<double>& new_values);

// Band from n 2 on; population deviation (divisor n).
CurveBand baseline_curve_band(const std::optional<CurveBaseline>& state);

std::optional<double> calibration_factor(double certified_leak_rate, std::optional<double> measured_slope);

std::optional<double> leak_rate_estimate(std::optional<double> measured_slope, std::optional<double> cal_factor);

// Further cycles until the straight-line trend of recent_values (oldest
// first) reaches target, fraction kept.
std::optional<double> forecast_cycles_to_target(const std::vector<double>& recent_values, double target);

}  // namespace hmi
