// "Auto Settings Screen…" and "Auto Data Logging Generation…": a sequence's
// step settings as a new screen of Grid Views (and, on request, a recipe over
// the same tags), and its steps' report values as a data log. Each command
// creates the tags it names before the records that name them.
#pragma once

#include "features/autogen/core/settings_commands.h"
#include "kit/feature_module.h"
#include "kit/services.h"

namespace hmi::autogen {

void _on_auto_settings_screen(FeatureHost& host, const FeatureServices& services);
void _on_auto_data_logging(FeatureHost& host);

}  // namespace hmi::autogen
