// How the value display widgets read, match and write live values, without a
// display: the number a value stands for, the rule that lets a configured text
// select an entry, the text forms the widgets show, the colour-range and
// colour-zone lookups and the ruler's scale.
//
// The widgets call these on every delivered value, so the rules that run per
// value allocate nothing: targets and ranges are compiled once when the
// configuration changes, and the shown numbers are written into a caller's
// buffer. Every text form is C-locale, whatever the process locale says, and
// rounds exact ties to the even digit.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace hmi {

// ----------------------------------------------------------------- numbers

// The number a live value or a configured text stands for: an integer or a
// float as itself, a boolean as 1 or 0, a text when it reads as a float
// literal (surrounding white space, sign, digits with single underscores
// between them, point, exponent, "inf", "infinity", "nan" in any case).
// Nothing for none, lists, records and every other text.
std::optional<double> display_number(const Value& v) noexcept;

// ---------------------------------------------------------------- matching

// A configured value an entry is selected by (a label's colour or message
// entry, a lamp condition's trigger), compiled once.
struct MatchTarget {
    MatchTarget() = default;
    explicit MatchTarget(const Value& target);

    Value target;                  // as configured
    std::optional<double> number;  // what it stands for, when anything
    bool matches_nothing = true;   // the empty text, none, or a kind that never matches
};

// Whether a live value selects the target: never for the empty target; as
// numbers when both sides have one (NaN equals nothing); otherwise the value's
// text form ("True", "False", "None", a text as itself) equals a text target
// exactly, case and white space included.
bool value_matches(const Value& value, const Value& target);
// The same against a compiled target, with the value's number worked out once
// by the caller (display_number(value)) for all the targets it tries.
bool value_matches(const Value& value, const std::optional<double>& value_number, const MatchTarget& target) noexcept;

// ------------------------------------------------------------------- texts

// A live value as a label shows and offers it for editing: none as the empty
// text, a whole float as its integer digits (70.0 as "70", 1e20 in full, -0.0
// as "0"), other floats in their shortest form ("70.5", "1e-05", "inf",
// "nan"), integers as digits, booleans as "True"/"False", a text as itself.
QString format_value_for_edit(const Value& v);

// Decimals a double can usefully show: a scientific mantissa holds at most 16
// after its point (17 significant digits read back as the same double), fixed
// notation at most 17. More are shown at these; the stored setting is kept.
inline constexpr int MAX_FIXED_DECIMALS = 17;
inline constexpr int MAX_SCIENTIFIC_DECIMALS = 16;
// Room a numeric display text needs: sign, 309 integer digits, point, decimals.
inline constexpr std::size_t DISPLAY_NUMBER_ROOM = 336;

// The places of a stored `decimals` setting: a whole number (integer, whole
// float, boolean) limited to 0..MAX_FIXED_DECIMALS; anything else (text,
// fraction, none) the default 2.
int display_decimals(const Value& decimals) noexcept;

// A numeric display's text, written into `out` (DISPLAY_NUMBER_ROOM chars);
// returns its length. Fixed: every integer digit, `decimals` after the point;
// scientific: one digit, `decimals` after the point, "E", the exponent's sign
// and at least two digits. Correctly rounded, ties to even (2.675 at 2 is
// "2.67"), a negative value keeps its sign when it rounds to zero, "inf",
// "-inf", "nan" in fixed and "INF", "-INF", "NAN" in scientific notation.
std::size_t format_display_number(double v, int decimals, bool scientific, char* out) noexcept;
QString format_display_number(double v, int decimals, bool scientific);

// The gauge's reading: one decimal, ties to even (0.25 is "0.2", -0.04 "-0.0").
QString format_gauge_reading(double v);
// A range end of the gauge: truncated toward zero to a whole number (-0.5 is
// "0", 99.9 is "99"); beyond the integer range, "inf", "-inf" or "nan".
QString format_truncated(double v);
// A ruler's tick label: "%g" (six significant digits, trailing zeros dropped).
QString format_ruler_label(double v);

// ----------------------------------------------------------- colour ranges

// One background range of a numeric display (`min`, `max`, both inclusive; an
// empty text or none is open), compiled once.
struct ColorRange {
    ColorRange() = default;
    // `row` is a range record; anything else never matches.
    explicit ColorRange(const Value& row);

    bool usable = false;  // both bounds are open or numbers
    double lo = 0.0;
    double hi = 0.0;

    // Whether the value's number lies in the range (NaN never does).
    bool matches(const std::optional<double>& number) const noexcept;
};

// Whether a range row takes a value (the rule as the numeric display states
// it, for one-off use).
bool range_matches(const Value& row, const Value& value);

// ------------------------------------------------------------ gauge zones

inline constexpr QStringView GAUGE_DEFAULT_ZONE_COLOR = u"#00e676";

// The colour text of the gauge's value arc for a ratio 0..1: the zones sorted
// by bound (stable; missing bound 100, missing colour the default), the first
// whose bound is at or above the percentage, the highest one past every bound;
// the default colour when no zone is usable. Entries that are no record, and
// bounds that are no number, are passed over.
QString gauge_arc_color(const Value& zones, double ratio);

// ------------------------------------------------------------------ ruler

// A scale denser than this many major ticks is too dense to draw on any
// screen: it shows its start tick alone, like a scale with no valid step.
inline constexpr int MAX_RULER_MAJOR_TICKS = 1000;
// Minor ticks beyond this many in all are left out.
inline constexpr int MAX_RULER_MINOR_TICKS = 10000;

// The major tick values min + i*step for i = 0 .. round(span/step) (ties to
// even), computed by index; the single value min when the step or the span is
// not positive, or when the count is not finite or above the cap.
std::vector<double> ruler_major_values(double min_value, double max_value, double major_step);
// The rotation, rounded to a whole degree (ties to even) and taken modulo
// 360, is 90 or 270.
bool ruler_is_perpendicular(double rotation) noexcept;

}  // namespace hmi
