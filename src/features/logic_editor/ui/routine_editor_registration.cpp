/*
 * Teaches the window factory to build the routine editor and the data type editor on request. Each
 * registered function turns a request's record, context and parent into a new dialog, with the
 * prompter taken from the host.
 */
#include "features/logic_editor/ui/routine_editor_registration.h"

#include "features/logic_editor/ui/routine_editor_dialog.h"
#include "features/logic_editor/ui/udt_editor_dialog.h"
#include "kit/feature_module.h"
#include "kit/logic_services.h"
#include "kit/services.h"
#include "kit/logic_windows.h"

namespace hmi {

void register_routine_editor(LogicWindowFactory& factory, FeatureHost& host,
                             FeatureServices* const* module_services)
{
    // The function keeps a reference to the host and the bare module_services pointer, so both
    // must outlive the registration.
    factory.register_window(LogicWindowKind::RoutineEditor, [&host, module_services](const LogicWindowRequest& request) {
        const LogicWindowContext& ctx = request.context;
        RoutineEditorServices services;
        services.tag_source = ctx.tag_source;
        services.find_tag_references = ctx.find_tag_references;
        services.jump_to_tag_reference = ctx.jump_to_tag_reference;
        services.show_cross_reference = ctx.show_cross_reference;
        services.add_tags = ctx.add_tags;
        // The callback, when set, wins over the plain list and is asked again for each window.
        services.function_blocks = ctx.function_blocks ? ctx.function_blocks() : ctx.logic_function_blocks;
        // Two levels are tested: the pointer may be null, and so may the services it points to.
        if (module_services && *module_services)
            services.ai_panels = (*module_services)->find<AiPanels>();
        return new LogicRoutineEditorDialog(request.record, ctx.logic_udt_defs, std::move(services),
                                            host.host_prompter(), request.parent);
    });
    factory.register_window(LogicWindowKind::UdtEditor, [&host](const LogicWindowRequest& request) {
        return new LogicUdtEditorDialog(request.record, host.host_prompter(), request.parent);
    });
}

}  // namespace hmi
