// The twin model's functions: their tables of cases, non-finite readings,
// and the fits and resampling against numpy on generated series.
#include "twin/pump_health.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace hmi;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::nullopt_t none = std::nullopt;

std::vector<double> decay_times() { return {0, 5, 10, 15, 20, 25}; }

// Falls from 100 towards 1. With an ultimate of 1.0 the logarithm of the excess is ln 99 - t /
// tau, a straight line of slope -1 / tau, so a fit has to give tau back almost exactly.
std::vector<double> decay_pressures(double tau)
{
    std::vector<double> p;
    for (const double t : decay_times())
        p.push_back(1.0 + 99.0 * std::exp(-t / tau));
    return p;
}

TEST(PumpHealthFits, TauOfExactDecayAndItsRefusals)
{
    const auto tau = fit_tau(decay_times(), decay_pressures(20.0), 1.0);
    ASSERT_TRUE(tau);
    EXPECT_NEAR(*tau, 20.0, 1e-9);
    // The time origin does not matter.
    std::vector<double> shifted = decay_times();
    for (double& t : shifted)
        t += 1000.0;
    // value_or(0) turns a refusal into 0, which fails the comparison instead of reading an empty
    // optional.
    EXPECT_NEAR(fit_tau(shifted, decay_pressures(20.0), 1.0).value_or(0), 20.0, 1e-6);

    // Each call breaks one condition. A rising series has a positive slope, so -1 / slope would be
    // a negative tau; coinciding times leave no slope to compute at all.
    EXPECT_FALSE(fit_tau({0, 5, 10}, {50, 20, 10}, 1.0)) << "3 samples";
    EXPECT_FALSE(fit_tau({0, 5, 10, 15}, {7, 7, 7, 7}, 1.0)) << "constant";
    EXPECT_FALSE(fit_tau({0, 5, 10, 15}, {5, 6, 7, 8}, 1.0)) << "rising";
    EXPECT_FALSE(fit_tau({0, 5, 10, 15, 20}, {50, 20, 10, 5}, 1.0)) << "ragged";
    EXPECT_FALSE(fit_tau({3, 3, 3, 3}, {50, 20, 10, 5}, 1.0)) << "coinciding times";
}

// Lengths start at 4, the fewest samples fit_tau accepts: 3 would be refused for their number and
// prove nothing about flatness.
TEST(PumpHealthFits, FlatSeriesOfAnyLengthGiveNoTau)
{
    // A stuck transmitter: the same reading every sample. The mean of the
    // logarithms is not exact, and its rounding must not pass for a decay.
    for (std::size_t n = 4; n <= 40; ++n) {
        SCOPED_TRACE(n);
        std::vector<double> t, flat, near_flat, offset, decay, slow;
        for (std::size_t i = 0; i < n; ++i) {
            const double ti = 0.1 * static_cast<double>(i);
            t.push_back(ti);
            flat.push_back(100.0);
            // One unit in the last place up and down: no decay either.
            near_flat.push_back(i % 2 ? std::nextafter(100.0, 200.0) : std::nextafter(100.0, 0.0));
            offset.push_back(1013.25);
            decay.push_back(1.0 + 99.0 * std::exp(-ti / 2.0));
            // The counterpart of the flat series: over 4 samples this one falls by only about
            // 0.0003 from 100, yet it is a true decay. A flatness limit set too wide would refuse
            // it.
            slow.push_back(1.0 + 99.0 * std::exp(-ti / 1e5));
        }
        EXPECT_FALSE(fit_tau(t, flat, 1.0)) << "flat: " << fit_tau(t, flat, 1.0).value_or(0);
        EXPECT_FALSE(fit_tau(t, near_flat, 1.0)) << "near flat: " << fit_tau(t, near_flat, 1.0).value_or(0);
        EXPECT_FALSE(fit_tau(t, offset, 0.0)) << "flat: " << fit_tau(t, offset, 0.0).value_or(0);
        EXPECT_NEAR(fit_tau(t, decay, 1.0).value_or(0), 2.0, 1e-9);
        EXPECT_NEAR(fit_tau(t, slow, 1.0).value_or(0), 1e5, 1e-3);
        // For the linear rate a flat series is a valid answer, exactly 0, and not a refusal. The
        // fallback is -1 so that a refusal cannot pass for that 0.
        EXPECT_EQ(fit_linear_rate(t, flat).value_or(-1), 0.0);
    }
}

