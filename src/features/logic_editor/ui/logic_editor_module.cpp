/*
 * Registers builders for the Logic Editor window and the function block editor, then has the
 * routine editor registered with the same factory and host.
 */
#include "features/logic_editor/ui/logic_editor_module.h"

#include "features/logic_editor/ui/function_block_dialogs.h"
#include "features/logic_editor/ui/logic_editor_dialog.h"
#include "features/logic_editor/ui/routine_editor_registration.h"
#include "kit/feature_registration.h"
#include "kit/logic_windows.h"

namespace hmi {

void LogicEditorModule::register_logic_windows(LogicWindowFactory& factory, FeatureHost& host)
{
    // The factory and the host outlive every window the window builds.
    factory.register_window(LogicWindowKind::LogicEditor, [&factory, &host](const LogicWindowRequest& request) {
        return new LogicEditorDialog(request.context, host.host_prompter(), factory, request.parent);
    });
    factory.register_window(LogicWindowKind::FunctionBlockEditor, [&host](const LogicWindowRequest& request) {
        return new LogicFunctionBlockEditorDialog(request.record, request.context.logic_function_blocks,
                                                  host.host_prompter(), request.parent);
    });
    // The address of the pointer is passed, not its value: services_ is null until
    // connect_services runs, and a reader going through the address sees the later value. The
    // module must therefore outlive that reader.
    register_routine_editor(factory, host, &services_);
}

TORNELO_REGISTER_FEATURE(LogicEditorModule)

}  // namespace hmi
