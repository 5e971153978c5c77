// What the process equipment widgets share.
#pragma once

#include "core/value.h"

namespace hmi::widgets {

// A stored pixel width as painted: its number when it has a finite one (a
// loaded record may hold anything), else `def`; never below `min`.
double stored_width(const Value& v, double def, double min);

// Whether a stored direction lays the item out top to bottom: only the exact
// text "Vertical" does.
bool is_vertical(const Value& direction);

}  // namespace hmi::widgets