TEST(PumpHealthFits, SamplesAtOrBelowUltimateCountAsTheClippedExcess)
{
    // ln(1e-6) for the last two: the same fit as an explicit excess of 1e-6.
    const std::vector<double> t{0, 1, 2, 3};
    // The excesses over 2.0 are 9, 1, -1.5 and 0, and the last two are raised to 1e-6. Such
    // samples stay in the fit; dropping them would leave two, too few for a tau.
    const auto clipped = fit_tau(t, {11.0, 3.0, 0.5, 2.0}, 2.0);
    const auto explicit_excess = fit_tau(t, {11.0, 3.0, 2.0 + 1e-6, 2.0 + 1e-6}, 2.0);
    ASSERT_TRUE(clipped && explicit_excess);
    EXPECT_NEAR(*clipped, *explicit_excess, 1e-9);
}

TEST(PumpHealthFits, NonFiniteReadingsGiveNoValue)
{
    auto p = decay_pressures(20.0);
    for (const double bad : {kNan, kInf, -kInf}) {
        auto with_bad = p;
        with_bad[2] = bad;
        // Clipping alone would turn -infinity into the finite floor of 1e-6, so the readings
        // themselves must be checked for being finite, before the logarithm.
        EXPECT_FALSE(fit_tau(decay_times(), with_bad, 1.0)) << bad;
        EXPECT_FALSE(fit_linear_rate(decay_times(), with_bad)) << bad;
        EXPECT_FALSE(resample_fractional(decay_times(), with_bad)) << bad;
        auto bad_times = decay_times();
        bad_times[3] = bad;
        EXPECT_FALSE(fit_tau(bad_times, p, 1.0)) << bad;
        EXPECT_FALSE(fit_linear_rate(bad_times, p)) << bad;
        EXPECT_FALSE(resample_fractional(bad_times, p)) << bad;
        // Five values are enough for a forecast and the finite ones rise towards the target, so
        // only the bad one can cause the refusal.
        EXPECT_FALSE(forecast_cycles_to_target({1, 2, bad, 4, 5}, 10.0)) << bad;
    }
    EXPECT_FALSE(fit_tau(decay_times(), p, kNan));
}

TEST(PumpHealthFits, LinearRate)
{
    EXPECT_NEAR(fit_linear_rate({0, 1, 2, 3}, {1, 3, 5, 7}).value_or(0), 2.0, 1e-12);
    // Two samples are enough here, unlike for fit_tau: (9 - 10) / (2 - 0) = -0.5.
    EXPECT_NEAR(fit_linear_rate({0, 2}, {10, 9}).value_or(0), -0.5, 1e-12);
    EXPECT_FALSE(fit_linear_rate({0}, {1}));
    EXPECT_FALSE(fit_linear_rate({0, 1, 2}, {1, 2}));
}

