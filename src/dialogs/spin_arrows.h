// The arrows of styled spin boxes.
//
// A style sheet that styles a spin box's frame or buttons replaces the
// platform's arrows with nothing, or with an image of a fixed pixel size
// that is scaled (blurred or blocky) on a high-density screen. These arrows
// are painted as shapes instead: sharp at every device-pixel ratio, sized to
// the button, in the box's text colour.
#pragma once

class QAbstractSpinBox;

namespace hmi::widgets {

// Paints clean up and down arrows over `box`'s buttons for as long as the
// box lives. Call once, after the box has its style sheet.
void add_spin_arrows(QAbstractSpinBox* box);

}  // namespace hmi::widgets
