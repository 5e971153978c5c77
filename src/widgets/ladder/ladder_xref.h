// The cross-reference entries of a rung element's context menu: one per
// project tag the element mentions, only when the canvas has a finder.
// GUI thread only.
#pragma once

#include "core/value.h"

class QMenu;

namespace hmi::widgets::ladder {

class Ctx;

// Appends the entries for `element` (a condition leaf or output record):
// nothing without a finder or without a referenced tag; shown disabled as
// not available when there is no viewer for the results.
void add_cross_reference_actions(QMenu* menu, const Ctx& ctx, const Value& element);

}  // namespace hmi::widgets::ladder