TEST(PumpHealthScores, ZscoreFusedAndLabels)
{
    EXPECT_EQ(zscore(5.0, 3.0, 2.0), 1.0);
    EXPECT_FALSE(zscore(5.0, 3.0, 0.0));
    EXPECT_FALSE(zscore(5.0, 3.0, -1.0));
    EXPECT_FALSE(zscore(none, 3.0, 1.0));
    EXPECT_FALSE(zscore(5.0, none, 1.0));
    EXPECT_FALSE(zscore(5.0, 3.0, none));

    EXPECT_FALSE(fused_index({none, none, none}));
    // The mean of the scores that are present: (1 + 3) / 2 = 2. Counting the missing one as zero
    // would give 1.33.
    EXPECT_EQ(fused_index({1.0, none, 3.0}), 2.0);

    // The hints are compared word for word, so a change of wording in the model must be made here
    // too. QString reads these literals as UTF-8, which the dash depends on.
    const QString external = "possible external cause (leak/fixture/part) — check before servicing the pump";
    const QString wear = "correlated rise — pump wear suspected";
    const QString isolated = "isolated signal — investigate before drawing conclusions";
    struct Case {
        std::optional<double> tau, current, temp;
        QStringList flagged;
        QString hint;
    };
    // The limit of 2.5 is inclusive: 2.5 is flagged and 2.4 is not. Tau alone points outside the
    // pump, current or temperature alone is an isolated signal, and current and temperature
    // together mean wear, with or without tau. A strongly negative score such as -5 raises
    // nothing, and a missing score is never flagged.
    const Case cases[] = {
        {2.5, 1.0, none, {"Tau"}, external},
        {none, 3.0, 3.0, {"Current", "Temp"}, wear},
        {3.0, 2.6, 2.7, {"Tau", "Current", "Temp"}, wear},
        {1.0, 3.0, none, {"Current"}, isolated},
        {none, none, 2.5, {"Temp"}, isolated},
        {2.4, -5.0, none, {}, QString()},
    };
    for (const auto& c : cases) {
        const auto [flagged, hint] = label_alarm(c.tau, c.current, c.temp, 2.5);
        // The order of the names counts as well: Tau, Current, Temp.
        EXPECT_EQ(flagged, c.flagged) << hint.toStdString();
        EXPECT_EQ(hint, c.hint);
    }
}

TEST(PumpHealthCurves, Resampling)
{
    EXPECT_EQ(resample_fractional({0, 10}, {0, 10}, 3), (std::vector<double>{0, 5, 10}));
    // A single point is the first sample, not the middle or the last.
    EXPECT_EQ(resample_fractional({0, 10}, {4, 10}, 1), (std::vector<double>{4}));
    EXPECT_FALSE(resample_fractional({5, 5}, {1, 2}, 3));
    EXPECT_FALSE(resample_fractional({0}, {1}, 3));
    EXPECT_FALSE(resample_fractional({0, 1, 2}, {1, 2}, 3));
    // Without a count the curve gets 30 points, the length the numpy comparison below also relies
    // on.
    EXPECT_EQ(resample_fractional({0, 1, 4}, {0, 2, 8})->size(), 30u);
    // Uneven sampling: interpolation within the enclosing pair.
    EXPECT_EQ(resample_fractional({0, 1, 4}, {0, 2, 8}, 3), (std::vector<double>{0, 4, 8}));
}

TEST(PumpHealthCurves, RunningBaselineAndBand)
{
    // The record holds the number of curves, the mean at each point and the running sum of squared
    // deviations. One curve has no spread, so there is no band yet.
    const auto first = update_running_baseline(none, {1.0, 2.0});
    EXPECT_EQ(first, (CurveBaseline{1, {1.0, 2.0}, {0.0, 0.0}}));
    EXPECT_FALSE(baseline_curve_band(first).mean);
    EXPECT_FALSE(baseline_curve_band(first).std);

    // At the first point the mean moves from 1 to 1 + (3 - 1) / 2 = 2, and the sum grows by (3 -
    // 1) * (3 - 2) = 2.
    const auto second = update_running_baseline(first, {3.0, 4.0});
    EXPECT_EQ(second, (CurveBaseline{2, {2.0, 3.0}, {2.0, 2.0}}));
    EXPECT_EQ(first.n, 1) << "the record passed in stays as it was";
    const auto band = baseline_curve_band(second);
    EXPECT_EQ(band.mean, (std::vector<double>{2.0, 3.0}));
    // The sum is divided by n, not n - 1: sqrt(2 / 2) = 1.
    EXPECT_EQ(band.std, (std::vector<double>{1.0, 1.0}));

    const CurveBaseline thirty{12, std::vector<double>(30, 5.0), std::vector<double>(30, 1.0)};
    const std::vector<double> twenty(20, 7.0);
    // A curve of another length cannot be averaged point by point with the old ones, so the
    // baseline starts again from it with a count of 1.
    EXPECT_EQ(update_running_baseline(thirty, twenty), (CurveBaseline{1, twenty, std::vector<double>(20, 0.0)}));
    EXPECT_FALSE(baseline_curve_band(none).mean);
}

