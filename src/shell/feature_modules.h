// The feature modules of this build.
#pragma once

#include "shell/kit/feature_module.h"

#include <memory>
#include <vector>

namespace hmi {

// One new module per feature, in registration order (a feature adds one
// line to feature_modules.cpp).
std::vector<std::unique_ptr<FeatureModule>> make_feature_modules();

}  // namespace hmi
