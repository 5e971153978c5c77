// Screens drawn for the AI Project Builder's model: one screen of the
// workspace's project record, with its master template, in its Run-mode look
// without live values, as PNG bytes.
//
// A throwaway Canvas is built off screen for each call and released by the
// event loop afterwards; the project record is only read (the canvas loads
// deep copies). GUI thread only: the builder's worker reaches it through the
// GUI bridge.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>

namespace hmi::ai_builder {

// The widest picture handed to the model; wider screens are scaled down to
// it smoothly, their proportions kept.
inline constexpr int RENDER_MAX_WIDTH = 1280;
// Passes of event processing that let the widgets lay out and paint before
// the grab.
inline constexpr int RENDER_EVENT_PASSES = 8;

// The first screen whose name matches `screen_name` without regard to case,
// drawn on the project grid (its zone counts and sizes, zoom 1, the header
// bands included)
// with the first master whose master_id equals the screen's (none: no
// master). std::invalid_argument when no screen matches (before any widget
// exists); the readers' missing-key error when the grid, a zone key or a
// canvas record is missing; a loading failure passes through. The user's
// input is kept out of the event processing, so no click reaches the window
// while the picture is drawn.
QByteArray render_screen_png(const Dict& project, const QString& screen_name);

}  // namespace hmi::ai_builder
