/*
 * Ties the menu command to a run of the builder window, whose environment is gathered from the
 * host just before the window is made.
 */
#include "features/ai_builder/ui/ai_builder_module.h"

#include "ai/ai_client.h"
#include "kit/feature_registration.h"
#include "kit/file_commands.h"
#include "runtime/app_context.h"
#include "runtime/project_session.h"

namespace hmi::ai_builder {

void AiBuilderModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    commands.bind(QStringLiteral("_act_ai_builder"), [this, &host](bool) {
        run_ai_builder(host, [this, &host](QWidget* parent, const QString& project, const QString& brief_dir) {
            return run_builder_window(parent, project, brief_dir, env_of(host));
        });
    });
}

BuilderWindowEnv AiBuilderModule::env_of(FeatureHost& host) const
{
    BuilderWindowEnv env;
    env.prompter = &host.host_prompter();
    // Without an application context the service stays null, which leaves the window's Start
    // button disabled.
    if (AppContext* context = host.host_app_context()) {
        env.service = ai_service_of(*context);
        env.credits_per_usd = context->credit_rate().value();
    }
    env.ledger = host.host_session().shared_usage_ledger();
    // Runs last, so the adjuster sees the host's values and can replace them.
    if (adjust_)
        adjust_(env);
    return env;
}

TORNELO_REGISTER_FEATURE(AiBuilderModule)

}  // namespace hmi::ai_builder
