// The ladder feature's module: the builders of the ladder routine manager,
// the designer and its live monitor, and the Auto-Generate Output Program
// run for the window's logic-window controller.
#include "features/ladder/ui/auto_output_run.h"
#include "features/ladder/ui/ladder_designer_dialog.h"
#include "features/ladder/ui/ladder_manager_dialog.h"
#include "features/ladder/ui/studio5000_reader.h"

#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/logic_windows.h"
#include "kit/services.h"
#include "runtime/app_context.h"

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
        const auto manager = [this, h](const LogicWindowContext& context, QWidget* parent) {
            auto* m = new LadderManagerDialog(context, h->host_prompter(), studio5000_rll_reader(), parent);
            AppContext* app = h->host_app_context();
            m->set_output_row_clipboard(app ? app->auto_output_row_clipboard() : own_row_clipboard_);
            return m;
        };
        factory.register_window(LogicWindowKind::LadderManager, [manager](const LogicWindowRequest& request) {
            return manager(request.context, request.parent);
        });
        factory.register_window(LogicWindowKind::AutoOutputProgram, [manager](const LogicWindowRequest& request) {
            LogicWindowContext c = request.context;
            // The designers it opens belong to the window, not to the
            // manager that goes when the run ends.
            if (auto open = c.open_ladder_designer) {
                c.open_ladder_designer = [open](const Dict& ladder, QWidget*, std::function<void(bool)> finished) {
                    open(ladder, nullptr, std::move(finished));
                };
            }
            return new AutoOutputRun(manager(c, request.parent), request.parent);
        });
    }

private:
    FeatureServices* services_ = nullptr;
    // The output-row clipboard of a host without an application context.
    List own_row_clipboard_;
};

}  // namespace

TORNELO_REGISTER_FEATURE(LadderModule)

}  // namespace hmi
