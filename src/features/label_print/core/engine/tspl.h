// The TSPL generator: one filled label (label_spec.h) as the
// command text of a TSC label printer. Pure: it reads the record, changes
// nothing, keeps no state.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi::label {

// The whole stream, lines ended by CR LF: SIZE, GAP, the optional OFFSET,
// the media mode's SET lines, DIRECTION 1, CLS, the optional DENSITY and
// SPEED, one line per element whose type has a builder, PRINT. Label sizes,
// the gap and the offset are written in millimetres as stored (50 as 50, 50.0
// as 50.0). Throws (engine_errors.h) as generate_zpl does.
QString generate_tspl(const Value& spec);

}  // namespace hmi::label
