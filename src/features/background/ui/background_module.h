// The background services' module: attaches the trend and stored X-Y
// chart sampling, the twin service, and the camera keep-running and
// poll-enable gates to every session, and offers the properties panel's
// pickers the project's twin widgets.
#pragma once

#include "kit/feature_module.h"
#include "kit/window_services.h"

namespace hmi {

class BackgroundModule final : public FeatureModule, public TwinWidgets {
public:
    QString name() const override { return QStringLiteral("background"); }
    void attach(ProjectSession& session, FeatureHost& host) override;
    void connect_services(FeatureServices& services, FeatureHost& host) override;
    List all_twin_widgets() override;

private:
    FeatureHost* host_ = nullptr;
};

}  // namespace hmi
