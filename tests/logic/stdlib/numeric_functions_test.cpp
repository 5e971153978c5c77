// The numeric functions and the integer and REAL argument conversions.
#include "stdlib_test_support.h"

#include "logic/stdlib/numeric_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hmi::logic::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Plain const, since std::nan is an ordinary library function that the standard does not declare
// constexpr. NaN compares false with everything, itself included, so the tests here check it
// through its text, "nan".
const double kNaN = std::nan("");

// Each row gives a function, its arguments and the expected text. A leading "!" means the call
// must fail with the message that follows. The text also fixes the kind of the result: "3" is an
// integer, "3.0" a REAL and "'3'" a string.
TEST(NumericFunctions, IntegerConversionThroughTrunc)
{
    // A REAL drops its fraction towards zero, so -3.9 gives -3 where rounding down would give -4.
    // Text gets no such cut: '3.7' is refused. The range limit is exact: -9223372036854775808.0 is
    // -2^63, the lowest 64-bit integer, and still converts, while 1e19 lies above the highest,
    // about 9.22e18.
    expect_cases({
        {"TRUNC", {R(3.9)}, "3"},
        {"TRUNC", {R(-3.9)}, "-3"},
        {"TRUNC", {R(-1.7)}, "-1"},
        {"TRUNC", {I(-42)}, "-42"},
        {"TRUNC", {B(true)}, "1"},
        {"TRUNC", {S(u"12")}, "12"},
        {"TRUNC", {S(u" -12 ")}, "-12"},
        {"TRUNC", {S(u"+7")}, "7"},
        {"TRUNC", {S(u"3.7")}, "!'3.7' is not a whole number"},
        {"TRUNC", {S(u"")}, "!'' is not a whole number"},
        {"TRUNC", {S(u"99999999999999999999")}, "!'99999999999999999999' is too large for an integer"},
        {"TRUNC", {R(kNaN)}, "!cannot convert NaN to an integer"},
        {"TRUNC", {R(-kInf)}, "!cannot convert infinity to an integer"},
        {"TRUNC", {R(1e19)}, "!1e+19 is too large for an integer"},
        {"TRUNC", {R(-9223372036854775808.0)}, "-9223372036854775808"},
    });
}

// A whole number in decimal is ASCII digits after an optional sign, with
// blanks around: no digit-group underscores and no digits of other scripts,
// which the project file's own integer reader takes.
TEST(NumericFunctions, IntegerConversionTakesOnlyPlainDecimalText)
{
    // Form and range fail with different messages: 9223372036854775808 is well formed but one
    // above the maximum. Its negative is accepted, so reading the digits as a signed 64-bit value
    // and negating afterwards would break that row.
    expect_cases({
        {"TRUNC", {S(u"1_000")}, "!'1_000' is not a whole number"},
        {"TRUNC", {S(u"-1_0")}, "!'-1_0' is not a whole number"},
        {"TRUNC", {S(u"\u0663")}, "!'\u0663' is not a whole number"},          // ARABIC-INDIC DIGIT THREE
        {"TRUNC", {S(u"1\u0662")}, "!'1\u0662' is not a whole number"},
        {"TRUNC", {S(u"\uFF17")}, "!'\uFF17' is not a whole number"},          // FULLWIDTH DIGIT SEVEN
        {"TRUNC", {S(u"\u00B2")}, "!'\u00B2' is not a whole number"},          // SUPERSCRIPT TWO
        {"TRUNC", {S(u" ")}, "!' ' is not a whole number"},
        {"TRUNC", {S(u"-")}, "!'-' is not a whole number"},
        {"TRUNC", {S(u"+-1")}, "!'+-1' is not a whole number"},
        {"TRUNC", {S(u"- 1")}, "!'- 1' is not a whole number"},
        {"TRUNC", {S(u"1 2")}, "!'1 2' is not a whole number"},
        {"TRUNC", {S(u"0x10")}, "!'0x10' is not a whole number"},
        {"TRUNC", {S(u"1e3")}, "!'1e3' is not a whole number"},
        {"TRUNC", {S(u"007")}, "7"},
        {"TRUNC", {S(u"-0")}, "0"},
        {"TRUNC", {S(u"\t+12\n")}, "12"},
        {"TRUNC", {S(u"\u00A012\u3000")}, "12"},  // blanks of other scripts around the digits
        {"TRUNC", {S(u"-9223372036854775808")}, "-9223372036854775808"},
        {"TRUNC", {S(u"9223372036854775808")}, "!'9223372036854775808' is too large for an integer"},
        // Every other integer argument converts the same way.
        {"LEFT", {S(u"abcdef"), S(u"1_0")}, "!'1_0' is not a whole number"},
        {"MID", {S(u"abcdef"), S(u"\u0662"), I(1)}, "!'\u0662' is not a whole number"},
        {"LEFT", {S(u"abcdef"), S(u" 2 ")}, "'ab'"},
    });
}

