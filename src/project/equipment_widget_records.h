// The records of the process equipment widgets (conveyor, pipe, motor,
// piston, scale, tank, valve), without a display.
//
// Each type's key table gives what a newly placed widget writes beyond the
// common keys: the common keys its constructor changes, then its own keys in
// their order. The widget classes, the property sections and importers read
// these tables; a key missing from a stored record takes the table's value
// when read.
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QStringList>

namespace hmi {

const KeyTable& conveyor_keys();
const KeyTable& pipe_keys();
const KeyTable& motor_keys();
const KeyTable& piston_keys();
const KeyTable& scale_keys();
const KeyTable& tank_keys();
const KeyTable& valve_keys();

// A valve's write_mode from a record: the key as stored; without it the
// older `click_to_toggle` flag gives "toggle" when true, else "none".
Value read_valve_write_mode(const Dict& record);

// Choices the properties panel offers, in their order.
const QStringList& conveyor_directions();  // "Horizontal", "Vertical"
const QStringList& pipe_directions();      // "Horizontal", "Vertical"
const QStringList& piston_directions();    // "Horizontal", "Vertical"
const QStringList& motor_shapes();         // "Circular", "Pump Skid"
// "Rectangle", "Cylinder", "Dome Top", "Conical Bottom", "Horizontal Cylinder"
const QStringList& tank_shapes();
const QStringList& valve_shapes();       // "Bowtie", "Electric Actuator"
const QStringList& valve_write_modes();  // "none", "toggle", "momentary"

}  // namespace hmi
