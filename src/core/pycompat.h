// Behaviours of the language the project formats and texts were defined in,
// made explicit once. Every file, every text shown to a user and every value
// conversion that must match what earlier versions wrote goes through here.
//
// Never use qRound, std::round, QString::number(x, 'f', n) or
// QString::toDouble for these purposes: they round, format or parse
// differently.
#pragma once

#include "core/value.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QStringList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <optional>
#include <stdexcept>

namespace hmi {

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double round_half_even(double x) noexcept;
// round_half_even as an int64; nullopt for NaN, infinities and out-of-range values.
std::optional<std::int64_t> round_half_even_int(double x) noexcept;
// round(x, ndigits): correctly rounded on the exact binary value
// (round(2.675, 2) == 2.67). ndigits may be negative.
double round_ndigits(double x, int ndigits);

// Truncation toward zero (int(x)); nullopt for NaN, infinities and values
// outside the int64 range. Use for every double-to-integer conversion.
std::optional<std::int64_t> float_to_int(double x) noexcept;

// struct.pack('f', x): the double rounded to the nearest single-precision
// float. Infinities and NaN pass; nullopt for a finite value that rounds
// beyond the single range (the original language's overflow error).
std::optional<float> float_to_single(double x) noexcept;

// datetime.isoformat() of an aware UTC time given in microseconds since
// 1970-01-01: "2024-05-01T12:30:05.000250+00:00", the fraction and its point
// left out when the microseconds are zero.
QString utc_isoformat(std::int64_t us_since_epoch);

// Floor division and modulo with the sign of the divisor (// and %).
// Integer versions: nullopt on division by zero or overflow (INT64_MIN // -1).
std::optional<std::int64_t> floor_div(std::int64_t a, std::int64_t b) noexcept;
std::optional<std::int64_t> floor_mod(std::int64_t a, std::int64_t b) noexcept;
// Float versions: nullopt on division by zero.
std::optional<double> floor_div(double a, double b) noexcept;
std::optional<double> floor_mod(double a, double b) noexcept;

// repr(float): the shortest text that reads back as the same double, with ".0"
// on whole numbers, exponent form only below 1e-4 or from 1e16 ("1e-05",
// "1e+16"), "inf", "-inf", "nan", "-0.0".
QString float_repr(double x);
// "%g" with the given precision (default 6); "inf", "-inf", "nan" like the
// original language (never "-nan").
QString format_g(double x, int precision = 6);
// "%.Nf": correctly rounded fixed decimals ("2.675" at 2 gives "2.67").
QString format_fixed(double x, int decimals);
// "%.Ne": exponent form with at least two exponent digits.
QString format_exp(double x, int decimals);

// str(v) and repr(v) of a Value (also Value::to_text / Value::repr).
QString py_str(const Value& v);
QString py_repr(const Value& v);
// The first max_chars characters of repr(v), building no more of it than
// that (a long text or a list of a million items costs only its start);
// *whole tells whether that was all of it.
QString py_repr_start(const Value& v, qsizetype max_chars, bool* whole);
// repr of a text: quoted with ' unless it holds ' and no ", escapes as the
// original language does.
QString py_repr_string(QStringView s);

// The "on" rule of triggers and flags: a text is on only when, lower-cased and
// as it stands, it is exactly "1", "true" or "on"; any other value by its
// truthiness (NaN is on).
bool is_on(const Value& v) noexcept;
// The soft PLC's reading of a BOOL tag's stored value: its text, stripped and
// lower-cased, is "1", "true", "yes" or "on", or reads as a non-zero number
// (NaN included); anything else is off.
bool read_bool(const Value& raw);

// str.isspace() of one character, the white space that str.strip() and
// str.split() remove: the bidirectional classes WS, B and S and the category
// Zs, which makes U+001C..U+001F white space although QChar::isSpace says no.
// (int() and float() strip a narrower set.)
bool is_py_space(char32_t c) noexcept;

// int(text): surrounding whitespace, an optional sign, decimal digits (any
// Unicode decimal digit) with single underscores between digits.
// nullopt when the text is not an integer or does not fit in 64 bits
// (*overflow, when given, tells the two apart).
std::optional<std::int64_t> parse_py_int(QStringView text, bool* overflow = nullptr);
// A whole number written plainly: the whitespace that int() strips around an
// optional sign and the ASCII digits 0-9, nothing else (no underscores, no
// digits of other scripts). nullopt and *overflow as for parse_py_int.
std::optional<std::int64_t> parse_plain_int(QStringView text, bool* overflow = nullptr);
// float(text): whitespace, sign, digits with single underscores between
// digits, fraction, exponent, "inf"/"infinity"/"nan" in any case; values beyond
// the double range become +-inf, tiny ones 0.0. nullopt when not a number.
std::optional<double> parse_py_float(QStringView text);

// int(value) of a setting or a stored value: bools as 0/1, integers, floats
// truncated toward zero (float_to_int), texts through parse_py_int; nullopt
// for anything else or a value that does not fit in 64 bits.
std::optional<std::int64_t> py_int(const Value& v);

// bytes.decode("utf-8", "replace"): each maximal ill-formed subsequence
// (a stray continuation byte, a truncated or overlong sequence, a surrogate
// or a code point past U+10FFFF) becomes one U+FFFD.
QString decode_utf8_replace(QByteArrayView bytes);

// bytes.decode("ascii", "replace"): every byte from 0x80 up becomes U+FFFD.
QString decode_ascii_replace(QByteArrayView bytes);

// str.strip(): the text without is_py_space characters at either end.
QString py_strip(QStringView text);

// Texts by code point (not by UTF-16 unit, which puts U+E000..U+FFFF above
// the surrogate pairs of U+10000 and up): <0, 0 or >0.
int compare_code_points(QStringView a, QStringView b) noexcept;

// The line breaks of str.splitlines(): LF, CR, VT, FF, 0x1C..0x1E, U+0085,
// U+2028 and U+2029 (CR LF counts as one break, handled by the splitter).
bool is_py_line_break(char32_t c) noexcept;
// str.splitlines(): the lines without their breaks; a break at the very end
// adds no empty last line, and an empty text gives no line at all.
QStringList py_splitlines(QStringView text);

// A regular expression whose \w, \d, \s and \b take every script, as the
// original language's patterns do ("\\w+" matches "Größe" whole); extra
// options are added to that one.
QRegularExpression py_regex(const QString& pattern,
                            QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption);

// os.path.splitext: ("archive.tar", ".gz"); leading dots of the name do not
// start an extension (".bashrc" -> (".bashrc", "")).
std::pair<QString, QString> split_ext(QStringView path);

// fnmatch on one file name: *, ?, [seq], [!seq]; case-sensitive unless told.
// The pattern is matched against the whole name.
bool fnmatch(QStringView name, QStringView pattern, bool case_sensitive = true);
// glob.escape for a literal name inside a pattern: *, ? and [ become [*], [?], [[].
QString glob_escape(QStringView literal);

// str.format(arg) with one positional argument, the brace templates of
// device commands: "{}" and "{0}" take the argument, "{:spec}"/"{0:spec}"
// format it with the format-spec mini-language (fill, align, sign, #, 0,
// width, grouping, precision and the types b c d o x X e E f F g G n % s),
// "{!r}" takes its repr, "{{" and "}}" are literal braces. An empty spec gives
// py_str (True, 500.0). A second "{}", an index other than 0, a named field
// ("{abc}"), attribute or element access, nested fields, a stray brace or a
// spec the argument's kind does not take throw BraceFormatError with the
// explanation the original language gives.
struct BraceFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
QString brace_format(QStringView templ, const Value& arg);
// format(value, spec) for one value (the spec of one field).
QString format_value(const Value& v, QStringView spec);

namespace detail {
// repr(x) written as ASCII into out (room for 32 chars); returns the length.
// For writers that build bytes directly (JSON).
std::size_t float_repr_ascii(double x, char* out);
}  // namespace detail

}  // namespace hmi
