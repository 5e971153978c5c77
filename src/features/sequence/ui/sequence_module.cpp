// The sequence feature's module: the Sequence Designer and its live view
// (the read-only designer refreshed after every scan) for the window's
// logic-window controller.
#include "features/sequence/ui/sequence_designer_dialog.h"
#include "features/sequence/ui/sequence_live_view.h"

#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/logic_windows.h"
#include "runtime/app_context.h"

namespace hmi {

namespace {

class SequenceModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("sequence"); }

    void register_logic_windows(LogicWindowFactory& factory, FeatureHost& host) override
    {
        FeatureHost* h = &host;
        factory.register_window(LogicWindowKind::SequenceDesigner, [h](const LogicWindowRequest& request) {
            auto* w = new SequenceDesignerDialog(request.record, request.context, h->host_prompter(), request.parent);
            if (AppContext* app = h->host_app_context())
                w->set_step_clipboard(app->step_clipboard());
            return w;
        });
        factory.register_window(LogicWindowKind::SequenceView, [h](const LogicWindowRequest& request) {
            return new SequenceLiveView(request.record, request.context, h->host_prompter(), request.parent);
        });
    }
};

}  // namespace

TORNELO_REGISTER_FEATURE(SequenceModule)

}  // namespace hmi