// Text for a REAL argument is read more freely than text for an integer: '1E2' is 100 here, while
// the same notation is no whole number to TRUNC.
TEST(NumericFunctions, RealConversionThroughSqrt)
{
    // The numeric inputs are exact squares, so the expected roots carry no rounding. The point may
    // stand at either end of the digits but not alone, an exponent needs digits, and the names of
    // infinity and NaN are taken in any mix of case.
    expect_cases({
        {"SQRT", {S(u"16")}, "4.0"},
        {"SQRT", {S(u" 6.25 ")}, "2.5"},
        {"SQRT", {S(u"4.")}, "2.0"},
        {"SQRT", {S(u".25")}, "0.5"},
        {"SQRT", {S(u"1E2")}, "10.0"},
        {"SQRT", {S(u"Infinity")}, "inf"},
        {"SQRT", {S(u"nAn")}, "nan"},
        {"SQRT", {S(u"")}, "!'' is not a number"},
        {"SQRT", {S(u"1,5")}, "!'1,5' is not a number"},
        {"SQRT", {S(u".")}, "!'.' is not a number"},
        {"SQRT", {S(u"1e")}, "!'1e' is not a number"},
        {"SQRT", {B(true)}, "1.0"},
        {"SQRT", {I(9)}, "3.0"},
    });
}

// INT stays INT and REAL stays REAL, but BOOL comes back as the integer 1 or 0. Text is refused
// even when it looks numeric, unlike in SQRT or TRUNC.
TEST(NumericFunctions, AbsKeepsTheKind)
{
    // Negating the lowest 64-bit integer would need 2^63, one more than the type holds, so that
    // row must fail instead of wrapping. Negative zero loses its sign.
    expect_cases({
        {"ABS", {I(-3)}, "3"},
        {"ABS", {R(-2.5)}, "2.5"},
        {"ABS", {R(-0.0)}, "0.0"},
        {"ABS", {B(true)}, "1"},
        {"ABS", {B(false)}, "0"},
        {"ABS", {R(kNaN)}, "nan"},
        {"ABS", {S(u"-3")}, "!expected a number, got STRING"},
        {"ABS", {I(std::numeric_limits<std::int64_t>::min())}, "!integer overflow"},
    });
}

