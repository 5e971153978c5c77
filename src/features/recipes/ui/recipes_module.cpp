// Recipes in the window: the Project menu's "Recipes…" (the list of the
// project's recipe profiles, their configuration and their data), and at run
// time the recipe service, which speaks through the window's status bar and
// prompter and opens its editors beside the running screens.
#include "dialogs/prompter.h"
#include "features/recipes/core/recipe_service.h"
#include "features/recipes/ui/recipe_config_dialog.h"
#include "features/recipes/ui/recipe_editors.h"
#include "features/recipes/ui/recipe_manager_dialog.h"
#include "kit/data_services.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"
#include "runtime/recipe_host.h"
#include "widgets/base/hmi_widget.h"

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

// The recipe panels among the widgets the window shows, in its order.
class HostRecipePanels : public RecipePanels {
public:
    explicit HostRecipePanels(FeatureHost& host) : host_(host) {}
    std::vector<RecipePanel*> recipe_panels() const override
    {
        std::vector<RecipePanel*> out;
        for (widgets::HMIWidget* w : host_.host_widgets_on_show()) {
            if (auto* panel = dynamic_cast<RecipePanel*>(w))
                out.push_back(panel);
        }
        return out;
    }

private:
    FeatureHost& host_;
};

// The recipe panels' buttons, served by the open project's recipe service
// (nothing while the session has none).
class SessionRecipeRequests : public RecipeRequests {
public:
    explicit SessionRecipeRequests(FeatureHost& host) : host_(host) {}
    void recipe_save_requested(const QString& profile, const QString& recipe_id) override
    {
        if (RecipeHost* recipes = session_recipes())
            recipes->recipe_save_requested(profile, recipe_id);
    }
    void recipe_load_requested(const QString& profile, const QString& recipe_id) override
    {
        if (RecipeHost* recipes = session_recipes())
            recipes->recipe_load_requested(profile, recipe_id);
    }
    void recipe_edit_requested(const QString& profile, bool read_only) override
    {
        if (RecipeHost* recipes = session_recipes())
            recipes->recipe_edit_requested(profile, read_only);
    }

private:
    RecipeHost* session_recipes() const { return host_.host_session().part<RecipeHostPart>(); }
    FeatureHost& host_;
};

// The configuration of one entry, modal; the edits are in the entry.
void configure_recipe(FeatureHost& host, Dict& entry)
{
    RecipeConfigDialog dialog(
        entry, host.host_prompter(), [&host] { return host.host_session().browsable_tags(); }, host.host_window());
    host.host_prompter().exec(&dialog);
}

// "Recipes…": the project's recipe profiles, edited in place; Edit Data…
// opens (or raises) the entry's editor while its database is open.
void manage_recipes(FeatureHost& host)
{
    ProjectSession& session = host.host_session();
    Value recipes = session.document().get(u"recipes");
    if (!recipes.is_list()) {
        recipes = List();
        session.document().set(u"recipes", recipes);
    }
    auto* service = dynamic_cast<RecipeService*>(session.part<RecipeHostPart>());
    RecipeManagerDialog::EntryFactory editor;
    if (service)
        editor = [service](Dict& entry) { service->open_editor_for(entry); };
    RecipeManagerDialog dialog(
        recipes.as_list(), host.host_prompter(), [&host](Dict& entry) { configure_recipe(host, entry); }, editor,
        host.host_window());
    host.host_prompter().exec(&dialog);
    if (dialog.changed()) {
        host.host_mark_unsaved();
        // Trigger tags may have changed.
        session.router().triggers_changed();
    }
}

class RecipesModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("recipes"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override
    {
        commands.bind(QStringLiteral("_act_recipe"), [&host](bool) { manage_recipes(host); });
    }
    void connect_services(FeatureServices& services, FeatureHost& host) override
    {
        requests_ = std::make_unique<SessionRecipeRequests>(host);
        services.publish<RecipeRequests>(*requests_);
    }
    void attach(ProjectSession& session, FeatureHost& host) override
    {
        // The editors are owned by the service: they reach its store through
        // the pointer set once the service exists.
        auto holder = std::make_shared<RecipeService*>(nullptr);
        auto editors = std::make_unique<WindowRecipeEditors>([holder]() -> RecipeDb& { return (*holder)->store(); },
                                                             host.host_prompter(), host.host_window());
        // One host for the module's life, so the panels outlive every session.
        if (!panels_)
            panels_ = std::make_unique<HostRecipePanels>(host);
        auto service = std::make_unique<RecipeService>(session, std::make_unique<HostFeedback>(host), editors.get(),
                                                       panels_.get());
        *holder = service.get();
        service->own_editors(std::move(editors));
        // Attached as the recipe host, which the window and the recipe
        // panels look up.
        session.attach<RecipeHostPart>(std::move(service));
    }

private:
    std::unique_ptr<HostRecipePanels> panels_;
    std::unique_ptr<SessionRecipeRequests> requests_;
};

}  // namespace

TORNELO_REGISTER_FEATURE(RecipesModule)

}  // namespace hmi
