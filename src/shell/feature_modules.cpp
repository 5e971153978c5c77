#include "shell/feature_modules.h"

#include "features/label_print/ui/label_print_module.h"
#include "features/webviewer/ui/webviewer_module.h"

namespace hmi {

std::vector<std::unique_ptr<FeatureModule>> make_feature_modules()
{
    std::vector<std::unique_ptr<FeatureModule>> modules;
    modules.push_back(std::make_unique<WebViewerModule>());
    modules.push_back(std::make_unique<LabelPrintModule>());
    return modules;
}

}  // namespace hmi
