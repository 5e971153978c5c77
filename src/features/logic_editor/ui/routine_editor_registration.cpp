#include "features/logic_editor/ui/routine_editor_registration.h"

#include "kit/logic_windows.h"

namespace hmi {

void register_routine_editor(LogicWindowFactory& factory, FeatureHost& host)
{
    (void)factory;
    (void)host;
}

}  // namespace hmi
