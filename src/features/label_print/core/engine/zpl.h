// The ZPL II generator: one filled label (label_spec.h) as the
// text of one label format for Zebra printers and Honeywell printers that
// speak ZPL. Pure: it reads the record, changes nothing, keeps no state.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi::label {

// The whole stream, lines ended by LF: the optional ~SD darkness line, ^XA,
// ^PW, ^LL, ^LH0,0, ^MM, the optional ^PR and ^LT lines, one line per
// element whose type has a builder, ^PQ, ^XZ. Throws (engine_errors.h) on a
// missing required key, a value that fails its conversion, or a text or
// data that is not a text; no partial stream is returned.
QString generate_zpl(const Value& spec);

}  // namespace hmi::label
