// The brief's own tags and UDT table, a UDT type for every tag group, the
// UDT definitions with every group tag marked as a member of its instance,
// the device tags, and the map of every tag name the generated logic may
// use.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// The UDT type of a generated tag group: INPUTS_UDT, OUTPUTS_UDT, the
// shared REAL and DINT step types of a sequence's settings and report
// groups, <group>_UDT for step flags, SEQ_STATUS_UDT for a sequence's own
// group (a name in `sequences`), else <group>_UDT.
QString group_type(const QString& group, const QStringList& sequences);

// Fills s.udt_of, s.udts and s.known; adds the brief's tags and UDT members
// and appends the device tags. Throws make_udt_instances' errors.
void build_brief_tags(BuildState& s);

}  // namespace hmi::brief
