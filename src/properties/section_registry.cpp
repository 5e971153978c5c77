#include "properties/section_registry.h"

#include "properties/builtin_sections.h"
#include "properties/camera_sections.h"
#include "properties/camera_vision_rows.h"

namespace hmi {

void SectionRegistry::add(const QString& type_name, SectionBuilder builder)
{
    for (auto& [name, b] : _builders) {
        if (name == type_name) {
            b = std::move(builder);
            return;
        }
    }
    _builders.emplace_back(type_name, std::move(builder));
}

const SectionBuilder* SectionRegistry::find(QStringView type_name) const
{
    for (const auto& [name, b] : _builders) {
        if (name == type_name)
            return b ? &b : nullptr;
    }
    return nullptr;
}

QStringList SectionRegistry::types() const
{
    QStringList out;
    for (const auto& entry : _builders)
        out.append(entry.first);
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
