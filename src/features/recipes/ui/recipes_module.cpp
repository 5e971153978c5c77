// Recipes at run time: the module attaches the recipe service to every
// session and lets it speak through the window's status bar and prompter.
#include "dialogs/prompter.h"
#include "features/recipes/core/recipe_service.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"

namespace hmi {

namespace {

class HostFeedback : public RecipeFeedback {
public:
    explicit HostFeedback(FeatureHost& host) : host_(host) {}
    void status(const QString& text, int timeout_ms) override { host_.host_show_status(text, timeout_ms); }
    void warning(const QString& title, const QString& text) override
    {
        host_.host_prompter().warning(host_.host_window(), title, text);
    }

private:
    FeatureHost& host_;
};

class RecipesModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("recipes"); }
    void attach(ProjectSession& session, FeatureHost& host) override
    {
        // The editor windows and the recipe panels are not built yet: the
        // Edit trigger only says whether the recipe is active, and no status
        // is posted to panels.
        session.attach(std::make_unique<RecipeService>(session, std::make_unique<HostFeedback>(host)));
    }
};

}  // namespace

TORNELO_REGISTER_FEATURE(RecipesModule)

}  // namespace hmi
