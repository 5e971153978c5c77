// File > New Project from Brief…, Project Brief Builder…, Update Project from
// Brief… and Project To-Do List… (AI Project Builder… is the ai_builder
// feature's).
#pragma once

#include "features/brief/core/brief_services.h"
#include "kit/feature_module.h"

namespace hmi {

class BriefModule : public FeatureModule {
public:
    // The application's module: New and Update Project from Brief, the
    // project's to-do list (its counts and its window) and the Brief Builder
    // page.
    BriefModule();
    // Only the given services; one not given leaves its command unbound
    // (shown disabled as not available yet).
    explicit BriefModule(BriefServices services) : services_(std::move(services)) {}
    QString name() const override { return QStringLiteral("brief"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;

private:
    BriefServices services_;
    FeatureHost* host_ = nullptr;  // the window's, from bind_commands on
};

// The counts of the project's to-do list; none when it has none.
std::optional<TodoCounts> todo_counts_of(const QString& project);
// Runs the to-do window modally on the project's list (a new empty one with
// `start_empty`); what it saved is on disk when it returns.
void edit_todo_list(FeatureHost& host, QWidget* parent, const QString& project, bool start_empty);

// The commands, each called only with its service (the to-do list: both of
// its services).
void new_project_from_brief(FeatureHost& host, const BriefServices& services);
void open_brief_builder(FeatureHost& host, const BriefServices& services);
void update_project_from_brief(FeatureHost& host, const BriefServices& services);
void edit_project_todo(FeatureHost& host, const BriefServices& services);

}  // namespace hmi
