// What the window hands the logic windows besides their controller's own
// hooks: the diagnosis windows' side (the forced write of IO diagnosis,
// gated by a login while security is on, its watch list in the project, its
// tag subscription, the live feed of the scans) and the features' Cross
// Reference window, when one is published.
#pragma once

#include "shell/logic_window_controller.h"

namespace hmi {

class MainWindow;

// Fills the diagnosis windows' hooks of the logic-window controller.
void add_diagnosis_hooks(MainWindow& window, LogicWindowController::Hooks& hooks);

// Hands the Cross Reference window, when a feature publishes one, to the
// logic windows, the Tags panel and the IO Diagnosis window; without one
// their entries stay disabled.
void attach_cross_reference(MainWindow& window);

}  // namespace hmi
