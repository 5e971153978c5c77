#include "features/logic_editor/ui/logic_editor_module.h"

#include "features/logic_editor/ui/routine_editor_registration.h"
#include "kit/feature_registration.h"
#include "kit/logic_windows.h"

namespace hmi {

void LogicEditorModule::register_logic_windows(LogicWindowFactory& factory, FeatureHost& host)
{
    register_routine_editor(factory, host);
}

TORNELO_REGISTER_FEATURE(LogicEditorModule)

}  // namespace hmi
