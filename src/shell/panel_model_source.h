// The window's panel models from their feature (kit/window_services.h,
// PanelModels): the Grid dialog's model list and manager, and New Project's
// picker, over the application context's model database. Errors are shown
// where they happen and the caller goes on as without a model.
#pragma once

#include "shell/grid_dialog.h"

namespace hmi {

class FeatureServices;

// Looks the feature up at each call; without it the list is empty, the
// manager does nothing and the picker picks nothing.
PanelModelSource panel_model_source(const FeatureServices& services);

}  // namespace hmi
