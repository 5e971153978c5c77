// The build's I/O, manual command, sequence request, analog raw and scaled
// tags with their scaling records, and the fixed operator command and
// machine status tags, in their fixed order: every later phase, the device
// maps and the screens name these tags as they are made here.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// Adds the tags to s.T and fills s.scale_in and s.scale_out. Throws the tag
// list's "duplicate tag <name>" and BriefValueError for a scaling value of
// the I/O list that is no number.
void build_io_tags(BuildState& s);

}  // namespace hmi::brief
