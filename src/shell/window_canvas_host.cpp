#include "shell/window_canvas_host.h"

#include "shell/main_window.h"

namespace hmi {

void WindowCanvasHost::_nudge_selected(int key, bool big_step)
{
    window_._nudge_selected(key, big_step);
}

}  // namespace hmi
