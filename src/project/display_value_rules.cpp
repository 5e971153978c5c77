/*
 * Reads loosely typed values as numbers and turns numbers into widget text, colours and tick
 * positions. Matching, colour ranges and gauge zones take their numbers from display_number, so
 * the text "5" and the integer 5 act alike in them. MatchTarget and ColorRange do the reading of
 * the configuration up front, and the tests on live values then only compare. Digits are mostly
 * written by std::to_chars into a stack buffer of DISPLAY_NUMBER_ROOM characters and then wrapped
 * in a QString.
 */
#include "project/display_value_rules.h"

#include "core/pycompat.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace hmi {

namespace {

// The text form a value is compared by when the numbers do not decide; false
// for numbers, which never match as text (any text equal to a number's form
// reads as that number and was decided by value).
bool text_form_equals(const Value& value, const QString& target)
{
    switch (value.type()) {
    case Value::Type::String:
        return value.as_string() == target;
    case Value::Type::Bool:
        return target == (value.as_bool() ? QLatin1StringView("True") : QLatin1StringView("False"));
    case Value::Type::Null:
        return target == QLatin1StringView("None");
    case Value::Type::Int:
    case Value::Type::Float:
        return false;
    case Value::Type::List:
    case Value::Type::Dict:
        return py_str(value) == target;
    }
    return false;
}

QString ascii(const char* b, std::size_t n)
{
    return QString::fromLatin1(b, qsizetype(n));
}

// Copies no terminating zero, so the returned length is the only mark of where the text ends.
std::size_t put(char* out, const char* text)
{
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

}  // namespace

// ----------------------------------------------------------------- numbers

std::optional<double> display_number(const Value& v) noexcept
{
    switch (v.type()) {
    case Value::Type::Int:
        return double(v.as_int());
    case Value::Type::Float:
        return v.as_float();
    case Value::Type::Bool:
        return v.as_bool() ? 1.0 : 0.0;
    case Value::Type::String:
        try {
            return parse_py_float(v.as_string());
        } catch (...) {
            return std::nullopt;  // out of memory while reading a text
        }
    default:
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- matching

MatchTarget::MatchTarget(const Value& t) : target(t), number(display_number(t))
{
    const bool empty_text = t.is_string() && t.as_string().isEmpty();
    // A target with neither a number nor text, such as none or a list, can select nothing. "abc"
    // has no number either but stays usable, because it can still match as text.
    matches_nothing = empty_text || (!number && !t.is_string());
}

bool value_matches(const Value& value, const std::optional<double>& value_number, const MatchTarget& t) noexcept
{
    if (t.matches_nothing)
        return false;
    // Two numbers settle the matter with no fallback to text: "1.0" matches a target of "1", while
    // "nan" does not match "nan".
    if (value_number && t.number)
        return *value_number == *t.number;
    if (!t.target.is_string())
        return false;
    // Reached when at least one side has no number, such as True against the text "True". Building
    // the text of a list or record can throw, and this function is noexcept, so a failure counts
    // as no match.
    try {
        return text_form_equals(value, t.target.as_string());
    } catch (...) {
        return false;
    }
}

bool value_matches(const Value& value, const Value& target)
{
    return value_matches(value, display_number(value), MatchTarget(target));
}

// ------------------------------------------------------------------- texts

QString format_value_for_edit(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Null:
        return QString();
    case Value::Type::Float: {
        const double d = v.as_float();
        if (std::isfinite(d) && d == std::trunc(d)) {
            // Catches -0.0 as well, which to_chars would write as "-0".
            if (d == 0.0)
                return QStringLiteral("0");
            char buf[DISPLAY_NUMBER_ROOM];
            const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0);
            return ascii(buf, std::size_t(r.ptr - buf));
        }
        return float_repr(d);
    }
    case Value::Type::String:
        return v.as_string();
    default:
        return py_str(v);
    }
}

int display_decimals(const Value& decimals) noexcept
{
    constexpr int kDefault = 2;
    double d = 0.0;
    switch (decimals.type()) {
    case Value::Type::Int:
        // Limits the value while it still has 64 bits; narrowing first could wrap 4294967299 to 3
        // instead of giving 17.
        return int(std::clamp<std::int64_t>(decimals.as_int(), 0, MAX_FIXED_DECIMALS));
    case Value::Type::Bool:
        return decimals.as_bool() ? 1 : 0;
    case Value::Type::Float:
        d = decimals.as_float();
        if (!std::isfinite(d) || d != std::trunc(d))
            return kDefault;
        // The limit comes before the cast, since converting a double such as 1e300 to int is
        // undefined.
        return int(std::clamp(d, 0.0, double(MAX_FIXED_DECIMALS)));
    default:
        return kDefault;
    }
}

std::size_t format_display_number(double v, int decimals, bool scientific, char* out) noexcept
{
    if (std::isnan(v))
        return put(out, scientific ? "NAN" : "nan");
    if (std::isinf(v))
        return put(out, v < 0 ? (scientific ? "-INF" : "-inf") : (scientific ? "INF" : "inf"));
    // Keeps the longest fixed text at 1 + 309 + 1 + 17 = 328 characters, within
    // DISPLAY_NUMBER_ROOM, so the result of to_chars needs no error check.
    decimals = std::clamp(decimals, 0, scientific ? MAX_SCIENTIFIC_DECIMALS : MAX_FIXED_DECIMALS);
    const auto r = std::to_chars(out, out + DISPLAY_NUMBER_ROOM, v,
                                 scientific ? std::chars_format::scientific : std::chars_format::fixed, decimals);
    const std::size_t n = std::size_t(r.ptr - out);
    if (scientific) {
        if (char* e = static_cast<char*>(std::memchr(out, 'e', n)))
            *e = 'E';
    }
    return n;
}

QString format_display_number(double v, int decimals, bool scientific)
{
    char buf[DISPLAY_NUMBER_ROOM];
    return ascii(buf, format_display_number(v, decimals, scientific, buf));
}

QString format_gauge_reading(double v)
{
    return format_fixed(v, 1);
}

QString format_truncated(double v)
{
    if (!std::isfinite(v))
        return float_repr(v);
    const double t = std::trunc(v);
    // Tested after truncation so that -0.5, which truncates to -0.0, loses its sign.
    if (t == 0.0)
        return QStringLiteral("0");
    char buf[DISPLAY_NUMBER_ROOM];
    const auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 0);
    return ascii(buf, std::size_t(r.ptr - buf));
}

