/*
 * Forwards the canvas's nudges to the window and takes a new alarm banner's default rows from the
 * AlarmBannerDefaults service, giving nullopt when none is published.
 */
#include "shell/window_canvas_host.h"

#include "kit/window_services.h"
#include "shell/main_window.h"
#include "shell/window_feature_host.h"

namespace hmi {

void WindowCanvasHost::_nudge_selected(int key, bool big_step)
{
    window_._nudge_selected(key, big_step);
}

std::optional<List> WindowCanvasHost::_auto_alarm_default_alarms()
{
    AlarmBannerDefaults* defaults = window_._feature_host->services().find<AlarmBannerDefaults>();
    return defaults ? defaults->default_alarms() : std::nullopt;
}

}  // namespace hmi
