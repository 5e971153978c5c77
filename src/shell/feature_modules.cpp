#include "shell/feature_modules.h"

#include "features/brief/ui/brief_module.h"
#include "features/builds/ui/builds_module.h"
#include "features/help/ui/help_module.h"
#include "features/label_print/ui/label_print_module.h"
#include "features/launcher/ui/launcher_module.h"
#include "features/plc_export/ui/plc_export_module.h"
#include "features/webviewer/ui/webviewer_module.h"

namespace hmi {

std::vector<std::unique_ptr<FeatureModule>> make_feature_modules()
{
    std::vector<std::unique_ptr<FeatureModule>> modules;
    modules.push_back(std::make_unique<WebViewerModule>());
    modules.push_back(std::make_unique<LabelPrintModule>());
    modules.push_back(std::make_unique<HelpModule>());
    // The brief importer, the to-do list and the AI builder are not part of
    // this version: their commands are shown disabled as not available yet.
    modules.push_back(std::make_unique<BriefModule>());
    modules.push_back(std::make_unique<LauncherModule>());
    modules.push_back(std::make_unique<BuildsModule>());
    // The Studio 5000 and TIA Portal exporters and the device deploy dialog
    // are not part of this version: their commands are shown disabled.
    modules.push_back(std::make_unique<PlcExportModule>());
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
