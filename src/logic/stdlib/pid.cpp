#include "logic/stdlib/pid.h"

#include "logic/stdlib/block_support.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace hmi::logic::stdlib {

namespace {

enum { kOut, kError };
enum { kPv, kSp, kKp, kKi, kKd, kOutMin, kOutMax, kAuto, kManualOutput, kReset };

// max(lo, min(hi, x)) the way the block takes them: the upper limit first,
// the lower last, so OutMin wins when the limits cross.
double clamp_output(double x, double lo, double hi)
{
    const double upper = x < hi ? x : hi;
    return upper > lo ? upper : lo;
}

class Pid final : public TableBlock<Pid, 2> {
public:
    explicit Pid(const Library& library) : TableBlock(library)
    {
        set_real(kOut, 0.0);
        set_real(kError, 0.0);
    }
    static const BlockSpec& spec()
    {
        static const BlockSpec s{
            QStringLiteral("PID"),
            {{QStringLiteral("PV")},
             {QStringLiteral("SP")},
             {QStringLiteral("Kp")},
             {QStringLiteral("Ki"), StValue::from_real(0.0)},
             {QStringLiteral("Kd"), StValue::from_real(0.0)},
             {QStringLiteral("OutMin"), StValue::from_real(0.0)},
             {QStringLiteral("OutMax"), StValue::from_real(100.0)},
             {QStringLiteral("Auto"), StValue::from_bool(true)},
             {QStringLiteral("ManualOutput"), StValue::from_real(0.0)},
             {QStringLiteral("Reset"), StValue::from_bool(false)}},
            {QStringLiteral("OUT"), QStringLiteral("Error")}};
        return s;
    }

    void step(const BlockArgs& in)
    {
        const std::int64_t now = now_ms(library());
        const double pv = finite_input(in, kPv);
        const double sp = finite_input(in, kSp);
        const double kp = finite_input(in, kKp);
        const double ki = finite_input(in, kKi);
        const double kd = finite_input(in, kKd);
        const double out_min = finite_input(in, kOutMin);
        const double out_max = finite_input(in, kOutMax);
        const bool automatic = truth(*in[kAuto]);
        // Manual mode converts its output before anything is written.
        const double manual = automatic ? 0.0 : finite_input(in, kManualOutput);

        const double error = sp - pv;
        set_real(kError, error);
        if (truth(*in[kReset])) {
            integral_ = 0.0;
            prev_error_.reset();
            prev_time_ms_.reset();
        }
        if (!automatic) {
            const double output = clamp_output(manual, out_min, out_max);
            set_real(kOut, output);
            integral_ = ki != 0.0 ? (output - kp * error) / ki : 0.0;
            prev_error_ = error;
            prev_time_ms_ = now;
            return;
        }
        const double dt = prev_time_ms_ ? std::max(0.0, double(now - *prev_time_ms_) / 1000.0) : 0.0;
        double derivative = 0.0;
        if (dt > 0.0 && prev_error_)
            derivative = (error - *prev_error_) / dt;
        const double tentative_integral = integral_ + error * dt;
        const double tentative = kp * error + ki * tentative_integral + kd * derivative;
        if (out_min <= tentative && tentative <= out_max)
            integral_ = tentative_integral;
        const double raw = kp * error + ki * integral_ + kd * derivative;
        set_real(kOut, clamp_output(raw, out_min, out_max));
        prev_error_ = error;
        prev_time_ms_ = now;
    }

private:
    // An input as a REAL that the controller can compute with. A NaN or an
    // infinity anywhere in the equations ends as NaN (inf - inf, 0 * inf),
    // and the clamp turns NaN into OutMax: the call fails instead, before
    // anything is written.
    static double finite_input(const BlockArgs& in, int which)
    {
        const double x = to_real(*in[std::size_t(which)]);
        if (std::isfinite(x)) [[likely]]
            return x;
        const QString& name = spec().inputs[std::size_t(which)].name;
        if (std::isnan(x))
            fail_type(name + QStringLiteral(" is not a number (NaN)"));
        fail_type(name + (x > 0 ? QStringLiteral(" is not finite (inf)") : QStringLiteral(" is not finite (-inf)")));
    }

    double integral_ = 0.0;
    std::optional<double> prev_error_;
    std::optional<std::int64_t> prev_time_ms_;
};

}  // namespace

void register_pid(Library& library)
{
    add_block<Pid>(library);
}

}  // namespace hmi::logic::stdlib
