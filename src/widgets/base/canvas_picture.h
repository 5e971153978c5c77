// A throwaway canvas that a screen's picture is drawn on: the master layer
// is built in design mode like the screen's widgets, and then every widget
// is switched to Run mode one by one, except a camera's copy, which stays in
// design mode where it opens no device (in Run mode it would open its camera
// or video file, or take over the one a running screen uses).
#pragma once

#include "core/value.h"

namespace hmi::widgets {

class Canvas;

// Loads the master template's canvas record onto the picture's canvas.
void load_picture_master(Canvas& canvas, const Dict& master_layout);
// The Run-mode look: no zone grid, no selection, no handles.
void set_picture_run_look(Canvas& canvas);

}  // namespace hmi::widgets
