#include "shell/panel_model_source.h"

#include "features/panel_models/core/hmi_model_db.h"
#include "features/panel_models/ui/hmi_model_manager_dialog.h"
#include "runtime/app_context.h"

namespace hmi {

PanelModelSource make_panel_model_source(const AppContext& context, widgets::Prompter& prompter)
{
    PanelModelSource source;
    // The Grid dialog is the parent of the messages it causes; the list is
    // read while it is being built, so its parent is not known here.
    source.list_models = [&context, &prompter] {
        const std::shared_ptr<PanelModelDatabase> db = context.panel_models();
        return db ? list_panel_models(*db, prompter, nullptr) : List();
    };
    source.manage_models = [&context, &prompter](QWidget* parent) {
        if (const std::shared_ptr<PanelModelDatabase> db = context.panel_models())
            manage_panel_models(*db, prompter, parent);
    };
    source.choose_model = [&context, &prompter](QWidget* parent) -> std::optional<Dict> {
        const std::shared_ptr<PanelModelDatabase> db = context.panel_models();
        return db ? pick_panel_model(*db, prompter, parent) : std::nullopt;
    };
    return source;
}

}  // namespace hmi
