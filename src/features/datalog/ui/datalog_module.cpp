// Data logging at run time: the module attaches the data log service to
// every session and lets it speak through the window's status bar and
// prompter.
#include "dialogs/prompter.h"
#include "features/datalog/core/datalog_service.h"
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
        // The viewer windows are not built yet: the Report trigger says only
        // whether the log is active.
        session.attach(std::make_unique<DataLogService>(session, std::make_unique<HostFeedback>(host)));
    }
};

}  // namespace

TORNELO_REGISTER_FEATURE(DatalogModule)

}  // namespace hmi