QString format_ruler_label(double v)
{
    return format_g(v, 6);
}

// ----------------------------------------------------------- colour ranges

ColorRange::ColorRange(const Value& row)
{
    if (!row.is_dict())
        return;
    const Dict d = row.as_dict();
    // An empty text or none leaves the bound open; anything else must read as
    // a number (a bound of blanks is no number, so the row never matches).
    const auto bound = [&](QStringView key, double open) -> std::optional<double> {
        const Value* b = d.find(key);
        if (!b || b->is_null() || (b->is_string() && b->as_string().isEmpty()))
            return open;
        return display_number(*b);
    };
    const std::optional<double> l = bound(u"min", -INFINITY);
    const std::optional<double> h = bound(u"max", INFINITY);
    if (!l || !h)
        return;
    // Usable does not mean that something can match: a row with min 10 and max 5, or with a NaN
    // bound, passes here and still takes no value.
    usable = true;
    lo = *l;
    hi = *h;
}

bool ColorRange::matches(const std::optional<double>& number) const noexcept
{
    // With an open upper end hi is infinity, so an infinite value is inside the range too.
    return usable && number && lo <= *number && *number <= hi;
}

bool range_matches(const Value& row, const Value& value)
{
    return ColorRange(row).matches(display_number(value));
}

// ------------------------------------------------------------ gauge zones

QString gauge_arc_color(const Value& zones, double ratio)
{
    struct Zone {
        double bound;
        QString color;
    };
    QVarLengthArray<Zone, 8> usable;
    if (zones.is_list()) {
        for (const Value& z : zones.as_list()) {
            if (!z.is_dict())
                continue;
            const Dict d = z.as_dict();
            const Value* b = d.find(u"value");
            // Only a missing key stands for 100; a "value" that is present but none has no number,
            // and its zone is dropped.
            const std::optional<double> bound = b ? display_number(*b) : std::optional<double>(100.0);
            // A NaN bound has no place in the order of bounds.
            if (!bound || std::isnan(*bound))
                continue;
            const Value* c = d.find(u"color");
            usable.append({*bound, c && c->is_string() ? c->as_string() : GAUGE_DEFAULT_ZONE_COLOR.toString()});
        }
    }
    if (usable.isEmpty())
        return GAUGE_DEFAULT_ZONE_COLOR.toString();
    // Stability lets the zone listed first win among equal bounds, as the loop below stops at the
    // first hit.
    std::stable_sort(usable.begin(), usable.end(), [](const Zone& a, const Zone& b) { return a.bound < b.bound; });
    const double pct = ratio * 100.0;
    for (const Zone& z : usable) {
        // With bounds 60, 85 and 100, a ratio of 0.7 gives about 70, passes 60 and takes the
        // colour of the 85 zone.
        if (pct <= z.bound)
            return z.color;
    }
    return usable.back().color;
}

// ------------------------------------------------------------------ ruler

std::vector<double> ruler_major_values(double min_value, double max_value, double major_step)
{
    const double span = max_value - min_value;
    if (major_step <= 0 || span <= 0)
        return {min_value};
    // The last tick need not fall on max_value: a span of 10 with step 4 gives 2.5, rounded to 2,
    // so ticks at 0, 4 and 8 from a start of 0; a span of 11 gives 3 and a last tick at 12.
    const double count = round_half_even(span / major_step);
    // Also catches NaN arguments, which pass the comparisons above, and keeps the count small
    // enough for the int cast below.
    if (!std::isfinite(count) || count > MAX_RULER_MAJOR_TICKS)
        return {min_value};
    std::vector<double> values;
    values.reserve(std::size_t(count) + 1);
    // Multiplying by the index keeps rounding errors from adding up along the scale.
    for (int i = 0; i <= int(count); ++i)
        values.push_back(min_value + i * major_step);
    return values;
}

bool ruler_is_perpendicular(double rotation) noexcept
{
    const double r = round_half_even(rotation);
    if (!std::isfinite(r))
        return false;
    // fmod keeps the sign of its first operand, so -90 stays -90 and becomes 270 below. The value
    // is whole by now, which makes the exact comparisons reliable.
    double m = std::fmod(r, 360.0);
    if (m < 0)
        m += 360.0;
    return m == 90.0 || m == 270.0;
}

}  // namespace hmi
