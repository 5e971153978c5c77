// The numeric functions of Structured Text (EXPT, ABS, SQRT, LN, LOG, EXP,
// MIN, MAX, LIMIT, SCALE, TRUNC and the angle functions), and the two argument
// conversions that every standard function uses for numbers.
//
// Results are never narrowed to the width of a declared type: integers come
// back at their full 64-bit value and reals as 64-bit floats.
#pragma once

#include "logic/st/st_value.h"

#include <QStringView>

#include <array>
#include <cstdint>

namespace hmi::logic {
class Library;
}

namespace hmi::logic::stdlib {

// The numeric functions, by name, in the order the palette lists them.
inline constexpr std::array<QStringView, 18> MATH_FUNCS{
    u"EXPT", u"ABS",   u"SQRT",  u"LN",  u"LOG", u"EXP",  u"MIN",  u"MAX",  u"LIMIT",
    u"SCALE", u"TRUNC", u"SIN", u"COS", u"TAN", u"ASIN", u"ACOS", u"ATAN", u"ATAN2",
};

void register_numeric_functions(Library& library);

// Integer conversion of an argument: an integer as it is, a BOOL as 1 or 0, a
// REAL truncated toward zero, a STRING holding a whole number in the ASCII
// digits 0-9 (blanks around it and a sign allowed, no underscores). Throws FunctionError for NaN, an infinity, a
// REAL or text beyond 64 bits or any other text, and a FunctionError of kind
// Type for any other kind of value.
std::int64_t to_integer(const StValue& v);

// REAL conversion of an argument: a REAL as it is, an integer or BOOL as the
// nearest double, a STRING holding a number text (5, 5., .5, 1e-3, inf, nan;
// blanks around it; no comma). Throws FunctionError for any other text, of
// kind Type for any other kind of value.
double to_real(const StValue& v);

// base ** exponent with the dialect's rules (zero to a negative power fails,
// a finite result beyond the double range fails). Throws FunctionError.
double expt(double base, double exponent);

}  // namespace hmi::logic::stdlib
