// The combo-box items feature's module: gives the application context its
// combo-item store, and opens the project's file in it as Run mode starts.
#include "features/combo_items/ui/combo_items_run.h"

#include "features/combo_items/core/combo_item_store.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/window_services.h"
#include "runtime/app_context.h"
#include "runtime/project_databases.h"
#include "runtime/project_session.h"

#include <memory>

namespace hmi {

namespace {

class ComboItemsModule : public FeatureModule, public ComboItemsRun {
public:
    QString name() const override { return QStringLiteral("combo_items"); }

    void connect_services(FeatureServices& services, FeatureHost& host) override
    {
        host_ = &host;
        // The store is the process's: a window that finds one uses it.
        if (AppContext* context = host.host_app_context(); context && !context->combo_items())
            context->set_combo_items(std::make_unique<ComboItemStore>());
        services.publish<ComboItemsRun>(*this);
    }

    void open_for_run(ComboItems& store) override
    {
        FeatureHost* host = host_;
        open_combo_items_for_run(
            store, [host] { return host->host_session().databases().path_for(COMBO_ITEMS_SUFFIX); },
            host_->host_prompter(), host_->host_window());
    }

private:
    FeatureHost* host_ = nullptr;
};

}  // namespace

TORNELO_REGISTER_FEATURE(ComboItemsModule)

}  // namespace hmi