TEST(PumpHealthLeak, CalibrationAndEstimate)
{
    // 2.0 / 0.5 = 4: a falling reference slope still gives a positive factor. Slopes as small as
    // 5e-10, of either sign, are refused, since dividing by them would give a huge factor.
    EXPECT_EQ(calibration_factor(2.0, -0.5), 4.0);
    EXPECT_FALSE(calibration_factor(2.0, 5e-10));
    EXPECT_FALSE(calibration_factor(2.0, -5e-10));
    EXPECT_FALSE(calibration_factor(2.0, none));
    EXPECT_FALSE(calibration_factor(2.0, kNan));
    EXPECT_EQ(leak_rate_estimate(-0.5, 4.0), 2.0);
    // The estimate takes the size of the rate but keeps the sign of the factor: 0.5 * -4 = -2.
    EXPECT_EQ(leak_rate_estimate(0.5, -4.0), -2.0);
    EXPECT_FALSE(leak_rate_estimate(none, 4.0));
    EXPECT_FALSE(leak_rate_estimate(-0.5, none));
}

TEST(PumpHealthForecast, Cases)
{
    const std::vector<double> rising{1, 2, 3, 4, 5};
    // The slope is 1 per cycle and the last value 5, so (10 - 5) / 1 = 5 cycles remain. The next
    // case gives 2.5: the result is not rounded to whole cycles.
    EXPECT_NEAR(forecast_cycles_to_target(rising, 10).value_or(0), 5.0, 1e-12);
    EXPECT_NEAR(forecast_cycles_to_target(rising, 7.5).value_or(0), 2.5, 1e-12);
    EXPECT_FALSE(forecast_cycles_to_target(rising, 5)) << "already at target";
    EXPECT_FALSE(forecast_cycles_to_target({1, 2, 3, 4}, 10)) << "four values";
    EXPECT_FALSE(forecast_cycles_to_target({3, 3, 3, 3, 3}, 10)) << "flat";
    EXPECT_FALSE(forecast_cycles_to_target({5, 4, 3, 2, 1}, 10)) << "falling";
    // The fitted slope is about +0.02, so a test for a rising slope alone would let this through
    // and forecast some 445 cycles. The refusal has to weigh the slope against the scatter.
    EXPECT_FALSE(forecast_cycles_to_target({1, -1, 1, -1, 1.1}, 10)) << "trend lost in the scatter";
}

