// The brief's sequences as Sequence Designer sequences with their step,
// settings and status tags and one step-timeout alarm each where a step has
// a timeout; then the recipe parameter tags with Recipe_ID and the save,
// load and edit triggers.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// Fills s.sequences, s.seq_tags, s.seq_timeout_alarms and s.recipe_tags and
// adds their tags. A sequence named like a routine or tag group the build
// makes itself is built as <name>_2, with a to-do. Throws "duplicate tag
// <name>" naming the sequences, steps or recipe parameters that clash, and
// the sequence builder's errors.
void build_sequences(BuildState& s, const Value& brief);

// Whether `name` (any case) is a routine or tag group every build may make.
bool is_fixed_build_name(const QString& name);

}  // namespace hmi::brief
