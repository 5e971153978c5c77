// The records of the operator input widgets (push button, toggle switch,
// rotary switch, slider), without a display.
//
// Each type's key table gives what a newly placed widget writes beyond the
// common keys: the common keys its constructor changes (they keep their
// common position), then its own keys in their order. The widget classes, the
// property sections and importers read these tables; a key missing from a
// stored record takes the table's value when read.
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QStringView>

namespace hmi {

const KeyTable& push_button_keys();
const KeyTable& toggle_switch_keys();
const KeyTable& rotary_switch_keys();
const KeyTable& slider_keys();

// The push button's modes, in the order the properties panel offers them.
inline constexpr QStringView BUTTON_MODE_MOMENTARY = u"momentary";
inline constexpr QStringView BUTTON_MODE_TOGGLE = u"toggle";
inline constexpr QStringView BUTTON_MODE_SCREEN = u"screen";
inline constexpr QStringView BUTTON_MODE_DIALOG = u"dialog";
inline constexpr QStringView BUTTON_MODE_CLOSE_DIALOG = u"close_dialog";
// A stored push button text colour of this value (the base's dark default)
// is read as white: older buttons saved it without meaning it.
inline constexpr QStringView PUSH_BUTTON_LEGACY_TEXT_COLOR = u"#1e2d4a";

// The rotary switch's positions on a new switch (OFF "0", HAND "1", AUTO "2"),
// a new list of new records on every call.
List default_rotary_states();
// Angle of the first position and the sweep to the last one, in degrees
// clockwise from straight up.
inline constexpr double ROTARY_START_DEG = -135.0;
inline constexpr double ROTARY_SWEEP_DEG = 270.0;

// Whether a received value selects a rotary position with this value text:
// as numbers when both read as one (NaN equals nothing), otherwise the
// value's text form equals the target exactly. An empty received text
// selects a position whose value text is empty.
bool rotary_value_matches(const Value& value, const Value& target);

}  // namespace hmi
