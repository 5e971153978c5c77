#include "features/background/ui/background_module.h"

#include "dialogs/prompter.h"
#include "features/background/core/keep_running_gate.h"
#include "features/background/core/poll_enable_gate.h"
#include "features/background/core/trend_sampling.h"
#include "features/background/core/twin_tracking.h"
#include "features/background/core/twin_service.h"
#include "features/background/core/xy_chart_sampling.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"

namespace hmi {

namespace {

// The twin service speaks through the window's status bar and prompter.
class HostTwinFeedback final : public TwinFeedback {
public:
    explicit HostTwinFeedback(FeatureHost& host) : host_(host) {}
    void status(const QString& text, int timeout_ms) override { host_.host_show_status(text, timeout_ms); }
    void warning(const QString& title, const QString& text) override
    {
        host_.host_prompter().warning(host_.host_window(), title, text);
    }

private:
    FeatureHost& host_;
};

}  // namespace

void BackgroundModule::attach(ProjectSession& session, FeatureHost& host)
{
    BackgroundTrends::attach_to(session);
    BackgroundXYCharts::attach_to(session);
    TwinService::attach_to(session, std::make_unique<HostTwinFeedback>(host));
    KeepRunningGate::attach_to(session);
    PollEnableGate::attach_to(session);
}

void BackgroundModule::connect_services(FeatureServices& services, FeatureHost& host)
{
    host_ = &host;
    services.publish<TwinWidgets>(*this);
}

List BackgroundModule::all_twin_widgets()
{
    // Called while the project is edited: the cached walk may predate a
    // widget just dropped or relabelled, so it is taken afresh.
    WidgetWalk& walk = host_->host_session().widget_walk();
    walk.discard();
    return scan_all_twin_widgets(*walk.records());
}

TORNELO_REGISTER_FEATURE(BackgroundModule)

}  // namespace hmi
