// The display text of one runtime value in the diagnosis tables (the logic
// diagnosis window, the routine live view, a sequence's live tag popup):
// short enough for one table cell, and cheap enough to run for every
// variable after every scan.
//
//  - BOOL: "TRUE" / "FALSE" (tested before any number: TRUE is never 1).
//  - REAL: three decimals with the trailing zeros and a bare point removed
//    ("2.5", "2", "1234.568", "-0"); a non-zero magnitude below 0.001 in
//    exponent form with three decimals ("5.000e-04"); "nan" whatever its
//    sign bit, "inf", "-inf".
//  - An array: its first 8 elements, and ", … (N total)" when there are
//    more, in brackets; the lower bound is not shown and the rest of the
//    elements are only counted.
//  - A structure: {name=value, ...} in member order.
//  - A block instance: its type name and its public members in the order
//    they were first set, TON(Q=TRUE, ET=1500). A user block keeps its
//    members in a scope of its own and prints as "Name()".
//  - Anything else in its plain form: integers (DATE_TIME values included)
//    in decimal, texts unquoted, no value as "None".
// Nested values follow the same rules at every level.
#pragma once

#include "core/value.h"
#include "logic/st/st_value.h"

#include <QString>

namespace hmi::logic {

// A value of the engine's snapshot.
QString _fmt_value(const StValue& value);
// A live tag value of the tag value cache (a list is an array, a map a
// structure).
QString _fmt_value(const Value& value);

// Arrays show at most this many elements.
inline constexpr int FMT_ARRAY_LIMIT = 8;

}  // namespace hmi::logic
