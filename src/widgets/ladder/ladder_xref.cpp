#include "widgets/ladder/ladder_xref.h"

#include "dialogs/cross_reference_menu.h"
#include "logic/ladder/rung_model.h"
#include "widgets/ladder/ladder_context.h"

namespace hmi::widgets::ladder {

void add_cross_reference_actions(QMenu* menu, const Ctx& ctx, const Value& element)
{
    if (!ctx.can_cross_reference())
        return;
    // Computed afresh: tags added or renamed since the last menu count.
    const QStringList names = logic::ladder::referenced_tags(element, ctx.known_tag_names());
    hmi::add_cross_reference_actions(
        menu, names, [&ctx](const QString& name) { ctx.open_cross_reference(name); },
        ctx.can_show_cross_reference());
}

}  // namespace hmi::widgets::ladder
