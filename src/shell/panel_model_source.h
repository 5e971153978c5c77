// The window's panel models from the installation's model database: the
// Grid dialog's model list and manager, and New Project's picker. The
// database is the application context's (one per process, opened by its
// first use); errors are shown where they happen and the caller goes on as
// without a model.
#pragma once

#include "shell/grid_dialog.h"

namespace hmi {

class AppContext;

namespace widgets {
class Prompter;
}

// Reads the context's database at each call; without one the list is empty,
// the manager does nothing and the picker picks nothing.
PanelModelSource make_panel_model_source(const AppContext& context, widgets::Prompter& prompter);

}  // namespace hmi
