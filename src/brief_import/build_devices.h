// The build's Data Exchange devices: one record per device row of the brief
// whose protocol is known, its process fields mapped to the tags of the
// device's I/O points. Every layout the build has to assume, and every point
// whose device was not created, is a to-do.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// Fills s.modules, s.dev_names and s.known_devices. Throws BriefValueError
// when two created devices would share a device id or a tag prefix (their
// device tags would overwrite each other), naming both device rows.
void build_devices(BuildState& s);

}  // namespace hmi::brief
