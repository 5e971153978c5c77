// The ladder feature's module: the builders of the ladder routine manager,
// the designer and its live monitor for the window's logic-window controller.
#include "features/ladder/ui/ladder_designer_dialog.h"
#include "features/ladder/ui/ladder_manager_dialog.h"
#include "features/ladder/ui/studio5000_reader.h"

#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/logic_windows.h"
#include "kit/services.h"

namespace hmi {

namespace {

class LadderModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("ladder"); }

    void connect_services(FeatureServices& services, FeatureHost&) override { services_ = &services; }

    void register_logic_windows(LogicWindowFactory& factory, FeatureHost& host) override
    {
        // The host and this module outlive every window the window builds.
        FeatureHost* h = &host;
        const auto designer = [this, h](const LogicWindowRequest& request, bool read_only) {
            const LogicWindowContext& c = request.context;
            LadderDesignerDialog::Options options;
            options.tag_source = c.tag_source;
            options.add_tags = c.add_tags;
            options.read_only = read_only;
            if (read_only) {
                options.live_tag_value = c.live_tag_value;
                options.live_tag_table = c.live_tag_table;
            }
            options.find_tag_references = c.find_tag_references;
            options.jump_to_tag_reference = c.jump_to_tag_reference;
            options.edit_main_call = c.edit_main_call;
            options.services = services_;
            return new LadderDesignerDialog(request.record, c.logic_routines, c.logic_udt_defs, h->host_prompter(),
                                            std::move(options), request.parent);
        };
        factory.register_window(LogicWindowKind::LadderDesigner,
                                [designer](const LogicWindowRequest& request) { return designer(request, false); });
        factory.register_window(LogicWindowKind::LadderView,
                                [designer](const LogicWindowRequest& request) { return designer(request, true); });
        factory.register_window(LogicWindowKind::LadderManager, [h](const LogicWindowRequest& request) {
            return new LadderManagerDialog(request.context, h->host_prompter(), studio5000_rll_reader(), request.parent);
        });
    }

private:
    FeatureServices* services_ = nullptr;
};

}  // namespace

TORNELO_REGISTER_FEATURE(LadderModule)

}  // namespace hmi
