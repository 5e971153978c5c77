#include "shell/window_canvas_host.h"

#include "features/alarms/core/auto_alarm_config.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "shell/main_window.h"

namespace hmi {

void WindowCanvasHost::_nudge_selected(int key, bool big_step)
{
    window_._nudge_selected(key, big_step);
}

std::optional<List> WindowCanvasHost::_auto_alarm_default_alarms()
{
    const ProjectDocument& doc = window_.session().document();
    return auto_alarm_default_alarms(doc.logic_routines(), doc.list(u"sequences"));
}

}  // namespace hmi
