/*
 * Holds the section builders in a vector searched from the front by exact type name, and creates
 * the shared registry on first use. default_sections() runs add_builtin_sections() once, so the
 * built-in types are in place before a caller can add its own, and a later add() under the same
 * name replaces the builder. find() hands out a pointer into the vector, to be used before the
 * next add(), which may move the entries.
 */
#include "properties/section_registry.h"

#include "properties/builtin_sections.h"
#include "properties/camera_sections.h"
#include "properties/camera_vision_rows.h"

namespace hmi {

void SectionRegistry::add(const QString& type_name, SectionBuilder builder, SectionReuse reuse)
{
    // Replacing in place keeps a name unique, so the lookups may stop at the first match, and
    // keeps its position in types().
    for (Entry& e : _builders) {
        if (e.name == type_name) {
            e.builder = std::move(builder);
            e.reuse = reuse;
            return;
        }
    }
    _builders.push_back({type_name, std::move(builder), reuse});
}

const SectionBuilder* SectionRegistry::find(QStringView type_name) const
{
    for (const Entry& e : _builders) {
        if (e.name == type_name)
            return e.builder ? &e.builder : nullptr;
    }
    return nullptr;
}

SectionReuse SectionRegistry::reuse(QStringView type_name) const
{
    // An empty builder counts as none here and in find(), though types() still lists its name.
    for (const Entry& e : _builders) {
        if (e.name == type_name)
            return e.builder ? e.reuse : SectionReuse::Rebuilt;
    }
    return SectionReuse::Rebuilt;
}

QStringList SectionRegistry::types() const
{
    QStringList out;
    for (const Entry& e : _builders)
        out.append(e.name);
    return out;
}

void add_builtin_sections(SectionRegistry& registry)
{
    add_value_display_sections(registry);
    add_button_lamp_sections(registry);
    add_label_sections(registry);
    add_multi_state_lamp_sections(registry);
    add_ruler_toggle_sections(registry);
    add_rotary_slider_sections(registry);
    add_equipment_sections(registry);
    add_entry_widget_sections(registry);
    add_graphics_sections(registry);
    add_trend_sections(registry);
    add_alarm_banner_sections(registry);
    add_recipe_widget_sections(registry);
    add_twin_sections(registry);
    add_grid_view_sections(registry);
    add_camera_sections(registry);
    install_camera_vision_rows();
}

SectionRegistry& default_sections()
{
    static SectionRegistry registry = [] {
        SectionRegistry r;
        add_builtin_sections(r);
        return r;
    }();
    return registry;
}

}  // namespace hmi
