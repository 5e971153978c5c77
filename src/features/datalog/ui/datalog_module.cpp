// Data logging at run time: the module attaches the data log service to
// every session and lets it speak through the window's status bar and
// prompter.
#include "dialogs/prompter.h"
#include "features/datalog/core/datalog_service.h"
#include "features/datalog/ui/log_viewers.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"

namespace hmi {

namespace {

class HostFeedback : public DataLogFeedback {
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

class DatalogModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("datalog"); }
    void attach(ProjectSession& session, FeatureHost& host) override
    {
        // The viewers are owned beside the service: they reach its store
        // through the pointer set once the service exists.
        auto holder = std::make_shared<DataLogService*>(nullptr);
        auto viewers = std::make_unique<WindowLogViewers>([holder]() -> DataLogger& { return (*holder)->store(); },
                                                          host.host_prompter(), host.host_window());
        auto service = std::make_unique<DataLogService>(session, std::make_unique<HostFeedback>(host), viewers.get());
        *holder = service.get();
        service->own_viewers(std::move(viewers));
        session.attach(std::move(service));
    }
};

}  // namespace

TORNELO_REGISTER_FEATURE(DatalogModule)

}  // namespace hmi
