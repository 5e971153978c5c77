// The panel-model feature's module: puts the installation's panel-model
// database into the application context when the window asks for it, and
// offers its models to the window's Grid dialog and New Project.
#include "core/app_paths.h"
#include "features/panel_models/core/hmi_model_db.h"
#include "features/panel_models/ui/hmi_model_manager_dialog.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/window_services.h"
#include "runtime/app_context.h"

#include <memory>

namespace hmi {

namespace {

class PanelModelsModule : public FeatureModule, public PanelModels {
public:
    QString name() const override { return QStringLiteral("panel_models"); }

    void connect_services(FeatureServices& services, FeatureHost& host) override
    {
        host_ = &host;
        services.publish<PanelModels>(*this);
    }

    void use_database(const std::optional<QString>& file) override
    {
        // One model database per process, shared by every project.
        AppContext* context = host_->host_app_context();
        if (!context || context->panel_models())
            return;
        context->set_panel_models(
            std::make_shared<PanelModelDatabase>(file ? *file : panel_model_db_path(application_dir())));
    }

    // The Grid dialog is the parent of the messages the list causes; the
    // list is read while the dialog is being built, so its parent is not
    // known here.
    List list_models() override
    {
        const std::shared_ptr<PanelModelDatabase> db = database();
        return db ? list_panel_models(*db, host_->host_prompter(), nullptr) : List();
    }

    void manage_models(QWidget* parent) override
    {
        if (const std::shared_ptr<PanelModelDatabase> db = database())
            manage_panel_models(*db, host_->host_prompter(), parent);
    }

    std::optional<Dict> choose_model(QWidget* parent) override
    {
        const std::shared_ptr<PanelModelDatabase> db = database();
        return db ? pick_panel_model(*db, host_->host_prompter(), parent) : std::nullopt;
    }

private:
    std::shared_ptr<PanelModelDatabase> database() const
    {
        const AppContext* context = host_->host_app_context();
        return context ? context->panel_models() : nullptr;
    }

    FeatureHost* host_ = nullptr;
};

}  // namespace

TORNELO_REGISTER_FEATURE(PanelModelsModule)

}  // namespace hmi
