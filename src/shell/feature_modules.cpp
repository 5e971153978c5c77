#include "shell/feature_modules.h"

namespace hmi {

std::vector<std::unique_ptr<FeatureModule>> make_feature_modules()
{
    std::vector<std::unique_ptr<FeatureModule>> modules;
    for (const FeatureRegistration* registration : registered_features())
        modules.push_back(registration->make());
    return modules;
}

std::shared_ptr<const ProjectSections> project_sections_of(const std::vector<std::unique_ptr<FeatureModule>>& modules)
{
    ProjectSections sections = standard_project_sections();
    for (const std::unique_ptr<FeatureModule>& module : modules) {
        for (const auto& [section, before] : module->sections())
            sections = sections.with(section, before);
    }
    return std::make_shared<const ProjectSections>(std::move(sections));
}

}  // namespace hmi
