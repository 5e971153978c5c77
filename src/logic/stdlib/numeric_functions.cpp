#include "logic/stdlib/numeric_functions.h"

#include "core/pycompat.h"
#include "logic/st/st_library.h"
#include "logic/stdlib/function_support.h"

#include <QStringBuilder>

#include <cmath>
#include <limits>
#include <optional>

namespace hmi::logic::stdlib {

// ---------------------------------------------------------------- conversions

namespace {

[[noreturn]] void fail_kind(const StValue& v)
{
    fail_type(u"expected a number, got " % kind_name(v));
}

}  // namespace

std::int64_t to_integer(const StValue& v)
{
    switch (v.kind()) {
    case ValueKind::Bool:
    case ValueKind::Int:
        return v.integer();
    case ValueKind::Real: {
        const double d = v.as_real();
        if (std::isnan(d))
            fail(QStringLiteral("cannot convert NaN to an integer"));
        if (std::isinf(d))
            fail(QStringLiteral("cannot convert infinity to an integer"));
        if (const auto i = float_to_int(d))
            return *i;
        fail(float_repr(d) % u" is too large for an integer");
    }
    case ValueKind::String: {
        bool overflow = false;
        if (const auto i = parse_plain_int(v.as_string(), &overflow))
            return *i;
        if (overflow)
            fail(py_repr_string(v.as_string()) % u" is too large for an integer");
        fail(py_repr_string(v.as_string()) % u" is not a whole number");
    }
    default:
        fail_kind(v);
    }
}

double to_real(const StValue& v)
{
    switch (v.kind()) {
    case ValueKind::Bool:
    case ValueKind::Int:
        return double(v.integer());
    case ValueKind::Real:
        return v.as_real();
    case ValueKind::String:
        if (const auto d = parse_py_float(v.as_string()))
            return *d;
        fail(py_repr_string(v.as_string()) % u" is not a number");
    default:
        fail_kind(v);
    }
}

// ---------------------------------------------------------------- power

namespace {

bool is_odd_integer(double x) noexcept
{
    return std::fmod(std::fabs(x), 2.0) == 1.0;
}

}  // namespace

double expt(double base, double exponent)
{
    // The special cases are settled here, in this order, rather than left to
    // the platform's pow, whose error reporting varies.
    if (exponent == 0.0)
        return 1.0;
    if (std::isnan(base))
        return base;
    if (std::isnan(exponent))
        return base == 1.0 ? 1.0 : exponent;
    if (std::isinf(exponent)) {
        const double b = std::fabs(base);
        if (b == 1.0)
            return 1.0;
        if ((exponent > 0.0) == (b > 1.0))
            return std::numeric_limits<double>::infinity();
        return 0.0;
    }
    if (std::isinf(base)) {
        const bool odd = is_odd_integer(exponent);
        if (exponent > 0.0)
            return odd ? base : std::fabs(base);
        return odd ? std::copysign(0.0, base) : 0.0;
    }
    if (base == 0.0) {
        if (exponent < 0.0)
            fail(QStringLiteral("zero cannot be raised to a negative power"));
        return is_odd_integer(exponent) ? base : 0.0;
    }
    bool negate = false;
    if (base < 0.0) {
        if (exponent != std::floor(exponent))
            fail(QStringLiteral("a negative base with a fractional exponent has no REAL result"));
        base = -base;
        negate = is_odd_integer(exponent);
    }
    if (base == 1.0)
        return negate ? -1.0 : 1.0;
    double r = std::pow(base, exponent);
    if (std::isinf(r))
        fail(QStringLiteral("result too large"));
    return negate ? -r : r;
}

namespace {

// ---------------------------------------------------------------- comparison

// a < b for MIN, MAX and LIMIT: numbers by exact value (NaN compares false),
// texts by character code; none when the two cannot be compared.
std::optional<bool> try_less(const StValue& a, const StValue& b)
{
    if (a.is_number() && b.is_number()) {
        if (a.kind() != ValueKind::Real && b.kind() != ValueKind::Real)
            return a.integer() < b.integer();
        if (a.kind() == ValueKind::Real && b.kind() == ValueKind::Real)
            return a.as_real() < b.as_real();
        if (a.kind() == ValueKind::Real) {
            const auto c = compare_int_real(b.integer(), a.as_real());
            return c && *c > 0;
        }
        const auto c = compare_int_real(a.integer(), b.as_real());
        return c && *c < 0;
    }
    if (a.is_string() && b.is_string())
        return compare_code_points(a.as_string(), b.as_string()) < 0;
    return std::nullopt;
}

// a < b; a_first says whether a was written before b in the call, so that
// the error names the kinds in the order written.
bool less(const StValue& a, const StValue& b, bool a_first = true)
{
    if (const auto r = try_less(a, b))
        return *r;
    const StValue& first = a_first ? a : b;
    const StValue& second = a_first ? b : a;
    fail_type(u"cannot compare " % kind_name(first) % u" with " % kind_name(second));
}

// ---------------------------------------------------------------- functions

StValue fn_expt(std::span<const StValue> args)
{
    const double base = to_real(args[0]);
    return StValue::from_real(expt(base, to_real(args[1])));
}

StValue fn_abs(std::span<const StValue> args)
{
    const StValue& v = args[0];
    if (v.kind() == ValueKind::Real)
        return StValue::from_real(std::fabs(v.as_real()));
    if (v.is_integer()) {
        const std::int64_t i = v.integer();
        if (i == std::numeric_limits<std::int64_t>::min())
            fail(QStringLiteral("integer overflow"));
        return StValue::from_int(i < 0 ? -i : i);
    }
    fail_kind(v);
}

// A function of the C library applied to the REAL conversion of x, failing
// where the operation is invalid (a NaN out of a number) or, for a finite x,
// where the result is infinite: an overflow when the function can overflow,
// a pole (log of 0) otherwise. A NaN argument gives NaN.
template <double (*F)(double), bool CanOverflow>
StValue unary_math(std::span<const StValue> args)
{
    const double x = to_real(args[0]);
    const double r = F(x);
    if (std::isnan(r) && !std::isnan(x))
        fail(QStringLiteral("math domain error"));
    if (std::isinf(r) && std::isfinite(x))
        fail(CanOverflow ? QStringLiteral("math range error") : QStringLiteral("math domain error"));
    return StValue::from_real(r);
}

double c_sqrt(double x) { return std::sqrt(x); }
double c_log(double x) { return std::log(x); }
double c_log10(double x) { return std::log10(x); }
double c_exp(double x) { return std::exp(x); }
double c_sin(double x) { return std::sin(x); }
double c_cos(double x) { return std::cos(x); }
double c_tan(double x) { return std::tan(x); }
double c_asin(double x) { return std::asin(x); }
double c_acos(double x) { return std::acos(x); }
double c_atan(double x) { return std::atan(x); }

StValue fn_atan2(std::span<const StValue> args)
{
    const double y = to_real(args[0]);
    return StValue::from_real(std::atan2(y, to_real(args[1])));
}

StValue fn_min(std::span<const StValue> args)
{
    return less(args[1], args[0], false) ? args[1] : args[0];
}

StValue fn_max(std::span<const StValue> args)
{
    return less(args[0], args[1]) ? args[1] : args[0];
}

StValue fn_limit(std::span<const StValue> args)
{
    const StValue& mn = args[0];
    const StValue& val = args[1];
    const StValue& mx = args[2];
    const StValue& m = less(val, mx) ? val : mx;
    return less(mn, m) ? m : mn;
}

StValue fn_scale(std::span<const StValue> args)
{
    const double val = to_real(args[0]);
    const double in_min = to_real(args[1]);
    const double in_max = to_real(args[2]);
    const double out_min = to_real(args[3]);
    const double out_max = to_real(args[4]);
    const double in_span = in_max - in_min;
    if (in_span == 0.0)
        fail(QStringLiteral("division by zero (in_max equals in_min)"));
    return StValue::from_real((val - in_min) * (out_max - out_min) / in_span + out_min);
}

StValue fn_trunc(std::span<const StValue> args)
{
    return StValue::from_int(to_integer(args[0]));
}

constexpr FunctionDef kFunctions[] = {
    {u"EXPT", native<fn_expt, 2>},
    {u"ABS", native<fn_abs, 1>},
    {u"SQRT", native<unary_math<c_sqrt, false>, 1>},
    {u"LN", native<unary_math<c_log, false>, 1>},
    {u"LOG", native<unary_math<c_log10, false>, 1>},
    {u"EXP", native<unary_math<c_exp, true>, 1>},
    {u"MIN", native<fn_min, 2>},
    {u"MAX", native<fn_max, 2>},
    {u"LIMIT", native<fn_limit, 3>},
    {u"SCALE", native<fn_scale, 5>},
    {u"TRUNC", native<fn_trunc, 1>},
    {u"SIN", native<unary_math<c_sin, false>, 1>},
    {u"COS", native<unary_math<c_cos, false>, 1>},
    {u"TAN", native<unary_math<c_tan, false>, 1>},
    {u"ASIN", native<unary_math<c_asin, false>, 1>},
    {u"ACOS", native<unary_math<c_acos, false>, 1>},
    {u"ATAN", native<unary_math<c_atan, false>, 1>},
    {u"ATAN2", native<fn_atan2, 2>},
};
static_assert(std::size(kFunctions) == MATH_FUNCS.size());

}  // namespace

void register_numeric_functions(Library& library)
{
    register_functions(library, kFunctions);
}

}  // namespace hmi::logic::stdlib
