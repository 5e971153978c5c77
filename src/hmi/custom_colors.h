// The custom colour swatches of the colour picker, kept per user.
//
// This version does not keep swatches yet: load_into_dialog leaves the colour
// dialog's custom colours as they are.
#pragma once

namespace hmi::custom_colors {

// Copies the saved swatches into the colour dialog's custom colours.
inline void load_into_dialog() {}

}  // namespace hmi::custom_colors
