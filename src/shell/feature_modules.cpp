#include "shell/feature_modules.h"

#include "features/help/ui/help_module.h"
#include "features/launcher/ui/launcher_module.h"
#include "features/plc_export/ui/plc_export_module.h"
#include "features/webviewer/ui/webviewer_module.h"

namespace hmi {

std::vector<std::unique_ptr<FeatureModule>> make_feature_modules()
{
    std::vector<std::unique_ptr<FeatureModule>> modules;
    modules.push_back(std::make_unique<WebViewerModule>());
    modules.push_back(std::make_unique<HelpModule>());
    modules.push_back(std::make_unique<LauncherModule>());
    // The Studio 5000 and TIA Portal exporters are not part of this version.
    modules.push_back(std::make_unique<PlcExportModule>());
    return modules;
}

}  // namespace hmi
