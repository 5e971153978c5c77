// The feature modules of this build.
#pragma once

#include "kit/feature_module.h"

#include <memory>
#include <vector>

namespace hmi {

// One new module per feature, in registration order (a feature adds one
// line to feature_modules.cpp).
std::vector<std::unique_ptr<FeatureModule>> make_feature_modules();

// The project members a build with these modules reads and writes: the
// standard ones and the modules' own.
std::shared_ptr<const ProjectSections> project_sections_of(const std::vector<std::unique_ptr<FeatureModule>>& modules);

}  // namespace hmi
