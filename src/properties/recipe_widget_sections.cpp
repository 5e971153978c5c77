// The recipe panel's "Edit Button Access": the groups whose operators get
// the recipe table editable from its Edit button (anyone else gets it
// read-only; none ticked: everyone edits).
#include "properties/builtin_sections.h"

#include "properties/properties_panel.h"
#include "properties/section_registry.h"
#include "widgets/types/recipe_widget.h"

#include <QFormLayout>
#include <QLabel>

namespace hmi {

using widgets::HMIWidget;
using widgets::RecipeWidget;

namespace {

List& edit_groups_of(HMIWidget& w)
{
    static List none;
    auto* recipe = qobject_cast<RecipeWidget*>(&w);
    return recipe ? recipe->edit_allowed_groups : (none = List());
}

void build_recipe_widget_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    if (!qobject_cast<RecipeWidget*>(w))
        return;
    QFormLayout* g = panel._add_group(form, QStringLiteral("Edit Button Access"));
    g->addRow(panel._hint_label(QString::fromUtf16(
        u"Groups allowed to actually edit when Edit is pressed. Anyone else\n"
        u"still gets the recipe table — just read-only. Leave none checked\n"
        u"for everyone to have full edit access.")));
    panel._group_access_rows(g, w, edit_groups_of, true);
}

}  // namespace

void add_recipe_widget_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("RecipeWidget"), build_recipe_widget_section);
}

}  // namespace hmi
