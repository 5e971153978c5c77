// The importer's verdict on every expression of a brief: the AUTO start
// conditions, each actuator's Output and Feedback cells and manual
// interlock, each sequence's start condition and its steps' actions and
// transitions, each alarm's condition, one row per non-blank text in that
// order. The rows have the shape of the brief's own `expression_check`.
#pragma once

#include "core/value.h"

namespace hmi::brief {

// Rows {where, kind, text, status, resolved, not_recognised, problems}.
// `extra_tags` (tag name to data type) are known to every row.
List check_brief(const Dict& brief, const Dict& extra_tags = Dict());

}  // namespace hmi::brief
