// The records of the operator entry widgets (combo box, date-time entry),
// without a display.
//
// Each type's key table gives what a newly placed widget writes beyond the
// common keys: the common keys its constructor changes (they keep their
// common position), then its own keys in their order. The widget classes, the
// property sections and importers read these tables; a key missing from a
// stored record takes the table's value when read.
#pragma once

#include "core/record.h"
#include "core/value.h"

namespace hmi {

const KeyTable& combo_box_keys();
const KeyTable& date_time_entry_keys();

// The items of a new combo box ("List Item 1" .. "List Item 4" valued "0" ..
// "3"), a new list of new records on every call.
List default_combo_items();

}  // namespace hmi