// The winning argument comes back with its own kind, and the first one stays unless the second is
// strictly better. So a tie between 5 and 5.0 gives whichever came first, and NaN wins only from
// first place, because every comparison with it is false.
TEST(NumericFunctions, MinMaxAndLimitReturnAnArgumentUnchanged)
{
    // Both 2^53 rows put the wrong answer first: rounding the integer to a double would make a tie
    // and return it. LIMIT takes lower limit, value, upper limit and applies the upper one first:
    // for 10, 5, 0 the value drops to 0, then rises to 10. In UTF-16 the emoji starts with a
    // surrogate below U+FFFF, so comparing units would reverse that MAX row.
    expect_cases({
        {"MIN", {I(5), R(5.0)}, "5"},
        {"MAX", {R(5.0), I(5)}, "5.0"},
        {"MIN", {R(kNaN), I(1)}, "nan"},
        {"MIN", {I(1), R(kNaN)}, "1"},
        {"MAX", {I(1), R(kNaN)}, "1"},
        {"MIN", {S(u"abc"), S(u"abd")}, "'abc'"},
        {"MAX", {S(u"ab"), S(u"abc")}, "'abc'"},
        {"MIN", {S(u"b"), S(u"\U0001F600")}, "'b'"},  // by code point, not UTF-16 unit
        {"MAX", {S(u"\uFFFF"), S(u"\U0001F600")}, "'\U0001F600'"},
        {"MIN", {I(1), S(u"a")}, "!cannot compare INT with STRING"},
        {"MAX", {B(true), I(0)}, "True"},
        // an integer against a REAL exactly: 2^53 + 1 is above the double 2^53
        {"MAX", {R(9007199254740992.0), I(9007199254740993)}, "9007199254740993"},
        {"MIN", {I(9007199254740993), R(9007199254740992.0)}, "9007199254740992.0"},
        {"LIMIT", {R(0.0), I(120), I(100)}, "100"},
        {"LIMIT", {I(10), I(5), I(0)}, "10"},
        {"LIMIT", {I(0), R(kNaN), I(10)}, "10"},
        {"LIMIT", {I(0), I(5), I(10)}, "5"},
        {"LIMIT", {I(0), I(-5), R(10.0)}, "0"},
        {"LIMIT", {R(0.0), I(0), I(10)}, "0.0"},
        {"LIMIT", {S(u"a"), S(u"m"), S(u"k")}, "'k'"},
        {"LIMIT", {I(0), S(u"m"), I(1)}, "!cannot compare STRING with INT"},
    });
    // Passing one array twice shows that even identical operands are refused: arrays have no
    // order.
    const StValue arr = StValue::from_array(make_ref<ArrayValue>());
    EXPECT_EQ(call("MIN", {arr, arr}), "!cannot compare ARRAY with ARRAY");
}

// Arguments are the value, in_min, in_max, out_min and out_max. The result is REAL even when all
// five are integers.
TEST(NumericFunctions, Scale)
{
    // Nothing is clamped: 150 on 0..100 maps to 15.0 on 0..10. Either range may run backwards: 25
    // on 100..0 is (25 - 100) / (0 - 100) = 0.75, hence 7.5. Only equal input limits fail.
    expect_cases({
        {"SCALE", {I(13824), I(0), I(27648), R(0.0), R(100.0)}, "50.0"},
        {"SCALE", {I(150), I(0), I(100), I(0), I(10)}, "15.0"},
        {"SCALE", {I(25), I(100), I(0), I(0), I(10)}, "7.5"},
        {"SCALE", {S(u"5"), I(0), I(10), I(10), I(0)}, "5.0"},
        {"SCALE", {I(1), I(4), I(4), I(0), I(100)}, "!division by zero (in_max equals in_min)"},
        {"SCALE", {I(1), S(u"x"), I(4), I(0), I(100)}, "!'x' is not a number"},
    });
}

// The result is always REAL, so 2 to the power 3 reads "8.0".
TEST(NumericFunctions, Expt)
{
    // Exponent 0 and base 1 give 1.0 even against NaN. Zero to a finite negative power fails, yet
    // to minus infinity it gives inf. Overflow from finite arguments fails, while underflow
    // quietly becomes 0.0. An odd whole exponent keeps the sign of a negative zero or infinity.
    expect_cases({
        {"EXPT", {I(2), I(3)}, "8.0"},
        {"EXPT", {I(0), I(0)}, "1.0"},
        {"EXPT", {R(kNaN), I(0)}, "1.0"},
        {"EXPT", {I(1), R(kNaN)}, "1.0"},
        {"EXPT", {I(2), R(kNaN)}, "nan"},
        {"EXPT", {I(0), I(-1)}, "!zero cannot be raised to a negative power"},
        {"EXPT", {R(-0.0), R(-2.5)}, "!zero cannot be raised to a negative power"},
        {"EXPT", {R(-0.0), I(3)}, "-0.0"},
        {"EXPT", {R(-0.0), I(2)}, "0.0"},
        {"EXPT", {I(0), I(5)}, "0.0"},
        {"EXPT", {I(-2), I(3)}, "-8.0"},
        {"EXPT", {I(-2), I(2)}, "4.0"},
        {"EXPT", {I(-1), R(kInf)}, "1.0"},
        {"EXPT", {I(-8), R(1.0 / 3)}, "!a negative base with a fractional exponent has no REAL result"},
        {"EXPT", {I(10), I(400)}, "!result too large"},
        {"EXPT", {I(10), I(-400)}, "0.0"},
        {"EXPT", {R(kInf), I(-1)}, "0.0"},
        {"EXPT", {R(-kInf), I(3)}, "-inf"},
        {"EXPT", {R(-kInf), I(-3)}, "-0.0"},
        {"EXPT", {I(0), R(-kInf)}, "inf"},
        {"EXPT", {R(0.5), R(-kInf)}, "inf"},
        {"EXPT", {I(4), R(0.5)}, "2.0"},
        {"EXPT", {S(u"2"), S(u"10")}, "1024.0"},
    });
}

