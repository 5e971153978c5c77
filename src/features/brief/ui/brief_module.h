// File > New Project from Brief…, Project Brief Builder…, Update Project from
// Brief…, AI Project Builder… and Project To-Do List….
#pragma once

#include "features/brief/core/brief_services.h"
#include "kit/feature_module.h"

namespace hmi {

class BriefModule : public FeatureModule {
public:
    // A service not given leaves its command unbound (shown disabled as not
    // available yet); no services: none of them is part of this version.
    explicit BriefModule(BriefServices services = {}) : services_(std::move(services)) {}
    QString name() const override { return QStringLiteral("brief"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;

private:
    BriefServices services_;
};

// The commands, each called only with its service (the to-do list: both of
// its services).
void new_project_from_brief(FeatureHost& host, const BriefServices& services);
void open_brief_builder(FeatureHost& host, const BriefServices& services);
void update_project_from_brief(FeatureHost& host, const BriefServices& services);
void edit_project_todo(FeatureHost& host, const BriefServices& services);
void run_ai_builder(FeatureHost& host, const BriefServices& services);

}  // namespace hmi
