#include "features/ai_builder/ui/ai_builder_module.h"

#include "ai/ai_client.h"
#include "kit/feature_registration.h"
#include "runtime/app_context.h"
#include "runtime/project_session.h"

namespace hmi::ai_builder {

void AiBuilderModule::bind_commands(CommandBindings&, FeatureHost&) {}

BuilderWindowEnv AiBuilderModule::env_of(FeatureHost& host) const
{
    BuilderWindowEnv env;
    env.prompter = &host.host_prompter();
    if (AppContext* context = host.host_app_context()) {
        env.service = ai_service_of(*context);
        env.credits_per_usd = context->credit_rate().value();
    }
    env.ledger = host.host_session().shared_usage_ledger();
    if (adjust_)
        adjust_(env);
    return env;
}

TORNELO_REGISTER_FEATURE(AiBuilderModule)

}  // namespace hmi::ai_builder
