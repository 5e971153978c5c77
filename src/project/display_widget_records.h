// The records of the value display widgets (label, numeric display,
// indicator, multi-state lamp, gauge, ruler), without a display.
//
// Each type's key table gives what a newly placed widget writes beyond the
// common keys: the common keys its constructor changes, then its own keys in
// their order. The widget classes, the property sections and importers read
// these tables; a key missing from a stored record takes the table's value
// when read, except where a constant below says otherwise.
//
// The multi-state lamp keeps its lamps as records of their own (Lamp,
// LampCondition) and still writes, and reads, the two older forms of its
// record beside the current one.
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <vector>

namespace hmi {

// ------------------------------------------------------------- key tables

const KeyTable& static_label_keys();
const KeyTable& numeric_display_keys();
const KeyTable& indicator_keys();
const KeyTable& multi_state_lamp_keys();
const KeyTable& gauge_keys();
const KeyTable& ruler_keys();

// A key's value in a type's table (the value a new widget writes); none when
// the table has no such key.
Value display_key_default(const KeyTable& table, QStringView key);

// An indicator read from a record without `color_off` is dark grey; a newly
// placed one writes the light grey of its table.
inline constexpr QStringView INDICATOR_COLOR_OFF_WHEN_MISSING = u"#444444";

// A numeric display record without `color_map` is of the older on/off form:
// these are its colours when the record lacks them too.
inline constexpr QStringView NUMERIC_LEGACY_COLOR_ON = u"#fff3b0";
inline constexpr QStringView NUMERIC_LEGACY_COLOR_OFF = u"#f8faff";
// The colour of a background row the properties panel adds.
inline constexpr QStringView NUMERIC_NEW_ROW_COLOR = u"#fff3b0";

// Reads a numeric display's `color_map` and `color_default` from a record:
// the current form as stored (each row copied), or the older on/off pair
// turned into one row {min "1", max "1", color} when the record has a colour
// tag; rows with a `value` and no bounds become a range of that one value.
struct NumericColorRead {
    Value color_map;
    Value color_default;
};
NumericColorRead read_numeric_colors(const Dict& record);

// The ruler's layouts, in the order the properties panel offers them.
const QStringList& ruler_orientations();

// --------------------------------------------------- multi-state lamp model

inline constexpr int DEFAULT_LAMP_COUNT = 6;
// Red, yellow, green, blue, orange, purple.
inline constexpr std::array<QStringView, 6> DEFAULT_LAMP_COLORS{u"#ff1744", u"#ffea00", u"#00e676",
                                                                u"#2979ff", u"#ff9100", u"#ab47bc"};
inline constexpr QStringView LAMP_DEFAULT_COLOR = u"#808080";

// One trigger condition of a lamp. Values are kept as stored (a number
// stays a number); `blink` counts by its truth.
struct LampCondition {
    Value trigger = QString();
    Value blink = false;

    // trigger and blink, in this order.
    Dict to_dict() const;
    static LampCondition from_dict(const Dict& d);
};

// One lamp of the stack: its colour and its conditions (never none).
struct Lamp {
    Value color = LAMP_DEFAULT_COLOR.toString();
    std::vector<LampCondition> conditions{LampCondition()};

    // color and conditions, in this order, as new records.
    Dict to_dict() const;
    // Conditions that are no record are passed over; a lamp left without
    // conditions gets one default condition.
    static Lamp from_dict(const Dict& d);
};

// The six default lamps: colour i of DEFAULT_LAMP_COLORS, one condition
// triggered by i; only the first blinks.
std::vector<Lamp> default_lamps();
// The lamp add_lamp appends to a stack of n lamps: colour n modulo 6, one
// steady condition triggered by n.
Lamp numbered_lamp(int n);

// The lamps of a record, from the first form present (not empty): `lamps`,
// then `states` (one single-condition lamp per entry), then the flat keys of
// the first three lamps (color_red, trigger_red, blink_red, ... _yellow,
// _green). Never empty: a form whose entries give no lamp yields the default
// lamps. Entries that are no record are passed over; a form of the wrong kind
// counts as absent.
std::vector<Lamp> read_lamps(const Dict& record);
// Appends `lamps`, `states` and the nine flat keys, all new values.
void write_lamps(Dict& record, const std::vector<Lamp>& lamps);

}  // namespace hmi
