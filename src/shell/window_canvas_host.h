// WindowCanvasHost: what the designer's canvas asks of the main window
// (widgets::CanvasHost), kept out of the window itself. The window hands it
// to its canvas; popup canvases have none.
#pragma once

#include "widgets/base/canvas.h"

namespace hmi {

class MainWindow;

class WindowCanvasHost : public widgets::CanvasHost {
public:
    explicit WindowCanvasHost(MainWindow& window) : window_(window) {}

    // The window's edit commands move the selection and own the burst's
    // undo step.
    void _nudge_selected(int key, bool big_step) override;
    // A dropped alarm banner starts with the rows the project's Auto Alarms
    // routines and sequence step timeouts raise.
    std::optional<List> _auto_alarm_default_alarms() override;

private:
    MainWindow& window_;
};

}  // namespace hmi
