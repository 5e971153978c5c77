// The feature modules of this build.
#pragma once

#include "kit/feature_module.h"
#include "kit/feature_registration.h"

#include <memory>
#include <vector>

namespace hmi {

// The registration of every feature module of the build, in the features'
// folder order (a list the build generates; see kit/feature_registration.h).
std::vector<const FeatureRegistration*> registered_features();

// One new module per registered feature, in that order.
std::vector<std::unique_ptr<FeatureModule>> make_feature_modules();

// The project members a build with these modules reads and writes: the
// standard ones and the modules' own.
std::shared_ptr<const ProjectSections> project_sections_of(const std::vector<std::unique_ptr<FeatureModule>>& modules);

}  // namespace hmi