// numpy under Debian's interpreter computes the same quantities on the same
// generated series; the answers agree within rounding.
TEST(PumpHealthOracle, AgreesWithNumpy)
{
    const QString python = "/usr/bin/python3";
    if (!QFileInfo(python).isExecutable())
        GTEST_SKIP() << "no /usr/bin/python3";
    QProcess probe;
    probe.start(python, {"-c", "import numpy"});
    // waitForFinished() is also false when the interpreter could not start, so both cases end in a
    // skip and not a failure.
    if (!probe.waitForFinished(hmi::test::HANG_GUARD_MS) || probe.exitCode() != 0)
        GTEST_SKIP() << "numpy is not installed for /usr/bin/python3 (Debian package python3-numpy)";

    // Noisy decay, uneven times, a noisy rise and a forecast window.
    QJsonArray t, p, v, hist;
    std::vector<double> tv, pv, vv, hv;
    for (int i = 0; i < 40; ++i) {
        // The wobble shifts neighbouring times by much less than the 0.7 step, so they keep
        // rising, as np.interp requires.
        const double ti = i * 0.7 + 0.05 * std::sin(i * 1.3);
        // `pi` is a pressure here, not the constant. The excess over 0.5 is still about 1.2 at the
        // last sample, so the 1e-6 floor plays no part in this comparison.
        const double pi = 0.5 + 80.0 * std::exp(-ti / 6.5) * (1.0 + 0.02 * std::sin(i * 2.1));
        const double vi = 3.0 + 0.25 * ti + 0.1 * std::cos(i * 0.9);
        tv.push_back(ti), pv.push_back(pi), vv.push_back(vi);
        t.append(ti), p.append(pi), v.append(vi);
    }
    for (int i = 0; i < 12; ++i) {
        // Ends near 3.24, below the target of 8.0, with a rise that stands clear of its wobble, so
        // a forecast is due.
        const double h = 0.3 * i + 0.4 * std::sin(i * 1.7);
        hv.push_back(h);
        hist.append(h);
    }
    const QByteArray input = QJsonDocument(QJsonObject{{"t", t}, {"p", p}, {"v", v}, {"h", hist}}).toJson();
    // The ultimate 0.5, the floor 1e-6, the 30 points and the target 8.0 are written out again in
    // the script. Changing one in the calls below without changing it here makes the two sides
    // compute different things.
    const char* script = R"(
import json, sys
import numpy as np
d = json.load(sys.stdin)
t = np.array(d["t"]); p = np.array(d["p"]); v = np.array(d["v"]); h = np.array(d["h"])
y = np.log(np.maximum(p - 0.5, 1e-6))
A = np.vstack([t, np.ones_like(t)]).T
slope = np.linalg.lstsq(A, y, rcond=None)[0][0]
rate = np.polyfit(t, v, 1)[0]
grid = t[0] + np.linspace(0.0, 1.0, 30) * (t[-1] - t[0])
res = np.interp(grid, t, v)
pos = np.arange(len(h), dtype=float)
hs = np.polyfit(pos, h, 1)[0]
print(json.dumps({"tau": -1.0 / slope, "rate": rate, "res": res.tolist(),
                  "forecast": (8.0 - h[-1]) / hs, "sd": float(np.std(h))}))
)";
    QProcess py;
    py.start(python, {"-c", QString::fromUtf8(script)});
    ASSERT_TRUE(py.waitForStarted(hmi::test::HANG_GUARD_MS));
    py.write(input);
    // json.load reads to the end of input, so the script would hang until the guard without this.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(hmi::test::HANG_GUARD_MS));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QJsonObject want = QJsonDocument::fromJson(py.readAllStandardOutput()).object();

    // The tolerance is relative, one part in 1e9 of numpy's tau.
    EXPECT_NEAR(fit_tau(tv, pv, 0.5).value_or(0), want["tau"].toDouble(), 1e-9 * want["tau"].toDouble());
    EXPECT_NEAR(fit_linear_rate(tv, vv).value_or(0), want["rate"].toDouble(), 1e-10);
    const auto res = resample_fractional(tv, vv);
    ASSERT_TRUE(res);
    const QJsonArray want_res = want["res"].toArray();
    ASSERT_EQ(want_res.size(), 30);
    for (int k = 0; k < 30; ++k)
        EXPECT_NEAR((*res)[static_cast<std::size_t>(k)], want_res[k].toDouble(), 1e-10) << k;
    // Makes sure the window has real spread, so that numpy's forecast does not come from dividing
    // by a slope of mere rounding.
    ASSERT_GT(want["sd"].toDouble(), 1e-9);
    EXPECT_NEAR(forecast_cycles_to_target(hv, 8.0).value_or(0), want["forecast"].toDouble(), 1e-9);
}

}  // namespace
