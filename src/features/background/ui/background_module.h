// The background services' module: attaches the trend and stored X-Y
// chart sampling, the twin service, and the camera keep-running and
// poll-enable gates to every session.
#pragma once

#include "kit/feature_module.h"

namespace hmi {

class BackgroundModule final : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("background"); }
    void attach(ProjectSession& session, FeatureHost& host) override;
};

}  // namespace hmi
