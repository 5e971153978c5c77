// The sequence feature's module: the sequence manager, the Sequence Designer
// and its live view (the read-only designer refreshed after every scan) for
// the window's logic-window controller, with the designer's exchanges (the
// sequence workbook, and the Studio 5000 routine export when a feature
// offers it).
#include "features/sequence/ui/sequence_designer_dialog.h"
#include "features/sequence/ui/sequence_live_view.h"
#include "features/sequence/ui/sequence_manager_dialog.h"

#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/logic_services.h"
#include "kit/logic_windows.h"
#include "kit/services.h"
#include "logic/spreadsheets/sequence_excel.h"
#include "runtime/app_context.h"

namespace hmi {

namespace {

class SequenceModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("sequence"); }

    void connect_services(FeatureServices& services, FeatureHost&) override { services_ = &services; }

    void register_logic_windows(LogicWindowFactory& factory, FeatureHost& host) override
    {
        // The host and this module outlive every window the window builds.
        FeatureHost* h = &host;
        factory.register_window(LogicWindowKind::SequenceDesigner, [this, h](const LogicWindowRequest& request) {
            auto* w = new SequenceDesignerDialog(request.record, request.context, h->host_prompter(), request.parent,
                                                 false, exchange());
            if (AppContext* app = h->host_app_context())
                w->set_step_clipboard(app->step_clipboard());
            return w;
        });
        factory.register_window(LogicWindowKind::SequenceView, [h](const LogicWindowRequest& request) {
            return new SequenceLiveView(request.record, request.context, h->host_prompter(), request.parent);
        });
        factory.register_window(LogicWindowKind::SequenceManager, [h](const LogicWindowRequest& request) {
            return new SequenceManagerDialog(request.context, h->host_prompter(), request.parent);
        });
    }

private:
    SequenceExchange exchange() const
    {
        SequenceExchange x;
        x.import_excel = [](const QString& path) { return logic::import_sequence_from_excel(path); };
        x.export_excel = [](const Dict& sequence, const QString& path) {
            logic::export_sequence_to_excel(sequence, path);
        };
        if (L5xExport* l5x = services_ ? services_->find<L5xExport>() : nullptr) {
            x.export_l5x = [l5x](const Dict& project, const QString& dir, const QString& name) {
                return l5x->export_routine(project, dir, name);
            };
        }
        return x;
    }

    FeatureServices* services_ = nullptr;
};

}  // namespace

TORNELO_REGISTER_FEATURE(SequenceModule)

}  // namespace hmi
