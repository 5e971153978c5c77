// AiBuilderModule: the designer's File > AI Project Builder… command
// (`_act_ai_builder`). The project must be open and saved to its file; the
// brief folder comes from the project's applied-brief record or the user's
// choice; the builder window then runs modally and the project is reopened
// from its file when the window saved.
#pragma once

#include "features/ai_builder/ui/builder_window.h"
#include "kit/feature_module.h"

#include <functional>

namespace hmi::ai_builder {

class AiBuilderModule final : public FeatureModule {
public:
    // Fills in what the window needs beyond the host's (a test points the AI
    // service at its own peer); none: the host's alone.
    using EnvAdjust = std::function<void(BuilderWindowEnv&)>;

    explicit AiBuilderModule(EnvAdjust adjust = {}) : adjust_(std::move(adjust)) {}

    QString name() const override { return QStringLiteral("ai_builder"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;

    // The window's environment from the host: its prompter, the
    // application's AI service, the session's cost ledger and credit rate.
    BuilderWindowEnv env_of(FeatureHost& host) const;

private:
    EnvAdjust adjust_;
};

}  // namespace hmi::ai_builder