// NaN passes through without an error, and an infinite argument fails only where the function has
// no limit or no real value there.
TEST(NumericFunctions, MathLibraryFunctionsFailWhereIeeeSignals)
{
    // Expected angles go through literal_text, so they are compared with the same digits the
    // result gets. ATAN2 takes y before x, and the sign of a zero x matters: 0 with 0 gives 0.0,
    // but 0 with -0.0 gives pi. EXP overflows between 709 and 710, as the largest double is about
    // 1.8e308.
    const double pi = std::acos(-1.0);
    expect_cases({
        {"LOG", {R(1000.0)}, "3.0"},
        {"LN", {R(std::exp(1.0))}, "1.0"},
        {"LN", {I(0)}, "!math domain error"},
        {"LN", {R(-0.0)}, "!math domain error"},
        {"LOG", {I(-1)}, "!math domain error"},
        {"LN", {R(kInf)}, "inf"},
        {"LN", {R(kNaN)}, "nan"},
        {"SQRT", {I(-1)}, "!math domain error"},
        {"SQRT", {R(-kInf)}, "!math domain error"},
        {"SQRT", {R(-0.0)}, "-0.0"},
        {"EXP", {R(-kInf)}, "0.0"},
        {"EXP", {I(709)}, "8.218407461554972e+307"},
        {"EXP", {I(710)}, "!math range error"},
        {"EXP", {R(kInf)}, "inf"},
        {"EXP", {I(-1000)}, "0.0"},
        {"SIN", {R(kInf)}, "!math domain error"},
        {"COS", {R(-kInf)}, "!math domain error"},
        {"TAN", {R(kInf)}, "!math domain error"},
        {"SIN", {I(0)}, "0.0"},
        {"COS", {I(0)}, "1.0"},
        {"ASIN", {R(1.5)}, "!math domain error"},
        {"ACOS", {R(-1.0000001)}, "!math domain error"},
        {"ASIN", {I(1)}, literal_text(R(pi / 2)).toStdString()},
        {"ACOS", {I(-1)}, literal_text(R(pi)).toStdString()},
        {"ATAN", {R(kInf)}, literal_text(R(pi / 2)).toStdString()},
        {"ATAN", {R(kNaN)}, "nan"},
        {"ATAN2", {I(1), I(1)}, literal_text(R(pi / 4)).toStdString()},
        {"ATAN2", {I(-1), I(-1)}, literal_text(R(-3 * pi / 4)).toStdString()},
        {"ATAN2", {I(0), I(0)}, "0.0"},
        {"ATAN2", {I(0), R(-0.0)}, literal_text(R(pi)).toStdString()},
        {"ATAN2", {R(kInf), R(kInf)}, literal_text(R(pi / 4)).toStdString()},
    });
}

// The message spells out "one argument" but uses numerals for larger counts, and reports how many
// were given, including none.
TEST(NumericFunctions, ArgumentCounts)
{
    expect_cases({
        {"ABS", {I(1), I(2)}, "!takes exactly one argument (2 given)"},
        {"ATAN2", {I(1)}, "!takes exactly 2 arguments (1 given)"},
        {"LIMIT", {I(1), I(2)}, "!takes exactly 3 arguments (2 given)"},
        {"SCALE", {}, "!takes exactly 5 arguments (0 given)"},
    });
}

}  // namespace
}  // namespace hmi::logic::test
