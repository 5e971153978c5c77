#include "features/background/ui/background_module.h"

#include "features/background/core/trend_sampling.h"
#include "features/background/core/xy_chart_sampling.h"
#include "kit/feature_registration.h"

namespace hmi {

void BackgroundModule::attach(ProjectSession& session, FeatureHost& host)
{
    (void)host;
    BackgroundTrends::attach_to(session);
    BackgroundXYCharts::attach_to(session);
}

TORNELO_REGISTER_FEATURE(BackgroundModule)

}  // namespace hmi
